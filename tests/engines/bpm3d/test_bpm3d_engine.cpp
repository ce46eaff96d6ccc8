// The 3D beam-propagation engine on the rib examples, run by the host
// program as a user runs them, and in process for cancel, refusals and the
// index export.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "datamodel/CDeviceData.h"
#include "host/CEMUtil.h"
#include "host/ExportEM.h"
#include "platform/MessageBox.h"
#include "tests/engines/EngineRunSupport.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

constexpr double kLambda = 1.55;

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<double> Numbers(const std::string& line)
{
    std::vector<double> v;
    std::istringstream in(line);
    for (double x; in >> x;) v.push_back(x);
    return v;
}

struct RibRun {
    enginerun::ProjectFolder folder;
    json project;
    std::string path;
    explicit RibRun(const std::string& example, const std::function<void(json&)>& change = {})
    {
        project = enginerun::LoadExample(example);
        if (change) change(project);
        path = folder.Write(project);
    }
    json& Device(const char* name) { return *enginerun::FindObject(project, name); }
    std::string Sim(const std::string& name) const { return (fs::path(path).parent_path() / name).string(); }
};

TEST(BPM3DEngine, StraightRibTransmitsWithTheModePhase)
{
    RibRun run("examples/bpm3d/straight_rib.json");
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
    const std::complex<double> neff = TCDeviceData::GetWaveGuideNeff(
        0, 0, 0, 0, run.Sim("results/System1/Circuit1/SilicaWaveguide/Sim/1.ex.s.efi"));
    ASSERT_GT(neff.real(), 3.17);
    const double expected = -2 * M_PI / kLambda * neff.real() * 1000.0;
    EXPECT_NEAR(std::remainder(std::arg(s21) - expected, 2 * M_PI), 0.0, 0.05);
}

TEST(BPM3DEngine, FieldRunWritesPlaneFilesByRole)
{
    RibRun run("examples/bpm3d/straight_rib.json", [](json& p) {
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

// A design read in process after venq has written the waveguide's files.
struct InProcess {
    RibRun run;
    std::unique_ptr<enginerun::DesignRun> design;
    TCDeviceData* device = nullptr;
    explicit InProcess(const std::function<void(json&)>& change = {}) : run("examples/bpm3d/straight_rib.json", change)
    {
        enginerun::RunVenq(run.path);
        design = std::make_unique<enginerun::DesignRun>(run.path);
        device = design->Device("StraightRib");
    }
};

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

} // namespace
