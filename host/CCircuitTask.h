#pragma once
// Runs one circuit: checks the ordinary devices' results, runs the connector
// devices with the circuit's polarisation imposed, then the circuit engine.
#include "host/CEngineTask.h"

class TCCircuitData;
class TCDeviceData;
class TCOutputData;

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
    // The line under that text: the circuit, the device, the file kind it
    // lacks and the files its results do list.
    static std::string MissingResultsDetail(const TCCircuitData& circuit, const TCDeviceData& device,
                                            const TCOutputData& node, const char* text);

    // Why the circuit has nothing for the circuit engine to combine (no
    // entry at all, or no entry with S-parameter results, as after mode
    // solves and field runs), else empty.
    std::string NothingToCombine(const TCCircuitData& circuit) const;

    // The information line shown when the circuit's "vector" or
    // "polarization" replaces a different value in a device's own settings:
    // names the device, the key and both values (project numbering: vector 0
    // or 1, polarization 1 X, 2 Y, 3 both); what, when given, says what the
    // circuit's value is used for.
    static void ReportOverride(const std::string& device, const char* key, int used, int own,
                               const std::string& what = std::string());

private:
    // False when a connector ended without results (not by a cancel).
    bool RunConnectors(TCCircuitData& circuit);
    static void ImposeCircuitSettings(const TCCircuitData& circuit, TCDeviceData& device);
    void RunCircuitEngine(TCCircuitData& circuit);
};
