// Time loops of one excitation on a small straight strip guide (n 2.0 in air, 0.6 x
// 0.6 um, lambda 1.55 um): the full-vector port source launches the guide's mode
// forward with little backward leakage and the transmitted power equals the incident
// power; the continuous-wave phase along the guide gives the mode index in both
// schemes; results do not depend on the thread count or on stepping two steps a pass;
// the one-pass step equals the interior and layer updates in turn; the plane and
// display helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <omp.h>

#include "engines/fdtd3d/CFDTD3DEngine.h"
#include "tests/fdtdcore/Fdtd3DTestSupport.h"
#include "tests/kernels/Modes2DTestSupport.h"

using namespace fdtd3dtest;
using Engine = TCFDTD3DEngine;

namespace {

const double kLambda = 1.55;

// A strip along z, centred in x and y, with PML on every face.
struct Strip {
    double h = 0.06;
    int interiorXY = 26, interiorZ = 40, pml = 8;
    double core = 0.6, nCore = 2.0, nClad = 1.0;
    Engine::TDeviceGrid grid;

    explicit Strip(int lengthCells = 40) : interiorZ(lengthCells)
    {
        const int N = interiorXY + 2 * pml + 1, Nz = interiorZ + 2 * pml + 1;
        grid.Nx = grid.Ny = N;
        grid.Nz = Nz;
        grid.layers = {{{pml, pml}, {pml, pml}, {pml, pml}}};
        grid.X = grid.Y = Uniform(N, h, -pml * h);
        grid.Z = Uniform(Nz, h, -pml * h);
        grid.eps.resize(std::size_t(N - 1) * (N - 1) * (Nz - 1));
        for (int i = 0; i < N - 1; ++i)
            for (int j = 0; j < N - 1; ++j)
                for (int k = 0; k < Nz - 1; ++k) grid.eps[(std::size_t(i) * (N - 1) + j) * (Nz - 1) + k] = EpsAt(i, j);
    }
    // Permittivity of cell column (i, j), the PML cells repeating the edge cells.
    double EpsAt(int i, int j) const
    {
        auto centre = [&](int c) {
            const int ci = std::clamp(c - pml, 0, interiorXY - 1);
            return (ci + 0.5) * h - 0.5 * interiorXY * h;
        };
        const bool inside = std::fabs(centre(i)) < 0.5 * core && std::fabs(centre(j)) < 0.5 * core;
        return inside ? nCore * nCore : nClad * nClad;
    }
    int nx() const { return interiorXY + 1; }
    int nz() const { return interiorZ + 1; }
    // The guide's mode on the interior cross-section (full-vector (Ex, Ey) or semi Ex),
    // solved once per test program.
    const Engine::TPortMode& Mode(bool full) const
    {
        static const Engine::TPortMode modes[2] = {SolveMode(false), SolveMode(true)};
        return modes[full ? 1 : 0];
    }
    Engine::TPortMode SolveMode(bool full) const
    {
        const std::vector<double> d(interiorXY, h);
        const auto section = modes2d_test::makeSection(d, d, [&](double x, double y) {
            const bool inside =
                std::fabs(x - 0.5 * interiorXY * h) < 0.5 * core && std::fabs(y - 0.5 * interiorXY * h) < 0.5 * core;
            return modes2d_test::cplx(inside ? nCore * nCore : nClad * nClad);
        });
        const auto modes =
            modes2d_test::solveStraight(full ? modes2d_test::Kind::ComplexFull : modes2d_test::Kind::ComplexSemi,
                                        full ? 1 : 2, -1, section, 1, kLambda, modes2d_test::cplx(nCore));
        Engine::TPortMode m;
        m.n1 = m.n2 = interiorXY;
        m.steps1 = m.steps2 = d;
        m.neff = modes.neff[0];
        m.fieldX = modes.first[0];
        if (full) m.fieldY = modes.second[0];
        return m;
    }
    Engine::TExcitation Run(int pulse, double runTime) const
    {
        Engine::TExcitation r;
        r.pulse = pulse;
        r.vectorMode = 1;
        r.side = 1;
        r.offset = 0.5 * interiorXY * h;
        r.id = 2;
        r.runTime = runTime;
        r.wavelengths = {kLambda};
        r.sourcePlane = pml + 4;
        r.displayInterval = 1.0;
        return r;
    }
};

TAccumulator Accumulator(int na, int nb)
{
    TAccumulator a;
    a.nw = 1;
    a.na = na;
    a.nb = nb;
    a.values.assign(std::size_t(na) * nb, 0.0);
    return a;
}

// z power through a plane from the four transverse spectra (Ex, Ey, Hx, Hy).
double Power(const TAccumulator& ex, const TAccumulator& ey, const TAccumulator& hx, const TAccumulator& hy, double h)
{
    double p = 0.0;
    for (std::size_t c = 0; c < ex.values.size(); ++c)
        p += 0.5 * (ex.values[c] * std::conj(hy.values[c]) - ey.values[c] * std::conj(hx.values[c])).real() * h * h;
    return p;
}

struct PulseResult {
    double incident, forward, backward;
    std::vector<std::complex<double>> raw;
};

PulseResult RunPulse(const Strip& strip, int threads, double runTime, bool pairs = true)
{
    Engine e;
    e.FullStepsInPairs = pairs;
    const int n = strip.nx() - 1;
    std::array<TAccumulator, 4> inc, back, fwd;
    for (int c = 0; c < 4; ++c) inc[c] = back[c] = fwd[c] = Accumulator(n, n);
    Engine::TPortAccumulators acc;
    acc.flags = {true, false, true, false};
    acc.planes = {2, 0, strip.nz() - 3, 0};
    for (int c = 0; c < 4; ++c) {
        acc.monitors[0][c] = &back[c];
        acc.monitors[2][c] = &fwd[c];
        acc.incident[c] = &inc[c];
    }
    Engine::TOutputPlanes out;
    const int saved = omp_get_max_threads();
    omp_set_num_threads(threads);
    const bool ok = e.FullFDTD3DEngineWithMode(strip.Mode(true), strip.Run(1, runTime), strip.grid, out, acc);
    omp_set_num_threads(saved);
    EXPECT_TRUE(ok);
    PulseResult r;
    // Accumulators in the order Hx, Hy, Ex, Ey (monitors) and Ex, Ey, Hx, Hy (incident).
    r.incident = Power(inc[0], inc[1], inc[2], inc[3], strip.h);
    r.forward = Power(fwd[2], fwd[3], fwd[0], fwd[1], strip.h);
    r.backward = Power(back[2], back[3], back[0], back[1], strip.h);
    for (const auto* set : {&inc, &fwd, &back})
        for (const auto& a : *set) r.raw.insert(r.raw.end(), a.values.begin(), a.values.end());
    return r;
}

// The semi-vector pulse run of the strip's mode: spectra of the source and of the
// monitors behind the source (side 1) and down the guide (side 3).
struct SemiPulseResult {
    TAccumulator source, backward, forward;
};

SemiPulseResult RunSemiPulse(const Strip& strip, int threads, double runTime, bool pairs = true)
{
    Engine e;
    e.SemiStepsInPairs = pairs;
    const int n = strip.nx() - 1;
    SemiPulseResult r{Accumulator(n, n), Accumulator(n, n), Accumulator(n, n)};
    Engine::TPortAccumulators acc;
    acc.flags = {true, false, true, false};
    acc.planes = {2, 0, strip.nz() - 3, 0};
    acc.monitors[0][0] = &r.backward;
    acc.monitors[2][0] = &r.forward;
    acc.incident[0] = &r.source;
    Engine::TOutputPlanes out;
    const Engine::TExcitation run = strip.Run(1, runTime);
    const std::vector<double> steps(strip.interiorXY, strip.h);
    std::vector<double> amplitude, phase;
    double ns = 0.0;
    Engine::SemiGetSource(strip.Mode(false), run, kLambda, steps, steps, strip.h, amplitude, phase, ns);
    EXPECT_NEAR(ns, strip.Mode(false).neff.real(), 1e-12);
    const int saved = omp_get_max_threads();
    omp_set_num_threads(threads);
    EXPECT_TRUE(e.SemiFDTD3DEngineWithSource(amplitude, phase, ns, run, strip.grid, out, acc));
    omp_set_num_threads(saved);
    return r;
}

// Phase of the centre sample of XY plane p after a continuous-wave run.
struct CwResult {
    std::vector<double> phase, amplitude;
};

CwResult RunCw(const Strip& strip, bool full, const std::vector<double>& planeZ, bool pairs = true)
{
    Engine e;
    e.FullStepsInPairs = e.SemiStepsInPairs = pairs;
    e.DynamicShow = false;
    const int n = strip.nx();
    const int rows = full ? 6 : 1;
    TPlaneSet A, B;
    A.rows = B.rows = rows;
    A.planes = B.planes = int(planeZ.size());
    A.na = B.na = A.nb = B.nb = n - 1;  // decimation 1
    A.values.assign(std::size_t(rows) * A.planes * (n - 1) * (n - 1), 1e-20);
    B.values = A.values;
    Engine::TOutputPlanes out;
    out.xyZ = planeZ;
    out.xyA = &A;
    out.xyB = &B;
    Engine::TPortAccumulators acc;
    Engine::TExcitation run = strip.Run(0, 18.0);
    // One thread: the threaded loop gives the same bits (the thread-count test).
    const int saved = omp_get_max_threads();
    omp_set_num_threads(1);
    bool ok = false;
    if (full) {
        ok = e.FullFDTD3DEngineWithMode(strip.Mode(true), run, strip.grid, out, acc);
    } else {
        const std::vector<double> steps(strip.interiorXY, strip.h);
        std::vector<double> amplitude, phase;
        double ns = 0.0;
        Engine::SemiGetSource(strip.Mode(false), run, kLambda, steps, steps, strip.h, amplitude, phase, ns);
        ok = e.SemiFDTD3DEngineWithSource(amplitude, phase, ns, run, strip.grid, out, acc);
    }
    omp_set_num_threads(saved);
    EXPECT_TRUE(ok);
    CwResult r;
    const int c = (n - 1) / 2;
    for (int p = 0; p < A.planes; ++p) {
        r.amplitude.push_back(A.At(0, p, c, c));
        r.phase.push_back(B.At(0, p, c, c));
    }
    return r;
}

// Mode index from the phase difference of two planes dz apart, on the branch nearest
// to the expected index (the branches lie lambda / dz apart).
double IndexFromPhase(double phase1, double phase2, double dz, double expected)
{
    const double k0 = 2.0 * modes2d_test::kPi / kLambda;
    double best = 0.0;
    for (int branch = -3; branch <= 3; ++branch) {
        const double n = (phase1 - phase2 + 2.0 * modes2d_test::kPi * branch) / (k0 * dz);
        if (std::fabs(n - expected) < std::fabs(best - expected)) best = n;
    }
    return best;
}

}  // namespace

