// The real program's SMTP login as people set it up today: a password command instead of the
// password in the settings file, and OAuth2 access tokens, against a real server on loopback.
#include "support/Cases.h"
#include "support/ProgramRun.h"
#include "support/SmtpServer.h"

#include <QDirIterator>
#include <QFile>
#include <gtest/gtest.h>

using namespace quelvor::test;
using namespace Qt::StringLiterals;

namespace {

// settings() writes this job for every test here. The two items account for the two messages and
// the "Senden Eins" and "Senden Zwei" lines that the successful runs expect.
const QByteArray TwoItems = "#AN#anna@example.org\r\n#BT#Eins\r\n#TX#Erster Text\r\n#SE#\r\n"
                            "#AN#bernd@example.org\r\n#BT#Zwei\r\n#TX#Zweiter Text\r\n#SE#\r\n";

// The helper scripts put this between single quotes, as they do with Token, so neither value may
// contain one.
const QByteArray Password = "Richtig-5f1c!";
const QByteArray Token = "ya29.a0Af-Zugang_77c1";

// The settings file gets these rights unless a test asks for others; WritableSettings adds group
// or world rights to them.
constexpr QFile::Permissions OwnerOnly = QFile::ReadOwner | QFile::WriteOwner;

// A test calls startServer() first, because settings() takes the URL and the certificate bundle
// from the running server. helper() is needed only when the settings name a command, and
// folder.run() comes last.
class Login : public ::testing::Test
{
protected:
    void startServer(SmtpServerOptions options)
    {
        server = std::make_unique<SmtpServer>(std::move(options));
        // A failed ASSERT leaves only this function; the calling test goes on with its next line.
        ASSERT_TRUE(server->start()) << server->errorString().toStdString();
    }
    // One known user whose secret is either a password or a token, depending on the mechanisms
    // offered. Login is tied to TLS.
    static SmtpServerOptions tls(const QByteArray& secret, const QString& mechanisms)
    {
        SmtpServerOptions o;
        o.tls = SmtpServerTls::StartTls;
        o.authUser = u"hans"_s;
        o.authPassword = QString::fromUtf8(secret);
        o.authMechanisms = mechanisms;
        o.requireTlsForAuth = true;
        return o;
    }
    // The helper a user would write: relative to the program's folder, run from anywhere.
    void helper(const QByteArray& script)
    {
        const QString path = folder.write(u"geheim.sh"_s, "#!/bin/sh\n" + script);
        // The settings name the script itself as the command, so it needs the execute bit.
        QFile::setPermissions(path, OwnerOnly | QFile::ExeOwner);
    }
    void settings(const QByteArray& login, const QByteArray& more,
                  QFile::Permissions permissions = OwnerOnly)
    {
        // The text given as more lands at the end of [Mailsystem]. It has to consist of whole
        // lines for that section, each with its own line end.
        const QString path = folder.write(
            u"QUELVOR.INI"_s, "[Main]\r\nInputDat=job.txt\r\nMailLogin=" + login +
                                  "\r\nMailSend=1\r\n[Mailsystem]\r\nTransport=smtp\r\nServer=" +
                                  server->url().toUtf8() +
                                  "\r\nZertifikate=" + server->caBundle().toUtf8() +
                                  "\r\nAbsender=quelvor@example.org\r\nZeitlimit=10\r\n" + more);
        // Set explicitly after writing, so the umask of the machine does not decide whether the
        // program accepts the file.
        QFile::setPermissions(path, permissions);
        folder.write(u"job.txt"_s, TwoItems);
    }
    // Every file the run left in its folder, but the two that hold the secret on purpose.
    QByteArray everythingWritten() const
    {
        // The server's capture is searched as well, so a secret that slipped into a message would
        // be found there.
        QByteArray all = readAll(server->capturePath());
        // Hidden files and subfolders are included, which covers the copies kept under Gesendet.
        QDirIterator it(folder.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString name = it.next();
            // The leading slash makes these whole file names: "/quelvor" leaves out that one file,
            // while quelvor.log is still searched.
            if (!name.endsWith(u"/geheim.sh"_s) && !name.endsWith(u"/QUELVOR.INI"_s) &&
                !name.endsWith(u"/quelvor"_s))
                all += readAll(name);
        }
        return all;
    }

