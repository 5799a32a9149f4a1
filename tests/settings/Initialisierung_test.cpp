/*
 * Checks what Initialisierung makes of a QUELVOR.INI: which file it picks, what it reports to the
 * status list, and how the [Main] keys become fields of Settings. The tests write a file into a
 * temporary program folder, read it through lesen or Initialisierung, and compare the fields with
 * the defaults, "?" for texts and true for the mail dialog. The UserSettingsFile tests add a
 * second place, the user's config folder, and settle which of the two counts. The parameterized
 * tests cover the splitting of the login, the reading of MailSend and the building of the user's
 * path.
 */
#include "settings/Initialisierung.h"
#include "settings/InitialisierungFixture.h"
#include "support/Cases.h"
#include "support/Utf16.h"

#include <QDir>
#include <QFile>
#include <functional>
#include <gtest/gtest.h>

using namespace quelvor;
using namespace Qt::StringLiterals;
using quelvor::test::InitialisierungTest;
using quelvor::test::UserSettingsFile;
using quelvor::test::utf16;

namespace {

TEST_F(InitialisierungTest, WritesStartAndReadingLineFirst)
{
    const Settings e = Initialisierung(status, dir.path());
    // The path is reported even though no file is there, so the line tells where the settings were
    // looked for, not that they were found.
    EXPECT_EQ(status.texts, (QStringList{u"Start Quelvor V 1.0.3"_s,
                                         u"Lesen "_s + dir.path() + u"/QUELVOR.INI."_s}));
    // No file reads like a file without any key.
    EXPECT_EQ(e.sInputDat, u"?"_s);
    EXPECT_EQ(e.sMailUser, u"?"_s);
    EXPECT_TRUE(e.sMailPasswort.isEmpty());
    EXPECT_TRUE(e.bMailDialog);
}

TEST_F(InitialisierungTest, EmptyValueIsNotTheDefault)
{
    const Settings e = lesen("[Main]\r\nInputDat=\r\n");
    // A key with nothing after the equals sign counts as set and gives an empty text; only a
    // missing key, as MailLogin here, gives "?".
    EXPECT_EQ(e.sInputDat, QString());
    EXPECT_EQ(e.sMailUser, u"?"_s);
}

TEST_F(InitialisierungTest, LongValueIsCutTo249Characters)
{
    const QByteArray lang(300, 'x');
    const Settings e = lesen("[Main]\nInputDat=" + lang + "\n");
    // Of the 300 characters written, the first 249 are kept and the other 51 dropped without an
    // error.
    EXPECT_EQ(e.sInputDat, QString(249, u'x'));
}

TEST_F(InitialisierungTest, OtherSectionIsNotMain)
{
    const Settings e = lesen("[Andere]\nInputDat=a.txt\n[Main]\nMailLogin=u,p\n");
    EXPECT_EQ(e.sInputDat, u"?"_s);
    EXPECT_EQ(e.sMailUser, u"u"_s);
}

TEST_F(InitialisierungTest, ValueIsCutAtItsFirstNul)
{
    // The array and its explicit length keep the NULs in the data; a QByteArray built from the
    // bare pointer would end at the first one. The last byte, the literal's own terminator, is
    // left off.
    static constexpr char ini[] = "[Main]\nInputDat=ab\0cd\nMailLogin=\0u,p\n";
    const Settings e = lesen(QByteArray(ini, sizeof ini - 1));
    EXPECT_EQ(e.sInputDat, u"ab"_s);
    // The value is cut before it is split at the comma. The NUL comes first, so neither user nor
    // password is left, and the user is empty rather than "?".
    EXPECT_EQ(e.sMailUser, QString());
    EXPECT_TRUE(e.sMailPasswort.isEmpty());
}

TEST_F(InitialisierungTest, Utf16FileOfAWindowsEditorIsRead)
{
    const QString ini = u"[Main]\r\nInputDat=Aufträge.txt\r\nMailLogin=hans,geheim\r\n"
                        u"MailSend=1\r\n"_s;
    // The same text is read in both byte orders; the umlaut shows that it is decoded and not just
    // stripped of zero bytes.
    for (const bool bigEndian : {false, true}) {
        const Settings e = lesen(utf16(ini, bigEndian));
        EXPECT_EQ(e.sInputDat, u"Aufträge.txt"_s) << bigEndian;
        EXPECT_EQ(e.sMailUser, u"hans"_s);
        EXPECT_EQ(e.sMailPasswort.bytes(), "geheim");
        EXPECT_FALSE(e.bMailDialog);
        EXPECT_TRUE(e.bInputDatSet);
    }
}

TEST_F(InitialisierungTest, KnowsWhichFileItReadAndWhetherItNamesTheJobFile)
{
    Settings e = Initialisierung(status, dir.path());
    EXPECT_EQ(e.sSettingsFile, QString());
    EXPECT_FALSE(e.bInputDatSet);

    const QString klein = dir.write(u"quelvor.ini"_s, "[Main]\nMailSend=1\n");
    e = Initialisierung(status, dir.path());
    EXPECT_EQ(test::nameKey(e.sSettingsFile), test::nameKey(klein));
    EXPECT_FALSE(e.bInputDatSet);

    // The value equals the default, so sInputDat alone cannot tell this file from one without the
    // key; bInputDatSet can. The lower-case key also shows that the case of key names does not
    // matter.
    dir.write(u"quelvor.ini"_s, "[Main]\ninputdat=?\n");
    e = Initialisierung(status, dir.path());
    EXPECT_EQ(e.sInputDat, u"?"_s);
    EXPECT_TRUE(e.bInputDatSet);
}

struct LoginFall
{
    const char* name;
    // The raw text after "MailLogin=", before any splitting.
    QByteArray wert;
    QString user;
    QString passwort;
};
// Has to stand in the same namespace as the row type, because GoogleTest finds PrintTo by
// argument-dependent lookup.
QUELVOR_ROW_PRINTER(LoginFall)

class MailLoginTest : public InitialisierungTest, public ::testing::WithParamInterface<LoginFall>
{
};

TEST_P(MailLoginTest, SplitsAtTheFirstComma)
{
    const Settings e = lesen("[Main]\nMailLogin=" + GetParam().wert + "\n");
    EXPECT_EQ(e.sMailUser, GetParam().user);
    // A second comma ends the password: "hans,geh,eim" gives "geh". A blank after the comma
    // belongs to the password.
    EXPECT_EQ(QString::fromUtf8(e.sMailPasswort.bytes()), GetParam().passwort);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Values, MailLoginTest, ::testing::Values(
    LoginFall{"oneComma", "hans,geheim", u"hans"_s, u"geheim"_s},
    LoginFall{"noComma", "hans", u"hans"_s, QString()},
    LoginFall{"twoCommas", "hans,geh,eim", u"hans"_s, u"geh"_s},
    LoginFall{"leadingComma", ",geheim", QString(), u"geheim"_s},
    LoginFall{"blankAfterComma", "hans, geheim", u"hans"_s, u" geheim"_s},
    LoginFall{"empty", "", QString(), QString()}),
    quelvor::test::RowName());
// clang-format on

struct SendFall
{
    const char* name;
    // A whole line rather than a value, so that the row "missing" can leave the key MailSend out.
    QByteArray line;
    bool bMailDialog;
};
QUELVOR_ROW_PRINTER(SendFall)

class MailSendTest : public InitialisierungTest, public ::testing::WithParamInterface<SendFall>
{
};

TEST_P(MailSendTest, OnlyOneTurnsTheDialogOff)
{
    // The value is compared as a number, not as text: "01", "1.0", "1x" and "&H1" all come to 1
    // and turn the dialog off, while 0, 2 and "ja" leave it on. Quotes around the value are taken
    // off first.
    EXPECT_EQ(lesen("[Main]\n" + GetParam().line + "\n").bMailDialog, GetParam().bMailDialog);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Values, MailSendTest, ::testing::Values(
    SendFall{"missing", "InputDat=x", true},
    SendFall{"empty", "MailSend=", true},
    SendFall{"zero", "MailSend=0", true},
    SendFall{"two", "MailSend=2", true},
    SendFall{"word", "MailSend=ja", true},
    SendFall{"one", "MailSend=1", false},
    SendFall{"leadingZero", "MailSend=01", false},
    SendFall{"decimal", "MailSend=1.0", false},
    SendFall{"trailingText", "MailSend=1x", false},
    SendFall{"hex", "MailSend=&H1", false},
    SendFall{"quoted", "MailSend=\"1\"", 0}),
    quelvor::test::RowName());
// clang-format on

struct UserPathCase
{
    const char* name;
    QString configHome;
    QString home;
    // Empty when neither folder can be used.
    QString expected;
};
QUELVOR_ROW_PRINTER(UserPathCase)

class UserSettingsPath : public ::testing::TestWithParam<UserPathCase>
{
};

TEST_P(UserSettingsPath, FollowsTheXdgBaseDirectoryRules)
{
    // A relative config home such as "cfg" is passed over in favour of .config under the home
    // folder, and a relative home gives no path at all. A trailing slash is not doubled.
    EXPECT_EQ(userSettingsPath(GetParam().configHome, GetParam().home), GetParam().expected);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Environments, UserSettingsPath, ::testing::Values(
    UserPathCase{"configHome", u"/k/cfg"_s, u"/home/u"_s, u"/k/cfg/quelvor/QUELVOR.INI"_s},
    UserPathCase{"configHomeWithSlash", u"/k/cfg/"_s, u"/home/u"_s,
                 u"/k/cfg/quelvor/QUELVOR.INI"_s},
    UserPathCase{"noConfigHome", QString(), u"/home/u"_s,
                 u"/home/u/.config/quelvor/QUELVOR.INI"_s},
    UserPathCase{"homeWithSlash", QString(), u"/home/u/"_s,
                 u"/home/u/.config/quelvor/QUELVOR.INI"_s},
    UserPathCase{"relativeConfigHome", u"cfg"_s, u"/home/u"_s,
                 u"/home/u/.config/quelvor/QUELVOR.INI"_s},
    UserPathCase{"noHomeButConfigHome", u"/k/cfg"_s, QString(),
                 u"/k/cfg/quelvor/QUELVOR.INI"_s},
    UserPathCase{"neither", QString(), QString(), QString()},
    UserPathCase{"relativeHome", QString(), u"home/u"_s, QString()}),
    quelvor::test::RowName());
// clang-format on

TEST_F(UserSettingsFile, IsReadWhenTheProgramFolderHasNone)
{
    config.write(u"quelvor/QUELVOR.INI"_s, "[Main]\nInputDat=job.txt\nMailLogin=hans,geheim\n");
    const Settings e = Initialisierung(status, dir.path());
    // The second status line names the file; value(1) gives an empty text instead of failing an
    // assertion if that line was never written.
    EXPECT_EQ(status.texts.value(1), u"Lesen "_s + user() + u'.');
    EXPECT_EQ(e.sInputDat, u"job.txt"_s);
    EXPECT_EQ(e.sMailUser, u"hans"_s);
    EXPECT_EQ(e.sSettingsFile, user());
    EXPECT_TRUE(e.bInputDatSet);
    EXPECT_EQ(e.settingsPath, user());
    EXPECT_EQ(e.settingsFolder, config.file(u"quelvor"_s));
    // The free function derives the same folder from the path alone, without reading the settings
    // again.
    EXPECT_EQ(settingsFolder(user(), dir.path()), config.file(u"quelvor"_s));
}

TEST_F(UserSettingsFile, AnotherCaseOfItsNameIsFound)
{
    const QString klein = config.write(u"quelvor/quelvor.ini"_s, "[Main]\nInputDat=a.txt\n");
    const Settings e = Initialisierung(status, dir.path());
    EXPECT_EQ(e.sInputDat, u"a.txt"_s);
    EXPECT_EQ(test::nameKey(e.sSettingsFile), test::nameKey(klein));
}

// Anything of that name beside the program decides, even a file that reads as missing; the
// user's file is then not read at all.
TEST_F(UserSettingsFile, AnythingBesideTheProgramWins)
{
    config.write(u"quelvor/QUELVOR.INI"_s, "[Main]\nInputDat=benutzer.txt\n");
    const QString neben = dir.file(u"QUELVOR.INI"_s);
    struct Beside
    {
        const char* name;
        // Puts the case's file beside the program; run only after the folder has been emptied.
        std::function<void()> lay;
        QString inputDat;
    };
    const Beside cases[] = {
        {"file", [&] { dir.write(u"QUELVOR.INI"_s, "[Main]\nInputDat=neben.txt\n"); },
         u"neben.txt"_s},
        {"otherCase", [&] { dir.write(u"Quelvor.Ini"_s, "[Main]\nInputDat=klein.txt\n"); },
         u"klein.txt"_s},
        {"emptyFile", [&] { dir.write(u"QUELVOR.INI"_s, ""); }, u"?"_s},
    };
    // The cases share one folder, so the file of the case before has to go first: otherwise
    // "otherCase" could find QUELVOR.INI next to Quelvor.Ini, and the result would not show which
    // was read.
    for (const Beside& c : cases) {
        for (const QString& name : QDir(dir.path()).entryList(QDir::Files | QDir::System))
            QFile::remove(dir.file(name));
        c.lay();
        // The fake status keeps appending, so without this value(1) would still be the line of the
        // first case.
        status.texts.clear();
        const Settings e = Initialisierung(status, dir.path());
        // The upper-case name is reported in each case, even when the file found is spelled
        // Quelvor.Ini.
        EXPECT_EQ(status.texts.value(1), u"Lesen "_s + neben + u'.') << c.name;
        EXPECT_EQ(e.sInputDat, c.inputDat) << c.name;
        EXPECT_EQ(e.settingsFolder, dir.path()) << c.name;
    }
}

TEST_F(UserSettingsFile, WithNeitherTheOneBesideTheProgramIsNamed)
{
    const Settings e = Initialisierung(status, dir.path());
    EXPECT_EQ(status.texts.value(1), u"Lesen "_s + dir.path() + u"/QUELVOR.INI."_s);
    EXPECT_EQ(e.sInputDat, u"?"_s);
    // The settings folder falls back to the program folder too, not to the user's config folder.
    EXPECT_EQ(e.settingsFolder, dir.path());
}

} // namespace
