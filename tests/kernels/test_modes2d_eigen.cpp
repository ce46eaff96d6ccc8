// Eigenmode kernels of 2D cross-sections (RSMODE.., CSMODE.., RFMODE.., CFMODE..)
// checked against the exact slab dispersion equation, symmetry, PML and bends.
#include "tests/kernels/BentSlabExact.h"
#include "tests/kernels/Modes2DTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace modes2d_test;

namespace {

constexpr double kLambda = 1.55;

// Asymmetric slab stacked along x (rows): substrate 1.45 below, core 2.0 of 0.4 um,
// air above; one very wide column, so the guide is laterally uniform.
struct SlabCase {
    double n1 = 1.45, nc = 2.0, n3 = 1.0, d = 0.4;
    Section section(double step, double ratio) const
    {
        const std::vector<double> rows = meshSegments({-3.0, 0.0, d, d + 2.4}, step, ratio);
        return makeSection({1e4}, rows, [&](double x, double) {
            const double n = x < 3.0 ? n1 : (x < 3.0 + d ? nc : n3);
            return cplx(n * n);
        });
    }
};

struct SlabRun {
    const char* name;
    Kind kind;
    int polCode;
    SlabPol slab;  // X polarisation: E normal to the layers (TM); Y: parallel (TE)
    double ratio;  // 1: uniform grid; otherwise alternating cell sizes
};

class LaterallyUniform : public ::testing::TestWithParam<SlabRun> {};

TEST_P(LaterallyUniform, ReproducesExactSlabIndexWithSecondOrderConvergence)
{
    const SlabRun run = GetParam();
    const SlabCase slab;
    const double exact = exactSlabIndex(run.slab, slab.n1, slab.nc, slab.n3, slab.d, kLambda);
    std::vector<double> errors;
    for (double step : {0.04, 0.02, 0.01}) {
        const Modes m = solveStraight(run.kind, run.polCode, 0, slab.section(step, run.ratio), 1, kLambda, cplx(1.9));
        errors.push_back(std::abs(m.neff[0].real() - exact));
    }
    EXPECT_LT(errors.back(), 2e-4) << run.name;
    for (std::size_t k = 1; k < errors.size(); ++k) {
        const double order = std::log2(errors[k - 1] / errors[k]);
        EXPECT_GT(order, 1.8) << run.name << " refinement " << k << " errors " << errors[k - 1] << " " << errors[k];
        EXPECT_LT(order, 2.3) << run.name;
    }
}

INSTANTIATE_TEST_SUITE_P(BothPolarisations, LaterallyUniform,
                         ::testing::Values(SlabRun{"real semi X", Kind::RealSemi, 2, SlabPol::TM, 1.0},
                                           SlabRun{"real semi Y", Kind::RealSemi, 4, SlabPol::TE, 1.0},
                                           SlabRun{"complex semi X nonuniform", Kind::ComplexSemi, 2, SlabPol::TM, 2.5},
                                           SlabRun{"complex semi Y nonuniform", Kind::ComplexSemi, 4, SlabPol::TE, 2.5},
                                           SlabRun{"semi Ey form nonuniform", Kind::RealSemi, 1, SlabPol::TE, 2.5},
                                           SlabRun{"semi Hy form nonuniform", Kind::RealSemi, 3, SlabPol::TM, 2.5},
                                           SlabRun{"real full X", Kind::RealFull, 1, SlabPol::TM, 1.0},
                                           SlabRun{"complex full Y nonuniform", Kind::ComplexFull, 2, SlabPol::TE,
                                                   2.5}),
                         [](const auto& info) { return std::to_string(info.index); });

}  // namespace

