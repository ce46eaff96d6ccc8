/*
 * Cuts shapes along lines x = position and gives the pieces inside them. Prepare chooses one mode
 * per shape and must run before Crossings, which dispatches on that mode; Stretches pairs what
 * Crossings returns, so it relies on the crossings coming in descending order. The mode bodies
 * work from the shape, parser, shifts and polygon that Prepare stored. TCCellAxis finds the mesh
 * cells whose centres lie in an interval, ShapeTextsUse tells whether a shape's texts read a given
 * name, and MoveShapeLists hands collected shapes to a view's owned lists.
 */
#include "datamodel/ShapeSlicing.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "designdata/radOR3D_OutlineSupport.h"
#include "designdata/radORShapes.h"

namespace {

// Frees the crossing records of the list and copies them out first.
void MoveCrossings(TShapeCrossingList& list, TLineCrossings& out)
{
    out.clear();
    out.reserve(list.size());
    // The entries are pointers to records that the release below frees, so angle and position are
    // copied by value before it.
    for (const TSShapeCrossing* crossing : list)
        if (crossing != nullptr) out.push_back({crossing->Angle, crossing->Position});
    DeallocShapeBounds(&list);
}

bool TextUses(const std::string& text, const std::string& name)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (std::isalpha(c) || c == '_') {
            std::size_t j = i + 1;
            while (j < text.size() && (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '_')) ++j;
            // The whole identifier is compared: looking for x finds it in "2*x+1" but not in "x1"
            // or "max".
            if (text.compare(i, j - i, name) == 0 && j - i == name.size()) return true;
            i = j;
        } else if (std::isdigit(c) || c == '.') {
            // A number, with a possible exponent: "1e5" holds no identifier e.
            std::size_t j = i + 1;
            while (j < text.size() && (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '.')) ++j;
            i = j;
        } else {
            ++i;
        }
    }
    return false;
}

}  // namespace

bool ShapeTextsUse(const TSShape& shape, const std::string& name)
{
    for (const std::string* text : {&shape.RotationExpr, &shape.LeftExpr, &shape.WidthExpr, &shape.HeightExpr,
                                    &shape.BottomExpr, &shape.AdditionalParams})
        if (TextUses(*text, name)) return true;
    return false;
}

void TCShapeSlicer::Prepare(TSShape* shape, TSXYZParser& parser, const TSOutlineShifts& shifts, double firstPosition,
                            bool rebuildPerLine)
{
    // Resetting first lets a slicer be prepared again: a null shape, or a type without usable
    // routines, then leaves mode None and no polygon.
    mode_ = TEMode::None;
    shape_ = shape;
    parser_ = &parser;
    shifts_ = shifts;
    polygon_.clear();
    roundsPosition_ = false;
    if (shape == nullptr) return;

    const TOutlineRoutines& outline = OutlineRoutines(shape->ShapeType);
    if (outline.Builder != nullptr && outline.Reader != nullptr) {
        // A crossing routine of the type's own may do more than cut one
        // outline (a ring cuts two); the shared steps guarded against
        // positions that are not numbers cut the kept outline alone.
        const bool sharedSteps = outline.Crossing == nullptr || outline.Crossing == &outline::FiniteLineCrossings;
        if (rebuildPerLine || !sharedSteps || !outline.KeepOutline) {
            mode_ = TEMode::Live;
            return;
        }
        // Build the outline once; the kept polygon answers every line.
        TShapeCrossingList scratch;
        // Called for its side effect: it builds shape->Outline, while the crossings at
        // firstPosition are thrown away. The polygon can be read only after this call.
        ShapeNormalAngle(shifts.V, shifts.H, shifts.ApplyV, shifts.ApplyH, shape, firstPosition, &scratch, parser, 1,
                         true);
        DeallocShapeBounds(&scratch);
        polygon_ = shape->Outline;
        roundsPosition_ = outline.RoundsPosition;
        mode_ = TEMode::Polygon;
        return;
    }
    if (ShapeRoutines(shape->ShapeType).BoundsVertical != nullptr && CanUseVerticalBounds(shape, parser))
        mode_ = TEMode::Bounds;
}

void TCShapeSlicer::Crossings(double position, TLineCrossings& out) const
{
    out.clear();
    switch (mode_) {
    case TEMode::Polygon: PolygonCrossings(position, out); break;
    case TEMode::Live: LiveCrossings(position, out); break;
    case TEMode::Bounds: BoundsCrossings(position, out); break;
    case TEMode::None: break;
    }
}

