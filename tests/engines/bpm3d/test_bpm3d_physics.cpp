// Physics of the 3D beam propagation against the waveguide engine: the power
// exchange of a directional coupler of two ribs against its two supermodes,
// and the cross-polar transmission of symmetric and asymmetric port guides.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <sstream>

#include "datamodel/CCircuitData.h"
#include "datamodel/CDeviceData.h"
#include "host/CEMUtilResults.h"
#include "tests/engines/EngineRunSupport.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

constexpr double kLambda = 1.55;
// The test's coupler: the example's ribs (2.8 um) 0.4 um apart, edges on
// cell faces.
constexpr double kLowerRib = 5.0, kUpperRib = 8.2;
constexpr const char* kConnector = "results/System1/Circuit1/StraightWaveguide/Sim/2";

using enginerun::Lines;
using enginerun::Numbers;

json Rib(double left, int number)
{
    return json{{"name", "L" + std::to_string(number)},
                {"number", number + 1},
                {"domain",
                 {{"crossShape",
                   {{"name", "R" + std::to_string(number)},
                    {"type", 4},
                    {"plane", 1},
                    {"left", left},
                    {"leftExpr", std::to_string(left)},
                    {"width", 2.8},
                    {"widthExpr", "2.8"},
                    {"bottom", 3.6},
                    {"bottomExpr", "3.6"},
                    {"height", 0.6},
                    {"heightExpr", "0.6"}}}}},
                {"material",
                 {{"name", "Rib" + std::to_string(number)},
                  {"indexModel",
                   {{"texts", {"M", "m", "", ""}},
                    {"kind", 2},
                    {"rows", {"Polarization,Expression", "Real,3.27", "Imag,0.0"}}}}}}};
}

// The even and odd supermode indices of the coupler's cross-section: the
// example's rib cross-section with both ribs where the test's coupler has
// its channels, on the grid of the 3D run.
std::pair<double, double> SupermodeIndices()
{
    enginerun::ProjectFolder folder;
    json project = enginerun::LoadExampleInSharedLayout("examples/bpm3d/rib_coupler/rib_coupler.json");
    json& wg = *enginerun::FindObject(project, "D-wg");
    json& domains = wg["materialDomains"];
    domains.erase(2);
    domains.push_back(Rib(kLowerRib, 2));
    domains.push_back(Rib(kUpperRib, 3));
    wg["solverSettings"]["mode"] = 2;
    enginerun::DesignRun design(folder.Write(project));
    TCCircuitData* circuit = design.Circuit("Circuit1");
    if (circuit == nullptr || !circuit->WaveguideList || circuit->WaveguideList->Count() < 1) return {0, 0};
    TCDeviceData* device = circuit->WaveguideList->Get(0);
    if (!design.Execute(ekWaveGuide, *device)) return {0, 0};
    const std::string efi = TCEMUtil::ResultFileNaming(device->Folder, false, 1) + ".ex.s.efi";
    return {TCDeviceData::GetWaveGuideNeff(0, 0, 0, 0, efi).real(),
            TCDeviceData::GetWaveGuideNeff(0, 0, 0, 1, efi).real()};
}

// Power fractions in the upper guide (y > 8) on the XY planes of a field
// file holding `planes` planes.
std::vector<double> UpperFractions(const std::string& text, int planes)
{
    const auto lines = Lines(text);
    const std::vector<double> counts = Numbers(lines.at(4));
    const int ny = static_cast<int>(counts.at(0)), nx = static_cast<int>(counts.at(1));
    const std::size_t axes = 5, values = axes + ny + nx;
    std::vector<double> fractions;
    for (int p = 0; p < planes; ++p) {
        double upper = 0, total = 0;
        for (int iy = 0; iy < ny; ++iy) {
            const double y = std::atof(lines.at(axes + iy).c_str());
            for (int ix = 0; ix < nx; ++ix) {
                const double a =
                    std::atof(lines.at(values + (static_cast<std::size_t>(p) * ny + iy) * nx + ix).c_str());
                total += a * a;
                if (y >= 8.0) upper += a * a;
            }
        }
        fractions.push_back(total > 0 ? upper / total : 0);
    }
    return fractions;
}

