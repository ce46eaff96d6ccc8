// Physics of the bend methods on small InP-like slab guides (core 3.27,
// cladding 3.17, width 1.5 um, 1.55 um): the straight limit, cylindrical BPM
// against the analytical chain, the exponential fall of the bend loss with
// the radius (Marcuse), the bend loss of silica, InP and silicon guides
// against the exact bent slab, a guide shifted in a circular bend against
// the centred one and the exact bent slab, the circle as an ellipse of equal
// axes, the field of a circular bend moving outward by the bend mode's
// shift, reciprocity.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "engines/bend/CSBendEngine.h"
#include "host/BendUtils.h"
#include "kernels/zoriv/zoriv.h"
#include "tests/kernels/BentSlabExact.h"

namespace {

using Complex = std::complex<double>;

TSBendGuide Guide(int id = 2)
{
    TSBendGuide g;
    g.Id = id;
    g.N1 = g.N2 = 1;
    g.Lambda = 1.55;
    g.W1 = g.W2 = 0.9;  // single-mode
    g.CoreIndex = 3.27;
    g.CladdingIndex = 3.17;
    g.L1 = g.L2 = 2.0;
    return g;
}

TSBendLine Line(double dz = 0.1, int mesh = 160, double window = 8.0, int pml = 16)
{
    TSBendLine line;
    line.PmlLow = line.PmlHigh = pml;
    line.N = mesh + 2 * pml;
    const double dx = window / mesh;
    line.Widths.assign(static_cast<std::size_t>(line.N), dx);
    line.Window = line.N * dx;
    line.Dz = dz;
    return line;
}

TSBendPropagation Propagation()
{
    TSBendPropagation run;
    run.PadeOrder = 1;
    run.Alpha = 0.5;
    return run;
}

double LossDb(Complex t) { return -10.0 * std::log10(std::norm(t)); }

// S21 of a 2 x 2 device matrix (row = launched mode).
Complex S21(const std::vector<Complex>& s) { return s[1]; }

Complex NumericalS(TCSBendEngine& engine, const TSBendGuide& g, const TSBendSPath& path, const TSBendLine& line)
{
    std::vector<Complex> s(4);
    engine.NumericalSBend(g, path, line, Propagation(), s.data());
    return S21(s);
}

Complex AnalyticalS(TCSBendEngine& engine, const TSBendGuide& g, const TSBendSPath& path, const TSBendLine& line)
{
    std::vector<Complex> s(4);
    TSBendLine analytic = line;
    analytic.Dz = 5 * line.Dz;
    engine.AnalyticalSBend(g, path, analytic, s.data());
    return S21(s);
}

TSBendEllipse Circle(double R, double angle, double dz)
{
    TSBendEllipse arc;
    arc.Angle = angle;
    arc.A = arc.B = R;
    arc.ArcSteps = std::max(1, static_cast<int>(R * angle * 0.017453292 / dz));
    arc.AngleStep = angle / arc.ArcSteps;
    return arc;
}

}  // namespace

TEST(BendPhysics, StraightPathIsTheStraightGuide)
{
    TCSBendEngine engine;
    for (const int id : {2, 4}) {
        const TSBendGuide g = Guide(id);
        TSBendSPath path;
        path.PathType = 1;
        path.L = 40.0;
        path.H = 0.0;
        const TSBendLine line = Line();
        std::vector<Complex> straight(4);
        TCSBendEngine::StraightWaveguide(id, 1, g.Lambda, 1, g.W1, g.CoreIndex, g.CladdingIndex, path.L + g.L1 + g.L2,
                                         straight.data());
        EXPECT_NEAR(std::abs(S21(straight)), 1.0, 1e-12);
        EXPECT_EQ(straight[0], Complex(0.0));
        const Complex bpm = NumericalS(engine, g, path, line);
        EXPECT_NEAR(std::abs(bpm), 1.0, 1e-3) << id;
        // The same phase as the exact slab mode (grid dispersion of dx = 0.05 um).
        EXPECT_NEAR(std::arg(bpm / S21(straight)), 0.0, 0.05) << id;
    }
}

