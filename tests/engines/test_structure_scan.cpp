// A structure scan through `venq run`, for each engine that writes
// S-parameter rows: a global variable beyond the wavelength marked scanned
// runs its scan whether or not the wavelength is marked scanned, and the
// file's header announces as many points as it holds rows, one block of
// wavelengths per scan value, each the rows a run of that value alone
// writes. A device that marks two structure variables scanned, or one over
// no points, is refused, naming them, and writes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/engines/EngineRunSupport.h"

namespace {

using enginerun::json;
namespace fs = std::filesystem;

// What a header announces: the points of each parameter line (the scanned
// structure variables, then the wavelength).
struct TAnnouncedPoints {
    std::vector<int> PerParameter;
    int Rows() const
    {
        int rows = 1;
        for (int points : PerParameter) rows *= points;
        return rows;
    }
};

// The header of a device S-parameter file: line 4 counts the parameter lines
// that follow, each "% name from to points ".
TAnnouncedPoints ReadAnnouncedPoints(const std::string& text)
{
    TAnnouncedPoints announced;
    const std::vector<std::string> lines = enginerun::Lines(text);
    if (lines.size() < 4) return announced;
    const std::vector<double> count = enginerun::Numbers(lines[3].substr(1));
    if (count.empty()) return announced;
    for (int k = 0; k < static_cast<int>(count[0]) && 4 + k < static_cast<int>(lines.size()); ++k) {
        std::istringstream line(lines[4 + k].substr(1));
        std::string name;
        double from = 0, to = 0;
        int points = 0;
        line >> name >> from >> to >> points;
        announced.PerParameter.push_back(points);
    }
    return announced;
}

// The structure variable `ws` on the first connector, whose wavelength is
// marked scanned or not as `wavelengthScanned` says: scanned over two values
// from `from` to `to`, or (`to` empty) fixed at `from`.
void AddStructureVariable(json& project, const std::string& from, const std::string& to, bool wavelengthScanned)
{
    json& settings = enginerun::SolverSettingsOf(project);
    settings["globalVariables"][0]["scan"] = wavelengthScanned;
    const bool scanned = !to.empty();
    settings["globalVariables"].push_back({{"name", "ws"},
                                           {"scan", scanned},
                                           {"from", from},
                                           {"to", scanned ? to : from},
                                           {"points", scanned ? 2 : 1},
                                           {"value", from},
                                           {"current", std::stod(from)}});
}

// One engine's case: an example, what of its first connector the scanned
// variable `ws` sets (its two values) and the wavelength's mark.
struct TScanCase {
    const char* Engine;
    const char* Example;
    const char* From;
    const char* To;
    std::function<void(json& connector)> UseVariable;
    bool WavelengthScanned = false;
};

// The channels' widths across the device (their top shapes' heights) follow `ws`.
void ChannelWidth(json& connector)
{
    for (json& channel : connector["channels"]) channel["domain"]["topShape"]["heightExpr"] = "ws";
}

// The device variable of that name follows `ws`.
std::function<void(json&)> DeviceVariable(const std::string& name)
{
    return [name](json& connector) {
        for (json& variable : connector["variables"])
            if (variable["name"] == name) variable["expression"] = "ws";
    };
}

const TScanCase kScanCases[] = {
    {"2D BPM", "examples/bpm2d/straight/straight.json", "3", "5", ChannelWidth},
    {"2D BPM, wavelength scanned", "examples/bpm2d/straight/straight.json", "3", "5", ChannelWidth, true},
    {"2D BPM of an AWG", "examples/bpm2d/awg8/awg8.json", "60", "62", DeviceVariable("dL")},
    {"2D FDTD", "examples/fdtd2d/straight/straight.json", "0.5", "0.7", ChannelWidth},
    {"2D hybrid", "examples/fdtd2d/hybrid-straight/hybrid-straight.json", "0.5", "0.7", ChannelWidth},
    {"2D bend", "examples/bend/cosine_sbend/cosine_sbend.json", "8", "12", DeviceVariable("H")},
    {"3D BPM", "examples/bpm3d/straight_rib/straight_rib.json", "2.6", "3.0", ChannelWidth},
    {"3D bend", "examples/bend/rib_sbend_3d/rib_sbend_3d.json", "1.5", "2.5", DeviceVariable("H")},
    {"3D FDTD", "examples/fdtd3d/straight_strip/straight_strip.json", "0.45", "0.55", ChannelWidth},
    {"3D hybrid", "examples/fdtd3d/hybrid_strip_facet/hybrid_strip_facet.json", "0.45", "0.55", ChannelWidth},
    {"analytic MMI", "examples/analytic/mmi2x2/mmi2x2.json", "850", "900", DeviceVariable("L")},
    {"analytic coupler", "examples/analytic/coupler/coupler.json", "1.5", "2.5", DeviceVariable("D")},
};

// The S-parameter files the run listed for the device.
std::vector<std::string> ListedSParameterFiles(enginerun::ProjectFolder& folder, const std::string& device)
{
    json written = folder.Read();
    std::vector<std::string> files;
    for (const std::string& file : enginerun::ResultFiles(written, device, folder.Path()))
        if (file.ends_with(".spm")) files.push_back(file);
    return files;
}

// The case's example with `ws` scanned (`to` given) or fixed at `from`, run
// through venq: its status and output, the device's S-parameter files.
struct TCaseRun {
    enginerun::ProjectFolder Folder;
    enginerun::VenqRun Venq;
    std::vector<std::string> Files;
};

void RunCase(const TScanCase& scanCase, const std::string& from, const std::string& to, TCaseRun& run)
{
    json project = enginerun::LoadExample(scanCase.Example);
    json& connector = enginerun::FirstConnector(project);
    scanCase.UseVariable(connector);
    AddStructureVariable(project, from, to, scanCase.WavelengthScanned);
    const std::string device = connector["name"].get<std::string>();
    run.Venq = enginerun::RunVenq(run.Folder.Write(project));
    run.Files = ListedSParameterFiles(run.Folder, device);
}

double LargestDifference(const std::vector<std::complex<double>>& a, const std::vector<std::complex<double>>& b)
{
    double largest = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) largest = std::max(largest, std::abs(a[i] - b[i]));
    return largest;
}

}  // namespace

