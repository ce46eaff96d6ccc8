// Cross-section view: index matrices painted from shapes (layer stacks,
// overlaps and their tie rule, rotated shapes, centres on outlines, the
// ellipse's area under refinement, placement relative to the mesh), uniform
// lines during scans and the smaller queries.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <vector>

#include "datamodel/CCrossSectionData.h"
#include "datamodel/CGeometricData.h"
#include "datamodel/CMeshData.h"
#include "tests/datamodel/ViewBuilders.h"

using namespace viewtest;

namespace {

constexpr double kPi = 3.14159265358979323846;

class CrossSection : public ::testing::Test {
protected:
    CrossSection() { view.EquivalentIndexModel = MakeOwned<TSRIModel>(ConstantIndex(1.0)); }

    // Adds to all three lists in one go, since entry k of each belongs to shape k; a shape without
    // a model makes the painting fail.
    void Add(const TSShape& shape, const TSRIModel& model, const std::vector<TSVariable>& variables = {})
    {
        view.ShapeList->Add(MakeOwned<TSShape>(shape));
        view.IndexModelList->Add(MakeOwned<TSRIModel>(model));
        view.ShapeVarsList->Add(Variables(variables));
    }

    // The plain call: no scan and no scan variables. It fills bottom and left, one flag per shape,
    // telling whether that side is measured from the first mesh line; a scanned call takes these
    // tables as input.
    TOwned<TCDCmatrix> Paint(const TCDvector& x, const TCDvector& y)
    {
        return view.GetMeshValueMatrix(&x, &y, false, nullptr, bottom, left);
    }

    // Expected index of every cell from a rule on the cell centre (h along
    // Y, v along X).
    static void ExpectCells(const TCDCmatrix& m, const TCDvector& x, const TCDvector& y,
                            const std::function<double(double h, double v)>& expected)
    {
        // Lines bound cells, so there is one row less than X lines and one column less than Y
        // lines. A failed ASSERT leaves only this helper, not the calling test.
        ASSERT_EQ(m.Rows(), x.Count() - 1);
        ASSERT_EQ(m.Cols(), y.Count() - 1);
        for (int i = 0; i < m.Rows(); ++i)
            for (int j = 0; j < m.Cols(); ++j) {
                const double v = (x.Get(i) + x.Get(i + 1)) / 2, h = (y.Get(j) + y.Get(j + 1)) / 2;
                EXPECT_DOUBLE_EQ(m.Get(i, j).real(), expected(h, v)) << "cell " << i << "," << j;
            }
    }

