// Function taper: a straight part of its own length and width, then a
// tapered part whose half-width is the value of a user function of the
// distance from the junction; the whole may be tilted about its far end.
#include <algorithm>
#include <array>
#include <cmath>

#include "designdata/radORShapeFamilies2.h"
#include "designdata/radORShapesFamilySupport.h"

using namespace shapefamily;

namespace {

TSShapeFTaper* FTaper(TSShape* shape) { return AttachedRecord<TSShapeFTaper>(shape, kByLibrary); }

// tan of an angle in degrees; 0 where the cosine is 0 (a failed division).
double TanDeg(double degrees) { return SafeDivide(SinDeg(degrees), CosDeg(degrees), 0); }

// The straight part's corner points in the unrotated, untilted frame of the
// point test.
struct TSStraightPart {
    TSPoint2D Q1, Q2, Q3, Q4;
};

TSStraightPart StraightPartCorners(const TSShape& shape, const TSShapeFTaper& r, TSXYZParser& parser, double cy)
{
    const double L = r.Left, Sp = r.SPartLength, Tp = r.TPartLength, Sw = r.SPartWidth;
    const double alpha = r.AlfaDegrees;
    auto mirrored = [&](double v) { return r.Flipped ? L + Sp + Tp - (v - L) : v; };
    const double s1 = alpha < 0 ? -TanDeg(alpha) * Sw : 0;
    const double s2 = alpha > 0 ? TanDeg(alpha) * Sw : 0;
    const double f0 = EvaluateAt(shape, parser, r.TopFunc, 0);
    TSStraightPart q;
    q.Q1 = {mirrored(L) + s1, cy - Sw / 2};
    q.Q2 = {mirrored(L) + s2, cy + Sw / 2};
    q.Q3 = {mirrored(L + Sp), cy + f0};
    q.Q4 = {mirrored(L + Sp), cy - f0};
    return q;
}

bool InsideStraightPart(const TSStraightPart& q, double alpha, double X, double Y)
{
    const double lo = LinearInterpolate(q.Q1.x, q.Q4.x, q.Q1.y, q.Q4.y, X);
    const double up = LinearInterpolate(q.Q2.x, q.Q3.x, q.Q2.y, q.Q3.y, X);
    if (alpha == 0) return Between(Y, lo, up);
    const double face = LinearInterpolate(q.Q1.y, q.Q2.y, q.Q1.x, q.Q2.x, Y);
    if (face > X) return false;  // before the slanted outer end face
    const double fy = LinearInterpolate(q.Q1.x, q.Q2.x, q.Q1.y, q.Q2.y, X);
    if (alpha > 0) {
        if (q.Q2.x != q.Q3.x) return Between(Y, lo, up);
        return std::min(up, lo) <= Y && Y <= std::max(fy, lo);
    }
    if (q.Q1.x != q.Q4.x) return Between(Y, lo, up);
    return std::min(up, fy) <= Y && Y <= std::max(lo, up);
}

}  // namespace

bool FTaperParams(TSShape* shape, TSXYZParser& parser)
{
    if (!shape) return false;
    if (FTaper(shape)) return true;
    const TShapeParamItems items = ParseShapeParams(shape->AdditionalParams);
    const std::array<std::string, 1> texts{ShapeParamText(items, sapTopFunc)};
    return AcquireShapeRecordWithTexts<TSShapeFTaper>(shape, kByLibrary, texts,
                                                      [&](TSShapeFTaper& r, const std::array<const char*, 1>& stored) {
                                                          FillBox(r, EvaluateBox(*shape, parser));
                                                          FillFTaperParams(r, items, parser, stored[0]);
                                                          r.Alfa = -r.AlfaDegrees * kDegToRad;
                                                          return ReadShapeFlag(items, sapFlipped, 0, r.Flipped);
                                                      });
}

