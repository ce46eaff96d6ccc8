#pragma once
// What the tests of the host program share: a scratch folder per test, the
// venq program and the source tree (from the test environment), a file's
// text, and a command run in a shell with its output and exit status.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace venqapp {

namespace fs = std::filesystem;

inline std::string ReadText(const fs::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

struct TResult {
    int status = -1;     // the exit status; -1 when the shell did not exit
    std::string output;  // standard error and output together
};

// Runs the shell command with its standard error joined to its output.
inline TResult RunCommand(const std::string& command)
{
    TResult result;
    std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) result.output += buffer;
    const int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// A test with its own scratch folder (removed afterwards), the venq program
// of the build and the source tree the examples are read from.
class VenqTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "venq-app-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        const char* home = std::getenv("VENQ_HOME");
        const char* source = std::getenv("VENQ_SOURCE_DIR");
        ASSERT_NE(home, nullptr);
        ASSERT_NE(source, nullptr);
        venq_ = fs::path(home) / "venq";
        source_ = source;
    }
    void TearDown() override
    {
        std::error_code error;
        if (!folder_.empty()) fs::remove_all(folder_, error);
    }

    fs::path folder_, venq_, source_;
};

}  // namespace venqapp