// Each engine, with its wavelength not marked scanned (and the 2D BPM with
// it marked): the file is the scan's and its header's points are the rows
// written, a block of the wavelengths per scan value; the two values give
// different rows, and the last value's block is what a run of that value
// alone writes (a scan point computed with the first point's structure
// failed this).
TEST(StructureScan, EveryAnnouncedPointHasItsRow)
{
    for (const TScanCase& scanCase : kScanCases) {
        SCOPED_TRACE(scanCase.Engine);
        TCaseRun scan, alone;
        RunCase(scanCase, scanCase.From, scanCase.To, scan);
        RunCase(scanCase, scanCase.To, "", alone);
        EXPECT_EQ(scan.Venq.status, 0) << scan.Venq.output;
        EXPECT_EQ(alone.Venq.status, 0) << alone.Venq.output;
        ASSERT_FALSE(scan.Files.empty()) << scan.Venq.output;
        ASSERT_EQ(scan.Files.size(), alone.Files.size()) << alone.Venq.output;
        for (std::size_t f = 0; f < scan.Files.size(); ++f) {
            const std::string& file = scan.Files[f];
            SCOPED_TRACE(file);
            EXPECT_EQ(fs::path(file).parent_path().filename().string(), "Scan");
            const TAnnouncedPoints announced = ReadAnnouncedPoints(scan.Folder.ReadText(file));
            ASSERT_EQ(announced.PerParameter.size(), 2u);
            EXPECT_EQ(announced.PerParameter[0], 2);
            const auto rows = enginerun::ReadSParameterRows(file);
            ASSERT_EQ(static_cast<int>(rows.size()), announced.Rows());
            const std::size_t perValue = rows.size() / 2;
            EXPECT_GT(LargestDifference(rows[0], rows[perValue]), 1e-6);
            const auto aloneRows = enginerun::ReadSParameterRows(alone.Files[f]);
            ASSERT_EQ(aloneRows.size(), perValue);
            for (std::size_t w = 0; w < perValue; ++w) {
                ASSERT_EQ(rows[perValue + w].size(), aloneRows[w].size());
                EXPECT_LT(LargestDifference(rows[perValue + w], aloneRows[w]), 1e-9) << "wavelength " << w;
            }
        }
    }
}

