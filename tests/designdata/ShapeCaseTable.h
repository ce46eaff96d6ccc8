#pragma once
// Table-driven cases for the layout shape library: a case names a shape (its
// type, dimension texts, additional parameters and placement), an operation,
// a query and the expected answer. ShapeCaseFixture builds the shape, runs the
// operation through the public dispatch and compares.
//
// Expected answers, by operation:
//   PointIn                  {1} inside, {0} outside
//   BoundsVertical/Horizontal the appended intervals, flattened {min, max, ...}
//   IsUpdated                {1} or {0}, then {1} when a record is attached
//   CanUseVertical/Horizontal {1} or {0}
//   OverallSize              {XMin, XMax, YMin, YMax}
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "designdata/radORShapes.h"
#include "platform/MessageBox.h"

namespace shapetest {

// A shape given by its texts; numbers are written as texts for the evaluator.
// Positional: type, left, bottom, width, height, rotation, additional
// parameters, rotation centre x and y, horizontal flip and its axis x,
// vertical flip and its axis y.
struct ShapeSpec {
    ShapeSpec(TCShapeType type = shtNone, std::string left = "0", std::string bottom = "0", std::string width = "0",
              std::string height = "0", std::string rotation = "0", std::string params = "", double centerX = 0,
              double centerY = 0, bool flipH = false, double axisH = 0, bool flipV = false, double axisV = 0)
        : Type(type),
          Left(std::move(left)),
          Bottom(std::move(bottom)),
          Width(std::move(width)),
          Height(std::move(height)),
          Rotation(std::move(rotation)),
          Params(std::move(params)),
          CenterX(centerX),
          CenterY(centerY),
          FlipH(flipH),
          AxisH(axisH),
          FlipV(flipV),
          AxisV(axisV)
    {
    }
    TCShapeType Type;
    std::string Left, Bottom, Width, Height, Rotation;
    std::string Params;       // additional-parameter comma text
    double CenterX, CenterY;  // rotation centre
    bool FlipH;
    double AxisH;  // x of the horizontal flip's mirror line
    bool FlipV;
    double AxisV;  // y of the vertical flip's mirror line
};

enum class ShapeOp {
    PointIn,
    BoundsVertical,
    BoundsHorizontal,
    IsUpdated,
    CanUseVertical,
    CanUseHorizontal,
    OverallSize
};

struct ShapeCase {
    std::string Name;
    ShapeSpec Shape;
    ShapeOp Op = ShapeOp::PointIn;
    double X = 0, Y = 0;  // query point; bounds use X (vertical) or Y (horizontal)
    std::vector<double> Expected;
    double Tolerance = 1e-9;
};

inline std::ostream& operator<<(std::ostream& os, const ShapeCase& c) { return os << c.Name; }

// gtest parameter names: letters, digits and underscores only.
inline std::string CaseName(const ::testing::TestParamInfo<ShapeCase>& info)
{
    std::string name;
    for (char ch : info.param.Name) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name;
}

// Owns the records of a bounds list (they are allocated singly).
struct OwnedBounds {
    TShapeBoundsList List;
    ~OwnedBounds() { Clear(); }
    void Clear()
    {
        for (TSShapeBounds* b : List) delete b;
        List.clear();
    }
    std::vector<double> Flat() const
    {
        std::vector<double> out;
        for (const TSShapeBounds* b : List) {
            out.push_back(b->Min);
            out.push_back(b->Max);
        }
        return out;
    }
};

// Records every message box instead of printing it.
class RecordedMessages {
public:
    RecordedMessages()
    {
        previous_ = plat::SetMessageBoxSink([this](const plat::MessageBoxRequest& r) { Texts.push_back(r.text); });
    }
    ~RecordedMessages() { plat::SetMessageBoxSink(previous_); }
    RecordedMessages(const RecordedMessages&) = delete;
    RecordedMessages& operator=(const RecordedMessages&) = delete;
    std::vector<std::string> Texts;

private:
    plat::MessageBoxSink previous_;
};

inline TSShape MakeShape(const ShapeSpec& s)
{
    TSShape shape;
    shape.ShapeType = s.Type;
    shape.LeftExpr = s.Left;
    shape.BottomExpr = s.Bottom;
    shape.WidthExpr = s.Width;
    shape.HeightExpr = s.Height;
    shape.RotationExpr = s.Rotation;
    shape.AdditionalParams = s.Params;
    shape.RotationCenterX = s.CenterX;
    shape.RotationCenterY = s.CenterY;
    shape.FlippedHorizontally = s.FlipH;
    shape.FlipAxisHorizontal = s.AxisH;
    shape.FlippedVertically = s.FlipV;
    shape.FlipAxisVertical = s.AxisV;
    // The numeric copies that the data engine keeps beside the texts.
    auto number = [](const std::string& t) {
        try {
            return std::stod(t);
        } catch (...) {
            return 0.0;
        }
    };
    shape.Left = number(s.Left);
    shape.Bottom = number(s.Bottom);
    shape.Width = number(s.Width);
    shape.Height = number(s.Height);
    shape.RotationAngle = number(s.Rotation);
    return shape;
}

// An evaluator and a bound parser record, a message recorder, and the runner
// of one case.
class ShapeCaseFixture {
public:
    ShapeCaseFixture() { Parser.parser = Evaluator.get(); }

