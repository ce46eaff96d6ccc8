#pragma once
// The 3D beam-propagation engine: S-parameters of every port mode over a
// wavelength sweep (co- and cross-polar matrices), or the field of one
// launched mode on chosen YZ, XZ and XY planes, for a layout device whose
// waveguides' modes the waveguide engine has written. The transverse plane
// is x (vertical, the cross-section's layers) by y (lateral); z is the
// propagation direction. Also answers the 3D index-profile export.

#include <array>
#include <complex>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "datamodel/CDeviceData.h"
#include "engines/bpm3d/BPM3DPropagator.h"
#include "engines/bpm3d/BPM3DWaveguides.h"
#include "fdtdcore/FullVectorPortModes.h"
#include "host/CEngine.h"
#include "host/CEngineRunFrame.h"
#include "host/IndexExporter.h"

class TCEngineInputCheck;

class TCBPM3DEngine : public TCEngine, public TCIndexExporter {
public:
    TCBPM3DEngine();
    ~TCBPM3DEngine() override;

    std::optional<TResultFileList> Execute(const TEngineItems& items) override;
    // The device's inputs (settings already read), before anything is
    // written or allocated: false after the message that names the setting.
    bool CheckInputs(TCDeviceData& device, TCEngineInputCheck& check) const;
    // Writes the transverse index slices at the requested z positions of
    // the project's first device; 1 when the file was written completely.
    int IndexExecute(const TSIndexExportRequest& request) override;

    // Kernel polarisation code of a semi-vector run: 2 X (Ex), 4 Y (Hx).
    static int SemiVectorCode(int polarisation) { return polarisation == 0 ? 2 : 4; }
    // Samples of an axis of `cells` cells taken every `step` cells.
    static int SampleCount(int cells, int step) { return step < 1 ? 0 : (cells + step - 1) / step; }

private:
    class TCLiveView;

    int FirstPolarisation() const { return settings_.Polarisation() == 1 ? 1 : 0; }
    int LastPolarisation() const { return settings_.Polarisation() == 0 ? 0 : 1; }
    // Suffixes of the S-parameter file of polarisation p, or of its
    // cross-polar file.
    static std::string SParameterSuffix(int p, bool crossPolar);
    // Suffixes of the amplitude and phase files of polarisation p's planes.
    std::vector<std::string> PlaneFileSuffixes(const TCDeviceData& device, int p) const;
    // Opens the run's result files on the frame (and decides which
    // cross-polar matrices the run computes).
    void OpenResultFiles(TCDeviceData& device, TEngineRunFrame& frame);

    struct TSPortMatrices;
    // The propagated field on the window an output port's mode grid covers.
    struct TSPortWindow {
        int Rows = 1;       // lateral samples of the window
        int FirstRow = 0;   // the device's lateral cell of its first sample
        double Width = 0;   // its lateral width
        double Centre = 0;  // the mode's centre in it
        std::vector<double> Steps;
        std::array<std::vector<TBPM3DComplex>, 4> Field;  // (Ey, Ex, Hy, Hx), or the semi-vector field first
        std::vector<TBPM3DComplex> Index;
    };