namespace {

// Silicon-nitride strip 2.0 x 0.5 um (n 2.0) in silica (1.45), mirror-symmetric about
// y = 0; 'half' keeps y > 0 only, with the symmetry plane before its first column.
Section strip(bool half, double step = 0.1)
{
    const std::vector<double> halfCols = meshSegments({0.0, 1.0, 2.5}, step);
    std::vector<double> cols;
    if (!half) cols.assign(halfCols.rbegin(), halfCols.rend());
    cols.insert(cols.end(), halfCols.begin(), halfCols.end());
    const double y0 = half ? 0.0 : 2.5;
    const std::vector<double> rows = meshSegments({0.0, 1.5, 2.0, 3.5}, step);
    return makeSection(cols, rows, [y0](double x, double y) {
        const bool core = std::abs(y - y0) < 1.0 && x > 1.5 && x < 2.0;
        return cplx(core ? 4.0 : 1.45 * 1.45);
    });
}

double nearestDistance(cplx value, const std::vector<cplx>& values)
{
    double best = 1e300;
    for (cplx v : values) best = std::min(best, std::abs(v - value));
    return best;
}

struct SymmetryRun {
    const char* name;
    Kind kind;
    int polCode;
};

class HalfWindow : public ::testing::TestWithParam<SymmetryRun> {};

TEST_P(HalfWindow, EachSymmetryCodeGivesAModeOfTheFullWindow)
{
    const SymmetryRun run = GetParam();
    const Modes full = solveStraight(run.kind, run.polCode, -1, strip(false), 4, kLambda, cplx(1.9));
    for (int symCode : {0, 1}) {
        const Modes half = solveStraight(run.kind, run.polCode, symCode, strip(true), 1, kLambda, cplx(1.9));
        EXPECT_LT(nearestDistance(half.neff[0], full.neff), 1e-6) << run.name << " symCode " << symCode;
        EXPECT_GT(half.neff[0].real(), 1.45) << run.name << " symCode " << symCode;
    }
    // The fundamental (highest index) belongs to the even class: symCode 0
    // (semi-vector) or 1 (full-vector).
    const int evenCode = isFull(run.kind) ? 1 : 0;
    const Modes fundamental = solveStraight(run.kind, run.polCode, evenCode, strip(true), 1, kLambda, cplx(1.9));
    EXPECT_NEAR(fundamental.neff[0].real(), full.neff[0].real(), 1e-6) << run.name;
}

INSTANTIATE_TEST_SUITE_P(AllFormulations, HalfWindow,
                         ::testing::Values(SymmetryRun{"semi X", Kind::RealSemi, 2},
                                           SymmetryRun{"semi Y", Kind::ComplexSemi, 4},
                                           SymmetryRun{"full X", Kind::RealFull, 1},
                                           SymmetryRun{"full Y", Kind::ComplexFull, 2}),
                         [](const auto& info) { return std::to_string(info.index); });

TEST(ModeKernels, RealAndComplexKernelsAgreeOnALosslessGuide)
{
    const Section s = strip(false);
    for (int pol : {2, 4}) {
        const Modes r = solveStraight(Kind::RealSemi, pol, -1, s, 2, kLambda, cplx(1.9));
        const Modes c = solveStraight(Kind::ComplexSemi, pol, -1, s, 2, kLambda, cplx(1.9));
        const Modes second = solveStraight(Kind::ComplexSemi, pol, -1, s, 2, kLambda, cplx(1.9), true);
        for (int k = 0; k < 2; ++k) {
            EXPECT_NEAR(r.neff[k].real(), c.neff[k].real(), 1e-9) << pol;
            EXPECT_NEAR(c.neff[k].imag(), 0.0, 1e-9);
            EXPECT_NEAR(second.neff[k].real(), c.neff[k].real(), 1e-9);
        }
        double diff = 0.0, norm = 0.0;
        for (int cell = 0; cell < s.cells(); ++cell) {
            diff = std::max(diff, std::abs(r.first[0][cell] - c.first[0][cell]));
            norm = std::max(norm, std::abs(r.first[0][cell]));
        }
        EXPECT_LT(diff, 1e-6 * norm) << "fields differ, pol " << pol;
    }
    for (int pol : {1, 2}) {
        const Modes r = solveStraight(Kind::RealFull, pol, -1, s, 1, kLambda, cplx(1.9));
        const Modes c = solveStraight(Kind::ComplexFull, pol, -1, s, 1, kLambda, cplx(1.9));
        EXPECT_NEAR(r.neff[0].real(), c.neff[0].real(), 1e-9) << pol;
    }
}

TEST(ModeKernels, ModesComeBackHighestIndexFirst)
{
    const Modes m = solveStraight(Kind::ComplexSemi, 4, -1, strip(false), 3, kLambda, cplx(1.95));
    EXPECT_GT(m.neff[0].real(), m.neff[1].real());
    EXPECT_GT(m.neff[1].real(), m.neff[2].real());
    EXPECT_GT(m.neff[2].real(), 1.0);
}

// Square core, symmetric cladding: the full-vector fundamental Ex and Ey modes are
// degenerate; a flat core splits them, with the E-parallel-to-layers (Y) mode higher.
TEST(FullVector, SquareCoreGivesEqualExAndEyIndicesFlatCoreSplitsThem)
{
    auto guide = [](double w, double h) {
        const std::vector<double> cols = meshSegments({0.0, 1.5, 1.5 + w, 3.0 + w}, 0.1);
        const std::vector<double> rows = meshSegments({0.0, 1.5, 1.5 + h, 3.0 + h}, 0.1);
        return makeSection(cols, rows, [w, h](double x, double y) {
            const bool core = y > 1.5 && y < 1.5 + w && x > 1.5 && x < 1.5 + h;
            return cplx(core ? 4.0 : 1.45 * 1.45);
        });
    };
    const Section square = guide(0.8, 0.8);
    const Modes ex = solveStraight(Kind::RealFull, 1, -1, square, 1, kLambda, cplx(1.9));
    const Modes ey = solveStraight(Kind::RealFull, 2, -1, square, 1, kLambda, cplx(1.9));
    EXPECT_NEAR(ex.neff[0].real(), ey.neff[0].real(), 1e-8);
    // Each is the mode of its polarisation: Ex dominates the X pair (Ex, Ey) ...
    double exx = 0, exy = 0, hyx = 0, hyy = 0;
    for (int c = 0; c < square.cells(); ++c) {
        exx += std::norm(ex.first[0][c]);
        exy += std::norm(ex.second[0][c]);
        hyx += std::norm(ey.first[0][c]);
        hyy += std::norm(ey.second[0][c]);
    }
    EXPECT_GT(exx, 10 * exy);
    EXPECT_GT(hyx, 10 * hyy);  // ... and Hx the Y pair (Hx, Hy).

    const Section flat = guide(2.0, 0.4);
    const Modes fx = solveStraight(Kind::RealFull, 1, -1, flat, 1, kLambda, cplx(1.9));
    const Modes fy = solveStraight(Kind::RealFull, 2, -1, flat, 1, kLambda, cplx(1.9));
    const Modes sx = solveStraight(Kind::RealSemi, 2, -1, flat, 1, kLambda, cplx(1.9));
    const Modes sy = solveStraight(Kind::RealSemi, 4, -1, flat, 1, kLambda, cplx(1.9));
    EXPECT_GT(fy.neff[0].real(), fx.neff[0].real() + 0.02);
    EXPECT_NEAR(fx.neff[0].real(), sx.neff[0].real(), 5e-3);
    EXPECT_NEAR(fy.neff[0].real(), sy.neff[0].real(), 5e-3);
}

}  // namespace

