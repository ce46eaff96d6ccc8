// Refusals and file handling of the 3D FDTD run, in process on the straight strip
// example after venq has written the waveguide's mode files: a port naming a missing
// waveguide, port planes that do not fit the mesh, a grid larger than the memory
// (refused before anything is allocated), a symmetry setting that would excite
// no port, a cancel, a field run over two modes
// that keeps one block per mode, and a finish request during the X pass of an X and
// Y field run.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "datamodel/CBaseSolverPar.h"
#include "datamodel/CDeviceData.h"
#include "host/CEMUtil.h"
#include "runtime/CObject.h"
#include "runtime/MessageCodes.h"
#include "tests/engines/EngineRunSupport.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const char* const kBase = "results/System1/Circuit1/StraightStrip/Sim/2";

// One venq run (short time loop) writes the mode files; every test reads the design.
class FDTD3DRun : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder_ = new enginerun::ProjectFolder;
        json p = enginerun::LoadExample("examples/fdtd3d/straight_strip/straight_strip.json");
        for (json& q : (*enginerun::FindObject(p, "StraightStrip"))["solverSettings"]["parameters"])
            if (q["name"] == "Propagation Distance") q["value"] = "0.2";
        path_ = folder_->Write(p);
        enginerun::RunVenq(path_);
    }
    static void TearDownTestSuite()
    {
        delete folder_;
        folder_ = nullptr;
    }
    void SetUp() override
    {
        design = std::make_unique<enginerun::DesignRun>(path_);
        device = design->Device("StraightStrip");
        ASSERT_NE(device, nullptr);
        ASSERT_GT(device->GetWaveGuideCount(), 0);
    }
    static std::string File(const std::string& suffix)
    {
        return (fs::path(path_).parent_path() / (std::string(kBase) + suffix)).string();
    }
    static TCDvector* Lines(int n, double step)
    {
        auto* v = new TCDvector(n);
        for (int i = 0; i < n; ++i) v->Set(i, i * step);
        return v;
    }
    std::string LastBox() const
    {
        const auto boxes = design->Boxes();
        return boxes.empty() ? std::string() : boxes.back();
    }

    static enginerun::ProjectFolder* folder_;
    static std::string path_;
    std::unique_ptr<enginerun::DesignRun> design;
    TCDeviceData* device = nullptr;
};

enginerun::ProjectFolder* FDTD3DRun::folder_ = nullptr;
std::string FDTD3DRun::path_;

}  // namespace

TEST_F(FDTD3DRun, PortNamingAMissingWaveguideIsRefused)
{
    device->GetPort(1)->ShapeLink->Layer = 3;
    const auto files = design->Execute(ekFDTD3D, *device);
    ASSERT_TRUE(files.has_value());
    EXPECT_TRUE(files->empty());
    EXPECT_NE(LastBox().find("names waveguide 3"), std::string::npos) << LastBox();
}

TEST_F(FDTD3DRun, PortPlanesNeedNineNodesAlongTheirAxis)
{
    device->ZLines.reset(Lines(8, 0.2));
    const auto files = design->Execute(ekFDTD3D, *device);
    ASSERT_TRUE(files.has_value());
    EXPECT_TRUE(files->empty());
    EXPECT_FALSE(fs::exists(File(".ex.spm")));
    EXPECT_NE(LastBox().find("at least 9 mesh nodes along z"), std::string::npos) << LastBox();
}

// A symmetry code outside 1 to 4 would excite no port and write an S-matrix
// of nothing: refused, naming the code.
TEST_F(FDTD3DRun, SParameterRunWithASymmetryCodeOutsideTheKnownIsRefused)
{
    auto* settings = dynamic_cast<TC2DFDTDSolverPar*>(device->GetSolverPar(0));
    ASSERT_NE(settings, nullptr);
    for (const int symmetry : {0, 5, -1}) {
        settings->Symmetry = symmetry;
        const auto files = design->Execute(ekFDTD3D, *device);
        ASSERT_TRUE(files.has_value()) << symmetry;
        EXPECT_TRUE(files->empty()) << symmetry;
        EXPECT_FALSE(fs::exists(File(".ex.spm"))) << symmetry;
        EXPECT_NE(LastBox().find("the symmetry code (1 + Horizontal Symmetry + 2 x Vertical Symmetry) is " +
                                 std::to_string(symmetry)),
                  std::string::npos)
            << symmetry << ": " << LastBox();
    }
}

TEST_F(FDTD3DRun, GridLargerThanTheMemoryIsRefusedWithItsSize)
{
    // 4000^3 nodes: about 3.4e12 bytes, refused before a cell is allocated.
    device->XLines.reset(Lines(4000, 0.01));
    device->YLines.reset(Lines(4000, 0.01));
    device->ZLines.reset(Lines(4000, 0.01));
    const auto files = design->Execute(ekFDTD3D, *device);
    ASSERT_TRUE(files.has_value());
    EXPECT_TRUE(files->empty());
    EXPECT_NE(LastBox().find("4012 x 4012 x 4016 nodes needs about"), std::string::npos) << LastBox();
    EXPECT_NE(LastBox().find(" MB"), std::string::npos);
}

