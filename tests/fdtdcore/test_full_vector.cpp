// Full-vector Yee grid with UPML: a PEC cavity against the Yee dispersion, a guided
// wave's phase against the discrete dispersion relation, UPML reflection at normal
// incidence, bit-identical results for any thread count, and the banded threaded
// sweep against plain loops of the Yee update, with and without UPML, and two steps
// in one pass against single steps (with and without work between the two).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <omp.h>

#include "fdtdcore/FDTD3DCore.h"
#include "tests/fdtdcore/Fdtd3DTestSupport.h"

using namespace fdtd3dtest;

namespace {

TFullGrid Box(int Nx, int Ny, int Nz, double h, double eps, const TLayerCounts& layers, double& cdt)
{
    const auto X = Uniform(Nx, h), Y = Uniform(Ny, h), Z = Uniform(Nz, h);
    cdt = TFDTD3DCore::CourantTimeStep(X, Y, Z);
    std::vector<double> e(std::size_t(Nx - 1) * (Ny - 1) * (Nz - 1), eps);
    return TFDTD3DCore::FullBuildGrid(Nx, Ny, Nz, layers, X, Y, Z, std::move(e), cdt);
}

}  // namespace

TEST(FullVectorGrid, FactorsTablesAndMarking)
{
    double cdt = 0;
    TFullGrid g = Box(8, 9, 10, 0.1, 1.0, {{{2, 3}, {0, 2}, {3, 0}}}, cdt);
    for (int a = 0; a < 3; ++a)
        for (int i = 0; i < g.N(a); ++i) {
            EXPECT_NEAR(g.Factor(a, 0)[i], cdt / 0.1, 1e-12);
            EXPECT_NEAR(g.Factor(a, 1)[i], cdt / 0.1, 1e-12);
        }
    // Inside a layer rows 4 - 6 = 2s and row 0 = row 6 * row 2; outside all rows 1.
    for (int a = 0; a < 3; ++a)
        for (int i = 0; i < g.N(a); ++i) {
            const double* T[8];
            for (int r = 0; r < 8; ++r) T[r] = g.Table(a, r);
            EXPECT_NEAR(T[0][i], T[6][i] * T[2][i], 1e-14);
            EXPECT_NEAR(T[1][i], T[7][i] * T[3][i], 1e-14);
            const bool inside = i < g.layers[a][0] || (i >= g.N(a) - g.layers[a][1] - 1 && i <= g.N(a) - 2);
            if (!inside)
                for (int r = 0; r < 8; ++r) EXPECT_EQ(T[r][i], 1.0) << a << " " << i;
            else
                EXPECT_GT(T[5][i] - T[7][i], 0.0);
        }
    // Every node of every UPML box is flagged for its component.
    const int byteOf[6] = {3, 4, 5, 0, 1, 2};
    for (int comp = 0; comp < 6; ++comp)
        for (const TUPMLBox& b : g.boxes[comp])
            for (int i = b.x0; i < b.x1; ++i)
                for (int j = b.y0; j < b.y1; ++j)
                    for (int k = b.z0; k < b.z1; ++k) ASSERT_NE(g.flags.At(i, j, k).Flag[byteOf[comp]], 0);
    // A face without layers still flags its outermost node plane (high y here).
    EXPECT_NE(g.flags.At(4, g.Ny - 1, 5).Flag[0], 0);
    // Release: every array empty.
    TFDTD3DCore::FullDeleteMemory(g);
    EXPECT_TRUE(g.Ex.nodes.empty() && g.Hz.nodes.empty() && g.flags.flags.empty() && g.tables[0].empty());
    for (auto& comp : g.boxes)
        for (auto& b : comp) EXPECT_TRUE(b.aux.empty());
}

