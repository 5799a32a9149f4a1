// The indexed resolver beside a plain full scan of every key of every contact (the way
// names were resolved before the index), on a generated book of a few thousand contacts with
// shared names, case variants, decomposed umlauts, Greek sigmas, the Kelvin sign, line breaks
// in names, shared and broken addresses. Every name of every kind must come out the same:
// the same mailbox, or the same error, or the same candidates for the choice.
#include "core/Error.h"
#include "core/Text.h"
#include "platform/mailsystem/addressbook/NameResolver.h"
#include "platform/mailsystem/addressbook/RecipientChooser.h"
#include "platform/mailsystem/message/AddressSyntax.h"
#include "support/Cases.h"
#include "support/PrintMailbox.h"
#include "support/TempDir.h"

#include <QRandomGenerator>
#include <QSet>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using quelvor::Error;
using quelvor::mailsystem::addressbook::AddressBook;
using quelvor::mailsystem::addressbook::NameResolver;
using quelvor::mailsystem::addressbook::RecipientChooser;
using quelvor::mailsystem::message::Draft;
using quelvor::mailsystem::message::Mailbox;
namespace err = quelvor::err;

namespace {

// The resolution of a name as it was: every key of every contact compared on each level.
class FullScan
{
public:
    explicit FullScan(const QList<AddressBook::Contact>& contacts)
    {
        for (const AddressBook::Contact& c : contacts) {
            if (c.emails.isEmpty())
                continue;
            QString address = c.emails.first();
            for (const QString& e : c.emails) {
                if (quelvor::mailsystem::message::isValidAddrSpec(e)) {
                    address = e;
                    break;
                }
            }
            const QString family = flattened(c.family);
            const QString given = flattened(c.given);
            QStringList keys{flattened(c.fullName)};
            for (const QString& nick : c.nicknames)
                keys.append(flattened(nick));
            if (!family.isEmpty() && !given.isEmpty()) {
                keys.append(given + u' ' + family);
                keys.append(family + u' ' + given);
                keys.append(family + u", "_s + given);
            }
            keys.append(family);
            keys.removeAll(QString());
            keys.removeDuplicates();
            m_candidates.append({Mailbox{flattened(c.fullName), address}, keys});
        }
    }

    // The mailboxes of the first level that has any, each address once; empty if none.
    QList<Mailbox> find(const QString& entry) const
    {
        const QString needle = quelvor::trimSpaces(entry).normalized(QString::NormalizationForm_C);
        const std::function<bool(const QString&)> levels[] = {
            [&](const QString& key) { return key == needle; },
            [&](const QString& key) { return key.compare(needle, Qt::CaseInsensitive) == 0; },
            [&](const QString& key) { return key.contains(needle, Qt::CaseInsensitive); },
        };
        for (const auto& matches : levels) {
            QList<Mailbox> found;
            // The book's addresses are ASCII: lower case is their case-blind form. A set, as
            // a short piece of a name finds most of the book.
            QSet<QString> seen;
            for (const Candidate& c : m_candidates) {
                if (std::none_of(c.keys.begin(), c.keys.end(), matches))
                    continue;
                const QString lower = c.mailbox.address.toLower();
                if (!seen.contains(lower)) {
                    seen.insert(lower);
                    found.append(c.mailbox);
                }
            }
            if (!found.isEmpty())
                return found;
        }
        return {};
    }

private:
    // A book value as a name to compare, put from Unicode's classes: each run of characters
    // of Cc, Zl and Zp one blank, no blanks at either end, in NFC.
    static QString flattened(const QString& text)
    {
        QString out = text;
        for (QChar& c : out) {
            const QChar::Category kind = c.category();
            if (kind == QChar::Other_Control || kind == QChar::Separator_Line ||
                kind == QChar::Separator_Paragraph)
                c = u'\n';
        }
        while (out.contains(u"\n\n"_s))
            out.replace(u"\n\n"_s, u"\n"_s);
        return out.replace(u'\n', u' ').trimmed().normalized(QString::NormalizationForm_C);
    }

