#pragma once
// The sources of the 3D FDTD: the time step, the run's schedule and pulse, the
// source time functions, the port modes read from the waveguide files, the
// full-vector SLW source with its injection and port DFT, the semi-vector source
// planes and the overlap of a semi-vector port mode with a field.

#include <array>
#include <complex>
#include <optional>
#include <string>
#include <vector>

#include "fdtdcore/FDTD3DDeviceGrid.h"
#include "fdtdcore/FDTD3DSampling.h"
#include "fdtdcore/FDTD3DYeeGrid.h"

class TCDeviceData;

// Steps of the time loops derived from the run time and the display interval.
struct TTimeSchedule {
    int displaySteps = 2;    // D: steps between display frames and sample pairs
    int sampleSpacing = 1;   // steps between the two samples of a pair
    int stepCount = 0;       // S: the last step index (S + 1 steps run)
    double phaseStep = 0.0;  // carrier phase between the two samples of a pair
};

// Pulse parameters of a run.
struct TPulseParameters {
    int kind = 2;        // 1 pulse, 2 continuous wave
    double width = 0.0;  // c*t, micrometres
    double delay = 0.0;  // c*t, micrometres
};

// The sources build on the device grid (their windows and planes lie on it), the Yee
// grid (the full-vector source's own small grid) and the port accumulators.
class TFDTD3DSources : public TFDTD3DDeviceGrid, public TFDTD3DYeeGrid, public TFDTD3DSampling {
public:
    // The run and the excited port.
    struct TExcitation {
        int runIndex = 0, runCount = 1;  // second progress bar
        double fileLambdaFirst = 0.0, fileLambdaLast = 0.0;
        int fileLambdaCount = 1;  // wavelength samples of the waveguide files
        double scanFrom = 0.0, scanTo = 0.0;
        int scanCount = 1;                // the run's sweep
        int pulse = 0;                    // 0 continuous wave (field run), 1 pulse (S-parameter run)
        int vectorMode = 0;               // full-vector mode files: launch both transverse parts
        int side = 1;                     // 1 z-min, 2 y-min, 3 z-max, 4 y-max
        double offset = 0.0;              // port centre from the first interior node, um
        double angle = 0.0;               // port tilt, degrees
        int row = 0;                      // W-sample index of the waveguide files
        int id = 2;                       // 2 X, 4 Y
        int mode = 0;                     // mode column of the waveguide files
        double runTime = 0.0;             // c*t, um
        std::vector<double> wavelengths;  // um
        std::string baseName;             // result base path of the port's waveguide
        int sourcePlane = 0;              // absolute node index along the port axis
        double displayInterval = 0.0;     // c*t between display frames and sample pairs
    };
    // A port's waveguide mode as the waveguide files give it: a table of n1 x n2 cells
    // (first axis lateral, cell (i, j) at j*n1 + i) with its steps, the mirror
    // selectors of the two launched parts (-1 whole table, 0/1 half unfolded even/odd)
    // and the effective index at the run's middle wavelength.
    struct TPortMode {
        int n1 = 0, n2 = 0;
        std::vector<double> steps1, steps2;
        int selectorX = -1, selectorY = -1;
        std::complex<double> neff{1.0, 0.0};
        std::vector<std::complex<double>> fieldX, fieldY;  // empty when that part is not launched
        double Width1() const;                             // lateral width, doubled for a half table
    };
    // The SLW grid of the full-vector source: the window on the main grid, its own
    // grid and capture plane, and the plane arrays (w_x - 1) x (w_2 - 1), [x][second].
    struct TSLWSource {
        int xs = 0, xe = 0, ys = 0, ye = 0, zs = 0, ze = 0;  // window, main-grid nodes
        int wx = 0, wy = 0, wz = 0, w2 = 0;
        int capture = 0;      // capture plane c along the port axis
        double offset = 0.0;  // port offset from the window's first node
        TFullGrid grid;
        std::vector<double> profileX, profileY, IX, IY, HX, HY;
        // Pulse runs whose source follows the port mode of each wavelength: the
        // profile of each Hermite term (fdtdcore/HermitePulse.h); empty when the
        // source keeps the centre wavelength's profile.
        std::vector<std::vector<double>> termsX, termsY;
        double& At(std::vector<double>& plane, int a, int b) { return plane[std::size_t(a) * (w2 - 1) + b]; }
        double At(const std::vector<double>& plane, int a, int b) const { return plane[std::size_t(a) * (w2 - 1) + b]; }
    };

