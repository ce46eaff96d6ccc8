#pragma once
// The run frame shared by the MMI, star-coupler and AWG models of TCMMMEngine:
// result files by polarisation, the structure scan, the wavelength loop of an
// S-parameter run and the field step of a field run, index checks, kernel
// status messages, cancel and clean-up. A model supplies its layout and kernels.

#include <complex>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "host/CEngine.h"

class TCDeviceData;
class TCEngParameter;

using TComplexValues = std::vector<std::complex<double>>;

// What one model does inside the frame.
class TMMMModel {
public:
    virtual ~TMMMModel() = default;
    // Reads the layout and port data of the current structure-scan point.
    virtual void ReadScanPoint(TCDeviceData& device) = 0;
    // Order of the S-matrix line written per wavelength point.
    virtual int Order() const = 0;
    // Computes the S-matrix (Order() squared) at one wavelength; the kernel status.
    virtual int SParameters(TCEngine& engine, int id, double lambda, double ncore, double nclad, TComplexValues& s) = 0;
    // Field grid (ny = nz) and axes of a field run.
    virtual int FieldPoints() const = 0;
    virtual double FieldLength() const = 0;
    virtual double FieldWidth() const = 0;
    // Computes the field (ny * nz, z-row order) of the device's launch; the status.
    virtual int Field(TCEngine& engine, int id, double lambda, double ncore, double nclad, int points,
                      TComplexValues& field) = 0;
    // Progress sent after a good wavelength point (p: percentage of the loop).
    virtual void ReportPoint(TCEngine& engine, int p) = 0;
};

// Runs a model over the device; the result contract of TCEngine::Execute.
std::optional<TResultFileList> RunMMMFrame(TCEngine& engine, TCDeviceData& device, TMMMModel& model,
                                           const std::string& exceptionText, bool appendReason);

// The kernel status message (1, 2, 3); other values are success. True after a message.
bool ShowKernelStatus(int status);
