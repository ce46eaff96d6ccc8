// The full-vector FDTD window of the 3D hybrid engine on small hand-made grids: in a
// uniform medium it hands the four fields on as the full-vector march does and
// reflects nothing; an index step inside it reflects and transmits by the Fresnel
// coefficients; on a weakly guiding strip it agrees with the semi-vector window; on a
// silicon strip both windows' results depend neither on the run time nor on the
// arriving field's phase. Its run-time index and the live view's sample offset follow
// one rule. Through the host program, the
// full-vector strip example: a region holding only the straight strip is transparent
// in both polarisations, and without regions the run is the full-vector 3D BPM; a wide
// strip keeps its power through the march and a region, and width steps agree with
// the 3D FDTD.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <tuple>
#include <vector>

#include "datamodel/CBaseSolverPar.h"
#include "engines/bpmfdtd3d/CBPMFDTD3DEngine.h"
#include "fdtdcore/FDTD3DYeeGrid.h"
#include "kernels/zoriv/zoriv.h"
#include "tests/engines/EngineRunSupport.h"
#include "tests/engines/InstrumentedBuild.h"

namespace {

using cplx = std::complex<double>;
constexpr double kZ0 = TFDTD3DYeeGrid::kImpedance;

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

// The windows' settings: order-1 iterative march, a window time of `trips`.
struct TWindowSettings : TC2DBPMFDTDSolverPar {
    explicit TWindowSettings(double trips)
    {
        PadeOrder = 1;
        RelativeTolerance = 1e-10;
        MaximumIterations = 200;
        TripsDistance = trips;
    }
};

TEST(BPMFDTD3DFullWindow, UniformMediumHandsTheFieldsOnAsTheMarch)
{
    const double n = 1.5, lambda = 1.55;
    const THybrid3DGrid g = Grid(24, 0.1, 4, 12, 0.05, 6, [&](int, int, int) { return n * n; });
    const TWindowSettings s(8);
    struct Case {
        int direction;
        bool alongX;
    };
    for (const Case c : {Case{1, true}, Case{-1, true}, Case{1, false}}) {
        THybrid3DWindow w;
        w.First = 2, w.Last = 9, w.Direction = c.direction, w.Nref = n, w.Lambda = lambda;
        w.Fields = Wave(Gaussian(g, 0.7), c.alongX, n, c.direction);
        std::vector<THybrid3DSlice> march(w.Fields.begin(), w.Fields.end());
        std::vector<int> work;
        // The march's fields tangential to the first interior y row at the cell
        // centres (mean of the cell's two nodes), [k * nx + i] as the window's faces.
        const int e = c.alongX ? hcEx : hcEy, h = c.alongX ? hcHy : hcHx;
        THybrid3DFaceFields marchFace;
        for (auto& f : marchFace) f.assign(std::size_t(8) * g.nx, {});
        auto addFace = [&](int cell) {
            THybrid3DFaceFields t;
            TCBPMFDTD3DEngine::FaceTangentials(g, march.data(), g.yLow, cell, lambda, t);
            for (int f = 0; f < 4; ++f)
                for (int i = 0; i < g.nx; ++i)
                    marchFace[std::size_t(f)][std::size_t(cell - 2) * g.nx + i] +=
                        0.5 * t[std::size_t(f)][std::size_t(i)];
        };
        for (int k = 0; k < 8; ++k) {
            const int cell = c.direction > 0 ? 2 + k : 9 - k;
            addFace(cell);
            TCBPMFDTD3DEngine::MarchStep(g, s, march, cell, g.dz[std::size_t(cell)], n, lambda, work);
            addFace(cell);
        }
        TCBPMFDTD3DEngine engine;
        ASSERT_TRUE(engine.FullFdtd3dW(g, s, w));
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
        // The face: the total field over the region's cells, entry cell included, on
        // the first interior row, where the two grids' absorbers next to it shape the
        // beam's edge differently. The window's own Ez and Hz against those the march
        // takes from the curl of its transverse fields (x-polarised: Ez from dHy/dx,
        // Hz from dEx/dy; y-polarised: Ez from dHx/dy, Hz from dEy/dx).
        const char* const names[4] = {"Ez", "Ex", "Hz", "Hx"};
        const std::vector<int> compared =
            c.alongX ? std::vector<int>{hfEx, hfEz, hfHz} : std::vector<int>{hfEz, hfHz, hfHx};
        // The derived fields take differences across the row, whose outer neighbour
        // lies in the absorber: they agree a little less closely (0.77 .. 0.92, within
        // 0.12 rad).
        for (int f : compared) {
            const cplx face = Projection(w.VectorFaceLow[std::size_t(f)], marchFace[std::size_t(f)]);
            std::printf("  face %s / march %.4f at %+.4f rad\n", names[f], std::abs(face), std::arg(face));
            const bool derived = f == hfEz || f == hfHz;
            EXPECT_NEAR(std::abs(face), 1.0, derived ? 0.25 : 0.2) << names[f];
            EXPECT_LT(std::fabs(std::arg(face)), derived ? 0.15 : 0.08) << names[f];
        }
        // An x-polarised Gaussian with the plane wave's H is not quite one-way (its
        // parts varying along x want more H, those along y less): a few per cent of it
        // runs back, in a four-lobed pattern.
        EXPECT_LT(reflected, 0.04);
    }
}

// The fields a side face's port overlaps: on a plane wave of index n crossing the
// slice along y (going up, k = +k0 n y, or down), polarised along x (E = Ex, H = Hz)
// or along z (E = Ez, H = Hx), the longitudinal parts come from the curl of the
// transverse ones with the plane wave's ratios: Hz = -s n Ex / Z0 and Ez = s Z0 Hx / n
// for s = +1 up. The power flux along y, Re(Ez Hx* - Ex Hz*) / 2, then points out of
// the top face for the wave going up and out of the bottom face for the one going
// down.
TEST(BPMFDTD3DFullWindow, FaceFieldsOfAPlaneWaveCarryItsPowerOutThroughTheFace)
{
    const double n = 1.5, lambda = 1.55, h = 0.02;
    const THybrid3DGrid g = Grid(16, h, 4, 2, 0.05, 4, [&](int, int, int) { return n * n; });
    const double k = 2 * 3.141592653589793 / lambda * n;
    struct Case {
        int s;
        bool alongX;
    };
    for (const Case c : {Case{1, true}, Case{-1, true}, Case{1, false}, Case{-1, false}}) {
        THybrid3DVectorField f;
        for (auto& v : f) v.assign(g.Cells(), {});
        for (int x = 0; x < g.Nx; ++x)
            for (int y = 0; y < g.Ny; ++y) {
                const cplx wave = std::polar(1.0, -c.s * k * h * (y + 0.5));
                // Along x: the wave's Ex (its Hz comes from the curl). Along z: the Hx,
                // -s n w / Z0, of the wave with Ez = -w (Ez comes from the curl).
                if (c.alongX)
                    f[hcEx][std::size_t(x) * g.Ny + y] = wave;
                else
                    f[hcHx][std::size_t(x) * g.Ny + y] = -c.s * n * wave / kZ0;
            }
        const int row = c.s > 0 ? g.Ny - g.yHigh - 1 : g.yLow;
        THybrid3DFaceFields t;
        TCBPMFDTD3DEngine::FaceTangentials(g, f.data(), row, 0, lambda, t);
        const std::size_t i = 8;
        const cplx ex = t[hfEx][i], ez = t[hfEz][i], hx = t[hfHx][i], hz = t[hfHz][i];
        // The central difference over two cells: sin(k h) / (k h) of the exact value.
        const double d = std::sin(k * h) / (k * h);
        if (c.alongX) {
            EXPECT_NEAR(std::abs(hz + c.s * d * n * ex / kZ0), 0.0, 1e-9) << c.s;
        } else {
            EXPECT_NEAR(std::abs(ez - c.s * d * kZ0 * hx / n), 0.0, 1e-9) << c.s;
        }
        const double flux = 0.5 * std::real(ez * std::conj(hx) - ex * std::conj(hz));
        std::printf("wave %s, E along %s: Sy %+.3e\n", c.s > 0 ? "up" : "down", c.alongX ? "x" : "z", flux);
        EXPECT_GT(c.s * flux, 0.0);
    }
}

// A wide beam at normal incidence on an index step (1.5 to 2.5) four cells behind the
// entry node: r = (n1 - n2) / (n1 + n2) = -0.25 back at the entry node after the
// round trip k0 n1 2d, and |t| = 2 n1 / (n1 + n2) = 0.75 for the transmitted E.
TEST(BPMFDTD3DFullWindow, IndexStepReflectsAndTransmitsByFresnel)
{
    const double n1 = 1.5, n2 = 2.5, lambda = 1.55, d = 0.2;
    const THybrid3DGrid g = Grid(24, 0.1, 4, 24, 0.025, 6, [&](int, int, int k) { return k < 12 ? n1 * n1 : n2 * n2; });
    const TWindowSettings s(8);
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

// A weakly guiding strip (1.6 x 1.6 um core of 1.50 in 1.45, lambda 1.0 um) that
// meets a block of index 2.0 in the region, launched with an x-polarised Gaussian
// near its mode: the semi- and the full-vector windows reflect and transmit the same
// within 10 % (both near the plane-wave (1.47 - 2.0) / 3.47 = -0.153). The Gaussian
// with the plane wave's H sends a little of itself back from the source plane of the
// full-vector window; a run on the uninterrupted strip measures that part, which is
// taken off (the semi-vector window, launched from E alone, has none).
TEST(BPMFDTD3DFullWindow, AgreesWithTheSemiVectorWindowOnAWeaklyGuidingStrip)
{
    const double lambda = 1.0, nref = 1.47;
    auto run = [&](bool block, bool full) {
        const THybrid3DGrid g = Grid(32, 0.1, 4, 24, 0.02, 6, [&](int i, int j, int k) {
            if (block && k >= 16) return 4.0;
            const bool core = i >= 8 && i < 24 && j >= 8 && j < 24;
            return core ? 1.5 * 1.5 : 1.45 * 1.45;
        });
        const TWindowSettings s(8);
        const THybrid3DSlice launch = Gaussian(g, 0.8);
        THybrid3DWindow w;
        w.First = 4, w.Last = 23, w.Direction = 1, w.Nref = nref, w.Lambda = lambda;
        TCBPMFDTD3DEngine engine;
        if (full) {
            w.Fields = Wave(launch, true, nref, 1);
            EXPECT_TRUE(engine.FullFdtd3dW(g, s, w));
            return std::pair{Projection(w.ReflectedFields[hcEx], launch), Projection(w.Fields[hcEx], launch)};
        }
        w.Field = launch;
        EXPECT_TRUE(engine.SemiFdtd3dW(g, s, w));
        return std::pair{Projection(w.Reflected, launch), Projection(w.Field, launch)};
    };
    const auto [rs, ts] = run(true, false);
    const auto [rsLeak, tsFree] = run(false, false);
    const auto [rf, tf] = run(true, true);
    const auto [rfLeak, tfFree] = run(false, true);
    std::printf(
        "semi: R %.4f%+.4fi (uninterrupted %.1e) T %.4f; full: R %.4f%+.4fi (uninterrupted %.4f%+.4fi) T %.4f\n",
        rs.real(), rs.imag(), std::abs(rsLeak), std::abs(ts), rf.real(), rf.imag(), rfLeak.real(), rfLeak.imag(),
        std::abs(tf));
    const cplx semi = rs - rsLeak, full = rf - rfLeak;
    EXPECT_NEAR(std::abs(semi), 0.153, 0.02);
    EXPECT_LT(std::abs(std::abs(full) - std::abs(semi)), 0.1 * std::abs(semi));
    EXPECT_LT(std::abs(full - semi), 0.1 * std::abs(semi));
    EXPECT_LT(std::abs(std::abs(tf) - std::abs(ts)), 0.1 * std::abs(ts));
    // On the uninterrupted strip both windows hand the beam on alike.
    EXPECT_LT(std::abs(tfFree - tsFree), 0.1 * std::abs(tsFree));
}

// A silicon strip in oxide (0.2 x 0.3 um, n 3.476 in 1.444) fed an x-polarised
// Gaussian with a plane wave's H, which is not divergence-free on the grid where it
// crosses the silicon's faces: the source's turn-on leaves a static charge there, whose
// field stays in the window after the wave has settled. The transmitted and reflected
// fields must still be those of the wave alone: the same for a run twice as long, and
// turned by exactly the phase the arriving field was turned by. (Two samples a step or
// a tenth of a period apart read the static field as part of the wave: the transmitted
// field changed by up to 4.4e-3 of its peak, the reflected one by up to 7.5e-2.)
TEST(BPMFDTD3DFullWindow, PhasorsDoNotDependOnTheRunTimeOrTheArrivingPhase)
{
    const double lambda = 1.55, nref = 2.0;
    const THybrid3DGrid g = Grid(16, 0.05, 4, 16, 0.025, 6, [&](int i, int j, int) {
        const bool core = i >= 6 && i < 10 && j >= 5 && j < 11;
        return core ? 3.476 * 3.476 : 1.444 * 1.444;
    });
    const THybrid3DSlice launch = Gaussian(g, 0.25);
    const cplx turn = std::polar(1.0, 1.3);
    struct Out {
        THybrid3DSlice t, r;
    };
    auto run = [&](bool full, double trips, cplx factor) {
        const TWindowSettings s(trips);
        THybrid3DWindow w;
        w.First = 2, w.Last = 13, w.Direction = 1, w.Nref = nref, w.Lambda = lambda;
        TCBPMFDTD3DEngine engine;
        THybrid3DSlice arriving = launch;
        for (cplx& v : arriving) v *= factor;
        if (full) {
            w.Fields = Wave(arriving, true, nref, 1);
            EXPECT_TRUE(engine.FullFdtd3dW(g, s, w));
            return Out{w.Fields[hcEx], w.ReflectedFields[hcEx]};
        }
        w.Field = arriving;
        EXPECT_TRUE(engine.SemiFdtd3dW(g, s, w));
        return Out{w.Field, w.Reflected};
    };
    // The largest difference between two fields against the larger's peak.
    auto difference = [](const THybrid3DSlice& a, const THybrid3DSlice& b, cplx factor) {
        double worst = 0;
        for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(a[i] * factor - b[i]));
        return worst / std::max(Peak(a), Peak(b));
    };
    for (const bool full : {false, true}) {
        const Out base = run(full, 8, 1.0), longer = run(full, 16, 1.0), turned = run(full, 8, turn);
        const double time = difference(base.t, longer.t, 1.0), phase = difference(base.t, turned.t, turn);
        const double timeR = difference(base.r, longer.r, 1.0), phaseR = difference(base.r, turned.r, turn);
        std::printf("%s window: transmitted %.2e (run time) %.2e (phase), reflected %.2e, %.2e\n",
                    full ? "full-vector" : "semi-vector", time, phase, timeR, phaseR);
        EXPECT_LT(time, 4e-4);
        EXPECT_LT(phase, 4e-4);
        EXPECT_LT(timeR, 2e-3);
        EXPECT_LT(phaseR, 2e-3);
    }
}

// The run time rests on the window's densest permittivity up to 30 (a metal-like
// value longer runs nothing); the two samples of a live-view frame lie at least one step
// apart, below the view's interval when there is one.
TEST(BPMFDTD3DFullWindow, RunIndexAndSampleOffsetRules)
{
    EXPECT_DOUBLE_EQ(TCBPMFDTD3DEngine::WindowRunIndex(2.25), 1.5);
    EXPECT_DOUBLE_EQ(TCBPMFDTD3DEngine::WindowRunIndex(45.0), std::sqrt(30.0));
    EXPECT_DOUBLE_EQ(TCBPMFDTD3DEngine::WindowRunIndex(30.0), std::sqrt(30.0));
    struct Case {
        double lambda, cdt;
        int view, expected;
    };
    for (const Case c : {Case{1.55, 0.02, 0, 7}, Case{1.55, 0.02, 4, 3}, Case{1.55, 0.02, 1, 1}, Case{1.55, 0.02, 2, 1},
                         Case{1.55, 1.0, 0, 1}})
        EXPECT_EQ(TCBPMFDTD3DEngine::WindowSampleOffset(c.lambda, c.cdt, c.view), c.expected) << c.cdt << " " << c.view;
}

}  // namespace

