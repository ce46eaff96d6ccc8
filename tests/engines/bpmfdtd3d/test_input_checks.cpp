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
    // A port path not of the form <owner>.<1..N> once ended this engine with
    // a crash; it is refused as by every other engine.
    for (Case& c : DomainCases()) cases.push_back(c);
    cases.push_back(Parameter("Alpha", "1e308"));
    cases.push_back(Parameter("Pade_Order", "1000"));
    Table("examples/fdtd3d/hybrid_strip_facet/hybrid_strip_facet.json", "HybridStrip").Run(cases);
}

// The combinations the 2D hybrid refuses, where the 3D hybrid has them too.
TEST(Hybrid3DInputChecks, HybridRefusesSettingsThatDoNotFit)
{
    Table("examples/fdtd3d/hybrid_strip_facet/hybrid_strip_facet.json", "HybridStrip")
        .Run({PortSides({0, 1}, 3, {"port 1 is on side 3 (the window's end in y)"}),
              MeshSectionKey("horizontalMesh", "length", 0.15,
                             {"horizontalMesh", "add up to 0.15 um", "(sizeZ) is 1.5 um"})});
}
