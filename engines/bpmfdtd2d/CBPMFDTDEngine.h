#pragma once
// The 2D hybrid BPM-FDTD engine (kind 5, solver "2D-BPM+FDTD"): a layout
// device with reflective regions (gratings, facets, mirrors). A wide-angle
// BPM marches the field along Z through the ordinary parts of the device;
// each reflective region is replaced by a local FDTD window (the 2D FDTD
// engine's grid) that takes the arriving field as a continuous wave on a
// total-field/scattered-field line and hands back the transmitted and the
// reflected field. Reflections are carried in alternating forward and
// backward passes until the reflected field is small against the launched
// one or the pass limit is reached.
//
// The BPM line has Ny = "Y-min" + (ny - 1) + "Y-max" cells: the device's
// cells framed by absorbing cells that repeat the edge widths. The window
// uses the same transverse cells (and one more absorbing cell above), so a
// line of the BPM is a row of the window without interpolation.
//
// Phasors follow the BPM's convention: a real signal A sin(omega t + psi) is
// the phasor A e^{i psi}, a forward wave varies as e^{-i k0 neff z}.

#include <complex>
#include <optional>
#include <string>
#include <vector>

#include "host/CEngine.h"

class TCDeviceData;

// The transverse and longitudinal grid of one scan point, shared by the BPM
// march and the FDTD windows.
struct TSHybridGrid {
    int Code = 2;                           // 2 X (Ex), 4 Y (Hx)
    int Ny = 0;                             // BPM cells, absorbing cells included
    int YLow = 0, YHigh = 0;                // absorbing cells below and above
    int ZLow = 0, ZHigh = 0;                // absorbing rows before and after a window
    std::vector<double> Y, Z;               // device mesh lines
    std::vector<double> Dy;                 // Ny cell widths
    std::vector<double> Dz;                 // nz - 1 steps
    double W0 = 0;                          // width of the lower absorbing cells
    std::vector<std::complex<double>> Pml;  // stretched steps h s of the line (WindowLayerSteps)
    // n^2 (real, imaginary part 0) of every Z cell on the Ny cells, cell k at k*Ny.
    std::vector<std::complex<double>> Slices;
    int Nz() const { return static_cast<int>(Z.size()); }
    const std::complex<double>* Slice(int k) const { return Slices.data() + static_cast<std::size_t>(k) * Ny; }
};

// The field-output and display arrays of a run (nzs rows of nys and ny'
// columns, every OutputStepZ-th Z line and OutputStepY-th Y cell).
struct TSHybridOutput {
    int StepY = 1, StepZ = 1;
    int Nys = 0, Nzs = 0, NyDisplay = 1;
    std::vector<std::complex<double>> Field;    // nzs x nys
    std::vector<std::complex<double>> Display;  // nzs x ny'
};

// Progress of one pass, 0 .. 100: the BPM nodes share (K + 1) / (4K + 1) of
// it, each of the K windows 3 / (4K + 1). Every whole unit reached is sent
// once (when the live view is off).
struct TSPassProgress {
    double Units = 0;
    int Sent = 0;
};

// What one FDTD window needs beyond the grid and what it returns.
struct TSHybridWindow {
    int First = 0, Last = 0;  // Z cells M[r] .. N[r] of the region
    int Entry = 0;            // Z cell at which the march enters
    int Direction = 1;        // +1 towards larger Z, -1 back
    double Neff = 1;          // reference index of the BPM steps
    double Lambda = 1.55;
    double Tolerance = 1e-3;    // settling limit of the sampled amplitudes
    double TripsDistance = 10;  // simulated time beyond the ramp, in optical window lengths
    int ViewStep = 1;           // live views per "TripsDistance" of simulated time
    double ProgressShare = 0;   // units of the pass's progress this window is worth
    TSPassProgress* Progress = nullptr;
    std::vector<std::complex<double>> Field;              // in: arriving; out: transmitted
    std::vector<std::complex<double>> Reflected;          // out
    std::vector<std::complex<double>> EdgeLow, EdgeHigh;  // out: field along the Y edges, one per window cell
    bool Converged = false;                               // out: the settling test passed before the end time
    int Steps = 0;                                        // out: time steps run
    int Views = 0;                                        // out: live views of the settling field sent
};

