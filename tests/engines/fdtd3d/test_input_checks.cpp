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
