// Exact slab kernels RAMODE1D3, RAMODE1D3A, RAMODE1D30 and CAMULTILAYER1D0 checked
// against the closed-form dispersion equations of the three-layer slab, solved here
// independently, and against the mode count the V-number predicts.
#include "kernels/zoriv/zoriv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace {

using cplx = std::complex<double>;
constexpr double kPi = 3.14159265358979323846;
constexpr double kTol[3] = {1e-10, 1e-8, 1e-3};

struct Slab {
    int code;  // 2 TE, 4 TM
    double ncore, n1, n2, width, lambda;
};

// Phase form of the three-layer dispersion equation for mode m:
// kappa d - m pi - atan(r1 gamma1 / kappa) - atan(r2 gamma2 / kappa) = 0, r = eps_core/eps_clad for TM.
double phaseResidual(const Slab& s, double neff, int m)
{
    const double k0 = 2 * kPi / s.lambda;
    const double kappa = k0 * std::sqrt(s.ncore * s.ncore - neff * neff);
    const double g1 = k0 * std::sqrt(std::max(0.0, neff * neff - s.n1 * s.n1));
    const double g2 = k0 * std::sqrt(std::max(0.0, neff * neff - s.n2 * s.n2));
    const double r1 = s.code == 4 ? (s.ncore * s.ncore) / (s.n1 * s.n1) : 1.0;
    const double r2 = s.code == 4 ? (s.ncore * s.ncore) / (s.n2 * s.n2) : 1.0;
    return kappa * s.width - m * kPi - std::atan(r1 * g1 / kappa) - std::atan(r2 * g2 / kappa);
}

// Independent reference: the residual decreases monotonically in neff; bisect it.
std::vector<double> referenceIndices(const Slab& s)
{
    std::vector<double> out;
    const double lo0 = std::max(s.n1, s.n2);
    for (int m = 0;; ++m) {
        double lo = lo0 * (1 + 1e-15), hi = s.ncore * (1 - 1e-15);
        if (phaseResidual(s, lo, m) <= 0) break;
        for (int it = 0; it < 200; ++it) {
            const double mid = 0.5 * (lo + hi);
            (phaseResidual(s, mid, m) > 0 ? lo : hi) = mid;
        }
        out.push_back(0.5 * (lo + hi));
    }
    return out;
}

struct SlabResult {
    int found = -1, status = -1;
    std::vector<double> neff, e, h;  // point-major tables
};

SlabResult solveOnGrid(const Slab& s, int wanted, const std::vector<double>& widths, double guideStart)
{
    SlabResult r;
    const int option = 3, n = static_cast<int>(widths.size());
    r.neff.assign(wanted, -1.0);
    r.e.assign(static_cast<std::size_t>(n) * wanted, -1.0);
    r.h.assign(static_cast<std::size_t>(n) * wanted, -1.0);
    r.found = 1;
    RAMODE1D3(&s.code, &option, &n, &s.ncore, &s.n1, &s.n2, &s.width, &s.lambda, &wanted, &r.found, r.neff.data(),
              r.e.data(), r.h.data(), widths.data(), &guideStart, &kTol[0], &kTol[1], &kTol[2], &r.status);
    return r;
}

std::vector<double> indicesOnly(const Slab& s, int wanted, int* found, int* status)
{
    std::vector<double> neff(wanted, -1.0);
    RAMODE1D30(&s.code, &s.ncore, &s.n1, &s.n2, &s.width, &s.lambda, &wanted, found, neff.data(), &kTol[0], &kTol[1],
               &kTol[2], status);
    return neff;
}

const std::vector<Slab> kSlabs = {
    {2, 1.50, 1.45, 1.45, 2.0, 1.55},                                     // symmetric, single-mode TE
    {4, 1.50, 1.45, 1.45, 2.0, 1.55},                                     // symmetric TM
    {2, 3.50, 1.44, 1.00, 0.22, 1.55},                                    // asymmetric high contrast (silicon slab)
    {4, 3.50, 1.44, 1.00, 0.22, 1.55}, {2, 1.60, 1.45, 1.40, 8.0, 1.30},  // asymmetric multimode
    {4, 1.60, 1.45, 1.40, 8.0, 1.30},  {2, 3.30, 3.17, 3.17, 6.0, 1.55},  // symmetric multimode InP-like
};

