#pragma once
// Suspended tasks (codes ME_SUSPENDED_SET_HOST to ME_SUSPENDED_EMPTY).
#include "host/CTaskList.h"

class TCTaskSuspendedList : public TCTaskList {
    VYR_CLASS(TCTaskSuspendedList, TCTaskList)

public:
    TCTaskSuspendedList() : TCTaskList(ME_SUSPENDED_SET_HOST) {}
    ~TCTaskSuspendedList() override = default;
};
