// Index-profile interpolation: exact on linear data, constant beyond the ends,
// cell order of the 2D grid.
#include <gtest/gtest.h>

#include <complex>
#include <vector>

#include "kernels/zoriv/zoriv.h"

namespace {

using cplx = std::complex<double>;
// The standard lays out complex<double> as adjacent real and imaginary doubles, so the kernels can
// take the vector as a plain double array; the pointer holds only until the vector reallocates.
double* D(std::vector<cplx>& v) { return reinterpret_cast<double*>(v.data()); }

cplx Linear(double x) { return cplx(1.5 + 0.2 * x, -0.01 * x); }

TEST(Interpolation1D, ExactOnLinearDataAndConstantBeyondTheEnds)
{
    for (bool reversed : {false, true}) {
        std::vector<double> xs = {0.0, 0.5, 1.7, 3.0};
        // The values are computed from xs after this swap, so both orders describe the same line
        // and share the expectations below.
        if (reversed) xs = {3.0, 1.7, 0.5, 0.0};
        std::vector<cplx> vs;
        for (double x : xs) vs.push_back(Linear(x));
        std::vector<double> ts = {-1.0, 0.0, 0.25, 1.0, 2.9, 3.0, 5.0};
        std::vector<cplx> out(ts.size());
        int ns = static_cast<int>(xs.size()), nt = static_cast<int>(ts.size());
        INTERPOLAT1D1INDEX(&ns, xs.data(), D(vs), &nt, ts.data(), D(out));
        // At t = -1 the end value Linear(0) = 1.5 is expected, where extending the line would give
        // a real part of 1.3.
        EXPECT_NEAR(std::abs(out[0] - Linear(0.0)), 0.0, 1e-14);
        for (int i = 1; i < 6; ++i) EXPECT_NEAR(std::abs(out[i] - Linear(ts[i])), 0.0, 1e-14) << ts[i];
        EXPECT_NEAR(std::abs(out[6] - Linear(3.0)), 0.0, 1e-14);
    }
}

TEST(Interpolation1D, OneSampleIsConstantAndNoSampleGivesZero)
{
    std::vector<double> xs = {2.0}, ts = {-3.0, 7.0};
    std::vector<cplx> vs = {cplx(3.2, -0.1)}, out(2);
    int ns = 1, nt = 2;
    INTERPOLAT1D1INDEX(&ns, xs.data(), D(vs), &nt, ts.data(), D(out));
    EXPECT_EQ(out[0], vs[0]);
    EXPECT_EQ(out[1], vs[0]);
    // Only the count changes: the arrays still hold a sample and out still holds 3.2 - 0.1i, so a
    // zero shows that the kernel wrote it.
    ns = 0;
    INTERPOLAT1D1INDEX(&ns, xs.data(), D(vs), &nt, ts.data(), D(out));
    EXPECT_EQ(out[0], cplx(0.0));
}

// G(x, y) = a + b x + c y + d x y is reproduced exactly between cell centres.
cplx Bilinear(double x, double y) { return cplx(1.0 + 0.3 * x - 0.2 * y + 0.05 * x * y, 0.01 * y); }

TEST(Interpolation2D, BilinearBetweenCellCentresInCellOrderXTimesNyPlusY)
{
    std::vector<double> xl = {0.0, 1.0, 3.0, 4.0};        // 3 cells, centres 0.5 2 3.5
    std::vector<double> yl = {-1.0, 0.0, 0.5, 2.5, 3.0};  // 4 cells, centres -0.5 0.25 1.5 2.75
    int nx = 3, ny = 4;
    std::vector<cplx> g(nx * ny);
    // The stride is ny, so cell (1, 2) lands at 1 * 4 + 2 = 6; with nx different from ny, a
    // transposed order would misplace values.
    for (int i = 0; i < nx; ++i)
        for (int j = 0; j < ny; ++j) g[i * ny + j] = Bilinear(0.5 * (xl[i] + xl[i + 1]), 0.5 * (yl[j] + yl[j + 1]));
    struct Point {
        double x, y, cx, cy;  // query and the clamped point it should equal
    };
    // Clamping stops at the outer centres, not at the grid edges: (9, 9) gives (3.5, 2.75) rather
    // than (4, 3), and x = -5 moves to 0.5 while y = 1 stays interpolated.
    for (const Point& p : {Point{1.0, 0.0, 1.0, 0.0}, Point{2.0, 1.5, 2.0, 1.5}, Point{3.4, 2.7, 3.4, 2.7},
                           Point{-5.0, 1.0, 0.5, 1.0}, Point{9.0, 9.0, 3.5, 2.75}}) {
        cplx value;
        LINEAR2D1(&nx, &ny, xl.data(), yl.data(), D(g), &p.x, &p.y, reinterpret_cast<double*>(&value));
        EXPECT_NEAR(std::abs(value - Bilinear(p.cx, p.cy)), 0.0, 1e-13) << p.x << "," << p.y;
    }
}

}  // namespace
