// Speed of the outline crossings that the 3D views ask for once per mesh
// line and shape: straight-edged, function-defined and elliptic outlines,
// rebuilt on every line (rebuild set) or kept from the first line (rebuild
// clear, for the types that keep their outline). Rebuilding a sampled
// outline evaluates its texts at every sample.
#include <benchmark/benchmark.h>

#include <memory>

#include "designdata/radOR3D_Shapes.h"
#include "designdata/radORShapes.h"

#include "bench/BenchShape.h"

namespace {

void Crossings(benchmark::State& state, TCShapeType type, const char* params, bool rebuild)
{
    BenchShape s(type, params, "30");
    TShapeCrossingList list;
    ShapeNormalAngle(0, 0, 0, 0, &s.shape, 1, &list, s.record, 1, true);
    DeallocShapeBounds(&list);
    double x = 0;
    for (auto _ : state) {
        x = x > 100 ? 0 : x + 0.37;
        ShapeNormalAngle(0, 0, 0, 0, &s.shape, x, &list, s.record, 1, rebuild);
        DeallocShapeBounds(&list);
    }
}
BENCHMARK_CAPTURE(Crossings, RectangleRebuilt, shtRectangle, "", true);
BENCHMARK_CAPTURE(Crossings, RectangleKept, shtRectangle, "", false);
BENCHMARK_CAPTURE(Crossings, TrapezeRebuilt, shtTrapeze, "46=0,47=100,44=10,45=80", true);
BENCHMARK_CAPTURE(Crossings, RidgeRebuilt, shtRidge, "31=20,32=3,33=50,34=70,35=110", true);
BENCHMARK_CAPTURE(Crossings, Polygon6Rebuilt, shtPolyhedron, "29=50,30=6", true);
BENCHMARK_CAPTURE(Crossings, Polygon10000Rebuilt, shtPolyhedron, "29=50,30=10000", true);
BENCHMARK_CAPTURE(Crossings, FunctionTaperRebuilt, shtFTaper, "57=20,59=80,58=2,\"49=1+0.02*y\",53=50", true);
BENCHMARK_CAPTURE(Crossings, FunctionTaperKept, shtFTaper, "57=20,59=80,58=2,\"49=1+0.02*y\",53=50", false);
BENCHMARK_CAPTURE(Crossings, UserDefinedRebuilt, shtUserDefined, "\"48=5+sin(y/10)\",49=1,50=1,51=10", true);
BENCHMARK_CAPTURE(Crossings, UserDefinedKept, shtUserDefined, "\"48=5+sin(y/10)\",49=1,50=1,51=10", false);
BENCHMARK_CAPTURE(Crossings, EllipseRebuilt, shtEllipse, "0=50,1=5,2=50,3=5", true);
BENCHMARK_CAPTURE(Crossings, EllipseKept, shtEllipse, "0=50,1=5,2=50,3=5", false);
BENCHMARK_CAPTURE(Crossings, Ring, shtRing, "0=50,1=5,2=50,3=5,13=2,14=2", false);
BENCHMARK_CAPTURE(Crossings, ArcRebuilt, shtArc, "0=50,1=5,2=50,3=5,13=2,14=2,4=20,5=250", true);
BENCHMARK_CAPTURE(Crossings, ArcKept, shtArc, "0=50,1=5,2=50,3=5,13=2,14=2,4=20,5=250", false);

}  // namespace

BENCHMARK_MAIN();