// ---- full-vector runs through the host program -----------------------------------
// The strip example in full-vector: a 0.2 um oxide gap in the strip inside the region
// (both polarisations, 1.55 um, one-component mode files).

namespace {

using nlohmann::json;
const char* const kHybridX = "results/System1/Circuit1/HybridStrip/Sim/2.ex.spm";
const char* const kHybridY = "results/System1/Circuit1/HybridStrip/Sim/2.ey.spm";

// The example with 2 um less strip before each port (the ports 0.5 and 0.4 um from
// the region), the device these runs were set on.
json FullStrip()
{
    return enginerun::LongerPorts(enginerun::LoadExampleInSharedLayout(
                                      "examples/fdtd3d/hybrid_strip_full/hybrid_strip_full.json"),
                                  -2.0);
}

// The strip runs through the whole device (no gap).
void StraightStrip(json& project)
{
    json& shape = enginerun::FirstConnector(project)["channels"][0]["domain"]["topShape"];
    shape["width"] = 1.5, shape["widthExpr"] = "L";
}

struct FullRun {
    enginerun::ProjectFolder folder;
    std::string output;
    std::vector<std::vector<cplx>> x, y;
    explicit FullRun(const json& project)
    {
        setenv("OMP_NUM_THREADS", "1", 1);
        output = enginerun::RunVenq(folder.Write(project)).output;
        for (auto [rows, file] : {std::pair{&x, kHybridX}, {&y, kHybridY}})
            if (std::filesystem::exists(folder.Path() / file))
                *rows = enginerun::ReadSParameterRows((folder.Path() / file).string());
    }
};

}  // namespace

