// The 3D beam-propagation engine on the rib examples, run by the host
// program as a user runs them (a PML on one axis absorbing at that axis's
// walls only), and in process for cancel, refusals and the index export.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "datamodel/CDeviceData.h"
#include "host/CEMUtil.h"
#include "host/ExportEM.h"
#include "platform/MessageBox.h"
#include "runtime/CObject.h"
#include "runtime/MessageCodes.h"
#include "tests/engines/EngineRunSupport.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

constexpr double kLambda = 1.55;

using enginerun::Lines;
using enginerun::Numbers;

struct RibRun {
    enginerun::ProjectFolder folder;
    json project;
    std::string path;
    explicit RibRun(const std::string& example, const std::function<void(json&)>& change = {})
    {
        project = enginerun::LoadExampleInSharedLayout(example);
        if (change) change(project);
        path = folder.Write(project);
    }
    json& Device(const char* name) { return *enginerun::FindObject(project, name); }
    std::string Sim(const std::string& name) const { return (fs::path(path).parent_path() / name).string(); }
};

TEST(BPM3DEngine, StraightRibTransmitsWithTheModePhase)
{
    RibRun run("examples/bpm3d/straight_rib/straight_rib.json");
    const auto venq = enginerun::RunVenq(run.path);
    ASSERT_TRUE(fs::exists(run.Sim("results/System1/Circuit1/StraightWaveguide/Sim/2.ex.spm"))) << venq.output;
    const auto lines = Lines(run.folder.ReadText("results/System1/Circuit1/StraightWaveguide/Sim/2.ex.spm"));
    ASSERT_EQ(lines.size(), 7u);
    const std::vector<double> s = Numbers(lines[6]);
    ASSERT_EQ(s.size(), 8u);  // 2 x 2 complex
    const std::complex<double> s21(s[2], s[3]), s12(s[4], s[5]);
    EXPECT_EQ(s[0], 0.0);
    EXPECT_EQ(s[6], 0.0);
    EXPECT_NEAR(std::abs(s21), 1.0, 1e-2);
    EXPECT_EQ(s21, s12);  // reciprocal
    // The waveguide engine's index of the same cross-section.
    const std::complex<double> neff =
        TCDeviceData::GetWaveGuideNeff(0, 0, 0, 0, run.Sim("results/System1/Circuit1/SilicaWaveguide/Sim/1.ex.s.efi"));
    ASSERT_GT(neff.real(), 3.17);
    const double expected = -2 * M_PI / kLambda * neff.real() * 1000.0;
    EXPECT_NEAR(std::remainder(std::arg(s21) - expected, 2 * M_PI), 0.0, 0.05);
}

TEST(BPM3DEngine, FieldRunWritesPlaneFilesByRole)
{
    RibRun run("examples/bpm3d/straight_rib/straight_rib.json", [](json& p) {
        json& d = *enginerun::FindObject(p, "StraightRib");
        d["solverSettings"]["sParameterRun"] = false;
        d["variables"][0]["value"] = 100.0;
        d["variables"][0]["expression"] = "100";
        d["domain"]["sizeZ"] = 100.0;
        d["solverSettings"]["horizontalMesh"]["sections"][0]["length"] = 100.0;
        d["solverSettings"]["horizontalMesh"]["sections"][0]["points"] = 21;
        d["solverSettings"]["xyPlanes"] = "0 100";
    });
    const auto venq = enginerun::RunVenq(run.path);
    const std::string base = "results/System1/Circuit1/StraightWaveguide/Sim/2";
    for (const char* plane : {".yz", ".xz", ".xy"})
        for (const char* ext : {".fld", ".phi"})
            EXPECT_TRUE(fs::exists(run.Sim(base + plane + ".ex.s" + ext))) << plane << ext << venq.output;
    // YZ plane: Z first (20 steps sampled every 10th: 2 rows) then Y (80).
    const auto yz = Lines(run.folder.ReadText(base + ".yz.ex.s.fld"));
    ASSERT_GT(yz.size(), 5u);
    EXPECT_EQ(yz[0], " 5");
    EXPECT_EQ(Numbers(yz[4]), (std::vector<double>{2, 80, 0}));
    EXPECT_EQ(yz.size(), 5u + 2 + 80 + 2 * 80 + 1);  // the value lines end in a blank
    // XY planes: Y first (80) then X (30); two planes of 80 rows of 30.
    const auto xy = Lines(run.folder.ReadText(base + ".xy.ex.s.fld"));
    EXPECT_EQ(Numbers(xy[4]), (std::vector<double>{80, 30, 0}));
    EXPECT_EQ(xy.size(), 5u + 80 + 30 + 2 * 80 * 30 + 1);
    // The guided mode keeps its peak over 100 um.
    double first = 0, last = 0;
    for (std::size_t i = 0; i < 80 * 30; ++i) {
        first = std::max(first, std::atof(xy[5 + 110 + i].c_str()));
        last = std::max(last, std::atof(xy[5 + 110 + 80 * 30 + i].c_str()));
    }
    EXPECT_GT(first, 0.0);
    EXPECT_NEAR(last / first, 1.0, 1e-2);
}

