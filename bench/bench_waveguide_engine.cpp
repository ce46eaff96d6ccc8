// The waveguide engine on the silicon-strip example (a 0.5 x 0.2 um strip,
// edges on cell faces; X pass, one mode, one wavelength) at cells of 50, 25
// and 12.5 nm, on one thread, in processor time: the engine's own share
// (index matrix, start index, seeding, files, modal properties) beside the
// time of its mode kernels, and the index error against the Richardson value
// of the three grids.
//
// The engine's own share is measured inside each run: this program puts
// timers in front of the mode kernels (RSMODE11 for the mode, RS2ND and RS3RD
// for its partner and longitudinal fields, which the engine reaches through
// the shared kernel library; the definitions below take their place and call
// the library's), so a run's overhead is its whole time less the time spent
// in those calls. A change of load on this shared
// machine then touches the overhead only in proportion to its own size.
// Runs are repeated and medians reported; the kernel alone on the same
// permittivity, grid, seed and start index runs in turn with the engine as a
// cross-check of the in-run kernel time.
//
//   bench_waveguide_engine [cell-um repeats]   one grid only (for profiling)
#include <dlfcn.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "bench/BenchProject.h"
#include "datamodel/CBaseSolverPar.h"
#include "engines/waveguide/CWaveGuideEIMSolver.h"
#include "engines/waveguide/CWaveGuideEngine.h"
#include "engines/waveguide/CWaveGuideModeSolver.h"
#include "host/CEMUtilResults.h"
#include "kernels/zoriv/zoriv.h"

namespace {

// Processor time of the process: the machine is shared, and the run is on
// one thread.
double Seconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Time spent in the mode kernels since the last reset.
double g_kernelSeconds = 0;

template <typename F>
F NextDefinition(const char* name)
{
    void* f = dlsym(RTLD_NEXT, name);
    if (f == nullptr) {
        std::fprintf(stderr, "kernel %s not found in the kernel library\n", name);
        std::exit(1);
    }
    return reinterpret_cast<F>(f);
}

}  // namespace

extern "C" {

void RSMODE11(const int* polCode, const int* symCode, const int* ncol, const int* ldcol, const int* nrow,
              const int* modes, const int* ldModes, const int* option, const double* lambda, const double* dcol,
              const double* drow, const double* value1, const double* value2, const double* value3,
              const double* value4, const double* eps, double* field, double* neff)
{
    using Kernel = decltype(&RSMODE11);
    static const Kernel library = NextDefinition<Kernel>("RSMODE11");
    const double t0 = Seconds();
    library(polCode, symCode, ncol, ldcol, nrow, modes, ldModes, option, lambda, dcol, drow, value1, value2, value3,
            value4, eps, field, neff);
    g_kernelSeconds += Seconds() - t0;
}

void RS2ND(const int* code, const int* symCode, const int* ncol, const int* ldcol, const int* nrow,
           const double* lambda, const double* dcol, const double* drow, const double* eps, const double* neff,
           const double* f1, double* f2)
{
    using Kernel = decltype(&RS2ND);
    static const Kernel library = NextDefinition<Kernel>("RS2ND");
    const double t0 = Seconds();
    library(code, symCode, ncol, ldcol, nrow, lambda, dcol, drow, eps, neff, f1, f2);
    g_kernelSeconds += Seconds() - t0;
}

void RS3RD(const int* code, const int* symCode, const int* ncol, const int* nrow, const double* lambda,
           const double* dcol, const double* drow, const double* eps, const double* fin, double* fout)
{
    using Kernel = decltype(&RS3RD);
    static const Kernel library = NextDefinition<Kernel>("RS3RD");
    const double t0 = Seconds();
    library(code, symCode, ncol, nrow, lambda, dcol, drow, eps, fin, fout);
    g_kernelSeconds += Seconds() - t0;
}

}  // extern "C"

namespace {

double Median(std::vector<double> v)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// The value below which the given share of v lies.
double Quantile(std::vector<double> v, double share)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(share * static_cast<double>(v.size() - 1) + 0.5)];
}

struct Measure {
    double cell = 0, neff = 0;
    std::vector<double> engine, inKernel, overhead, percent, kernelAlone;
};

