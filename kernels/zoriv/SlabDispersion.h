// Exact modes of a multilayer slab: transfer matrices of (psi, psi'/w) through the
// layers, mode counting by the oscillation (zero-count) theorem, bisection of the
// count for lossless slabs and analytic continuation in the losses for lossy ones.
//
// psi is the principal field (TE: Ex, TM: Hx); w = 1 for TE and eps for TM, so that
// psi and psi'/w are continuous across every interface.
#ifndef VENQ_KERNELS_ZORIV_SLABDISPERSION_H
#define VENQ_KERNELS_ZORIV_SLABDISPERSION_H

#include "kernels/zoriv/KernelSupport.h"

#include <optional>
#include <vector>

namespace zoriv {

// Layer 0 lies below t = 0 and the last layer above the inner layers; both are
// semi-infinite. thickness[j] is used for the inner layers 1 .. size-2 only.
struct SlabStack {
    std::vector<cplx> index;
    std::vector<double> thickness;
    Polarisation pol = Polarisation::TE;
    double k0 = 0.0;

    int layers() const { return static_cast<int>(index.size()); }
    cplx weight(int j) const { return pol == Polarisation::TM ? index[j] * index[j] : cplx(1.0); }
    bool lossless() const;
    SlabStack realPart() const;
};

// Range in which guided modes of the lossless stack lie: (highest cladding, highest layer).
struct GuidedRange {
    double low = 0.0;
    double high = 0.0;
    bool empty() const { return !(high > low); }
};
GuidedRange guidedRange(const SlabStack& stack);

// Number of guided modes with effective index above x (lossless stack, x in the range).
int modesAbove(const SlabStack& stack, double x);

// Effective index of guided mode m (0 = fundamental) of a lossless stack.
std::optional<double> losslessModeIndex(const SlabStack& stack, int m);

// Transverse-resonance function: zero at a mode; analytic in neff for guided modes.
cplx characteristic(const SlabStack& stack, cplx neff);

// Mode m of a possibly lossy stack: lossless root of the real parts, then continuation
// of the imaginary parts from 0 to their values with Newton steps on characteristic().
std::optional<cplx> modeIndex(const SlabStack& stack, int m);

// Leaky mode m of a stack whose outer cladding(s) reach the highest inner index, so that
// no mode is guided (e.g. a silicon core on a thin oxide over a silicon substrate):
// Newton on the outgoing-wave transverse resonance from the mode of the stack without
// those claddings. Im neff < 0 gives the leakage loss.
std::optional<cplx> leakyModeIndex(const SlabStack& stack, int m);

// Principal field psi(t) of a real mode of a lossless stack, t measured from the
// bottom of the first inner layer; psi = exp(gamma0 t) below it. Returns psi at every
// t in ts and the exact power integral Integral(psi^2 / w) dt over the whole line.
struct SampledProfile {
    std::vector<double> psi;
    std::vector<double> weight;  // w at each sample (1 or eps)
    double integralPsi2OverW = 0.0;
};
SampledProfile sampleRealMode(const SlabStack& stack, double neff, const std::vector<double>& ts);

}  // namespace zoriv

#endif
