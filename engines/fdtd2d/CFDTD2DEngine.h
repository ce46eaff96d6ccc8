#pragma once
// The 2D FDTD engine (kind 4, solver "2D-FDTD"): a layout device computed by
// the finite-difference time-domain method on its Y/Z mesh framed by
// absorbing layers. An S-parameter run excites every port mode (or, for a
// symmetric device, the ports that the mirror planes do not repeat) with a
// pulse and writes the S matrix over the wavelength range; a field run
// launches one port mode (or the device's wave function) as a continuous wave
// and writes the amplitude and phase of the settled field.
//
// Ports are symmetric slab guides (core: the port's shape, cladding: the top
// view's substrate). The incident wave enters on a total-field/scattered-
// field pair of lines 4 cells inside each edge (a pulse carries at each
// wavelength of the range that wavelength's port mode, through a spectrum
// fitted to the modes of five of them); a pair of monitor lines
// 2 cells inside every occupied edge records the field, which is projected on
// the port modes with the reciprocity overlap (the reflection and the ports
// of the excited side), and the ports of the other sides are read on their
// own source lines as the reaction with their launch, so that S is
// reciprocal on the grid. Time is c t in micrometres;
// spectra use the kernel e^{-i omega t}, so a forward wave varies as
// e^{-i k0 neff z} (the phase convention of the beam propagation engines).
//
// The engine also answers the 2D index-profile export.

#include <complex>
#include <optional>
#include <string>
#include <vector>

#include "fdtdcore/FDTDEnergyWatch.h"
#include "host/CEngine.h"
#include "host/CEngineRunFrame.h"
#include "host/IndexExporter.h"

class TCDeviceData;
class TCEngineInputCheck;
class TC2DFDTDSolverPar;

// One port as the engine sees it (sides: 1 left = low z, 2 bottom = low y,
// 3 right = high z, 4 top = high y).
struct TSFDTDPort {
    int Side = 1;
    int Modes = 1;  // modes asked
    int Found = 0;  // modes the slab guides (at every wavelength)
    double Width = 0;
    double Centre = 0;  // from the device's low edge along the port's transverse axis
    double Angle = 0;   // degrees
    double Core = 1;
    double Cladding = 1;
};

// Wavelengths of one run: Mode 1 a sweep from First to Last in Count points,
// 2 a single wavelength. The time stepping samples them all in one run.
struct TSFDTDWavelengths {
    int Mode = 2;
    double First = 1.55;
    double Last = 1.55;
    int Count = 1;
    // Wavelength k, spaced as the run frame's span-times-index rule spaces it.
    double At(int k) const
    {
        TWavelengthSweep sweep;
        sweep.Points = Count;
        sweep.From = First;
        sweep.To = Last;
        sweep.Rule = TSweepRule::SpanTimesIndex;
        return sweep.At(k);
    }
};

// Everything one polarisation at one scan point hands the time stepping. A
// device run fills the fields named as in the FDTD settings from those
// settings, the others from what it computes: StepY and StepZ are the output
// steps OutputStepTransverse and OutputStepPropagation (at least 1), ViewStep
// the settings' ViewStep in a field run (0.5 in an S-parameter run), the PML
// cells the settings' PMLYMin ... PMLZMax (at least 0).
struct TSFDTDProblem {
    bool SParameterRun = true;
    int Code = 2;      // 2 X (Ex), 4 Y (Hx)
    int Symmetry = 1;  // 1 none, 2 left-right, 3 top-bottom, 4 both
    int InputPort = 0;
    int Mode = 0;
    bool ModeLaunch = true;           // field run: launch the port mode, else the wave function
    int StepY = 1, StepZ = 1;         // field output decimation
    double ViewStep = 0.5;            // c t between field evaluations
    double PropagationDistance = 10;  // simulated c t
    TSFDTDWavelengths Lambda;
    std::vector<TSFDTDPort> Ports;
    std::vector<double> Y, Z;  // device mesh lines
    int YLow = 0, YHigh = 0, ZLow = 0, ZHigh = 0;
    std::vector<double> Eps;  // padded permittivity (YLow+ny+YHigh) x (ZLow+nz+ZHigh)

    int ModeCount() const;  // T: modes asked over all ports
    int ModeOffset(int port) const;
};

// What the time stepping returns.
struct TSFDTDResult {
    // S entry of input mode g_in, output mode g_out, wavelength w at
    // g_in + T*g_out + T*T*w.
    std::vector<std::complex<double>> S;
    // Field runs: nyo x nzo samples, (i, j) at i + nyo*j.
    int NYo = 1, NZo = 1;
    std::vector<double> Amplitude, Phase;
    // What the pulsed excitations left in the device when they ended.
    TFDTDEnergyWatch::TLeft EnergyLeft;
};

class TCFDTD2DEngine : public TCEngine, public TCIndexExporter {
    VYR_CLASS(TCFDTD2DEngine, TCEngine)

public:
    TCFDTD2DEngine() = default;
    ~TCFDTD2DEngine() override = default;

    std::optional<TResultFileList> Execute(const TEngineItems& items) override;
    // The device's inputs, before anything is written or allocated: false
    // after the message that names the setting and its value.
    static bool CheckInputs(TCDeviceData& device, const TC2DFDTDSolverPar& settings, TCEngineInputCheck& check);

    // Writes the real index of the project's first device on its Z/Y mesh
    // lines as an index-profile file. Always 0.
    int IndexExecute(const TSIndexExportRequest& request) override;

    // The time-domain computation of one polarisation at one scan point.
    // True when every excitation was computed; false after a cancel or a
    // finish request. `device` may be none (no wave function then).
    bool SNFDTD2D(const TCDeviceData* device, const TSFDTDProblem& problem, TSFDTDResult& result);

    // Warns (OK/Cancel) when a step is longer than a tenth of the guided
    // wavelength in some cell below index 7; false when the user cancels.
    static bool CheckMeshSize(int ny0, int nz0, const std::vector<double>& eps, const std::vector<double>& z,
                              const std::vector<double>& y, double lambda);

    // Fills the S columns of the ports a symmetric device does not excite
    // from their mirror images (ports listed side by side, sides 1 to 4).
    static void CompleteSBySymmetry(std::vector<std::complex<double>>& S, int symmetry, int wavelengths,
                                    const std::vector<TSFDTDPort>& ports);

    // The ports an S-parameter run excites for the symmetry code.
    static std::vector<int> ExcitationList(int symmetry, const std::vector<TSFDTDPort>& ports);

    // Why a problem cannot be run (ports, lines, symmetry, launch); empty
    // when it can.
    static std::string ProblemFault(const TSFDTDProblem& problem);
};

// Texts the engine shows.
inline constexpr const char* kFDTDMeshWarning =
    "Too large mesh size: the result may be not accurate! \n (The maximum space step size should be less \n "
    "than or equal to one-tenth of a waveguide wavelength). \n Do you want to continue?";
inline constexpr const char* kFDTDErrorPrefix = "There are some errors during 2D-FDTD simulation. (";