Measure Strip(double cell, int repeats)
{
    nlohmann::json project = benchproject::LoadExample("examples/silicon-strip/silicon-strip.json");
    nlohmann::json& d = *benchproject::FindObject(project, "D-strip");
    for (nlohmann::json& v : d["variables"])
        if (v["name"] == "h") {
            v["value"] = 0.2;
            v["expression"] = "0.2";
        }
    nlohmann::json& s = d["solverSettings"];
    s["polarization"] = 1;
    s["horizontalMesh"]["sections"][0]["points"] = static_cast<int>(2.4 / cell + 0.5) + 1;
    s["verticalMesh"]["sections"][0]["points"] = static_cast<int>(2.2 / cell + 0.5) + 1;
    nlohmann::json& w = s["globalVariables"][0];
    w["points"] = 1;
    w["from"] = w["to"] = w["value"] = "1.55";
    w["current"] = 1.55;
    w["scan"] = false;
    benchproject::Design design(project);
    Measure m;
    m.cell = cell;
    TCDeviceData* strip = design.Waveguide();
    if (strip == nullptr) return m;

    // One engine run: its whole time and the time in its kernel calls.
    auto runEngine = [&](double& total, double& inKernel) {
        TCWaveGuideEngine engine;
        g_kernelSeconds = 0;
        const double t0 = Seconds();
        const bool ran = benchproject::Design::Run(engine, *strip).has_value();
        total = Seconds() - t0;
        inKernel = g_kernelSeconds;
        return ran;
    };
    double total = 0, inKernel = 0;
    if (!runEngine(total, inKernel)) return m;
    const std::string base = TCEMUtil::ResultFileNaming(strip->Folder, false, 1);
    m.neff = TCDeviceData::GetWaveGuideNeff(0, 0, 0, 0, base + ".ex.s.efi").real();

    // The kernel alone, on the permittivity the engine wrote.
    const std::string dex = base + ".ex.dex";
    TCDeviceData::TSWaveGuideModeParameter header;
    std::vector<double> yLines, xLines, re, im;
    if (!TCDeviceData::GetWaveGuideModeParameter(dex, header) ||
        !TCDeviceData::GetWaveGuideMeshSize(header.K, header.NY, header.NX, dex, yLines, xLines) ||
        !TCDeviceData::GetWaveGuideDex(0, 0, 0, dex, re, im))
        return m;
    const int ncol = header.NY, nrow = header.NX;
    std::vector<double> dcol, drow, centre;
    for (int i = 0; i < ncol; ++i) {
        dcol.push_back(yLines[i + 1] - yLines[i]);
        centre.push_back((yLines[i + 1] + yLines[i]) / 2);
    }
    for (int j = 0; j < nrow; ++j) drow.push_back(xLines[j + 1] - xLines[j]);
    std::vector<std::complex<double>> eps(re.size());
    for (std::size_t c = 0; c < re.size(); ++c) eps[c] = {re[c], im[c]};
    const auto* par = dynamic_cast<const TCCrossSectionSolverPar*>(strip->GetSolverPar(0));
    // The real semi-vector X kernel with the strip's kernel choice and values.
    TCCrossSectionSolverPar settings;
    settings.RealSwitch = 1;
    settings.FirstKernelSwitch = par != nullptr ? par->FirstKernelSwitch : 1;
    if (par != nullptr) {
        settings.KernelOption = par->KernelOption;
        settings.KernelValue1 = par->KernelValue1;
        settings.KernelValue2 = par->KernelValue2;
        settings.KernelValue3 = par->KernelValue3;
        settings.KernelValue4 = par->KernelValue4;
    }
    const TSModePass pass{2, false, 1};
    TCWaveGuideEIMSolver eim;
    std::array<int, 4> window{ncol / 4 - 1, 3 * ncol / 4 - 1, 1, nrow - 1};
    const std::complex<double> start = eim.ModeIntialGuess(2, 0, 0, 0, 1.55, ncol, nrow, dcol.data(), drow.data(),
                                                           eps.data(), 0, centre.data(), window);
    const TSModeGrid grid{ncol, nrow, 1.55, dcol.data(), drow.data(), eps.data(), centre.data()};
    TCWaveGuideModeSolver solver;
    auto runKernel = [&] {
        const std::size_t cells = static_cast<std::size_t>(ncol) * nrow;
        std::vector<double> e(cells, 1.0), h(cells, 1.0), c(2 * cells, 0.0), neff{start.real()};
        g_kernelSeconds = 0;
        solver.FDModeSolver2D(settings, pass, grid, e.data(), h.data(), c.data(), neff.data());
        return g_kernelSeconds;
    };
    for (int r = 0; r < repeats; ++r) {
        m.kernelAlone.push_back(runKernel());
        if (!runEngine(total, inKernel)) return m;
        m.engine.push_back(total);
        m.inKernel.push_back(inKernel);
        m.overhead.push_back(total - inKernel);
        m.percent.push_back(inKernel > 0 ? 100 * (total - inKernel) / inKernel : 0.0);
    }
    return m;
}

void Print(const Measure& m, double richardson)
{
    std::printf("%8.4f %12.8f %11.2e %7zu %10.2f %10.2f %10.2f %10.3f %8.1f  %5.1f .. %-5.1f\n", m.cell, m.neff,
                m.neff - richardson, m.engine.size(), 1e3 * Median(m.kernelAlone), 1e3 * Median(m.inKernel),
                1e3 * Median(m.engine), 1e3 * Median(m.overhead), Median(m.percent), Quantile(m.percent, 0.25),
                Quantile(m.percent, 0.75));
}

void PrintHeading()
{
    std::printf("%8s %12s %11s %7s %10s %10s %10s %10s %8s  %s\n", "cell um", "neff", "index error", "runs",
                "kernel ms", "in run ms", "engine ms", "own ms", "own %", "own % quartiles");
}

}  // namespace

int main(int argc, char** argv)
{
    benchproject::DataEngine dataEngine;
    if (!dataEngine.Loaded()) return 1;
    omp_set_num_threads(1);
    std::printf("silicon strip 0.5 x 0.2 um, X pass, one mode, one thread, processor time, medians\n");
    std::printf("kernel: the mode kernels alone; in run: the same kernels inside the engine's run; own: the run\n"
                "less its kernel time (index matrix, start index, files, modal properties), %% of the in-run kernel\n");
    if (argc == 3) {
        PrintHeading();
        Print(Strip(std::atof(argv[1]), std::atoi(argv[2])), 0);
        return 0;
    }
    std::vector<Measure> runs;
    const std::pair<double, int> grids[] = {{0.05, 41}, {0.025, 15}, {0.0125, 7}};
    for (const auto& [cell, repeats] : grids) runs.push_back(Strip(cell, repeats));
    const double n1 = runs[0].neff, n2 = runs[1].neff, n3 = runs[2].neff;
    const double order = std::log2((n1 - n2) / (n2 - n3));
    const double richardson = n3 + (n3 - n2) / (std::pow(2.0, order) - 1);
    std::printf("Richardson value %.8f (order %.2f)\n", richardson, order);
    PrintHeading();
    for (const Measure& m : runs) Print(m, richardson);
    return 0;
}
