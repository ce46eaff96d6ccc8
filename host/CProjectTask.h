#pragma once
// Runs one project in a worker thread: reads the recorded result list, makes
// the result folder, opens the progress window, runs a system task per
// system, shows the end-of-run box, writes the result list back and reports
// its end to the manager. Every report of the running chain leaves the
// worker here for the hidden window; control requests enter the chain here.

#include <atomic>
#include <memory>

#include "host/CEngineTask.h"
#include "host/CTaskThread.h"
#include "host/RunEndTexts.h"

class TCProjectTask : public TCEngineTask {
    VYR_CLASS(TCProjectTask, TCEngineTask)

public:
    TCProjectTask();
    // Cancels and joins a running worker before anything is freed.
    ~TCProjectTask() override;

    bool DoPerform(TCObject*& sender, TSObjectMessage& message) override;
    // Starts the worker and returns at once.
    void Execute() override;

    void ExecuteThread();
    void SuspendWork();
    void ResumeWork();
    // Writes the result tree into the project file; false when the project
    // could not be opened or the data engine did not store the list.
    bool WriteBack(const std::string& path);
    void ThreadTerminated() {}

    // Cancels the run, releases a suspended worker and waits for its end.
    void StopAndJoin();

    // Number of progress items: systems plus the devices of every circuit.
    static int ProgressItemCount(const TCBaseStructure* project);

    // Set by the worker just before it posts its end (ME_TASK_FINISHED): only then may
    // the manager take the task's end report and delete it.
    bool EndPosted() const { return endPosted_.load(); }
    // Whether the run's result list could not be written back.
    bool WriteBackFailed() const { return writeBackFailed_.load(); }
    // Whether the worker has started and not yet ended.
    bool Running() const { return Thread != nullptr && Thread->Started() && !Thread->Finished(); }

    std::unique_ptr<TCTaskThread> Thread;

private:
    void EndEarly();
    // A fault escaped the run: logged, shown (unless the end was already
    // reported) and the run ended.
    void EndAfterFault(const std::string& text);
    void PostEnd();
    void SendNotice(std::intptr_t code, std::intptr_t lparam);
    void FreeTrees();

    std::atomic<bool> endPosted_{false};
    std::atomic<bool> writeBackFailed_{false};
};
