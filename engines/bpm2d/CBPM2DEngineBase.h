#pragma once
// What the two 2D beam-propagation engines share: the start of a 2D BPM run
// (also the AWG engine's), port modes, the envelope march, the projection on
// the output ports, the S-matrix with its MMI mirror fill and stability test,
// and the field run with its forward or backward march and live display. The
// run's files, scan and wavelength loops are the engine run frame's.
//
// TCBPMEngine (straight devices and MMIs, index slices from the layout's
// shapes) and TCBPMStarCouplerEngine (star couplers drawn from the layout's
// variables by the star index kernels) differ only where the hooks below say.

#include <complex>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "datamodel/CBaseSolverPar.h"
#include "datamodel/CDeviceData.h"
#include "host/CEngine.h"
#include "host/CEngineRunFrame.h"

// The start every 2D BPM run shares (the two BPM engines' and the AWG
// engine's): the device's inputs checked before anything is written, the
// result folder prepared, a device without BPM settings, layout or wavelength
// refused, and the result file of each polarisation asked for opened, X
// before Y.
struct TBPM2DRunStart {
    const TC2DBPMSolverPar* Settings = nullptr;  // null: the run ended here, with Result
    std::optional<TResultFileList> Result;
    std::vector<TPolarisationFile> Files;
};
// everyPortCore: the engine takes each port's core index from the channel its
// `number` names (the AWG engine reads the first port's alone).
TBPM2DRunStart StartBPM2DRun(TCEngine& engine, TCDeviceData& device, TEngineRunFrame& frame, bool everyPortCore = true);

// One port of a run, rebuilt at every scan point.
struct TBPMPort {
    int Modes = 0;                             // m_p
    int Found = 0;                             // modes the mode kernel found
    int FirstMode = 0;                         // global number of its first mode
    double Width = 0;                          // core width seen by the mode kernel, um
    double Centre = 0;                         // centre from the first Y line, um
    double LaunchAngle = 0;                    // degrees: the tilt a mode launched into it has
    double OverlapAngle = 0;                   // degrees: the tilt its modes are projected with
    double CoreIndex = 0;                      // nf of its guide
    double CladdingIndex = 0;                  // ns
    std::vector<double> Neff;                  // per mode
    std::vector<std::complex<double>> First;   // E tables, mode-major (k * ncell + j)
    std::vector<std::complex<double>> Second;  // H tables
};

// Everything one scan point of a run works on.
struct TBPMScanPoint {
    int InputPorts = 0;   // n_in
    int OutputPorts = 0;  // n_out
    int Ncell = 0;
    std::vector<double> Y, Z, Dy;
    std::vector<TBPMPort> Ports;
    int InputModes = 0;   // N_in
    int OutputModes = 0;  // N_out
    int Launched = 0;     // L: input modes launched; the rest are mirrored
    bool Mirror = false;  // the MMI mirror fill applies
    std::vector<std::complex<double>> Pml;
    int OverlapPml = 0;   // PML width handed to the overlap kernel
    int StatusCode = 0;   // last status of the mode kernel
    double LastCore = 0;  // nf, ns as last read in a port set-up
    double LastCladding = 0;
};

class TCBPM2DEngineBase : public TCEngine {
    VYR_ABSTRACT_CLASS(TCBPM2DEngineBase, TCEngine)

public:
    std::optional<TResultFileList> Execute(const TEngineItems& items) override;

