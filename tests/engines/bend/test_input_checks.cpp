// Bad values refused by the 2D and 3D bend engines through `venq run`: each is
// named with its device and setting before anything is computed, the run ends
// with a non-zero status and the project is unchanged.
#include "tests/engines/InputCheckCases.h"

using namespace inputcheck;

namespace {

// A step of 1e-9 um cuts the bend's path into more steps than a run can count:
// refused before a step plan is made (it ran on for minutes, its memory
// swinging by gigabytes, with no progress).
Case PathTooFinelyCut()
{
    Case c = Parameter("PropogationStep", "1e-9");
    c.expected = {"PropogationStep is 1e-09", "along the bend's path of", "more than a run can count"};
    return c;
}

}  // namespace

TEST(BendInputChecks, CircularBendRefusesEveryBadValue)
{
    const std::vector<Case> cases{Wavelength("0"),
                                  Wavelength("-1.55"),
                                  Wavelength("nan"),
                                  GuideWidth("-1"),
                                  PortOutside(),
                                  ChannelIndex("0"),
                                  ChannelIndex("-1"),
                                  Parameter("PML Y-min", "-5"),
                                  Parameter("PropogationStep", "-0.1"),
                                  PathTooFinelyCut(),
                                  Parameter("ComputationWindow", "0"),
                                  {"a line too long for memory",
                                   [](json&, json& device) {
                                       for (json& p : Settings(device)["parameters"])
                                           if (p["name"] == "NumberOfMesh") p["value"] = "1000000000";
                                   },
                                   {"needs about"}},
                                  WavelengthOutOfDomain("1e-9", "1e-09"),
                                  WavelengthOutOfDomain("1e308", "1e+308"),
                                  ChannelIndexShown("1e308", "1e+308"),
                                  PortPath("S.CIR1.CON001.3"),
                                  PortModeCount(0),
                                  DeviceVariable("W1", 1e308, {"variable W1", "1e+308"}),
                                  DeviceVariable("H", -1e300, {"variable H", "-1e+300"}),
                                  Parameter("Pade_Order", "1000"),
                                  Parameter("Alpha", "-1"),
                                  SelfReferringVariable(),
                                  {"L = L*2",
                                   [](json&, json& device) {
                                       for (json& v : device["variables"])
                                           if (v["name"] == "L") v["expression"] = "L*2";
                                   },
                                   {"the variable L (expression \"L*2\") cannot be evaluated"}}};
    Table("examples/bend/circular_bend/circular_bend.json", "circular_bend").Run(cases);
}

TEST(BendInputChecks, RibBend3DRefusesEveryBadValue)
{
    const std::vector<Case> cases{Wavelength("0"),
                                  Wavelength("-1.55"),
                                  Wavelength("nan"),
                                  PortOutside(),
                                  Parameter("PML X-min", "-5"),
                                  Parameter("PML Y-max", "-1"),
                                  Parameter("PropogationStep", "0"),
                                  PathTooFinelyCut(),
                                  WavelengthOutOfDomain("1e308", "1e+308"),
                                  PortPath(".aaaa")};
    Table("examples/bend/rib_bend90_3d/rib_bend90_3d.json", "RibBend90").Run(cases);
}

// A transverse line that cannot hold the bend's guide: before the checks each
// ran to exit 0 (NumberOfMesh 1: |S21| 1.006; a window narrower than the
// guide: |S21| 0.03; widths of 5e-324: every entry 0).
TEST(BendInputChecks, CircularBendRefusesALineThatDoesNotFitItsGuide)
{
    const std::vector<Case> cases{
        {"NumberOfMesh 1",
         [](json& project, json& device) { Parameter("NumberOfMesh", "1").change(project, device); },
         {"NumberOfMesh 1", "cells of 8 um", "W1 1.5 um"}},
        {"ComputationWindow 1",
         [](json& project, json& device) { Parameter("ComputationWindow", "1").change(project, device); },
         {"ComputationWindow is 1 um", "W1 1.5 um and W2 1.5 um"}},
        {"widths 5e-324",
         [](json& project, json& device) {
             DeviceVariable("W1", 5e-324, {}).change(project, device);
             DeviceVariable("W2", 5e-324, {}).change(project, device);
         },
         {"W1 4.940656458e-324 um", "NumberOfMesh 160"}}};
    Table("examples/bend/circular_bend/circular_bend.json", "circular_bend").Run(cases);
}
