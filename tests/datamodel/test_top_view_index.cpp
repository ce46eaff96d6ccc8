// Top view: the index along transverse lines with its per-shape cache, the
// index matrix over the layout mesh, uniform lines during scans and the
// index queries.

#include <gtest/gtest.h>

#include <complex>
#include <vector>

#include "datamodel/CGeometricData.h"
#include "datamodel/CMeshData.h"
#include "datamodel/CTopViewData.h"
#include "datamodel/CVarData.h"
#include "tests/datamodel/ViewBuilders.h"

using namespace viewtest;

namespace {

// Layout shapes: left and width along the propagation axis Z, bottom and
// height across it (Y).
class TopView : public ::testing::Test {
protected:
    TopView() { view.EquivalentIndexModel = MakeOwned<TSRIModel>(ConstantIndex(1.5)); }

    // The three lists run in parallel: one position in each describes one shape. An empty variable
    // list is still added, since a missing one makes the slice return the marker -1.
    void Add(const TSShape& shape, const TSRIModel& model, const std::vector<TSVariable>& variables = {})
    {
        view.ShapeList->Add(MakeOwned<TSShape>(shape));
        view.IndexModelList->Add(MakeOwned<TSRIModel>(model));
        view.ShapeVarsList->Add(Variables(variables));
    }

    // The entries of y are cell borders, so the result has one value fewer than y. Just the real
    // parts are returned. A failed call is recorded here but does not stop the calling test.
    std::vector<double> Slice(const TCDvector& y, double z)
    {
        TComplexVector out(y.Count() - 1);
        EXPECT_TRUE(view.GetIndex2dByLine(&y, nullptr, &out, true, z));
        std::vector<double> n;
        for (int i = 0; i < out.Count(); ++i) n.push_back(out.Get(i).real());
        return n;
    }

