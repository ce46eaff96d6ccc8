// The waveguide engine on the silicon-strip example (a 0.5 x 0.2 um strip,
// edges on cell faces; X pass, one mode, one wavelength) at cells of 50, 25
// and 12.5 nm: processor time of the whole run beside that of its mode
// kernel on the same permittivity, grid, seed and start (index matrix,
// seeding, second fields, files and modal properties are the engine's own
// share), on one thread, and the index error against the Richardson value
// of the three grids.
#include <omp.h>

#include <ctime>
#include <cmath>
#include <cstdio>
#include <vector>

#include "bench/BenchProject.h"
#include "datamodel/CBaseSolverPar.h"
#include "engines/waveguide/CWaveGuideEIMSolver.h"
#include "engines/waveguide/CWaveGuideEngine.h"
#include "engines/waveguide/CWaveGuideModeSolver.h"
#include "host/CEMUtilResults.h"

namespace {

// Processor time: the machine may be shared, and the run is on one thread.
double Seconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

struct Measure {
    double cell = 0, engine = 0, kernel = 0, neff = 0;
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

    auto runEngine = [&] {
        TCWaveGuideEngine engine;
        const double t0 = Seconds();
        const bool ran = benchproject::Design::Run(engine, *strip).has_value();
        return ran ? Seconds() - t0 : -1.0;
    };
    if (runEngine() < 0) return m;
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
    TSModeSolveSettings settings;
    settings.PolCode = 2;
    settings.UseSecondKernel = par != nullptr && par->FirstKernelSwitch == 0 ? 1 : 0;
    settings.KernelOption = par != nullptr ? par->KernelOption : 0;
    if (par != nullptr) settings.KernelValues = {par->KernelValue1, par->KernelValue2, par->KernelValue3, par->KernelValue4};
    TCWaveGuideEIMSolver eim;
    std::array<int, 4> window{ncol / 4 - 1, 3 * ncol / 4 - 1, 1, nrow - 1};
    const std::complex<double> start = eim.ModeIntialGuess(2, 0, 0, 0, 1.55, ncol, nrow, dcol.data(), drow.data(),
                                                           eps.data(), 0, centre.data(), window);
    const TSModeGrid grid{ncol, nrow, 1.55, dcol.data(), drow.data(), eps.data(), centre.data()};
    TCWaveGuideModeSolver solver;
    auto runKernel = [&] {
        const std::size_t cells = static_cast<std::size_t>(ncol) * nrow;
        std::vector<double> e(cells, 1.0), h(cells, 1.0), c(2 * cells, 0.0), neff{start.real()};
        const double t0 = Seconds();
        solver.FDModeSolver2D(settings, grid, e.data(), h.data(), c.data(), neff.data());
        return Seconds() - t0;
    };
    // The engine and the kernel alone take turns, and each keeps its best
    // time, so that a change of load on a shared machine touches both alike.
    m.engine = m.kernel = 1e30;
    for (int r = 0; r < repeats; ++r) {
        m.kernel = std::min(m.kernel, runKernel());
        const double engine = runEngine();
        if (engine < 0) return m;
        m.engine = std::min(m.engine, engine);
    }
    return m;
}

} // namespace

int main()
{
    benchproject::DataEngine dataEngine;
    if (!dataEngine.Loaded()) return 1;
    omp_set_num_threads(1);
    std::printf("silicon strip 0.5 x 0.2 um, X pass, one mode, one thread, processor time\n");
    std::vector<Measure> runs;
    for (double cell : {0.05, 0.025, 0.0125}) runs.push_back(Strip(cell, 5));
    const double n1 = runs[0].neff, n2 = runs[1].neff, n3 = runs[2].neff;
    const double order = std::log2((n1 - n2) / (n2 - n3));
    const double richardson = n3 + (n3 - n2) / (std::pow(2.0, order) - 1);
    std::printf("Richardson value %.8f (order %.2f)\n", richardson, order);
    std::printf("%8s %12s %12s %12s %10s %12s\n", "cell um", "neff", "index error", "engine s", "kernel s", "overhead %");
    for (const Measure& m : runs)
        std::printf("%8.3f %12.8f %12.2e %12.3f %10.3f %12.1f\n", m.cell, m.neff, m.neff - richardson, m.engine, m.kernel,
                    m.kernel > 0 ? 100 * (m.engine - m.kernel) / m.kernel : 0.0);
    return 0;
}