TEST(SlabModes, IndicesMatchTheExactDispersionEquation)
{
    for (const Slab& s : kSlabs) {
        const std::vector<double> ref = referenceIndices(s);
        ASSERT_FALSE(ref.empty());
        const int wanted = static_cast<int>(ref.size()) + 2;
        int found = -1, status = -1;
        const std::vector<double> neff = indicesOnly(s, wanted, &found, &status);
        EXPECT_EQ(status, 0);
        ASSERT_EQ(found, static_cast<int>(ref.size())) << "code " << s.code << " width " << s.width;
        for (int m = 0; m < found; ++m) {
            EXPECT_NEAR(neff[m], ref[m], 1e-10) << "mode " << m << " width " << s.width;
            EXPECT_NEAR(phaseResidual(s, neff[m], m), 0.0, 1e-9);
        }
        for (int m = found; m < wanted; ++m) EXPECT_EQ(neff[m], 0.0);
        // The sampled solver gives the same indices.
        const SlabResult r = solveOnGrid(s, found, std::vector<double>(200, 5 * s.width / 200), 2 * s.width);
        for (int m = 0; m < found; ++m) EXPECT_EQ(r.neff[m], neff[m]);
    }
}

// A symmetric slab guides floor(V / pi) + 1 modes of each polarisation, V = k0 d NA.
TEST(SlabModes, ModeCountFollowsTheVNumber)
{
    for (int code : {2, 4}) {
        for (double width : {0.5, 3.0, 7.3, 15.0}) {
            const Slab s{code, 1.52, 1.46, 1.46, width, 1.55};
            const double v = 2 * kPi / s.lambda * width * std::sqrt(1.52 * 1.52 - 1.46 * 1.46);
            int found = -1, status = -1;
            indicesOnly(s, 40, &found, &status);
            EXPECT_EQ(found, static_cast<int>(std::floor(v / kPi)) + 1) << "V " << v;
        }
    }
}

// Unit power and orthogonality on the caller's grid: (1/2) sum h E_m H_n = delta_mn (TE),
// with a minus sign for TM; TE and TM field relations H = neff E / Z0, E = -Z0 neff H / eps.
TEST(SlabModes, FieldsAreUnitPowerOrthogonalAndConsistent)
{
    const double z0 = 120 * kPi;
    for (int code : {2, 4}) {
        const Slab s{code, 1.60, 1.45, 1.40, 6.0, 1.30};
        const int cells = 3000;
        std::vector<double> widths(cells);
        for (int j = 0; j < cells; ++j) widths[j] = 0.006 * (1.0 + 0.5 * ((j / 7) % 2));  // non-uniform
        double total = 0;
        for (double w : widths) total += w;
        const double start = 0.5 * (total - s.width);
        const int wanted = 4;
        const SlabResult r = solveOnGrid(s, wanted, widths, start);
        ASSERT_EQ(r.status, 0);
        ASSERT_EQ(r.found, 4);
        const double sign = code == 2 ? 1.0 : -1.0;
        for (int m = 0; m < wanted; ++m) {
            for (int k = 0; k < wanted; ++k) {
                double overlap = 0;
                for (int j = 0; j < cells; ++j) overlap += 0.5 * widths[j] * r.e[j * wanted + m] * r.h[j * wanted + k];
                // Exactly 1 on the grid for a mode with itself; the cross terms vanish to the
                // accuracy of the sums (cells are not aligned with the interfaces here).
                EXPECT_NEAR(sign * overlap, m == k ? 1.0 : 0.0, m == k ? 1e-12 : 2e-3)
                    << "code " << code << " " << m << "," << k;
            }
            EXPECT_GT(code == 2 ? r.e[m] : r.h[m], 0.0) << "principal field positive below the guide";
        }
        double centre = 0;
        for (int j = 0; j < cells; ++j) {
            centre += widths[j] / 2;
            const double t = centre - start;
            const double eps = t < 0 ? 1.45 * 1.45 : t > s.width ? 1.40 * 1.40 : 1.6 * 1.6;
            if (code == 2) {
                EXPECT_NEAR(r.h[j * wanted + 1], r.neff[1] * r.e[j * wanted + 1] / z0, 1e-12);
            } else {
                EXPECT_NEAR(r.e[j * wanted + 1], -z0 * r.neff[1] * r.h[j * wanted + 1] / eps, 1e-9);
            }
            centre += widths[j] / 2;
        }
    }
}

