// venq run PROJECT: exit status and the one line that says why.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

struct TResult {
    int status = -1;
    std::string output;  // standard error and output together
};

class VenqProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "venq-app-XXXXXX").string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        ASSERT_NE(::mkdtemp(name.data()), nullptr);
        folder_ = name.data();
        const char* home = std::getenv("VENQ_HOME");
        ASSERT_NE(home, nullptr);
        venq_ = fs::path(home) / "venq";
    }
    void TearDown() override { fs::remove_all(folder_); }

    TResult Run(const std::string& arguments)
    {
        const std::string command = "cd '" + folder_.string() + "' && '" + venq_.string() + "' " + arguments + " 2>&1";
        TResult result;
        std::FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr) return result;
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) result.output += buffer;
        const int status = ::pclose(pipe);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return result;
    }

    fs::path folder_;
    fs::path venq_;
};

TEST_F(VenqProgram, RunsTheDemoProjectAndRecordsItsResults)
{
    const char* source = std::getenv("VENQ_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    fs::copy_file(fs::path(source) / "examples/demo/demo.json", folder_ / "demo.json");
    const TResult result = Run("run demo.json");
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("Calculation finished."), std::string::npos) << result.output;
    EXPECT_TRUE(fs::is_directory(folder_ / "results"));
}

TEST_F(VenqProgram, FaultyInputExitsNonZeroAndSaysWhy)
{
    std::ofstream(folder_ / "bad.json")
        << R"({"format": "VENQ project", "version": 1, "project": {"id": "P", "systemz": []}})";
    TResult result = Run("run bad.json");
    EXPECT_NE(result.status, 0);
    EXPECT_NE(result.output.find("systemz"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("could not be read"), std::string::npos) << result.output;

    result = Run("run missing.json");
    EXPECT_NE(result.status, 0);
    EXPECT_NE(result.output.find("does not exist"), std::string::npos) << result.output;

    result = Run("");
    EXPECT_EQ(result.status, 2);
    result = Run("--help");
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.output.find("usage: venq run"), std::string::npos);
}

} // namespace
