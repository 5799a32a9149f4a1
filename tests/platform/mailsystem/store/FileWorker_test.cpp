// The thread that waits for the disk on behalf of a delivery: its jobs run in the order
// given, away from the caller, without taking the caller's stop signals, and none is lost
// when it ends.
#include "platform/mailsystem/store/FileWorker.h"

#include <atomic>
#include <csignal>
#include <future>
#include <gtest/gtest.h>
#include <pthread.h>
#include <thread>
#include <vector>

using quelvor::mailsystem::store::FileWorker;

namespace {

TEST(FileWorker, RunsJobsInOrderOffTheCallersThreadAndWaitReturnsWhenTheyRan)
{
    FileWorker worker;
    std::vector<int> order;
    std::thread::id ranOn;
    bool stopSignalsBlocked = false;
    for (int i = 0; i < 50; ++i)
        worker.post([&, i] {
            order.push_back(i);
            ranOn = std::this_thread::get_id();
            sigset_t mask;
            ::pthread_sigmask(SIG_SETMASK, nullptr, &mask);
            stopSignalsBlocked = sigismember(&mask, SIGTERM) == 1 &&
                                 sigismember(&mask, SIGINT) == 1 && sigismember(&mask, SIGHUP) == 1;
        });
    worker.wait();
    std::vector<int> expected(50);
    for (int i = 0; i < 50; ++i)
        expected[size_t(i)] = i;
    EXPECT_EQ(order, expected);
    EXPECT_NE(ranOn, std::this_thread::get_id());
    EXPECT_TRUE(stopSignalsBlocked);
    // The caller's own mask is as it was.
    sigset_t mine;
    ::pthread_sigmask(SIG_SETMASK, nullptr, &mine);
    EXPECT_EQ(sigismember(&mine, SIGTERM), 0);
}

TEST(FileWorker, WaitCoversJobsPostedWhileAnEarlierOneStillRuns)
{
    FileWorker worker;
    std::promise<void> go;
    std::atomic<int> ran{0};
    worker.post([held = go.get_future().share(), &ran] {
        held.wait();
        ++ran;
    });
    worker.post([&ran] { ++ran; });
    std::thread release([&go] { go.set_value(); });
    worker.wait();
    EXPECT_EQ(ran.load(), 2);
    release.join();
}

TEST(FileWorker, EndingFinishesEveryJobGiven)
{
    std::atomic<int> ran{0};
    {
        FileWorker worker;
        for (int i = 0; i < 200; ++i)
            worker.post([&ran] { ++ran; });
    }
    EXPECT_EQ(ran.load(), 200);
}

} // namespace
