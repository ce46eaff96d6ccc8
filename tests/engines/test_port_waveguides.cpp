// Ports on guides of different widths, through `venq run`: a silicon strip
// (0.22 um thick, n 3.48, in oxide) 0.45 um wide for its first half and 0.9 um
// for its second, each port as wide as its guide. Every port of a 3D device
// takes the mode of the cross-section of its own width, whether the circuit
// lists one cross-section per width (in any order) or one whose width is
// scanned over both; a port whose width no cross-section has, or whose shape
// names a waveguide the device lacks, is refused with a message that numbers
// the port and its side as the project file does.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/engines/EngineRunSupport.h"

namespace {

using enginerun::json;
namespace fs = std::filesystem;

constexpr double kWindow = 2.7;   // lateral window of the device and the cross-sections, um
constexpr double kHeight = 1.54;  // vertical window: the strip from 0.66 to 0.88 um
constexpr double kCell = 0.075;   // lateral and propagation cell: both strips' edges on cell faces
constexpr double kLength = 3.0;   // the step at the middle
constexpr double kNarrow = 0.45, kWide = 0.9;

std::string Text(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

json Mesh(double length, double cell)
{
    return {{"sections", json::array({{{"start", 0.0},
                                       {"length", length},
                                       {"type", 0},
                                       {"ratio", 1.0},
                                       {"points", int(std::lround(length / cell)) + 1}}})}};
}

json Wavelength(double lambda)
{
    return {{"name", "Wavelength"}, {"scan", false},         {"current", lambda}, {"points", 1}, {"from", Text(lambda)},
            {"to", Text(lambda)},   {"value", Text(lambda)}, {"text", "um"},      {"flag", 4}};
}

// A strip cross-section `width` wide; `scanTo` > 0 scans its width "w" from
// `width` to `scanTo` in two points (its wavelength is not marked scanned).
json CrossSection(const json& strip, int index, double width, double scanTo = 0)
{
    json d = strip;
    d["id"] = "D-xs" + std::to_string(index);
    d["name"] = "Waveguide Channel " + Text(width * 1000);
    d["folder"] = "results/xs" + std::to_string(index);
    d["domain"]["sizeY"] = kWindow;
    d["domain"]["sizeYExpr"] = Text(kWindow);
    d["variables"] = json::array({{{"name", "w"}, {"value", width}, {"expression", Text(width)}}});
    json& box = d["materialDomains"][0]["domain"]["crossShape"];
    box["width"] = kWindow, box["widthExpr"] = Text(kWindow);
    json& core = d["channels"][0]["domain"]["crossShape"];
    core["left"] = kWindow / 2 - width / 2, core["leftExpr"] = Text(kWindow / 2) + "-w/2";
    core["width"] = width, core["widthExpr"] = "w";
    core["bottom"] = 0.66, core["bottomExpr"] = "0.66", core["height"] = 0.22, core["heightExpr"] = "0.22";
    d["channels"][0]["material"]["indexModel"]["rows"] =
        json::array({"Polarization,Expression", "Real,3.48", "Imag,0.0"});
    json& s = d["solverSettings"];
    s["horizontalMesh"] = Mesh(kWindow, kCell);
    s["verticalMesh"] = Mesh(kHeight, 0.07);
    s["globalVariables"] = json::array({Wavelength(1.45)});
    if (scanTo > 0) {
        json w = Wavelength(1.45);
        w["name"] = "w", w["scan"] = true, w["current"] = width, w["points"] = 2, w["flag"] = 0;
        w["from"] = Text(width), w["to"] = Text(scanTo), w["value"] = Text(width), w["text"] = "um";
        s["globalVariables"].push_back(w);
    }
    return d;
}

enum class TEngine { FDTD, BPM, Hybrid };

const char* Name(TEngine e) { return e == TEngine::FDTD ? "3D FDTD" : e == TEngine::BPM ? "3D BPM" : "3D hybrid"; }

// The step device run by `engine`, offered the cross-sections `sections`
// (made by CrossSection) in that order; port k is `portWidths[k]` wide.
json StepProject(TEngine engine, const std::vector<json>& sections, std::vector<double> portWidths = {kNarrow, kWide})
{
    json project = enginerun::LoadExample("examples/fdtd3d/straight_strip/straight_strip.json");
    json& circuit = project["project"]["systems"][0]["circuits"][0];
    circuit["solverSettings"]["globalVariables"] = json::array({Wavelength(1.45)});
    circuit["devices"] = sections;
    json& d = enginerun::FirstConnector(project);
    d["folder"] = "results/step";
    d["variables"] = json::array({{{"name", "L"}, {"value", kLength}, {"expression", Text(kLength)}}});
    d["domain"]["sizeY"] = kWindow, d["domain"]["sizeYExpr"] = Text(kWindow);
    d["domain"]["sizeZ"] = kLength;
    json narrow = d["channels"][0];
    narrow["material"]["indexModel"]["rows"] = json::array({"Polarization,Expression", "Real,3.48", "Imag,0.0"});
    json wide = narrow;
    const auto place = [](json& shape, double left, const std::string& leftExpr, double width) {
        shape["left"] = left, shape["leftExpr"] = leftExpr, shape["width"] = kLength / 2, shape["widthExpr"] = "L/2";
        shape["bottom"] = kWindow / 2 - width / 2, shape["bottomExpr"] = Text(kWindow / 2 - width / 2);
        shape["height"] = width, shape["heightExpr"] = Text(width);
    };
    place(narrow["domain"]["topShape"], 0, "0", kNarrow);
    place(wide["domain"]["topShape"], kLength / 2, "L/2", kWide);
    wide["name"] = "Wide", wide["number"] = 2;
    d["channels"] = json::array({narrow, wide});
    for (int k = 0; k < 2; ++k) {
        json& shape = d["ports"][k]["domain"]["topShape"];
        shape["bottom"] = kWindow / 2 - portWidths[k] / 2, shape["bottomExpr"] = Text(kWindow / 2 - portWidths[k] / 2);
        shape["height"] = portWidths[k], shape["heightExpr"] = Text(portWidths[k]);
    }
    json settings = d["solverSettings"];
    if (engine == TEngine::BPM) {
        json rib = enginerun::LoadExample("examples/bpm3d/straight_rib/straight_rib.json");
        settings = enginerun::SolverSettingsOf(rib);
    } else if (engine == TEngine::Hybrid) {
        json hybrid = enginerun::LoadExample("examples/fdtd3d/hybrid_strip_region/hybrid_strip_region.json");
        settings = enginerun::SolverSettingsOf(hybrid);
        // The region around the step.
        d["reflectRegions"] = enginerun::FirstConnector(hybrid)["reflectRegions"];
        json& region = d["reflectRegions"][0]["domain"];
        region["sizeY"] = kWindow, region["sizeYExpr"] = Text(kWindow);
        region["startZ"] = 1.2, region["startZExpr"] = "1.2", region["sizeZ"] = 0.6, region["sizeZExpr"] = "0.6";
    }
    settings["horizontalMesh"] = Mesh(kLength, kCell);
    settings["verticalMesh"] = Mesh(kWindow, kCell);
    settings["thirdMesh"] = Mesh(kHeight, 0.07);
    settings["globalVariables"] = json::array({Wavelength(1.45)});
    d["solverSettings"] = settings;
    return project;
}

struct TStepRun {
    enginerun::VenqRun run;
    bool written = false;
    double s21 = 0, s12 = 0;  // |S|^2
};

TStepRun RunStep(const json& project)
{
    enginerun::ProjectFolder folder;
    TStepRun r;
    r.run = enginerun::RunVenq(folder.Write(project));
    const fs::path spm = folder.Path() / "results/step/Sim/2.ex.spm";
    r.written = fs::exists(spm);
    if (!r.written) return r;
    const auto rows = enginerun::ReadSParameterRows(spm.string());
    if (rows.size() == 1 && rows[0].size() == 4) r.s21 = std::norm(rows[0][2]), r.s12 = std::norm(rows[0][1]);
    return r;
}

json Strip()
{
    json example = enginerun::LoadExample("examples/fdtd3d/straight_strip/straight_strip.json");
    return example["project"]["systems"][0]["circuits"][0]["devices"][0];
}

}  // namespace

// Two cross-sections in either order and one whose width is scanned over both
// (its wavelength not marked scanned, which once ran to status 0 and wrote
// nothing) give each port its own guide's mode: one S-matrix, whichever way the
// guides are offered, in every 3D engine.
TEST(PortWaveGuides, AWidthStepTakesEachPortsOwnGuideHoweverTheCrossSectionsAreListed)
{
    const json strip = Strip();
    for (const TEngine engine : {TEngine::FDTD, TEngine::BPM, TEngine::Hybrid}) {
        const TStepRun scanned = RunStep(StepProject(engine, {CrossSection(strip, 0, kNarrow, kWide)}));
        ASSERT_EQ(scanned.run.status, 0) << Name(engine) << "\n" << scanned.run.output;
        ASSERT_TRUE(scanned.written) << Name(engine) << ": the width-scanned cross-section wrote no S-parameters\n"
                                     << scanned.run.output;
        EXPECT_GT(scanned.s21, 0.5) << Name(engine);
        EXPECT_LE(scanned.s21, 1.0) << Name(engine);
        for (const bool wideFirst : {false, true}) {
            const json narrow = CrossSection(strip, wideFirst ? 1 : 0, kNarrow);
            const json wide = CrossSection(strip, wideFirst ? 0 : 1, kWide);
            const TStepRun two = RunStep(
                StepProject(engine, wideFirst ? std::vector<json>{wide, narrow} : std::vector<json>{narrow, wide}));
            const std::string what = std::string(Name(engine)) + (wideFirst ? ", 0.9 um listed first" : "");
            ASSERT_EQ(two.run.status, 0) << what << "\n" << two.run.output;
            ASSERT_TRUE(two.written) << what;
            EXPECT_NEAR(two.s21, scanned.s21, 1e-3) << what;
            EXPECT_NEAR(two.s12, scanned.s12, 1e-3) << what;
        }
    }
}

// A port whose width no offered cross-section has is refused, naming the port,
// its side and width and the cross-sections with theirs; nothing is written.
TEST(PortWaveGuides, APortWiderThanEveryCrossSectionIsRefusedWithTheWidths)
{
    const json strip = Strip();
    for (const TEngine engine : {TEngine::FDTD, TEngine::BPM, TEngine::Hybrid}) {
        const TStepRun r = RunStep(StepProject(engine, {CrossSection(strip, 0, kNarrow)}));
        EXPECT_EQ(r.run.status, 3) << Name(engine) << "\n" << r.run.output;
        EXPECT_FALSE(r.written) << Name(engine);
        for (const char* part : {"port 2 (side 1) is 0.9 um wide", "0 \"Waveguide Channel 450\" (0.45 um wide)"})
            EXPECT_NE(r.run.output.find(part), std::string::npos) << Name(engine) << ": " << part << "\n"
                                                                  << r.run.output;
    }
}

// A port's shape names its waveguide by its layer, numbered from 0; a number
// the device does not have is refused with the port and side the project file
// gives (port 1 on side 0), not the engine's own side numbering.
TEST(PortWaveGuides, ALayerNamingNoWaveguideIsRefusedInTheProjectsNumbering)
{
    const json strip = Strip();
    for (const TEngine engine : {TEngine::FDTD, TEngine::BPM, TEngine::Hybrid}) {
        json project = StepProject(engine, {CrossSection(strip, 0, kNarrow), CrossSection(strip, 1, kWide)});
        enginerun::FirstConnector(project)["ports"][0]["domain"]["topShape"]["layer"] = 2;
        const TStepRun r = RunStep(project);
        EXPECT_EQ(r.run.status, 3) << Name(engine) << "\n" << r.run.output;
        EXPECT_FALSE(r.written) << Name(engine);
        EXPECT_NE(r.run.output.find("port 1 (side 0) names waveguide 2 (the layer of its shape), but the device has 2 "
                                    "waveguide(s), numbered from 0"),
                  std::string::npos)
            << Name(engine) << "\n"
            << r.run.output;
    }
}

// A cross-section that a port takes beyond the first must be of the first
// one's layer stack: the device's material is the first one's, so a port mode
// of other layers is no mode of the device, and the S-matrix would be wrong
// with no word said. The 0.9 um guide of each case differs from the 0.45 um
// one in one vertical layer, through its core or beside it; the device is
// refused, naming it, the port, both cross-sections and the layer with its
// two values, and writes nothing. (That the same stack in either order runs
// is the first test's.)
TEST(PortWaveGuides, ACrossSectionOfAnotherLayerStackIsRefusedNamingTheLayer)
{
    const json strip = Strip();
    struct TCase {
        const char* what;
        void (*change)(json& crossSection);
        const char* layer;  // what the message says of the layer
    };
    const TCase cases[] = {
        {"a thicker core",
         [](json& d) {
             json& core = d["channels"][0]["domain"]["crossShape"];
             core["height"] = 0.3, core["heightExpr"] = "0.3";
         },
         "through the core, layer 2 from the bottom (index 3.48) lies from 0.66 to 0.88 um (0.22 um thick) in "
         "\"Waveguide Channel 450\" but from 0.66 to 0.96 um (0.3 um thick) in \"Waveguide Channel 900\""},
        {"a core of another index",
         [](json& d) {
             d["channels"][0]["material"]["indexModel"]["rows"] =
                 json::array({"Polarization,Expression", "Real,3.2", "Imag,0.0"});
         },
         "through the core, layer 2 from the bottom, from 0.66 to 0.88 um, has index 3.48 in \"Waveguide Channel "
         "450\" but 3.2 in \"Waveguide Channel 900\""},
        {"a core set higher",
         [](json& d) {
             json& core = d["channels"][0]["domain"]["crossShape"];
             core["bottom"] = 0.7, core["bottomExpr"] = "0.7";
         },
         "through the core, layer 1 from the bottom (index 1.444) lies from 0 to 0.66 um (0.66 um thick) in "
         "\"Waveguide Channel 450\" but from 0 to 0.7 um (0.7 um thick) in \"Waveguide Channel 900\""},
        {"a cladding of another index",
         [](json& d) {
             d["materialDomains"][0]["material"]["indexModel"]["rows"] =
                 json::array({"Polarization,Expression", "Real,1.5", "Imag,0.0"});
         },
         "through the core, layer 1 from the bottom, from 0 to 0.66 um, has index 1.444 in \"Waveguide Channel 450\" "
         "but 1.5 in \"Waveguide Channel 900\""},
        {"a rib where the first is a strip (a slab of silicon across the window)",
         [](json& d) {
             json slab = d["channels"][0];
             json& shape = slab["domain"]["crossShape"];
             shape["left"] = 0, shape["leftExpr"] = "0", shape["width"] = kWindow, shape["widthExpr"] = Text(kWindow);
             shape["height"] = 0.09, shape["heightExpr"] = "0.09";
             d["materialDomains"].push_back(slab);
         },
         "beside the core, layer 1 from the bottom (index 1.444) lies from 0 to 1.54 um (1.54 um thick) in "
         "\"Waveguide Channel 450\" but from 0 to 0.66 um (0.66 um thick) in \"Waveguide Channel 900\""},
    };
    for (const TEngine engine : {TEngine::FDTD, TEngine::BPM, TEngine::Hybrid})
        for (const TCase& c : cases) {
            json wide = CrossSection(strip, 1, kWide);
            c.change(wide);
            const TStepRun r = RunStep(StepProject(engine, {CrossSection(strip, 0, kNarrow), wide}));
            const std::string what = std::string(Name(engine)) + ", " + c.what;
            EXPECT_EQ(r.run.status, 3) << what << "\n" << r.run.output;
            EXPECT_FALSE(r.written) << what;
            for (const char* part :
                 {"port 2 (side 1) takes its mode from waveguide 1 \"Waveguide Channel 900\", which is not of the "
                  "layer stack of waveguide 0 \"Waveguide Channel 450\"",
                  c.layer})
                EXPECT_NE(r.run.output.find(part), std::string::npos) << what << ": " << part << "\n" << r.run.output;
        }
}
