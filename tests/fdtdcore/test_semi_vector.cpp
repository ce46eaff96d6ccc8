// Semi-vector scheme: coefficients, envelopes and the ZORIV step against the
// full-vector grid on a layered PEC cavity; PML absorption; thread independence; the
// step against a plain cell-by-cell statement of the scheme.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <omp.h>
#include <random>
#include <set>
#include <string>

#include "fdtdcore/FDTD3DCore.h"
#include "kernels/zoriv/zoriv.h"
#include "tests/fdtdcore/Fdtd3DTestSupport.h"

using namespace fdtd3dtest;

namespace {

// A semi-vector grid of the engine, stepped by the kernel (levels exchanged after
// each step, as the time loop does).
struct SemiRun : TFDTD3DCore::TSemiGrid {
    SemiRun(int id, int Nx, int Ny, int Nz, const TLayerCounts& layers, const std::vector<double>& X,
            const std::vector<double>& Y, const std::vector<double>& Z, double cdt, const std::vector<double>& eps)
        : TFDTD3DCore::TSemiGrid(TFDTD3DCore::SemiBuildGrid(id, {Nx, Ny, Nz, layers, X, Y, Z, eps}, cdt))
    {
    }
    void Step()
    {
        TFDTD3DCore::SemiStep(*this);
        std::swap(L1, L2);
    }
    // The newest level after Step().
    double& Now(int x, int y, int z) { return field[2 * Index(x, y, z) + L2]; }
};

// The step of docs/kernels.md 8.1 written plainly, one cell or node at a time with
// every case decided on the way: the face values at every node of a slab and the
// split parts of every cell in arrays of its own, the walls by their mirrors. The
// kernel's cell runs must give its bits (the same operations in the same order).
class PlainSemiStep {
public:
    explicit PlainSemiStep(const TFDTD3DCore::TSemiGrid& s)
        : s_(s), field_(s.field), n_{s.Nx - 1, s.Ny - 1, s.Nz - 1}, stride_{1, n_[0], std::ptrdiff_t(n_[0]) * n_[1]}
    {
        const std::size_t cells = std::size_t(n_[0]) * n_[1] * n_[2];
        for (int a = 0; a < 3; ++a) {
            flux_[a].assign((n_[a] + 1) * cells, 1e-20);
            for (auto& level : split_[a]) level.assign(cells, 1e-20);
        }
    }

    const std::vector<double>& Field() const { return field_; }

    void Step(int L1, int L2)
    {
        for (int a = 0; a < 3; ++a) Fluxes(a, L2);
        for (int z = 0; z < n_[2]; ++z)
            for (int y = 0; y < n_[1]; ++y)
                for (int x = 0; x < n_[0]; ++x) Cell({x, y, z}, L1, L2);
    }

private:
    bool Neumann(int a) const { return s_.id == 2 ? a == 0 : a != 0; }
    bool InLayer(int a, int i) const { return i < s_.layers[a][0] || i >= n_[a] - s_.layers[a][1]; }
    const double* Node(int a) const { return (a == 0 ? s_.k.Px : a == 1 ? s_.k.Py : s_.k.Pz).data(); }
    const double* Half(int a) const { return (a == 0 ? s_.k.Hx : a == 1 ? s_.k.Hy : s_.k.Hz).data(); }
    const double* Forward(int a) const { return (a == 0 ? s_.k.Fx : a == 1 ? s_.k.Fy : s_.k.Fz).data(); }
    const double* Backward(int a) const { return (a == 0 ? s_.k.Bx : a == 1 ? s_.k.By : s_.k.Bz).data(); }
    std::ptrdiff_t Cell(const std::array<int, 3>& i) const { return i[0] + stride_[1] * i[1] + stride_[2] * i[2]; }
    // The face value of a node on the line of axis a through cell i.
    double& Flux(int a, int node, std::array<int, 3> i)
    {
        i[a] = 0;
        return flux_[a][std::size_t(node) + std::size_t(n_[a] + 1) * std::size_t(Cell(i))];
    }
    double Psi(std::array<int, 3> i, int a, int at, int L) const
    {
        i[a] = at;
        return field_[2 * Cell(i) + L];
    }

