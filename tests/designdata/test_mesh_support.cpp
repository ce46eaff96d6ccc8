// Mesh-line distribution of one section: exact coordinates for the tabled
// cases, the grading laws for larger counts, and the rejected inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "designdata/MeshSupport.h"
#include "platform/MessageBox.h"
#include "tests/designdata/RecordedBoxes.h"

namespace {

using designtest::RecordedBoxes;

// n counts mesh lines, not intervals, so expected holds n values around n - 1 intervals. For
// mdLinear, ratio is the last interval over the first; for mdBiLinear, it is a middle interval
// over an outer one.
struct ExactCase {
    double start, length, ratio;
    int n;
    TEMeshType type;
    std::vector<double> expected;
};

TEST(MeshDistribution, TabledCases)
{
    // Worked case: length 7, ratio 4 and 4 lines give 3 intervals with growth 4^(1/2) = 2, hence
    // 1, 2, 4 and lines at 0, 1, 3, 7. The bilinear case of length 6 with 5 lines has intervals 1,
    // 2, 2, 1. Ratio has no effect on a uniform section, on a single interval, or on two bilinear
    // intervals, which are both outer and middle.
    const ExactCase cases[] = {
        {0, 10, 1, 6, mdLinear, {0, 2, 4, 6, 8, 10}},
        {0, 10, 1, 6, mdBiLinear, {0, 2, 4, 6, 8, 10}},
        {-1, 4, 7, 5, mdUniform, {-1, 0, 1, 2, 3}},
        {0, 3, 2, 3, mdLinear, {0, 1, 3}},
        {0, 7, 4, 4, mdLinear, {0, 1, 3, 7}},
        {0, 6, 2, 5, mdBiLinear, {0, 1, 3, 5, 6}},
        {0, 4, 2, 4, mdBiLinear, {0, 1, 3, 4}},
        {2, 5, 3, 2, mdLinear, {2, 7}},
        {2, 5, 3, 2, mdBiLinear, {2, 7}},
        {2, 6, 3, 3, mdBiLinear, {2, 5, 8}},
        {0, 3, 0.5, 3, mdLinear, {0, 2, 3}},
    };
    RecordedBoxes boxes;
    for (const ExactCase& c : cases) {
        TDoubleArray coordinates;
        EXPECT_TRUE(MeshDistribution(c.start, c.length, c.ratio, c.n, c.type, coordinates)) << c.n;
        // Stops the test on a wrong size, since the loop below indexes both arrays by the expected
        // count.
        ASSERT_EQ(coordinates.size(), c.expected.size());
        for (std::size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_NEAR(coordinates[i], c.expected[i], 1e-12) << "n " << c.n << " type " << int(c.type) << " i " << i;
    }
    EXPECT_TRUE(boxes.Texts().empty());
}

// Gives one value fewer than there are lines, and an empty result for no line or a single one.
std::vector<double> Intervals(const TDoubleArray& c)
{
    std::vector<double> d;
    for (std::size_t i = 1; i < c.size(); ++i) d.push_back(c[i] - c[i - 1]);
    return d;
}

TEST(MeshDistribution, LinearGrowsGeometricallyToTheRatio)
{
    // The ratios cover growth, shrinkage and a value so near 1 that the growth per step, its 39th
    // root, rounds to 1.
    for (const double ratio : {3.0, 0.2, 1.0 + 1e-15}) {
        TDoubleArray c;
        ASSERT_TRUE(MeshDistribution(1.5, 20, ratio, 41, mdLinear, c));
        const std::vector<double> d = Intervals(c);
        EXPECT_DOUBLE_EQ(c.front(), 1.5);
        // The end is compared exactly, not within a tolerance: accumulated rounding must not shift
        // the last line of a linear section off start + length.
        EXPECT_EQ(c.back(), 21.5);
        EXPECT_NEAR(d.back() / d.front(), ratio, 1e-12 * ratio);
        // 41 lines make 40 intervals and 39 growth steps, so each step must multiply by the same q
        // with q^39 = ratio; for ratio 3, q is about 1.0286.
        const double q = d[1] / d[0];
        for (std::size_t i = 1; i < d.size(); ++i) EXPECT_NEAR(d[i] / d[i - 1], q, 1e-12) << ratio;
    }
}

TEST(MeshDistribution, BiLinearIsSymmetricAboutTheMiddle)
{
    // Both parities are needed: 20 lines give 19 intervals with a single middle one, 21 lines give
    // 20 with two equal middle ones. In both cases d.size() / 2 picks a middle interval.
    for (const int n : {20, 21}) {
        for (const double ratio : {5.0, 0.25}) {
            TDoubleArray c;
            ASSERT_TRUE(MeshDistribution(-3, 12, ratio, n, mdBiLinear, c));
            const std::vector<double> d = Intervals(c);
            EXPECT_NEAR(c.back(), 9, 1e-12);
            // Intervals mirror each other; the middle ones are ratio times the outer.
            for (std::size_t i = 0; i < d.size(); ++i) EXPECT_NEAR(d[i], d[d.size() - 1 - i], 1e-12);
            const double middle = d[d.size() / 2];
            EXPECT_NEAR(middle / d.front(), ratio, 1e-10);
        }
    }
}

TEST(MeshDistribution, RatioRoundingToUnitGrowthStillCoversTheSection)
{
    // The growth factor of a ratio this close to 1 rounds to exactly 1.
    TDoubleArray c;
    // 1.0 + 2e-16 is stored as the next double above 1, so a plain test for ratio == 1 does not
    // catch it. With unit growth, all 99999 intervals must be equal, which the first coordinate
    // checks.
    ASSERT_TRUE(MeshDistribution(0, 1, 1.0 + 2e-16, 100000, mdLinear, c));
    EXPECT_NEAR(c[1], 1.0 / 99999, 1e-15);
    ASSERT_TRUE(MeshDistribution(0, 1, 1.0 + 2e-16, 100000, mdBiLinear, c));
    EXPECT_NEAR(c.back(), 1.0, 1e-9);
}

TEST(MeshDistribution, RejectsBadInputWithAMessage)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // size is the array length expected after the failure, and message tells whether a box must
    // appear.
    struct Case {
        double start, length, ratio;
        int n;
        TEMeshType type;
        std::size_t size;
        bool message;
    };
    // A positive n still yields n zeros, while zero or negative n yields an empty array. Unknown
    // mesh types, mdLast included, fail without a box.
    const Case cases[] = {
        {0, 1, 0, 5, mdLinear, 5, true},    {0, 1, -2, 5, mdBiLinear, 5, true},
        {0, 1, nan, 5, mdLinear, 5, true},  {0, 1, inf, 5, mdLinear, 5, true},
        {0, inf, 1, 5, mdUniform, 5, true}, {nan, 1, 2, 5, mdLinear, 5, true},
        {0, 1, 2, 0, mdLinear, 0, true},    {0, 1, 2, -3, mdUniform, 0, true},
        {0, 1, 2, 5, mdLast, 5, false},     {0, 1, 2, 5, static_cast<TEMeshType>(9), 5, false},
    };
    for (const Case& c : cases) {
        RecordedBoxes boxes;
        // Starts with a nonzero value so that content left over from before a failed call would
        // show.
        TDoubleArray coordinates = {42};
        EXPECT_FALSE(MeshDistribution(c.start, c.length, c.ratio, c.n, c.type, coordinates));
        ASSERT_EQ(coordinates.size(), c.size);
        for (double v : coordinates) EXPECT_EQ(v, 0.0);
        EXPECT_EQ(boxes.Texts().size(), c.message ? 1u : 0u) << c.ratio << " " << c.n;
    }
    // Extreme but valid ratios still give finite, increasing coordinates.
    for (const double ratio : {1e308, 1e-308}) {
        TDoubleArray c;
        ASSERT_TRUE(MeshDistribution(0, 1, ratio, 60, mdBiLinear, c));
        // Equal neighbours are allowed because the smallest intervals at such ratios lie below the
        // resolution of a double at their coordinate. A NaN would still fail the comparison.
        for (std::size_t i = 1; i < c.size(); ++i) EXPECT_GE(c[i], c[i - 1]);
        EXPECT_NEAR(c.back(), 1, 1e-12);
    }
    // A zero ratio is never used by a uniform section and is accepted there.
    TDoubleArray c;
    EXPECT_TRUE(MeshDistribution(0, 1, 0, 3, mdUniform, c));
}

// One line leaves no interval to distribute. Unlike the other rejected inputs, the array is not
// zeroed: it holds the start, although the call returns false and shows a box.
TEST(MeshDistribution, SinglePointKeepsTheStartAndFails)
{
    for (const TEMeshType type : {mdUniform, mdLinear, mdBiLinear}) {
        RecordedBoxes boxes;
        TDoubleArray c;
        EXPECT_FALSE(MeshDistribution(4, 1, 2, 1, type, c));
        ASSERT_EQ(c.size(), 1u);
        EXPECT_EQ(c[0], 4);
        EXPECT_EQ(boxes.Texts().size(), 1u);
    }
}

TEST(MeshDistribution, TypeNames)
{
    EXPECT_EQ(VYRMESHNameByType(mdUniform), "Uniform");
    EXPECT_EQ(VYRMESHNameByType(mdLinear), "Linear");
    EXPECT_EQ(VYRMESHNameByType(mdBiLinear), "Bi Linear");
    // mdLast names no distribution and gives an empty text.
    EXPECT_EQ(VYRMESHNameByType(mdLast), "");
}

}  // namespace
