// Bad values refused by the analytic models through `venq run`: each is named
// with its device and setting before anything is computed, the run ends with a
// non-zero status and the project is unchanged.
#include "tests/engines/InputCheckCases.h"

using namespace inputcheck;

TEST(AnalyticInputChecks, MMIRefusesEveryBadValue)
{
    const std::vector<Case> cases{Wavelength("0"),
                                  Wavelength("-1.55"),
                                  Wavelength("nan"),
                                  GuideWidth("-1"),
                                  PortOutside(),
                                  ChannelIndex("0"),
                                  ChannelIndex("-1"),
                                  {"a component type without a model",
                                   [](json&, json& device) { device["componentType"] = 1099001; },
                                   {"component type 1099001 has no analytic model"}},
                                  WavelengthOutOfDomain("1e-9", "1e-09"),
                                  ChannelIndexShown("1e308", "1e+308"),
                                  PortModeCount(0),
                                  DeviceVariable("L", -876.8, {"variable L (length", "-876.8"}),
                                  DeviceVariable("W", 0, {"variable W (width", "is 0;"}),
                                  DeviceVariable("L1", 1e308, {"variable L1", "1e+308"}),
                                  SelfReferringVariable(),
                                  GuideWidthExpression("0/0")};
    Table("examples/analytic/mmi2x2/mmi2x2.json", "MMI2x2").Run(cases);
}