    void Fluxes(int a, int L2)
    {
        const int N = n_[a];
        // The nodes of the layers' cells (a node between two layers that meet once).
        std::set<int> nodes;
        for (int n = 0; n <= N; ++n)
            if ((n < N && InLayer(a, n)) || (n > 0 && InLayer(a, n - 1))) nodes.insert(n);
        for (int node : nodes)
            for (int z = 0; z < (a == 2 ? 1 : n_[2]); ++z)
                for (int y = 0; y < (a == 1 ? 1 : n_[1]); ++y)
                    for (int x = 0; x < (a == 0 ? 1 : n_[0]); ++x) {
                        const std::array<int, 3> i{x, y, z};
                        double hi, lo;
                        if (node == 0) {
                            hi = Psi(i, a, 0, L2);
                            lo = Neumann(a) ? hi : -hi;
                        } else if (node == N) {
                            lo = Psi(i, a, N - 1, L2);
                            hi = Neumann(a) ? lo : -lo;
                        } else {
                            hi = Psi(i, a, node, L2);
                            lo = Psi(i, a, node - 1, L2);
                        }
                        double& w = Flux(a, node, i);
                        w = Node(a)[node] * w + Node(a)[N + 1 + node] * (hi - lo);
                    }
    }

    void Cell(const std::array<int, 3>& i, int L1, int L2)
    {
        const std::ptrdiff_t c = Cell(i);
        const std::vector<double>&V = s_.k.V, &U = s_.k.U, &recip = s_.recip;
        const double psi = field_[2 * c + L2];
        double now = psi, before = field_[2 * c + L1], laplace = 0.0, splitNew = 0.0;
        for (int a = 0; a < 3; ++a) {
            const int at = i[a], N = n_[a];
            const std::ptrdiff_t s = stride_[a];
            // Material of the forward and backward faces, neighbour scaling of the X form.
            double wf = recip[c], wb = recip[c], uf = 1.0, ub = 1.0;
            if (s_.id == 2 && a == 0) {
                wf = V[c], wb = at > 0 ? V[c - s] : V[c], uf = U[c], ub = at > 0 ? 1.0 / U[c - s] : 1.0;
            } else if (s_.id == 4 && a > 0) {
                const std::vector<double>& m = a == 1 ? V : U;
                wf = m[c], wb = at > 0 ? m[c - s] : m[c];
            }
            if (InLayer(a, at)) {
                const double part =
                    Half(a)[at] * split_[a][L2][c] + Half(a)[N + at] * wf * (Flux(a, at + 1, i) - Flux(a, at, i));
                now -= split_[a][L2][c];
                before -= split_[a][L1][c];
                split_[a][L1][c] = part;
                splitNew += part;
                continue;
            }
            const double fwd = at + 1 < N ? field_[2 * (c + s) + L2] * uf - psi : (Neumann(a) ? 0.0 : -2.0 * psi);
            const double bwd = at > 0 ? psi - field_[2 * (c - s) + L2] * ub : (Neumann(a) ? 0.0 : 2.0 * psi);
            laplace += wf * Forward(a)[at] * fwd - wb * Backward(a)[at] * bwd;
        }
        field_[2 * c + L1] = 2.0 * now - before + laplace + splitNew;
    }

    const TFDTD3DCore::TSemiGrid& s_;
    std::vector<double> field_;
    std::array<int, 3> n_;
    std::array<std::ptrdiff_t, 3> stride_;
    std::vector<double> flux_[3];
    std::array<std::vector<double>, 2> split_[3];
};

}  // namespace

TEST(SemiVectorScheme, CoefficientsOnAUniformMesh)
{
    const int N = 12;
    const double h = 0.1;
    const auto X = Uniform(N, h), Y = Uniform(N, h), Z = Uniform(N, h);
    const double cdt = TFDTD3DCore::CourantTimeStep(X, Y, Z);
    std::vector<double> eps(std::size_t(N - 1) * (N - 1) * (N - 1), 2.25);
    TSemiCoefficients x, y;
    const TLayerCounts layers{{{3, 0}, {2, 2}, {0, 4}}};
    TFDTD3DCore::SemiFDTDFactor(2, N, N, N, layers, X, Y, Z, cdt, eps, x);
    TFDTD3DCore::SemiFDTDFactor(4, N, N, N, layers, X, Y, Z, cdt, eps, y);
    const double f = (cdt / h) * (cdt / h);
    for (int i = 0; i < N - 1; ++i) {
        EXPECT_NEAR(x.Fx[i], f, 1e-14);
        EXPECT_NEAR(x.Bz[i], f, 1e-14);
    }
    for (std::size_t c = 0; c < eps.size(); ++c) {
        EXPECT_NEAR(x.V[c], 1 / 2.25, 1e-15);
        EXPECT_EQ(x.U[c], 1.0);
        EXPECT_NEAR(y.V[c], 1 / 2.25, 1e-15);
        EXPECT_NEAR(y.U[c], 1 / 2.25, 1e-15);
    }
    // A face without layers keeps 1.0 (gain included); the inner-edge node of a face
    // gets decay 1 and gain h; the layer decays toward the wall.
    const double hx = cdt / h;
    EXPECT_EQ(x.Px[N - 1], 1.0);
    EXPECT_EQ(x.Px[N + N - 1], 1.0);
    EXPECT_EQ(x.Px[3], 1.0);
    EXPECT_NEAR(x.Px[N + 3], hx, 1e-15);
    EXPECT_LT(x.Px[0], x.Px[2]);
    EXPECT_EQ(x.Pz[0], 1.0);
    EXPECT_NEAR(x.Pz[N + N - 5], hx, 1e-15);
    EXPECT_LT(x.Hz[N - 2], 1.0);
}

