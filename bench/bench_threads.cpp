// Threads and the time of a run: does the default thread choice ever lose to one
// thread, quiet or busy, and how far do the FDTD steps scale?
//
// Part 1 (in this process, as the machine is): a triad a = b + s c on every allowed
// core gives the memory bandwidth; the 2D FDTD grid of 1200 x 1200 cells (1.44 million,
// X polarisation) is timed step by step (one parallel region a step, the sweep) and in
// runs of 64 steps (Advance, the engines' path) on 1, 2, 4 and 8 threads, each rate
// set against the bound the triad gives (bytes per cell as TCFDTD2DGrid::BytesPerCell
// counts them, the triad's 32 bytes an element with its write-allocate read); then the
// semi-vector and full-vector 3D steps, taking turns step by step, on 1, 2, 4 and 8
// threads, per cell and against each other, on 100^3 cells (one million, 8-cell layers
// on every face) and on the strip facet example's grid (40 x 44 x 76 cells, 6- and
// 8-cell layers).
//
// Part 2 runs each engine's example with the host program, `venq run` on a fresh copy,
// with the default threads (OMP_NUM_THREADS unset) and with OMP_NUM_THREADS = 1, 2, 4
// and 8, in interleaved rounds (each round starting at the next setting): first as the
// machine is, then beside busy loops (one spinning process per allowed core, started
// here and killed at the end; half a second between runs there). The FDTD
// examples run shortened: their "Propagation Distance" capped (FDTD 2D grating 400 ->
// 100 um, the 3D strip facets 35 -> 10 um), the grids as they are.
//
// Usage: bench_threads [part] with part "kernels" (or only "fdtd2d" or "fdtd3d"),
// "examples", or nothing for all; `bench_threads examples name...` runs only the
// examples whose engine or path contains one of the names (e.g. "analytic bpm3d").
// VENQ_SOURCE_DIR names the source tree (default: two folders above this program);
// BENCH_ROUNDS the rounds of part 2 (default 3; examples whose one-thread run is short
// get more, up to five times as many: the table's last column; the best time of the
// rounds is shown, and for the default and one thread the median and the slowest);
// BENCH_DEFAULT_AND_ONE set: only the default and one thread. BENCH_QUIET_SKIP set:
// only the rounds beside the busy loops. The goal beside busy loops: the default's
// median at most 1.1 times one thread's, and no round's default run above twice that
// round's one-thread run.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <omp.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/BenchHost.h"
#include "engines/fdtd3d/CFDTD3DEngine.h"
#include "fdtdcore/FDTD2DGrid.h"
#include "platform/ThreadBudget.h"

namespace fs = std::filesystem;
using benchhost::BusyLoops;
using benchhost::Median;
using benchhost::RunHost;
using benchhost::Seconds;

