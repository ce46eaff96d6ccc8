// The 3D hybrid BPM-FDTD engine through the host program on the silicon strip
// (0.5 x 0.22 um silicon in oxide, semi-vector X polarisation, 1.5 .. 1.6 um): a
// reflective region that holds only the straight strip is transparent and leaves
// the BPM's transmission unchanged; a strip that ends inside the region reflects
// as the 3D FDTD engine finds on the same device; a region too short for a window
// is refused and leaves no result file.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "tests/engines/bpmfdtd3d/Hybrid3DTestSupport.h"

using namespace hybrid3d_test;

TEST(BPMFDTD3DEngine, RegionOfTheStraightStripIsTransparent)
{
    json project = Hybrid("hybrid_strip_region.json");
    enginerun::SetWavelengths(project, 1.5, 1.6, 2);
    HybridRun region(project, kHybrid);
    enginerun::FirstConnector(project)["reflectRegions"] = json::array();
    HybridRun march(project, kHybrid);
    ASSERT_EQ(region.rows.size(), 2u) << region.output;
    ASSERT_EQ(march.rows.size(), 2u) << march.output;
    for (int w = 0; w < 2; ++w) {
        ASSERT_EQ(region.rows[w].size(), 4u);
        const cplx s11 = region.rows[w][0], s21 = region.rows[w][2], s12 = region.rows[w][1];
        std::printf("lambda %d: |S21| %.4f (BPM alone %.4f), |S11| %.2e, |S21 - BPM| %.2e\n", w, std::abs(s21),
                    std::abs(march.rows[w][2]), std::abs(s11), std::abs(s21 - march.rows[w][2]));
        EXPECT_NEAR(std::abs(s21), 1.0, 0.05);
        EXPECT_LT(std::abs(s11), 0.05);
        EXPECT_LT(std::abs(s21 - s12), 0.01);
        // The window hands the field on as the march would have carried it.
        EXPECT_LT(std::abs(s21 - march.rows[w][2]), 0.01);
    }
}

TEST(BPMFDTD3DEngine, StripEndReflectsAsTheFdtdEngineFinds)
{
    HybridRun hybrid(Hybrid("hybrid_strip_facet.json"), kHybrid);
    json fdtd = enginerun::LoadExample("examples/fdtd3d/straight_strip/straight_strip.json");
    json& channel = enginerun::FirstConnector(fdtd)["channels"][0]["domain"]["topShape"];
    channel["width"] = 0.9, channel["widthExpr"] = "0.9";
    HybridRun reference(fdtd, kFdtd);
    ASSERT_EQ(hybrid.rows.size(), 3u) << hybrid.output;
    ASSERT_EQ(reference.rows.size(), 3u) << reference.output;
    const double neff[3] = {1.965, 1.898, 1.837}, cladding = 1.444;
    for (int w = 0; w < 3; ++w) {
        const double r = std::abs(hybrid.rows[w][0]), rRef = std::abs(reference.rows[w][0]);
        const double t = std::abs(hybrid.rows[w][2]), tRef = std::abs(reference.rows[w][2]);
        std::printf("lambda %d: |S11| hybrid %.4f FDTD %.4f (modal Fresnel %.3f), |S21| hybrid %.4f FDTD %.4f\n", w, r,
                    rRef, (neff[w] - cladding) / (neff[w] + cladding), t, tRef);
        // The strip's end reflects far more than its mode index says: the silicon
        // core meets the oxide (3.476 against 1.444).
        EXPECT_GT(r, 0.2);
        EXPECT_NEAR(r * r, rRef * rRef, 0.1 * rRef * rRef + 0.002);
        EXPECT_NEAR(t * t, tRef * tRef, 0.15 * tRef * tRef);
    }
}

TEST(BPMFDTD3DEngine, ZeroViewStepIsRefused)
{
    json project = Hybrid("hybrid_strip_region.json");
    enginerun::SetSolverParameter(project, "ViewStep", "0");
    HybridRun run(project, kHybrid);
    EXPECT_NE(run.output.find("view step of the 3D-BPM+FDTD solver must be at least 1"), std::string::npos)
        << run.output;
    EXPECT_TRUE(run.rows.empty());
}

TEST(BPMFDTD3DEngine, CoarseStepsInARegionAreQuestioned)
{
    json project = Hybrid("hybrid_strip_region.json");
    enginerun::SetWavelengths(project, 1.55, 1.55, 1);
    // z steps of 0.075 um against a tenth of 1.55 um / 3.476 (0.0446 um).
    enginerun::SolverSettingsOf(project)["horizontalMesh"]["sections"][0]["points"] = 21;
    HybridRun run(project, kHybrid);
    EXPECT_NE(run.output.find("Too large maximum mesh size (in propagation direction)"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("Suggested value < 0.044"), std::string::npos) << run.output;
}

TEST(BPMFDTD3DEngine, RegionShorterThanFourCellsIsRefused)
{
    json project = Hybrid("hybrid_strip_region.json");
    SetRegion(project, 0.6, 0.05);  // two cells of 0.025 um
    HybridRun run(project, kHybrid);
    EXPECT_NE(run.output.find("Insufficient number of mesh (Z-direction)"), std::string::npos) << run.output;
    EXPECT_TRUE(run.rows.empty());
    // The S-parameter file opened before the region was found goes.
    EXPECT_FALSE(std::filesystem::exists(run.folder.Path() / kHybrid));
}
