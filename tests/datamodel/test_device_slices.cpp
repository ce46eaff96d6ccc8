// Device: the propagation step chosen for a position and the index slices
// taken there, mesh regeneration, launch fields (Gaussian and tables) and
// output-plane lists.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "datamodel/CBaseSolverPar.h"
#include "datamodel/CDeviceData.h"
#include "tests/datamodel/ViewBuilders.h"

using namespace viewtest;

namespace {

// A layout device whose Z steps each hold a shape of their own index: a
// rectangle over the middle of step k has the index 2 + k.
class DeviceSlices : public ::testing::Test {
protected:
    // Builds three parallel lists, one entry per shape in each: outline, index model and
    // variables. Shape k spans z from k + 0.2 to k + 0.8, so k = 1 covers 1.2 to 1.8 around the
    // step's centre 1.5, and its index 2 + k tells a test which step was chosen.
    DeviceSlices()
    {
        device.TopView = MakeOwned<TCTopViewData>();
        device.TopView->EquivalentIndexModel = MakeOwned<TSRIModel>(ConstantIndex(1.5));
        for (int k = 0; k < 3; ++k) {
            device.TopView->ShapeList->Add(MakeOwned<TSShape>(Rectangle(k + 0.2, 0.6, 0, 4)));
            device.TopView->IndexModelList->Add(MakeOwned<TSRIModel>(ConstantIndex(2 + k)));
            device.TopView->ShapeVarsList->Add(Variables());
        }
        PlaceWindow(0);
        device.YLines = Lines(0, 1, 5);
    }
    // Moves the window and its Z lines together: four lines one apart bound three steps, matching
    // ZSize 3. The shapes are not moved, yet the cases starting at 10 or -4 expect the same
    // indices, so shape positions count from the window's start.
    void PlaceWindow(double start)
    {
        device.OverSize->ZStart = start;
        device.OverSize->ZSize = 3;
        device.ZLines = Lines(start, 1, 4);
    }
    // Index of the first cell of the slice at z; 0 when there is none.
    double SliceAt(double z)
    {
        // One entry per Y cell: the five Y lines of the fixture enclose four cells.
        TComplexVector out(4);
        // The indices set up here start at 1.5, so 0 cannot be mistaken for a painted value.
        if (!device.GetBPMIndex(&out, z)) return 0;
        return out.Get(0).real();
    }

