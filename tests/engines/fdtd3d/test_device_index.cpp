// What a 3D layout device's index is made of, through the host program on the
// strip facet example (a silicon strip in oxide ending half way along the
// device): every cell takes its cross-section's core column where a shape of
// the top view covers it and the edge column elsewhere. So the value of the
// device's own index model and the index of a shape's material do not enter
// the grid, and a region of another material beyond the facet is the strip's
// core column across the whole width, as a silicon one is. The runs are cut
// short: equal grids give equal files whatever the time simulated.
#include <gtest/gtest.h>

#include <complex>
#include <functional>
#include <string>
#include <vector>

#include "tests/engines/EngineRunSupport.h"

namespace {

using nlohmann::json;
using Rows = std::vector<std::vector<std::complex<double>>>;

const char* const kExample = "examples/fdtd3d/strip_facet/strip_facet.json";

json IndexRows(const char* n) { return json::array({"Polarization,Expression", std::string("Real,") + n, "Imag,0.0"}); }

// The example, cut short and changed, run by venq: the facet device's rows.
Rows FacetRows(const std::function<void(json& device)>& change)
{
    json project = enginerun::LoadExampleInSharedLayout(kExample);
    json& device = *enginerun::FindObject(project, "StripFacet");
    for (json& q : device["solverSettings"]["parameters"])
        if (q["name"] == "Propagation Distance") q["value"] = "8";
    change(device);
    enginerun::ProjectFolder folder;
    const enginerun::VenqRun run = enginerun::RunVenq(folder.Write(project));
    EXPECT_EQ(run.status, 0) << run.output;
    return enginerun::ReadSParameterRows((folder.Path() / "results/System1/Circuit1/StripFacet/Sim/2.ex.spm").string());
}

// A shape over the device's second half, across its whole width.
json BeyondTheFacet(const char* material, const char* index)
{
    return {{"name", material},
            {"number", 3},
            {"domain",
             {{"topShape",
               {{"name", "Beyond"},
                {"type", 4},
                {"plane", 2},
                {"leftExpr", "L/2"},
                {"widthExpr", "L/2"},
                {"bottomExpr", "0"},
                {"heightExpr", "2.0"}}}}},
            {"material", {{"name", material}, {"indexModel", {{"kind", 2}, {"rows", IndexRows(index)}}}}}};
}

TEST(FDTD3DDeviceIndex, CellsTakeTheCrossSectionsColumnsWhateverTheLayoutsIndices)
{
    const Rows base = FacetRows([](json&) {});
    ASSERT_EQ(base.size(), 3u);
    ASSERT_EQ(base[0].size(), 4u);

    const struct {
        const char* name;
        std::function<void(json&)> change;
    } same[] = {
        {"device index model 1.0", [](json& d) { d["indexModel"]["rows"] = IndexRows("1.0"); }},
        {"strip material 2.0", [](json& d) { d["channels"][0]["material"]["indexModel"]["rows"] = IndexRows("2.0"); }},
    };
    for (const auto& c : same) EXPECT_EQ(FacetRows(c.change), base) << c.name;

    // Beyond the facet: a region of air and one of silicon give the same
    // device, and not the one that ends in oxide.
    const Rows air = FacetRows([](json& d) { d["materialDomains"] = json::array({BeyondTheFacet("Air", "1.0")}); });
    const Rows silicon =
        FacetRows([](json& d) { d["materialDomains"] = json::array({BeyondTheFacet("Si", "3.476")}); });
    ASSERT_EQ(air.size(), 3u);
    EXPECT_EQ(air, silicon);
    EXPECT_NE(air, base);
}

}  // namespace
