#include "core/Error.h"
#include "platform/mailsystem/transports/SmtpTransport.h"
#include "support/Cases.h"
#include "support/ErrorOf.h"
#include "support/Hangs.h"
#include "support/SmtpServer.h"
#include "support/TempDir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using quelvor::Error;
using quelvor::mailsystem::message::Envelope;
using quelvor::mailsystem::message::Login;
using quelvor::mailsystem::transports::SmtpAuthentication;
using quelvor::mailsystem::transports::SmtpOptions;
using quelvor::mailsystem::transports::SmtpTransport;
using quelvor::test::errorOf;
using quelvor::test::SmtpServer;

namespace {

// A server to talk to, the other options at their defaults.
SmtpOptions serverAt(const QString& url, const QString& caBundle = {}, const QString& ehloName = {})
{
    SmtpOptions options;
    options.server = url;
    options.caBundle = caBundle;
    options.ehloName = ehloName;
    return options;
}

const QString Password = u"Geheim-7f3a!"_s;

QByteArray message(const QByteArray& subject, const QByteArray& body = "Hallo.\r\n")
{
    return "From: quelvor@example.org\r\nTo: anna@example.net\r\nSubject: " + subject +
           "\r\nMIME-Version: 1.0\r\n\r\n" + body;
}

Envelope envelope(QStringList recipients = {u"anna@example.net"_s})
{
    return Envelope{u"quelvor@example.org"_s, std::move(recipients)};
}

SmtpServer::Options tlsWithLogin(QString mechanisms = u"PLAIN,LOGIN"_s)
{
    SmtpServer::Options options;
    options.tls = SmtpServer::Tls::StartTls;
    options.authUser = u"max"_s;
    options.authPassword = Password;
    options.authMechanisms = std::move(mechanisms);
    options.requireTlsForAuth = true;
    return options;
}

class Started : public ::testing::Test
{
protected:
    void start(SmtpServer::Options options)
    {
        server = std::make_unique<SmtpServer>(std::move(options));
        ASSERT_TRUE(server->start()) << server->errorString().toStdString();
    }
    SmtpTransport transport(const QString& user = u"max"_s, const QString& password = Password,
                            bool trust = true)
    {
        return SmtpTransport(
            serverAt(server->url(), trust ? server->caBundle() : QString(), u"client.test"_s),
            Login{user, quelvor::Secret(password)});
    }
    std::unique_ptr<SmtpServer> server;
};

// --- one session, one login, every message byte for byte --------------------------------

class LoginMechanism : public Started, public ::testing::WithParamInterface<QString>
{
};

TEST_P(LoginMechanism, OneOpenAndThreeSubmitsAreOneSessionWithOneLogin)
{
    start(tlsWithLogin(GetParam()));
    const QList<QByteArray> sent = {message("eins"), message("zwei", "Zweiter Text.\r\n"),
                                    message("drei", "Dritter\r\nText.\r\n")};
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    {
        SmtpTransport smtp = transport();
        smtp.open();
        for (const QByteArray& m : sent)
            smtp.submit(envelope(), m);
        smtp.close();
    }
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(out.find(Password.toStdString()), std::string::npos);
    EXPECT_EQ(err.find(Password.toStdString()), std::string::npos);
    EXPECT_EQ(out, "");

    const auto sessions = server->sessions();
    ASSERT_EQ(sessions.size(), 1);
    const QStringList expected = {u"EHLO"_s, u"STARTTLS"_s, u"EHLO"_s, u"AUTH"_s, u"NOOP"_s,
                                  u"MAIL"_s, u"RCPT"_s,     u"DATA"_s, u"MAIL"_s, u"RCPT"_s,
                                  u"DATA"_s, u"MAIL"_s,     u"RCPT"_s, u"DATA"_s, u"QUIT"_s};
    EXPECT_EQ(sessions[0].commands, expected);
    EXPECT_EQ(sessions[0].authUsers, QStringList{u"max"_s});
    EXPECT_EQ(sessions[0].ehloNames, (QStringList{u"client.test"_s, u"client.test"_s}));
    ASSERT_EQ(sessions[0].messages.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const auto& got = sessions[0].messages[i];
        EXPECT_EQ(got.data, sent[i]);
        EXPECT_EQ(got.mailFrom, u"quelvor@example.org"_s);
        EXPECT_EQ(got.recipients, QStringList{u"anna@example.net"_s});
        EXPECT_TRUE(got.tls);
        EXPECT_FALSE(got.mailOptions.contains(u"SMTPUTF8"_s));
    }
}

INSTANTIATE_TEST_SUITE_P(Smtp, LoginMechanism, ::testing::Values(u"PLAIN"_s, u"LOGIN"_s),
                         [](const auto& info) { return info.param.toStdString(); });

TEST_F(Started, EveryRecipientOfTheEnvelopeGetsRcptTo)
{
    start({});
    SmtpTransport smtp(serverAt(server->url()), Login{u"?"_s, {}});
    smtp.open();
    smtp.submit(envelope({u"anna@example.net"_s, u"bert@example.com"_s, u"cora@example.org"_s}),
                message("drei Empfänger"));
    const auto got = server->messages();
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].recipients,
              (QStringList{u"anna@example.net"_s, u"bert@example.com"_s, u"cora@example.org"_s}));
}

TEST_F(Started, TlsFromTheStartWithSmtps)
{
    SmtpServer::Options options = tlsWithLogin();
    options.tls = SmtpServer::Tls::Implicit;
    start(options);
    ASSERT_TRUE(server->url().startsWith(u"smtps://"_s));
    SmtpTransport smtp = transport();
    smtp.open();
    smtp.submit(envelope(), message("smtps"));
    smtp.close();
    const auto sessions = server->sessions();
    ASSERT_EQ(sessions.size(), 1);
    EXPECT_FALSE(sessions[0].commands.contains(u"STARTTLS"_s));
    EXPECT_EQ(sessions[0].authUsers, QStringList{u"max"_s});
    ASSERT_EQ(sessions[0].messages.size(), 1);
    EXPECT_TRUE(sessions[0].messages[0].tls);
    EXPECT_EQ(sessions[0].messages[0].data, message("smtps"));
}

// --- the login ---------------------------------------------------------------------------

TEST_F(Started, WrongPasswordFailsAtOpenWithTheServersReplyAndSendsNothing)
{
    start(tlsWithLogin());
    const QString wrong = u"Falsch-91c2?"_s;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    SmtpTransport smtp = transport(u"max"_s, wrong);
    const Error e = errorOf([&] { smtp.open(); });
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(e.number(), quelvor::err::MapiLoginFailure);
    EXPECT_EQ(e.source(), QString()); // the control it passes through names itself
    EXPECT_TRUE(e.description().contains(u"535"_s)) << e.description().toStdString();
    EXPECT_TRUE(e.description().contains(u"Authentication credentials invalid"_s));
    EXPECT_FALSE(e.description().contains(wrong));
    EXPECT_FALSE(QString::fromUtf8(e.what()).contains(wrong));
    EXPECT_EQ(out.find(wrong.toStdString()), std::string::npos);
    EXPECT_EQ(err.find(wrong.toStdString()), std::string::npos);

    const auto sessions = server->sessions();
    ASSERT_EQ(sessions.size(), 1);
    EXPECT_EQ(sessions[0].authAttempts, 1);
    EXPECT_TRUE(sessions[0].authUsers.isEmpty());
    EXPECT_EQ(sessions[0].count(u"MAIL"_s), 0);
    // After a failed sign-on there is no session to send over.
    EXPECT_EQ(errorOf([&] { smtp.submit(envelope(), message("x")); }).number(),
              quelvor::err::MapiFailure);
    EXPECT_EQ(server->commands().count(u"MAIL"_s), 0);
}

