#pragma once
// Makes a task of a kind: 0 engine task, 1 project, 2 system, 3 circuit,
// 4 device task; none for any other kind.

class TCEngineTask;

enum TETaskKind : int { tkEngineTask = 0, tkProjectTask, tkSystemTask, tkCircuitTask, tkDeviceTask };

namespace TCEngineTaskMaker {
TCEngineTask* CreateTask(int kind);
}
