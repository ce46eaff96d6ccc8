/*
 * Stores tasks as list items and answers a block of codes counted from FirstCode. DoPerform turns
 * a code into an offset, so a first code of 50040 and a code of 50043 give 3, a take request. The
 * virtual TakeTask picks the task, so a derived list changes the choice without touching the
 * dispatch.
 */
#include "host/CTaskList.h"

#include "host/CEngineTask.h"
#include "runtime/CObjectEvents.h"

TCTaskList::TCTaskList() : TCTaskList(0) {}

TCTaskList::TCTaskList(std::intptr_t firstCode) : FirstCode(firstCode)
{
    MinMessage = 50000;
    MaxMessage = 59999;
    Errors = TASEngineErrors;
}

TCTaskList::~TCTaskList() = default;

int TCTaskList::AddTask(TCEngineTask* task) { return AddItem(task); }

TCEngineTask* TCTaskList::ExtractTaskByName(const std::string& name)
{
    // Searching from the end makes the newest task win when a name occurs twice.
    for (int i = GetCObjectItemCount() - 1; i >= 0; --i) {
        auto* task = dynamic_cast<TCEngineTask*>(GetCObjectItem(i));
        if (task != nullptr && task->GetAName() == name) {
            RemoveItem(task);
            return task;
        }
    }
    return nullptr;
}

TCEngineTask* TCTaskList::PopFirstTask()
{
    if (GetCObjectItemCount() <= 0) return nullptr;
    auto* task = dynamic_cast<TCEngineTask*>(GetCObjectItem(0));
    // An item that is not an engine task stays in the list and gives null.
    if (task != nullptr) RemoveItem(task);
    return task;
}

TCEngineTask* TCTaskList::TakeTask(const TSObjectMessage&) { return PopFirstTask(); }

bool TCTaskList::DoPerform(TCObject*& sender, TSObjectMessage& message)
{
    if (FirstCode == 0) return TCBaseClass::DoPerform(sender, message);
    if (message.Code <= 50000 || message.Code >= 59999) return false;
    switch (message.Code - FirstCode) {
    case 0: SetHost(sender); return true;
    case 1:
    case 5: AddTask(reinterpret_cast<TCEngineTask*>(message.WParam)); return true;
    case 2:
    case 3:
    case 4: {
        TCEngineTask* task = TakeTask(message);
        Notice = task != nullptr ? TSObjectMessage{message.Code, 0, 0, reinterpret_cast<std::intptr_t>(task), 0}
                                 : TSObjectMessage{FirstCode + 6, 0, 0, 0, 0};
        NotifyHost(this, Notice, false);
        return true;
    }
    default: return false;
    }
}