struct ClearTextCase
{
    const char* name;
    SmtpServer::Options options;
};
QUELVOR_ROW_PRINTER(ClearTextCase)

class LoginNeverInTheClear : public Started, public ::testing::WithParamInterface<ClearTextCase>
{
};

TEST_P(LoginNeverInTheClear, FailsAtOpenWith32003AndNoAuthOnTheWire)
{
    start(GetParam().options);
    SmtpTransport smtp = transport();
    const Error e = errorOf([&] { smtp.open(); });
    EXPECT_EQ(e.number(), quelvor::err::MapiLoginFailure) << e.description().toStdString();
    EXPECT_EQ(e.source(), QString()); // the control it passes through names itself
    EXPECT_FALSE(e.description().contains(Password));
    const QStringList commands = server->commands();
    EXPECT_FALSE(commands.contains(u"AUTH"_s)) << commands.join(u' ').toStdString();
    EXPECT_FALSE(commands.contains(u"MAIL"_s));
}

SmtpServer::Options plainOfferingAuth()
{
    SmtpServer::Options options;
    options.authUser = u"max"_s;
    options.authPassword = Password;
    return options;
}

SmtpServer::Options tlsOfferingNoAuth()
{
    SmtpServer::Options options = tlsWithLogin();
    options.noAuthOffered = true;
    return options;
}

INSTANTIATE_TEST_SUITE_P(
    Smtp, LoginNeverInTheClear,
    ::testing::Values(ClearTextCase{"PlainServerOffersAuth", plainOfferingAuth()},
                      ClearTextCase{"TlsServerOffersNoAuth", tlsOfferingNoAuth()}),
    quelvor::test::RowName());

TEST_F(Started, WithoutLoginAPlainServerIsUsedPlain)
{
    start({});
    SmtpTransport smtp(serverAt(server->url()), Login{u"?"_s, quelvor::Secret(u"unused"_s)});
    smtp.open();
    smtp.submit(envelope(), message("ohne Anmeldung"));
    const auto sessions = server->sessions();
    ASSERT_EQ(sessions.size(), 1);
    EXPECT_FALSE(sessions[0].commands.contains(u"AUTH"_s));
    ASSERT_EQ(sessions[0].messages.size(), 1);
    EXPECT_FALSE(sessions[0].messages[0].tls);
}

TEST_F(Started, WithoutLoginStartTlsIsUsedWhenOffered)
{
    SmtpServer::Options options;
    options.tls = SmtpServer::Tls::StartTls;
    start(options);
    SmtpTransport smtp(serverAt(server->url(), server->caBundle()), Login{{}, {}});
    smtp.open();
    smtp.submit(envelope(), message("TLS ohne Anmeldung"));
    const auto got = server->messages();
    ASSERT_EQ(got.size(), 1);
    EXPECT_TRUE(got[0].tls);
}

// --- certificates are always verified ----------------------------------------------------

struct CertificateCase
{
    const char* name;
    QString commonName;
    QString altNames;
    bool trusted;
};
QUELVOR_ROW_PRINTER(CertificateCase)

class UnverifiedServer : public Started, public ::testing::WithParamInterface<CertificateCase>
{
};

TEST_P(UnverifiedServer, IsRefusedBeforeTheLogin)
{
    SmtpServer::Options options = tlsWithLogin();
    options.certificateName = GetParam().commonName;
    options.certificateAltNames = GetParam().altNames;
    start(options);
    SmtpTransport smtp = transport(u"max"_s, Password, GetParam().trusted);
    const Error e = errorOf([&] { smtp.open(); });
    EXPECT_EQ(e.number(), quelvor::err::MapiFailure) << e.description().toStdString();
    EXPECT_EQ(e.source(), QString()); // the control it passes through names itself
    EXPECT_FALSE(server->commands().contains(u"AUTH"_s));
    // German, naming the setting, libcurl's own words in brackets.
    EXPECT_TRUE(e.description().contains(u"\"Zertifikate\""_s)) << e.description().toStdString();
    EXPECT_TRUE(e.description().contains(u"nicht vertraut"_s)) << e.description().toStdString();
    EXPECT_TRUE(e.description().contains(u"(SSL"_s)) << e.description().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Smtp, UnverifiedServer,
                         ::testing::Values(CertificateCase{"SelfSignedNotTrusted", u"localhost"_s,
                                                           u"IP:127.0.0.1,DNS:localhost"_s, false},
                                           CertificateCase{"NameDoesNotMatch", u"other.example"_s,
                                                           u"DNS:other.example"_s, true}),
                         quelvor::test::RowName());

// --- dot-stuffing and the message bytes --------------------------------------------------

struct BodyCase
{
    const char* name;
    QByteArray sent;
    QByteArray arrives; // empty: the same bytes
};
QUELVOR_ROW_PRINTER(BodyCase)

class MessageBytes : public Started, public ::testing::WithParamInterface<BodyCase>
{
};

TEST_P(MessageBytes, ArriveUnchangedThroughDotStuffing)
{
    start({});
    SmtpTransport smtp(serverAt(server->url()), Login{u"?"_s, {}});
    smtp.open();
    smtp.submit(envelope(), GetParam().sent);
    smtp.close();
    const auto got = server->messages();
    ASSERT_EQ(got.size(), 1);
    const QByteArray& expected =
        GetParam().arrives.isEmpty() ? GetParam().sent : GetParam().arrives;
    EXPECT_EQ(got[0].data.size(), expected.size());
    EXPECT_EQ(got[0].data, expected);
}

QByteArray largeWithDots()
{
    QByteArray body;
    for (int i = 0; body.size() < qsizetype(3) * 1024 * 1024; ++i)
        body += (i % 7 == 0 ? QByteArray(".") : QByteArray()) + QByteArray(i % 97, 'x') +
                (i % 13 == 0 ? "\r\n.\r\n" : "\r\n");
    return message("groß", body);
}

INSTANTIATE_TEST_SUITE_P(
    Smtp, MessageBytes,
    ::testing::Values(
        BodyCase{"EndOfDataInTheMiddle", message("a", "oben\r\n.\r\nunten\r\n"), {}},
        BodyCase{"LineOfTwoDots", message("b", "..\r\n"), {}},
        BodyCase{"LinesStartingWithDots", message("c", ".x\r\n..y\r\n...\r\n"), {}},
        BodyCase{"LastLineIsADot", message("d", "Text\r\n."), message("d", "Text\r\n.\r\n")},
        BodyCase{"LastLineIsADotWithLineEnd", message("e", "Text\r\n.\r\n"), {}},
        BodyCase{"LastLineWithoutLineEnd", message("f", "Ende"), message("f", "Ende\r\n")},
        BodyCase{"FirstByteIsADot", ".Subject: x\r\n\r\nText\r\n", {}},
        BodyCase{"EmptyBody", message("g", ""), {}},
        BodyCase{"EightBitText", message("h", "Grüße, Jörg\r\n"), {}},
        BodyCase{"LargerThanUploadBuffer", largeWithDots(), {}}),
    quelvor::test::RowName());

