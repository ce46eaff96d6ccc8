// The full-vector FDTD window of the 3D hybrid engine on small hand-made grids: in a
// uniform medium it hands the four fields on as the full-vector march does and
// reflects nothing; an index step inside it reflects and transmits by the Fresnel
// coefficients. Its run-time index and sample offset follow one rule.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>

#include "engines/fdtd3d/CBPMFDTD3DEngine.h"
#include "engines/fdtd3d/CFDTD3DEngine.h"
#include "kernels/zoriv/zoriv.h"

namespace {

using cplx = std::complex<double>;
constexpr double kZ0 = TCFDTD3DEngine::kImpedance;

// n x n interior cells of h um with p PML cells a side, nz z cells of dz um; the
// permittivity from a function of (interior x, y cell, z cell).
template <class Eps>
THybrid3DGrid Grid(int n, double h, int p, int nz, double dz, int zPml, Eps eps)
{
    THybrid3DGrid g;
    g.Code = 2;
    g.nx = g.ny = n;
    g.xLow = g.xHigh = g.yLow = g.yHigh = p;
    g.zLow = g.zHigh = zPml;
    g.Nx = g.Ny = n + 2 * p;
    for (int i = 0; i <= n; ++i) g.x.push_back(h * i);
    g.y = g.x;
    g.dz.assign(std::size_t(nz), dz);
    g.z = {0.0};
    for (double d : g.dz) g.z.push_back(g.z.back() + d);
    g.nz = nz;
    g.dx.assign(std::size_t(n), h), g.dy = g.dx;
    g.dxP.assign(std::size_t(g.Nx), h), g.dyP = g.dxP;
    for (int i = 0; i <= g.Nx; ++i) g.XP.push_back(h * (i - p));
    g.YP = g.XP;
    g.px.assign(std::size_t(g.Nx), {}), g.py.assign(std::size_t(g.Ny), {});
    PMLBC1D2(&g.Ny, &g.yLow, &g.yHigh, g.dyP.data(), reinterpret_cast<double*>(g.py.data()));
    PMLBC1D2(&g.Nx, &g.xLow, &g.xHigh, g.dxP.data(), reinterpret_cast<double*>(g.px.data()));
    g.eps.assign(std::size_t(n) * n * nz, 1.0);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < nz; ++k) g.eps[(std::size_t(i) * n + j) * nz + k] = eps(i, j, k);
    return g;
}

// A Gaussian of radius r um centred on the interior, on the padded slice.
THybrid3DSlice Gaussian(const THybrid3DGrid& g, double r)
{
    THybrid3DSlice f(g.Cells());
    const double h = g.dx[0], c = 0.5 * g.nx * h;
    for (int i = 0; i < g.Nx; ++i)
        for (int j = 0; j < g.Ny; ++j) {
            const double x = h * (i - g.xLow + 0.5) - c, y = h * (j - g.yLow + 0.5) - c;
            f[std::size_t(i) * g.Ny + j] = std::exp(-(x * x + y * y) / (r * r));
        }
    return f;
}

// The four fields of a wave of index n along direction d with the transverse profile
// f polarised along x (Ex, Hy = d n Ex / Z0) or y (Ey, Hx = -d n Ey / Z0).
THybrid3DVectorField Wave(const THybrid3DSlice& f, bool alongX, double n, int d)
{
    THybrid3DVectorField w;
    for (auto& c : w) c.assign(f.size(), {});
    for (std::size_t i = 0; i < f.size(); ++i) {
        if (alongX) {
            w[hcEx][i] = f[i];
            w[hcHy][i] = d * n * f[i] / kZ0;
        } else {
            w[hcEy][i] = f[i];
            w[hcHx][i] = -d * n * f[i] / kZ0;
        }
    }
    return w;
}

cplx Projection(const THybrid3DSlice& a, const THybrid3DSlice& b)
{
    cplx ab, bb;
    for (std::size_t i = 0; i < a.size(); ++i) ab += a[i] * std::conj(b[i]), bb += b[i] * std::conj(b[i]);
    return ab / bb;
}

double Peak(const THybrid3DSlice& a)
{
    double m = 0;
    for (const cplx& v : a) m = std::max(m, std::abs(v));
    return m;
}

THybrid3DSettings Settings(double trips)
{
    THybrid3DSettings s;
    s.PadeOrder = 1;
    s.Tolerance = 1e-10;
    s.MaximumIterations = 200;
    s.TripsDistance = trips;
    s.FullVector = true;
    return s;
}

