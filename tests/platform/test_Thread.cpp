// The worker-thread class: start, cooperative suspend/resume, terminate, join.
#include "platform/Messages.h"
#include "platform/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>

using namespace plat;
using namespace std::chrono_literals;

namespace {

// Drives worker threads through their life cycle and checks what the owner can see of it:
// starting, holding at a suspend check, ending on request, joining and keeping a thrown exception.
// BodyThread runs whatever body a test supplies, and CountingWorker gives it a loop whose counter
// shows whether the worker makes progress. Because a suspend takes effect only when the worker
// reaches its next check, the tests poll through Eventually instead of relying on exact timing.
constexpr auto kPatience = 10s;

// A thread running a given body; joins in its own destructor as every
// derived class whose Execute() uses its members must.
class BodyThread : public TThread {
public:
    explicit BodyThread(std::function<void(BodyThread&)> body) : body_(std::move(body)) {}
    ~BodyThread() override
    {
        // Terminate() has to come first, or WaitFor() would block on a body that loops until
        // Terminated(). Both run before body_ is destroyed, which the worker may still be
        // executing.
        Terminate();
        WaitFor();
    }

protected:
    void Execute() override { body_(*this); }

private:
    std::function<void(BodyThread&)> body_;
};

// Counts until terminated, passing a suspend check on every round.
struct CountingWorker {
    // Declared before the thread because members are destroyed in reverse order: the thread is
    // joined while the counter it increments still exists.
    std::atomic<long> rounds{0};
    BodyThread thread{[this](BodyThread& self) {
        while (!self.Terminated()) {
            ++rounds;
            CheckSuspended();  // the free check finds the running thread itself
            std::this_thread::sleep_for(100us);
        }
    }};
};

template <class Predicate>
bool Eventually(Predicate done)
{
    // The steady clock keeps the deadline independent of changes to the system time. The condition
    // is tested before the clock, so one that already holds succeeds at once.
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

}  // namespace

TEST(Thread, CreatedIdleAndResumeStartsIt)
{
    CountingWorker worker;
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(worker.rounds.load(), 0);
    EXPECT_FALSE(worker.thread.Started());
    worker.thread.SetPriority(tpLower);  // accepted, no effect
    EXPECT_EQ(worker.thread.Priority(), tpLower);
    worker.thread.Resume();
    EXPECT_TRUE(Eventually([&] { return worker.rounds.load() > 0; }));
    worker.thread.Terminate();
    worker.thread.WaitFor();
    EXPECT_TRUE(worker.thread.Finished());
}

TEST(Thread, SuspendHoldsTheWorkerAtItsNextCheckUntilResumed)
{
    CountingWorker worker;
    worker.thread.Start();
    ASSERT_TRUE(Eventually([&] { return worker.rounds.load() > 0; }));
    worker.thread.Suspend();
    EXPECT_TRUE(worker.thread.Suspended());
    ASSERT_TRUE(Eventually([&] { return worker.thread.Holding(); }));
    // Read only once Holding() is true. After Suspend() alone the worker may still be on its way
    // to the check and add a round.
    const long held = worker.rounds.load();
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(worker.rounds.load(), held);

    worker.thread.Resume();
    EXPECT_TRUE(Eventually([&] { return worker.rounds.load() > held; }));
    EXPECT_FALSE(worker.thread.Holding());
}

TEST(Thread, TerminateReleasesASuspendedWorker)
{
    CountingWorker worker;
    worker.thread.Start();
    // This may come before the first round has run. Waiting for Holding() makes sure that
    // Terminate() meets a worker that is really held.
    worker.thread.Suspend();
    ASSERT_TRUE(Eventually([&] { return worker.thread.Holding(); }));
    worker.thread.Terminate();
    worker.thread.WaitFor();  // must not hang
    EXPECT_TRUE(worker.thread.Finished());
    EXPECT_TRUE(worker.thread.Terminated());
}

TEST(Thread, SuspendBeforeStartOrAfterTheEndChangesNothing)
{
    BodyThread quick([](BodyThread&) {});
    quick.Suspend();
    EXPECT_FALSE(quick.Suspended());
    quick.Start();
    quick.WaitFor();
    quick.Suspend();
    EXPECT_FALSE(quick.Suspended());
    quick.Resume();
    quick.WaitFor();   // a second join is harmless
    CheckSuspended();  // outside a worker: no-op
}

TEST(Thread, WaitForServesAWorkerThatSendsToTheWaitingThread)
{
    std::thread::id handledOn;
    const HWND window = CreateWindow([&](HWND, unsigned, WPARAM wParam, LPARAM) -> LRESULT {
        handledOn = std::this_thread::get_id();
        return wParam + 1;
    });
    LRESULT answer = 0;
    // The worker writes answer and this thread reads it only after the join. The handler returns
    // 41 + 1 = 42.
    BodyThread worker([&](BodyThread&) { answer = SendMessage(window, 90029, 41, 0); });
    worker.Start();
    worker.WaitFor();  // no pump here: the wait itself serves the send
    EXPECT_EQ(answer, 42);
    EXPECT_EQ(handledOn, std::this_thread::get_id());
    DestroyWindow(window);
}

TEST(Thread, DestructorStopsAndJoinsARunningWorker)
{
    std::atomic<bool> ended{false};
    {
        // No explicit stop here: the closing brace runs the destructor, while ended lives outside
        // the block and outlasts the worker.
        BodyThread worker([&](BodyThread& self) {
            while (!self.Terminated()) std::this_thread::sleep_for(100us);
            ended = true;
        });
        worker.Start();
    }
    EXPECT_TRUE(ended.load());
}

TEST(Thread, ExceptionInExecuteIsKeptNotFatal)
{
    BodyThread failing([](BodyThread&) { throw std::runtime_error("worker failed"); });
    EXPECT_FALSE(failing.FatalException());
    failing.Start();
    failing.WaitFor();
    // An assertion that ends the test, since rethrowing a null exception pointer is undefined.
    ASSERT_TRUE(failing.FatalException());
    EXPECT_THROW(std::rethrow_exception(failing.FatalException()), std::runtime_error);
}