TEST(TimeLoops, FullVectorPortSourceLaunchesTheModeForward)
{
    const Strip strip;
    const PulseResult r = RunPulse(strip, 1, 28.0);
    std::printf("incident %.6g, forward %.6g (ratio %.4f), backward %.3g (ratio %.2e)\n", r.incident, r.forward,
                r.forward / r.incident, r.backward, r.backward / r.incident);
    ASSERT_GT(r.incident, 0.0);
    EXPECT_NEAR(r.forward / r.incident, 1.0, 0.05);
    EXPECT_LT(std::fabs(r.backward) / r.incident, 0.01);
}

TEST(TimeLoops, SemiVectorSourceSendsThePulseForward)
{
    // The two-plane injection: the field behind the source (monitor on side 1) stays
    // far below the field it sends along the guide (monitor on side 3).
    const Strip strip;
    const SemiPulseResult r = RunSemiPulse(strip, 1, 28.0);
    auto energy = [](const TAccumulator& a) {
        double s = 0.0;
        for (auto v : a.values) s += std::norm(v);
        return s;
    };
    std::printf("semi-vector spectra: forward %.4g, backward %.4g (ratio %.2e), source %.4g\n", energy(r.forward),
                energy(r.backward), energy(r.backward) / energy(r.forward), energy(r.source));
    ASSERT_GT(energy(r.forward), 0.0);
    EXPECT_LT(energy(r.backward) / energy(r.forward), 0.01);
}