TEST(SemiVectorScheme, EnvelopesAndPulseParameters)
{
    double e1, e2;
    TFDTD3DCore::SemiSourceTimeFunction(e1, e2, 3.0, 3.0, 0.5, 2);
    EXPECT_EQ(e1, 1.0);
    TFDTD3DCore::SemiSourceTimeFunction(e1, e2, 0.4, 3.0, 0.5, 2);
    EXPECT_EQ(e2, 0.0);
    TFDTD3DCore::SemiSourceTimeFunction(e1, e2, 0.0, 2.0, 0.5, 1);
    EXPECT_NEAR(e1, std::exp(-9.0), 1e-15);
    TFDTD3DCore::SemiSourceTimeFunction(e1, e2, 6.5, 2.0, 0.5, 1);
    EXPECT_NEAR(e2, 1.0, 1e-15);
    EXPECT_EQ(TFDTD3DCore::FullSourceTimeFunction(2, 0.0, 3.0, 3.0), 1.0);
    EXPECT_EQ(TFDTD3DCore::FullSourceTimeFunction(1, 4.0, 3.0, 4.0), 1.0);
    // A descending sweep gets the same positive width as the ascending one.
    const auto up = TFDTD3DCore::SourcePulseParameters(true, {1.2, 1.5, 1.8});
    const auto down = TFDTD3DCore::SourcePulseParameters(true, {1.8, 1.5, 1.2});
    EXPECT_GT(down.width, 0.0);
    EXPECT_NEAR(down.width, up.width, 1e-12);
    EXPECT_NEAR(up.width, 1.2 * 1.8 / 0.6, 1e-9 * up.width);
    EXPECT_EQ(up.delay, 2.0 * up.width);
    EXPECT_EQ(TFDTD3DCore::SourcePulseParameters(false, {1.5, 1.6}).kind, 2);
}

TEST(SemiVectorScheme, ScheduleConversionsAreRangeChecked)
{
    const auto s = TFDTD3DCore::TimeSchedule(10.0, 0.01, 1.55, 0.02);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->displaySteps, 2);   // at most one step per frame: 2
    EXPECT_EQ(s->sampleSpacing, 1);  // never beyond D - 1
    EXPECT_EQ(s->stepCount, 500);
    EXPECT_EQ(TFDTD3DCore::TimeSchedule(0.01, 1.0, 1.55, 0.02)->stepCount, 0);
    // Counts that do not fit an int, and unusable inputs, give no schedule.
    EXPECT_FALSE(TFDTD3DCore::TimeSchedule(1e12, 1.0, 1.55, 1e-3));
    EXPECT_FALSE(TFDTD3DCore::TimeSchedule(10.0, 1e300, 1.55, 0.02));
    EXPECT_FALSE(TFDTD3DCore::TimeSchedule(10.0, 1.0, 1.55, std::nan("")));
    EXPECT_FALSE(TFDTD3DCore::TimeSchedule(10.0, 1.0, 1.55, 0.0));
    EXPECT_FALSE(TFDTD3DCore::CheckedTrunc(3e9));
    EXPECT_EQ(*TFDTD3DCore::CheckedTrunc(-2.7), -2);
}

