/*
 * Keeps tasks for reuse by name: adding one drops an earlier task of that name, and a request
 * takes one out by the name read at LParam.
 */
#include "host/CTaskAvailableList.h"

#include <cstring>

#include "host/CEngineTask.h"

namespace {

// The task name a request carries at LParam (bounded: names are short).
std::string NameAt(std::intptr_t address)
{
    const auto* text = reinterpret_cast<const char*>(address);
    if (text == nullptr) return std::string();
    return std::string(text, strnlen(text, 256));
}

}  // namespace

int TCTaskAvailableList::AddTask(TCEngineTask* task)
{
    if (task == nullptr) return -1;
    for (int i = 0; i < GetCObjectItemCount(); ++i) {
        auto* held = dynamic_cast<TCEngineTask*>(GetCObjectItem(i));
        // The held != task test keeps a task that is added a second time from removing itself.
        if (held != nullptr && held != task && held->GetAName() == task->GetAName()) {
            DeleteItem(held);
            break;
        }
    }
    return AddItem(task);
}

TCEngineTask* TCTaskAvailableList::TakeTask(const TSObjectMessage& request)
{
    return ExtractTaskByName(NameAt(request.LParam));
}

bool TCTaskAvailableList::DoPerform(TCObject*& sender, TSObjectMessage& message)
{
    if (message.Code != ME_AVAILABLE_TO_RUN) return TCTaskList::DoPerform(sender, message);
    TCEngineTask* task = TakeTask(message);
    if (task == nullptr) {
        message.Code = ME_AVAILABLE_NONE;
        return false;
    }
    // The list no longer holds the task, so whoever reads Result takes over its ownership.
    message.Result = reinterpret_cast<std::intptr_t>(task);
    return true;
}