    TCCrossSectionData view;
    std::vector<std::int32_t> bottom, left;
};

TEST_F(CrossSection, LayerStackTakesEachLayerAndTheBackgroundAbove)
{
    Add(Layer(0, 4, 0, 2), ConstantIndex(1.45));
    Add(Layer(0, 4, 2, 2), ConstantIndex(3.45, 0.01));
    // The arguments are start, step and count: seven X lines at 0 to 6 give six rows with centres
    // 0.5 to 5.5, so rows 4 and 5 lie above both layers.
    auto x = Lines(0, 1, 7), y = Lines(0, 1, 5);
    auto m = Paint(*x, *y);
    ASSERT_TRUE(m);
    ExpectCells(*m, *x, *y, [](double, double v) { return v < 2 ? 1.45 : (v < 4 ? 3.45 : 1.0); });
    EXPECT_DOUBLE_EQ(m->Get(2, 0).imag(), 0.01);
    EXPECT_DOUBLE_EQ(m->Get(5, 3).imag(), 0.0);
}

TEST_F(CrossSection, LaterShapeWinsTheOverlap)
{
    // The squares cover 0 to 3 and 2 to 5 on both axes, so only the cell centred at 2.5, 2.5 lies
    // in both.
    Add(Rectangle(0, 3, 0, 3), ConstantIndex(2));
    Add(Rectangle(2, 3, 2, 3), ConstantIndex(3));
    auto x = Lines(0, 1, 7), y = Lines(0, 1, 7);
    auto m = Paint(*x, *y);
    ASSERT_TRUE(m);
    auto in = [](double a, double lo, double hi) { return lo <= a && a <= hi; };
    ExpectCells(*m, *x, *y, [&](double h, double v) {
        if (in(h, 2, 5) && in(v, 2, 5)) return 3.0;
        if (in(h, 0, 3) && in(v, 0, 3)) return 2.0;
        return 1.0;
    });
}

TEST_F(CrossSection, EarlierShapeLosesTheOverlapWhenListedFirst)
{
    Add(Rectangle(2, 3, 2, 3), ConstantIndex(3));
    Add(Rectangle(0, 3, 0, 3), ConstantIndex(2));
    auto x = Lines(0, 1, 7), y = Lines(0, 1, 7);
    auto m = Paint(*x, *y);
    ASSERT_TRUE(m);
    EXPECT_DOUBLE_EQ(m->Get(2, 2).real(), 2.0);  // the overlap
    EXPECT_DOUBLE_EQ(m->Get(4, 4).real(), 3.0);
}

TEST_F(CrossSection, CentreOnTheOutlineBelongsToTheShape)
{
    // Edges at 0.5 and 2.5 (vertical) and 0.5 and 1.5 (horizontal) pass
    // through cell centres.
    Add(Rectangle(0.5, 1, 0.5, 2), ConstantIndex(2));
    auto x = Lines(0, 1, 5), y = Lines(0, 1, 4);
    auto m = Paint(*x, *y);
    ASSERT_TRUE(m);
    // Both comparisons include the edge. Centres start at 0.5, exactly on the lower outline, so
    // two columns and three rows are painted, 6 of the 12 cells.
    ExpectCells(*m, *x, *y, [](double h, double v) { return (h <= 1.5 && v <= 2.5) ? 2.0 : 1.0; });
}

TEST_F(CrossSection, RotatedSquareIsPaintedAsADiamondOverTheWholeMatrix)
{
    // Turned by 45 degrees about its own centre, a square of side 2 has its corners at a distance
    // of sqrt(2), about 1.41, along the axes; hence the test below on the sum of the two
    // distances.
    Add(Rotated(Rectangle(2, 2, 2, 2), 45, 3, 3), ConstantIndex(2));
    // A diamond reaching the top row and the last column as well.
    Add(Rotated(Rectangle(5.5, 1, 5.5, 1), 45, 6, 6), ConstantIndex(3));
    // Lines run from 0 to 6, so the second diamond, centred at 6, 6, is cut by the edges of the
    // mesh and only a quarter of it is seen.
    auto x = Lines(0, 0.5, 13), y = Lines(0, 0.5, 13);
    auto m = Paint(*x, *y);
    ASSERT_TRUE(m);
    ExpectCells(*m, *x, *y, [](double h, double v) {
        if (std::fabs(h - 6) + std::fabs(v - 6) <= std::sqrt(0.5)) return 3.0;
        return std::fabs(h - 3) + std::fabs(v - 3) <= std::sqrt(2.0) ? 2.0 : 1.0;
    });
    EXPECT_DOUBLE_EQ(m->Get(11, 11).real(), 3.0);
}

TEST_F(CrossSection, EllipseAreaConvergesToPiAB)
{
    const double a = 2, b = 1;
    Add(Ellipse(a, b, 3, 2), ConstantIndex(2));
    std::vector<double> errors;
    for (double h : {0.2, 0.1, 0.05, 0.025}) {
        // Rounded, not truncated: 6 / h need not come out as an exact whole number in binary, and
        // a dropped line would shorten the mesh. At h = 0.2 there are 30 by 20 cells.
        const int ny = static_cast<int>(std::lround(6 / h)), nx = static_cast<int>(std::lround(4 / h));
        auto x = Lines(0, h, nx + 1), y = Lines(0, h, ny + 1);
        auto m = Paint(*x, *y);
        ASSERT_TRUE(m);
        int painted = 0;
        for (int i = 0; i < m->Rows(); ++i)
            for (int j = 0; j < m->Cols(); ++j) painted += m->Get(i, j).real() == 2.0;
        errors.push_back(std::fabs(painted * h * h - kPi * a * b) / (kPi * a * b));
    }
    EXPECT_LT(errors.back(), 3e-3);
    // Only the coarsest and the finest mesh are compared, since the count of centres inside an
    // outline need not improve at each halving.
    EXPECT_LT(errors.back(), errors.front());
}

TEST_F(CrossSection, EllipseIsPlacedFromTheFirstLines)
{
    // With the mesh starting at (-1, 0.5) the centre (hc = 2, vc = 1) lies
    // at Y = 2.5, X = 0. Cells near the outline are not checked: the outline
    // is a polygon.
    Add(Ellipse(1, 1, 2, 1), ConstantIndex(2));
    // X runs from -1 to 2 and Y from 0.5 to 4.5, both in steps of 0.25, which holds the whole
    // circle of radius 1.
    auto x = Lines(-1, 0.25, 13), y = Lines(0.5, 0.25, 17);
    auto m = Paint(*x, *y);
    ASSERT_TRUE(m);
    for (int i = 0; i < m->Rows(); ++i)
        for (int j = 0; j < m->Cols(); ++j) {
            const double v = x->Get(i) + 0.125, h = y->Get(j) + 0.125;
            const double r2 = (h - 2.5) * (h - 2.5) + v * v;
            if (r2 < 0.9) {
                EXPECT_EQ(m->Get(i, j).real(), 2.0) << i << "," << j;
            }
            if (r2 > 1.1) {
                EXPECT_EQ(m->Get(i, j).real(), 1.0) << i << "," << j;
            }
        }
}

TEST_F(CrossSection, LargeMatrixIsTheSameOnOneThreadAndOnMany)
{
    Add(Layer(0, 30, 0, 10), ConstantIndex(1.45));
    // The turned bar reaches down into the layer and up into the ellipse, so the result depends on
    // the painting order and each thread has to keep it.
    Add(Rotated(Rectangle(8, 10, 12, 4), 30, 13, 14), ConstantIndex(3.2));
    Add(Ellipse(6, 4, 15, 20), ConstantIndex(3.5));
    auto x = Lines(0, 0.1, 301), y = Lines(0, 0.1, 301);
    // The inputs are the same both times and the 300 by 300 results are compared for exact
    // equality, so splitting the work may not change even the last bit.
    const auto [one, many] = OnOneThreadAndOnMany([&] { return Paint(*x, *y); });
    ASSERT_TRUE(one);
    ASSERT_TRUE(many);
    for (int i = 0; i < 300; ++i)
        for (int j = 0; j < 300; ++j) ASSERT_EQ(one->Get(i, j), many->Get(i, j)) << i << "," << j;
}

// Placement from the first lines: a left text that gives the stored value
// (to 1e-4) measures the left from the first Y line and sets the flag.
struct PlacementCase {
    const char* leftText;
    // Y of the centre of the first painted column. With Y lines from 2 and a left of 1, measuring
    // from the first line puts the edge at 3 and the first centre at 3.25; in its own coordinates
    // the shape spans 1 to 3 and the first centre is 2.25.
    double firstPaintedCentre;
    int leftFlag;
};

class CrossSectionPlacement : public CrossSection, public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(CrossSectionPlacement, LeftFromTheFirstLineOnlyWhenTheTextGivesTheStoredValue)
{
    TSShape s = Rectangle(1, 2, 0, 2);
    // The text 1.00005 is 0.00005 off the stored 1 and passes; 1.001 is 0.001 off, more than the
    // tolerance, and leaves the flag at 0.
    s.LeftExpr = GetParam().leftText;
    Add(s, ConstantIndex(2));
    auto x = Lines(0, 1, 3), y = Lines(2, 0.5, 13);  // Y from 2 to 8
    auto m = Paint(*x, *y);
    ASSERT_TRUE(m);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0], GetParam().leftFlag);
    EXPECT_EQ(bottom[0], 1);
    int first = -1;
    for (int j = 0; j < m->Cols() && first < 0; ++j)
        if (m->Get(0, j).real() == 2.0) first = j;
    ASSERT_GE(first, 0);
    EXPECT_DOUBLE_EQ(y->Get(first) + 0.25, GetParam().firstPaintedCentre);
}