// Scans a run cannot compute as marked: two structure variables marked
// scanned (a run scans one) and a scan over no points. The device is refused
// with a line naming it and the variables, nothing is computed, and the
// earlier run's scan file is deleted and unlisted: no file is left whose
// header announces points it does not hold. So is a device whose solver code
// names no engine (it kept its earlier results listed).
TEST(StructureScan, ScansARunCannotComputeAreRefused)
{
    const struct {
        const char* Case;
        std::function<void(json& settings)> Mark;
        const char* Message;
    } cases[] = {
        {"two marked",
         [](json& settings) {
             settings["globalVariables"].push_back({{"name", "gap"},
                                                    {"scan", true},
                                                    {"from", "1"},
                                                    {"to", "2"},
                                                    {"points", 3},
                                                    {"value", "1"},
                                                    {"current", 1.0}});
         },
         "Device \"StraightGuide\": the global variables \"ws\" and \"gap\" are both marked scanned (\"scan\": "
         "true), but a run scans one variable besides the wavelength"},
        {"no points", [](json& settings) { settings["globalVariables"].back()["points"] = 0; },
         "Device \"StraightGuide\": the global variable \"ws\" is marked scanned (\"scan\": true) over 0 points; a "
         "scan needs at least 1"},
        {"no engine", [](json& settings) { settings["solverCode"] = 99999; },
         "Device \"StraightGuide\": the solver code 99999 names no engine"},
    };
    for (const auto& refused : cases) {
        SCOPED_TRACE(refused.Case);
        json project = enginerun::LoadExample("examples/bpm2d/straight/straight.json");
        ChannelWidth(enginerun::FirstConnector(project));
        AddStructureVariable(project, "3", "5", false);
        enginerun::ProjectFolder folder;
        const auto first = enginerun::RunVenq(folder.Write(project));
        ASSERT_EQ(first.status, 0) << first.output;
        ASSERT_EQ(ListedSParameterFiles(folder, "StraightGuide").size(), 1u);
        project = folder.Read();
        refused.Mark(enginerun::SolverSettingsOf(project));
        const auto run = enginerun::RunVenq(folder.Write(project));
        EXPECT_EQ(run.status, 3) << run.output;
        EXPECT_NE(run.output.find(refused.Message), std::string::npos) << run.output;
        EXPECT_TRUE(ListedSParameterFiles(folder, "StraightGuide").empty());
        std::vector<fs::path> written;
        for (const auto& entry : fs::recursive_directory_iterator(folder.Path()))
            if (entry.path().extension() == ".spm") written.push_back(entry.path());
        EXPECT_TRUE(written.empty()) << written.front();
    }
}

// A scanned structure variable listed before an unscanned one is the one
// scanned (the scan once ran over the last variable, whatever its mark).
TEST(StructureScan, TheMarkedVariableIsScannedWhereverItIsListed)
{
    json project = enginerun::LoadExample("examples/bpm2d/straight/straight.json");
    ChannelWidth(enginerun::FirstConnector(project));
    AddStructureVariable(project, "3", "5", false);
    enginerun::SolverSettingsOf(project)["globalVariables"].push_back({{"name", "gap"},
                                                                       {"scan", false},
                                                                       {"from", "1"},
                                                                       {"to", "1"},
                                                                       {"points", 1},
                                                                       {"value", "1"},
                                                                       {"current", 1.0}});
    enginerun::ProjectFolder folder;
    const auto run = enginerun::RunVenq(folder.Write(project));
    EXPECT_EQ(run.status, 0) << run.output;
    const std::vector<std::string> files = ListedSParameterFiles(folder, "StraightGuide");
    ASSERT_EQ(files.size(), 1u) << run.output;
    const auto rows = enginerun::ReadSParameterRows(files[0]);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_GT(std::abs(rows[0][1] - rows[1][1]), 1e-3);
}
