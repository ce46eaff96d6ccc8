// Every engine that writes S-parameters, run by the host program on small
// lossless two-ports (a straight guide; a step between two guides; a short
// grating where the engine reflects): no file may show more power leaving
// than was sent in, sum |S|^2 <= 1 + 1e-3 over every column and row, and each
// must be reciprocal, |S21 - S12| <= 1e-3.
//
// An engine that launches from both ports writes a measured S12. A one-way
// engine (the BPMs and the bends without reflection) copies S21 into S12; its
// row then also runs the same device turned round, so that port 2 is the
// launched one, and requires that run's S21 to equal the first one's.
//
// A row is one line of the table at the end: a name, the small project, and
// for a one-way engine the device turned round.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/engines/EngineRunSupport.h"
#include "tests/engines/InstrumentedBuild.h"
#include "tests/engines/SParameterBounds.h"
#include "tests/engines/bpm2d/BpmProjects.h"

namespace {

namespace fs = std::filesystem;
using enginerun::json;

// ---- projects ---------------------------------------------------------------------

json& Device(json& project) { return enginerun::FirstConnector(project); }
json& Settings(json& project) { return enginerun::SolverSettingsOf(project); }
using enginerun::LongerPorts;

// An example with its first connector swept over 1.50 .. 1.60 um in `points` samples.
json Example(const std::string& path, int points = 3)
{
    json project = enginerun::LoadExample(path);
    if (points == 1)
        enginerun::SetWavelengths(project, 1.55, 1.55, 1);
    else
        enginerun::SetWavelengths(project, 1.5, 1.6, points);
    return project;
}

// A scan of `points` wavelengths over +-6 % of `centre`: a pulse run's rows
// far from its centre wavelength, where the pulse's spectrum is weaker and the
// source's centre mode is not the mode of the wavelength.
json Scan(json project, double centre, int points)
{
    enginerun::SetWavelengths(project, 0.94 * centre, 1.06 * centre, points);
    return project;
}

// The 2D grating examples with their first `gaps` gaps only (the rest of the
// guide plain core, the reflective region as it was).
json ShorterGrating(json project, std::size_t gaps)
{
    json& domains = Device(project)["materialDomains"];
    domains.erase(domains.begin() + static_cast<std::ptrdiff_t>(std::min(gaps, domains.size())), domains.end());
    return project;
}

// Sets a device variable (bend widths, lengths and offsets).
json Vary(json project, const std::string& name, double value)
{
    for (auto& variable : Device(project)["variables"])
        if (variable["name"] == name) {
            variable["value"] = value;
            variable["expression"] = std::to_string(value);
        }
    return project;
}
json Swap(json project, const std::string& a, const std::string& b)
{
    double va = 0, vb = 0;
    for (auto& variable : Device(project)["variables"]) {
        if (variable["name"] == a) va = variable["value"];
        if (variable["name"] == b) vb = variable["value"];
    }
    return Vary(Vary(project, a, vb), b, va);
}

json Solver(json project, const std::string& key, const json& value)
{
    Settings(project)[key] = value;
    return project;
}

// The transverse extent (bottom, height) of a top-view rectangle.
void SetExtent(json& shape, double bottom, double height)
{
    shape["bottom"] = bottom;
    shape["bottomExpr"] = std::to_string(bottom);
    shape["height"] = height;
    shape["heightExpr"] = std::to_string(height);
}

// The second core and port 2 made `height` wide about the same centre line:
// a step between two guides at the middle of the device (the examples'
// straight guides are two cores, one per half).
json Step(json project, double height)
{
    json& device = Device(project);
    json& core = device["channels"][1]["domain"]["topShape"];
    const double centre = core["bottom"].get<double>() + 0.5 * core["height"].get<double>();
    SetExtent(core, centre - 0.5 * height, height);
    SetExtent(device["ports"][1]["domain"]["topShape"], centre - 0.5 * height, height);
    return project;
}

// The two-core device made `length` long and `height` wide on the same cell
// size, its cores and ports kept in the middle, and the run long enough for
// the pulse to cross it.
json Enlarge(json project, double length, double height)
{
    json& device = Device(project);
    json& settings = Settings(project);
    const auto resize = [](json& domain, const char* key, double size) {
        domain[key] = size;
        domain[std::string(key) + "Expr"] = std::to_string(size);
    };
    const auto remesh = [](json& section, double size) {
        const double cell = section["length"].get<double>() / (section["points"].get<int>() - 1);
        section["length"] = size;
        section["points"] = static_cast<int>(std::lround(size / cell)) + 1;
    };
    const double shift = 0.5 * (height - device["domain"]["sizeY"].get<double>());
    resize(device["domain"], "sizeZ", length);
    resize(device["domain"], "sizeY", height);
    remesh(settings["horizontalMesh"]["sections"][0], length);
    remesh(settings["verticalMesh"]["sections"][0], height);
    json& in = device["channels"][0]["domain"]["topShape"];
    json& out = device["channels"][1]["domain"]["topShape"];
    resize(in, "width", length / 2);
    resize(out, "left", length / 2);
    resize(out, "width", length / 2);
    resize(device["ports"][1]["domain"]["topShape"], "left", length);
    for (json* shape :
         {&in, &out, &device["ports"][0]["domain"]["topShape"], &device["ports"][1]["domain"]["topShape"]})
        resize(*shape, "bottom", (*shape)["bottom"].get<double>() + shift);
    for (json& parameter : settings["parameters"])
        if (parameter["name"] == "Propagation Distance")
            parameter["value"] = std::to_string(std::stod(parameter["value"].get<std::string>()) + 3 * length);
    return project;
}

// The same two-core device seen from its other end: the cores' and the ports'
// cross-sections exchanged.
json TurnRound(json project)
{
    json& device = Device(project);
    const auto exchange = [](json& a, json& b) {
        json& sa = a["domain"]["topShape"];
        json& sb = b["domain"]["topShape"];
        for (const char* key : {"bottom", "bottomExpr", "height", "heightExpr"}) std::swap(sa[key], sb[key]);
    };
    exchange(device["channels"][0], device["channels"][1]);
    exchange(device["ports"][0], device["ports"][1]);
    return project;
}

// 2D BPM: a slab guide (1.6 in 1.45 at 1.55 um) 40 um long, made of sections
// of equal length with the given widths in turn.
json BpmGuide(const std::vector<double>& widths)
{
    bpmprojects::Settings s;
    s.yLength = 16;
    s.yPoints = 321;
    s.zPoints = 201;
    // Pade (4, 4): with (1, 1) the step's two launches, each expanding the
    // one-way operator about its own mode index (1.540 and 1.575), differ by
    // 1.04e-3 in S21; with (2, 2) or (4, 4) by 3.6e-4, the phase error of the
    // 0.2 um steps (9e-5 on 0.1 um steps).
    s.pade = 4;
    const double L = 40;
    return bpmprojects::ProjectWith(bpmprojects::SectionedDevice(L, widths, 1.6, 1.45, 8), s, L);
}
json BpmStep(double w1, double w2) { return BpmGuide({w1, w2}); }
// A staircase taper from w1 to w2 in 20 steps.
json BpmTaper(double w1, double w2)
{
    std::vector<double> widths;
    for (int k = 0; k < 21; ++k) widths.push_back(w1 + (w2 - w1) * k / 20.0);
    return BpmGuide(widths);
}

// The project's device run with the solver settings of another example's
// device (the 3D strip examples share their grid), the propagation mesh
// stretched to the device's length on the same cell.
json SolvedAs(json project, const std::string& example)
{
    json other = Example(example);
    json& device = Device(project);
    device["solverSettings"] = Settings(other);
    json& section = device["solverSettings"]["horizontalMesh"]["sections"][0];
    const double cell = section["length"].get<double>() / (section["points"].get<int>() - 1);
    const double length = device["domain"]["sizeZ"].get<double>();
    section["length"] = length;
    section["points"] = static_cast<int>(std::lround(length / cell)) + 1;
    return project;
}

// The 3D strip example with the second half of its core shifted sideways by
// `offset` and port 2 centred on it: a junction between two guides, each port
// in its own guide.
json OffsetStrip(json project, double offset)
{
    json& device = Device(project);
    json second = device["channels"][0];
    json& first = device["channels"][0]["domain"]["topShape"];
    const double half = 0.5 * first["width"].get<double>();
    first["width"] = half, first["widthExpr"] = std::to_string(half);
    json& shape = second["domain"]["topShape"];
    shape["name"] = "StripShifted";
    shape["left"] = half, shape["leftExpr"] = std::to_string(half);
    shape["width"] = half, shape["widthExpr"] = std::to_string(half);
    const double bottom = shape["bottom"].get<double>() + offset;
    shape["bottom"] = bottom, shape["bottomExpr"] = std::to_string(bottom);
    second["name"] = "Shifted", second["number"] = 2;
    device["channels"].push_back(second);
    json& port = device["ports"][1]["domain"]["topShape"];
    port["bottom"] = bottom, port["bottomExpr"] = std::to_string(bottom);
    return project;
}

// The device's propagation mesh on cells of `cell` um.
json PropagationCells(json project, double cell)
{
    json& section = Settings(project)["horizontalMesh"]["sections"][0];
    section["points"] = static_cast<int>(std::lround(section["length"].get<double>() / cell)) + 1;
    return project;
}

// The 3D strip example as a step in width: its second half and port 2 `width` wide
// about the same centre line, port 2's modes from a cross-section of that width
// listed beside the strip's (a port takes the cross-section of its own width).
json WidthStep(json project, double width)
{
    project = Step(OffsetStrip(std::move(project), 0.0), width);
    json& devices = project["project"]["systems"][0]["circuits"][0]["devices"];
    json wide = devices[0];
    wide["id"] = "D-wg-wide", wide["name"] = "SiliconStripWide";
    wide["folder"] = wide["folder"].get<std::string>() + "Wide";
    for (json& variable : wide["variables"])
        if (variable["name"] == "w") variable["value"] = width, variable["expression"] = std::to_string(width);
    devices.push_back(wide);
    return project;
}

// The device with its reflective region stretched over its whole length (a window
// from port to port, no march between), or with no region at all (the march alone).
json OneRegionOverAll(json project)
{
    json& device = Device(project);
    json& domain = device["reflectRegions"][0]["domain"];
    const double length = device["domain"]["sizeZ"].get<double>();
    domain["startZ"] = 0.0, domain["startZExpr"] = "0";
    domain["sizeZ"] = length, domain["sizeZExpr"] = std::to_string(length);
    return project;
}
json NoRegion(json project)
{
    Device(project)["reflectRegions"] = json::array();
    return project;
}

// The device run full-vector in both polarisations (the waveguide's modes
// full-vector too).
json FullVector(json project)
{
    json& circuit = *enginerun::FindObject(project, "CircuitSolver");
    circuit["vector"] = 1;
    circuit["polarization"] = 3;
    Settings(project)["vector"] = 1;
    Settings(project)["option52"] = 1;
    return project;
}

// A 2D row in the Y polarisation alone.
json YPolarised(json project)
{
    (*enginerun::FindObject(project, "CircuitSolver"))["polarization"] = 2;
    Settings(project)["polarization"] = 2;
    return project;
}

// A 3D FDTD row run full-vector. An instrumented build launches X alone: the Y
// launch runs the same loops again and took half of this program's time there.
json FullVectorFdtd(json project)
{
    project = FullVector(project);
    if (enginerun::kInstrumented) (*enginerun::FindObject(project, "CircuitSolver"))["polarization"] = 1;
    return project;
}

// The same full-vector run with the ports' one-component (semi-vector) mode files, from
// which the run builds the full-vector modes it launches and projects with.
json OneComponentFiles(json project)
{
    Settings(project)["option52"] = 0;
    return project;
}

// The 3D BPM's rib example with its second half `offset` aside and `width` wide,
// full-vector (with one-component or full-vector mode files), and turned round (not
// the mirror image of the device across the guide, as it would be with one width:
// that would give S21 turned round = S21 whatever the march).
json Bpm3DOffsetRib(double offset, double width, bool oneComponent, bool turned)
{
    json project = OffsetStrip(Example("examples/bpm3d/straight_rib/straight_rib.json", 1), offset);
    json& device = Device(project);
    // The second half's rib narrowed; port 2 keeps the width of the one cross-section
    // (2.8 um), so it reads the wide rib's mode off the narrow one: a field that is no
    // mode of the guide it meets.
    json& shape = device["channels"][1]["domain"]["topShape"];
    const double centre = shape["bottom"].get<double>() + 0.5 * shape["height"].get<double>();
    SetExtent(shape, centre - 0.5 * width, width);
    project = FullVector(project);
    if (oneComponent) project = OneComponentFiles(project);
    return turned ? TurnRound(project) : project;
}

// The 3D hybrid's facet example (a silicon strip ending in oxide, port 2 in the oxide)
// with no region, run by the 3D BPM full-vector on one-component mode files with 6
// absorbing cells on each side, where the beam spreading in the oxide reaches them;
// turned round, the strip begins where the oxide ends. The 3D BPM takes the strip's
// index columns from a channel waveguide (its waveguide device is named after the
// family).
json Bpm3DFacet(bool fullVector, bool turned)
{
    json project = NoRegion(Example("examples/fdtd3d/hybrid_strip_facet/hybrid_strip_facet.json"));
    json bpm = Example("examples/bpm3d/straight_rib/straight_rib.json");
    json& device = Device(project);
    json settings = Settings(bpm);
    for (const char* key : {"horizontalMesh", "verticalMesh", "thirdMesh", "globalVariables"})
        settings[key] = device["solverSettings"][key];
    for (json& parameter : settings["parameters"])
        if (parameter["name"].get<std::string>().rfind("BPM-PML", 0) == 0) parameter["value"] = "6";
    for (const char* key : {"yzPlanes", "xzPlanes", "xyPlanes", "displayPlane"}) settings.erase(key);
    device["solverSettings"] = settings;
    project["project"]["systems"][0]["circuits"][0]["devices"][0]["name"] = "Waveguide Channel";
    if (turned) {
        json& strip = device["channels"][0]["domain"]["topShape"];
        const double left = device["domain"]["sizeZ"].get<double>() - strip["width"].get<double>();
        strip["left"] = left, strip["leftExpr"] = std::to_string(left);
    }
    return fullVector ? OneComponentFiles(FullVector(project)) : project;
}

// ---- the check -------------------------------------------------------------------

struct TwoPort {
    const char* name;
    std::function<json()> project;
    // For a one-way engine: the same device with its ports exchanged.
    std::function<json()> turnedRound = nullptr;
    // The least power the launched mode must carry out of the device (so that
    // a run that sends nothing cannot pass); lower where the device radiates
    // (a sharp bend, a guide ending in a facet).
    double leastPower = 0.5;
    // Checks only the result files whose name holds this text (one
    // polarisation of a full-vector run); all of them when null.
    const char* only = nullptr;
    // Why an instrumented build skips the row: another test there makes the
    // very run, or runs the same loops on another device. Under a sanitizer a
    // run is checked for the loops it takes, and these took minutes each there.
    const char* skippedWhenInstrumented = nullptr;
};

void PrintTo(const TwoPort& row, std::ostream* out) { *out << row.name; }

struct DeviceRun {
    enginerun::ProjectFolder folder;
    enginerun::VenqRun venq;
    std::vector<std::string> files;
};

// Runs the project through venq; the S-parameter files of its device (those
// whose name holds `only`, when given).
void RunDevice(const json& project, DeviceRun& run, const char* only)
{
    const std::string path = run.folder.Write(project);
    run.venq = enginerun::RunVenq(path);
    json written = run.folder.Read();
    const std::string device = Device(written)["id"];
    for (const std::string& file : enginerun::ResultFiles(written, device, run.folder.Path())) {
        const fs::path full = fs::path(file).is_absolute() ? fs::path(file) : run.folder.Path() / file;
        if (full.extension() != ".spm") continue;
        if (only != nullptr && full.filename().string().find(only) == std::string::npos) continue;
        run.files.push_back(full.string());
    }
}

class SParameterConservation : public testing::TestWithParam<TwoPort> {};

TEST_P(SParameterConservation, PassiveAndReciprocal)
{
    const TwoPort& row = GetParam();
    if (enginerun::kInstrumented && row.skippedWhenInstrumented != nullptr)
        GTEST_SKIP() << "instrumented build: " << row.skippedWhenInstrumented;
    DeviceRun run;
    RunDevice(row.project(), run, row.only);
    ASSERT_EQ(run.venq.status, 0) << run.venq.output;
    ASSERT_FALSE(run.files.empty()) << run.venq.output;
    std::vector<sbounds::Sample> first;
    for (const std::string& file : run.files) {
        std::string error;
        const auto samples = sbounds::ReadSamples(file, error);
        ASSERT_FALSE(samples.empty()) << error;
        ASSERT_EQ(samples[0].n, 2) << file;
        const sbounds::Figures f = sbounds::Measure(samples);
        const std::string name = fs::path(file).filename().string();
        std::printf("%s %s: %s\n", row.name, name.c_str(), sbounds::Describe(f).c_str());
        EXPECT_LE(f.power, 1 + sbounds::kPowerSlack) << name << ": " << sbounds::Describe(f);
        EXPECT_LE(f.asymmetry, sbounds::kReciprocitySlack) << name << ": " << sbounds::Describe(f);
        // The cross-polarised files of a full-vector run carry no launched power.
        const bool crossPolarised =
            name.find(".ex.y.") != std::string::npos || name.find(".ey.x.") != std::string::npos;
        if (!crossPolarised) {
            EXPECT_GE(f.leastPower, row.leastPower) << name << ": " << sbounds::Describe(f);
        }
        if (first.empty()) first = samples;
    }
    if (!row.turnedRound) return;

    DeviceRun back;
    RunDevice(row.turnedRound(), back, row.only);
    ASSERT_EQ(back.venq.status, 0) << back.venq.output;
    ASSERT_FALSE(back.files.empty()) << back.venq.output;
    std::string error;
    const auto reverse = sbounds::ReadSamples(back.files[0], error);
    ASSERT_EQ(reverse.size(), first.size()) << error;
    double worst = 0;
    for (std::size_t k = 0; k < first.size(); ++k)
        worst = std::max(worst, std::abs(first[k].At(1, 0) - reverse[k].At(1, 0)));
    std::printf("%s: |S21 - S12| launched from port 2 %.2e (|S21| %.5f)\n", row.name, worst,
                std::abs(first[0].At(1, 0)));
    EXPECT_LE(worst, sbounds::kReciprocitySlack) << "S21 " << first[0].At(1, 0) << ", S12 " << reverse[0].At(1, 0);
}

// ---- the table -------------------------------------------------------------------

const char* const kFdtd2D = "examples/fdtd2d/straight/straight.json";
const char* const kHybrid2D = "examples/fdtd2d/hybrid-straight/hybrid-straight.json";
const char* const kCosine = "examples/bend/cosine_sbend/cosine_sbend.json";
const char* const kRibBend90 = "examples/bend/rib_bend90_3d/rib_bend90_3d.json";
const char* const kStrip = "examples/fdtd3d/straight_strip/straight_strip.json";
const char* const kBragg3D = "examples/fdtd3d/hybrid_strip_bragg/hybrid_strip_bragg.json";
const char* const kGap3D = "examples/fdtd3d/hybrid_strip_gap/hybrid_strip_gap.json";
const char* const kFullGap3D = "examples/fdtd3d/hybrid_strip_full/hybrid_strip_full.json";
// The hybrid's grating strip with 2 um less strip before each port than its
// example, the ports 0.55 and 0.4 um from the gaps: the device the 3D FDTD rows
// run (a third of the example's length).
json CompactBragg3D() { return LongerPorts(Example(kBragg3D), -2.0); }

// The cosine S-bend (3.27 in 3.17), 1.5 um wide at port 1 and `w2` at port 2.
json CosineSBend(double w2, bool analytical)
{
    return Solver(Vary(Vary(Example(kCosine), "W2", w2), "L2", 7.0), "analytical", analytical ? 1 : 0);
}
json CosineSBendTurned(double w2, bool analytical)
{
    return Swap(Swap(CosineSBend(w2, analytical), "W1", "W2"), "L1", "L2");
}
// A quarter ellipse of semi-axes 6 and 8 um; turned round, 8 and 6 um.
json RibQuarter() { return Vary(Vary(Vary(Example(kRibBend90, 1), "H", 6.0), "L", 8.0), "L2", 2.0); }
json RibQuarterTurned() { return Swap(Swap(RibQuarter(), "H", "L"), "L1", "L2"); }
// The same run full-vector on propagation steps of 0.1 um (|S21| within 1e-5
// of the 0.05 um steps', in half the time). An instrumented build runs alone
// the polarisation its row checks (1 X, 2 Y): the other march took half the time.
json FullRibQuarter(bool turned, int checkedPolarisation)
{
    json project = FullVector(turned ? RibQuarterTurned() : RibQuarter());
    for (json& parameter : Settings(project)["parameters"])
        if (parameter["name"] == "PropogationStep") parameter["value"] = "0.1";
    if (enginerun::kInstrumented)
        (*enginerun::FindObject(project, "CircuitSolver"))["polarization"] = checkedPolarisation;
    return project;
}

const TwoPort kRows[] = {
    {"FDTD2D_Straight", [] { return Example(kFdtd2D); }},
    // The step radiates 0.8 % of the power: |S21 - S12| 1e-7 (1e-6 in Y) in the
    // 6 x 4 um example window. While the far port read its monitor lines with
    // the slab mode, what is still near the guide at the port planes gave up to
    // 2.2e-3 on any grid (1.3e-4 .. 6e-4 in 24 x 8 um), and with the reaction
    // alone 1.2e-3: the slab mode matches the launch on the grid of the 0.6 and
    // the 1.2 um guide differently, so each entry takes both ports' mismatch.
    {"FDTD2D_Step", [] { return Step(Example(kFdtd2D), 1.2); }},
    {"FDTD2D_Grating", [] { return Example("examples/fdtd2d/grating/grating.json"); }},
    // 41 points over 1.41 .. 1.59 um: |S21 - S12| 2.2e-6 at worst, power 0.44 ..
    // 0.95 (1.3e-4 while the far port read its monitor lines with the slab
    // mode, see the next row). While the pulse's source kept the centre
    // wavelength's mode at every wavelength it was 9e-4 at the ends (2e-5 at
    // the centre), 1.4e-2 on a grating of 20 gaps of index 1.3.
    {"FDTD2D_GratingScan", [] { return Scan(Example("examples/fdtd2d/grating/grating.json"), 1.5, 41); }, nullptr, 0.3,
     nullptr, "its loops (the pulse's source of several modes among them) are those of FDTD2D_Grating"},
    // The grating example with its first 10 gaps only, 41 points over 1.41 .. 1.59
    // um: |S21 - S12| 4.4e-5 at worst (2.5e-5 in Y), power 0.79 .. 0.92. It was
    // 1.3e-3 at 1.55 um (8.5e-4 in a single-wavelength run, 1.1e-3 in Y run to
    // the end) while the far port read its monitor lines with the slab mode,
    // which counted what the gaps radiate and the mode's tails at the 4 um
    // window's absorbing layers differently from the reaction with its own
    // launch; with that reaction 8.3e-4 at the ends while a pulse run stopped
    // with its spectrum still growing a part in 1e3 there.
    {"FDTD2D_ShortGratingScan",
     [] { return Scan(ShorterGrating(Example("examples/fdtd2d/grating/grating.json"), 10), 1.5, 41); }, nullptr, 0.3,
     nullptr, "its loops are those of FDTD2D_Grating"},
    {"Hybrid2D_Straight", [] { return Example(kHybrid2D); }},
    // |S21 - S12| 3.0e-4, power 0.992. In the 6 x 4 um example window 1.2e-3
    // (the step's radiation still near the guide at the ports, as in the FDTD
    // row); before the march took the step's transmission, power 1.021 and
    // 2.8e-2, |S21| / |S12| the ratio n2 / n1 of the two guides' mode indices.
    {"Hybrid2D_Step", [] { return Step(Enlarge(Example(kHybrid2D), 24, 8), 1.2); }},
    {"BPM2D_Straight", [] { return BpmStep(1, 1); }},
    // Turned round 3.6e-4 (|S21| 0.980). It was 2.2e-2, |S21|^2 0.982 one way
    // and 0.940 the other (the exact overlap 0.961 times n2/n1 and n1/n2),
    // before the projection took the norms of the two modes into account.
    {"BPM2D_Step", [] { return BpmStep(1, 2); }, [] { return BpmStep(2, 1); }},
    // Turned round 2.1e-4 (|S21| 0.999); a taper to the higher index passed
    // 1.021 of the power before the projection took the modes' norms.
    {"BPM2D_Taper", [] { return BpmTaper(1, 2); }, [] { return BpmTaper(2, 1); }},
    {"BPM3D_Straight", [] { return Example("examples/bpm3d/straight_rib/straight_rib.json", 1); }},
    // The rib with its second half 0.4 um aside and 2.0 um wide in place of 2.8,
    // full-vector on one-component mode files: |S21 - S12| turned round below 1e-7 in
    // both polarisations (|S21| 0.898 X, 0.895 Y). It was 1.01e-3 (X) and 8.8e-4 (Y)
    // while the E pair was stepped through its H, which read a field that is no mode
    // (the offset launch) differently from the H pair; the E pair now steps with the
    // dual of the H pair's operator, which keeps the reaction of any two fields.
    {"BPM3D_FullOffsetRibX", [] { return Bpm3DOffsetRib(0.4, 2.0, true, false); },
     [] { return Bpm3DOffsetRib(0.4, 2.0, true, true); }, 0.5, ".ex."},
    {"BPM3D_FullOffsetRibY", [] { return Bpm3DOffsetRib(0.4, 2.0, true, false); },
     [] { return Bpm3DOffsetRib(0.4, 2.0, true, true); }, 0.5, ".ey."},
    // The strip's end into oxide, port 2 in the oxide, full-vector with absorbing
    // cells: turned round S21 and S12 agree to the result files' six digits (|S21|^2
    // 0.495 .. 0.546 (X), 0.159 .. 0.180 (Y) at 1.50 .. 1.60 um). They differed by
    // 4.0e-2 .. 5.8e-2 (X) and 3.0e-3 .. 7.0e-3 (Y) while the launch reached into the
    // absorbing cells, which the march weighs with their stretched areas and the
    // ports read with plain ones; with no absorbing cells they agreed then too.
    {"BPM3D_FullFacetX", [] { return Bpm3DFacet(true, false); }, [] { return Bpm3DFacet(true, true); }, 0.4, ".ex."},
    {"BPM3D_FullFacetY", [] { return Bpm3DFacet(true, false); }, [] { return Bpm3DFacet(true, true); }, 0.1, ".ey."},
    {"Bend2D_Numerical", [] { return CosineSBend(1.5, false); }},
    {"Bend2D_Analytical", [] { return CosineSBend(2.5, true); }, [] { return CosineSBendTurned(2.5, true); }},
    {"Bend3D_SBend", [] { return Example("examples/bend/rib_sbend_3d/rib_sbend_3d.json", 1); }},
    // Turned round |S21 - S12| 5.7e-5 (X, 1.55 um). It was 2.7e-3, 2.6e-3 rad of
    // it in the phase, and followed the straight after the arc (a circle of R
    // 6 um: |S21| 0.9961 with 2 um after the arc, 0.9934 with 1 um) while the
    // projection on the far port's mode was power-weighted: that counted part
    // of the radiation still near the guide at the port.
    {"Bend3D_Quarter", [] { return RibQuarter(); }, [] { return RibQuarterTurned(); }},
    // Full-vector, the Y polarisation: |S21 - S12| 2.3e-4, |S21|^2 0.8243 both
    // ways. It was 9.75e-4 (0.821 and 0.823) while the far port's amplitude was
    // an E x H overlap, which counted some of the radiation near the guide (S21
    // moved by 5e-4 with the straight after the arc); it is now the product
    // with the mode's left eigenvector of the H pair's operator.
    {"Bend3D_FullQuarterY", [] { return FullRibQuarter(false, 2); }, [] { return FullRibQuarter(true, 2); }, 0.5,
     ".ey."},
    {"Hybrid2D_Grating", [] { return Example("examples/fdtd2d/hybrid-grating/hybrid-grating.json"); }},
    // 41 points over 1.41 .. 1.59 um: |S21 - S12| 4.6e-4 at worst, power 0.44 ..
    // 0.96. Each wavelength runs its own steady state, so the pulse's spectrum
    // plays no part here.
    {"Hybrid2D_GratingScan",
     [] { return Scan(Example("examples/fdtd2d/hybrid-grating/hybrid-grating.json"), 1.5, 41); }, nullptr, 0.3, nullptr,
     "its loops (the window's steps, the march, the overlaps) are those of Hybrid2D_Grating"},
    // The hybrid grating example with its first 10 gaps only, 41 points over 1.41 ..
    // 1.59 um: |S21 - S12| 1.1e-4 .. 2.4e-4 (2.3e-4 at 1.55 um), power 0.78 .. 0.92
    // both ways. It was 3.1e-3 .. 6.4e-3 (5.0e-3 at 1.55 um, 5.4e-3 rad of it in the
    // phase) in the 4 um window, where the guide's mode reaches the absorbing
    // layers at 4 % of its peak: the march stretched its layers by PMLBC1D2's profile,
    // the window by its own, so the guide was not the same guide in the two, and
    // the ports projected with the plain steps where the field is kept with the
    // stretched ones, counting what the gaps radiate near port 1 (0.25 um from them)
    // otherwise than at port 2 (10 um). Either mend alone left 3.9e-3 and 5.0e-3;
    // the march now takes the window's stretch and the ports project over h s. In a
    // window 8 um tall it was 1.1e-4 already. With 15, 20 and 25 gaps the scan gives
    // 1.1e-3, 2.3e-3 and 1.1e-3 (9.1e-3, 9.8e-3, 4.3e-3 before): there the window
    // stops at the example's Tolerance 1e-4 before its field has settled; with 1e-6
    // 4.7e-4, 4.1e-4 and 1.7e-4.
    {"Hybrid2D_ShortGratingScan",
     [] { return Scan(ShorterGrating(Example("examples/fdtd2d/hybrid-grating/hybrid-grating.json"), 10), 1.5, 41); },
     nullptr, 0.3},
    // The same in the Y polarisation (Hx, whose ports project with h / eps), 11
    // points: |S21 - S12| 3.6e-4 at worst (8.6e-3 before the mends above).
    {"Hybrid2D_ShortGratingScanY",
     [] {
         return YPolarised(
             Scan(ShorterGrating(Example("examples/fdtd2d/hybrid-grating/hybrid-grating.json"), 10), 1.5, 11));
     },
     nullptr, 0.3, ".ey."},
    {"Bend2D_NumericalStep", [] { return CosineSBend(2.5, false); }, [] { return CosineSBendTurned(2.5, false); }},
    {"Bend2D_Reflecting", [] { return Example("examples/bend/elliptic_bend/elliptic_bend.json", 1); }, nullptr, 0.3},
    // Power 1.0002, 0.9986, 0.9953 at 1.50, 1.55, 1.60 um, |S21 - S12| 3.5e-4:
    // the ports project with the mode's adjoint. With an eps-weighted overlap
    // the pulse's launch (the middle wavelength's mode) was credited with more
    // or less guided power than it carried at the other wavelengths, 1.017 ..
    // 0.959. What is left at 1.60 um is the window: the X mode's tail reaches
    // the grid's PML 0.66 um from the strip (with 1.21 um 0.9995).
    {"FDTD3D_SemiStraight", [] { return Example(kStrip); }},
    {"FDTD3D_FullStraight", [] { return FullVectorFdtd(Example(kStrip)); }, nullptr, 0.5, nullptr,
     "the same run is made by fdtd3d_full_vector_run (its full-vector mode files)"},
    // Each port in its own guide: |S21 - S12| 3.6e-4 (X), 1.5e-4 (Y).
    {"FDTD3D_FullStep", [] { return FullVectorFdtd(OffsetStrip(Example(kStrip), 0.125)); }, nullptr, 0.5, nullptr,
     "its loops (the full-vector 3D FDTD's sweeps, launch and port reading) are those of FDTD3D_FullStripFacet, run here"},
    // |S21 - S12| 2.8e-4, power 0.88 (4.4e-4 while port 2 was read on its monitor cell,
    // the row below).
    {"FDTD3D_SemiStep", [] { return OffsetStrip(Example(kStrip), 0.125); }},
    // The same on 75 nm cells along the strip: |S21 - S12| 2.1e-4. It was 8.7e-3
    // while port 2's wave was read on its monitor cell, one cell from the face where
    // port 1's lies two from its face, and both were carried to the faces with the
    // mode's index: the grid's phase per cell differs from it by some 0.02 rad here.
    {"FDTD3D_SemiStepCoarse", [] { return PropagationCells(OffsetStrip(Example(kStrip), 0.125), 0.075); }},
    // Port 2 lies in air, where the glass core's mode is no mode: |S21 - S12|
    // 6.4e-5, power 0.78. Projected on the mode at a monitor two cells from the
    // launch it was 0.46 (power 0.83), the launched field diffracting in between.
    {"FDTD3D_FullFacet", [] { return Example("examples/fdtd3d/glass_facet/glass_facet.json"); }, nullptr, 0.2, nullptr,
     "the same run is made by fdtd3d_facet_run (the glass facet's Fresnel test)"},
    // The 3D hybrid's Bragg strip run by the 3D FDTD: |S21 - S12| 5.1e-6 (X),
    // 6.2e-6 (Y); 6.9e-3 and 3.9e-3 by mode projection on the monitor planes.
    {"FDTD3D_FullBragg", [] { return FullVectorFdtd(SolvedAs(CompactBragg3D(), kStrip)); }, nullptr, 0.2, nullptr,
     "its loops (the full-vector 3D FDTD's sweeps, launch and port reading) are those of FDTD3D_FullStripFacet, run here"},
    // 11 points over 1.457 .. 1.643 um: |S21 - S12| 6.7e-6 (X), 6.4e-6 (Y), power
    // 0.49 .. 0.68 (the strip's mode files hold 1.50, 1.55 and 1.60 um). Reciprocal
    // also while the source launched the centre wavelength's mode at every
    // wavelength (2.8e-6), but the ends were off in power: the strip ending in oxide
    // swept over 1.50 .. 1.60 um gave 0.479 and 0.599 at the ends against 0.4907
    // and 0.5834 single-wavelength; now 0.4905 and 0.5835.
    {"FDTD3D_FullBraggScan", [] { return Scan(FullVectorFdtd(SolvedAs(CompactBragg3D(), kStrip)), 1.55, 11); }, nullptr,
     0.2, nullptr, "its loops are those of FDTD3D_FullStripFacet, run here"},
    // The silicon strip ending in oxide, port 2 beyond the facet: |S21 - S12|
    // 8.7e-5 (X), 5.0e-5 (Y), power 0.58 (X, 1.60 um; 0.60 while the pulse's source
    // kept the centre wavelength's mode, 0.583 single-wavelength). It was 3.1e-3 (X) and 5.0e-3 (Y),
    // halving with the cells, while the launch's record held H on a row of nodes
    // at the source window's edge where the main grid takes in no launch (0.48
    // by mode projection on port 2's monitor plane).
    {"FDTD3D_FullStripFacet", [] { return FullVectorFdtd(Example("examples/fdtd3d/strip_facet/strip_facet.json")); },
     nullptr, 0.2},
    // The strip, the step and the strip ending in oxide full-vector on one-component
    // mode files: the same S as with full-vector files (|S21 - S12| 2e-5 at the facet,
    // power 0.48 .. 0.60; straight strip power 0.997 .. 0.998). Launched and projected
    // with the one-component mode itself the facet's |S21 - S12| was 0.54 / 0.51 / 0.50
    // at 1.50 / 1.55 / 1.60 um and the straight strip passed 1.006 .. 1.008 of the power.
    {"FDTD3D_FullStraightOneComponent", [] { return OneComponentFiles(FullVectorFdtd(Example(kStrip))); }, nullptr, 0.5,
     nullptr, "the same run is made by fdtd3d_full_vector_run (its semi-vector mode files)"},
    {"FDTD3D_FullStepOneComponent",
     [] { return OneComponentFiles(FullVectorFdtd(OffsetStrip(Example(kStrip), 0.125))); }, nullptr, 0.5, nullptr,
     "its loops are those of FDTD3D_FullStripFacetOneComponent, run here"},
    {"FDTD3D_FullStripFacetOneComponent",
     [] { return OneComponentFiles(FullVectorFdtd(Example("examples/fdtd3d/strip_facet/strip_facet.json"))); }, nullptr,
     0.2, nullptr,
     "its loops are those of FDTD3D_FullStripFacet, the built modes' those of fdtd3d_full_vector_run (its "
     "semi-vector mode files)"},
    // A straight strip whose region lies nearer port 1: |S21 - S12| 1.5e-4, power
    // 0.998 (4.6e-4 with the eps-weighted end-port overlap). It was 1.25e-3 (power
    // 1.0003) while the windows took their phasors from two samples close together,
    // which read the static field the source's turn-on leaves in the window as part
    // of the wave.
    {"Hybrid3D_Straight", [] { return Example("examples/fdtd3d/hybrid_strip_region/hybrid_strip_region.json"); }},
    // The same strip full-vector on one-component mode files: |S21 - S12| 2.0e-4 (X),
    // 1.1e-4 (Y), power 0.98 (X), 0.95 .. 0.96 (Y); 8.5e-4 and 9.6e-4, power 0.97 and 0.93, while
    // the march's E pair was stepped through its H (the step row below).
    {"Hybrid3D_FullStraightOneComponent",
     [] {
         return OneComponentFiles(FullVector(Example("examples/fdtd3d/hybrid_strip_region/hybrid_strip_region.json")));
     },
     nullptr, 0.5, nullptr, "Hybrid3D_FullGap runs the full-vector hybrid on one-component mode files here"},
    // The strip with its second half 0.125 um aside (the step inside the region, which
    // ends 0.5 um before port 2), full-vector on one-component mode files: |S21 - S12|
    // 1.7e-4 (X), 1.0e-4 (Y), power 0.86 .. 0.88 (X), 0.76 .. 0.81 (Y) (1.9e-4 and 9.8e-5
    // while the launch put the mode's edge values into the absorbing layers above and
    // below the device, the facet rows below). It was 6.8e-4 (X) and 3.0e-3 (Y) while
    // the march stepped the E pair through its H (E = T H / beta, Ampere's law with
    // the H operator for beta^2): the two pairs then took the field the window hands
    // back, which is no mode, differently (the plain 3D BPM's offset rows above), and
    // a window reaching both ports (no march between) gave 2.0e-4 and 1.5e-5. The E
    // pair now steps with the dual of the H pair's operator, so a march keeps the
    // reaction of any two fields that the ports' E x H overlap reads.
    {"Hybrid3D_FullStepOneComponent",
     [] {
         return OneComponentFiles(
             FullVector(OffsetStrip(Example("examples/fdtd3d/hybrid_strip_region/hybrid_strip_region.json"), 0.125)));
     },
     nullptr, 0.5},
    // The hybrid's gap and grating examples, which keep 2 um of strip before each
    // port, so that what the region radiates has left the guide before the ports
    // (their rows below, with the ports 0.4 .. 0.55 um from the region, break the
    // bounds): |S21 - S12| 1.8e-4 (gap), full-vector 4.1e-6 (X) and 1.2e-5 (Y)
    // (one-component mode files, as the example; 2.5e-4 and 6.9e-5 before the window
    // kept the reaction (the facet rows below), 3.3e-4 and 6.3e-4 while the march's
    // E pair was stepped through its H, 2.5e-4 and 1.2e-4 while the launch reached into
    // the absorbing layers), 5.8e-4 (grating; 6.6e-4 then). These are the examples as they stand (the example test
    // runs them too); they stay here as the engine's rows with their figures.
    {"Hybrid3D_Gap", [] { return Example(kGap3D); }, nullptr, 0.2},
    {"Hybrid3D_FullGap", [] { return Example(kFullGap3D, 1); }, nullptr, 0.2},
    {"Hybrid3D_Bragg", [] { return Example(kBragg3D); }, nullptr, 0.2},
    // The full-vector gap example with 2 um less strip before each port, the ports 0.5
    // and 0.4 um from the region (one-component mode files, as the example): |S21 - S12|
    // 4.1e-6 (X), 1.2e-5 (Y), power 0.78 (X), 0.57 (Y). It was 5.5e-4 and 6.1e-5 while
    // the fields crossed between march and window as they were in the absorbing frame
    // (the facet rows below), 1.02e-3 and 1.2e-4 while
    // the launch reached into the absorbing layers (the facet row below), 2.2e-3 and
    // 2.9e-3 while the march's E pair was stepped through its H (the step row above). The
    // semi-vector run still breaks the bound (Hybrid3D_GapShortPorts, in the broken rows).
    {"Hybrid3D_FullGapShortPorts", [] { return LongerPorts(Example(kFullGap3D, 1), -2.0); }, nullptr, 0.2},
    // The hybrid's facet example with no region, full-vector on one-component mode files:
    // the march alone from port to port across the strip's end into oxide, port 2 in the
    // oxide. S21 and S12 agree to the result files' six digits in both polarisations,
    // power 0.54 .. 0.66 (X), 0.16 .. 0.18 (Y) at 1.50 .. 1.60 um. They differed by
    // 5.6e-3 (X) and 3.2e-4 (Y), S12 0.43 .. 0.68 % larger than S21 whatever the march's
    // tolerance, scheme (ADI alike) or cells along z (61 or 121 nodes), and not at all
    // without absorbing layers, while the launch put the mode's edge values into the
    // layers above and below the device: the march keeps the reaction of two fields
    // over the whole padded slice, the ports read it over the device's cells, so what
    // the launch sent into the layers counted one way and not the other (the beam
    // spreads into them in the oxide).
    {"Hybrid3D_FullFacetMarchOnly",
     [] {
         return OneComponentFiles(
             FullVector(NoRegion(Example("examples/fdtd3d/hybrid_strip_facet/hybrid_strip_facet.json"))));
     },
     nullptr, 0.1},
    // The same with one region over the whole device: the full-vector window alone
    // across the strip's end, port 2 in the oxide. |S21 - S12| 1e-6 (X), 1e-6 (Y),
    // power 0.51 .. 0.66 (X), 0.23 .. 0.30 (Y) at 1.50 .. 1.60 um. It was 7.0e-3 (X) and 7.7e-3
    // (Y) while the window's source was one total-field boundary, whose Yee reaction
    // pairs E and H half a cell apart: a reading on the end node then leaves the
    // reaction. Read as the reaction pairs it from one boundary, the exit's E and H would
    // lie half a cell before and after the end node (5.1e-4 and 1.5e-4 here, but a second
    // region downstream then reflects tan(k0 nref dz / 2) of the wave: |S11| 0.015 ->
    // 0.11 on a straight strip with two regions). The source now drives two boundaries a
    // half cell apart with half the wave each, so the reaction's reading lands on the
    // end node (6.5e-4, 1.3e-4; the rest was the absorbing frame and the H source's
    // step there, the row below).
    {"Hybrid3D_FullFacetOneWindow",
     [] {
         return OneComponentFiles(
             FullVector(OneRegionOverAll(Example("examples/fdtd3d/hybrid_strip_facet/hybrid_strip_facet.json"))));
     },
     nullptr, 0.2},
    // The facet example itself full-vector on one-component mode files: the region about
    // the strip's end, the march either side, port 2 in the oxide. |S21 - S12| 2.0e-6
    // (X), 6.4e-6 (Y), power 0.52 .. 0.62 (X), 0.20 .. 0.33 (Y) at 1.50 .. 1.60 um (the Y
    // mode beyond the facet takes 0.17 .. 0.19 of the power). It was 4.0e-4 (X) while the
    // window's H source reached the UPML nodes of the frame a step late (taken through
    // the next step's factors of the layer as well), 1.1e-2 (X), 1.9e-3
    // (Y) while the fields crossed between the march and the window as they were in the
    // absorbing frame about the slice: the march keeps the reaction with its stretched
    // cell areas, the window's UPML with the plain ones, so what the beam from the facet
    // carried into the frame counted one way and not the other. They now cross through
    // the stretch factors (Ex, Hx by s_x, Ey, Hy by s_y). Before that, 1.06e-2 (X) and
    // 1.02e-2 (Y) while the window's source was one boundary (the row above), 1.6e-2 (X)
    // while the launch put the mode's edge values into the layers above and below the
    // device, and 1.1e-2 .. 1.8e-2 (X) while the march's E pair was stepped through its H.
    {"Hybrid3D_FullFacetOneComponent",
     [] {
         return OneComponentFiles(FullVector(Example("examples/fdtd3d/hybrid_strip_facet/hybrid_strip_facet.json")));
     },
     nullptr, 0.15},
};

INSTANTIATE_TEST_SUITE_P(Engines, SParameterConservation, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<TwoPort>& info) { return std::string(info.param.name); });

