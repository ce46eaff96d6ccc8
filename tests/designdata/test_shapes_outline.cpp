// Outline crossings with mesh lines: crossing records, ordering, merging,
// dropping, the routine table and the list and record rules.
#include <gtest/gtest.h>

#include <cmath>

#include "designdata/radOR3D_Shapes.h"
#include "tests/designdata/ShapeCaseTable.h"

using namespace shapetest;

namespace {

// Owns the records of a crossing list.
struct OwnedCrossings {
    TShapeCrossingList List;
    // Runs also when a failed assertion leaves the test early. An OwnedCrossings must not be
    // copied, as both copies would free the same records.
    ~OwnedCrossings() { DeallocShapeBounds(&List); }
    // A nil entry is shown as NAN, which equals nothing, itself included, so a nil left in a list
    // makes each comparison with expected values fail.
    std::vector<double> Positions() const
    {
        std::vector<double> out;
        for (const TSShapeCrossing* c : List) out.push_back(c ? c->Position : NAN);
        return out;
    }
    std::vector<double> Angles() const
    {
        std::vector<double> out;
        for (const TSShapeCrossing* c : List) out.push_back(c ? c->Angle : NAN);
        return out;
    }
};

// Edges join neighbouring points, so the first corner is repeated at the end to close the
// left-top-right-bottom round; without the fifth point the bottom edge would be absent.
TA2DPointRecord Rectangle(double l, double b, double w, double h)
{
    return {{l, b}, {l, b + h}, {l + w, b + h}, {l + w, b}, {l, b}};
}

const TA2DPointRecord kDiamond{{0, 1}, {1, 2}, {2, 1}, {1, 0}, {0, 1}};

// Direction 1 crosses the outline with the vertical line x = position and yields y values;
// direction 0 uses the horizontal line y = position and yields x values. Adding crossings and
// ordering them are separate steps, so both are needed before the results can be compared. The
// numbers are copied out before the records are freed at the end of the function.
std::vector<double> Crossed(const TA2DPointRecord& outline, double position, int direction,
                            std::vector<double>* angles = nullptr)
{
    OwnedCrossings c;
    AddOutlineCrossings(outline, c.List, nullptr, position, direction);
    SortAndMergeCrossings(c.List);
    if (angles) *angles = c.Angles();
    return c.Positions();
}

// The larger position comes first. Angles are taken relative to the mesh line, so a line that
// meets an edge squarely gives 0 in both directions, although EdgeNormalAngle reports 90 for a
// vertical edge.
TEST(OutlineCrossings, RectangleAcrossBothDirections)
{
    std::vector<double> angles;
    EXPECT_EQ(Crossed(Rectangle(0, 0, 10, 2), 5, 1, &angles), (std::vector<double>{2, 0}));
    EXPECT_EQ(angles, (std::vector<double>{0, 0}));
    EXPECT_EQ(Crossed(Rectangle(0, 0, 10, 2), 1, 0, &angles), (std::vector<double>{10, 0}));
    EXPECT_EQ(angles, (std::vector<double>{0, 0}));
}

TEST(OutlineCrossings, LinePositionThatIsNotFiniteCrossesNothing)
{
    // NaN makes every ordered comparison false, so it needs its own case beside the two
    // infinities.
    for (double position : {std::nan(""), HUGE_VAL, -HUGE_VAL})
        for (int direction : {0, 1})
            EXPECT_TRUE(Crossed(Rectangle(0, 0, 10, 2), position, direction).empty()) << position;
}

TEST(OutlineCrossings, RotatedRectangleMeetsItsLongEdgesAt45Degrees)
{
    TA2DPointRecord outline = Rectangle(0, 0, 10, 2);
    // The turn is about the rectangle's centre (5, 1). Its long edges are 1 away from there, and a
    // vertical line reaches them after 1 / cos 45 = sqrt(2).
    RotateOutline(outline, 45 * kDegToRad, 5, 1);
    std::vector<double> angles;
    const std::vector<double> positions = Crossed(outline, 5, 1, &angles);
    // The indexing below needs two entries, so a wrong count ends the test here.
    ASSERT_EQ(positions.size(), 2u);
    EXPECT_NEAR(positions[0], 1 + std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(positions[1], 1 - std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(angles[0], 45, 1e-9);
    EXPECT_NEAR(angles[1], 45, 1e-9);
}

TEST(OutlineCrossings, VerticesAndParallelEdges)
{
    std::vector<double> angles;
    // Through the top and bottom vertex: four crossings merged into two.
    EXPECT_EQ(Crossed(kDiamond, 1, 1, &angles), (std::vector<double>{2, 0}));
    // The edges meeting at a vertex have angles 45 and -45, and the merged record carries 0,
    // midway between them.
    EXPECT_EQ(angles, (std::vector<double>{0, 0}));
    // Through the left corner only: two entries of equal position stay.
    EXPECT_EQ(Crossed(kDiamond, 0, 1, &angles), (std::vector<double>{1, 1}));
    // The first edge, (0, 1) to (1, 2), gives 45 and the closing edge, (1, 0) to (0, 1), gives
    // -45. Touching a corner thus still counts as an entry and an exit at the same place.
    EXPECT_EQ(angles, (std::vector<double>{45, -45}));
    // Along an edge parallel to the line: the two adjacent edges cross.
    EXPECT_EQ(Crossed(Rectangle(0, 0, 2, 2), 0, 1), (std::vector<double>{2, 0}));
    // An outline of one point, and a line that misses.
    EXPECT_TRUE(Crossed({{1, 1}}, 1, 1).empty());
    EXPECT_TRUE(Crossed(kDiamond, 3, 1).empty());
}

TEST(OutlineCrossings, EdgeNormalAngles)
{
    EXPECT_EQ(EdgeNormalAngle(0, 0, 1, 0), 0);
    // A vertical edge has no finite slope, yet the answer must be exactly 90.
    EXPECT_EQ(EdgeNormalAngle(0, 0, 0, 1), 90);
    EXPECT_NEAR(EdgeNormalAngle(0, 0, 1, 1), 45, 1e-12);
    EXPECT_NEAR(EdgeNormalAngle(1, 1, 0, 0), 45, 1e-12);  // independent of the order of the ends
    EXPECT_NEAR(EdgeNormalAngle(0, 1, 1, 0), -45, 1e-12);
}

TEST(OutlineOrdering, ComparatorIsAStrictOrderingAndNilsAreDropped)
{
    // The fields are angle, position and shape. A result of 1 for positions 1 and 2 places the
    // larger one first, which is the order the lists below end up in.
    TSShapeCrossing a{0, 1, nullptr}, b{0, 2, nullptr};
    EXPECT_EQ(CompareCrossings(&a, &b), 1);
    EXPECT_EQ(CompareCrossings(&b, &a), -1);
    EXPECT_EQ(CompareCrossings(&a, &a), 0);
    EXPECT_EQ(CompareCrossings(nullptr, nullptr), 0);
    // Which side a nil sorts to is left open; only the symmetry is required, since a sort needs a
    // comparator that does not contradict itself.
    EXPECT_EQ(CompareCrossings(&a, nullptr), -CompareCrossings(nullptr, &a));

    OwnedCrossings c;
    // Each record is followed by a nil, eight entries in all. Once the nils are gone four remain,
    // an even count, so no middle entry is dropped and the result shows the ordering alone.
    for (double p : {3.0, 9.0, 1.0, 7.0}) {
        AppendShapeCrossing(c.List, 0, p, nullptr);
        c.List.push_back(nullptr);
    }
    SortAndMergeCrossings(c.List);
    EXPECT_EQ(c.Positions(), (std::vector<double>{9, 7, 3, 1}));
}

TEST(OutlineOrdering, OddCountsLoseTheirMiddleUpToSeven)
{
    // A line that enters a closed outline also leaves it, so crossings should pair up. An odd
    // count of up to seven loses one entry to restore the pairs, a single crossing disappears
    // altogether, and nine stay nine.
    const struct {
        int count;
        std::size_t left;
    } cases[] = {{1, 0}, {2, 2}, {3, 2}, {5, 4}, {7, 6}, {9, 9}};
    for (const auto& c : cases) {
        OwnedCrossings list;
        // Positions one unit apart are too far from each other to merge, so a smaller count can
        // only come from the dropping rule.
        for (int i = 0; i < c.count; ++i) AppendShapeCrossing(list.List, 0, i, nullptr);
        SortAndMergeCrossings(list.List);
        EXPECT_EQ(list.List.size(), c.left) << c.count;
    }
    OwnedCrossings three;
    for (double p : {1.0, 2.0, 3.0}) AppendShapeCrossing(three.List, 0, p, nullptr);
    SortAndMergeCrossings(three.List);
    // Sorted, the three are 3, 2, 1; removing the middle one keeps the outermost pair.
    EXPECT_EQ(three.Positions(), (std::vector<double>{3, 1}));
}

TEST(OutlineLists, DeallocFreesOnceAndLeavesNils)
{
    TShapeCrossingList list;
    for (int i = 0; i < 3; ++i) AppendShapeCrossing(list, 0, i, nullptr);
    // The return value is the number of entries found. The second call shows this: it returns 3
    // for one record, a nil and a repeat of that record.
    EXPECT_EQ(DeallocShapeBounds(&list), 3);
    EXPECT_TRUE(list.empty());

    AppendShapeCrossing(list, 0, 0, nullptr);
    list.push_back(nullptr);
    list.push_back(list.front());  // the same record twice
    EXPECT_EQ(DeallocShapeBounds(&list), 3);
    // The record and its repeat are gone while the nil entry stays, so the list is not empty after
    // this call.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], nullptr);
    // The cast selects the crossing list version; a bare nullptr would not say which kind of list
    // is meant.
    EXPECT_EQ(DeallocShapeBounds(static_cast<TShapeCrossingList*>(nullptr)), 0);

    TShapeBoundsList bounds;
    AppendShapeBounds(bounds, 0, 1, nullptr);
    AppendShapeBounds(bounds, 2, 3, nullptr);
    EXPECT_EQ(DeallocShapeBounds(&bounds), 2);
    EXPECT_TRUE(bounds.empty());
}

TEST(OutlineHelpers, RoundingRotationAndMirroring)
{
    // Values are rounded to six decimals, so 4e-7, less than half of the last place, becomes 0.
    EXPECT_EQ(RoundOutlineValue(0.1234567), 0.123457);
    EXPECT_EQ(RoundOutlineValue(4e-7), 0);
    TA2DPointRecord outline{{1, 0}};
    RotateOutline(outline, 5e-9, 0, 0);  // below 1e-8 radians: untouched
    EXPECT_EQ(outline[0].x, 1);
    // The same single point is carried through all the steps. Computing the cosine of 90 degrees
    // in radians leaves about 6e-17 instead of 0, which the exact comparison below would reject.
    RotateOutlineDeg(outline, 90, 0, 0);  // quarter turns are exact
    EXPECT_EQ(outline[0].x, 0);
    EXPECT_EQ(outline[0].y, 1);
    // Mirroring about (2, 3) takes (0, 1) to (2 * 2 - 0, 2 * 3 - 1) = (4, 5).
    FlipOutline(outline, true, true, 2, 3);
    EXPECT_EQ(outline[0].x, 4);
    EXPECT_EQ(outline[0].y, 5);
}

// A test-only outline: the box of the shape's texts, read by flag shifts.
bool gBoxReader(TSShape* shape, TSXYZParser& parser, const TSOutlineShifts& shifts)
{
    // The record is marked as built by the outline unit. gBoxBuilder asks for the same record type
    // and mark, so the two functions must agree on both.
    return AcquireShapeRecord<TSShapeRectangle>(shape, TEEvaluatedBy::OutlineUnit, [&](TSShapeRectangle& r) {
        r.Left = RoundOutlineValue(EvaluateShapeText(parser, shape->LeftExpr));
        r.Bottom = RoundOutlineValue(EvaluateShapeText(parser, shape->BottomExpr));
        r.Width = RoundOutlineValue(EvaluateShapeText(parser, shape->WidthExpr));
        r.Height = RoundOutlineValue(EvaluateShapeText(parser, shape->HeightExpr));
        r.Rotation = EvaluateShapeText(parser, shape->RotationExpr);
        // The shift is added after rounding and only when its flag is exactly 1, so a shift passed
        // with flag 0 has no effect on this outline.
        if (shifts.ApplyV == 1) r.Bottom += shifts.V;
        if (shifts.ApplyH == 1) r.Left += shifts.H;
        return true;
    });
}

bool gBoxBuilder(TSShape* shape, TA2DPointRecord& outline, TSOutlinePlacement& placement)
{
    const auto* r = AttachedRecord<TSShapeRectangle>(shape, TEEvaluatedBy::OutlineUnit);
    // Without a record from the reader there is nothing to build from, so the builder reports
    // failure and leaves outline and placement untouched.
    if (!r) return false;
    outline = Rectangle(r->Left, r->Bottom, r->Width, r->Height);
    // The outline is handed over unrotated; the placement gives the shared steps the rotation and
    // the box they need to turn and mirror it.
    placement = {r->Rotation, r->Left, r->Bottom, r->Width, r->Height};
    return true;
}

// Registers the plain box above under shtExponent for the length of each test. With an outline
// this simple, each shared step of ShapeNormalAngle can be checked by hand.
class OutlineDispatch : public ::testing::Test, public ShapeCaseFixture {
protected:
    void SetUp() override
    {
        TOutlineRoutines box;
        box.Reader = gBoxReader;
        box.Builder = gBoxBuilder;
        box.Reads = TEOutlineReads::Always;
        box.Updatable = true;
        box.RoundsPosition = true;
        RegisterOutlineRoutines(shtExponent, box);
    }
    // The registration outlives the fixture object, so it is replaced by empty routines to keep
    // the box from reaching later tests.
    void TearDown() override { RegisterOutlineRoutines(shtExponent, {}); }
};

TEST_F(OutlineDispatch, SharedStepsReadBuildRotateMirrorCrossAndOrder)
{
    // The same 10 by 2 box, turned 45 degrees about (5, 1), as in the rotated rectangle test, so
    // the crossings must again be at 1 + sqrt(2) and 1 - sqrt(2).
    TSShape shape = MakeShape({shtExponent, "0", "0", "10", "2", "45", "", 5, 1});
    OwnedCrossings c;
    // The leading numbers are the vertical and horizontal shift and their flags. After the shape
    // come the line position and the list, and after the parser the direction and whether to
    // rebuild.
    EXPECT_TRUE(ShapeNormalAngle(0, 0, 0, 0, &shape, 5, &c.List, Parser, 1, true));
    ASSERT_EQ(c.List.size(), 2u);
    EXPECT_NEAR(c.List[0]->Position, 1 + std::sqrt(2.0), 1e-12);
    EXPECT_EQ(c.List[0]->Shape, &shape);
    EXPECT_EQ(shape.Outline.size(), 5u);  // kept

    // Flag shifts, and mirroring about the box centre after the rotation.
    CleanUpShapeStructure(&shape);
    // The old contents are released first, because overwriting the shape would lose the pointer to
    // its attached record.
    shape = MakeShape({shtExponent, "0", "0", "10", "2", "0", "", 0, 0, false, 0, true, 0});
    OwnedCrossings shifted;
    EXPECT_TRUE(ShapeNormalAngle(3, 0, 1, 0, &shape, 5, &shifted.List, Parser, 1, true));
    // The shift of 3 lifts the box to 3 .. 5, and mirroring it about its own centre maps it onto
    // itself. Mirrored about 0 it would lie elsewhere and give a different answer.
    EXPECT_EQ(shifted.Positions(), (std::vector<double>{5, 3}));
    CleanUpShapeStructure(&shape);
}

TEST_F(OutlineDispatch, ListRulesAndTypesWithoutRoutines)
{
    TSShape shape = MakeShape({shtExponent, "0", "0", "10", "2"});
    EXPECT_FALSE(ShapeNormalAngle(0, 0, 0, 0, nullptr, 5, nullptr, Parser, 1, true));
    EXPECT_FALSE(ShapeNormalAngle(0, 0, 0, 0, &shape, 5, nullptr, Parser, 1, true));

    // A list with records of another shape: true although this one is
    // missed, and the earlier records are put in order too.
    OwnedCrossings c;
    for (double p : {1.0, 5.0, 3.0, 7.0}) AppendShapeCrossing(c.List, 0, p, nullptr);
    EXPECT_TRUE(ShapeNormalAngle(0, 0, 0, 0, &shape, 50, &c.List, Parser, 1, true));
    EXPECT_EQ(c.Positions(), (std::vector<double>{7, 5, 3, 1}));

    // Codes that have no outline routines must be refused by both entry points without anything
    // being attached, which is why the shapes in this loop need no clean-up.
    for (std::uint8_t code : {0, 12, 28, 30, 31, 32, 33, 34, 35, 38, 39, 77}) {
        TSShape other = MakeShape({static_cast<TCShapeType>(code), "0", "0", "10", "2"});
        OwnedCrossings none;
        EXPECT_FALSE(ShapeNormalAngle(0, 0, 0, 0, &other, 5, &none.List, Parser, 1, true)) << int(code);
        EXPECT_FALSE(Is3DShapeUpdated(0, 0, 0, 0, &other, Parser)) << int(code);
        EXPECT_EQ(other.Evaluated, nullptr);
    }
    CleanUpShapeStructure(&shape);
}

TEST_F(OutlineDispatch, NotUpdatableTypesAttachNothing)
{
    for (TCShapeType type : {shtRidge, shtTriangle, shtSBend_Elliptic}) {
        TSShape shape = MakeShape({type, "0", "0", "100", "10", "0", "16=2,17=2"});
        EXPECT_FALSE(Is3DShapeUpdated(0, 0, 0, 0, &shape, Parser)) << int(type);
        EXPECT_EQ(shape.Evaluated, nullptr) << int(type);
    }
    // The sine bend gets the very same box and parameters as the refused types, so the different
    // answer comes from the type alone.
    TSShape sine = MakeShape({shtSBend_Sin, "0", "0", "100", "10", "0", "16=2,17=2"});
    EXPECT_TRUE(Is3DShapeUpdated(0, 0, 0, 0, &sine, Parser));
    ASSERT_NE(sine.Evaluated, nullptr);
    // Reading just the header is enough to learn which unit built the record, whatever its full
    // type.
    EXPECT_EQ(static_cast<TSEvaluatedHeader*>(sine.Evaluated)->Builder, TEEvaluatedBy::OutlineUnit);
    CleanUpShapeStructure(&sine);
}

// A record that the shape library built is rebuilt by the outline unit (and
// back): the two fill the S-bend record differently.
TEST_F(OutlineDispatch, RecordsAreRebuiltForTheOtherLibrary)
{
    // Key 53 asks for 10 points. Only the outline unit stores that number in the record, which
    // makes Points a sign of who filled it.
    TSShape sine = MakeShape({shtSBend_Sin, "0", "0", "100", "10", "0", "16=2,17=2,53=10"});
    EXPECT_TRUE(PointInShape(&sine, 50, 5, Parser));
    EXPECT_EQ(static_cast<TSShapeSBend*>(sine.Evaluated)->Points, 0);  // the shape library has no use for it
    OwnedCrossings c;
    // The attached record has the right type but the other builder, so it has to be built anew
    // even though the shape itself has not changed.
    EXPECT_TRUE(ShapeNormalAngle(0, 0, 0, 0, &sine, 50, &c.List, Parser, 1, true));
    EXPECT_EQ(static_cast<TSShapeSBend*>(sine.Evaluated)->Points, 10);
    EXPECT_EQ(sine.Outline.size(), 2u * 10 + 5);
    EXPECT_TRUE(PointInShape(&sine, 50, 5, Parser));
    EXPECT_EQ(static_cast<TSEvaluatedHeader*>(sine.Evaluated)->Builder, TEEvaluatedBy::ShapeLibrary);
    CleanUpShapeStructure(&sine);
}

TEST_F(OutlineDispatch, MatchShiftsMoveOnlyValuesThatMatchTheShape)
{
    // The shape's numeric left and bottom equal the evaluated texts: shifted.
    TSShape shape = MakeShape({shtSBend_Sin, "0", "0", "100", "10", "0", "16=2,17=2"});
    OwnedCrossings c;
    // Both flags are 0, yet the shifts apply because numbers and texts agree: the left end moves
    // to x = 20 and its band from 0 .. 2 to 1 .. 3.
    EXPECT_TRUE(ShapeNormalAngle(1, 20, 0, 0, &shape, 20, &c.List, Parser, 1, true));
    EXPECT_EQ(c.Positions(), (std::vector<double>{3, 1}));
    CleanUpShapeStructure(&shape);
    // A left text that does not match the numeric left is not shifted.
    shape.Left = 5;
    OwnedCrossings d;
    EXPECT_TRUE(ShapeNormalAngle(1, 20, 0, 0, &shape, 0, &d.List, Parser, 1, true));
    EXPECT_EQ(d.Positions(), (std::vector<double>{3, 1}));
    CleanUpShapeStructure(&shape);
}

TEST_F(OutlineDispatch, KeptOutlineIsReusedWithoutRebuild)
{
    TSShape shape = MakeShape({shtSBend, "0", "0", "100", "10", "0", "16=2,17=2,37=1"});
    OwnedCrossings first, second;
    EXPECT_TRUE(ShapeNormalAngle(0, 0, 0, 0, &shape, 0, &first.List, Parser, 1, true));
    shape.AdditionalParams = "16=4,17=4,37=1";  // not read again without rebuild
    // The last argument, false, asks for the outline of the first call. Reading the new widths of
    // 4 would have changed the positions.
    EXPECT_TRUE(ShapeNormalAngle(0, 0, 0, 0, &shape, 0, &second.List, Parser, 1, false));
    EXPECT_EQ(first.Positions(), second.Positions());
    CleanUpShapeStructure(&shape);
    OwnedCrossings none;
    // Clean-up has emptied the kept outline, and without a rebuild there is nothing to cross.
    EXPECT_FALSE(ShapeNormalAngle(0, 0, 0, 0, &shape, 0, &none.List, Parser, 1, false));  // empty outline
    CleanUpShapeStructure(&shape);
}

}  // namespace
