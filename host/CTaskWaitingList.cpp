/*
 * Serves codes 50050 to 50056: HandleListCode is offered each code first, then the take codes
 * answer oldest task first.
 */
#include "host/CTaskWaitingList.h"

bool TCTaskWaitingList::DoPerform(TCObject*& sender, TSObjectMessage& message)
{
    if (message.Code <= 50000 || message.Code >= 59999) return false;
    if (HandleListCode(sender, message, 50050, 50051, 50055)) return true;
    switch (message.Code) {
    case 50052:
    case 50053:
    case 50054: Answer(message.Code, 50056, PopFirstTask()); return true;
    default: return false;
    }
}