namespace {

// A confined guide well inside its window: 1.0 x 0.5 um, n 2.0 in silica, 2.5 um margins.
Section confinedGuide()
{
    const std::vector<double> cols = meshSegments({0.0, 2.5, 3.5, 6.0}, 0.1);
    const std::vector<double> rows = meshSegments({0.0, 2.5, 3.0, 5.5}, 0.1);
    return makeSection(cols, rows, [](double x, double y) {
        return cplx(y > 2.5 && y < 3.5 && x > 2.5 && x < 3.0 ? 4.0 : 1.45 * 1.45);
    });
}

TEST(Pml, ConfinedModeKeepsItsIndex)
{
    const Section core = confinedGuide();
    const PmlSection withPml = addPml(core, 8, 8, 8, 8);
    for (bool full : {false, true}) {
        const int pol = full ? 1 : 2;
        const Modes plain = solveStraight(full ? Kind::ComplexFull : Kind::ComplexSemi, pol, -1, core, 1, kLambda, 1.8);
        const Modes absorbed = solveExtended(full, pol, -1, withPml, 1, kLambda, 1.8);
        EXPECT_NEAR(absorbed.neff[0].real(), plain.neff[0].real(), 1e-6) << "full " << full;
        EXPECT_LT(std::abs(absorbed.neff[0].imag()), 1e-7) << "full " << full;
    }
}

// Weakly guiding 2 x 2 um guide (1.50 in 1.45), bent about a centre at y = -R from
// its axis; the outer side has room for the radiation to reach the PML.
struct BendCase {
    PmlSection grid;
    std::vector<double> centres;
    BendCase()
    {
        const std::vector<double> cols = meshSegments({-5.0, -1.0, 1.0, 7.0}, 0.2);
        const std::vector<double> rows = meshSegments({0.0, 2.0, 4.0, 6.0}, 0.25);
        double y = -5.0;
        std::vector<double> yc;
        for (double w : cols) {
            yc.push_back(y + 0.5 * w);
            y += w;
        }
        const Section core = makeSection(cols, rows, [](double x, double yy) {
            return cplx(std::abs(yy - 5.0) < 1.0 && x > 2.0 && x < 4.0 ? 1.5 * 1.5 : 1.45 * 1.45);
        });
        grid = addPml(core, 10, 10, 8, 8);
        // Column centres of the extended grid, continuing outward into the PMLs.
        for (int i = 0; i < grid.grid.ncol(); ++i) {
            const int k = std::clamp(i - 10, 0, static_cast<int>(yc.size()) - 1);
            centres.push_back(yc[k] + (i - 10 - k) * cols[k]);
        }
    }
};

TEST(Bend, IndexTendsToTheStraightOneAndLossFallsWithRadius)
{
    const BendCase bend;
    for (bool full : {false, true}) {
        const int pol = full ? 2 : 4;
        const cplx straight = solveExtended(full, pol, -1, bend.grid, 1, kLambda, 1.49).neff[0];
        double lastLoss = 1e300, lastShift = 1e300;
        // Start a little above the straight index, as an effective-index guess would.
        const double start = straight.real() + 0.002;
        for (double radius : {100.0, 200.0, 300.0}) {
            const cplx n = solveExtended(full, pol, -1, bend.grid, 1, kLambda, start, radius, bend.centres).neff[0];
            const double loss = -n.imag(), shift = std::abs(n.real() - straight.real());
            EXPECT_GT(loss, 20.0 * std::abs(straight.imag())) << "radius " << radius << " full " << full;  // Im < 0
            EXPECT_GT(n.real(), straight.real()) << "the mode moves outward, where eps' is higher";
            EXPECT_LT(loss, lastLoss) << "radius " << radius << " full " << full;
            EXPECT_LT(shift, lastShift) << "radius " << radius << " full " << full;
            lastLoss = loss;
            lastShift = shift;
        }
        const cplx far = solveExtended(full, pol, -1, bend.grid, 1, kLambda, start, 1e6, bend.centres).neff[0];
        EXPECT_LT(std::abs(far - straight), 1e-5) << "full " << full;
    }
}

// A bent guide uniform in x between the window's conducting walls: its lowest
// x-dependence, sin(pi x / H) (on the grid the three-point eigenvalue
// -(2/h sin(pi / (2 nx)))^2), separates, and the field is the bent slab's of
// indices sqrt(n^2 - (2/(k0 h) sin(pi / (2 nx)))^2): TE for E along x, TM for H
// along x (whose flux (1/n^2) dH/dy keeps the materials' n^2). In the conformal
// frame u = R ln(r/R) the wall term is scaled with the k0^2 term by e^{2u/R}. A map
// that scales the k0^2 term alone is not this slab: the first-order one gave 4.0
// and 1.2 times the exact loss (semi-vector, R 30 and 50 um) and 0.8 to 14 % too
// much (the full-vector rows below), e^{2u/R} on the k0^2 term alone 4 to 30 % too
// much. The full-vector pair separates exactly on one row (no vertical derivative
// of a cell's value couples it); on more rows the frame's d(e^{2u/R})/du dHx/dx
// couples a little Hy into the H-along-x field (the bent guide's modes are hybrid).
// Measured: loss within 0.55 % (InP 0.35, 0.31 % semi-vector; 0.51, 0.53, 0.38 %
// full-vector; silica 0.44 %, silicon 0.24 %), index within 2e-5 (silicon 1.9e-4).
TEST(Bend, GuideUniformInXIsTheExactBentSlab)
{
    struct Case {
        const char* name;
        bool full;
        int code;  // semi-vector 2: Ex; full-vector 1: X (E along x), 2: Y (H along x)
        int nx;
        double ncore, nclad, width, height, radius, step, left, right;
        int pml;
        double indexTolerance;
    };
    // The silicon guide's index converges as the step squared (7e-4 high at 0.01 um).
    const Case cases[] = {
        {"InP Ex", false, 2, 4, 3.27, 3.17, 1.5, 1.0, 30.0, 0.025, 3.0, 5.0, 40, 3e-5},
        {"InP Ex", false, 2, 4, 3.27, 3.17, 1.5, 1.0, 50.0, 0.025, 3.0, 5.0, 40, 3e-5},
        {"InP full X", true, 1, 1, 3.27, 3.17, 1.5, 1.0, 30.0, 0.025, 3.0, 5.0, 40, 3e-5},
        {"InP full Y", true, 2, 1, 3.27, 3.17, 1.5, 1.0, 30.0, 0.025, 3.0, 5.0, 40, 3e-5},
        {"InP full Y, 4 rows", true, 2, 4, 3.27, 3.17, 1.5, 1.0, 30.0, 0.025, 3.0, 5.0, 40, 3e-5},
        {"silica full X", true, 1, 1, 1.4602, 1.444, 6.0, 4.0, 700.0, 0.05, 10.0, 30.0, 80, 3e-5},
        {"silicon full Y", true, 2, 1, 3.48, 1.444, 0.15, 1.0, 5.0, 0.005, 2.0, 4.0, 200, 3e-4},
    };
    const double k0 = 2.0 * kPi / kLambda;
    for (const Case& c : cases) {
        const bool tm = c.full && c.code == 2;
        const double wall = std::pow(2.0 * c.nx / (k0 * c.height) * std::sin(kPi / (2.0 * c.nx)), 2);
        const double coreSlab = std::sqrt(c.ncore * c.ncore - wall), cladSlab = std::sqrt(c.nclad * c.nclad - wall);
        const double contrast = c.ncore * c.ncore / (c.nclad * c.nclad);
        std::vector<double> centres;
        const PmlSection p = bentGuideUniformInX(c.ncore, c.nclad, c.width, c.height, c.nx, c.radius, c.step, c.left,
                                                 c.right, c.pml, centres);
        const double straight =
            bentslab::StraightSlabIndex(coreSlab, cladSlab, c.width / kLambda, tm, tm ? contrast : 0.0);
        const cplx n = solveExtended(c.full, c.code, -1, p, 1, kLambda, straight + 0.002, c.radius, centres).neff[0];
        bentslab::BentSlab slab{coreSlab, cladSlab, c.width / kLambda, c.radius / kLambda, tm};
        if (tm) slab.tmContrast = contrast;
        const cplx exact = bentslab::ExactBendIndex(slab);
        std::printf("%s R %g um: neff %.7f %.5e, exact bent slab %.7f %.5e, loss ratio %.5f\n", c.name, c.radius,
                    n.real(), n.imag(), exact.real(), exact.imag(), n.imag() / exact.imag());
        EXPECT_NEAR(n.real(), exact.real(), c.indexTolerance) << c.name << " R " << c.radius;
        EXPECT_NEAR(n.imag() / exact.imag(), 1.0, 0.01) << c.name << " R " << c.radius;
    }
}

TEST(ModeKernels, InvalidInputGivesZeroIndexAndFieldWithoutTouchingOtherMemory)
{
    const Section s = confinedGuide();
    struct Bad {
        const char* what;
        int pol;
        int sym;
        double lambda;
        double width0;
    };
    for (const Bad& bad : {Bad{"polarisation code", 7, -1, kLambda, 0.1}, Bad{"symmetry code", 2, 5, kLambda, 0.1},
                           Bad{"wavelength", 2, -1, 0.0, 0.1}, Bad{"cell width", 2, -1, kLambda, -0.1},
                           Bad{"nan width", 2, -1, kLambda, std::nan("")}}) {
        Section t = s;
        t.dcol[0] = bad.width0;
        int ncol = t.ncol(), nrow = t.nrow(), m = 2, option = 0;
        double v = 0.0;
        std::vector<double> field(static_cast<std::size_t>(t.cells()) * m * 2 + 1, 5.0);
        std::vector<double> neff(2 * m + 1, 1.8);
        CSMODE11(&bad.pol, &bad.sym, &ncol, &ncol, &nrow, &m, &m, &option, &bad.lambda, t.dcol.data(), t.drow.data(),
                 &v, &v, &v, &v, t.epsData(), field.data(), neff.data());
        for (int k = 0; k < 2 * m; ++k) EXPECT_EQ(neff[k], 0.0) << bad.what;
        for (std::size_t k = 0; k + 1 < field.size(); ++k) ASSERT_EQ(field[k], 0.0) << bad.what;
        EXPECT_EQ(field.back(), 5.0) << bad.what;
        EXPECT_EQ(neff.back(), 1.8) << bad.what;
    }
    // A bend radius that is not a number maps no column.
    const BendCase bend;
    for (bool full : {false, true}) {
        const Modes unmapped = solveExtended(full, 2, -1, bend.grid, 1, kLambda, 1.49, std::nan(""), bend.centres);
        EXPECT_EQ(unmapped.neff[0], cplx(0.0)) << "full " << full;
    }
}

}  // namespace

namespace {

TEST(ModeKernels, MoreModesThanTheGridHoldsFillsWhatExistsAndZeroesTheRest)
{
    const Section s = makeSection(meshSegments({0.0, 1.2}, 0.1), meshSegments({0.0, 1.1}, 0.1), [](double x, double y) {
        return cplx(std::abs(x - 0.55) < 0.2 && std::abs(y - 0.6) < 0.3 ? 4.0 : 2.1);
    });
    ASSERT_GT(s.cells(), 120);  // the sparse (Arnoldi) path
    const int m = s.cells() + 5;
    const Modes r = solveStraight(Kind::RealSemi, 2, -1, s, m, kLambda, cplx(1.9));
    // Most eigenvalues of so fine a small grid are evanescent (beta^2 < 0): a real
    // kernel reports those, like the slots beyond the grid's size, with index 0.
    int found = 0;
    while (found < m && r.neff[found] != 0.0) ++found;
    EXPECT_GE(found, 2);
    for (int k = found; k < m; ++k) EXPECT_EQ(r.neff[k], 0.0);
    for (int k = 1; k < found; ++k) EXPECT_GE(r.neff[k - 1].real(), r.neff[k].real());
}

}  // namespace
