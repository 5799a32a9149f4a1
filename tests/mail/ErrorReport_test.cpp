// The error report: its text, and the trap that turns every failure into one.
#include "mail/ErrorReport.h"
#include "support/Cases.h"
#include "support/RecordingControls.h"
#include "support/TempDir.h"

#include <functional>
#include <gtest/gtest.h>
#include <new>
#include <stdexcept>

using namespace quelvor;
using namespace Qt::StringLiterals;

namespace {

// The character after "Error:" belongs to the sign: 53 is written as " 53" and -2147467259 puts
// its minus in the same place.
TEST(errorText, ReservesAPlaceForTheSign)
{
    EXPECT_EQ(errorText(u"Sub Verarbeitung / Error:"_s, Error(53, u"Quelvor"_s, u"fehlt"_s)),
              u"Sub Verarbeitung / Error: 53, Zeile: Quelvor\r\nfehlt"_s);
    // An empty description still leaves the line end after the source.
    EXPECT_EQ(errorText(u"Sub MailSenden / Error:"_s, Error(0, u"X"_s, QString())),
              u"Sub MailSenden / Error: 0, Zeile: X\r\n"_s);
    EXPECT_EQ(errorText(u"Sub MailSenden / Error:"_s, Error(-2147467259, u"Y"_s, u"d"_s)),
              u"Sub MailSenden / Error:-2147467259, Zeile: Y\r\nd"_s);
}

// Runs a body inside the trap against recording controls, so a test can look at the box and the
// exit status that a failure leads to.
class Fehlerfalle : public ::testing::Test
{
protected:
    // The trap around body; what ran after it in the procedure.
    bool falle(const std::function<void()>& body, std::optional<qint32> passThrough = {})
    {
        // Stays false when ProgramEnded comes out of the trap and turns true when the trap returns
        // normally. Other exceptions are not caught here and fail the test.
        bool weiter = false;
        try {
            WithErrorTrap(
                u"Sub MailSenden / Error:"_s, rig.run, [&] { body(); }, passThrough);
            weiter = true;
        } catch (const ProgramEnded&) {
        }
        return weiter;
    }

    // Must stand before rig, which takes its path while the members are initialised in this order.
    test::TempDir dir;
    test::ControlsRig rig{dir.path()};
};

struct AusnahmeFall
{
    const char* name;
    // Called inside the trap, so the exception starts where a failing procedure would raise it.
    std::function<void()> wirft;
    QString bericht;
};
QUELVOR_ROW_PRINTER(AusnahmeFall)

class FremdeAusnahmen : public Fehlerfalle, public ::testing::WithParamInterface<AusnahmeFall>
{
};

// Whatever the type thrown, the user sees one box of style 16 and the program ends once with
// status 1.
TEST_P(FremdeAusnahmen, EndInTheReportAsAnError)
{
    EXPECT_FALSE(falle(GetParam().wirft));
    ASSERT_EQ(rig.box.boxes.size(), 1);
    EXPECT_EQ(rig.box.boxes[0].text, GetParam().bericht);
    EXPECT_EQ(rig.box.boxes[0].style, 16);
    EXPECT_EQ(rig.end.statuses, QList<int>{1});
}

// bad_alloc gets a fixed German text, other standard exceptions show their what() read as UTF-8,
// and an Error keeps its own number, source and description.
const AusnahmeFall ausnahmeFaelle[] = {
    {"OutOfMemoryIs7", [] { throw std::bad_alloc(); },
     u"Sub MailSenden / Error: 7, Zeile: Quelvor\r\nNicht genügend Speicher"_s},
    {"AnyOtherIs5", [] { throw std::out_of_range("Index zu groß"); },
     u"Sub MailSenden / Error: 5, Zeile: Quelvor\r\nIndex zu groß"_s},
    {"ErrorAsRaised", [] { throw Error(32014, u"MAPIMessages"_s, u"Unbekannt: X"_s); },
     u"Sub MailSenden / Error: 32014, Zeile: MAPIMessages\r\nUnbekannt: X"_s},
};

INSTANTIATE_TEST_SUITE_P(Failures, FremdeAusnahmen, testing::ValuesIn(ausnahmeFaelle),
                         quelvor::test::RowName());

// The number to let through counts for one call: the same error is reported without it, and a
// different error is reported in spite of it. That makes two boxes, none of them from the first
// call.
TEST_F(Fehlerfalle, LetsOnlyItsOwnNumberPass)
{
    EXPECT_TRUE(falle([] { throw mailError(err::MapiUserAbort); }, err::MapiUserAbort));
    EXPECT_TRUE(rig.box.boxes.isEmpty());
    EXPECT_TRUE(rig.end.statuses.isEmpty());

    EXPECT_FALSE(falle([] { throw mailError(err::MapiUserAbort); }));
    EXPECT_FALSE(falle([] { throw mailError(err::MapiFailure); }, err::MapiUserAbort));
    EXPECT_EQ(rig.box.boxes.size(), 2);
}

// The help file and context travel from the Error to the box, while the title stays empty.
TEST_F(Fehlerfalle, PassesTheHelpFileAndContextToTheBox)
{
    EXPECT_FALSE(falle([] { throw Error(5, u"Quelvor"_s, u"x"_s, u"/hilfe/quelvor.html"_s, 42); }));
    ASSERT_EQ(rig.box.boxes.size(), 1);
    EXPECT_EQ(rig.box.boxes[0].helpFile, u"/hilfe/quelvor.html"_s);
    EXPECT_EQ(rig.box.boxes[0].helpContext, 42);
    EXPECT_EQ(rig.box.boxes[0].title, QString());
}

} // namespace
