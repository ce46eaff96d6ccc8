// Bad values refused by the 2D FDTD through `venq run`: each is named with its
// device and setting before anything is computed, the run ends with a non-zero
// status and the project is unchanged.
#include "tests/engines/InputCheckCases.h"

using namespace inputcheck;

TEST(FDTD2DInputChecks, StraightGuideRefusesEveryBadValue)
{
    std::vector<Case> cases = LayoutCases(false);
    cases.push_back(Parameter("PML Y-min", "-5"));
    cases.push_back(Parameter("PML Z-max", "-1"));
    cases.push_back(Parameter("Propagation Distance", "-1"));
    cases.push_back(Parameter("Propagation Distance", "1e9"));
    for (Case& c : DomainCases()) cases.push_back(c);
    cases.push_back(MeshSectionLength("horizontalMesh", 1e308, "1e+308"));
    cases.push_back(PortCoreChannel("7"));
    Table("examples/fdtd2d/straight/straight.json", "StraightGuide").Run(cases);
}

// Settings each in range that do not fit together: before the checks each ran
// to exit 0 (port 2 on side 0: all four entries 1.2e-3; both ports on side 3:
// all 0; ports ten times wider than the window: |S21|^2 0.24).
TEST(FDTD2DInputChecks, StraightGuideRefusesSettingsThatDoNotFit)
{
    Table("examples/fdtd2d/straight/straight.json", "StraightGuide")
        .Run({PortSides({1}, 0, {"port 2 is on side 0 (the window's start in z)", "side 1 (the window's end in z)"}),
              PortSides({0, 1}, 3, {"port 1 is on side 3 (the window's end in y)", "shape \"PortIn\""}),
              {"ports ten times wider than the window",
               [](json& project, json& device) {
                   for (int p : {0, 1}) PortShapeKey(p, "heightExpr", "40", {}).change(project, device);
               },
               {"port 1 (shape \"PortIn\")", "outside the device window"}},
              MeshSectionKey("verticalMesh", "points", 2, {"port 1 (shape \"PortIn\") is 0.6 um wide", "verticalMesh"}),
              MeshSectionKey("horizontalMesh", "length", 60.0,
                             {"horizontalMesh", "add up to 60 um", "(sizeZ) is 6 um"})});
}