void TCShapeSlicer::PolygonCrossings(double position, TLineCrossings& out) const
{
    if (!std::isfinite(position)) return;
    TShapeCrossingList list;
    const double at = roundsPosition_ ? RoundOutlineValue(position) : position;
    AddOutlineCrossings(polygon_, list, shape_, at, 1);
    SortAndMergeCrossings(list);
    MoveCrossings(list, out);
}

void TCShapeSlicer::LiveCrossings(double position, TLineCrossings& out) const
{
    TShapeCrossingList list;
    ShapeNormalAngle(shifts_.V, shifts_.H, shifts_.ApplyV, shifts_.ApplyH, shape_, position, &list, *parser_, 1, true);
    MoveCrossings(list, out);
}

void TCShapeSlicer::BoundsCrossings(double position, TLineCrossings& out) const
{
    // The shape library places the shape where its texts put it; the shifts
    // move the line into the shape's frame and the stretches back.
    const double h = shifts_.ApplyH == 1 ? shifts_.H : 0.0;
    // A shift counts only when its flag is 1. With H = 2 and V = 0.5, both applied, position 5 is
    // asked as 3 and a stretch 1 .. 4 comes back as 1.5 .. 4.5.
    const double v = shifts_.ApplyV == 1 ? shifts_.V : 0.0;
    TShapeBoundsList bounds;
    ShapeBoundsVertical(shape_, position - h, &bounds, *parser_);
    std::vector<TSLineStretch> stretches;
    for (const TSShapeBounds* b : bounds)
        if (b != nullptr) stretches.push_back({std::min(b->Min, b->Max) + v, std::max(b->Min, b->Max) + v});
    DeallocShapeBounds(&bounds);
    std::sort(stretches.begin(), stretches.end(),
              [](const TSLineStretch& a, const TSLineStretch& b) { return a.High > b.High; });
    for (const TSLineStretch& s : stretches) {
        out.push_back({0.0, s.High});
        out.push_back({0.0, s.Low});
    }
}

void TCShapeSlicer::Stretches(double position, TLineStretches& out) const
{
    TLineCrossings crossings;
    Crossings(position, crossings);
    out.clear();
    // Testing k + 1 against the size avoids an unsigned underflow on an empty list. Positions 9,
    // 7, 4, 1 give [7, 9] and [1, 4].
    for (std::size_t k = 0; k + 1 < crossings.size(); k += 2)
        out.push_back({crossings[k + 1].Position, crossings[k].Position});
}

TCCellAxis::TCCellAxis(const double* lines, int lineCount, double shift)
{
    if (lines == nullptr || lineCount < 2) return;
    centres_.resize(static_cast<std::size_t>(lineCount - 1));
    for (int i = 0; i + 1 < lineCount; ++i) {
        centres_[static_cast<std::size_t>(i)] = lines[i] + (lines[i + 1] - lines[i]) * 0.5 - shift;
        // The negated test also catches a comparison with NaN, which would mislead the bisection;
        // equal centres still count as ascending.
        if (i > 0 && !(centres_[static_cast<std::size_t>(i)] >= centres_[static_cast<std::size_t>(i - 1)]))
            ascending_ = false;
    }
}

int TCCellAxis::FirstAtOrAbove(double value) const
{
    // Gives Count when all centres lie below value, which ends ForEachIn's loop at once.
    return static_cast<int>(std::lower_bound(centres_.begin(), centres_.end(), value) - centres_.begin());
}

void MoveShapeLists(TCEMUtil::TSShapeLists& lists, TCOwnedList<TSShape>& shapes, TCOwnedList<TSRIModel>& models,
                    TCOwnedList<TCOwnedList<TSVariable>>& variables, bool withModels)
{
    // Ownership passes from the reader's pointer to a TOwned without copying the object, which
    // must therefore come from tracked storage, since TrackedDelete will free it.
    for (auto& shape : lists.Shapes) shapes.Add(TOwned<TSShape>(shape.release()));
    if (withModels)
        for (auto& model : lists.IndexModels) models.Add(TOwned<TSRIModel>(model.release()));
    for (auto& list : lists.Variables) {
        // An empty variable list still gets its own entry, so the variables stay parallel to the
        // shapes.
        TOwned<TCOwnedList<TSVariable>> copies = MakeOwnedList<TSVariable>();
        for (auto& variable : list) copies->Add(TOwned<TSVariable>(variable.release()));
        variables.Add(std::move(copies));
    }
    lists.Shapes.clear();
    lists.IndexModels.clear();
    lists.Variables.clear();
}