class TCBPMFDTDEngine : public TCEngine {
    VYR_CLASS(TCBPMFDTDEngine, TCEngine)

public:
    TCBPMFDTDEngine() = default;
    ~TCBPMFDTDEngine() override = default;

    std::optional<TResultFileList> Execute(const TEngineItems& items) override;

    // The FDTD window of one reflective region: the arriving field enters on a
    // total-field/scattered-field line at the region's entrance; the scalar
    // wave equation is stepped until the sampled amplitudes settle (or the
    // end time); the settled phasors give the transmitted field, the
    // reflected field and the edge fields, and are added into the field
    // output. False when the run was cancelled inside the window.
    bool fdtd2d(const TSHybridGrid& grid, TSHybridWindow& window, TSHybridOutput& output);

    // --- helpers shared by the march and the windows ---------------------------
    // The stretched steps h s of the line (Ny + 2 values, the last two 0) for the
    // march and the port overlaps: s is the stretch the window of Z cells
    // first .. last gives its absorbing Y cells at this wavelength, so that the
    // march's guide and the window's are one guide, tail in the layers included.
    static std::vector<std::complex<double>> WindowLayerSteps(const TSHybridGrid& grid, int first, int last,
                                                              double lambda);
    // Cell widths of the padded line (absorbing cells repeat the edge widths)
    // and the Z steps.
    static void MeshSteps(const std::vector<double>& y, const std::vector<double>& z, int yLow, int yHigh,
                          std::vector<double>& dy, std::vector<double>& dz);
    // (Re n)^2 of the device at Z cell k on the Ny cells (imaginary part 0);
    // the absorbing cells repeat the edge cells. Zeros when the device gives
    // no profile for k.
    static std::vector<std::complex<double>> ComplexIndex1d(TCDeviceData& device, int k, int Ny, int yLow, int yHigh);
    // Multiplies by exp(-i k0 neff dz): the carrier of the reference index.
    static void AdvancePhase(std::vector<std::complex<double>>& field, double dz, double lambda, double neff);
    // One wide-angle step of the envelope over dz with the slice of cell k, carrier included.
    static void BPMStep(const TSHybridGrid& grid, std::vector<std::complex<double>>& field, int k, double dz, int pade,
                        double alpha, double neff, double lambda);
    // output[row*nys + i] += field[yLow + i*stepY], i < nys.
    static void AddFieldOutputLine(int row, int yLow, const std::vector<std::complex<double>>& field,
                                   TSHybridOutput& output);
    // Display row `row`: the field on the mesh lines every stepY-th line (the
    // mean of the two cells around an inner line, the edge cell at the ends).
    static void AddDisplayLineBPM(int row, int yLow, const std::vector<std::complex<double>>& field,
                                  TSHybridOutput& output);
    // Sends display row `row` and marks the completed line.
    void UpdateDisplayFieldBPM(int direction, int row, const TSHybridOutput& output);
    // Adds units to the pass's progress (at most 100) and sends every whole
    // unit reached, unless the live view is on.
    void AdvancePassProgress(TSPassProgress& progress, double units);
    // Sends the run's item progress when it has risen past `last` (which it updates).
    void SendRisingItemProgress(int value, int& last);

    // Why the settings cannot be run; empty when they can.
    static std::string SettingsFault(int viewStep, int launchPort, int launchMode, int portCount, int launchPortModes,
                                     bool sParameterRun, bool modeLaunch);
};

inline constexpr const char* kHybridErrorPrefix = "There are some errors during 2D-BPM+FDTD simulation. (";
