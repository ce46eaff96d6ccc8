/*
 * Evaluates the dimension texts of layout shapes, supplies the rounding and rotation arithmetic,
 * and hands point tests and bounds queries to the routines registered for the shape's type. These
 * operations check their pointers, look the type up with ShapeRoutines and call what they find;
 * the first lookup fills the table. ShapeOverallSize goes another way: it splits the parameter
 * text, evaluates the dimensions with the caller's parser and needs no routine. An evaluated
 * record stays on the shape between calls, so CleanUpShapeStructure has to run before changed
 * texts can take effect.
 */
#include "designdata/radORShapes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>

#include "platform/MessageBox.h"
#include "platform/Text.h"

// ---------------------------------------------------------------------------
// Records.

void AppendShapeBounds(TShapeBoundsList& list, double min, double max, TSShape* shape)
{
    list.push_back(new TSShapeBounds{min, max, shape});
}

// Uses std::free because AcquireShapeRecord allocates with calloc. Clearing the pointer makes a
// second call harmless and lets the next reader build a new record.
void FreeShapeRecord(TSShape* shape)
{
    if (!shape) return;
    std::free(shape->Evaluated);
    shape->Evaluated = nullptr;
}

// ---------------------------------------------------------------------------
// Texts.

double EvaluateShapeText(TSXYZParser& parser, const std::string& text)
{
    // The test below looks at the value after the conversion to double, so a result that overflows
    // only in that conversion is caught as well.
    const double value = static_cast<double>(EvaluateExpression(parser, text));
    if (std::isfinite(value)) return value;
    // An overflow (1e999, 1e308*10) fails like a text that cannot be read:
    // counted, so that the device's input check refuses it.
    ReportExpressionFailure(text, "The value is not a finite number");
    return 0;
}

namespace {

// Without the cast, bytes above 127 would be negative where char is signed, and accented letters
// would count as blanks.
bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= ' '; }

// A quoted item starting at text[i] (a double quote); two quotes inside stand
// for one. Leaves i behind the closing quote (or at the end).
std::string ReadQuotedItem(const std::string& text, std::size_t& i)
{
    std::string item;
    ++i;
    // A text that ends before the closing quote is accepted: the item is then everything up to the
    // end. For "a""b" the doubled quote gives the item a"b.
    while (i < text.size()) {
        if (text[i] == '"') {
            if (i + 1 < text.size() && text[i + 1] == '"') {
                item += '"';
                i += 2;
                continue;
            }
            ++i;
            return item;
        }
        item += text[i++];
    }
    return item;
}

TSShapeParamItem SplitKeyValue(const std::string& item)
{
    // Only the first "=" separates, so 56=a=b has the key 56 and the value a=b. Neither part is
    // trimmed.
    const std::size_t eq = item.find('=');
    if (eq == std::string::npos) return {std::string(), item};
    return {item.substr(0, eq), item.substr(eq + 1)};
}

}  // namespace

// A value with blanks or commas must have the whole item quoted, key included: a quote counts only
// as the first character of an item. Empty items between commas are kept, so a,,b gives three
// items.
TShapeParamItems ParseShapeParams(const std::string& text)
{
    TShapeParamItems items;
    std::size_t i = 0;
    while (i < text.size() && IsBlankOrControl(text[i])) ++i;
    while (i < text.size()) {
        std::string item;
        if (text[i] == '"') {
            item = ReadQuotedItem(text, i);
        } else {
            const std::size_t start = i;
            while (i < text.size() && !IsBlankOrControl(text[i]) && text[i] != ',') ++i;
            item = text.substr(start, i - start);
        }
        items.push_back(SplitKeyValue(item));
        while (i < text.size() && IsBlankOrControl(text[i])) ++i;
        if (i < text.size() && text[i] == ',') {
            // The loop ends once a final comma is consumed, so the empty item behind it is added
            // here: "a," gives two items.
            if (i + 1 == text.size()) items.push_back({});
            ++i;
            while (i < text.size() && IsBlankOrControl(text[i])) ++i;
        }
    }
    return items;
}

bool FindShapeParam(const TShapeParamItems& items, TEShapeAdditionalParameter key, std::string& value)
{
    // Keys are compared as decimal text, not as numbers, so an item written 056=1 is not found
    // under 56. When a key occurs twice the first item wins, and value is left untouched when none
    // matches.
    const std::string wanted = std::to_string(static_cast<unsigned>(key));
    for (const TSShapeParamItem& item : items) {
        if (item.Key == wanted) {
            value = item.Value;
            return true;
        }
    }
    return false;
}

