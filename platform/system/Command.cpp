#include "platform/system/Command.h"

#include "platform/system/ChildSupport.h"
#include "platform/system/SystemReason.h"

#include <QFile>
#include <QStringDecoder>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <strings.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace Qt::StringLiterals;

namespace quelvor::system {

namespace {

using detail::aboveStandard;
using detail::Descriptor;
using detail::killGroupAndReap;
using detail::setChildSignals;
using SteadyClock = std::chrono::steady_clock;

// Without a process descriptor the wait wakes up this often to look for the end.
constexpr int PollSliceMs = 50;

// The first line, in memory of a fixed size: growing would leave copies behind. Wiped when
// it goes.
class FirstLine
{
public:
    FirstLine() : m_bytes(std::make_unique<char[]>(size_t(MaxCommandLine))) {}
    ~FirstLine() { explicit_bzero(m_bytes.get(), size_t(MaxCommandLine)); }
    FirstLine(const FirstLine&) = delete;
    FirstLine& operator=(const FirstLine&) = delete;

    void take(const char* bytes, qsizetype size)
    {
        m_anyOutput = m_anyOutput || size > 0;
        if (m_complete || m_tooLong)
            return;
        const auto* newline = static_cast<const char*>(std::memchr(bytes, '\n', size_t(size)));
        const qsizetype part = newline ? qsizetype(newline - bytes) : size;
        if (m_size + part > MaxCommandLine) {
            m_tooLong = true;
            return;
        }
        std::memcpy(m_bytes.get() + m_size, bytes, size_t(part));
        m_size += part;
        m_complete = newline != nullptr;
    }

    bool anyOutput() const { return m_anyOutput; }
    bool tooLong() const { return m_tooLong; }
    // The line without a CR before its LF.
    QByteArrayView text() const
    {
        qsizetype size = m_size;
        if (size > 0 && m_bytes[size_t(size - 1)] == '\r')
            --size;
        return QByteArrayView(m_bytes.get(), size);
    }

private:
    std::unique_ptr<char[]> m_bytes;
    qsizetype m_size = 0;
    bool m_complete = false;
    bool m_tooLong = false;
    bool m_anyOutput = false;
};

// Reads what the pipe holds now; false once the writing side is closed.
bool readAvailable(int fd, FirstLine& line)
{
    char chunk[4096];
    bool open = true;
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got > 0) {
            line.take(chunk, got);
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        // EOF, or an error that ends the output all the same; EAGAIN: nothing more for now.
        open = got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        break;
    }
    explicit_bzero(chunk, sizeof chunk);
    return open;
}

pid_t spawnShell(const QByteArray& commandLine, int output, const QByteArray& folder, int& error)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (!folder.isEmpty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.constData());
    // Nothing of ours beyond the three: no socket, no job file.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    setChildSignals(attributes);
    // A session of its own: no controlling terminal, and one process group to kill.
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    QByteArray command = commandLine;
    char shell[] = "sh";
    char option[] = "-c";
    char* arguments[] = {shell, option, command.data(), nullptr};
    pid_t pid = -1;
    error = posix_spawn(&pid, "/bin/sh", &actions, &attributes, arguments, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

QString endText(int status)
{
    if (WIFEXITED(status)) {
        // The shell's own statuses for a command it could not run.
        if (WEXITSTATUS(status) == 127)
            return u"endet mit Status 127: Befehl nicht gefunden"_s;
        if (WEXITSTATUS(status) == 126)
            return u"endet mit Status 126: Befehl nicht ausführbar"_s;
        return WEXITSTATUS(status) == 0
                   ? QString()
                   : u"endet mit Status "_s + QString::number(WEXITSTATUS(status));
    }
    if (WIFSIGNALED(status))
        return u"endet durch Signal "_s + QString::number(WTERMSIG(status));
    return u"endet unerwartet"_s;
}

CommandResult failed(QString why)
{
    CommandResult result;
    result.failure = std::move(why);
    return result;
}

// Waits until the command ends or the deadline passes, reading its first line meanwhile.
// Ended: the command ended (status set); Lost: someone else reaped it; else it is still
// running.
enum class Wait
{
    Ended,
    Lost,
    TimedOut,
};

Wait waitForEnd(pid_t pid, const Descriptor& reading, SteadyClock::time_point deadline,
                FirstLine& line, bool& outputOpen, int& status)
{
    // Wakes the wait when the command ends, even while a child of it keeps the pipe open.
    const Descriptor process(int(::syscall(SYS_pidfd_open, pid, 0)));
    for (;;) {
        const pid_t reaped = ::waitpid(pid, &status, WNOHANG);
        if (reaped == pid)
            return Wait::Ended;
        // Reaped by someone else: its pid may already name another process.
        if (reaped < 0 && errno == ECHILD)
            return Wait::Lost;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now())
                .count();
        if (left <= 0)
            return Wait::TimedOut;
        pollfd watched[2];
        nfds_t count = 0;
        if (outputOpen)
            watched[count++] = pollfd{reading.get(), POLLIN, 0};
        if (process.get() >= 0)
            watched[count++] = pollfd{process.get(), POLLIN, 0};
        const int wait = process.get() >= 0 ? int(std::min<long long>(left, INT_MAX))
                                            : int(std::min<long long>(left, PollSliceMs));
        if (::poll(watched, count, wait) < 0 && errno != EINTR)
            return Wait::TimedOut;
        if (outputOpen && watched[0].revents != 0)
            outputOpen = readAvailable(reading.get(), line);
    }
}

// The first line of a command that ended with status, or why it is none.
CommandResult firstLineOf(const FirstLine& line, int status)
{
    if (QString why = endText(status); !why.isEmpty())
        return failed(why);
    if (line.tooLong())
        return failed(u"gibt eine erste Zeile von mehr als "_s +
                      QString::number(MaxCommandLine / 1024) + u" KiB aus"_s);
    const QByteArrayView bytes = line.text();
    if (bytes.isEmpty())
        return failed(line.anyOutput() ? u"gibt eine leere erste Zeile aus"_s
                                       : u"gibt nichts aus"_s);
    if (bytes.contains('\0'))
        return failed(u"gibt ein NUL-Zeichen aus"_s);

    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        wipe(text);
        return failed(u"gibt keinen UTF-8-Text aus"_s);
    }
    CommandResult result;
    result.firstLine = Secret::take(text);
    return result;
}

} // namespace

