#pragma once

// File work that waits for the disk, done in the order given on a thread of its own while
// the caller goes on, such as the last close of a removed file (which frees its blocks, and
// on a disk mounted with discard waits for the device). A job reports its own failures,
// through what it captured; it must not throw. The thread starts with the first job and runs
// with the stop signals blocked, so they reach the caller's thread.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace quelvor::mailsystem::store {

class FileWorker
{
public:
    FileWorker() = default;
    // Finishes every job given, then ends the thread.
    ~FileWorker();
    FileWorker(const FileWorker&) = delete;
    FileWorker& operator=(const FileWorker&) = delete;

    void post(std::function<void()> job);
    // Returns once every job posted before has run.
    void wait();

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_posted;
    std::condition_variable m_ran;
    std::deque<std::function<void()>> m_jobs;
    std::uint64_t m_postedCount = 0;
    std::uint64_t m_ranCount = 0;
    bool m_ending = false;
    std::thread m_thread;
};

} // namespace quelvor::mailsystem::store