TEST(SemiVectorScheme, TwoSampleAmplitudeAndPhase)
{
    const double delta = 0.3, psi = 0.4;
    // a sin(phi) at the second sample, a sin(phi - delta) at the first.
    const double a = 1.7, phi = 2.1;
    double p[3] = {a * std::sin(phi - delta), 0.0, -0.5};
    double q[3] = {a * std::sin(phi), 0.0, 0.0};
    double* P[1] = {p};
    double* Q[1] = {q};
    TFDTD3DCore::CalAmplitudePhase(P, Q, delta, psi, 0, 0, 0, 2);
    EXPECT_NEAR(p[0], a, 1e-12);
    EXPECT_NEAR(q[0], phi - psi, 1e-12);
    EXPECT_EQ(p[1], 0.0);  // both zero: amplitude 0, phase -psi
    EXPECT_NEAR(q[1], -psi, 1e-15);
    // Second sample on a carrier zero: amplitude from the first sample.
    EXPECT_NEAR(p[2], 0.5 / std::sin(delta), 1e-12);
    EXPECT_TRUE(std::fabs(q[2]) <= M_PI);
}

TEST(SemiVectorScheme, LayeredCavityMatchesTheFullVectorFrequency)
{
    // Layers stacked along y, E along x: the TE mode Ex(y, z), uniform along x, is a
    // field of both schemes. Same cells, same PEC walls, same initial Ex.
    const int Nx = 5, Ny = 25, Nz = 21;
    const double h = 0.05;
    const auto X = Uniform(Nx, h), Y = Uniform(Ny, h), Z = Uniform(Nz, h);
    const double cdt = TFDTD3DCore::CourantTimeStep(X, Y, Z);
    std::vector<double> eps(std::size_t(Nx - 1) * (Ny - 1) * (Nz - 1));
    for (int x = 0; x < Nx - 1; ++x)
        for (int y = 0; y < Ny - 1; ++y)
            for (int z = 0; z < Nz - 1; ++z) eps[(std::size_t(x) * (Ny - 1) + y) * (Nz - 1) + z] = y < 9 ? 6.0 : 1.5;
    TFullGrid full = TFDTD3DCore::FullBuildGrid(Nx, Ny, Nz, {}, X, Y, Z, eps, cdt);
    SemiRun semi(2, Nx, Ny, Nz, {}, X, Y, Z, cdt, eps);
    const double b = (Ny - 1) * h, c = (Nz - 1) * h;
    auto start = [&](double y, double z) { return std::sin(M_PI * y / b) * std::sin(M_PI * z / c); };
    for (int i = 0; i < Nx - 1; ++i)
        for (int j = 0; j < Ny; ++j)
            for (int k = 0; k < Nz; ++k) full.Ex(i, j, k) = start(j * h, k * h);
    for (int x = 0; x < Nx - 1; ++x)
        for (int y = 0; y < Ny - 1; ++y)
            for (int z = 0; z < Nz - 1; ++z)
                for (int L = 0; L < 2; ++L)
                    semi.field[2 * semi.Index(x, y, z) + L] = start((y + 0.5) * h, (z + 0.5) * h);
    std::vector<double> probeFull, probeSemi;
    for (int n = 0; n < 3000; ++n) {
        TFDTD3DCore::FullStep(full);
        semi.Step();
        probeFull.push_back(full.Ex(2, 6, 10));
        probeSemi.push_back(semi.Now(2, 6, 10));
    }
    // Bracket: between the cavity filled with the low and with the high index.
    const double kt = std::hypot(M_PI / b, M_PI / c);
    const double lo = kt / std::sqrt(6.0), hi = kt / std::sqrt(1.5);
    const double wFull = PeakFrequency(probeFull, cdt, lo, hi);
    const double wSemi = PeakFrequency(probeSemi, cdt, lo, hi);
    EXPECT_NEAR(wSemi / wFull, 1.0, 0.01);
    EXPECT_GT(wFull, 1.05 * lo);
    EXPECT_LT(wFull, 0.95 * hi);
}

