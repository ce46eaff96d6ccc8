#pragma once
// The mode propagation engine of the analytic models: MMI couplers by guided-
// mode propagation, star couplers and arrayed-waveguide gratings by Gaussian
// beams (VUZIDE kernels). The engine runs the three models alike on the engine
// run frame (result files, structure-scan and wavelength loops, cancel and
// clean-up), with the index checks and kernel messages they share; a model
// reads its layout and computes one wavelength point or one field.

#include <complex>
#include <optional>
#include <string>
#include <vector>

#include "host/CEngine.h"

class TCDeviceData;
class TEngineRunFrame;
struct TPolarisationFile;
struct TWavelengthSweep;

using TComplexValues = std::vector<std::complex<double>>;

// What one model computes for the engine.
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

class TCMMMEngine : public TCEngine {
    VYR_CLASS(TCMMMEngine, TCEngine)

public:
    TCMMMEngine() = default;

    // items[0] is the device; by its component code the MMI, star-coupler or
    // AWG model; no list for other codes.
    std::optional<TResultFileList> Execute(const TEngineItems& items) override;

    std::optional<TResultFileList> MMICalculation(const TEngineItems& items);
    std::optional<TResultFileList> StarCalculation(const TEngineItems& items);
    std::optional<TResultFileList> AWGCalculation(const TEngineItems& items);

    // Runs a model over the device: a result file per polarisation, and at
    // each structure-scan point the wavelength sweep of an S-parameter run or
    // the field of a field run. An exception's text is exceptionText, with its
    // reason and ")" appended when appendReason.
    std::optional<TResultFileList> RunOnFrame(TCDeviceData& device, TMMMModel& model, const std::string& exceptionText,
                                              bool appendReason);

private:
    // Each false when the model could not compute (its message shown): the
    // device's run is then given up, its files deleted.
    bool SParameterSweep(const TEngineRunFrame& frame, const TWavelengthSweep& sweep, TCDeviceData& device,
                         TMMMModel& model, const TPolarisationFile& file, int scanPoint);
    bool FieldStep(TEngineRunFrame& frame, TCDeviceData& device, TMMMModel& model, const TPolarisationFile& file);
};

// Texts the engine shows.
inline constexpr const char* kZeroIndexText = "MMM index check: There's zero in the cladding or core index";
inline constexpr const char* kCoreNotAboveText =
    "MMM index check: The core index is less or equal to the cladding index";
inline constexpr const char* kBadIdText = "MMM data check:Id should be 2 or 4";
inline constexpr const char* kIndexOrderText = "MMM data check:index should satisfy nf>ns>=nc";
inline constexpr const char* kCutOffText = "MMM data check: fundamental mode cutoff";
inline constexpr const char* kReflectionText =
    "MMI analytical engine with reflection hasn't implemented in version 1.0";
inline constexpr const char* kMMMErrorText = "There are some errors during 2D MMM simulation. (";
inline constexpr const char* kGBMErrorText = "There are some errors during 2D GBM simulation";
inline constexpr const char* kMissingPortText = "MMM data check: the device lacks port ";
