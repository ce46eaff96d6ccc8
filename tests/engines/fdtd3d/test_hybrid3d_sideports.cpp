// Ports on the side faces of a 3D hybrid device (the faces y = 0 and y = H along the
// whole device), through the host program on the silicon strip examples: a port on
// a side face reads the field on the interior y row next to its face, the bottom
// port (low y) the first row and the top port (high y) the last. A guided strip
// sends nothing into them and keeps its transmission; a beam launched nearer one
// face is seen by that face's port.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>

#include "tests/engines/fdtd3d/Hybrid3DTestSupport.h"

using namespace hybrid3d_test;

namespace {

// A one-mode port on the bottom (side byte 2, y = 0) or top (3, y = H) face of the
// hybrid device over z = from .. from + length.
json SidePort(int sideByte, double from, double length, int number)
{
    const double y = sideByte == 2 ? 0.0 : 2.0;
    const std::string n = std::to_string(number);
    return {{"name", "Side" + n},
            {"side", sideByte},
            {"shapeOrder", 1},
            {"modes", 1},
            {"number", n},
            {"path", "S.CIR1.CON002." + n},
            {"connectedTo", "S.CIR1.TRM00" + n + ".1"},
            {"angle", 0.0},
            {"domain",
             {{"topShape",
               {{"name", "PortSide" + n},
                {"type", 4},
                {"plane", 2},
                {"left", from},
                {"leftExpr", std::to_string(from)},
                {"width", length},
                {"widthExpr", std::to_string(length)},
                {"bottom", y},
                {"bottomExpr", std::to_string(y)},
                {"height", 0.0},
                {"heightExpr", "0"}}}}}};
}

// The device made 3 um long (121 z nodes), at 1.55 um, with a bottom and a top port
// over z = 0.5 .. 2.5 after the two end ports: S rows In, Out, Bottom, Top.
json WithSidePorts(json project)
{
    enginerun::SetWavelengths(project, 1.55, 1.55, 1);
    json& device = enginerun::FirstConnector(project);
    device["variables"][0]["value"] = 3.0, device["variables"][0]["expression"] = "3.0";
    device["domain"]["sizeZ"] = 3.0;
    enginerun::SolverSettingsOf(project)["horizontalMesh"]["sections"][0]["length"] = 3.0;
    enginerun::SolverSettingsOf(project)["horizontalMesh"]["sections"][0]["points"] = 121;
    device["ports"][1]["domain"]["topShape"]["left"] = 3.0;
    device["ports"][1]["domain"]["topShape"]["leftExpr"] = "L";
    device["ports"].push_back(SidePort(2, 0.5, 2.0, 3));
    device["ports"].push_back(SidePort(3, 0.5, 2.0, 4));
    json& terminals = (*enginerun::FindObject(project, "Circuit1"))["terminals"];
    for (int number : {3, 4}) {
        const std::string n = std::to_string(number);
        terminals.push_back({{"id", "T-" + n},
                             {"text", "T" + n},
                             {"number", number},
                             {"ports",
                              {{{"name", "T" + n},
                                {"side", 0},
                                {"modes", 1},
                                {"number", n},
                                {"path", "S.CIR1.TRM00" + n + ".1"},
                                {"connectedTo", "S.CIR1.CON002." + n},
                                {"domain", json::object()}}}}});
    }
    return project;
}

// |S[row][0]| of the launch from the In port.
double FromIn(const HybridRun& run, int row) { return std::abs(run.rows[0][std::size_t(row) * 4]); }

}  // namespace

TEST(BPMFDTD3DSidePorts, GuidedStripSendsNothingToTheSideFaces)
{
    json project = WithSidePorts(Hybrid("hybrid_strip_region.json"));
    json& strip = enginerun::FirstConnector(project)["channels"][0]["domain"]["topShape"];
    strip["width"] = 3.0, strip["widthExpr"] = "3.0";
    HybridRun run(project, kHybrid);
    ASSERT_EQ(run.rows.size(), 1u) << run.output;
    ASSERT_EQ(run.rows[0].size(), 16u);
    std::printf("|S21| %.4f, bottom %.2e, top %.2e\n", FromIn(run, 1), FromIn(run, 2), FromIn(run, 3));
    EXPECT_GT(FromIn(run, 1), 0.95);
    EXPECT_LT(FromIn(run, 2), 0.02);
    EXPECT_LT(FromIn(run, 3), 0.02);
    // Side ports are never launched: their columns keep the empty value.
    for (int row = 0; row < 4; ++row) EXPECT_LT(std::abs(run.rows[0][std::size_t(row) * 4 + 2]), 1e-12);
}

