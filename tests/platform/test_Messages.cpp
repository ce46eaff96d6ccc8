// Window table and message queues across threads.
#include "platform/Messages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace plat;
using namespace std::chrono_literals;

namespace {

// Runs windows through sends, posts and destruction from one or two threads. A window belongs to
// the thread that created it: a send from another thread waits until the owner pumps, a send by
// the owner calls the procedure at once, and a post stays queued until the owner processes
// messages. Where a test must catch a sender in mid-wait, it calls WaitForSentMessage before it
// asserts. Threads are joined before the plain variables they wrote are read.
constexpr auto kPatience = 10s;  // upper bound for waits that should end at once

// A window of the calling thread that records the order of what it handled.
struct RecordingWindow {
    std::vector<unsigned> handled;  // touched only by the owner thread
    std::thread::id handledOn;
    // The lambda holds this, so the struct must stay at its address while the window exists. The
    // handle is declared last so that both members the lambda writes are constructed before it can
    // run.
    HWND handle = CreateWindow([this](HWND, unsigned msg, WPARAM wParam, LPARAM) -> LRESULT {
        handled.push_back(msg);
        handledOn = std::this_thread::get_id();
        return wParam * 2;
    });
    // Runs before the members are destroyed, so no message can reach a procedure whose vector is
    // gone.
    ~RecordingWindow() { DestroyWindow(handle); }
};

}  // namespace

TEST(Messages, SendFromWorkerBlocksUntilOwnerHandledItAndReturnsItsResult)
{
    RecordingWindow window;
    std::atomic<bool> returned{false};
    // Needs no atomic: the worker writes it before it ends, and it is read only after the join.
    LRESULT result = 0;
    std::thread worker([&] {
        result = SendMessage(window.handle, 90016, 21, 0);
        returned = true;
    });
    // The owner is not pumping yet: the sender must still be waiting.
    ASSERT_TRUE(WaitForSentMessage(kPatience));
    // Gives a sender that failed to block time to set the flag. Too short a sleep could hide a
    // fault but never cause a failure.
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(returned.load());
    EXPECT_TRUE(window.handled.empty());

    // Handling the send releases the worker, which then sets the flag that ends this pump.
    EXPECT_TRUE(ProcessMessagesUntil([&] { return returned.load(); }, kPatience));
    worker.join();
    EXPECT_EQ(result, 42);
    EXPECT_EQ(window.handled, std::vector<unsigned>{90016});
    EXPECT_EQ(window.handledOn, std::this_thread::get_id());
}

TEST(Messages, SendFromOwnerCallsTheProcedureDirectly)
{
    RecordingWindow window;
    // Nothing pumps between the send and the checks, so the procedure must have run inside the
    // call; 5 doubled gives 10.
    EXPECT_EQ(SendMessage(window.handle, 7, 5, 0), 10);
    EXPECT_EQ(window.handled, std::vector<unsigned>{7});
    EXPECT_TRUE(IsWindowOfCurrentThread(window.handle));
    EXPECT_FALSE(ProcessOneMessage());  // nothing was queued
}

TEST(Messages, PostsArriveInOrderFromOtherThreadsAndTheOwnerItself)
{
    RecordingWindow window;
    std::thread worker([&] {
        for (unsigned msg = 1; msg <= 100; ++msg) EXPECT_TRUE(PostMessage(window.handle, msg, 0, 0));
    });
    // Joining first puts the owner's post behind the worker's hundred, so 101 has to arrive last.
    worker.join();
    EXPECT_TRUE(PostMessage(window.handle, 101, 0, 0));
    EXPECT_TRUE(window.handled.empty());  // posting never calls the procedure
    EXPECT_EQ(ProcessMessages(), 101);
    ASSERT_EQ(window.handled.size(), 101u);
    for (unsigned i = 0; i < 101; ++i) EXPECT_EQ(window.handled[i], i + 1);
}

