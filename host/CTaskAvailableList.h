#pragma once
// Tasks kept for reuse, found by name (codes 50060 to 50066). The take
// requests carry the task's name at LParam; 50062 answers at once, in the
// block's Result (50066 in its code when no task of that name is kept).
#include "host/CTaskList.h"

class TCTaskAvailableList : public TCTaskList {
    VYR_CLASS(TCTaskAvailableList, TCTaskList)

public:
    TCTaskAvailableList() : TCTaskList(50060) {}
    ~TCTaskAvailableList() override = default;

    bool DoPerform(TCObject*& sender, TSObjectMessage& message) override;
    // Adds the task in place of an earlier-added task of the same name.
    int AddTask(TCEngineTask* task) override;

protected:
    // The last-added task of the name the request carries.
    TCEngineTask* TakeTask(const TSObjectMessage& request) override;
};
