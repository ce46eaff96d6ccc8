// The semi-vector FDTD window of the 3D hybrid engine on a small uniform grid: the
// two-sample phasor is exact for a sampled sine, and a window in a uniform medium
// hands the field on as the BPM march would (magnitude and phase), reflecting
// nothing, in both directions, also when the exit cell is thinner than the entry
// cells; a cancelled run leaves no result file.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <filesystem>

#include "engines/fdtd3d/CBPMFDTD3DEngine.h"
#include "kernels/zoriv/zoriv.h"
#include "tests/engines/EngineRunSupport.h"

namespace {

using cplx = std::complex<double>;

TEST(BPMFDTD3DWindow, TwoSamplePhasorOfASampledSine)
{
    struct Case { double amplitude, phase, theta, psi; };
    const Case cases[] = {{1.0, 0.3, 0.08, 12.0}, {2.5, -2.9, 0.2, 0.7}, {0.4, 3.1, 0.05, 100.3}, {1.0, 1.5707963, 0.1, 3.0}};
    for (const Case& c : cases) {
        // s(t) = A sin(omega t + phi); the newer sample at phase psi, the older one theta before.
        const double sNew = c.amplitude * std::sin(c.psi + c.phase);
        const double sOld = c.amplitude * std::sin(c.psi - c.theta + c.phase);
        const cplx p = TCBPMFDTD3DEngine::TwoSamplePhasor(sOld, sNew, c.theta, c.psi);
        EXPECT_NEAR(std::abs(p - std::polar(c.amplitude, c.phase)), 0.0, 1e-9) << c.phase;
    }
}

// A uniform medium (n = 1.5) on 16 x 16 cells of 0.1 um with 4 PML cells per face;
// z cells of 0.05 um except a thin one at the region's high end.
THybrid3DGrid UniformGrid()
{
    THybrid3DGrid g;
    g.Code = 2;
    g.nx = g.ny = 16;
    g.xLow = g.xHigh = g.yLow = g.yHigh = 4;
    g.zLow = g.zHigh = 6;
    g.Nx = g.nx + 8, g.Ny = g.ny + 8;
    for (int i = 0; i <= g.nx; ++i) g.x.push_back(0.1 * i);
    g.y = g.x;
    g.dz.assign(12, 0.05);
    g.dz[9] = 0.02;
    g.z = {0.0};
    for (double d : g.dz) g.z.push_back(g.z.back() + d);
    g.nz = int(g.dz.size());
    g.dx.assign(16, 0.1), g.dy = g.dx;
    g.dxP.assign(std::size_t(g.Nx), 0.1), g.dyP = g.dxP;
    for (int i = 0; i <= g.Nx; ++i) g.XP.push_back(0.1 * (i - 4));
    g.YP = g.XP;
    g.px.assign(std::size_t(g.Nx), {}), g.py.assign(std::size_t(g.Ny), {});
    PMLBC1D2(&g.Ny, &g.yLow, &g.yHigh, g.dyP.data(), reinterpret_cast<double*>(g.py.data()));
    PMLBC1D2(&g.Nx, &g.xLow, &g.xHigh, g.dxP.data(), reinterpret_cast<double*>(g.px.data()));
    g.eps.assign(std::size_t(g.nx) * g.ny * g.nz, 2.25);
    return g;
}

THybrid3DSlice Gaussian(const THybrid3DGrid& g)
{
    THybrid3DSlice f(g.Cells());
    for (int i = 0; i < g.Nx; ++i)
        for (int j = 0; j < g.Ny; ++j) {
            const double x = 0.1 * (i - 4) + 0.05 - 0.8, y = 0.1 * (j - 4) + 0.05 - 0.8;
            f[std::size_t(i) * g.Ny + j] = std::exp(-(x * x + y * y) / (0.5 * 0.5));
        }
    return f;
}

cplx Projection(const THybrid3DSlice& a, const THybrid3DSlice& b)
{
    cplx ab, bb;
    for (std::size_t i = 0; i < a.size(); ++i) ab += a[i] * std::conj(b[i]), bb += b[i] * std::conj(b[i]);
    return ab / bb;
}

TEST(BPMFDTD3DWindow, UniformMediumWindowHandsTheFieldOnAsTheMarch)
{
    const THybrid3DGrid g = UniformGrid();
    THybrid3DSettings s;
    s.PadeOrder = 1;
    s.Tolerance = 1e-10;
    s.MaximumIterations = 200;
    s.TripsDistance = 8;
    const double lambda = 1.55, n = 1.5;
    for (int direction : {1, -1}) {
        // The region: cells 2 .. 9, entered at node 2 forward or node 10 backward.
        THybrid3DWindow w;
        w.First = 2, w.Last = 9, w.Direction = direction, w.Nref = n, w.Lambda = lambda;
        w.Field = Gaussian(g);
        THybrid3DSlice march = w.Field;
        std::vector<int> work;
        for (int k = 0; k < 8; ++k) {
            const int cell = direction > 0 ? 2 + k : 9 - k;
            TCBPMFDTD3DEngine::BPMStep(g, s, march, cell, g.dz[std::size_t(cell)], n, lambda, work);
        }
        TCBPMFDTD3DEngine engine;
        ASSERT_TRUE(engine.SemiFdtd3dW(g, s, w));
        const cplx ratio = Projection(w.Field, march);
        double reflected = 0;
        for (const cplx& v : w.Reflected) reflected = std::max(reflected, std::abs(v));
        std::printf("direction %+d: transmitted / march %.4f at %.4f rad, reflected peak %.2e, %d steps\n", direction,
                    std::abs(ratio), std::arg(ratio), reflected, w.Steps);
        EXPECT_NEAR(std::abs(ratio), 1.0, 0.05);
        // Half a thick cell in place of half the thin exit cell would be 0.24 rad.
        EXPECT_LT(std::fabs(std::arg(ratio)), 0.03);
        // What the two grids disagree on leaks into the scattered side (coarse: 0.1 um cells).
        EXPECT_LT(reflected, 0.04);
    }
}

TEST(BPMFDTD3DWindow, WindowMeshRepeatsTheEdgeCellsIntoItsPML)
{
    const THybrid3DGrid g = UniformGrid();
    std::vector<double> dzw, zw;
    TCBPMFDTD3DEngine::MakeWindowZMesh(g, 2, 9, dzw, zw);
    ASSERT_EQ(dzw.size(), 8u + 12u);
    ASSERT_EQ(zw.size(), dzw.size() + 1);
    for (int w = 0; w < 6; ++w) EXPECT_DOUBLE_EQ(dzw[std::size_t(w)], 0.05);
    for (int w = 14; w < 20; ++w) EXPECT_DOUBLE_EQ(dzw[std::size_t(w)], 0.02);
    EXPECT_DOUBLE_EQ(zw[6], g.z[2]);
    EXPECT_NEAR(zw[14], g.z[10], 1e-12);
    for (std::size_t w = 0; w < dzw.size(); ++w) EXPECT_NEAR(zw[w + 1] - zw[w], dzw[w], 1e-12);
}

}  // namespace

// A run cancelled before it starts leaves no result file and returns an empty list.
TEST(BPMFDTD3DEngineRun, CancelledRunDeletesItsFiles)
{
    enginerun::ProjectFolder folder;
    TCBPMFDTD3DEngine engine;
    engine.Cancel = true;
    const enginerun::ConnectorRun run = enginerun::RunFirstConnector(
        folder, enginerun::LoadExample("examples/fdtd3d/hybrid_strip_region.json"), engine);
    EXPECT_TRUE(run.files.empty());
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "results/System1/Circuit1/HybridStrip/Sim/2.ex.spm"));
    EXPECT_TRUE(std::filesystem::exists(folder.Path() / "results/System1/Circuit1/HybridStrip/Sim"));
}