    // --- time step, schedule, pulses and envelopes --------------------------------
    static double CourantTimeStep(const std::vector<double>& X, const std::vector<double>& Y,
                                  const std::vector<double>& Z);
    // trunc(value) when it lies in the int range, nothing for NaN or out of range.
    static std::optional<int> CheckedTrunc(double value);
    // Display steps, sample spacing, step count and phase step; nothing when a count
    // would not fit an int or an input is not positive and finite.
    static std::optional<TTimeSchedule> TimeSchedule(double runTime, double displayInterval, double centreWavelength,
                                                     double cdt);
    static TPulseParameters SourcePulseParameters(bool sParameterRun, const std::vector<double>& wavelengths);
    static double FullSourceTimeFunction(int kind, double t0, double width, double t);
    static void SemiSourceTimeFunction(double& e1, double& e2, double t, double width, double delay, int kind);

    // Port sources. The mode of the port's waveguide files (full-vector or semi-vector
    // file set by the flag); nothing when a file is missing.
    // scanIndex: the sweep's wavelength the mode is read at (its middle one when
    // negative).
    static std::optional<TPortMode> ReadPortMode(const TExcitation& run, bool fullVectorFiles, int scanIndex = -1);
    // Shows and logs that the excited port's mode cannot be read: the run then fails
    // with the reason said.
    static void ReportUnreadablePortMode(const TExcitation& run);
    static void SLWWindowRange(int N, int pLow, int pHigh, const std::vector<double>& C, double width, double offset,
                               int& start, int& end);
    static TSLWSource FullSLWWindow(const TPortMode& mode, const TExcitation& run, const TDeviceGrid& grid);
    static void FullSLWMedium(TSLWSource& slw, const TExcitation& run, const TDeviceGrid& grid, const TFullGrid& main);
    static std::vector<double> FullWindowSteps(int start, int count, const std::vector<double>& C);
    static void FullGetSourceForSLW(TSLWSource& slw, const TPortMode& mode, const TExcitation& run,
                                    const TDeviceGrid& grid);
    static void FullSLWHardSource(TSLWSource& slw, const TExcitation& run, double value);
    // Pulse runs on full-vector mode files: the source's Hermite terms, so that it
    // launches at each wavelength of the sweep that wavelength's port mode (the mode
    // files read at their own wavelengths near the sweep, at most five); leaves the
    // terms empty for a narrow sweep, files of one wavelength, or a mode that
    // cannot be read. `width`: the pulse's. Call after FullGetSourceForSLW (the
    // terms take its profile's sign).
    static void FullSLWSourceSpectrum(TSLWSource& slw, const TExcitation& run, const TDeviceGrid& grid, double width);
    // The hard source of a pulse made of the Hermite terms: term m's profile times
    // terms[m].
    static void FullSLWHardSource(TSLWSource& slw, const TExcitation& run, const std::vector<double>& terms);
    static void FullSLWCaptureE(TSLWSource& slw, const TExcitation& run);
    static void FullSLWCaptureH(TSLWSource& slw, const TExcitation& run);
    static void FullInjectH(TFullGrid& main, const TSLWSource& slw, const TExcitation& run,
                            const TInjectPart& part = {});
    static void FullInjectE(TFullGrid& main, const TSLWSource& slw, const TExcitation& run,
                            const TInjectPart& part = {});
    static void FullPortDFT(const TFullGrid& main, const TSLWSource& slw, const TExcitation& run, int step,
                            const std::vector<double>& omegaDt, TPortAccumulators& acc);
    // Semi-vector sources: amplitude and phase (2 per source-plane point) and n_s.
    static void SemiGetSource(const TPortMode& mode, const TExcitation& run, double lambdaC,
                              const std::vector<double>& xSteps, const std::vector<double>& tSteps, double ds,
                              std::vector<double>& A, std::vector<double>& phi, double& ns);
    // The same from the device's own launch field (GetWaveFunctionValue), carried one
    // step by the 3D BPM kernel.
    static void SemiGetSource2(const TCDeviceData& device, const TExcitation& run, double lambdaC,
                               const TDeviceGrid& grid, const std::vector<double>& xSteps,
                               const std::vector<double>& tSteps, double ds, std::vector<double>& A,
                               std::vector<double>& phi, double& ns);

    // Amplitude of a semi-vector port mode in a field, both on a window of nw x nx cells
    // (steps, dx), with the mode's own refractive index on the same cells: the X
    // polarisation (code 2, Ex) weighs by the mode's permittivity, the Y polarisation
    // (code 4, Hx) by the area alone. centre, angle (degrees) and n set the tilt.
    static std::complex<double> SemiModeOverlap(int code, double lambda, int nw, int nx, const double* steps,
                                                const double* dx, double centre, double angle, double width,
                                                const std::vector<std::complex<double>>& field,
                                                const std::vector<std::complex<double>>& mode,
                                                const std::vector<std::complex<double>>& modeIndex,
                                                std::complex<double> n);
};
