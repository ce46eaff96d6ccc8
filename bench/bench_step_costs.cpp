// Cost of one propagation step against the cells of a line or slice, as a user meets
// it: `venq run` on copies of the straight examples with the transverse mesh set to
// n cells and the propagation mesh to a short and a long run of steps. The difference
// of the two runs' wall times over the difference of their steps is the time of one
// step (the fixed costs of a run, the port modes and the files, cancel out); its growth
// with the cells gives the exponent per cell (1: linear).
//
// 2D BPM (`bpm2d/straight`): lines of 1000, 2000, 4000 and 8000 cells over the
// example's 40 um, 2000 and 12000 steps over its 1000 um on 8000 cells. 3D BPM
// (`bpm3d/straight_rib`): slices of 100^2, 200^2 and 400^2 cells over its 16 x 6 um,
// 10 and 40 steps of 2.5 um on 400^2 (the rib's length "L" set to match: the
// iterative solves' work depends on the step). Smaller grids take as many more steps
// as they have fewer cells. Each pair runs in interleaved rounds (BENCH_ROUNDS,
// default 5); the median of the rounds is shown. OMP_NUM_THREADS is left as the user
// has it.
//
// Usage: bench_step_costs [bpm2d|bpm3d]; VENQ_SOURCE_DIR names the source tree
// (default: two folders above this program).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <unistd.h>

#include "bench/BenchHost.h"

namespace fs = std::filesystem;

namespace {

struct Kind {
    const char* name;
    const char* example;        // below examples/
    const char* mesh;           // the transverse mesh of n cells ("verticalMesh"; the 3D BPM also "thirdMesh")
    bool square;                // n x n cells
    std::vector<int> cells;     // n
    int shortSteps, longSteps;  // steps of the two runs on the largest n (more on smaller ones, below)
    double stepLength;          // um; > 0: the device's length "L" set to the steps times this
};

const Kind kKinds[] = {
    {"bpm2d", "bpm2d/straight/straight.json", "verticalMesh", false, {1000, 2000, 4000, 8000}, 2000, 12000, 0.0},
    {"bpm3d", "bpm3d/straight_rib/straight_rib.json", "verticalMesh", true, {100, 200, 400}, 10, 40, 2.5},
};

// The first connector's solver settings (the device the engine runs).
nlohmann::json& Settings(nlohmann::json& project)
{
    return project["project"]["systems"][0]["circuits"][0]["connectors"][0]["solverSettings"];
}

// Sets every design variable named `name` to `value`, and every stored value whose
// expression is that name alone (a shape's width, the window's length).
void SetVariable(nlohmann::json& node, const std::string& name, double value)
{
    if (node.is_object()) {
        if (node.value("name", "") == name && node.contains("expression")) {
            node["value"] = value;
            node["expression"] = std::to_string(value);
        }
        for (auto& [key, item] : node.items())
            if (item.is_string() && item.get<std::string>() == name && key.size() > 4 &&
                key.compare(key.size() - 4, 4, "Expr") == 0)
                node[key.substr(0, key.size() - 4)] = value;
    }
    if (node.is_structured())
        for (auto& child : node) SetVariable(child, name, value);
}

// A copy of the example's folder in `folder` with n transverse cells and `steps` steps.
fs::path Variant(const fs::path& source, const Kind& kind, int n, int steps, const fs::path& folder)
{
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::copy(source.parent_path(), folder, fs::copy_options::recursive);
    const fs::path path = folder / source.filename();
    std::ifstream in(path);
    nlohmann::json project = nlohmann::json::parse(in);
    in.close();
    nlohmann::json& s = Settings(project);
    s["horizontalMesh"]["sections"][0]["points"] = steps + 1;
    s[kind.mesh]["sections"][0]["points"] = n + 1;
    if (kind.square) s["thirdMesh"]["sections"][0]["points"] = n + 1;
    // The iterative 3D step's work depends on the step length: both runs take the same.
    if (kind.stepLength > 0) {
        SetVariable(project, "L", steps * kind.stepLength);
        s["horizontalMesh"]["sections"][0]["length"] = steps * kind.stepLength;
    }
    // Field rows only now and then: the steps are what is timed.
    s["outputStepPropagation"] = steps;
    std::ofstream(path) << project.dump(1);
    return path;
}

void Measure(const fs::path& venq, const fs::path& examples, const fs::path& scratch, const Kind& kind, int rounds)
{
    std::printf("\n%s (%s), %d and %d steps on the largest grid, %d rounds, median seconds\n", kind.name, kind.example,
                kind.shortSteps, kind.longSteps, rounds);
    std::printf("%8s %10s %10s %14s %14s %10s\n", "cells", "short", "long", "us per step", "ns per cell", "exponent");
    double firstCells = 0, firstStep = 0;
    const int largest = kind.cells.back();
    for (int n : kind.cells) {
        // Smaller grids take more steps, as many cells in all as the largest: their
        // steps then outweigh the noise of a run's fixed costs alike.
        const int more = kind.square ? (largest / n) * (largest / n) : largest / n;
        const int shortSteps = kind.shortSteps * more, longSteps = kind.longSteps * more;
        std::vector<double> shortRuns, longRuns;
        bool failed = false;
        for (int r = 0; r < rounds; ++r)
            for (int i = 0; i < 2; ++i) {
                const bool isLong = (i + r) % 2 == 1;
                const int steps = isLong ? longSteps : shortSteps;
                const fs::path project = Variant(examples / kind.example, kind, n, steps, scratch / kind.name);
                const double s = benchhost::RunHost(venq, project, 0);
                if (s < 0) failed = true;
                (isLong ? longRuns : shortRuns).push_back(std::fabs(s));
            }
        const double shortTime = benchhost::Median(shortRuns), longTime = benchhost::Median(longRuns);
        const double step = (longTime - shortTime) / (longSteps - shortSteps);
        const double cells = kind.square ? double(n) * n : double(n);
        if (firstCells == 0) {
            firstCells = cells;
            firstStep = step;
        }
        const double exponent = cells > firstCells ? std::log(step / firstStep) / std::log(cells / firstCells) : 1.0;
        std::printf("%8.0f %10.3f %10.3f %14.1f %14.2f %10.2f%s\n", cells, shortTime, longTime, step * 1e6,
                    step / cells * 1e9, exponent, failed ? " (a run failed)" : "");
        std::fflush(stdout);
    }
}

fs::path SourceDir()
{
    if (const char* dir = std::getenv("VENQ_SOURCE_DIR"); dir && *dir) return dir;
    return fs::canonical("/proc/self/exe").parent_path().parent_path().parent_path();
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string only = argc > 1 ? argv[1] : "";
    const fs::path venq = fs::canonical("/proc/self/exe").parent_path() / "venq";
    const fs::path scratch = fs::temp_directory_path() / ("venq-bench-steps-" + std::to_string(getpid()));
    const char* roundsText = std::getenv("BENCH_ROUNDS");
    const int rounds = std::max(1, roundsText ? std::atoi(roundsText) : 5);
    for (const Kind& kind : kKinds)
        if (only.empty() || only == kind.name) Measure(venq, SourceDir() / "examples", scratch, kind, rounds);
    fs::remove_all(scratch);
    return 0;
}