// A region holding only the straight strip: the window hands the mode on in both
// polarisations and reflects next to nothing. Its transmission T is the run's S21
// over that of the march alone (no region): 0.9991 in X, 1.0000 in Y with the
// full-vector modes the run builds from these one-component mode files (1.03 and 0.95
// while they were launched and projected as they are).
// An instrumented build runs X alone: the Y window runs the same loops again.
TEST(BPMFDTD3DEngineFull, RegionOfTheStraightStripIsTransparent)
{
    json project = FullStrip();
    StraightStrip(project);
    if (enginerun::kInstrumented) (*enginerun::FindObject(project, "Circuit1"))["solverSettings"]["polarization"] = 1;
    const FullRun region(project);
    enginerun::FirstConnector(project)["reflectRegions"] = json::array();
    const FullRun march(project);
    for (auto [name, a, b] : {std::tuple{"X", &region.x, &march.x}, {"Y", &region.y, &march.y}}) {
        if (enginerun::kInstrumented && name == std::string("Y")) continue;
        ASSERT_EQ(a->size(), 1u) << region.output;
        ASSERT_EQ(b->size(), 1u) << march.output;
        ASSERT_EQ((*a)[0].size(), 4u);
        const cplx s11 = (*a)[0][0], s21 = (*a)[0][2], s12 = (*a)[0][1], T = s21 / (*b)[0][2];
        std::printf("%s: |S21| %.4f (march alone %.4f), |T| %.4f at %+.3f rad, |S11| %.4f\n", name, std::abs(s21),
                    std::abs((*b)[0][2]), std::abs(T), std::arg(T), std::abs(s11));
        EXPECT_GT(std::abs(T), 0.95);
        EXPECT_LT(std::abs(T), 1.02);
        EXPECT_LT(std::abs(s11), 0.05);
        EXPECT_LT(std::abs(s21 - s12), 0.01);
    }
}

