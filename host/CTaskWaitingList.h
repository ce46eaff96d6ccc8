#pragma once
// The run requests that wait for a free slot (codes ME_WAITING_SET_HOST to ME_WAITING_EMPTY).
#include "host/CTaskList.h"

class TCTaskWaitingList : public TCTaskList {
    VYR_CLASS(TCTaskWaitingList, TCTaskList)

public:
    TCTaskWaitingList() : TCTaskList(ME_WAITING_SET_HOST) {}
    ~TCTaskWaitingList() override = default;
};
