#include "platform/mailsystem/store/MailLog.h"

#include "core/Text.h"
#include "platform/system/FileWrites.h"
#include "platform/system/SystemReason.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace quelvor::mailsystem::store {

namespace {

// The log names addresses: only the user reads it.
constexpr mode_t LogMode = 0600;

// Controls written out, and the backslash that starts every escape doubled: a text that
// holds a literal "\n" can no more pass for a line break than a line break itself.
QString field(const QString& text)
{
    QString plain = text;
    plain.replace(u'\\', u"\\\\"_s);
    return escapeControls(plain);
}

QString bracketed(const QString& address)
{
    return u'<' + field(address) + u'>';
}

} // namespace

QString logLine(const LogEntry& entry)
{
    QStringList to;
    to.reserve(entry.recipients.size());
    for (const QString& r : entry.recipients)
        to.append(bracketed(r));
    return field(entry.transport) + u" from="_s + bracketed(entry.sender) + u" to="_s +
           to.join(u',') + u" size="_s + (entry.size < 0 ? u"-"_s : QString::number(entry.size)) +
           u" result="_s + field(entry.result);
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
    const QByteArray path = QFile::encodeName(m_path);
    // Without a reader a FIFO would block the open; O_NONBLOCK makes it fail instead. A link
    // is never followed: it would append to, or create, a file of somebody else's choice.
    constexpr int Flags = O_APPEND | O_CREAT | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;
    // Read access only to see whether the file ends in the middle of a line.
    m_fd = ::open(path.constData(), O_RDWR | Flags, LogMode);
    m_readable = m_fd >= 0;
    if (m_fd < 0 && errno == EACCES)
        m_fd = ::open(path.constData(), O_WRONLY | Flags, LogMode);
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
    struct stat st;
    if (error == EINVAL || error == ENXIO)
        reason = u"keine gewöhnliche Datei"_s;
    else if (error == ELOOP && ::lstat(path.constData(), &st) == 0 && S_ISLNK(st.st_mode))
        reason = u"ist eine symbolische Verknüpfung, keine gewöhnliche Datei"_s;
    throw mailError(err::MapiFailure, u"Protokoll "_s + m_path + u": "_s + reason);
}

MailLog::~MailLog()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_syslog)
        ::closelog();
}

namespace {

// Held over one line: the check of the file's end and the write. Another run's line is
// never half written while it is held, so its end is never taken for a cut line.
class LineLock
{
public:
    explicit LineLock(int fd) : m_fd(fd)
    {
        while ((m_held = ::flock(m_fd, LOCK_EX) == 0) == false && errno == EINTR) {
        }
    }
    ~LineLock()
    {
        if (m_held)
            ::flock(m_fd, LOCK_UN);
    }
    LineLock(const LineLock&) = delete;
    LineLock& operator=(const LineLock&) = delete;
    bool held() const { return m_held; }

private:
    int m_fd;
    bool m_held = false;
};

} // namespace

bool MailLog::endsInsideALine(bool locked) const
{
    if (!m_readable || !locked)
        return m_cut;
    // Whoever cut the last line: this run, one before it, or one beside it.
    struct stat st;
    if (::fstat(m_fd, &st) != 0 || st.st_size == 0)
        return false;
    char last = '\n';
    return ::pread(m_fd, &last, 1, st.st_size - 1) == 1 && last != '\n';
}

void MailLog::write(const LogEntry& entry)
{
    if (m_syslog) {
        const QByteArray text = logLine(entry).toUtf8();
        ::syslog(entry.failed ? LOG_ERR : LOG_INFO, "%s", text.constData());
        return;
    }
    QByteArray line = (logTime(m_clock.now()) + u' ' + logLine(entry) + u'\n').toUtf8();
    const LineLock lock(m_fd);
    if (endsInsideALine(lock.held()))
        line.prepend('\n');
    // One write: the line goes in whole, never around a line of another run. What a full
    // disk cuts stays cut; it is never continued after somebody else's line.
    const qsizetype written = system::writeOnce(m_fd, line);
    if (written == line.size()) {
        m_cut = false;
        return;
    }
    int error = errno;
    QString reason;
    if (written >= 0) {
        m_cut = true;
        // Ends the cut line where there is room for that, and learns why it was cut.
        if (system::writeOnce(m_fd, "\n") == 1) {
            m_cut = false;
            reason = u"nur "_s + QString::number(written) + u" von "_s +
                     QString::number(line.size()) + u" Bytes der Zeile geschrieben"_s;
        } else {
            error = errno;
        }
    }
    if (reason.isEmpty())
        reason = system::reasonText(error);
    throw mailError(err::MapiFailure, u"Protokoll "_s + m_path + u": "_s + reason);
}

} // namespace quelvor::mailsystem::store
