#pragma once
// Runs the circuits of one system, one after the other, in the worker.
#include "host/CEngineTask.h"

class TCSystemTask : public TCEngineTask {
    VYR_CLASS(TCSystemTask, TCEngineTask)

public:
    TCSystemTask();
    ~TCSystemTask() override;

    bool DoPerform(TCObject*& sender, TSObjectMessage& message) override;
    void Execute() override;
};
