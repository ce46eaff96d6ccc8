/*
 * Builds the task object that matches a numeric kind and names it before handing it out. The
 * object comes from a plain new, so whoever calls takes it over. A kind outside the five cases
 * returns nullptr before anything is allocated or named.
 */
#include "host/CEngineTaskMaker.h"

#include "host/CCircuitTask.h"
#include "host/CDeviceTask.h"
#include "host/CProjectTask.h"
#include "host/CSystemTask.h"

namespace TCEngineTaskMaker {

TCEngineTask* CreateTask(int kind)
{
    TCEngineTask* task = nullptr;
    const char* name = nullptr;
    switch (kind) {
    case tkEngineTask:
        task = new TCEngineTask;
        name = "Engine Task";
        break;
    case tkProjectTask:
        task = new TCProjectTask;
        name = "Project Task";
        break;
    case tkSystemTask:
        task = new TCSystemTask;
        name = "System Task";
        break;
    case tkCircuitTask:
        task = new TCCircuitTask;
        name = "Circuit Task";
        break;
    case tkDeviceTask:
        task = new TCDeviceTask;
        name = "Device Task";
        break;
    default: return nullptr;
    }
    task->SetAName(name);
    return task;
}

}  // namespace TCEngineTaskMaker
