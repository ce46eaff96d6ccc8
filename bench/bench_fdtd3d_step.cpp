// Full-vector 3D FDTD step on a 200^3 grid with 10-cell UPML on every face: cell
// updates per second on one, two and all threads, beside the bound that the measured
// memory bandwidth sets (bytes moved per cell and step), and the memory per cell;
// the semi-vector step on the same grid; the machine's load average before and after
// and the cores the run got (figures taken on a busy machine say little about the
// bandwidth share).
//
// Bytes are counted as the program loads and stores them, without write-allocate
// traffic, on both sides of the bound, as STREAM counts them: the triad a = b + s c
// counts 24 bytes an element, the sweep 104 a cell (the six field components read
// and written, 96, and eps read, 8), or 130 with the layers' auxiliary values read
// and written. Counted as bus bytes the triad moves 32 (its store reads each line of
// a first) while the sweep still moves 104 (every value it stores it has read), so
// the share of the bound by bus bytes is 3/4 of the printed share.
//
// The step is also timed two steps a pass (FullSteps: each plane's H and E of the
// second step computed as soon as their inputs of the first are final). Its share is
// given against the same per-step bound; counted the same way it moves each value
// once a pass, 52 bytes a cell and step (65 with the auxiliaries), so it can beat the
// streaming bound of a single step.
//
// Each thread count runs in three rounds, alternating with the others, each with its
// own triad; the lines give every round, the summary the range. "cores used" is the
// process CPU time over the wall time of the timed steps: below the thread count,
// the run shared its cores with other work. The same grid without layers then gives
// the cost of the UPML, and the semi-vector step runs on the grid with them.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include <omp.h>

#include "engines/fdtd3d/CFDTD3DEngine.h"

namespace {

double Seconds() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// Triad a = b + s*c over arrays far beyond the caches: bytes per second (3 streams).
double StreamBandwidth(int threads)
{
    const std::size_t n = std::size_t(1) << 25;  // 32 Mi doubles per array
    std::vector<double> a(n, 0.0), b(n, 1.0), c(n, 2.0);
    omp_set_num_threads(threads);
    double best = 1e30;
    for (int rep = 0; rep < 5; ++rep) {
        const double t0 = Seconds();
#pragma omp parallel for schedule(static)
        for (std::size_t i = 0; i < n; ++i) a[i] = b[i] + 0.5 * c[i];
        best = std::min(best, Seconds() - t0);
    }
    return 3.0 * 8.0 * double(n) / best;
}

std::vector<double> Line(int n, double h)
{
    std::vector<double> c(n);
    for (int i = 0; i < n; ++i) c[i] = i * h;
    return c;
}

void PrintLoad(const char* when)
{
    double load[3] = {0.0, 0.0, 0.0};
    if (getloadavg(load, 3) == 3) std::printf("load average %s: %.2f %.2f %.2f\n", when, load[0], load[1], load[2]);
}

double CpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// Cells a second over the timed steps (mean) and in the fastest step (best), and the
// cores the steps got (CPU time over wall time).
struct StepRate {
    double mean = 0.0, best = 0.0, cores = 0.0;
};

// stepsAPass 1: single steps (FullStep); 2: two steps a pass (FullSteps), timed by
// pass and counted by step.
StepRate CellRate(TFullGrid& g, int threads, int passes, int stepsAPass = 1)
{
    omp_set_num_threads(threads);
    auto pass = [&] {
        if (stepsAPass == 1)
            TCFDTD3DEngine::FullStep(g);
        else
            TCFDTD3DEngine::FullSteps(g, stepsAPass);
    };
    pass();
    const double cells = double(g.Nx - 1) * (g.Ny - 1) * (g.Nz - 1) * stepsAPass;
    double fastest = 1e30;
    const double cpu0 = CpuSeconds(), t0 = Seconds();
    for (int n = 0; n < passes; ++n) {
        const double s0 = Seconds();
        pass();
        fastest = std::min(fastest, Seconds() - s0);
    }
    const double wall = Seconds() - t0;
    return {cells * passes / wall, cells / fastest, (CpuSeconds() - cpu0) / wall};
}

// The semi-vector step (X polarisation) on the same grid and layers.
double SemiCellRate(const std::vector<double>& X, const TLayerCounts& layers, double cdt, int threads, int steps)
{
    const int N = int(X.size());
    TCFDTD3DEngine::TDeviceGrid grid;
    grid.Nx = grid.Ny = grid.Nz = N;
    grid.layers = layers;
    grid.X = grid.Y = grid.Z = X;
    grid.eps.assign(std::size_t(N - 1) * (N - 1) * (N - 1), 2.1);
    TCFDTD3DEngine::TSemiGrid s = TCFDTD3DEngine::SemiBuildGrid(2, grid, cdt);
    omp_set_num_threads(threads);
    auto step = [&] {
        TCFDTD3DEngine::SemiStep(s);
        std::swap(s.L1, s.L2);
    };
    step();
    const double t0 = Seconds();
    for (int n = 0; n < steps; ++n) step();
    const double cells = double(N - 1) * (N - 1) * (N - 1);
    return cells * steps / (Seconds() - t0);
}

}  // namespace

