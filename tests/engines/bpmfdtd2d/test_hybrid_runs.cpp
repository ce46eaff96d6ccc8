// The hybrid BPM-FDTD engine on devices with a port on a Y edge (a metal
// corner mirror turning the guide towards the bottom or the top edge),
// through a structure scan and a wavelength scan, and cancelled inside an
// FDTD window.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engines/bpmfdtd2d/CBPMFDTDEngine.h"
#include "runtime/CObject.h"
#include "tests/engines/FDTD2DTestSupport.h"

using namespace fdtdtest;

namespace {

std::string Text(double v)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.10g", v);
    return buffer;
}

json Rectangle(const std::string& name, double left, double width, double bottom, double height)
{
    const auto text = [](double v) { return Text(v); };
    return {{"name", name},
            {"type", 4},
            {"plane", 2},
            {"left", left},
            {"leftExpr", text(left)},
            {"width", width},
            {"widthExpr", text(width)},
            {"bottom", bottom},
            {"bottomExpr", text(bottom)},
            {"height", height},
            {"heightExpr", text(height)}};
}

json Material(const std::string& name, double index)
{
    return {{"name", name},
            {"indexModel",
             {{"texts", {"m", "", "", " "}},
              {"kind", 2},
              {"rows", {"Polarization,Expression", "Real," + Text(index), "Imag,0.0"}}}}};
}

// The straight guide of the examples (core 1.6, 0.6 um wide, y = 1.7 .. 2.3
// in 1.45, 6 x 4 um on 0.05 um cells) turned by a metal corner mirror at
// z = 3.3 um into a guide of the same kind that runs down to the bottom edge
// (or up to the top edge): the mirror is the diagonal of the square where the
// two guides cross, metal (index 8, permittivity above the metal threshold)
// filling the outer side as a staircase of the cells. The second port sits
// on that edge; one reflective region holds the corner.
void TurnTowardsEdge(json& project, bool down)
{
    json& device = Device(project);
    const double z0 = 3.0, w = 0.6, y0 = 1.7, H = 4.0, L = 6.0, h = 0.05;
    json& channels = device["channels"];
    channels[0]["domain"]["topShape"] = Rectangle("CoreIn", 0.0, z0 + w, y0, w);
    channels[1]["domain"]["topShape"] =
        down ? Rectangle("CoreOut", z0, w, 0.0, y0 + w) : Rectangle("CoreOut", z0, w, y0, H - y0);
    // Metal where z + y' > z0 + y0 + w (y' the distance from the edge the
    // light leaves by), one column of cells at a time.
    json metal = json::array();
    const double diagonal = z0 + y0 + w;
    for (int i = 0; z0 + i * h < L - 1e-9; ++i) {
        const double z = z0 + i * h;
        // y' from which the column is metal: the cells whose centres lie beyond the diagonal.
        const double from = std::max(diagonal - z - h, 0.0);
        if (from >= H) continue;
        json domain = {{"name", "Mirror" + std::to_string(i)}, {"number", 10 + i}};
        domain["domain"]["topShape"] = down ? Rectangle("M" + std::to_string(i), z, h, from, H - from)
                                            : Rectangle("M" + std::to_string(i), z, h, 0.0, H - from);
        domain["material"] = Material("Metal", 8.0);
        metal.push_back(domain);
    }
    device["materialDomains"] = metal;
    json& out = device["ports"][1];
    out["side"] = down ? 2 : 3;
    out["domain"]["topShape"] = Rectangle("PortOut", z0, w, down ? 0.0 : H, 0.0);
    json region = {{"name", "Corner"},
                   {"number", 1},
                   {"domain",
                    {{"startY", 0.0},
                     {"startYExpr", "0"},
                     {"sizeY", H},
                     {"sizeYExpr", "4"},
                     {"startZ", 2.5},
                     {"startZExpr", "2.5"},
                     {"sizeZ", L - 2.5},
                     {"sizeZExpr", "3.5"}}}};
    device["reflectRegions"] = json::array({region});
}

}  // namespace

