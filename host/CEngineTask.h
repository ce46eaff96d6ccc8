#pragma once
// The base of the project, system, circuit and device tasks: the design node
// a task works on, its result node, the child task and the engine it runs
// now, and the flags that control requests set down the running chain.
//
// The user-interface thread sets the flags while the worker swaps children
// and engines, so the swaps and the propagation take the task's lock (parent
// before child, always in that order). A task never holds its lock while it
// runs a child or an engine or while it reports: reports wait for the
// user-interface thread, which may need the lock to propagate a flag.

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "host/CBaseClass.h"

class TCBaseStructure;
class TCOutputData;

class TCEngine;

class TCEngineTask : public TCBaseClass {
    VYR_CLASS(TCEngineTask, TCBaseClass)

public:
    TCEngineTask();
    ~TCEngineTask() override;

    // --- new virtual operations -------------------------------------------------
    virtual void Execute() {}
    virtual TCBaseStructure* SetData(TCBaseStructure* node);
    virtual TCOutputData* SetOutputData(TCOutputData* node);

    bool DoPerform(TCObject*& sender, TSObjectMessage& message) override;

    // Flag propagation down the chain of tasks and into the running engine.
    void SetConnected(bool flag);
    void SetCancel(bool flag);
    void SetFinishHDW(bool flag);
    void SetDynamicShow(bool flag);

    // Replaces the child task (the old one is freed) and sends the new one
    // ME_TASK_CREATE, so that it takes this task as parent; under the lock.
    void ReplaceChildTask(TCEngineTask* child);
    // Frees the child task; under the lock.
    void DeleteChildTask() { ReplaceChildTask(nullptr); }
    // Takes the engine over and makes this task its parent; under the lock.
    void SetEngine(TCEngine* engine);
    // Frees the engine; under the lock.
    void DeleteEngine() { SetEngine(nullptr); }

    TCEngineTask* GetChildTask() const;
    TCEngine* GetEngine() const;

    // Running a child task: makes a task of the kind for the structure with
    // this task's progress switch and window, hands it the structure's result
    // node (none when this task's node has none) and links it as child.
    TCEngineTask* StartChild(int kind, TCBaseStructure* structure);
    // Runs the child to its end and links its result node under this task's.
    void RunChild(TCEngineTask* child);
    // Unhooks the child's result node and passes a cleared Ok up.
    void ReleaseChild(TCEngineTask* child);
    // Handles what every task below the project task handles alike:
    // ME_TASK_RUN runs the task, reports climb, ME_TASK_CREATE takes the
    // parent, ME_TASK_FINISH_HDW sets the finish request. True when handled.
    bool DoPerformCommon(TCObject*& sender, TSObjectMessage& message, bool logged);
    // Runs a child task of the kind for each item of this task's node, one
    // after the other, until the run is cancelled.
    void RunChildForEachItem(int kind);

    // The key of the item (system, circuit or device) this task runs, which
    // the messages shown while it runs carry (plat::TMessageItem).
    std::string MessageItemKey() const;

    // Passes a progress or field-view block to the parent's Perform.
    bool PassToParent(TSObjectMessage& message);
    // Item-progress report {ME_PROGRESS_ITEM, LParam = index} to the parent.
    void ReportItemProgress(int index);

    // --- fields ---------------------------------------------------------------
    std::string EndText;
    TCBaseStructure* Data = nullptr;  // not owned (the project task owns its tree)
    TCOutputData* Output = nullptr;
    std::atomic<bool> Cancel{false};
    std::atomic<bool> Connected{false};
    std::atomic<bool> FinishHDW{false};
    std::atomic<bool> Ok{true};

protected:
    // Replaces the result node's files and codes by the files an engine
    // wrote (codes of the group: 1, or 2 for scan results).
    void RecordResultFiles(const std::vector<std::string>& files, int group);
    // An item that ended this run without results (its engine failed, or a
    // device it is made from did): the files its node listed from earlier
    // runs were made from inputs that no longer hold, so they are deleted
    // and the node lists none; the write-back then drops them from the
    // project's list. Callers keep them after a cancel.
    void RetireListedResults();

    mutable std::recursive_mutex TaskLock;

private:
    using TaskFlag = std::atomic<bool> TCEngineTask::*;
    using EngineFlag = std::atomic<bool> TCEngine::*;
    // Sets the flag of this task (none: no task flag), of the tasks below it
    // and of their engines (and the engines' sub-engines when asked); under
    // the lock of each task in turn.
    void SetChainFlag(TaskFlag taskFlag, EngineFlag engineFlag, bool withSubEngines, bool flag);

    TCEngineTask* ChildTask = nullptr;  // owned
    TCEngine* Engine = nullptr;         // owned
};
