#pragma once
// Tasks kept for reuse, found by name (codes ME_AVAILABLE_SET_HOST to
// ME_AVAILABLE_NONE). The take requests carry the task's name at LParam;
// ME_AVAILABLE_TO_RUN answers at once, in the block's Result
// (ME_AVAILABLE_NONE in its code when no task of that name is kept).
#include "host/CTaskList.h"

class TCTaskAvailableList : public TCTaskList {
    VYR_CLASS(TCTaskAvailableList, TCTaskList)

public:
    TCTaskAvailableList() : TCTaskList(ME_AVAILABLE_SET_HOST) {}
    ~TCTaskAvailableList() override = default;

    bool DoPerform(TCObject*& sender, TSObjectMessage& message) override;
    // Adds the task in place of an earlier-added task of the same name.
    int AddTask(TCEngineTask* task) override;

protected:
    // The last-added task of the name the request carries.
    TCEngineTask* TakeTask(const TSObjectMessage& request) override;
};
