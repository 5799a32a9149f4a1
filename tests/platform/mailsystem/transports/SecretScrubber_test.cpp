/*
 * Checks that a scrubber built from a secret turns it into *** when a server's reply quotes it, as
 * plain text or inside Base64. The parameterised test wraps secrets in the bytes an authentication
 * response puts around them, encodes the whole and compares the scrubbed reply. The last test
 * guards the opposite: text that does not hold the secret comes back unchanged.
 */
#include "platform/mailsystem/transports/SecretScrubber.h"
#include "support/Cases.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using quelvor::mailsystem::transports::SecretScrubber;

namespace {

// A secret in every position of its 3-byte groups, inside responses of every mechanism.
struct ResponseCase
{
    const char* name;
    QByteArray before; // what the response holds before the secret
    QByteArray after;
};
QUELVOR_ROW_PRINTER(ResponseCase)

class EchoedResponse : public testing::TestWithParam<ResponseCase>
{
};

TEST_P(EchoedResponse, LeavesNoRenderingOfTheSecret)
{
    // 12, 18, 4 and 10 bytes long in UTF-8, so the end of the Base64 varies too: "kurz" with
    // nothing around it encodes with "==" in the padded form.
    for (const QByteArray& secret : {QByteArray("Geheim-7f3a!"), QByteArray("ya29.a0Af-Zu_77c1x"),
                                     QByteArray("kurz"), QByteArray("Pässwört")}) {
        const SecretScrubber scrub(secret);
        const QByteArray response = GetParam().before + secret + GetParam().after;
        for (const QByteArray::Base64Options options :
             {QByteArray::Base64Options(QByteArray::Base64Encoding),
              QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals}) {
            const QString b64 = QString::fromLatin1(response.toBase64(options));
            const QString text = scrub(u"535 5.7.8 you sent "_s + b64 + u" ok"_s);
            // The whole Base64 word has to go, with the encoded user name and any padding; the
            // exact comparison would show a single leftover character.
            EXPECT_EQ(text, u"535 5.7.8 you sent *** ok"_s) << secret.constData();
        }
        // Cut off in front by the server or by a folded line: still eight of its bytes.
        if (secret.size() >= 12) {
            const QString tail = QString::fromLatin1(response.toBase64()).mid(1);
            EXPECT_EQ(scrub(u"x "_s + tail), u"x ***"_s) << secret.constData();
        }
        EXPECT_EQ(scrub(u"it was "_s + QString::fromUtf8(response) + u"!"_s).count(u"***"_s), 1);
        EXPECT_FALSE(scrub(QString::fromUtf8(response)).contains(QString::fromUtf8(secret)));
    }
}

// Base64 packs three bytes into four characters, so the prefix length modulo 3 decides how the
// secret is spelled: 6 bytes before it for "hans" give offset 0, 7 for "hanna" give offset 1. The
// literals break after \x01 where "auth" follows, since the hex escape would otherwise take in the
// "a".
INSTANTIATE_TEST_SUITE_P(
    Mechanisms, EchoedResponse,
    testing::Values(ResponseCase{"Login", "", ""}, ResponseCase{"PlainUserOf3", "\0max\0", ""},
                    ResponseCase{"PlainUserOf4", QByteArray("\0hans\0", 6), ""},
                    ResponseCase{"PlainUserOf5", QByteArray("\0hanna\0", 7), ""},
                    ResponseCase{"XOAuth2",
                                 "user=hans\x01"
                                 "auth=Bearer ",
                                 "\x01\x01"},
                    ResponseCase{"XOAuth2LongerUser",
                                 "user=hans.m\x01"
                                 "auth=Bearer ",
                                 "\x01\x01"},
                    ResponseCase{"OAuthBearer",
                                 "n,a=hans,\x01host=mail.example\x01port=587\x01"
                                 "auth=Bearer ",
                                 "\x01\x01"},
                    ResponseCase{"OAuthBearerWithoutPort",
                                 "n,a=hans,\x01host=mail.example\x01"
                                 "auth=Bearer ",
                                 "\x01\x01"}),
    quelvor::test::RowName());

TEST(SecretScrubber, LeavesOtherTextAlone)
{
    const SecretScrubber scrub(QByteArrayView("Geheim-7f3a!"));
    const QString reply =
        u"535 5.7.8 Username and Password not accepted. Learn more at "
        u"https://support.example/mail?p=BadCredentials eyJzdGF0dXMiOiI0MDEifQ=="_s;
    // The last word looks like Base64 but does not hold the secret, so its shape alone must not
    // get it masked.
    EXPECT_EQ(scrub(reply), reply);
    EXPECT_EQ(SecretScrubber()(reply), reply);
}

} // namespace
