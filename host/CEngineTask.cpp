/*
 * Runs a chain of tasks in which a task owns at most one child task and one engine at a time.
 * Requests travel down: a flag set on a task is passed to its child and, except for Connected, to
 * the engines. Reports travel up, from parent to parent, through PassToParent. For an item,
 * StartChild makes and links the child, RunChild runs it and joins its result node to this task's,
 * and ReleaseChild unhooks the node and takes over a failure. TaskLock guards the swaps of child
 * and engine against flags set meanwhile.
 */
#include "host/CEngineTask.h"

#include <cstdint>
#include <filesystem>
#include <string>

#include "datamodel/CBaseStructure.h"
#include "datamodel/COutputData.h"
#include "host/CEMUtilResults.h"
#include "host/CEngine.h"
#include "host/CEngineTaskMaker.h"
#include "platform/MessageBox.h"
#include "platform/Thread.h"
#include "runtime/CObjectEvents.h"
#include "runtime/VYRLog.h"

TCEngineTask::TCEngineTask()
{
    MinMessage = 50000;
    MaxMessage = 59999;
    Errors = TASEngineErrors;
}

TCEngineTask::~TCEngineTask()
{
    std::lock_guard<std::recursive_mutex> lock(TaskLock);
    delete ChildTask;
    ChildTask = nullptr;
    delete Engine;
    Engine = nullptr;
}

TCBaseStructure* TCEngineTask::SetData(TCBaseStructure* node)
{
    Data = node;
    return node;
}

TCOutputData* TCEngineTask::SetOutputData(TCOutputData* node)
{
    Output = node;
    return node;
}

bool TCEngineTask::DoPerform(TCObject*&, TSObjectMessage&) { return false; }

// A null taskFlag leaves the tasks' own flags alone, yet the call still goes down the whole chain
// to reach each engine. engineFlag has no such option and must not be null. The lock is held
// during the descent, so no child or engine is freed under it.
void TCEngineTask::SetChainFlag(TaskFlag taskFlag, EngineFlag engineFlag, bool withSubEngines, bool flag)
{
    std::lock_guard<std::recursive_mutex> lock(TaskLock);
    if (taskFlag != nullptr) this->*taskFlag = flag;
    if (ChildTask != nullptr) ChildTask->SetChainFlag(taskFlag, engineFlag, withSubEngines, flag);
    if (Engine == nullptr) return;
    Engine->*engineFlag = flag;
    if (!withSubEngines) return;
    // The sub-engines: the items from 0 up to the first index with none.
    for (int i = 0; TVYRPersistent* item = Engine->GetCObjectItem(i); ++i)
        if (auto* subEngine = dynamic_cast<TCEngine*>(item)) subEngine->*engineFlag = flag;
}

void TCEngineTask::SetCancel(bool flag) { SetChainFlag(&TCEngineTask::Cancel, &TCEngine::Cancel, true, flag); }

void TCEngineTask::SetFinishHDW(bool flag) { SetChainFlag(&TCEngineTask::FinishHDW, &TCEngine::FinishHDW, true, flag); }

void TCEngineTask::SetDynamicShow(bool flag)
{
    // The progress switch is the engine's alone; its sub-engines keep theirs.
    SetChainFlag(nullptr, &TCEngine::DynamicShow, false, flag);
}

// The child is also among this task's items once it has taken this task as parent, so the loop
// passes over it to avoid setting it twice.
void TCEngineTask::SetConnected(bool flag)
{
    std::lock_guard<std::recursive_mutex> lock(TaskLock);
    Connected = flag;
    if (ChildTask != nullptr) ChildTask->SetConnected(flag);
    for (int i = 0; i < GetCObjectItemCount(); ++i) {
        auto* task = dynamic_cast<TCEngineTask*>(GetCObjectItem(i));
        if (task != nullptr && task != ChildTask) task->SetConnected(flag);
    }
}

void TCEngineTask::ReplaceChildTask(TCEngineTask* child)
{
    std::lock_guard<std::recursive_mutex> lock(TaskLock);
    // Without this test, passing the present child again would free it and then link the freed
    // task.
    if (ChildTask == child) return;
    delete ChildTask;  // leaves this task's items on its way out
    ChildTask = child;
    if (ChildTask != nullptr) {
        // The child takes this task as its parent (and joins its items).
        TCObject* self = this;
        TSObjectMessage create{ME_TASK_CREATE, 0, 0, 0, 0};
        ChildTask->Perform(self, create);
    }
}

void TCEngineTask::SetEngine(TCEngine* engine)
{
    std::lock_guard<std::recursive_mutex> lock(TaskLock);
    if (Engine == engine) return;
    delete Engine;
    Engine = engine;
    if (Engine != nullptr) {
        Engine->SetParent(this);
        Engine->HostWindow = HostWindow;
    }
}

// The lock covers only the read: the pointer is good until the next swap frees the child.
TCEngineTask* TCEngineTask::GetChildTask() const
{
    std::lock_guard<std::recursive_mutex> lock(TaskLock);
    return ChildTask;
}

TCEngine* TCEngineTask::GetEngine() const
{
    std::lock_guard<std::recursive_mutex> lock(TaskLock);
    return Engine;
}

bool TCEngineTask::PassToParent(TSObjectMessage& message)
{
    auto* parent = dynamic_cast<TCObject*>(Parent);
    if (parent == nullptr) return false;
    TCObject* self = this;
    return parent->Perform(self, message);
}