TEST(Messages, SentMessagesAreServedBeforePostedOnes)
{
    RecordingWindow window;
    ASSERT_TRUE(PostMessage(window.handle, 1, 0, 0));
    ASSERT_TRUE(PostMessage(window.handle, 2, 0, 0));
    std::atomic<bool> returned{false};
    std::thread sender([&] {
        SendMessage(window.handle, 3, 0, 0);
        returned = true;
    });
    // Without this wait the next call could find only the posts and handle message 1 first.
    ASSERT_TRUE(WaitForSentMessage(kPatience));
    ASSERT_TRUE(ProcessOneMessage());
    EXPECT_EQ(window.handled, std::vector<unsigned>{3});
    // Joining before the posts are pumped shows that the single step above released the sender.
    sender.join();  // already answered
    EXPECT_TRUE(returned.load());
    EXPECT_EQ(ProcessMessages(), 2);
    EXPECT_EQ(window.handled, (std::vector<unsigned>{3, 1, 2}));
}

TEST(Messages, UnknownOrDestroyedWindowIsANoOpReturningZero)
{
    // Returns 1, so a 0 from SendMessage below cannot have come from this procedure.
    const HWND window = CreateWindow([](HWND, unsigned, WPARAM, LPARAM) -> LRESULT { return 1; });
    ASSERT_TRUE(DestroyWindow(window));
    for (HWND handle : {window, HWND(0), HWND(-5), HWND(987654321)}) {
        SCOPED_TRACE(handle);
        EXPECT_FALSE(IsWindow(handle));
        EXPECT_EQ(SendMessage(handle, 1, 0, 0), 0);
        EXPECT_FALSE(PostMessage(handle, 1, 0, 0));
        EXPECT_FALSE(DestroyWindow(handle));
        EXPECT_FALSE(SetWindowProc(handle, DefWindowProc));
    }
    // A fresh window never gets an old handle back.
    const HWND next = CreateWindow(DefWindowProc);
    EXPECT_NE(next, window);
    DestroyWindow(next);
}

TEST(Messages, SendToAWindowDestroyedWhileTheSenderWaitsReturnsZero)
{
    bool called = false;
    const HWND window = CreateWindow([&](HWND, unsigned, WPARAM, LPARAM) -> LRESULT {
        called = true;
        return 99;
    });
    ASSERT_TRUE(PostMessage(window, 1, 0, 0));
    std::atomic<bool> returned{false};
    // Starts at -1 so that the 0 expected at the end must have been written by the send.
    LRESULT result = -1;
    std::thread sender([&] {
        result = SendMessage(window, 2, 0, 0);
        returned = true;
    });
    ASSERT_TRUE(WaitForSentMessage(kPatience));
    ASSERT_TRUE(DestroyWindow(window));  // the owner never pumps
    sender.join();                       // must not hang
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ProcessMessages(), 0);  // the posted message went with the window
    EXPECT_FALSE(called);
}

TEST(Messages, SendToAWindowWhoseThreadHasEndedReturnsZero)
{
    HWND orphan = 0;
    std::thread owner([&] { orphan = CreateWindow([](HWND, unsigned, WPARAM, LPARAM) -> LRESULT { return 5; }); });
    // Ending the thread takes its window along, though nobody called DestroyWindow. The join also
    // makes the handle safe to read here.
    owner.join();
    EXPECT_FALSE(IsWindow(orphan));
    EXPECT_EQ(SendMessage(orphan, 1, 0, 0), 0);
    EXPECT_FALSE(PostMessage(orphan, 1, 0, 0));
}

TEST(Messages, WindowMayDestroyItselfWhileHandlingAMessage)
{
    auto state = std::make_shared<int>(17);  // kept alive only by the procedure
    HWND window = 0;
    // The handle is captured by reference because it is known only once CreateWindow returns,
    // which is before the first message is sent.
    window = CreateWindow([state, &window](HWND, unsigned, WPARAM, LPARAM) -> LRESULT {
        DestroyWindow(window);
        return *state;  // the procedure must outlive its own window's destruction
    });
    // Leaves the procedure's copy as the sole owner. Were the procedure freed by its own
    // DestroyWindow call, the read of 17 would touch freed memory.
    state.reset();
    EXPECT_EQ(SendMessage(window, 1, 0, 0), 17);
    EXPECT_FALSE(IsWindow(window));
}