TEST(SlabModes, StatusReportsCutOffAndBadInput)
{
    struct Case {
        Slab slab;
        int expectedStatus;
    };
    const double nan = std::nan("");
    const std::vector<Case> cases = {
        {{2, 1.46, 1.45, 1.00, 0.05, 1.55}, 3},  // asymmetric slab below cut-off
        {{7, 1.50, 1.45, 1.45, 2.0, 1.55}, 1},  {{2, 1.45, 1.45, 1.45, 2.0, 1.55}, 2},
        {{2, 1.50, 1.55, 1.45, 2.0, 1.55}, 2},  {{2, nan, 1.45, 1.45, 2.0, 1.55}, 2},
        {{2, 1.50, 1.45, 1.45, -2.0, 1.55}, 4}, {{2, 1.50, 1.45, 1.45, 2.0, 0.0}, 4},
    };
    for (const Case& c : cases) {
        int found = -1, status = -1;
        const std::vector<double> neff = indicesOnly(c.slab, 3, &found, &status);
        const int expected = c.expectedStatus;
        EXPECT_EQ(status, expected) << "code " << c.slab.code << " width " << c.slab.width;
        if (expected != 0) {
            EXPECT_EQ(found, 0);
        }
        for (double v : neff) EXPECT_TRUE(std::isfinite(v));
        const SlabResult r = solveOnGrid(c.slab, 3, std::vector<double>(50, 0.1), 1.0);
        EXPECT_EQ(r.status, expected);
        for (double v : r.e) EXPECT_TRUE(std::isfinite(v));
    }
    // A grid of zero widths: indices are still valid, the tables are zero, status 5.
    const Slab s{2, 1.5, 1.45, 1.45, 2.0, 1.55};
    const SlabResult r = solveOnGrid(s, 1, std::vector<double>(40, 0.0), 40.0);
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.found, 1);
    EXPECT_NEAR(r.neff[0], referenceIndices(s)[0], 1e-10);
    for (double v : r.e) EXPECT_EQ(v, 0.0);
}

// A tilted port: zero tilt reproduces the straight tables; a tilt stretches the profile
// by 1/cos, adds the phase ramp k0 neff sin(theta) along the line and keeps unit power.
TEST(SlabModes, TiltedPortModes)
{
    for (int code : {2, 4}) {
        const Slab s{code, 1.50, 1.45, 1.45, 2.0, 1.55};
        const int n = 800, wanted = 2, option = 3;
        const std::vector<double> widths(n, 0.02);
        const double centre = 8.0;
        const SlabResult straight = solveOnGrid(s, wanted, widths, centre - 1.0);
        for (double angle : {0.0, 10.0, -25.0}) {
            std::vector<double> neff(wanted);
            std::vector<cplx> c1(n * wanted), c2(n * wanted);
            int found = 1, status = -1;
            RAMODE1D3A(&angle, &code, &option, &n, &s.ncore, &s.n1, &s.n2, &s.width, &s.lambda, &wanted, &found,
                       neff.data(), reinterpret_cast<double*>(c1.data()), reinterpret_cast<double*>(c2.data()),
                       widths.data(), &centre, &kTol[0], &kTol[1], &kTol[2], &status);
            ASSERT_EQ(status, 0);
            ASSERT_EQ(found, 1);
            const double ct = std::cos(angle * kPi / 180), st = std::sin(angle * kPi / 180);
            double power = 0;
            for (int j = 0; j < n; ++j) power += 0.5 * widths[j] * (c1[j * wanted] * std::conj(c2[j * wanted])).real();
            EXPECT_NEAR((code == 2 ? 1 : -1) * power, 1.0, 1e-12) << angle;
            if (angle == 0.0) {
                for (int j = 0; j < n; ++j) {
                    EXPECT_NEAR(c1[j * wanted].real(), straight.e[j * wanted], 1e-9);
                    EXPECT_NEAR(c2[j * wanted].real(), straight.h[j * wanted], 1e-12);
                }
            }
            // Phase ramp between two cells near the centre.
            const int j0 = 400, j1 = 402;
            const cplx principal0 = code == 2 ? c1[j0 * wanted] : c2[j0 * wanted];
            const cplx principal1 = code == 2 ? c1[j1 * wanted] : c2[j1 * wanted];
            const double dphi = std::arg(principal1 / principal0);
            EXPECT_NEAR(dphi, -2 * kPi / s.lambda * neff[0] * st * 0.04, 1e-9);
            // The profile is seen at the perpendicular distance (y - yc) cos(theta): it equals the
            // straight mode sampled on a grid shrunk by cos(theta).
            const SlabResult shrunk = solveOnGrid(s, wanted, std::vector<double>(n, 0.02 * ct), centre * ct - 1.0);
            for (int j = 0; j < n; j += 37) {
                const double e = std::abs(c1[j * wanted]), h = std::abs(c2[j * wanted]);
                EXPECT_NEAR(e, std::abs(shrunk.e[j * wanted]) * (code == 2 ? 1.0 : ct), 1e-9);
                EXPECT_NEAR(h, std::abs(shrunk.h[j * wanted]) * (code == 2 ? ct : 1.0), 1e-12);
            }
        }
    }
}