// Without a reflective region the full-vector hybrid is the full-vector 3D BPM: on
// the same cells (no PML cells around the device) both give the same S21. The Y
// polarisation: the full-vector X step diverges on this grid without PML cells, in
// both engines.
TEST(BPMFDTD3DEngineFull, WithoutRegionsEqualsTheFullVectorBpm)
{
    json project = FullStrip();
    StraightStrip(project);
    enginerun::FirstConnector(project)["reflectRegions"] = json::array();
    (*enginerun::FindObject(project, "Circuit1"))["solverSettings"]["polarization"] = 2;
    for (const char* name : {"X-min", "X-max", "Y-min", "Y-max"}) enginerun::SetSolverParameter(project, name, "0");
    const FullRun hybrid(project);
    json& settings = enginerun::SolverSettingsOf(project);
    settings["solverCode"] = 32001;
    settings["parameters"] = json::array();
    for (auto [name, value] : {std::pair{"Pade_Order", "1"},
                               {"Alpha", "0.5"},
                               {"BPM-NumericalScheme", "0"},
                               {"BPM-MaximumIterations", "100"},
                               {"BPM-RelativeTolerance", "1e-8"}})
        settings["parameters"].push_back({{"name", name}, {"value", value}});
    const FullRun bpm(project);
    ASSERT_EQ(hybrid.y.size(), 1u) << hybrid.output;
    ASSERT_EQ(bpm.y.size(), 1u) << bpm.output;
    std::printf("S21 hybrid %.6f%+.6fi, BPM %.6f%+.6fi\n", hybrid.y[0][2].real(), hybrid.y[0][2].imag(),
                bpm.y[0][2].real(), bpm.y[0][2].imag());
    EXPECT_GT(std::abs(hybrid.y[0][2]), 0.5);
    EXPECT_LT(std::abs(hybrid.y[0][2] - bpm.y[0][2]), 1e-3);
    EXPECT_LT(std::abs(hybrid.y[0][1] - bpm.y[0][1]), 1e-3);
}

