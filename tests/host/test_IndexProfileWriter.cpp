// The index-profile text file, written and read back by its count line, and
// the index exports reaching an engine through the engine factory.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/CEMUtil.h"
#include "host/CEngine.h"
#include "host/IndexExporter.h"
#include "host/IndexProfileWriter.h"

namespace fs = std::filesystem;

namespace {

// The file as a host reads it: the two axis names, the positions the count
// line announces, then blocks of N1*N2 values until the file ends.
struct ReadProfile {
    std::string Kind;
    std::string Title;
    std::string FirstName;
    std::string SecondName;
    int Trailer = -1;
    std::vector<double> First;
    std::vector<double> Second;
    std::vector<std::vector<double>> Blocks;
    bool BlockCut = false;  // values after the last whole block
};

ReadProfile ReadBack(const fs::path& path)
{
    std::ifstream in(path);
    ReadProfile p;
    std::getline(in, p.Kind);
    std::getline(in, p.Title);
    std::getline(in, p.FirstName);
    std::getline(in, p.SecondName);
    std::size_t n1 = 0;
    std::size_t n2 = 0;
    in >> n1 >> n2 >> p.Trailer;
    p.First.resize(n1);
    p.Second.resize(n2);
    for (double& x : p.First) in >> x;
    for (double& x : p.Second) in >> x;
    std::vector<double> block;
    double value = 0;
    while (in >> value) {
        block.push_back(value);
        if (block.size() == n1 * n2) p.Blocks.push_back(std::move(block)), block.clear();
    }
    p.BlockCut = !block.empty();
    return p;
}

class IndexProfileFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() /
               ("index_profile_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

// A z/y top view of 4 z lines and 3 y lines, first axis outer: value(iz, iy)
// = 1.5 + iz + iy / 10.
TEST_F(IndexProfileFile, OneBlockReadsBackByTheCountLine)
{
    const TSIndexProfileAxis z{"Z-Axis", {0.0, 2.5, 5.0, 7.5}};
    const TSIndexProfileAxis y{"Y-Axis", {-1.0, 0.0, 1.25}};
    std::vector<double> values;
    for (int iz = 0; iz < 4; ++iz)
        for (int iy = 0; iy < 3; ++iy) values.push_back(1.5 + iz + iy / 10.0);

    TCIndexProfileWriter writer;
    ASSERT_TRUE(writer.Open((dir_ / "top.txt").string(), z, y));
    EXPECT_TRUE(writer.WriteBlock(values));
    EXPECT_TRUE(writer.Close());

    const ReadProfile p = ReadBack(dir_ / "top.txt");
    EXPECT_EQ(p.Kind, "2");
    EXPECT_EQ(p.Title, "Index Data");
    EXPECT_EQ(p.FirstName, "Z-Axis;micrometer");
    EXPECT_EQ(p.SecondName, "Y-Axis;micrometer");
    EXPECT_EQ(p.Trailer, 0);
    EXPECT_EQ(p.First, z.Positions);
    EXPECT_EQ(p.Second, y.Positions);
    ASSERT_EQ(p.Blocks.size(), 1u);
    EXPECT_EQ(p.Blocks[0], values);
    EXPECT_FALSE(p.BlockCut);

    // 5 header lines, 4 + 3 positions, 12 values, one per line.
    std::ifstream in(dir_ / "top.txt");
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 5 + 4 + 3 + 12);
    EXPECT_EQ(all.substr(0, all.find("1.250000")), "2\nIndex Data\nZ-Axis;micrometer\nY-Axis;micrometer\n4 3 0\n"
                                                   "0.000000\n2.500000\n5.000000\n7.500000\n-1.000000\n0.000000\n");
}

// The 3D export: one block per position, positions written once, and the
// count line's third number 0 whatever the number of blocks.
TEST_F(IndexProfileFile, SeveralBlocksShareOneHeader)
{
    const TSIndexProfileAxis y{"Y-Axis", {0.0, 0.5}};
    const TSIndexProfileAxis x{"X-Axis", {-2.0, -1.0, 0.0}};
    const std::vector<double> first{1, 2, 3, 4, 5, 6};
    const std::vector<double> second{3.25, 3.5, 3.25, 1.0, 1.0, 1.0};

    TCIndexProfileWriter writer;
    ASSERT_TRUE(writer.Open((dir_ / "cuts.txt").string(), y, x));
    EXPECT_TRUE(writer.WriteBlock(first));
    EXPECT_TRUE(writer.WriteBlock(second));
    EXPECT_TRUE(writer.WriteBlock(second));
    EXPECT_TRUE(writer.Close());

    const ReadProfile p = ReadBack(dir_ / "cuts.txt");
    EXPECT_EQ(p.Trailer, 0);
    ASSERT_EQ(p.Blocks.size(), 3u);
    EXPECT_EQ(p.Blocks[0], first);
    EXPECT_EQ(p.Blocks[2], second);
    EXPECT_FALSE(p.BlockCut);
}

TEST_F(IndexProfileFile, BlocksOfTheWrongSizeAndUnopenedFilesWriteNothing)
{
    TCIndexProfileWriter writer;
    const std::vector<double> four{1, 2, 3, 4};
    EXPECT_FALSE(writer.WriteBlock(four));  // not open
    EXPECT_FALSE(writer.Close());

    EXPECT_FALSE(writer.Open((dir_ / "missing" / "no.txt").string(), {"Y-Axis", {0}}, {"X-Axis", {0}}));
    EXPECT_FALSE(fs::exists(dir_ / "missing"));

    ASSERT_TRUE(writer.Open((dir_ / "p.txt").string(), {"Y-Axis", {0, 1}}, {"X-Axis", {0, 1, 2}}));
    EXPECT_FALSE(writer.Open((dir_ / "q.txt").string(), {"Y-Axis", {0}}, {"X-Axis", {0}}));
    EXPECT_FALSE(writer.WriteBlock(four));  // 2 x 3 expected
    EXPECT_TRUE(writer.Close());
    const ReadProfile p = ReadBack(dir_ / "p.txt");
    EXPECT_TRUE(p.Blocks.empty());
    EXPECT_FALSE(p.BlockCut);
    EXPECT_FALSE(fs::exists(dir_ / "q.txt"));
}

// --- the exports' way to an engine ----------------------------------------------

TSIndexExportRequest lastRequest;

class ExportingEngine : public TCEngine, public TCIndexExporter {
public:
    int IndexExecute(const TSIndexExportRequest& request) override
    {
        lastRequest = request;
        return 7;
    }
};

TCEngine* MakeExportingEngine() { return new ExportingEngine; }

TCEngine* MakePlainEngine() { return new TCEngine; }

TEST(IndexExport, ReachesTheRegisteredEngineOfItsKind)
{
    ASSERT_TRUE(TCEMUtil::RegisterEngineKind(ekBPM3D, &MakeExportingEngine));
    ASSERT_TRUE(TCEMUtil::RegisterEngineKind(ekFDTD2D, &MakePlainEngine));
    TCEMUtil::UnregisterEngineKind(ekWaveGuide);

    TSIndexExportRequest request{"p.vpj", "out.txt", "0, 5 10", 3, 4};
    EXPECT_EQ(RunIndexExport(ekBPM3D, request), 7);
    EXPECT_EQ(lastRequest.ProjectFile, "p.vpj");
    EXPECT_EQ(lastRequest.OutputFile, "out.txt");
    EXPECT_EQ(lastRequest.Positions, "0, 5 10");
    EXPECT_EQ(lastRequest.A, 3);
    EXPECT_EQ(lastRequest.B, 4);

    EXPECT_EQ(RunIndexExport(ekFDTD2D, request), 0);     // an engine without index export
    EXPECT_EQ(RunIndexExport(ekWaveGuide, request), 0);  // no engine of the kind
    TCEMUtil::UnregisterEngineKind(ekBPM3D);
    TCEMUtil::UnregisterEngineKind(ekFDTD2D);
}

}  // namespace
