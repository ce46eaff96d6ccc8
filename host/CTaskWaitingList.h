#pragma once
// The run requests that wait for a free slot (codes 50050 to 50056).
#include "host/CTaskList.h"

class TCTaskWaitingList : public TCTaskList {
    VYR_CLASS(TCTaskWaitingList, TCTaskList)

public:
    TCTaskWaitingList() : TCTaskList(50050) {}
    ~TCTaskWaitingList() override = default;
};
