#pragma once
// The exact bent symmetric slab in cylindrical coordinates and the exact straight
// slab, the references of the bend-mode kernel's and the bend engine's tests.
//
// The exact bent slab: with the field varying as exp(-i nu phi) along the bend,
// nu = k0 neff R, the axial field E (TE) or H (TM) obeys in each layer the radial
// Bessel equation E'' + E'/r + (k^2 - nu^2/r^2) E = 0, k = k0 n. E and E' (TE) or
// E'/n^2 (TM) are continuous at the core edges r1 = R - w/2 and r2 = R + w/2. The
// inner cladding holds J_nu(k r) (regular at the centre), the outer one the outgoing
// Hankel function H2_nu(k r) (time factor exp(+i omega t)); the fundamental mode is
// the complex root nu of the mismatch at r2. Here, with no Bessel function of complex
// order at hand, each part is computed by its own means:
// - d ln J_nu(z)/dz at r1 from the continued fraction of J_{nu+1}/J_nu;
// - through the core, the Bessel equation integrated by RK4 in r;
// - the outgoing log-derivative at r2 from the Riccati equation y' = -y^2 - y/r -
//   (k^2 - nu^2/r^2), integrated by RK4 inwards from far beyond the caustic r = nu/k,
//   where second-order WKB gives the outgoing value. (Inwards, the Riccati equation
//   is stable for the solution that decays outwards, and the tiny imaginary part of y
//   that carries the loss is computed as a number of its own, free of cancellation.)
// The root is found by secant steps, followed from 8 R down to R so that it stays on
// the fundamental mode. None of this shares code or method with the kernel (a
// finite-difference eigenproblem in the conformally mapped coordinate with a PML).
// Halving the RK4 steps, or starting the outgoing integration where WKB holds ten times
// better, changes the loss by < 2e-6 of itself and the index by < 1e-9.
#include <algorithm>
#include <cmath>
#include <complex>