// Multilayer kernel: lossless stacks reproduce the three-layer solver; a lossy core
// gives the root of the complex dispersion equation, solved here independently.
TEST(SlabModes, MultilayerLosslessAndLossy)
{
    const double lambda = 1.55;
    for (int code : {2, 4}) {
        // Three layers through the multilayer kernel.
        const Slab s{code, 3.50, 1.44, 1.00, 0.22, lambda};
        std::vector<cplx> idx = {1.44, 3.50, 1.00};
        std::vector<double> th = {0.0, 0.22, 0.0};
        const int g = 1, mode = 0, inner = 1;
        const double lower = 1.44, upper = 3.5, t1 = 1e-3, t2 = 1e-8;
        cplx neff;
        int status = -1;
        CAMULTILAYER1D0(&code, &g, &mode, &inner, &lambda, reinterpret_cast<double*>(idx.data()), th.data(),
                        reinterpret_cast<double*>(&neff), &lower, &upper, &t1, &t2, &status);
        EXPECT_EQ(status, 0);
        EXPECT_NEAR(neff.real(), referenceIndices(s)[0], 1e-10);
        EXPECT_EQ(neff.imag(), 0.0);
    }
    // Symmetric lossy slab, even TE mode: kappa tan(kappa d / 2) = gamma, complex.
    const double d = 1.0, k0 = 2 * kPi / lambda;
    const cplx ncore(1.60, -0.002), nclad(1.45, 0.0);
    auto evenTe = [&](cplx x) {
        const cplx kappa = k0 * std::sqrt(ncore * ncore - x * x), gamma = k0 * std::sqrt(x * x - nclad * nclad);
        return kappa * std::sin(kappa * d / 2.0) - gamma * std::cos(kappa * d / 2.0);
    };
    cplx ref = 1.55;
    for (int it = 0; it < 100; ++it) {
        const cplx h = 1e-8;
        ref -= evenTe(ref) / ((evenTe(ref + h) - evenTe(ref - h)) / (2.0 * h));
    }
    ASSERT_LT(std::abs(evenTe(ref)), 1e-9);
    // The same slab split into three inner layers of the same material.
    std::vector<cplx> idx = {nclad, ncore, ncore, ncore, nclad};
    std::vector<double> th = {0.0, 0.3, 0.5, 0.2, 0.0};
    const int code = 2, g = 2, mode = 0, inner = 3;
    const double lower = 1.45, upper = 1.6, t1 = 1e-3, t2 = 1e-8;
    cplx neff;
    int status = -1;
    CAMULTILAYER1D0(&code, &g, &mode, &inner, &lambda, reinterpret_cast<double*>(idx.data()), th.data(),
                    reinterpret_cast<double*>(&neff), &lower, &upper, &t1, &t2, &status);
    EXPECT_EQ(status, 0);
    EXPECT_NEAR(neff.real(), ref.real(), 1e-10);
    EXPECT_NEAR(neff.imag(), ref.imag(), 1e-10);
    EXPECT_LT(neff.imag(), 0.0) << "loss is a negative imaginary part";
    // Asymmetric TM slab with lossy core and lossy substrate against the closed form
    // (kappa^2 - r1 r2 g1 g2) sin(kappa d) - kappa (r1 g1 + r2 g2) cos(kappa d) = 0.
    {
        const cplx nc(1.60, -0.001), ns(1.45, -0.0005), na(1.0, 0.0);
        const double w = 0.8;
        auto asymmetricTm = [&](cplx x) {
            const cplx kappa = k0 * std::sqrt(nc * nc - x * x);
            const cplx g1 = k0 * std::sqrt(x * x - ns * ns), g2 = k0 * std::sqrt(x * x - na * na);
            const cplx r1 = nc * nc / (ns * ns), r2 = nc * nc / (na * na);
            return (kappa * kappa - r1 * r2 * g1 * g2) * std::sin(kappa * w) -
                   kappa * (r1 * g1 + r2 * g2) * std::cos(kappa * w);
        };
        cplx root = referenceIndices({4, 1.60, 1.45, 1.0, w, lambda})[0];
        for (int it = 0; it < 100; ++it) {
            const cplx h = 1e-8;
            root -= asymmetricTm(root) / ((asymmetricTm(root + h) - asymmetricTm(root - h)) / (2.0 * h));
        }
        ASSERT_LT(std::abs(asymmetricTm(root)), 1e-8);
        std::vector<cplx> layers = {ns, nc, na};
        std::vector<double> widths = {0.0, w, 0.0};
        const int tm = 4, one = 1;
        cplx value;
        CAMULTILAYER1D0(&tm, &one, &mode, &one, &lambda, reinterpret_cast<double*>(layers.data()), widths.data(),
                        reinterpret_cast<double*>(&value), &lower, &upper, &t1, &t2, &status);
        EXPECT_EQ(status, 0);
        EXPECT_NEAR(value.real(), root.real(), 1e-10);
        EXPECT_NEAR(value.imag(), root.imag(), 1e-10);
    }
    // A mode number beyond the guided ones is cut off: status 3, a finite index.
    const int highMode = 5;
    CAMULTILAYER1D0(&code, &g, &highMode, &inner, &lambda, reinterpret_cast<double*>(idx.data()), th.data(),
                    reinterpret_cast<double*>(&neff), &lower, &upper, &t1, &t2, &status);
    EXPECT_EQ(status, 3);
    EXPECT_TRUE(std::isfinite(neff.real()) && std::isfinite(neff.imag()));
}

