/*
 * Descriptor, signal and cleanup helpers for starting and ending child processes.
 */
#include "platform/system/ChildSupport.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quelvor::system::detail {

void Descriptor::reset(int fd)
{
    // The old descriptor is closed first, so fd must not be the one already held.
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

int aboveStandard(int fd)
{
    if (fd > STDERR_FILENO || fd < 0)
        return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    ::close(fd);
    return moved;
}

// Takes effect only if the caller also sets POSIX_SPAWN_SETSIGMASK and POSIX_SPAWN_SETSIGDEF.
void setChildSignals(posix_spawnattr_t& attributes)
{
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int signal : {SIGPIPE, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGCHLD, SIGALRM, SIGUSR1,
                             SIGUSR2, SIGTSTP, SIGTTIN, SIGTTOU})
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
}

void killGroupAndReap(pid_t pid)
{
    ::kill(-pid, SIGKILL);
    // Reaping comes after the kill, since the pid stays reserved until then; a signal merely
    // restarts the wait.
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

} // namespace quelvor::system::detail
