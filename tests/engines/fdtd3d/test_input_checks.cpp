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
    // Each mirror-plane key is 0 or 1 (-4 made the symmetry code 1 - 4 = -3,
    // 2 a vertical plane out of a horizontal one).
    cases.push_back({"Horizontal Symmetry -4",
                     [](json& project, json& device) {
                         Parameter("Horizontal Symmetry", "-4").change(project, device);
                         Parameter("Vertical Symmetry", "0").change(project, device);
                     },
                     {"Horizontal Symmetry is -4"}});
    cases.push_back({"Vertical Symmetry 2", Parameter("Vertical Symmetry", "2").change, {"Vertical Symmetry is 2"}});
    // A missing key is no mirror plane, and said: "Vertical Symmetry" 1 alone
    // is the vertical plane (code 3), not the horizontal one (2). The run is
    // then refused for a distance it cannot count, after the information.
    cases.push_back({"Vertical Symmetry alone",
                     [](json& project, json& device) {
                         json& parameters = Settings(device)["parameters"];
                         for (std::size_t i = 0; i < parameters.size(); ++i)
                             if (parameters[i]["name"] == "Horizontal Symmetry") parameters.erase(i--);
                         Parameter("Vertical Symmetry", "1").change(project, device);
                         Parameter("Propagation Distance", "1e9").change(project, device);
                     },
                     {"\"Horizontal Symmetry\" is not given, taken as 0 (no mirror plane): the run takes symmetry "
                      "code 3 (a vertical mirror plane)",
                      "Propagation Distance is 1000000000"}});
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