INSTANTIATE_TEST_SUITE_P(Cases, CrossSectionPlacement,
                         ::testing::Values(PlacementCase{"1.00005", 3.25, 1}, PlacementCase{"1.001", 2.25, 0}));

TEST_F(CrossSection, LayerWithAPositiveLeftGetsItsLeftFlag)
{
    TSShape layer = Layer(0, 4, 0, 1);
    // The text 3 does not give the stored left, which for a rectangle means flag 0; a layer with a
    // positive left is flagged all the same.
    layer.LeftExpr = "3";
    Add(layer, ConstantIndex(2));
    auto x = Lines(0, 1, 3), y = Lines(0, 1, 5);
    ASSERT_TRUE(Paint(*x, *y));
    EXPECT_EQ(left[0], 1);
}

TEST_F(CrossSection, ScannedCallReadsTheFlagsThePlainCallSet)
{
    Add(Rectangle(1, 2, 0, 2), ConstantIndex(2));
    auto x = Lines(0, 1, 3), y = Lines(2, 0.5, 13);
    // Has to come first, since it fills the tables the scanned call reads. With the left flag set,
    // the rectangle lies at 3 to 5.
    auto plain = Paint(*x, *y);
    ASSERT_TRUE(plain);
    auto scanned = view.GetMeshValueMatrixT("n", "w", "1", 0, x.get(), y.get(), true, nullptr, bottom, left);
    ASSERT_TRUE(scanned);
    for (int j = 0; j < plain->Cols(); ++j) EXPECT_EQ(plain->Get(0, j), scanned->Get(0, j)) << j;

    // Without the flags the shape sits at its own coordinates (1 .. 3).
    const std::vector<std::int32_t> zero(1, 0);
    auto unflagged = view.GetMeshValueMatrixT("n", "w", "1", 0, x.get(), y.get(), true, nullptr, zero, zero);
    ASSERT_TRUE(unflagged);
    EXPECT_EQ(unflagged->Get(0, 0).real(), 2.0);  // centre 2.25
    EXPECT_EQ(unflagged->Get(0, 2).real(), 1.0);  // centre 3.25
}

