// Eigenmode kernels of 2D cross-sections (RSMODE.., CSMODE.., RFMODE.., CFMODE..)
// checked against the exact slab dispersion equation, symmetry, PML and bends.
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
    SlabPol slab; // X polarisation: E normal to the layers (TM); Y: parallel (TE)
    double ratio; // 1: uniform grid; otherwise alternating cell sizes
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

INSTANTIATE_TEST_SUITE_P(
    BothPolarisations, LaterallyUniform,
    ::testing::Values(SlabRun{"real semi X", Kind::RealSemi, 2, SlabPol::TM, 1.0},
                      SlabRun{"real semi Y", Kind::RealSemi, 4, SlabPol::TE, 1.0},
                      SlabRun{"complex semi X nonuniform", Kind::ComplexSemi, 2, SlabPol::TM, 2.5},
                      SlabRun{"complex semi Y nonuniform", Kind::ComplexSemi, 4, SlabPol::TE, 2.5},
                      SlabRun{"semi Ey form nonuniform", Kind::RealSemi, 1, SlabPol::TE, 2.5},
                      SlabRun{"semi Hy form nonuniform", Kind::RealSemi, 3, SlabPol::TM, 2.5},
                      SlabRun{"real full X", Kind::RealFull, 1, SlabPol::TM, 1.0},
                      SlabRun{"complex full Y nonuniform", Kind::ComplexFull, 2, SlabPol::TE, 2.5}),
    [](const auto& info) { return std::to_string(info.index); });

} // namespace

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
    EXPECT_GT(hyx, 10 * hyy); // ... and Hx the Y pair (Hx, Hy).

    const Section flat = guide(2.0, 0.4);
    const Modes fx = solveStraight(Kind::RealFull, 1, -1, flat, 1, kLambda, cplx(1.9));
    const Modes fy = solveStraight(Kind::RealFull, 2, -1, flat, 1, kLambda, cplx(1.9));
    const Modes sx = solveStraight(Kind::RealSemi, 2, -1, flat, 1, kLambda, cplx(1.9));
    const Modes sy = solveStraight(Kind::RealSemi, 4, -1, flat, 1, kLambda, cplx(1.9));
    EXPECT_GT(fy.neff[0].real(), fx.neff[0].real() + 0.02);
    EXPECT_NEAR(fx.neff[0].real(), sx.neff[0].real(), 5e-3);
    EXPECT_NEAR(fy.neff[0].real(), sy.neff[0].real(), 5e-3);
}

} // namespace