bool PointInFTaper(TSShape* shape, double x, double y, TSXYZParser& parser)
{
    if (!FTaperParams(shape, parser)) return false;
    const TSShapeFTaper& r = *FTaper(shape);
    const double L = r.Left, Sp = r.SPartLength, Tp = r.TPartLength;
    const double cy = r.Bottom + r.Height / 2;

    // Undo the placement: mirror, rotate back about the middle of the box,
    // then undo the tilt about the far end of the taper.
    const TSPoint2D m = MirrorInline(*shape, x, y);
    TSPoint2D p = RotatePointDeg(m.x, m.y, L + r.Width / 2, cy, -r.Rotation);
    p = RotatePointDeg(p.x, p.y, L + Tp + Sp, cy, -r.AlfaDegrees);
    const double X = p.x, Y = p.y;
    if (X < L || X > L + Tp + Sp) return false;

    const TSStraightPart q = StraightPartCorners(*shape, r, parser, cy);
    if (std::min({q.Q1.x, q.Q2.x, q.Q4.x}) <= X && X <= std::max(q.Q1.x, q.Q4.x))
        return InsideStraightPart(q, r.AlfaDegrees, X, Y);

    const double f = EvaluateAt(*shape, parser, r.TopFunc, X - (L + Sp));
    return Between(Y, cy - f, cy + f);
}

// Reads everything itself on every call (the evaluated record is neither
// used nor built): the parameters may use the coordinate bound to the query.
void FTaperBoundsVertical(TSShape* shape, double x, TShapeBoundsList& list, TSXYZParser& parser)
{
    if (!shape) return;
    const TSBoxValues box = EvaluateBox(*shape, parser);
    const double L = box.Left, B = box.Bottom, W = box.Width, H = box.Height, rotation = box.Rotation;

    const double X = FlipShapeX(shape, x);
    BindRunningCoordinate(*shape, parser, X);
    const TShapeParamItems items = ParseShapeParams(shape->AdditionalParams);
    const double Tp = ReadShapeParam(items, sapTPartLength, parser);
    const double Sp = ReadShapeParam(items, sapSPartLength, parser);
    const double Sw = ReadShapeParam(items, sapSPartWidth, parser);
    const double alpha = ReadShapeParam(items, sapAlfa, parser);
    const std::string func = ShapeParamText(items, sapTopFunc);
    std::uint8_t flipped = 0;
    if (!ReadShapeFlag(items, sapFlipped, 0, flipped)) return;

    const double cy = B + H / 2;
    const TSPoint2D middle{L + W / 2, cy};
    const TSPoint2D pivot{L + W, cy};
    auto turn = [&](TSPoint2D p) { return rotation != 0 ? RotatePointDeg(p.x, p.y, middle.x, middle.y, rotation) : p; };
    auto place = [&](double px, double py) {
        TSPoint2D p = RotatePointDeg(px, py, pivot.x, pivot.y, alpha);
        p = turn(p);
        if (flipped) p.x = L + Sp + Tp - (p.x - L);
        return p;
    };

    // The taper's extent along x where it is placed. (Checking the unplaced
    // range L .. L + Sp + Tp would be wrong for a half turn of a taper
    // shorter than its box.)
    const double end1 = place(L, cy).x, end2 = place(L + Sp + Tp, cy).x;
    if (X < std::min(end1, end2) || X > std::max(end1, end2)) return;

    const TSPoint2D Q1 = place(L, cy - Sw / 2), Q2 = place(L, cy + Sw / 2);
    const double f0 = EvaluateAt(*shape, parser, func.c_str(), 0);
    const TSPoint2D Q3 = place(L + Sp, cy + f0), Q4 = place(L + Sp, cy - f0);

    if (Between(X, Q1.x, Q4.x)) {
        AppendSorted(list, LinearInterpolate(Q1.x, Q4.x, Q1.y, Q4.y, X), LinearInterpolate(Q2.x, Q3.x, Q2.y, Q3.y, X),
                     shape);
        return;
    }
    const double Q = turn({X, Q4.y}).x;
    const double f = EvaluateAt(*shape, parser, func.c_str(), Q - (L + Sp));
    const double yA = turn({Q, cy - f}).y;
    const TSPoint2D upper = RotatePointDeg(Q, cy + f, pivot.x, pivot.y, alpha);
    const double yB = turn(upper).y;
    AppendSorted(list, yA, yB, shape);
}

bool HasFtaperAngle(TSShape* shape, TSXYZParser& parser)
{
    if (!FTaperParams(shape, parser)) return true;
    return FTaper(shape)->Alfa != 0;
}

void RegisterFTaperShapes()
{
    TShapeRoutines ftaper;
    ftaper.Reader = FTaperParams;
    ftaper.PointIn = PointInFTaper;
    ftaper.BoundsVertical = FTaperBoundsVertical;
    ftaper.VerticalVeto = HasFtaperAngle;
    RegisterShapeRoutines(shtFTaper, ftaper);
}
