#pragma once
// The codes of the message traffic between the host program, the module's
// hidden window, the engine manager, its task lists, the tasks, the engines
// and the progress library. A code is the Code word of a TSObjectMessage
// block; some codes travel as window message numbers as well. The host
// program and the progress library are built apart from the module, so these
// values are an interface: never renumber them.

#include <cstdint>

// ---------------------------------------------------------------------------
// Carriers: the window messages that bring a block to the hidden window.
inline constexpr std::intptr_t ME_OBJECT_POST = 2025;       // posted block, the sender keeps it
inline constexpr std::intptr_t ME_OBJECT_POST_FREE = 2026;  // posted block, the receiver frees it
inline constexpr std::intptr_t ME_OBJECT_SEND = 2027;       // the object model's sent carrier
// A code in lParam and a word in wParam, no block (the progress window's
// requests to the hidden window).
inline constexpr std::intptr_t ME_SHORT_MESSAGE = 90001;

// A block whose LParam holds the named sub-managers of a manager.
inline constexpr std::intptr_t ME_SUB_MANAGERS = 30022;

// ---------------------------------------------------------------------------
// Task codes: requests of the host to the module and the manager, and of the
// manager and the parent tasks to a task.
inline constexpr std::intptr_t ME_TASK_RUN = 50001;
inline constexpr std::intptr_t ME_TASK_CREATE = 50002;
inline constexpr std::intptr_t ME_TASK_TERMINATE = 50003;
inline constexpr std::intptr_t ME_CREATE_NEWTASK = 50005;
inline constexpr std::intptr_t ME_DISTROY_TASK = 50006;
// A task has ended; also the one window message the module posts to the host.
inline constexpr std::intptr_t ME_TASK_FINISHED = 50007;
// Requests about a running task, the task in WParam.
inline constexpr std::intptr_t ME_TASK_SUSPEND = 50020;
inline constexpr std::intptr_t ME_TASK_CONNECTED = 50021;
inline constexpr std::intptr_t ME_TASK_DISCONNECTED = 50022;
inline constexpr std::intptr_t ME_TASK_RESUME = 50026;
inline constexpr std::intptr_t ME_TASK_CANCEL = 50028;
inline constexpr std::intptr_t ME_TASK_DYNAMICSHOW_ON = 50029;
inline constexpr std::intptr_t ME_TASK_FINISH_HDW = 50030;
inline constexpr std::intptr_t ME_TASK_DYNAMICSHOW_OFF = 50036;

// The task requests the manager passes on to the task in WParam: the whole
// range from ME_TASK_SUSPEND to ME_TASK_DYNAMICSHOW_OFF, the codes in between
// that no task handles included.
inline bool IsTaskRequestCode(std::intptr_t code) { return code >= ME_TASK_SUSPEND && code <= ME_TASK_DYNAMICSHOW_OFF; }

// ---------------------------------------------------------------------------
// Task-list codes. Each list takes only its own group; the *_SET_HOST code of
// a group is that list's first message code.
inline constexpr std::intptr_t ME_SUSPENDED_SET_HOST = 50040;
inline constexpr std::intptr_t ME_SUSPENDED_ADD = 50041;
inline constexpr std::intptr_t ME_SUSPENDED_TO_RUN = 50042;
inline constexpr std::intptr_t ME_SUSPENDED_POP = 50043;
inline constexpr std::intptr_t ME_SUSPENDED_POP2 = 50044;
inline constexpr std::intptr_t ME_SUSPENDED_ADD2 = 50045;
inline constexpr std::intptr_t ME_SUSPENDED_EMPTY = 50046;

inline constexpr std::intptr_t ME_WAITING_SET_HOST = 50050;
inline constexpr std::intptr_t ME_WAITING_ADD = 50051;
inline constexpr std::intptr_t ME_WAITING_TO_RUN = 50052;
inline constexpr std::intptr_t ME_WAITING_POP = 50053;
inline constexpr std::intptr_t ME_WAITING_TO_AVAILABLE = 50054;
inline constexpr std::intptr_t ME_WAITING_ADD2 = 50055;
inline constexpr std::intptr_t ME_WAITING_EMPTY = 50056;

inline constexpr std::intptr_t ME_AVAILABLE_SET_HOST = 50060;
// Also posted to the hidden window as itself (not through ME_OBJECT_POST).
inline constexpr std::intptr_t ME_AVAILABLE_ADD = 50061;
inline constexpr std::intptr_t ME_AVAILABLE_TO_RUN = 50062;
inline constexpr std::intptr_t ME_AVAILABLE_FIND = 50063;
inline constexpr std::intptr_t ME_AVAILABLE_TO_SUSPENDED = 50064;
inline constexpr std::intptr_t ME_AVAILABLE_ADD2 = 50065;
inline constexpr std::intptr_t ME_AVAILABLE_NONE = 50066;

// ---------------------------------------------------------------------------
// Progress codes (always sent, never posted).
inline constexpr std::intptr_t ME_TASK_CAPTION = 90011;      // LParam: caption text
inline constexpr std::intptr_t ME_PROGRESS_CLOSE = 90014;    // the user closed the progress window
inline constexpr std::intptr_t ME_PROGRESS_SHOW = 90015;     // LParam: number of progress items
inline constexpr std::intptr_t ME_PROGRESS_STEP = 90016;     // LParam: percent of the running step
inline constexpr std::intptr_t ME_PROGRESS_DONE = 90017;     // LParam: live-display flag
inline constexpr std::intptr_t ME_PROGRESS_ITEM = 90029;     // LParam: item index or value
inline constexpr std::intptr_t ME_PROGRESS_CAPTION = 90032;  // LParam: form caption text
inline constexpr std::intptr_t ME_PROGRESS_HIDE = 90040;
// Window message that closes the information box (no block).
inline constexpr std::intptr_t ME_INFORMATION_CLOSE = 90041;

// ---------------------------------------------------------------------------
// Field-view codes of the live display (always sent). The whole range from
// ME_DYNAMICSHOW_START to 3122 is routed alike.
inline constexpr std::intptr_t ME_DYNAMICSHOW_START = 3025;
inline constexpr std::intptr_t ME_DYNAMICSHOW_RANGE1 = 3027;
inline constexpr std::intptr_t ME_DYNAMICSHOW_RANGE2 = 3028;
inline constexpr std::intptr_t ME_DYNAMICSHOW_LINE = 3030;
inline constexpr std::intptr_t ME_DYNAMICSHOW_REAL = 3037;
inline constexpr std::intptr_t ME_DYNAMICSHOW_IMAGE = 3038;
inline constexpr std::intptr_t ME_DYNAMICSHOW_END = 3040;
inline constexpr std::intptr_t ME_DYNAMICSHOW_SIZE = 3041;
inline constexpr std::intptr_t ME_DYNAMICSHOW_AXIS2 = 3042;
inline constexpr std::intptr_t ME_DYNAMICSHOW_AXIS1 = 3043;
inline constexpr std::intptr_t ME_DYNAMICSHOW_SIZE2 = 3044;
inline constexpr std::intptr_t ME_DYNAMICSHOW_LINES = 3045;

// The report codes that climb the task chain unchanged and travel to the
// hidden window as sent messages: field views (3025 to 3122) and progress
// (90010 to 90040).
inline bool IsFieldViewCode(std::intptr_t code) { return code >= ME_DYNAMICSHOW_START && code <= 3122; }
inline bool IsProgressCode(std::intptr_t code) { return code >= 90010 && code <= ME_PROGRESS_HIDE; }
inline bool IsReportCode(std::intptr_t code) { return IsFieldViewCode(code) || IsProgressCode(code); }