TEST(FullVectorGrid, PecCavityKeepsEnergyAndRingsAtTheYeeFrequency)
{
    const int Nx = 9, Ny = 13, Nz = 17;
    const double h = 0.1, eps = 2.25;
    double cdt = 0;
    TFullGrid g = Box(Nx, Ny, Nz, h, eps, {}, cdt);
    const double b = (Ny - 1) * h, c = (Nz - 1) * h;
    // Not a mode: a parabolic bump of Ex (tangential zeros on the walls).
    for (int i = 0; i < Nx - 1; ++i)
        for (int j = 0; j < Ny; ++j)
            for (int k = 0; k < Nz; ++k) {
                const double y = j * h, z = k * h;
                g.Ex(i, j, k) = y * (b - y) * z * (c - z) * (1.0 + 0.3 * y / b);
            }
    const double w0 = Energy(g);
    std::vector<double> probe;
    double wMin = w0, wMax = w0;
    for (int n = 0; n < 5000; ++n) {
        TFDTD3DCore::FullStep(g);
        probe.push_back(g.Ex(Nx / 2, Ny / 3, Nz / 3));
        if (n % 25 == 0) {
            const double w = Energy(g);
            wMin = std::min(wMin, w);
            wMax = std::max(wMax, w);
        }
    }
    EXPECT_LT(wMax / w0, 1.2);
    EXPECT_GT(wMin / w0, 0.8);
    const double k[3] = {0.0, M_PI / b, M_PI / c}, hs[3] = {h, h, h};
    const double expected = YeeOmega(k, hs, cdt, eps);
    const double measured = PeakFrequency(probe, cdt, 0.8 * expected, 1.2 * expected);
    EXPECT_NEAR(measured / expected, 1.0, 0.005);
}

namespace {

// A wave packet of the guide's first mode (Ex ~ sin(pi y / b), uniform in x) running
// toward +z: Ex at t = 0 and Z0*Hy at t = -dt/2 from the carrier's impedance.
void LaunchPacket(TFullGrid& g, double h, double cdt, double z0, double width, double k0, double kz, double amp = 1.0)
{
    const double b = (g.Ny - 1) * h;
    auto envelope = [&](double z) {
        const double u = (z - z0) / width;
        return std::exp(-u * u) * std::cos(kz * (z - z0));
    };
    const double ratio = kz / k0;
    const double vp = k0 / kz;
    for (int i = 0; i < g.Nx - 1; ++i)
        for (int j = 0; j < g.Ny; ++j)
            for (int k = 0; k < g.Nz; ++k) {
                const double mode = std::sin(M_PI * j * h / b);
                g.Ex(i, j, k) = amp * mode * envelope(k * h);
                if (k < g.Nz - 1) g.Hy(i, j, k) = amp * ratio * mode * envelope((k + 0.5) * h + 0.5 * cdt * vp);
            }
}

// Wave number along z that the Yee scheme gives a mode of transverse k_y at omega.
double DiscreteKz(double omega, double ky, double h, double cdt)
{
    const double s = std::sin(0.5 * omega * cdt) / cdt;
    const double t = std::sin(0.5 * ky * h) / h;
    return 2.0 / h * std::asin(h * std::sqrt(s * s - t * t));
}

}  // namespace

TEST(FullVectorGrid, GuidedWavePhaseFollowsTheDiscreteDispersion)
{
    const int Nx = 3, Ny = 30, Nz = 680;
    const double h = 0.05, lambda = 0.8;
    double cdt = 0;
    TFullGrid g = Box(Nx, Ny, Nz, h, 1.0, {}, cdt);
    const double k0 = 2 * M_PI / lambda, ky = M_PI / ((Ny - 1) * h);
    const double kz = DiscreteKz(k0, ky, h, cdt);
    LaunchPacket(g, h, cdt, 10.0, 1.2, k0, kz);
    const int plane1 = 280, plane2 = 360;  // z = 14 and 18 micrometres
    TAccumulator acc[2][4];
    for (auto& side : acc)
        for (auto& a : side)
            a = TAccumulator{1, Nx - 1, Ny - 1, std::vector<std::complex<double>>((Nx - 1) * (Ny - 1))};
    const std::vector<double> omegaDt{k0 * cdt};
    const double vg = kz / k0;
    const int steps = int((24.5 - 10.0) / vg / cdt);
    for (int n = 0; n < steps; ++n) {
        TFDTD3DCore::FullMonitorDFT(g, 1, plane1, n, omegaDt, {&acc[0][0], &acc[0][1], &acc[0][2], &acc[0][3]});
        TFDTD3DCore::FullMonitorDFT(g, 1, plane2, n, omegaDt, {&acc[1][0], &acc[1][1], &acc[1][2], &acc[1][3]});
        TFDTD3DCore::FullStep(g);
    }
    const std::complex<double> e1 = acc[0][2].At(0, 0, Ny / 2), e2 = acc[1][2].At(0, 0, Ny / 2);
    const double dz = (plane2 - plane1) * h;
    // e^{-i omega t} transform of a wave e^{i(omega t - kz z)}: the later plane lags by kz dz.
    double phase = std::arg(e1 / e2);
    const double turns = std::round((kz * dz - phase) / (2 * M_PI));
    phase += 2 * M_PI * turns;
    const double measured = phase / dz;
    EXPECT_NEAR(measured / kz, 1.0, 1e-4);
    // The continuum wave number differs by far more than the tolerance.
    EXPECT_GT(std::fabs(std::sqrt(k0 * k0 - ky * ky) / kz - 1.0), 1e-3);
    // Wave impedance: Z0 Hy / Ex of the transformed mode is kz / k0, lowered by
    // cos(kz h / 2) through the mean of the two H planes around the monitor.
    const std::complex<double> hy = acc[0][1].At(0, 0, Ny / 2);
    EXPECT_NEAR(std::abs(hy / e1) / (kz / k0 * std::cos(0.5 * kz * h)), 1.0, 0.01);
}

