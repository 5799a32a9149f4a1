#include "core/Error.h"
#include "platform/mailsystem/transports/SendmailTransport.h"
#include "support/Cases.h"
#include "support/ErrorOf.h"
#include "support/TempDir.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using quelvor::Error;
using quelvor::mailsystem::message::Envelope;
using quelvor::mailsystem::transports::SendmailTransport;
using quelvor::test::errorOf;
using quelvor::test::TempDir;

namespace {

const QByteArray Message = "From: quelvor@example.org\r\nTo: anna@example.net\r\nSubject: Test\r\n"
                           "\r\nErste Zeile\r\n.\r\nletzte Zeile\r\n";

// A stand-in for the MTA: records its argument vector, one per line, and its standard input
// beside itself, then runs the given tail.
class FakeSendmail : public ::testing::Test
{
protected:
    QString write(const QByteArray& tail, QFile::Permissions permissions = QFile::ReadOwner |
                                                                           QFile::WriteOwner |
                                                                           QFile::ExeOwner)
    {
        const QByteArray script =
            "#!/bin/sh\n"
            "dir=$(dirname \"$0\")\n"
            "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$dir/args\"\n" +
            tail;
        QString path = dir.write(u"sendmail"_s, script);
        QFile::setPermissions(path, permissions);
        return path;
    }
    QStringList arguments() const
    {
        if (!QFileInfo::exists(dir.file(u"args"_s)))
            return {};
        QString text = QString::fromUtf8(quelvor::test::readAll(dir.file(u"args"_s)));
        text.chop(1);
        return text.split(u'\n');
    }
    bool ran() const { return QFileInfo::exists(dir.file(u"args"_s)); }