    ProgramFolder folder;
    // Null until startServer() has run; settings() and everythingWritten() both dereference it.
    std::unique_ptr<SmtpServer> server;
};

TEST_F(Login, PasswordCommandWinsOverAWrongPasswordInTheSettings)
{
    startServer(tls(Password, u"PLAIN,LOGIN"_s));
    // Like "pass show": the password, then the rest of the entry.
    helper("printf '%s\\nlogin: hans\\nurl: mail.example\\n' '" + Password + "'\n");
    // The password in MailLogin is wrong, so a successful run can only have used the first line
    // that the command printed.
    settings("hans,Falsch-aus-der-INI",
             "PasswortBefehl=./geheim.sh\r\nProtokoll=quelvor.log\r\nGesendet=Gesendet\r\n");
    const ProgramResult r = folder.run();
    EXPECT_EQ(r.exitCode, 0) << r.errors.toStdString();
    // The first two status lines are skipped and not checked here.
    EXPECT_EQ(r.lines.mid(2),
              (QStringList{u"Verarbeitung gestartet..."_s, u"Senden Eins"_s, u"Senden Zwei"_s,
                           u"Fertig..."_s, u"Programm beenden..."_s}));
    const QList<CapturedSession> sessions = server->sessions();
    ASSERT_EQ(sessions.size(), 1);
    EXPECT_EQ(sessions[0].authUsers, QStringList{u"hans"_s});
    // A single attempt also rules out that the wrong password was tried first and the command only
    // after its refusal.
    EXPECT_EQ(sessions[0].authAttempts, 1);
    EXPECT_EQ(sessions[0].messages.size(), 2);

    const QByteArray output = (r.lines.join(u'\n') + r.errors).toUtf8();
    const QByteArray written = everythingWritten();
    // The secret is looked for in the forms it takes on the wire: plain, in base64 as LOGIN sends
    // it, and inside the PLAIN response. That prefix needs its explicit length of 6 (NUL, four
    // letters, NUL), because without it the byte array would end at the first NUL.
    for (const QByteArray& secret :
         {Password, Password.toBase64(), QByteArray("\0hans\0", 6).append(Password).toBase64(),
          QByteArray("Falsch-aus-der-INI")}) {
        EXPECT_FALSE(output.contains(secret)) << secret.constData();
        EXPECT_FALSE(written.contains(secret)) << secret.constData();
    }
}

// Rights for the settings file under which a password command must not be run.
struct WritableCase
{
    const char* name;
    QFile::Permissions permissions;
};
QUELVOR_ROW_PRINTER(WritableCase)

class WritableSettings : public Login, public ::testing::WithParamInterface<WritableCase>
{
};

TEST_P(WritableSettings, WithACommandAreRefusedBeforeItRuns)
{
    startServer(tls(Password, u"PLAIN,LOGIN"_s));
    // The script leaves the file "lief" beside itself before it prints anything, so a missing file
    // proves that it never started. Going by $0 makes this independent of the working folder.
    helper("touch \"$(dirname \"$0\")/lief\"\necho '" + Password + "'\n");
    settings("hans", "PasswortBefehl=./geheim.sh\r\n", GetParam().permissions);
    const ProgramResult r = folder.run();
    EXPECT_EQ(r.exitCode, 1);
    // 32002 reports unusable settings, as opposed to the 32003 of a failed login.
    EXPECT_TRUE(r.errors.contains(u"Sub Verarbeitung / Error: 32002, Zeile: MAPISession\n"_s))
        << r.errors.toStdString();
    EXPECT_TRUE(r.errors.contains(u"für andere beschreibbar"_s)) << r.errors.toStdString();
    EXPECT_TRUE(r.errors.contains(u"QUELVOR.INI"_s));
    EXPECT_FALSE(QFile::exists(folder.file(u"lief"_s)));
    EXPECT_TRUE(server->sessions().isEmpty());
}

// Each row opens the file to one class only, so group rights or world rights must be enough on
// their own.
INSTANTIATE_TEST_SUITE_P(
    Login, WritableSettings,
    ::testing::Values(WritableCase{"Group", OwnerOnly | QFile::ReadGroup | QFile::WriteGroup},
                      WritableCase{"World", OwnerOnly | QFile::ReadOther | QFile::WriteOther}),
    quelvor::test::RowName());

TEST_F(Login, FailingCommandIsALoginFailureNamingItButNotItsOutput)
{
    startServer(tls(Password, u"PLAIN,LOGIN"_s));
    // Standard output is not empty, yet it must not be taken for the password, since the status is
    // 2. Neither stream may show up in the report.
    helper("echo 'Sesam-halb-geheim'\necho 'gpg: decryption failed' >&2\nexit 2\n");
    settings("hans,Falsch-aus-der-INI", "PasswortBefehl=./geheim.sh\r\n");
    const ProgramResult r = folder.run();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.errors.contains(u"Sub Verarbeitung / Error: 32003, Zeile: MAPISession\n"_s))
        << r.errors.toStdString();
    EXPECT_TRUE(r.errors.contains(u"PasswortBefehl \"./geheim.sh\" endet mit Status 2"_s))
        << r.errors.toStdString();
    const QString all = r.lines.join(u'\n') + r.errors;
    EXPECT_FALSE(all.contains(u"Sesam"_s));
    EXPECT_FALSE(all.contains(u"decryption"_s));
    EXPECT_FALSE(all.contains(u"Falsch-aus-der-INI"_s));
    // The password of the settings is not tried in its place.
    EXPECT_TRUE(server->sessions().isEmpty());
}

