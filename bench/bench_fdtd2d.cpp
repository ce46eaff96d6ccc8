// Update rate of the 2D FDTD sweep on a 4000 x 4000 grid with absorbing
// layers of 12 cells on every side, on one, two and all threads, for both
// polarisations, beside the memory-bandwidth bound of the sweep: bytes moved
// per cell (the field's two levels, and the material factors: one per cell
// for X, one per face and axis for Y) over the measured stream (triad)
// bandwidth.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "engines/fdtd2d/FDTD2DGrid.h"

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

// Triad a = b + s c over arrays far larger than the caches: bytes per second.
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
        best = std::max(best, 3.0 * 8.0 * n / s);  // two reads and one write
    }
    benchmark::DoNotOptimize(a.data());
    return best;
}

// Arguments: threads (0: all), polarisation code.
void BM_FDTD2DSweep(benchmark::State& state)
{
    const int threads = state.range(0) == 0 ? omp_get_num_procs() : static_cast<int>(state.range(0));
    const int code = static_cast<int>(state.range(1));
    omp_set_num_threads(threads);
    TCFDTD2DGrid& grid = Grid(code);
    int cur = 1;
    for (auto _ : state) {
        grid.Step(cur);
        cur = 1 - cur;
    }
    const double cells = static_cast<double>(grid.NY()) * grid.NZ();
    state.counters["Mcells/s"] = benchmark::Counter(cells * state.iterations() / 1e6, benchmark::Counter::kIsRate);
    const double bandwidth = StreamBandwidth(threads);
    state.counters["stream_GB/s"] = bandwidth / 1e9;
    state.counters["bytes/cell"] = TCFDTD2DGrid::BytesPerCell(code);
    state.counters["bound_Mcells/s"] = bandwidth / TCFDTD2DGrid::BytesPerCell(code) / 1e6;
    state.counters["threads"] = threads;
}
// One and two threads (comparable on a shared machine) and all threads; X
// polarisation, then Y.
BENCHMARK(BM_FDTD2DSweep)
    ->Args({1, 2})
    ->Args({2, 2})
    ->Args({0, 2})
    ->Args({1, 4})
    ->Args({2, 4})
    ->Args({0, 4})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