TEST(BPMFDTD3DFullWindow, UniformMediumHandsTheFieldsOnAsTheMarch)
{
    const double n = 1.5, lambda = 1.55;
    const THybrid3DGrid g = Grid(24, 0.1, 4, 12, 0.05, 6, [&](int, int, int) { return n * n; });
    const THybrid3DSettings s = Settings(8);
    struct Case { int direction; bool alongX; };
    for (const Case c : {Case{1, true}, Case{-1, true}, Case{1, false}}) {
        THybrid3DWindow w;
        w.First = 2, w.Last = 9, w.Direction = c.direction, w.Nref = n, w.Lambda = lambda;
        w.Fields = Wave(Gaussian(g, 0.7), c.alongX, n, c.direction);
        std::vector<THybrid3DSlice> march(w.Fields.begin(), w.Fields.end());
        std::vector<int> work;
        for (int k = 0; k < 8; ++k) {
            const int cell = c.direction > 0 ? 2 + k : 9 - k;
            TCBPMFDTD3DEngine::MarchStep(g, s, march, cell, g.dz[std::size_t(cell)], n, lambda, work);
        }
        TCBPMFDTD3DEngine engine;
        ASSERT_TRUE(engine.FullFdtd3dW(g, s, w));
        const int e = c.alongX ? hcEx : hcEy, h = c.alongX ? hcHy : hcHx;
        const cplx te = Projection(w.Fields[std::size_t(e)], march[std::size_t(e)]);
        const cplx th = Projection(w.Fields[std::size_t(h)], march[std::size_t(h)]);
        const double reflected = Peak(w.ReflectedFields[std::size_t(e)]);
        std::printf("direction %+d %s: E %.4f at %+.4f rad, H %.4f at %+.4f rad, reflected peak %.2e, %d steps\n",
                    c.direction, c.alongX ? "x" : "y", std::abs(te), std::arg(te), std::abs(th), std::arg(th),
                    reflected, w.Steps);
        EXPECT_NEAR(std::abs(te), 1.0, 0.05);
        EXPECT_NEAR(std::abs(th), 1.0, 0.05);
        EXPECT_LT(std::fabs(std::arg(te)), 0.03);
        EXPECT_LT(std::fabs(std::arg(th)), 0.03);
        // An x-polarised Gaussian with the plane wave's H is not quite one-way (its
        // parts varying along x want more H, those along y less): a few per cent of it
        // runs back, in a four-lobed pattern.
        EXPECT_LT(reflected, 0.04);
    }
}

// A wide beam at normal incidence on an index step (1.5 to 2.5) four cells behind the
// entry node: r = (n1 - n2) / (n1 + n2) = -0.25 back at the entry node after the
// round trip k0 n1 2d, and |t| = 2 n1 / (n1 + n2) = 0.75 for the transmitted E.
TEST(BPMFDTD3DFullWindow, IndexStepReflectsAndTransmitsByFresnel)
{
    const double n1 = 1.5, n2 = 2.5, lambda = 1.55, d = 0.2;
    const THybrid3DGrid g = Grid(24, 0.1, 4, 24, 0.025, 6, [&](int, int, int k) { return k < 12 ? n1 * n1 : n2 * n2; });
    const THybrid3DSettings s = Settings(8);
    THybrid3DWindow w;
    w.First = 4, w.Last = 19, w.Direction = 1, w.Nref = n1, w.Lambda = lambda;
    w.Fields = Wave(Gaussian(g, 0.7), true, n1, 1);
    const THybrid3DSlice arriving = w.Fields[hcEx];
    TCBPMFDTD3DEngine engine;
    ASSERT_TRUE(engine.FullFdtd3dW(g, s, w));
    const double k0 = 2 * 3.141592653589793 / lambda;
    const cplx r = Projection(w.ReflectedFields[hcEx], arriving) * std::polar(1.0, 2 * k0 * n1 * d);
    const cplx rh = Projection(w.ReflectedFields[hcHy], arriving) * std::polar(1.0, 2 * k0 * n1 * d) * kZ0 / n1;
    const double t = std::abs(Projection(w.Fields[hcEx], arriving));
    std::printf("r %.4f%+.4fi (H: %.4f%+.4fi), |t| %.4f\n", r.real(), r.imag(), rh.real(), rh.imag(), t);
    // The beam's phase runs slower than a plane wave's (its transverse wave numbers),
    // so the round trip leaves a small phase.
    EXPECT_NEAR(std::abs(r), 0.25, 0.0125);
    EXPECT_NEAR(std::arg(-r), 0.0, 0.2);
    // A backward wave: its H has the opposite sign of its E.
    EXPECT_NEAR(std::abs(rh), 0.25, 0.0125);
    EXPECT_NEAR(std::arg(rh), 0.0, 0.2);
    EXPECT_NEAR(t, 0.75, 0.04);
}

// The run time rests on the window's densest permittivity up to 30 (a metal-like
// value longer runs nothing); the two samples lie at least one step apart, below the
// live view's interval when there is one.
TEST(BPMFDTD3DFullWindow, RunIndexAndSampleOffsetRules)
{
    EXPECT_DOUBLE_EQ(TCBPMFDTD3DEngine::WindowRunIndex(2.25), 1.5);
    EXPECT_DOUBLE_EQ(TCBPMFDTD3DEngine::WindowRunIndex(45.0), std::sqrt(30.0));
    EXPECT_DOUBLE_EQ(TCBPMFDTD3DEngine::WindowRunIndex(30.0), std::sqrt(30.0));
    struct Case { double lambda, cdt; int view, expected; };
    for (const Case c : {Case{1.55, 0.02, 0, 7}, Case{1.55, 0.02, 4, 3}, Case{1.55, 0.02, 1, 1},
                         Case{1.55, 0.02, 2, 1}, Case{1.55, 1.0, 0, 1}})
        EXPECT_EQ(TCBPMFDTD3DEngine::WindowSampleOffset(c.lambda, c.cdt, c.view), c.expected)
            << c.cdt << " " << c.view;
}

}  // namespace
