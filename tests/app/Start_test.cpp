#include "app/Aufruf.h"
#include "app/Plattformwahl.h"
#include "support/Cases.h"

#include <gtest/gtest.h>

using namespace quelvor;
using namespace Qt::StringLiterals;

namespace {

struct AuskunftFall
{
    const char* name;
    QStringList argumente;
    Auskunft auskunft;
};
QUELVOR_ROW_PRINTER(AuskunftFall)

class AuskunftTest : public ::testing::TestWithParam<AuskunftFall>
{
};

TEST_P(AuskunftTest, WholeArgumentsOnly)
{
    EXPECT_EQ(int(GefragteAuskunft(GetParam().argumente)), int(GetParam().auskunft));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Arguments, AuskunftTest, ::testing::Values(
    AuskunftFall{"none", {}, Auskunft::Keine},
    AuskunftFall{"help", {u"--help"_s}, Auskunft::Hilfe},
    AuskunftFall{"shortHelp", {u"-h"_s}, Auskunft::Hilfe},
    AuskunftFall{"slashQuestionMark", {u"/?"_s}, Auskunft::Hilfe},
    // Beside another argument it is a run, as with "/S".
    AuskunftFall{"helpSecond", {u"x"_s, u"-h"_s}, Auskunft::Keine},
    AuskunftFall{"helpWithVersion", {u"--version"_s, u"--help"_s}, Auskunft::Keine},
    AuskunftFall{"versionWithVerbose", {u"--version"_s, u"-v"_s}, Auskunft::Keine},
    AuskunftFall{"version", {u"--version"_s}, Auskunft::Version},
    AuskunftFall{"helpInCapitals", {u"--HELP"_s}, Auskunft::Keine},
    AuskunftFall{"partOfAnArgument", {u"--helpme"_s}, Auskunft::Keine},
    AuskunftFall{"queueIsNoInformation", {u"-q"_s}, Auskunft::Keine},
    // "/S" anywhere keeps the unattended run, as every argument text with it does.
    AuskunftFall{"unattendedWins", {u"/S"_s, u"--help"_s}, Auskunft::Keine},
    AuskunftFall{"unattendedInAPath", {u"--version"_s, u"c:/sub"_s}, Auskunft::Keine}),
    quelvor::test::RowName());
// clang-format on

struct WahlFall
{
    const char* name;
    Anzeigevariablen umgebung;
    bool unbeaufsichtigt;
    QByteArray plattform;
    bool ausweichen;
    bool ohneAnzeige;
};
QUELVOR_ROW_PRINTER(WahlFall)

class PlattformTest : public ::testing::TestWithParam<WahlFall>
{
};

TEST_P(PlattformTest, NoWindowWaitsForNobody)
{
    const WahlFall& f = GetParam();
    const Plattformwahl w = PlattformWaehlen(f.umgebung, f.unbeaufsichtigt);
    EXPECT_EQ(w.plattform, f.plattform);
    EXPECT_EQ(w.ausweichen, f.ausweichen);
    EXPECT_EQ(w.ohneAnzeige, f.ohneAnzeige);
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
    EXPECT_TRUE(KeineAnzeigeText({}).contains(u"DISPLAY"_s));
    EXPECT_TRUE(KeineAnzeigeText({}).contains(u"/S"_s));
    EXPECT_TRUE(KeineAnzeigeText(":7").contains(u"\":7\""_s));
    EXPECT_TRUE(AusweichText({}).contains(u"DISPLAY"_s));
    EXPECT_TRUE(screenlessPlatformText("offscreen\x1b")
                    .contains(u"\"offscreen\\x1B\""_s, Qt::CaseInsensitive));
    EXPECT_EQ(AusweichText(":7\n\x1b[2J"),
              u"quelvor: Die Anzeige \":7\\n\\x1b[2J\" ist nicht erreichbar; der Lauf geht ohne "
              "Fenster weiter."_s);
}

TEST(Hilfe, NamesTheSettingsFileAndTheStatuses)
{
    const QString text = Hilfetext(u"/opt/quelvor"_s);
    EXPECT_TRUE(text.startsWith(Versionstext())) << text.toStdString();
    EXPECT_TRUE(text.contains(u"/opt/quelvor/QUELVOR.INI"_s));
    for (const QString& status : {u"  0 "_s, u"  1 "_s, u"  2 "_s, u"  75 "_s})
        EXPECT_TRUE(text.contains(status)) << status.toStdString();
    EXPECT_EQ(Versionstext(), u"Quelvor 1.0.3"_s);
}

} // namespace