CommandResult runForFirstLine(const QString& commandLine, const QString& workingFolder,
                              std::chrono::milliseconds limit)
{
    if (commandLine.trimmed().isEmpty())
        return failed(u"ist leer"_s);

    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return failed(u"lässt sich nicht starten ("_s + reasonText(errno) + u')');
    Descriptor reading(aboveStandard(ends[0]));
    Descriptor writing(aboveStandard(ends[1]));
    if (reading.get() < 0 || writing.get() < 0)
        return failed(u"lässt sich nicht starten ("_s + reasonText(errno) + u')');

    int error = 0;
    const pid_t pid =
        spawnShell(commandLine.toUtf8(), writing.get(), QFile::encodeName(workingFolder), error);
    writing.reset();
    if (pid < 0)
        return failed(u"lässt sich nicht starten ("_s + reasonText(error) + u')');

    ::fcntl(reading.get(), F_SETFL, ::fcntl(reading.get(), F_GETFL) | O_NONBLOCK);
    FirstLine line;
    bool outputOpen = true;
    int status = 0;
    switch (waitForEnd(pid, reading, SteadyClock::now() + limit, line, outputOpen, status)) {
    case Wait::Lost:
        return failed(u"endet, ohne dass sein Status zu erfahren ist"_s);
    case Wait::TimedOut:
        killGroupAndReap(pid);
        return failed(u"endet nicht innerhalb von "_s + durationText(limit));
    case Wait::Ended:
        break;
    }
    // What it wrote just before it ended; a child that keeps the pipe open is not waited for.
    if (outputOpen)
        readAvailable(reading.get(), line);
    return firstLineOf(line, status);
}

} // namespace quelvor::system