// Lateral rms width of |field|^2 of each row of a YZ plane file (one plane,
// semi-vector: one value per line).
std::vector<double> RowWidths(const std::string& text)
{
    const auto lines = Lines(text);
    const std::vector<double> counts = Numbers(lines.at(4));
    const int rows = static_cast<int>(counts.at(0)), ny = static_cast<int>(counts.at(1));
    const std::size_t ys = 5 + rows, values = ys + ny;
    std::vector<double> widths;
    for (int r = 0; r < rows; ++r) {
        double w = 0, m1 = 0, m2 = 0;
        for (int j = 0; j < ny; ++j) {
            const double y = std::atof(lines.at(ys + j).c_str());
            const double a = std::atof(lines.at(values + static_cast<std::size_t>(r) * ny + j).c_str());
            w += a * a;
            m1 += a * a * y;
            m2 += a * a * y * y;
        }
        widths.push_back(w > 0 ? std::sqrt(std::max(m2 / w - (m1 / w) * (m1 / w), 0.0)) : 0.0);
    }
    return widths;
}

TEST(BPM3DEngine, BackwardLaunchFillsThePlaneRowsInIncreasingZ)
{
    // The tapered rib widens from 2.8 to 3.6 um at z = 200 um, each port on the
    // cross-section of its width; YZ rows every 50 um. Launched from the input (forward) or from the output (backward),
    // the rows at small z hold the narrow guide's field and those at large z
    // the wide guide's.
    std::vector<double> widths[2];
    for (int launch = 0; launch < 2; ++launch) {
        RibRun run("examples/bpm3d/taper_rib/taper_rib.json", [launch](json& p) {
            json& s = (*enginerun::FindObject(p, "TaperedRib"))["solverSettings"];
            s["sParameterRun"] = false;
            s["inputPort"] = launch;
            s["xzPlanes"] = "";
            s["xyPlanes"] = "";
        });
        const auto venq = enginerun::RunVenq(run.path);
        const std::string yz = "results/System1/Circuit1/StraightWaveguide/Sim/2.yz.ex.s.fld";
        ASSERT_TRUE(fs::exists(run.Sim(yz))) << venq.output;
        widths[launch] = RowWidths(run.folder.ReadText(yz));
        ASSERT_EQ(widths[launch].size(), 8u);
    }
    for (int launch = 0; launch < 2; ++launch) {
        const auto& w = widths[launch];
        for (double v : w) EXPECT_GT(v, 0.5) << "every row filled, launch " << launch;
        EXPECT_GT((w[5] + w[6] + w[7]) / 3, 1.08 * (w[0] + w[1] + w[2]) / 3) << "launch " << launch;
    }
    // Rows in reversed order would put the wide guide's field into the first rows.
    for (int r : {0, 1, 2})
        EXPECT_NEAR(widths[1][static_cast<std::size_t>(r)] / widths[0][static_cast<std::size_t>(r)], 1.0, 0.1)
            << "row " << r;
    // Each port launches its own guide's mode: launched forward, the narrow guide's
    // mode beats in the wide guide, so there the rows agree on average.
    const auto wideMean = [](const std::vector<double>& w) { return (w[5] + w[6] + w[7]) / 3; };
    EXPECT_NEAR(wideMean(widths[1]) / wideMean(widths[0]), 1.0, 0.1);
}