TEST_F(CrossSection, FlagTablesGrowToTheShapeCount)
{
    for (int k = 0; k < 130; ++k) Add(Rectangle(0.01 * k, 0.01, 0, 1), ConstantIndex(2));
    auto x = Lines(0, 1, 2), y = Lines(0, 1, 2);
    ASSERT_TRUE(Paint(*x, *y));
    EXPECT_EQ(bottom.size(), 130u);
    EXPECT_EQ(left.size(), 130u);
    EXPECT_EQ(left[129], 1);
}

TEST_F(CrossSection, MissingInputsGiveNoMatrix)
{
    MessageRecorder messages;
    auto x = Lines(0, 1, 3), y = Lines(0, 1, 3);
    EXPECT_FALSE(Paint(*x, *y)) << "no index models";
    Add(Rectangle(0, 1, 0, 1), ConstantIndex(2));
    const TCDvector empty(0);
    EXPECT_FALSE(Paint(empty, *y));
    EXPECT_FALSE(Paint(*x, empty));
    EXPECT_FALSE(view.GetMeshValueMatrix(nullptr, y.get(), false, nullptr, bottom, left));

    // A single X line: no rows.
    auto one = Lines(0, 1, 1);
    // One line is a valid axis without cells and gives a matrix of no rows, whereas a vector
    // without lines gives null.
    auto m = Paint(*one, *y);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->Rows(), 0);

    // Fewer index models than shapes.
    view.ShapeList->Add(MakeOwned<TSShape>(Rectangle(0, 1, 0, 1)));
    view.ShapeVarsList->Add(Variables());
    EXPECT_FALSE(Paint(*x, *y));
    EXPECT_FALSE(messages.texts.empty());
}

TEST_F(CrossSection, IndexThatCannotBeEvaluatedGivesNoMatrix)
{
    MessageRecorder messages;
    Add(Rectangle(0, 1, 0, 1), ExpressionIndex("nosuchname"));
    auto x = Lines(0, 1, 3), y = Lines(0, 1, 3);
    // An unknown name in the index text does not fall back to the background or to 0; the whole
    // matrix is refused.
    EXPECT_FALSE(Paint(*x, *y));
    EXPECT_FALSE(messages.texts.empty());
}

TEST_F(CrossSection, ShapeOfTheMarkerIndexIsAbsent)
{
    Add(Rectangle(0, 2, 0, 2), ConstantIndex(2));
    // This shape comes last and covers cell 0, 0, so it would win by order; an index of -1 makes
    // it leave the 2 beneath untouched.
    Add(Rectangle(0, 1, 0, 1), ConstantIndex(-1));
    auto x = Lines(0, 1, 3), y = Lines(0, 1, 3);
    auto m = Paint(*x, *y);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->Get(0, 0).real(), 2.0);
}

