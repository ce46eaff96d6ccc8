// Circuit engine: a chain of 200 two-port devices of 4 modes per port
// (1600 modes, 8 at the terminals, 1592 eliminated) over 1000 wavelengths.
// Reported: the time per wavelength of the solve (interpolation of every
// device matrix from its rows, the sparse factorisation of G - S_II with its
// condition estimate, and the solve for the terminal matrix) on one core,
// and the one-time reading of a device file of 1000 wavelength rows.
#include <benchmark/benchmark.h>

#include <Eigen/Core>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engines/circuit/CCircuitEngine.h"
#include "engines/circuit/CCircuitSolver.h"
#include "engines/circuit/CDeviceSParameters.h"

namespace {

using Complex = std::complex<double>;
constexpr int kDevices = 200;
constexpr int kModes = 4;  // per port
constexpr int kWavelengths = 1000;
constexpr double kFrom = 1.5;
constexpr double kTo = 1.6;

// A lossy, slightly reflecting two-port of kModes modes per port at a
// wavelength: transmission with a wavelength-dependent phase, weak mode mixing.
std::vector<Complex> DeviceMatrix(int device, double wavelength)
{
    const int t = 2 * kModes;
    std::vector<Complex> s(static_cast<std::size_t>(t * t));
    for (int i = 0; i < t; ++i) {
        for (int j = 0; j < t; ++j) {
            const bool transmission = (i < kModes) != (j < kModes);
            const double phase = 2 * 3.141592653589793 * (1.5 * (10 + device % 7)) / wavelength + 0.3 * (i - j);
            const double amplitude = transmission ? (i % kModes == j % kModes ? 0.9 : 0.02) : 0.01;
            s[static_cast<std::size_t>(i * t + j)] = std::polar(amplitude, phase);
        }
    }
    return s;
}

std::string WriteDeviceFile(const std::filesystem::path& path, int device)
{
    std::filesystem::create_directories(path.parent_path());
    std::FILE* file = std::fopen(path.c_str(), "w");
    std::fprintf(file, "%% VENQ Version 2.3\n%% Dev\n%% 2 %d %d \n%% 1\n%% Wavelength %f %f %d \n%% \n", kModes, kModes,
                 kFrom, kTo, kWavelengths);
    for (int k = 0; k < kWavelengths; ++k) {
        for (const Complex& v : DeviceMatrix(device, kFrom + k * (kTo - kFrom) / (kWavelengths - 1)))
            std::fprintf(file, "%g %g ", v.real(), v.imag());
        std::fprintf(file, "\n");
    }
    std::fclose(file);
    return path.string();
}

// One device file of 1000 rows, shared by all benchmarks (distinct devices
// differ only in their numbers, not in the work they cause).
const std::string& SharedDeviceFile()
{
    static const std::string path =
        WriteDeviceFile(std::filesystem::temp_directory_path() / "venq-bench-circuit" / "Sim" / "1.ex.spm", 0);
    return path;
}

TSCircuitLayout ChainLayout()
{
    TSCircuitWiring wiring;
    for (int d = 0; d <= kDevices; ++d) wiring.FirstPort.push_back(2 * d);
    wiring.TerminalPort = {0, 2 * kDevices - 1};
    for (int d = 0; d + 1 < kDevices; ++d) wiring.Pairs.emplace_back(2 * d + 1, 2 * d + 2);
    return TCCircuitEngine::ModeTable(wiring, std::vector<int>(2 * kDevices, kModes));
}

void BM_ReadDeviceFile(benchmark::State& state)
{
    const std::string& path = SharedDeviceFile();
    for (auto _ : state) {
        TCDeviceSParameters file;
        if (!file.Read(path, 2)) state.SkipWithError(file.Error().c_str());
        benchmark::DoNotOptimize(file.ModeTotal());
    }
    state.counters["rows"] = kWavelengths;
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
}
BENCHMARK(BM_ReadDeviceFile)->Unit(benchmark::kMillisecond);

// Time per wavelength of the whole chain: every device interpolated, then
// the solve; the files are read once before timing, as the engine does.
void BM_ChainPerWavelength(benchmark::State& state)
{
    Eigen::setNbThreads(1);
    TCDeviceSParameters file;
    if (!file.Read(SharedDeviceFile(), 2)) {
        state.SkipWithError(file.Error().c_str());
        return;
    }
    const TSCircuitLayout layout = ChainLayout();
    TCCircuitSolver solver(layout);
    TCCircuitSolver::RowMajorMatrix circuit;
    const std::size_t block = static_cast<std::size_t>(4 * kModes * kModes);
    int point = 0;
    double worstCondition = 1;
    for (auto _ : state) {
        const double wavelength = kFrom + (point % kWavelengths) * (kTo - kFrom) / (kWavelengths - 1) + 1e-5;
        for (int d = 0; d < kDevices; ++d) file.Interpolate(wavelength, solver.Blocks().data() + d * block);
        if (!solver.Solve(circuit)) state.SkipWithError("singular");
        worstCondition = std::min(worstCondition, solver.ReciprocalCondition());
        ++point;
    }
    state.counters["modes"] = layout.ModeCount();
    state.counters["rcond_min"] = worstCondition;
}
BENCHMARK(BM_ChainPerWavelength)->Unit(benchmark::kMicrosecond)->Iterations(kWavelengths);

}  // namespace

BENCHMARK_MAIN();