// The example in polarisation X alone: its pre-run solves the X modes only, so the
// cross-polarised matrix (a projection on the Y modes) has nothing to project on.
// The run once wrote and listed an ".ex.y.spm" of 1e-20 fillers; it writes none now.
// Y files an earlier run left beside the X ones serve only while they carry the X
// files' cross-section fingerprint. The march alone (no region) keeps it quick.
TEST(BPMFDTD3DEngineFull, OnePolarisationRunTakesOnlyCurrentCrossPolarModes)
{
    namespace fs = std::filesystem;
    json project = FullStrip();
    enginerun::FirstConnector(project)["reflectRegions"] = json::array();
    (*enginerun::FindObject(project, "Circuit1"))["solverSettings"]["polarization"] = 1;
    (*enginerun::FindObject(project, "SiliconStrip"))["solverSettings"]["polarization"] = 1;
    enginerun::ProjectFolder folder;
    const std::string path = folder.Write(project);
    const fs::path co = folder.Path() / kHybridX;
    const fs::path cross = folder.Path() / "results/System1/Circuit1/HybridStrip/Sim/2.ex.y.spm";
    const fs::path modes = folder.Path() / "results/System1/Circuit1/SiliconStrip/Sim";
    setenv("OMP_NUM_THREADS", "1", 1);
    enginerun::ExpectCrossPolarFileOnlyFromCurrentModes(path, co, cross, modes, 1, 4);
}

