// Speed of the views that mesh a device: the complex index matrix of a
// cross-section (layers, a rib, a rotated block and an elliptic core) on an
// N x N mesh, the index matrix of a long top view (straight, tilted and
// elliptic guides over many propagation steps), and one transverse slice as
// a beam-propagation step takes it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "datamodel/CCrossSectionData.h"
#include "datamodel/CTopViewData.h"
#include "designdata/CShapeTypes.h"
#include "designdata/qorFunctionSupport.h"

namespace {

std::string Num(double v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

TSRIModel ConstantIndex(double n)
{
    TSRIModel model;
    model.Kind = fcExpression;
    model.Rows = {"index", "n," + Num(n), "k,0"};
    return model;
}

TSShape Box(std::uint8_t type, double left, double width, double bottom, double height, double rotation = 0,
            double cx = 0, double cy = 0)
{
    TSShape s;
    s.ShapeType = type;
    s.Left = left;
    s.Width = width;
    s.Bottom = bottom;
    s.Height = height;
    s.LeftExpr = Num(left);
    s.WidthExpr = Num(width);
    s.BottomExpr = Num(bottom);
    s.HeightExpr = Num(height);
    s.RotationAngle = rotation;
    s.RotationExpr = Num(rotation);
    s.RotationCenterX = cx;
    s.RotationCenterY = cy;
    return s;
}

TSShape Ellipse(double a, double b, double hc, double vc)
{
    TSShape s = Box(shtEllipse, hc - a, 2 * a, vc - b, 2 * b);
    s.AdditionalParams = "0=" + Num(a) + ",1=" + Num(b) + ",2=" + Num(hc) + ",3=" + Num(vc);
    return s;
}

template <class View>
void Add(View& view, const TSShape& shape, double n)
{
    view.ShapeList->Add(MakeOwned<TSShape>(shape));
    view.IndexModelList->Add(MakeOwned<TSRIModel>(ConstantIndex(n)));
    view.ShapeVarsList->Add(MakeOwnedList<TSVariable>());
}

TOwned<TCDvector> Lines(double start, double length, int cells)
{
    TOwned<TCDvector> lines = MakeOwned<TCDvector>(cells + 1);
    for (int i = 0; i <= cells; ++i) lines->Set(i, start + length * i / cells);
    return lines;
}

// A 20 um x 20 um cross-section: substrate, lower cladding, slab with a rib,
// a tilted block and an elliptic core.
void BuildCrossSection(TCCrossSectionData& view)
{
    view.EquivalentIndexModel = MakeOwned<TSRIModel>(ConstantIndex(1.0));
    Add(view, Box(shtRidge, 0, 20, 0, 6), 1.44);
    Add(view, Box(shtRidge, 0, 20, 6, 4), 1.45);
    Add(view, Box(shtRectangle, 0, 20, 10, 1), 3.2);
    Add(view, Box(shtRectangle, 8, 4, 11, 2), 3.4);
    Add(view, Box(shtRectangle, 2, 3, 13, 3, 30, 3.5, 14.5), 2.0);
    Add(view, Ellipse(2.5, 1.5, 15, 15), 3.5);
}

void BM_CrossSectionIndexMatrix(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    TCCrossSectionData view;
    BuildCrossSection(view);
    auto x = Lines(0, 20, n), y = Lines(0, 20, n);
    std::vector<std::int32_t> bottom, left;
    for (auto _ : state) {
        auto m = view.GetMeshValueMatrix(x.get(), y.get(), false, nullptr, bottom, left);
        benchmark::DoNotOptimize(m.get());
    }
    state.counters["cells"] = static_cast<double>(n) * n;
}
BENCHMARK(BM_CrossSectionIndexMatrix)->Arg(250)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 2 mm long layout, 40 um wide: a straight guide, a tilted guide, a
// tilted taper block and an elliptic lens.
void BuildTopView(TCTopViewData& view)
{
    view.EquivalentIndexModel = MakeOwned<TSRIModel>(ConstantIndex(1.45));
    Add(view, Box(shtRectangle, 0, 2000, 18, 4), 1.46);
    Add(view, Box(shtRectangle, 200, 1600, 8, 3, 0.5, 1000, 9.5), 1.47);
    Add(view, Box(shtRectangle, 500, 300, 25, 6, -1.0, 650, 28), 1.48);
    Add(view, Ellipse(150, 6, 1500, 30), 1.5);
}

void BM_TopViewIndexMatrix(benchmark::State& state)
{
    const int steps = static_cast<int>(state.range(0));
    const int cells = static_cast<int>(state.range(1));
    TCTopViewData view;
    BuildTopView(view);
    auto y = Lines(0, 40, cells), z = Lines(0, 2000, steps);
    for (auto _ : state) {
        view.IndexCacheStale = 1;  // as after every change of wavelength
        auto m = view.GetMeshMatrix(y.get(), z.get(), nullptr);
        benchmark::DoNotOptimize(m.get());
    }
    state.counters["cells"] = static_cast<double>(steps) * cells;
}
BENCHMARK(BM_TopViewIndexMatrix)->Args({20000, 400})->Args({50000, 200})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TopViewSlice(benchmark::State& state)
{
    const int cells = static_cast<int>(state.range(0));
    TCTopViewData view;
    BuildTopView(view);
    auto y = Lines(0, 40, cells);
    TComplexVector out(cells);
    double z = 0;
    for (auto _ : state) {
        view.GetIndex2dByLine(y.get(), nullptr, &out, true, z);
        z = z < 1999 ? z + 0.37 : 0;
        benchmark::DoNotOptimize(out.Values());
    }
}
BENCHMARK(BM_TopViewSlice)->Arg(400)->Arg(4000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