struct TokenCase
{
    const char* name;
    // Written as the value of Anmeldung. The second row uses mixed case, so the program has to
    // accept the name whatever its capitals.
    QByteArray setting;
    QString mechanism;
};
QUELVOR_ROW_PRINTER(TokenCase)

class TokenLogin : public Login, public ::testing::WithParamInterface<TokenCase>
{
};

TEST_P(TokenLogin, SendsTheTokenOfTheHelperWithItsMechanismAfterStartTls)
{
    // The server offers everything, checks the exact form of the mechanism and the token.
    startServer(tls(Token, u"PLAIN,LOGIN,XOAUTH2,OAUTHBEARER"_s));
    helper("echo '" + Token + "'\n");
    settings("hans", "Anmeldung=" + GetParam().setting + "\r\nPasswortBefehl=./geheim.sh\r\n");
    const ProgramResult r = folder.run();
    EXPECT_EQ(r.exitCode, 0) << r.errors.toStdString();
    const QList<CapturedSession> sessions = server->sessions();
    ASSERT_EQ(sessions.size(), 1);
    // The list has one entry although the server offered four mechanisms: the configured one was
    // used at once, with no other tried before it.
    EXPECT_EQ(sessions[0].authMechanisms, QStringList{GetParam().mechanism});
    EXPECT_EQ(sessions[0].authUsers, QStringList{u"hans"_s});
    // Everything after STARTTLS is missing from this list, so the token cannot have crossed the
    // connection unencrypted.
    EXPECT_EQ(sessions[0].commandsInTheClear, (QStringList{u"EHLO"_s, u"STARTTLS"_s}));
    EXPECT_EQ(sessions[0].messages.size(), 2);
    EXPECT_FALSE((r.lines.join(u'\n') + r.errors).toUtf8().contains(Token));
    EXPECT_FALSE(everythingWritten().contains(Token));
}

TEST_P(TokenLogin, RefusedTokenReportsTheProvidersReplyAsText)
{
    startServer(tls(Token, u"XOAUTH2,OAUTHBEARER"_s));
    const QByteArray expired = "ya29.abgelaufen_13";
    // Here the token stands in MailLogin where a password would, without any command, so this also
    // covers the second way of supplying one.
    settings("hans," + expired, "Anmeldung=" + GetParam().setting + "\r\n");
    const ProgramResult r = folder.run();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.errors.contains(u"Sub Verarbeitung / Error: 32003, Zeile: MAPISession\n"_s))
        << r.errors.toStdString();
    // Both mechanisms carry the provider's error as base64-encoded JSON. Finding the quoted text
    // shows that the report holds the decoded form.
    EXPECT_TRUE(r.errors.contains(u"\"status\": \"401\""_s)) << r.errors.toStdString();
    EXPECT_FALSE(r.errors.toUtf8().contains(expired));
    EXPECT_TRUE(server->messages().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Login, TokenLogin,
                         ::testing::Values(TokenCase{"XOAuth2", "xoauth2", u"XOAUTH2"_s},
                                           TokenCase{"OAuthBearer", "OAuthBearer",
                                                     u"OAUTHBEARER"_s}),
                         quelvor::test::RowName());

