// The 3D hybrid engine's passes and its march alone, through the host program on the
// silicon strip examples: reflections carried between two windows rebuild the cavity
// of one window; without a reflective region the hybrid is the 3D BPM engine.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "engines/bpmfdtd3d/CBPMFDTD3DEngine.h"
#include "runtime/CObject.h"
#include "tests/engines/bpmfdtd3d/Hybrid3DTestSupport.h"

using namespace hybrid3d_test;

// A 0.2 um oxide gap in the strip (z 0.7 .. 0.9): solved in one window, or with each
// facet in a window of its own and the cavity between them carried by the passes.
TEST(BPMFDTD3DEngine, PassesBetweenTwoWindowsRebuildTheGapOfOneWindow)
{
    auto gap = [](int regions, int trips) {
        json project = CompactHybrid("hybrid_strip_gap.json");
        enginerun::SetWavelengths(project, 1.55, 1.55, 1);
        enginerun::SetSolverParameter(project, "MaxTrips", std::to_string(trips));
        if (regions == 2) {
            json& list = enginerun::FirstConnector(project)["reflectRegions"];
            list.push_back(list[0]);
            list[1]["name"] = "Gap2", list[1]["number"] = 2;
            SetRegion(project, 0.5, 0.28);
            json& second = list[1]["domain"];
            second["startZ"] = 0.82, second["startZExpr"] = "0.82";
            second["sizeZ"] = 0.28, second["sizeZExpr"] = "0.28";
        }
        return std::make_unique<HybridRun>(project, kHybrid);
    };
    const auto one = gap(1, 10), two = gap(2, 10), single = gap(2, 1), unset = gap(2, 0);
    for (const auto* run : {one.get(), two.get(), single.get()}) {
        ASSERT_EQ(run->rows.size(), 1u) << run->output;
        ASSERT_EQ(run->rows[0].size(), 4u);
    }
    const cplx r1 = one->rows[0][0], t1 = one->rows[0][2], r2 = two->rows[0][0], t2 = two->rows[0][2];
    std::printf("one window: S11 %.4f%+.4fi S21 %.4f%+.4fi; two windows: S11 %.4f%+.4fi S21 %.4f%+.4fi; one pass: "
                "|S11| %.1e |S21| %.4f\n",
                r1.real(), r1.imag(), t1.real(), t1.imag(), r2.real(), r2.imag(), t2.real(), t2.imag(),
                std::abs(single->rows[0][0]), std::abs(single->rows[0][2]));
    EXPECT_GT(std::abs(r1), 0.3);
    EXPECT_LT(std::abs(r2 - r1), 0.05 * std::abs(r1));
    EXPECT_LT(std::abs(t2 - t1), 0.05 * std::abs(t1));
    EXPECT_LE(std::norm(r1) + std::norm(t1), 1.0);
    // One pass carries nothing back: the launching port sees no reflection.
    EXPECT_LT(std::abs(single->rows[0][0]), 1e-12);
    // MaxTrips 0 (the key left out) makes that one pass, not none: no pass
    // would leave the whole S-matrix at zero.
    EXPECT_EQ(unset->rows, single->rows);
    EXPECT_GT(std::abs(unset->rows[0][2]), 0.5);
}

// A TripsDistance whose window would take more time steps than a step counter
// holds ends the run with a message naming it and a failed status, and writes
// no S-parameters.
TEST(BPMFDTD3DEngine, TripsDistanceBeyondTheStepCounterIsRefused)
{
    json project = CompactHybrid("hybrid_strip_gap.json");
    enginerun::SetWavelengths(project, 1.55, 1.55, 1);
    enginerun::SetSolverParameter(project, "TripsDistance", "2000000000");
    enginerun::ProjectFolder folder;
    const enginerun::VenqRun run = enginerun::RunVenq(folder.Write(project));
    EXPECT_NE(run.output.find("TripsDistance is 2000000000"), std::string::npos) << run.output;
    EXPECT_NE(run.status, 0) << run.output;
    EXPECT_TRUE(enginerun::ReadSParameterRows((folder.Path() / kHybrid).string()).empty());
}

