#pragma once
// Message boxes. The host is headless: a box never waits for a user. Its text
// goes to the process's message-box sink, which by default prints it on
// standard error; the log and tests install their own sink.
//
// A box raised on a worker thread is handed to the user-interface thread by a
// sent message (the worker waits until it has been shown), so a sink is only
// ever called on the user-interface thread while one is registered. With no
// user-interface thread registered the sink is called in the raising thread.
// Calls of the sink are serialised.
#include <functional>
#include <string>

namespace plat {

// Button sets and icons of a box (the usual flag values; icons are ignored).
enum : unsigned {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_ABORTRETRYIGNORE = 0x2,
    MB_YESNOCANCEL = 0x3,
    MB_YESNO = 0x4,
    MB_RETRYCANCEL = 0x5,
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONWARNING = 0x30,
    MB_ICONINFORMATION = 0x40,
};

// Answers of a box.
enum : int { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };

struct MessageBoxRequest {
    std::string text;
    std::string caption;
    unsigned flags = MB_OK;
    // The item of a run the box was raised for (see TMessageItem); empty
    // when it was raised outside any.
    std::string item;
};

// Receives every box. Must not raise a box itself from another thread.
using MessageBoxSink = std::function<void(const MessageBoxRequest&)>;

// Installs a sink and returns the previous one. An empty sink restores the
// default (standard error).
MessageBoxSink SetMessageBoxSink(MessageBoxSink sink);

// The default sink: writes "caption: text" (or the text alone) on standard
// error, one line per line of text.
void DefaultMessageBoxSink(const MessageBoxRequest& request);

// Shows a box through the sink and returns the affirmative answer of its
// button set: IDYES for the yes/no sets, IDABORT for abort/retry/ignore,
// IDRETRY for retry/cancel, IDOK otherwise.
int MessageBox(const std::string& text, const std::string& caption = "", unsigned flags = MB_OK);

// A simple box with the text and an OK button (empty caption).
void ShowMessage(const std::string& text);

// The item of a run (a system, circuit or device, named by a key unique in
// its project) whose work the calling thread does while the scope lives:
// every box raised on the thread meanwhile carries the key, so that a sink
// can tell which item showed it. Scopes nest; the innermost names the item.
class TMessageItem {
public:
    explicit TMessageItem(std::string key);
    ~TMessageItem();
    TMessageItem(const TMessageItem&) = delete;
    TMessageItem& operator=(const TMessageItem&) = delete;

private:
    std::string outer_;
};

// Makes the calling thread the user-interface thread: boxes raised on other
// threads are sent to it. The thread must pump messages (any pump call of
// Messages.h, or a cross-thread SendMessage, or TThread::WaitFor) while
// workers may raise boxes. Replaces an earlier registration.
void RegisterUIThread();

// Ends the registration made by the calling thread (no-op otherwise); later
// boxes call the sink in the raising thread.
void UnregisterUIThread();

// Whether a user-interface thread is registered and it is the calling thread.
bool IsUIThread();

}  // namespace plat
