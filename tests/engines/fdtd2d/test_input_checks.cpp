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
