// The real program with the company directory as its address book: names of a job file
// resolved over LDAP with StartTLS and a bind, and the sign-on reports when the directory
// cannot be used. The bind password is never shown.
#include "support/LdapServer.h"
#include "support/ProgramRun.h"

#include <gtest/gtest.h>

using namespace quelvor::test;
using namespace Qt::StringLiterals;

namespace {

// Starts an LDAP server filled with two people, runs the program against it and judges the run by
// its exit code, error text, status lines and outbox. Each test starts the server first, since the
// settings are built from the URL and CA bundle it hands out. The two tests use the same entries
// and differ in the login: one binds with the right password, the other with a wrong one.
QByteArray ini(const LdapServer& server, const QByteArray& login)
{
    return "[Main]\r\nInputDat=job.txt\r\nMailLogin=?\r\nMailSend=1\r\n"
           "[Mailsystem]\r\nAbsender=quelvor@example.org\r\nAdressbuch=" +
           server.url().toUtf8() + "\r\nAdressbuchLogin=" + login +
           "\r\nZertifikate=" + server.caBundle().toUtf8() + "\r\nZeitlimit=10\r\n";
}

QByteArray people()
{
    return ldapPerson("hans", "Hans", "M\xC3\xBCller", "hans.mueller@example.org",
                      "Hans M\xC3\xBCller") +
           ldapPerson("greta", "Greta", "Schulz", "greta.schulz@example.org", "Greta Schulz");
}

TEST(DirectoryRun, NamesOfTheJobResolveInTheDirectory)
{
    LdapServer server({.tls = true, .ldif = people()});
    ASSERT_TRUE(server.start()) << server.errorString().toStdString();
    ProgramFolder folder;
    folder.write(u"QUELVOR.INI"_s,
                 ini(server, QByteArray(LdapServer::RootDn) + ',' + LdapServer::RootPassword));
    // The same person is reached in two ways, by surname alone in the first item and by full name
    // in the second, and "greta" is written in lower case against the entry's "Greta". Each has to
    // end in exactly one address.
    folder.write(u"job.txt"_s, "#AN#M\xC3\xBCller\r\n#CC#greta\r\n#BT#Eins\r\n#TX#Text\r\n#SE#\r\n"
                               "#AN#Hans M\xC3\xBCller\r\n#BT#Zwei\r\n#TX#Text\r\n#SE#\r\n");
    const ProgramResult r = folder.run();
    EXPECT_EQ(r.exitCode, 0) << r.errors.toStdString();
    const QList<ParsedMail> mails = folder.outboxMails();
    ASSERT_EQ(mails.size(), 2);
    EXPECT_EQ(mails[0].to, QStringList{u"hans.mueller@example.org"_s});
    EXPECT_EQ(mails[0].cc, QStringList{u"greta.schulz@example.org"_s});
    EXPECT_EQ(mails[1].to, QStringList{u"hans.mueller@example.org"_s});
}

TEST(DirectoryRun, ARefusedBindEndsTheRunNamingTheServerNotThePassword)
{
    LdapServer server({.tls = true, .ldif = people()});
    ASSERT_TRUE(server.start()) << server.errorString().toStdString();
    ProgramFolder folder;
    folder.write(u"QUELVOR.INI"_s,
                 ini(server, QByteArray(LdapServer::RootDn) + ",Falsches-Passwort-42"));
    // This name is in the directory, so the refused bind is what keeps the mail from going out.
    folder.write(u"job.txt"_s, "#AN#Greta Schulz\r\n#BT#Eins\r\n#TX#Text\r\n#SE#\r\n");
    const ProgramResult r = folder.run();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.errors.contains(u"Error: 32003, Zeile: MAPISession"_s)) << r.errors.toStdString();
    EXPECT_TRUE(r.errors.contains(u"127.0.0.1"_s)) << r.errors.toStdString();
    // The password is a distinctive string, so a match could not come from ordinary report text.
    // The status lines are searched as well as the errors.
    EXPECT_FALSE(r.errors.contains(u"Falsches-Passwort-42"_s)) << r.errors.toStdString();
    EXPECT_FALSE(r.lines.join(u'\n').contains(u"Falsches-Passwort-42"_s));
    EXPECT_TRUE(folder.outbox().isEmpty());
}

} // namespace
