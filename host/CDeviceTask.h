#pragma once
// Runs one device: the waveguide pre-run for missing or stale mode files, then the
// engine its solver code names, and records the files it wrote.
#include <string>

#include "host/CEngineTask.h"

class TCDeviceData;

class TCDeviceTask : public TCEngineTask {
    VYR_CLASS(TCDeviceTask, TCEngineTask)

public:
    TCDeviceTask();
    ~TCDeviceTask() override;

    bool DoPerform(TCObject*& sender, TSObjectMessage& message) override;
    void Execute() override;

    // The engine kind of a solver code (component code for 2D BPM); ekNone
    // for a code that names no engine, unless the device asks for the
    // analytic models (analytical flag).
    static int EngineKindOf(int solverCode, int componentCode, bool analytical = false);
    // Which polarisation the waveguide pre-run computes for a waveguide
    // folder: 0 nothing, 1 X, 2 Y, 3 both (p: 1 X, 2 Y, 3 both). A
    // polarisation's files count when they are there and, with a
    // fingerprint given, when its fingerprint file beside them holds it
    // (host/WaveGuideFingerprint.h).
    static int PreRunPolarization(int p, bool fullVector, const std::string& folder,
                                  const std::string& fingerprint = std::string());

private:
    // False, with a message naming the device and its variables, when the
    // device marks more structure variables scanned than a run scans, or
    // one over no points; the task's earlier results are retired then.
    bool CanScan(const TCDeviceData& device);
    // False when a waveguide of the device cannot be run (CanScan): the
    // device is not run either.
    bool PreRunWaveGuides(TCDeviceData& device);
    void RunEngine(TCDeviceData& device);
};