TEST(SemiVectorScheme, GradedPmlAbsorbsAPulseAndStepsAreThreadIndependent)
{
    const int N = 31;
    const double h = 0.05;
    const auto X = Uniform(N, h), Y = Uniform(N, h), Z = Uniform(N, h);
    const double cdt = TFDTD3DCore::CourantTimeStep(X, Y, Z);
    std::vector<double> eps(std::size_t(N - 1) * (N - 1) * (N - 1), 2.0);
    const TLayerCounts layers{{{8, 8}, {8, 8}, {8, 8}}};
    auto run = [&](int id, int threads, int steps, double* peakOut) {
        SemiRun s(id, N, N, N, layers, X, Y, Z, cdt, eps);
        for (int x = 0; x < N - 1; ++x)
            for (int y = 0; y < N - 1; ++y)
                for (int z = 0; z < N - 1; ++z) {
                    const double r2 = (x - 15.0) * (x - 15.0) + (y - 14.5) * (y - 14.5) + (z - 15.2) * (z - 15.2);
                    for (int L = 0; L < 2; ++L) s.field[2 * s.Index(x, y, z) + L] = std::exp(-r2 / 4.0);
                }
        const int saved = omp_get_max_threads();
        omp_set_num_threads(threads);
        double peak = 0.0;
        for (int n = 0; n < steps; ++n) s.Step();
        omp_set_num_threads(saved);
        for (std::size_t c = 0; c < s.field.size(); ++c) peak = std::max(peak, std::fabs(s.field[c]));
        if (peakOut) *peakOut = peak;
        return s.field;
    };
    for (int id : {2, 4}) {
        double late = 0.0;
        run(id, 2, 900, &late);
        EXPECT_LT(late, 2e-3) << "code " << id;  // started at 1
        const auto one = run(id, 1, 30, nullptr), three = run(id, 3, 30, nullptr);
        EXPECT_EQ(0, std::memcmp(one.data(), three.data(), one.size() * sizeof(double))) << "code " << id;
    }
}

namespace {

// Grids of the bit-for-bit tests: layers of unequal depth on every face, faces without
// layers (outer walls next to layers of the other axes), x layers that leave no cells
// between them, z layers that the threads' blocks of planes cut.
struct SchemeCase {
    int id, N[3];
    TLayerCounts layers;
};
const SchemeCase kSchemeCases[] = {
    {2, {36, 31, 29}, {{{3, 4}, {2, 5}, {4, 3}}}},   {4, {36, 31, 29}, {{{3, 4}, {2, 5}, {4, 3}}}},
    {2, {31, 12, 14}, {{{6, 6}, {0, 0}, {0, 0}}}},   {4, {37, 10, 11}, {{{0, 5}, {3, 0}, {0, 2}}}},
    {2, {9, 13, 11}, {{{4, 4}, {2, 2}, {1, 1}}}},    {4, {4, 5, 6}, {{{1, 0}, {1, 1}, {0, 1}}}},
    {4, {32, 28, 33}, {{{2, 2}, {2, 2}, {14, 14}}}},
};

// A case's graded mesh, scattered permittivity and scattered starting field.
struct SchemeGrid {
    const SchemeCase& k;
    std::vector<double> axis[3], eps, start;
    double cdt = 0.0;

