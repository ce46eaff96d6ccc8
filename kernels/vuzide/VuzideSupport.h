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

TSlabModes SolveSlab(int code, int n, double h, double ncore, double nclad, double width, double lambda,
                     int wanted, double guideStart);

// Index of the fundamental mode of a symmetric slab (0 when cut off or invalid).
double SlabIndex(int code, double ncore, double nclad, double width, double lambda);

// Upper bound of the number of guided modes of a symmetric slab.
inline int GuidedModeBound(double ncore, double nclad, double width, double lambda)
{
    const double v = 2.0 * width / lambda * std::sqrt(ncore * ncore - nclad * nclad);
    return static_cast<int>(v) + 2;
}

} // namespace vuzide
