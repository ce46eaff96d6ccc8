#pragma once
// The effective-index method on the finite-difference grid of a waveguide
// cross-section: the columns are grouped into lateral regions of equal
// vertical profile, each region's vertical slab gives an equivalent index and
// a vertical field, and the lateral slab of those indices gives the mode's
// effective index and lateral field; the 2D field is their product.
//
// Grid as TCWaveGuideModeSolver (cell (column i, row j) at j*ncol + i).
// window: {first column, last column, first row, last row} of the part of
// the grid where the guiding core is searched.

#include <array>
#include <complex>
#include <functional>
#include <vector>

using TWindow = std::array<int, 4>;

class TCWaveGuideEIMSolver {
public:
    using Complex = std::complex<double>;

    // Receives percentages.
    std::function<void(int)> Progress;

    // Slab codes of the one-dimensional problems for a cross-section pass:
    // what decides is where E points (X: vertical TM 4, lateral TE 2; Y:
    // vertical TE 2, lateral TM 4).
    struct TSSlabCodes {
        int Vertical;
        int Lateral;
    };
    static TSSlabCodes SlabCodesOf(int polCode, bool fullVector);

    // The largest ([0]) and smallest ([1], by modulus) region equivalent
    // index of the cross-section (semi-vector code).
    void EquivalentIndex(int code, int slabMode, double wavelength, int ncol, int nrow, const double* dcol,
                         const double* drow, const Complex* eps, Complex bounds[2], TWindow window) const;

    // A start index for the finite-difference solver: the lateral slab's
    // index raised by min(0.1 (largest - smallest region index), 0.005).
    // With symmetry the window's first column becomes 0.
    Complex ModeIntialGuess(int polCode, int isBend, int useSymmetry, int isFullVector, double wavelength, int ncol,
                            int nrow, const double* dcol, const double* drow, const Complex* eps, double bendRadius,
                            const double* colCentre, TWindow& window) const;

    // The fundamental mode: effective index, and the fields in the complex
    // slots c of eWork, hWork and cWork (ncol*nrow complex each; cWork the
    // longitudinal amplitude). X: E = the partner of the product field, H =
    // the product; Y: the other way round.
    Complex EIMModeSolver2D(int polCode, int isFullVector, int isBend, int useSymmetry, int lateralMode,
                            int verticalMode, double wavelength, int ncol, int nrow, const double* dcol,
                            const double* drow, const Complex* eps, double bendRadius, const double* colCentre,
                            std::vector<Complex>& eWork, std::vector<Complex>& hWork, std::vector<Complex>& cWork,
                            const TWindow& window) const;

    // Helpers (public for the tests).
    static int CountLateralRegions(int ncol, int nrow, const Complex* eps);

    // The lateral regions of a cross-section.
    struct TSRegions {
        std::vector<int> Bounds;       // R + 1 column positions
        std::vector<double> Widths;    // R
        std::vector<Complex> Indices;  // R equivalent indices
        std::vector<Complex> Fields;   // nrow*R vertical fields, row i region r at i*R + r
        int Count() const { return static_cast<int>(Widths.size()); }
    };
    TSRegions YStructure1d(int verticalCode, int slabMode, int ncol, int nrow, double wavelength, const Complex* eps,
                           const double* dcol, const double* drow, const TWindow& window) const;

    // The index and field of a one-dimensional profile, refined from start.
    static Complex Cmode1ds(int code, int n, int pmlBefore, int pmlAfter, double wavelength, const double* widths,
                            const Complex* profile, Complex* field, Complex start);

private:
    struct TSLayers {
        std::vector<int> FirstRows;     // L + 1 (the last nrow)
        std::vector<Complex> Indices;   // L
        std::vector<double> Thickness;  // L
        int Count() const { return static_cast<int>(Indices.size()); }
    };
    static TSLayers BuildColumnLayers(int ncol, int nrow, int column, const Complex* eps, const double* drow);
    static int FindGuidingLayer(int count, const std::vector<Complex>& indices, double& lower, double& upper, int first,
                                int last);
    Complex GetEquivalentIndex(int verticalCode, int slabMode, int ncol, int nrow, int column, double wavelength,
                               const Complex* eps, const double* drow, std::vector<Complex>& fieldProfile,
                               const TWindow& window) const;
    int ModeLayer(int verticalCode, int slabMode, int ncol, int nrow, const std::vector<int>& bounds, double wavelength,
                  const Complex* eps, const double* drow) const;
    static Complex LateralSlabIndex(int lateralCode, int lateralMode, int n, double wavelength,
                                    const std::vector<Complex>& regionIndices, const std::vector<double>& regionWidths,
                                    const std::vector<Complex>& profile, const double* widths, Complex* field,
                                    int firstRegion, int lastRegion);
    void Report(int percent) const;
};
