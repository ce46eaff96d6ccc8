#pragma once
// Helpers of the tests that read project files through librador: the library
// loaded once per test program, a recorder of message boxes, and temporary
// project files written from JSON.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <unistd.h>
#include <vector>

#include "designdata/vyrDEDLLInterface.h"
#include "platform/MessageBox.h"

namespace dmtest {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Loads librador from VENQ_HOME for the whole test program.
class DataEngineEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        handle_ = DE_DLLLoad(DE_DLLFileName, nullptr, true);
        ASSERT_NE(handle_, 0) << "librador.so not found in VENQ_HOME";
    }
    void TearDown() override { DE_DLLUnload(handle_); }

private:
    std::intptr_t handle_ = 0;
};

class MessageRecorder {
public:
    MessageRecorder()
    {
        previous_ =
            plat::SetMessageBoxSink([this](const plat::MessageBoxRequest& request) { texts_.push_back(request.text); });
    }
    ~MessageRecorder() { plat::SetMessageBoxSink(previous_); }
    const std::vector<std::string>& Texts() const { return texts_; }
    void Clear() { texts_.clear(); }

private:
    plat::MessageBoxSink previous_;
    std::vector<std::string> texts_;
};

inline fs::path SourceDir()
{
    const char* dir = std::getenv("VENQ_SOURCE_DIR");
    return dir ? fs::path(dir) : fs::path(".");
}

inline Json LoadJson(const fs::path& path)
{
    std::ifstream stream(path);
    return Json::parse(stream);
}

// A private folder per test with project files written into it.
class TempProjectFolder {
public:
    TempProjectFolder()
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder_ = fs::temp_directory_path() / ("venq_dm1_" + std::string(info->test_suite_name()) + "_" + info->name() +
                                               "_" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    ~TempProjectFolder() { fs::remove_all(folder_); }

    std::string Write(const std::string& name, const Json& document) const
    {
        const fs::path path = folder_ / name;
        std::ofstream(path) << document.dump(1);
        return path.string();
    }
    const fs::path& Folder() const { return folder_; }

private:
    fs::path folder_;
};

}  // namespace dmtest
