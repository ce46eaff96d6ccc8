#pragma once
// One engine manager per EM handle: admits project tasks (at most six run at
// once; further requests wait and start when a running task ends), reads an
// admitted project in the user-interface thread, starts its task, forwards
// control requests to it and deletes it when its worker has reported its end.

#include <list>
#include <memory>
#include <string>

#include "host/CBaseClass.h"

class TCEngineTask;
class TCProjectTask;
class TCTaskWaitingList;
class TCTaskSuspendedList;
class TCTaskAvailableList;

inline constexpr int MaxRunningTasks = 6;
inline constexpr const char* ProjectTaskLookupName = "PROJECT_TASK";

class TCEngineManager : public TCBaseClass {
    VYR_CLASS(TCEngineManager, TCBaseClass)

public:
    TCEngineManager();
    ~TCEngineManager() override;

    void SetHostWindow(plat::HWND window);
    // Index of the task among the manager's items; -1 when absent. Compares
    // addresses only: the pointer may be stale or foreign.
    int FindTask(std::intptr_t task) const;
    bool DoPerform(TCObject*& sender, TSObjectMessage& message) override;
    bool CreateTask(TCObject* sender, const TSObjectMessage& block);
    // Deletes the task when it is one of the manager's items.
    void MoveTaskToAvList(TCEngineTask* task);
    void RunFromList(std::intptr_t code, std::intptr_t wparam, std::intptr_t lparam, std::intptr_t result,
                     std::intptr_t extra);

    // Cancels every running task (and releases suspended workers at their
    // next check); the hidden window does this before it goes away.
    void CancelAllTasks();
    // Waits for every worker to end.
    void JoinAllTasks();

    // The reports of ended tasks (ME_TASK_TERMINATE) posted to the hidden window and not
    // yet handled by it; each keeps its own text until the window is done.
    struct TTerminateReport {
        TSObjectMessage Block{};
        std::string Text;
    };
    // The window has handled the report posted with this block.
    void ReportDelivered(const TSObjectMessage* block);
    int PendingReports() const { return static_cast<int>(Reports.size()); }
    int WaitingCount() const;

    int RunningCount = 0;
    std::string Message;
    const std::unique_ptr<TCTaskWaitingList> WaitingList;
    const std::unique_ptr<TCTaskSuspendedList> SuspendedList;
    const std::unique_ptr<TCTaskAvailableList> AvailableList;

private:
    // Takes a slot, reads the project and starts the task; on failure the
    // task is freed and the slot given back.
    bool StartTask(TCProjectTask* task, const std::string& path);
    // Posts ME_TASK_TERMINATE to the hidden window with its own copy of the text (each
    // report keeps its text, so quick reports cannot overwrite each other);
    // no text (LParam 1) when text is none.
    void ReportTerminate(const std::string* text);
    void ReportEnd(TCProjectTask* task);
    // Starts a request that waited (its path kept as its end text); a request
    // that cannot start is reported ended with an empty text.
    void StartWaitedTask(TCProjectTask* task);
    // Starts waiting requests while slots are free.
    void StartWaitingTasks();

    bool dataEngineReference_ = false;
    std::list<TTerminateReport> Reports;
};
