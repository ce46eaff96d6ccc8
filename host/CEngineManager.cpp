/*
 * Admits project tasks, runs at most MaxRunningTasks of them at once and frees each one when its
 * worker is done. Requests arrive as message blocks in DoPerform: a run request goes through
 * CreateTask, which either starts the task with StartTask or parks it in WaitingList when no slot
 * is free. A finished task comes back as ME_TASK_FINISHED; ReportEnd then deletes it, posts its
 * end text to the host window and starts waiting requests. RunningCount is the shared state that
 * ties these paths together, so a path that takes a slot must have a matching one that gives it
 * back.
 */
#include "host/CEngineManager.h"

#include "datamodel/CProjectData.h"
#include "host/CEMUtil.h"
#include "host/CEngineTaskMaker.h"
#include "host/CProjectTask.h"
#include "host/CTaskAvailableList.h"
#include "host/CTaskSuspendedList.h"
#include "host/CTaskWaitingList.h"
#include "host/InformationForm.h"
#include "platform/MessageBox.h"
#include "platform/SignalPoint.h"
#include "runtime/CObjectEvents.h"
#include "runtime/VYRLog.h"

TCEngineManager::TCEngineManager()
    : WaitingList(std::make_unique<TCTaskWaitingList>()),
      SuspendedList(std::make_unique<TCTaskSuspendedList>()),
      AvailableList(std::make_unique<TCTaskAvailableList>())
{
    MinMessage = 50000;
    MaxMessage = 59999;
    Errors = TASEngineErrors;
    // Each list takes the manager as its host (the first code of its block).
    TCObject* self = this;
    for (auto [list, setHost] : {std::pair<TCTaskList*, std::intptr_t>{WaitingList.get(), ME_WAITING_SET_HOST},
                                 {SuspendedList.get(), ME_SUSPENDED_SET_HOST},
                                 {AvailableList.get(), ME_AVAILABLE_SET_HOST}}) {
        TSObjectMessage host{setHost, 0, 0, 0, 0};
        list->Perform(self, host);
    }
    // The result is kept so that the destructor unloads the data engine only when this load
    // succeeded.
    dataEngineReference_ = TCEMUtil::LoadDataEngine();
}

TCEngineManager::~TCEngineManager()
{
    // The order matters: workers are told to stop, then waited for, and only then are the task
    // objects they run on deleted.
    CancelAllTasks();
    JoinAllTasks();
    ClearItems();  // the project tasks, joined above
    if (dataEngineReference_) TCEMUtil::UnloadDataEngine();
}

void TCEngineManager::CancelAllTasks()
{
    // Every task is cancelled before JoinAllTasks waits for the first, so the workers can wind
    // down side by side instead of one after another.
    for (int i = 0; i < GetCObjectItemCount(); ++i)
        if (auto* task = dynamic_cast<TCProjectTask*>(GetCObjectItem(i))) task->SetCancel(true);
}

void TCEngineManager::JoinAllTasks()
{
    for (int i = 0; i < GetCObjectItemCount(); ++i)
        if (auto* task = dynamic_cast<TCProjectTask*>(GetCObjectItem(i))) task->StopAndJoin();
}

// The window is handed to the three lists as well. Tasks copy HostWindow when they are queued or
// started, so a change made here does not reach a task that is already running.
void TCEngineManager::SetHostWindow(plat::HWND window)
{
    HostWindow = window;
    WaitingList->HostWindow = window;
    SuspendedList->HostWindow = window;
    AvailableList->HostWindow = window;
}

// Walks the items and compares addresses without dereferencing the argument, so a stale pointer
// gives -1 rather than a crash.
int TCEngineManager::FindTask(std::intptr_t task) const
{
    if (task == 0) return -1;
    for (int i = 0; i < GetCObjectItemCount(); ++i)
        if (reinterpret_cast<std::intptr_t>(GetCObjectItem(i)) == task) return i;
    return -1;
}

int TCEngineManager::WaitingCount() const { return WaitingList->TaskCount(); }