TEST(TimeLoops, FullVectorLoopIsBitIdenticalOnAnyThreadCount)
{
    const Strip strip(14);  // a shorter guide: only the bits matter here
    const PulseResult one = RunPulse(strip, 1, 2.0), three = RunPulse(strip, 3, 2.0);
    ASSERT_EQ(one.raw.size(), three.raw.size());
    EXPECT_EQ(0, std::memcmp(one.raw.data(), three.raw.data(), one.raw.size() * sizeof(one.raw[0])));
}

// Two steps a pass, with the source's injection made plane by plane between them,
// give the bits of single steps: the pulse run's spectra (incident, both monitors) on
// one and three threads, and a continuous-wave run's plane amplitudes and phases.
TEST(TimeLoops, FullVectorLoopInPairsEqualsSingleSteps)
{
    const Strip strip(14);
    for (int threads : {1, 3}) {
        const PulseResult single = RunPulse(strip, threads, 2.0, false), paired = RunPulse(strip, threads, 2.0, true);
        ASSERT_EQ(single.raw.size(), paired.raw.size());
        EXPECT_EQ(0, std::memcmp(single.raw.data(), paired.raw.data(), single.raw.size() * sizeof(single.raw[0])))
            << threads << " threads";
    }
    const std::vector<double> planeZ = {0.3, 0.6};
    const CwResult single = RunCw(strip, true, planeZ, false), paired = RunCw(strip, true, planeZ, true);
    EXPECT_EQ(single.amplitude, paired.amplitude);
    EXPECT_EQ(single.phase, paired.phase);
}

