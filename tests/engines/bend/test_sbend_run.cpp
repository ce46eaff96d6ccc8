// The 2D bend engine as a user runs it: the examples through venq, a field
// run's files, and the inputs it refuses with a message.
#include <gtest/gtest.h>

#include "tests/engines/bend/BendProjects.h"

using namespace bendtest;

// Runs each example in its own folder and takes the result file from the project as it reads after
// the run. Every S row must then hold a 2 x 2 matrix that loses little enough, creates no power
// and is symmetric.
TEST(SBendRun, ExamplesThroughVenq)
{
    for (const char* name : {"cosine_sbend", "double_arc_sbend", "circular_bend", "elliptic_bend"}) {
        enginerun::ProjectFolder folder;
        // The example file as it is (venq's write-back of this project fails
        // when the keys come in the alphabetical order that a dump gives).
        const std::string path = folder.Write(Example(name));
        std::ifstream source(enginerun::SourceDir() / ("examples/bend/" + std::string(name) + "/" + name + ".json"));
        // The temporary stream closes at the end of this statement, so the whole text is on disk
        // before venq opens the path.
        std::ofstream(path) << source.rdbuf();
        const auto run = enginerun::RunVenq(path);
        EXPECT_EQ(run.status, 0) << name << run.output;
        json written = folder.Read();
        const auto files = enginerun::ResultFiles(written, "D-bend", folder.Path());
        ASSERT_EQ(files.size(), 1u) << name;
        const auto S = enginerun::ReadSParameterRows(files[0]);
        ASSERT_FALSE(S.empty()) << name;
        for (const auto& s : S) {
            ASSERT_EQ(s.size(), 4u) << name;
            // The four entries are the matrix row by row, so s[0] and s[1] share its first row and
            // their powers add up to at most 1 in a passive device.
            const double out1 = std::norm(s[0]) + std::norm(s[1]);
            // A loss of 3.9 dB leaves 10^-0.39 = 0.41 of the power, above the 0.3 floor.
            EXPECT_GT(std::norm(s[1]), 0.3) << name;  // the tightest example (R 40 um) loses 3.9 dB
            EXPECT_LE(out1, 1.0 + 1e-3) << name;
            // The modulus of the complex difference is taken, so the phases have to agree as well
            // as the amplitudes.
            EXPECT_NEAR(std::abs(s[1] - s[2]), 0.0, 0.01) << name;  // reciprocal
        }
    }
}

TEST(SBendRun, StraightSBendGivesTheStraightGuide)
{
    enginerun::ProjectFolder folder;
    json project = Example("cosine_sbend");
    SetVariable(project, "H", 0.0);
    const BendRun run = RunDevice(folder, project);
    ASSERT_EQ(run.S.size(), 3u);
    for (const auto& s : run.S) {
        EXPECT_NEAR(std::abs(s[1]), 1.0, 1e-3);
        // Compared exactly: the reflection has to be a true zero, not merely small.
        EXPECT_EQ(std::abs(s[0]), 0.0);
    }
}

TEST(SBendRun, FieldRunWritesAmplitudeAndPhase)
{
    enginerun::ProjectFolder folder;
    json project = Example("elliptic_bend");
    Settings(project)["sParameterRun"] = 0;
    const BendRun run = RunDevice(folder, project);
    ASSERT_EQ(run.files.size(), 2u);
    EXPECT_NE(run.files[0].find(".ex.fld"), std::string::npos);
    EXPECT_NE(run.files[1].find(".ex.phi"), std::string::npos);
    std::ifstream in(run.files[0]);
    std::string line;
    // The fifth line holds the counts; after it the stream stands at the first axis value.
    for (int i = 0; i < 5; ++i) std::getline(in, line);
    int rows = 0, columns = 0;
    std::istringstream(line) >> rows >> columns;
    EXPECT_EQ(columns, 40);  // 160 cells sampled every 4th
    std::vector<double> values;
    double v = 0;
    while (in >> v) values.push_back(v);
    // The body is one axis of rows values, one of columns values, then the samples row by row. The
    // assertion also guards the pointer below, which skips both axes.
    ASSERT_EQ(values.size(), static_cast<std::size_t>(rows + columns + rows * columns));
    // The launch row holds the mode: its peak is near the window centre.
    const double* launch = values.data() + rows + columns;
    const auto peak = std::max_element(launch, launch + columns) - launch;
    // With 40 columns the peak index has to lie between 18 and 22.
    EXPECT_NEAR(static_cast<double>(peak), columns / 2.0, 2.0);
    EXPECT_GT(launch[peak], 0.1);
}

// Each case spoils one setting of a freshly loaded example, so no change carries over to the next.
// A refusal means no result files and a first message box containing the expected text.
TEST(SBendRun, RefusesInputItCannotRun)
{
    struct Case {
        const char* what;
        std::function<void(json&)> change;
        const char* message;
    };
    const std::vector<Case> cases{
        {"zero step", [](json& p) { SetParameter(p, "PropogationStep", "0"); },
         "Device cosine_sbend: PropogationStep is 0"},
        {"zero mesh", [](json& p) { SetParameter(p, "NumberOfMesh", "0"); }, "Device cosine_sbend: NumberOfMesh is 0"},
        {"zero window", [](json& p) { SetParameter(p, "ComputationWindow", "0"); },
         "Device cosine_sbend: ComputationWindow is 0"},
        {"unknown path type", [](json& p) { Device(p)["componentType"] = 1003007; }, "Bend data check"},
        {"unknown component", [](json& p) { Device(p)["componentType"] = 1005001; }, "Bend data check"},
    };
    for (const Case& c : cases) {
        enginerun::ProjectFolder folder;
        json project = Example("cosine_sbend");
        c.change(project);
        const BendRun run = RunDevice(folder, project);
        EXPECT_TRUE(run.files.empty()) << c.what;
        // Has to stop the test when no box was shown, since the next check reads the first one.
        ASSERT_FALSE(run.boxes.empty()) << c.what;
        EXPECT_NE(run.boxes[0].find(c.message), std::string::npos) << c.what << ": " << run.boxes[0];
    }
}