    std::vector<double> Run(TSShape& shape, const ShapeCase& c)
    {
        OwnedBounds bounds;
        switch (c.Op) {
        case ShapeOp::PointIn: return {PointInShape(&shape, c.X, c.Y, Parser) ? 1.0 : 0.0};
        case ShapeOp::BoundsVertical: ShapeBoundsVertical(&shape, c.X, &bounds.List, Parser); return bounds.Flat();
        case ShapeOp::BoundsHorizontal: ShapeBoundsHorizontal(&shape, c.Y, &bounds.List, Parser); return bounds.Flat();
        case ShapeOp::IsUpdated: {
            const bool updated = IsShapeUpdated(&shape, Parser);
            return {updated ? 1.0 : 0.0, shape.Evaluated ? 1.0 : 0.0};
        }
        case ShapeOp::CanUseVertical: return {CanUseVerticalBounds(&shape, Parser) ? 1.0 : 0.0};
        case ShapeOp::CanUseHorizontal: return {CanUseHorizontalBounds(&shape) ? 1.0 : 0.0};
        case ShapeOp::OverallSize: {
            TSShapeOverallSize size;
            ShapeOverallSize(&shape, size, Parser);
            return {size.XMin, size.XMax, size.YMin, size.YMax};
        }
        }
        return {};
    }

    // Runs the case on a fresh shape and checks the answer.
    void Check(const ShapeCase& c)
    {
        TSShape shape = MakeShape(c.Shape);
        const std::vector<double> got = Run(shape, c);
        CleanUpShapeStructure(&shape);
        ExpectNear(got, c.Expected, c.Tolerance, c.Name);
    }

    static void ExpectNear(const std::vector<double>& got, const std::vector<double>& expected, double tolerance,
                           const std::string& what)
    {
        ASSERT_EQ(got.size(), expected.size()) << what;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_TRUE(std::isfinite(got[i])) << what << " [" << i << "]";
            EXPECT_NEAR(got[i], expected[i], tolerance) << what << " [" << i << "]";
        }
    }

    std::unique_ptr<TCExpressionParser> Evaluator = std::make_unique<TCExpressionParser>();
    TSXYZParser Parser;
    RecordedMessages Messages;
};

// A grid over which the point test and the vertical bounds are compared.
struct GridSpec {
    double X0, X1, Y0, Y1;
    int NX = 41, NY = 41;
    double Margin = 1e-3;  // points this close to an edge are not compared
};

