// The 2D BPM example projects, run by the host program as they are: each
// writes its S-parameter file into the project's result list, and the numbers
// in it are those of its device (a lossless guide, a 50:50 image, a passive star).

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <fstream>
#include <sstream>

#include "tests/engines/EngineRunSupport.h"

namespace {

using enginerun::json;

struct ExampleCase {
    const char* file;
    const char* deviceId;
    int ports;
    double minTransmission;  // the least power that reaches any output port
};

class BpmExample : public testing::TestWithParam<ExampleCase> {};

TEST_P(BpmExample, RunsThroughTheHostProgram)
{
    const ExampleCase& c = GetParam();
    enginerun::ProjectFolder folder;
    const auto path = folder.Path() / "example.json";
    std::filesystem::copy_file(enginerun::SourceDir() / "examples/bpm2d" / std::filesystem::path(c.file).stem() /
                                   c.file,
                               path);
    const auto run = enginerun::RunVenq(path.string());
    EXPECT_EQ(run.status, 0) << run.output;
    json written = json::parse(std::ifstream(path));
    const auto files = enginerun::ResultFiles(written, c.deviceId, path.parent_path());
    ASSERT_EQ(files.size(), 1u) << run.output;
    const auto rows =
        enginerun::ReadSParameterRows(files[0].front() == '/' ? files[0] : (folder.Path() / files[0]).string());
    ASSERT_FALSE(rows.empty()) << c.file;
    const auto& S = rows.back();
    ASSERT_EQ(S.size(), static_cast<std::size_t>(c.ports * c.ports)) << c.file;
    // Port 1 is the input; every output receives its share and none gains power.
    double total = 0;
    for (int out = 1; out < c.ports; ++out) {
        EXPECT_GT(std::norm(S[out]), c.minTransmission) << c.file << " port " << out + 1;
        total += std::norm(S[out]);
    }
    EXPECT_LE(total, 1.0 + 1e-3) << c.file;
}

INSTANTIATE_TEST_SUITE_P(Examples, BpmExample,
                         testing::Values(ExampleCase{"straight.json", "D-straightguide", 2, 0.999},
                                         ExampleCase{"tilted.json", "D-tiltedguide", 2, 0.99},
                                         ExampleCase{"mmi1x2.json", "D-mmi1x2", 3, 0.45},
                                         ExampleCase{"star.json", "D-starcoupler", 3, 0.1}));

}  // namespace