    struct Candidate
    {
        Mailbox mailbox;
        QStringList keys;
    };
    QList<Candidate> m_candidates;
};

class FirstChoice : public RecipientChooser
{
public:
    std::optional<qsizetype> chooseRecipient(const QString&,
                                             const QList<Mailbox>& candidates) override
    {
        asked = candidates;
        return 0;
    }
    QList<Mailbox> asked;
};

const QStringList Givens = {
    u"Anna"_s,         u"anna"_s,         u"ANNA"_s,         u"Anne"_s,  u"Änne"_s,     u"änne"_s,
    u"Jo"_s,           u"jo"_s,           u"Joachim"_s,      u"Jörg"_s,  u"JÖRG"_s,     u"Jürgen"_s,
    u"Ju\u0308rgen"_s, u"Eva"_s,          u"Evi"_s,          u"María"_s, u"Maria"_s,    u"Σοφία"_s,
    u"ΣΟΦΊΑ"_s,        u"İlker"_s,        u"ilker"_s,        u"Kai"_s,   u"\u212Aai"_s, u"Ole"_s,
    u"Øle"_s,          u"\U00010400ra"_s, u"\U00010428ra"_s, u"Li"_s,
};
const QStringList Families = {
    u"Müller"_s,   u"Mueller"_s,     u"MÜLLER"_s,  u"Mu\u0308ller"_s, u"Berg"_s,   u"berg"_s,
    u"Bergmann"_s, u"Bergmannsen"_s, u"Weiß"_s,    u"Weiss"_s,        u"WEISS"_s,  u"Straße"_s,
    u"Strasse"_s,  u"Σίσυφος"_s,     u"ΣΊΣΥΦΟΣ"_s, u"Σίσυφοσ"_s,      u"O'Neil"_s, u"van Berg"_s,
    u"Meier"_s,    u"Meyer"_s,       u"Maier"_s,   u"Li"_s,           u"Lee"_s,    u"Ng"_s,
    u"Kaiser"_s,   u"\u212Aaiser"_s,
};

// A contact with what a real book holds, and the odd cases a few times over.
struct Generated
{
    QList<AddressBook::Contact> contacts;
    QStringList queries[8];
};

enum QueryKind
{
    FullNames,
    CaseVariants,
    Parts,
    Pieces,
    PoolWords,
    Nicknames,
    Blanks,
    Unknown
};

const Generated& generated()
{
    static const Generated g = [] {
        Generated g;
        QRandomGenerator rng(20261220);
        auto pick = [&](const QStringList& list) {
            return list.at(qsizetype(rng.bounded(quint32(list.size()))));
        };
        for (int i = 0; i < 3000; ++i) {
            AddressBook::Contact c;
            c.given = pick(Givens);
            c.family = pick(Families);
            const quint32 shape = rng.bounded(20u);
            if (shape == 0)
                c.fullName = u"Dr. "_s + c.given + u' ' + c.family;
            else if (shape == 1)
                c.fullName = c.given + u'\n' + c.family; // an escaped line break in FN
            else if (shape == 2)
                c.fullName = (c.given + u' ' + c.family).trimmed(); // as a card without FN
            else if (shape == 3)
                c.given.clear(), c.fullName = c.family;
            else if (shape == 4)
                c.given.clear(), c.family.clear(), c.fullName.clear(),
                    c.nicknames.append(pick(Givens)); // known by the nickname alone
            else
                c.fullName = c.given + u' ' + c.family;
            if (rng.bounded(5u) == 0)
                c.nicknames.append(pick(Givens).left(3));
            if (rng.bounded(25u) == 0 && !c.fullName.isEmpty())
                c.nicknames.append(c.fullName);
            const quint32 mail = rng.bounded(40u);
            const QString own = u"p%1@example.org"_s.arg(i);
            if (mail == 0) {
                // none: the contact never resolves
            } else if (mail == 1) {
                c.emails = {u"kaputt at example"_s};
            } else if (mail == 2) {
                c.emails = {u"kaputt at example"_s, own};
            } else if (mail <= 4 && i > 0) {
                c.emails = {u"P%1@Example.org"_s.arg(rng.bounded(quint32(i)))}; // shared
            } else {
                c.emails = {own};
            }
            g.contacts.append(c);
        }
        for (int i = 0; i < 400; ++i) {
            const AddressBook::Contact& c = g.contacts.at(qsizetype(rng.bounded(3000u)));
            g.queries[FullNames].append(c.fullName);
            g.queries[CaseVariants].append(i % 2 ? c.fullName.toUpper() : c.fullName.toLower());
            g.queries[Parts].append(i % 3 == 0   ? c.family + u", "_s + c.given
                                    : i % 3 == 1 ? c.family + u' ' + c.given
                                                 : c.given);
            const QString from = c.given + u' ' + c.family;
            qsizetype at = qsizetype(rng.bounded(quint32(from.size())));
            qsizetype end = std::min(from.size(), at + 1 + qsizetype(rng.bounded(6u)));
            // Whole characters: half of one is no name anyone types (nor any job file line
            // decodes to), and QString's own case-blind search is not even consistent for it.
            if (at > 0 && from[at].isLowSurrogate())
                --at;
            if (end < from.size() && from[end].isLowSurrogate())
                ++end;
            QString piece = from.mid(at, end - at);
            if (i % 2)
                piece = piece.toUpper();
            g.queries[Pieces].append(piece);
            if (!c.nicknames.isEmpty())
                g.queries[Nicknames].append(c.nicknames.first());
            g.queries[Blanks].append(u"  "_s + c.family + u' ');
            g.queries[Unknown].append(u"Niemand %1"_s.arg(i));
        }
        for (const QString& word : Givens + Families) {
            g.queries[PoolWords] += {word, word.toUpper(), word.toLower(), word.left(2)};
        }
        g.queries[Unknown] += {u"x"_s, u"qq"_s, u"\U00010401"_s, u"zzz"_s, u"ßß"_s};
        return g;
    }();
    return g;
}

// What a resolution gave: the mailbox, or the number of the error it raised.
struct Outcome
{
    int error = 0;
    Mailbox mailbox;
    friend bool operator==(const Outcome&, const Outcome&) = default;
};

void PrintTo(const Outcome& o, std::ostream* os)
{
    if (o.error)
        *os << "error " << o.error;
    else
        quelvor::mailsystem::message::PrintTo(o.mailbox, os);
}

Outcome outcome(const NameResolver& r, const QString& entry, RecipientChooser* chooser)
{
    try {
        return {0, r.resolve(entry, chooser)};
    } catch (const Error& e) {
        return {e.number(), {}};
    }
}

// What the resolver must give for a name, without a chooser and with one that takes the
// first candidate, and the candidates that one must be offered.
struct Expected
{
    Outcome plain;
    Outcome chosen;
    QList<Mailbox> offered;
};

Expected expected(const FullScan& scan, const QString& entry)
{
    const QString text = quelvor::trimSpaces(entry);
    if (text.isEmpty() || std::any_of(text.begin(), text.end(), quelvor::isControlOrBreak))
        return {{err::MapiInvalidRecips, {}}, {err::MapiInvalidRecips, {}}, {}};
    const QList<Mailbox> found = scan.find(entry);
    if (found.isEmpty())
        return {{err::MapiUnknownRecipient, {}}, {err::MapiUnknownRecipient, {}}, {}};
    auto checked = [](const Mailbox& m) {
        return quelvor::mailsystem::message::isValidAddrSpec(m.address)
                   ? Outcome{0, m}
                   : Outcome{err::MapiInvalidRecips, {}};
    };
    if (found.size() == 1)
        return {checked(found.first()), checked(found.first()), {}};
    return {{err::MapiAmbiguousRecipient, {}}, checked(found.first()), found};
}

struct ScanCase
{
    const char* name;
    QueryKind kind;
};
QUELVOR_ROW_PRINTER(ScanCase)

class AgainstFullScan : public testing::TestWithParam<ScanCase>
{
};

TEST_P(AgainstFullScan, SameAnswerForEveryName)
{
    const Generated& g = generated();
    static const FullScan scan(g.contacts);
    static const NameResolver resolver{AddressBook(g.contacts)};
    const QStringList& queries = g.queries[GetParam().kind];
    ASSERT_FALSE(queries.isEmpty());
    int differences = 0;
    for (const QString& q : queries) {
        const Expected e = expected(scan, q);
        const Outcome plain = outcome(resolver, q, nullptr);
        EXPECT_EQ(plain, e.plain) << "for " << q.toStdString();
        // Asked only for a name that reached the book and found several.
        FirstChoice choice;
        const Outcome chosen = outcome(resolver, q, &choice);
        EXPECT_EQ(chosen, e.chosen) << "for " << q.toStdString();
        EXPECT_EQ(choice.asked, e.offered) << "for " << q.toStdString();
        differences += plain != e.plain || chosen != e.chosen || choice.asked != e.offered;
        if (differences > 5)
            break; // the first few tell enough
    }
}

const ScanCase scanCases[] = {
    {"FullNames", FullNames},  {"CaseVariants", CaseVariants}, {"FamilyAndGivenForms", Parts},
    {"PiecesOfNames", Pieces}, {"EveryPoolWord", PoolWords},   {"Nicknames", Nicknames},
    {"BlanksAround", Blanks},  {"UnknownNames", Unknown},
};

INSTANTIATE_TEST_SUITE_P(GeneratedBook, AgainstFullScan, testing::ValuesIn(scanCases),
                         quelvor::test::RowName());

// The same book through the vCard writer's rules and the reader gives the same contacts.
TEST(GeneratedBook, ReadBackFromVCardsUnchanged)
{
    const Generated& g = generated();
    auto escaped = [](QString v) {
        v.replace(u"\\"_s, u"\\\\"_s).replace(u","_s, u"\\,"_s).replace(u";"_s, u"\\;"_s);
        return v.replace(u"\n"_s, u"\\n"_s);
    };
    QByteArray vcf;
    for (qsizetype i = 0; i < g.contacts.size(); ++i) {
        const AddressBook::Contact& c = g.contacts[i];
        vcf += "BEGIN:VCARD\r\nVERSION:3.0\r\nN:" + escaped(c.family).toUtf8() + ';' +
               escaped(c.given).toUtf8() + ";;;\r\n";
        // Some cards leave FN out where the reader makes the same from N.
        const bool derived = c.fullName == (c.given + u' ' + c.family).trimmed();
        if (!c.fullName.isEmpty() && !(derived && i % 7 == 0))
            vcf += "FN:" + escaped(c.fullName).toUtf8() + "\r\n";
        for (const QString& n : c.nicknames)
            vcf += "NICKNAME:" + escaped(n).toUtf8() + "\r\n";
        for (const QString& e : c.emails)
            vcf += "EMAIL;TYPE=INTERNET:" + escaped(e).toUtf8() + "\r\n";
        vcf += "END:VCARD\r\n";
    }
    quelvor::test::TempDir dir;
    const QList<AddressBook::Contact> read =
        AddressBook::load(dir.write(u"buch.vcf"_s, vcf)).contacts();
    ASSERT_EQ(read.size(), g.contacts.size());
    for (qsizetype i = 0; i < read.size(); ++i) {
        const AddressBook::Contact& a = read[i];
        const AddressBook::Contact& b = g.contacts[i];
        ASSERT_EQ(QStringList({a.fullName, a.family, a.given}),
                  QStringList({b.fullName, b.family, b.given}))
            << "card " << i;
        ASSERT_EQ(a.nicknames, b.nicknames) << "card " << i;
        ASSERT_EQ(a.emails, b.emails) << "card " << i;
    }
}

} // namespace
