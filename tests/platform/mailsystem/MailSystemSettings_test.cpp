/*
 * Checks how the text of QUELVOR.INI becomes a MailSystemSettings: defaults, paths, choices and
 * reported problems. The tests pass INI text to the fixture, which writes it to a temporary folder
 * and reads it back with that folder as the base for relative paths. A bad value does not throw:
 * it leaves the default in place and adds a line to problems, so the tests look at both.
 */
#include "platform/mailsystem/MailSystemSettings.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace quelvor;
using namespace Qt::StringLiterals;

namespace {

// GoogleTest builds a new fixture object for each test, so no INI file carries over from one test
// to the next.
class MailSystemSettingsTest : public ::testing::Test
{
protected:
    // Writes the text first, because the reader takes a path and not the content. The second
    // argument of the reader is the program folder that relative values are joined to.
    mailsystem::MailSystemSettings lesen(const QByteArray& ini)
    {
        dir.write(u"QUELVOR.INI"_s, ini);
        return mailsystem::readMailSystemSettings(dir.file(u"QUELVOR.INI"_s), dir.path());
    }

    test::TempDir dir;
};

// The Mailsystem section is absent altogether, so these are the pure defaults. The outbox lies
// below the program folder, while sendmail is an absolute path. The empty problems list also shows
// that a missing section is no problem.
TEST_F(MailSystemSettingsTest, Defaults)
{
    const mailsystem::MailSystemSettings s = lesen("[Main]\nMailSend=1\n");
    EXPECT_EQ(s.transport, mailsystem::TransportKind::Outbox);
    EXPECT_EQ(s.outbox, dir.path() + u"/Postausgang"_s);
    EXPECT_EQ(s.server, QString());
    EXPECT_EQ(s.sender, QString());
    EXPECT_EQ(s.addressBook, QString());
    EXPECT_EQ(s.caBundle, QString());
    EXPECT_EQ(s.sendmail, u"/usr/sbin/sendmail"_s);
    EXPECT_EQ(s.timeoutSeconds, 60);
    EXPECT_EQ(s.passwordCommand, QString());
    EXPECT_EQ(s.authentication, mailsystem::transports::SmtpAuthentication::Password);
    EXPECT_EQ(s.sentFolder, QString());
    EXPECT_EQ(s.log, QString());
    EXPECT_FALSE(s.queue);
    EXPECT_EQ(s.problems, QStringList());
}

// Relative values are joined to the program folder, so aus/gang becomes dir.path() + "/aus/gang";
// the absolute /etc/buch.vcf stays as it is. Server and sender are no paths and are taken over
// unchanged.
TEST_F(MailSystemSettingsTest, PathsStartAtTheProgramFolder)
{
    const mailsystem::MailSystemSettings s = lesen("[Mailsystem]\n"
                                                   "Transport=SMTP\n"
                                                   "Postausgang=aus/gang\n"
                                                   "Server=smtp://127.0.0.1:2525\n"
                                                   "Absender=a@example.org\n"
                                                   "Adressbuch=/etc/buch.vcf\n"
                                                   "Zertifikate=ca.pem\n"
                                                   "Sendmail=msmtp\n"
                                                   "Gesendet=gesendet\n"
                                                   "Protokoll=log/quelvor.log\n");
    // Written in capitals in the file: the case of a choice does not matter.
    EXPECT_EQ(s.transport, mailsystem::TransportKind::Smtp);
    EXPECT_EQ(s.outbox, dir.path() + u"/aus/gang"_s);
    EXPECT_EQ(s.server, u"smtp://127.0.0.1:2525"_s);
    EXPECT_EQ(s.sender, u"a@example.org"_s);
    EXPECT_EQ(s.addressBook, u"/etc/buch.vcf"_s);
    EXPECT_EQ(s.caBundle, dir.path() + u"/ca.pem"_s);
    // A bare program name is found on the PATH.
    EXPECT_EQ(s.sendmail, u"msmtp"_s);
    EXPECT_EQ(s.sentFolder, dir.path() + u"/gesendet"_s);
    EXPECT_EQ(s.log, dir.path() + u"/log/quelvor.log"_s);
    EXPECT_EQ(s.problems, QStringList());
}

TEST_F(MailSystemSettingsTest, ValuesOfTheNewerKeys)
{
    const mailsystem::MailSystemSettings s = lesen("[Mailsystem]\nZeitlimit=5\nAnmeldung=XOAUTH2\n"
                                                   "Protokoll=SysLog\nWarteschlange=1\n"
                                                   "PasswortBefehl=pass show mail/smtp\n"
                                                   "Rechnername=pc7.example.org\n");
    EXPECT_EQ(s.timeoutSeconds, 5);
    EXPECT_EQ(s.authentication, mailsystem::transports::SmtpAuthentication::XOAuth2);
    // A keyword, not a file name: it comes back in lower case and is not joined to the program
    // folder.
    EXPECT_EQ(s.log, u"syslog"_s);
    EXPECT_TRUE(s.queue);
    // The whole command line is kept, with its blanks and its slash; it is not treated as a path
    // either.
    EXPECT_EQ(s.passwordCommand, u"pass show mail/smtp"_s);
    EXPECT_EQ(s.hostName, u"pc7.example.org"_s);
}

// Bad values of known keys come first and unknown keys after them, although Adresbuch stands ahead
// of Zeitlimit in the file. The unknown key in [Main] is not reported, which is why the count is
// three and not four.
TEST_F(MailSystemSettingsTest, ProblemsAreNamedNotIgnored)
{
    const mailsystem::MailSystemSettings s =
        lesen("[Main]\nUnbekannt=1\n[mailsystem]\nAdresbuch=buch.vcf\nZeitlimit=bald\n"
              "Warteschlange=ja\n");
    // ASSERT, since the lines below index three entries.
    ASSERT_EQ(s.problems.size(), 3);
    EXPECT_TRUE(s.problems[0].contains(u"\"bald\""_s)) << s.problems[0].toStdString();
    EXPECT_TRUE(s.problems[1].contains(u"Warteschlange"_s)) << s.problems[1].toStdString();
    EXPECT_TRUE(s.problems[2].startsWith(u"Unbekannter Schlüssel \"Adresbuch\""_s))
        << s.problems[2].toStdString();
    // The message for the misspelt key also gives the known key.
    EXPECT_TRUE(s.problems[2].contains(u"Adressbuch"_s));
    // The rejected values leave the defaults of 60 seconds and no queue.
    EXPECT_EQ(s.timeoutSeconds, 60);
    EXPECT_FALSE(s.queue);
}

// A choice the table does not know is a problem of the settings, named with the choices;
// the default stays.
TEST_F(MailSystemSettingsTest, UnknownChoicesAreNamedWithTheChoices)
{
    const mailsystem::MailSystemSettings s =
        lesen("[Mailsystem]\nTransport=fax\nAnmeldung=kerberos\n");
    ASSERT_EQ(s.problems.size(), 2);
    // Compared as a whole, so the wording and the order of the choices are fixed here.
    EXPECT_EQ(s.problems[0], u"Unbekannter Transport \"fax\": outbox, smtp oder sendmail"_s);
    EXPECT_TRUE(s.problems[1].contains(u"\"kerberos\""_s)) << s.problems[1].toStdString();
    EXPECT_TRUE(s.problems[1].contains(u"passwort, xoauth2 oder oauthbearer"_s));
    EXPECT_EQ(s.transport, mailsystem::TransportKind::Outbox);
    EXPECT_EQ(s.authentication, mailsystem::transports::SmtpAuthentication::Password);
}

// A URL in Adressbuch is not joined to the program folder. The login holds commas and equals signs
// of its own: the first equals sign ends the key, and the rest stays one string.
TEST_F(MailSystemSettingsTest, ADirectoryIsAUrlNotAPath)
{
    const mailsystem::MailSystemSettings s =
        lesen("[Mailsystem]\nAdressbuch=ldaps://ldap.example.org/ou=people,dc=example,dc=org\n"
              "AdressbuchLogin=cn=quelvor,dc=example,dc=org,geheim\n"
              "AdressbuchAttribute=name, cn, sn, givenName, proxyAddresses\n");
    EXPECT_EQ(s.addressBook, u"ldaps://ldap.example.org/ou=people,dc=example,dc=org"_s);
    EXPECT_EQ(s.addressBookLogin, u"cn=quelvor,dc=example,dc=org,geheim"_s);
    // Split at the commas, with the blanks around the names removed.
    EXPECT_EQ(s.addressBookAttributes,
              (QStringList{u"name"_s, u"cn"_s, u"sn"_s, u"givenName"_s, u"proxyAddresses"_s}));
    EXPECT_EQ(s.problems, QStringList());
    // A list of two names is a problem, while the five above are accepted.
    EXPECT_EQ(lesen("[Mailsystem]\nAdressbuchAttribute=cn,mail\n").problems.size(), 1);
}

// Holds for the section name as well as for the keys.
TEST_F(MailSystemSettingsTest, KeysAreFoundInAnyCase)
{
    const mailsystem::MailSystemSettings s = lesen("[MAILSYSTEM]\nabsender=a@example.org\n");
    EXPECT_EQ(s.sender, u"a@example.org"_s);
    EXPECT_EQ(s.problems, QStringList());
}

} // namespace