    TCDeviceData device;
};

struct StepCase {
    double windowStart;
    double z;      // measured from the window's start
    double index;  // 2 + the step chosen, 0 when the position has no slice
};
class DeviceStep : public DeviceSlices, public ::testing::WithParamInterface<StepCase> {};

TEST_P(DeviceStep, PositionSelectsItsStep)
{
    PlaceWindow(GetParam().windowStart);
    EXPECT_EQ(SliceAt(GetParam().windowStart + GetParam().z), GetParam().index);
}

// A position on an inner line belongs to the step that starts there: z = 1 gives 3, which is step
// 1. The window's last line has no step after it and falls to the last one, so z = 3 gives 4.
// Positions before the start or past the end give no slice, also when the window starts at 10.
INSTANTIATE_TEST_SUITE_P(Cases, DeviceStep,
                         ::testing::Values(StepCase{0, 0.5, 2}, StepCase{0, 1.5, 3}, StepCase{0, 1, 3},
                                           StepCase{0, 2, 4}, StepCase{0, 3, 4}, StepCase{0, 0, 2},
                                           StepCase{0, 2.999, 4}, StepCase{0, -1, 0}, StepCase{0, 3.5, 0},
                                           StepCase{10, 0.5, 2}, StepCase{10, 3, 4}, StepCase{-4, 1.5, 3},
                                           StepCase{10, -0.5, 0}));

TEST_F(DeviceSlices, StepOutsideTheLinesOrWithoutLinesGivesNoSlice)
{
    TComplexVector out(4);
    // Four Z lines bound steps 0, 1 and 2, so 2 is the last valid step and 3 is already outside.
    EXPECT_TRUE(device.GetBPMIndexByStep(2, &out));
    EXPECT_EQ(out.Get(0).real(), 4);
    EXPECT_FALSE(device.GetBPMIndexByStep(3, &out));
    EXPECT_FALSE(device.GetBPMIndexByStep(-1, &out));
    // A single Z line bounds no step, so even the position on that line has no slice.
    device.ZLines = Lines(0, 1, 1);
    EXPECT_FALSE(device.GetBPMIndex(&out, 0));
    device.ZLines = Lines(0, 1, 4);
    // The Z lines are usable again here; now it is the single Y line, enclosing no cell, that
    // makes both the lookup by position and the one by step fail.
    device.YLines = Lines(0, 1, 1);
    EXPECT_FALSE(device.GetBPMIndex(&out, 0.5));
    EXPECT_FALSE(device.GetBPMIndexByStep(0, &out));
}

TEST_F(DeviceSlices, ScannedLengthBoundsThePosition)
{
    // The window's Z size follows the variable L of the first shape.
    device.TopView->ShapeVarsList->Clear();
    // The variables are listed again once per shape, which keeps this list as long as the shape
    // and index model lists.
    for (int k = 0; k < 3; ++k) device.TopView->ShapeVarsList->Add(Variables({Variable("L", "2")}));
    device.OverSize->ZSizeText = "L";
    TComplexVector out(4);
    EXPECT_TRUE(device.GetBPMIndex(&out, 2.5));
    // Without the scan flag the stored ZSize of 3 holds and 2.5 lies inside. With it the text "L"
    // is evaluated to 2, so 2.5 falls outside and 1.5 stays inside, although the Z lines still
    // reach 3.
    device.ScanFlag = 1;
    EXPECT_FALSE(device.GetBPMIndex(&out, 2.5));
    EXPECT_TRUE(device.GetBPMIndex(&out, 1.5));
}

TEST_F(DeviceSlices, MeshMatrixAndRegeneratedLines)
{
    auto m = device.GetTopViewMeshMatrix();
    ASSERT_TRUE(m);
    // Rows are Y cells and columns are Z steps: column 0 shows the first shape's 2, column 2 the
    // third shape's 4.
    EXPECT_EQ(m->Get(0, 0).real(), 2);
    EXPECT_EQ(m->Get(0, 2).real(), 4);

    device.MeshData = MakeOwned<TCMeshData>();
    device.MeshData->YSections = MakeOwnedList<TCMeshParam>();
    device.MeshData->YSections->Add(Section(9, 0, 4));
    // The count is kept beside the list and has to be set with it, because adding a section to the
    // list does not change it.
    device.MeshData->YSectionCount = 1;
    device.MeshData->ZSections = MakeOwnedList<TCMeshParam>();
    device.MeshData->ZSections->Add(Section(7, 0, 3));
    device.MeshData->ZSectionCount = 1;
    // The fixture gives the window a size in Z alone, so the Y size that matches the section's
    // length is set here.
    device.OverSize->YSize = 4;
    device.GenerateMeshInfo();
    ASSERT_TRUE(device.YLines);
    ASSERT_TRUE(device.ZLines);
    // The fixture's 5 Y and 4 Z lines are replaced by as many lines as the sections have points;
    // the seventh Z line, at list position 6, ends on the window's edge at 3.
    EXPECT_EQ(device.YLines->Count(), 9);
    EXPECT_EQ(device.ZLines->Count(), 7);
    EXPECT_DOUBLE_EQ(device.ZLines->Get(6), 3);
}

// ---------------------------------------------------------------------------
// Launch fields.

class LaunchField : public ::testing::Test {
protected:
    // Replaces the solver list, so one test can try several launch fields in turn. Kind 1 is used
    // for tables and 2 for Gaussians. The first row is a heading and carries no data, which is why
    // the tests pass some text or an empty string there.
    void Wave(std::uint8_t kind, const std::vector<std::string>& rows)
    {
        device.SolverList->Clear();
        auto solver = MakeOwned<TCBaseSolverPar>();
        solver->LaunchField = MakeOwned<TSWaveFunction>();
        solver->LaunchField->Name = "launch";
        solver->LaunchField->Kind = kind;
        solver->LaunchField->Rows = rows;
        device.SolverList->Add(std::move(solver));
    }

