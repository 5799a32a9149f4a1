#include "platform/system/Process.h"

#include "platform/system/ChildSupport.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace quelvor::system {

void protectMemory()
{
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

namespace {

using detail::Descriptor;
using SteadyClock = std::chrono::steady_clock;

// Without a process descriptor the wait wakes up this often to look for the end.
constexpr int PollSliceMs = 50;

bool makePipe(Descriptor& reading, Descriptor& writing)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return false;
    reading.reset(detail::aboveStandard(ends[0]));
    writing.reset(detail::aboveStandard(ends[1]));
    return reading.get() >= 0 && writing.get() >= 0;
}

void setNonBlocking(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Reads what the pipe holds now, keeping the start; false once the writing side is closed.
bool drain(int fd, ProgramResult& result)
{
    char chunk[16384];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got > 0) {
            const qsizetype room = MaxKeptErrorOutput - result.errorOutput.size();
            result.errorOutput.append(chunk, std::min<qsizetype>(room, got));
            result.errorOutputCut = result.errorOutputCut || got > room;
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

// Writing into a pipe whose reader has gone must fail with EPIPE, not end this program:
// SIGPIPE is held back for the calling thread while the child runs, and a pending one is
// taken before it is let through again.
class PipeSignalHeld
{
public:
    PipeSignalHeld()
    {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        m_wasPending = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe, &m_before);
    }
    ~PipeSignalHeld()
    {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        if (!m_wasPending) {
            const timespec now{0, 0};
            while (sigtimedwait(&pipe, nullptr, &now) == SIGPIPE) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &m_before, nullptr);
    }
    PipeSignalHeld(const PipeSignalHeld&) = delete;
    PipeSignalHeld& operator=(const PipeSignalHeld&) = delete;

private:
    sigset_t m_before;
    bool m_wasPending = false;
};

// Kills the group of a child that is not reaped when the run is left, also by an exception.
class ChildGuard
{
public:
    explicit ChildGuard(pid_t pid) : m_pid(pid) {}
    ~ChildGuard()
    {
        if (m_pid > 0)
            detail::killGroupAndReap(m_pid);
    }
    ChildGuard(const ChildGuard&) = delete;
    ChildGuard& operator=(const ChildGuard&) = delete;
    void reaped() { m_pid = -1; }

private:
    pid_t m_pid;
};

pid_t spawn(const QByteArray& path, const QList<QByteArray>& arguments, int input, int errors,
            int& error)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errors, STDERR_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    detail::setChildSignals(attributes);
    // Group 0: a group of its own, led by the child, to be killed as a whole.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                              POSIX_SPAWN_SETSIGDEF);

    QList<QByteArray> copies = arguments;
    std::vector<char*> argv;
    argv.reserve(size_t(copies.size()) + 1);
    for (QByteArray& argument : copies)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    error = posix_spawn(&pid, path.constData(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

int millisecondsUntil(SteadyClock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now())
            .count();
    return int(std::clamp<long long>(left, 0, INT_MAX));
}

// The descriptors one wait of runProgram watches: the input while it is being given, the
// error output while it is open, and the process.
struct Watched
{
    Watched(int input, int errors, int process)
    {
        if (input >= 0) {
            inputSlot = int(count);
            fds[count++] = pollfd{input, POLLOUT, 0};
        }
        if (errors >= 0) {
            errorSlot = int(count);
            fds[count++] = pollfd{errors, POLLIN, 0};
        }
        if (process >= 0)
            fds[count++] = pollfd{process, POLLIN, 0};
    }
    bool ready(int slot) const { return slot >= 0 && fds[slot].revents != 0; }

    pollfd fds[3] = {};
    nfds_t count = 0;
    int inputSlot = -1;
    int errorSlot = -1;
};

// Gives the program what it takes of its input now. True when it took some, or when the
// input is done with (all given, or closed by the program), which closes our end.
bool feed(Descriptor& inputWrite, const QByteArray& input, qsizetype& written)
{
    const ssize_t n =
        input.size() > written
            ? ::write(inputWrite.get(), input.constData() + written, size_t(input.size() - written))
            : 0;
    if (n > 0)
        written += n;
    const bool closedByIt = n < 0 && errno != EAGAIN && errno != EINTR;
    if (closedByIt || written == input.size()) {
        inputWrite.reset();
        return true;
    }
    return n > 0;
}

} // namespace

ProgramResult runProgram(const QByteArray& path, const QList<QByteArray>& arguments,
                         const QByteArray& input, std::chrono::milliseconds limit)
{
    ProgramResult result;
    Descriptor inputRead, inputWrite, errorRead, errorWrite;
    if (!makePipe(inputRead, inputWrite) || !makePipe(errorRead, errorWrite)) {
        result.startError = errno;
        return result;
    }
    const PipeSignalHeld held;
    const pid_t pid = spawn(path, arguments, inputRead.get(), errorWrite.get(), result.startError);
    inputRead.reset();
    errorWrite.reset();
    if (pid < 0)
        return result;
    ChildGuard guard(pid);
    setNonBlocking(inputWrite.get());
    setNonBlocking(errorRead.get());
    // Wakes the wait when the program ends, even while a child of it keeps a pipe open.
    const Descriptor process(int(::syscall(SYS_pidfd_open, pid, 0)));

    qsizetype written = 0;
    bool errorsOpen = true;
    auto deadline = SteadyClock::now() + limit;
    int status = 0;
    for (;;) {
        const pid_t reaped = ::waitpid(pid, &status, WNOHANG);
        if (reaped == pid)
            break;
        if (reaped < 0 && errno != EINTR) {
            // Reaped elsewhere: there is no status to learn, and its pid may name another.
            guard.reaped();
            result.outcome = ProgramResult::Outcome::DidNotEnd;
            return result;
        }
        const int left = millisecondsUntil(deadline);
        if (left == 0) {
            result.outcome = inputWrite.get() >= 0 ? ProgramResult::Outcome::InputNotTaken
                                                   : ProgramResult::Outcome::DidNotEnd;
            return result; // the guard kills the group
        }
        Watched w(inputWrite.get(), errorsOpen ? errorRead.get() : -1, process.get());
        const int wait = process.get() >= 0 ? left : std::min(left, PollSliceMs);
        if (::poll(w.fds, w.count, wait) < 0) {
            if (errno == EINTR)
                continue;
            result.outcome = ProgramResult::Outcome::DidNotEnd;
            return result;
        }
        if (w.ready(w.errorSlot))
            errorsOpen = drain(errorRead.get(), result);
        if (w.ready(w.inputSlot) && feed(inputWrite, input, written)) {
            // Each part within the limit; once all is given, or it closed its input, it has
            // the limit to end.
            deadline = SteadyClock::now() + limit;
        }
    }
    guard.reaped();
    // What it wrote just before it ended; a child of it that keeps the pipe open is not
    // waited for.
    if (errorsOpen)
        drain(errorRead.get(), result);
    result.outcome = ProgramResult::Outcome::Ended;
    result.status = status;
    return result;
}

} // namespace quelvor::system
