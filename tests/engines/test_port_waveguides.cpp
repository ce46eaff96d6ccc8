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
#include <cstdlib>
#include <fstream>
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
json CrossSection(const json& strip, int index, double width, double scanTo = 0, double cell = kCell)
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
    s["horizontalMesh"] = Mesh(kWindow, cell);
    s["verticalMesh"] = Mesh(kHeight, cell * 0.07 / kCell);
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
json StepProject(TEngine engine, const std::vector<json>& sections, std::vector<double> portWidths = {kNarrow, kWide},
                 double cell = kCell)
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
    settings["horizontalMesh"] = Mesh(kLength, cell);
    settings["verticalMesh"] = Mesh(kWindow, cell);
    settings["thirdMesh"] = Mesh(kHeight, cell * 0.07 / kCell);
    settings["globalVariables"] = json::array({Wavelength(1.45)});
    d["solverSettings"] = settings;
    return project;
}

struct TStepRun {
    enginerun::VenqRun run;
    bool written = false;
    double s21 = 0, s12 = 0;  // |S|^2
};

// Sets the polarisation (1 X, 2 Y) and the vector kind of the circuit, its
// cross-sections and the step device; a full-vector device reads the
// full-vector mode files the cross-sections write.
void SetPolarisation(json& project, int polarisation, bool vector)
{
    json& circuit = project["project"]["systems"][0]["circuits"][0];
    std::vector<json*> settings{&circuit["solverSettings"], &enginerun::SolverSettingsOf(project)};
    for (json& d : circuit["devices"]) settings.push_back(&d["solverSettings"]);
    for (json* s : settings) (*s)["polarization"] = polarisation, (*s)["vector"] = vector;
    if (vector) enginerun::SolverSettingsOf(project)["option52"] = 1;
}

// The modes' power overlap Re(c12 c21) / (P1 P2) of the two cross-sections'
// full-vector modes (c12 = 1/2 sum E1 x H2 . z over the cells), read from the
// waveguide engine's files: what an abrupt step passes when it reflects little.
struct TFullMode {
    std::vector<double> ex, ey, hx, hy, area;
};

std::vector<double> NumbersAfterHeader(const fs::path& file, int& c1, int& c2)
{
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line) && line.rfind("Wavelength", 0) != 0) {}
    int cells = 0, values = 0;
    in >> c1 >> c2 >> cells >> values;
    std::vector<double> numbers;
    for (double v; in >> v;) numbers.push_back(v);
    return numbers;
}

TFullMode ReadFullMode(const fs::path& base)
{
    TFullMode m;
    int c1 = 0, c2 = 0;
    const std::vector<double> e = NumbersAfterHeader(base.string() + ".efd", c1, c2);
    const std::vector<double> h = NumbersAfterHeader(base.string() + ".hfd", c1, c2);
    const std::size_t grid = std::size_t(c1 + c2), cells = std::size_t((c1 - 1) * (c2 - 1));
    if (e.size() < grid + 2 * cells || h.size() < grid + 2 * cells) return m;
    // Rows are (ix, iy) at iy + (c1 - 1) ix: the first axis's lines come first.
    for (int ix = 0; ix + 1 < c2; ++ix)
        for (int iy = 0; iy + 1 < c1; ++iy)
            m.area.push_back((e[std::size_t(c1 + ix + 1)] - e[std::size_t(c1 + ix)]) *
                             (e[std::size_t(iy + 1)] - e[std::size_t(iy)]));
    for (std::size_t c = 0; c < cells; ++c) {
        m.ex.push_back(e[grid + 2 * c]), m.ey.push_back(e[grid + 2 * c + 1]);
        m.hx.push_back(h[grid + 2 * c]), m.hy.push_back(h[grid + 2 * c + 1]);
    }
    return m;
}

double Reaction(const TFullMode& e, const TFullMode& h)
{
    double sum = 0;
    for (std::size_t c = 0; c < e.area.size(); ++c) sum += 0.5 * e.area[c] * (e.ex[c] * h.hy[c] - e.ey[c] * h.hx[c]);
    return sum;
}

double ModesPowerOverlap(const fs::path& narrow, const fs::path& wide)
{
    const TFullMode a = ReadFullMode(narrow), b = ReadFullMode(wide);
    if (a.area.empty() || a.area.size() != b.area.size()) return 0;
    return Reaction(a, b) * Reaction(b, a) / (Reaction(a, a) * Reaction(b, b));
}