// Stands in for the progress window: records the engine's reports (the
// sample lines of the live view copied) and raises the engine's finish flag
// at a chosen progress report.
class ProgressWindow : public TCObject {
    VYR_CLASS(ProgressWindow, TCObject)

public:
    bool DoPerform(TCObject*&, TSObjectMessage& message) override
    {
        Codes.push_back(message.Code);
        if (message.Code == ME_TASK_CAPTION) Captions.emplace_back(reinterpret_cast<const char*>(message.LParam));
        if (message.Code == ME_DYNAMICSHOW_SIZE) Size = {message.WParam, message.LParam};
        if (message.Code == ME_DYNAMICSHOW_REAL) {
            const auto* v = reinterpret_cast<const double*>(message.LParam);
            RealLines.emplace_back(v, v + LineLength);
            LineIndices.push_back(message.WParam);
        }
        if (message.Code == ME_PROGRESS_STEP && ++steps_ == FinishAt && Engine != nullptr) Engine->FinishHDW = true;
        return true;
    }
    int Count(std::intptr_t code) const { return static_cast<int>(std::count(Codes.begin(), Codes.end(), code)); }

    TCEngine* Engine = nullptr;
    int FinishAt = -1;
    int LineLength = 0;
    std::vector<std::intptr_t> Codes;
    std::vector<std::string> Captions;
    std::pair<std::intptr_t, std::intptr_t> Size{0, 0};
    std::vector<std::vector<double>> RealLines;
    std::vector<std::intptr_t> LineIndices;

private:
    int steps_ = 0;
};

// A 100-um field run of the straight rib (20 steps, YZ rows every 10).
void ShortFieldRun(json& p)
{
    json& d = *enginerun::FindObject(p, "StraightRib");
    d["solverSettings"]["sParameterRun"] = false;
    d["variables"][0]["value"] = 100.0;
    d["variables"][0]["expression"] = "100";
    d["domain"]["sizeZ"] = 100.0;
    d["solverSettings"]["horizontalMesh"]["sections"][0]["length"] = 100.0;
    d["solverSettings"]["horizontalMesh"]["sections"][0]["points"] = 21;
    d["solverSettings"]["xyPlanes"] = "0 100";
}

// A design read in process after venq has written the waveguide's files.
struct InProcess {
    RibRun run;
    std::unique_ptr<enginerun::DesignRun> design;
    TCDeviceData* device = nullptr;
    explicit InProcess(const std::function<void(json&)>& change = {})
        : run("examples/bpm3d/straight_rib/straight_rib.json", change)
    {
        enginerun::RunVenq(run.path);
        design = std::make_unique<enginerun::DesignRun>(run.path);
        device = design->Device("StraightRib");
    }
};

// Power (sum of |field|^2) of each plane of an XY plane file (semi-vector).
std::vector<double> PlanePowers(const std::string& text)
{
    const auto lines = Lines(text);
    const std::vector<double> counts = Numbers(lines.at(4));
    const int ny = static_cast<int>(counts.at(0)), nx = static_cast<int>(counts.at(1));
    const std::size_t values = 5 + ny + nx, plane = static_cast<std::size_t>(ny) * nx;
    std::vector<double> powers;
    for (std::size_t start = values; start + plane <= lines.size(); start += plane) {
        double sum = 0;
        for (std::size_t i = 0; i < plane; ++i) {
            const double a = std::atof(lines[start + i].c_str());
            sum += a * a;
        }
        powers.push_back(sum);
    }
    return powers;
}

