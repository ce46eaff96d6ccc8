#pragma once
// Runs one device: the waveguide pre-run for missing mode files, then the
// engine its solver code names, and records the files it wrote.
#include "host/CEngineTask.h"

class TCDeviceData;

class TCDeviceTask : public TCEngineTask {
    VYR_CLASS(TCDeviceTask, TCEngineTask)

public:
    TCDeviceTask();
    ~TCDeviceTask() override;

    bool DoPerform(TCObject*& sender, TSObjectMessage& message) override;
    void Execute() override;

    // The engine kind of a solver code (component code for 2D BPM).
    static int EngineKindOf(int solverCode, int componentCode);
    // Which polarisation the waveguide pre-run computes for a waveguide
    // folder: 0 nothing, 1 X, 2 Y, 3 both (p: 1 X, 2 Y, 3 both).
    static int PreRunPolarization(int p, bool fullVector, const std::string& folder);

private:
    void PreRunWaveGuides(TCDeviceData& device);
    void RunEngine(TCDeviceData& device);
};
