// Bad values refused by the 3D BPM through `venq run`: each is named with its
// device and setting before anything is computed or allocated (a grid of 10^4
// lines per axis included), the run ends with a non-zero status and the
// project is unchanged. The waveguide's modes are computed once.
#include "tests/engines/InputCheckCases.h"

using namespace inputcheck;

TEST(BPM3DInputChecks, StraightRibRefusesEveryBadValue)
{
    std::vector<Case> cases = LayoutCases(true);
    cases.push_back(Parameter("BPM-PML X-min", "-5"));
    cases.push_back(Parameter("BPM-PML Y-max", "-1"));
    cases.push_back(MeshLength("thirdMesh"));
    cases.push_back(Parameter("BPM-NumericalScheme", "7"));
    for (Case& c : DomainCases()) cases.push_back(c);
    cases.push_back(Parameter("Alpha", "-0.5"));
    cases.push_back(Parameter("Pade_Order", "1000"));
    cases.push_back(Parameter("BPM-RelativeTolerance", "-1"));
    Table("examples/bpm3d/straight_rib/straight_rib.json", "StraightRib").Run(cases);
}

// The combinations the 2D BPM refuses, where the 3D BPM has them too: its
// absorbing layers lie inside the cross-section's cells on both axes.
TEST(BPM3DInputChecks, StraightRibRefusesSettingsThatDoNotFit)
{
    Table("examples/bpm3d/straight_rib/straight_rib.json", "StraightRib")
        .Run({{"BPM-PML X-min 400 against 30 cells",
               [](json& project, json& device) { Parameter("BPM-PML X-min", "400").change(project, device); },
               {"BPM-PML X-min is 400", "the grid has 30 cells along X (thirdMesh)"}},
              {"BPM-PML Y-max 70 over the port",
               [](json& project, json& device) { Parameter("BPM-PML Y-max", "70").change(project, device); },
               {"port 1 (shape \"PortIn\")", "into the absorbing layers"}},
              PortShapeKey(0, "heightExpr", "400", {"port 1 (shape \"PortIn\")", "outside the device window"}),
              MeshSectionKey("horizontalMesh", "length", 10.0,
                             {"horizontalMesh", "add up to 10 um", "(sizeZ) is 1000 um"}),
              ChannelShapeKey("bottomExpr", "1e308", {"shape \"RibCore\"", "1e+308"})});
}