// The rib's channel made a slab across the whole window: the launched rib mode
// stays guided vertically (x) and spreads sideways (y) to the y walls within
// 200 um. A PML on y alone takes the light that reaches those walls; a PML on
// x alone leaves it in the window (reflected by the y walls). So each axis's
// layer counts must reach that axis's walls.
TEST(BPM3DEngine, PmlOnOneAxisAbsorbsOnlyAtItsOwnWalls)
{
    struct Case {
        const char* name;
        int pmlX, pmlY;
        double low, high;  // bounds of the power left after 200 um
    };
    for (const Case& c : {Case{"PML on y only", 0, 8, 0.0, 0.7}, Case{"PML on x only", 6, 0, 0.9, 1.01}}) {
        RibRun run("examples/bpm3d/straight_rib/straight_rib.json", [&](json& p) {
            json& d = *enginerun::FindObject(p, "StraightRib");
            d["solverSettings"]["sParameterRun"] = false;
            d["variables"][0]["value"] = 200.0;
            d["variables"][0]["expression"] = "200";
            d["domain"]["sizeZ"] = 200.0;
            d["solverSettings"]["horizontalMesh"]["sections"][0]["length"] = 200.0;
            d["solverSettings"]["horizontalMesh"]["sections"][0]["points"] = 41;
            d["solverSettings"]["xyPlanes"] = "0 200";
            json& slab = d["channels"][0]["domain"]["topShape"];
            slab["bottom"] = 0.0;
            slab["bottomExpr"] = "0";
            slab["height"] = 16.0;
            slab["heightExpr"] = "16";
            for (json& parameter : d["solverSettings"]["parameters"]) {
                const std::string name = parameter["name"];
                if (name == "BPM-PML X-min" || name == "BPM-PML X-max") parameter["value"] = std::to_string(c.pmlX);
                if (name == "BPM-PML Y-min" || name == "BPM-PML Y-max") parameter["value"] = std::to_string(c.pmlY);
            }
        });
        const auto venq = enginerun::RunVenq(run.path);
        const std::string xy = "results/System1/Circuit1/StraightWaveguide/Sim/2.xy.ex.s.fld";
        ASSERT_TRUE(fs::exists(run.Sim(xy))) << c.name << venq.output;
        const std::vector<double> powers = PlanePowers(run.folder.ReadText(xy));
        ASSERT_EQ(powers.size(), 2u) << c.name;
        ASSERT_GT(powers[0], 0.0) << c.name;
        const double left = powers[1] / powers[0];
        EXPECT_GE(left, c.low) << c.name;
        EXPECT_LE(left, c.high) << c.name;
    }
}

TEST(BPM3DEngine, CancelledRunLeavesNoFile)
{
    InProcess p;
    ASSERT_NE(p.device, nullptr);
    const std::string spm = p.run.Sim("results/System1/Circuit1/StraightWaveguide/Sim/2.ex.spm");
    ASSERT_TRUE(fs::exists(spm));
    std::unique_ptr<TCEngine> engine(TCEMUtil::EngineMaker(ekBPM3D));
    ASSERT_NE(engine, nullptr);
    engine->Cancel = true;
    const auto files = p.design->Execute(*engine, *p.device);
    ASSERT_TRUE(files.has_value());
    EXPECT_TRUE(files->empty());
    EXPECT_FALSE(fs::exists(spm));
}

TEST(BPM3DEngine, PortNamingAMissingWaveguideIsRefused)
{
    InProcess p([](json& project) {
        (*enginerun::FindObject(project, "StraightRib"))["ports"][1]["domain"]["topShape"]["layer"] = 3;
    });
    ASSERT_NE(p.device, nullptr);
    const auto files = p.design->Execute(ekBPM3D, *p.device);
    EXPECT_FALSE(files.has_value());
    const auto boxes = p.design->Boxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_NE(boxes.back().find("names waveguide 3"), std::string::npos) << boxes.back();
}