TEST_F(CrossSection, ShapeTextsUseTheShapesVariables)
{
    TSShape s = Rectangle(0, 2, 0, 1);
    s.WidthExpr = "w";  // stored 2, evaluated 3
    Add(s, ConstantIndex(2), {Variable("w", "3")});
    auto x = Lines(0, 1, 2), y = Lines(0, 1, 5);
    auto m = Paint(*x, *y);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->Get(0, 2).real(), 2.0);
    EXPECT_EQ(m->Get(0, 3).real(), 1.0);
}

// A table model keyed by one parameter whose own value is 20: index 3.0 at
// 20 and 3.5 at 30.
TSRIModel KeyedTable(const std::string& key, TEParameter code)
{
    TSRIModel model;
    model.Kind = fcTable;
    TSParameter p;
    p.Name = key;
    p.Flag = code;
    p.Value = "20";
    TSParameter n;
    n.Name = "n";
    n.Flag = ptIndexReal;
    TSParameter k;
    k.Name = "k";
    k.Flag = ptIndexImag;
    // The parameter order matches the column order of the table: key, real part, imaginary part.
    // The first row is the heading.
    model.Parameters = {p, n, k};
    model.ParameterCount = 3;
    model.ColumnCount = 3;
    model.Rows = {key + ",n,k", "20,3.0,0", "30,3.5,0"};
    return model;
}

struct OverrideCase {
    const char* key;
    TEParameter code;
    double expected;
};
class CrossSectionScanOverride : public CrossSection, public ::testing::WithParamInterface<OverrideCase> {};

TEST_P(CrossSectionScanOverride, ScanVariableOverridesAModelParameterExceptCompositions)
{
    Add(Rectangle(0, 2, 0, 2), KeyedTable(GetParam().key, GetParam().code));
    // The scan entry stores a pointer to this value, so it has to outlive the painting.
    long double value = 30;
    TCOwnedList<TSParserVarParam> scan;
    auto entry = MakeOwned<TSParserVarParam>();
    entry->Parameter = GetParam().code;
    entry->Name = GetParam().key;
    entry->Value = &value;
    scan.Add(std::move(entry));
    auto x = Lines(0, 1, 3), y = Lines(0, 1, 3);
    auto m = view.GetMeshValueMatrix(x.get(), y.get(), true, &scan, bottom, left);
    ASSERT_TRUE(m);
    EXPECT_DOUBLE_EQ(m->Get(0, 0).real(), GetParam().expected);
    // Without the scan list the value 20 applies again and gives 3.0, so the override did not
    // change the model itself.
    auto own = Paint(*x, *y);  // no scan variables: the model's own value
    ASSERT_TRUE(own);
    EXPECT_DOUBLE_EQ(own->Get(0, 0).real(), 3.0);
}

// Temperature takes the scanned 30 and so gives 3.5; Band gap ignores it, stays at 20 and gives
// 3.0.
INSTANTIATE_TEST_SUITE_P(Cases, CrossSectionScanOverride,
                         ::testing::Values(OverrideCase{"Temperature", ptTemperature, 3.5},
                                           OverrideCase{"Band gap", ptDoping_Bandgap, 3.0}));

// ---------------------------------------------------------------------------
// Uniform lines.

class CrossSectionLines : public ::testing::Test {
protected:
    CrossSectionLines()
    {
        mesh.YSections = MakeOwnedList<TCMeshParam>();
        mesh.YSections->Add(Section(11, 0, 10));
        mesh.YSectionCount = 1;
        mesh.XSections = MakeOwnedList<TCMeshParam>();
        mesh.XSections->Add(Section(11, 0, 10));
        mesh.XSectionCount = 1;
        window.XSize = window.YSize = 10;
        // While scanning, the window size is worked out from this text with the shape's variables,
        // which is how ScanLength sets it.
        window.XSizeText = window.YSizeText = "L";
    }
    void ScanLength(double length)
    {
        view.ShapeList->Add(MakeOwned<TSShape>(Rectangle(0, 1, 0, 1)));
        view.ShapeVarsList->Add(Variables({Variable("L", Num(length))}));
    }

    TCCrossSectionData view;
    TCMeshData mesh;
    TCOverSizeData window;
    TOwned<TCDvector> lines;
};

struct YCountCase {
    double length;
    int lines;
};
class CrossSectionYCount : public CrossSectionLines, public ::testing::WithParamInterface<YCountCase> {};

