// Bend-mode index of the conformally mapped slab: straight limit, exponential
// fall of the bend loss with the radius, input that describes no guide.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kernels/duzar/duzar.h"
#include "kernels/zoriv/zoriv.h"

namespace {

// The slab in the kernels' own units: step is core minus cladding index, so a negative step puts
// the cladding above the core, and lengths count in wavelengths. inP picks which pair of kernels
// Call uses.
struct Guide {
    float ncore, step, widthInWavelengths;
    bool inP;
};

struct Result {
    float value[2];
};

// Both entries start at -1, a value no test here accepts, so a kernel that returned without
// writing its output would not pass for a zero loss.
Result Call(const Guide& g, float rho, bool real)
{
    float input[4] = {g.ncore, g.step, g.widthInWavelengths, rho};
    Result r{{-1.0f, -1.0f}};
    if (g.inP)
        (real ? Tarvik_bend_InP_real : Tarvik_bend_InP_imag)(input, r.value);
    else
        (real ? Tarvik_bend_silica_real : Tarvik_bend_silica_imag)(input, r.value);
    return r;
}

// Index of the same slab unbent, the reference for large radii. The width is already in
// wavelengths, hence lambda = 1, and the cladding index is passed for both sides. The subtraction
// is done in double on the float inputs: for kSilica, about 1.45 - 0.0075 = 1.4425.
double StraightIndex(const Guide& g, int code)
{
    double ncore = g.ncore, nclad = static_cast<double>(g.ncore) - static_cast<double>(g.step);
    double w = g.widthInWavelengths, lambda = 1.0, neff = 0.0, t1 = 1e-12, t2 = 1e-10, t3 = 1e-4;
    int wanted = 1, found = 1, status = -1;
    RAMODE1D30(&code, &ncore, &nclad, &nclad, &w, &lambda, &wanted, &found, &neff, &t1, &t2, &t3, &status);
    EXPECT_EQ(status, 0);
    return neff;
}

const Guide kSilica{1.45f, 0.0075f, 4.0f, false};
const Guide kInP{3.2f, 0.2f, 0.8f, true};

class BendIndex : public ::testing::TestWithParam<Guide> {};

TEST_P(BendIndex, TendsToTheStraightSlabIndexAsTheRadiusGrows)
{
    const Guide g = GetParam();
    const std::vector<float> radii =
        g.inP ? std::vector<float>{30.f, 100.f, 1000.f} : std::vector<float>{1500.f, 5000.f, 50000.f};
    for (int p = 0; p < 2; ++p) {
        // Entry 0 of a result is held against code 2 of the straight solver, entry 1 against code
        // 4.
        const double straight = StraightIndex(g, p == 0 ? 2 : 4);
        double previous = 1.0;
        for (float rho : radii) {
            const double deviation = std::fabs(Call(g, rho, true).value[p] - straight);
            EXPECT_LT(deviation, previous) << "rho " << rho;
            // After the loop this holds the deviation at the largest radius, which the final bound
            // tests.
            previous = deviation;
        }
        // The finite-difference solution of the nearly straight guide.
        EXPECT_LT(previous, g.inP ? 1e-3 : 5e-5);
    }
}

TEST_P(BendIndex, LossFallsExponentiallyWithTheRadius)
{
    const Guide g = GetParam();
    const std::vector<float> radii =
        g.inP ? std::vector<float>{12.f, 16.f, 20.f, 24.f} : std::vector<float>{1200.f, 1600.f, 2000.f, 2400.f};
    for (int p = 0; p < 2; ++p) {
        std::vector<double> logLoss;
        for (float rho : radii) {
            const double loss = Call(g, rho, false).value[p];
            // Fatal, because the logarithm of a zero or negative loss would spoil the drops below.
            ASSERT_GT(loss, 0.0) << "rho " << rho;
            logLoss.push_back(std::log(loss));
        }
        // Equal radius steps: the log of the loss falls by nearly equal amounts.
        std::vector<double> drops;
        // Earlier minus later, so a falling loss gives positive drops; four radii give three.
        for (std::size_t i = 1; i < logLoss.size(); ++i) drops.push_back(logLoss[i - 1] - logLoss[i]);
        for (double d : drops) {
            // A drop of 0.5 in the natural logarithm means the loss shrinks by a factor of at
            // least about 1.65 per radius step.
            EXPECT_GT(d, 0.5);
            EXPECT_NEAR(d / drops.front(), 1.0, 0.3);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Materials, BendIndex, ::testing::Values(kSilica, kInP));

TEST(BendIndexInput, BendTooTightForAModeStillRadiates)
{
    // R = 2 wavelengths for a guide of 0.8: the loss is large and never reported as 0.
    const Result re = Call(kInP, 2.f, true), im = Call(kInP, 2.f, false), im10 = Call(kInP, 10.f, false);
    for (int p = 0; p < 2; ++p) {
        EXPECT_TRUE(std::isfinite(re.value[p]));
        EXPECT_GE(im.value[p], im10.value[p]);
        EXPECT_GT(im.value[p], 1e-3f);
    }
}

TEST(BendIndexInput, NoGuideGivesTheCladdingIndexAndNoLoss)
{
    // The negative step gives a cladding of 1.45 + 0.01 = 1.46, above the core, so nothing is
    // guided and 1.46 is the index expected back.
    const Guide antiGuide{1.45f, -0.01f, 4.0f, false};
    const Result re = Call(antiGuide, 2000.f, true), im = Call(antiGuide, 2000.f, false);
    for (int p = 0; p < 2; ++p) {
        EXPECT_FLOAT_EQ(re.value[p], 1.46f);
        EXPECT_EQ(im.value[p], 0.0f);
    }
    const Guide nanGuide{NAN, 0.01f, 4.0f, false};
    const Result bad = Call(nanGuide, 2000.f, false);
    EXPECT_EQ(bad.value[0], 0.0f);
    const Guide zeroRadius{1.45f, 0.01f, 4.0f, false};
    EXPECT_EQ(Call(zeroRadius, 0.0f, false).value[1], 0.0f);
}

}  // namespace