namespace {

const int kThreadCounts[] = {1, 2, 4, 8};

void PrintLoad(const char* when)
{
    double load[3] = {0.0, 0.0, 0.0};
    if (getloadavg(load, 3) == 3) std::printf("load average %s: %.2f %.2f %.2f\n", when, load[0], load[1], load[2]);
    std::fflush(stdout);
}

// threads > 0: as OMP_NUM_THREADS=threads would; 0: the default choice.
void UseThreads(int threads)
{
    if (threads > 0) {
        setenv("OMP_NUM_THREADS", std::to_string(threads).c_str(), 1);
        omp_set_num_threads(threads);
    } else {
        unsetenv("OMP_NUM_THREADS");
        omp_set_num_threads(plat::AllowedCores());
    }
}

// ---------------------------------------------------------------- part 1

// Triad over arrays far beyond the caches: bytes a second, 32 an element (b and c
// read, a read for ownership and written), the best of five.
double TriadBandwidth(int threads)
{
    const std::size_t n = std::size_t(1) << 25;
    std::vector<double> a(n, 0.0), b(n, 1.0), c(n, 2.0);
    double best = 0.0;
    for (int r = 0; r < 5; ++r) {
        const double t0 = Seconds();
#pragma omp parallel for num_threads(threads) schedule(static)
        for (std::size_t k = 0; k < n; ++k) a[k] = b[k] + 3.0 * c[k];
        best = std::max(best, 32.0 * double(n) / (Seconds() - t0));
    }
    if (a[n / 2] != 7.0) std::printf("(triad check failed)\n");
    return best;
}

// Cells a second of `work` (which advances `cellsPerCall` cells), over at least
// `seconds` after one call to warm up.
template <typename Work>
double Rate(Work work, double cellsPerCall, double seconds)
{
    work();
    int calls = 0;
    const double t0 = Seconds();
    double now = t0;
    do {
        work();
        ++calls;
        now = Seconds();
    } while (now - t0 < seconds);
    return cellsPerCall * calls / (now - t0);
}

// One 2D grid of ny x nz cells (X polarisation, 12-cell layers, a core strip along z),
// timed step by step and in runs of `runSteps` steps on 1, 2, 4 and 8 threads and with
// the default thread choice (threads 0 in the table: the thread rule, as the engines
// run it).
void FDTD2DScaling(const char* name, int ny, int nz, int runSteps)
{
    constexpr int kLayer = 12, kCode = 2;
    const auto nodesAlong = [](int cells) {
        std::vector<double> c(cells + 1);
        for (int i = 0; i <= cells; ++i) c[i] = 0.02 * i;
        return c;
    };
    std::vector<double> eps(std::size_t(ny) * nz, 2.1);
    for (int j = 0; j < nz; ++j)
        for (int i = ny / 2 - 10; i < ny / 2 + 10; ++i) eps[i + std::size_t(ny) * j] = 2.56;
    TCFDTD2DGrid grid;
    grid.Build(kCode, nodesAlong(ny), nodesAlong(nz), kLayer, kLayer, kLayer, kLayer,
               TCFDTD2DGrid::PadPermittivity(eps, ny + 1, nz + 1, kLayer, kLayer, kLayer, kLayer));
    grid.Field(grid.NY() / 2, grid.NZ() / 2, 1) = 1.0;
    const double cells = double(grid.NY()) * grid.NZ();
    const int bytes = TCFDTD2DGrid::BytesPerCell(kCode);
    std::printf("\n2D FDTD, %s: %d x %d cells (%.2f million), %d bytes a cell and step\n", name, grid.NY(), grid.NZ(),
                cells * 1e-6, bytes);
    int current = 1;
    double oneStep = 0.0, oneRun = 0.0;
    for (int threads : {1, 2, 4, 8, 0}) {
        UseThreads(threads);
        const double bandwidth = TriadBandwidth(threads > 0 ? threads : plat::AllowedCores());
        const double bound = bandwidth / bytes;
        const double sweep = Rate(
            [&] {
                grid.Step(current);
                current = 1 - current;
            },
            cells, 1.5);
        const double run = Rate([&] { current = grid.Advance(current, runSteps); }, cells * runSteps, 1.5);
        if (threads == 1) oneStep = sweep, oneRun = run;
        const int used = threads > 0 ? threads : grid.Threads(runSteps);
        std::printf("threads %d%s: triad %.1f GB/s -> bound %.0f Mcells/s; sweep %.0f Mcells/s (%.0f %% of the "
                    "bound, %.2fx one thread); runs of %d steps %.0f Mcells/s (%.0f %%, %.2fx, %d steps a pass)\n",
                    used, threads > 0 ? "" : " (default)", bandwidth * 1e-9, bound * 1e-6, sweep * 1e-6,
                    100.0 * sweep / bound, sweep / oneStep, runSteps, run * 1e-6, 100.0 * run / bound, run / oneRun,
                    grid.PassDepth(runSteps, used));
        std::fflush(stdout);
    }
    UseThreads(0);
}

void FDTD2DScaling()
{
    FDTD2DScaling("a square", 1200, 1200, 64);
    // The grating example's grid (its 80 x 380 cells and layers), in the blocks of
    // steps its run advances at a time.
    FDTD2DScaling("the grating example's grid", 80, 380, 240);
}

std::vector<double> Line(int n, double h)
{
    std::vector<double> c(n);
    for (int i = 0; i < n; ++i) c[i] = i * h;
    return c;
}

// Cells a second of the semi-vector (X polarisation) and the full-vector 3D steps on
// one grid with layers on every face, on 1, 2, 4 and 8 threads. Each step is timed
// alone and as the engine's runs take it, two steps in one pass over the grid. The kinds take turns, so all meet the same machine: three rounds over the
// thread counts, each thread count about half a second a round; shown per step kind
// the mean over all its steps and its fastest step (on a busy machine the fastest
// steps are those whose threads all found a core).
void FDTD3DScaling(const char* name, const int (&nodes)[3], const TLayerCounts& layers)
{
    constexpr int kThreads[4] = {1, 2, 4, 8};
    constexpr int kRounds = 3;
    const auto X = Line(nodes[0], 0.02), Y = Line(nodes[1], 0.02), Z = Line(nodes[2], 0.02);
    const double cdt = TCFDTD3DEngine::CourantTimeStep(X, Y, Z);
    const double cells = double(nodes[0] - 1) * (nodes[1] - 1) * (nodes[2] - 1);
    std::printf("\n3D FDTD, %s: %d x %d x %d cells (%.2f million), layers x %d/%d, y %d/%d, z %d/%d\n", name,
                nodes[0] - 1, nodes[1] - 1, nodes[2] - 1, cells * 1e-6, layers[0][0], layers[0][1], layers[1][0],
                layers[1][1], layers[2][0], layers[2][1]);
    TFullGrid full = TCFDTD3DEngine::FullBuildGrid(nodes[0], nodes[1], nodes[2], layers, X, Y, Z,
                                                   std::vector<double>(std::size_t(cells), 2.1), cdt);
    for (std::size_t i = 0; i < full.Ex.nodes.size(); i += 7) full.Ex.nodes[i].Value = 1e-3;
    TCFDTD3DEngine::TDeviceGrid grid;
    grid.Nx = nodes[0];
    grid.Ny = nodes[1];
    grid.Nz = nodes[2];
    grid.layers = layers;
    grid.X = X;
    grid.Y = Y;
    grid.Z = Z;
    grid.eps.assign(std::size_t(cells), 2.1);
    TCFDTD3DEngine::TSemiGrid semi = TCFDTD3DEngine::SemiBuildGrid(2, grid, cdt);
    for (std::size_t i = 0; i < semi.field.size(); i += 7) semi.field[i] = 1e-3;
    // Per thread count and step kind (0 full, 1 semi, 2 full in pairs, 3 semi in
    // pairs): steps, their total and fastest time a step.
    struct Tally {
        long steps = 0;
        double total = 0.0, fastest = 1e30;
        void Add(double t, int count = 1)
        {
            steps += count;
            total += t;
            fastest = std::min(fastest, t / count);
        }
        double Mean(double cells) const { return cells * steps / total; }
        double Best(double cells) const { return cells / fastest; }
    } tally[4][4];
    auto timed = [](auto&& step) {
        const double t0 = Seconds();
        step();
        return Seconds() - t0;
    };
    for (int round = 0; round < kRounds; ++round)
        for (int t = 0; t < 4; ++t) {
            UseThreads(kThreads[t]);
            TCFDTD3DEngine::FullStep(full);  // threads woken, caches filled
            TCFDTD3DEngine::SemiStep(semi);
            std::swap(semi.L1, semi.L2);
            const double t0 = Seconds();
            do {
                tally[t][0].Add(timed([&] { TCFDTD3DEngine::FullStep(full); }));
                tally[t][1].Add(timed([&] {
                    TCFDTD3DEngine::SemiStep(semi);
                    std::swap(semi.L1, semi.L2);
                }));
                tally[t][2].Add(timed([&] { TCFDTD3DEngine::FullSteps(full, 2); }), 2);
                tally[t][3].Add(timed([&] { TCFDTD3DEngine::SemiStepPair(semi, {}); }), 2);
            } while (Seconds() - t0 < 0.5);
        }
    UseThreads(0);
    TCFDTD3DEngine::FullDeleteMemory(full);
    for (int t = 0; t < 4; ++t) {
        const Tally &f = tally[t][0], &s = tally[t][1], &p = tally[t][2], &sp = tally[t][3];
        auto gain = [&](int kind) { return tally[t][kind].Mean(cells) / tally[0][kind].Mean(cells); };
        std::printf("threads %d: full-vector step %6.1f Mcells/s (fastest %6.1f, %.2fx one thread), in pairs %6.1f "
                    "(fastest %6.1f, %.2fx); semi-vector %6.1f (fastest %6.1f, %.2fx), in pairs %6.1f (fastest "
                    "%6.1f, %.2fx); semi over full %.2f, in pairs %.2f; %ld steps each\n",
                    kThreads[t], f.Mean(cells) * 1e-6, f.Best(cells) * 1e-6, gain(0), p.Mean(cells) * 1e-6,
                    p.Best(cells) * 1e-6, gain(2), s.Mean(cells) * 1e-6, s.Best(cells) * 1e-6, gain(1),
                    sp.Mean(cells) * 1e-6, sp.Best(cells) * 1e-6, gain(3), s.Mean(cells) / f.Mean(cells),
                    sp.Mean(cells) / p.Mean(cells), f.steps);
    }
}

void FDTD3DScaling()
{
    const TLayerCounts eight{{{8, 8}, {8, 8}, {8, 8}}};
    FDTD3DScaling("a cube", {101, 101, 101}, eight);
    // The strip facet example's grid (strip_facet.json), 60 % of its cells in layers.
    const TLayerCounts facet{{{6, 6}, {6, 6}, {8, 8}}};
    FDTD3DScaling("the strip facet example's grid", {41, 45, 77}, facet);
}

// ---------------------------------------------------------------- part 2

struct Example {
    const char* engine;
    const char* path;          // under examples/
    double distanceCap = 0.0;  // "Propagation Distance" at most this (0: as it is)
};

const Example kExamples[] = {
    {"analytic", "analytic/awg/awg.json"},
    {"bend (3D)", "bend/rib_bend90_3d/rib_bend90_3d.json"},
    {"bpm2d", "bpm2d/mmi1x2/mmi1x2.json"},
    {"bpm3d", "bpm3d/rib_coupler/rib_coupler.json"},
    {"circuit", "mzi/mzi.json"},
    {"waveguide", "silicon-strip/silicon-strip.json"},
    {"fdtd2d", "fdtd2d/grating/grating.json", 100.0},
    {"fdtd3d", "fdtd3d/strip_facet/strip_facet.json", 10.0},
    {"hybrid 3D", "fdtd3d/hybrid_strip_facet/hybrid_strip_facet.json", 10.0},
    {"hybrid 3D", "fdtd3d/hybrid_strip_gap/hybrid_strip_gap.json"},
    {"hybrid 2D", "fdtd2d/hybrid-straight/hybrid-straight.json"},
};

// Caps every "Propagation Distance" parameter of the project at `cap`.
void Shorten(nlohmann::json& node, double cap)
{
    if (node.is_object()) {
        if (node.value("name", "") == "Propagation Distance" && node.contains("value")) {
            const double value = std::stod(node["value"].get<std::string>());
            if (value > cap) node["value"] = std::to_string(cap);
        }
        for (auto& item : node) Shorten(item, cap);
    } else if (node.is_array()) {
        for (auto& item : node) Shorten(item, cap);
    }
}

// A fresh copy of the example's folder in `scratch`; the project file to run.
fs::path FreshCopy(const fs::path& examples, const Example& e, const fs::path& scratch)
{
    const fs::path source = examples / e.path;
    const fs::path folder = scratch / source.parent_path().filename();
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::copy(source.parent_path(), folder, fs::copy_options::recursive);
    const fs::path project = folder / source.filename();
    if (e.distanceCap > 0.0) {
        std::ifstream in(project);
        nlohmann::json json = nlohmann::json::parse(in);
        in.close();
        Shorten(json, e.distanceCap);
        std::ofstream(project) << json.dump(1);
    }
    return project;
}

// Rounds for an example whose quickest one-thread run so far took `oneThread` seconds
// (0: none yet): runs under a second or so vary by 10-20 % from round to round on a
// shared machine, so short ones get rounds enough for some 4 s of one-thread runs, up
// to five times the rounds asked for.
int RoundsFor(int rounds, double oneThread)
{
    if (oneThread <= 0.0) return rounds;
    const int wanted = int(std::ceil(4.0 / oneThread));
    return std::clamp(wanted, rounds, 5 * rounds);
}

// Whether the example is among those named on the command line (part of its engine's
// name or of its path; all when none is named).
bool Chosen(const Example& e, const std::vector<std::string>& only)
{
    if (only.empty()) return true;
    for (const std::string& name : only)
        if (std::string(e.engine).find(name) != std::string::npos ||
            std::string(e.path).find(name) != std::string::npos)
            return true;
    return false;
}

// Seconds between two runs beside the busy loops: the loops get back the time the last
// run took from them before the next starts.
constexpr double kBusyPause = 0.5;

// Runs every example at the default and at 1, 2, 4, 8 threads (BENCH_DEFAULT_AND_ONE
// set: the first two only); prints a row each: the best time of the rounds, and for
// the default and one thread the median and the slowest as well, the ratio of the
// medians and the largest ratio of one round's default run to the same round's
// one-thread run. Returns the number of examples that missed the goal: the medians'
// ratio above `allowed`, or a round's ratio above `roundAllowed`.
int ExampleTable(const fs::path& venq, const fs::path& examples, const fs::path& scratch, int rounds, double allowed,
                 double roundAllowed, double pause, const std::vector<std::string>& only)
{
    std::printf("%-10s %-34s %20s %20s %7s %7s %7s %6s %6s %3s\n", "engine", "example", "default best/med/max",
                "1 best/med/max", "2", "4", "8", "med", "round", "rounds");
    const int settingCount = std::getenv("BENCH_DEFAULT_AND_ONE") ? 2 : 5;
    int missed = 0;
    for (const Example& e : kExamples) {
        if (!Chosen(e, only)) continue;
        const int settings[] = {0, 1, 2, 4, 8};
        std::vector<double> times[5];
        bool failed = false;
        int done = 0;
        double worstRound = 0.0;
        const auto best = [&](int k) {
            return times[k].empty() ? 0.0 : *std::min_element(times[k].begin(), times[k].end());
        };
        for (int r = 0; r < RoundsFor(rounds, r > 0 ? best(1) : 0.0); ++r, ++done) {
            for (int i = 0; i < settingCount; ++i) {
                // Each round starts at another setting: a run that follows one on eight
                // threads beside the busy loops starts with the cores' time owed to them
                // (the default, always first, took 1.4-1.8 times one thread's time
                // there in the best round, on the same one thread).
                const int k = (i + r) % settingCount;
                if (pause > 0) usleep(useconds_t(pause * 1e6));
                const double s = RunHost(venq, FreshCopy(examples, e, scratch), settings[k]);
                if (s < 0) failed = true;
                times[k].push_back(std::fabs(s));
            }
            worstRound = std::max(worstRound, times[0].back() / times[1].back());
        }
        const double ratio = Median(times[0]) / Median(times[1]);
        const bool ok = ratio <= allowed && worstRound <= roundAllowed;
        if (!ok) ++missed;
        const auto range = [&](int k) {
            char text[64];
            std::snprintf(text, sizeof(text), "%6.2f/%6.2f/%6.2f", best(k), Median(times[k]),
                          *std::max_element(times[k].begin(), times[k].end()));
            return std::string(text);
        };
        std::printf("%-10s %-34s %20s %20s %7.2f %7.2f %7.2f %6.2f %6.2f %3d%s%s\n", e.engine, e.path, range(0).c_str(),
                    range(1).c_str(), best(2), best(3), best(4), ratio, worstRound, done,
                    ok ? "" : " (slower than one thread)", failed ? " (a run failed)" : "");
        std::fflush(stdout);
    }
    return missed;
}

fs::path SourceDir()
{
    if (const char* dir = std::getenv("VENQ_SOURCE_DIR"); dir && *dir) return dir;
    return fs::canonical("/proc/self/exe").parent_path().parent_path().parent_path();
}

void Examples(const std::vector<std::string>& only)
{
    const fs::path venq = fs::canonical("/proc/self/exe").parent_path() / "venq";
    const fs::path examples = SourceDir() / "examples";
    const fs::path scratch = fs::temp_directory_path() / ("venq-bench-threads-" + std::to_string(getpid()));
    const char* roundsText = std::getenv("BENCH_ROUNDS");
    const int rounds = std::max(1, roundsText ? std::atoi(roundsText) : 3);
    const int cores = plat::AllowedCores();
    std::printf("\nexamples with %s, %d rounds, wall seconds: best/median/slowest for the default and one "
                "thread, the best for the others (med: median over median; round: the largest ratio of one "
                "round)\n",
                venq.c_str(), rounds);
    int quietMissed = 0;
    if (!std::getenv("BENCH_QUIET_SKIP")) {
        std::printf("\nas the machine is:\n");
        PrintLoad("before");
        quietMissed = ExampleTable(venq, examples, scratch, rounds, 1.0, 2.0, 0.0, only);
        PrintLoad("after");
    }
    int busyMissed = 0;
    {
        std::printf("\nbeside %d busy loops:\n", cores);
        const BusyLoops busy(cores);
        sleep(2);  // let the load show
        PrintLoad("before");
        busyMissed = ExampleTable(venq, examples, scratch, rounds, 1.10, 2.0, kBusyPause, only);
        PrintLoad("after");
    }
    fs::remove_all(scratch);
    std::printf("\ndefault slower than one thread: %d example(s) as the machine is; more than 10 %% slower (median) "
                "or a round twice as slow beside busy loops: %d\n",
                quietMissed, busyMissed);
}

}  // namespace

int main(int argc, char** argv)
{
    // The OpenMP runtime of this program is loaded with it, before the thread rule's
    // library could ask for sleeping waits: start again with them asked for, as the
    // host program has them.
    if (!std::getenv("OMP_WAIT_POLICY") && !std::getenv("GOMP_SPINCOUNT")) {
        setenv("OMP_WAIT_POLICY", "passive", 1);
        execv("/proc/self/exe", argv);
    }
    const std::string part = argc > 1 ? argv[1] : "";
    std::printf("allowed cores %d, free now %d\n", plat::AllowedCores(), plat::FreeCores());
    PrintLoad("at the start");
    if (part.empty() || part == "kernels" || part == "fdtd2d") FDTD2DScaling();
    if (part.empty() || part == "kernels" || part == "fdtd3d") FDTD3DScaling();
    if (part != "examples") PrintLoad("after the kernels");
    if (part.empty() || part == "examples") Examples(std::vector<std::string>(argv + std::min(argc, 2), argv + argc));
    return 0;
}