// The line count is scaled, not the number of intervals: 11 * 12.5 / 10 = 13.75 gives 14, 11 *
// 10.5 / 10 = 11.55 gives 12, and 11 * 15 / 10 = 16.5 goes down to 16.
TEST_P(CrossSectionYCount, ScannedYCountRoundsWithAHalfGoingDown)
{
    ScanLength(GetParam().length);
    view.GetYCoordinates(mesh, window, true, lines);
    ASSERT_TRUE(lines);
    EXPECT_EQ(lines->Count(), GetParam().lines);
    EXPECT_EQ(mesh.YPointTotal, GetParam().lines);
    // The last line lands on the scanned length itself, so the step gives way: 12.5 over 13
    // intervals instead of 1.
    EXPECT_DOUBLE_EQ(lines->Get(lines->Count() - 1), GetParam().length);
}

INSTANTIATE_TEST_SUITE_P(Cases, CrossSectionYCount,
                         ::testing::Values(YCountCase{12.5, 14}, YCountCase{10.5, 12}, YCountCase{15, 16},
                                           YCountCase{10, 11}));

TEST_F(CrossSectionLines, XKeepsItsCountButTakesTheScannedLength)
{
    ScanLength(15);
    window.XStart = -2;
    view.GetXCoordinates(mesh, window, true, lines);
    ASSERT_TRUE(lines);
    EXPECT_EQ(lines->Count(), 11);
    EXPECT_DOUBLE_EQ(lines->Get(0), -2);
    EXPECT_DOUBLE_EQ(lines->Get(10), 13);
}

TEST_F(CrossSectionLines, ScannedXStartsAtMinusDS)
{
    view.ShapeList->Add(MakeOwned<TSShape>(Rectangle(0, 1, 0, 1)));
    view.ShapeVarsList->Add(Variables({Variable("DS", "3"), Variable("L", "10")}));
    // A negative start makes DS count: it is read as 3 and the lines begin at -3, not at the
    // window's -5.
    window.XStart = -5;
    const double ds = static_cast<double>(view.dRetrivalDSValue(nullptr, window));
    EXPECT_DOUBLE_EQ(ds, 3);
    view.GetXCoordinatesScan(mesh, window, true, lines, "w", ds);
    ASSERT_TRUE(lines);
    EXPECT_DOUBLE_EQ(lines->Get(0), -3);

    // With a positive start DS is taken as 0, although the variable still says 3, and the scanned
    // lines begin at 0 and not at 2.
    window.XStart = 2;
    EXPECT_DOUBLE_EQ(static_cast<double>(view.dRetrivalDSValue(nullptr, window)), 0);
    view.GetXCoordinatesScan(mesh, window, true, lines, "w", 0);
    EXPECT_DOUBLE_EQ(lines->Get(0), 0);
}

TEST_F(CrossSectionLines, WindowThatCannotHoldTheLinesIsRefused)
{
    MessageRecorder messages;
    window.YSize = 0;
    view.GetYCoordinates(mesh, window, false, lines);
    EXPECT_FALSE(lines);
    EXPECT_EQ(messages.texts.size(), 1u);
    EXPECT_EQ(mesh.YPointTotal, 0);

    // A scanned size of 0 would scale the count by an infinite factor.
    window.YSize = 10;
    ScanLength(0);
    view.GetYCoordinates(mesh, window, true, lines);
    EXPECT_FALSE(lines);
    EXPECT_EQ(messages.texts.size(), 2u);
}

// ---------------------------------------------------------------------------
// Queries.

TEST(CrossSectionQueries, AdditionalParameterByItsNumber)
{
    TCCrossSectionData view;
    TSShape shape = Rectangle(0, 1, 0, 1);
    shape.AdditionalParams = "0=1,29=2*w";
    TCExpressionParser evaluator;
    TSXYZParser parser;
    parser.parser = &evaluator;
    std::vector<TSVariable> vars = {Variable("w", "1.5")};
    auto list = Variables(vars);
    // Must come before the queries: 2*w needs w in the parser, and 2 * 1.5 gives the 3 expected
    // for number 29.
    UpdateParser(parser, VariableSpan(list.get()), true);
    EXPECT_DOUBLE_EQ(static_cast<double>(view.GetAdditionalParamsValue(&shape, parser, 29)), 3.0);
    EXPECT_DOUBLE_EQ(static_cast<double>(view.GetAdditionalParamsValue(&shape, parser, 0)), 1.0);
    // A missing number, a negative one and a null shape all yield 0, so the caller cannot tell
    // them from a parameter whose value is 0.
    EXPECT_EQ(view.GetAdditionalParamsValue(&shape, parser, 3), 0);
    EXPECT_EQ(view.GetAdditionalParamsValue(&shape, parser, -1), 0);
    EXPECT_EQ(view.GetAdditionalParamsValue(nullptr, parser, 29), 0);
}

