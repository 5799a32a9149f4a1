/*
 * Checks how the text of the To and Cc fields and a list of recipients are turned into each other.
 * fieldText joins the names of one type, splitEntries cuts a field into entries with positions,
 * and editedRecipients compares the edited fields with the recipients from before. An entry that
 * is unchanged in its field keeps its resolved mailbox; a changed, moved or repeated one starts
 * unresolved.
 */
#include "DialogDriver.h"
#include "platform/ui/qt/SendDialog.h"
#include "support/Cases.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using quelvor::mailsystem::message::DraftRecipient;
using quelvor::mailsystem::message::Mailbox;
using quelvor::mailsystem::message::RecipientType;
using quelvor::ui::qt::editedRecipients;
using quelvor::ui::qt::FieldEntry;
using quelvor::ui::qt::fieldText;
using quelvor::ui::qt::splitEntries;

namespace {

constexpr auto To = RecipientType::To;
constexpr auto Cc = RecipientType::Cc;

// The address goes into the resolved mailbox only; the recipient's own address field stays empty.
DraftRecipient resolved(RecipientType type, const QString& name, const QString& address)
{
    return DraftRecipient{type, name, {}, Mailbox{name, address}};
}

DraftRecipient fresh(RecipientType type, const QString& name)
{
    return DraftRecipient{type, name, {}, std::nullopt};
}

std::vector<std::string> describe(const QList<DraftRecipient>& recipients)
{
    std::vector<std::string> lines;
    for (const DraftRecipient& r : recipients) {
        QString line = (r.type == To ? u"To "_s : u"Cc "_s) + r.displayName;
        if (!r.address.isEmpty())
            line += u" address "_s + r.address;
        if (r.resolved)
            line += u" -> "_s + r.resolved->address;
        lines.push_back(line.toStdString());
    }
    return lines;
}

struct EditCase
{
    const char* name;
    QList<DraftRecipient> before;
    QString to;
    QString cc;
    std::vector<std::string> expected;
};
QUELVOR_ROW_PRINTER(EditCase)

class EditedRecipients : public testing::TestWithParam<EditCase>
{
};

TEST_P(EditedRecipients, KeepsOnlyUnchangedResolutions)
{
    const EditCase& c = GetParam();
    EXPECT_EQ(describe(editedRecipients(c.before, c.to, c.cc)), c.expected);
}

// Must stand before editCases, whose rows copy it while they are initialised in order of
// declaration.
const DraftRecipient anna = resolved(To, u"Anna"_s, u"anna@example.org"_s);

// A resolution is used up by its first match, so in "Anna;Anna" the second entry is unresolved. A
// field left as it was isn't split, which keeps "Li; Wu" one recipient. A recipient without a name
// is matched by its address.
const EditCase editCases[] = {
    {"UnchangedEntryKeepsResolution", {anna}, u"Anna"_s, {}, {"To Anna -> anna@example.org"}},
    {"ChangedEntryStartsUnresolved", {anna}, u"Anne"_s, {}, {"To Anne"}},
    {"NewEntryBesideUnchanged",
     {anna},
     u"Bert; Anna"_s,
     {},
     {"To Bert", "To Anna -> anna@example.org"}},
    {"BlanksTrimmedEmptyDropped",
     {},
     u" a@x.de ;; ;\tb@x.de; "_s,
     u";"_s,
     {"To a@x.de", "To b@x.de"}},
    {"EntryMovedToCcStartsOver", {anna}, {}, u"Anna"_s, {"Cc Anna"}},
    {"RepeatedEntryMatchesOnce",
     {anna},
     u"Anna;Anna"_s,
     {},
     {"To Anna -> anna@example.org", "To Anna"}},
    {"UntouchedFieldKeepsNameWithSemicolon",
     {resolved(To, u"Li; Wu"_s, u"li@example.org"_s)},
     u"Li; Wu"_s,
     {},
     {"To Li; Wu -> li@example.org"}},
    {"AddressWithoutNameKept",
     {DraftRecipient{Cc, {}, u"x@example.org"_s, std::nullopt}},
     {},
     u"x@example.org; y@example.org"_s,
     {"Cc  address x@example.org", "Cc y@example.org"}},
    {"ToBeforeCc",
     {fresh(Cc, u"c@x.de"_s), fresh(To, u"t@x.de"_s)},
     u"t@x.de"_s,
     u"c@x.de"_s,
     {"To t@x.de", "Cc c@x.de"}},
    {"FieldsEmptied", {anna, fresh(Cc, u"c@x.de"_s)}, {}, u" "_s, {}},
};

INSTANTIATE_TEST_SUITE_P(Edits, EditedRecipients, testing::ValuesIn(editCases),
                         quelvor::test::RowName());

TEST(SplitEntries, PositionsPointIntoTheField)
{
    // Anna starts after two blanks at 2. A blank, two semicolons and a tab fill 6 to 9, so Bert
    // Bauer starts at 10. The empty pieces give no entries.
    const QString text = u"  Anna ;;\tBert Bauer; "_s;
    const QList<FieldEntry> entries = splitEntries(text);
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0], (FieldEntry{u"Anna"_s, 2}));
    EXPECT_EQ(entries[1], (FieldEntry{u"Bert Bauer"_s, 10}));
    EXPECT_EQ(text.mid(entries[1].position, entries[1].text.size()), u"Bert Bauer"_s);
}

TEST(FieldText, NamesOfOneTypeJoined)
{
    // The types are mixed on purpose: Anna and Bert are joined although Eva stands between them.
    const QList<DraftRecipient> recipients = {anna, fresh(Cc, u"Eva"_s), fresh(To, u"Bert"_s)};
    EXPECT_EQ(fieldText(recipients, To), u"Anna; Bert"_s);
    EXPECT_EQ(fieldText(recipients, Cc), u"Eva"_s);
    EXPECT_EQ(fieldText({}, To), QString());
}

} // namespace
