#pragma once
// Small helpers of the 3D FDTD core tests: uniform node coordinates, the dominant
// frequency of a probe record, and the field energy of a full-vector grid.
#include <cmath>
#include <complex>
#include <vector>

#include "fdtdcore/FDTD3DYeeGrid.h"

namespace fdtd3dtest {

inline std::vector<double> Uniform(int n, double step, double start = 0.0)
{
    std::vector<double> c(n);
    for (int i = 0; i < n; ++i) c[i] = start + i * step;
    return c;
}

// |Hann-windowed DFT| of a record at angular frequency omega (per unit c*t).
inline double SpectrumAt(const std::vector<double>& s, double cdt, double omega)
{
    std::complex<double> sum = 0.0;
    const double n = double(s.size());
    for (std::size_t k = 0; k < s.size(); ++k) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * k / (n - 1));
        sum += w * s[k] * std::exp(std::complex<double>(0.0, -omega * cdt * double(k)));
    }
    return std::abs(sum);
}

// The spectral peak of a record within [lo, hi]: a scan, then golden-section refinement.
inline double PeakFrequency(const std::vector<double>& s, double cdt, double lo, double hi)
{
    const int scan = 400;
    double best = lo, bestValue = -1.0;
    for (int i = 0; i <= scan; ++i) {
        const double w = lo + (hi - lo) * i / scan;
        const double v = SpectrumAt(s, cdt, w);
        if (v > bestValue) bestValue = v, best = w;
    }
    double a = best - (hi - lo) / scan, b = best + (hi - lo) / scan;
    const double g = 0.5 * (std::sqrt(5.0) - 1.0);
    for (int it = 0; it < 80; ++it) {
        const double c = b - g * (b - a), d = a + g * (b - a);
        if (SpectrumAt(s, cdt, c) > SpectrumAt(s, cdt, d))
            b = d;
        else
            a = c;
    }
    return 0.5 * (a + b);
}

// Angular frequency (per unit c*t) of a Yee mode with wave numbers k on steps h.
inline double YeeOmega(const double k[3], const double h[3], double cdt, double eps)
{
    double s = 0.0;
    for (int a = 0; a < 3; ++a) {
        const double t = std::sin(0.5 * k[a] * h[a]) / h[a];
        s += t * t;
    }
    return 2.0 / cdt * std::asin(cdt * std::sqrt(s / eps));
}

// Sum of eps*E^2 + (Z0 H)^2 over the nodes (the staggering makes it a bounded
// oscillating quantity, not an exact invariant).
inline double Energy(const TFullGrid& g)
{
    double w = 0.0;
    auto sum = [](const TNodeArray& a) {
        double s = 0.0;
        for (const CNode& n : a.nodes) s += n.Value * n.Value;
        return s;
    };
    const double eps = g.eps.empty() ? 1.0 : g.eps[g.eps.size() / 2];
    w += eps * (sum(g.Ex) + sum(g.Ey) + sum(g.Ez));
    w += sum(g.Hx) + sum(g.Hy) + sum(g.Hz);
    return w;
}

}  // namespace fdtd3dtest
