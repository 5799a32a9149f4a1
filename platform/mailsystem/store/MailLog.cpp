#include "platform/mailsystem/store/MailLog.h"

#include "core/Text.h"
#include "platform/system/FileWrites.h"
#include "platform/system/SystemReason.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace quelvor::mailsystem::store {

namespace {

// The log names addresses: only the user reads it.
constexpr mode_t LogMode = 0600;

QString bracketed(const QString& address)
{
    return u'<' + escapeControls(address) + u'>';
}

} // namespace

QString logLine(const LogEntry& entry)
{
    QStringList to;
    to.reserve(entry.recipients.size());
    for (const QString& r : entry.recipients)
        to.append(bracketed(r));
    return escapeControls(entry.transport) + u" from="_s + bracketed(entry.sender) + u" to="_s +
           to.join(u',') + u" size="_s + (entry.size < 0 ? u"-"_s : QString::number(entry.size)) +
           u" result="_s + escapeControls(entry.result);
}

QString logTime(const QDateTime& time)
{
    const int offset = time.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return time.toString(u"yyyy-MM-ddTHH:mm:ss"_s) + (offset < 0 ? u'-' : u'+') +
           QString::number(minutes / 60).rightJustified(2, u'0') + u':' +
           QString::number(minutes % 60).rightJustified(2, u'0');
}

QString logResult(const Error& error)
{
    return u"Fehler "_s + QString::number(error.number()) + u": "_s + error.description();
}

MailLog::MailLog(const QString& setting, const Clock& clock) : m_path(setting), m_clock(clock)
{
    if (setting == u"syslog"_s) {
        m_syslog = true;
        ::openlog("quelvor", LOG_PID, LOG_MAIL);
        return;
    }
    // Without a reader a FIFO would block the open; O_NONBLOCK makes it fail instead.
    m_fd = ::open(QFile::encodeName(m_path).constData(),
                  O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, LogMode);
    int error = errno;
    if (m_fd >= 0) {
        struct stat st;
        if (::fstat(m_fd, &st) != 0) {
            error = errno;
        } else if (!S_ISREG(st.st_mode)) {
            error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        } else {
            ::fcntl(m_fd, F_SETFL, O_APPEND);
            return;
        }
        ::close(m_fd);
        m_fd = -1;
    }
    QString reason = system::reasonText(error);
    if (error == EINVAL || error == ENXIO)
        reason = u"keine gewöhnliche Datei"_s;
    throw mailError(err::MapiFailure, u"Protokoll "_s + m_path + u": "_s + reason);
}

MailLog::~MailLog()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_syslog)
        ::closelog();
}

void MailLog::write(const LogEntry& entry)
{
    if (m_syslog) {
        const QByteArray text = logLine(entry).toUtf8();
        ::syslog(entry.failed ? LOG_ERR : LOG_INFO, "%s", text.constData());
        return;
    }
    const QByteArray line = (logTime(m_clock.now()) + u' ' + logLine(entry) + u'\n').toUtf8();
    // One write, so a line of another run never lands inside this one.
    if (!system::writeAll(m_fd, line))
        throw mailError(err::MapiFailure,
                        u"Protokoll "_s + m_path + u": "_s + system::reasonText(errno));
}

} // namespace quelvor::mailsystem::store
