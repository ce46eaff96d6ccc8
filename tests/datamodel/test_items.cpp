// Design items read from data-engine records: mesh sections and totals,
// global variables, view variables, solver parameters with their keys,
// minimums and defaults, and the launch field.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeDataEngine.h"
#include "datamodel/CBaseSolverPar.h"
#include "datamodel/CEngParameter.h"
#include "datamodel/CMeshData.h"
#include "datamodel/CVarData.h"
#include "datamodel/SolverKinds.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"

namespace {

// Makes one section record. The point count is a double, which lets a case pass 10.9 and see how
// the reader truncates it.
TSMeshSection Section(double points, double start = 0, double length = 1)
{
    TSMeshSection section;
    section.Points = points;
    section.Start = start;
    section.Length = length;
    section.Ratio = 1;
    return section;
}

// Hangs a mesh of the given sections below the settings; `announced` may
// claim more sections than are there.
void AddMesh(FakeDataEngine& fake, FakeRel relation, const TSSolverSettings* settings,
             const std::vector<double>& points, int announced = -1)
{
    // The sections hang below the record the fake keeps, whose address Add returns, not below this
    // local one. A negative `announced` means the true number of points given.
    TSMeshSettings mesh;
    mesh.SectionCount = announced < 0 ? static_cast<int>(points.size()) : announced;
    const TSMeshSettings* kept = fake.Add(relation, settings, mesh);
    for (double p : points) fake.Add(FakeRel::Section, kept, Section(p));
}

// One vertical mesh and what reading it should give; each entry of `vertical` is the point count
// of one section.
struct MeshCase {
    const char* name;
    std::vector<double> vertical;  // layout: Y sections
    int expectedTotal;
    int expectedCount;
};

// Neighbouring sections share a line, so the total starts at 1 and each section adds its points
// less one: 11 and 6 give 1 + 10 + 5 = 16. That start value is also why a mesh without sections
// totals 1 rather than 0.
TEST(MeshData, TotalsCountSharedEndLinesOnce)
{
    const std::vector<MeshCase> cases = {
        {"one section of 11", {11}, 11, 1},
        {"sections of 11 and 6", {11, 6}, 16, 2},
        {"mesh without sections", {}, 1, 0},
        {"10.9 points truncate to 10", {10.9}, 10, 1},
    };
    for (const MeshCase& c : cases) {
        // A new fake for each case keeps the records of the previous case out of the read.
        FakeDataEngine fake;
        const TSSolverSettings* settings = fake.Keep(TSSolverSettings{});
        AddMesh(fake, FakeRel::VerticalMesh, settings, c.vertical);
        TCMeshData mesh;
        // The kind has to be set before reading, since it decides which axis a mesh record fills;
        // with 2 the vertical mesh becomes Y.
        mesh.DeviceKind = 2;
        EXPECT_TRUE(mesh.ReadFromXml(0, settings, 0)) << c.name;
        EXPECT_EQ(mesh.YPointTotal, c.expectedTotal) << c.name;
        EXPECT_EQ(mesh.YSectionCount, c.expectedCount) << c.name;
        EXPECT_EQ(mesh.GetYSectionCount(), c.expectedCount) << c.name;
        // No horizontal or third mesh: those axes keep 0.
        EXPECT_EQ(mesh.ZPointTotal, 0) << c.name;
        EXPECT_EQ(mesh.XPointTotal, 0) << c.name;
    }
}

TEST(MeshData, AxesFollowTheDeviceKind)
{
    FakeDataEngine fake;
    const TSSolverSettings* settings = fake.Keep(TSSolverSettings{});
    AddMesh(fake, FakeRel::VerticalMesh, settings, {5});
    AddMesh(fake, FakeRel::HorizontalMesh, settings, {7});
    AddMesh(fake, FakeRel::ThirdMesh, settings, {3});

    TCMeshData layout;
    layout.DeviceKind = 2;
    ASSERT_TRUE(layout.ReadFromXml(0, settings, 0));
    // For kind 2 the vertical mesh fills Y, the horizontal one Z and the third one X. For kind 1
    // the same records shift: vertical fills X and horizontal fills Y. The different point counts
    // 5, 7 and 3 make a swapped axis visible.
    EXPECT_EQ(layout.YPointTotal, 5);
    EXPECT_EQ(layout.ZPointTotal, 7);
    EXPECT_EQ(layout.XPointTotal, 3);

    TCMeshData waveguide;  // kind 1 never reads the third mesh
    waveguide.DeviceKind = 1;
    ASSERT_TRUE(waveguide.ReadFromXml(0, settings, 0));
    EXPECT_EQ(waveguide.XPointTotal, 5);
    EXPECT_EQ(waveguide.YPointTotal, 7);
    EXPECT_EQ(waveguide.ZPointTotal, 0);
    EXPECT_EQ(waveguide.ZSectionCount, 0);
}

TEST(MeshData, AfterAFailedSectionLaterOnesAreListedUnread)
{
    FakeDataEngine fake;
    const TSSolverSettings* settings = fake.Keep(TSSolverSettings{});
    // The vertical mesh announces three Y sections but the second is missing.
    TSMeshSettings vertical;
    // The list is sized by this announced count, not by the sections found, so the missing second
    // section still gets an entry.
    vertical.SectionCount = 3;
    const TSMeshSettings* verticalKept = fake.Add(FakeRel::VerticalMesh, settings, vertical);
    fake.Add(FakeRel::Section, verticalKept, Section(11));
    AddMesh(fake, FakeRel::HorizontalMesh, settings, {9});

    TCMeshData mesh;
    mesh.DeviceKind = 2;
    // The read returns false but leaves the object filled in part: section 0 keeps its 11 points,
    // and the entries after the failure stay at 0.
    EXPECT_FALSE(mesh.ReadFromXml(0, settings, 0));
    ASSERT_EQ(mesh.YSections->Count(), 3);
    EXPECT_EQ(mesh.GetYSection(0)->Points, 11);
    EXPECT_EQ(mesh.GetYSection(1)->Points, 0);
    EXPECT_EQ(mesh.GetYSection(2)->Points, 0);
    // The later direction is listed but not read.
    ASSERT_EQ(mesh.ZSections->Count(), 1);
    // The horizontal mesh does have a section of 9 points; the 0 shows that reading had stopped
    // before it.
    EXPECT_EQ(mesh.GetZSection(0)->Points, 0);
}

TEST(MeshData, SectionAccessorsCheckCountAndList)
{
    FakeDataEngine fake;
    const TSSolverSettings* settings = fake.Keep(TSSolverSettings{});
    AddMesh(fake, FakeRel::VerticalMesh, settings, {4, 4});
    TCMeshData mesh;
    // With kind 1 the vertical mesh lands on X, hence the X accessors below.
    mesh.DeviceKind = 1;
    ASSERT_TRUE(mesh.ReadFromXml(0, settings, 0));
    EXPECT_NE(mesh.GetXSection(1), nullptr);
    // The count is 2, so 1 is the last valid position; positions outside the range give null
    // instead of throwing.
    EXPECT_EQ(mesh.GetXSection(2), nullptr);
    EXPECT_EQ(mesh.GetXSection(-1), nullptr);
    // Reading again resets the counts but keeps the listed sections: the
    // list then holds more than the count and the accessors give none.
    ASSERT_TRUE(mesh.ReadFromXml(0, settings, 0));
    // Two reads of two sections leave four entries against a count of 2. Since the accessors want
    // both to agree, even position 0 gives null, so use a fresh object for a second read.
    EXPECT_EQ(mesh.XSections->Count(), 4);
    EXPECT_EQ(mesh.XSectionCount, 2);
    EXPECT_EQ(mesh.GetXSection(0), nullptr);
}

TEST(EngParameter, ReadsTheGlobalVariableAndConvertsItsTexts)
{
    FakeDataEngine fake;
    const TSSolverSettings* settings = fake.Keep(TSSolverSettings{});
    TSGlobalVariable variable;
    variable.Scan = 1;
    variable.Current = 1.55;
    variable.Parameter.Name = "Wavelength";
    variable.Parameter.From = "1.55";
    // From, To and Value are kept as texts and converted when asked for, so a text that is no
    // number does not make the read fail.
    variable.Parameter.To = "x";
    variable.Parameter.Value = " 1.6 ";
    variable.Parameter.Points = 12;
    variable.Parameter.Text = "um";
    variable.Parameter.Flag = 4;
    fake.Add(FakeRel::GlobalVar, settings, variable);

    TCEngParameter parameter;
    EXPECT_EQ(parameter.TypeName, "WLRange");
    // The last argument picks the record by position; one variable was added, so position 1 finds
    // none and From keeps its initial "0".
    EXPECT_FALSE(parameter.ReadFromXml(0, settings, 1));  // no record: unchanged
    EXPECT_EQ(parameter.From, "0");
    ASSERT_TRUE(parameter.ReadFromXml(0, settings, 0));
    EXPECT_EQ(parameter.Name, "Wavelength");
    EXPECT_EQ(parameter.GetPoints(), 12);
    EXPECT_DOUBLE_EQ(static_cast<double>(parameter.GetFrom()), 1.55);
    EXPECT_EQ(parameter.GetTo(), 0);  // not a number
    // Blanks around the number are accepted by the conversion.
    EXPECT_DOUBLE_EQ(static_cast<double>(parameter.GetValue()), 1.6);
    EXPECT_EQ(parameter.Text, "um");
    EXPECT_EQ(parameter.Scanned, 1);
    EXPECT_EQ(parameter.SecondFlag, 4);
    EXPECT_DOUBLE_EQ(static_cast<double>(*parameter.GetCurrentAddress()), 1.55);
    // The point count is held as text as well, and falls back to 0 in the same way as To.
    parameter.Points = "many";
    EXPECT_EQ(parameter.GetPoints(), 0);
}

TEST(VarData, ValueComesFromTheVariableRecordsWithScanValuesAndZ)
{
    TCVarData item;
    EXPECT_EQ(item.Name, " ");
    EXPECT_EQ(item.ValueText, "0");
    EXPECT_EQ(item.Flag, 1);
    // Sets the item's own text, which the evaluation below does not use: "width" is found among
    // the variable records and gives 6, not 2.5.
    item.SetValue(2.5);
    EXPECT_EQ(item.ValueText, "2.5");

    TSVariable width;
    width.Name = "width";
    // The result joins a scanned w and the z passed in the call: with w = 3 it is 6 at z = 0 and
    // 6.5 at z = 0.5.
    width.Expression = "2*w + z";
    const std::vector<const TSVariable*> variables = {&width};
    long double scanned = 3;
    TSParserVarParam binding;
    binding.Name = "w";
    // The binding stores the address, so `scanned` has to outlive it, and a changed value counts
    // at the next evaluation without binding again: w = 4 gives 8.
    binding.Value = &scanned;
    const std::vector<PSParserVarParam> scan = {&binding};

    item.SetName("width");
    EXPECT_DOUBLE_EQ(static_cast<double>(item.GetVarRealValue(variables, scan, 0)), 6.0);  // z stays 0
    EXPECT_DOUBLE_EQ(static_cast<double>(item.GetVarRealValue(variables, scan, 0.5)), 6.5);
    scanned = 4;  // the binding follows the current value
    EXPECT_DOUBLE_EQ(static_cast<double>(item.GetVarRealValue(variables, scan, 0)), 8.0);
}

// ---------------------------------------------------------------------------
// Solver parameters.

class SolverParFixture : public ::testing::Test {
protected:
    // Replaces the message box sink with one that drops the requests, so a failing read cannot
    // stop the run with a box. The earlier sink is kept and put back in TearDown; otherwise later
    // tests in the same process would lose their messages.
    void SetUp() override
    {
        previousSink_ = plat::SetMessageBoxSink([](const plat::MessageBoxRequest&) {});
        // The pointer leads to the record the fake keeps, so a test can change fields between
        // reads and the next read sees them.
        settings_ = fake_.Keep(TSSolverSettings{});
    }
    void TearDown() override { plat::SetMessageBoxSink(previousSink_); }

