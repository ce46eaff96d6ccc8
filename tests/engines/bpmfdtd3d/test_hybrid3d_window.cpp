// The semi-vector FDTD window of the 3D hybrid engine on a small uniform grid: the
// two-sample phasor is exact for a sampled sine, the three-sample fit for a sampled
// sine on a constant, and a window in a uniform medium hands the field on as the BPM
// march would (magnitude and phase), reflecting nothing, in both directions, also when
// the exit cell is thinner than the entry cells; a beam leaving through the bottom face is read there as the exact wave in
// both codes; a cancelled run leaves no result file.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <filesystem>

#include "datamodel/CBaseSolverPar.h"
#include "engines/bpmfdtd3d/CBPMFDTD3DEngine.h"
#include "kernels/zoriv/zoriv.h"
#include "tests/engines/EngineRunSupport.h"

namespace {

using cplx = std::complex<double>;

TEST(BPMFDTD3DWindow, TwoSamplePhasorOfASampledSine)
{
    struct Case {
        double amplitude, phase, theta, psi;
    };
    const Case cases[] = {{1.0, 0.3, 0.08, 12.0},
                          {2.5, -2.9, 0.2, 0.7},
                          {0.4, 3.1, 0.05, 100.3},
                          {1.0, 1.5707963, 0.1, 3.0}};
    for (const Case& c : cases) {
        // s(t) = A sin(omega t + phi); the newer sample at phase psi, the older one theta before.
        const double sNew = c.amplitude * std::sin(c.psi + c.phase);
        const double sOld = c.amplitude * std::sin(c.psi - c.theta + c.phase);
        const cplx p = TCBPMFDTD3DEngine::TwoSamplePhasor(sOld, sNew, c.theta, c.psi);
        EXPECT_NEAR(std::abs(p - std::polar(c.amplitude, c.phase)), 0.0, 1e-9) << c.phase;
    }
}

// Three samples of A sin(omega t + phi) + D about a third of a period apart (and at
// any other distinct phases) give A e^{i phi} whatever the constant D.
TEST(BPMFDTD3DWindow, PhasorFitDropsAConstant)
{
    struct Case {
        double amplitude, phase, offset;
        std::array<double, 3> psi;
    };
    const Case cases[] = {{1.0, 0.3, 0.0, {12.0, 14.1, 16.2}},
                          {2.5, -2.9, 0.7, {0.7, 2.8, 4.8}},
                          {0.4, 3.1, -3.0, {100.3, 101.0, 103.5}},
                          {1.0, 1.5707963, 1e3, {3.0, 5.09, 7.18}}};
    for (const Case& c : cases) {
        const THybrid3DPhasorFit fit(c.psi);
        double s[3];
        for (int k = 0; k < 3; ++k) s[k] = c.amplitude * std::sin(c.psi[std::size_t(k)] + c.phase) + c.offset;
        const cplx p = fit(s[0], s[1], s[2]);
        EXPECT_NEAR(std::abs(p - std::polar(c.amplitude, c.phase)), 0.0, 1e-9 * (1 + std::fabs(c.offset))) << c.phase;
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
    TC2DBPMFDTDSolverPar s;
    s.PadeOrder = 1;
    s.RelativeTolerance = 1e-10;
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

// Oxide (n 1.444) over x 1.6 um (12 cells, 4 PML cells), y 2.6 um and z 2.6 um in
// cells of dy and dz, with 16 PML cells on the y faces: the bottom face y = 0 is the
// border between the first interior y row and the PML, as on a hybrid device.
THybrid3DGrid OxideGrid(int code, double dy, double dz)
{
    THybrid3DGrid g;
    g.Code = code;
    const double dx = 1.6 / 12;
    g.nx = 12, g.ny = int(std::lround(2.4 / dy)), g.nz = int(std::lround(2.6 / dz));
    g.xLow = g.xHigh = 4;
    g.yLow = g.yHigh = 10;
    g.zLow = g.zHigh = 8;
    g.Nx = g.nx + g.xLow + g.xHigh, g.Ny = g.ny + g.yLow + g.yHigh;
    for (int i = 0; i <= g.nx; ++i) g.x.push_back(dx * i);
    for (int j = 0; j <= g.ny; ++j) g.y.push_back(dy * j);
    for (int k = 0; k <= g.nz; ++k) g.z.push_back(dz * k);
    g.dx.assign(std::size_t(g.nx), dx), g.dy.assign(std::size_t(g.ny), dy), g.dz.assign(std::size_t(g.nz), dz);
    g.dxP.assign(std::size_t(g.Nx), dx), g.dyP.assign(std::size_t(g.Ny), dy);
    for (int i = 0; i <= g.Nx; ++i) g.XP.push_back(dx * (i - g.xLow));
    for (int j = 0; j <= g.Ny; ++j) g.YP.push_back(dy * (j - g.yLow));
    g.px.assign(std::size_t(g.Nx), {}), g.py.assign(std::size_t(g.Ny), {});
    PMLBC1D2(&g.Ny, &g.yLow, &g.yHigh, g.dyP.data(), reinterpret_cast<double*>(g.py.data()));
    PMLBC1D2(&g.Nx, &g.xLow, &g.xHigh, g.dxP.data(), reinterpret_cast<double*>(g.px.data()));
    g.eps.assign(std::size_t(g.nx) * g.ny * g.nz, 1.444 * 1.444);
    return g;
}

// A Gaussian beam of waists wx, wy about (xc, yc) at z = 0 running at angle theta
// towards -y, e^{-i k (z cos theta - y sin theta)}, and its exact field in the
// unbounded medium: the angular spectrum, each plane wave carried by e^{-i kz z}
// (evanescent ones decaying), summed by the trapezoidal rule over 7/w either side.
struct TiltedBeam {
    double k, xc, yc, wx, wy, theta;
    double KyCentre() const { return -k * std::sin(theta); }
    cplx At(double x, double y) const
    {
        return std::exp(-(x - xc) * (x - xc) / (wx * wx) - (y - yc) * (y - yc) / (wy * wy)) *
               std::polar(1.0, -KyCentre() * (y - yc));
    }
    cplx Exact(double x, double y, double z) const
    {
        constexpr int Mx = 41, My = 241;
        constexpr double kRootPi = 1.7724538509055159;
        const double ax = 7.0 / wx, ay = 7.0 / wy, hx = 2 * ax / (Mx - 1), hy = 2 * ay / (My - 1);
        cplx sum;
        for (int a = 0; a < Mx; ++a) {
            const double kx = -ax + a * hx;
            const cplx fx = std::polar(wx / (2 * kRootPi) * std::exp(-kx * kx * wx * wx / 4), -kx * (x - xc));
            for (int b = 0; b < My; ++b) {
                const double q = -ay + b * hy, ky = KyCentre() + q, kz2 = k * k - kx * kx - ky * ky;
                const cplx along =
                    kz2 >= 0 ? std::polar(1.0, -std::sqrt(kz2) * z) : cplx(std::exp(-std::sqrt(-kz2) * z));
                sum += fx * std::polar(wy / (2 * kRootPi) * std::exp(-q * q * wy * wy / 4), -ky * (y - yc)) * along;
            }
        }
        return sum * hx * hy;
    }
};

// The field on the first interior y row over the device's cells, [k * nx + i], as the
// engine collects a side port's face: the march adds the mean of each cell's two nodes.
THybrid3DSlice MarchFace(const THybrid3DGrid& g, const TC2DBPMFDTDSolverPar& s, THybrid3DSlice field, double nref,
                         double lambda)
{
    THybrid3DSlice face(std::size_t(g.nz) * g.nx);
    std::vector<int> work;
    for (int k = 0; k < g.nz; ++k)
        for (int pass = 0; pass < 2; ++pass) {
            for (int i = 0; i < g.nx; ++i)
                face[std::size_t(k) * g.nx + i] += 0.5 * field[std::size_t(i + g.xLow) * g.Ny + g.yLow];
            if (pass == 0) TCBPMFDTD3DEngine::BPMStep(g, s, field, k, g.dz[std::size_t(k)], nref, lambda, work);
        }
    return face;
}

// |face - exact| / |exact| over the face cells.
double FaceError(const THybrid3DSlice& face, const std::vector<cplx>& exact)
{
    double difference = 0, norm = 0;
    for (std::size_t c = 0; c < exact.size(); ++c)
        difference += std::norm(face[c] - exact[c]), norm += std::norm(exact[c]);
    return std::sqrt(difference / norm);
}

// A beam in oxide leaving through the bottom face at 30 degrees: the face row a window
// over the whole device reads, and the one the march reads, against the exact wave at
// the face cells' centres. The two semi-vector codes (Ex, Hx) obey the same equation in
// a uniform medium and read the same face. The window reads the exact wave within
// 2.5 %. The march's reading rests on its one-way step: with the oxide's index as its
// reference and Pade order 3 it is 5 % off; with the reference index 2.52 (a silicon
// strip's Y mode, as when such a mode is launched into oxide) the order-1 step turns
// the beam (30 degrees to 23.5) and its phase (0.40 rad/um), and the face reads 1.14
// off the exact wave, 0.10 at order 3. The grid does not set this: with dy and dz
// halved (and 24 x cells) the order-1 march stays 1.12 off at 2.52 and 0.17 at the
// oxide's index, where the window is 0.05 off at order 1 (its launch planes are carried
// by the march's step) and 0.02 at order 3.
TEST(BPMFDTD3DWindow, TiltedBeamLeavesThroughTheBottomFaceAsTheExactWave)
{
    const double lambda = 1.55, n = 1.444, k = 2 * 3.141592653589793 / lambda * n;
    const TiltedBeam beam{k, 0.8, 1.3, 0.6, 0.6, 30 * 3.141592653589793 / 180};
    const double dy = 0.0625, dz = 0.025;
    TC2DBPMFDTDSolverPar s;
    s.PadeOrder = 3;
    s.RelativeTolerance = 1e-8;
    s.MaximumIterations = 200;
    s.TripsDistance = 3;
    THybrid3DSlice windowFace[2], marchFace[2];
    std::vector<cplx> exact;
    for (int code : {2, 4}) {
        const THybrid3DGrid g = OxideGrid(code, dy, dz);
        THybrid3DSlice launch(g.Cells());
        for (int i = 0; i < g.Nx; ++i)
            for (int j = 0; j < g.Ny; ++j)
                launch[std::size_t(i) * g.Ny + j] =
                    beam.At(0.5 * (g.XP[i] + g.XP[i + 1]), 0.5 * (g.YP[j] + g.YP[j + 1]));
        if (exact.empty())
            for (int c = 0; c < g.nz; ++c)
                for (int i = 0; i < g.nx; ++i)
                    exact.push_back(beam.Exact(0.5 * (g.x[i] + g.x[i + 1]), 0.5 * dy, 0.5 * (g.z[c] + g.z[c + 1])));
        // The window over every cell of the device, entered at node 0.
        THybrid3DWindow w;
        w.First = 0, w.Last = g.nz - 1, w.Direction = 1, w.Nref = n, w.Lambda = lambda;
        w.Field = launch;
        TCBPMFDTD3DEngine engine;
        ASSERT_TRUE(engine.SemiFdtd3dW(g, s, w));
        windowFace[code / 4] = w.FaceLow;
        marchFace[code / 4] = MarchFace(g, s, launch, n, lambda);
        const double windowError = FaceError(w.FaceLow, exact), marchError = FaceError(marchFace[code / 4], exact);
        std::printf("code %d: face against the exact wave: window %.4f, march (its reference index the oxide's, order "
                    "3) %.4f\n",
                    code, windowError, marchError);
        EXPECT_LT(windowError, 0.035) << code;
        EXPECT_LT(marchError, 0.065) << code;
        if (code != 4) continue;
        // The reference index of a silicon strip's Y mode.
        struct March {
            int pade;
            double lowest, highest;
        };
        for (const March& m : {March{1, 0.6, 2.0}, March{3, 0.0, 0.13}}) {
            TC2DBPMFDTDSolverPar ms;
            ms.PadeOrder = m.pade;
            ms.RelativeTolerance = s.RelativeTolerance;
            ms.MaximumIterations = s.MaximumIterations;
            ms.TripsDistance = s.TripsDistance;
            const double error = FaceError(MarchFace(g, ms, launch, 2.52, lambda), exact);
            std::printf("code %d: march face (reference index 2.52, order %d) against the exact wave %.4f\n", code,
                        m.pade, error);
            EXPECT_GE(error, m.lowest) << m.pade;
            EXPECT_LT(error, m.highest) << m.pade;
        }
    }
    // The same march; the windows differ only by the walls behind their PML (Ex odd
    // across a y wall, Hx even), which the PML leaves at 1e-3.
    const auto asVector = [](const THybrid3DSlice& f) { return std::vector<cplx>(f.begin(), f.end()); };
    EXPECT_LT(FaceError(marchFace[0], asVector(marchFace[1])), 1e-6);
    EXPECT_LT(FaceError(windowFace[0], asVector(windowFace[1])), 3e-3);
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
        folder, enginerun::LoadExampleInSharedLayout("examples/fdtd3d/hybrid_strip_region/hybrid_strip_region.json"),
        engine);
    EXPECT_TRUE(run.files.empty());
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "results/System1/Circuit1/HybridStrip/Sim/2.ex.spm"));
    EXPECT_TRUE(std::filesystem::exists(folder.Path() / "results/System1/Circuit1/HybridStrip/Sim"));
}