TEST(TimeLoops, SemiVectorLoopIsBitIdenticalOnAnyThreadCount)
{
    const Strip strip(14);  // 53 thousand cells: the step kernel runs three threads
    const SemiPulseResult one = RunSemiPulse(strip, 1, 2.0), three = RunSemiPulse(strip, 3, 2.0);
    for (auto [a, b] :
         {std::pair{&one.source, &three.source}, {&one.backward, &three.backward}, {&one.forward, &three.forward}}) {
        ASSERT_EQ(a->values.size(), b->values.size());
        EXPECT_EQ(0, std::memcmp(a->values.data(), b->values.data(), a->values.size() * sizeof(a->values[0])));
    }
}

// The same for the semi-vector loop: its spectra (source and both monitors) on one
// and three threads, and a continuous-wave run's plane amplitudes and phases.
TEST(TimeLoops, SemiVectorLoopInPairsEqualsSingleSteps)
{
    const Strip strip(14);
    for (int threads : {1, 3}) {
        const SemiPulseResult single = RunSemiPulse(strip, threads, 2.0, false),
                              paired = RunSemiPulse(strip, threads, 2.0, true);
        for (auto [a, b] : {std::pair{&single.source, &paired.source},
                            {&single.backward, &paired.backward},
                            {&single.forward, &paired.forward}}) {
            ASSERT_EQ(a->values.size(), b->values.size());
            EXPECT_EQ(0, std::memcmp(a->values.data(), b->values.data(), a->values.size() * sizeof(a->values[0])))
                << threads << " threads";
        }
    }
    const std::vector<double> planeZ = {0.3, 0.6};
    const CwResult single = RunCw(strip, false, planeZ, false), paired = RunCw(strip, false, planeZ, true);
    EXPECT_EQ(single.amplitude, paired.amplitude);
    EXPECT_EQ(single.phase, paired.phase);
}

// The one-pass step gives every node the operations of the interior update followed
// by the layers' update: the layers' H reads only layer E and the interior E only
// interior H, so their order within a step does not matter. Random fields and
// auxiliary values on unequal layers (one face without) and a graded mesh, threaded.
TEST(TimeLoops, OnePassStepEqualsInteriorThenLayers)
{
    const int Nx = 37, Ny = 41, Nz = 45;
    auto graded = [](int n, double h) {
        std::vector<double> c(n, 0.0);
        for (int i = 1; i < n; ++i) c[i] = c[i - 1] + h * (1.0 + 0.3 * std::sin(0.7 * i));
        return c;
    };
    std::vector<double> eps(std::size_t(Nx - 1) * (Ny - 1) * (Nz - 1));
    for (std::size_t c = 0; c < eps.size(); ++c) eps[c] = 1.0 + double((c * 7919) % 11);
    const TLayerCounts layers{{{6, 3}, {0, 7}, {5, 4}}};
    const auto X = graded(Nx, 0.05), Y = graded(Ny, 0.04), Z = graded(Nz, 0.06);
    const double cdt = Engine::CourantTimeStep(X, Y, Z);
    auto build = [&] {
        TFullGrid g = Engine::FullBuildGrid(Nx, Ny, Nz, layers, X, Y, Z, eps, cdt);
        std::uint64_t state = 12345;
        auto next = [&] {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            return double(state >> 11) / double(1ull << 53) - 0.5;
        };
        for (TNodeArray* a : {&g.Ex, &g.Ey, &g.Ez, &g.Hx, &g.Hy, &g.Hz})
            for (CNode& n : a->nodes) n.Value = next();
        for (auto& comp : g.boxes)
            for (auto& box : comp)
                for (double& v : box.aux) v = next();
        return g;
    };
    const int saved = omp_get_max_threads();
    omp_set_num_threads(3);
    TFullGrid parts = build(), whole = build();
    for (int n = 0; n < 6; ++n) {
        Engine::FullUpdateField(parts);
        Engine::FullUpdateUPML(parts);
        Engine::FullStep(whole);
    }
    omp_set_num_threads(saved);
    const TNodeArray* a[6] = {&parts.Ex, &parts.Ey, &parts.Ez, &parts.Hx, &parts.Hy, &parts.Hz};
    const TNodeArray* b[6] = {&whole.Ex, &whole.Ey, &whole.Ez, &whole.Hx, &whole.Hy, &whole.Hz};
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ(0, std::memcmp(a[c]->nodes.data(), b[c]->nodes.data(), a[c]->nodes.size() * sizeof(CNode))) << c;
    for (int c = 0; c < 6; ++c)
        for (int s = 0; s < 6; ++s) EXPECT_EQ(parts.boxes[c][s].aux, whole.boxes[c][s].aux) << c << " " << s;
}

