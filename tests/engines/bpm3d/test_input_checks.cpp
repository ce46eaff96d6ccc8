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