// --- connections that go away ------------------------------------------------------------

TEST_F(Started, ServerDroppingTheConnectionAfterEachMessageGetsEveryMessageOnce)
{
    SmtpServer::Options options = tlsWithLogin();
    options.dropAfterEachMessage = true;
    start(options);
    SmtpTransport smtp = transport();
    smtp.open();
    QList<QByteArray> sent;
    for (int i = 1; i <= 5; ++i) {
        sent.append(message("Nummer " + QByteArray::number(i)));
        smtp.submit(envelope(), sent.last());
    }
    smtp.close();

    const auto got = server->messages();
    ASSERT_EQ(got.size(), sent.size());
    for (qsizetype i = 0; i < sent.size(); ++i)
        EXPECT_EQ(got[i].data, sent[i]);
    // Each new connection logged in again, and never sent without it.
    for (const auto& session : server->sessions()) {
        if (!session.messages.isEmpty()) {
            EXPECT_EQ(session.authUsers, QStringList{u"max"_s}) << session.number;
        }
    }
}

TEST_F(Started, ConnectionLostAfterTheMessageIsANetworkFailureAndNotSentAgain)
{
    SmtpServer::Options options = tlsWithLogin();
    options.dropBeforeDataReply = true;
    start(options);
    SmtpTransport smtp = transport();
    smtp.open();
    const Error e = errorOf([&] { smtp.submit(envelope(), message("einmal")); });
    EXPECT_EQ(e.number(), quelvor::err::MapiNetworkFailure) << e.description().toStdString();
    EXPECT_EQ(e.source(), QString()); // the control it passes through names itself
    // The server may have delivered it: a second try could deliver it twice.
    EXPECT_EQ(server->messages().size(), 1);
    EXPECT_EQ(server->commands().count(u"DATA"_s), 1);
}

TEST_F(Started, ServerGoneBetweenMessagesIsANetworkFailure)
{
    start({});
    SmtpTransport smtp(serverAt(server->url()), Login{u"?"_s, {}});
    smtp.open();
    smtp.submit(envelope(), message("eins"));
    server->stop();
    const Error e = errorOf([&] { smtp.submit(envelope(), message("zwei")); });
    EXPECT_EQ(e.number(), quelvor::err::MapiNetworkFailure) << e.description().toStdString();
    EXPECT_EQ(e.source(), QString()); // the control it passes through names itself
}

TEST_F(Started, NoServerListeningIsANetworkFailureAtOpen)
{
    start({});
    const QString url = server->url();
    server->stop();
    SmtpTransport smtp(serverAt(url), Login{u"?"_s, {}});
    const Error e = errorOf([&] { smtp.open(); });
    EXPECT_EQ(e.number(), quelvor::err::MapiNetworkFailure) << e.description().toStdString();
    EXPECT_EQ(e.source(), QString()); // the control it passes through names itself
    EXPECT_TRUE(e.temporary());
    EXPECT_TRUE(e.description().contains(u"nimmt niemand an"_s)) << e.description().toStdString();
    EXPECT_TRUE(e.description().contains(u"\"Server\""_s)) << e.description().toStdString();
}

// --- recipients --------------------------------------------------------------------------

TEST_F(Started, RefusedRecipientGives32014WithTheReplyAndEarlierMessagesStayDelivered)
{
    SmtpServer::Options options = tlsWithLogin();
    options.refuseRecipients = {u"niemand@example.net"_s};
    start(options);
    SmtpTransport smtp = transport();
    smtp.open();
    smtp.submit(envelope(), message("erste"));
    const Error e = errorOf([&] {
        smtp.submit(envelope({u"anna@example.net"_s, u"niemand@example.net"_s}), message("zweite"));
    });
    EXPECT_EQ(e.number(), quelvor::err::MapiUnknownRecipient);
    EXPECT_EQ(e.source(), QString()); // the control it passes through names itself
    EXPECT_TRUE(e.description().contains(u"550 5.1.1"_s)) << e.description().toStdString();
    EXPECT_TRUE(e.description().contains(u"niemand@example.net"_s));
    // Named, so that the send dialog can mark the entry that stands for it.
    EXPECT_EQ(e.entry(), u"niemand@example.net"_s);

    const auto got = server->messages();
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].data, message("erste"));
    // The refusal was not taken for a lost connection: no second try.
    EXPECT_EQ(server->commands().count(u"MAIL"_s), 2);
}

struct AddressCase
{
    const char* name;
    QString sender;
    QStringList recipients;
};
QUELVOR_ROW_PRINTER(AddressCase)

class UnsafeAddress : public Started, public ::testing::WithParamInterface<AddressCase>
{
};

TEST_P(UnsafeAddress, Gives32025AndNothingOnTheWire)
{
    start({});
    SmtpTransport smtp(serverAt(server->url()), Login{u"?"_s, {}});
    smtp.open();
    const Error e = errorOf([&] {
        smtp.submit(Envelope{GetParam().sender, GetParam().recipients}, message("x"));
    });
    EXPECT_EQ(e.number(), quelvor::err::MapiInvalidRecips);
    EXPECT_EQ(e.source(), QString()); // the control it passes through names itself
    smtp.close();
    const QStringList commands = server->commands();
    EXPECT_FALSE(commands.contains(u"MAIL"_s)) << commands.join(u' ').toStdString();
    EXPECT_FALSE(commands.contains(u"RCPT"_s));
}

INSTANTIATE_TEST_SUITE_P(
    Smtp, UnsafeAddress,
    ::testing::Values(AddressCase{"RecipientWithCrLf",
                                  u"quelvor@example.org"_s,
                                  {u"anna@example.net\r\nRCPT TO:<mallory@example.com>"_s}},
                      AddressCase{"SecondRecipientWithLf",
                                  u"quelvor@example.org"_s,
                                  {u"anna@example.net"_s, u"bert@example.com\nDATA"_s}},
                      AddressCase{
                          "SenderWithCr", u"quelvor@example.org\rRSET"_s, {u"anna@example.net"_s}},
                      AddressCase{"RecipientWithNul",
                                  u"quelvor@example.org"_s,
                                  {u"anna@example.net"_s + QChar(0) + u"x"_s}},
                      AddressCase{"RecipientClosingTheBracket",
                                  u"quelvor@example.org"_s,
                                  {u"anna@example.net> NOTIFY=NEVER"_s}},
                      AddressCase{"NoRecipient", u"quelvor@example.org"_s, {}}),
    quelvor::test::RowName());

struct Utf8Case
{
    const char* name;
    QString recipient;
    bool serverOffersSmtpUtf8;
    bool expectSmtpUtf8; // else: expect 32026 when the server lacks it
};
QUELVOR_ROW_PRINTER(Utf8Case)