    TCDeviceData device;
};

struct TableCase {
    double x;
    double value;
};
class LaunchTable : public LaunchField, public ::testing::WithParamInterface<TableCase> {};

TEST_P(LaunchTable, InterpolatesBetweenSamplesAndFromTheOrigin)
{
    // Between samples the value is linear: x = 2 lies halfway from (1, 2) to (3, 6) and gives 4.
    // Below the first sample the line starts at (0, 0), so 0.5 gives 1. Past the last sample, at
    // 4, the field is 0.
    Wave(1, {"position,value", "1, 2", "3, 6"});
    EXPECT_DOUBLE_EQ(device.GetWaveFunctionValue(GetParam().x), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Cases, LaunchTable,
                         ::testing::Values(TableCase{2, 4}, TableCase{3, 6}, TableCase{4, 0}, TableCase{0.5, 1},
                                           TableCase{1, 2}));

TEST_F(LaunchField, CoincidentSamplesGiveTheirMean)
{
    // The samples are 1e-7 apart and the position lies between them; the result is (2 + 4) / 2 =
    // 3.
    Wave(1, {"", "1,2", "1.0000001,4"});
    EXPECT_DOUBLE_EQ(device.GetWaveFunctionTableValue(1.00000005), 3);
    Wave(1, {"", "1,2", "x"});  // a short row ends the lookup
    EXPECT_EQ(device.GetWaveFunctionTableValue(1.5), 0);
}

struct Table2DCase {
    double x, y, value;
};
class LaunchTable2D : public LaunchField, public ::testing::WithParamInterface<Table2DCase> {};

TEST_P(LaunchTable2D, InterpolatesWithinAndAcrossColumns)
{
    // v = 10 a + b on the columns a = 0, 1, 2 and rows b = 0, 1, 2.
    std::vector<std::string> rows = {"a,b,v"};
    // The inner loop runs over b, so rows sharing one a stand together and form a column. At
    // (1.25, 1.5) the value is 12.5 + 1.5 = 14, interpolated in both directions.
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            rows.push_back(std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(10 * a + b));
    Wave(1, rows);
    EXPECT_DOUBLE_EQ(device.GetWaveFunctionValue(GetParam().x, GetParam().y), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Cases, LaunchTable2D,
                         ::testing::Values(Table2DCase{1, 1, 11},      // on a sample
                                           Table2DCase{1, 1.5, 11.5},  // within a column
                                           Table2DCase{0.5, 0.5, 5.5}, Table2DCase{1.25, 1.5, 14},
                                           Table2DCase{-1, 1, 0},    // before the first column
                                           Table2DCase{1, -1, 0}));  // below the first row

TEST_F(LaunchField, GaussianInOneAndTwoCoordinates)
{
    Wave(2, {"A,x0,w", "2, 1, 0.5"});
    EXPECT_DOUBLE_EQ(device.GetWaveFunctionValue(1), 2);
    // The exponent is -((x - x0) / w)^2: at 1.5 the distance 0.5 equals the width, which leaves 2
    // / e.
    EXPECT_DOUBLE_EQ(device.GetWaveFunctionValue(1.5), 2 * std::exp(-1.0));
    EXPECT_TRUE(device.CheckLaunchField(1));

    // A, then y0 and wy, then x0 and wx.
    Wave(2, {"", "1, 3, 1, -2, 2"});
    EXPECT_DOUBLE_EQ(device.GetWaveFunctionValue(-2, 3), 1);
    // Here (0 + 2) / 2 = 1 and (4 - 3) / 1 = 1, so each direction contributes a factor 1 / e. At y
    // = 5 the distance is two widths, hence exp(-4).
    EXPECT_DOUBLE_EQ(device.GetWaveFunctionValue(0, 4), std::exp(-1.0) * std::exp(-1.0));
    EXPECT_DOUBLE_EQ(device.GetWaveFunctionValue(-2, 5), std::exp(-4.0));
}

TEST_F(LaunchField, GaussianWithoutARowOrWithoutAWidthGivesZero)
{
    MessageRecorder messages;
    // A heading without a data row counts as no field: the value is 0 and no message appears.
    Wave(2, {"A,x0,w"});
    EXPECT_EQ(device.GetWaveFunctionValue(0), 0);
    EXPECT_TRUE(messages.texts.empty());

    Wave(2, {"", "1, 0, 0"});
    // The check reports the zero width; the value calls after it return 0 without a further
    // message, even at the centre, where the quotient would be 0 / 0.
    EXPECT_FALSE(device.CheckLaunchField(1));
    EXPECT_EQ(messages.texts.size(), 1u);
    EXPECT_EQ(device.GetWaveFunctionValue(0), 0);
    EXPECT_EQ(device.GetWaveFunctionValue(1), 0);
    EXPECT_EQ(messages.texts.size(), 1u) << "reported once";

    Wave(2, {"", "1, 0, 1"});  // too few numbers for two coordinates
    EXPECT_FALSE(device.CheckLaunchField(2));
    EXPECT_EQ(device.GetWaveFunctionValue(0, 0), 0);
    // The same three numbers are enough for one coordinate: centre 0 and width 1 give exp(-0.25)
    // at 0.5.
    EXPECT_EQ(device.GetWaveFunctionValue(0.5), std::exp(-0.25));
}

TEST_F(LaunchField, NoWaveFunctionGivesZero)
{
    EXPECT_EQ(device.GetWaveFunctionValue(1), 0);
    EXPECT_EQ(device.GetWaveFunctionValue(1, 1), 0);
    // A kind that is neither table nor Gaussian gives 0, although its row holds numbers.
    Wave(3, {"", "1,2,3"});
    EXPECT_EQ(device.GetWaveFunctionValue(1), 0);
}

// ---------------------------------------------------------------------------
// Output planes.

TEST(OutputPlanes, ListsAndTheDisplayedPlane)
{
    TCDeviceData device;
    device.XYPlanes = "1.5;2.5;4";
    device.YZPlanes = "3, 7";  // ", " encloses an empty token
    EXPECT_EQ(device.GetXYPlaneCount(), 3);
    EXPECT_EQ(device.GetYZPlaneCount(), 3);
    // The text splits into "3", an empty token and "7". The empty token keeps its place and reads
    // as 0, so 7 is at index 2.
    EXPECT_EQ(device.GetYZPlanePosition(1), 0);
    EXPECT_EQ(device.GetYZPlanePosition(2), 7);
    EXPECT_EQ(device.GetXZPlaneCount(), 0);

    EXPECT_EQ(device.GetDisplayPlaneKind(), 0);
    EXPECT_EQ(device.GetDisplayPlanePosition(), 0);
    // The three parts are plane kind, index in that kind's list and component. Kind 1 looks in the
    // XY list, where index 2 is 4; kind 2 looks in the YZ list, where index 2 is 7.
    device.DisplayPlane = "1;2;5";
    EXPECT_EQ(device.GetDisplayPlaneKind(), 1);
    EXPECT_EQ(device.GetDisplayPlaneIndex(), 2);
    EXPECT_EQ(device.GetDisplayComponent(), 5);
    EXPECT_EQ(device.GetDisplayPlanePosition(), 4);
    device.DisplayPlane = "1;3;0";  // the index equals the count
    EXPECT_EQ(device.GetDisplayPlanePosition(), 0);
    device.DisplayPlane = "2;2;0";
    EXPECT_EQ(device.GetDisplayPlanePosition(), 7);
    device.DisplayPlane = "3;0;0";
    EXPECT_EQ(device.GetDisplayPlanePosition(), 0);
}

}  // namespace