TEST(CrossSectionQueries, StoredMeshOfAFreshViewIsZero)
{
    TCCrossSectionData view;
    auto x = Lines(0, 1, 3), y = Lines(0, 1, 4);
    // With nothing stored the result is still a full 2 by 3 matrix of zeros; a null line vector is
    // what gives no matrix.
    auto m = view.GetMeshMatrix(x.get(), y.get());
    ASSERT_TRUE(m);
    EXPECT_EQ(m->Rows(), 2);
    EXPECT_EQ(m->Cols(), 3);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(m->Get(i, j), 0);
    EXPECT_FALSE(view.GetMeshMatrix(nullptr, y.get()));
}

TEST(CrossSectionQueries, StoredMeshIsLookedUpAtTheLowerCornerOfEachCell)
{
    TCCrossSectionData view;
    view.MeshXLines = Lines(0, 1, 3);
    view.MeshYLines = Lines(0, 1, 4);
    view.MeshXCount = 3;
    view.MeshYCount = 4;
    view.MeshMatrix = MakeOwned<TCDmatrix>(2, 3);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) view.MeshMatrix->Set(r, c, 10 * r + c + 1);

    // Lower corners: X 0.5 (stored row 0), 1.5 (row 1), 2.5 (past the
    // stored lines); Y -1 (below the first stored line), 0.5 (column 0),
    // 2.5 (column 2).
    TCDvector x(4), y(4);
    const double xs[] = {0.5, 1.5, 2.5, 3}, ys[] = {-1, 0.5, 2.5, 3};
    for (int i = 0; i < 4; ++i) {
        x.Set(i, xs[i]);
        y.Set(i, ys[i]);
    }
    auto m = view.GetMeshMatrix(&x, &y);
    ASSERT_TRUE(m);
    // At X 0.5 the three Y corners give nothing, 1 and 3; at 1.5 they give nothing, 11 and 13; at
    // 2.5 the corner is beyond the last stored line at 2, so the whole row is 0.
    const double expected[3][3] = {{0, 1, 3}, {0, 11, 13}, {0, 0, 0}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(m->Get(i, j), expected[i][j]) << i << "," << j;
}

TEST(CrossSectionQueries, StoredMeshCellLookup)
{
    TCCrossSectionData view;
    view.MeshXLines = Lines(0, 1, 3);
    view.MeshYLines = Lines(0, 1, 3);
    view.MeshXCount = view.MeshYCount = 3;
    int r = 0, c = 0;
    view.FindMeshCell(r, c, 1.5, 0.5);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(c, 0);
    view.FindMeshCell(r, c, 0, 1);  // on the first X line
    EXPECT_EQ(r, -1);
    // Y 1 is within range, yet the column comes back as -1 too: an X out of range voids both
    // results.
    view.FindMeshCell(r, c, 2.5, 1);  // past the last X line
    EXPECT_EQ(r, -1);
    EXPECT_EQ(c, -1);
}

// The factory the device reader builds a waveguide's view with: an empty
// view of its own every call, whatever the argument.
TEST(CrossMaker, EachCallGivesANewEmptyView)
{
    const TOwned<TCCrossSectionData> first = TCEMUtil::CrossMaker(0);
    const TOwned<TCCrossSectionData> second = TCEMUtil::CrossMaker(7);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Each view belongs to its caller alone, so two devices can fill their views without touching
    // each other's lists.
    EXPECT_NE(first.get(), second.get());
    for (const TCCrossSectionData* view : {first.get(), second.get()}) {
        EXPECT_EQ(view->TypeCode, stCrossSection);
        EXPECT_EQ(view->ShapeList->Count(), 0);
        EXPECT_EQ(view->IndexModelList->Count(), 0);
        EXPECT_EQ(view->ShapeVarsList->Count(), 0);
        EXPECT_EQ(view->EquivalentIndexModel, nullptr);
    }
}

}  // namespace
