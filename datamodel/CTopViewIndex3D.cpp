// TCTopViewData: the 3D slices of a layout - column codes that tell how the
// vertical column of each transverse cell is composed from the waveguide's
// core and cladding profiles (walls, etch steps, fixed indices), and the
// squared index of add-on shapes.

#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "datamodel/CTopViewData.h"
#include "datamodel/ShapeSlicing.h"
#include "designdata/radORShapes.h"
#include "platform/MessageBox.h"

namespace {

constexpr double kD2R = 0.0174533;
constexpr int kCoreCode = 1000;
const char* const kTooManyStepsText = "There aren't implemented for more than 5 etching steps";

// The caller's etch tables; an entry beyond a table reads as 0, so tables of
// any length are safe.
class TCEtchTables {
public:
    TCEtchTables(std::span<const std::int32_t> info, std::span<const double> geometry)
        : info_(info), geometry_(geometry)
    {
    }
    int Info(int i) const
    {
        return i >= 0 && i < static_cast<int>(info_.size()) ? info_[static_cast<std::size_t>(i)] : 0;
    }
    double G(int i) const
    {
        return i >= 0 && i < static_cast<int>(geometry_.size()) ? geometry_[static_cast<std::size_t>(i)] : 0.0;
    }
    int Kind() const { return Info(0); }
    int Steps() const { return Info(1); }
    int WallMode() const { return Info(2); }

private:
    std::span<const std::int32_t> info_;
    std::span<const double> geometry_;
};

// The crossings of one shape read in pairs: the upper record (where the line
// leaves the shape) and the lower one.
struct TSCrossingPair {
    double UpperAngle = 0, Upper = 0;
    double LowerAngle = 0, Lower = 0;
};

std::vector<TSCrossingPair> CrossingPairs(TSShape* shape, double pos, TSXYZParser& parser)
{
    TShapeCrossingList list;
    ShapeNormalAngle(0, 0, 0, 0, shape, pos, &list, parser, 1, true);
    std::vector<TSCrossingPair> pairs;
    for (std::size_t k = 0; k + 1 < list.size(); k += 2)
        if (list[k] != nullptr && list[k + 1] != nullptr)
            pairs.push_back({list[k]->Angle, list[k]->Position, list[k + 1]->Angle, list[k + 1]->Position});
    DeallocShapeBounds(&list);
    return pairs;
}

// Walls and etch steps of one cell of a shape's crossing pair.
class TCCellCutter {
public:
    TCCellCutter(const TCEtchTables& etch, const TCDvector& x, double a0, double aN, bool& tooManyStepsShown)
        : etch_(etch), x_(x), a0_(a0), aN_(aN), tooManyStepsShown_(tooManyStepsShown)
    {
    }

    // Applies every wall and step of the pair to the cell at r (measured
    // from the first transverse line) whose code was v before this shape;
    // w keeps the last step run for the caller's stop test.
    void Apply(const TSCrossingPair& p, double r, int v, int& code, double& w)
    {
        const int kind = etch_.Kind();
        if (kind == 2) return;
        if (kind == 5) {
            Steps(p, r, v, code, w);
            return;
        }
        if (etch_.WallMode() == 1) {
            if (!(std::fabs(etch_.G(3) - 90) > 1)) return;
            const double t = Run(etch_.G(3), p.LowerAngle);
            const double t2 = Run(etch_.G(3), p.UpperAngle);
            if (t < 0) {
                if (p.Lower <= r && r <= p.Lower - t && std::fabs(a0_ - p.Lower) > 0.0001)
                    Search(etch_.G(0) + (p.Lower - r) * etch_.G(1) / t, v, code);
                if (p.Upper + t2 <= r && r <= p.Upper && std::fabs(aN_ - p.Upper) > 0.0001)
                    Search(etch_.G(0) + (r - p.Upper) * etch_.G(1) / t2, v, code);
            } else {
                if (p.Lower - t <= r && r <= p.Lower) Search(etch_.G(0) + (p.Lower - r) * etch_.G(1) / t, v, code);
                if (p.Upper <= r && r <= p.Upper + t2) Search(etch_.G(0) + (r - p.Upper) * etch_.G(1) / t2, v, code);
            }
            return;
        }
        if (std::fabs(etch_.G(2) - 90) > 1) {
            const double t = Run(etch_.G(2), p.LowerAngle);
            const bool inBand = t >= 0 ? (p.Lower - t <= r && r <= p.Lower)
                                       : (p.Lower <= r && r <= p.Lower - t && std::fabs(a0_ - p.Lower) > 0.0001);
            if (inBand) Search(etch_.G(0) + (p.Lower - r) * etch_.G(1) / t, v, code);
        }
        if (std::fabs(etch_.G(3) - 90) > 1) {
            const double t = Run(etch_.G(3), p.UpperAngle);
            const bool inBand = t >= 0 ? (p.Upper <= r && r <= p.Upper + t)
                                       : (p.Upper + t <= r && r <= p.Upper && std::fabs(aN_ - p.Upper) > 0.0001);
            if (inBand) Search(etch_.G(0) + (r - p.Upper) * etch_.G(1) / t, v, code);
        }
    }

private:
    // Horizontal run of a wall of the rib height at the given angle, seen
    // along a line crossing the edge at edgeAngle.
    double Run(double wallAngle, double edgeAngle) const
    {
        return etch_.G(1) / std::tan(wallAngle * kD2R) / std::cos(edgeAngle * kD2R);
    }

