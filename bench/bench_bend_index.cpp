// Time per call of the bend-mode index kernel (one call solves TE and TM) for the
// silica, InP and silicon bends its accuracy is tested on, lambda = 1.55 um.
#include "kernels/duzar/duzar.h"

#include <benchmark/benchmark.h>

namespace {

struct BendCase {
    float ncore, nclad, widthUm, radiusUm;
};

constexpr float kLambda = 1.55f;
constexpr BendCase kCases[] = {
    {1.4602f, 1.444f, 6.0f, 500.0f}, {1.4602f, 1.444f, 6.0f, 1000.0f}, {1.4602f, 1.444f, 6.0f, 1600.0f},
    {3.27f, 3.17f, 1.5f, 40.0f},     {3.27f, 3.17f, 1.5f, 100.0f},     {3.27f, 3.17f, 1.5f, 200.0f},
    {3.48f, 1.444f, 0.3f, 1.0f},     {3.48f, 1.444f, 0.3f, 2.0f},      {3.48f, 1.444f, 0.3f, 5.0f},
};

void BM_BendIndexBothPolarisations(benchmark::State& state)
{
    const BendCase& c = kCases[state.range(0)];
    float input[4] = {c.ncore, c.ncore - c.nclad, c.widthUm / kLambda, c.radiusUm / kLambda};
    float output[2];
    for (auto _ : state) {
        Tarvik_bend_InP_imag(input, output);
        benchmark::DoNotOptimize(output);
    }
    state.SetLabel((c.ncore < 1.5f   ? "silica R "
                    : c.ncore < 3.4f ? "InP R "
                                     : "silicon R ") +
                   std::to_string(static_cast<int>(c.radiusUm)) + " um");
}
BENCHMARK(BM_BendIndexBothPolarisations)->DenseRange(0, 8)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