TEST(BPM3DPhysics, CouplerExchangesPowerOverTheSupermodeBeatLength)
{
    const auto [even, odd] = SupermodeIndices();
    ASSERT_GT(even, odd);
    ASSERT_LT(even - odd, 5e-3) << "two supermodes of the pair, not a higher-order mode";
    // Full transfer from one guide to the other: pi / (beta_even - beta_odd).
    const double transfer = kLambda / (2 * (even - odd));
    ASSERT_GT(transfer, 100.0);
    ASSERT_LT(transfer, 1500.0);

    // A coupler of 1.2 transfer lengths, sampled on 49 XY planes.
    const double length = 1.2 * transfer;
    const int planes = 49;
    enginerun::ProjectFolder folder;
    json project = enginerun::LoadExampleInSharedLayout("examples/bpm3d/rib_coupler/rib_coupler.json");
    json& d = *enginerun::FindObject(project, "RibCoupler");
    d["variables"][0]["value"] = length;
    d["variables"][0]["expression"] = std::to_string(length);
    d["domain"]["sizeZ"] = length;
    d["domain"]["sizeZExpr"] = "L";
    const double ribs[2] = {kLowerRib, kUpperRib};
    for (int i = 0; i < 2; ++i) {
        json& shape = d["channels"][i]["domain"]["topShape"];
        shape["width"] = length;
        shape["widthExpr"] = "L";
        shape["bottom"] = ribs[i];
        shape["bottomExpr"] = std::to_string(ribs[i]);
        d["ports"][i]["domain"]["topShape"]["bottom"] = ribs[i];
        d["ports"][i]["domain"]["topShape"]["bottomExpr"] = std::to_string(ribs[i]);
        d["ports"][i + 2]["domain"]["topShape"]["bottom"] = ribs[i];
        d["ports"][i + 2]["domain"]["topShape"]["bottomExpr"] = std::to_string(ribs[i]);
    }
    json& s = d["solverSettings"];
    s["sParameterRun"] = false;
    s["horizontalMesh"]["sections"][0]["length"] = length;
    s["horizontalMesh"]["sections"][0]["points"] = static_cast<int>(length / 4) + 1;
    s["yzPlanes"] = "";
    s["xzPlanes"] = "";
    std::string positions;
    for (int i = 0; i < planes; ++i) positions += (i ? " " : "") + std::to_string(length * i / (planes - 1));
    s["xyPlanes"] = positions;
    const std::string path = folder.Write(project);
    const auto venq = enginerun::RunVenq(path);
    const std::string xy = std::string(kConnector) + ".xy.ex.s.fld";
    ASSERT_TRUE(fs::exists(fs::path(path).parent_path() / xy)) << venq.output;
    const std::vector<double> f = UpperFractions(folder.ReadText(xy), planes);
    ASSERT_EQ(f.size(), static_cast<std::size_t>(planes));
    EXPECT_LT(f.front(), 0.02) << "launched into the lower guide";

    // Coupled modes: the upper guide holds sin^2(pi z / (2 Lc)). Half the
    // power has crossed at Lc / 2; the crossing is found between planes.
    double half = 0;
    for (int i = 1; i < planes; ++i)
        if (f[i - 1] < 0.5 && f[i] >= 0.5) {
            const double z0 = length * (i - 1) / (planes - 1), z1 = length * i / (planes - 1);
            half = z0 + (0.5 - f[i - 1]) / (f[i] - f[i - 1]) * (z1 - z0);
            break;
        }
    ASSERT_GT(half, 0.0);
    const double measured = 2 * half;
    std::printf("supermodes %.6f %.6f: transfer length %.1f um, 3D BPM %.1f um (%.2f %%)\n", even, odd, transfer,
                measured, 100 * (measured / transfer - 1));
    EXPECT_NEAR(measured / transfer, 1.0, 0.02);
    const double peak = *std::max_element(f.begin(), f.end());
    EXPECT_GT(peak, 0.95) << "a symmetric coupler transfers (almost) all power";
}

// A full-vector S-parameter run of one of the rib examples with the port
// modes of both polarisations: co-polar and cross-polar rows.
struct CrossPolarRun {
    std::vector<std::vector<std::complex<double>>> co, cross;
    std::string output;
};

