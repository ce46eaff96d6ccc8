#pragma once
// Suspended tasks (codes 50040 to 50046).
#include "host/CTaskList.h"

class TCTaskSuspendedList : public TCTaskList {
    VYR_CLASS(TCTaskSuspendedList, TCTaskList)

public:
    TCTaskSuspendedList() : TCTaskList(50040) {}
    ~TCTaskSuspendedList() override = default;
};