class InternationalAddress : public Started, public ::testing::WithParamInterface<Utf8Case>
{
};

TEST_P(InternationalAddress, UsesSmtpUtf8OnlyWhenNeeded)
{
    SmtpServer::Options options;
    options.smtpUtf8 = GetParam().serverOffersSmtpUtf8;
    start(options);
    SmtpTransport smtp(serverAt(server->url()), Login{u"?"_s, {}});
    smtp.open();
    if (!GetParam().serverOffersSmtpUtf8 && GetParam().expectSmtpUtf8) {
        const Error e =
            errorOf([&] { smtp.submit(envelope({GetParam().recipient}), message("x")); });
        EXPECT_EQ(e.number(), quelvor::err::MapiNotSupported);
        EXPECT_FALSE(server->commands().contains(u"MAIL"_s));
        return;
    }
    smtp.submit(envelope({GetParam().recipient}), message("x"));
    const auto got = server->messages();
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].recipients, QStringList{GetParam().recipient});
    EXPECT_EQ(got[0].mailOptions.contains(u"SMTPUTF8"_s), GetParam().expectSmtpUtf8);
}

INSTANTIATE_TEST_SUITE_P(
    Smtp, InternationalAddress,
    ::testing::Values(Utf8Case{"AsciiAddress", u"anna@example.net"_s, true, false},
                      Utf8Case{"NonAsciiLocalPart", u"jörg@example.net"_s, true, true},
                      Utf8Case{"AsciiToServerWithoutSmtpUtf8", u"anna@example.net"_s, false, false},
                      Utf8Case{"NonAsciiToServerWithoutSmtpUtf8", u"jörg@example.net"_s, false,
                               true}),
    quelvor::test::RowName());

// --- the server setting ------------------------------------------------------------------

struct UrlCase
{
    const char* name;
    QString url;
    QString mustNotShow; // empty: anything may show
};
QUELVOR_ROW_PRINTER(UrlCase)

class ServerSetting : public ::testing::TestWithParam<UrlCase>
{
};

TEST_P(ServerSetting, ThatIsNoSmtpUrlFailsAtOpenWith32002)
{
    SmtpTransport smtp(serverAt(GetParam().url), Login{u"max"_s, quelvor::Secret(Password)});
    const Error e = errorOf([&] { smtp.open(); });
    EXPECT_EQ(e.number(), quelvor::err::MapiFailure);
    EXPECT_EQ(e.source(), QString()); // the control it passes through names itself
    EXPECT_FALSE(e.description().isEmpty());
    if (!GetParam().mustNotShow.isEmpty()) {
        EXPECT_FALSE(e.description().contains(GetParam().mustNotShow))
            << e.description().toStdString();
    }
    EXPECT_FALSE(e.description().contains(Password));
}

INSTANTIATE_TEST_SUITE_P(
    Smtp, ServerSetting,
    ::testing::Values(UrlCase{"Empty", u""_s, {}}, UrlCase{"Http", u"http://127.0.0.1:25"_s, {}},
                      UrlCase{"NoScheme", u"mail.example.org:587"_s, {}},
                      UrlCase{"NoHost", u"smtp://:587"_s, {}},
                      UrlCase{"WithPath", u"smtp://mail.example.org:587/x?y"_s, {}},
                      UrlCase{"Credentials", u"smtp://max:Sesam-Geheim@127.0.0.1:587"_s,
                              u"Sesam-Geheim"_s},
                      UrlCase{"CredentialsInABrokenUrl", u"smtp://max:Sesam-Geheim@127.0.0.1:x"_s,
                              u"Sesam-Geheim"_s}),
    quelvor::test::RowName());

TEST(SmtpTransport, SubmitWithoutOpenIsRefused)
{
    SmtpTransport smtp(serverAt(u"smtp://127.0.0.1:25"_s), Login{u"?"_s, {}});
    const Error e = errorOf([&] { smtp.submit(envelope(), message("x")); });
    EXPECT_EQ(e.number(), quelvor::err::MapiFailure);
    EXPECT_EQ(e.source(), QString()); // the control it passes through names itself
}

// --- no phase waits for ever ------------------------------------------------------------

// The limits here are two seconds; one wait of the limit, and the sign-off, stay within this.
constexpr qint64 HangBoundMs = quelvor::test::hangBoundMs(2000);

SmtpOptions limited(const QString& url, int seconds, const QString& caBundle = {})
{
    SmtpOptions options = serverAt(url, caBundle, u"client.test"_s);
    options.timeoutSeconds = seconds;
    return options;
}

// A port where the system takes connections that nobody ever accepts: a server that never
// greets.
class SilentPort
{
public:
    SilentPort()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(m_fd, 8) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        m_port = ntohs(address.sin_port);
    }
    ~SilentPort()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    SilentPort(const SilentPort&) = delete;
    SilentPort& operator=(const SilentPort&) = delete;
    quint16 port() const { return m_port; }

private:
    int m_fd = -1;
    quint16 m_port = 0;
};

TEST(SmtpTimeLimit, AServerThatNeverGreetsEndsTheSignOnWithATemporary32023)
{
    SilentPort silent;
    ASSERT_NE(silent.port(), 0);
    SmtpTransport smtp(limited(u"smtp://127.0.0.1:"_s + QString::number(silent.port()), 2),
                       Login{u"?"_s, {}});
    QElapsedTimer clock;
    clock.start();
    const Error e = errorOf([&] { smtp.open(); });
    EXPECT_LT(clock.elapsed(), HangBoundMs);
    EXPECT_EQ(e.number(), quelvor::err::MapiNetworkFailure) << e.description().toStdString();
    EXPECT_TRUE(e.temporary());
    EXPECT_TRUE(e.description().contains(u"Begrüßung"_s)) << e.description().toStdString();
    EXPECT_TRUE(e.description().contains(u"Zeitlimit 2 Sekunden"_s));
}

struct StallCase
{
    const char* name;
    QString stallReplyTo; // empty: the server answers DATA, then stops reading
    qsizetype bodySize;   // of the message
    bool atOpen;          // the stall hits the sign-on, else the message
    QString says;         // what the description names
};
QUELVOR_ROW_PRINTER(StallCase)

class StalledServer : public Started, public ::testing::WithParamInterface<StallCase>
{
};

TEST_P(StalledServer, EndsWithinTheLimitAsATemporary32023AndNothingCountsAsSent)
{
    SmtpServer::Options options = tlsWithLogin();
    options.stallReplyTo = GetParam().stallReplyTo;
    options.stallAfterData = GetParam().stallReplyTo.isEmpty();
    start(options);
    SmtpTransport smtp(limited(server->url(), 2, server->caBundle()),
                       Login{u"max"_s, quelvor::Secret(Password)});
    const QByteArray body = message("hängt", QByteArray(GetParam().bodySize, 'x') + "\r\n");
    QElapsedTimer clock;
    clock.start();
    const Error e = errorOf([&] {
        smtp.open();
        ASSERT_FALSE(GetParam().atOpen) << "the sign-on went through";
        smtp.submit(envelope(), body);
    });
    EXPECT_LT(clock.elapsed(), HangBoundMs);
    EXPECT_EQ(e.number(), quelvor::err::MapiNetworkFailure) << e.description().toStdString();
    EXPECT_TRUE(e.temporary());
    EXPECT_TRUE(e.description().contains(GetParam().says)) << e.description().toStdString();
    EXPECT_TRUE(e.description().contains(u"Zeitlimit 2 Sekunden"_s));
    EXPECT_FALSE(e.description().contains(Password));
    EXPECT_TRUE(server->messages().isEmpty());
    // A time-out is no lost connection: nothing is tried again, so the wait ends at the limit.
    EXPECT_EQ(server->sessions().size(), 1) << server->commands().join(u' ').toStdString();
    // The session is still usable for closing, and closing does not wait either.
    smtp.close();
    EXPECT_LT(clock.elapsed(), HangBoundMs);
}

