#include "platform/mailsystem/store/FileWorker.h"

#include <csignal>
#include <pthread.h>

namespace quelvor::mailsystem::store {

FileWorker::~FileWorker()
{
    {
        const std::lock_guard lock(m_mutex);
        m_ending = true;
    }
    m_posted.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

void FileWorker::post(std::function<void()> job)
{
    {
        const std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
        ++m_postedCount;
    }
    if (!m_thread.joinable()) {
        // The new thread inherits the mask: a stop signal is handled where stopRequested()
        // is asked, never in the middle of a job here.
        sigset_t all;
        sigset_t before;
        ::sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &before);
        try {
            m_thread = std::thread(&FileWorker::run, this);
        } catch (...) {
            ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
            // No thread: the work is done here, as it would have been without one.
            std::unique_lock lock(m_mutex);
            while (!m_jobs.empty()) {
                std::function<void()> next = std::move(m_jobs.front());
                m_jobs.pop_front();
                lock.unlock();
                next();
                lock.lock();
                ++m_ranCount;
            }
            return;
        }
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
        return;
    }
    m_posted.notify_one();
}

void FileWorker::wait()
{
    std::unique_lock lock(m_mutex);
    const std::uint64_t target = m_postedCount;
    m_ran.wait(lock, [&] { return m_ranCount >= target; });
}

void FileWorker::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_posted.wait(lock, [&] { return !m_jobs.empty() || m_ending; });
        if (m_jobs.empty())
            return;
        std::function<void()> job = std::move(m_jobs.front());
        m_jobs.pop_front();
        lock.unlock();
        job();
        // Destroyed here too: what it holds (an open file) is let go of on this thread.
        job = nullptr;
        lock.lock();
        ++m_ranCount;
        m_ran.notify_all();
    }
}

} // namespace quelvor::mailsystem::store