    TCTopViewData view;
};

TEST_F(TopView, LaterShapeWinsAndUncoveredCellsTakeTheSubstrate)
{
    Add(Rectangle(0, 10, 1, 3), ConstantIndex(2));  // Y 1 .. 4
    Add(Rectangle(0, 10, 3, 2), ConstantIndex(3));  // Y 3 .. 5
    auto y = Lines(-2, 1, 9);                       // cells measured from the first line: centres 0.5 .. 7.5
    // Centres 1.5 and 2.5 lie in the first shape alone and give 2. Centre 3.5 lies in both and
    // takes 3 from the shape added later, as does 4.5, which the second shape covers alone.
    EXPECT_EQ(Slice(*y, 5), (std::vector<double>{1.5, 2, 2, 3, 3, 1.5, 1.5, 1.5}));
    // A line that crosses no shape.
    EXPECT_EQ(Slice(*y, 12), std::vector<double>(8, 1.5));
}

TEST_F(TopView, MidpointOnACrossingBelongsToTheShape)
{
    Add(Rectangle(0, 10, 0.5, 2), ConstantIndex(2));  // Y 0.5 .. 2.5
    auto y = Lines(0, 1, 5);
    // Centres 0.5 and 2.5 fall exactly on the two edges and both count as inside; 3.5 is past the
    // upper edge and takes the substrate.
    EXPECT_EQ(Slice(*y, 5), (std::vector<double>{2, 2, 2, 1.5}));
}

TEST_F(TopView, WithoutAnEquivalentModelUncoveredCellsAreZero)
{
    view.EquivalentIndexModel.reset();
    Add(Rectangle(0, 1, 0, 1), ConstantIndex(2));
    auto y = Lines(0, 1, 3);
    EXPECT_EQ(Slice(*y, 5), (std::vector<double>{0, 0}));
}

TEST_F(TopView, FewerVariableListsThanShapesLeavesTheMarker)
{
    Add(Rectangle(0, 10, 0, 5), ConstantIndex(2));
    // The second shape gets neither a model nor a variable list. Both cells then hold -1, although
    // the first shape is complete and covers them.
    view.ShapeList->Add(MakeOwned<TSShape>(Rectangle(0, 10, 0, 5)));
    auto y = Lines(0, 1, 3);
    EXPECT_EQ(Slice(*y, 5), (std::vector<double>{-1, -1}));
}

TEST_F(TopView, CachedIndicesChangeOnlyWhenTheCacheIsStale)
{
    Add(Rectangle(0, 10, 0, 5), ConstantIndex(2));
    auto y = Lines(0, 1, 3);
    EXPECT_EQ(Slice(*y, 5)[0], 2);
    *view.IndexModelList->Get(0) = ConstantIndex(2.5);
    // The model was overwritten in place, which the view does not notice. Code that edits a model
    // this way has to set IndexCacheStale before the next slice, or it keeps getting the old
    // index.
    EXPECT_EQ(Slice(*y, 5)[0], 2) << "the cache holds";
    view.IndexCacheStale = 1;
    EXPECT_EQ(Slice(*y, 5)[0], 2.5);
}

TEST_F(TopView, IndexThatCannotBeEvaluatedGivesNoProfile)
{
    MessageRecorder messages;
    Add(Rectangle(0, 10, 0, 5), ExpressionIndex("nosuchname"));
    auto y = Lines(0, 1, 3);
    TComplexVector out(2);
    EXPECT_FALSE(view.GetIndex2dByLine(y.get(), nullptr, &out, true, 5));
    EXPECT_FALSE(messages.texts.empty());
    // The failure carries through to the matrix: the result is a null pointer, not a partly filled
    // matrix.
    EXPECT_FALSE(view.GetMeshMatrix(y.get(), Lines(0, 1, 3).get(), nullptr));
}

TEST_F(TopView, MeshMatrixHoldsTheSliceOfEachPropagationStep)
{
    // A taper of straight edges: its width changes along Z.
    Add(Rectangle(0, 10, 0, 1), ConstantIndex(2));
    Add(Rotated(Rectangle(2, 6, 1, 2), 20, 5, 2), ConstantIndex(3));
    auto y = Lines(-1, 0.25, 25), z = Lines(3, 0.5, 21);  // z from 3: slices measured from 3
    auto m = view.GetMeshMatrix(y.get(), z.get(), nullptr);
    ASSERT_TRUE(m);
    ASSERT_EQ(m->Rows(), 24);
    ASSERT_EQ(m->Cols(), 20);
    for (int k = 0; k < 20; ++k) {
        TComplexVector line(24);
        // Column k is the slice at the middle of step k, measured from the first z line. For k = 0
        // that is 3 + 0.25 - 3 = 0.25, and for k = 19 it is 12.5 + 0.25 - 3 = 9.75.
        ASSERT_TRUE(view.GetIndex2dByLine(y.get(), nullptr, &line, true, z->Get(k) + 0.25 - 3));
        for (int i = 0; i < 24; ++i) ASSERT_EQ(m->Get(i, k), line.Get(i)) << i << "," << k;
    }
    EXPECT_FALSE(view.GetMeshMatrix(nullptr, z.get(), nullptr));
}

TEST_F(TopView, EachLayerCoversOnlyTheCellsOfItsOwnShapes)
{
    // Two channels of different layers side by side, and one of layer 0
    // that ends before the line: a device with several waveguides builds
    // each waveguide's slice from its own channels.
    TSShape lower = Rectangle(0, 10, 1, 2), upper = Rectangle(0, 10, 5, 2), shortOne = Rectangle(0, 3, 8, 1);
    upper.Layer = 1;
    Add(lower, ConstantIndex(2));
    Add(upper, ConstantIndex(2));
    Add(shortOne, ConstantIndex(2));
    auto y = Lines(0, 1, 11);
    std::vector<char> cells;
    // At z = 5 the short channel, which ends at 3, is absent, so layer 0 marks cells 1 and 2
    // alone. At z = 2 below, cell 8 joins them. The same vector is passed each time, so old marks
    // must not survive a call.
    ASSERT_TRUE(view.GetLayerCellsByLine(y.get(), nullptr, 0, true, 5, cells));
    EXPECT_EQ(cells, (std::vector<char>{0, 1, 1, 0, 0, 0, 0, 0, 0, 0}));
    ASSERT_TRUE(view.GetLayerCellsByLine(y.get(), nullptr, 1, true, 5, cells));
    EXPECT_EQ(cells, (std::vector<char>{0, 0, 0, 0, 0, 1, 1, 0, 0, 0}));
    ASSERT_TRUE(view.GetLayerCellsByLine(y.get(), nullptr, 0, true, 2, cells));
    EXPECT_EQ(cells, (std::vector<char>{0, 1, 1, 0, 0, 0, 0, 0, 1, 0}));
    ASSERT_TRUE(view.GetLayerCellsByLine(y.get(), nullptr, 2, true, 5, cells));
    // A layer with no shapes is a valid request: the call succeeds and returns a full-length row
    // of zeros. Failure is kept for a missing y.
    EXPECT_EQ(cells, std::vector<char>(10, 0)) << "a layer without shapes";
    EXPECT_FALSE(view.GetLayerCellsByLine(nullptr, nullptr, 0, true, 5, cells));
}

TEST_F(TopView, LargeMatrixIsTheSameOnOneThreadAndOnMany)
{
    // The tilt and the ellipse make the slices differ along z, so a column stored in the wrong
    // place would show up. Values are compared exactly, with no tolerance for the number of
    // threads.
    Add(Rotated(Rectangle(0, 100, 4, 2), 3, 50, 5), ConstantIndex(2));
    Add(Ellipse(20, 3, 60, 5), ConstantIndex(3));
    auto y = Lines(0, 0.05, 257), z = Lines(0, 0.25, 401);
    const auto [one, many] = OnOneThreadAndOnMany([&] { return view.GetMeshMatrix(y.get(), z.get(), nullptr); });
    ASSERT_TRUE(one);
    ASSERT_TRUE(many);
    for (int i = 0; i < 256; ++i)
        for (int k = 0; k < 400; ++k) ASSERT_EQ(one->Get(i, k), many->Get(i, k)) << i << "," << k;
}

TEST_F(TopView, WaveguideIndexIsSampledAtTheMiddleOfTheWaveguide)
{
    // n = x (propagation coordinate), k = y / 1000 at the sample point.
    Add(Rectangle(2, 4, 1, 6), ExpressionIndex("x", "y/1000"));
    // The shape runs from 2 to 6 along the propagation axis, so its middle is 4. Because n equals
    // x, the result gives away the sample position: sampling at the start would return 2.
    EXPECT_DOUBLE_EQ(view.GetWGRefrectiveIndex(), 4.0);
    // The shape stays in its list while its model is gone. The index query then gives 0 and the
    // matrix query gives null.
    view.IndexModelList->Clear();
    EXPECT_EQ(view.GetWGRefrectiveIndex(), 0);
    EXPECT_FALSE(view.GetMeshMatrix(Lines(0, 1, 3).get(), Lines(0, 1, 3).get(), nullptr));
}

TEST_F(TopView, IndexByOrderNumber)
{
    TSRIModel model = ConstantIndex(2.25, 0.5);
    // The number 7 differs from the model's list position 0, so a lookup by position would fail
    // here. Numbers that match no model, negative ones included, give zero.
    model.Number = 7;
    Add(Rectangle(0, 1, 0, 1), model);
    EXPECT_EQ(view.GetCompRefIndexByOredr(7, nullptr), TComplex(2.25, 0.5));
    EXPECT_EQ(view.GetRealRefIndexByOredr(7, nullptr), 2.25);
    EXPECT_EQ(view.GetCompRefIndexByOredr(8, nullptr), TComplex(0, 0));
    EXPECT_EQ(view.GetCompRefIndexByOredr(-1, nullptr), TComplex(0, 0));
    EXPECT_DOUBLE_EQ(view.GetSubRefrectiveIndex(), 1.5);
}

TEST_F(TopView, PortAngleOutsideTheShapesIsZero)
{
    Add(Rectangle(0, 1, 0, 1), ConstantIndex(2));
    EXPECT_EQ(view.GetPortAngle(1, 0), 0);
    EXPECT_EQ(view.GetPortAngle(1, 2), 0);
    EXPECT_EQ(view.GetPortAngle(1, 1), 0);  // a straight edge across the line
}

TEST_F(TopView, VariableValueByName)
{
    Add(Rectangle(0, 1, 0, 1), ConstantIndex(2), {Variable("w", "2.5")});
    auto first = MakeOwned<TCVarData>();
    first->SetName("w");
    // The parameter has a name but is given no value here, so the 2.5 below has to come from the
    // shape's variable w. An unknown name gives 0. The pointer is empty after the move.
    view.AddPar(std::move(first));
    EXPECT_DOUBLE_EQ(static_cast<double>(view.GetVarValue("w", 0)), 2.5);
    EXPECT_EQ(view.GetVarValue("none", 0), 0);
}

// ---------------------------------------------------------------------------
// Uniform lines.

class TopViewLines : public ::testing::Test {
protected:
    // Replaces the axis's sections with a single one and keeps the separate count in step with the
    // list. The points include both ends: 11 points over a length of 10 are 10 cells of size 1.
    void Sections(TOwnedList<TCMeshParam>& list, std::int32_t& count, int points, double length)
    {
        list = MakeOwnedList<TCMeshParam>();
        list->Add(Section(points, 0, length));
        count = 1;
    }
    // Makes the window sizes texts that name the variable S, and gives S its value through a
    // shape's variable list. A scanned size therefore arrives as text to be looked up, not through
    // the numeric size fields.
    void ScanSizes(const std::string& size)
    {
        view.ShapeList->Add(MakeOwned<TSShape>(Rectangle(0, 1, 0, 1)));
        view.ShapeVarsList->Add(Variables({Variable("S", size)}));
        window.XSizeText = window.YSizeText = window.ZSizeText = "S";
    }

