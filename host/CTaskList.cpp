#include "host/CTaskList.h"

#include "host/CEngineTask.h"
#include "host/CObjectEvents.h"

TCTaskList::TCTaskList()
{
    MinMessage = 50000;
    MaxMessage = 59999;
    Errors = TASEngineErrors;
}

TCTaskList::~TCTaskList() = default;

int TCTaskList::AddTask(TCEngineTask* task)
{
    return AddItem(task);
}

TCEngineTask* TCTaskList::ExtractTaskByName(const std::string& name)
{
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
    if (task != nullptr) RemoveItem(task);
    return task;
}

void TCTaskList::Answer(std::intptr_t code, std::intptr_t emptyCode, TCEngineTask* task)
{
    Notice = task != nullptr ? TSObjectMessage{code, 0, 0, reinterpret_cast<std::intptr_t>(task), 0}
                             : TSObjectMessage{emptyCode, 0, 0, 0, 0};
    NotifyHost(this, Notice, false);
}

bool TCTaskList::HandleListCode(TCObject*& sender, TSObjectMessage& message, std::intptr_t setHost,
                                std::intptr_t add1, std::intptr_t add2)
{
    const std::intptr_t code = message.Code;
    if (code == setHost) {
        SetHost(sender);
        return true;
    }
    if (code == add1 || code == add2) {
        AddTask(reinterpret_cast<TCEngineTask*>(message.WParam));
        return true;
    }
    return false;
}
