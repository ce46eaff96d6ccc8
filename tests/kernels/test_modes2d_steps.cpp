// Full-vector and semi-vector eigenmode kernels on sharp permittivity steps whose
// index varies along the step (straight steps across the window, no corners): the
// effective index must converge at second order under refinement. The cross
// derivatives of H that enter the face fluxes jump at such steps; differenced across
// them they leave an O(h) term in the eigenvalue.
#include "tests/kernels/Modes2DTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace modes2d_test;

namespace {

constexpr double kLambda = 1.55;

// Uniform cells of width near h on every segment, so the steps fall on faces.
std::vector<double> cellsOn(const std::vector<double>& edges, double h) { return meshSegments(edges, h); }

// A band of raised index, bounded by two straight steps, on a smooth Gaussian
// profile across it (peak index about 2.0 inside the band, 1.65 outside, 1.45 far
// off). 'stepsAcrossColumns': the steps are faces between columns (y = const) and
// the profile varies along x; otherwise the steps lie between rows and the profile
// varies along y. Half window, mirror plane at y = 0.
Section bandSection(bool stepsAcrossColumns, double h)
{
    if (stepsAcrossColumns) {
        return makeSection(cellsOn({0.0, 0.3, 1.2}, h), cellsOn({0.0, 1.6}, h), [](double x, double y) {
            const double profile = std::exp(-std::pow((x - 0.8) / 0.35, 2));
            return cplx(1.45 * 1.45 + (y < 0.3 ? 2.2 : 0.6) * profile);
        });
    }
    return makeSection(cellsOn({0.0, 1.2}, h), cellsOn({0.0, 0.5, 1.0, 1.5}, h), [](double x, double y) {
        const double profile = std::exp(-std::pow(y / 0.4, 2));
        return cplx(1.45 * 1.45 + (x > 0.5 && x < 1.0 ? 2.2 : 0.6) * profile);
    });
}

struct StepRun {
    const char* name;
    Kind kind;
    int polCode;
    bool stepsAcrossColumns;
};

class SharpSteps : public ::testing::TestWithParam<StepRun> {};

TEST_P(SharpSteps, ConvergeAtSecondOrder)
{
    const StepRun run = GetParam();
    // The fundamental mode's symmetry class: semi-vector code 0, full-vector 1.
    const int symCode = isFull(run.kind) ? 1 : 0;
    std::vector<double> neff;
    for (double h : {0.05, 0.025, 0.0125}) {
        const Modes m = solveStraight(run.kind, run.polCode, symCode, bandSection(run.stepsAcrossColumns, h), 1,
                                      kLambda, cplx(1.9));
        neff.push_back(m.neff[0].real());
    }
    const double order = std::log2((neff[0] - neff[1]) / (neff[1] - neff[2]));
    EXPECT_GT(order, 1.9) << run.name << ": " << neff[0] << " " << neff[1] << " " << neff[2];
    EXPECT_LT(order, 2.1) << run.name;
    EXPECT_GT(neff[2], 1.6) << run.name;
}

INSTANTIATE_TEST_SUITE_P(BothFullVectorCodes, SharpSteps,
                         ::testing::Values(StepRun{"full X, steps between columns", Kind::RealFull, 1, true},
                                           StepRun{"full Y, steps between columns", Kind::RealFull, 2, true},
                                           StepRun{"full X, steps between rows", Kind::RealFull, 1, false},
                                           StepRun{"full Y, steps between rows", Kind::ComplexFull, 2, false},
                                           StepRun{"semi X, steps between columns", Kind::RealSemi, 2, true},
                                           StepRun{"semi Y, steps between rows", Kind::RealSemi, 4, false}),
                         [](const auto& info) { return std::to_string(info.index); });

}  // namespace

namespace {

// The silicon strip has corners, where the field is singular, yet on nested graded
// grids both full-vector polarisations keep an apparent order near 2 and extrapolate
// to the value of much finer grids (bench_modes2d_fullvector: 2.44977 and 1.77283).
TEST(SiliconStrip, BothFullVectorPolarisationsExtrapolateFromThreeRefinements)
{
    struct Pol {
        int code;
        double reference;
    };
    for (const Pol pol : {Pol{2, 2.44977}, Pol{1, 1.77283}}) {
        std::vector<double> neff;
        for (int split : {1, 2, 4})
            neff.push_back(solveStraight(Kind::RealFull, pol.code, 1, siliconStripHalf(split), 1, kLambda,
                                         cplx(neff.empty() ? 2.6 : neff.back() + 0.005))
                               .neff[0]
                               .real());
        const double order = std::log2((neff[0] - neff[1]) / (neff[1] - neff[2]));
        const double extrapolated = neff[2] + (neff[2] - neff[1]) / (std::pow(2.0, order) - 1.0);
        EXPECT_GT(order, 1.75) << "code " << pol.code;
        EXPECT_LT(order, 2.25) << "code " << pol.code;
        EXPECT_NEAR(extrapolated, pol.reference, 5e-4) << "code " << pol.code;
    }
}

}  // namespace
