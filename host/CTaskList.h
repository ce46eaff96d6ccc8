#pragma once
// A list of project tasks kept by the engine manager (waiting, suspended,
// available). Its tasks are its items, in the order they were added; the
// list owns them while it holds them.
//
// Each list has a block of seven codes from its first code F: F takes the
// sender as host, F+1 and F+5 add the task at WParam, F+2 to F+4 take a task
// out and post it to the hidden window ({code, Result = task}), or F+6 when
// none came out.

#include <string>

#include "host/CBaseClass.h"

class TCEngineTask;

class TCTaskList : public TCBaseClass {
    VYR_CLASS(TCTaskList, TCBaseClass)

public:
    TCTaskList();
    ~TCTaskList() override;

    bool DoPerform(TCObject*& sender, TSObjectMessage& message) override;

    virtual int AddTask(TCEngineTask* task);
    // Takes out (not frees) the last-added task of that exact name.
    virtual TCEngineTask* ExtractTaskByName(const std::string& name);
    // Takes out (not frees) the first task; none when empty.
    virtual TCEngineTask* PopFirstTask();
    virtual void Reserved() {}

    int TaskCount() const { return GetCObjectItemCount(); }

protected:
    // A list that answers the code block from firstCode.
    explicit TCTaskList(std::intptr_t firstCode);
    // The task a take request (F+2 to F+4) takes out: the first one.
    virtual TCEngineTask* TakeTask(const TSObjectMessage& request);

    // The list's first code; 0 for a bare list, which answers no code.
    const std::intptr_t FirstCode = 0;
};
