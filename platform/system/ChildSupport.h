#pragma once

// What the two ways of running a child (Command, runProgram) share.

#include <chrono>
#include <csignal>
#include <spawn.h>
#include <sys/types.h>

namespace quelvor::system::detail {

class Descriptor
{
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return m_fd; }
    void reset(int fd = -1);

private:
    int m_fd;
};

// A descriptor of at least 3, so that it can never clash with the standard ones a child
// gets, whatever the parent has closed. Closes fd; -1 on failure.
int aboveStandard(int fd);

// Empty signal mask, and the default action for the signals this program may ignore or
// catch: ignored ones would stay ignored in the child.
void setChildSignals(posix_spawnattr_t& attributes);

// Kills the process group of the child pid, which leads it, and reaps the child.
void killGroupAndReap(pid_t pid);

} // namespace quelvor::system::detail
