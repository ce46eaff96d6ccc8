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

} // namespace

int TCTaskAvailableList::AddTask(TCEngineTask* task)
{
    if (task == nullptr) return -1;
    for (int i = 0; i < GetCObjectItemCount(); ++i) {
        auto* held = dynamic_cast<TCEngineTask*>(GetCObjectItem(i));
        if (held != nullptr && held != task && held->GetAName() == task->GetAName()) {
            DeleteItem(held);
            break;
        }
    }
    return AddItem(task);
}

bool TCTaskAvailableList::DoPerform(TCObject*& sender, TSObjectMessage& message)
{
    if (message.Code <= 50000 || message.Code >= 59999) return false;
    if (HandleListCode(sender, message, 50060, 50061, 50065)) return true;
    switch (message.Code) {
    case 50062: {
        TCEngineTask* task = ExtractTaskByName(NameAt(message.LParam));
        if (task == nullptr) {
            message.Code = 50066;
            return false;
        }
        message.Result = reinterpret_cast<std::intptr_t>(task);
        return true;
    }
    case 50063:
    case 50064: Answer(message.Code, 50066, ExtractTaskByName(NameAt(message.LParam))); return true;
    default: return false;
    }
}