// Rows that break the bounds today, with the worst figures measured over
// 1.50 .. 1.60 um (run them with --gtest_also_run_disabled_tests). A row moves
// up into kRows when its engine is mended.
const TwoPort kBrokenRows[] = {
    // The rib's step from 2.8 to 3.6 um, each port on the cross-section of its width:
    // turned round |S21 - S12| 1.2e-3 (|S21| 0.984, 0.98425 one way and 0.98383 the
    // other). With both ports on the 2.8 um cross-section (the 3.6 um port reading the
    // narrow guide's mode) it met the bound.
    {"BPM3D_Step", [] { return Example("examples/bpm3d/taper_rib/taper_rib.json", 1); },
     [] { return TurnRound(Example("examples/bpm3d/taper_rib/taper_rib.json", 1)); }},
    // The same strip's end into oxide semi-vector (X): turned round |S21 - S12| 1.0e-1,
    // 5.4e-2, 4.5e-2 at 1.50, 1.55, 1.60 um, whether or not the launch reaches into
    // the absorbing cells: the semi-vector step keeps no reaction of two fields that
    // its port overlap could read, as in the 3D FDTD's and the hybrid's semi-vector
    // facet rows.
    {"BPM3D_SemiFacet", [] { return Bpm3DFacet(false, false); }, [] { return Bpm3DFacet(false, true); }, 0.3},
    // |S21 - S12| 0.099, 0.121, 0.145 at 1.50, 1.55, 1.60 um with port 2 read on
    // its launch's cell (0.187, 0.154, 0.135 on its monitor cell; 0.24 .. 0.16
    // with the eps-weighted overlap). The semi-vector model itself is not
    // reciprocal: the semi-vector X operator is symmetric under no cell weight,
    // so its Green's function is not symmetric. Its own frequency-domain
    // solution on this grid (mode matching with the transverse operator's
    // right and left eigenvectors, the launch and the ports as the engine has
    // them) gives S21 -0.578+0.397i, S12 -0.424+0.499i at 1.50 um, the engine
    // -0.582+0.395i, -0.425+0.498i; paired with the ports' own launches at
    // their source planes (a pairing under which any symmetric operator gives
    // S21 = S12 exactly) the model's two entries still differ by 11 %, and its
    // S21 is the S12 of the transposed operator to rounding. The rest comes
    // from port 2 lying in the oxide beyond the facet, where the launch is no
    // mode: its source plane and its monitor plane measure different things.
    {"FDTD3D_SemiFacet", [] { return Example("examples/fdtd3d/strip_facet/strip_facet.json"); }, nullptr, 0.2},
    // The gap example with 2 um less strip before each port, the ports 0.5 and
    // 0.4 um from the region: |S21 - S12| 1.2e-3 (1.3e-3 while the launch reached into
    // the absorbing layers, the row Hybrid3D_FullFacetMarchOnly) with the end ports' adjoint
    // projection (3.3e-3 with the eps-weighted overlap). What the gap radiates is
    // still near the strip at the ports, and S21 and S12 count different parts of
    // it: with the example's 2 um more strip before each port 1.8e-4 (the gap row
    // above).
    {"Hybrid3D_GapShortPorts", [] { return LongerPorts(Example(kGap3D), -2.0); }, nullptr, 0.2},
    // The 3D hybrid's Bragg strip run by the 3D FDTD: |S21 - S12| 5.5e-3
    // semi-vector (the full-vector run passes), 1.0e-2 with the eps-weighted
    // overlap. Gap, strip and gap are a mirror-symmetric core between two
    // ports in the strip, so the model's modal S21 and S12 are equal (its
    // operator's unsymmetry changes nothing there); what is left is the ports'
    // measurement, which counts part of what the gaps scatter (a fifth of the
    // power): it moves with the boundary of the adjoint's solve on the window
    // (4.3e-3 with walls, 5.5e-3 with the PML that stands for the grid's).
    // It was 0.12 with the 1.5 um propagation mesh of the
    // strip example, which put port 2's planes in the oxide gap before the
    // last strip. On the hybrid's example itself (2 um more strip before each
    // port) it is 1.07e-3 at 1.60 um (2.8e-4 and 6.0e-4 at 1.50 and 1.55 um),
    // power 0.78 .. 0.86 as the hybrid's, the same with a propagation distance
    // of 50, 70 or 105 um; the strip example's 35 um ends the run before the
    // pulse has left that 6 um device (power 0.20 .. 0.35, 8.3e-3).
    {"FDTD3D_SemiBragg", [] { return SolvedAs(CompactBragg3D(), kStrip); }, nullptr, 0.2},
    // The semi-vector straight strip over 1.457 .. 1.643 um in 11 points: power
    // 0.972 at 1.457 um and 1.019 at 1.643. Single-wavelength runs give the same
    // at both ends (0.971; 1.019): not the pulse; the row above finds the X mode's
    // tail at the grid's PML at 1.60 um already. S21 = S12 since each port reads
    // the other's wave on its own launch's cell (FDTD3D_SemiStepCoarse); |S21 - S12|
    // was 6.8e-3 and 4.2e-3 at the ends (2e-4 .. 3e-4 from 1.51 to 1.61 um).
    {"FDTD3D_SemiStraightScan", [] { return Scan(Example(kStrip), 1.55, 11); }},
    // The strip 0.5 um wide for its first half and 0.9 um for its second, each port
    // as wide as its guide, on 75 nm cells along it, at 1.55 um: |S21 - S12| 2.0e-2
    // (X), 1.5e-2 (Y), |S21|^2 0.938 / 0.976 (X), 0.924 / 0.953 (Y). It was 2.3e-2 and
    // 3.9e-2 while each port read its wave on its monitor cell (FDTD3D_SemiStepCoarse).
    // What is left is the semi-vector model's, not the ports': on a 0.45 / 0.9 um
    // step at 1.45 um, S21 / S12 is the same for the step and for the same two guides
    // joined through a third (0.45, 0.675, 0.9 um): 0.9912 and 0.9920 in power at
    // 75 nm cells, 1.059 and 1.054 at 37.5 nm (X), and a device between two equal
    // guides that is not its own mirror image (0.45, 0.675, 0.9, 0.45 um) is
    // reciprocal to 5e-4. Exactly, S21 of the model is S12 of its transposed operator
    // (the H form across the layers for X) times the ratio of the two ports' pairings
    // of mode and adjoint, beta sum A m psi (0.95 there), which does not give S21 / S12
    // either: no normalisation of the port modes made from them makes the step
    // reciprocal. The full-vector run of the same step is reciprocal to 1e-4.
    {"FDTD3D_SemiWidthStep", [] { return PropagationCells(WidthStep(Example(kStrip, 1), 0.9), 0.075); }, nullptr, 0.5},
    {"FDTD3D_SemiWidthStepY", [] { return PropagationCells(YPolarised(WidthStep(Example(kStrip, 1), 0.9)), 0.075); },
     nullptr, 0.5},
    // |S21 - S12| 0.28 (0.24 with the eps-weighted overlap): port 2 in the oxide
    // beyond the strip's end. The semi-vector window reflects 3.4 times what the
    // full-vector one does at the facet (|S11|^2 0.094 against 0.028 at 1.55 um), and
    // its model is not reciprocal across the facet (the 3D FDTD's semi-vector facet
    // row above). Full-vector: Hybrid3D_FullFacetOneComponent in kRows.
    {"Hybrid3D_Facet", [] { return Example("examples/fdtd3d/hybrid_strip_facet/hybrid_strip_facet.json"); }, nullptr,
     0.2},
    // |S21 - S12| 2.3e-3 (2.5e-3 while the launch reached into the absorbing layers;
    // 7.2e-3 with the eps-weighted end-port overlap): the ports
    // 0.55 and 0.4 um from the region (the grating example with 2 um less strip
    // before each port), as in the gap row; 5.8e-4 with the example's 2 um more
    // strip before each port (the grating row above).
    {"Hybrid3D_BraggShortPorts", [] { return CompactBragg3D(); }, nullptr, 0.2},
    // The quarter ellipse full-vector, X polarisation (E vertical, the rib's
    // TM-like mode, index 1.778): |S21|^2 0.0087 one way, |S21 - S12| 3.4e-2 (2.9e-2,
    // |S21|^2 0.0077 and 0.0040, while the march's E pair was stepped through its
    // H). The loss is the rib's own: the mode's index
    // lies below that of the TE mode of the 0.12 um slab beside the rib
    // (2.296), into which the rib's walls turn part of it, and it leaks
    // sideways. With a lateral PML the full-vector mode solver gives it
    // 1.765 - 0.056i (2.0 dB/um; 1.730 - 0.058i with the cells quartered), a
    // straight full-vector 3D BPM run loses 1.9 dB/um and the 3D FDTD 1.95
    // dB/um; the semi-vector X mode, with no coupling to the TE slab wave,
    // loses nothing. The port mode, solved between walls, is no mode of the
    // open guide, and the far port's E x H overlap also counts some of the
    // slab wave the rib keeps shedding, much stronger than the transmitted
    // field (|S21| 0.09); the left eigenvector that mends the Y row made it
    // 4.5e-2 (the X index lies inside the continuum of the slab waves). On a
    // 0.80 um rib, where the leakage vanishes (index 1.939 - 6.6e-4i), |S21|^2
    // 0.84 and |S21 - S12| 1.8e-3 (1.55e-3 with the cells halved).
    {"Bend3D_FullQuarterX", [] { return FullRibQuarter(false, 1); }, [] { return FullRibQuarter(true, 1); }, 0.003,
     ".ex."},
};

INSTANTIATE_TEST_SUITE_P(DISABLED_BrokenToday, SParameterConservation, testing::ValuesIn(kBrokenRows),
                         [](const testing::TestParamInfo<TwoPort>& info) { return std::string(info.param.name); });

}  // namespace