TEST(FullVectorGrid, UpmlReflectsLessThanOnePercentAtNormalIncidence)
{
    // The same packet in a short box (PML 10 cells behind the probe) and in a long
    // box: the difference at the probe is what the near PML sends back.
    const int Nx = 5, Ny = 61, nzShort = 120, nzLong = 300;
    const double h = 0.05, lambda = 1.0;
    const TLayerCounts layers{{{0, 0}, {0, 0}, {10, 10}}};
    double cdt = 0;
    TFullGrid shortBox = Box(Nx, Ny, nzShort, h, 1.0, layers, cdt);
    TFullGrid longBox = Box(Nx, Ny, nzLong, h, 1.0, layers, cdt);
    const double k0 = 2 * M_PI / lambda, ky = M_PI / ((Ny - 1) * h);
    const double kz = DiscreteKz(k0, ky, h, cdt);
    LaunchPacket(shortBox, h, cdt, 2.2, 0.8, k0, kz);
    LaunchPacket(longBox, h, cdt, 2.2, 0.8, k0, kz);
    const int probe = 80;  // z = 4 micrometres, 1.4 micrometres before the short box's PML
    double incident = 0.0, reflected = 0.0;
    const int steps = int(6.5 / cdt);  // the long box's far PML answers only after that
    for (int n = 0; n < steps; ++n) {
        TFDTD3DCore::FullStep(shortBox);
        TFDTD3DCore::FullStep(longBox);
        const double a = shortBox.Ex(Nx / 2, Ny / 2, probe), b = longBox.Ex(Nx / 2, Ny / 2, probe);
        incident = std::max(incident, std::fabs(b));
        reflected = std::max(reflected, std::fabs(a - b));
    }
    ASSERT_GT(incident, 0.5);
    EXPECT_LT(reflected / incident, 1e-2);
    // After the packet is gone the short box holds almost nothing.
    for (int n = 0; n < 600; ++n) TFDTD3DCore::FullStep(shortBox);
    double rest = 0.0;
    for (const CNode& e : shortBox.Ex.nodes) rest = std::max(rest, std::fabs(e.Value));
    EXPECT_LT(rest, 1e-2);
}