    // The lowest vertical line of the search range lying less than `limit`
    // below the top line, for a column that was not cut higher already.
    void Search(double limit, int v, int& code) const
    {
        const double top = x_.Get(etch_.Info(6));
        for (int m = etch_.Info(3) + 1; m >= etch_.Info(4) - 1; --m)
            if (top - x_.Get(m) < limit && v >= 0 && v < m) code = m;
    }

    void Steps(const TSCrossingPair& p, double r, int v, int& code, double& w)
    {
        const bool centred = etch_.Info(10) == 1;
        for (int side = 0; side < 2; ++side) {
            const bool left = side == 0;
            const double angle = left ? p.LowerAngle : p.UpperAngle;
            double edge = left ? p.Lower : p.Upper;
            double h = etch_.G(1);
            double run = 0;
            for (int s = 1; s <= etch_.Steps() - 1; ++s) {
                if (s >= 4) {
                    // Only three steps are described; later ones keep the
                    // run of the step before.
                    if (!tooManyStepsShown_) plat::ShowMessage(kTooManyStepsText);
                    tooManyStepsShown_ = true;
                } else if (s == 1) {
                    run = centred ? etch_.G(2) * 0.5 - (p.Upper - p.Lower) * 0.5
                                  : (etch_.G(2) - etch_.G(9)) * 0.5 / std::cos(angle * kD2R);
                } else {
                    run = (etch_.G(2 * s) - etch_.G(2 * s - 2)) * 0.5;
                    if (!centred) run /= std::cos(angle * kD2R);
                }
                w = run;
                if (s > 1) h += etch_.G(2 * s - 1);  // the height of the step before
                const double limit = etch_.G(0) + h;
                if (left) {
                    if (edge - run <= r && r <= edge) Search(limit, v, code);
                    edge -= run;
                } else {
                    if (edge <= r && r <= edge + run) Search(limit, v, code);
                    edge += run;
                }
            }
        }
    }

    const TCEtchTables& etch_;
    const TCDvector& x_;
    double a0_, aN_;
    bool& tooManyStepsShown_;
};

// First m in [from, to] whose cell midpoint is at or above value while the
// midpoint before it is at or below; `none` without one.
int StraddlingCell(const std::vector<double>& mid, int from, int to, double value, int none)
{
    for (int m = from; m <= to; ++m)
        if (mid[static_cast<std::size_t>(m - 1)] <= value && value <= mid[static_cast<std::size_t>(m)]) return m;
    return none;
}

std::vector<double> Midpoints(const TCDvector& lines)
{
    std::vector<double> mid;
    for (int i = 0; i + 1 < lines.Count(); ++i) mid.push_back(lines.Get(i) + (lines.Get(i + 1) - lines.Get(i)) * 0.5);
    return mid;
}

}  // namespace

void TCTopViewData::BindLayerParser(int j, TSXYZParser& parser, bool acrossPropagation, double pos, double& start,
                                    double& thickness) const
{
    UpdateParserScanParams(parser, ScanSpan(ScanVarList), true);
    // Shape texts may follow the propagation position.
    if (acrossPropagation)
        parser.z = pos;
    else
        parser.y = pos;
    UpdateParser(parser, VariableSpan(GetShapeVariables(j)), false);
    start = thickness = 0;
    GetLayerXStartThick(start, thickness, parser);
}

