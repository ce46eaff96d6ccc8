#pragma once
// Finite-difference modes of a waveguide cross-section: picks the eigenmode
// kernel that fits the settings (semi- or full-vector, real or complex, PML,
// bend), lays the caller's arrays out as the kernels expect them, solves all
// modes at once, derives the other field components mode by mode and writes
// every field back in the layout of the waveguide result files.
//
// Grid: ncol columns (lateral axis y) and nrow rows (vertical axis x), cell
// (column i, row j) at j*ncol + i. Result slots per cell c (M modes):
//   semi-vector  eField/hField: mode k at slot c*M + k (a double, or a
//                complex pair when complex); cField: the two longitudinal
//                amplitudes of mode k at complex slot c*M + k (real) or at
//                complex slots 2(c*M + k), 2(c*M + k) + 1 (complex);
//   full-vector  eField/hField/cField: first component of mode k at slot
//                c*2M + k, second at c*2M + M + k.

#include <array>
#include <complex>
#include <functional>

// The settings of one solve (the engine's switches for the pass).
struct TSModeSolveSettings {
    int PolCode = 2;  // 2 semi X, 4 semi Y, 1 full X, 2 full Y
    int IsBend = 0;
    int UseSymmetry = 0;
    int IsComplex = 0;
    int UseSecondKernel = 0;
    int IsFullVector = 0;
    int SymmetryKind = 0;
    int UsePML = 0;
    int ValuesPerCell = 1;  // doubles per cell in eField and hField
    int KernelOption = 0;
    std::array<double, 4> KernelValues{0, 0, 0, 2.0};
    std::array<int, 4> Pml{0, 0, 0, 0};  // columns before, after, rows before, after
    double BendRadius = 0;
};

// The cross-section grid of one solve.
struct TSModeGrid {
    int Ncol = 0;
    int Nrow = 0;
    double Wavelength = 0;
    const double* Dcol = nullptr;               // ncol column widths
    const double* Drow = nullptr;               // nrow row heights
    const std::complex<double>* Eps = nullptr;  // ncol*nrow permittivities
    const double* ColCentre = nullptr;          // ncol column centres
};

class TCWaveGuideModeSolver {
public:
    // Receives percentages (values above 100 can occur; the receiver caps).
    std::function<void(int)> Progress;

    // Solves the modes. eField/hField hold the seeds on entry (the field of
    // the pass's principal component), neff the start indices; on return
    // they hold the modes. An impossible complex combination (bend without
    // PML) computes nothing and writes a log line.
    void FDModeSolver2D(const TSModeSolveSettings& settings, const TSModeGrid& grid, double* eField, double* hField,
                        double* cField, double* neff);

    // Symmetry code handed to the kernels for the settings.
    static int SymmetryCode(const TSModeSolveSettings& settings);

private:
    void SolveRealSemi(const TSModeSolveSettings& s, const TSModeGrid& g, double* eField, double* hField,
                       double* cField, double* neff);
    void SolveRealFull(const TSModeSolveSettings& s, const TSModeGrid& g, double* eField, double* hField,
                       double* cField, double* neff);
    void SolveComplex(const TSModeSolveSettings& s, const TSModeGrid& g, double* eField, double* hField, double* cField,
                      double* neff);
    void Report(int percent) const;
};
