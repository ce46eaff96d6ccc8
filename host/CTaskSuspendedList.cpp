/*
 * Serves codes 50040 to 50046: HandleListCode is offered each code first, then the three take
 * codes answer with the first task.
 */
#include "host/CTaskSuspendedList.h"

bool TCTaskSuspendedList::DoPerform(TCObject*& sender, TSObjectMessage& message)
{
    if (message.Code <= 50000 || message.Code >= 59999) return false;
    if (HandleListCode(sender, message, 50040, 50041, 50045)) return true;
    switch (message.Code) {
    case 50042:
    case 50043:
    case 50044: Answer(message.Code, 50046, PopFirstTask()); return true;
    default: return false;
    }
}
