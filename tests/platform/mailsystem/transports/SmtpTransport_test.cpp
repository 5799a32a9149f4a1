#include "core/Error.h"
#include "platform/mailsystem/transports/SmtpTransport.h"
#include "support/Cases.h"
#include "support/ErrorOf.h"
#include "support/SmtpServer.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using quelvor::Error;
using quelvor::mapi::Envelope;
using quelvor::mapi::Login;
using quelvor::mapi::SmtpTransport;
using quelvor::test::errorOf;
using quelvor::test::SmtpServer;

namespace {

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
        return SmtpTransport(server->url(), Login{user, quelvor::Secret(password)},
                             trust ? server->caBundle() : QString(), u"client.test"_s);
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
    SmtpTransport smtp(server->url(), Login{u"?"_s, {}}, {});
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
    SmtpTransport smtp(server->url(), Login{u"?"_s, quelvor::Secret(u"unused"_s)}, {});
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
    SmtpTransport smtp(server->url(), Login{{}, {}}, server->caBundle());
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
    SmtpTransport smtp(server->url(), Login{u"?"_s, {}}, {});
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
    for (int i = 0; body.size() < 3 * 1024 * 1024; ++i)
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
    SmtpTransport smtp(server->url(), Login{u"?"_s, {}}, {});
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
    SmtpTransport smtp(url, Login{u"?"_s, {}}, {});
    const Error e = errorOf([&] { smtp.open(); });
    EXPECT_EQ(e.number(), quelvor::err::MapiNetworkFailure) << e.description().toStdString();
    EXPECT_EQ(e.source(), QString()); // the control it passes through names itself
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
    SmtpTransport smtp(server->url(), Login{u"?"_s, {}}, {});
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
    SmtpTransport smtp(server->url(), Login{u"?"_s, {}}, {});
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
    SmtpTransport smtp(GetParam().url, Login{u"max"_s, quelvor::Secret(Password)}, {});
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
    SmtpTransport smtp(u"smtp://127.0.0.1:25"_s, Login{u"?"_s, {}}, {});
    const Error e = errorOf([&] { smtp.submit(envelope(), message("x")); });
    EXPECT_EQ(e.number(), quelvor::err::MapiFailure);
    EXPECT_EQ(e.source(), QString()); // the control it passes through names itself
}

} // namespace