    bool RunScanPoint(TCDeviceData& device, TEngineRunFrame& frame, int scanPoint, int scanCount);
    bool RunSParameterPolarisation(TCDeviceData& device, TEngineRunFrame& frame, int p, int scanPoint, int scanCount);
    // The input modes an S-parameter run launches (a symmetric MMI's mirror
    // gives those of the second half of its inputs).
    int LaunchedInputModes(const TCDeviceData& device, bool& symmetric) const;
    // Launches input mode a (counted over the input ports) and propagates it
    // through the device; false when cancelled or no longer finite.
    bool PropagateInputMode(TCDeviceData& device, int a, int launched, int p, const TWavelengthSweep& sweep,
                            int lambdaIndex, double lambda);
    // Projects the propagated field on the modes of output port qo, whose
    // first column is `column`: row a of the co-polar matrix and, where
    // computed, of the cross-polar one (with their reciprocal partners).
    TSPortWindow FieldWindowAtPort(const TSBPM3DPort& port, const TSBPM3DWaveguide& g) const;
    // Sets the cells of a port window that lie in the absorbing layers (or beyond the
    // device) to zero.
    void ClearAbsorbingCells(const TSPortWindow& window, std::vector<TBPM3DComplex>& cells) const;
    void ProjectOnOutputPort(int qo, int column, int a, int p, const TWavelengthSweep& sweep, int lambdaIndex,
                             double lambda, TSPortMatrices& m);
    void RunFieldPolarisation(TCDeviceData& device, TEngineRunFrame& frame, int p);
    // Launch field of port mode (port, mode) at sweep index lambdaIndex.
    void LaunchPortMode(TCDeviceData& device, int port, int mode, int p, int lambdaIndex, double lambda);
    using TSliceFields = std::array<std::vector<TBPM3DComplex>, 4>;
    // A wavelength of the sweep: its index, the sweep's points and span, the value.
    struct TSModeSample {
        int Index = 0, Points = 1;
        double Lambda = 0, From = 0, To = 0;
    };
    // Mode `mode` of port `port` placed on the device's cross-section (Ey, Ex, Hy, Hx;
    // a semi-vector run fills [1]) as a launch takes it, tilted with `tiltIndex`.
    void MapPortMode(int port, int mode, int p, const TSModeSample& at, TBPM3DComplex tiltIndex,
                     TSliceFields& fields) const;
    // The share of a full-vector field's flux that lies outside the absorbing layers.
    double FluxOutsideAbsorbingLayers(const TSliceFields& fields) const;
    // That share for a port mode as its launch places it (1 when there are no
    // absorbing layers or the run is semi-vector).
    double PortModeKeptFlux(int port, int mode, int p, const TSModeSample& at) const;
    // A port mode's own effective index along the port axis (n_eff cos of the
    // port's angle), as the overlap kernels take it.
    std::array<double, 2> PortModeAxialIndex(int port, int mode, int p, const TSModeSample& at) const;
    // The message for a row of one wavelength's S-matrices in which a launched
    // mode sends out more power than it was given; empty when none does.
    std::string PowerGainText(const TCDeviceData& device, const TSPortMatrices& m, int p, double lambda) const;
    // The largest error a semi-vector run's one-impedance carry may put in the
    // power of a launched mode's row (its outputs' |S|^2 weighted by how far each
    // output mode's index lies from the launched one's), over the run's rows.
    struct TSGuideChange {
        double Worst = 0;
        std::string Where;
    };
    // Notes one wavelength's rows of polarisation p (k: its sweep index).
    void NoteGuideChange(const TSPortMatrices& m, int launched, int p, const TSModeSample& at);
    // Warns once at the end of a semi-vector run where that error passed 1e-3.
    void WarnOfGuideChange(const TCDeviceData& device) const;
    void LaunchWaveFunction(TCDeviceData& device);
    // Propagates the current field over every step; false when cancelled or
    // when the field stopped being finite (with a message).
    bool PropagateAll(TCDeviceData& device, double lambda, bool forward, const std::function<bool(int)>& afterStep);
    bool FieldIsFinite() const;

    TSBPM3DSettings settings_;
    TCBPM3DWaveguides guides_;
    // A full-vector run on one-component mode files: the full-vector modes built from
    // them (one set per run), which the launch and the ports take in their place.
    std::optional<TFullVectorPortModes> builtModes_;
    TCBPM3DPropagator propagator_;
    std::array<bool, 2> crossPolar_{};  // [polarisation]: its cross-polar matrix is computed
    int polarisationCode_ = 2;
    std::complex<double> launchIndex_{};  // n_eff cos(theta) of the launched mode
    double referenceIndex_ = 1.0;         // Re(n_eff) cos(theta): the carrier's index
    double launchReference_ = 1.0;        // referenceIndex_ at the launch
    // Full-vector: the reference index of each step (0 where none is set yet), shared by
    // every launch of one wavelength and polarisation of one device (stepReferencesKey_):
    // the first march through a step sets it as it follows its field's index, later
    // marches take it either way, so each step is the same in S21 and S12.
    std::vector<double> stepReferences_;
    std::tuple<const TCDeviceData*, double, int, int> stepReferencesKey_{};
    double launchKeptFlux_ = 1.0;                 // the launched mode's flux outside the absorbing layers
    std::array<TSGuideChange, 2> guideChange_{};  // [polarisation], over the run
};