// Two identical cores far apart give a nearly degenerate pair of supermodes; the
// zero-count bracketing must find both (a sign scan would miss them).
TEST(SlabModes, MultilayerResolvesNearlyDegenerateSupermodes)
{
    const double lambda = 1.55, lower = 1.45, upper = 1.5, t1 = 1e-3, t2 = 1e-8;
    std::vector<cplx> idx = {1.45, 1.5, 1.45, 1.5, 1.45};
    std::vector<double> th = {0.0, 1.5, 12.0, 1.5, 0.0};
    const int code = 2, g = 1, inner = 3;
    cplx even, odd;
    int s0 = -1, s1 = -1;
    const int m0 = 0, m1 = 1;
    CAMULTILAYER1D0(&code, &g, &m0, &inner, &lambda, reinterpret_cast<double*>(idx.data()), th.data(),
                    reinterpret_cast<double*>(&even), &lower, &upper, &t1, &t2, &s0);
    CAMULTILAYER1D0(&code, &g, &m1, &inner, &lambda, reinterpret_cast<double*>(idx.data()), th.data(),
                    reinterpret_cast<double*>(&odd), &lower, &upper, &t1, &t2, &s1);
    EXPECT_EQ(s0, 0);
    EXPECT_EQ(s1, 0);
    const double single = referenceIndices({2, 1.5, 1.45, 1.45, 1.5, lambda})[0];
    EXPECT_GT(even.real(), odd.real());
    EXPECT_LT(even.real() - odd.real(), 1e-6);
    EXPECT_NEAR(0.5 * (even.real() + odd.real()), single, 1e-7);
}

}  // namespace

