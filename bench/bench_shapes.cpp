// Speed of the layout shape library on the paths the views take per mesh
// cell or mesh line: point tests and vertical bounds of every shape family,
// outline crossings with and without rebuilding, and the decimal rounding
// that every rectangle query goes through. The function shapes evaluate
// their texts on every call; the function taper's vertical bounds also
// re-read all of its parameters on every call.
#include <benchmark/benchmark.h>

#include <memory>

#include "designdata/radOR3D_Shapes.h"
#include "designdata/radORShapes.h"

#include "bench/BenchShape.h"

namespace {

// Times PointInShape for one shape type. The shape and its parser record are built once before the
// loop, so their setup stays out of the figure, and the queries move along x at a fixed height of
// 5.
void PointTest(benchmark::State& state, TCShapeType type, const char* params)
{
    BenchShape s(type, params);
    double x = 0;
    for (auto _ : state) {
        // x takes steps of 0.37 and returns to 0 once it has passed 100. The last value of a lap
        // is 100.27, so a lap has 272 positions and the figure averages over the whole length
        // instead of one favourable spot.
        x = x > 100 ? 0 : x + 0.37;
        // Without this the compiler could drop a call whose result nobody uses.
        benchmark::DoNotOptimize(PointInShape(&s.shape, x, 5, s.record));
    }
}
// The last text lists the extra parameters as number=value pairs separated by commas. Entries
// whose value is a formula in y stand in quotes as a whole.
BENCHMARK_CAPTURE(PointTest, Rectangle, shtRectangle, "");
BENCHMARK_CAPTURE(PointTest, Ellipse, shtEllipse, "0=50,1=5,2=50,3=5");
BENCHMARK_CAPTURE(PointTest, CosineSBend, shtSBend, "16=2,17=2,37=1");
BENCHMARK_CAPTURE(PointTest, DoubleArcSBend, shtSBend_DArc, "16=2,17=2");
BENCHMARK_CAPTURE(PointTest, EllipticSBend, shtSBend_Elliptic, "16=2,17=2,69=1.5");
BENCHMARK_CAPTURE(PointTest, Ridge, shtRidge, "31=20,32=3,33=50,34=70,35=110");
BENCHMARK_CAPTURE(PointTest, Trapeze, shtTrapeze, "46=0,47=100,44=10,45=80");
BENCHMARK_CAPTURE(PointTest, Taper, shtTaper, "38=2,39=3,40=4,41=6");
BENCHMARK_CAPTURE(PointTest, Polygon6, shtPolyhedron, "29=50,3=5,30=6");
// Differs from Polygon6 only in entry 30, 100000 instead of 6, so the two figures side by side
// show how the cost grows with that value.
BENCHMARK_CAPTURE(PointTest, Polygon100000, shtPolyhedron, "29=50,3=5,30=100000");
BENCHMARK_CAPTURE(PointTest, FunctionTaper, shtFTaper, "57=20,59=80,58=2,\"49=1+0.02*y\"");
BENCHMARK_CAPTURE(PointTest, UserDefined, shtUserDefined, "\"48=5+sin(y/10)\",49=1,50=1,51=10");
BENCHMARK_CAPTURE(PointTest, Taper180, shtETaper180d, "10=2,11=2,0=5");
BENCHMARK_CAPTURE(PointTest, Taper90, shtETaper90d, "0=8,1=8,13=2,14=2");

void VerticalBounds(benchmark::State& state, TCShapeType type, const char* params)
{
    BenchShape s(type, params);
    TShapeBoundsList list;
    double x = 0;
    for (auto _ : state) {
        x = x > 100 ? 0 : x + 0.37;
        ShapeBoundsVertical(&s.shape, x, &list, s.record);
        // The list is filled anew in each pass and has to be released before the next one, so the
        // release is part of the measured time.
        DeallocShapeBounds(&list);
    }
}
BENCHMARK_CAPTURE(VerticalBounds, Rectangle, shtRectangle, "");
BENCHMARK_CAPTURE(VerticalBounds, Ring, shtRing, "0=4,1=2,13=1,14=1");
BENCHMARK_CAPTURE(VerticalBounds, SineSBend, shtSBend_Sin, "16=2,17=2,68=0.2");
BENCHMARK_CAPTURE(VerticalBounds, DoubleArcSBend, shtSBend_DArc, "16=2,17=2");
BENCHMARK_CAPTURE(VerticalBounds, Ridge, shtRidge, "31=20,32=3,33=50,34=70,35=110");
BENCHMARK_CAPTURE(VerticalBounds, Trapeze, shtTrapeze, "46=0,47=100,44=10,45=80");
BENCHMARK_CAPTURE(VerticalBounds, Polygon6, shtPolyhedron, "29=50,3=5,30=6");
BENCHMARK_CAPTURE(VerticalBounds, Polygon100000, shtPolyhedron, "29=50,3=5,30=100000");
BENCHMARK_CAPTURE(VerticalBounds, FunctionTaper, shtFTaper, "57=20,59=80,58=2,\"49=1+0.02*y\"");
BENCHMARK_CAPTURE(VerticalBounds, UserDefined, shtUserDefined, "\"48=5+sin(y/10)\",49=1,50=1,51=10");
BENCHMARK_CAPTURE(VerticalBounds, Mirror, shtMirror, "16=2,17=2,18=50,19=4");
BENCHMARK_CAPTURE(VerticalBounds, Taper180, shtETaper180d, "10=2,11=2,0=5");

// Both cases use the same S-bend and the same x positions; only the rebuild flag differs, so the
// gap between their figures is the price of rebuilding the outline.
void Crossings(benchmark::State& state, bool rebuild)
{
    BenchShape s(shtSBend, "16=2,17=2,37=1,53=50");
    TShapeCrossingList list;
    // This untimed call builds the outline once. The case with rebuild clear depends on it, as its
    // loop never asks for an outline to be built.
    ShapeNormalAngle(0, 0, 0, 0, &s.shape, 1, &list, s.record, 1, true);
    DeallocShapeBounds(&list);
    double x = 0;
    for (auto _ : state) {
        x = x > 100 ? 0 : x + 0.37;
        ShapeNormalAngle(0, 0, 0, 0, &s.shape, x, &list, s.record, 1, rebuild);
        DeallocShapeBounds(&list);
    }
}
BENCHMARK_CAPTURE(Crossings, CosineSBendRebuilt, true);
BENCHMARK_CAPTURE(Crossings, CosineSBendKept, false);

void Rounding(benchmark::State& state, double start)
{
    double v = start;
    for (auto _ : state) {
        // The tiny step varies the input without leaving the chosen size: from 12.3456789, a
        // million passes add only 0.0013.
        v += 1.3e-9;
        benchmark::DoNotOptimize(RoundShapeValue(v));
    }
}
// The cases differ in the size of the starting value, from about ten to over a hundred million.
BENCHMARK_CAPTURE(Rounding, Typical, 12.3456789);
BENCHMARK_CAPTURE(Rounding, Large, 12345678.9);
BENCHMARK_CAPTURE(Rounding, BeyondTheShortcut, 123456789.123);

}  // namespace

BENCHMARK_MAIN();
