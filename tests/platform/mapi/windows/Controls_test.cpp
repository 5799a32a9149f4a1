// The two controls over Simple MAPI, against the tests' own recording mapi32.dll: the exact
// calls, each MAPI code as error 32000 + code with the control's name as its source, and a
// library that is missing or offers no Simple MAPI reported at sign-on.
#include "core/Error.h"
#include "platform/mapi/windows/MapiControls.h"
#include "support/Cases.h"
#include "support/ErrorOf.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <functional>
#include <gtest/gtest.h>

using namespace quelvor;
using namespace Qt::StringLiterals;

namespace {

// The recording library of that variant ("recording", "ansi", "empty"), as the build lays it
// out beside the test programs.
QString library(const QString& variant)
{
    // The path starts from the test program's folder and not from the working directory.
    // applicationDirPath needs a QCoreApplication, so this must not be called while static objects
    // are being set up.
    return QCoreApplication::applicationDirPath() + u"/../mapi/"_s + variant + u"/mapi32.dll"_s;
}

// A copy of the recording library in a folder of the test's own, so that its log and its
// answers are the test's alone; the controls over it.
class RecordedMapi
{
public:
    // Members are initialised in the order of their declaration, not of this list: dir, then
    // copied, then api. The library therefore lies in the folder before api gets its path.
    explicit RecordedMapi(const QString& variant = u"recording"_s, const QByteArray& answers = {})
        : copied(copy(variant)), api(native(u"mapi32.dll"_s)), system(api)
    {
        // Written before the test takes its first step. Without answers there is no such file, and
        // the calls logged below return 0.
        if (!answers.isEmpty())
            dir.write(u"mapi-answers.txt"_s, answers);
    }

    void anmelden(const QString& user = u"?"_s, const QString& password = {})
    {
        sess.setUserName(user);
        // take gets a copy of its own, since password is a const reference that it could not
        // change.
        QString p = password;
        sess.setPassword(Secret::take(p));
        sess.SignOn();
        mess.setSessionID(sess.SessionID());
        mess.Compose();
    }
    // Type 1 appears in the log as "to" and type 2 as "cc".
    void empfaenger(const QString& name, qint16 type = 1)
    {
        mess.setRecipIndex(qint32(mess.draft().recipients.size()));
        mess.setRecipType(type);
        mess.setRecipDisplayName(name);
    }
    // A file of the test's folder in the form Windows wants for a library's path.
    QString native(const QString& name) const { return QDir::toNativeSeparators(dir.file(name)); }
    // The library's log, one call a line.
    QStringList calls() const
    {
        // No log means that no call reached the library. The tests that expect a refusal before
        // any call rely on the empty list.
        if (!QFile::exists(dir.file(u"mapi-calls.txt"_s)))
            return {};
        return test::readLines(dir.file(u"mapi-calls.txt"_s));
    }

