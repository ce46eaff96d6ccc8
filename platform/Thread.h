#pragma once
// The worker-thread class over std::thread.
//
// A thread is created idle (as if suspended) and runs Execute() once started.
// Suspend and Resume are cooperative: Suspend asks the worker to hold, and the
// worker holds at its next CheckSuspended() point (its reports and cancel
// checks) until Resume or Terminate; it is never stopped asynchronously, so it
// never holds while in the middle of something the other threads wait for.
// The owner joins the worker (WaitFor, or the destructor) before freeing it.
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace plat {

// Accepted and kept, without effect on scheduling.
enum TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

class TThread {
public:
    TThread();
    // Terminates and joins a started worker. A derived class whose Execute()
    // uses its own members must call Terminate() and WaitFor() in its own
    // destructor, before those members are destroyed.
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    // Starts the worker running Execute(). Only the first call has an effect.
    void Start();

    // Ends a suspension; on a thread never started, starts it.
    void Resume();

    // Asks the worker to hold at its next CheckSuspended() point. No effect
    // before the start or after Execute() has returned.
    void Suspend();
    bool Suspended() const { return suspendRequested_.load(); }

    // Whether the worker is holding at a CheckSuspended() point right now.
    bool Holding() const { return holding_.load(); }

    // Sets the terminate flag (Execute() polls Terminated()) and releases a
    // suspended worker so it can see the flag.
    void Terminate();
    bool Terminated() const { return terminated_.load(); }

    // Joins the worker. While waiting, the calling thread serves messages sent
    // to its own windows, so a worker waiting in a SendMessage to it (a box,
    // a progress report) can finish. No-op when never started or already
    // joined; must not be called from the worker itself.
    void WaitFor();

    // Whether Execute() has returned (or the thread was never started: false).
    bool Finished() const { return finished_.load(); }
    bool Started() const { return started_.load(); }

    void SetPriority(TThreadPriority priority) { priority_ = priority; }
    TThreadPriority Priority() const { return priority_; }

    // Holds the calling worker while a suspension is requested and the thread
    // is not terminated. Called by the worker itself.
    void CheckSuspended();

    // The exception that escaped Execute(), if any (the worker catches it so
    // that it does not end the process).
    std::exception_ptr FatalException() const;

    // The TThread whose Execute() runs on the calling thread, or nullptr.
    static TThread* Current();

protected:
    // The worker's work. Runs once, on the worker thread.
    virtual void Execute() = 0;

private:
    void Run();

    std::thread thread_;
    std::mutex joinMutex_;
    std::mutex suspendMutex_;
    std::condition_variable suspendCv_;
    mutable std::mutex fatalMutex_;
    std::exception_ptr fatal_;
    std::atomic<bool> started_{false};
    std::atomic<bool> finished_{false};
    std::atomic<bool> terminated_{false};
    std::atomic<bool> suspendRequested_{false};
    std::atomic<bool> holding_{false};
    std::atomic<TThreadPriority> priority_{tpNormal};
};

// CheckSuspended() of the TThread running on the calling thread; no-op on any
// other thread. For report and cancel-check points that do not know their
// thread object.
void CheckSuspended();

}  // namespace plat