namespace bentslab {

using cplx = std::complex<double>;
constexpr double kPi = 3.14159265358979323846;
constexpr double kK0 = 2.0 * kPi;  // lengths in wavelengths

struct BentSlab {
    double ncore, nclad, width, radius;  // width and radius (to the centre) in wavelengths
    bool tm;
    // TM: the ratio of E'/E across the core edges, when it is not ncore^2 / nclad^2 (a
    // slab of effective indices whose flux keeps the materials' permittivities).
    double tmContrast = 0.0;
    double Contrast() const { return !tm ? 1.0 : tmContrast > 0.0 ? tmContrast : ncore * ncore / (nclad * nclad); }
};

// d ln J_nu(z)/dz = nu/z - J_{nu+1}/J_nu, the ratio from its continued fraction
// 1/(2(nu+1)/z - 1/(2(nu+2)/z - ...)) by the modified Lentz method.
inline cplx BesselJLogDerivative(cplx nu, double z)
{
    constexpr double tiny = 1e-300;
    cplx f = tiny, c = f, d = 0.0;
    for (int k = 1; k < 1000000; ++k) {
        const cplx b = 2.0 * (nu + static_cast<double>(k)) / z;
        const double a = k == 1 ? 1.0 : -1.0;
        d = b + a * d;
        if (d == 0.0) d = tiny;
        d = 1.0 / d;
        c = b + a / c;
        if (c == 0.0) c = tiny;
        const cplx delta = c * d;
        f *= delta;
        if (std::abs(delta - 1.0) < 1e-16) break;
    }
    return nu / z - f;
}

constexpr double kStep = 0.01;  // RK4 step times the local wavenumber

// E'/E of H2_nu(k r) at r.
inline cplx OutgoingLogDerivative(cplx nu, double k, double r)
{
    const cplx m = nu * nu - 0.25;  // E = F / sqrt(r): F'' + Q F = 0, Q = k^2 - m / r^2
    const auto Q = [&](double x) { return k * k - m / (x * x); };
    const double caustic = std::abs(nu) / k;
    // Start where WKB holds to |Q'| / |Q|^1.5 < 3e-3 (second order: error ~1e-5).
    double x = std::max(caustic, r);
    while (std::abs(2.0 * m / (x * x * x)) / std::pow(std::abs(Q(x)), 1.5) > 3e-3) x *= 1.01;
    const cplx q = Q(x), q1 = 2.0 * m / (x * x * x), q2 = -6.0 * m / (x * x * x * x);
    cplx p = std::sqrt(q);
    if (p.real() < 0.0) p = -p;
    const cplx i(0.0, 1.0);
    const cplx first = -q1 / (4.0 * q);
    const cplx second = (-q2 / (4.0 * q) + 5.0 * q1 * q1 / (16.0 * q * q)) / (2.0 * i * p);
    cplx y = -i * p + first + second - 1.0 / (2.0 * x);
    const auto slope = [&](double at, cplx v) { return -v * v - v / at - (k * k - nu * nu / (at * at)); };
    const double airy = std::cbrt(2.0 * k * k / caustic);
    while (x > r) {
        const double scale = std::max({std::abs(y), std::sqrt(std::abs(Q(x))), airy});
        const double h = -std::min(kStep / scale, x - r);
        const cplx k1 = slope(x, y), k2 = slope(x + h / 2, y + h / 2 * k1), k3 = slope(x + h / 2, y + h / 2 * k2),
                   k4 = slope(x + h, y + h * k3);
        y += h / 6.0 * (k1 + 2.0 * k2 + 2.0 * k3 + k4);
        x += h;
    }
    return y;
}

// Mismatch of the flux at r2 between the core solution (started from J_nu at r1) and
// the outgoing solution; zero at a mode.
inline cplx Mismatch(const BentSlab& s, cplx nu)
{
    const double kCore = kK0 * s.ncore, kClad = kK0 * s.nclad;
    const double r1 = s.radius - 0.5 * s.width, r2 = s.radius + 0.5 * s.width;
    const double contrast = s.Contrast();
    cplx e = 1.0, de = contrast * kClad * BesselJLogDerivative(nu, kClad * r1);
    const auto second = [&](double x, cplx f, cplx df) { return -df / x - (kCore * kCore - nu * nu / (x * x)) * f; };
    const int steps = static_cast<int>(std::ceil(s.width * std::max(kCore, std::abs(nu) / r1) / kStep)) + 10;
    const double h = s.width / steps;
    double x = r1;
    for (int j = 0; j < steps; ++j, x += h) {
        const cplx a1 = second(x, e, de);
        const cplx e2 = e + h / 2 * de, d2 = de + h / 2 * a1, a2 = second(x + h / 2, e2, d2);
        const cplx e3 = e + h / 2 * d2, d3 = de + h / 2 * a2, a3 = second(x + h / 2, e3, d3);
        const cplx e4 = e + h * d3, d4 = de + h * a3, a4 = second(x + h, e4, d4);
        e += h / 6.0 * (de + 2.0 * d2 + 2.0 * d3 + d4);
        de += h / 6.0 * (a1 + 2.0 * a2 + 2.0 * a3 + a4);
    }
    return de / contrast - OutgoingLogDerivative(nu, kClad, r2) * e;
}

// Fundamental-mode index of the straight symmetric slab from its dispersion equation
// (tan(kappa w/2) = (w_core/w_clad) gamma/kappa, w = 1 TE, n^2 TM, or `contrast` for
// w_core/w_clad when it is given), by bisection.
inline double StraightSlabIndex(double ncore, double nclad, double width, bool tm, double contrast = 0.0)
{
    const double ratio = contrast > 0.0 ? contrast : tm ? ncore * ncore / (nclad * nclad) : 1.0;
    const auto excess = [&](double n) {
        const double kappa = kK0 * std::sqrt(ncore * ncore - n * n), gamma = kK0 * std::sqrt(n * n - nclad * nclad);
        const double phase = 0.5 * kappa * width;
        return phase < 0.5 * kPi ? kappa * std::tan(phase) - ratio * gamma : 1.0;
    };
    double low = nclad, high = ncore;  // excess < 0 near the core index, > 0 towards the cladding
    for (int it = 0; it < 200 && high - low > 1e-15; ++it) {
        const double mid = 0.5 * (low + high);
        (excess(mid) > 0.0 ? low : high) = mid;
    }
    return 0.5 * (low + high);
}

// Complex neff of the bend (Im < 0 for a mode that radiates).
inline cplx ExactBendIndex(BentSlab s)
{
    const double radius = s.radius;
    cplx neff = StraightSlabIndex(s.ncore, s.nclad, s.width, s.tm, s.Contrast());
    for (double factor : {8.0, 4.0, 2.0, 1.4, 1.0}) {
        s.radius = radius * factor;
        const double scale = kK0 * s.radius;
        cplx nu0 = scale * neff, nu1 = nu0 * (1.0 + 1e-7);
        cplx f0 = Mismatch(s, nu0), f1 = Mismatch(s, nu1);
        for (int it = 0; it < 60; ++it) {
            const cplx step = -f1 * (nu1 - nu0) / (f1 - f0);
            nu0 = nu1;
            f0 = f1;
            nu1 += step;
            if (std::abs(step) < 1e-9 * std::abs(nu1.imag()) || std::abs(step) < 1e-15 * std::abs(nu1)) break;
            f1 = Mismatch(s, nu1);
        }
        neff = nu1 / scale;
    }
    return neff;
}

}  // namespace bentslab
