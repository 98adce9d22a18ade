/*
 * Runs each wait while a second thread keeps signalling the waiting thread, and checks that the
 * full time still passes.
 */
#include "hw/Wait.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using namespace Corvane;

namespace {

std::atomic<int> g_signals{0};

void CountSignal(int)
{
    ++g_signals;
}

// Runs the wait while another thread keeps interrupting it with a signal whose handler does
// not restart calls; the time the wait took.
std::chrono::steady_clock::duration InterruptedWait(const std::function<void()>& wait)
{
    struct sigaction action = {};
    // The flags stay zero, without SA_RESTART, so a signal breaks off a sleeping call with EINTR.
    action.sa_handler = CountSignal;
    struct sigaction previous = {};
    sigaction(SIGUSR1, &action, &previous);
    g_signals = 0;
    std::atomic<bool> done{false};
    // Taken here because inside the lambda pthread_self would name the signalling thread.
    pthread_t waiter = pthread_self();
    std::thread signaller([&] {
        while (!done) {
            pthread_kill(waiter, SIGUSR1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    auto start = std::chrono::steady_clock::now();
    wait();
    auto took = std::chrono::steady_clock::now() - start;
    done = true;
    signaller.join();
    // Restored only after the join: a SIGUSR1 still to be sent would end the process under the
    // default action.
    sigaction(SIGUSR1, &previous, nullptr);
    return took;
}

TEST(WaitTest, ASignalDoesNotCutTheWaitShort)
{
    const struct {
        const char* name;
        std::function<void()> wait;
    } cases[] = {
        {"milliseconds", [] { WaitMilliseconds(1200); }},
        {"microseconds", [] { WaitMicroseconds(1200000); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto took = InterruptedWait(c.wait);
        // Shows that signals really arrived during the run; without them the time check would
        // prove nothing.
        EXPECT_GT(g_signals.load(), 0);
        EXPECT_GE(took, std::chrono::milliseconds(1200));
    }
}

}  // namespace
