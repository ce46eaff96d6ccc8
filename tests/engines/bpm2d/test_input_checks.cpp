// Bad values refused by the 2D BPM engines through `venq run` (straight guide,
// star coupler, AWG): each is named with its device and setting before anything
// is computed, the run ends with a non-zero status and the project is unchanged.
#include "tests/engines/InputCheckCases.h"

namespace {

using namespace inputcheck;

std::vector<Case> BpmCases()
{
    std::vector<Case> cases = LayoutCases(false);
    cases.push_back(Parameter("BPM-PML Y-min", "-5"));
    cases.push_back(Parameter("PML", "-1"));
    return cases;
}

}  // namespace

TEST(BPM2DInputChecks, StraightGuideRefusesEveryBadValue)
{
    std::vector<Case> cases = BpmCases();
    for (Case& c : DomainCases()) cases.push_back(c);
    cases.push_back(Parameter("Alpha", "2"));
    cases.push_back(Parameter("Pade_Order", "1000"));
    cases.push_back(Parameter("BPM-PML Y-min", "1000000000"));
    cases.push_back(PortCoreChannel("7"));
    cases.push_back({"10000 port modes",
                     [](json&, json& device) { device["ports"][0]["modes"] = 10000; },
                     {"port 1 asks for 10000 modes"}});
    Table("examples/bpm2d/straight/straight.json", "StraightGuide").Run(cases);
}

TEST(BPM2DInputChecks, StarCouplerRefusesEveryBadValue)
{
    Table("examples/bpm2d/star/star.json", "StarCoupler").Run(BpmCases());
}

// The AWG places its ports from its own variables, not from the port shapes
// (which its layout does not link), so a port shape outside the window is
// not one of its bad values.
TEST(BPM2DInputChecks, AWGRefusesEveryBadValue)
{
    std::vector<Case> cases;
    for (Case& c : LayoutCases(false))
        if (c.name != PortOutside().name) cases.push_back(c);
    cases.push_back(Parameter("PML", "-1"));
    Table("examples/bpm2d/awg8/awg8.json", "AWG8").Run(cases);
}

// Settings each in range that do not fit together: before the checks each ran
// to exit 0 with a wrong S21 (|S21|^2 0.27 for the port reaching outside the
// window, 0.30 for layers of 400 cells on 320 cells, 0.11 for the edge at
// 1e308).
TEST(BPM2DInputChecks, StraightGuideRefusesSettingsThatDoNotFit)
{
    Table("examples/bpm2d/straight/straight.json", "StraightGuide")
        .Run({PortShapeKey(0, "heightExpr", "400", {"port 1 (shape \"In\")", "outside the device window"}),
              {"BPM-PML Y-min 400 against 320 cells",
               [](json& project, json& device) { Parameter("BPM-PML Y-min", "400").change(project, device); },
               {"BPM-PML Y-min is 400", "the grid has 320 cells along Y (verticalMesh)"}},
              PortShapeKey(0, "bottomExpr", "0.5", {"port 1 (shape \"In\")", "into the absorbing layers"}),
              MeshSectionKey("verticalMesh", "points", 2, {"port 1 (shape \"In\") is 4 um wide", "verticalMesh"}),
              MeshSectionKey("horizontalMesh", "length", 10.0,
                             {"horizontalMesh", "add up to 10 um", "(sizeZ) is 1000 um"}),
              ChannelShapeKey("bottomExpr", "1e308", {"shape \"Core\"", "1e+308"})});
}

// The star coupler lays its one absorbing layer setting, "PML", at both ends.
TEST(BPM2DInputChecks, StarCouplerRefusesLayersWiderThanItsGrid)
{
    Table("examples/bpm2d/star/star.json", "StarCoupler")
        .Run({{"PML 400 on each side of 800 cells",
               [](json& project, json& device) { Parameter("PML", "400").change(project, device); },
               {"PML is 400 and PML is 400 cells", "800 cells"}}});
}