TEST(TimeLoops, ContinuousWavePhaseGivesTheModeIndexInBothSchemes)
{
    const Strip strip;
    const double z1 = 0.9, z2 = 1.8;
    const double nFull = strip.Mode(true).neff.real(), nSemi = strip.Mode(false).neff.real();
    const CwResult full = RunCw(strip, true, {z1, z2});
    const CwResult semi = RunCw(strip, false, {z1, z2});
    const double measuredFull = IndexFromPhase(full.phase[0], full.phase[1], z2 - z1, nFull);
    const double measuredSemi = IndexFromPhase(semi.phase[0], semi.phase[1], z2 - z1, nSemi);
    std::printf("mode index: full-vector solver %.4f, loop %.4f; semi-vector solver %.4f, loop %.4f\n", nFull,
                measuredFull, nSemi, measuredSemi);
    EXPECT_NEAR(measuredFull / nFull, 1.0, 0.02);
    EXPECT_NEAR(measuredSemi / nSemi, 1.0, 0.02);
    EXPECT_NEAR(measuredSemi / measuredFull, 1.0, 0.03);
    // A guided wave keeps its amplitude along the guide.
    EXPECT_NEAR(full.amplitude[1] / full.amplitude[0], 1.0, 0.1);
    EXPECT_NEAR(semi.amplitude[1] / semi.amplitude[0], 1.0, 0.1);
}

TEST(TimeLoops, PlaneNodesAndDisplaySelection)
{
    const auto axis = Uniform(11, 0.1, -0.2);  // two PML cells below, one above
    // Below, above and inside the interior; a position halfway between two nodes takes the lower.
    const auto nodes = Engine::FindPlaneNodes(11, 2, 1, {-1.0, 5.0, 0.31, 0.25}, axis);
    EXPECT_EQ(nodes, (std::vector<int>{2, 8, 5, 4}));
    // The nearest plane; a tie keeps the one listed first.
    EXPECT_EQ(Engine::NearestPlaneIndex({0.0, 1.0, 2.0}, 1.5), 1);
    int kind = -1, row = -1, index = -1;
    Engine::SelectDisplayPlane(2, 3, {0.5}, {0.7}, {0.1, 0.9}, 0.8, kind, row, index);
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(row, 3);  // Hx
    EXPECT_EQ(index, 1);
    Engine::SelectDisplayPlane(1, 9, {0.5}, {}, {}, 0.0, kind, row, index);
    EXPECT_EQ(row, 3);  // a code outside 0..5 leaves the row
}

TEST(TimeLoops, CancelledRunReturnsFalse)
{
    const Strip strip;
    Engine e;
    e.Cancel = true;
    Engine::TOutputPlanes out;
    Engine::TPortAccumulators acc;
    EXPECT_FALSE(e.FullFDTD3DEngineWithMode(strip.Mode(true), strip.Run(1, 1.0), strip.grid, out, acc));
    EXPECT_FALSE(e.SemiFDTD3DEngineWithSource({}, {}, 1.0, strip.Run(1, 1.0), strip.grid, out, acc));
}
