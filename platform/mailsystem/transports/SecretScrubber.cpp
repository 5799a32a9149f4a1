#include "platform/mailsystem/transports/SecretScrubber.h"

#include <cstring>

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
    for (qsizetype i = 0; secret.size() >= RunLength && i + RunLength <= secret.size(); ++i) {
        quint64 run = 0;
        memcpy(&run, secret.data() + i, RunLength);
        m_runs.insert(run);
    }
}

SecretScrubber::~SecretScrubber()
{
    wipe(m_plain);
    for (QByteArray& core : m_cores)
        wipe(core);
    m_runs.clear();
}

bool SecretScrubber::holdsSecret(QStringView word) const
{
    QByteArray bytes = word.toLatin1();
    bool found = false;
    for (const QByteArray& core : m_cores)
        found = found || bytes.contains(core);
    // A word that begins inside an encoding (cut by the server, or the rest of a folded line)
    // is read at each of the four shifts; one of them is in step with the groups the secret
    // was encoded in, and shows a run of its bytes.
    bytes.replace('-', '+').replace('_', '/');
    for (qsizetype shift = 0; !found && shift < 4 && shift < bytes.size(); ++shift) {
        QByteArray decoded = QByteArray::fromBase64(bytes.sliced(shift));
        found = holdsRun(decoded);
        wipe(decoded);
    }
    wipe(bytes);
    return found;
}

bool SecretScrubber::holdsRun(QByteArrayView bytes) const
{
    if (m_runs.isEmpty())
        return bytes.contains(m_secret.bytes());
    for (qsizetype i = 0; i + RunLength <= bytes.size(); ++i) {
        quint64 run = 0;
        memcpy(&run, bytes.data() + i, RunLength);
        if (m_runs.contains(run))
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