    // Sets the announced count together with the named values. The two are independent: the tests
    // below also change the count alone to reach or miss a solver's minimum.
    void Parameters(const std::vector<std::pair<std::string, std::string>>& parameters)
    {
        settings_->ParameterCount = static_cast<int>(parameters.size());
        for (const auto& [name, value] : parameters) fake_.AddParameter(settings_, name, value);
    }

    FakeDataEngine fake_;
    TSSolverSettings* settings_ = nullptr;
    plat::MessageBoxSink previousSink_;
};

TEST_F(SolverParFixture, BaseFieldsStepsAndPolarisation)
{
    settings_->OutputStepTransverse = 0;
    settings_->OutputStepPropagation = -5;
    settings_->OutputStepSecond = 3;
    settings_->Polarization = 1;
    settings_->SolverCode = SC_BPM2D;
    settings_->ModeLaunch = 1;
    TCBaseSolverPar solver;
    EXPECT_EQ(solver.OutputStepTransverse, 10);
    EXPECT_EQ(solver.ModeLaunch, 1);
    ASSERT_TRUE(solver.ReadFromXml(0, settings_, 0));
    // Output steps below 1 are raised to 1, which covers both the 0 and the -5; the 3 is kept as
    // given.
    EXPECT_EQ(solver.OutputStepTransverse, 1);
    EXPECT_EQ(solver.OutputStepPropagation, 1);
    EXPECT_EQ(solver.OutputStepSecond, 3);
    // The record counts polarisations from 1 and the solver from 0, so 1 becomes 0 and, further
    // down, 3 becomes 2.
    EXPECT_EQ(solver.Polarization, 0);
    EXPECT_EQ(solver.TypeName, "SolverPar");

    settings_->Polarization = 3;
    ASSERT_TRUE(solver.ReadFromXml(0, settings_, 0));
    EXPECT_EQ(solver.Polarization, 2);
    EXPECT_FALSE(solver.ReadFromXml(0, nullptr, 0));
}

TEST_F(SolverParFixture, LaunchFieldOnlyForAFieldRunWithoutModeLaunch)
{
    TSWaveFunction wave;
    wave.Name = "Table";
    wave.Kind = 1;
    wave.Rows = {"-1,0.5", "0,1", "1,0.5"};
    // The wave function is attached before both runs, so the null in the first one comes from the
    // run's settings and not from a missing record.
    fake_.SetWaveFunction(settings_, wave);

    settings_->ModeLaunch = 0;
    settings_->SParameterRun = 1;  // an S-parameter run never reads one
    TCBaseSolverPar sRun;
    ASSERT_TRUE(sRun.ReadFromXml(0, settings_, 0));
    EXPECT_EQ(sRun.LaunchField, nullptr);

    settings_->SParameterRun = 0;
    TCBaseSolverPar fieldRun;
    ASSERT_TRUE(fieldRun.ReadFromXml(0, settings_, 0));
    ASSERT_NE(fieldRun.LaunchField, nullptr);
    EXPECT_EQ(fieldRun.LaunchField->Name, "Table");
    EXPECT_EQ(fieldRun.LaunchField->Kind, 1);
    EXPECT_EQ(fieldRun.LaunchField->Rows, wave.Rows);

    // A copy made from a template owns its own launch field.
    TCBaseSolverPar copy(&fieldRun);
    ASSERT_NE(copy.LaunchField, nullptr);
    // Equal rows at a different address: the template's launch field is duplicated, so changing or
    // destroying one object leaves the other's field intact.
    EXPECT_NE(copy.LaunchField.get(), fieldRun.LaunchField.get());
    EXPECT_EQ(copy.LaunchField->Rows, wave.Rows);
}

TEST_F(SolverParFixture, BPMReadsMeshKeysOnlyFromFourParameters)
{
    // YMesh is given, but with a count of three the mesh keys are not looked at, and both mesh
    // values keep their default 3.
    Parameters({{"Pade_Order", "2"}, {"PML", "1"}, {"YMesh", "7"}});
    TC2DBPMSolverPar solver;
    ASSERT_TRUE(solver.ReadFromXml(0, settings_, 0));
    EXPECT_EQ(solver.PadeOrder, 2);
    EXPECT_EQ(solver.PML, 1);
    EXPECT_EQ(solver.YMesh, 3);
    EXPECT_EQ(solver.ZMesh, 3);

    // No parameter is added here. Raising the announced count to 4 is enough for the YMesh given
    // above to be read.
    settings_->ParameterCount = 4;
    TC2DBPMSolverPar four;
    ASSERT_TRUE(four.ReadFromXml(0, settings_, 0));
    EXPECT_EQ(four.YMesh, 7);
    EXPECT_EQ(four.ZMesh, 3);  // key missing: unchanged
    EXPECT_EQ(four.MaximumIterations, DefaultMaximumIterations);
}

// A solver type with the smallest parameter count its read accepts.
struct MinimumCase {
    const char* name;
    int type;
    int minimum;
};

TEST_F(SolverParFixture, TooFewNamedParametersFailWithOwnFieldsAtDefaults)
{
    const std::vector<MinimumCase> cases = {
        {"2D BPM", spt2DBPM, 2},
        {"cylindrical BPM", sptCylindricBPM, 6},
        {"2D FDTD", spt2DFDTD, 6},
        {"BPM+FDTD", spt2DBPMFDTD, 9},
    };
    // Both values differ from the solver's defaults, Pade order 0 and Alpha 0.5, so it shows
    // whether they were read.
    fake_.AddParameter(settings_, "Pade_Order", "4");
    fake_.AddParameter(settings_, "Alpha", "0.1");
    settings_->SolverCode = SC_BPM2D;
    for (const MinimumCase& c : cases) {
        // One below the minimum fails and the minimum itself passes, for instance 8 and 9 for
        // BPM+FDTD. Just two parameters exist throughout, so it is the announced count that is
        // tested, not the keys found.
        settings_->ParameterCount = c.minimum - 1;
        TOwned<TCBaseSolverPar> below = SolverParMaker(c.type);
        ASSERT_NE(below, nullptr) << c.name;
        EXPECT_FALSE(below->ReadFromXml(0, settings_, 0)) << c.name;
        EXPECT_EQ(below->SolverCode, SC_BPM2D) << c.name;  // the base fields are read
        settings_->ParameterCount = c.minimum;
        TOwned<TCBaseSolverPar> at = SolverParMaker(c.type);
        EXPECT_TRUE(at->ReadFromXml(0, settings_, 0)) << c.name;
    }
    settings_->ParameterCount = 1;
    TC2DBPMSolverPar bpm;
    EXPECT_FALSE(bpm.ReadFromXml(0, settings_, 0));
    // Alpha stays 0.5 although the record holds 0.1: the count is checked before the solver's own
    // keys are read.
    EXPECT_EQ(bpm.Alpha, 0.5);
    EXPECT_EQ(bpm.PadeOrder, 0);
}

TEST_F(SolverParFixture, FDTDSymmetryCodes)
{
    struct SymmetryCase {
        const char* horizontal;
        const char* vertical;
        int symmetry;
    };
    // A missing key is no mirror plane: "Vertical Symmetry" 1 alone is the
    // vertical plane (3), not the horizontal one.
    const std::vector<SymmetryCase> cases = {
        {"0", "0", 1},     {"1", "0", 2},     {"0", "1", 3},         {"1", "1", 4},
        {nullptr, "1", 3}, {"1", nullptr, 2}, {nullptr, nullptr, 1},
    };
    for (const SymmetryCase& c : cases) {
        FakeDataEngine fake;
        TSSolverSettings* settings = fake.Keep(TSSolverSettings{});
        // Six is the smallest count the FDTD solver accepts; with fewer the read would fail before
        // the symmetry is set.
        settings->ParameterCount = 6;
        if (c.horizontal) fake.AddParameter(settings, "Horizontal Symmetry", c.horizontal);
        if (c.vertical) fake.AddParameter(settings, "Vertical Symmetry", c.vertical);
        TC2DFDTDSolverPar solver;
        ASSERT_TRUE(solver.ReadFromXml(0, settings, 0));
        // The code is 1 plus 1 for a horizontal plane plus 2 for a vertical one, so both together
        // give 4.
        EXPECT_EQ(solver.Symmetry, c.symmetry)
            << (c.horizontal ? c.horizontal : "-") << "/" << (c.vertical ? c.vertical : "-");
        // Which keys were given, for the engines' check and information line.
        EXPECT_EQ(solver.HorizontalSymmetry.has_value(), c.horizontal != nullptr);
        EXPECT_EQ(solver.VerticalSymmetry.has_value(), c.vertical != nullptr);
    }
}

TEST_F(SolverParFixture, HybridTripsDistanceIsAnIntegerText)
{
    // The entries "a" to "f" bring the count to nine, the hybrid solver's minimum.
    Parameters({{"TripsDistance", "12"},
                {"Alpha", "0.3"},
                {"X-min", "2"},
                {"a", "1"},
                {"b", "1"},
                {"c", "1"},
                {"d", "1"},
                {"e", "1"},
                {"f", "1"}});
    TC2DBPMFDTDSolverPar solver;
    ASSERT_TRUE(solver.ReadFromXml(0, settings_, 0));
    EXPECT_EQ(solver.TripsDistance, 12.0);
    EXPECT_EQ(solver.Alpha, 0.3);
    EXPECT_EQ(solver.XMin, 2);
    EXPECT_EQ(solver.RelativeTolerance, DefaultLastTolerance);

    // The value is stored as a floating-point number but converted as an integer, so "12" gives
    // 12.0 while "12.5" throws. A bad text here thus ends the read with an exception and not with
    // false, and callers have to expect both.
    fake_.AddParameter(settings_, "TripsDistance", "12.5");
    TC2DBPMFDTDSolverPar fractional;
    EXPECT_THROW(fractional.ReadFromXml(0, settings_, 0), plat::EConvertError);
}

// What both hybrids make of the pass settings: the passes for the regions
// inside the device, and the window's run time, each with its value for 0.
TEST(HybridSolverPar, PassesAndWindowRunTime)
{
    struct Case {
        int maxTrips, regions, passes;
    };
    // Without a region inside the device, or with a trip limit of 0 or less, there is one pass. A
    // single region takes at most two, so 10 trips give 2, while three regions use the 6 trips
    // they are given.
    for (const Case c : {Case{0, 0, 1}, Case{7, 0, 1}, Case{0, 1, 1}, Case{1, 1, 1}, Case{10, 1, 2}, Case{0, 3, 1},
                         Case{-2, 3, 1}, Case{6, 3, 6}}) {
        TC2DBPMFDTDSolverPar solver;
        solver.MaxTrips = c.maxTrips;
        EXPECT_EQ(solver.Passes(c.regions), c.passes) << c.maxTrips << " trips, " << c.regions << " regions";
    }
    // Zero and negative distances are replaced by 10; positive ones, even as small as 1, are used
    // unchanged.
    for (const auto& [given, used] : {std::pair{0.0, 10.0}, {-3.0, 10.0}, {1.0, 1.0}, {25.0, 25.0}}) {
        TC2DBPMFDTDSolverPar solver;
        solver.TripsDistance = given;
        EXPECT_EQ(solver.WindowTripsDistance(), used) << given;
    }
}

TEST_F(SolverParFixture, CylindricalKeysAndDefaults)
{
    // Keys are matched by their exact text, and "PropogationStep" is spelled differently from the
    // field it fills, so both spellings have to stay. "x" and "y" bring the count to the required
    // six.
    Parameters({{"NumberOfMesh", "200"},
                {"PropogationStep", "0.1"},
                {"PML Z-max", "3"},
                {"SolverTolerance", "1e-9"},
                {"x", "0"},
                {"y", "0"}});
    TCCylindricBPMSolverPar solver;
    EXPECT_EQ(solver.Alpha, 0.5);
    ASSERT_TRUE(solver.ReadFromXml(0, settings_, 0));
    EXPECT_EQ(solver.NumberOfMesh, 200);
    EXPECT_EQ(solver.PropagationStep, 0.1);
    EXPECT_EQ(solver.PMLZMax, 3);
    EXPECT_EQ(solver.SolverTolerance, 1e-9);
    // No key was given for this field, so the successful read leaves its default in place.
    EXPECT_EQ(solver.NumericalScheme, DefaultNumericalScheme);
}

TEST_F(SolverParFixture, CrossSectionAlwaysEndsWithCode21001)
{
    // The record names another solver on purpose: after the read the code is SC_WAVEGUIDE whatever
    // stood here.
    settings_->SolverCode = SC_BPM2D;
    settings_->Polarization = 2;
    settings_->KernelValue4 = 4.5;
    settings_->EquivalentIndexColumns = 3;
    settings_->StartShiftSwitch = 1;
    settings_->BendRadius = 250;
    TCCrossSectionSolverPar solver;
    EXPECT_EQ(solver.KernelValue4, 2.0);
    EXPECT_EQ(solver.SolverMethod, 1);
    EXPECT_EQ(solver.PolarizationCode, 1);
    ASSERT_TRUE(solver.ReadFromXml(0, settings_, 0));
    EXPECT_EQ(solver.SolverCode, SC_WAVEGUIDE);
    // The polarisation is kept twice: PolarizationCode holds the record's own 2, Polarization the
    // value counted from 0, here 1.
    EXPECT_EQ(solver.PolarizationCode, 2);
    EXPECT_EQ(solver.Polarization, 1);
    EXPECT_EQ(solver.KernelValue4, 4.5);
    EXPECT_EQ(solver.EquivalentIndexColumns, 3);
    EXPECT_EQ(solver.StartShiftSwitch, 1);
    EXPECT_EQ(solver.BendRadius, 250);
}

TEST(SolverParMaker, EveryTypeFailsWithoutASettingsRecord)
{
    // With a null record the read returns false before it touches the base fields, so the output
    // step keeps the constructor's 10 for each type.
    for (const int code : {sptBase, spt2DBPM, spt2DFDTD, spt2DBPMFDTD, sptCrossSection, sptCylindricBPM}) {
        TOwned<TCBaseSolverPar> solver = SolverParMaker(code);
        ASSERT_NE(solver, nullptr) << code;
        EXPECT_FALSE(solver->ReadFromXml(0, nullptr, 0)) << code;
        EXPECT_EQ(solver->OutputStepTransverse, 10) << code;  // nothing read
    }
}

TEST(SolverParMaker, TypeCodes)
{
    // Codes without a solver type, such as 0, 9 and 21, give null rather than a base object, so
    // callers have to test the result.
    const std::vector<std::pair<int, bool>> cases = {{4, true},  {5, true},  {6, true},  {7, true},  {8, true},
                                                     {22, true}, {0, false}, {9, false}, {21, false}};
    for (const auto& [code, made] : cases) EXPECT_EQ(SolverParMaker(code) != nullptr, made) << code;
    // The solver made here dies at the end of the statement; its pointer is compared with null and
    // not kept.
    EXPECT_NE(dynamic_cast<TCCylindricBPMSolverPar*>(SolverParMaker(22).get()), nullptr);
    EXPECT_NE(dynamic_cast<TCCrossSectionSolverPar*>(SolverParMaker(8).get()), nullptr);
}

}  // namespace
