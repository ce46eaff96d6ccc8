#pragma once
// Checks shared by the tests of the straight-edged, function-defined and
// elliptic outlines, on top of the shape case-table fixture: the unplaced
// outline of a shape as its builder lays it out, a table of outline point
// counts and sampled points, and the comparison of crossings with the shape
// library's vertical intervals and point test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "designdata/radOR3D_OutlineBuilders.h"
#include "designdata/radOR3D_Shapes.h"
#include "tests/designdata/ShapeCaseTable.h"

namespace outlinetest {

using shapetest::MakeShape;
using shapetest::ShapeSpec;

// One crossing, copied out of the list.
struct Crossing {
    double Position = 0;
    double Angle = 0;
};

// A crossing list whose records are freed with it.
struct OwnedCrossings {
    TShapeCrossingList List;
    ~OwnedCrossings() { DeallocShapeBounds(&List); }
    std::vector<Crossing> Copy() const
    {
        std::vector<Crossing> out;
        for (const TSShapeCrossing* c : List) out.push_back({c->Position, c->Angle});
        return out;
    }
};

// A sampled outline point: index (negative counts from the end) and place.
struct OutlinePoint {
    int Index = 0;
    double X = 0, Y = 0;
};

// A row of the outline table: the shape, the number of outline points its
// builder lays out (unrotated, unflipped) and some of those points.
struct OutlineCase {
    std::string Name;
    ShapeSpec Shape;
    std::size_t Count = 0;
    std::vector<OutlinePoint> Points;
    double Tolerance = 1e-12;
    bool Closed = true;  // the last point repeats the first
};

inline std::ostream& operator<<(std::ostream& os, const OutlineCase& c) { return os << c.Name; }

inline std::string OutlineCaseName(const ::testing::TestParamInfo<OutlineCase>& info)
{
    std::string name;
    for (char ch : info.param.Name) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name;
}

// The fixture: an evaluator that knows x, y and z, a message recorder, and
// the runners.
class OutlineFixture : public shapetest::ShapeCaseFixture {
public:
    OutlineFixture() { InitParserXYZ(Parser, 0, 0, 0); }

    // The plane of the shapes made here (it names the parser coordinate that
    // receives the sample coordinate of function texts).
    std::uint8_t Plane = dpNone;
    TSShape Make(const ShapeSpec& desc) const
    {
        TSShape shape = MakeShape(desc);
        shape.Plane = Plane;
        return shape;
    }

    // The outline as the type's builder lays it out from the record its
    // outline reader attaches (no rotation, no mirroring). Empty when the
    // reader or the builder refuses the shape.
    TA2DPointRecord Unplaced(const ShapeSpec& desc, const TSOutlineShifts& shifts = {})
    {
        TSShape shape = Make(desc);
        TA2DPointRecord outline;
        const TOutlineRoutines& r = OutlineRoutines(shape.ShapeType);
        if (r.Reader && r.Reader(&shape, Parser, shifts)) {
            TSOutlinePlacement placement;
            const bool sampled =
                shape.ShapeType == shtFTaper || shape.ShapeType == shtUserDefined || shape.ShapeType == shtUUserDefined;
            const bool built = sampled ? BuildSampledOutline(&shape, Parser, outline)
                                       : r.Builder && r.Builder(&shape, outline, placement);
            if (!built) outline.clear();
        }
        CleanUpShapeStructure(&shape);
        return outline;
    }

    // The crossings of the shape's outline with a line, through the public
    // entry (a fresh shape, rebuild set).
    std::vector<Crossing> Crossings(const ShapeSpec& desc, double position, int direction = 1,
                                    const TSOutlineShifts& shifts = {})
    {
        TSShape shape = Make(desc);
        OwnedCrossings list;
        ShapeNormalAngle(shifts.V, shifts.H, shifts.ApplyV, shifts.ApplyH, &shape, position, &list.List, Parser,
                         direction, true);
        CleanUpShapeStructure(&shape);
        return list.Copy();
    }