bool TCTopViewData::GetIndex3dByLine(std::uint8_t& addOn, int layer, TCIvector* codes, bool acrossPropagation,
                                     const TCOwnedList<TSParserVarParam>*, std::span<const std::int32_t> etchInfo,
                                     std::span<const double> etchGeometry, const TCDvector* xLines,
                                     const TCDvector* yLines, double pos)
{
    if (yLines == nullptr || yLines->Count() < 1 || codes == nullptr) return false;
    const int n = yLines->Count() - 1;
    codes->Fill(0);
    if (!IndexModelList || IndexModelList->Empty() || !ShapeList || !ShapeVarsList ||
        ShapeVarsList->Count() < ShapeList->Count())
        return true;

    const TCEtchTables etch(etchInfo, etchGeometry);
    const double a0 = yLines->Get(0), aN = yLines->Get(n);
    const std::vector<double> mid = Midpoints(*yLines);
    const TCDvector noLines(0);
    bool tooManyStepsShown = false;
    TCCellCutter cutter(etch, xLines != nullptr ? *xLines : noLines, a0, aN, tooManyStepsShown);

    for (int j = ShapeList->Count() - 1; j >= 0; --j) {
        TSShape* shape = ShapeList->Get(j);
        if (shape == nullptr) continue;
        TCOwnedParser parser;
        double start = 0, thickness = 0;
        BindLayerParser(j, parser.Record(), acrossPropagation, pos, start, thickness);
        if (thickness > 0) addOn = 1;
        TSShapeOverallSize box;
        ShapeOverallSize(shape, box, parser.Record());
        const bool onLine =
            acrossPropagation ? (box.XMin <= pos && pos <= box.XMax) : (box.YMin <= pos && pos <= box.YMax);
        if (onLine && shape->Layer == layer) {
            double w = 0;
            // The crossings first: the index lookup evaluates the shape at its own point.
            const std::vector<TSCrossingPair> pairs = CrossingPairs(shape, pos, parser.Record());
            const TComplex fixed =
                shape->FixedIndex == 1 && !pairs.empty() ? GetCompRefIndexByOredr(j + 1, ScanVarList) : TComplex(0, 0);
            for (const TSCrossingPair& p : pairs) {
                const double lowEdge = acrossPropagation ? p.Lower : box.XMin + a0;
                const double highEdge = acrossPropagation ? p.Upper : box.XMax + a0;
                const int c0 = StraddlingCell(mid, 1, n - 1, lowEdge, 0);
                const int c1 = StraddlingCell(mid, c0 + 1, n - 1, highEdge, n);
                if (shape->FixedIndex == 1) {
                    for (int k = c0; k < c1; ++k) codes->Set(k, static_cast<int>(std::trunc(-fixed.real() * 1000)));
                    continue;
                }
                if (!(thickness < 0)) continue;
                for (int k = c0; k < c1; ++k) {
                    const int v = codes->Get(k);
                    const double r = mid[static_cast<std::size_t>(k)] - a0;
                    int code = v;
                    if (p.Lower <= r && r <= p.Upper && code >= 0) code = kCoreCode;
                    cutter.Apply(p, r, v, code, w);
                    codes->Set(k, code);
                    if (!((std::fabs(w) + p.Upper >= r || etch.Kind() == 5) && r >= 0)) break;
                }
            }
        }
        CleanUpShapeStructure(shape);
    }
    return true;
}

bool TCTopViewData::GetIndex3DAddOnShape(int layer, TCDCmatrix& out, const TCOwnedList<TSParserVarParam>*,
                                         const TCDvector* yLines, const TCDvector* xLines,
                                         std::span<const std::int32_t> etchInfo, std::span<const double>, double pos)
{
    if (yLines == nullptr || yLines->Count() < 2 || xLines == nullptr || !ShapeList) return true;
    const int nY = yLines->Count() - 1;
    const double a0 = yLines->Get(0);
    const TCEtchTables etch(etchInfo, {});
    const int top = etch.Info(6);
    const std::vector<double> yMid = Midpoints(*yLines);
    const std::vector<double> xMid = Midpoints(*xLines);
    auto xMidAt = [&](int m) {
        return m >= 0 && m < static_cast<int>(xMid.size()) ? xMid[static_cast<std::size_t>(m)] : 0.0;
    };

    for (int j = 0; j < ShapeList->Count(); ++j) {
        TSShape* shape = ShapeList->Get(j);
        if (shape == nullptr) continue;
        TCOwnedParser parser;
        double start = 0, thickness = 0;
        BindLayerParser(j, parser.Record(), true, pos, start, thickness);
        TSShapeOverallSize box;
        if (thickness > 0) ShapeOverallSize(shape, box, parser.Record());
        if (thickness > 0 && box.XMin <= pos && pos <= box.XMax && shape->Layer == layer) {
            // Vertical cells of the layer: midpoints above its start and
            // below its top.
            int m0 = 0;
            for (int m = 1; m <= top - 1; ++m)
                if (xMidAt(m) > start) {
                    m0 = m;
                    break;
                }
            int m1 = m0 - 1;
            for (int m = m0; m <= top - 1; ++m)
                if (xMidAt(m) < start + thickness) m1 = m;
            const std::vector<TSCrossingPair> pairs = CrossingPairs(shape, pos, parser.Record());
            const TComplex c = pairs.empty() ? TComplex(0, 0) : GetCompRefIndexByOredr(j + 1, ScanVarList);
            for (const TSCrossingPair& p : pairs) {
                int c0 = -1;
                for (int k = 0; k < nY; ++k)
                    if (yMid[static_cast<std::size_t>(k)] - a0 > p.Lower) {
                        c0 = k;
                        break;
                    }
                if (c0 < 0) continue;
                int c1 = c0 - 1;
                for (int k = c0; k < nY; ++k)
                    if (yMid[static_cast<std::size_t>(k)] - a0 < p.Upper) c1 = k;
                for (int k = c0; k <= c1; ++k)
                    for (int m = m0; m <= m1; ++m) out.Set(m, k, c * c);
            }
        }
        CleanUpShapeStructure(shape);
    }
    return true;
}
