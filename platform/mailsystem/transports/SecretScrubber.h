#pragma once

// Keeps a password or token out of what a peer says. A server may echo what it got
// (“535 you sent <base64>”), and what we sent is a SASL response that holds the secret
// somewhere inside: “\0user\0password” (PLAIN), the password alone (LOGIN),
// “user=…\x01auth=Bearer …” (XOAUTH2), “n,a=…,\x01host=…\x01auth=Bearer …” (OAUTHBEARER),
// and whatever form a later library version or another mechanism chooses.
//
// So the scrub depends on no spelling of those responses and on no alignment: the base64 of
// any text that holds the secret contains, at one of three offsets, the base64 of the
// secret's whole 3-byte groups. Any word of base64 characters that contains one of those
// three renderings, or that decodes at any of its four shifts into bytes holding the secret
// (of a secret longer than eight bytes: any eight of its bytes in a row, so that a word cut
// short goes too), goes as a whole; so does the secret in plain form.

#include "core/Secret.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

namespace quelvor::mailsystem::transports {

class SecretScrubber
{
public:
    SecretScrubber() = default;
    // An empty secret scrubs nothing.
    explicit SecretScrubber(QByteArrayView secret);
    ~SecretScrubber();
    SecretScrubber(SecretScrubber&&) noexcept = default;
    SecretScrubber& operator=(SecretScrubber&&) noexcept = default;
    SecretScrubber(const SecretScrubber&) = delete;
    SecretScrubber& operator=(const SecretScrubber&) = delete;

    // The text with every rendering of the secret replaced by "***".
    QString operator()(QString text) const;

private:
    bool holdsSecret(QStringView word) const;
    bool holdsRun(QByteArrayView bytes) const;

    static constexpr qsizetype RunLength = 8;

    Secret m_secret;
    QString m_plain;           // the secret as text, for the plain form
    QList<QByteArray> m_cores; // its base64 at the three offsets, whole groups only
    QSet<quint64> m_runs;      // its runs of RunLength bytes; empty for a short secret
};

} // namespace quelvor::mailsystem::transports