    TempDir dir;
};

TEST_F(FakeSendmail, GetsTheEnvelopeAsArgumentsAndTheMessageWithLocalLineEnds)
{
    SendmailTransport sendmail(write("cat > \"$dir/stdin\"\n"));
    sendmail.open();
    const QString receipt = sendmail.submit(
        Envelope{u"quelvor@example.org"_s,
                 {u"anna@example.net"_s, u"-oQ.x@example.com"_s, u"-t@example.org"_s}},
        Message);
    sendmail.close();
    EXPECT_EQ(receipt, u"Status 0"_s);

    EXPECT_EQ(arguments(),
              (QStringList{u"-i"_s, u"-f"_s, u"quelvor@example.org"_s, u"--"_s,
                           u"anna@example.net"_s, u"-oQ.x@example.com"_s, u"-t@example.org"_s}));
    QByteArray expected = Message;
    expected.replace("\r\n", "\n");
    EXPECT_EQ(quelvor::test::readAll(dir.file(u"stdin"_s)), expected);
}

TEST_F(FakeSendmail, ANonZeroExitGives32002WithItsStandardError)
{
    // Exits without reading a large message: the broken pipe must not take the program down.
    SendmailTransport sendmail(write("echo 'sendmail: queue full, try later' >&2\nexit 75\n"));
    sendmail.open();
    const QByteArray large = Message + QByteArray(qsizetype(4) * 1024 * 1024, 'x') + "\r\n";
    const Error e = errorOf([&] {
        sendmail.submit(Envelope{u"quelvor@example.org"_s, {u"anna@example.net"_s}}, large);
    });
    EXPECT_EQ(e.number(), quelvor::err::MapiFailure);
    EXPECT_EQ(e.source(), QString()); // the control it passes through names itself
    EXPECT_TRUE(e.description().contains(u"sendmail: queue full, try later"_s))
        << e.description().toStdString();
    EXPECT_TRUE(e.description().contains(u"75"_s));
    // EX_TEMPFAIL: the MTA asks to be tried again later.
    EXPECT_TRUE(e.temporary());
}

TEST_F(FakeSendmail, AnyOtherStatusIsFinal)
{
    for (const int status : {1, 64, 69}) {
        SendmailTransport sendmail(
            write("cat > /dev/null\nexit " + QByteArray::number(status) + "\n"));
        const Error e = errorOf([&] {
            sendmail.submit(Envelope{u"quelvor@example.org"_s, {u"anna@example.net"_s}}, Message);
        });
        EXPECT_EQ(e.number(), quelvor::err::MapiFailure) << status;
        EXPECT_FALSE(e.temporary()) << status;
    }
}

struct StallCase
{
    const char* name;
    QByteArray tail;
    QString says;
};
QUELVOR_ROW_PRINTER(StallCase)

class StalledProgram : public FakeSendmail, public ::testing::WithParamInterface<StallCase>
{
};

TEST_P(StalledProgram, IsKilledAfterTheLimitWithATemporary32023)
{
    SendmailTransport sendmail(write(GetParam().tail), 1);
    sendmail.open();
    // More than a pipe holds, so a program that never reads stops the writing.
    const QByteArray large = Message + QByteArray(qsizetype(4) * 1024 * 1024, 'x') + "\r\n";
    QElapsedTimer clock;
    clock.start();
    const Error e = errorOf([&] {
        sendmail.submit(Envelope{u"quelvor@example.org"_s, {u"anna@example.net"_s}}, large);
    });
    // Bounds a hang only; the limit is one second.
    EXPECT_LT(clock.elapsed(), 60000);
    EXPECT_EQ(e.number(), quelvor::err::MapiNetworkFailure) << e.description().toStdString();
    EXPECT_TRUE(e.temporary());
    EXPECT_TRUE(e.description().contains(GetParam().says)) << e.description().toStdString();
    EXPECT_TRUE(e.description().contains(u"Zeitlimit 1 Sekunde"_s));
}

INSTANTIATE_TEST_SUITE_P(Sendmail, StalledProgram,
                         ::testing::Values(StallCase{"NeverReads", "exec sleep 300\n",
                                                     u"nimmt die Nachricht nicht weiter an"_s},
                                           StallCase{"NeverEnds",
                                                     "cat > /dev/null\nexec sleep 300\n",
                                                     u"endet nicht"_s}),
                         quelvor::test::RowName());

TEST_F(FakeSendmail, AnAddressWithALineBreakNeverReachesTheProgram)
{
    SendmailTransport sendmail(write("cat > \"$dir/stdin\"\n"));
    sendmail.open();
    const Error e = errorOf([&] {
        sendmail.submit(Envelope{u"quelvor@example.org"_s, {u"anna@example.net\n-t"_s}}, Message);
    });
    EXPECT_EQ(e.number(), quelvor::err::MapiInvalidRecips);
    EXPECT_EQ(e.source(), QString()); // the control it passes through names itself
    EXPECT_FALSE(ran());
}

TEST_F(FakeSendmail, AProgramThatCannotStartGives32002NamingIt)
{
    const QString path = dir.write(u"broken"_s, "#!/nonexistent/interpreter\n");
    QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner);
    SendmailTransport sendmail(path);
    sendmail.open();
    const Error e = errorOf([&] {
        sendmail.submit(Envelope{u"quelvor@example.org"_s, {u"anna@example.net"_s}}, Message);
    });
    EXPECT_EQ(e.number(), quelvor::err::MapiFailure);
    EXPECT_EQ(e.source(), QString()); // the control it passes through names itself
    EXPECT_TRUE(e.description().contains(path)) << e.description().toStdString();
}

enum class Unusable
{
    Missing,
    NotExecutable,
    Folder
};

struct UnusableCase
{
    const char* name;
    Unusable kind;
};
QUELVOR_ROW_PRINTER(UnusableCase)

class UnusableProgram : public FakeSendmail, public ::testing::WithParamInterface<UnusableCase>
{
};

TEST_P(UnusableProgram, FailsAtOpenWith32002NamingIt)
{
    QString path;
    switch (GetParam().kind) {
    case Unusable::Missing:
        path = dir.file(u"nowhere/sendmail"_s);
        break;
    case Unusable::NotExecutable:
        path = write("exit 0\n", QFile::ReadOwner | QFile::WriteOwner);
        break;
    case Unusable::Folder:
        path = dir.path();
        break;
    }
    SendmailTransport sendmail(path);
    const Error e = errorOf([&] { sendmail.open(); });
    EXPECT_EQ(e.number(), quelvor::err::MapiFailure);
    EXPECT_EQ(e.source(), QString()); // the control it passes through names itself
    EXPECT_TRUE(e.description().contains(path)) << e.description().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Sendmail, UnusableProgram,
                         ::testing::Values(UnusableCase{"Missing", Unusable::Missing},
                                           UnusableCase{"NotExecutable", Unusable::NotExecutable},
                                           UnusableCase{"Folder", Unusable::Folder}),
                         quelvor::test::RowName());

} // namespace
