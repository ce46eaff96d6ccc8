// Speed of the point tests and vertical bounds of the ridge, trapezoid,
// taper, polygon, function-taper, user-defined, mirror and corner shapes, on
// the paths the views take per mesh cell and mesh line. The function shapes
// evaluate their texts on every call; the function taper's vertical bounds
// also re-read all of its parameters on every call.
#include <benchmark/benchmark.h>

#include <memory>

#include "designdata/radOR3D_Shapes.h"
#include "designdata/radORShapes.h"

namespace {

// Holds what a shape query needs: the expression evaluator, the parser record that points to it,
// and the shape itself. It must outlive every call that uses its shape or record. The unique_ptr
// member keeps it from being copied, so the cleanup in the destructor runs once per shape.
struct Shape {
    Shape(TCShapeType type, const char* params)
    {
        // The record only borrows the evaluator, and it is given the pointer before InitParserXYZ
        // receives the record.
        record.parser = evaluator.get();
        InitParserXYZ(record, 0, 0, 0);
        shape.ShapeType = type;
        shape.Plane = dpYX;
        shape.LeftExpr = "0";
        shape.BottomExpr = "0";
        shape.WidthExpr = "100";
        shape.HeightExpr = "10";
        shape.RotationExpr = "0";
        shape.AdditionalParams = params;
        // Width and height are given twice, as expression texts above and as numbers here; a
        // change to one needs the same change to the other.
        shape.Width = 100;
        shape.Height = 10;
    }
    // The destructor body runs before the members are destroyed, so the evaluator still exists
    // during the cleanup.
    ~Shape() { CleanUpShapeStructure(&shape); }
    // Declared before record so that it is created first and destroyed after it.
    std::unique_ptr<TCExpressionParser> evaluator = std::make_unique<TCExpressionParser>();
    TSXYZParser record;
    TSShape shape;
};

void PointTest(benchmark::State& state, TCShapeType type, const char* params)
{
    Shape s(type, params);
    double x = 0;
    for (auto _ : state) {
        // The shape is 100 wide, so a lap in steps of 0.37 ends with one query just past that
        // length, at 100.27, before x returns to 0.
        x = x > 100 ? 0 : x + 0.37;
        benchmark::DoNotOptimize(PointInShape(&s.shape, x, 5, s.record));
    }
}
BENCHMARK_CAPTURE(PointTest, Ridge, shtRidge, "31=20,32=3,33=50,34=70,35=110");
BENCHMARK_CAPTURE(PointTest, Trapeze, shtTrapeze, "46=0,47=100,44=10,45=80");
BENCHMARK_CAPTURE(PointTest, Taper, shtTaper, "38=2,39=3,40=4,41=6");
BENCHMARK_CAPTURE(PointTest, Polygon6, shtPolyhedron, "29=50,3=5,30=6");
BENCHMARK_CAPTURE(PointTest, Polygon100000, shtPolyhedron, "29=50,3=5,30=100000");
BENCHMARK_CAPTURE(PointTest, FunctionTaper, shtFTaper, "57=20,59=80,58=2,\"49=1+0.02*y\"");
BENCHMARK_CAPTURE(PointTest, UserDefined, shtUserDefined, "\"48=5+sin(y/10)\",49=1,50=1,51=10");
BENCHMARK_CAPTURE(PointTest, Taper180, shtETaper180d, "10=2,11=2,0=5");
BENCHMARK_CAPTURE(PointTest, Taper90, shtETaper90d, "0=8,1=8,13=2,14=2");

void VerticalBounds(benchmark::State& state, TCShapeType type, const char* params)
{
    Shape s(type, params);
    // One list object serves all passes; it is emptied after each query, inside the timed loop.
    TShapeBoundsList list;
    double x = 0;
    for (auto _ : state) {
        x = x > 100 ? 0 : x + 0.37;
        ShapeBoundsVertical(&s.shape, x, &list, s.record);
        DeallocShapeBounds(&list);
    }
}
BENCHMARK_CAPTURE(VerticalBounds, Ridge, shtRidge, "31=20,32=3,33=50,34=70,35=110");
BENCHMARK_CAPTURE(VerticalBounds, Trapeze, shtTrapeze, "46=0,47=100,44=10,45=80");
BENCHMARK_CAPTURE(VerticalBounds, Polygon6, shtPolyhedron, "29=50,3=5,30=6");
BENCHMARK_CAPTURE(VerticalBounds, Polygon100000, shtPolyhedron, "29=50,3=5,30=100000");
BENCHMARK_CAPTURE(VerticalBounds, FunctionTaper, shtFTaper, "57=20,59=80,58=2,\"49=1+0.02*y\"");
BENCHMARK_CAPTURE(VerticalBounds, UserDefined, shtUserDefined, "\"48=5+sin(y/10)\",49=1,50=1,51=10");
BENCHMARK_CAPTURE(VerticalBounds, Mirror, shtMirror, "16=2,17=2,18=50,19=4");
BENCHMARK_CAPTURE(VerticalBounds, Taper180, shtETaper180d, "10=2,11=2,0=5");

}  // namespace

BENCHMARK_MAIN();