    explicit SchemeGrid(const SchemeCase& c) : k(c)
    {
        std::mt19937 rng(k.N[0] * 131 + k.id);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        for (int a = 0; a < 3; ++a) {
            axis[a].assign(k.N[a], 0.0);
            for (int i = 1; i < k.N[a]; ++i) axis[a][i] = axis[a][i - 1] + 0.03 * (0.7 + 0.6 * unit(rng));
        }
        eps.resize(std::size_t(k.N[0] - 1) * (k.N[1] - 1) * (k.N[2] - 1));
        for (double& e : eps) e = 1.0 + 11.0 * unit(rng);
        cdt = TFDTD3DCore::CourantTimeStep(axis[0], axis[1], axis[2]);
        start.resize(2 * eps.size());
        for (double& v : start) v = unit(rng) - 0.5;
    }
    SemiRun Run() const
    {
        SemiRun run(k.id, k.N[0], k.N[1], k.N[2], k.layers, axis[0], axis[1], axis[2], cdt, eps);
        run.field = start;
        return run;
    }
    std::string Name() const
    {
        return "code " + std::to_string(k.id) + ", " + std::to_string(k.N[0]) + " x " + std::to_string(k.N[1]) + " x " +
               std::to_string(k.N[2]) + " nodes";
    }
};

// The user's thread count for the scope, so that grids of a few thousand cells step
// on `threads` threads however busy the machine is.
class UserThreads {
public:
    explicit UserThreads(int threads) : limit_(omp_get_max_threads())
    {
        const char* before = std::getenv("OMP_NUM_THREADS");
        had_ = before != nullptr;
        saved_ = before ? before : "";
        setenv("OMP_NUM_THREADS", std::to_string(threads).c_str(), 1);
        omp_set_num_threads(threads);
    }
    ~UserThreads()
    {
        omp_set_num_threads(limit_);
        if (had_)
            setenv("OMP_NUM_THREADS", saved_.c_str(), 1);
        else
            unsetenv("OMP_NUM_THREADS");
    }
    UserThreads(const UserThreads&) = delete;
    UserThreads& operator=(const UserThreads&) = delete;

private:
    int limit_;
    bool had_ = false;
    std::string saved_;
};

bool SameBits(const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

}  // namespace

TEST(SemiVectorScheme, StepMatchesThePlainCellByCellSchemeBitForBit)
{
    for (const SchemeCase& k : kSchemeCases) {
        const SchemeGrid grid(k);
        for (int threads : {1, 3}) {
            SemiRun run = grid.Run();
            PlainSemiStep plain(run);
            const UserThreads scope(threads);
            for (int n = 0; n < 25; ++n) {
                plain.Step(run.L1, run.L2);
                run.Step();
            }
            EXPECT_TRUE(SameBits(plain.Field(), run.field)) << grid.Name() << ", " << threads << " threads";
        }
    }
}

// Two steps in one pass give the bits of two single steps with the same work between
// them (a change of every cell of the first step's values, as the source's injection
// makes): the field and the layers' work arrays, on one thread and on blocks of
// planes of every size down to one plane; the work between is asked once per plane.
TEST(SemiVectorScheme, StepPairMatchesTwoStepsWithTheWorkBetweenBitForBit)
{
    for (const SchemeCase& k : kSchemeCases) {
        const SchemeGrid grid(k);
        const int planes = k.N[2] - 1;
        auto change = [&](SemiRun& run, int level, int z0, int z1) {
            const std::size_t plane = run.Index(0, 0, 1);
            for (std::size_t c = z0 * plane; c < z1 * plane; ++c)
                run.field[2 * c + level] += 1e-3 * std::sin(0.37 * double(c));
        };
        for (int threads : {1, 3, 8}) {
            const UserThreads scope(threads);
            SemiRun single = grid.Run(), paired = grid.Run();
            std::vector<int> calls(planes, 0);
            for (int pass = 0; pass < 4; ++pass) {
                TFDTD3DCore::SemiStep(single);
                change(single, single.L1, 0, planes);
                std::swap(single.L1, single.L2);
                single.Step();
                const int level = paired.L1;
                TFDTD3DCore::SemiStepPair(paired, [&](int z0, int z1) {
                    for (int z = z0; z < z1; ++z) ++calls[z];
                    change(paired, level, z0, z1);
                });
            }
            const std::string where = grid.Name() + ", " + std::to_string(threads) + " threads";
            EXPECT_EQ(single.L2, paired.L2) << where;
            EXPECT_TRUE(SameBits(single.field, paired.field)) << where;
            for (std::size_t w = 0; w < single.work.size(); ++w)
                EXPECT_TRUE(SameBits(single.work[w], paired.work[w])) << where << ", work array " << w;
            EXPECT_EQ(calls, std::vector<int>(planes, 4)) << where;
        }
    }
}

// The source's injection made plane by plane (as between the two steps of a pass)
// changes the field exactly as made at once, for a port on each of the four sides.
TEST(SemiVectorScheme, InjectionByPlanesEqualsTheWholeInjection)
{
    const SchemeCase& k = kSchemeCases[0];
    const SchemeGrid grid(k);
    const int nx = k.N[0] - k.layers[0][0] - k.layers[0][1];
    for (int side = 1; side <= 4; ++side) {
        const bool zPort = side == 1 || side == 3;
        const int axis = zPort ? 1 : 2;
        const int nt = k.N[axis] - k.layers[axis][0] - k.layers[axis][1];
        std::vector<double> A(2 * std::size_t(nx - 1) * (nt - 1)), phi(A.size());
        for (std::size_t i = 0; i < A.size(); ++i) {
            A[i] = 1.0 + 0.01 * double(i % 17);
            phi[i] = 0.1 * double(i % 23);
        }
        const int sourcePlane = zPort ? 10 : 12;
        SemiRun whole = grid.Run(), parts = grid.Run();
        auto inject = [&](SemiRun& run, TPlaneRange planes) {
            TFDTD3DCore::SemiInjectSource(k.id, side, k.N[0], k.N[1], k.N[2], k.layers, sourcePlane, grid.eps,
                                          run.field.data(), A.data(), phi.data(), 0.7, 0.9, 0.3, run.k, run.L1, planes);
        };
        inject(whole, {});
        for (int z = 0; z < k.N[2] - 1; z += 4) inject(parts, {z, z + 4});
        EXPECT_FALSE(SameBits(whole.field, grid.Run().field)) << "side " << side;
        EXPECT_TRUE(SameBits(whole.field, parts.field)) << "side " << side;
    }
}