namespace {

// Stands where the task's window would: counts the passes of a run, each of which
// ends with its step progress at 100.
class PassCounter : public TCObject {
    VYR_CLASS(PassCounter, TCObject)

public:
    bool DoPerform(TCObject*&, TSObjectMessage& message) override
    {
        if (message.Code == ME_PROGRESS_STEP && message.LParam == 100) ++Passes;
        return true;
    }
    int Passes = 0;
};

// The S11 and the number of passes of each launch of an in-process run of the gap
// with one window per facet at 1.55 um (both ports launch, with equal pass counts:
// the device is symmetric).
struct PassRun {
    cplx s11;
    int passes = 0;
};
PassRun TwoFacetGap(double relTolerance, int maxTrips)
{
    json project = CompactHybrid("hybrid_strip_gap.json");
    enginerun::SetWavelengths(project, 1.55, 1.55, 1);
    enginerun::SetSolverParameter(project, "MaxTrips", std::to_string(maxTrips));
    char level[32];
    std::snprintf(level, sizeof level, "%.17g", relTolerance);
    enginerun::SetSolverParameter(project, "RelTolerance", level);
    json& list = enginerun::FirstConnector(project)["reflectRegions"];
    list.push_back(list[0]);
    list[1]["name"] = "Gap2", list[1]["number"] = 2;
    SetRegion(project, 0.5, 0.28);
    list[1]["domain"]["startZ"] = 0.82, list[1]["domain"]["startZExpr"] = "0.82";
    TCBPMFDTD3DEngine engine;
    PassCounter counter;
    engine.SetParent(&counter);
    engine.DynamicShow = false;
    enginerun::ProjectFolder folder;
    const auto files = RunInProcess(folder, project, engine);
    engine.SetParent(nullptr);
    if (!files || files->empty()) return {};
    const auto rows = enginerun::ReadSParameterRows(files->front());
    if (rows.size() != 1 || rows[0].size() != 4) return {};
    return {rows[0][0], counter.Passes / 2};
}

}  // namespace

// The passes go on while the strongest reflection a pass stores exceeds the launched
// peak times 10^(-RelTolerance/20), and never beyond MaxTrips. Each facet reflects
// about a third of the field: a threshold just below 1 stops after the first pass,
// 1e-20 runs every pass allowed, and between them the count grows with the
// tolerance. RelTolerance 0 (the key's default) stops no pass early. A run stopped
// by the threshold after n passes is the run limited to n passes.
TEST(BPMFDTD3DEngine, PassCountsFollowTheTolerance)
{
    const int maxTrips = 4;
    const double tolerances[] = {1e-9, 20, 400, 0};
    std::vector<PassRun> runs;
    for (double t : tolerances) {
        runs.push_back(TwoFacetGap(t, maxTrips));
        std::printf("RelTolerance %g: %d passes, S11 %.4f%+.4fi\n", t, runs.back().passes, runs.back().s11.real(),
                    runs.back().s11.imag());
    }
    EXPECT_EQ(runs[0].passes, 1);
    EXPECT_LT(std::abs(runs[0].s11), 1e-12);
    EXPECT_GT(runs[1].passes, runs[0].passes);
    EXPECT_LT(runs[1].passes, maxTrips);
    EXPECT_EQ(runs[2].passes, maxTrips);
    EXPECT_EQ(runs[3].passes, maxTrips);
    EXPECT_EQ(runs[3].s11, runs[2].s11);
    const PassRun limited = TwoFacetGap(400, runs[1].passes);
    EXPECT_EQ(limited.passes, runs[1].passes);
    EXPECT_EQ(limited.s11, runs[1].s11);
}

// Without a reflective region the hybrid is the 3D BPM: on the same cells (no PML
// cells around the device) both engines give the same S21.
TEST(BPMFDTD3DEngine, WithoutRegionsEqualsTheBpmEngine)
{
    json project = Hybrid("hybrid_strip_region.json");
    enginerun::SetWavelengths(project, 1.55, 1.55, 1);
    enginerun::FirstConnector(project)["reflectRegions"] = json::array();
    for (const char* name : {"X-min", "X-max", "Y-min", "Y-max"}) enginerun::SetSolverParameter(project, name, "0");
    HybridRun hybrid(project, kHybrid);
    HybridRun bpm(enginerun::AsBpm3D(project, 0), kHybrid);
    ASSERT_EQ(hybrid.rows.size(), 1u) << hybrid.output;
    ASSERT_EQ(bpm.rows.size(), 1u) << bpm.output;
    EXPECT_LT(std::abs(hybrid.rows[0][2] - bpm.rows[0][2]), 1e-3);
    EXPECT_LT(std::abs(hybrid.rows[0][1] - bpm.rows[0][1]), 1e-3);
}
