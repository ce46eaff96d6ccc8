// 2D propagation step, second field and facet kernels against exact solutions:
// Gaussian beam spreading, the exact slab mode, PML absorption, a tilted guide,
// and the Fresnel coefficients of a plane interface.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <vector>

#include "kernels/zoriv/zoriv.h"

namespace {

using cplx = std::complex<double>;
constexpr double kPi = 3.14159265358979323846;
// The rounded impedance 120 pi (376.99), not the measured 376.73. The two differ by 7 parts in
// 10000, while SecondField holds the index to 2e-5, so this constant has to be the one the kernel
// uses.
constexpr double kZ0 = 120.0 * kPi;

// std::complex<double> is laid out as two doubles, real then imaginary, so n cells are seen as 2n
// doubles in place. The pointer dies if the vector is resized.
double* D(std::vector<cplx>& v) { return reinterpret_cast<double*>(v.data()); }
const double* D(const std::vector<cplx>& v) { return reinterpret_cast<const double*>(v.data()); }

// A uniform line of cells centred on x = 0 with PML cells at both ends.
struct Line {
    int n = 0;
    int pml = 0;
    double h = 0.0;
    std::vector<double> widths;
    std::vector<cplx> stretch;  // PMLBC1D2 output
    std::vector<cplx> steps;    // stretched steps h_j s_j
    Line(double halfWidth, double step, int pmlCells) : pml(pmlCells), h(step)
    {
        // Rounded, not truncated: a quotient such as 60 / 0.05 could land just below 1200 and lose
        // a cell.
        n = static_cast<int>(std::lround(2.0 * halfWidth / step));
        widths.assign(n, step);
        stretch.assign(n, 0.0);
        PMLBC1D2(&n, &pml, &pml, widths.data(), D(stretch));
        steps.resize(n);
        // An entry whose real part is exactly 1 is taken as a bare factor and multiplied by the
        // cell width; any other is taken as a step that already contains the width. The widths
        // used here, 0.02 to 0.2, keep an unstretched step from being mistaken for a factor.
        for (int j = 0; j < n; ++j) steps[j] = stretch[j].real() == 1.0 ? widths[j] * stretch[j] : stretch[j];
    }
    // Cell centres, not faces. With n = 1200 and h = 0.05, cells 599 and 600 lie at -0.025 and
    // +0.025, so x = 0 is a face when n is even, and a guide whose half width is a whole number of
    // cells has its edges on faces.
    double x(int j) const { return (j + 0.5 - 0.5 * n) * h; }
    bool interior(int j) const { return j >= pml && j < n - pml; }
};

struct Step {
    // 2 is TE and 4 is TM, the same codes the tests use to pick the SlabMode.
    int code = 2;
    int pade = 1;
    double alpha = 0.5;
    // The index whose phase is taken out of the marched field: a mode of index neff keeps only
    // exp(-i (neff - nref) k0 z). Tests set it close to the index along z so that the remaining
    // phase varies slowly.
    double nref = 1.0;
    double lambda = 1.0;
    void operator()(Line& line, std::vector<cplx>& field, std::vector<cplx>& eps, double dz) const
    {
        // The field is advanced in place, so a caller that needs the launch later must copy it
        // first. This kernel takes the stretched steps in one array, whereas CWVBPM2D takes widths
        // and stretch separately.
        WVBPM2D2(&code, &pade, &line.n, D(field), D(eps), &alpha, &nref, &lambda, D(line.steps), &dz);
    }
};

double InteriorPower(const Line& line, const std::vector<cplx>& f)
{
    double p = 0.0;
    for (int j = 0; j < line.n; ++j)
        if (line.interior(j)) p += std::norm(f[j]) * line.h;
    return p;
}

// The first argument is conjugated, so the result carries the phase of b relative to a; swapping
// them flips its sign. Nothing is normalised: callers divide by a self-overlap.
cplx Overlap(const Line& line, const std::vector<cplx>& a, const std::vector<cplx>& b)
{
    cplx s = 0.0;
    for (int j = 0; j < line.n; ++j) s += std::conj(a[j]) * b[j] * line.h;
    return s;
}

// Fundamental even mode of the symmetric slab (core nf, width w, cladding ns):
// exact effective index and principal field (TE Ex, TM Hx).
struct SlabMode {
    double neff = 0.0;
    double kappa = 0.0;
    double gamma = 0.0;
    double a = 0.0;
    SlabMode(bool tm, double nf, double ns, double w, double lambda) : a(w / 2.0)
    {
        const double k0 = 2.0 * kPi / lambda;
        // Even-mode condition, kappa tan(kappa a) = ratio gamma. In TM the slope of Hx divided by
        // eps is continuous at the edge, hence the ratio nf^2 / ns^2. The mismatch falls from
        // positive to negative as n rises, which decides the half kept by the bisection.
        auto mismatch = [&](double n) {
            const double kap = k0 * std::sqrt(nf * nf - n * n);
            const double gam = k0 * std::sqrt(n * n - ns * ns);
            const double ratio = tm ? (nf * nf) / (ns * ns) : 1.0;
            return kap * std::tan(kap * a) - ratio * gam;
        };
        // Fundamental mode: kappa a in (0, pi/2); bracket the root in neff.
        const double nLow = std::sqrt(std::max(ns * ns, nf * nf - std::pow(kPi / 2.0 / (k0 * a), 2))) + 1e-15;
        // The lower end is the cladding index or the index where kappa a = pi/2, whichever is
        // larger. For nf = 1.5, ns = 1.45, lambda = 1.55, a width of 3 gives 1.4776 and a width of
        // 2 gives 1.45. The 1e-15 margins keep the trial index off the pole of the tangent and the
        // square roots real.
        double lo = nLow, hi = nf - 1e-15;
        // About fifty halvings exhaust double precision; the fixed count saves a tolerance, and
        // the extra passes change nothing that matters.
        for (int i = 0; i < 200; ++i) {
            const double mid = 0.5 * (lo + hi);
            (mismatch(mid) > 0.0 ? lo : hi) = mid;
        }
        neff = 0.5 * (lo + hi);
        kappa = k0 * std::sqrt(nf * nf - neff * neff);
        gamma = k0 * std::sqrt(neff * neff - ns * ns);
    }
    double field(double x) const
    {
        const double ax = std::fabs(x);
        // The exponential starts from the cosine's edge value, so the field is continuous at |x| =
        // a and is 1 at the centre.
        return ax <= a ? std::cos(kappa * x) : std::cos(kappa * a) * std::exp(-gamma * (ax - a));
    }
};

std::vector<cplx> Gaussian(const Line& line, double centre, double w0, double tiltWavenumber)
{
    std::vector<cplx> f(line.n);
    for (int j = 0; j < line.n; ++j) {
        const double u = line.x(j) - centre;
        // w0 is the radius where the amplitude falls to 1/e. The tilt phase is zero at the centre,
        // and a positive wavenumber sends the beam towards +x.
        f[j] = std::exp(-u * u / (w0 * w0)) * std::exp(cplx(0.0, -tiltWavenumber * u));
    }
    return f;
}

double SecondMomentWidth(const Line& line, const std::vector<cplx>& f)
{
    double p = 0.0, m1 = 0.0, m2 = 0.0;
    for (int j = 0; j < line.n; ++j) {
        // The x^2 weight magnifies the tails, so field inside the absorbing cells would distort
        // the width.
        if (!line.interior(j)) continue;
        const double w = std::norm(f[j]);
        p += w;
        m1 += w * line.x(j);
        m2 += w * line.x(j) * line.x(j);
    }
    const double mean = m1 / p;
    // Twice the standard deviation of |f|^2. For exp(-2 u^2 / w0^2) the deviation is w0 / 2, so a
    // Gaussian returns its own w0. A field with no interior power would give NaN.
    return 2.0 * std::sqrt(m2 / p - mean * mean);
}

// ---------------------------------------------------------------------------
// Gaussian beam in a uniform medium: w(z) = w0 sqrt(1 + (z/zR)^2).
class GaussianSpreading : public ::testing::TestWithParam<int> {};

TEST_P(GaussianSpreading, WidthFollowsTheGaussianBeamLaw)
{
    const double n = 1.5, lambda = 1.0, w0 = 3.0;
    const double zR = kPi * w0 * w0 * n / lambda;
    Line line(30.0, 0.05, 40);
    std::vector<cplx> eps(line.n, n * n);
    std::vector<cplx> f = Gaussian(line, 0.0, w0, 0.0);
    Step step;
    step.pade = GetParam();
    step.nref = n;
    step.lambda = lambda;
    const double dz = 0.5;
    double z = 0.0;
    for (double target : {zR, 2.0 * zR, 3.0 * zR}) {
        // Stops at the step nearest the target: zR = 42.41 is reached at z = 42.5. The expected
        // width below uses the z actually reached, so this rounding adds no error.
        while (z + 0.5 * dz < target) {
            step(line, f, eps, dz);
            z += dz;
        }
        const double expected = w0 * std::sqrt(1.0 + (z / zR) * (z / zR));
        EXPECT_NEAR(SecondMomentWidth(line, f) / expected, 1.0, 0.01) << "z = " << z;
    }
}

INSTANTIATE_TEST_SUITE_P(PadeOrders, GaussianSpreading, ::testing::Values(0, 1, 3));

// ---------------------------------------------------------------------------
// The exact slab mode travels 1 mm unchanged but for its phase.
struct GuideCase {
    int code;
    int pade;
    double nrefOffset;  // nref = neff + offset
    double dz;
};

class GuidedMode : public ::testing::TestWithParam<GuideCase> {};

TEST_P(GuidedMode, TravelsOneMillimetreWithExactPhase)
{
    const GuideCase c = GetParam();
    const double nf = 1.46, ns = 1.45, w = 4.0, lambda = 1.55;
    const SlabMode mode(c.code == 4, nf, ns, w, lambda);
    Line line(12.0, 0.025, 40);
    std::vector<cplx> eps(line.n), launch(line.n);
    for (int j = 0; j < line.n; ++j) {
        eps[j] = std::fabs(line.x(j)) <= w / 2.0 ? nf * nf : ns * ns;
        launch[j] = mode.field(line.x(j));
    }
    Step step;
    step.code = c.code;
    step.pade = c.pade;
    // With a zero offset the phase should stay at zero. With -0.002 it must run to -8.11 rad over
    // the millimetre, more than a full turn, which tests the phase rate as well.
    step.nref = mode.neff + c.nrefOffset;
    step.lambda = lambda;
    std::vector<cplx> f = launch;
    const double length = 1000.0;
    const int steps = static_cast<int>(std::lround(length / c.dz));
    for (int s = 0; s < steps; ++s) step(line, f, eps, c.dz);

    const double k0 = 2.0 * kPi / lambda;
    const cplx expectedPhase = std::exp(cplx(0.0, -(mode.neff - step.nref) * k0 * length));
    // Normalised by the launch, so the modulus falls with lost power as well as with a changed
    // shape.
    const cplx overlap = Overlap(line, launch, f) / Overlap(line, launch, launch);
    EXPECT_GT(std::abs(overlap), 0.999);
    // The expected phase is divided out before taking the argument, so the comparison does not
    // break where arg wraps at pi.
    EXPECT_LT(std::fabs(std::arg(overlap / expectedPhase)), 1e-3);
}

INSTANTIATE_TEST_SUITE_P(Polarisations, GuidedMode,
                         ::testing::Values(GuideCase{2, 1, 0.0, 2.0}, GuideCase{4, 1, 0.0, 2.0},
                                           GuideCase{2, 2, -0.002, 1.0}, GuideCase{4, 2, -0.002, 1.0}));

// The propagation constant of the marched mode converges in h^2 to the exact one.
double PhaseDriftPerMicron(int code, double h)
{
    const double nf = 1.5, ns = 1.45, w = 2.0, lambda = 1.55;
    const SlabMode mode(code == 4, nf, ns, w, lambda);
    Line line(8.0, h, 0);
    std::vector<cplx> eps(line.n), f(line.n);
    for (int j = 0; j < line.n; ++j) {
        eps[j] = std::fabs(line.x(j)) <= w / 2.0 ? nf * nf : ns * ns;
        f[j] = mode.field(line.x(j));
    }
    // Copied before marching, because the step overwrites f.
    const std::vector<cplx> launch = f;
    Step step;
    step.code = code;
    // Using the exact index as reference leaves the discretisation error as the whole residual
    // phase. The total must stay below pi, or arg would wrap and spoil the ratios.
    step.nref = mode.neff;
    step.lambda = lambda;
    const double length = 200.0;
    for (int s = 0; s < 200; ++s) step(line, f, eps, 1.0);
    return std::arg(Overlap(line, launch, f)) / length;
}

TEST(GuidedModeConvergence, PhaseErrorIsSecondOrderInTheCellSize)
{
    for (int code : {2, 4}) {
        // Cells of w/10, w/20, w/40: the guide edges stay on cell faces.
        const double e1 = PhaseDriftPerMicron(code, 0.2), e2 = PhaseDriftPerMicron(code, 0.1),
                     e3 = PhaseDriftPerMicron(code, 0.05);
        // The scheme gives ratios of 3.98 to 4.00; a face weight that is only
        // first order at the index steps (the mean of 1/eps for TM) gives 4.06 and 4.16.
        EXPECT_NEAR(e1 / e2, 4.0, 0.05) << "code " << code;
        EXPECT_NEAR(e2 / e3, 4.0, 0.05) << "code " << code;
    }
}

// ---------------------------------------------------------------------------
// A beam aimed into the PML does not come back.
TEST(PerfectlyMatchedLayer, BeamAimedIntoTheLayerIsAbsorbed)
{
    const double n = 1.5, lambda = 1.0, theta = 15.0 * kPi / 180.0;
    Line line(20.0, 0.05, 40);
    std::vector<cplx> eps(line.n, n * n);
    const double k0 = 2.0 * kPi / lambda;
    // e^{-i kx x} with kx > 0 travels towards +x: it meets the layer at z = 67 um.
    std::vector<cplx> f = Gaussian(line, 0.0, 4.0, k0 * n * std::sin(theta));
    const double p0 = InteriorPower(line, f);
    Step step;
    step.pade = 2;
    step.nref = n * std::cos(theta);
    step.lambda = lambda;
    // After 150 um the beam centre would be at x = 40, twice the half window. A reflecting wall
    // would have folded it back to about x = 0, where InteriorPower would count it.
    for (int s = 0; s < 300; ++s) step(line, f, eps, 0.5);
    EXPECT_LT(InteriorPower(line, f) / p0, 1e-4);
}

// ---------------------------------------------------------------------------
// A guide tilted by 10 degrees keeps its mode.
class TiltedGuide : public ::testing::TestWithParam<int> {};

TEST_P(TiltedGuide, KeepsItsPowerAtTenDegrees)
{
    const double nf = 1.47, ns = 1.45, w = 3.0, lambda = 1.55;
    const double theta = 10.0 * kPi / 180.0;
    const double k0 = 2.0 * kPi / lambda;
    const SlabMode mode(false, nf, ns, w, lambda);
    Line line(22.0, 0.04, 40);
    const double x0 = -10.0;
    auto tiltedMode = [&](double centre) {
        std::vector<cplx> m(line.n);
        for (int j = 0; j < line.n; ++j) {
            const double u = line.x(j) - centre;
            // On a line of constant z the distance from the guide axis is u cos(theta), and the
            // mode's wavenumber has the component k0 neff sin(theta) along x.
            m[j] = mode.field(u * std::cos(theta)) * std::exp(cplx(0.0, -k0 * mode.neff * std::sin(theta) * u));
        }
        return m;
    };
    auto profileAt = [&](double z) {
        std::vector<cplx> eps(line.n);
        // The guide moves from x = -10 to +7.6 over 100 um, staying clear of the absorbing cells
        // at both ends.
        const double centre = x0 + z * std::tan(theta);
        for (int j = 0; j < line.n; ++j)
            eps[j] = std::fabs((line.x(j) - centre) * std::cos(theta)) <= w / 2.0 ? nf * nf : ns * ns;
        return eps;
    };
    std::vector<cplx> f = tiltedMode(x0);
    Step step;
    step.pade = GetParam();
    step.nref = mode.neff * std::cos(theta);
    step.lambda = lambda;
    const double dz = 0.25, length = 100.0;
    for (double z = 0.0; z < length - 1e-9; z += dz) {
        // The profile is sampled at mid-step. Taking it at the start would make the guide lag by
        // 0.022 um, half its sideways move per step.
        std::vector<cplx> eps = profileAt(z + 0.5 * dz);
        step(line, f, eps, dz);
    }
    const std::vector<cplx> end = tiltedMode(x0 + length * std::tan(theta));
    const double kept =
        std::norm(Overlap(line, end, f)) / (std::real(Overlap(line, end, end)) * std::real(Overlap(line, f, f)));
    EXPECT_GT(kept, 0.99);
    // The ratio above ignores amplitude, so a mode that kept its shape while fading would pass it;
    // total power is checked separately.
    EXPECT_GT(std::real(Overlap(line, f, f)) / std::real(Overlap(line, end, end)), 0.99);
}

INSTANTIATE_TEST_SUITE_P(PadeOrders, TiltedGuide, ::testing::Values(1, 2));

// ---------------------------------------------------------------------------
// The conformal step with unit factors is the straight step; with a tight
// radius the guided power radiates, with a gentle one it stays.
TEST(ConformalStep, UnitFactorsGiveTheStraightStep)
{
    Line line(10.0, 0.05, 20);
    std::vector<cplx> eps(line.n), a = Gaussian(line, 0.0, 2.0, 0.3);
    for (int j = 0; j < line.n; ++j) eps[j] = std::fabs(line.x(j)) < 2.0 ? 2.25 : 2.1025;
    std::vector<cplx> b = a;
    Step step;
    step.pade = 2;
    step.nref = 1.47;
    step.lambda = 1.3;
    step(line, a, eps, 0.7);
    std::vector<double> ones(line.n, 1.0);
    double ds = 0.7;
    CWVBPM2D(&step.code, &step.pade, &line.n, D(b), D(eps), &step.alpha, &step.nref, &step.lambda, line.widths.data(),
             D(line.stretch), &ds, ones.data());
    for (int j = 0; j < line.n; ++j) EXPECT_NEAR(std::abs(a[j] - b[j]), 0.0, 1e-12);
}

double PowerLeftInBend(double radius)
{
    const double nf = 1.5, ns = 1.45, w = 2.0, lambda = 1.55;
    const SlabMode mode(false, nf, ns, w, lambda);
    Line line(12.0, 0.04, 40);
    std::vector<cplx> eps(line.n), f(line.n);
    std::vector<double> factors(line.n);
    for (int j = 0; j < line.n; ++j) {
        eps[j] = std::fabs(line.x(j)) <= w / 2.0 ? nf * nf : ns * ns;
        f[j] = mode.field(line.x(j));
        // The factor must stay positive across the window, so the radius has to exceed the 12 um
        // half width. At 20 it runs from about 0.4 to 1.6, at 5000 it stays within 0.0024 of 1.
        factors[j] = 1.0 + line.x(j) / radius;
    }
    const double p0 = InteriorPower(line, f);
    int code = 2, pade = 1;
    double alpha = 0.5, nref = mode.neff, ds = 0.5;
    // 400 steps of 0.5 um. The launch is the straight guide's mode, so the result also includes
    // the loss of settling into the bend.
    for (int s = 0; s < 400; ++s)
        CWVBPM2D(&code, &pade, &line.n, D(f), D(eps), &alpha, &nref, &lambda, line.widths.data(), D(line.stretch), &ds,
                 factors.data());
    return InteriorPower(line, f) / p0;
}

TEST(ConformalStep, TightBendRadiatesGentleBendGuides)
{
    EXPECT_GT(PowerLeftInBend(5000.0), 0.98);
    EXPECT_LT(PowerLeftInBend(20.0), 0.5);
}

// ---------------------------------------------------------------------------
// Second field of the exact slab mode: TE Hy = neff Ex / Z0, TM Ey = -Z0 neff Hx / eps.
TEST(SecondField, MatchesTheModeRelations)
{
    for (int code : {2, 4}) {
        const double nf = 1.5, ns = 1.45, w = 3.0, lambda = 1.55;
        const SlabMode mode(code == 4, nf, ns, w, lambda);
        Line line(10.0, 0.02, 0);
        std::vector<cplx> eps(line.n), f(line.n), second(line.n);
        for (int j = 0; j < line.n; ++j) {
            eps[j] = std::fabs(line.x(j)) <= w / 2.0 ? nf * nf : ns * ns;
            f[j] = mode.field(line.x(j));
        }
        SECONDFIELD1D(&code, &line.n, &lambda, line.widths.data(), D(eps), D(f), D(second));
        // Pointwise the three-point stencil is first order in the cells next to
        // the index steps; the power-weighted index is second order.
        double worst = 0.0;
        cplx num = 0.0, den = 0.0;
        for (int j = 0; j < line.n; ++j) {
            const cplx expected = code == 4 ? -kZ0 * mode.neff * f[j] / eps[j] : mode.neff * f[j] / kZ0;
            const double scale = code == 4 ? kZ0 : 1.0 / kZ0;
            worst = std::max(worst, std::abs(second[j] - expected) / scale);
            // Weighting both sums by f gives the index as num / den. No conjugate is needed for a
            // real mode, and the equal cell width cancels.
            num += f[j] * second[j];
            den += code == 4 ? -kZ0 * f[j] * f[j] / eps[j] : f[j] * f[j] / kZ0;
        }
        EXPECT_LT(worst, 2e-3) << "code " << code;
        EXPECT_NEAR(std::real(num / den), mode.neff, 2e-5) << "code " << code;
    }
}

// ---------------------------------------------------------------------------
// A broad beam at a plane interface: Fresnel coefficients at normal incidence.
TEST(Facet, UniformMediaGiveTheFresnelCoefficients)
{
    const double nA = 1.5, nB = 3.2, lambda = 1.55;
    Line line(40.0, 0.05, 40);
    std::vector<cplx> epsA(line.n, nA * nA), epsB(line.n, nB * nB);
    // A 12 um waist spreads by about 0.027 rad in the first medium, close enough to a plane wave
    // for the normal-incidence formulas.
    const std::vector<cplx> incident = Gaussian(line, 0.0, 12.0, 0.0);
    for (int code : {2, 4}) {
        std::vector<cplx> reflected(line.n), transmitted(line.n);
        // Status starts at -1, so a kernel that never wrote it would fail the check.
        int order = 4, maxIt = 100, status = -1;
        double tol = 1e-6, unused = 0.5;
        FACET1D(&code, &order, &line.n, D(incident), D(reflected), D(transmitted), D(epsA), D(epsB), &nA, &nB, &lambda,
                line.widths.data(), D(line.stretch), &maxIt, &tol, &unused, &status);
        EXPECT_EQ(status, 0);
        const cplx r = Overlap(line, incident, reflected) / Overlap(line, incident, incident);
        const cplx t = Overlap(line, incident, transmitted) / Overlap(line, incident, incident);
        // The field is E in TE and H in TM, so the sign flips: r = -0.362 in TE and +0.362 in TM.
        // It is continuous at the interface, hence t = 1 + r, or 0.638 and 1.362.
        const double rExpected = code == 2 ? (nA - nB) / (nA + nB) : (nB - nA) / (nA + nB);
        EXPECT_NEAR(r.real(), rExpected, 1e-3) << "code " << code;
        EXPECT_NEAR(r.imag(), 0.0, 1e-3);
        EXPECT_NEAR(std::abs(t - (1.0 + rExpected)), 0.0, 1e-3);
    }
}

TEST(Facet, SameMediumOnBothSidesReflectsNothing)
{
    Line line(10.0, 0.05, 20);
    std::vector<cplx> eps(line.n);
    for (int j = 0; j < line.n; ++j) eps[j] = std::fabs(line.x(j)) < 1.5 ? 2.25 : 2.1;
    // Set off-centre by 0.5 um so that the beam is neither symmetric nor a mode of the guide; the
    // identity must hold for a general field.
    const std::vector<cplx> incident = Gaussian(line, 0.5, 1.5, 0.0);
    std::vector<cplx> reflected(line.n), transmitted(line.n);
    int code = 2, order = 4, maxIt = 100, status = -1;
    double nref = 1.48, lambda = 1.55, tol = 1e-6, unused = 0.5;
    FACET1D(&code, &order, &line.n, D(incident), D(reflected), D(transmitted), D(eps), D(eps), &nref, &nref, &lambda,
            line.widths.data(), D(line.stretch), &maxIt, &tol, &unused, &status);
    EXPECT_EQ(status, 0);
    double worst = 0.0;
    for (int j = 0; j < line.n; ++j)
        worst = std::max({worst, std::abs(reflected[j]), std::abs(transmitted[j] - incident[j])});
    EXPECT_LT(worst, 1e-6);
}

TEST(Facet, InvalidInputGivesAStatusAndZeroFields)
{
    Line line(5.0, 0.1, 5);
    // The outputs are prefilled with 7, so zeros found afterwards must have been written by the
    // kernel.
    std::vector<cplx> eps(line.n, 2.25), incident(line.n, 1.0), reflected(line.n, 7.0), transmitted(line.n, 7.0);
    int code = 7, order = 4, maxIt = 100, status = 0;
    double nref = 1.5, lambda = 1.55, tol = 1e-6, unused = 0.5;
    FACET1D(&code, &order, &line.n, D(incident), D(reflected), D(transmitted), D(eps), D(eps), &nref, &nref, &lambda,
            line.widths.data(), D(line.stretch), &maxIt, &tol, &unused, &status);
    EXPECT_EQ(status, 1);
    // The code is made valid again so that the zero wavelength is the sole bad input and gets its
    // own status, 4 instead of 1.
    code = 2;
    lambda = 0.0;
    FACET1D(&code, &order, &line.n, D(incident), D(reflected), D(transmitted), D(eps), D(eps), &nref, &nref, &lambda,
            line.widths.data(), D(line.stretch), &maxIt, &tol, &unused, &status);
    EXPECT_EQ(status, 4);
    for (int j = 0; j < line.n; ++j) EXPECT_EQ(reflected[j], cplx(0.0));
}

}  // namespace
