#pragma once
// The run frame of every 2D beam-propagation engine: result naming and folders,
// the result files of the run kind by polarisation (X before Y, the S-parameter
// files listed and headed when opened), the structure scan, and the ending
// (files closed; after a cancel or a failed check deleted and the list emptied;
// after an exception deleted and no list). What a scan point computes is the
// engine's.

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "datamodel/CBaseSolverPar.h"
#include "datamodel/CDeviceData.h"
#include "host/CEngine.h"

class TCBPM2DRunFrame : public TCEngine {
    VYR_ABSTRACT_CLASS(TCBPM2DRunFrame, TCEngine)

public:
    // One result file of the run: a polarisation's S-parameter or field file.
    struct TResultFile {
        std::string Path;
        std::FILE* File = nullptr;
        bool Y = false;
    };

    std::optional<TResultFileList> Execute(const TEngineItems& items) override;

protected:
    // --- what the engines do differently ---------------------------------------
    virtual bool LogsStartAndEnd() const { return true; }
    // Text of the log line (and message) of an exception.
    virtual std::string ExceptionText(const std::string& what) const = 0;
    // Whether an exception is also shown in a message box.
    virtual bool ShowsExceptions() const { return true; }
    // Checks the device can be computed at all; false after its message.
    virtual bool CheckDevice(TCDeviceData& device)
    {
        (void)device;
        return true;
    }
    // Scan point k of scanPoints (the scan parameter already holds its value):
    // every file of the run, in order. Field runs list their file per block.
    virtual void RunScanPoint(TCDeviceData& device, const TC2DBPMSolverPar& settings, int k, int scanPoints,
                              std::vector<TResultFile>& files, TResultFileList& list) = 0;

    // A failed check: message, cancel.
    void Fail(const std::string& text);

private:
    // The device's inputs, before anything is written or allocated: false
    // after the message that names the setting and its value.
    bool CheckInputs(TCDeviceData& device, const TC2DBPMSolverPar& settings);
};