namespace {

// A silicon core on a thin oxide over a silicon substrate guides no mode: the multilayer
// kernel returns the leaky mode (outgoing into the substrate), checked against the
// finite-difference solver with a PML in the substrate, and its loss falls with the
// oxide thickness as exp(-2 gamma t).
TEST(SlabModes, MultilayerLeakyModeIntoAHighIndexSubstrate)
{
    const double lambda = 1.55, lower = 1.0, upper = 3.48, t1 = 1e-3, t2 = 1e-8;
    const int code = 2, g = 2, mode = 0, inner = 2;
    std::vector<cplx> idx = {3.48, 1.444, 3.48, 1.0};
    cplx neff[2];
    const double box[2] = {0.4, 0.6};
    for (int k = 0; k < 2; ++k) {
        std::vector<double> th = {0.0, box[k], 0.22, 0.0};
        int status = -1;
        CAMULTILAYER1D0(&code, &g, &mode, &inner, &lambda, reinterpret_cast<double*>(idx.data()), th.data(),
                        reinterpret_cast<double*>(&neff[k]), &lower, &upper, &t1, &t2, &status);
        EXPECT_EQ(status, 0);
        EXPECT_LT(neff[k].imag(), 0.0);
        EXPECT_GT(neff[k].real(), 2.5);
        EXPECT_LT(neff[k].real(), 3.0);
    }
    const double gamma = 2 * kPi / lambda * std::sqrt(neff[1].real() * neff[1].real() - 1.444 * 1.444);
    EXPECT_NEAR(neff[1].imag() / neff[0].imag(), std::exp(-2 * gamma * 0.2), 0.1 * std::exp(-2 * gamma * 0.2));

    // Finite differences with 16 PML cells at the substrate end (interfaces on faces).
    const double h = 0.002;
    std::vector<double> widths;
    std::vector<cplx> eps;
    auto add = [&](double thickness, double n) {
        const int cells = static_cast<int>(std::lround(thickness / h));
        for (int j = 0; j < cells; ++j) {
            widths.push_back(h);
            eps.push_back(n * n);
        }
    };
    add(1.0, 3.48);
    add(box[0], 1.444);
    add(0.22, 3.48);
    add(1.5, 1.0);
    const int n = static_cast<int>(widths.size()), pmlLow = 100, pmlHigh = 0, one = 1, iterations = 5;
    std::vector<cplx> pml(n), field(n);
    PMLBC1D2(&n, &pmlLow, &pmlHigh, widths.data(), reinterpret_cast<double*>(pml.data()));
    const double tolIndex = 1e-8, tolField = 1e-6, hint = 1e-3;
    cplx fd;
    CMODE1D12(&code, &n, &one, &one, &lambda, widths.data(), &tolIndex, &tolField, &iterations,
              reinterpret_cast<const double*>(&neff[0]), &hint, reinterpret_cast<const double*>(eps.data()),
              reinterpret_cast<double*>(field.data()), reinterpret_cast<double*>(&fd),
              reinterpret_cast<const double*>(pml.data()));
    EXPECT_NEAR(fd.real(), neff[0].real(), 2e-4);
    EXPECT_NEAR(fd.imag(), neff[0].imag(), 0.05 * std::fabs(neff[0].imag()));
}

}  // namespace

// A tilt at or beyond 89 degrees, or one that is not finite, is refused as bad
// geometry before any index is solved; a bad slab keeps its own code whatever the tilt.
TEST(SlabModes, TiltedPortRefusesGrazingTilts)
{
    struct TiltCase {
        double ncore, angle;
        int status;
    };
    const int code = 2, n = 10, wanted = 2, option = 3;
    const std::vector<double> widths(n, 0.5);
    const double centre = 2.5;
    for (const TiltCase& c : {TiltCase{1.50, 89.0, 4}, TiltCase{1.50, -89.5, 4}, TiltCase{1.50, std::nan(""), 4},
                              TiltCase{1.50, 88.0, 0}, TiltCase{1.40, 89.0, 2}}) {
        const Slab s{code, c.ncore, 1.45, 1.45, 2.0, 1.55};
        std::vector<double> neff(wanted, -1.0);
        std::vector<cplx> c1(n * wanted, cplx(-1.0)), c2(n * wanted, cplx(-1.0));
        int found = -1, status = -1;
        RAMODE1D3A(&c.angle, &s.code, &option, &n, &s.ncore, &s.n1, &s.n2, &s.width, &s.lambda, &wanted, &found,
                   neff.data(), reinterpret_cast<double*>(c1.data()), reinterpret_cast<double*>(c2.data()),
                   widths.data(), &centre, &kTol[0], &kTol[1], &kTol[2], &status);
        EXPECT_EQ(status, c.status) << "tilt " << c.angle << ", core " << c.ncore;
        if (c.status == 0) continue;
        EXPECT_EQ(found, 0);
        for (double v : neff) EXPECT_EQ(v, 0.0);
        for (cplx v : c1) EXPECT_EQ(v, cplx(0.0));
    }
}
