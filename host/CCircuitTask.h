#pragma once
// Runs one circuit: checks the ordinary devices' results, runs the connector
// devices with the circuit's polarisation imposed, then the circuit engine.
#include "host/CEngineTask.h"

class TCCircuitData;

class TCCircuitTask : public TCEngineTask {
    VYR_CLASS(TCCircuitTask, TCEngineTask)

public:
    TCCircuitTask();
    ~TCCircuitTask() override;

    bool DoPerform(TCObject*& sender, TSObjectMessage& message) override;
    void Execute() override;

    // The result check of the ordinary devices: the text of the message box
    // when a device lacks S-parameter results of the circuit's polarisation,
    // else empty.
    std::string CheckDeviceResults(const TCCircuitData& circuit) const;

    // Why the circuit has nothing for the circuit engine to combine (no
    // entry at all, or no entry with S-parameter results, as after mode
    // solves and field runs), else empty.
    std::string NothingToCombine(const TCCircuitData& circuit) const;

private:
    // False when a connector ended without results (not by a cancel).
    bool RunConnectors(TCCircuitData& circuit);
    void RunCircuitEngine(TCCircuitData& circuit);
};