double ReadShapeParam(const TShapeParamItems& items, TEShapeAdditionalParameter key, TSXYZParser& parser, double absent)
{
    std::string text;
    // The default applies only to a missing key. A key that is present with a text that cannot be
    // evaluated gives 0, not `absent`.
    if (!FindShapeParam(items, key, text)) return absent;
    return EvaluateShapeText(parser, text);
}

bool ReadShapeIntParam(const TShapeParamItems& items, TEShapeAdditionalParameter key, long long absent,
                       long long& value)
{
    std::string text;
    if (!FindShapeParam(items, key, text)) {
        value = absent;
        return true;
    }
    if (plat::TryTextToInt(text, value)) return true;
    plat::ShowMessage("'" + text + "' is not a valid integer value");
    // The output is set on failure too, so a caller that carries on after the message has a
    // defined number.
    value = absent;
    return false;
}

bool CheckShapeCount(double value, long long minimum, long long maximum, const std::string& what)
{
    // Written as "inside the range" so that NaN, which fails every comparison, is refused. Testing
    // the double also keeps huge values away from an integer conversion. Fractions pass: 2.5 lies
    // within 2 to 10.
    if (value >= static_cast<double>(minimum) && value <= static_cast<double>(maximum)) return true;
    plat::ShowMessage(what + " must be from " + std::to_string(minimum) + " to " + std::to_string(maximum) + ": " +
                      plat::Format("%g", value));
    return false;
}

// ---------------------------------------------------------------------------
// Geometric helpers.