// A full-vector field run of the example (launched from the strip's start): the plane
// files carry the six components per sample, Ez and Hz only where a window solved the
// field (the march carries the four transverse ones). Before the region the wave the
// gap sends back makes a standing wave: on the guide's axis |Ex| swings clearly (the
// modal reflection alone, 0.144, would give 1.34) and |Hy| dips where |Ex| peaks, the
// reflected wave's H being reversed against its E.
TEST(BPMFDTD3DEngineFull, FieldRunCarriesSixComponents)
{
    json project = FullStrip();
    json& settings = enginerun::SolverSettingsOf(project);
    settings["sParameterRun"] = false;
    settings["inputPort"] = 0, settings["mode"] = 0;
    settings["yzPlanes"] = "0.77", settings["xzPlanes"] = "1.0", settings["xyPlanes"] = "0.3";
    const FullRun run(project);
    const std::string base = "results/System1/Circuit1/HybridStrip/Sim/2";
    for (const char* plane : {".yz", ".xz", ".xy"})
        for (const char* extension : {".fld", ".phi"})
            EXPECT_TRUE(std::filesystem::exists(run.folder.Path() / (base + plane + ".ex.f" + extension))) << plane;
    const std::vector<std::string> lines = enginerun::Lines(run.folder.ReadText(base + ".yz.ex.f.fld"));
    ASSERT_GT(lines.size(), 5u) << run.output;
    const std::vector<double> counts = enginerun::Numbers(lines[4]);
    ASSERT_GE(counts.size(), 2u);
    const int nz = int(counts[0]), ny = int(counts[1]);
    std::vector<double> values;
    for (std::size_t i = 5; i < lines.size(); ++i)
        for (double v : enginerun::Numbers(lines[i])) values.push_back(v);
    ASSERT_EQ(values.size(), std::size_t(nz + ny + nz * ny * 6));
    const double* z = values.data();
    auto at = [&](int k, int j, int c) { return values[std::size_t(nz + ny) + (std::size_t(k) * ny + j) * 6 + c]; };
    // The region spans z 0.5 .. 1.1 um; the axis is y cell 16 (y = 1.0 um).
    double high = 0, low = 1e300, hMin = 1e300, zHigh = 0, zHMin = 0;
    for (int k = 0; k < nz; ++k) {
        const bool inside = z[k] > 0.5 + 1e-9 && z[k] < 1.1 - 1e-9;
        if (inside) {
            EXPECT_GT(at(k, 16, 4), 1e-6) << z[k];
        } else {
            EXPECT_LT(at(k, 16, 4), 1e-19) << z[k];
            EXPECT_LT(at(k, 16, 5), 1e-19) << z[k];
        }
        if (z[k] >= 0.5) continue;
        const double e = at(k, 16, 1), h = at(k, 16, 2);
        if (e > high) high = e, zHigh = z[k];
        low = std::min(low, e);
        if (h < hMin) hMin = h, zHMin = z[k];
    }
    std::printf("Ex on the axis before the region: max %.3f at %.3f um, min %.3f (ratio %.3f); Hy least at %.3f um\n",
                high, zHigh, low, high / low, zHMin);
    EXPECT_GT(high / low, 1.2);
    EXPECT_NEAR(zHigh, zHMin, 0.051);
}