TEST(BPM3DEngine, IndexExportWritesOneBlockPerPosition)
{
    InProcess p;
    const std::string out = p.run.Sim("index.txt");
    for (const char* list : {"0, 500 1000", "0,500,1000", "0 500 1000"}) {
        ASSERT_EQ(GetIndexFile(list, p.run.path.c_str(), out.c_str(), 0, 0), 1) << list;
        const auto lines = Lines(p.run.folder.ReadText("index.txt"));
        ASSERT_GE(lines.size(), 5u);
        EXPECT_EQ(lines[2], "Y-Axis;micrometer");
        EXPECT_EQ(lines[3], "X-Axis;micrometer");
        EXPECT_EQ(Numbers(lines[4]), (std::vector<double>{80, 30, 0}));
        ASSERT_EQ(lines.size(), 5u + 80 + 30 + 3 * 80 * 30);
        // y outer, x inner: the rib cell (y 8, x 3.9) holds 3.27, the cell
        // beside it (y 2) at that height air.
        const std::size_t block = 5 + 110;
        EXPECT_NEAR(std::atof(lines[block + 40 * 30 + 19].c_str()), 3.27, 1e-6);
        EXPECT_NEAR(std::atof(lines[block + 10 * 30 + 19].c_str()), 1.0, 1e-6);
        // A straight guide: every position gives the same slice.
        for (std::size_t i = 0; i < 80 * 30; ++i) ASSERT_EQ(lines[block + i], lines[block + 2 * 80 * 30 + i]);
    }
    EXPECT_EQ(GetIndexFile("", p.run.path.c_str(), out.c_str(), 0, 0), 0);
    EXPECT_EQ(GetIndexFile("0", "/nonexistent/project.json", out.c_str(), 0, 0), 0);
}

// The example full-vector in polarisation X alone: its pre-run solves the X
// modes only, so the cross-polar matrix (a projection on the Y modes) has
// nothing to project on. The run once wrote and listed an ".ex.y.spm" of its
// header alone; it writes none now. Y files an earlier run left beside the X
// ones serve only while they carry the X files' cross-section fingerprint.
TEST(BPM3DEngine, OnePolarisationFullVectorRunTakesOnlyCurrentCrossPolarModes)
{
    RibRun run("examples/bpm3d/straight_rib/straight_rib.json", [](json& p) {
        (*enginerun::FindObject(p, "Circuit1"))["solverSettings"]["vector"] = true;
        (*enginerun::FindObject(p, "StraightRib"))["solverSettings"]["vector"] = true;
    });
    const std::string co = run.Sim("results/System1/Circuit1/StraightWaveguide/Sim/2.ex.spm");
    const std::string cross = run.Sim("results/System1/Circuit1/StraightWaveguide/Sim/2.ex.y.spm");
    const fs::path modes = run.Sim("results/System1/Circuit1/SilicaWaveguide/Sim");
    enginerun::ExpectCrossPolarFileOnlyFromCurrentModes(run.path, co, cross, modes, 1, 4);
}

TEST(BPM3DEngine, FinishRequestKeepsTheStoppedPolarisationsHeadersAndDropsTheOther)
{
    // Both polarisations; the request comes during the X polarisation.
    InProcess p([](json& project) {
        // The circuit's settings rule the runs of its devices.
        ShortFieldRun(project);
        (*enginerun::FindObject(project, "Circuit1"))["solverSettings"]["polarization"] = 3;
        (*enginerun::FindObject(project, "StraightRib"))["solverSettings"]["polarization"] = 3;
    });
    ASSERT_NE(p.device, nullptr);
    std::unique_ptr<TCEngine> engine(TCEMUtil::EngineMaker(ekBPM3D));
    ProgressWindow window;
    window.Engine = engine.get();
    window.FinishAt = 5;
    engine->SetParent(&window);
    engine->DynamicShow = false;
    const auto files = p.design->Execute(*engine, *p.device);
    engine->SetParent(nullptr);
    ASSERT_TRUE(files.has_value()) << (p.design->Boxes().empty() ? "" : p.design->Boxes().back());
    const std::string base = p.run.Sim("results/System1/Circuit1/StraightWaveguide/Sim/2");
    EXPECT_EQ(*files, (TResultFileList{base + ".yz.ex.s.fld", base + ".xz.ex.s.fld", base + ".xy.ex.s.fld"}));
    for (const char* plane : {".yz", ".xz", ".xy"})
        for (const char* ext : {".fld", ".phi"}) {
            EXPECT_TRUE(fs::exists(base + plane + ".ex.s" + ext)) << plane << ext;
            EXPECT_FALSE(fs::exists(base + plane + ".ey.s" + ext)) << plane << ext;
        }
    // Header and axes (2 z samples, 80 y samples), no rows.
    const auto yz = Lines(p.run.folder.ReadText("results/System1/Circuit1/StraightWaveguide/Sim/2.yz.ex.s.fld"));
    EXPECT_EQ(yz.size(), 5u + 2 + 80 + 1);
    EXPECT_EQ(window.Count(ME_PROGRESS_STEP), 5) << "the propagation stops after the step of the request";
}

