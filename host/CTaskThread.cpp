/*
 * Runs OnExecute in the worker, and waits for its end before OnExecute is destroyed.
 */
#include "host/CTaskThread.h"

TCTaskThread::~TCTaskThread()
{
    Terminate();
    WaitFor();
}

void TCTaskThread::Execute()
{
    if (OnExecute) OnExecute();
}