TEST(BendPhysics, CylindricalBpmAgreesWithTheAnalyticalChainOnGentleSBends)
{
    TCSBendEngine engine;
    struct Case {
        int type;
        double L, H;
    };
    for (const Case c : {Case{1, 200.0, 10.0}, Case{3, 200.0, 10.0}, Case{2, 200.0, 10.0}, Case{4, 200.0, 10.0},
                         Case{1, 100.0, 8.0}, Case{3, 100.0, 8.0}}) {
        const TSBendGuide g = Guide();
        TSBendSPath path;
        path.PathType = c.type;
        path.L = c.L;
        path.H = c.H;
        const TSBendLine line = Line();
        const double bpm = LossDb(NumericalS(engine, g, path, line));
        const double analytic = LossDb(AnalyticalS(engine, g, path, line));
        std::printf("type %d L %g H %g: BPM %.4f dB, analytical %.4f dB\n", c.type, c.L, c.H, bpm, analytic);
        EXPECT_LT(bpm, 0.5);
        EXPECT_NEAR(bpm, analytic, 0.1);
    }
}

// Loss per 90 degrees of a circular bend: half bend minus quarter bend, so
// that the junction losses at the two ends cancel.
TEST(BendPhysics, BendLossFallsWithRadiusAtMarcuseRate)
{
    TCSBendEngine engine;
    TSBendGuide g = Guide();
    g.L1 = g.L2 = 1.0;
    const TSBendLine line = Line(0.1, 200, 10.0, 16);
    const auto lossPer90 = [&](double R) {
        std::vector<Complex> quarter(4), half(4);
        engine.NumericalEllipse(g, Circle(R, 90.0, line.Dz), line, Propagation(), quarter.data());
        engine.NumericalEllipse(g, Circle(R, 180.0, line.Dz), line, Propagation(), half.data());
        return LossDb(S21(half)) - LossDb(S21(quarter));
    };
    const std::vector<double> radii{120.0, 140.0, 160.0};
    std::vector<double> alpha;
    for (double R : radii) {
        const double loss = lossPer90(R);
        std::printf("R %g: loss per 90 deg %.4f dB\n", R, loss);
        alpha.push_back(loss / (R * 1.5707963));
    }
    // Marcuse: alpha ~ exp(-U R), U = (2/3) gamma^3 / beta^2 of the straight mode.
    int id = 2, wanted = 1, found = 0, status = 0;
    double neff = 0, tol = 1e-10;
    RAMODE1D30(&id, &g.CoreIndex, &g.CladdingIndex, &g.CladdingIndex, &g.W1, &g.Lambda, &wanted, &found, &neff, &tol,
               &tol, &tol, &status);
    const double k0 = 6.283185307179586 / g.Lambda;
    const double beta = k0 * neff, gamma = k0 * std::sqrt(neff * neff - g.CladdingIndex * g.CladdingIndex);
    const double U = 2.0 / 3.0 * gamma * gamma * gamma / (beta * beta);
    const double slope = -std::log(alpha.back() / alpha.front()) / (radii.back() - radii.front());
    std::printf("log-loss slope %.5f /um, Marcuse %.5f /um\n", slope, U);
    EXPECT_NEAR(slope / U, 1.0, 0.10);
}

