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
#include <string>

class TCCrossSectionSolverPar;

// What the engine's pass loop decides for one solve; every other choice
// (real or complex, kernel, symmetry, PML, bend, kernel values) is read from
// the cross-section's mode-solver settings by their own names.
struct TSModePass {
    int PolCode = 2;  // 2 semi X, 4 semi Y, 1 full X, 2 full Y
    bool FullVector = false;
    int ValuesPerCell = 1;  // doubles per cell in eField and hField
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
    // PML) computes nothing and writes a log line. Failure says what failed
    // when a kernel did (the outputs are then not modes).
    void FDModeSolver2D(const TCCrossSectionSolverPar& settings, const TSModePass& pass, const TSModeGrid& grid,
                        double* eField, double* hField, double* cField, double* neff);

    // Symmetry code handed to the kernels: -1 without the symmetry switch;
    // otherwise the symmetry kind switch picks the code, the other way round
    // in full-vector.
    static int SymmetryCode(const TCCrossSectionSolverPar& settings, bool fullVector);
    // The PML cells the complex kernels add on each side: {columns before,
    // after, rows before, after}, a width counting only where its side's
    // switch is on.
    static std::array<int, 4> PMLCells(const TCCrossSectionSolverPar& settings);

    // What failed in the last FDModeSolver2D; empty when it computed the modes.
    std::string Failure;

private:
    // Keeps the first failure the kernel just called reports.
    void NoteKernelOutcome();
    void SolveRealSemi(const TCCrossSectionSolverPar& s, const TSModePass& pass, const TSModeGrid& g, double* eField,
                       double* hField, double* cField, double* neff);
    void SolveRealFull(const TCCrossSectionSolverPar& s, const TSModePass& pass, const TSModeGrid& g, double* eField,
                       double* hField, double* cField, double* neff);
    void SolveComplex(const TCCrossSectionSolverPar& s, const TSModePass& pass, const TSModeGrid& g, double* eField,
                      double* hField, double* cField, double* neff);
    void Report(int percent) const;
};