// The corner turns the guided mode to the edge port: the edge's record of
// the field (low-Y edge for a bottom port, high-Y for a top one) projected on
// the port's mode gives the turned power. The two mirror images give the
// same S; the 2D FDTD engine on the same device gives the same turned power.
TEST(BPMFDTDHybridRuns, CornerMirrorTurnsTheGuideIntoTheEdgePort)
{
    std::vector<double> turned;
    for (bool down : {true, false}) {
        enginerun::ProjectFolder hybridFolder, fdtdFolder;
        json hybridProject = Example("examples/fdtd2d/hybrid-straight/hybrid-straight.json");
        json fdtdProject = Example("examples/fdtd2d/straight/straight.json");
        for (json* p : {&hybridProject, &fdtdProject}) {
            SetWavelengths(*p, 1.55, 1.55, 1);
            TurnTowardsEdge(*p, down);
        }
        const DeviceRun hybrid = RunHybrid(hybridFolder, hybridProject);
        const DeviceRun fdtd = RunDevice(fdtdFolder, fdtdProject);
        ASSERT_EQ(hybrid.S.size(), 1u) << down;
        ASSERT_EQ(fdtd.S.size(), 1u) << down;
        const double T = std::norm(hybrid.S[0][2]), R = std::norm(hybrid.S[0][0]);
        const double Tf = std::norm(fdtd.S[0][2]), Rf = std::norm(fdtd.S[0][0]);
        std::printf("corner %s: hybrid |S21|^2 %.4f |S11|^2 %.4f, FDTD engine |S21|^2 %.4f |S11|^2 %.4f\n",
                    down ? "down" : "up", T, R, Tf, Rf);
        EXPECT_GT(T, 0.5) << down;
        EXPECT_NEAR(T, Tf, 0.03) << down;
        EXPECT_NEAR(R, Rf, 0.01) << down;
        EXPECT_LE(R + T, 1.0) << down;
        turned.push_back(T);
    }
    EXPECT_NEAR(turned[0], turned[1], 1e-4) << "mirror images";
}

// A structure scan of the Fabry-Perot slab's thickness (a device variable
// bound to the scanned global variable) at two wavelengths: the scan file
// holds one row per point and wavelength, each the row of a run of that
// thickness alone, and the reflection swings with the thickness as the Airy
// formula says (a peak at 0.2 um, nearly nothing at 0.4 um, a peak again at
// 0.6 um near 1.55 um).
TEST(BPMFDTDHybridRuns, StructureScanOfASlabEqualsItsSingleRunsAndFollowsTheAiryFormula)
{
    const std::vector<double> thicknesses = {0.2, 0.4, 0.6};
    const double from = 1.5, to = 1.6;
    const auto slabProject = [&](const std::string& thickness) {
        json project = Example("examples/fdtd2d/hybrid-straight/hybrid-straight.json");
        SetWavelengths(project, from, to, 2);
        MakeWideSlab(project, thickness);
        return project;
    };
    json scanProject = slabProject("d");
    json& variables = Settings(scanProject)["globalVariables"];
    variables[0]["scan"] = true;
    json scanned = variables[0];
    scanned["name"] = "Dslab";
    scanned["from"] = "0.2";
    scanned["to"] = "0.6";
    scanned["points"] = 3;
    scanned["current"] = 0.2;
    scanned["value"] = "0.2";
    scanned["text"] = "um";
    variables.push_back(scanned);
    Device(scanProject)["variables"] = json::array({{{"name", "d"}, {"value", 0.2}, {"expression", "Dslab"}}});

    enginerun::ProjectFolder scanFolder;
    const DeviceRun scan = RunHybrid(scanFolder, scanProject);
    ASSERT_EQ(scan.files.size(), 1u);
    EXPECT_NE(scan.files[0].find("/Scan/"), std::string::npos) << scan.files[0];
    ASSERT_EQ(scan.S.size(), 2 * thicknesses.size());
    for (std::size_t p = 0; p < thicknesses.size(); ++p) {
        enginerun::ProjectFolder folder;
        const DeviceRun single = RunHybrid(folder, slabProject(Text(thicknesses[p])));
        ASSERT_EQ(single.S.size(), 2u) << p;
        for (int w = 0; w < 2; ++w) {
            const auto& row = scan.S[2 * p + w];
            ASSERT_EQ(row.size(), single.S[w].size());
            for (std::size_t k = 0; k < row.size(); ++k)
                EXPECT_NEAR(std::abs(row[k] - single.S[w][k]), 0.0, 1e-9) << thicknesses[p] << " " << w << " " << k;
            const double lambda = w == 0 ? from : to;
            double peak = 0;
            const double airy = WideSlabAiry(lambda, thicknesses[p], &peak);
            const double R = std::norm(row[0]);
            std::printf("slab scan: d %.1f um, lambda %.2f um: |S11|^2 %.4f, Airy %.4f\n", thicknesses[p], lambda, R,
                        airy);
            EXPECT_NEAR(R, airy, 0.1 * peak) << thicknesses[p] << " " << lambda;
        }
    }
}

