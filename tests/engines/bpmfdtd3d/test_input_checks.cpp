// Bad values refused by the 3D BPM+FDTD hybrid through `venq run`: each is named
// with its device and setting before anything is computed or allocated, the run
// ends with a non-zero status and the project is unchanged. The waveguide's modes
// are computed once, by the first case.
#include "tests/engines/InputCheckCases.h"

using namespace inputcheck;

TEST(Hybrid3DInputChecks, HybridRefusesEveryBadValue)
{
    std::vector<Case> cases = LayoutCases(true);
    cases.push_back(Parameter("X-min", "-5"));
    cases.push_back(Parameter("Z-max", "-1"));
    Table("examples/fdtd3d/hybrid_strip_facet/hybrid_strip_facet.json", "HybridStrip").Run(cases);
}
