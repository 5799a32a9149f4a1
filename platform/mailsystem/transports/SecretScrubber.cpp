#include "platform/mailsystem/transports/SecretScrubber.h"

using namespace Qt::StringLiterals;

namespace quelvor::mailsystem::transports {

namespace {

const QString Hidden = u"***"_s;

bool isBase64Character(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') ||
           u == u'+' || u == u'/' || u == u'=' || u == u'-' || u == u'_';
}

} // namespace

SecretScrubber::SecretScrubber(QByteArrayView secret) : m_secret(QString::fromUtf8(secret))
{
    if (secret.isEmpty())
        return;
    m_plain = QString::fromUtf8(secret);
    // Preceded by 0, 2 or 1 bytes of its group (mod 3), the secret's whole groups start at
    // its byte 0, 1 or 2 (the other ones would show one of these).
    for (const qsizetype start : {0, 1, 2}) {
        const qsizetype groups = (secret.size() - start) / 3;
        if (groups > 0)
            m_cores.append(secret.sliced(start, groups * 3).toByteArray().toBase64());
    }
}

SecretScrubber::~SecretScrubber()
{
    wipe(m_plain);
    for (QByteArray& core : m_cores)
        wipe(core);
}

bool SecretScrubber::holdsSecret(QStringView word) const
{
    const QByteArray bytes = word.toLatin1();
    for (const QByteArray& core : m_cores)
        if (bytes.contains(core))
            return true;
    // A word that begins inside an encoding is read at each of the four shifts; one of
    // them is in step with the groups the secret was encoded in.
    for (qsizetype shift = 0; shift < 4 && shift < bytes.size(); ++shift) {
        QByteArray part = bytes.sliced(shift);
        part.replace('-', '+').replace('_', '/');
        QByteArray decoded = QByteArray::fromBase64(part);
        const bool found = decoded.contains(m_secret.bytes());
        wipe(decoded);
        if (found)
            return true;
    }
    return false;
}

QString SecretScrubber::operator()(QString text) const
{
    if (m_plain.isEmpty())
        return text;
    text.replace(m_plain, Hidden);
    QString result;
    result.reserve(text.size());
    qsizetype at = 0;
    while (at < text.size()) {
        if (!isBase64Character(text[at])) {
            result.append(text[at++]);
            continue;
        }
        qsizetype end = at;
        while (end < text.size() && isBase64Character(text[end]))
            ++end;
        const QStringView word = QStringView(text).sliced(at, end - at);
        if (holdsSecret(word))
            result.append(Hidden);
        else
            result.append(word);
        at = end;
    }
    wipe(text);
    return result;
}

} // namespace quelvor::mailsystem::transports
