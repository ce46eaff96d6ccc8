#pragma once
// The amplitude of a port's waveguide mode in the field on the port's plane, as the 3D
// FDTD and the 3D hybrid both take it: the plane's lateral cells that hold the mode cut
// into a window, the mode's tables (read from its waveguide's files at a wavelength of
// the run) sampled on the same window, and the overlap: the full-vector E x H overlap
// with the mode's own four transverse fields, or the semi-vector one
// (TFDTD3DSources::SemiModeOverlap) on the mode's own cross-section.

#include <array>
#include <complex>
#include <string>
#include <vector>

struct TFDTD3DWaveguide;

class TPortProjection {
public:
    using TComplexArray = std::vector<std::complex<double>>;

    // The lateral cells of a port plane that hold the port's mode.
    struct TWindow {
        int nw = 1;                        // window cells across
        int rows = 0;                      // the plane's cells along its other axis (x)
        int firstRow = 0;                  // the plane's first lateral cell in the window
        double width = 0.0, centre = 0.0;  // the window's width; the mode's centre from its first face
        std::vector<double> steps;         // the window's lateral steps
        std::vector<double> planeSteps;    // the plane's lateral steps
        std::vector<double> rowSteps;      // the plane's steps along x
        std::size_t Cells() const { return std::size_t(nw) * std::size_t(rows); }
    };

    // The grid of a waveguide's mode tables: cells (lateral n1, vertical n2), steps and spans.
    struct TModeGrid {
        int n1 = 0, n2 = 0;
        std::vector<double> steps1, steps2;
        double span1 = 0.0, span2 = 0.0;
    };

    // The transverse fields in the roles of the overlap kernels (the plane's frame).
    struct TTransverse {
        TComplexArray EY, EX, HY, HX;
    };

    // The run's scan the mode files are interpolated on: its wavelengths' count and range.
    struct TScan {
        int points = 1;
        double from = 0.0, to = 0.0;
    };

    // One port mode as its files give it: the waveguide, the width sample of the port,
    // the mode and the run's scan.
    struct TPortMode {
        const TFDTD3DWaveguide* guide = nullptr;
        int widthSample = 0;
        int mode = 0;
        TScan scan;
    };

    // The window of a mode whose tables span `span1` laterally (a half table, selector
    // >= 0, twice that), centred `distance` from the plane's start; the plane has the
    // lateral steps `planeSteps` over `planeLength` and `rowSteps` along x.
    static TWindow Open(double distance, int selector, double span1, std::vector<double> planeSteps, double planeLength,
                        std::vector<double> rowSteps);
    // A plane array ([x][lateral]) cut into the window ([x][window cell]); with
    // `planeIndex` the plane's index is cut alongside into `windowIndex`.
    static TComplexArray Cut(const TWindow& w, const TComplexArray& plane, const TComplexArray* planeIndex = nullptr,
                             TComplexArray* windowIndex = nullptr);
    // A mode table sampled on the window (its mirror selector for a half table).
    static TComplexArray Sample(const TWindow& w, const TModeGrid& g, const TComplexArray& table, int selector);
    // The refractive index of the waveguide's own cross-section (its .dex `dex`, width
    // sample `widthSample`) on the window at the sample of its sweep nearest to lambda;
    // the plane's index
    // `planeIndex` (on the window) where the mode grid does not reach or the file is
    // missing.
    static TComplexArray ModeIndex(const TWindow& w, const TModeGrid& g, const TFDTD3DWaveguide& guide,
                                   const std::string& dex, int widthSample, double lambda,
                                   const TComplexArray& planeIndex);

    // Component `component` of a mode file at wavelength q of the run's scan.
    static TComplexArray ModeTable(const TPortMode& m, int q, const std::string& file, int component);
    // The effective index of a mode file at wavelength q of the run's scan.
    static std::complex<double> EffectiveIndex(const TPortMode& m, int q, const std::string& file);

    // Mirror selectors of a half table's two-component parts (Ey, Ex, Hy, Hx) for the
    // modes of polarisation `polarisation` (0 X, 1 Y): Ex and Hy share the parity of
    // the mode's x part, Ey and Hx that of its y part; -1 for a whole table.
    static std::array<int, 4> FullVectorSelectors(int useSymmetry, int symmetryKind, int polarisation);

    // The full-vector amplitude of mode m of polarisation `polarisation` (its
    // two-component files base + ".ex.f." or ".ey.f.") in the window's fields `field`
    // (H oriented along the plane's normal) at wavelength q (lambda) of the scan, the
    // port tilted by `angle` degrees: the E x H overlap with the mode's own four fields
    // (CCOVERLAP2DAEH). `neff` (optional) receives the mode's effective index there.
    static std::complex<double> FullVectorAmplitude(const TWindow& w, const TModeGrid& g, const TPortMode& m,
                                                    int polarisation, int q, double lambda, double angle,
                                                    const TTransverse& field, std::complex<double>* neff = nullptr);
};
