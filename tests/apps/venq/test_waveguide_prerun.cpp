// A layout device's waveguide pre-run: mode files made from an earlier
// cross-section are computed again; files of the present one are kept.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/apps/venq/VenqAppSupport.h"
#include "tests/engines/InstrumentedBuild.h"

namespace {

namespace fs = std::filesystem;
using venqapp::ReadText;
using Json = nlohmann::ordered_json;

// A result file without its first line (which holds the date).
std::string WithoutFirstLine(const fs::path& path)
{
    const std::string text = ReadText(path);
    const std::size_t end = text.find('\n');
    return end == std::string::npos ? std::string() : text.substr(end + 1);
}

unsigned long long Inode(const fs::path& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? static_cast<unsigned long long>(status.st_ino) : 0;
}

class WaveGuidePreRun : public venqapp::VenqTest {
protected:
    void SetUp() override
    {
        venqapp::VenqTest::SetUp();
        if (HasFatalFailure()) return;
        std::ifstream in(source_ / "examples/bend/rib_bend90_3d/rib_bend90_3d.json");
        base_ = Json::parse(in);
        // Only the waveguide's mode files are checked here. An instrumented build
        // marches the bend on propagation steps five times as long: its 17 runs
        // of the bend took most of the time there (12 s a run against 3 s).
        if (enginerun::kInstrumented)
            for (Json& parameter :
                 base_["project"]["systems"][0]["circuits"][0]["connectors"][0]["solverSettings"]["parameters"])
                if (parameter["name"] == "PropogationStep") parameter["value"] = "0.25";
    }

    // Writes the project into its folder (made when missing) and runs it;
    // the exit status, the output in `output`.
    int Run(const fs::path& folder, const Json& project, std::string& output)
    {
        fs::create_directories(folder);
        std::ofstream(folder / "p.json") << project.dump(1);
        venqapp::TResult run =
            venqapp::RunCommand("'" + venq_.string() + "' run '" + (folder / "p.json").string() + "'");
        output = std::move(run.output);
        return run.status;
    }
    static fs::path Modes(const fs::path& folder)
    {
        return folder / "results/bend-rib_bend90_3d/System1/Circuit1/SiliconRib/Sim";
    }
    static Json& Guide(Json& project) { return project["project"]["systems"][0]["circuits"][0]["devices"][0]; }

    Json base_;
};

TEST_F(WaveGuidePreRun, AnEditedCrossSectionIsComputedAgainAnUnchangedOneIsKept)
{
    const fs::path kept = folder_ / "kept";
    std::string output;
    ASSERT_EQ(Run(kept, base_, output), 0) << output;
    const std::string baseModes = WithoutFirstLine(Modes(kept) / "1.ex.s.efi");
    ASSERT_NE(baseModes.find("1.8699"), std::string::npos) << baseModes;

    // Unchanged: the mode files stay as they are (no new file was put in place).
    const unsigned long long inode = Inode(Modes(kept) / "1.ex.s.efi");
    ASSERT_EQ(Run(kept, base_, output), 0) << output;
    EXPECT_EQ(output.find("Field and Modal Parameters"), std::string::npos) << output;
    EXPECT_EQ(Inode(Modes(kept) / "1.ex.s.efi"), inode);

    // Each edit, run in the folder of the previous run, gives the modes a
    // run in a fresh folder gives, and they are not those of before.
    struct Edit {
        const char* what;
        std::function<void(Json&)> apply;
    };
    const Edit edits[] = {
        {"rib material", [](Json& g) { g["materialDomains"][2]["material"]["indexModel"]["rows"][1] = "Real,3.2"; }},
        {"rib width",
         [](Json& g) {
             g["materialDomains"][2]["domain"]["crossShape"]["width"] = 0.36;
             g["materialDomains"][2]["domain"]["crossShape"]["widthExpr"] = "0.36";
         }},
        {"mesh", [](Json& g) { g["solverSettings"]["verticalMesh"]["sections"][0]["points"] = 24; }},
        {"solver setting", [](Json& g) { g["solverSettings"]["mode"] = 2; }},
        {"wavelength",
         [](Json& g) {
             Json& wavelength = g["solverSettings"]["globalVariables"][0];
             wavelength["from"] = wavelength["to"] = wavelength["value"] = "1.31";
             wavelength["current"] = 1.31;
         }},
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.what);
        Json project = base_;
        edit.apply(Guide(project));
        ASSERT_EQ(Run(kept, project, output), 0) << output;
        const std::string rerun = WithoutFirstLine(Modes(kept) / "1.ex.s.efi");
        const fs::path fresh = folder_ / (std::string("fresh-") + std::to_string(&edit - edits));
        ASSERT_EQ(Run(fresh, project, output), 0) << output;
        EXPECT_EQ(rerun, WithoutFirstLine(Modes(fresh) / "1.ex.s.efi"));
        EXPECT_NE(rerun, baseModes);
        // Back to the example: computed again as well.
        ASSERT_EQ(Run(kept, base_, output), 0) << output;
        EXPECT_EQ(WithoutFirstLine(Modes(kept) / "1.ex.s.efi"), baseModes);
    }
}

}  // namespace