// A server that echoes every SASL response in its refusal: nothing of the secret, plain or
// base64 at any offset, reaches the report, the status lines or the log.
struct EchoCase
{
    const char* name;
    QByteArray setting; // Anmeldung
    QString offered;
    // The length shifts the secret against the 3-byte groups of base64. In PLAIN it follows NUL,
    // user, NUL: after 6 bytes for "hans", 7 for "hanna" and 8 for "hannes", which are the
    // remainders 0, 1 and 2. LOGIN sends the secret by itself, so one row is enough.
    QByteArray user;
};
QUELVOR_ROW_PRINTER(EchoCase)

class EchoingServer : public Login, public ::testing::WithParamInterface<EchoCase>
{
};

TEST_P(EchoingServer, NeverPutsTheSecretIntoTheReportOrTheLog)
{
    SmtpServerOptions options = tls(Token, GetParam().offered);
    options.echoAuth = true;
    startServer(options);
    helper("echo '" + Token + "'\n");
    // Protokoll switches the log on, so that everythingWritten() has one to search.
    settings(GetParam().user, "Anmeldung=" + GetParam().setting +
                                  "\r\nPasswortBefehl=./geheim.sh\r\nProtokoll=quelvor.log\r\n");
    const ProgramResult r = folder.run();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.errors.contains(u"Error: 32003"_s)) << r.errors.toStdString();
    // Proves that the echoed response did reach the report and was masked there. Without this, the
    // checks below would also hold for a report that dropped the server's reply.
    EXPECT_TRUE(r.errors.contains(u"you sent *** = "_s)) << r.errors.toStdString();
    const QByteArray shown = (r.lines.join(u'\n') + r.errors).toUtf8() + everythingWritten();
    EXPECT_FALSE(shown.contains(Token));
    // The token's base64 at each offset, whole groups only, as any rendering holds one.
    for (int offset = 0; offset < 3; ++offset) {
        // Only whole groups encode the same whatever follows them. The token has 21 bytes, so
        // offset 0 takes all 21 and offsets 1 and 2 take 18 each; a remainder would add padding or
        // bits that depend on the next byte.
        const QByteArray groups = Token.mid(offset, (Token.size() - offset) / 3 * 3);
        EXPECT_FALSE(shown.contains(groups.toBase64())) << offset;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Login, EchoingServer,
    ::testing::Values(EchoCase{"PasswortPlainUserOf4", "passwort", u"PLAIN"_s, "hans"},
                      EchoCase{"PasswortPlainUserOf5", "passwort", u"PLAIN"_s, "hanna"},
                      EchoCase{"PasswortPlainUserOf6", "passwort", u"PLAIN"_s, "hannes"},
                      EchoCase{"PasswortLogin", "passwort", u"LOGIN"_s, "hans"},
                      EchoCase{"XOAuth2UserOf4", "xoauth2", u"XOAUTH2"_s, "hans"},
                      EchoCase{"XOAuth2UserOf5", "xoauth2", u"XOAUTH2"_s, "hanna"},
                      EchoCase{"XOAuth2UserOf6", "xoauth2", u"XOAUTH2"_s, "hannes"},
                      EchoCase{"OAuthBearerUserOf4", "oauthbearer", u"OAUTHBEARER"_s, "hans"},
                      EchoCase{"OAuthBearerUserOf5", "oauthbearer", u"OAUTHBEARER"_s, "hanna"},
                      EchoCase{"OAuthBearerUserOf6", "oauthbearer", u"OAUTHBEARER"_s, "hannes"}),
    quelvor::test::RowName());

TEST_F(Login, UnknownAuthenticationStopsTheSignOnNamingTheChoices)
{
    startServer(tls(Password, u"PLAIN,LOGIN"_s));
    // The password is correct, so the unknown Anmeldung is the only reason left for the failure.
    settings("hans," + Password, "Anmeldung=kerberos\r\n");
    const ProgramResult r = folder.run();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.errors.contains(u"Sub Verarbeitung / Error: 32002, Zeile: MAPISession\n"_s))
        << r.errors.toStdString();
    EXPECT_TRUE(r.errors.contains(u"\"kerberos\""_s)) << r.errors.toStdString();
    EXPECT_TRUE(r.errors.contains(u"passwort, xoauth2 oder oauthbearer"_s));
    // The value is rejected before any connection is made.
    EXPECT_TRUE(server->sessions().isEmpty());
}

} // namespace
