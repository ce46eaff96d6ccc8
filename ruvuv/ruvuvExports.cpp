// The entry points of the progress library, with C linkage.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "runtime/VYRTypes.h"
#include "ruvuv/ProgressDisplay.h"

#define RUVUV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using ruvuv::TProgressDisplay;

// watchLock orders the start and stop of the interrupt watch; displaysLock
// guards the set of open displays.
std::mutex watchLock;
std::mutex displaysLock;
std::set<TProgressDisplay*> displays;

// Ctrl-C while a display is open: the handler only counts; a watcher thread
// tells the displays (posting messages is not allowed in a signal handler).
std::atomic<int> interrupts{0};
struct sigaction previousAction {};
std::thread watcher;
std::atomic<bool> watching{false};

void OnInterrupt(int signal, siginfo_t* info, void* context)
{
    interrupts.fetch_add(1);
    // The host's own handler still hears of it.
    if (previousAction.sa_flags & SA_SIGINFO) {
        if (previousAction.sa_sigaction != nullptr) previousAction.sa_sigaction(signal, info, context);
    } else if (previousAction.sa_handler != SIG_DFL && previousAction.sa_handler != SIG_IGN &&
               previousAction.sa_handler != nullptr) {
        previousAction.sa_handler(signal);
    }
}

// seen: the interrupt count when the watch began (taken before the thread
// starts, so that an interrupt right after the start is not missed).
void Watch(int seen)
{
    while (watching.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const int now = interrupts.load();
        if (now == seen) continue;
        seen = now;
        std::lock_guard<std::mutex> lock(displaysLock);
        for (TProgressDisplay* display : displays) display->UserInterrupt();
    }
}

// Called with both locks held, when the first display opens.
void StartInterruptWatch()
{
    const int seen = interrupts.load();
    struct sigaction action {};
    action.sa_sigaction = OnInterrupt;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &previousAction);
    watching = true;
    watcher = std::thread(Watch, seen);
}

// Called with watchLock held (not displaysLock), when the last display has
// closed.
void StopInterruptWatch()
{
    watching = false;
    if (watcher.joinable()) watcher.join();
    sigaction(SIGINT, &previousAction, nullptr);
}

// At unload (or exit) the watch ends and displays still open are closed.
struct TUnloadGuard {
    ~TUnloadGuard()
    {
        std::lock_guard<std::mutex> watchGuard(watchLock);
        {
            std::lock_guard<std::mutex> lock(displaysLock);
            for (TProgressDisplay* display : displays) delete display;
            displays.clear();
        }
        if (watching) StopInterruptWatch();
    }
} unloadGuard;

TProgressDisplay* DisplayOf(std::intptr_t handle)
{
    auto* display = reinterpret_cast<TProgressDisplay*>(handle);
    return displays.count(display) != 0 ? display : nullptr;
}

std::string TextOf(const char* text) { return text == nullptr ? std::string() : std::string(text, strnlen(text, 128)); }

}  // namespace

RUVUV_EXPORT std::intptr_t ShowProgressForm(std::intptr_t, std::intptr_t ownerWindow)
{
    try {
        auto display = std::make_unique<TProgressDisplay>(ownerWindow, stderr);
        std::lock_guard<std::mutex> watchGuard(watchLock);
        std::lock_guard<std::mutex> lock(displaysLock);
        if (!watching) StartInterruptWatch();
        displays.insert(display.get());
        return reinterpret_cast<std::intptr_t>(display.release());
    } catch (...) {
        return 0;
    }
}

RUVUV_EXPORT void PerFormMessage(std::intptr_t progressWindow, TSObjectMessage* block)
{
    try {
        if (block == nullptr) return;
        std::lock_guard<std::mutex> lock(displaysLock);
        if (TProgressDisplay* display = DisplayOf(progressWindow)) display->Handle(*block);
    } catch (...) {
        // Nothing may leave the library towards the module.
    }
}

RUVUV_EXPORT void SetTaskCaption(std::intptr_t progressWindow, std::intptr_t task, const char* text)
{
    try {
        std::lock_guard<std::mutex> lock(displaysLock);
        if (TProgressDisplay* display = DisplayOf(progressWindow)) display->SetTaskCaption(task, TextOf(text));
    } catch (...) {
        // Nothing may leave the library towards the module.
    }
}

RUVUV_EXPORT void SetFormCaption(std::intptr_t progressWindow, std::intptr_t task, const char* text)
{
    try {
        std::lock_guard<std::mutex> lock(displaysLock);
        if (TProgressDisplay* display = DisplayOf(progressWindow)) display->SetFormCaption(task, TextOf(text));
    } catch (...) {
        // Nothing may leave the library towards the module.
    }
}

RUVUV_EXPORT void SetProgressFormat(std::intptr_t progressWindow, std::intptr_t, int format)
{
    try {
        std::lock_guard<std::mutex> lock(displaysLock);
        if (TProgressDisplay* display = DisplayOf(progressWindow)) display->SetFormat(format);
    } catch (...) {
        // Nothing may leave the library towards the module.
    }
}

RUVUV_EXPORT void CloseProgressForm(std::intptr_t progressWindow)
{
    try {
        std::lock_guard<std::mutex> watchGuard(watchLock);
        bool last = false;
        {
            std::lock_guard<std::mutex> lock(displaysLock);
            TProgressDisplay* display = DisplayOf(progressWindow);
            if (display == nullptr) return;
            displays.erase(display);
            delete display;
            last = displays.empty();
        }
        if (last) StopInterruptWatch();
    } catch (...) {
        // Nothing may leave the library towards the module.
    }
}

RUVUV_EXPORT std::intptr_t GetUserMessage(std::intptr_t progressWindow)
{
    try {
        std::lock_guard<std::mutex> lock(displaysLock);
        TProgressDisplay* display = DisplayOf(progressWindow);
        return display != nullptr ? display->UserMessage() : 0;
    } catch (...) {
        // Nothing may leave the library towards the module.
        return 0;
    }
}