    void CheckCase(const OutlineCase& c)
    {
        const TA2DPointRecord o = Unplaced(c.Shape);
        ASSERT_EQ(o.size(), c.Count) << c.Name;
        for (const OutlinePoint& p : c.Points) {
            const std::size_t i =
                p.Index < 0 ? o.size() - static_cast<std::size_t>(-p.Index) : static_cast<std::size_t>(p.Index);
            EXPECT_NEAR(o[i].x, p.X, c.Tolerance) << c.Name << " point " << p.Index;
            EXPECT_NEAR(o[i].y, p.Y, c.Tolerance) << c.Name << " point " << p.Index;
        }
        for (const TS2DPointRecord& p : o) EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << c.Name;
        if (!o.empty() && c.Closed) {
            EXPECT_NEAR(o.back().x, o.front().x, 1e-12) << c.Name << ": not closed";
            EXPECT_NEAR(o.back().y, o.front().y, 1e-12) << c.Name << ": not closed";
        }
    }

    // At each x: the crossings read in pairs from the top must equal the
    // shape library's non-empty vertical intervals (sorted from the top)
    // within the tolerance. The two libraries work on two copies of the shape.
    void ExpectCrossingsMatchBounds(const ShapeSpec& desc, const std::vector<double>& xs, double tolerance,
                                    const std::string& what)
    {
        for (double x : xs) {
            TSShape shape = Make(desc);
            shapetest::OwnedBounds bounds;
            ShapeBoundsVertical(&shape, x, &bounds.List, Parser);
            CleanUpShapeStructure(&shape);
            std::vector<TSShapeBounds*> sorted = bounds.List;
            std::sort(sorted.begin(), sorted.end(),
                      [](const TSShapeBounds* a, const TSShapeBounds* b) { return a->Max > b->Max; });
            std::vector<double> expected;
            for (const TSShapeBounds* b : sorted) {
                if (b->Max - b->Min <= 1e-12) continue;  // an empty stretch has no crossings
                expected.push_back(b->Max);
                expected.push_back(b->Min);
            }
            const std::vector<Crossing> got = Crossings(desc, x);
            ASSERT_EQ(got.size(), expected.size()) << what << " at x = " << x;
            for (std::size_t i = 0; i < got.size(); ++i)
                EXPECT_NEAR(got[i].Position, expected[i], tolerance) << what << " at x = " << x << " [" << i << "]";
        }
    }

    // Along the line x = const between y0 and y1: the stretches between
    // crossing pairs must hold exactly the points that the shape library's
    // point test finds inside, away from the crossings and the edges (within
    // `margin`). Returns the number of inside points compared.
    int ExpectCrossingsMatchPointTest(const ShapeSpec& desc, double x, double y0, double y1, double margin,
                                      const std::string& what, int samples = 400)
    {
        const std::vector<Crossing> c = Crossings(desc, x);
        EXPECT_EQ(c.size() % 2, 0u) << what << " at x = " << x;
        TSShape shape = Make(desc);
        int inside = 0;
        for (int j = 0; j <= samples; ++j) {
            const double y = y0 + (y1 - y0) * j / samples;
            bool near = false, inPairs = false;
            for (std::size_t i = 0; i < c.size(); ++i) near = near || std::fabs(c[i].Position - y) < margin;
            for (std::size_t i = 0; i + 1 < c.size(); i += 2)
                inPairs = inPairs || (c[i + 1].Position <= y && y <= c[i].Position);
            const bool in = PointInShape(&shape, x, y, Parser);
            near = near || PointInShape(&shape, x, y + margin, Parser) != in ||
                   PointInShape(&shape, x, y - margin, Parser) != in;
            if (near) continue;
            if (in) ++inside;
            EXPECT_EQ(inPairs, in) << what << " at (" << x << ", " << y << ")";
        }
        CleanUpShapeStructure(&shape);
        return inside;
    }
};

class OutlineCaseTest : public ::testing::TestWithParam<OutlineCase>, public OutlineFixture {};

// Every operation of the outline unit on a shape with degenerate parameters:
// no crash, nothing but finite crossings.
inline void ExpectFiniteCrossings(OutlineFixture& f, const ShapeSpec& desc, const std::string& what)
{
    for (double p : {-1e3, -2.0, -0.5, 0.0, 1e-9, 0.5, 1.0, 2.0, 5.0, 1e3}) {
        for (int direction : {0, 1}) {
            for (const Crossing& c : f.Crossings(desc, p, direction)) {
                EXPECT_TRUE(std::isfinite(c.Position)) << what << " at " << p;
                EXPECT_TRUE(std::isfinite(c.Angle)) << what << " at " << p;
            }
        }
    }
    TSShape shape = f.Make(desc);
    (void)Is3DShapeUpdated(0, 0, 0, 0, &shape, f.Parser);
    CleanUpShapeStructure(&shape);
}

}  // namespace outlinetest
