// Exact multilayer slab modes (see SlabDispersion.h).
#include "kernels/zoriv/SlabDispersion.h"

#include <algorithm>
#include <cmath>

namespace zoriv {

namespace {

// State (psi, p = psi'/w) of the lossless recursion, kept at unit size by positive
// rescaling so that thick evanescent layers cannot overflow; zero counting and the
// sign of the final test only need the direction of the state.
struct RealState {
    double psi;
    double p;
    // Both numbers are divided by the larger magnitude, so (3, -6) becomes (0.5, -1): signs and
    // ratio stay. The guard on m leaves an all-zero state alone instead of dividing by zero.
    void rescale()
    {
        const double m = std::max(std::fabs(psi), std::fabs(p));
        if (m > 0.0 && std::isfinite(m)) {
            psi /= m;
            p /= m;
        }
    }
};

// Zeros of psi in (0, d] of one inner layer, and the state at its top.
int crossLayer(RealState& s, double q, double w, double d)
{
    if (d <= 0.0) return 0;
    int zeros = 0;
    if (q > 0.0) {
        const double kappa = std::sqrt(q);
        // Writes the field as A sin(alpha + kappa s), so its zeros are the multiples of pi passed
        // while the phase runs from alpha to alpha + kappa d. With psi = 1, p = 0 and kappa d = 3
        // pi the phase goes from 0.5 pi to 3.5 pi, and floor(3.5) - floor(0.5) gives 3.
        const double alpha = std::atan2(s.psi, w * s.p / kappa);
        zeros = static_cast<int>(std::floor((alpha + kappa * d) / kPi) - std::floor(alpha / kPi));
        const double c = std::cos(kappa * d), sn = std::sin(kappa * d);
        // Both components need the old psi and p, hence the separate state before the assignment.
        const RealState next{c * s.psi + w * sn / kappa * s.p, -kappa * sn / w * s.psi + c * s.p};
        s = next;
    } else if (q < 0.0) {
        const double gamma = std::sqrt(-q);
        const double b = w * s.p / gamma;
        // Here psi(s) = psi cosh(gamma s) + b sinh(gamma s), which has at most one zero. If psi or
        // b is 0 there is none above the layer's bottom. With psi = 1 and b = -2, r is 0.5 and the
        // zero counts once gamma d reaches about 0.55.
        if (s.psi != 0.0 && b != 0.0) {
            const double r = -s.psi / b;  // zero where tanh(gamma s) = r
            if (r > 0.0 && r <= std::tanh(gamma * d)) zeros = 1;
        }
        // cosh and sinh scaled by exp(-gamma d)
        const double e = std::exp(-2.0 * gamma * d);
        // The dropped factor exp(gamma d) is positive and common to both components, so the
        // direction of the state is kept. In a thick layer e tends to 0 and both values to 0.5.
        const double ch = 0.5 * (1.0 + e), sh = 0.5 * (1.0 - e);
        const RealState next{ch * s.psi + sh * b, gamma / w * (sh * s.psi + ch * b)};
        s = next;
    } else {
        // At q = 0 the field is the straight line psi + w p s, with one crossing at most.
        if (s.p != 0.0) {
            const double z = -s.psi / (w * s.p);
            if (z > 0.0 && z <= d) zeros = 1;
        }
        s = RealState{s.psi + w * s.p * d, s.p};
    }
    s.rescale();
    return zeros;
}

}  // namespace

// The test is exact: the smallest imaginary part in one layer sends modeIndex through the
// continuation in the losses.
bool SlabStack::lossless() const
{
    return std::all_of(index.begin(), index.end(), [](cplx n) { return n.imag() == 0.0; });
}

SlabStack SlabStack::realPart() const
{
    SlabStack r = *this;
    for (auto& n : r.index) n = cplx(n.real(), 0.0);
    return r;
}

GuidedRange guidedRange(const SlabStack& stack)
{
    GuidedRange g;
    const int L = stack.layers();
    if (L < 2) return g;
    g.low = std::max(stack.index[0].real(), stack.index[L - 1].real());
    // Starting from low makes the range empty when no inner layer exceeds both claddings. Layers
    // of zero thickness are passed over, as they cannot guide.
    g.high = g.low;
    for (int j = 1; j < L - 1; ++j)
        if (stack.thickness[j] > 0.0) g.high = std::max(g.high, stack.index[j].real());
    return g;
}

// Shoots the field that decays downwards in layer 0 up through the stack at trial index x and
// counts its zeros, including a possible one in the top cladding. The count falls by one as x
// rises past a mode, which is what losslessModeIndex bisects.
int modesAbove(const SlabStack& stack, double x)
{
    const int L = stack.layers();
    const double k2 = stack.k0 * stack.k0;
    auto q = [&](int j) {
        const double n = stack.index[j].real();
        return k2 * (n * n - x * x);
    };
    auto w = [&](int j) { return stack.weight(j).real(); };
    // The field exp(gamma t) of the bottom cladding has psi = 1 and p = gamma / w at t = 0.
    // Clamping at 0 keeps the root real when x is at or below that cladding's index.
    RealState s{1.0, std::sqrt(std::max(0.0, -q(0))) / w(0)};
    s.rescale();
    int zeros = 0;
    for (int j = 1; j < L - 1; ++j) zeros += crossLayer(s, q(j), w(j), stack.thickness[j]);
    // A zero exactly at the top interface was already counted by crossLayer, whose interval
    // includes its upper end.
    if (s.psi != 0.0) {
        const double gammaTop = std::sqrt(std::max(0.0, -q(L - 1)));
        // Up to a positive factor this is the coefficient of the growing exponential in the top
        // cladding, or the slope when the field is linear there. A sign opposite to psi means one
        // more crossing: psi = 1 with w p / gamma = -3 gives -2, so one zero, while -0.5 gives 0.5
        // and none. Exactly 0 is the mode itself, which decays without crossing.
        const double asymptote = gammaTop > 0.0 ? s.psi + w(L - 1) * s.p / gammaTop : s.p;
        if ((asymptote < 0.0) != (s.psi < 0.0) && asymptote != 0.0) ++zeros;
    }
    return zeros;
}

std::optional<double> losslessModeIndex(const SlabStack& stack, int m)
{
    const GuidedRange range = guidedRange(stack);
    if (range.empty() || m < 0) return std::nullopt;
    // Moves just above the highest cladding index, so that the field decays in both claddings at
    // the lower end of the search.
    double lo = range.low + 1e-15 * range.low;
    double hi = range.high;
    // Mode m exists when at least m + 1 modes lie above the cladding index; otherwise it is cut
    // off.
    if (modesAbove(stack, lo) < m + 1) return std::nullopt;
    // The count jumps from m + 1 to m exactly at the mode: bisect the jump to the
    // resolution of doubles.
    for (int it = 0; it < 200 && hi - lo > 4e-16 * hi; ++it) {
        // The count stays at m + 1 or more at lo and at m or less at hi, so the mode remains
        // between them.
        const double mid = 0.5 * (lo + hi);
        if (modesAbove(stack, mid) >= m + 1)
            lo = mid;
        else
            hi = mid;
    }
    return 0.5 * (lo + hi);
}

// Carries (psi, p) up from the bottom cladding as modesAbove does, but in complex arithmetic and
// without rescaling, which would spoil the smooth dependence on neff that newtonRoot
// differentiates. The result is the mismatch with a top cladding field whose p equals -decay psi /
// w.
cplx characteristic(const SlabStack& stack, cplx neff)
{
    const int L = stack.layers();
    const double k0 = stack.k0;
    // Decay constant of a cladding: evanescent (Re > 0) when the mode lies above the
    // cladding index, otherwise the outgoing wave of a leaky mode, i k0 sqrt(n^2 - neff^2).
    auto decay = [&](int j) {
        const cplx n = stack.index[j];
        if (neff.real() >= n.real()) return k0 * std::sqrt(neff * neff - n * n);
        return cplx(0.0, 1.0) * k0 * std::sqrt(n * n - neff * neff);
    };
    cplx psi = 1.0;
    cplx p = decay(0) / stack.weight(0);
    for (int j = 1; j < L - 1; ++j) {
        const double d = stack.thickness[j];
        if (d <= 0.0) continue;
        const cplx q = k0 * k0 * (stack.index[j] * stack.index[j] - neff * neff);
        const cplx kappa = std::sqrt(q);
        const cplx w = stack.weight(j);
        const cplx c = std::cos(kappa * d);
        // sin(kappa d)/kappa and kappa sin(kappa d) are even in kappa: no branch issue
        const cplx sincD = std::abs(kappa) > 1e-300 ? std::sin(kappa * d) / kappa : cplx(d);
        // The product q sincD in the next line equals kappa sin(kappa d). Both new values come
        // from the old pair, so psi must not be overwritten before nextP is known.
        const cplx nextPsi = c * psi + w * sincD * p;
        const cplx nextP = -q * sincD / w * psi + c * p;
        psi = nextPsi;
        p = nextP;
    }
    return p + decay(L - 1) * psi / stack.weight(L - 1);
}

namespace {

// Newton iteration with a central difference for the derivative, at three evaluations of
// characteristic per pass. A step along the real axis suffices where the function is analytic. A
// non-finite value, a zero derivative or 60 passes without convergence give no result.
std::optional<cplx> newtonRoot(const SlabStack& s, cplx x)
{
    for (int it = 0; it < 60; ++it) {
        const cplx f = characteristic(s, x);
        const double h = 1e-7 * std::abs(x);
        const cplx df = (characteristic(s, x + h) - characteristic(s, x - h)) / (2.0 * h);
        if (!isFiniteValue(f) || !isFiniteValue(df) || std::abs(df) == 0.0) return std::nullopt;
        const cplx step = f / df;
        x -= step;
        if (!isFiniteValue(x)) return std::nullopt;
        if (std::abs(step) <= 1e-15 * std::abs(x)) return x;
    }
    return std::nullopt;
}

// The stack without the outer claddings whose index reaches the highest inner index
// (each replaced by its inner neighbour, which becomes semi-infinite).
std::optional<SlabStack> withoutLeakyCladdings(const SlabStack& stack)
{
    SlabStack s = stack;
    bool changed = false;
    // The highest inner index is found afresh on each pass, because removing a cladding turns its
    // neighbour into the new one. Indices 3.48, 1.45, 3.48, 1.0 lose the first entry and stop at
    // three layers, the least that still has an inner one.
    while (s.layers() > 3) {
        double innerMax = 0.0;
        for (int j = 1; j < s.layers() - 1; ++j) innerMax = std::max(innerMax, s.index[j].real());
        if (s.index.front().real() >= innerMax) {
            // Index and thickness are erased together to keep them paired; the exposed layer's own
            // thickness is no longer used once it is outermost.
            s.index.erase(s.index.begin());
            s.thickness.erase(s.thickness.begin());
            changed = true;
        } else if (s.index.back().real() >= innerMax) {
            s.index.pop_back();
            s.thickness.pop_back();
            changed = true;
        } else {
            break;
        }
    }
    if (!changed) return std::nullopt;
    return s;
}

}  // namespace

std::optional<cplx> leakyModeIndex(const SlabStack& stack, int m)
{
    const auto truncated = withoutLeakyCladdings(stack);
    // With no cladding to remove, the mode is simply cut off rather than leaky.
    if (!truncated) return std::nullopt;
    const auto estimate = modeIndex(*truncated, m);
    if (!estimate) return std::nullopt;
    // The leaky mode of the whole stack, outgoing in the claddings it leaks into.
    const auto root = newtonRoot(stack, *estimate);
    // A root further than 0.05 from the estimate is taken for a different mode and rejected.
    if (!root || std::abs(*root - *estimate) > 0.05) return std::nullopt;
    return root;
}

std::optional<cplx> modeIndex(const SlabStack& stack, int m)
{
    // The real parts alone settle whether mode m exists and which root is followed.
    const auto real = losslessModeIndex(stack.realPart(), m);
    if (!real) return std::nullopt;
    if (stack.lossless()) return cplx(*real);

    // Continuation in the losses: the imaginary parts grow from 0 to their values in
    // steps, each followed by Newton iterations from the previous root.
    auto newton = [](const SlabStack& s, cplx x) { return newtonRoot(s, x); };
    const SlabStack base = stack.realPart();
    auto stackAt = [&](double tau) {
        // Real parts stay fixed while imaginary parts scale with tau: 3.5 - 0.02i is 3.5 - 0.01i
        // at tau = 0.5.
        SlabStack s = stack;
        for (std::size_t j = 0; j < s.index.size(); ++j)
            s.index[j] = cplx(base.index[j].real(), tau * stack.index[j].imag());
        return s;
    };
    cplx x = *real;
    double tau = 0.0, step = 0.125;
    while (tau < 1.0) {
        // If every step succeeds, tau runs through 0.125, 0.3125, 0.5625, 0.8125 and 1. The clamp
        // makes the last solve use the exact stack.
        const double next = std::min(1.0, tau + step);
        const auto root = newton(stackAt(next), x);
        // A small move shows that Newton stayed on the same mode. On failure x and tau are
        // untouched, so the shorter step restarts from the last accepted root.
        if (root && std::abs(*root - x) < 0.05) {
            x = *root;
            tau = next;
            step = std::min(0.25, step * 1.5);
        } else {
            step *= 0.5;
            if (step < 1e-4) return std::nullopt;
        }
    }
    return x;
}

// A first pass marches through the layers, storing the state at each bottom and summing the
// integral in closed form; a second evaluates the samples from those states. neff must be a root
// for this stack, since the top cladding is given a pure decay whatever p arrives there.
SampledProfile sampleRealMode(const SlabStack& stack, double neff, const std::vector<double>& ts)
{
    const int L = stack.layers();
    const double k2 = stack.k0 * stack.k0;
    auto q = [&](int j) {
        const double n = stack.index[j].real();
        return k2 * (n * n - neff * neff);
    };
    auto w = [&](int j) { return stack.weight(j).real(); };

    // Unscaled states at the bottom of every inner layer and at the top cladding.
    std::vector<double> start(L, 0.0), psi0(L, 0.0), p0(L, 0.0);
    const double gammaBottom = std::sqrt(std::max(0.0, -q(0)));
    const double gammaTop = std::sqrt(std::max(0.0, -q(L - 1)));
    double psi = 1.0, p = gammaBottom / w(0), t = 0.0;
    SampledProfile out;
    // Integral of exp(2 gamma t) / w below t = 0. Without decay the power is infinite, and
    // unitPowerSamples then refuses the mode.
    out.integralPsi2OverW = gammaBottom > 0.0 ? 1.0 / (2.0 * gammaBottom * w(0)) : HUGE_VAL;
    for (int j = 1; j < L - 1; ++j) {
        const double d = std::max(0.0, stack.thickness[j]);
        start[j] = t;
        psi0[j] = psi;
        p0[j] = p;
        const double qj = q(j), wj = w(j);
        double integral, nextPsi, nextP;
        if (qj > 0.0) {
            const double kappa = std::sqrt(qj), a = psi, b = wj * p / kappa;
            const double s2 = std::sin(2.0 * kappa * d), sn = std::sin(kappa * d), c = std::cos(kappa * d);
            // Integral of (a cos + b sin)^2 over the layer; the last term is the cross product.
            // The evanescent branch has the same form with sinh and cosh.
            integral = a * a * (0.5 * d + s2 / (4.0 * kappa)) + b * b * (0.5 * d - s2 / (4.0 * kappa)) +
                       a * b * sn * sn / kappa;
            nextPsi = a * c + b * sn;
            nextP = (-a * kappa * sn + b * kappa * c) / wj;
        } else if (qj < 0.0) {
            const double gamma = std::sqrt(-qj), a = psi, b = wj * p / gamma;
            const double sh2 = std::sinh(2.0 * gamma * d), sh = std::sinh(gamma * d), ch = std::cosh(gamma * d);
            integral = a * a * (0.5 * d + sh2 / (4.0 * gamma)) + b * b * (sh2 / (4.0 * gamma) - 0.5 * d) +
                       a * b * sh * sh / gamma;
            nextPsi = a * ch + b * sh;
            nextP = (a * gamma * sh + b * gamma * ch) / wj;
        } else {
            integral = psi * psi * d + psi * wj * p * d * d + wj * wj * p * p * d * d * d / 3.0;
            nextPsi = psi + wj * p * d;
            nextP = p;
        }
        // w is constant within a layer, so it can be divided out after integrating psi^2.
        out.integralPsi2OverW += integral / wj;
        psi = nextPsi;
        p = nextP;
        t += d;
    }
    const double top = t;
    out.integralPsi2OverW += gammaTop > 0.0 ? psi * psi / (2.0 * gammaTop * w(L - 1)) : HUGE_VAL;

    out.psi.resize(ts.size());
    out.weight.resize(ts.size());
    for (std::size_t i = 0; i < ts.size(); ++i) {
        const double x = ts[i];
        if (x < 0.0) {
            out.psi[i] = std::exp(gammaBottom * x);
            out.weight[i] = w(0);
        } else if (x >= top) {
            out.psi[i] = psi * std::exp(-gammaTop * (x - top));
            out.weight[i] = w(L - 1);
        } else {
            // The search restarts for each sample, so ts need not be sorted. A sample on an
            // interface belongs to the layer above, and layers of zero thickness are stepped over.
            int j = 1;
            while (j < L - 2 && x >= start[j] + std::max(0.0, stack.thickness[j])) ++j;
            const double s = x - start[j], qj = q(j), wj = w(j);
            double v;
            if (qj > 0.0) {
                const double kappa = std::sqrt(qj);
                v = psi0[j] * std::cos(kappa * s) + wj * p0[j] / kappa * std::sin(kappa * s);
            } else if (qj < 0.0) {
                const double gamma = std::sqrt(-qj);
                v = psi0[j] * std::cosh(gamma * s) + wj * p0[j] / gamma * std::sinh(gamma * s);
            } else {
                v = psi0[j] + wj * p0[j] * s;
            }
            out.psi[i] = v;
            out.weight[i] = wj;
        }
    }
    return out;
}

}  // namespace zoriv
