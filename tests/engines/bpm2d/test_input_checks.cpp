// Bad values refused by the 2D BPM engines through `venq run` (straight guide,
// star coupler, AWG): each is named with its device and setting before anything
// is computed, the run ends with a non-zero status and the project is unchanged.
#include "tests/engines/InputCheckCases.h"

namespace {

using namespace inputcheck;

std::vector<Case> BpmCases()
{
    std::vector<Case> cases = LayoutCases(false);
    cases.push_back(Parameter("BPM-PML Y-min", "-5"));
    cases.push_back(Parameter("PML", "-1"));
    return cases;
}

}  // namespace

TEST(BPM2DInputChecks, StraightGuideRefusesEveryBadValue)
{
    std::vector<Case> cases = BpmCases();
    for (Case& c : DomainCases()) cases.push_back(c);
    cases.push_back(Parameter("Alpha", "2"));
    cases.push_back(Parameter("Pade_Order", "1000"));
    cases.push_back(Parameter("BPM-PML Y-min", "1000000000"));
    cases.push_back(PortCoreChannel("7"));
    cases.push_back({"10000 port modes",
                     [](json&, json& device) { device["ports"][0]["modes"] = 10000; },
                     {"port 1 asks for 10000 modes"}});
    Table("examples/bpm2d/straight/straight.json", "StraightGuide").Run(cases);
}

TEST(BPM2DInputChecks, StarCouplerRefusesEveryBadValue)
{
    Table("examples/bpm2d/star/star.json", "StarCoupler").Run(BpmCases());
}

// The AWG places its ports from its own variables, not from the port shapes
// (which its layout does not link), so a port shape outside the window is
// not one of its bad values.
TEST(BPM2DInputChecks, AWGRefusesEveryBadValue)
{
    std::vector<Case> cases;
    for (Case& c : LayoutCases(false))
        if (c.name != PortOutside().name) cases.push_back(c);
    cases.push_back(Parameter("PML", "-1"));
    Table("examples/bpm2d/awg8/awg8.json", "AWG8").Run(cases);
}
