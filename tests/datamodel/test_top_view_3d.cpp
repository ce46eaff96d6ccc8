// Top view, 3D slices: column codes of core, cladding, walls, etch steps and
// fixed indices, the add-on flag, and the squared index of add-on shapes.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "datamodel/CTopViewData.h"
#include "tests/datamodel/ViewBuilders.h"

using namespace viewtest;

namespace {

// Y lines 0 .. 10 (cell midpoints 0.5 .. 9.5), X lines 0 .. 5 with the top
// line 5. Shapes span Z 0 .. 10; the slice is taken at z = 5.
class TopView3D : public ::testing::Test {
protected:
    TopView3D() : x(Lines(0, 1, 6)), y(Lines(0, 1, 11)) {}

    // A shape across Y lo .. hi of layer 1 with its layer start and thickness.
    void Add(double lo, double hi, double thickness, double n, int fixedIndex = 0)
    {
        TSShape s = Rectangle(0, 10, lo, hi - lo);
        s.Layer = 1;
        s.FixedIndex = fixedIndex;
        TSRIModel model = ConstantIndex(n);
        model.Number = view.ShapeList->Count() + 1;
        view.ShapeList->Add(MakeOwned<TSShape>(s));
        view.IndexModelList->Add(MakeOwned<TSRIModel>(model));
        view.ShapeVarsList->Add(Variables({Variable("XStart", "1"), Variable("XThick", Num(thickness))}));
    }

    std::vector<int> Codes(int layer = 1)
    {
        TCIvector codes(10);
        addOn = 0;
        EXPECT_TRUE(view.GetIndex3dByLine(addOn, layer, &codes, true, nullptr, info, geometry, x.get(), y.get(), 5));
        return std::vector<int>(codes.Values(), codes.Values() + 10);
    }

    TCTopViewData view;
    TOwned<TCDvector> x, y;
    // kind 2 (no walls), one step, wall mode 0, vertical search 5 .. 0, top line 5.
    std::vector<std::int32_t> info = {2, 1, 0, 4, 1, 0, 5};
    std::vector<double> geometry = {0.5, 2, 90, 90};
    std::uint8_t addOn = 0;
};

TEST_F(TopView3D, CellsInsideAnEtchedShapeTakeTheCore)
{
    Add(3, 6, -1, 3.2);
    EXPECT_EQ(Codes(), (std::vector<int>{0, 0, 0, 1000, 1000, 1000, 0, 0, 0, 0}));
    EXPECT_EQ(addOn, 0);
    EXPECT_EQ(Codes(2), std::vector<int>(10, 0)) << "another layer";
}

TEST_F(TopView3D, ShapesWithoutANegativeThicknessChangeNoCode)
{
    Add(3, 6, 0, 3.2);
    EXPECT_EQ(Codes(), std::vector<int>(10, 0));
    EXPECT_EQ(addOn, 0);
    Add(1, 2, 1, 3.2);
    EXPECT_EQ(Codes(), std::vector<int>(10, 0));
    EXPECT_EQ(addOn, 1);
}

TEST_F(TopView3D, FixedIndexOverwritesEarlierCodes)
{
    Add(4, 8, 0, 3.4567, 1);  // handled after the core shape below
    Add(3, 6, -1, 3.2);
    EXPECT_EQ(Codes(), (std::vector<int>{0, 0, 0, 1000, -3456, -3456, -3456, -3456, 0, 0}));
}

TEST_F(TopView3D, OverhangingWallCutsTheColumnsItCovers)
{
    info[0] = 1;        // walls
    geometry[2] = 135;  // left wall leaning over the shape: run -2
    Add(3, 6, -1, 3.2);
    // Cell 3 (r = 3.5) is cut where the wall leaves 1.0 below the top (line
    // 5), cell 4 (r = 4.5) 2.0 below (line 4); cell 5 lies beyond the wall.
    EXPECT_EQ(Codes(), (std::vector<int>{0, 0, 0, 5, 4, 1000, 0, 0, 0, 0}));

    // A fixed index handled first keeps its code: no wall cuts it.
    Add(4, 5, 0, 2.5, 1);
    EXPECT_EQ(Codes(), (std::vector<int>{0, 0, 0, 5, -2500, 1000, 0, 0, 0, 0}));
}

TEST_F(TopView3D, WallWithinADegreeOfVerticalAddsNoBand)
{
    info[0] = 1;
    geometry[2] = 90.9;
    Add(3, 6, -1, 3.2);
    EXPECT_EQ(Codes(), (std::vector<int>{0, 0, 0, 1000, 1000, 1000, 0, 0, 0, 0}));
}

TEST_F(TopView3D, MoreThanFourEtchStepsAreReportedOnce)
{
    MessageRecorder messages;
    info = {5, 4, 0, 4, 1, 0, 5, 0, 0, 0, 1};
    geometry = {0.5, 1, 4, 0.5, 6, 0.5, 8, 0.5, 0, 3};
    Add(3, 6, -1, 3.2);
    Codes();
    EXPECT_TRUE(messages.texts.empty());
    info[1] = 5;
    Codes();
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_EQ(messages.texts[0], "There aren't implemented for more than 5 etching steps");
}

TEST_F(TopView3D, ShortEtchTablesReadAsZero)
{
    info = {1};
    geometry = {};
    Add(3, 6, -1, 3.2);
    // Angles of 0: runs of 0/0; nothing may crash and the core stays.
    const std::vector<int> codes = Codes();
    EXPECT_EQ(codes[0], 0);
}

TEST_F(TopView3D, AddOnShapeWritesItsSquaredIndexOverItsLayer)
{
    Add(3, 6, 2, 2.0);    // X 1 .. 3
    Add(0, 10, -1, 5.0);  // not an add-on shape
    TCDCmatrix out(5, 10);
    EXPECT_TRUE(view.GetIndex3DAddOnShape(1, out, nullptr, y.get(), x.get(), info, geometry, 5));
    for (int m = 0; m < 5; ++m)
        for (int k = 0; k < 10; ++k) {
            const bool covered = m >= 1 && m <= 2 && k >= 3 && k <= 5;
            EXPECT_EQ(out.Get(m, k), covered ? TComplex(4, 0) : TComplex(0, 0)) << m << "," << k;
        }
}

}  // namespace