    // The absorbing layers the march lays inside the device's Y lines: the
    // settings that give them and their cells at the low and high ends.
    struct TAbsorbingLayers {
        std::string LowSetting, HighSetting;
        int Low = 0, High = 0;
    };
    TAbsorbingLayers AbsorbingLayers(const TC2DBPMSolverPar& settings) const;
    // Whether the engine takes its ports' widths and centres from their shapes
    // (the star coupler takes them from its own layout).
    virtual bool PortsFromShapes() const { return true; }

protected:
    // --- what the two engines do differently ---------------------------------
    virtual bool LogsStartAndEnd() const { return true; }
    // Text of the log line and message of an exception.
    virtual std::string ExceptionText(const std::string& what) const = 0;
    // Checks the device can be computed at all; false after its message.
    virtual bool CheckDevice(TCDeviceData& device)
    {
        (void)device;
        return true;
    }
    virtual double TwoPi() const { return 6.2831852; }
    // Regenerates what a new scan value changes (mesh lines).
    virtual void ScanValueChanged(TCDeviceData& device) = 0;
    // Widths, centres, angles and mode counts of the ports, and which input
    // modes are launched (Launched, Mirror); false after a message.
    virtual bool FillPorts(TCDeviceData& device, TBPMScanPoint& point) = 0;
    // PML cells at the two ends for PMLBC1D2, and the overlap kernel's width.
    virtual void PmlWidths(const TC2DBPMSolverPar& settings, int& low, int& high, int& overlap) const = 0;
    // The names of the settings PmlWidths reads (low end, high end).
    virtual std::pair<std::string, std::string> PmlSettings() const { return {"BPM-PML Y-min", "BPM-PML Y-max"}; }
    virtual double ModeTolerance3() const { return 0.001; }
    // n^2 of the slice of step s (from Z[s] to Z[s+1]) into eps; false on failure.
    virtual bool IndexSlice(TCDeviceData& device, const TBPMScanPoint& point, int step,
                            std::vector<std::complex<double>>& eps) = 0;
    // Fraction of the effective width taken on each side of an output port.
    virtual double OverlapHalfWidthFactor() const { return 1.0; }
    // Star coupler: a progress report after each output port's projection.
    virtual bool ReportsPerOutputPort() const { return false; }
    // Star coupler: the field run's growth limits (0: no test).
    virtual double GrowthLimit(bool forward) const
    {
        (void)forward;
        return 0.0;
    }
    // Star coupler: the live display is set up before the port's mode set-up,
    // no progress-done report, the finish request is not polled.
    virtual bool StarFieldRunOrder() const { return false; }

    // --- shared helpers ------------------------------------------------------
    // nf of the guide of the port numbered p (its shape's index model).
    static double PortCoreIndex(const TCDeviceData& device, int p);
    // A failed check: message, cancel.
    void Fail(const std::string& text);

private:
    // Scan point k (the scan parameter already holds its value): every file
    // of the run, in order. Field runs list their file per block.
    void RunScanPoint(TCDeviceData& device, const TC2DBPMSolverPar& settings, TEngineRunFrame& frame, int k,
                      std::vector<TPolarisationFile>& files);
    bool PrepareLines(TCDeviceData& device, TBPMScanPoint& point);
    void SParameterRun(TCDeviceData& device, const TC2DBPMSolverPar& settings, const TEngineRunFrame& frame,
                       TBPMScanPoint& point, int k, TPolarisationFile& file);
    void FieldRun(TCDeviceData& device, const TC2DBPMSolverPar& settings, TBPMScanPoint& point, TPolarisationFile& file,
                  TResultFileList& list);
    bool SetUpPortModes(TCDeviceData& device, TBPMScanPoint& point, int p, int firstMode, int id, double lambda);
    // One step of the march: slice (into eps), kernel step, phase; false when
    // stopped. profile: the profile the field lives in, the slice's on return.
    bool March(TCDeviceData& device, const TC2DBPMSolverPar& settings, const TBPMScanPoint& point, int step, int id,
               double nref, double lambda, std::vector<std::complex<double>>& field,
               std::vector<std::complex<double>>& eps, std::vector<std::complex<double>>& profile, bool pollFinish);
    // n^2 on the line of the port's own guide (its core tilted by angleDeg).
    static std::vector<std::complex<double>> PortProfile(const TBPMScanPoint& point, const TBPMPort& port,
                                                         double angleDeg);
    void Project(const TC2DBPMSolverPar& settings, const TBPMScanPoint& point, int p, int id, double lambda,
                 const std::vector<std::complex<double>>& field, std::complex<double>* amplitudes) const;
    void SendDisplayLine(const TBPMScanPoint& point, int syStep, int line,
                         const std::vector<std::complex<double>>& field);
    int PortOfMode(const TBPMScanPoint& point, int g) const;
};
