// The reference index a full-vector 3D beam-propagation march takes for its next step.
//
// The damped one-way terms of a full-vector pair (Bpm3DVectorPair.cpp) cost a component
// of real X about k0 nref eta X^2 / 2 of its amplitude per unit length: nothing for a
// mode at the reference index, 0.2 dB/um for a silicon strip's mode of index 2.72
// marched at 2.35 (the index of the narrower guide it was launched from). A march
// therefore follows the index its field advances with: the phase the step turned the
// field's envelope by, r = sum conj(before) after over the cells, gives
// n = nref - arg(r) / (k0 dz), weighted by the intensity so that radiation beside the
// guide does not pull it. It never goes below `lowest` (the launched mode's index): a
// field that spreads or leaves its guide (an offset launch, a beam bound for a side
// face, the far side of a facet) advances with a falling mean index, and its steep
// components are what the damping is for. Within kFollowTolerance of nref the
// reference is kept, so a march whose field stays at the launched mode's index steps
// exactly as with the launched index.
#include "kernels/zoriv/zoriv.h"

#include <cmath>
#include <complex>

namespace {
// Within this distance of the field's index a reference costs less than 1e-3 dB per
// 10 um through the damping (n 2.7).
constexpr double kFollowTolerance = 0.01;
}  // namespace

extern "C" void BPM3DNEXTREF(const int* n, const double* aBefore, const double* bBefore, const double* aAfter,
                             const double* bAfter, const double* nref, const double* lowest, const double* lambda,
                             const double* dz, double* next)
{
    if (next == nullptr || nref == nullptr) return;
    *next = *nref;
    if (n == nullptr || *n < 1 || lambda == nullptr || dz == nullptr || !(*lambda > 0.0) || !(*dz > 0.0) ||
        aBefore == nullptr || aAfter == nullptr)
        return;
    std::complex<double> r = 0.0;
    auto add = [&](const double* before, const double* after) {
        if (before == nullptr || after == nullptr) return;
        const auto* b = reinterpret_cast<const std::complex<double>*>(before);
        const auto* a = reinterpret_cast<const std::complex<double>*>(after);
        for (int i = 0; i < *n; ++i) r += std::norm(b[i]) * std::conj(b[i]) * a[i];
    };
    add(aBefore, aAfter);
    add(bBefore, bAfter);
    if (!(std::abs(r) > 0.0) || !std::isfinite(r.real()) || !std::isfinite(r.imag())) return;
    const double k0 = 2.0 * 3.141592653589793 / *lambda;
    double index = *nref - std::arg(r) / (k0 * *dz);
    if (lowest != nullptr && index < *lowest) index = *lowest;
    if (std::isfinite(index) && index > 0.0 && std::abs(index - *nref) > kFollowTolerance) *next = index;
}
