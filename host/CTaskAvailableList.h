#pragma once
// Tasks kept for reuse, found by name (codes 50060 to 50066).
#include "host/CTaskList.h"

class TCTaskAvailableList : public TCTaskList {
    VYR_CLASS(TCTaskAvailableList, TCTaskList)

public:
    TCTaskAvailableList() = default;
    ~TCTaskAvailableList() override = default;

    bool DoPerform(TCObject*& sender, TSObjectMessage& message) override;
    // Adds the task in place of an earlier-added task of the same name.
    int AddTask(TCEngineTask* task) override;
};
