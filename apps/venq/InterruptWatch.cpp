#include "apps/venq/InterruptWatch.h"

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>

#include "platform/StopGate.h"
#include "platform/Temporaries.h"

namespace {

// How long a stopped run may take to end by itself before the program ends
// it: the promise to the user is one second.
constexpr auto InterruptGrace = std::chrono::milliseconds(800);

// The watch's own wake-up call when it is closed.
constexpr int WakeSignal = SIGUSR1;

// Whether the process started with the signal ignored.
bool StartedIgnored(int signal)
{
    struct sigaction action {};
    return ::sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN;
}

void WriteError(const std::string& text)
{
    if (::write(STDERR_FILENO, text.data(), text.size()) < 0) {}
}

// Blocks the signals before anything else of the program runs (before the
// libraries' initialisers and main), so that one that comes while the
// program starts waits for the watch instead of ending the program.
void BlockRunSignals(int, char**, char**)
{
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, signal);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

[[gnu::section(".preinit_array"), gnu::used]] void (*const blockRunSignals)(int, char**, char**) = BlockRunSignals;

}  // namespace

TInterruptWatch::TInterruptWatch()
{
    sigemptyset(&signals_);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        if (signal == SIGHUP && StartedIgnored(signal)) continue;
        // A signal ignored when it comes is discarded, not kept for sigwait.
        std::signal(signal, SIG_DFL);
        sigaddset(&signals_, signal);
    }
    sigaddset(&signals_, WakeSignal);
    pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
    thread_ = std::thread([this] { Watch(); });
}

TInterruptWatch::~TInterruptWatch()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
        changed_.notify_all();
    }
    pthread_kill(thread_.native_handle(), WakeSignal);
    thread_.join();
}

bool TInterruptWatch::Interrupted() const { return plat::ProcessStopGate().StopRequested(); }

int TInterruptWatch::Status() const { return 128 + signal_.load(); }

std::string TInterruptWatch::CancelText() const
{
    const int signal = signal_.load();
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string by = signal == SIGINT ? "interrupted" : std::string("interrupted by SIG") + sigabbrev_np(signal);
    return by + (project_.empty() ? std::string() : ": the run of " + project_ + " was cancelled");
}

void TInterruptWatch::SetProject(const std::string& path)
{
    std::lock_guard<std::mutex> lock(mutex_);
    project_ = path;
}

void TInterruptWatch::Finished()
{
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
    changed_.notify_all();
}

void TInterruptWatch::Watch()
{
    for (;;) {
        int signal = 0;
        if (sigwait(&signals_, &signal) != 0) continue;
        if (signal == WakeSignal) {
            std::lock_guard<std::mutex> lock(mutex_);
            if (closing_) return;
            continue;
        }
        if (TakeSignal(signal)) break;
    }
    EndAfterGrace();
}

bool TInterruptWatch::TakeSignal(int signal)
{
    // Kept before the request, so that the status is known once the gate has stopped.
    signal_ = signal;
    if (plat::ProcessStopGate().RequestStop()) return true;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!finished_ && !closing_)
        WriteError(std::string("venq: SIG") + sigabbrev_np(signal) +
                   " came after every item was computed: the run is not cancelled and its results are recorded\n");
    return false;
}

void TInterruptWatch::EndAfterGrace()
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (changed_.wait_for(lock, InterruptGrace, [this] { return finished_ || closing_; })) return;
    lock.unlock();
    const std::string text = "venq: " + CancelText() + "\n";
    plat::RemoveTemporaries();
    WriteError(text);
    ::_exit(Status());
}