namespace {

// Stands where the task's window would and presses Cancel at a chosen report:
// the n-th report of a code, or the progress report of a value.
class CancellingWindow : public TCObject {
    VYR_CLASS(CancellingWindow, TCObject)

public:
    bool DoPerform(TCObject*&, TSObjectMessage& message) override
    {
        Codes.push_back(message.Code);
        if (message.Code == ME_PROGRESS_STEP) Steps.push_back(message.LParam);
        if (message.Code == Code && (Value < 0 ? ++seen_ == 1 : message.LParam == Value) && Engine != nullptr)
            Engine->Cancel = true;
        return true;
    }
    int Count(std::intptr_t code) const { return static_cast<int>(std::count(Codes.begin(), Codes.end(), code)); }

    TCEngine* Engine = nullptr;
    std::intptr_t Code = 0;
    std::intptr_t Value = -1;  // -1: the first report of the code
    std::vector<std::intptr_t> Codes, Steps;

private:
    int seen_ = 0;
};

}  // namespace

// Cancel pressed while the facet's FDTD window is stepping: the window stops
// at once, the run ends with an emptied result list and leaves no result file.
// In an S-parameter run the window holds the progress units 17 .. 76 of the
// first pass (its time steps report from 17 on until it settles, near 27);
// in a field run its first live view comes from inside it.
TEST(BPMFDTDHybridRuns, CancelInsideAWindowEmptiesTheListAndDeletesTheFile)
{
    struct Case {
        const char* name;
        bool sParameterRun;
        std::intptr_t code, value;
    };
    const Case cases[] = {{"S-parameter run at 20 %", true, ME_PROGRESS_STEP, 20},
                          {"field run at the first view of the window", false, ME_DYNAMICSHOW_LINES, -1}};
    for (const Case& c : cases) {
        json project = Example("examples/fdtd2d/hybrid-facet/hybrid-facet.json");
        SetWavelengths(project, 1.55, 1.55, 1);
        Settings(project)["sParameterRun"] = c.sParameterRun ? 1 : 0;
        enginerun::ProjectFolder folder;
        enginerun::DesignRun design(folder.Write(project));
        TCDeviceData* device = design.Device(Device(project)["name"].get<std::string>());
        ASSERT_NE(device, nullptr);
        TCBPMFDTDEngine engine;
        CancellingWindow window;
        window.Engine = &engine;
        window.Code = c.code;
        window.Value = c.value;
        engine.SetParent(&window);
        engine.DynamicShow = true;
        const auto files = design.Execute(engine, *device);
        engine.SetParent(nullptr);

        ASSERT_TRUE(files.has_value()) << c.name;
        EXPECT_TRUE(files->empty()) << c.name;
        EXPECT_TRUE(engine.Cancel) << c.name;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.Path())) {
            const std::string ext = entry.path().extension().string();
            EXPECT_TRUE(ext != ".spm" && ext != ".fld") << c.name << ": " << entry.path();
        }
        if (c.sParameterRun) {
            ASSERT_FALSE(window.Steps.empty());
            EXPECT_EQ(window.Steps.back(), 20) << "no progress after the cancel";
        } else {
            EXPECT_EQ(window.Count(ME_DYNAMICSHOW_LINES), 1) << "the window adds no field after the cancel";
        }
    }
}