INSTANTIATE_TEST_SUITE_P(
    Smtp, StalledServer,
    ::testing::Values(
        StallCase{"EhloNeverAnswered", u"EHLO"_s, 10, true, u"antwortet nicht auf EHLO"_s},
        StallCase{"AuthNeverAnswered", u"AUTH"_s, 10, true, u"antwortet nicht auf AUTH"_s},
        StallCase{"MailNeverAnswered", u"MAIL"_s, 10, false, u"antwortet nicht auf MAIL"_s},
        StallCase{"RcptNeverAnswered", u"RCPT"_s, 10, false, u"antwortet nicht auf RCPT"_s},
        StallCase{"EndOfDataNeverAnswered",
                  {},
                  10,
                  false,
                  u"antwortet nicht auf das Ende der Nachricht"_s},
        // More than every socket buffer on the way holds, less than the server's SIZE:
        // the upload itself stops.
        StallCase{"StopsReadingDuringTheMessage",
                  {},
                  qsizetype(24) * 1024 * 1024,
                  false,
                  u"nimmt die Nachricht nicht weiter an"_s}),
    quelvor::test::RowName());

TEST_F(Started, AReplyThatComesAfterTheLimitIsNeverTakenForTheNextOne)
{
    SmtpServer::Options options = tlsWithLogin();
    // Late enough for the limit, early enough to land within the wait for the next reply.
    options.delays = {u"EOD=3"_s};
    start(options);
    SmtpTransport smtp(limited(server->url(), 2, server->caBundle()),
                       Login{u"max"_s, quelvor::Secret(Password)});
    smtp.open();
    const Error late = errorOf([&] { smtp.submit(envelope(), message("spät")); });
    EXPECT_EQ(late.number(), quelvor::err::MapiNetworkFailure) << late.description().toStdString();
    // Over the old connection the late "250" would answer the next MAIL, and every reply
    // after it the command before.
    const QString receipt = smtp.submit(envelope(), message("danach"));
    smtp.close();
    EXPECT_EQ(receipt, u"250 2.0.0 OK: queued"_s);
    const auto sessions = server->sessions();
    ASSERT_EQ(sessions.size(), 2);
    // The connection that ran out of time carries no further command.
    EXPECT_EQ(sessions[0].count(u"MAIL"_s), 1) << sessions[0].commands.join(u' ').toStdString();
    ASSERT_EQ(sessions[1].messages.size(), 1);
    EXPECT_EQ(sessions[1].messages[0].data, message("danach"));
}

// --- what may pass by itself and what will not -------------------------------------------

struct OutcomeCase
{
    const char* name;
    QStringList replies; // VERB=line
    bool atOpen;
    qint32 number;
    bool temporary;
};
QUELVOR_ROW_PRINTER(OutcomeCase)

class FailureKind : public Started, public ::testing::WithParamInterface<OutcomeCase>
{
};

TEST_P(FailureKind, IsMarkedTemporaryOnlyWhenItMayPass)
{
    SmtpServer::Options options = tlsWithLogin();
    options.replies = GetParam().replies;
    start(options);
    SmtpTransport smtp = transport();
    const Error e = errorOf([&] {
        smtp.open();
        ASSERT_FALSE(GetParam().atOpen) << "the sign-on went through";
        smtp.submit(envelope(), message("x"));
    });
    EXPECT_EQ(e.number(), GetParam().number) << e.description().toStdString();
    EXPECT_EQ(e.temporary(), GetParam().temporary) << e.description().toStdString();
    // Numbers and replies as before: the server's words are in the description.
    const QString line = GetParam().replies.value(0).section(u'=', 1);
    EXPECT_TRUE(e.description().contains(line.left(3))) << e.description().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Smtp, FailureKind,
                         ::testing::Values(
                             OutcomeCase{
                                 "RecipientDeferred",
                                 {u"RCPT=450 4.2.0 <anna@example.net>: Recipient address rejected: "
                                  u"Greylisted"_s},
                                 false,
                                 quelvor::err::MapiUnknownRecipient,
                                 true},
                             OutcomeCase{"RecipientRefused",
                                         {u"RCPT=550 5.1.1 <anna@example.net>: User unknown"_s},
                                         false,
                                         quelvor::err::MapiUnknownRecipient,
                                         false},
                             OutcomeCase{"SenderDeferred",
                                         {u"MAIL=451 4.3.0 Try again later"_s},
                                         false,
                                         quelvor::err::MapiFailure,
                                         true},
                             OutcomeCase{"SenderRefused",
                                         {u"MAIL=553 5.7.1 Sender address rejected"_s},
                                         false,
                                         quelvor::err::MapiFailure,
                                         false},
                             OutcomeCase{"DataDeferred",
                                         {u"DATA=451 4.3.0 Mail server temporarily rejected"_s},
                                         false,
                                         quelvor::err::MapiFailure,
                                         true},
                             OutcomeCase{"EndOfDataDeferred",
                                         {u"EOD=452 4.3.1 Insufficient system storage"_s},
                                         false,
                                         quelvor::err::MapiFailure,
                                         true},
                             OutcomeCase{"EndOfDataRefused",
                                         {u"EOD=554 5.7.1 Message rejected as spam"_s},
                                         false,
                                         quelvor::err::MapiFailure,
                                         false},
                             OutcomeCase{"ServiceClosing",
                                         {u"MAIL=421 4.3.2 Service shutting down"_s},
                                         false,
                                         quelvor::err::MapiNetworkFailure,
                                         true},
                             OutcomeCase{"LoginDeferred",
                                         {u"AUTH=454 4.7.0 Temporary authentication failure"_s},
                                         true,
                                         quelvor::err::MapiLoginFailure,
                                         true},
                             OutcomeCase{"LoginRefused",
                                         {u"AUTH=535 5.7.8 Authentication credentials invalid"_s},
                                         true,
                                         quelvor::err::MapiLoginFailure,
                                         false}),
                         quelvor::test::RowName());

