// Update rate of the 2D FDTD sweep on a 4000 x 4000 grid with absorbing
// layers of 12 cells on every side, on one, two and all threads, for both
// polarisations, beside the memory-bandwidth bound of the sweep: the bytes a
// step moves between memory and the caches per cell, over the bandwidth the
// stream triad moves on as many threads.
//
// Both sides count the bytes that cross the memory bus. The triad a = b + s c
// moves 32 bytes per element: b and c read, and a written back after its line
// was read in first (a store to a line not in the cache loads it; on this
// machine class the triad runs at the rate of an in-place update a = a + s b
// counted at 24 bytes only when counted so). The STREAM figure, which counts
// 24, is 3/4 of stream_GB/s. The sweep moves 40 bytes per cell for X (the
// lines holding both field levels read and written back, 16 + 16, and one
// material factor, 8) and 48 for Y (a second material factor); the rows before
// and after come from the cache.
//
// Counters: Mcells/s (cells updated per second), stream_GB/s, bytes/cell,
// bound_Mcells/s (stream_GB/s over bytes/cell) and share_% (the rate as a
// share of the bound).
//
// BM_FDTD2DBlocked takes several steps per pass over the rows (Advance:
// each thread `depth` steps per pass, the threads' passes following one
// another closely enough for the rows to pass between them through the shared
// cache). It is measured against the same per-step bound, the bytes the sweep
// step by step moves; bus_B/cell gives the bytes per cell and step the blocked
// sweep moves by its design: the 40 (48) bytes once per pass of the whole
// group of threads, threads x depth steps (counted, not measured: this
// machine gives no memory counters). Rates above the per-step bound come from
// moving fewer bytes, not from more bandwidth.
// Environment: FDTD2D_DEPTH (steps per pass and thread; 0 or unset: what
// Advance picks from the cache size), FDTD2D_STEPS (steps per call of
// Advance, default 64); threads from the benchmark arguments (0: all) as for
// the plain sweep, e.g. --benchmark_filter='Blocked/1/' for one thread.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "fdtdcore/FDTD2DGrid.h"

namespace {

constexpr int kN = 4000;
constexpr int kLayer = 12;

// The grid of one polarisation (2 X, 4 Y); one at a time, as it is large.
TCFDTD2DGrid& Grid(int code)
{
    static std::unique_ptr<TCFDTD2DGrid> grid;
    static int built = 0;
    if (built != code) {
        grid.reset();
        std::vector<double> nodes(kN);
        for (int k = 0; k < kN; ++k) nodes[k] = 0.05 * k;
        std::vector<double> cells(static_cast<std::size_t>(kN - 1) * (kN - 1), 2.1);
        for (int j = 0; j < kN - 1; ++j)
            for (int i = kN / 2 - 10; i < kN / 2 + 10; ++i) cells[i + static_cast<std::size_t>(kN - 1) * j] = 2.56;
        grid = std::make_unique<TCFDTD2DGrid>();
        grid->Build(code, nodes, nodes, kLayer, kLayer, kLayer, kLayer,
                    TCFDTD2DGrid::PadPermittivity(cells, kN, kN, kLayer, kLayer, kLayer, kLayer));
        grid->Field(grid->NY() / 2, grid->NZ() / 2, 1) = 1.0;
        built = code;
    }
    return *grid;
}

// Triad a = b + s c over arrays far larger than the caches: bytes per second
// crossing the memory bus (see the top).
double StreamBandwidth(int threads)
{
    const std::size_t n = 1 << 25;
    std::vector<double> a(n, 0.0), b(n, 1.0), c(n, 2.0);
    double best = 0;
    for (int r = 0; r < 5; ++r) {
        const auto start = std::chrono::steady_clock::now();
#pragma omp parallel for num_threads(threads) schedule(static)
        for (std::size_t k = 0; k < n; ++k) a[k] = b[k] + 3.0 * c[k];
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        best = std::max(best, 4.0 * 8.0 * n / s);  // b and c read, a read and written
    }
    benchmark::DoNotOptimize(a.data());
    return best;
}

// The rate beside the per-step streaming bound: this run's triad over the bytes
// one step moves per cell.
void ReportRate(benchmark::State& state, double cellsPerSecond, int code, int threads)
{
    const double bandwidth = StreamBandwidth(threads);
    const double bound = bandwidth / TCFDTD2DGrid::BytesPerCell(code);
    state.counters["Mcells/s"] = cellsPerSecond / 1e6;
    state.counters["stream_GB/s"] = bandwidth / 1e9;
    state.counters["bytes/cell"] = TCFDTD2DGrid::BytesPerCell(code);
    state.counters["bound_Mcells/s"] = bound / 1e6;
    state.counters["share_%"] = 100.0 * cellsPerSecond / bound;
    state.counters["threads"] = threads;
}

// Arguments: threads (0: all), polarisation code.
void BM_FDTD2DSweep(benchmark::State& state)
{
    const int threads = state.range(0) == 0 ? omp_get_num_procs() : static_cast<int>(state.range(0));
    const int code = static_cast<int>(state.range(1));
    omp_set_num_threads(threads);
    TCFDTD2DGrid& grid = Grid(code);
    int cur = 1;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        grid.Step(cur);
        cur = 1 - cur;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double rate = static_cast<double>(grid.NY()) * grid.NZ() * state.iterations() / seconds;
    ReportRate(state, rate, code, threads);
}
// One and two threads (comparable on a shared machine) and all threads; X
// polarisation, then Y.
void ThreadsAndPolarisations(benchmark::internal::Benchmark* b)
{
    for (int code : {2, 4})
        for (int threads : {1, 2, 0}) b->Args({threads, code});
    b->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
}
BENCHMARK(BM_FDTD2DSweep)->Apply(ThreadsAndPolarisations);

int Setting(const char* name, int fallback)
{
    const char* text = std::getenv(name);
    return text != nullptr && *text != 0 ? std::atoi(text) : fallback;
}

// Arguments as BM_FDTD2DSweep; several steps per pass.
void BM_FDTD2DBlocked(benchmark::State& state)
{
    const int threads = state.range(0) == 0 ? omp_get_num_procs() : static_cast<int>(state.range(0));
    const int code = static_cast<int>(state.range(1));
    omp_set_num_threads(threads);
    TCFDTD2DGrid& grid = Grid(code);
    const int asked = Setting("FDTD2D_DEPTH", 0);
    const int steps = std::max(Setting("FDTD2D_STEPS", 64), 1);
    grid.SetBlocking(asked);
    const int used = grid.Threads(steps);
    const int depth = grid.PassDepth(steps, used);
    const int group = depth > 1 ? std::min(used, (steps + depth - 1) / depth) : 1;
    int cur = 1;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) cur = grid.Advance(cur, steps);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    grid.SetBlocking(0);
    const double rate = static_cast<double>(grid.NY()) * grid.NZ() * steps * state.iterations() / seconds;
    ReportRate(state, rate, code, threads);
    state.counters["depth"] = depth;
    state.counters["bus_B/cell"] = static_cast<double>(TCFDTD2DGrid::BytesPerCell(code)) / (depth * group);
}
BENCHMARK(BM_FDTD2DBlocked)->Apply(ThreadsAndPolarisations);

}  // namespace

BENCHMARK_MAIN();
