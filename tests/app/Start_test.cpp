/*
 * Checks what the program decides and says before a window exists: which arguments ask for
 * information, which Qt platform a display environment leads to, and the wording of the help and
 * display messages. The first two are tables of rows, each run as a test of its own, so a new case
 * needs just a new row. The functions get the arguments and the environment as values, so the rows
 * don't depend on the display of the machine that runs them.
 */
#include "app/CommandLine.h"
#include "app/PlatformChoice.h"
#include "support/Cases.h"

#include <gtest/gtest.h>

using namespace quelvor;
using namespace Qt::StringLiterals;

namespace {

struct AuskunftFall
{
    const char* name;
    QStringList arguments;
    // The expected answer; None means the arguments ask for no information.
    InfoRequest auskunft;
};
QUELVOR_ROW_PRINTER(AuskunftFall)

class AuskunftTest : public ::testing::TestWithParam<AuskunftFall>
{
};

// The rows pin down that a request counts only as the sole argument and in its exact spelling:
// "--HELP", "--helpme" and "--version --help" all give None.
TEST_P(AuskunftTest, WholeArgumentsOnly)
{
    // Compared as int so that a failure prints plain numbers.
    EXPECT_EQ(int(requestedInfo(GetParam().arguments)), int(GetParam().auskunft));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Arguments, AuskunftTest, ::testing::Values(
    AuskunftFall{"none", {}, InfoRequest::None},
    AuskunftFall{"help", {u"--help"_s}, InfoRequest::Help},
    AuskunftFall{"shortHelp", {u"-h"_s}, InfoRequest::Help},
    AuskunftFall{"slashQuestionMark", {u"/?"_s}, InfoRequest::Help},
    // Beside another argument it is a run, as with "/S".
    AuskunftFall{"helpSecond", {u"x"_s, u"-h"_s}, InfoRequest::None},
    AuskunftFall{"helpWithVersion", {u"--version"_s, u"--help"_s}, InfoRequest::None},
    AuskunftFall{"versionWithVerbose", {u"--version"_s, u"-v"_s}, InfoRequest::None},
    AuskunftFall{"version", {u"--version"_s}, InfoRequest::Version},
    AuskunftFall{"helpInCapitals", {u"--HELP"_s}, InfoRequest::None},
    AuskunftFall{"partOfAnArgument", {u"--helpme"_s}, InfoRequest::None},
    AuskunftFall{"queueIsNoInformation", {u"-q"_s}, InfoRequest::None},
    // "/S" anywhere keeps the unattended run, as every argument text with it does.
    AuskunftFall{"unattendedWins", {u"/S"_s, u"--help"_s}, InfoRequest::None},
    AuskunftFall{"unattendedInAPath", {u"--version"_s, u"c:/sub"_s}, InfoRequest::None}),
    quelvor::test::RowName());
// clang-format on

struct WahlFall
{
    const char* name;
    // In the rows' order: the X display, the Wayland display and the platform named by the user.
    DisplayVariables environment;
    bool unattended;
    // The expected platform list, which Qt tries from left to right; empty where the choice is
    // left to Qt or there is no display to use.
    QByteArray platform;
    // True in the rows whose list has "offscreen" behind another platform.
    bool fallBack;
    // True just for interactive rows without a screen: the same empty environment gives
    // "offscreen" when unattended.
    bool noDisplay;
};
QUELVOR_ROW_PRINTER(WahlFall)

class PlattformTest : public ::testing::TestWithParam<WahlFall>
{
};

TEST_P(PlattformTest, NoWindowWaitsForNobody)
{
    const WahlFall& f = GetParam();
    const PlatformChoice w = choosePlatform(f.environment, f.unattended);
    EXPECT_EQ(w.platform, f.platform);
    EXPECT_EQ(w.fallBack, f.fallBack);
    EXPECT_EQ(w.noDisplay, f.noDisplay);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Environment, PlattformTest, ::testing::Values(
    WahlFall{"noDisplayUnattended", {}, true, "offscreen", false, false},
    WahlFall{"noDisplayInteractive", {}, false, {}, false, true},
    WahlFall{"xOnly", {":0", {}, {}}, false, "xcb;offscreen", true, false},
    WahlFall{"xOnlyUnattended", {":0", {}, {}}, true, "xcb;offscreen", true, false},
    WahlFall{"waylandOnly", {{}, "wayland-0", {}}, false, "wayland;offscreen", true, false},
    WahlFall{"bothAsQtChooses", {":0", "wayland-0", {}}, false, {}, false, false},
    // A named platform is tried first; a display it cannot reach is one more warning.
    WahlFall{"namedPlatformWithDisplay", {":0", {}, "xcb"}, true, "xcb;offscreen", true, false},
    WahlFall{"namedXWithoutDisplayUnattended", {{}, {}, "xcb"}, true, "xcb;offscreen", true, false},
    WahlFall{"namedXWithoutDisplay", {{}, {}, "xcb"}, false, "xcb;offscreen", true, false},
    WahlFall{"namedWithOptions", {":0", {}, "xcb:nograb"}, false, "xcb:nograb;offscreen", true,
             false},
    // A named platform without a screen: unattended only, as without a display.
    WahlFall{"namedOffscreenUnattended", {":0", {}, "offscreen"}, true, {}, false, false},
    WahlFall{"namedOffscreenInteractive", {":0", {}, "offscreen"}, false, {}, false, true},
    WahlFall{"namedMinimalInteractive", {{}, {}, "minimal"}, false, {}, false, true}),
    quelvor::test::RowName());
// clang-format on

TEST(PlattformTexte, NameTheDisplayWrittenOut)
{
    EXPECT_TRUE(noDisplayText({}).contains(u"DISPLAY"_s));
    EXPECT_TRUE(noDisplayText({}).contains(u"/S"_s));
    // A display that is set appears in quotes, while an empty one is described by the variable's
    // name.
    EXPECT_TRUE(noDisplayText(":7").contains(u"\":7\""_s));
    EXPECT_TRUE(fallbackText({}).contains(u"DISPLAY"_s));
    // The escape character must appear written out; the case of its hex digits is left open here.
    EXPECT_TRUE(screenlessPlatformText("offscreen\x1b")
                    .contains(u"\"offscreen\\x1B\""_s, Qt::CaseInsensitive));
    // The whole sentence is compared: line feed and escape character become visible text, so the
    // value can neither break the line nor control a terminal.
    EXPECT_EQ(fallbackText(":7\n\x1b[2J"),
              u"quelvor: Die Anzeige \":7\\n\\x1b[2J\" ist nicht erreichbar; der Lauf geht ohne "
              "Fenster weiter."_s);
}

TEST(Help, NamesTheSettingsFileAndTheStatuses)
{
    const QString text = helpText(u"/opt/quelvor"_s);
    EXPECT_TRUE(text.startsWith(versionText())) << text.toStdString();
    EXPECT_TRUE(text.contains(u"/opt/quelvor/QUELVOR.INI"_s));
    // The blanks around each number keep digits elsewhere, as in the version, from matching.
    for (const QString& status : {u"  0 "_s, u"  1 "_s, u"  2 "_s, u"  75 "_s})
        EXPECT_TRUE(text.contains(status)) << status.toStdString();
    // Written out in full, so a new version number must be entered here too.
    EXPECT_EQ(versionText(), u"Quelvor 1.0.3"_s);
}

} // namespace