bool TCEngineManager::DoPerform(TCObject*& sender, TSObjectMessage& message)
{
    const std::intptr_t code = message.Code;
    const auto senderWord = reinterpret_cast<std::intptr_t>(sender);
    const bool fromList = sender != nullptr && (sender == WaitingList.get() || sender == SuspendedList.get() ||
                                                sender == AvailableList.get());
    switch (code) {
    case ME_TASK_RUN:
        WriteLogLine("ME_TASK_RUN");
        if (!CreateTask(sender, message)) ReportTerminate(&Message);
        return true;
    case ME_TASK_FINISHED: {
        // The address is looked up before the cast below, because dynamic_cast reads the object
        // and the sender may already have been deleted.
        WriteLogLine("ME_TASK_FINISHED");
        // Only the end a task's own worker has posted deletes it.
        if (FindTask(senderWord) < 0) return false;
        auto* task = dynamic_cast<TCProjectTask*>(sender);
        if (task == nullptr || !task->EndPosted()) return false;
        ReportEnd(task);
        return true;
    }
    case ME_SUSPENDED_TO_RUN:
    case ME_WAITING_TO_RUN:
    case ME_AVAILABLE_TO_RUN:
        WriteLogLine("ME_SUSPENDED_TO_RUN, ME_WAITING_TO_RUN, ME_AVAILABLE_TO_RUN");
        if (fromList) RunFromList(code, message.WParam, message.LParam, message.Result, message.Extra);
        return true;
    case ME_WAITING_TO_AVAILABLE:
        if (fromList) {
            message.Code = ME_AVAILABLE_ADD2;
            AvailableList->Perform(sender, message);
        }
        return true;
    case ME_AVAILABLE_TO_SUSPENDED:
        if (fromList) {
            message.Code = ME_SUSPENDED_ADD2;
            WaitingList->Perform(sender, message);
        }
        return true;
    default: break;
    }
    // Control requests carry the address of their task in WParam. A request for a task that is no
    // longer an item is dropped, yet still answered as handled.
    if (IsTaskRequestCode(code)) {
        const int index = FindTask(message.WParam);
        if (index >= 0) {
            auto* task = dynamic_cast<TCObject*>(GetCObjectItem(index));
            TCObject* self = this;
            if (task != nullptr) task->Perform(self, message);
        }
        return true;
    }
    return false;
}

bool TCEngineManager::CreateTask(TCObject*, const TSObjectMessage& block)
{
    Message.clear();
    TCProjectTask* task = nullptr;
    TSObjectMessage ask{ME_AVAILABLE_TO_RUN, 0, reinterpret_cast<std::intptr_t>(ProjectTaskLookupName), 0, 0};
    TCObject* self = this;
    // The list answers through the block: a task it can offer comes back in Result. Otherwise the
    // task maker builds a new one.
    if (AvailableList->Perform(self, ask)) task = dynamic_cast<TCProjectTask*>(reinterpret_cast<TCObject*>(ask.Result));
    if (task == nullptr) task = dynamic_cast<TCProjectTask*>(TCEngineTaskMaker::CreateTask(tkProjectTask));
    if (task == nullptr) return false;

    const std::string path = TCEMUtil::ProjectPathOf(block);
    // With six tasks running, a seventh request is queued here. It returns true because the
    // request is accepted, so the caller reports no end for it.
    if (RunningCount >= MaxRunningTasks) {
        // The request keeps its path and window, and starts when a slot frees.
        task->EndText = path;
        task->HostWindow = HostWindow;
        TSObjectMessage wait{ME_WAITING_ADD, reinterpret_cast<std::intptr_t>(task), 0, 0, 0};
        WaitingList->Perform(self, wait);
        return true;
    }
    return StartTask(task, path);
}

// Needs a path that does not refer to the task's own EndText, which is cleared before the path is
// read.
bool TCEngineManager::StartTask(TCProjectTask* task, const std::string& path)
{
    task->SetParent(this);
    task->HostWindow = HostWindow;
    task->EndText.clear();
    // The slot is taken before the read: the reading box serves messages, and
    // an end report handled meanwhile starts waiting requests only into the
    // slots that are really free.
    ++RunningCount;

    TCProjectData* data = nullptr;
    {
        TFormInformation box;
        box.Show();
        plat::ProcessMessages();
        plat::SignalPoint("reading");
        try {
            data = TCEMUtil::GetProjectData(
                TSObjectMessage{ME_TASK_RUN, 0, reinterpret_cast<std::intptr_t>(path.c_str()), 0, 0});
        } catch (const std::exception& error) {
            // The exception's own text often names the very value at fault.
            plat::ShowMessage(std::string("There are some errors in reading data when creating task\n") + error.what());
            data = nullptr;
        } catch (...) {
            plat::ShowMessage("There are some errors in reading data when creating task");
            data = nullptr;
        }
        // Both handlers above swallow the exception, so this line is reached and the box closed
        // whether or not the read succeeded.
        plat::SendMessage(box.Handle(), ME_INFORMATION_CLOSE, 0, 0);
    }
    // Also covers a read that returned null without throwing; in that case no error box has been
    // shown.
    if (data == nullptr) {
        // A task that cannot start is not kept, nor its slot.
        DeleteItem(task);
        --RunningCount;
        return false;
    }
    task->SetData(data);
    TCObject* self = this;
    TSObjectMessage run{ME_TASK_RUN, 0, 0, 0, 0};
    task->Perform(self, run);
    return true;
}

