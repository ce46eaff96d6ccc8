// Matrix kernels of the analytic models: the cascade of two stars through an
// array against hand-computed sums, the 2 x 2 scattering <-> transfer
// conversion and the slab-mode junction against the Fresnel values.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "kernels/vuzide/vuzide.h"

namespace {

using C = std::complex<double>;

double* D(std::vector<C>& v) { return reinterpret_cast<double*>(v.data()); }
const double* D(const std::vector<C>& v) { return reinterpret_cast<const double*>(v.data()); }

TEST(VuzideMatrix, CascadeOfTwoStarsThroughTheArrayMatchesTheHandSums)
{
    // nIn = 1, P = 2, nOut = 1. Star 1: ports (in, x0, x1); star 2: (y0, y1, out).
    // Input-star entry 1 + x meets output-star entry 1 - x.
    const int nIn = 1, p = 2, nOut = 1;
    std::vector<C> s1 = {C(0.1, 0),    C(0.6, 0.1), C(0.5, -0.2),  //
                         C(0.6, 0.1),  C(0.05, 0),  C(0, 0),       //
                         C(0.5, -0.2), C(0, 0),     C(0, 0.02)};
    std::vector<C> s2 = {C(0, 0),     C(0, 0),      C(0.3, 0.4),   //
                         C(0, 0),     C(0, 0),      C(-0.7, 0.1),  //
                         C(0.3, 0.4), C(-0.7, 0.1), C(0.2, 0)};
    std::vector<C> s(4);
    MATRIX_MATRIX_WR(&nIn, &p, &nOut, D(s1), D(s2), D(s));
    // Star 2 does not reflect into the array: no multiple bounces.
    const C through = s2[2 * 3 + 1] * s1[1 * 3 + 0] + s2[2 * 3 + 0] * s1[2 * 3 + 0];
    EXPECT_NEAR(std::abs(s[1 * 2 + 0] - through), 0.0, 1e-15);
    EXPECT_NEAR(std::abs(s[0 * 2 + 1] - (s1[0 * 3 + 1] * s2[1 * 3 + 2] + s1[0 * 3 + 2] * s2[0 * 3 + 2])), 0.0, 1e-15);
    EXPECT_NEAR(std::abs(s[0] - s1[0]), 0.0, 1e-15);
    // Light from the output reflected by star 1's array side, guide by guide.
    const C back =
        s2[8] + s2[2 * 3 + 1] * s1[1 * 3 + 1] * s2[1 * 3 + 2] + s2[2 * 3 + 0] * s1[2 * 3 + 2] * s2[0 * 3 + 2];
    EXPECT_NEAR(std::abs(s[3] - back), 0.0, 1e-15);
}

TEST(VuzideMatrix, CascadeSumsTheBouncesBetweenTwoReflectingSections)
{
    // One guide between two partly reflecting two-ports: the Fabry-Perot sum
    // t1 t2 / (1 - r1' r2) by hand.
    const int one = 1;
    const C r1(0.3, 0.1), t1(0.8, -0.2), r1b(-0.25, 0.05), r2(0.4, -0.3), t2(0.6, 0.3), r2b(0.1, 0);
    std::vector<C> s1 = {r1, t1, t1, r1b};
    std::vector<C> s2 = {r2, t2, t2, r2b};
    std::vector<C> s(4);
    MATRIX_MATRIX_WR(&one, &one, &one, D(s1), D(s2), D(s));
    const C loop = 1.0 - r1b * r2;
    EXPECT_NEAR(std::abs(s[2] - t1 * t2 / loop), 0.0, 1e-15);
    EXPECT_NEAR(std::abs(s[0] - (r1 + t1 * r2 * t1 / loop)), 0.0, 1e-15);
    EXPECT_NEAR(std::abs(s[3] - (r2b + t2 * r1b * t2 / loop)), 0.0, 1e-15);
}

TEST(VuzideMatrix, ScatteringToTransferAndBackIsTheIdentityAndChainsMultiply)
{
    const std::vector<std::vector<C>> cases = {
        {C(0.1, 0.2), C(0.9, -0.1), C(0.85, 0.05), C(-0.3, 0.1)},
        {C(0, 0), C(std::polar(1.0, 0.7)), C(std::polar(1.0, 0.7)), C(0, 0)},
        {C(0.5, -0.5), C(1e-3, 2e-3), C(2e-3, 1e-3), C(0.2, 0.6)},
    };
    for (const auto& s : cases) {
        std::vector<C> t(4), back(4);
        S2T_CMATRIX2B(D(s), D(t));
        T2S_CMATRIX2B(D(t), D(back));
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(std::abs(back[i] - s[i]), 0.0, 1e-12 * (1 + std::abs(s[i])));
    }
    // A straight guide of transmission e is diag(1/e, e).
    const C e = std::polar(0.9, -1.3);
    std::vector<C> guide = {0.0, e, e, 0.0}, t(4);
    S2T_CMATRIX2B(D(guide), D(t));
    EXPECT_NEAR(std::abs(t[0] - 1.0 / e), 0.0, 1e-15);
    EXPECT_NEAR(std::abs(t[3] - e), 0.0, 1e-15);
    EXPECT_EQ(std::abs(t[1]) + std::abs(t[2]), 0.0);
    // Product of two sections' T (first rightmost) equals the cascaded S.
    const int one = 1;
    const std::vector<C> a = cases[0], b = {C(0.2, 0), C(0.7, 0.3), C(0.7, 0.3), C(0.1, -0.1)};
    std::vector<C> ta(4), tb(4), chain(4), s(4), cascade(4);
    S2T_CMATRIX2B(D(a), D(ta));
    S2T_CMATRIX2B(D(b), D(tb));
    chain[0] = tb[0] * ta[0] + tb[1] * ta[2];
    chain[1] = tb[0] * ta[1] + tb[1] * ta[3];
    chain[2] = tb[2] * ta[0] + tb[3] * ta[2];
    chain[3] = tb[2] * ta[1] + tb[3] * ta[3];
    T2S_CMATRIX2B(D(chain), D(s));
    MATRIX_MATRIX_WR(&one, &one, &one, D(a), D(b), D(cascade));
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(std::abs(s[i] - cascade[i]), 0.0, 1e-12);
}

TEST(VuzideMatrix, SingularMatricesGiveZerosNotNaN)
{
    std::vector<C> s = {0.5, 0.0, 0.0, 0.5}, t(4, C(7, 7));
    S2T_CMATRIX2B(D(s), D(t));
    for (const C& v : t) EXPECT_EQ(v, C(0, 0));
}

// Mode tables of one side: E and H of a TE mode exp(-(y - y0)^2 / w^2), n = neff.
void Side(int column, double n, double y0, double w, int cells, double h, std::vector<C>& e, std::vector<C>& hh)
{
    for (int i = 0; i < cells; ++i) {
        const double y = (i + 0.5) * h;
        const double f = std::exp(-(y - y0) * (y - y0) / (w * w));
        e[2 * i + column] = f;
        hh[2 * i + column] = n * f / 376.730313;
    }
}

TEST(VuzideMatrix, JunctionGivesFresnelForEqualShapesAndFullTransmissionForEqualSides)
{
    const int cells = 400;
    const double h = 0.05, lambda = 1.55;
    const std::vector<double> widths(cells, h);
    const double zero = 0;
    const int onei = 1;
    struct Case {
        double n1, n2, shift;
    };
    for (const Case c : {Case{1.5, 1.5, 0.0}, Case{1.5, 2.0, 0.0}, Case{1.5, 1.5, 1.0}}) {
        std::vector<C> e(2 * cells), hh(2 * cells), s(4);
        Side(0, c.n1, 10.0, 2.0, cells, h, e, hh);
        Side(1, c.n2, 10.0 + c.shift, 2.0, cells, h, e, hh);
        const double neff[4] = {c.n1, 0, c.n2, 0};
        int status = -1;
        CJUNCTION(&lambda, &cells, widths.data(), &zero, &zero, &onei, &onei, neff, D(e), D(hh), D(s), &status);
        ASSERT_EQ(status, 0);
        const double overlap = std::exp(-c.shift * c.shift / (2 * 2.0 * 2.0));
        EXPECT_NEAR(s[0].real(), (c.n1 - c.n2) / (c.n1 + c.n2), 1e-12);
        EXPECT_NEAR(s[1].real(), overlap * 2 * std::sqrt(c.n1 * c.n2) / (c.n1 + c.n2), 1e-9);
        EXPECT_EQ(s[1], s[2]);
        EXPECT_EQ(s[3], -s[0]);
        EXPECT_LE(std::norm(s[0]) + std::norm(s[2]), 1 + 1e-12);
    }
}

}  // namespace