namespace {

// The full-vector strip example made into a strip device of `widths` (equal lengths
// along L um, one channel each) in a window 2.5 um across (40 cells of 62.5 nm, the
// example's vertical 55 nm cells), both ports on the cross-section of a strip `port`
// um wide, a reflective region of 0.6 um centred on each width step (one in the
// middle of a straight strip), in the Y polarisation (the quasi-TE mode).
json WidthSteps(const std::vector<double>& widths, double port, double L)
{
    json project = FullStrip();
    const double Ly = 2.5, centre = Ly / 2;
    auto setNumber = [](json& object, const char* key, double value) {
        object[key] = value;
        object[std::string(key) + "Expr"] = std::to_string(value);
    };
    (*enginerun::FindObject(project, "Circuit1"))["solverSettings"]["polarization"] = 2;
    json& guide = *enginerun::FindObject(project, "SiliconStrip");
    for (json& variable : guide["variables"])
        if (variable["name"] == "w") variable["value"] = port, variable["expression"] = std::to_string(port);
    setNumber(guide["domain"], "sizeY", Ly);
    setNumber(guide["materialDomains"][0]["domain"]["crossShape"], "width", Ly);
    json& core = guide["channels"][0]["domain"]["crossShape"];
    core["left"] = centre - port / 2, core["leftExpr"] = std::to_string(centre) + "-w/2";
    guide["solverSettings"]["horizontalMesh"]["sections"][0]["length"] = Ly;
    guide["solverSettings"]["horizontalMesh"]["sections"][0]["points"] = 41;

    json& device = enginerun::FirstConnector(project);
    setNumber(device["domain"], "sizeZ", L);
    for (json& variable : device["variables"])
        if (variable["name"] == "L") variable["value"] = L, variable["expression"] = std::to_string(L);
    setNumber(device["domain"], "sizeY", Ly);
    for (json& p : device["ports"]) {
        setNumber(p["domain"]["topShape"], "bottom", centre - port / 2);
        setNumber(p["domain"]["topShape"], "height", port);
    }
    setNumber(device["ports"][1]["domain"]["topShape"], "left", L);
    const json channel = device["channels"][0];
    const json region = device["reflectRegions"][0];
    device["channels"] = json::array();
    device["reflectRegions"] = json::array();
    const double piece = L / double(widths.size());
    for (std::size_t i = 0; i < widths.size(); ++i) {
        json c = channel;
        c["name"] = "Piece" + std::to_string(i + 1), c["number"] = int(i + 1);
        json& shape = c["domain"]["topShape"];
        setNumber(shape, "left", piece * double(i));
        setNumber(shape, "width", piece);
        setNumber(shape, "bottom", centre - widths[i] / 2);
        setNumber(shape, "height", widths[i]);
        device["channels"].push_back(c);
    }
    const std::size_t regions = widths.size() == 1 ? 1 : widths.size() - 1;
    for (std::size_t r = 0; r < regions; ++r) {
        json reg = region;
        reg["name"] = "Step" + std::to_string(r + 1), reg["number"] = int(r + 1);
        setNumber(reg["domain"], "sizeY", Ly);
        setNumber(reg["domain"], "startZ", (widths.size() == 1 ? L / 2 : piece * double(r + 1)) - 0.3);
        device["reflectRegions"].push_back(reg);
    }
    json& settings = enginerun::SolverSettingsOf(project);
    settings["horizontalMesh"]["sections"][0]["length"] = L;
    settings["horizontalMesh"]["sections"][0]["points"] = int(std::lround(L / 0.05)) + 1;
    settings["verticalMesh"]["sections"][0]["length"] = Ly;
    settings["verticalMesh"]["sections"][0]["points"] = 41;
    return project;
}

// The same device through the full-vector 3D FDTD (no regions), with the hybrid's PML.
json AsFdtd(json project)
{
    enginerun::FirstConnector(project)["reflectRegions"] = json::array();
    json& settings = enginerun::SolverSettingsOf(project);
    settings["solverCode"] = 32002;
    settings["parameters"] = json::array();
    for (auto [name, value] : {std::pair{"Propagation Distance", "50"},
                               {"View Step", "0.5"},
                               {"PML X-min", "6"},
                               {"PML X-max", "6"},
                               {"PML Y-min", "6"},
                               {"PML Y-max", "6"},
                               {"PML Z-min", "8"},
                               {"PML Z-max", "8"},
                               {"Horizontal Symmetry", "0"},
                               {"Vertical Symmetry", "0"}})
        settings["parameters"].push_back({{"name", name}, {"value", value}});
    return project;
}

double PowerDb(cplx s) { return 10.0 * std::log10(std::norm(s)); }

}  // namespace