TEST(FullVectorGrid, ThreadCountDoesNotChangeABit)
{
    const TLayerCounts layers{{{3, 4}, {4, 3}, {5, 2}}};
    double cdt = 0;
    auto run = [&](int threads) {
        // Large enough (54 thousand cells) that the step really runs three
        // threads: smaller grids keep to fewer.
        TFullGrid g = Box(43, 39, 35, 0.07, 1.0, layers, cdt);
        for (std::size_t c = 0; c < g.eps.size(); ++c) g.eps[c] = 1.0 + 0.5 * double(c % 7);
        for (int i = 0; i < g.Nx - 1; ++i)
            for (int j = 1; j < g.Ny - 1; ++j)
                for (int k = 1; k < g.Nz - 1; ++k) g.Ex(i, j, k) = std::sin(0.3 * i + 0.7 * j - 0.2 * k);
        const int saved = omp_get_max_threads();
        omp_set_num_threads(threads);
        for (int n = 0; n < 12; ++n) TFDTD3DCore::FullStep(g);
        omp_set_num_threads(saved);
        return g;
    };
    const TFullGrid one = run(1), many = run(2), odd = run(3);
    for (const TFullGrid* other : {&many, &odd}) {
        const TNodeArray* a[6] = {&one.Ex, &one.Ey, &one.Ez, &one.Hx, &one.Hy, &one.Hz};
        const TNodeArray* b[6] = {&other->Ex, &other->Ey, &other->Ez, &other->Hx, &other->Hy, &other->Hz};
        for (int c = 0; c < 6; ++c)
            EXPECT_EQ(0, std::memcmp(a[c]->nodes.data(), b[c]->nodes.data(), a[c]->nodes.size() * sizeof(CNode)));
    }
}

namespace {

// The Yee update of a grid without layers as plain loops over the whole grid: all H
// from the old E, then all E from the new H, with the sweep's operations per node.
void PlainYeeStep(TFullGrid& g)
{
    const int Nx = g.Nx, Ny = g.Ny, Nz = g.Nz;
    const double *fx0 = g.Factor(0, 0), *fy0 = g.Factor(1, 0), *fz0 = g.Factor(2, 0);
    const double *fx1 = g.Factor(0, 1), *fy1 = g.Factor(1, 1), *fz1 = g.Factor(2, 1);
    for (int i = 0; i < Nx; ++i)
        for (int j = 0; j < Ny; ++j)
            for (int k = 0; k < Nz; ++k) {
                if (i >= 1 && i < Nx - 1 && j < Ny - 1 && k < Nz - 1)
                    g.Hx(i, j, k) +=
                        fz1[k] * (g.Ey(i, j, k + 1) - g.Ey(i, j, k)) - fy1[j] * (g.Ez(i, j + 1, k) - g.Ez(i, j, k));
                if (i < Nx - 1 && j >= 1 && j < Ny - 1 && k < Nz - 1)
                    g.Hy(i, j, k) +=
                        fx1[i] * (g.Ez(i + 1, j, k) - g.Ez(i, j, k)) - fz1[k] * (g.Ex(i, j, k + 1) - g.Ex(i, j, k));
                if (i < Nx - 1 && j < Ny - 1 && k >= 1 && k < Nz - 1)
                    g.Hz(i, j, k) +=
                        fy1[j] * (g.Ex(i, j + 1, k) - g.Ex(i, j, k)) - fx1[i] * (g.Ey(i + 1, j, k) - g.Ey(i, j, k));
            }
    // Mean of eps over the four cells around an edge, in the sweep's order.
    auto mean = [&](int i0, int j0, int k0, int i1, int j1, int k1, int i2, int j2, int k2, int i3, int j3, int k3) {
        return 0.25 * (g.Eps(i0, j0, k0) + g.Eps(i1, j1, k1) + g.Eps(i2, j2, k2) + g.Eps(i3, j3, k3));
    };
    for (int i = 0; i < Nx; ++i)
        for (int j = 0; j < Ny; ++j)
            for (int k = 0; k < Nz; ++k) {
                if (i < Nx - 1 && j >= 1 && j < Ny - 1 && k >= 1 && k < Nz - 1)
                    g.Ex(i, j, k) +=
                        (fy0[j] * (g.Hz(i, j, k) - g.Hz(i, j - 1, k)) - fz0[k] * (g.Hy(i, j, k) - g.Hy(i, j, k - 1))) /
                        mean(i, j, k, i, j - 1, k - 1, i, j - 1, k, i, j, k - 1);
                if (i >= 1 && i < Nx - 1 && j < Ny - 1 && k >= 1 && k < Nz - 1)
                    g.Ey(i, j, k) +=
                        (fz0[k] * (g.Hx(i, j, k) - g.Hx(i, j, k - 1)) - fx0[i] * (g.Hz(i, j, k) - g.Hz(i - 1, j, k))) /
                        mean(i, j, k, i - 1, j, k - 1, i - 1, j, k, i, j, k - 1);
                if (i >= 1 && i < Nx - 1 && j >= 1 && j < Ny - 1 && k < Nz - 1)
                    g.Ez(i, j, k) +=
                        (fx0[i] * (g.Hy(i, j, k) - g.Hy(i - 1, j, k)) - fy0[j] * (g.Hx(i, j, k) - g.Hx(i, j - 1, k))) /
                        mean(i, j, k, i - 1, j - 1, k, i - 1, j, k, i, j - 1, k);
            }
}

}  // namespace

