// Speed of refractive-index models at one point, as the design data model
// asks for them once per mesh cell: a material formula through the
// evaluator, a 101-row dispersion table interpolated near its end, and an
// expression pair; and the formulas called directly.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "designdata/qorFunctionSupport.h"
#include "designdata/radORIndex.h"
#include "platform/Text.h"

namespace {

// Holds the inputs of one DEIndexValue call. The entries of items point at the three value members
// and list points at the elements of items, so assigning a member changes the input, but a Run has
// to stay where it was built and items must not grow once list is filled.
struct Run {
    Run()
    {
        record.parser = evaluator.get();
        InitParserXYZ(record, 0, 0, 0);
        items = {{ptWavelength, "Wavelength", &wavelength},
                 {ptTemperature, "Temperature", &temperature},
                 {ptDoping_Ge02, "Ge", &germania}};
        // By reference: a copy's address would dangle after each pass.
        for (auto& item : items) list.push_back(&item);
    }
    std::unique_ptr<TCExpressionParser> evaluator = std::make_unique<TCExpressionParser>();
    TSXYZParser record;
    long double wavelength = 1.55L, temperature = 40, germania = 5;
    std::vector<TSParserVarParam> items;
    std::vector<PSParserVarParam> list;
};

TSRIModel WavelengthTable()
{
    TSRIModel model;
    model.Kind = fcTable;
    // The columns go in the same order as the header and the row format below.
    for (TEParameter p : {ptWavelength, ptIndexReal, ptIndexImag}) {
        TSParameter column;
        column.Flag = p;
        model.Parameters.push_back(column);
    }
    model.ColumnCount = 3;
    model.Rows.push_back("Wavelength,Index (R),Index (I)");
    for (int i = 0; i <= 100; ++i) {
        // i = 0 gives 0.60 and i = 100 gives 1.60; the 0.01 step fits the two decimals printed, so
        // the wavelengths stay distinct and ascending.
        const double lambda = 0.6 + 0.01 * i;
        model.Rows.push_back(plat::Format("%.2f,%.6f,0.0001", lambda, static_cast<double>(SilicaBase3(lambda, 25))));
    }
    return model;
}

void BM_FormulaModel(benchmark::State& state)
{
    Run run;
    TSRIModel model;
    model.Kind = fcSilicaGeO2_3;
    for (auto _ : state) benchmark::DoNotOptimize(DEIndexValue(nullptr, &model, run.list, 1, 2, run.record, polEx, {}));
}
BENCHMARK(BM_FormulaModel);

void BM_TableModel(benchmark::State& state)
{
    Run run;
    run.wavelength = 1.555L;  // between the 96th and 97th rows
    // Built before the loop, so formatting the rows is not timed.
    const TSRIModel model = WavelengthTable();
    for (auto _ : state)
        benchmark::DoNotOptimize(DEIndexValue(nullptr, &model, run.list, 1, 2, run.record, polNone, {}));
}
BENCHMARK(BM_TableModel);

void BM_ExpressionModel(benchmark::State& state)
{
    Run run;
    TSRIModel model;
    model.Kind = fcExpression;
    // At x = 1, y = 2 the exponent is -1.25 and n comes to about 1.4529.
    model.Rows = {"h", "n,1.45+0.01*exp(-(x*x+y*y)/4)", "k,0.0001"};
    for (auto _ : state) benchmark::DoNotOptimize(DEIndexValue(nullptr, &model, run.list, 1, 2, run.record, polEx, {}));
}
BENCHMARK(BM_ExpressionModel);

void BM_FormulaDirect(benchmark::State& state)
{
    long double lambda = 1.3L;
    for (auto _ : state) {
        benchmark::DoNotOptimize(InPInGaAsP_BrosbergLg(lambda, 40, 1.1L));
        // A changing argument keeps the compiler from computing the call once for the whole loop;
        // ten million passes move it by only 0.01.
        lambda += 1e-9L;
    }
}
BENCHMARK(BM_FormulaDirect);

}  // namespace

BENCHMARK_MAIN();
