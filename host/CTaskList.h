#pragma once
// A list of project tasks kept by the engine manager (waiting, suspended,
// available). Its tasks are its items, in the order they were added; the
// list owns them while it holds them.

#include <string>

#include "host/CBaseClass.h"

class TCEngineTask;

class TCTaskList : public TCBaseClass {
    VYR_CLASS(TCTaskList, TCBaseClass)

public:
    TCTaskList();
    ~TCTaskList() override;

    virtual int AddTask(TCEngineTask* task);
    // Takes out (not frees) the last-added task of that exact name.
    virtual TCEngineTask* ExtractTaskByName(const std::string& name);
    // Takes out (not frees) the first task; none when empty.
    virtual TCEngineTask* PopFirstTask();
    virtual void Reserved() {}

    int TaskCount() const { return GetCObjectItemCount(); }

protected:
    // The list's answer to a take request, posted to the hidden window:
    // {code, Result = task}, or {emptyCode} when no task came out.
    void Answer(std::intptr_t code, std::intptr_t emptyCode, TCEngineTask* task);
    // The shared handling of a list's codes.
    bool HandleListCode(TCObject*& sender, TSObjectMessage& message, std::intptr_t setHost, std::intptr_t add1,
                        std::intptr_t add2);
};