TEST_F(Started, ALostConnectionIsTemporaryAndAnUntrustedCertificateIsFinal)
{
    SmtpServer::Options dropping = tlsWithLogin();
    dropping.dropBeforeDataReply = true;
    start(dropping);
    SmtpTransport smtp = transport();
    smtp.open();
    const Error lost = errorOf([&] { smtp.submit(envelope(), message("x")); });
    EXPECT_EQ(lost.number(), quelvor::err::MapiNetworkFailure);
    EXPECT_TRUE(lost.temporary());

    start(tlsWithLogin());
    SmtpTransport untrusting = transport(u"max"_s, Password, false);
    const Error certificate = errorOf([&] { untrusting.open(); });
    EXPECT_EQ(certificate.number(), quelvor::err::MapiFailure);
    EXPECT_FALSE(certificate.temporary());

    const QString url = server->url();
    server->stop();
    SmtpTransport nowhere(serverAt(url), Login{u"?"_s, {}});
    const Error refused = errorOf([&] { nowhere.open(); });
    EXPECT_EQ(refused.number(), quelvor::err::MapiNetworkFailure);
    EXPECT_TRUE(refused.temporary());
}

// --- the receipt -------------------------------------------------------------------------

TEST_F(Started, TheReceiptIsTheReplyToTheEndOfEachMessage)
{
    SmtpServer::Options options = tlsWithLogin();
    options.queueIds = true;
    // Every message over a new connection: the receipt must not be a reply of the old one.
    options.dropAfterEachMessage = true;
    start(options);
    SmtpTransport smtp = transport();
    smtp.open();
    QStringList receipts;
    for (int i = 1; i <= 3; ++i)
        receipts.append(smtp.submit(envelope(), message("Nummer " + QByteArray::number(i))));
    smtp.close();
    EXPECT_EQ(receipts,
              (QStringList{u"250 2.0.0 Ok: queued as Q1"_s, u"250 2.0.0 Ok: queued as Q2"_s,
                           u"250 2.0.0 Ok: queued as Q3"_s}));
}

// --- OAuth2 access tokens ----------------------------------------------------------------

const QString Token = u"ya29.a0Af-Token_7f3a"_s;

SmtpServer::Options tokenServer()
{
    // Every mechanism on offer: the one chosen is the one used.
    SmtpServer::Options options = tlsWithLogin(u"PLAIN,LOGIN,XOAUTH2,OAUTHBEARER"_s);
    options.authPassword = Token;
    return options;
}

SmtpOptions withAuthentication(const SmtpServer& server, SmtpAuthentication authentication)
{
    SmtpOptions options = limited(server.url(), 30, server.caBundle());
    options.authentication = authentication;
    return options;
}

struct TokenCase
{
    const char* name;
    SmtpAuthentication authentication;
    QString mechanism;
};
QUELVOR_ROW_PRINTER(TokenCase)

class TokenLogin : public Started, public ::testing::WithParamInterface<TokenCase>
{
};

TEST_P(TokenLogin, GoesOutWithItsMechanismOnlyAfterTls)
{
    start(tokenServer());
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    {
        SmtpTransport smtp(withAuthentication(*server, GetParam().authentication),
                           Login{u"max"_s, quelvor::Secret(Token)});
        smtp.open();
        smtp.submit(envelope(), message("mit Token"));
        smtp.close();
    }
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(out.find(Token.toStdString()), std::string::npos);
    EXPECT_EQ(err.find(Token.toStdString()), std::string::npos);

    const auto sessions = server->sessions();
    ASSERT_EQ(sessions.size(), 1);
    // The server checked the exact form of the mechanism and the token.
    EXPECT_EQ(sessions[0].authMechanisms, QStringList{GetParam().mechanism});
    EXPECT_EQ(sessions[0].authUsers, QStringList{u"max"_s});
    EXPECT_EQ(sessions[0].commandsInTheClear, (QStringList{u"EHLO"_s, u"STARTTLS"_s}));
    ASSERT_EQ(sessions[0].messages.size(), 1);
    EXPECT_FALSE(quelvor::test::readAll(server->capturePath()).contains(Token.toUtf8()));
}

TEST_P(TokenLogin, ARefusedTokenGives32003WithTheDecodedReply)
{
    start(tokenServer());
    const QString expired = u"ya29.abgelaufen-0815"_s;
    SmtpTransport smtp(withAuthentication(*server, GetParam().authentication),
                       Login{u"max"_s, quelvor::Secret(expired)});
    const Error e = errorOf([&] { smtp.open(); });
    EXPECT_EQ(e.number(), quelvor::err::MapiLoginFailure) << e.description().toStdString();
    EXPECT_FALSE(e.temporary());
    EXPECT_TRUE(e.description().contains(GetParam().mechanism)) << e.description().toStdString();
    // The provider's base64 JSON, as text.
    EXPECT_TRUE(e.description().contains(u"\"status\": \"401\""_s))
        << e.description().toStdString();
    EXPECT_TRUE(e.description().contains(u"https://mail.example/"_s));
    EXPECT_FALSE(e.description().contains(expired));
    EXPECT_FALSE(e.description().contains(QString::fromLatin1(expired.toUtf8().toBase64())));
    EXPECT_EQ(server->sessions().value(0).authMechanisms, QStringList{GetParam().mechanism});
    EXPECT_TRUE(server->messages().isEmpty());
}

TEST_P(TokenLogin, ThatTheServerDoesNotOfferIsNotTriedWithAnotherMechanism)
{
    SmtpServer::Options options = tokenServer();
    options.authMechanisms = u"PLAIN,LOGIN"_s;
    start(options);
    SmtpTransport smtp(withAuthentication(*server, GetParam().authentication),
                       Login{u"max"_s, quelvor::Secret(Token)});
    const Error e = errorOf([&] { smtp.open(); });
    EXPECT_EQ(e.number(), quelvor::err::MapiLoginFailure);
    EXPECT_TRUE(e.description().contains(u"bietet "_s + GetParam().mechanism + u" nicht an"_s))
        << e.description().toStdString();
    EXPECT_TRUE(e.description().contains(u"PLAIN"_s));
    EXPECT_FALSE(server->commands().contains(u"AUTH"_s));
    EXPECT_FALSE(server->commands().contains(u"MAIL"_s));
}

TEST_P(TokenLogin, NeverGoesToAServerWithoutTls)
{
    SmtpServer::Options options;
    options.authUser = u"max"_s;
    options.authPassword = Token;
    options.authMechanisms = GetParam().mechanism;
    start(options);
    SmtpTransport smtp(withAuthentication(*server, GetParam().authentication),
                       Login{u"max"_s, quelvor::Secret(Token)});
    const Error e = errorOf([&] { smtp.open(); });
    EXPECT_EQ(e.number(), quelvor::err::MapiLoginFailure) << e.description().toStdString();
    EXPECT_FALSE(server->commands().contains(u"AUTH"_s));
    EXPECT_FALSE(quelvor::test::readAll(server->capturePath()).contains(Token.toUtf8()));
}

INSTANTIATE_TEST_SUITE_P(
    Smtp, TokenLogin,
    ::testing::Values(TokenCase{"XOAuth2", SmtpAuthentication::XOAuth2, u"XOAUTH2"_s},
                      TokenCase{"OAuthBearer", SmtpAuthentication::OAuthBearer, u"OAUTHBEARER"_s}),
    quelvor::test::RowName());

