#pragma once
// Slicing shapes along straight mesh lines for the views' index matrices and
// profiles: the stretches of the line x = position (the first coordinate of
// the shape's plane) that lie inside a shape, as the outline unit's crossing
// pairs give them, and the helpers that find mesh cells from those stretches.
//
// A slicer is prepared once per shape and then asked for many lines. When
// the outline unit builds a polygon for the shape and nothing of the shape
// changes from line to line, the polygon is built once and kept by the
// slicer: every later line is cut against the kept polygon, which reads no
// shared state and may run on several threads at once. Otherwise each line
// goes through the shape library (one thread at a time):
//   - through the outline unit's crossings, rebuilding the outline, for types
//     whose crossing routine is their own or whose outline depends on the
//     line (a dimension text that reads the line's coordinate);
//   - through the shape library's vertical bounds for types that have no
//     outline builder but exact vertical bounds.
// A type with neither has no stretches.

#include <cstddef>
#include <string>
#include <vector>

#include "datamodel/OwnedList.h"
#include "designdata/CEMUtilCopy.h"
#include "designdata/CExpressionParser.h"
#include "designdata/radOR3D_Shapes.h"
#include "designdata/radORParser.h"
#include "designdata/radORStructure.h"

// An expression-parser record with an evaluator of its own.
class TCOwnedParser {
public:
    TCOwnedParser() { record_.parser = &evaluator_; }
    TCOwnedParser(const TCOwnedParser&) = delete;
    TCOwnedParser& operator=(const TCOwnedParser&) = delete;

    TSXYZParser& Record() { return record_; }

private:
    TCExpressionParser evaluator_;
    TSXYZParser record_;
};

// One crossing of the line with an outline: edge angle (degrees) and position
// along the line.
struct TSLineCrossing {
    double Angle = 0;
    double Position = 0;
};
using TLineCrossings = std::vector<TSLineCrossing>;

// A stretch [Low, High] of the line inside the shape (both ends included).
struct TSLineStretch {
    double Low = 0;
    double High = 0;
};
using TLineStretches = std::vector<TSLineStretch>;

class TCShapeSlicer {
public:
    enum class TEMode { None, Polygon, Live, Bounds };

    // Prepares the shape for lines x = position. The shifts are those of the
    // outline unit (vertical shift, horizontal shift and their flags). The
    // outline is first built on the line at firstPosition with the caller's
    // parser, which must stay bound while the slicer is used. rebuildPerLine
    // asks for a new outline at every line (the shape reads the line's
    // coordinate).
    void Prepare(TSShape* shape, TSXYZParser& parser, const TSOutlineShifts& shifts, double firstPosition,
                 bool rebuildPerLine);

    TEMode Mode() const { return mode_; }
    // Whether Crossings may run on several threads at once.
    bool ThreadSafe() const { return mode_ == TEMode::None || mode_ == TEMode::Polygon; }

    // The crossings of the line with the outline, ordered by decreasing
    // position with close neighbours merged and a middle entry of an odd list
    // dropped, as the outline unit orders them. In bounds mode each interval
    // gives its upper and its lower end (angle 0).
    void Crossings(double position, TLineCrossings& out) const;
    // The crossings read in pairs (upper, lower); an unpaired last crossing is
    // ignored.
    void Stretches(double position, TLineStretches& out) const;

private:
    void PolygonCrossings(double position, TLineCrossings& out) const;
    void LiveCrossings(double position, TLineCrossings& out) const;
    void BoundsCrossings(double position, TLineCrossings& out) const;

    TEMode mode_ = TEMode::None;
    TSShape* shape_ = nullptr;
    TSXYZParser* parser_ = nullptr;
    TSOutlineShifts shifts_;
    TA2DPointRecord polygon_;
    bool roundsPosition_ = false;
};

// Whether a dimension text of the shape (rotation, left, width, height,
// bottom, additional parameters) uses the identifier `name`.
bool ShapeTextsUse(const TSShape& shape, const std::string& name);

// The cells between consecutive mesh lines of one axis, by their centres
// lines[i] + (lines[i+1] - lines[i]) * 0.5 (minus a shift). Finds the cells
// whose centre lies in a closed interval by bisection when the centres
// ascend, as mesh lines do, and by a full scan otherwise.
class TCCellAxis {
public:
    TCCellAxis(const double* lines, int lineCount, double shift = 0);

    int Count() const { return static_cast<int>(centres_.size()); }
    double Centre(int i) const { return centres_[static_cast<std::size_t>(i)]; }

    // Calls visit(i) for every cell i, in ascending order, with
    // low <= centre <= high.
    template <class Visit>
    void ForEachIn(double low, double high, Visit&& visit) const
    {
        if (ascending_) {
            const int first = FirstAtOrAbove(low);
            for (int i = first; i < Count() && centres_[static_cast<std::size_t>(i)] <= high; ++i) visit(i);
            return;
        }
        for (int i = 0; i < Count(); ++i) {
            const double c = centres_[static_cast<std::size_t>(i)];
            if (low <= c && c <= high) visit(i);
        }
    }

private:
    int FirstAtOrAbove(double value) const;

    std::vector<double> centres_;
    bool ascending_ = true;
};

// Moves what the channel, material-domain and port readers collected into a
// view's three parallel lists (shapes, index models, variable lists). Index
// models are moved only when `withModels` is set (port shapes have none).
void MoveShapeLists(TCEMUtil::TSShapeLists& lists, TCOwnedList<TSShape>& shapes, TCOwnedList<TSRIModel>& models,
                    TCOwnedList<TCOwnedList<TSVariable>>& variables, bool withModels);