CrossPolarRun RunFullVector(const std::string& example, const std::string& device, double length)
{
    enginerun::ProjectFolder folder;
    json project = enginerun::LoadExampleInSharedLayout(example);
    // The circuit's settings rule its devices' runs: both polarisations (the
    // cross-polar port modes), full-vector.
    json& circuit = (*enginerun::FindObject(project, "Circuit1"))["solverSettings"];
    circuit["polarization"] = 3;
    circuit["vector"] = true;
    (*enginerun::FindObject(project, "D-wg"))["solverSettings"]["polarization"] = 3;
    json& d = *enginerun::FindObject(project, device);
    d["variables"][0]["value"] = length;
    d["variables"][0]["expression"] = std::to_string(length);
    d["domain"]["sizeZ"] = length;
    for (json& channel : d["channels"]) {
        channel["domain"]["topShape"]["width"] = length;
        channel["domain"]["topShape"]["widthExpr"] = "L";
    }
    json& s = d["solverSettings"];
    s["vector"] = true;
    s["horizontalMesh"]["sections"][0]["length"] = length;
    s["horizontalMesh"]["sections"][0]["points"] = static_cast<int>(length / 10) + 1;
    const std::string path = folder.Write(project);
    CrossPolarRun run;
    run.output = enginerun::RunVenq(path).output;
    const fs::path dir = fs::path(path).parent_path();
    const std::string co = (dir / (std::string(kConnector) + ".ex.spm")).string();
    const std::string cross = (dir / (std::string(kConnector) + ".ex.y.spm")).string();
    if (fs::exists(co)) run.co = enginerun::ReadSParameterRows(co);
    if (fs::exists(cross)) run.cross = enginerun::ReadSParameterRows(cross);
    return run;
}

double Power(const std::vector<std::complex<double>>& row, int from, int to)
{
    double p = 0;
    for (int i = from; i < to; ++i) p += std::norm(row[static_cast<std::size_t>(i)]);
    return p;
}

TEST(BPM3DPhysics, CrossPolarTransmissionVanishesOnASymmetricGuideOnly)
{
    // A straight rib is mirror-symmetric about its port: the X-polarised
    // mode couples to no Y-polarised one.
    const CrossPolarRun straight = RunFullVector("examples/bpm3d/straight_rib/straight_rib.json", "StraightRib", 100.0);
    ASSERT_EQ(straight.co.size(), 1u) << straight.output;
    ASSERT_EQ(straight.cross.size(), 1u) << straight.output;
    ASSERT_EQ(straight.co[0].size(), 4u);
    const double co = std::abs(straight.co[0][2]);  // S21, 2 x 2 row-major
    const double cross = std::abs(straight.cross[0][2]);
    std::printf("straight rib: |S21| co %.6f cross %.2e\n", co, cross);
    EXPECT_NEAR(co, 1.0, 1e-3);
    EXPECT_LT(cross, 1e-3);

    // In the coupler each port guide has its neighbour on one side only:
    // the field at an output port is not mirror-symmetric about it, and part
    // of it overlaps the Y-polarised mode. The outputs still take no more
    // power than was launched.
    const CrossPolarRun coupler = RunFullVector("examples/bpm3d/rib_coupler/rib_coupler.json", "RibCoupler", 100.0);
    ASSERT_EQ(coupler.co.size(), 1u) << coupler.output;
    ASSERT_EQ(coupler.cross.size(), 1u) << coupler.output;
    ASSERT_EQ(coupler.co[0].size(), 16u);  // 4 x 4
    const auto& c = coupler.co[0];
    const auto& x = coupler.cross[0];
    // Row of input 1: columns 2 and 3 are the outputs.
    const std::vector<std::complex<double>> rowCo(c.begin(), c.begin() + 4), rowX(x.begin(), x.begin() + 4);
    const double crossPower = Power(rowX, 2, 4), coPower = Power(rowCo, 2, 4);
    std::printf("coupler: output power co %.6f cross %.3e\n", coPower, crossPower);
    EXPECT_GT(crossPower, 1e-8);
    EXPECT_GT(crossPower, 100 * cross * cross);
    // Passive: no element above 1, and the outputs' power within what the
    // overlaps can add beyond the launched power (the two port modes of the
    // coupler overlap each other).
    for (std::size_t i = 0; i < c.size(); ++i) {
        EXPECT_LE(std::abs(c[i]), 1.0 + 1e-3) << i;
        EXPECT_LE(std::abs(x[i]), 1e-1) << i;
    }
    EXPECT_LE(coPower + crossPower, 1.0 + 3e-3);
    EXPECT_GT(coPower, 0.9);
}

}  // namespace
