// venq run PROJECT: exit status and the one line that says why.
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

std::string ReadText(const fs::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

// The last non-empty line of the output.
std::string LastLine(const std::string& output)
{
    std::size_t end = output.find_last_not_of('\n');
    if (end == std::string::npos) return std::string();
    const std::size_t start = output.rfind('\n', end);
    return output.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
}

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

    // The example project, changed by edit, as name in the test's folder.
    fs::path Demo(const std::string& name, const std::function<void(Json&)>& edit = {})
    {
        const char* source = std::getenv("VENQ_SOURCE_DIR");
        EXPECT_NE(source, nullptr);
        Json json = Json::parse(ReadText(fs::path(source ? source : ".") / "examples/demo/demo.json"));
        if (edit) edit(json);
        std::ofstream(folder_ / name) << json.dump(1);
        return folder_ / name;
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

// A value the design model cannot convert: the message says which.
TEST_F(VenqProgram, AValueThatCannotBeConvertedIsNamed)
{
    Demo("alpha.json", [](Json& d) {
        for (Json& parameter : d["project"]["systems"][0]["circuits"][0]["connectors"][0]["solverSettings"]["parameters"])
            if (parameter["name"] == "Alpha") parameter["value"] = "w/0";
    });
    const TResult result = Run("run alpha.json");
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_NE(result.output.find("There are some errors in reading project data"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("'w/0' is not a valid floating point value"), std::string::npos) << result.output;
    EXPECT_NE(LastLine(result.output).find("could not be read"), std::string::npos) << result.output;
}

TEST_F(VenqProgram, ResultFoldersAreMadeWithTheirParentsOrNamed)
{
    // Two levels below the project's folder.
    Demo("deep.json", [](Json& d) { d["project"]["folder"] = "out/a/b"; });
    TResult result = Run("run deep.json");
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_TRUE(fs::is_directory(folder_ / "out/a/b"));

    // A file stands where a parent folder would go.
    std::ofstream(folder_ / "blocker") << "a file";
    Demo("blocked.json", [](Json& d) { d["project"]["folder"] = "blocker/results"; });
    result = Run("run blocked.json");
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_NE(LastLine(result.output).find((folder_ / "blocker/results").string()), std::string::npos)
        << result.output;
    EXPECT_EQ(result.output.find("could not be read"), std::string::npos) << result.output;
}

// A device of the circuit has stored results that do not fit the circuit's
// polarisation: the circuit ends with an error message, the run goes on.
TEST_F(VenqProgram, ItemsEndingWithAnErrorGiveTheirOwnStatus)
{
    Demo("failing.json", [](Json& d) {
        Json& circuit = d["project"]["systems"][0]["circuits"][0];
        Json device = circuit["connectors"][0];
        device["id"] = "D-extra";
        device["number"] = 3;
        device["results"] = Json::array({{{"file", "/nowhere/Sim/3.zz.spm"}, {"code", "0010001"}, {"group", 1}}});
        circuit["devices"].push_back(device);
    });
    const TResult result = Run("run failing.json");
    EXPECT_EQ(result.status, 3) << result.output;
    EXPECT_NE(result.output.find("not compatible with the Ex"), std::string::npos) << result.output;
    EXPECT_NE(LastLine(result.output).find("1 item"), std::string::npos) << result.output;

    const TResult help = Run("--help");
    EXPECT_NE(help.output.find("3 "), std::string::npos) << help.output;
    EXPECT_NE(help.output.find("130 "), std::string::npos) << help.output;
}

TEST_F(VenqProgram, ReadOnlyProjectIsLeftAsItIs)
{
    const fs::path project = Demo("locked.json");
    fs::permissions(project, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const std::string before = ReadText(project);
    const TResult result = Run("run locked.json");
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_NE(LastLine(result.output).find("read-only"), std::string::npos) << result.output;
    EXPECT_TRUE(ReadText(project) == before);
    EXPECT_EQ(fs::status(project).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}

// Ctrl-C while the module is still reading a large project (its lists are
// long, so the read takes seconds): the program ends within a second or so
// with status 130 and the project untouched.
TEST_F(VenqProgram, CtrlCEndsTheRunAtOnce)
{
    std::string results = "[";
    for (int i = 0; i < 100000; ++i)
        results += (i ? ",{\"file\": \"/r/" : "{\"file\": \"/r/") + std::to_string(i) + ".spm\"}";
    results += "]";
    const std::string marker = "\"__RAW__\"";
    const fs::path project = Demo("large.json", [](Json& d) {
        d["project"]["results"] = "__RAW__";
        d["project"]["systems"][0]["results"] = "__RAW__";
        d["project"]["systems"][0]["circuits"][0]["results"] = "__RAW__";
    });
    std::string text = ReadText(project);
    for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at))
        text.replace(at, marker.size(), results);
    std::ofstream(project, std::ios::trunc) << text;
    const std::string before = ReadText(project);

    const std::string program = venq_.string();
    const std::string path = project.string();
    char* const arguments[] = {const_cast<char*>(program.c_str()), const_cast<char*>("run"),
                               const_cast<char*>(path.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (folder_ / "stderr.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, program.c_str(), &actions, nullptr, arguments, environ), 0);
    posix_spawn_file_actions_destroy(&actions);

    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto interrupted = std::chrono::steady_clock::now();
    ::kill(child, SIGINT);
    int status = 0;
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() - interrupted < std::chrono::seconds(10)) {
        ended = ::waitpid(child, &status, WNOHANG) == child;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - interrupted).count();
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    EXPECT_TRUE(ended) << "still running 10 s after Ctrl-C";
    // One second is the promise; the margin is for a loaded machine.
    EXPECT_LT(seconds, 3.0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << ReadText(folder_ / "stderr.txt");
    EXPECT_TRUE(ReadText(project) == before);
}

} // namespace
