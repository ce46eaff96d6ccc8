#pragma once
// Windows and message queues: the handle table, per-thread queues, posting,
// sending across threads and the message pump.
//
// Every window belongs to the thread that created it. Messages posted to a
// window wait in the owner thread's queue until that thread pumps; a message
// sent from another thread blocks the sender until the owner has handled it.
// While a thread waits in such a send it still serves messages sent to its own
// windows, so two threads sending to each other do not deadlock.
#include <chrono>
#include <cstdint>
#include <functional>

namespace plat {

// Handles and message words are pointer-sized.
using HWND = intptr_t;
using WPARAM = intptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

// A window procedure: (window, message, wParam, lParam) -> result.
using WindowProc = std::function<LRESULT(HWND, unsigned, WPARAM, LPARAM)>;

// Creates a window owned by the calling thread. Handles are never 0 and never
// reused, so a stale handle is always recognised as unknown.
HWND CreateWindow(WindowProc proc);

// Destroys the window: pending sends to it return 0 to their senders at once,
// messages posted to it and not yet handled are dropped. Unknown handle: false.
bool DestroyWindow(HWND window);

// Whether the handle names a live window.
bool IsWindow(HWND window);

// Replaces the window procedure and returns the previous one (empty for an
// unknown handle, which is left alone). Used to hook a window's procedure.
WindowProc SetWindowProc(HWND window, WindowProc proc);

// The window procedure of last resort: handles nothing, returns 0.
LRESULT DefWindowProc(HWND window, unsigned msg, WPARAM wParam, LPARAM lParam);

// Queues a copy of the message for the window's owner (FIFO per thread).
// False for an unknown or destroyed window.
bool PostMessage(HWND window, unsigned msg, WPARAM wParam, LPARAM lParam);

// Calls the window procedure and returns its result. From the owning thread
// the procedure is called directly; from another thread the call is queued for
// the owner and the caller blocks until it has been handled. An unknown window,
// a window destroyed before or while the caller waits, or an owner thread that
// has ended gives 0 without blocking further.
LRESULT SendMessage(HWND window, unsigned msg, WPARAM wParam, LPARAM lParam);

// Whether the calling thread is the owner of the window.
bool IsWindowOfCurrentThread(HWND window);

// Handles one pending message of the calling thread, sent messages before
// posted ones. Returns whether a message was handled. Never blocks.
bool ProcessOneMessage();

// Handles every message pending for the calling thread (also those that arrive
// while doing so) and returns how many were handled. Never blocks.
int ProcessMessages();

// Handles the calling thread's messages until done() is true or the time-out
// has passed, sleeping while nothing is pending. done() is checked before each
// message and at least every few milliseconds. Returns done().
bool ProcessMessagesUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// Handles only the messages sent (not posted) to the calling thread's windows.
// Returns how many were handled. Used by waits that must not block senders.
int ProcessSentMessages();

// Waits up to the time-out for a message (sent or posted) to arrive for the
// calling thread, without handling it. Returns whether one is pending.
bool WaitForMessage(std::chrono::milliseconds timeout);

// As WaitForMessage, for sent messages only.
bool WaitForSentMessage(std::chrono::milliseconds timeout);

}  // namespace plat