TEST_F(FDTD3DRun, CancelDeletesEveryFileOfTheRun)
{
    std::unique_ptr<TCEngine> engine(TCEMUtil::EngineMaker(ekFDTD3D));
    ASSERT_NE(engine, nullptr);
    engine->Cancel = true;
    const auto files = design->Execute(*engine, *device);
    ASSERT_TRUE(files.has_value());
    EXPECT_TRUE(files->empty());
    EXPECT_FALSE(fs::exists(File(".ex.spm")));
}

// A continuous-wave run of modes 0 and 1 of the input port writes a header, the axes
// and the plane of each mode, and lists the amplitude file once per block.
TEST_F(FDTD3DRun, FieldRunKeepsEveryModesPlanes)
{
    auto* settings = dynamic_cast<TC2DFDTDSolverPar*>(device->GetSolverPar(0));
    ASSERT_NE(settings, nullptr);
    settings->SParameterRun = 0;
    settings->Mode = 0;
    settings->PropagationDistance = 0.3;
    device->GetPort(0)->ModeCount = 2;
    device->XZPlanes = "";
    device->XYPlanes = "1.0";
    const auto files = design->Execute(ekFDTD3D, *device);
    ASSERT_TRUE(files.has_value()) << LastBox();
    ASSERT_EQ(files->size(), 2u);
    EXPECT_EQ((*files)[0], File(".xy.ex.s.fld"));
    EXPECT_EQ((*files)[1], (*files)[0]);
    EXPECT_TRUE(fs::exists(File(".xy.ex.s.phi")));
    std::ifstream in(File(".xy.ex.s.fld"));
    int headers = 0;
    for (std::string line; std::getline(in, line);) headers += line.find("Solver=") != std::string::npos;
    EXPECT_EQ(headers, 2);
}

namespace {

// Stands in for the progress window: raises the engine's finish flag at the first
// task caption (the start of the first polarisation pass).
class FinishingWindow : public TCObject {
    VYR_CLASS(FinishingWindow, TCObject)

public:
    bool DoPerform(TCObject*&, TSObjectMessage& message) override
    {
        if (message.Code == ME_TASK_CAPTION && Engine != nullptr) Engine->FinishHDW = true;
        return true;
    }
    TCEngine* Engine = nullptr;
};

}  // namespace

// The X pass runs to its end; the Y pass's plane files go, from the disk and from
// the result list, and no temporary is left.
TEST(FDTD3DFinish, RequestDuringTheXPassDropsTheYFiles)
{
    enginerun::ProjectFolder folder;
    json p = enginerun::LoadExample("examples/fdtd3d/straight_strip/straight_strip.json");
    (*enginerun::FindObject(p, "Circuit1"))["solverSettings"]["polarization"] = 3;  // X and Y modes
    json& strip = *enginerun::FindObject(p, "StraightStrip");
    for (json& q : strip["solverSettings"]["parameters"])
        if (q["name"] == "Propagation Distance") q["value"] = "0.2";
    const std::string path = folder.Write(p);
    enginerun::RunVenq(path);
    enginerun::DesignRun design(path);
    TCDeviceData* device = design.Device("StraightStrip");
    ASSERT_NE(device, nullptr);
    auto* settings = dynamic_cast<TC2DFDTDSolverPar*>(device->GetSolverPar(0));
    ASSERT_NE(settings, nullptr);
    settings->SParameterRun = 0;
    settings->Polarization = 2;
    device->XZPlanes = "";
    device->XYPlanes = "1.0";

    std::unique_ptr<TCEngine> engine(TCEMUtil::EngineMaker(ekFDTD3D));
    ASSERT_NE(engine, nullptr);
    FinishingWindow window;
    window.Engine = engine.get();
    engine->SetParent(&window);
    engine->DynamicShow = false;
    const auto files = design.Execute(*engine, *device);
    engine->SetParent(nullptr);
    ASSERT_TRUE(files.has_value()) << (design.Boxes().empty() ? "" : design.Boxes().back());
    const std::string base = (fs::path(path).parent_path() / kBase).string();
    EXPECT_EQ(*files, TResultFileList{base + ".xy.ex.s.fld"});
    for (const char* ext : {".fld", ".phi"}) {
        EXPECT_TRUE(fs::exists(base + ".xy.ex.s" + ext)) << ext;
        EXPECT_FALSE(fs::exists(base + ".xy.ey.s" + ext)) << ext;
    }
    for (const auto& entry : fs::directory_iterator(fs::path(base).parent_path()))
        EXPECT_EQ(entry.path().filename().string().find(".part-"), std::string::npos) << entry.path();
}
