#include "platform/Messages.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace plat {

namespace {

struct ThreadQueue;

// A message sent across threads: lives on the sender's stack until done.
struct SentCall {
    HWND window;
    unsigned msg;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT result = 0;
    bool done = false;
    std::shared_ptr<ThreadQueue> sender;
};

struct PostedMessage {
    HWND window;
    unsigned msg;
    WPARAM wParam;
    LPARAM lParam;
};

// The message queue of one thread. Guarded by the registry mutex.
struct ThreadQueue {
    std::condition_variable arrived;  // a message arrived or a send completed
    std::deque<SentCall*> sent;
    std::deque<PostedMessage> posted;
    bool alive = true;
};

struct Window {
    std::shared_ptr<const WindowProc> proc;  // shared so a running call survives replacement
    std::shared_ptr<ThreadQueue> owner;
};

// One table of windows per process. One mutex guards the table and every
// queue: message traffic is light, and a single lock keeps the hand-over
// between threads simple to reason about.
struct Registry {
    std::mutex mutex;
    std::unordered_map<HWND, Window> windows;
    HWND lastHandle = 0;
};

// Never destroyed: threads may still retire their queues during process exit.
Registry& TheRegistry()
{
    static Registry* registry = new Registry;
    return *registry;
}

void CompleteLocked(SentCall& call, LRESULT result)
{
    call.result = result;
    call.done = true;
    call.sender->arrived.notify_all();
}

// Ends every pending send to the window (or to any window when window is 0)
// with result 0 and drops posted messages for it.
void DropMessagesLocked(ThreadQueue& queue, HWND window)
{
    for (auto it = queue.sent.begin(); it != queue.sent.end();) {
        if (window == 0 || (*it)->window == window) {
            CompleteLocked(**it, 0);
            it = queue.sent.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = queue.posted.begin(); it != queue.posted.end();)
        it = (window == 0 || it->window == window) ? queue.posted.erase(it) : std::next(it);
}

// When a thread ends, its windows go with it and nobody may wait for it.
void RetireQueue(const std::shared_ptr<ThreadQueue>& queue)
{
    std::vector<std::shared_ptr<const WindowProc>> released;  // freed after unlocking
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    queue->alive = false;
    DropMessagesLocked(*queue, 0);
    for (auto it = registry.windows.begin(); it != registry.windows.end();) {
        if (it->second.owner == queue) {
            released.push_back(std::move(it->second.proc));
            it = registry.windows.erase(it);
        } else {
            ++it;
        }
    }
}

struct QueueHolder {
    std::shared_ptr<ThreadQueue> queue;
    ~QueueHolder()
    {
        if (queue) RetireQueue(queue);
    }
};

thread_local QueueHolder currentQueue;

const std::shared_ptr<ThreadQueue>& MyQueue()
{
    if (!currentQueue.queue) currentQueue.queue = std::make_shared<ThreadQueue>();
    return currentQueue.queue;
}

std::shared_ptr<const WindowProc> ProcOf(HWND window)
{
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto it = registry.windows.find(window);
    return it == registry.windows.end() ? nullptr : it->second.proc;
}

LRESULT CallProc(const std::shared_ptr<const WindowProc>& proc, HWND window, unsigned msg, WPARAM wParam, LPARAM lParam)
{
    return (proc && *proc) ? (*proc)(window, msg, wParam, lParam) : 0;
}

// Runs a call sent by another thread and hands the result back. The sender is
// released even when the procedure throws; the exception stays in this thread.
void Serve(SentCall& call)
{
    LRESULT result = 0;
    try {
        result = CallProc(ProcOf(call.window), call.window, call.msg, call.wParam, call.lParam);
    } catch (...) {
        std::lock_guard<std::mutex> lock(TheRegistry().mutex);
        CompleteLocked(call, 0);
        throw;
    }
    std::lock_guard<std::mutex> lock(TheRegistry().mutex);
    CompleteLocked(call, result);
}

void Dispatch(const PostedMessage& message)
{
    CallProc(ProcOf(message.window), message.window, message.msg, message.wParam, message.lParam);
}

std::chrono::steady_clock::time_point DeadlineAfter(std::chrono::milliseconds timeout)
{
    const auto now = std::chrono::steady_clock::now();
    if (timeout.count() < 0) return now;
    // Far enough to mean "no time-out", near enough to stay clear of overflow.
    constexpr std::chrono::hours never(24 * 365 * 10);
    return now + (timeout > never ? std::chrono::milliseconds(never) : timeout);
}

}  // namespace

HWND CreateWindow(WindowProc proc)
{
    const std::shared_ptr<ThreadQueue>& owner = MyQueue();
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    const HWND window = ++registry.lastHandle;
    registry.windows[window] = Window{std::make_shared<const WindowProc>(std::move(proc)), owner};
    return window;
}

bool DestroyWindow(HWND window)
{
    // The procedure (and whatever it holds) is freed after unlocking: its
    // destructors may call back into the window table.
    std::shared_ptr<const WindowProc> released;
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto it = registry.windows.find(window);
    if (it == registry.windows.end()) return false;
    DropMessagesLocked(*it->second.owner, window);
    released = std::move(it->second.proc);
    registry.windows.erase(it);
    return true;
}

bool IsWindow(HWND window)
{
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    return registry.windows.count(window) != 0;
}

WindowProc SetWindowProc(HWND window, WindowProc proc)
{
    auto replacement = std::make_shared<const WindowProc>(std::move(proc));
    std::shared_ptr<const WindowProc> released;  // freed after unlocking
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto it = registry.windows.find(window);
    if (it == registry.windows.end()) return WindowProc();
    WindowProc previous = *it->second.proc;
    released = std::exchange(it->second.proc, std::move(replacement));
    return previous;
}

LRESULT DefWindowProc(HWND, unsigned, WPARAM, LPARAM) { return 0; }

bool PostMessage(HWND window, unsigned msg, WPARAM wParam, LPARAM lParam)
{
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto it = registry.windows.find(window);
    if (it == registry.windows.end() || !it->second.owner->alive) return false;
    ThreadQueue& owner = *it->second.owner;
    owner.posted.push_back(PostedMessage{window, msg, wParam, lParam});
    owner.arrived.notify_all();
    return true;
}

LRESULT SendMessage(HWND window, unsigned msg, WPARAM wParam, LPARAM lParam)
{
    const std::shared_ptr<ThreadQueue>& me = MyQueue();
    Registry& registry = TheRegistry();
    std::unique_lock<std::mutex> lock(registry.mutex);
    auto it = registry.windows.find(window);
    if (it == registry.windows.end() || !it->second.owner->alive) return 0;
    if (it->second.owner == me) {
        std::shared_ptr<const WindowProc> proc = it->second.proc;
        lock.unlock();
        return CallProc(proc, window, msg, wParam, lParam);
    }
    SentCall call{window, msg, wParam, lParam, 0, false, me};
    ThreadQueue& owner = *it->second.owner;
    owner.sent.push_back(&call);
    owner.arrived.notify_all();
    // Wait for the owner, serving what others send to this thread meanwhile.
    while (!call.done) {
        if (!me->sent.empty()) {
            SentCall* incoming = me->sent.front();
            me->sent.pop_front();
            lock.unlock();
            Serve(*incoming);
            lock.lock();
            continue;
        }
        me->arrived.wait(lock);
    }
    return call.result;
}

bool IsWindowOfCurrentThread(HWND window)
{
    const std::shared_ptr<ThreadQueue>& me = MyQueue();
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto it = registry.windows.find(window);
    return it != registry.windows.end() && it->second.owner == me;
}

bool ProcessOneMessage()
{
    const std::shared_ptr<ThreadQueue>& me = MyQueue();
    std::unique_lock<std::mutex> lock(TheRegistry().mutex);
    if (!me->sent.empty()) {
        SentCall* call = me->sent.front();
        me->sent.pop_front();
        lock.unlock();
        Serve(*call);
        return true;
    }
    if (!me->posted.empty()) {
        const PostedMessage message = me->posted.front();
        me->posted.pop_front();
        lock.unlock();
        Dispatch(message);
        return true;
    }
    return false;
}

int ProcessMessages()
{
    int handled = 0;
    while (ProcessOneMessage()) ++handled;
    return handled;
}

int ProcessSentMessages()
{
    const std::shared_ptr<ThreadQueue>& me = MyQueue();
    int handled = 0;
    std::unique_lock<std::mutex> lock(TheRegistry().mutex);
    while (!me->sent.empty()) {
        SentCall* call = me->sent.front();
        me->sent.pop_front();
        lock.unlock();
        Serve(*call);
        ++handled;
        lock.lock();
    }
    return handled;
}

bool ProcessMessagesUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    // done() may depend on other threads that do not wake this one: look again
    // at least this often.
    constexpr std::chrono::milliseconds recheck(5);
    const auto deadline = DeadlineAfter(timeout);
    while (!done()) {
        if (ProcessOneMessage()) continue;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return done();
        const auto wakeAt = (deadline - now > recheck) ? now + recheck : deadline;
        const std::shared_ptr<ThreadQueue>& me = MyQueue();
        std::unique_lock<std::mutex> lock(TheRegistry().mutex);
        me->arrived.wait_until(lock, wakeAt, [&] { return !me->sent.empty() || !me->posted.empty(); });
    }
    return true;
}

bool WaitForMessage(std::chrono::milliseconds timeout)
{
    const std::shared_ptr<ThreadQueue>& me = MyQueue();
    std::unique_lock<std::mutex> lock(TheRegistry().mutex);
    return me->arrived.wait_until(lock, DeadlineAfter(timeout),
                                  [&] { return !me->sent.empty() || !me->posted.empty(); });
}

bool WaitForSentMessage(std::chrono::milliseconds timeout)
{
    const std::shared_ptr<ThreadQueue>& me = MyQueue();
    std::unique_lock<std::mutex> lock(TheRegistry().mutex);
    return me->arrived.wait_until(lock, DeadlineAfter(timeout), [&] { return !me->sent.empty(); });
}

}  // namespace plat
