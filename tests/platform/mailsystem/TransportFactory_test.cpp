/*
 * Checks two duties of makeTransport: refusing settings from a file that others may change, and
 * passing the time limit on to sendmail. A table combines transport, password command and file
 * permissions with the expected verdict. The time limit is tried on a real shell script that runs
 * far longer than allowed.
 */
#include "core/Error.h"
#include "platform/mailsystem/TransportFactory.h"
#include "platform/system/FileTrust.h"
#include "support/Cases.h"
#include "support/ErrorOf.h"
#include "support/Fakes.h"
#include "support/TempDir.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using quelvor::Error;
using quelvor::mailsystem::MailSystemSettings;
using quelvor::mailsystem::makeTransport;
using quelvor::mailsystem::TransportKind;
using quelvor::mailsystem::message::Envelope;
using quelvor::mailsystem::message::Login;
using quelvor::test::errorOf;

namespace {

// The SMTP transport is made here but never opened, so nothing needs to listen at the server
// address.
MailSystemSettings settingsIn(const quelvor::test::TempDir& dir, TransportKind transport)
{
    MailSystemSettings s;
    s.transport = transport;
    s.outbox = dir.file(u"Postausgang"_s);
    s.server = u"smtp://127.0.0.1:1"_s;
    // Just the path for the error text; the file itself need not exist.
    s.settingsPath = dir.file(u"QUELVOR.INI"_s);
    return s;
}

// A row is refused when the file is writable by others and a program would be run from it: either
// a password command is set or the transport is sendmail. One of the two conditions alone is not
// enough.
struct WritableCase
{
    const char* name;
    TransportKind transport;
    bool withCommand;
    bool writableByOthers;
    bool refused;
};
QUELVOR_ROW_PRINTER(WritableCase)

class SettingsOthersMayWrite : public ::testing::TestWithParam<WritableCase>
{
};

QString writableFile(const quelvor::test::TempDir& dir)
{
    const QString path = dir.write(u"QUELVOR.INI"_s, "[Mailsystem]\r\n");
    // Set after writing, because the umask limits the permissions at creation but not a later
    // change.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::WriteOther);
    return path;
}

TEST_P(SettingsOthersMayWrite, AreRefusedOnlyWhileTheyNameAProgram)
{
    quelvor::test::TempDir dir;
    quelvor::test::FixedClock clock;
    MailSystemSettings s = settingsIn(dir, GetParam().transport);
    if (GetParam().withCommand)
        s.passwordCommand = u"pass show mail/smtp"_s;
    if (GetParam().writableByOthers)
        s.settingsUntrusted = quelvor::system::othersMayChange(writableFile(dir));
    if (!GetParam().refused) {
        EXPECT_NE(makeTransport(s, Login{u"hans"_s, {}}, clock), nullptr);
        return;
    }
    const Error e = errorOf([&] { makeTransport(s, Login{u"hans"_s, {}}, clock); });
    EXPECT_EQ(e.number(), quelvor::err::MapiFailure);
    // The user has to learn which file is meant, what is wrong with it and the command that puts
    // it right.
    EXPECT_TRUE(e.description().contains(s.settingsPath)) << e.description().toStdString();
    EXPECT_TRUE(e.description().contains(u"für andere beschreibbar"_s));
    EXPECT_TRUE(e.description().contains(u"chmod go-w"_s));
}

// The last row repeats the first with a file of the user's own, which shows that the command alone
// is no reason to refuse.
INSTANTIATE_TEST_SUITE_P(
    Factory, SettingsOthersMayWrite,
    ::testing::Values(
        WritableCase{"SmtpWithCommand", TransportKind::Smtp, true, true, true},
        // Not run there, but a file that says to run it is not to be trusted.
        WritableCase{"OutboxWithCommand", TransportKind::Outbox, true, true, true},
        WritableCase{"SendmailWithCommand", TransportKind::Sendmail, true, true, true},
        WritableCase{"SmtpWithoutCommand", TransportKind::Smtp, false, true, false},
        // The sendmail program is run whether named or the default.
        WritableCase{"SendmailWithoutCommand", TransportKind::Sendmail, false, true, true},
        WritableCase{"OutboxWithoutCommand", TransportKind::Outbox, false, true, false},
        WritableCase{"SmtpOwnFileWithCommand", TransportKind::Smtp, true, false, false}),
    quelvor::test::RowName());

TEST(Factory, GivesSendmailTheTimeLimit)
{
    quelvor::test::TempDir dir;
    quelvor::test::FixedClock clock;
    MailSystemSettings s = settingsIn(dir, TransportKind::Sendmail);
    // The script reads its input to the end, so handing over the message does not fail early. exec
    // puts sleep in the place of the shell, so no child process is left behind when it is stopped.
    s.sendmail = dir.write(u"sendmail"_s, "#!/bin/sh\ncat > /dev/null\nexec sleep 300\n");
    // A script needs the read permission too, as the shell has to open it.
    QFile::setPermissions(s.sendmail, QFile::ReadOwner | QFile::ExeOwner);
    // One second against the 300 of the script: only the limit can end the submission early.
    s.timeoutSeconds = 1;
    const auto sendmail = makeTransport(s, Login{u"?"_s, {}}, clock);
    sendmail->open();
    const Error e = errorOf([&] {
        sendmail->submit(Envelope{u"quelvor@example.org"_s, {u"anna@example.net"_s}},
                         "Subject: x\r\n\r\ny\r\n");
    });
    EXPECT_EQ(e.number(), quelvor::err::MapiNetworkFailure) << e.description().toStdString();
    EXPECT_TRUE(e.description().contains(u"Zeitlimit 1 Sekunde"_s));
}

} // namespace
