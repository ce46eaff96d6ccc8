// User-defined shapes: along a running coordinate, a central function plus an
// upper function gives the upper boundary and the central function minus a
// lower function the lower boundary, each clamped by limits. Code 21 has
// numeric limits and a direction; code 37 has expression limits, measures its
// coordinate from the shape's left side and its boundaries from its bottom.
#include <algorithm>
#include <array>

#include "designdata/radORShapeFamilies2.h"
#include "designdata/radORShapesFamilySupport.h"

using namespace shapefamily;

namespace {

TSShapeUserDefined* UserDefined(TSShape* shape) { return AttachedRecord<TSShapeUserDefined>(shape, kByLibrary); }
TSShapeUUserDefined* UUserDefined(TSShape* shape) { return AttachedRecord<TSShapeUUserDefined>(shape, kByLibrary); }

// Code 21 at running value u, across limits near N and far F.
double UpperBoundary(const TSShape& shape, const TSShapeUserDefined& r, TSXYZParser& parser, double u, double F)
{
    const double central = EvaluateAt(shape, parser, r.CentralFunc, u);
    double v = central + EvaluateAt(shape, parser, r.TopFunc, u);
    if (v < r.TopFuncMinimum) v = r.TopFuncMinimum;
    if (v > F) v = F;
    return v;
}

double LowerBoundary(const TSShape& shape, const TSShapeUserDefined& r, TSXYZParser& parser, double u, double N)
{
    const double central = EvaluateAt(shape, parser, r.CentralFunc, u);
    double v = central - EvaluateAt(shape, parser, r.BottomFunc, u);
    if (v > r.BottomFuncMaximum) v = r.BottomFuncMaximum;
    if (v < N) v = N;
    return v;
}

// Code 37 at X: both boundaries, each clamped in the order of its limits.
struct TSUBoundaries {
    double upper, lower;
};

TSUBoundaries UBoundaries(const TSShape& shape, const TSShapeUUserDefined& r, TSXYZParser& parser, double X)
{
    const double u = X - r.Left;
    const double B = r.Bottom, H = r.Height;
    auto value = [&](const char* text) { return EvaluateAt(shape, parser, text, u); };

    const double centralUp = value(r.CentralFunc);
    double upper = centralUp + value(r.TopFunc) + B;
    const double topMin = value(r.TopFuncMinimum) + B;
    if (upper < topMin) upper = topMin;
    const double topMax = value(r.TopFuncMaximum) + B;
    if (upper > topMax) upper = topMax;
    if (upper > B + H) upper = B + H;
    if (upper < B) upper = B;

    const double centralDown = value(r.CentralFunc);
    double lower = centralDown - value(r.BottomFunc) + B;
    const double bottomMax = value(r.BottomFuncMaximum) + B;
    if (lower > bottomMax) lower = bottomMax;
    const double bottomMin = value(r.BottomFuncMinimum) + B;
    if (lower < bottomMin) lower = bottomMin;
    if (lower < B) lower = B;
    if (lower > B + H) lower = B + H;
    return {upper, lower};
}

}  // namespace

bool UserDefinedParams(TSShape* shape, TSXYZParser& parser)
{
    if (!shape) return false;
    if (UserDefined(shape)) return true;
    const TShapeParamItems items = ParseShapeParams(shape->AdditionalParams);
    const std::array<std::string, 3> texts = UserDefinedTexts(items);
    return AcquireShapeRecordWithTexts<TSShapeUserDefined>(
        shape, kByLibrary, texts, [&](TSShapeUserDefined& r, const std::array<const char*, 3>& stored) {
            FillBox(r, EvaluateBox(*shape, parser));
            FillUserDefinedParams(r, items, parser, stored);
            return ReadShapeFlag(items, sapDirection, uddHorizontal, r.Direction);
        });
}

