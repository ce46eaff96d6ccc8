#pragma once
// The worker thread in which a project task runs.

#include <functional>

#include "platform/Thread.h"

class TCTaskThread : public plat::TThread {
public:
    // Created idle: nothing runs until Start or Resume.
    TCTaskThread() = default;
    ~TCTaskThread() override;

    std::function<void()> OnExecute;

protected:
    void Execute() override;
};