TEST_F(Started, NoTokenAtAllFailsAtOpenWithoutConnecting)
{
    start(tokenServer());
    SmtpTransport smtp(withAuthentication(*server, SmtpAuthentication::XOAuth2),
                       Login{u"max"_s, {}});
    const Error e = errorOf([&] { smtp.open(); });
    EXPECT_EQ(e.number(), quelvor::err::MapiLoginFailure);
    EXPECT_TRUE(e.description().contains(u"PasswortBefehl"_s)) << e.description().toStdString();
    EXPECT_TRUE(server->sessions().isEmpty());
}

// --- the password command ----------------------------------------------------------------

class PasswordCommand : public Started
{
protected:
    SmtpOptions withCommand(const QByteArray& script)
    {
        const QString path = folder.write(u"passwort.sh"_s, script);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        SmtpOptions options = limited(server->url(), 2, server->caBundle());
        options.passwordCommand = u"./passwort.sh --konto mail"_s;
        options.commandFolder = folder.path();
        return options;
    }
    quelvor::test::TempDir folder;
};

TEST_F(PasswordCommand, WinsOverThePasswordOfTheLoginAndShowsNowhere)
{
    start(tlsWithLogin());
    const QString wrong = u"Falsch-aus-der-INI"_s;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    {
        SmtpTransport smtp(withCommand("#!/bin/sh\n[ \"$2\" = mail ] || exit 2\n"
                                       "printf '%s\\n' '" +
                                       Password.toUtf8() + "'\necho weitere Zeile\n"),
                           Login{u"max"_s, quelvor::Secret(wrong)});
        smtp.open();
        smtp.submit(envelope(), message("per Befehl"));
        smtp.close();
    }
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(out.find(Password.toStdString()), std::string::npos);
    EXPECT_EQ(err.find(Password.toStdString()), std::string::npos);
    const auto sessions = server->sessions();
    ASSERT_EQ(sessions.size(), 1);
    EXPECT_EQ(sessions[0].authUsers, QStringList{u"max"_s});
    EXPECT_EQ(sessions[0].authAttempts, 1);
    ASSERT_EQ(sessions[0].messages.size(), 1);
    EXPECT_FALSE(sessions[0].messages[0].data.contains(Password.toUtf8()));
}

struct CommandFailureCase
{
    const char* name;
    QByteArray script;
    QString says;
};
QUELVOR_ROW_PRINTER(CommandFailureCase)

class FailingPasswordCommand : public PasswordCommand,
                               public ::testing::WithParamInterface<CommandFailureCase>
{
};

TEST_P(FailingPasswordCommand, Is32003NamingTheCommandNeverItsOutputAndConnectsNowhere)
{
    start(tlsWithLogin());
    SmtpTransport smtp(withCommand(GetParam().script), Login{u"max"_s, quelvor::Secret(Password)});
    QElapsedTimer clock;
    clock.start();
    const Error e = errorOf([&] { smtp.open(); });
    EXPECT_LT(clock.elapsed(), HangBoundMs);
    EXPECT_EQ(e.number(), quelvor::err::MapiLoginFailure) << e.description().toStdString();
    EXPECT_TRUE(e.description().contains(u"PasswortBefehl \"./passwort.sh --konto mail\""_s))
        << e.description().toStdString();
    EXPECT_TRUE(e.description().contains(GetParam().says)) << e.description().toStdString();
    EXPECT_FALSE(e.description().contains(u"Sesam"_s));
    // Not the password of the login either: with a command set, that one is not used.
    EXPECT_TRUE(server->sessions().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Smtp, FailingPasswordCommand,
    ::testing::Values(
        CommandFailureCase{"NonZeroStatus", "#!/bin/sh\necho Sesam\nexit 1\n",
                           u"endet mit Status 1"_s},
        CommandFailureCase{"NoOutput", "#!/bin/sh\necho Sesam >&2\n", u"gibt nichts aus"_s},
        CommandFailureCase{"TooSlow", "#!/bin/sh\necho Sesam\nexec sleep 300\n",
                           u"endet nicht innerhalb von 2 Sekunden"_s},
        // A prompt for a passphrase finds no terminal and no input.
        CommandFailureCase{"AsksOnTheTerminal",
                           "#!/bin/sh\nprintf 'Passphrase: ' > /dev/tty || exit 4\nread p\n"
                           "echo \"$p\"\n",
                           u"endet mit Status 4"_s}),
    quelvor::test::RowName());

TEST_F(PasswordCommand, WithoutAUserInTheLoginIsRefusedBeforeItRuns)
{
    start(tlsWithLogin());
    SmtpTransport smtp(withCommand("#!/bin/sh\ntouch ran\necho x\n"), Login{u"?"_s, {}});
    const Error e = errorOf([&] { smtp.open(); });
    EXPECT_EQ(e.number(), quelvor::err::MapiLoginFailure);
    EXPECT_TRUE(e.description().contains(u"MailLogin"_s)) << e.description().toStdString();
    EXPECT_FALSE(QFile::exists(folder.file(u"ran"_s)));
    EXPECT_TRUE(server->sessions().isEmpty());
}

TEST_F(PasswordCommand, PrintsTheTokenForAnOAuthLogin)
{
    start(tokenServer());
    SmtpOptions options = withCommand("#!/bin/sh\necho '" + Token.toUtf8() + "'\n");
    options.authentication = SmtpAuthentication::XOAuth2;
    SmtpTransport smtp(std::move(options), Login{u"max"_s, {}});
    smtp.open();
    smtp.submit(envelope(), message("Token per Befehl"));
    smtp.close();
    const auto sessions = server->sessions();
    ASSERT_EQ(sessions.size(), 1);
    EXPECT_EQ(sessions[0].authMechanisms, QStringList{u"XOAUTH2"_s});
    EXPECT_EQ(sessions[0].authUsers, QStringList{u"max"_s});
    EXPECT_EQ(sessions[0].messages.size(), 1);
}

} // namespace