    // The order of these members matters both ways. Each is built from those above it, and on
    // destruction the controls go first and the folder last, as Windows does not delete a library
    // that is still loaded.
    test::TempDir dir;
    // Kept as a flag because a constructor cannot use ASSERT_TRUE. Each test checks it first;
    // otherwise a failed copy would look like a missing mapi32.dll.
    bool copied;
    mapi::windows::SimpleMapi api;
    mapi::windows::MapiSystem system;
    mapi::MapiSession sess{system};
    mapi::MapiMessages mess{system};

private:
    bool copy(const QString& variant) const
    {
        // QFile::copy returns false when the source is missing and does not overwrite an existing
        // target.
        return QFile::copy(library(variant), dir.file(u"mapi32.dll"_s));
    }
};

// Compares the whole log, so an additional, missing or reordered call fails as well as a wrong
// argument.
TEST(MapiControls, ARunIsTheseCalls)
{
    RecordedMapi mapi;
    ASSERT_TRUE(mapi.copied) << library(u"recording"_s).toStdString();
    mapi.anmelden();
    mapi.mess.setMsgSubject(u"Grüße aus Köln"_s);
    // One line end of each kind: LF, CR and CRLF. Each must reach the library as a single CRLF, so
    // the CRLF after "Zeile 3" stays as it is and is not doubled.
    mapi.mess.setMsgNoteText(u"Zeile 1\nZeile 2\rZeile 3\r\n"_s);
    mapi.empfaenger(u"Meier"_s);
    // Resolving gives Meier the address and the entry id of 4 bytes that both sends then carry.
    // The library allocated the result, so it goes back through MAPIFreeBuffer, and open=0 shows
    // that nothing is left over.
    mapi.mess.ResolveName();
    // Never resolved: the log has no MAPIResolveName for it, and the name itself goes out as the
    // SMTP address with an empty entry id.
    mapi.empfaenger(u"b@example.org"_s, 2);
    mapi.mess.Send(false);
    // The draft survives the first Send, so the second carries the same texts and recipients
    // without a new Compose. Only the flags differ: 0x8 asks for the dialog.
    mapi.mess.Send(true);
    mapi.sess.SignOff();
    EXPECT_EQ(mapi.calls(),
              (QStringList{u"MAPILogon ui=0x0 flags=0x1 profile=null password=none -> 0"_s,
                           u"MAPIResolveName flags=0x0 name=\"Meier\" -> 0"_s,
                           u"MAPIFreeBuffer open=0 -> 0"_s,
                           u"MAPISendMailW flags=0x0 subject=\"Grüße aus Köln\" "
                           u"body=\"Zeile 1\\r\\nZeile 2\\r\\nZeile 3\\r\\n\" "
                           u"to=\"Meier\",\"SMTP:meier@example.test\",eid=4 "
                           u"cc=\"b@example.org\",\"SMTP:b@example.org\",eid=0 -> 0"_s,
                           u"MAPISendMailW flags=0x8 subject=\"Grüße aus Köln\" "
                           u"body=\"Zeile 1\\r\\nZeile 2\\r\\nZeile 3\\r\\n\" "
                           u"to=\"Meier\",\"SMTP:meier@example.test\",eid=4 "
                           u"cc=\"b@example.org\",\"SMTP:b@example.org\",eid=0 -> 0"_s,
                           u"MAPILogoff session=known flags=0x0 open=0 -> 0"_s}));
}

TEST(MapiControls, ALoginNamesTheProfileInANewSession)
{
    RecordedMapi mapi;
    ASSERT_TRUE(mapi.copied);
    // With a user name the flags are 0x3 in place of 0x1: the added bit 0x2 asks MAPI for a new
    // session instead of sharing an existing one.
    mapi.anmelden(u"hans"_s, u"geheim"_s);
    // value gives an empty string when the list is too short, so a missing call fails the
    // comparison instead of ending the program.
    EXPECT_EQ(mapi.calls().value(0),
              u"MAPILogon ui=0x0 flags=0x3 profile=\"hans\" password=set -> 0"_s);
}

// Without MAPISendMailW the texts go in the ANSI code page.
TEST(MapiControls, AnOlderLibraryGetsTheAnsiCall)
{
    RecordedMapi mapi(u"ansi"_s);
    ASSERT_TRUE(mapi.copied);
    mapi.anmelden();
    mapi.mess.setMsgSubject(u"Grüße"_s);
    mapi.mess.setMsgNoteText(u"ä\nö"_s);
    mapi.empfaenger(u"a@example.org"_s);
    mapi.mess.Send(false);
    // Entry 0 is the logon. The recipient was not resolved, so the send follows directly as entry
    // 1. The umlauts survive only where the machine's ANSI code page contains them.
    EXPECT_EQ(mapi.calls().value(1), u"MAPISendMail flags=0x0 subject=\"Grüße\" body=\"ä\\r\\nö\" "
                                     u"to=\"a@example.org\",\"SMTP:a@example.org\",eid=0 -> 0"_s);
}

TEST(MapiControls, ASessionStillOpenIsLoggedOffAtTheEnd)
{
    RecordedMapi mapi;
    ASSERT_TRUE(mapi.copied);
    {
        // A second system over the same library, with a session that ends with this block and
        // without SignOff. The outer controls never sign on, so the logoff in the log can only
        // come from the inner ones.
        mapi::windows::MapiSystem system(mapi.api);
        mapi::MapiSession sess(system);
        sess.setUserName(u"?"_s);
        sess.SignOn();
    }
    EXPECT_EQ(mapi.calls().value(1), u"MAPILogoff session=known flags=0x0 open=0 -> 0"_s);
}

struct CodeCase
{
    const char* name;
    // The content of the answers file; its last number is the code the named function returns.
    // "MAPILogon 1 3" makes the logon fail with 3, which the control raises as 32000 + 3 = 32003.
    QByteArray answers;
    std::function<void(RecordedMapi&)> steps;
    qint32 number;
    const char16_t* source;
    QString description;
};
QUELVOR_ROW_PRINTER(CodeCase)

class MapiCodes : public ::testing::TestWithParam<CodeCase>
{
};

TEST_P(MapiCodes, Are32000PlusTheCode)
{
    RecordedMapi mapi(u"recording"_s, GetParam().answers);
    ASSERT_TRUE(mapi.copied);
    const Error e = test::errorOf([&] { GetParam().steps(mapi); });
    EXPECT_EQ(e.number(), GetParam().number);
    EXPECT_EQ(e.source(), QString::fromUtf16(GetParam().source));
    // The whole text is compared here: the standard text, the name concerned, and the function
    // with its code.
    EXPECT_EQ(e.description(), GetParam().description);
}

// Meier is sent unresolved, so MAPISendMail is the first call after the logon. The answers name
// MAPISendMail, while the descriptions name MAPISendMailW, the function really called.
void sendOne(RecordedMapi& m)
{
    m.anmelden();
    m.empfaenger(u"Meier"_s);
    m.mess.Send(false);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Codes, MapiCodes, ::testing::Values(
    CodeCase{"loginFailed", "MAPILogon 1 3", [](RecordedMapi& m) { m.anmelden(u"hans"_s); },
             32003, u"MAPISession",
             u"Anmeldung fehlgeschlagen: \"hans\" (MAPILogon meldet 3)"_s},
    CodeCase{"unknownRecipient", "MAPIResolveName 1 14", [](RecordedMapi& m) {
        // The answer concerns MAPIResolveName alone, so the logon succeeds and the error comes
        // from the last step.
        m.anmelden();
        m.empfaenger(u"Niemand"_s);
        m.mess.ResolveName();
    }, 32014, u"MAPIMessages", u"Unbekannter Empfänger: \"Niemand\" (MAPIResolveName meldet 14)"_s},
    CodeCase{"ambiguousRecipient", "MAPIResolveName 1 21", [](RecordedMapi& m) {
        m.anmelden();
        m.empfaenger(u"Schulz"_s);
        m.mess.ResolveName();
    }, 32021, u"MAPIMessages", u"Mehrdeutiger Empfänger: \"Schulz\" (MAPIResolveName meldet 21)"_s},
    CodeCase{"userCancel", "MAPISendMail 1 1", sendOne, 32001, u"MAPIMessages",
             u"Vom Benutzer abgebrochen: \"Meier\" (MAPISendMailW meldet 1)"_s},
    CodeCase{"failure", "MAPISendMail 1 2", sendOne, 32002, u"MAPIMessages",
             u"Allgemeiner Fehler des Mailsystems: \"Meier\" (MAPISendMailW meldet 2)"_s},
    CodeCase{"withoutStandardText", "MAPISendMail 1 18", sendOne, 32018, u"MAPIMessages",
             u"\"Meier\" (Text zu lang, MAPISendMailW meldet 18)"_s},
    CodeCase{"notSupported", "MAPISendMail 1 26", sendOne, 32026, u"MAPIMessages",
             u"Nicht unterstützt: \"Meier\" (MAPISendMailW meldet 26)"_s}),
    quelvor::test::RowName());
// clang-format on

TEST(MapiControls, NoLibraryIsReportedAtSignOn)
{
    test::TempDir dir;
    const QString missing = QDir::toNativeSeparators(dir.file(u"mapi32.dll"_s));
    // Built outside errorOf: a missing library must not disturb construction and is reported only
    // by SignOn.
    mapi::windows::SimpleMapi api(missing);
    mapi::windows::MapiSystem system(api);
    mapi::MapiSession sess(system);
    sess.setUserName(u"?"_s);
    const Error e = test::errorOf([&] { sess.SignOn(); });
    EXPECT_EQ(e.number(), 32002);
    EXPECT_EQ(e.source(), u"MAPISession"_s);
    // Only the beginning of the reason and the closing advice are fixed; the text between them is
    // left open.
    EXPECT_TRUE(e.description().contains(missing + u" lässt sich nicht laden"_s))
        << e.description().toStdString();
    EXPECT_TRUE(e.description().endsWith(u"das Standard-Mailprogramm muss Simple MAPI anbieten"_s))
        << e.description().toStdString();
}

TEST(MapiControls, ALibraryWithoutSimpleMapiIsReportedAtSignOn)
{
    // This variant can be copied but offers none of the five functions needed, and one error must
    // list them all. MAPISendMailW is not among them, because MAPISendMail can take its place.
    RecordedMapi mapi(u"empty"_s);
    ASSERT_TRUE(mapi.copied);
    const Error e = test::errorOf([&] { mapi.anmelden(); });
    EXPECT_EQ(e.number(), 32002);
    EXPECT_EQ(e.source(), u"MAPISession"_s);
    EXPECT_EQ(e.description(),
              u"Allgemeiner Fehler des Mailsystems: "_s + mapi.native(u"mapi32.dll"_s) +
                  u" bietet kein Simple MAPI: es fehlt MAPILogon, MAPILogoff, MAPISendMail, "
                  u"MAPIResolveName, MAPIFreeBuffer; das Standard-Mailprogramm muss Simple MAPI "
                  u"anbieten"_s);
}

TEST(MapiControls, AMessageWithoutASessionIs32019)
{
    RecordedMapi mapi;
    ASSERT_TRUE(mapi.copied);
    // The control raises the code itself, 32000 + 19 for an invalid session. The empty log shows
    // that the library was not asked.
    const Error e = test::errorOf([&] { mapi.mess.Compose(); });
    EXPECT_EQ(e.number(), 32019);
    EXPECT_EQ(e.source(), u"MAPIMessages"_s);
    EXPECT_TRUE(mapi.calls().isEmpty());
}

TEST(MapiControls, ALinuxMailSystemInTheSettingsIsRefusedAtSignOn)
{
    RecordedMapi mapi;
    ASSERT_TRUE(mapi.copied);
    const QString ini = mapi.dir.write(u"QUELVOR.INI"_s, "[Mailsystem]\r\nTransport=smtp\r\n");
    // The library is in place and would accept a logon, so the refusal can come only from the
    // problem found in the settings file. It is handed over here and raised at SignOn, before any
    // call.
    mapi::windows::MapiSystem refusing(mapi.api, mapi::windows::settingsProblem(ini));
    mapi::MapiSession sess(refusing);
    const Error e = test::errorOf([&] { sess.SignOn(); });
    EXPECT_EQ(e.number(), 32002);
    EXPECT_EQ(e.source(), u"MAPISession"_s);
    EXPECT_TRUE(e.description().contains(u"Der Transport \"smtp\" in [Mailsystem] gibt es nur "
                                         u"unter Linux"_s))
        << e.description().toStdString();
    EXPECT_TRUE(mapi.calls().isEmpty());
}

} // namespace
