// The engine test fixture on the example project: the host program runs it
// end to end, and an engine registered in this process runs on one of its
// devices and writes a result file where the result naming puts it.

#include <gtest/gtest.h>

#include <cstdio>

#include "datamodel/ResultHeaderFiller.h"
#include "host/CEMUtilResults.h"
#include "tests/engines/EngineRunSupport.h"

namespace {

using enginerun::json;

// Writes one S-parameter header for the device it is given, as an engine does.
class THeaderOnlyEngine : public TCEngine {
    VYR_CLASS(THeaderOnlyEngine, TCEngine)

public:
    // The return value tells three outcomes apart: no value when the name is empty, the directory
    // cannot be made or the file cannot be opened; an empty list when the file was opened but the
    // header failed to write; a list of one name on success.
    std::optional<TResultFileList> Execute(const TEngineItems& items) override
    {
        // The cast is unchecked, so this engine may only be handed a device as its first item.
        auto* device = static_cast<TCDeviceData*>(items.at(0));
        const std::string base = TCEMUtil::ResultFileNaming(device->Folder, device->ScanFlag != 0, device->Number);
        const std::string name = base + ".ex.spm";
        // The test is on base because name always ends in ".ex.spm" and so is never empty itself.
        if (base.empty() || !TCEMUtil::ForceResultDir(name)) return std::nullopt;
        std::FILE* file = std::fopen(name.c_str(), "w");
        if (file == nullptr) return std::nullopt;
        const TSResultHeaderData header = ResultHeaderOfDevice(*device);
        const bool written = WriteSParameterHeader(file, &header);
        // Closed before written is looked at, so both outcomes release the handle.
        std::fclose(file);
        if (!written) return TResultFileList{};
        return TResultFileList{name};
    }
};

TCEngine* MakeHeaderOnlyEngine() { return new THeaderOnlyEngine; }

TEST(EngineRun, VenqRunsTheExampleProjectAndKeepsIt)
{
    enginerun::ProjectFolder folder;
    json project = enginerun::LoadExample("examples/demo/demo.json");
    const std::string path = folder.Write(project);
    const enginerun::VenqRun run = enginerun::RunVenq(path);
    EXPECT_EQ(run.status, 0) << run.output;
    json written = folder.Read();
    // An assertion rather than an expectation, as the next statement dereferences this lookup.
    ASSERT_NE(enginerun::FindObject(written, "StraightWaveguide"), nullptr);
    EXPECT_EQ((*enginerun::FindObject(written, "StraightWaveguide"))["solverSettings"],
              (*enginerun::FindObject(project, "StraightWaveguide"))["solverSettings"]);
}

TEST(EngineRun, VenqRefusesAProjectThatCannotBeRead)
{
    enginerun::ProjectFolder folder;
    // The file is well-formed JSON; what must make the run fail is its content, a number where the
    // project should be.
    const std::string path = folder.Write(json{{"format", "VENQ project"}, {"version", 1}, {"project", 7}});
    const enginerun::VenqRun run = enginerun::RunVenq(path);
    EXPECT_NE(run.status, 0) << run.output;
    EXPECT_FALSE(run.output.empty());
}

TEST(EngineRun, AnEngineRunsInProcessOnADeviceOfTheProject)
{
    enginerun::ProjectFolder folder;
    const std::string path = folder.Write(enginerun::LoadExample("examples/demo/demo.json"));
    ASSERT_TRUE(TCEMUtil::RegisterEngineKind(ekAnalytic, &MakeHeaderOnlyEngine));
    {
        enginerun::DesignRun design(path);
        ASSERT_NE(design.Project(), nullptr);
        // An unknown name must give null, otherwise the check on the real device below would prove
        // nothing.
        EXPECT_EQ(design.Device("NoSuchDevice"), nullptr);
        TCDeviceData* device = design.Device("StraightWaveguide");
        ASSERT_NE(device, nullptr);

        const std::optional<TResultFileList> files = design.Execute(ekAnalytic, *device);
        ASSERT_TRUE(files.has_value());
        ASSERT_EQ(files->size(), 1u);
        // The name is worked out again here with the scan flag fixed to false, so it matches the
        // engine's only while the example's device has ScanFlag 0.
        const std::string expected = TCEMUtil::ResultFileNaming(device->Folder, false, device->Number) + ".ex.spm";
        EXPECT_EQ(files->front(), expected);
        const std::string text = folder.ReadText(files->front());
        EXPECT_NE(text.find("StraightWaveguide"), std::string::npos) << text;
        EXPECT_TRUE(design.Boxes().empty());
    }
    // Comes after the inner scope, so the design is destroyed while the engine kind is still
    // registered.
    TCEMUtil::UnregisterEngineKind(ekAnalytic);
}

}  // namespace