TStepRun RunStep(const json& project, const std::string& spmName = "2.ex.spm", double* overlap = nullptr)
{
    enginerun::ProjectFolder folder;
    TStepRun r;
    r.run = enginerun::RunVenq(folder.Write(project));
    if (overlap != nullptr)
        *overlap =
            ModesPowerOverlap(folder.Path() / "results/xs0/Sim/1.ey.f", folder.Path() / "results/xs1/Sim/1.ey.f");
    const fs::path spm = folder.Path() / ("results/step/Sim/" + spmName);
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

// Across the abrupt step each full-vector engine passes what the two guides'
// modes overlap, every port reading its own guide's mode: the power overlap of
// the waveguide engine's own mode files (0.906 for Y on 37.5 nm cells; the 3D
// FDTD gives 0.912, the hybrid 0.902, the 3D BPM 0.894). The 3D BPM made the
// wide mode's partner H with the launched mode's index and gave 0.826 (0.40 dB
// below the overlap).
TEST(PortWaveGuides, AFullVectorStepPassesTheModesOverlapInEveryEngine)
{
    constexpr double kFine = kCell / 2;
    const json strip = Strip();
    std::vector<double> powers;
    for (const TEngine engine : {TEngine::FDTD, TEngine::BPM, TEngine::Hybrid}) {
        json project =
            StepProject(engine, {CrossSection(strip, 0, kNarrow, 0, kFine), CrossSection(strip, 1, kWide, 0, kFine)},
                        {kNarrow, kWide}, kFine);
        SetPolarisation(project, 2, true);
        double overlap = 0;
        const TStepRun r = RunStep(project, "2.ey.spm", &overlap);
        ASSERT_EQ(r.run.status, 0) << Name(engine) << "\n" << r.run.output;
        ASSERT_TRUE(r.written) << Name(engine);
        ASSERT_GT(overlap, 0.8) << Name(engine) << ": the modes' files were not read";
        std::printf("%s: |S21|^2 %.4f, |S12|^2 %.4f, modes' overlap %.4f\n", Name(engine), r.s21, r.s12, overlap);
        EXPECT_LE(r.s21, 1.0) << Name(engine);
        EXPECT_EQ(r.run.output.find("are not reciprocal"), std::string::npos) << Name(engine);
        EXPECT_LT(std::fabs(10 * std::log10(r.s21 / overlap)), 0.1) << Name(engine);
        for (const double other : powers) EXPECT_LT(std::fabs(10 * std::log10(r.s21 / other)), 0.1) << Name(engine);
        powers.push_back(r.s21);
    }
}

// The semi-vector 3D BPM carries its one component across a change of guide as
// if both guides had one impedance: it says so with the size of the error, and
// it writes no row in which a mode leaves with more power than it brought (X on
// 37.5 nm cells wrote |S21|^2 1.065).
TEST(PortWaveGuides, TheSemiVectorBpmWarnsAtAChangeOfGuideAndNeverPassesMorePowerThanItGets)
{
    const json strip = Strip();
    for (const double cell : {kCell, kCell / 2}) {
        const TStepRun r =
            RunStep(StepProject(TEngine::BPM,
                                {CrossSection(strip, 0, kNarrow, 0, cell), CrossSection(strip, 1, kWide, 0, cell)},
                                {kNarrow, kWide}, cell));
        const std::string what = "cells " + Text(cell) + " um\n" + r.run.output;
        EXPECT_NE(r.run.output.find("as if both guides had one impedance, so |S|^2 between them may be off by about"),
                  std::string::npos)
            << what;
        if (r.written) {
            EXPECT_EQ(r.run.status, 0) << what;
            EXPECT_LE(r.s21, 1.001) << what;
        } else {
            EXPECT_EQ(r.run.status, 3) << what;
            EXPECT_NE(r.run.output.find("more than a passive device can pass"), std::string::npos) << what;
        }
    }
}

// The semi-vector 3D FDTD and 3D hybrid are not reciprocal across the change of
// guide (their model leaves out the coupling of the other field components at
// the guide's walls): each run says so with the largest |S_ij - S_ji| it wrote.
TEST(PortWaveGuides, TheSemiVectorFdtdAndHybridTellHowFarFromReciprocalTheyAre)
{
    const json strip = Strip();
    for (const TEngine engine : {TEngine::FDTD, TEngine::Hybrid}) {
        const TStepRun r =
            RunStep(StepProject(engine, {CrossSection(strip, 0, kNarrow), CrossSection(strip, 1, kWide)}));
        ASSERT_EQ(r.run.status, 0) << Name(engine) << "\n" << r.run.output;
        ASSERT_TRUE(r.written) << Name(engine);
        const std::string said =
            "the semi-vector " + std::string(Name(engine)) + " run's S-parameters are not reciprocal: |S21 - S12| is ";
        const std::size_t at = r.run.output.find(said);
        ASSERT_NE(at, std::string::npos) << Name(engine) << "\n" << r.run.output;
        const double figure = std::atof(r.run.output.c_str() + at + said.size());
        std::printf("%s: |S21|^2 %.4f, |S12|^2 %.4f, said %g\n", Name(engine), r.s21, r.s12, figure);
        EXPECT_GT(figure, 1e-3) << Name(engine);
        EXPECT_LT(figure, 0.1) << Name(engine);
    }
}

// The guide-change warning weighs each output by the power it takes: a straight
// strip with two modes per port, whose march couples none of them, does not
// warn (it warned of 11 %, its first mode's index against its second's). A
// polarisation refused for passing more power than it got leaves the other's
// S-parameters written (both asked for on 37.5 nm cells: X refused at 1.065, Y
// 0.844 was deleted with it).
TEST(PortWaveGuides, TheSemiVectorBpmWarnsOnlyOfAChangeOfGuideAndARefusalKeepsTheOtherPolarisation)
{
    const json strip = Strip();
    json straight =
        StepProject(TEngine::BPM, {CrossSection(strip, 0, kWide), CrossSection(strip, 1, kWide)}, {kWide, kWide});
    json& circuit = straight["project"]["systems"][0]["circuits"][0];
    for (json& d : circuit["devices"]) d["solverSettings"]["mode"] = 2;
    for (json& port : enginerun::FirstConnector(straight)["ports"]) port["modes"] = 2;
    // Its first half as wide as its second.
    json& first = enginerun::FirstConnector(straight)["channels"][0]["domain"]["topShape"];
    first["bottom"] = kWindow / 2 - kWide / 2, first["bottomExpr"] = Text(kWindow / 2 - kWide / 2);
    first["height"] = kWide, first["heightExpr"] = Text(kWide);
    const TStepRun uniform = RunStep(straight);
    ASSERT_EQ(uniform.run.status, 0) << uniform.run.output;
    EXPECT_EQ(uniform.run.output.find("as if both guides had one impedance"), std::string::npos) << uniform.run.output;

    constexpr double kFine = kCell / 2;
    json both =
        StepProject(TEngine::BPM, {CrossSection(strip, 0, kNarrow, 0, kFine), CrossSection(strip, 1, kWide, 0, kFine)},
                    {kNarrow, kWide}, kFine);
    SetPolarisation(both, 3, false);
    const TStepRun y = RunStep(both, "2.ey.spm");
    ASSERT_NE(y.run.output.find("more than a passive device can pass"), std::string::npos) << y.run.output;
    EXPECT_TRUE(y.written) << y.run.output;
    EXPECT_GT(y.s21, 0.5) << y.run.output;
    EXPECT_LE(y.s21, 1.001) << y.run.output;
}

// A cross-section whose own run fails (here a mesh of one line) makes no mode
// files: the device is refused, naming it, rather than run with a mode of
// zeros on its ports (the 3D BPM wrote and listed S-parameters so).
TEST(PortWaveGuides, ADeviceWhoseCrossSectionMadeNoModesIsRefused)
{
    const json strip = Strip();
    for (const TEngine engine : {TEngine::FDTD, TEngine::BPM, TEngine::Hybrid}) {
        json wide = CrossSection(strip, 1, kWide);
        wide["solverSettings"]["horizontalMesh"]["sections"][0]["points"] = 1;
        const TStepRun r = RunStep(StepProject(engine, {CrossSection(strip, 0, kNarrow), wide}));
        EXPECT_EQ(r.run.status, 3) << Name(engine) << "\n" << r.run.output;
        EXPECT_FALSE(r.written) << Name(engine);
        EXPECT_NE(r.run.output.find("its cross-section \"Waveguide Channel 900\" made no mode files"),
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