// Long rows and many of them: the sweep splits each thread's planes into several
// bands of rows (and three threads share the planes). A band that read rows of its
// neighbour before or after their update would differ from the plain loops.
TEST(FullVectorGrid, BandedThreadedSweepEqualsThePlainYeeUpdate)
{
    double cdt = 0;
    auto start = [&] {
        TFullGrid g = Box(8, 120, 301, 0.05, 1.0, {}, cdt);
        for (std::size_t c = 0; c < g.eps.size(); ++c) g.eps[c] = 1.0 + 0.25 * double(c % 11);
        for (int i = 0; i < g.Nx - 1; ++i)
            for (int j = 1; j < g.Ny - 1; ++j)
                for (int k = 1; k < g.Nz - 1; ++k) {
                    g.Ex(i, j, k) = std::sin(0.3 * i + 0.11 * j - 0.05 * k);
                    g.Hz(i, j, k) = std::cos(0.2 * i - 0.07 * j + 0.03 * k);
                }
        return g;
    };
    TFullGrid swept = start(), plain = start();
    const int saved = omp_get_max_threads();
    omp_set_num_threads(3);
    for (int n = 0; n < 4; ++n) {
        TFDTD3DCore::FullStep(swept);
        PlainYeeStep(plain);
    }
    omp_set_num_threads(saved);
    const TNodeArray* a[6] = {&swept.Ex, &swept.Ey, &swept.Ez, &swept.Hx, &swept.Hy, &swept.Hz};
    const TNodeArray* b[6] = {&plain.Ex, &plain.Ey, &plain.Ez, &plain.Hx, &plain.Hy, &plain.Hz};
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ(0, std::memcmp(a[c]->nodes.data(), b[c]->nodes.data(), a[c]->nodes.size() * sizeof(CNode)))
            << "component " << c;
}

