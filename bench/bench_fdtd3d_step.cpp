// Full-vector 3D FDTD step on a 200^3 grid with 10-cell UPML on every face: cell
// updates per second on one thread and on all, beside the bound that the measured
// memory bandwidth sets (bytes moved per cell and step), and the memory per cell;
// the semi-vector step on the same grid; the machine's load average before and after
// (figures taken on a busy machine say little about the bandwidth share).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <omp.h>

#include "engines/fdtd3d/CFDTD3DEngine.h"

namespace {

double Seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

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

double CellRate(TFullGrid& g, int threads, int steps)
{
    omp_set_num_threads(threads);
    TCFDTD3DEngine::FullStep(g);
    const double t0 = Seconds();
    for (int n = 0; n < steps; ++n) TCFDTD3DEngine::FullStep(g);
    const double cells = double(g.Nx - 1) * (g.Ny - 1) * (g.Nz - 1);
    return cells * steps / (Seconds() - t0);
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
    TFullGrid g = TCFDTD3DEngine::FullBuildGrid(N, N, N, layers, X, X, X, std::move(eps), cdt);
    for (std::size_t i = 0; i < g.Ex.nodes.size(); i += 7) g.Ex.nodes[i].Value = 1e-3;

    std::size_t bytes = g.eps.size() * sizeof(double);
    for (const TNodeArray* a : {&g.Ex, &g.Ey, &g.Ez, &g.Hx, &g.Hy, &g.Hz}) bytes += a->nodes.size() * sizeof(CNode);
    std::size_t auxBytes = 0;
    for (const auto& comp : g.boxes)
        for (const auto& b : comp) auxBytes += b.aux.size() * sizeof(double);
    const double cells = double(N - 1) * (N - 1) * (N - 1);
    // Per cell and step: six components read and written, eps read (the UPML adds
    // its auxiliaries in the layers).
    const double movedPerCell = (6 * 2 + 1) * 8.0;
    const int all = omp_get_num_procs();
    // Two threads as well: on a shared machine "all" may find every core busy.
    const int threadCounts[3] = {1, 2, all};
    double bandwidth[3];
    for (int t = 0; t < 3; ++t) bandwidth[t] = StreamBandwidth(threadCounts[t]);
    std::printf("grid %d^3 cells with 10-cell UPML on every face, c*dt = %.4g um\n", N - 1, cdt);
    std::printf("memory: %.1f bytes per cell (fields and eps %.1f, UPML auxiliaries %.1f)\n",
                double(bytes + auxBytes) / cells, double(bytes) / cells, double(auxBytes) / cells);
    std::printf("bytes moved per cell and step (lower bound): %.0f\n", movedPerCell);
    // The auxiliary values of the layers are read and written too.
    const double movedWithAux = movedPerCell + 2.0 * double(auxBytes) / cells;
    std::printf("bytes moved per cell and step with the UPML auxiliaries: %.0f\n", movedWithAux);
    for (int t = 0; t < 3; ++t) {
        const int threads = threadCounts[t];
        const double rate = CellRate(g, threads, threads == 1 ? 8 : 30);
        const double bw = bandwidth[t];
        const double bound = bw / movedPerCell;
        std::printf("threads %2d: %7.1f Mcells/s (%6.1f per thread); stream %.1f GB/s -> bound %.1f Mcells/s; "
                    "%.0f %% of bound\n",
                    threads, rate * 1e-6, rate * 1e-6 / threads, bw * 1e-9, bound * 1e-6, 100.0 * rate / bound);
        std::printf("            with the auxiliaries: bound %.1f Mcells/s; %.0f %% of bound\n",
                    bw / movedWithAux * 1e-6, 100.0 * rate * movedWithAux / bw);
    }
    TCFDTD3DEngine::FullDeleteMemory(g);
    for (int t = 0; t < 3; ++t) {
        const int threads = threadCounts[t];
        const double rate = SemiCellRate(X, layers, cdt, threads, threads == 1 ? 5 : 15);
        std::printf("semi-vector step, threads %2d: %7.1f Mcells/s (%6.1f per thread)\n", threads, rate * 1e-6,
                    rate * 1e-6 / threads);
    }
    PrintLoad("at the end");
    return 0;
}