int main()
{
    PrintLoad("at the start");
    const int N = 201;  // 200 cells per axis, PML included
    const double h = 0.02;
    const auto X = Line(N, h);
    const double cdt = TCFDTD3DEngine::CourantTimeStep(X, X, X);
    std::vector<double> eps(std::size_t(N - 1) * (N - 1) * (N - 1), 2.1);
    const TLayerCounts layers{{{10, 10}, {10, 10}, {10, 10}}};
    const double build0 = Seconds();
    TFullGrid g = TCFDTD3DEngine::FullBuildGrid(N, N, N, layers, X, X, X, std::move(eps), cdt);
    const double buildSeconds = Seconds() - build0;
    for (std::size_t i = 0; i < g.Ex.nodes.size(); i += 7) g.Ex.nodes[i].Value = 1e-3;

    std::size_t bytes = g.eps.size() * sizeof(double);
    for (const TNodeArray* a : {&g.Ex, &g.Ey, &g.Ez, &g.Hx, &g.Hy, &g.Hz}) bytes += a->nodes.size() * sizeof(CNode);
    std::size_t auxBytes = 0;
    for (const auto& comp : g.boxes)
        for (const auto& b : comp) auxBytes += b.aux.size() * sizeof(double);
    const double cells = double(N - 1) * (N - 1) * (N - 1);
    // Per cell and step: six components read and written, eps read; with the
    // auxiliary values of the layers read and written as well.
    const double movedPerCell = (6 * 2 + 1) * 8.0;
    const double movedWithAux = movedPerCell + 2.0 * double(auxBytes) / cells;
    const int all = omp_get_num_procs();
    // Two threads as well: on a shared machine "all" may find every core busy.
    const int threadCounts[3] = {1, 2, all};
    std::printf("grid %d^3 cells with 10-cell UPML on every face, c*dt = %.4g um, built in %.2f s\n", N - 1, cdt,
                buildSeconds);
    std::printf("memory: %.1f bytes per cell (fields and eps %.1f, UPML auxiliaries %.1f)\n",
                double(bytes + auxBytes) / cells, double(bytes) / cells, double(auxBytes) / cells);
    std::printf(
        "bytes moved per cell and step (lower bound, no write-allocate): %.0f, with the UPML auxiliaries %.0f\n",
        movedPerCell, movedWithAux);
    std::printf(
        "two steps a pass move (counted the same way) %.0f bytes per cell and step, with the auxiliaries %.0f\n",
        movedPerCell / 2, movedWithAux / 2);
    constexpr int kRounds = 3;
    // Ranges per thread count of single steps [0] and two steps a pass [1].
    double lowRate[2][3], highRate[2][3], lowShare[2][3], highShare[2][3];
    for (int m = 0; m < 2; ++m)
        for (int t = 0; t < 3; ++t) {
            lowRate[m][t] = lowShare[m][t] = 1e30;
            highRate[m][t] = highShare[m][t] = 0.0;
        }
    for (int round = 1; round <= kRounds; ++round)
        for (int t = 0; t < 3; ++t) {
            const int threads = threadCounts[t];
            const double bw = StreamBandwidth(threads);
            const double bound = bw / movedPerCell;
            for (int m = 0; m < 2; ++m) {
                const int passes = (threads == 1 ? 8 : 30) / (m + 1);
                const StepRate rate = CellRate(g, threads, passes, m + 1);
                const double share = 100.0 * rate.mean / bound;
                std::printf("round %d, threads %2d, %s: %7.1f Mcells/s (%6.1f per thread, fastest %.1f), cores used "
                            "%.1f; stream %.1f GB/s -> bound %.1f Mcells/s; %.0f %% of bound, %.0f %% with the "
                            "auxiliaries\n",
                            round, threads, m == 0 ? "single steps     " : "two steps a pass", rate.mean * 1e-6,
                            rate.mean * 1e-6 / threads, rate.best * 1e-6, rate.cores, bw * 1e-9, bound * 1e-6, share,
                            100.0 * rate.mean * movedWithAux / bw);
                if (m == 1)
                    std::printf("    moving %.0f bytes a cell and step (auxiliaries included): %.1f GB/s, %.0f %% of "
                                "the triad's\n",
                                movedWithAux / 2, rate.mean * movedWithAux / 2 * 1e-9,
                                100.0 * rate.mean * movedWithAux / 2 / bw);
                lowRate[m][t] = std::min(lowRate[m][t], rate.mean);
                highRate[m][t] = std::max(highRate[m][t], rate.mean);
                lowShare[m][t] = std::min(lowShare[m][t], share);
                highShare[m][t] = std::max(highShare[m][t], share);
            }
        }
    for (int m = 0; m < 2; ++m)
        for (int t = 0; t < 3; ++t)
            std::printf("%s, threads %2d: %.1f-%.1f Mcells/s, %.0f-%.0f %% of the %.0f-byte bound\n",
                        m == 0 ? "single steps    " : "two steps a pass", threadCounts[t], lowRate[m][t] * 1e-6,
                        highRate[m][t] * 1e-6, lowShare[m][t], highShare[m][t], movedPerCell);
    TCFDTD3DEngine::FullDeleteMemory(g);
    // The same grid without layers: what the UPML (27 % of the cells here) costs.
    {
        std::vector<double> bare(std::size_t(N - 1) * (N - 1) * (N - 1), 2.1);
        TFullGrid plain = TCFDTD3DEngine::FullBuildGrid(N, N, N, TLayerCounts{}, X, X, X, std::move(bare), cdt);
        for (std::size_t i = 0; i < plain.Ex.nodes.size(); i += 7) plain.Ex.nodes[i].Value = 1e-3;
        for (int t = 0; t < 3; ++t) {
            const int threads = threadCounts[t];
            const StepRate rate = CellRate(plain, threads, threads == 1 ? 8 : 30);
            std::printf("without UPML, threads %2d: %7.1f Mcells/s (fastest step %.1f), cores used %.1f\n", threads,
                        rate.mean * 1e-6, rate.best * 1e-6, rate.cores);
        }
        TCFDTD3DEngine::FullDeleteMemory(plain);
    }
    for (int t = 0; t < 3; ++t) {
        const int threads = threadCounts[t];
        const double rate = SemiCellRate(X, layers, cdt, threads, threads == 1 ? 5 : 15);
        std::printf("semi-vector step, threads %2d: %7.1f Mcells/s (%6.1f per thread)\n", threads, rate * 1e-6,
                    rate * 1e-6 / threads);
    }
    PrintLoad("at the end");
    return 0;
}