TEST(BPM3DEngine, LiveViewFollowsTheDisplayPlane)
{
    struct Case {
        const char* plane;  // kind, index, component
        int lines;          // lines shown
        int lineLength;     // values per line
        std::intptr_t sizeW, sizeL;
    };
    // YZ plane (x = 4): z samples 0, 50, 100 (of the 21 Z lines), a line
    // of the 81 Y lines each; XY plane: its 80 rows (of the 31 X lines) at
    // the launch, at z = 50 and at z = 100.
    const Case cases[] = {{"2 0 0", 3, 81, 81, 3}, {"1 1 0", 3 * 80, 31, 31, 81}};
    for (const Case& c : cases) {
        InProcess p([&](json& project) {
            ShortFieldRun(project);
            (*enginerun::FindObject(project, "StraightRib"))["solverSettings"]["displayPlane"] = c.plane;
        });
        ASSERT_NE(p.device, nullptr);
        std::unique_ptr<TCEngine> engine(TCEMUtil::EngineMaker(ekBPM3D));
        ProgressWindow window;
        window.LineLength = c.lineLength;
        engine->SetParent(&window);
        engine->DynamicShow = true;
        const auto files = p.design->Execute(*engine, *p.device);
        engine->SetParent(nullptr);
        ASSERT_TRUE(files.has_value()) << c.plane;
        EXPECT_EQ(window.Count(ME_DYNAMICSHOW_START), 1) << c.plane;
        EXPECT_EQ(window.Size, std::make_pair(c.sizeW, c.sizeL)) << c.plane;
        EXPECT_EQ(window.Count(ME_PROGRESS_STEP), 0) << "no percentages beside the live view";
        ASSERT_EQ(static_cast<int>(window.RealLines.size()), c.lines) << c.plane;
        ASSERT_FALSE(window.Captions.empty());
        EXPECT_EQ(window.Captions.front(), "3D X-Polarization Semi-vector Field: Ex");
        // The guided field keeps its peak from the launch to the end.
        auto peak = [](const std::vector<double>& v) {
            double m = 0;
            for (double x : v) m = std::max(m, std::fabs(x));
            return m;
        };
        if (std::string(c.plane) == "2 0 0") {
            EXPECT_EQ(window.LineIndices, (std::vector<std::intptr_t>{0, 1, 2}));
            EXPECT_EQ(window.Count(ME_DYNAMICSHOW_LINE), 2);
            EXPECT_GT(peak(window.RealLines.front()), 0.0);
        } else {
            EXPECT_EQ(window.Captions.back(), "3D Ex Field ( Z=100)");
            EXPECT_EQ(window.Count(ME_DYNAMICSHOW_END), 2);
            double first = 0;
            for (int r = 0; r < 80; ++r) first = std::max(first, peak(window.RealLines[static_cast<std::size_t>(r)]));
            EXPECT_GT(first, 0.0);
        }
    }
}

}  // namespace

