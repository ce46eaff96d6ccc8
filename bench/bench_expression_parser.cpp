// Speed of evaluating design texts: a shape dimension with bound variables and
// coordinates, a function-heavy index expression, and a full mesh section.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "designdata/MeshSupport.h"
#include "designdata/radORParser.h"

namespace {

// The record refers to the evaluator through a plain pointer, so both live in one object and the
// evaluator must outlast every evaluation.
struct BoundRecord {
    BoundRecord()
    {
        record.parser = evaluator.get();
        width.Name = "w";
        width.Expression = "2*h + 0.5";
        height.Name = "h";
        height.Expression = "1.25";
        // w is listed before h although its text uses h; with h = 1.25, w comes to 2*1.25 + 0.5 =
        // 3.
        const std::vector<const TSVariable*> list = {&width, &height};
        UpdateParserScanParams(record, {}, true);
        UpdateParser(record, list, false);
    }
    std::unique_ptr<TCExpressionParser> evaluator = std::make_unique<TCExpressionParser>();
    TSXYZParser record;
    TSVariable width, height;
};

void BM_DimensionText(benchmark::State& state)
{
    BoundRecord bound;
    long double x = 0;
    for (auto _ : state) {
        // x changes on every pass, so the same text gives a new value each time: 3/2 + 0 - (1.25 -
        // 0.25) = 0.5 at x = 0, then 0.0001 more per pass.
        bound.record.x = x;
        x += 1e-3L;
        benchmark::DoNotOptimize(EvaluateExpression(bound.record, "w/2 + x*0.1 - (h - 0.25)"));
    }
}
BENCHMARK(BM_DimensionText);

void BM_FunctionText(benchmark::State& state)
{
    BoundRecord bound;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            EvaluateExpression(bound.record,
                               "IFFC(Cmp(1, x, 5), sqrt(1.44^2 + 0.01*sin(x)), CosineTap(w, 2*w, 100, x))"));
}
BENCHMARK(BM_FunctionText);

void BM_MeshSection(benchmark::State& state)
{
    // One array serves all passes, which keeps its construction and destruction out of the timed
    // loop.
    TDoubleArray coordinates;
    for (auto _ : state) {
        MeshDistribution(0, 100, 3, static_cast<int>(state.range(0)), mdBiLinear, coordinates);
        benchmark::DoNotOptimize(coordinates.data());
    }
    // Counting range(0) items per pass gives a rate per item, so the runs at 1000 and 100000 can
    // be compared directly.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MeshSection)->Arg(1000)->Arg(100000);

}  // namespace

BENCHMARK_MAIN();