void TCEngineTask::ReportItemProgress(int index)
{
    TSObjectMessage block{ME_PROGRESS_ITEM, 0, index, 0, 0};
    PassToParent(block);
}

// An unknown kind frees the previous child as well and gives null, which RunChild and ReleaseChild
// accept. Otherwise the child gets its switch, window, structure and result node before
// ReplaceChildTask links it, so a flag coming down the chain never meets a half-prepared child.
TCEngineTask* TCEngineTask::StartChild(int kind, TCBaseStructure* structure)
{
    TCEngineTask* child = TCEngineTaskMaker::CreateTask(kind);
    if (child == nullptr) {
        DeleteChildTask();
        return nullptr;
    }
    child->SetConnected(Connected);
    child->HostWindow = HostWindow;
    child->SetData(structure);
    TCOutputData* node = nullptr;
    if (Output != nullptr && structure != nullptr) node = Output->GetSubItem(Output->FindSubItem(structure->ID));
    child->SetOutputData(node);
    ReplaceChildTask(child);
    return child;
}

void TCEngineTask::RunChild(TCEngineTask* child)
{
    if (child == nullptr) return;
    TCObject* self = this;
    TSObjectMessage run{ME_TASK_RUN, 0, 0, 0, 0};
    // The child's Output is read only after this call, so a node set during the run is linked too.
    child->Perform(self, run);
    // The node joins this task's tree (once; a node already there stays).
    if (child->Output != nullptr && Output != nullptr) Output->AddSubItem(TOwned<TCOutputData>(child->Output));
}

// Ok is only ever cleared here: if the second of three items fails, this task stays failed
// although the third succeeds. The child itself stays linked until the next StartChild replaces
// it.
void TCEngineTask::ReleaseChild(TCEngineTask* child)
{
    if (child == nullptr) return;
    child->SetOutputData(nullptr);
    if (!child->Ok) Ok = false;
}

bool TCEngineTask::DoPerformCommon(TCObject*& sender, TSObjectMessage& message, bool logged)
{
    const std::intptr_t code = message.Code;
    // A report counts as handled even when there is no parent to take it.
    if (IsReportCode(code)) {
        PassToParent(message);
        return true;
    }
    switch (code) {
    case ME_TASK_RUN: {
        if (logged) WriteLogLine("ME_TASK_RUN");
        // What the run of this item shows is the item's, however many
        // messages it takes (a device's cross-sections' included).
        const plat::TMessageItem item(MessageItemKey());
        Execute();
        return true;
    }
    case ME_TASK_CREATE:
        if (logged) WriteLogLine("ME_TASK_CREATE");
        SetParent(sender);
        return true;
    case ME_TASK_CANCEL:
        if (logged) WriteLogLine("ME_TASK_CANCEL");
        return true;
    case ME_TASK_FINISH_HDW:
        WriteLogLine("ME_TASK_FINISH HDW");
        SetFinishHDW(true);
        return true;
    default: return false;
    }
}

// An empty ID at address 4096 gives "@4096"; a task without a node gives an empty key.
std::string TCEngineTask::MessageItemKey() const
{
    if (Data == nullptr) return std::string();
    // The ID is unique in a project file; a node made without one is told
    // apart by where it lies.
    return Data->ID.empty() ? "@" + std::to_string(reinterpret_cast<std::uintptr_t>(Data)) : Data->ID;
}

void TCEngineTask::RunChildForEachItem(int kind)
{
    if (Data == nullptr) return;
    for (int i = 0; i < Data->GetDataCount(); ++i) {
        plat::CheckSuspended();
        if (Connected) ReportItemProgress(i);
        TCEngineTask* child = StartChild(kind, Data->GetData(i));
        RunChild(child);
        ReleaseChild(child);
        // Tested after ReleaseChild, so a cancelled item still has its result node unhooked and
        // its failure passed up.
        if (Cancel) break;
    }
}

// Files and codes are cleared together and added in pairs, so the code at an index belongs to the
// file at that index.
void TCEngineTask::RecordResultFiles(const std::vector<std::string>& files, int group)
{
    if (Output == nullptr) return;
    Output->ClearFileItems();
    Output->ClearCodeItems();
    for (const std::string& file : files) {
        Output->AddFileItem(file);
        Output->AddCodeItem(TCEMUtil::GetResultCode(std::filesystem::path(file).filename().string(), group));
    }
}

// Only what a run writes is deleted: a result file (an extension the
// engines write) in a result folder ("Sim", or "Scan" for a scan). A listed name that
// is neither (a project edited by hand, say) stays on disk.
static bool IsRetirableResult(const std::string& file)
{
    // Only the last folder counts, and case matters: "p/Sim/3.ex.fld" passes this test,
    // "p/Sim/old/3.ex.fld" does not.
    const std::string folder = std::filesystem::path(file).parent_path().filename().string();
    return (folder == "Sim" || folder == "Scan") && TCEMUtil::IsResultFileName(file);
}

// The files are deleted before the lists are cleared, because the paths come from those lists. A
// file that is kept on disk leaves the list all the same.
void TCEngineTask::RetireListedResults()
{
    if (Output == nullptr) return;
    if (Output->FileList)
        for (const std::string& file : *Output->FileList)
            if (IsRetirableResult(file)) TCEMUtil::DeleteFileIfExists(file);
    Output->ClearFileItems();
    Output->ClearCodeItems();
}