// A cross-section whose name gives none of the named kinds ("Waveguide Ridge" ...) is
// a user-defined waveguide: the run says so in an information line and goes on, and
// since the device's index comes from the cross-section's permittivity whatever its
// kind, its results are those of the same cross-section named by its kind, bit for bit
// (the rib coupler: two launches, bar and cross), listed and ending with status 0. The
// run once ended with status 3 ("an error message") while it listed these results.
TEST(BPM3DEngine, UserDefinedCrossSectionGivesTheNamedKindsResultsWithAnInformationLine)
{
    const std::string example = "examples/bpm3d/rib_coupler/rib_coupler.json";
    const std::string spm = "results/System1/Circuit1/StraightWaveguide/Sim/2.ex.spm";
    RibRun named(example);
    const auto known = enginerun::RunVenq(named.path);
    ASSERT_EQ(known.status, 0) << known.output;
    RibRun user(example, [](json& p) { (*enginerun::FindObject(p, "Waveguide Ridge"))["name"] = "SiliconRib"; });
    const auto run = enginerun::RunVenq(user.path);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("Information: Now the 3D-BPM simulation for user-defined waveguide hasn't been "
                              "implemented"),
              std::string::npos)
        << run.output;
    auto text = [](const std::string& path) {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    const std::string expected = text(named.Sim(spm));
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(text(user.Sim(spm)), expected);
    json written = user.folder.Read();
    const auto listed = enginerun::ResultFiles(written, "RibCoupler");
    EXPECT_EQ(std::count_if(listed.begin(), listed.end(),
                            [](const std::string& f) { return f.find("2.ex.spm") != std::string::npos; }),
              1)
        << run.output;
}

namespace {

// The full-vector hybrid strip example as a 3D BPM device of one channel, Y
// polarisation, its strip's height `wc` scanned from `from` to `to` in two
// points.
json StripHeightScan(const std::string& from, const std::string& to)
{
    json p = enginerun::LoadExample("examples/fdtd3d/hybrid_strip_full/hybrid_strip_full.json");
    json& circuit = p["project"]["systems"][0]["circuits"][0];
    circuit["solverSettings"]["polarization"] = 2;
    json& connector = circuit["connectors"][0];
    connector["channels"] = json::array({connector["channels"][0]});
    json& top = connector["channels"][0]["domain"]["topShape"];
    top["width"] = 5.5;
    top["widthExpr"] = "L";
    top["heightExpr"] = "wc";
    top["bottomExpr"] = "1.0-wc/2";
    p = enginerun::AsBpm3D(std::move(p));
    json& settings = enginerun::SolverSettingsOf(p);
    settings["polarization"] = 2;
    settings["globalVariables"][0]["scan"] = true;
    settings["globalVariables"].push_back({{"name", "wc"},
                                           {"scan", true},
                                           {"from", from},
                                           {"to", to},
                                           {"points", 2},
                                           {"value", from},
                                           {"current", std::stod(from)}});
    settings["scanList"] = "wc";
    return p;
}

}  // namespace

// Each point of a structure scan marches its own structure: the same two
// heights scanned in either order give the same rows (the march's step
// references of one point once carried into the next and moved |S21|^2 by
// up to 0.1).
TEST(BPM3DEngine, AStructureScanGivesEachPointItsOwnMarch)
{
    std::vector<std::vector<std::complex<double>>> rows[2];
    const std::pair<const char*, const char*> orders[] = {{"0.5", "1.0"}, {"1.0", "0.5"}};
    for (int k = 0; k < 2; ++k) {
        enginerun::ProjectFolder folder;
        const auto run = enginerun::RunVenq(folder.Write(StripHeightScan(orders[k].first, orders[k].second)));
        ASSERT_EQ(run.status, 0) << run.output;
        rows[k] = enginerun::ReadSParameterRows(
            (folder.Path() / "results/fdtd3d-hybrid_strip_full/System1/Circuit1/HybridStrip/Scan/2.ey.spm").string());
        ASSERT_EQ(rows[k].size(), 2u) << run.output;
    }
    for (int point = 0; point < 2; ++point) {
        SCOPED_TRACE("wc point " + std::to_string(point));
        const auto& ascending = rows[0][point];
        const auto& descending = rows[1][1 - point];
        ASSERT_EQ(ascending.size(), descending.size());
        for (std::size_t i = 0; i < ascending.size(); ++i) EXPECT_LT(std::abs(ascending[i] - descending[i]), 1e-5);
    }
}
