// MMI kernels against self-imaging: the beat length of the two lowest modes of
// the multimode section against L_pi = 4 n We^2 / (3 lambda), the 3 dB point of
// a 2 x 2 coupler, the restricted-interference 1 x 2 splitter, passivity and
// reciprocity, a section as wide as its ports passing every guided mode whole
// (TE and TM, up to the highest), and the status of a port asking for more
// modes than it guides.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "kernels/vuzide/vuzide.h"

namespace {

using C = std::complex<double>;

struct TMmi {
    double nc = 1.5, ns = 1.45, lambda = 1.55, window = 40, W = 20, L1 = 0, L2 = 0;
    int id = 2, samples = 1200;
    std::vector<int> modes;
    std::vector<double> widths, positions;  // from the section's lower edge
    int nIn = 0, nOut = 0;

    double Lpi() const
    {
        const double sigma = id == 2 ? 0 : 1;
        const double we = W + lambda / M_PI * std::pow(nc / ns, 2 * sigma) / std::sqrt(nc * nc - ns * ns);
        return 4 * nc * we * we / (3 * lambda);
    }
    std::vector<C> S(double length, int& status) const
    {
        int q = 0;
        for (int m : modes) q += m;
        std::vector<C> s(static_cast<std::size_t>(q) * q);
        MPA_MMI(&nc, &ns, &id, &lambda, &window, &samples, &W, &length, &L1, &L2, &nIn, &nOut, modes.data(),
                widths.data(), positions.data(), &q, reinterpret_cast<double*>(s.data()), &status);
        return s;
    }
};

TMmi TwoByTwo(int id)
{
    TMmi m;
    m.id = id;
    m.nIn = m.nOut = 2;
    m.modes = {1, 1, 1, 1};
    m.widths = {4, 4, 4, 4};
    m.positions = {m.W / 3, 2 * m.W / 3, m.W / 3, 2 * m.W / 3};
    return m;
}

TEST(VuzideMmi, MirrorImageOfA2x2LiesAtThreeBeatLengths)
{
    for (int id : {2, 4}) {
        const TMmi m = TwoByTwo(id);
        const double lpi = m.Lpi();
        // Cross power on a coarse scan, the peak refined by the parabola through
        // the best sample and its neighbours.
        const double step = 0.01 * lpi;
        std::vector<double> cross;
        for (int i = 0; i <= 12; ++i) {
            int status = -1;
            const std::vector<C> s = m.S(2.94 * lpi + i * step, status);
            ASSERT_EQ(status, 0);
            cross.push_back(std::norm(s[3 * 4 + 0]));
        }
        int top = 1;
        for (int i = 1; i < 12; ++i)
            if (cross[i] > cross[top]) top = i;
        const double a = cross[top - 1], b = cross[top], c = cross[top + 1];
        const double bestLength = 2.94 * lpi + (top + 0.5 * (a - c) / (a - 2 * b + c)) * step;
        const double best = b;
        EXPECT_NEAR(bestLength / (3 * lpi), 1.0, 0.02) << "id " << id;
        EXPECT_GT(best, 0.9);
    }
}

TEST(VuzideMmi, TwoByTwoAtThreeHalfBeatLengthsSplitsEvenlyInQuadrature)
{
    const TMmi m = TwoByTwo(2);
    int status = -1;
    const std::vector<C> s = m.S(1.5 * m.Lpi(), status);
    ASSERT_EQ(status, 0);
    const C bar = s[2 * 4 + 0], cross = s[3 * 4 + 0];
    EXPECT_NEAR(std::norm(bar) / (std::norm(bar) + std::norm(cross)), 0.5, 0.02);
    EXPECT_NEAR(std::abs(std::arg(cross / bar)) * 180 / M_PI, 90.0, 3.0);
    // Passive and reciprocal.
    for (int c = 0; c < 4; ++c) {
        double column = 0;
        for (int r = 0; r < 4; ++r) {
            column += std::norm(s[r * 4 + c]);
            EXPECT_EQ(s[r * 4 + c], s[c * 4 + r]);
        }
        EXPECT_LE(column, 1.0 + 1e-9);
        EXPECT_GT(column, 0.95);
    }
}

TEST(VuzideMmi, CentredOneByTwoImagesTwofoldAtThreeEighthsOfTheBeatLength)
{
    TMmi m;
    m.nIn = 1;
    m.nOut = 2;
    m.modes = {1, 1, 1};
    m.widths = {4, 4, 4};
    m.positions = {m.W / 2, m.W / 4, 3 * m.W / 4};
    int status = -1;
    const std::vector<C> s = m.S(3 * m.Lpi() / 8, status);
    ASSERT_EQ(status, 0);
    EXPECT_NEAR(std::norm(s[1 * 3]), std::norm(s[2 * 3]), 1e-6);
    EXPECT_GT(std::norm(s[1 * 3]) + std::norm(s[2 * 3]), 0.95);
}

TEST(VuzideMmi, APortAskingForMoreModesThanItGuidesIsCutOff)
{
    TMmi m = TwoByTwo(2);
    m.modes = {5, 1, 1, 1};  // a 4 um guide of NA 0.38 holds 2 modes at 1.55 um
    int status = -1;
    const std::vector<C> s = m.S(100, status);
    EXPECT_EQ(status, 3);
    for (const C& v : s) EXPECT_EQ(v, C(0, 0));
    m = TwoByTwo(3);
    m.S(100, status);
    EXPECT_EQ(status, 1);
    m = TwoByTwo(2);
    m.ns = 1.6;
    m.S(100, status);
    EXPECT_EQ(status, 2);
}

// A section as wide as its ports is a straight guide: every guided mode of the
// port is a mode of the section and passes whole, at zero length and beyond, in
// TE and in TM (where the overlap is weighted by 1/n^2, which matters at high
// contrast), the highest guided mode included.
struct TStraightSection {
    double nc, ns, W, window;
    int guided;  // guided modes of the slab (TE and TM alike for a symmetric slab)
};

class VuzideMmiStraight : public ::testing::TestWithParam<TStraightSection> {};

TEST_P(VuzideMmiStraight, EveryGuidedModePassesWhole)
{
    const TStraightSection c = GetParam();
    for (int id : {2, 4})
        for (double length : {0.0, 7.0}) {
            TMmi m;
            m.id = id;
            m.nc = c.nc;
            m.ns = c.ns;
            m.W = c.W;
            m.window = c.window;
            m.nIn = m.nOut = 1;
            m.modes = {c.guided, c.guided};
            m.widths = {c.W, c.W};
            m.positions = {c.W / 2, c.W / 2};
            int status = -1;
            const std::vector<C> s = m.S(length, status);
            ASSERT_EQ(status, 0) << "id " << id;
            const int q = 2 * c.guided;
            for (int k = 0; k < c.guided; ++k) {
                const std::string where =
                    "id " + std::to_string(id) + " length " + std::to_string(length) + " mode " + std::to_string(k);
                EXPECT_GE(std::norm(s[(c.guided + k) * q + k]), 0.999) << where;
                EXPECT_LE(std::norm(s[(c.guided + k) * q + k]), 1.0 + 1e-9) << where;
                for (int j = 0; j < c.guided; ++j)
                    if (j != k) {
                        EXPECT_LT(std::norm(s[(c.guided + j) * q + k]), 1e-4) << where << " to " << j;
                    }
            }
        }
}

INSTANTIATE_TEST_SUITE_P(LowAndHighContrast, VuzideMmiStraight,
                         ::testing::Values(TStraightSection{1.5, 1.45, 4.0, 40.0, 2},
                                           TStraightSection{3.2, 1.45, 0.8, 10.0, 3}));

TEST(VuzideMmi, FieldOfALaunchedPortCarriesItsPowerThroughTheSection)
{
    TMmi m = TwoByTwo(2);
    m.L1 = m.L2 = 20;
    double length = 1.5 * m.Lpi();
    const int ny = 200, nz = 100, port = 1, mode = 1;
    int q = 4, status = -1;
    std::vector<C> field(ny * nz + 2);
    MPA_MMI_FIELD(&m.nc, &m.ns, &m.id, &m.lambda, &m.window, &ny, &nz, &m.W, &length, &m.L1, &m.L2, &m.nIn, &m.nOut,
                  m.modes.data(), m.widths.data(), m.positions.data(), &q, &port, &mode,
                  reinterpret_cast<double*>(field.data()), &status);
    ASSERT_EQ(status, 0);
    // Power (sum |E|^2 dy, proportional for a TE field) on the first and on the last row.
    auto power = [&](int r) {
        double sum = 0;
        for (int c = 0; c < ny; ++c) sum += std::norm(field[r * ny + c]);
        return sum;
    };
    EXPECT_NEAR(power(nz - 1) / power(0), 1.0, 0.05);
    // The launch at the lower input port: the first row's light lies in the lower half.
    double lower = 0;
    for (int c = 0; c < ny / 2; ++c) lower += std::norm(field[c]);
    EXPECT_GT(lower / power(0), 0.99);
}

}  // namespace