TEST(Messages, WhatAProcedureHoldsIsFreedOutsideTheTableLock)
{
    // A form held by its window procedure may touch windows when it is freed.
    struct Form {
        explicit Form(std::atomic<int>* counter) : freed(counter) {}
        Form(const Form&) = delete;
        std::atomic<int>* freed;
        ~Form()
        {
            // If the table dropped the procedure while holding a non-recursive lock, these calls
            // would wait for that lock forever.
            const HWND other = CreateWindow(DefWindowProc);
            DestroyWindow(other);
            ++*freed;
        }
    };
    std::atomic<int> freed{0};
    auto procHolding = [&freed] {
        // Copies of the procedure share one form, so the counter rises once per window, when the
        // last copy goes.
        auto form = std::make_shared<Form>(&freed);
        return [form](HWND, unsigned, WPARAM, LPARAM) -> LRESULT { return 0; };
    };
    const HWND destroyed = CreateWindow(procHolding());
    EXPECT_TRUE(DestroyWindow(destroyed));
    const HWND hooked = CreateWindow(procHolding());
    // The replaced procedure comes back as the return value and is discarded here, which frees its
    // form before the window is destroyed.
    SetWindowProc(hooked, DefWindowProc);
    DestroyWindow(hooked);
    std::thread owner([&] { CreateWindow(procHolding()); });  // freed at thread end
    owner.join();
    EXPECT_EQ(freed.load(), 3);
}

TEST(Messages, ThreadWaitingInASendServesSendsToItsOwnWindows)
{
    // The main thread sends to the worker's window; the worker's procedure
    // sends back to the main thread's window before it answers.
    const HWND mainWindow = CreateWindow([](HWND, unsigned, WPARAM wParam, LPARAM) -> LRESULT { return wParam + 1; });
    std::atomic<HWND> workerWindow{0};
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        const HWND own = CreateWindow([&](HWND, unsigned, WPARAM wParam, LPARAM) -> LRESULT {
            return SendMessage(mainWindow, 0, wParam * 10, 0);
        });
        // Zero stands for "not created yet" in the main thread's wait, so the handle is published
        // only once the window exists.
        workerWindow = own;
        ProcessMessagesUntil([&] { return stop.load(); }, kPatience);
        DestroyWindow(own);
    });
    while (workerWindow.load() == 0) std::this_thread::yield();
    // The worker turns 4 into 40 and sends it back; this thread answers 41 while still inside its
    // own send. If it did not serve that call, both threads would wait for each other.
    EXPECT_EQ(SendMessage(workerWindow.load(), 0, 4, 0), 41);
    stop = true;
    worker.join();
    DestroyWindow(mainWindow);
}

TEST(Messages, HookedProcedurePassesOtherMessagesToThePreviousOne)
{
    const HWND window = CreateWindow([](HWND, unsigned msg, WPARAM, LPARAM) -> LRESULT { return msg + 1000; });
    // Declared ahead of the hook, which reads it by reference. It must be assigned before a
    // message arrives, which holds because this same thread sends them afterwards.
    WindowProc previous;
    previous = SetWindowProc(window, [&previous](HWND w, unsigned msg, WPARAM wp, LPARAM lp) -> LRESULT {
        return msg == 5 ? 5 : previous(w, msg, wp, lp);
    });
    ASSERT_TRUE(previous);
    EXPECT_EQ(SendMessage(window, 5, 0, 0), 5);
    EXPECT_EQ(SendMessage(window, 6, 0, 0), 1006);
    DestroyWindow(window);
}

TEST(Messages, PumpUntilGivesUpAfterTheTimeOut)
{
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(ProcessMessagesUntil([] { return false; }, 30ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
    // No message is pending, so the wait runs out and reports false.
    EXPECT_FALSE(WaitForMessage(1ms));
}