double RoundDecimal(double v, int decimals)
{
    if (!std::isfinite(v)) return 0;
    static constexpr std::array<double, 10> kPowers{1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
    // Fast path: the exact product |v| 10^d = t + f (t whole, f from an
    // error-free product) decides the rounding as the decimal text of v does
    // unless f lies too close to one half. The quotient n / 10^d is then the
    // correctly rounded value of the decimal result.
    if (decimals >= 0 && decimals <= 7 && std::fabs(v) < 1e8) {
        const double p = kPowers[static_cast<std::size_t>(decimals)];
        const double a = std::fabs(v);
        // Error-free product: a is split into two halves of 26 bits (Veltkamp),
        // and each half times p (a power of ten of at most 17 bits) is exact.
        const double c = 134217729.0 * a;
        // The constant is 2^27 + 1; multiplying by it and subtracting back leaves the upper bits
        // of a in high, and low takes the exact remainder. Reordering or simplifying these
        // expressions would destroy the split.
        const double high = c - (c - a);
        const double low = a - high;
        const double x = high * p;
        const double y = low * p;
        const double scaled = x + y;
        // Recovers what the addition x + y rounded away. This relies on x being at least as large
        // as y, which holds because high carries the leading bits.
        const double error = (x - scaled) + y;
        const double whole = std::floor(scaled);
        // Can fall slightly below 0 when scaled was rounded up to a whole number; whole is then
        // already the right result.
        const double fraction = (scaled - whole) + error;
        // The text keeps 18 significant digits: its rounding moves the
        // product by at most 5e-18 of itself.
        const double margin = 1e-9 + 1e-17 * scaled;
        // For 1.26 at 1 decimal, whole is 12 and fraction 0.6, so n is 13 and the result 1.3. For
        // 2.675 at 2 decimals, scaled shows 267.5 but the stored number is a hair smaller;
        // fraction is too close to one half, and the text path below decides.
        if (std::fabs(fraction - 0.5) > margin) {
            const double n = whole + (fraction > 0.5 ? 1 : 0);
            const double rounded = n / p;
            // Adding 0.0 turns a negative zero into plain zero, as for -0.04 at 1 decimal.
            return v < 0 ? -rounded + 0.0 : rounded;
        }
    }
    double result = 0;
    if (!plat::TryTextToFloat(plat::FormatFloatHash(v, decimals), result)) return 0;
    return result;
}

double RoundShapeValue(double v) { return RoundDecimal(v, 7); }

namespace {

// The angle reduced to [0, 360); exact, since fmod is.
double ReduceDegrees(double degrees)
{
    // fmod keeps the sign of its argument: -90 stays -90 and becomes 270 by the addition below.
    double d = std::fmod(degrees, 360.0);
    if (d < 0) d += 360.0;
    return d;
}

}  // namespace

// Quarter turns are answered from the reduced angle, because std::sin of the rounded pi is about
// 1e-16 and not 0. So 450 reduces to 90 and gives exactly 1.
double SinDeg(double degrees)
{
    if (!std::isfinite(degrees)) return 0;
    const double d = ReduceDegrees(degrees);
    if (d == 0 || d == 180) return 0;
    if (d == 90) return 1;
    if (d == 270) return -1;
    return std::sin(d * kDegToRad);
}

double CosDeg(double degrees)
{
    // Together with the 0 from SinDeg this makes a non-finite angle act as no rotation.
    if (!std::isfinite(degrees)) return 1;
    const double d = ReduceDegrees(degrees);
    if (d == 90 || d == 270) return 0;
    if (d == 0) return 1;
    if (d == 180) return -1;
    return std::cos(d * kDegToRad);
}

// The period of 2 is removed before the factor 180, so a large t loses no digits in the product:
// 2.5 becomes 0.5, then 90 degrees, then 1.
double SinPi(double t) { return std::isfinite(t) ? SinDeg(std::fmod(t, 2.0) * 180.0) : 0; }
double CosPi(double t) { return std::isfinite(t) ? CosDeg(std::fmod(t, 2.0) * 180.0) : 1; }

namespace {

TSPoint2D RotateBySinCos(double x, double y, double cx, double cy, double s, double c)
{
    const double dx = x - cx;
    const double dy = y - cy;
    return {cx + dx * c - dy * s, cy + dx * s + dy * c};
}

}  // namespace

TSPoint2D RotatePoint(double x, double y, double cx, double cy, double a)
{
    return RotateBySinCos(x, y, cx, cy, std::sin(a), std::cos(a));
}

TSPoint2D RotatePointDeg(double x, double y, double cx, double cy, double degrees)
{
    // Returning early keeps the point bit for bit; going through cx + (x - cx) could already round
    // it.
    if (degrees == 0) return {x, y};
    return RotateBySinCos(x, y, cx, cy, SinDeg(degrees), CosDeg(degrees));
}

double FlipShapeX(const TSShape* shape, double x)
{
    return shape && shape->FlippedHorizontally ? 2 * RoundShapeValue(shape->FlipAxisHorizontal) - x : x;
}

double FlipShapeY(const TSShape* shape, double y)
{
    return shape && shape->FlippedVertically ? 2 * RoundShapeValue(shape->FlipAxisVertical) - y : y;
}

double LinearInterpolate(double a1, double a2, double b1, double b2, double a)
{
    // Only exactly equal ends are caught here; ends so close that the slope overflows fall back to
    // b1 below. The position is not clamped, so a value outside a1 to a2 extrapolates.
    if (a1 == a2) return b1;
    const double value = b1 + (b2 - b1) / (a2 - a1) * (a - a1);
    return std::isfinite(value) ? value : b1;
}

TSPoint2D PolarPoint(double angle, double radius) { return {radius * std::cos(angle), radius * std::sin(angle)}; }

double ArcRise(double x, double r, double k)
{
    // With r = 5, k = 1 and x = 3 the radicand is 16 and the rise 5 - 4 = 1. Beyond the half-width
    // r k it is negative and the result 0; the negated comparison below also catches NaN.
    const double radicand = r * r * k * k - x * x;
    if (k == 0 || !(radicand >= 0)) return 0;
    const double rise = r - std::sqrt(radicand) / k;
    return std::isfinite(rise) ? rise : 0;
}

double SafeSqrt(double v) { return v >= 0 && std::isfinite(v) ? std::sqrt(v) : 0; }

double SafeDivide(double a, double b, double fallback)
{
    if (b == 0) return fallback;
    const double q = a / b;
    return std::isfinite(q) ? q : fallback;
}

// ---------------------------------------------------------------------------
// Routine table.

namespace {

std::array<TShapeRoutines, kShapeTypeCount> gRoutines{};
std::once_flag gFamiliesOnce;
// Set while this thread runs the family registrations inside call_once. RegisterShapeRoutines then
// skips EnsureFamiliesRegistered, which would otherwise enter the same call_once again and
// deadlock. Being per thread, it does not let other threads skip the wait.
thread_local bool gRegisteringFamilies = false;

void EnsureFamiliesRegistered()
{
    std::call_once(gFamiliesOnce, [] {
        gRegisteringFamilies = true;
        RegisterShapeFamilies();
        gRegisteringFamilies = false;
    });
}

const TShapeRoutines kNoRoutines{};

}  // namespace

void RegisterShapeRoutines(TCShapeType type, const TShapeRoutines& routines)
{
    // A call from outside first lets the families register, so that its routines replace theirs
    // and are not overwritten by a later first lookup.
    if (!gRegisteringFamilies) EnsureFamiliesRegistered();
    if (type < gRoutines.size()) gRoutines[type] = routines;
}

const TShapeRoutines& ShapeRoutines(std::uint8_t type)
{
    EnsureFamiliesRegistered();
    return type < gRoutines.size() ? gRoutines[type] : kNoRoutines;
}

// ---------------------------------------------------------------------------
// Public operations.

namespace {

// Whether the vertical bounds of the type are exact for the shape's rotation
// and flips (the type's own parameters aside).
bool VerticalPlacementExact(const TSShape& shape)
{
    // Compares the stored angle exactly: 360 or 0.0001 does not count as upright. A type not
    // listed in the switch answers false even when it has a vertical bounds routine.
    const double r = shape.RotationAngle;
    const bool noFlips = !shape.FlippedHorizontally && !shape.FlippedVertically;
    const bool halfTurns = r == 0 || r == 180 || r == -180;
    switch (shape.ShapeType) {
    case shtRectangle:
    case shtEllipse: return r == 0;
    case shtLine:
    case shtTrapeze:
    case shtTriangle:
    case shtTaper:
    case shtRidge:
    case shtMirror:
    case shtMirror180d:
    case shtETaper90d:
    case shtETaper180d:
    case shtATrapeze:
    case shtParallelogram:
    case shtSectorEllipse: return r == 0 && noFlips;
    case shtSBend:
    case shtSBend_Sin:
    case shtFTaper:
    case shtOffsetSBend:
    case shtOffsetSBend_sin: return halfTurns && noFlips;
    default: return false;
    }
}

bool HorizontalPlacementExact(const TSShape& shape)
{
    const double r = shape.RotationAngle;
    const bool noFlips = !shape.FlippedHorizontally && !shape.FlippedVertically;
    switch (shape.ShapeType) {
    // Flips are not looked at for rectangles, and quarter turns are accepted, unlike in the
    // vertical test.
    case shtRectangle: return r == 0 || r == 90 || r == -90 || r == 180 || r == -180;
    case shtTrapeze:
    case shtTaper:
    case shtATrapeze: return r == 0 && noFlips;
    default: return false;
    }
}

struct TSBox {
    double L, B, W, H;
};

// The box of ShapeOverallSize before rotation, for the types whose box is
// not their four dimensions.
TSBox OverallBox(const TSShape& shape, TSXYZParser& parser, double& tilt)
{
    // All four texts are evaluated for every type, so a bad one is reported even for a ring, whose
    // box is replaced below.
    TSBox box{EvaluateShapeText(parser, shape.LeftExpr), EvaluateShapeText(parser, shape.BottomExpr),
              EvaluateShapeText(parser, shape.WidthExpr), EvaluateShapeText(parser, shape.HeightExpr)};
    tilt = 0;
    const TShapeParamItems items = ParseShapeParams(shape.AdditionalParams);
    switch (shape.ShapeType) {
    case shtRing: {
        const double hr = ReadShapeParam(items, sapHRadius, parser);
        const double vr = ReadShapeParam(items, sapVRadius, parser);
        const double hc = ReadShapeParam(items, sapHCenter, parser);
        const double vc = ReadShapeParam(items, sapVCenter, parser);
        // With centre 10 and radius 3 the ring's box starts at 7 and is 6 wide.
        box = {hc - hr, vc - vr, 2 * hr, 2 * vr};
        break;
    }
    case shtFTaper: tilt = ReadShapeParam(items, sapAlfa, parser); break;
    case shtOffsetSBend:
    case shtOffsetSBend_sin:
    case shtOffsetSBend_DArc: {
        const double s = ReadShapeParam(items, sapSBendOffset, parser);
        // Shrinks the box by s while its middle stays in place: bottom 0, height 10 and s = 4 give
        // bottom 2 and height 6.
        box.B += s / 2;
        box.H -= s;
        break;
    }
    case shtSectorEllipse:
    case shtArc: {
        const double hr = ReadShapeParam(items, sapHRadius, parser);
        const double vr = ReadShapeParam(items, sapVRadius, parser);
        const double sa = ReadShapeParam(items, sapSAngle, parser);
        const double fa = ReadShapeParam(items, sapFAngle, parser);
        // The finish angle acts as the sweep from the start angle: start 90 with 180 is a half
        // ellipse, hr wide and 2 vr high. Only half and quarter pieces starting on an axis get a
        // smaller box; others, such as start 0 with 45, take the full ellipse size. Left and
        // bottom stay as given by the texts.
        if ((sa == 0 || sa == 180) && fa == 180) {
            box.W = 2 * hr;
            box.H = vr;
        } else if ((sa == 90 || sa == 270) && fa == 180) {
            box.W = hr;
            box.H = 2 * vr;
        } else if ((sa == 0 || sa == 90 || sa == 180 || sa == 270) && fa == 90) {
            box.W = hr;
            box.H = vr;
        } else {
            box.W = 2 * hr;
            box.H = 2 * vr;
        }
        break;
    }
    default: break;
    }
    return box;
}

}  // namespace

void ShapeOverallSize(TSShape* shape, TSShapeOverallSize& size, TSXYZParser& parser)
{
    if (!shape) return;
    double tilt = 0;
    const TSBox box = OverallBox(*shape, parser, tilt);
    const double rotation = EvaluateShapeText(parser, shape->RotationExpr);
    const std::array<TSPoint2D, 4> corners{
        {{box.L, box.B}, {box.L, box.B + box.H}, {box.L + box.W, box.B + box.H}, {box.L + box.W, box.B}}};
    bool first = true;
    for (const TSPoint2D& corner : corners) {
        TSPoint2D p = RotatePointDeg(corner.x, corner.y, shape->RotationCenterX, shape->RotationCenterY, rotation);
        // The tilt comes second and turns about the right edge of the unrotated box at the height
        // of the rotation centre. It is 0 except for the function taper, and then leaves the point
        // as it is.
        p = RotatePointDeg(p.x, p.y, box.L + box.W, shape->RotationCenterY, tilt);
        // The first corner sets all four limits; starting from zeros would stretch the box to the
        // origin.
        if (first) {
            size = {p.x, p.x, p.y, p.y};
            first = false;
            continue;
        }
        size.XMin = std::min(size.XMin, p.x);
        size.XMax = std::max(size.XMax, p.x);
        size.YMin = std::min(size.YMin, p.y);
        size.YMax = std::max(size.YMax, p.y);
    }
}

bool ShapeBoundsVertical(TSShape* shape, double x, TShapeBoundsList* list, TSXYZParser& parser)
{
    if (!shape || !list) return false;
    if (auto routine = ShapeRoutines(shape->ShapeType).BoundsVertical) routine(shape, x, *list, parser);
    // Tells whether the list holds anything, including entries from before this call. Pass an
    // empty list to learn whether the line meets this shape.
    return !list->empty();
}

bool ShapeBoundsHorizontal(TSShape* shape, double y, TShapeBoundsList* list, TSXYZParser& parser)
{
    if (!shape || !list) return false;
    if (auto routine = ShapeRoutines(shape->ShapeType).BoundsHorizontal) routine(shape, y, *list, parser);
    return !list->empty();
}

bool PointInShape(TSShape* shape, double x, double y, TSXYZParser& parser)
{
    if (!shape) return false;
    auto routine = ShapeRoutines(shape->ShapeType).PointIn;
    return routine && routine(shape, x, y, parser);
}

// Needed after a change of the dimension texts: AttachedRecord checks only the builder and the
// type, so a reader would go on using the old numbers.
void CleanUpShapeStructure(TSShape* shape)
{
    if (!shape) return;
    shape->Outline.clear();
    FreeShapeRecord(shape);
}

bool CanUseVerticalBounds(TSShape* shape, TSXYZParser& parser)
{
    if (!shape) return false;
    const TShapeRoutines& routines = ShapeRoutines(shape->ShapeType);
    // The veto runs last because it may have to evaluate the shape's texts, while these tests only
    // compare stored values.
    if (!routines.BoundsVertical || !VerticalPlacementExact(*shape)) return false;
    return !routines.VerticalVeto || !routines.VerticalVeto(shape, parser);
}

bool CanUseHorizontalBounds(TSShape* shape)
{
    if (!shape) return false;
    // No parser is needed, since horizontal bounds have no veto: the routine and the placement
    // alone decide.
    return ShapeRoutines(shape->ShapeType).BoundsHorizontal && HorizontalPlacementExact(*shape);
}

bool IsShapeUpdated(TSShape* shape, TSXYZParser& parser)
{
    if (!shape) return false;
    auto reader = ShapeRoutines(shape->ShapeType).Reader;
    // True means that the reader has a record ready, kept or newly built, and not that the texts
    // have changed. A type without a reader gives false.
    return reader && reader(shape, parser);
}
