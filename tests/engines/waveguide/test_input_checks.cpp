// Bad values refused by the waveguide mode solver through `venq run`: each is
// named with its device and setting before the modes are solved, the run ends
// with a non-zero status and the project is unchanged. (Negative PML widths
// and unknown solver methods are refused by the project reader already.)
#include "tests/engines/InputCheckCases.h"

using namespace inputcheck;

namespace {

Case CoreShape(const std::string& key, const std::string& value, const std::string& expected)
{
    return {"core " + key + " " + value,
            [key, value](json&, json& device) { device["channels"][0]["domain"]["crossShape"][key] = value; },
            {expected, value}};
}

}  // namespace

TEST(WaveguideInputChecks, SiliconStripRefusesEveryBadValue)
{
    const std::vector<Case> cases{
        Wavelength("0"),
        Wavelength("-1.55"),
        Wavelength("nan"),
        MeshLength("verticalMesh"),
        CoreShape("widthExpr", "-1", "the width of shape \"Strip\""),
        {"core index 0",
         [](json&, json& device) { device["channels"][0]["material"]["indexModel"]["rows"][1] = "Real,0"; },
         {"index of the cross-section is 0"}},
        {"core index -2",
         [](json&, json& device) { device["channels"][0]["material"]["indexModel"]["rows"][1] = "Real,-2"; },
         {"index of the cross-section is -2"}},
        {"1000 modes on a grid of 10 x 10 cells",
         [](json&, json& device) {
             device["solverSettings"]["mode"] = 1000;
             device["solverSettings"]["verticalMesh"]["sections"][0]["points"] = 11;
             device["solverSettings"]["horizontalMesh"]["sections"][0]["points"] = 11;
         },
         {"the mode count (mode) is 1000"}},
        HugeGrid({"verticalMesh", "horizontalMesh"}, 1000000),
        WavelengthOutOfDomain("1e-9", "1e-09"),
        WavelengthOutOfDomain("1e308", "1e+308"),
        MeshSectionLength("horizontalMesh", 1e308, "1e+308"),
        CoreShape("widthExpr", "1e308", "the width of shape \"Strip\""),
        CoreShape("widthExpr", "0/0", "the expression \"0/0\" of shape \"Strip\""),
        {"core index 1e308",
         [](json&, json& device) { device["channels"][0]["material"]["indexModel"]["rows"][1] = "Real,1e308"; },
         {"index of the cross-section is 1e+308"}},
        // More modes than a run solves, on a grid that would hold them.
        {"10000 modes",
         [](json&, json& device) {
             device["solverSettings"]["mode"] = 10000;
             device["solverSettings"]["verticalMesh"]["sections"][0]["points"] = 201;
             device["solverSettings"]["horizontalMesh"]["sections"][0]["points"] = 201;
         },
         {"the mode count (mode) is 10000"}}};
    Table("examples/silicon-strip/silicon-strip.json", "SiliconStrip").Run(cases);
}