// The loss of a circular bend against the exact cylindrical solution of the
// bent slab: the loss of the second quarter of a half circle (half circle
// minus quarter circle, so that the junction losses at the ends cancel) on
// guides of low, medium and high contrast. The march's conformal profile is
// the exact map n^2 e^{2u/R}, whose bend mode the exact solution describes.
TEST(BendPhysics, BendLossMatchesTheExactBentSlab)
{
    struct Case {
        const char* name;
        int id;
        double ncore, nclad, width, radius;
        double dz, window;
        int mesh, pade;
    };
    const Case cases[] = {
        {"silica TE", 2, 1.4602, 1.444, 6.0, 700.0, 0.5, 40.0, 800, 1},
        {"InP TE", 2, 3.27, 3.17, 0.9, 100.0, 0.1, 16.0, 640, 1},
        {"InP TM", 4, 3.27, 3.17, 0.9, 100.0, 0.1, 16.0, 640, 1},
        {"silicon TM", 4, 3.48, 1.444, 0.15, 5.0, 0.01, 8.0, 800, 2},
    };
    TCSBendEngine engine;
    for (const Case& c : cases) {
        TSBendGuide g = Guide(c.id);
        g.CoreIndex = c.ncore;
        g.CladdingIndex = c.nclad;
        g.W1 = g.W2 = c.width;
        g.L1 = g.L2 = 1.0;
        const TSBendLine line = Line(c.dz, c.mesh, c.window, 24);
        TSBendPropagation run = Propagation();
        run.PadeOrder = c.pade;
        std::vector<Complex> quarter(4), half(4);
        engine.NumericalEllipse(g, Circle(c.radius, 90.0, line.Dz), line, run, quarter.data());
        engine.NumericalEllipse(g, Circle(c.radius, 180.0, line.Dz), line, run, half.data());
        const double measured = LossDb(S21(half)) - LossDb(S21(quarter));
        const bentslab::BentSlab slab{c.ncore, c.nclad, c.width / g.Lambda, c.radius / g.Lambda, c.id == 4};
        const double k0 = 6.283185307179586 / g.Lambda;
        const double exact =
            10.0 / std::log(10.0) * 2.0 * k0 * -bentslab::ExactBendIndex(slab).imag() * c.radius * 1.5707963267948966;
        std::printf("%s R %g um: loss per 90 deg %.5f dB, exact %.5f dB, ratio %.4f\n", c.name, c.radius, measured,
                    exact, measured / exact);
        EXPECT_NEAR(measured / exact, 1.0, 0.02) << c.name;
    }
}

// A guide shifted by Delta towards the centre of curvature in a circular
// bend: the arc's radius is measured at the shifted guide, so the bent guide
// is the centred one in a window moved by Delta and carries the same bend
// mode. What one more quarter circle does to S21 (half circle over quarter
// circle: the junctions and the launch's misalignment cancel) is then the
// same with and without the shift, and is the exact bent slab's
// exp(-i k0 n_bend R pi/2). The shift moves the frame's reference line with
// the guide; measured from the window centre instead, the frame's index
// factor e^{2(x - shift)/R} is off by e^{-4 Delta/R}, the bend mode's index
// by some n 2 Delta/R (0.6 % at Delta 0.3 um) and its phase over the
// quarter by some k0 n 2 Delta pi/2 (12 rad, seen modulo 2 pi; the loss
// changes too). At the junctions a small shift inwards meets the bend mode,
// which lies outward of the guide's axis: the quarter circle passes more
// than with the guide centred, and a shift outwards passes less.
TEST(BendPhysics, OffsetGuideInACircularBendCarriesTheCentredGuidesBendMode)
{
    TCSBendEngine engine;
    const double R = 100.0;
    const TSBendLine line = Line(0.1, 400, 10.0, 32);  // 0.025 um cells: shifts of whole cells
    for (const int id : {2, 4}) {
        TSBendGuide g = Guide(id);
        g.L1 = g.L2 = 1.0;
        struct Bend {
            Complex quarter, onward;  // S21 of the quarter circle, half circle over quarter circle
        };
        const auto bend = [&](double delta) {
            g.Delta = delta;
            std::vector<Complex> quarter(4), half(4);
            engine.NumericalEllipse(g, Circle(R, 90.0, line.Dz), line, Propagation(), quarter.data());
            engine.NumericalEllipse(g, Circle(R, 180.0, line.Dz), line, Propagation(), half.data());
            const Bend b{S21(quarter), S21(half) / S21(quarter)};
            std::printf("%s Delta %+.2f um: quarter S21 %.4f%+.4fi, half S21 %.4f%+.4fi, onward %.4f%+.4fi\n",
                        id == 4 ? "TM" : "TE", delta, b.quarter.real(), b.quarter.imag(), S21(half).real(),
                        S21(half).imag(), b.onward.real(), b.onward.imag());
            return b;
        };
        const bentslab::BentSlab slab{g.CoreIndex, g.CladdingIndex, g.W1 / g.Lambda, R / g.Lambda, id == 4};
        const double k0 = 6.283185307179586 / g.Lambda;
        const Complex exact =
            std::exp(Complex(0.0, -1.0) * k0 * bentslab::ExactBendIndex(slab) * R * 1.5707963267948966);
        std::printf("%s exact bent slab onward %.4f%+.4fi\n", id == 4 ? "TM" : "TE", exact.real(), exact.imag());
        const Bend centred = bend(0.0);
        EXPECT_LT(std::abs(centred.onward - exact), 5e-2) << id;
        for (const double delta : {0.05, -0.05, 0.3, -0.2}) {
            const Bend shifted = bend(delta);
            EXPECT_LT(std::abs(shifted.onward - centred.onward), 5e-3) << id << " Delta " << delta;
            EXPECT_LT(std::abs(shifted.onward - exact), 5e-2) << id << " Delta " << delta;
            if (std::fabs(delta) == 0.05) {
                const bool inwards = delta > 0;
                EXPECT_EQ(std::abs(shifted.quarter) > std::abs(centred.quarter), inwards) << id << " Delta " << delta;
            }
        }
    }
}