namespace {

// --- a server that echoes what it got ----------------------------------------------------

struct EchoCase
{
    const char* name;
    QString offered; // what the server offers
    SmtpAuthentication authentication;
    QString user; // three lengths: the secret at each offset of its base64 groups
};
QUELVOR_ROW_PRINTER(EchoCase)

class EchoingServer : public Started, public ::testing::WithParamInterface<EchoCase>
{
};

TEST_P(EchoingServer, NeverHearsItsEchoOfTheSecretInTheError)
{
    const QString secret = u"ya29.Ge-heim_7f3a!xq"_s;
    SmtpServer::Options options = tlsWithLogin(GetParam().offered);
    options.echoAuth = true;
    start(options);
    SmtpOptions smtpOptions = serverAt(server->url(), server->caBundle(), u"client.test"_s);
    smtpOptions.authentication = GetParam().authentication;
    SmtpTransport smtp(smtpOptions, Login{GetParam().user, quelvor::Secret(secret)});
    ::testing::internal::CaptureStderr();
    const Error e = errorOf([&] { smtp.open(); });
    const QString err = QString::fromStdString(::testing::internal::GetCapturedStderr());
    EXPECT_EQ(e.number(), quelvor::err::MapiLoginFailure) << e.description().toStdString();
    // The echo was there, and went whole: the base64 and its decoded form.
    EXPECT_TRUE(e.description().contains(u"you sent *** = "_s)) << e.description().toStdString();
    EXPECT_FALSE(e.description().contains(secret)) << e.description().toStdString();
    EXPECT_FALSE(err.contains(secret));
    EXPECT_EQ(server->sessions().value(0).authAttempts, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Smtp, EchoingServer,
    ::testing::Values(
        EchoCase{"PlainUserOf3", u"PLAIN"_s, SmtpAuthentication::Password, u"max"_s},
        EchoCase{"PlainUserOf4", u"PLAIN"_s, SmtpAuthentication::Password, u"hans"_s},
        EchoCase{"PlainUserOf5", u"PLAIN"_s, SmtpAuthentication::Password, u"hanna"_s},
        EchoCase{"Login", u"LOGIN"_s, SmtpAuthentication::Password, u"max"_s},
        EchoCase{"XOAuth2UserOf3", u"XOAUTH2"_s, SmtpAuthentication::XOAuth2, u"max"_s},
        EchoCase{"XOAuth2UserOf4", u"XOAUTH2"_s, SmtpAuthentication::XOAuth2, u"hans"_s},
        EchoCase{"XOAuth2UserOf5", u"XOAUTH2"_s, SmtpAuthentication::XOAuth2, u"hanna"_s},
        EchoCase{"OAuthBearerUserOf3", u"OAUTHBEARER"_s, SmtpAuthentication::OAuthBearer, u"max"_s},
        EchoCase{"OAuthBearerUserOf4", u"OAUTHBEARER"_s, SmtpAuthentication::OAuthBearer,
                 u"hans"_s},
        EchoCase{"OAuthBearerUserOf5", u"OAUTHBEARER"_s, SmtpAuthentication::OAuthBearer,
                 u"hanna"_s}),
    quelvor::test::RowName());

// --- an answer to AUTH too large to read -------------------------------------------------

class OversizedChallenge : public Started, public ::testing::WithParamInterface<EchoCase>
{
};

TEST_P(OversizedChallenge, IsARefusedLoginNotATemporaryFailure)
{
    SmtpServer::Options options = tlsWithLogin(GetParam().offered);
    options.longReplies = {u"AUTH=334:1048576"_s};
    start(options);
    SmtpOptions smtpOptions = limited(server->url(), 10, server->caBundle());
    smtpOptions.authentication = GetParam().authentication;
    SmtpTransport smtp(smtpOptions, Login{GetParam().user, quelvor::Secret(Password)});
    const Error e = errorOf([&] { smtp.open(); });
    EXPECT_EQ(e.number(), quelvor::err::MapiLoginFailure)
        << e.description().left(600).toStdString();
    EXPECT_FALSE(e.temporary()) << e.description().left(600).toStdString();
    EXPECT_LT(e.description().size(), 1000);
    EXPECT_TRUE(server->messages().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Smtp, OversizedChallenge,
    ::testing::Values(EchoCase{"Plain", u"PLAIN"_s, SmtpAuthentication::Password, u"max"_s},
                      EchoCase{"XOAuth2", u"XOAUTH2"_s, SmtpAuthentication::XOAuth2, u"max"_s}),
    quelvor::test::RowName());

// --- a CA bundle that is no file ---------------------------------------------------------

struct BundleCase
{
    const char* name;
    const char* make; // what the path names: fifo, folder, missing
};
QUELVOR_ROW_PRINTER(BundleCase)

class CaBundle : public Started, public ::testing::WithParamInterface<BundleCase>
{
};

TEST_P(CaBundle, ThatIsNoRegularFileIsRefusedAtOnceNamingIt)
{
    start(tlsWithLogin());
    quelvor::test::TempDir folder;
    const QString path = folder.file(u"bundle.pem"_s);
    const QByteArray make = GetParam().make;
    if (make == "fifo") {
        ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (make == "folder") {
        ASSERT_TRUE(QDir().mkdir(path));
    }
    SmtpTransport smtp(serverAt(server->url(), path, u"client.test"_s),
                       Login{u"max"_s, quelvor::Secret(Password)});
    const Error e = errorOf([&] { smtp.open(); });
    EXPECT_EQ(e.number(), quelvor::err::MapiFailure) << e.description().toStdString();
    EXPECT_TRUE(e.description().contains(u"\"Zertifikate\""_s)) << e.description().toStdString();
    EXPECT_TRUE(e.description().contains(path)) << e.description().toStdString();
    EXPECT_TRUE(server->sessions().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Smtp, CaBundle,
                         ::testing::Values(BundleCase{"Fifo", "fifo"},
                                           BundleCase{"Folder", "folder"},
                                           BundleCase{"Missing", "missing"}),
                         quelvor::test::RowName());

// --- the name said in EHLO ---------------------------------------------------------------

TEST_F(Started, WithoutANameEhloSaysTheFullNameOrTheAddressOfThisEnd)
{
    SmtpServer::Options options = tlsWithLogin();
    options.requireFqdnHelo = true;
    start(options);
    SmtpTransport smtp(serverAt(server->url(), server->caBundle()),
                       Login{u"max"_s, quelvor::Secret(Password)});
    smtp.open();
    smtp.submit(envelope(), message("Name"));
    smtp.close();
    const QStringList names = server->sessions().value(0).ehloNames;
    ASSERT_FALSE(names.isEmpty());
    // Over loopback there is no other end than 127.0.0.1.
    const QString name = names[0];
    EXPECT_TRUE(name == u"[127.0.0.1]"_s ||
                (name.contains(u'.') && !name.startsWith(u'[') && !name.endsWith(u'.')))
        << name.toStdString();
    EXPECT_EQ(server->messages().size(), 1);
}

TEST_F(Started, ABareNameThatTheServerRefusesIsReportedAsTheHostNameNotTheRecipient)
{
    SmtpServer::Options options = tlsWithLogin();
    options.requireFqdnHelo = true;
    start(options);
    SmtpTransport smtp(serverAt(server->url(), server->caBundle(), u"vm"_s),
                       Login{u"max"_s, quelvor::Secret(Password)});
    smtp.open();
    const Error e = errorOf([&] { smtp.submit(envelope(), message("Name")); });
    EXPECT_EQ(server->sessions().value(0).ehloNames.value(0), u"vm"_s);
    EXPECT_EQ(e.number(), quelvor::err::MapiFailure) << e.description().toStdString();
    EXPECT_TRUE(e.description().contains(u"\"Rechnername\""_s)) << e.description().toStdString();
    EXPECT_TRUE(e.description().contains(u"Helo command rejected"_s));
    EXPECT_FALSE(e.description().contains(u"Empfänger"_s)) << e.description().toStdString();
    EXPECT_TRUE(server->messages().isEmpty());
}

TEST(SmtpTransport, AHostNameWithOtherCharactersIsRefusedAtOpen)
{
    SmtpTransport smtp(serverAt(u"smtp://127.0.0.1:1"_s, {}, u"vm\r\nRSET"_s), Login{u"?"_s, {}});
    const Error e = errorOf([&] { smtp.open(); });
    EXPECT_EQ(e.number(), quelvor::err::MapiFailure);
    EXPECT_TRUE(e.description().contains(u"\"Rechnername\""_s)) << e.description().toStdString();
    EXPECT_TRUE(e.description().contains(u"vm\\r\\nRSET"_s)) << e.description().toStdString();
}

} // namespace