bool UUserDefinedParams(TSShape* shape, TSXYZParser& parser)
{
    if (!shape) return false;
    if (UUserDefined(shape)) return true;
    const TShapeParamItems items = ParseShapeParams(shape->AdditionalParams);
    const std::array<std::string, 7> texts = UUserDefinedTexts(items);
    return AcquireShapeRecordWithTexts<TSShapeUUserDefined>(
        shape, kByLibrary, texts, [&](TSShapeUUserDefined& r, const std::array<const char*, 7>& stored) {
            FillBox(r, EvaluateBox(*shape, parser));
            FillUUserDefinedTexts(r, stored);
            return ReadShapeFlag(items, sapDirection, uddHorizontal, r.Direction);
        });
}

// The flips of the shape are not applied.
bool PointInUserDefined(TSShape* shape, double x, double y, TSXYZParser& parser)
{
    if (!UserDefinedParams(shape, parser)) return false;
    const TSShapeUserDefined& r = *UserDefined(shape);
    const TSPoint2D p = UnplaceQuery(*shape, x, y, r.Rotation, false);
    if (p.x < r.Left || p.x > r.Left + r.Width || p.y < r.Bottom || p.y > r.Bottom + r.Height) return false;
    const bool alongX = r.Direction == uddHorizontal;
    const double u = alongX ? p.x : p.y;
    const double tested = alongX ? p.y : p.x;
    const double N = alongX ? r.Bottom : r.Left;
    const double F = alongX ? r.Bottom + r.Height : r.Left + r.Width;
    const double upper = UpperBoundary(*shape, r, parser, u, F);
    const double lower = LowerBoundary(*shape, r, parser, u, N);
    return Between(tested, upper, lower);
}

// Only a shape whose functions run along x has vertical intervals given by
// its functions; one whose functions give x along y yields nothing here (its
// vertical bounds are never claimed exact, and its x extent at the height x
// is not an interval of the vertical line).
void UserDefinedBoundsVertical(TSShape* shape, double x, TShapeBoundsList& list, TSXYZParser& parser)
{
    if (!UserDefinedParams(shape, parser)) return;
    const TSShapeUserDefined& r = *UserDefined(shape);
    if (r.Direction != uddHorizontal) return;
    const double X = FlipShapeX(shape, x);
    if (X < r.Left || X > r.Left + r.Width) return;
    const double upper = UpperBoundary(*shape, r, parser, X, r.Bottom + r.Height);
    const double lower = LowerBoundary(*shape, r, parser, X, r.Bottom);
    AppendSorted(list, FlipShapeY(shape, upper), FlipShapeY(shape, lower), shape);
}

bool PointInUUserDefined(TSShape* shape, double x, double y, TSXYZParser& parser)
{
    if (!UUserDefinedParams(shape, parser)) return false;
    const TSShapeUUserDefined& r = *UUserDefined(shape);
    const TSPoint2D p = UnplaceQuery(*shape, x, y, r.Rotation, false);
    if (p.x < r.Left || p.x > r.Left + r.Width) return false;
    const TSUBoundaries b = UBoundaries(*shape, r, parser, p.x);
    return Between(p.y, b.upper, b.lower);
}

void UUserDefinedBoundsVertical(TSShape* shape, double x, TShapeBoundsList& list, TSXYZParser& parser)
{
    if (!UUserDefinedParams(shape, parser)) return;
    const TSShapeUUserDefined& r = *UUserDefined(shape);
    const double X = FlipShapeX(shape, x);
    if (X < r.Left || X > r.Left + r.Width) return;
    const TSUBoundaries b = UBoundaries(*shape, r, parser, X);
    AppendSorted(list, FlipShapeY(shape, b.upper), FlipShapeY(shape, b.lower), shape);
}

void RegisterUserDefinedShapes()
{
    TShapeRoutines userDefined;
    userDefined.Reader = UserDefinedParams;
    userDefined.PointIn = PointInUserDefined;
    userDefined.BoundsVertical = UserDefinedBoundsVertical;
    RegisterShapeRoutines(shtUserDefined, userDefined);

    // IsShapeUpdated does not read the shape with expression limits.
    TShapeRoutines withExpressionLimits;
    withExpressionLimits.PointIn = PointInUUserDefined;
    withExpressionLimits.BoundsVertical = UUserDefinedBoundsVertical;
    RegisterShapeRoutines(shtUUserDefined, withExpressionLimits);
}