void TCEngineManager::ReportTerminate(const std::string* text)
{
    // The posted message carries the address of this record's block, and the block points into its
    // text. A std::list keeps both in place while other reports are added or erased.
    TTerminateReport& report = Reports.emplace_back();
    if (text != nullptr) report.Text = *text;
    report.Block = TSObjectMessage{ME_TASK_TERMINATE, reinterpret_cast<std::intptr_t>(this),
                                   text != nullptr ? reinterpret_cast<std::intptr_t>(report.Text.c_str()) : 1, 0, 0};
    Notice = report.Block;
    // A report that could not be posted will never be acknowledged through ReportDelivered, so it
    // is removed at once.
    if (HostWindow == 0 || !plat::PostMessage(HostWindow, ME_OBJECT_POST, reinterpret_cast<plat::WPARAM>(this),
                                              reinterpret_cast<plat::LPARAM>(&report.Block)))
        Reports.pop_back();
}

void TCEngineManager::ReportDelivered(const TSObjectMessage* block)
{
    // Matches by the block's address, not its contents. The erase destroys the block passed in, so
    // the loop ends there; an unknown block is ignored.
    for (auto it = Reports.begin(); it != Reports.end(); ++it)
        if (&it->Block == block) {
            Reports.erase(it);
            return;
        }
}

void TCEngineManager::ReportEnd(TCProjectTask* task)
{
    // The text and the write-back result are read first, since MoveTaskToAvList deletes the task.
    // Waiting requests come last, once the slot is free and the report has its own copy of
    // Message, which a failed start clears.
    Message = task->EndText;
    const bool failed = task->WriteBackFailed();
    MoveTaskToAvList(task);
    // A run whose results could not be written back ends without text.
    ReportTerminate(failed ? nullptr : &Message);
    StartWaitingTasks();
}

void TCEngineManager::StartWaitingTasks()
{
    // Both conditions are tested again after each start. With five running and two waiting, the
    // first start brings the count to six and the second request stays queued; if the first fails,
    // the count returns to five and the second is tried.
    while (RunningCount < MaxRunningTasks && WaitingCount() > 0) {
        auto* task = dynamic_cast<TCProjectTask*>(WaitingList->PopFirstTask());
        if (task != nullptr) StartWaitedTask(task);
    }
}

void TCEngineManager::StartWaitedTask(TCProjectTask* task)
{
    const std::string path = task->EndText;  // StartTask clears the end text
    if (StartTask(task, path)) return;
    Message.clear();
    ReportTerminate(&Message);
}

void TCEngineManager::MoveTaskToAvList(TCEngineTask* task)
{
    // Keeps a second call for the same task from deleting it again and lowering RunningCount
    // twice.
    if (FindTask(reinterpret_cast<std::intptr_t>(task)) < 0) return;
    DeleteItem(task);
    --RunningCount;
}

void TCEngineManager::RunFromList(std::intptr_t code, std::intptr_t wparam, std::intptr_t lparam, std::intptr_t result,
                                  std::intptr_t extra)
{
    // The lists pass the task's address in the result word; a null or an object of another type is
    // ignored.
    auto* task = dynamic_cast<TCProjectTask*>(reinterpret_cast<TCObject*>(result));
    if (task == nullptr) return;
    TCObject* self = this;
    switch (code) {
    case ME_SUSPENDED_TO_RUN: {
        task->SetParent(this);
        TSObjectMessage run{ME_TASK_RUN, wparam, lparam, result, extra};
        task->Perform(self, run);
        ++RunningCount;
        break;
    }
    case ME_WAITING_TO_RUN: StartWaitedTask(task); break;
    case ME_AVAILABLE_TO_RUN: {
        TSObjectMessage create{ME_TASK_CREATE, wparam, lparam, result, extra};
        task->Perform(self, create);
        TSObjectMessage run{ME_TASK_RUN, wparam, lparam, result, extra};
        task->Perform(self, run);
        break;
    }
    default: break;
    }
}
