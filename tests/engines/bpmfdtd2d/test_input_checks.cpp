// Bad values refused by the 2D BPM+FDTD hybrid through `venq run`: each is
// named with its device and setting before anything is computed, the run ends
// with a non-zero status and the project is unchanged.
#include "tests/engines/InputCheckCases.h"

using namespace inputcheck;

TEST(BPMFDTDInputChecks, HybridRefusesEveryBadValue)
{
    std::vector<Case> cases = LayoutCases(false);
    cases.push_back(Parameter("Y-min", "-5"));
    cases.push_back(Parameter("Z-max", "-1"));
    for (Case& c : DomainCases()) cases.push_back(c);
    cases.push_back(Parameter("Alpha", "2"));
    cases.push_back(Parameter("Pade_Order", "1000"));
    cases.push_back(PortCoreChannel("7"));
    Table("examples/fdtd2d/hybrid-straight/hybrid-straight.json", "StraightGuide").Run(cases);
}

// The hybrid reads its ports' sides and computes on the device's lines as the
// 2D FDTD does: the same combinations are refused.
TEST(BPMFDTDInputChecks, HybridRefusesSettingsThatDoNotFit)
{
    Table("examples/fdtd2d/hybrid-straight/hybrid-straight.json", "StraightGuide")
        .Run({PortSides({1}, 0, {"port 2 is on side 0 (the window's start in z)"}),
              PortShapeKey(1, "heightExpr", "40", {"port 2 (shape \"PortOut\")", "outside the device window"}),
              MeshSectionKey("verticalMesh", "points", 2,
                             {"port 1 (shape \"PortIn\") is 0.6 um wide", "verticalMesh"})});
}
