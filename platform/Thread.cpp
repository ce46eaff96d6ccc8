#include "platform/Thread.h"

#include "platform/Messages.h"

namespace plat {

namespace {
thread_local TThread* runningThread = nullptr;
}  // namespace

TThread::TThread() = default;

TThread::~TThread()
{
    // A derived class whose Execute() uses its own members must stop and join
    // the worker in its own destructor; by now those members are gone.
    if (started_.load()) {
        Terminate();
        WaitFor();
    }
}

void TThread::Start()
{
    std::lock_guard<std::mutex> lock(joinMutex_);
    if (started_.load()) return;
    thread_ = std::thread(&TThread::Run, this);
    started_.store(true);
}

void TThread::Resume()
{
    if (!started_.load()) {
        Start();
        return;
    }
    std::lock_guard<std::mutex> lock(suspendMutex_);
    suspendRequested_.store(false);
    suspendCv_.notify_all();
}

void TThread::Suspend()
{
    if (!started_.load() || finished_.load()) return;
    std::lock_guard<std::mutex> lock(suspendMutex_);
    suspendRequested_.store(true);
}

void TThread::Terminate()
{
    std::lock_guard<std::mutex> lock(suspendMutex_);
    terminated_.store(true);
    suspendCv_.notify_all();
}

void TThread::WaitFor()
{
    if (!started_.load() || Current() == this) return;
    // Serve sends to this thread's windows while waiting: the worker may be
    // waiting in one of them (a message box, a progress report) before it ends.
    while (!finished_.load()) {
        ProcessSentMessages();
        WaitForSentMessage(std::chrono::milliseconds(2));
    }
    std::lock_guard<std::mutex> lock(joinMutex_);
    if (thread_.joinable()) thread_.join();
}

void TThread::CheckSuspended()
{
    if (Current() != this) return;
    std::unique_lock<std::mutex> lock(suspendMutex_);
    if (!suspendRequested_.load() || terminated_.load()) return;
    holding_.store(true);
    suspendCv_.wait(lock, [this] { return !suspendRequested_.load() || terminated_.load(); });
    holding_.store(false);
}

TThread* TThread::Current() { return runningThread; }

std::exception_ptr TThread::FatalException() const
{
    std::lock_guard<std::mutex> lock(fatalMutex_);
    return fatal_;
}

void TThread::Run()
{
    runningThread = this;
    try {
        Execute();
    } catch (...) {
        // An escaping exception must not end the process; the owner can look.
        std::lock_guard<std::mutex> lock(fatalMutex_);
        fatal_ = std::current_exception();
    }
    runningThread = nullptr;
    finished_.store(true);
}

void CheckSuspended()
{
    if (TThread* thread = TThread::Current()) thread->CheckSuspended();
}

}  // namespace plat
