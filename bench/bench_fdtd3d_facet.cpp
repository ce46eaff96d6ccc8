// The end facet of the silicon strip (0.5 x 0.22 um, n 3.476, in oxide 1.444, 1.55 um)
// run by the full-vector 3D FDTD engine (the circuit's vector key, full-vector port
// modes): the modal reflection |S11|^2 on the example's grid (4 cells across the
// silicon) and on grids refined by 2 and 3, to set beside an independent value.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/BenchProject.h"
#include "engines/fdtd3d/CFDTD3DEngine.h"

namespace {

using nlohmann::json;

// The facet example, full-vector, polarisation X, on its grid refined `range(0)` times:
// |S11|^2 of the strip's mode at 1.55 um.
void BM_FacetFdtd(benchmark::State& state)
{
    const int refine = int(state.range(0));
    json p = benchproject::LoadExample("examples/fdtd3d/strip_facet/strip_facet.json");
    (*benchproject::FindObject(p, "C-1"))["solverSettings"]["vector"] = 1;
    json& d = *benchproject::FindObject(p, "StripFacet");
    json& s = d["solverSettings"];
    s["vector"] = 1, s["option52"] = 1;
    for (json& v : s["globalVariables"]) v["from"] = "1.55", v["to"] = "1.55", v["points"] = 1;
    json& wg = *benchproject::FindObject(p, "D-wg");
    wg["solverSettings"]["vector"] = 1;  // the pre-run of a full-vector circuit writes full-vector modes
    for (json& v : wg["solverSettings"]["globalVariables"]) v["from"] = "1.55", v["to"] = "1.55", v["points"] = 1;
    for (json* mesh : {&s["horizontalMesh"], &s["verticalMesh"], &s["thirdMesh"], &wg["solverSettings"]["horizontalMesh"],
                       &wg["solverSettings"]["verticalMesh"]}) {
        json& section = (*mesh)["sections"][0];
        section["points"] = (section["points"].get<int>() - 1) * refine + 1;
    }
    for (json& q : s["parameters"])
        if (q["name"].get<std::string>().rfind("PML", 0) == 0) q["value"] = std::to_string(6 * refine);
    benchproject::Design design(p);
    std::string why;
    TCDeviceData* facet = design.DeviceWithPortModes("StripFacet", why);
    if (facet == nullptr) {
        state.SkipWithError(why.c_str());
        return;
    }
    double r = -1;
    for (auto _ : state) {
        TCFDTD3DEngine engine;
        engine.DynamicShow = false;
        const auto files = benchproject::Design::Run(engine, *facet);
        if (!files) break;
        for (const std::string& f : *files)
            if (f.size() > 7 && f.compare(f.size() - 7, 7, ".ex.spm") == 0) {
                // The one row: S11 first.
                std::FILE* in = std::fopen(f.c_str(), "r");
                char line[4096];
                while (in != nullptr && std::fgets(line, sizeof line, in) != nullptr)
                    if (line[0] != '%') {
                        double re = 0, im = 0;
                        if (std::sscanf(line, "%lf %lf", &re, &im) == 2) r = re * re + im * im;
                    }
                if (in != nullptr) std::fclose(in);
            }
    }
    if (r < 0) {
        state.SkipWithError("3D FDTD run failed");
        return;
    }
    state.counters["R_fdtd"] = r;
    state.counters["cells_across_silicon"] = 0.22 / (1.54 / 28 / refine);
}
BENCHMARK(BM_FacetFdtd)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return benchproject::RunBenchmarks(argc, argv); }