    TCTopViewData view;
    TCMeshData mesh;
    TCOverSizeData window;
    TOwned<TCDvector> lines;
};

TEST_F(TopViewLines, UnscannedLinesCoverTheWindowFromItsStart)
{
    Sections(mesh.YSections, mesh.YSectionCount, 11, 10);
    window.YStart = -5;
    window.YSize = 10;
    view.GetYCoordinates(mesh, window, false, lines);
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->Count(), 11);
    for (int i = 0; i < 11; ++i) EXPECT_DOUBLE_EQ(lines->Get(i), -5 + i);
}

struct ScanCountCase {
    int axis;  // 0 X, 1 Y, 2 Z
    int points;
    double size;
    int lines;
};
class TopViewScanCount : public TopViewLines, public ::testing::WithParamInterface<ScanCountCase> {};

// The cell count grows with the scanned size over the section length of 10. Ten cells at size 15
// become 15, so 16 lines; three cells become 4.5, cut to 4, so 5 lines. At size 10 the count stays
// at 11.
TEST_P(TopViewScanCount, ScannedWindowScalesTheCount)
{
    const ScanCountCase& c = GetParam();
    // These arrays and totals below share the order X, Y, Z, which is the meaning of axis; they
    // have to be changed together.
    TOwnedList<TCMeshParam>* lists[] = {&mesh.XSections, &mesh.YSections, &mesh.ZSections};
    std::int32_t* counts[] = {&mesh.XSectionCount, &mesh.YSectionCount, &mesh.ZSectionCount};
    Sections(*lists[c.axis], *counts[c.axis], c.points, 10);
    // The numeric sizes stay at 10 while S holds the case's size, so a last line at c.size shows
    // that the scanned value is the one used.
    window.XSize = window.YSize = window.ZSize = 10;
    ScanSizes(Num(c.size));
    if (c.axis == 0) view.GetXCoordinates(mesh, window, true, lines);
    if (c.axis == 1) view.GetYCoordinates(mesh, window, true, lines);
    if (c.axis == 2) view.GetZCoordinates(mesh, window, true, lines);
    ASSERT_TRUE(lines);
    EXPECT_EQ(lines->Count(), c.lines);
    const std::int32_t totals[] = {mesh.XPointTotal, mesh.YPointTotal, mesh.ZPointTotal};
    // The call also writes the new number of lines back into the mesh, so the mesh total and the
    // vector agree.
    EXPECT_EQ(totals[c.axis], c.lines);
    EXPECT_DOUBLE_EQ(lines->Get(c.lines - 1), c.size);
}

INSTANTIATE_TEST_SUITE_P(Cases, TopViewScanCount,
                         ::testing::Values(ScanCountCase{1, 11, 15, 16}, ScanCountCase{2, 4, 15, 5},
                                           ScanCountCase{0, 11, 15, 16}, ScanCountCase{2, 11, 10, 11}));

TEST_F(TopViewLines, TooFewLinesOrNoWindowLeaveNoLines)
{
    MessageRecorder messages;
    // The vector starts out filled, so a null afterwards shows that the call drops old lines
    // instead of leaving them in place.
    lines = Lines(0, 1, 3);
    Sections(mesh.ZSections, mesh.ZSectionCount, 2, 10);  // one cell: too few
    view.GetZCoordinates(mesh, window, false, lines);
    EXPECT_FALSE(lines);
    EXPECT_TRUE(messages.texts.empty());

    Sections(mesh.ZSections, mesh.ZSectionCount, 11, 10);
    // Now there are enough points but the window has no extent. The lines are dropped again, this
    // time with one message, whereas too few points were passed over silently.
    window.ZSize = 0;
    view.GetZCoordinates(mesh, window, false, lines);
    EXPECT_FALSE(lines);
    EXPECT_EQ(messages.texts.size(), 1u);
}

}  // namespace