struct CrossCheckResult {
    int Compared = 0;
    int Inside = 0;
    int Mismatches = 0;
    std::string FirstMismatch;
};

// Wherever the shape's vertical bounds are exact (CanUseVerticalBounds),
// the point test and the intervals must agree. Points whose point test
// changes within Margin (edges) or that lie within Margin of an interval end
// are skipped.
inline CrossCheckResult CrossCheckVerticalBounds(ShapeCaseFixture& f, TSShape& shape, const GridSpec& g)
{
    CrossCheckResult result;
    const double d = g.Margin;
    for (int i = 0; i < g.NX; ++i) {
        const double x = g.X0 + (g.X1 - g.X0) * i / (g.NX - 1);
        OwnedBounds bounds;
        ShapeBoundsVertical(&shape, x, &bounds.List, f.Parser);
        for (int j = 0; j < g.NY; ++j) {
            const double y = g.Y0 + (g.Y1 - g.Y0) * j / (g.NY - 1);
            const bool inside = PointInShape(&shape, x, y, f.Parser);
            bool nearEdge = false;
            for (auto [dx, dy] : {std::pair{d, 0.0}, {-d, 0.0}, {0.0, d}, {0.0, -d}})
                if (PointInShape(&shape, x + dx, y + dy, f.Parser) != inside) nearEdge = true;
            bool inBounds = false;
            for (const TSShapeBounds* b : bounds.List) {
                if (std::fabs(y - b->Min) < d || std::fabs(y - b->Max) < d) nearEdge = true;
                if (b->Min <= y && y <= b->Max) inBounds = true;
            }
            if (nearEdge) continue;
            ++result.Compared;
            if (inside) ++result.Inside;
            if (inside != inBounds) {
                if (result.Mismatches++ == 0)
                    result.FirstMismatch = "(" + std::to_string(x) + ", " + std::to_string(y) + ") point test " +
                                           (inside ? "inside" : "outside");
            }
        }
    }
    return result;
}

// Runs every operation of the library on the shape at a few positions and
// checks that each answer is finite. For degenerate parameters: the library
// must refuse cleanly, never crash or let NaN out.
inline void ExpectAllOperationsFinite(ShapeCaseFixture& f, TSShape& shape, const std::string& what)
{
    const double positions[] = {-1e3, -2, -0.5, 0, 1e-9, 0.5, 1, 2, 5, 1e3};
    for (double p : positions) {
        OwnedBounds vertical, horizontal;
        ShapeBoundsVertical(&shape, p, &vertical.List, f.Parser);
        ShapeBoundsHorizontal(&shape, p, &horizontal.List, f.Parser);
        for (double v : vertical.Flat()) EXPECT_TRUE(std::isfinite(v)) << what << " vertical at " << p;
        for (double v : horizontal.Flat()) EXPECT_TRUE(std::isfinite(v)) << what << " horizontal at " << p;
        for (double q : positions) (void)PointInShape(&shape, p, q, f.Parser);
    }
    (void)IsShapeUpdated(&shape, f.Parser);
    (void)CanUseVerticalBounds(&shape, f.Parser);
    (void)CanUseHorizontalBounds(&shape);
    TSShapeOverallSize size;
    ShapeOverallSize(&shape, size, f.Parser);
    for (double v : {size.XMin, size.XMax, size.YMin, size.YMax})
        EXPECT_TRUE(std::isfinite(v)) << what << " overall size";
}

// Runs a table of cases as a value-parameterised suite:
//   class MyCases : public shapetest::ShapeCaseTest {};
//   TEST_P(MyCases, Answer) { Check(GetParam()); }
//   INSTANTIATE_TEST_SUITE_P(Family, MyCases, ::testing::ValuesIn(kTable), shapetest::CaseName);
class ShapeCaseTest : public ::testing::TestWithParam<ShapeCase>, public ShapeCaseFixture {};

}  // namespace shapetest