namespace {

// The whole step with UPML as plain loops over every node: all H from the old E, then
// all E from the new H. A node outside its component's interior on any axis takes the
// layer update with an auxiliary value of its own (aux, one array per component like
// the field's); its factors come from the table rows of the axis after its own (decay
// of the auxiliary value), the one after that (decay of the field) and its own
// (combination of the two).
void PlainUpmlStep(TFullGrid& g, std::array<std::vector<double>, 6>& aux)
{
    const int N[3] = {g.Nx, g.Ny, g.Nz};
    static const int start[6][3] = {{0, 1, 1}, {1, 0, 1}, {1, 1, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    TNodeArray* field[6] = {&g.Ex, &g.Ey, &g.Ez, &g.Hx, &g.Hy, &g.Hz};
    const double* f0[3] = {g.Factor(0, 0), g.Factor(1, 0), g.Factor(2, 0)};
    const double* f1[3] = {g.Factor(0, 1), g.Factor(1, 1), g.Factor(2, 1)};
    auto curl = [&](int c, int i, int j, int k) {
        switch (c) {
        case 3: return f1[2][k] * (g.Ey(i, j, k + 1) - g.Ey(i, j, k)) - f1[1][j] * (g.Ez(i, j + 1, k) - g.Ez(i, j, k));
        case 4: return f1[0][i] * (g.Ez(i + 1, j, k) - g.Ez(i, j, k)) - f1[2][k] * (g.Ex(i, j, k + 1) - g.Ex(i, j, k));
        case 5: return f1[1][j] * (g.Ex(i, j + 1, k) - g.Ex(i, j, k)) - f1[0][i] * (g.Ey(i + 1, j, k) - g.Ey(i, j, k));
        case 0: return f0[1][j] * (g.Hz(i, j, k) - g.Hz(i, j - 1, k)) - f0[2][k] * (g.Hy(i, j, k) - g.Hy(i, j, k - 1));
        case 1: return f0[2][k] * (g.Hx(i, j, k) - g.Hx(i, j, k - 1)) - f0[0][i] * (g.Hz(i, j, k) - g.Hz(i - 1, j, k));
        default: return f0[0][i] * (g.Hy(i, j, k) - g.Hy(i - 1, j, k)) - f0[1][j] * (g.Hx(i, j, k) - g.Hx(i, j - 1, k));
        }
    };
    auto edge = [&](int c, int i, int j, int k) {
        switch (c) {
        case 0: return 0.25 * (g.Eps(i, j, k) + g.Eps(i, j - 1, k - 1) + g.Eps(i, j - 1, k) + g.Eps(i, j, k - 1));
        case 1: return 0.25 * (g.Eps(i, j, k) + g.Eps(i - 1, j, k - 1) + g.Eps(i - 1, j, k) + g.Eps(i, j, k - 1));
        default: return 0.25 * (g.Eps(i, j, k) + g.Eps(i - 1, j - 1, k) + g.Eps(i - 1, j, k) + g.Eps(i, j - 1, k));
        }
    };
    for (int c : {3, 4, 5, 0, 1, 2}) {
        TNodeArray& f = *field[c];
        const bool electric = c < 3;
        const int axis = c % 3;
        const int decayRow = electric ? 0 : 1, mixRow = electric ? 5 : 4;
        for (int i = start[c][0]; i < N[0] - 1; ++i)
            for (int j = start[c][1]; j < N[1] - 1; ++j)
                for (int k = start[c][2]; k < N[2] - 1; ++k) {
                    const int at[3] = {i, j, k};
                    bool layer = false;
                    for (int a = 0; a < 3; ++a)
                        layer = layer || at[a] < g.layers[a][0] + start[c][a] || at[a] >= N[a] - g.layers[a][1] - 1;
                    const double q = curl(c, i, j, k);
                    double& value = f(i, j, k);
                    if (!layer) {
                        value = electric ? value + q / edge(c, i, j, k) : value + q;
                        continue;
                    }
                    auto factor = [&](int role, int row) {
                        const int a = (axis + 1 + role) % 3;
                        return g.Table(a, row)[at[a]];
                    };
                    double& a = aux[c][f.Index(i, j, k)];
                    const double a1 = factor(0, decayRow) * a + factor(0, decayRow + 2) * q;
                    const double mix = factor(2, mixRow) * a1 - factor(2, mixRow + 2) * a;
                    value = electric ? factor(1, decayRow) * value + factor(1, decayRow + 2) * mix / edge(c, i, j, k)
                                     : factor(1, decayRow) * value + factor(1, decayRow + 2) * mix;
                    a = a1;
                }
    }
}

}  // namespace

// Layers of 1 to 7 cells on the faces (rows whose layer segments are shorter than, equal
// to and longer than the sweep's groups of four nodes, with and without a remainder),
// different spacings along the three axes and a varying eps: the threaded sweep with
// UPML equals the plain loops of the update bit for bit, on each thread count.
TEST(FullVectorGrid, SweepWithLayersEqualsThePlainUpmlUpdate)
{
    const TLayerCounts cases[] = {{{{2, 3}, {3, 1}, {5, 6}}}, {{{1, 4}, {7, 2}, {4, 7}}}, {{{0, 3}, {0, 0}, {1, 3}}}};
    for (const TLayerCounts& layers : cases)
        for (int threads : {1, 3}) {
            auto start = [&] {
                // 60 thousand cells: enough that the sweep really runs three threads.
                const auto X = Uniform(41, 0.05), Y = Uniform(35, 0.04), Z = Uniform(45, 0.03);
                const double cdt = TFDTD3DCore::CourantTimeStep(X, Y, Z);
                std::vector<double> eps(std::size_t(40) * 34 * 44);
                for (std::size_t c = 0; c < eps.size(); ++c) eps[c] = 1.0 + 0.3 * double(c % 13);
                TFullGrid g = TFDTD3DCore::FullBuildGrid(41, 35, 45, layers, X, Y, Z, std::move(eps), cdt);
                for (TNodeArray* a : {&g.Ex, &g.Ey, &g.Ez, &g.Hx, &g.Hy, &g.Hz})
                    for (std::size_t n = 0; n < a->nodes.size(); ++n)
                        a->nodes[n].Value = std::sin(0.37 * double(n) + a->type);
                return g;
            };
            TFullGrid swept = start(), plain = start();
            std::array<std::vector<double>, 6> aux;
            const TNodeArray* arrays[6] = {&plain.Ex, &plain.Ey, &plain.Ez, &plain.Hx, &plain.Hy, &plain.Hz};
            for (int c = 0; c < 6; ++c) aux[c].assign(arrays[c]->nodes.size(), 0.0);
            const int saved = omp_get_max_threads();
            omp_set_num_threads(threads);
            for (int n = 0; n < 5; ++n) {
                TFDTD3DCore::FullStep(swept);
                PlainUpmlStep(plain, aux);
            }
            omp_set_num_threads(saved);
            const TNodeArray* a[6] = {&swept.Ex, &swept.Ey, &swept.Ez, &swept.Hx, &swept.Hy, &swept.Hz};
            for (int c = 0; c < 6; ++c)
                EXPECT_EQ(0,
                          std::memcmp(a[c]->nodes.data(), arrays[c]->nodes.data(), a[c]->nodes.size() * sizeof(CNode)))
                    << "component " << c << ", layers z " << layers[2][0] << "/" << layers[2][1] << ", threads "
                    << threads;
        }
}

// Two steps in one pass over the grid against single steps, bit for bit, fields and
// the layers' auxiliary values: an odd count (two passes and a single step), blocks of
// many planes on 1 to 3 threads, long rows that the pass splits into several bands
// (the second step one row behind the first), and a grid only 7 planes deep on 6
// threads, where the blocks are one or two planes and every plane is an edge of its
// block.
TEST(FullVectorGrid, TwoStepPassEqualsSingleSteps)
{
    struct Case {
        int Nx, Ny, Nz;
        TLayerCounts layers;
        int threads;
    };
    const Case cases[] = {{41, 35, 45, {{{3, 4}, {4, 3}, {5, 6}}}, 1},
                          {41, 35, 45, {{{3, 4}, {4, 3}, {5, 6}}}, 2},
                          {41, 35, 45, {{{0, 2}, {1, 0}, {7, 2}}}, 3},
                          {12, 60, 301, {{{2, 2}, {3, 2}, {9, 10}}}, 2},
                          {8, 120, 121, {{{1, 2}, {3, 3}, {5, 4}}}, 6}};
    for (const Case& c : cases) {
        auto start = [&] {
            const auto X = Uniform(c.Nx, 0.05), Y = Uniform(c.Ny, 0.04), Z = Uniform(c.Nz, 0.03);
            const double cdt = TFDTD3DCore::CourantTimeStep(X, Y, Z);
            std::vector<double> eps(std::size_t(c.Nx - 1) * (c.Ny - 1) * (c.Nz - 1));
            for (std::size_t n = 0; n < eps.size(); ++n) eps[n] = 1.0 + 0.3 * double(n % 13);
            TFullGrid g = TFDTD3DCore::FullBuildGrid(c.Nx, c.Ny, c.Nz, c.layers, X, Y, Z, std::move(eps), cdt);
            for (TNodeArray* a : {&g.Ex, &g.Ey, &g.Ez, &g.Hx, &g.Hy, &g.Hz})
                for (std::size_t n = 0; n < a->nodes.size(); ++n)
                    a->nodes[n].Value = std::cos(0.23 * double(n) - a->type);
            return g;
        };
        TFullGrid single = start(), paired = start();
        const int saved = omp_get_max_threads();
        omp_set_num_threads(c.threads);
        for (int n = 0; n < 5; ++n) TFDTD3DCore::FullStep(single);
        TFDTD3DCore::FullSteps(paired, 5);
        omp_set_num_threads(saved);
        const TNodeArray* a[6] = {&single.Ex, &single.Ey, &single.Ez, &single.Hx, &single.Hy, &single.Hz};
        const TNodeArray* b[6] = {&paired.Ex, &paired.Ey, &paired.Ez, &paired.Hx, &paired.Hy, &paired.Hz};
        for (int comp = 0; comp < 6; ++comp)
            EXPECT_EQ(0,
                      std::memcmp(a[comp]->nodes.data(), b[comp]->nodes.data(), a[comp]->nodes.size() * sizeof(CNode)))
                << "component " << comp << ", grid " << c.Nx << " x " << c.Ny << " x " << c.Nz << ", threads "
                << c.threads;
        for (int comp = 0; comp < 6; ++comp)
            for (int slab = 0; slab < 6; ++slab)
                EXPECT_EQ(single.boxes[comp][slab].aux, paired.boxes[comp][slab].aux)
                    << "component " << comp << ", slab " << slab << ", threads " << c.threads;
    }
}

// Work between the two steps of a pass (a source's injection) made plane by plane
// gives the bits of single steps with that work on the whole grid between them: E
// added on a z plane and on a y row after the first step, H added next to them before
// the second, on row bands and on blocks of one or two planes.
TEST(FullVectorGrid, TwoStepPassWithWorkBetweenEqualsSingleSteps)
{
    struct Case {
        int Nx, Ny, Nz, threads;
    };
    for (const Case& c : {Case{12, 60, 301, 2}, Case{8, 120, 121, 6}}) {
        auto start = [&] {
            const auto X = Uniform(c.Nx, 0.05), Y = Uniform(c.Ny, 0.04), Z = Uniform(c.Nz, 0.03);
            const double cdt = TFDTD3DCore::CourantTimeStep(X, Y, Z);
            std::vector<double> eps(std::size_t(c.Nx - 1) * (c.Ny - 1) * (c.Nz - 1), 2.25);
            const TLayerCounts layers{{{1, 2}, {3, 3}, {5, 4}}};
            TFullGrid g = TFDTD3DCore::FullBuildGrid(c.Nx, c.Ny, c.Nz, layers, X, Y, Z, std::move(eps), cdt);
            for (std::size_t n = 0; n < g.Hz.nodes.size(); ++n) g.Hz.nodes[n].Value = std::sin(0.11 * double(n));
            return g;
        };
        const int zPlane = c.Nz / 2, yRow = c.Ny / 3;
        // kind 0: E of a z plane and of a y row; kind 1: H beside them.
        auto work = [&](TFullGrid& g, int kind, int i, int j0, int j1) {
            j1 = std::min(j1, g.Ny - 1);
            for (int j = j0; j < j1; ++j) {
                if (kind == 0)
                    g.Ex(i, j, zPlane) += 1e-3 * (i + 2 * j);
                else
                    g.Hy(i, j, zPlane - 1) -= 2e-3 * (i - j);
            }
            if (yRow >= j0 && yRow < j1)
                for (int k = 0; k < g.Nz - 1; ++k) {
                    if (kind == 0)
                        g.Ez(i, yRow, k) += 1e-3 * (k - i);
                    else
                        g.Hz(i, yRow - 1, k) += 3e-3 * (i + k);
                }
        };
        TFullGrid single = start(), paired = start();
        const int saved = omp_get_max_threads();
        omp_set_num_threads(c.threads);
        for (int pass = 0; pass < 2; ++pass) {
            TFDTD3DCore::FullStep(single);
            for (int kind = 0; kind < 2; ++kind)
                for (int i = 0; i < single.Nx - 1; ++i) work(single, kind, i, 0, 1 << 30);
            TFDTD3DCore::FullStep(single);
            TFDTD3DCore::FullStepPair(paired, [&](int kind, int i, int j0, int j1) { work(paired, kind, i, j0, j1); });
        }
        omp_set_num_threads(saved);
        const TNodeArray* a[6] = {&single.Ex, &single.Ey, &single.Ez, &single.Hx, &single.Hy, &single.Hz};
        const TNodeArray* b[6] = {&paired.Ex, &paired.Ey, &paired.Ez, &paired.Hx, &paired.Hy, &paired.Hz};
        for (int comp = 0; comp < 6; ++comp)
            EXPECT_EQ(0,
                      std::memcmp(a[comp]->nodes.data(), b[comp]->nodes.data(), a[comp]->nodes.size() * sizeof(CNode)))
                << "component " << comp << ", grid " << c.Nx << " x " << c.Ny << " x " << c.Nz;
    }
}