// A straight 1.0 um silicon strip on its own cross-section keeps its power through
// the full-vector march and through a region (|S21|^2 >= 0.99). The region's window
// took 5 % of it while the cells and the Yee grid's nodes exchanged by the mean both
// ways (the round trip smoothed the Y mode across the strip's 0.22 um: 0.948 here);
// the cubic and its transpose leave 0.5 %.
TEST(BPMFDTD3DEngineFull, WideStraightStripKeepsItsPower)
{
    const json project = WidthSteps({1.0}, 1.0, 2.4);
    const FullRun hybrid(project), bpm(enginerun::AsBpm3D(project));
    ASSERT_EQ(hybrid.y.size(), 1u) << hybrid.output;
    ASSERT_EQ(bpm.y.size(), 1u) << bpm.output;
    std::printf("|S21|^2 hybrid %.4f, BPM %.4f\n", std::norm(hybrid.y[0][2]), std::norm(bpm.y[0][2]));
    EXPECT_GE(std::norm(hybrid.y[0][2]), 0.99);
    EXPECT_GE(std::norm(bpm.y[0][2]), 0.99);
    EXPECT_LT(std::abs(hybrid.y[0][2] - hybrid.y[0][1]), 1e-3);
}

// A 0.9 um silicon strip between 0.45 um ones (ports on the 0.45 um cross-section, so
// that every engine reads both ports on their own guide): the wide strip's mode (index
// 2.72) lies 0.37 above the launched one (2.35). With the reference index held at the
// launched mode's the damping of the full-vector step took 0.2 dB/um of it: the hybrid
// gave 0.824 against 0.942 of the 3D FDTD (0.58 dB). Its march now follows its field's
// index and its windows take the steps: 0.932 (0.05 dB).
TEST(BPMFDTD3DEngineFull, WidthStepsAgreeWithTheFdtd)
{
    const json project = WidthSteps({0.45, 0.9, 0.45}, 0.45, 4.5);
    const FullRun hybrid(project), fdtd(AsFdtd(project));
    ASSERT_EQ(hybrid.y.size(), 1u) << hybrid.output;
    ASSERT_EQ(fdtd.y.size(), 1u) << fdtd.output;
    const cplx h = hybrid.y[0][2], f = fdtd.y[0][2];
    std::printf("|S21|^2 hybrid %.4f (%.3f dB), 3D FDTD %.4f (%.3f dB)\n", std::norm(h), PowerDb(h), std::norm(f),
                PowerDb(f));
    EXPECT_LT(std::abs(PowerDb(h) - PowerDb(f)), 0.1);
    EXPECT_LT(std::norm(f), 1.0);
    EXPECT_LT(std::abs(h - hybrid.y[0][1]), 1e-3);
}

// The 3D BPM on a straight 0.9 um strip between ports on the 0.45 um cross-section:
// what the narrow mode launches into the wide strip keeps its power along it (the
// mode mismatch at the two ports is the same at every length). With the reference at
// the launched mode's index the damping took 0.2 dB/um: 0.803 over 2.4 um, 0.753 over
// 7.2 um; now 0.837 and 0.866.
TEST(BPMFDTD3DEngineFull, WideStripKeepsItsPowerAlongAFarReference)
{
    double shortStrip = 0.0;
    for (double L : {2.4, 7.2}) {
        const FullRun bpm(enginerun::AsBpm3D(WidthSteps({0.9}, 0.45, L)));
        ASSERT_EQ(bpm.y.size(), 1u) << bpm.output;
        const double power = std::norm(bpm.y[0][2]);
        std::printf("L %.1f um: |S21|^2 %.4f\n", L, power);
        EXPECT_LT(power, 1.0);
        if (shortStrip == 0.0)
            shortStrip = power;
        else
            EXPECT_GT(power, 0.97 * shortStrip);
    }
}