TEST(BendPhysics, CircleIsTheEllipseOfEqualAxes)
{
    const TSBendGuide g = Guide();
    const double R = 40.0;
    const TSBendEllipse arc = Circle(R, 90.0, 0.1);
    const std::vector<TSBendStep> plan = TCSBendEngine::EllipsePlan(g, arc, 0.1);
    double arcLength = 0;
    for (const TSBendStep& step : plan)
        if (step.Curvature != 0) {
            EXPECT_NEAR(1.0 / step.Curvature, R, 1e-6);
            arcLength += step.Ds;
        }
    EXPECT_NEAR(arcLength, 3.14159265 * R / 2, 1e-5);
    EXPECT_NEAR(plan.back().Z, arcLength + g.L1 + g.L2, 1e-9);
}

// Fractional position (in cells) of the largest |f| on a line: the best
// sample refined by the parabola through it and its neighbours.
double PeakCell(const std::vector<Complex>& f, int first, int count)
{
    int top = first + 1;
    for (int j = first + 1; j < first + count - 1; ++j)
        if (std::abs(f[j]) > std::abs(f[top])) top = j;
    const double a = std::abs(f[top - 1]), b = std::abs(f[top]), c = std::abs(f[top + 1]);
    return top + 0.5 * (a - c) / (a - 2 * b + c);
}

// The field of a circular bend (curvature positive: +x points away from the
// centre) settles into the bend mode, whose peak lies outward of the guide's
// axis by the shift of the bend-mode kernel's fundamental on the conformal
// profile n^2 e^{2x/R} (x from the window centre). A bend run the other way
// shifts the other way, so the side matters, not only the size.
TEST(BendPhysics, FieldOfACircularBendMovesOutwardByTheBendModeShift)
{
    TCSBendEngine engine;
    TSBendGuide g = Guide();
    g.L1 = g.L2 = 0.0;
    const double R = 100.0;
    const TSBendEllipse arc = Circle(R, 90.0, 0.1);
    const TSBendLine line = Line(0.1, 160, 8.0, 16);

    // The kernel's bend mode: CMODE1D12 on the conformal profile with the PML.
    std::vector<double> x(line.N);
    double left = -line.Window / 2;
    for (int j = 0; j < line.N; ++j) {
        x[j] = left + line.Widths[j] / 2;
        left += line.Widths[j];
    }
    std::vector<Complex> eps(line.N), pml(line.N), mode(line.N);
    for (int j = 0; j < line.N; ++j) {
        const double n = std::fabs(x[j]) < g.W1 / 2 ? g.CoreIndex : g.CladdingIndex;
        eps[j] = n * n * std::exp(2 * x[j] / R);
    }
    PMLBC1D2(&line.N, &line.PmlLow, &line.PmlHigh, line.Widths.data(), reinterpret_cast<double*>(pml.data()));
    const int one = 1, iterations = 5;
    const double tolIndex = 1e-8, tolField = 1e-6, hint = 1e-3;
    Complex start(g.CoreIndex, 0.0), neff;
    CMODE1D12(&g.Id, &line.N, &one, &one, &g.Lambda, line.Widths.data(), &tolIndex, &tolField, &iterations,
              reinterpret_cast<const double*>(&start), &hint, reinterpret_cast<const double*>(eps.data()),
              reinterpret_cast<double*>(mode.data()), reinterpret_cast<double*>(&neff),
              reinterpret_cast<const double*>(pml.data()));
    const int interior = line.N - line.PmlLow - line.PmlHigh;
    const double axis = line.N / 2.0 - 0.5;  // the guide's axis in cells
    const double shift = PeakCell(mode, line.PmlLow, interior) - axis;
    ASSERT_GT(shift, 1.0) << "the bend mode lies outward by more than a cell";

    // Field run of the fundamental launched at port 1: rows of Q samples after
    // every step; the peak of the last rows (the mode has settled after 157 um).
    TSBendPropagation run = Propagation();
    run.SParameterRun = false;
    const int steps = static_cast<int>(TCSBendEngine::EllipsePlan(g, arc, line.Dz).size());
    const int Q = interior, rows = steps + 1;
    std::vector<Complex> field(static_cast<std::size_t>(Q + 1) * (rows + 2));
    run.Field = field.data();
    engine.NumericalEllipse(g, arc, line, run, nullptr);
    for (int r : {rows - 20, rows - 10, rows - 1}) {
        const std::vector<Complex> row(field.begin() + static_cast<std::ptrdiff_t>(r) * Q,
                                       field.begin() + static_cast<std::ptrdiff_t>(r + 1) * Q);
        const double peak = PeakCell(row, 0, Q) + line.PmlLow - axis;
        EXPECT_NEAR(peak, shift, 0.1 * shift) << "row " << r << " of " << rows;
    }
}

