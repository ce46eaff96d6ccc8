#include "platform/MessageBox.h"

#include "platform/Messages.h"

#include <cstdio>
#include <mutex>
#include <thread>
#include <utility>

namespace plat {

namespace {

// Private message of the user-interface thread's box window; lParam is the
// address of the MessageBoxRequest, the result 1 when the box was shown.
constexpr unsigned kShowBoxMessage = 0x7F01;

struct BoxState {
    std::mutex mutex;  // guards the fields below
    MessageBoxSink sink;
    HWND uiWindow = 0;
    std::thread::id uiThread;
    std::recursive_mutex showing;  // one box at a time, like modal boxes
};

// The key of the item the thread works on (TMessageItem).
thread_local std::string tItem;

BoxState& TheBoxState()
{
    static BoxState* state = new BoxState;  // outlives every thread at exit
    return *state;
}

void CallSink(const MessageBoxRequest& request)
{
    BoxState& state = TheBoxState();
    std::lock_guard<std::recursive_mutex> showing(state.showing);
    MessageBoxSink sink;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        sink = state.sink;
    }
    if (sink)
        sink(request);
    else
        DefaultMessageBoxSink(request);
}

int AffirmativeAnswer(unsigned flags)
{
    switch (flags & 0xF) {
    case MB_YESNO:
    case MB_YESNOCANCEL: return IDYES;
    case MB_ABORTRETRYIGNORE: return IDABORT;
    case MB_RETRYCANCEL: return IDRETRY;
    default: return IDOK;
    }
}

LRESULT BoxWindowProc(HWND window, unsigned msg, WPARAM wParam, LPARAM lParam)
{
    if (msg != kShowBoxMessage || lParam == 0) return DefWindowProc(window, msg, wParam, lParam);
    CallSink(*reinterpret_cast<const MessageBoxRequest*>(lParam));
    return 1;
}

}  // namespace

MessageBoxSink SetMessageBoxSink(MessageBoxSink sink)
{
    BoxState& state = TheBoxState();
    std::lock_guard<std::mutex> lock(state.mutex);
    MessageBoxSink previous = std::move(state.sink);
    state.sink = std::move(sink);
    if (!previous) previous = DefaultMessageBoxSink;
    return previous;
}

void DefaultMessageBoxSink(const MessageBoxRequest& request)
{
    // Line breaks of the box ("\r", "\r\n") become plain new lines on a terminal.
    std::string text;
    for (size_t i = 0; i < request.text.size(); ++i) {
        const char c = request.text[i];
        if (c == '\r') {
            text += '\n';
            if (i + 1 < request.text.size() && request.text[i + 1] == '\n') ++i;
        } else {
            text += c;
        }
    }
    const std::string line = request.caption.empty() ? text : request.caption + ": " + text;
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

int MessageBox(const std::string& text, const std::string& caption, unsigned flags)
{
    const MessageBoxRequest request{text, caption, flags, tItem};
    HWND uiWindow = 0;
    bool onUIThread = false;
    {
        BoxState& state = TheBoxState();
        std::lock_guard<std::mutex> lock(state.mutex);
        uiWindow = state.uiWindow;
        onUIThread = state.uiThread == std::this_thread::get_id();
    }
    // From a worker the box is shown by the user-interface thread while the
    // worker waits; if that thread has gone (send gives 0), show it here.
    const bool shownByUI = uiWindow != 0 && !onUIThread &&
                           SendMessage(uiWindow, kShowBoxMessage, 0, reinterpret_cast<LPARAM>(&request)) == 1;
    if (!shownByUI) CallSink(request);
    return AffirmativeAnswer(flags);
}

void ShowMessage(const std::string& text) { MessageBox(text, "", MB_OK); }

TMessageItem::TMessageItem(std::string key) : outer_(std::exchange(tItem, std::move(key))) {}

TMessageItem::~TMessageItem() { tItem = std::move(outer_); }

void RegisterUIThread()
{
    const HWND window = CreateWindow(BoxWindowProc);
    HWND previous = 0;
    {
        BoxState& state = TheBoxState();
        std::lock_guard<std::mutex> lock(state.mutex);
        previous = state.uiWindow;
        state.uiWindow = window;
        state.uiThread = std::this_thread::get_id();
    }
    if (previous) DestroyWindow(previous);
}

void UnregisterUIThread()
{
    HWND window = 0;
    {
        BoxState& state = TheBoxState();
        std::lock_guard<std::mutex> lock(state.mutex);
        if (state.uiThread != std::this_thread::get_id()) return;
        window = state.uiWindow;
        state.uiWindow = 0;
        state.uiThread = std::thread::id();
    }
    DestroyWindow(window);
}

bool IsUIThread()
{
    BoxState& state = TheBoxState();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.uiWindow != 0 && state.uiThread == std::this_thread::get_id();
}

}  // namespace plat
