// Bad values refused by the 3D FDTD through `venq run`: each is named with its
// device and setting before anything is computed or allocated, the run ends with
// a non-zero status and the project is unchanged. The waveguide's modes are
// computed once, by the first case.
#include "tests/engines/InputCheckCases.h"

using namespace inputcheck;

TEST(FDTD3DInputChecks, StraightStripRefusesEveryBadValue)
{
    std::vector<Case> cases = LayoutCases(true);
    cases.push_back(Parameter("PML X-min", "-5"));
    cases.push_back(Parameter("PML Z-max", "-1"));
    cases.push_back(Parameter("Propagation Distance", "-1"));
    cases.push_back(Parameter("Propagation Distance", "1e9"));
    cases.push_back(MeshLength("thirdMesh"));
    for (Case& c : DomainCases()) cases.push_back(c);
    cases.push_back(MeshSectionLength("thirdMesh", 1e308, "1e+308"));
    // Horizontal Symmetry -4 makes the symmetry code 1 - 4 = -3.
    cases.push_back({"symmetry code -3",
                     [](json& project, json& device) {
                         Parameter("Horizontal Symmetry", "-4").change(project, device);
                         Parameter("Vertical Symmetry", "0").change(project, device);
                     },
                     {"symmetry code", "-3"}});
    Table("examples/fdtd3d/straight_strip/straight_strip.json", "StraightStrip").Run(cases);
}

// The combinations the 2D engines refuse, where the 3D FDTD has them too: a
// port on a side its shape does not touch, a port reaching beyond the window,
// a mesh that does not span the window.
TEST(FDTD3DInputChecks, StraightStripRefusesSettingsThatDoNotFit)
{
    Table("examples/fdtd3d/straight_strip/straight_strip.json", "StraightStrip")
        .Run({PortSides({1}, 0, {"port 2 is on side 0 (the window's start in z)", "shape \"PortOut\""}),
              PortShapeKey(0, "heightExpr", "20", {"port 1 (shape \"PortIn\")", "outside the device window"}),
              MeshSectionKey("thirdMesh", "length", 15.4, {"thirdMesh", "add up to 15.4 um", "(sizeX) is 1.54 um"}),
              MeshSectionKey("verticalMesh", "points", 2,
                             {"port 1 (shape \"PortIn\") is 0.5 um wide", "verticalMesh"})});
}
