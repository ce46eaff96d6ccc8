#pragma once
// Shared pieces of the analytic device kernels: status values, the checks every
// MPA_/GAU_ kernel makes first, and the slab modes of a guide taken from the
// exact three-layer slab kernel of ZORIV.

#include <cmath>
#include <complex>
#include <vector>

namespace vuzide {

using Complex = std::complex<double>;

enum TStatus : int { kOk = 0, kBadCode = 1, kBadIndex = 2, kCutOff = 3, kBadGeometry = 4 };

inline bool FinitePositive(double v) { return std::isfinite(v) && v > 0; }
inline bool FiniteNonNegative(double v) { return std::isfinite(v) && v >= 0; }

// 1 when the code is not 2 or 4; 2 when the indices are not finite, positive and
// core above cladding; 0 otherwise.
inline int CheckCodeAndIndices(int code, double ncore, double nclad)
{
    if (code != 2 && code != 4) return kBadCode;
    if (!FinitePositive(ncore) || !FinitePositive(nclad) || !(ncore > nclad)) return kBadIndex;
    return kOk;
}

// Guided modes of a symmetric slab (core width `width`, lower edge at guideStart
// from the start of a line of n cells of width h): effective indices and the
// principal field (TE Ex, TM Hx) of each mode, point-major with stride `wanted`.
struct TSlabModes {
    int Found = 0;
    int Status = kOk;
    std::vector<double> Neff;
    std::vector<double> Field;  // n * wanted
    int Wanted = 0;
    double At(int cell, int mode) const { return Field[static_cast<std::size_t>(cell) * Wanted + mode]; }
};

TSlabModes SolveSlab(int code, int n, double h, double ncore, double nclad, double width, double lambda, int wanted,
                     double guideStart);

// Index of the fundamental mode of a symmetric slab (0 when cut off or invalid).
double SlabIndex(int code, double ncore, double nclad, double width, double lambda);

// Upper bound of the number of guided modes of a symmetric slab.
inline int GuidedModeBound(double ncore, double nclad, double width, double lambda)
{
    const double v = 2.0 * width / lambda * std::sqrt(ncore * ncore - nclad * nclad);
    return static_cast<int>(v) + 2;
}

// Shape of a port taper in the star index slices: type 1 (and any unknown type)
// linear, 2 parabolic, 5 the power t^Parameter of the fraction t along the
// taper, 6 the Samples widths of Profile at equal steps from the taper's outer
// start to the slab.
struct TTaperShape {
    int Type = 1;
    double Parameter = 0;
    const double* Profile = nullptr;
    int Samples = 0;
};

// INDEX_STAR3_MXN (the focal-arc star) with shaped port tapers on its two sides
// and, when faceRadii (2 values) is given, face arcs of those radii whatever the
// ports' focal lengths (a port may point elsewhere than its face's centre).
void IndexStar3Shaped(const TTaperShape& inTaper, const TTaperShape& outTaper, const double* widthTolerance,
                      const double* gapTolerance, const int* nIn, const int* nOut, const int* ncell,
                      const double* windowHeight, const double* ncore, const double* nclad, const double* dy,
                      const double* widths, const double* taperWidths, const double* endOffsets,
                      const double* focalLengths, const double* faceRadii, const double* width, const double* length,
                      const double* length1, const double* length2, const double* length3, const double* length4,
                      const double* z, double* slice);

}  // namespace vuzide