TEST(BendPhysics, ReflectingEllipseIsReciprocalAndPassive)
{
    TCSBendEngine engine;
    TSBendGuide g = Guide();
    g.N1 = g.N2 = 2;
    g.W1 = g.W2 = 3.0;  // two guided modes
    TSBendEllipse arc = Circle(60.0, 90.0, 0.1);
    arc.B = 80.0;
    const TSBendLine line = Line(0.1, 200, 10.0, 16);
    TSBendPropagation run = Propagation();
    run.Reflection = true;
    run.MaxTrips = 3;
    run.RelTolerance = 60;
    std::vector<Complex> s(16);
    engine.NumericalEllipse(g, arc, line, run, s.data());
    for (int r = 0; r < 4; ++r) {
        double power = 0;
        for (int c = 0; c < 4; ++c) {
            power += std::norm(s[r * 4 + c]);
            // The march crosses the gradual change of the ellipse's curvature
            // with the transmission of each step's boundary: without it the
            // two directions differed by up to 1e-2. What is left, 1.05e-3 on
            // the conversion of mode 1 into mode 2 (|S| 0.43) of this strongly
            // radiating two-mode guide, less on the rest, is below 2e-3.
            if (c > r) EXPECT_LT(std::abs(s[r * 4 + c] - s[c * 4 + r]), 2e-3) << r << " " << c;
        }
        EXPECT_LE(power, 1.0 + 1e-3) << r;
    }
    // The single-mode guide: reciprocal to 1e-3 (the example's quarter ellipse
    // 60 x 90 um gave |S21 - S12| = 3.6e-3 before, 4e-5 now).
    TSBendGuide single = Guide();
    std::vector<Complex> one(4);
    engine.NumericalEllipse(single, arc, line, run, one.data());
    std::printf("single-mode ellipse: |S21|^2 %.4f |S12|^2 %.4f |S21 - S12| %.2e\n", std::norm(one[1]),
                std::norm(one[2]), std::abs(one[1] - one[2]));
    EXPECT_LE(std::abs(one[1] - one[2]), 1e-3);
    for (int r = 0; r < 2; ++r) EXPECT_LE(std::norm(one[2 * r]) + std::norm(one[2 * r + 1]), 1.0 + 1e-3) << r;
    // Analytical chain: the same passivity and reciprocity on the fundamental mode.
    std::vector<Complex> a(16);
    TSBendLine analytic = line;
    analytic.Dz = 0.5;
    engine.AnalyticalEllipse(g, arc, analytic, a.data());
    EXPECT_NEAR(std::abs(a[2] - a[8]), 0.0, 1e-9);
    EXPECT_LE(std::norm(a[2]) + std::norm(a[0]), 1.0 + 1e-9);
}