// No strip after the launch: the mode launched at y = 1.5 um (or 0.5 um) spreads in
// the oxide and leaves mostly through the nearer face.
TEST(BPMFDTD3DSidePorts, BeamLeavesThroughTheNearerFace)
{
    double bottom[2] = {}, top[2] = {};
    for (int k = 0; k < 2; ++k) {
        const double centre = k == 0 ? 1.5 : 0.5;
        json project = WithSidePorts(Hybrid("hybrid_strip_region.json"));
        json& device = enginerun::FirstConnector(project);
        device["reflectRegions"] = json::array();
        json& strip = device["channels"][0]["domain"]["topShape"];
        strip["width"] = 0.025, strip["widthExpr"] = "0.025";
        for (json* shape : {&strip, &device["ports"][0]["domain"]["topShape"], &device["ports"][1]["domain"]["topShape"]})
            (*shape)["bottom"] = centre - 0.25, (*shape)["bottomExpr"] = std::to_string(centre - 0.25);
        HybridRun run(project, kHybrid);
        ASSERT_EQ(run.rows.size(), 1u) << run.output;
        ASSERT_EQ(run.rows[0].size(), 16u);
        bottom[k] = FromIn(run, 2), top[k] = FromIn(run, 3);
        std::printf("launch at y = %.1f um: |S21| %.3f, bottom %.3f, top %.3f\n", centre, FromIn(run, 1), bottom[k],
                    top[k]);
        EXPECT_LE(std::norm(bottom[k]) + std::norm(top[k]) + std::norm(FromIn(run, 1)), 1.0);
    }
    EXPECT_GT(top[0], 1.3 * bottom[0]);
    EXPECT_GT(bottom[1], 1.3 * top[1]);
    // The device is symmetric about y = 1 um: mirrored launches mirror the faces.
    EXPECT_NEAR(top[0], bottom[1], 0.1 * top[0]);
}

// The beam launched 0.75 um from the top face, with and without a reflective region
// over z = 0.9 .. 1.5 um of plain oxide: the window's face cells take the place of the
// march's there, and the side ports read about what they read without the window.
TEST(BPMFDTD3DSidePorts, WindowFacesContinueTheMarchFaces)
{
    cplx side[2][2];
    for (int k = 0; k < 2; ++k) {
        json project = WithSidePorts(Hybrid("hybrid_strip_region.json"));
        json& device = enginerun::FirstConnector(project);
        if (k == 0) device["reflectRegions"] = json::array();
        else SetRegion(project, 0.9, 0.6);
        json& strip = device["channels"][0]["domain"]["topShape"];
        strip["width"] = 0.025, strip["widthExpr"] = "0.025";
        for (json* shape : {&strip, &device["ports"][0]["domain"]["topShape"], &device["ports"][1]["domain"]["topShape"]})
            (*shape)["bottom"] = 1.25, (*shape)["bottomExpr"] = "1.25";
        HybridRun run(project, kHybrid);
        ASSERT_EQ(run.rows.size(), 1u) << run.output;
        ASSERT_EQ(run.rows[0].size(), 16u);
        side[k][0] = run.rows[0][8], side[k][1] = run.rows[0][12];
    }
    for (int f = 0; f < 2; ++f) {
        std::printf("%s port: march %.4f%+.4fi, with the window %.4f%+.4fi\n", f == 0 ? "bottom" : "top",
                    side[0][f].real(), side[0][f].imag(), side[1][f].real(), side[1][f].imag());
        // The beam meets the faces at steep angles, where the wide-angle march is
        // only approximate and the window exact: the magnitudes agree within 12 %
        // (0.090 / 0.096 and 0.137 / 0.151).
        EXPECT_NEAR(std::abs(side[1][f]), std::abs(side[0][f]), 0.12 * std::abs(side[0][f]));
    }
}
