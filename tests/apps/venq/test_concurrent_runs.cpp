// Two runs of one project at once: each reads the device result files the
// other may be writing at that moment, and both must end well.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/apps/venq/VenqAppSupport.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using venqapp::ReadText;

// Starts `venq run project` with its output in log; the process id, or -1.
pid_t StartRun(const fs::path& venq, const fs::path& project, const fs::path& log)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    const std::string program = venq.string(), run = "run", path = project.string();
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(run.c_str()), const_cast<char*>(path.c_str()),
                    nullptr};
    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

// Starts `sh -c command`; the process id, or -1.
pid_t StartShell(const std::string& command)
{
    const std::string shell = "/bin/sh", option = "-c";
    char* argv[] = {const_cast<char*>(shell.c_str()), const_cast<char*>(option.c_str()),
                    const_cast<char*>(command.c_str()), nullptr};
    pid_t pid = -1;
    return ::posix_spawn(&pid, shell.c_str(), nullptr, nullptr, argv, environ) == 0 ? pid : -1;
}

int ExitStatus(pid_t pid)
{
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

using ConcurrentRuns = venqapp::VenqTest;

// A 2D BPM project of a device and a circuit that reads its S-parameter
// file (0.2 s a run). Before device results were written under a temporary
// name, about one run in six of such pairs ended with "The header of the
// device file cannot be read"; the loop of up to 60 pairs (about 20 s, at
// most 45 s) would meet that many times over.
TEST_F(ConcurrentRuns, BothRunsOfOneProjectEndWell)
{
    const fs::path project = folder_ / "mmi1x2.json";
    fs::copy_file(source_ / "examples/bpm2d/mmi1x2/mmi1x2.json", project);
    const fs::path logs[2] = {folder_ / "run1.log", folder_ / "run2.log"};
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(45);
    int pairs = 0;
    for (; pairs < 60 && std::chrono::steady_clock::now() < until; ++pairs) {
        const pid_t first = StartRun(venq_, project, logs[0]);
        const pid_t second = StartRun(venq_, project, logs[1]);
        const int status[2] = {ExitStatus(first), ExitStatus(second)};
        for (int k = 0; k < 2; ++k)
            ASSERT_EQ(status[k], 0) << "pair " << pairs + 1 << ", run " << k + 1 << ":\n" << ReadText(logs[k]);
    }
    EXPECT_GE(pairs, 10);
    // Both runs' results are in place, and no temporary is left beside them.
    const fs::path results = folder_ / "results";
    for (const fs::path& file : {results / "Mmi1x2/Sim/2.ex.spm", results / "System1/Circuit1/Sim/C-mmi1x2.ex.spm"}) {
        ASSERT_TRUE(fs::exists(file)) << file;
        const fs::path sim = file.parent_path();
        for (const fs::directory_entry& entry : fs::directory_iterator(sim))
            EXPECT_EQ(entry.path().filename().string().find(".part"), std::string::npos) << entry.path();
    }
}

// Every result file the project lists.
std::vector<fs::path> ListedFiles(const fs::path& project)
{
    std::vector<fs::path> files;
    std::function<void(const nlohmann::json&)> visit = [&](const nlohmann::json& node) {
        if (node.is_object() && node.contains("results") && node["results"].is_array())
            for (const nlohmann::json& item : node["results"])
                files.push_back(project.parent_path() / item.value("file", std::string()));
        if (node.is_object() || node.is_array())
            for (const nlohmann::json& child : node) visit(child);
    };
    visit(nlohmann::json::parse(ReadText(project)));
    return files;
}

// Two runs of one project at once, one of which can write no file at all
// (its device fails and it cannot write the project back): whichever ends
// first, the good run's results stay, and the project never lists a file
// that is not there. Before a run removed only files older than its
// project's lists and put back what its failed write-back still listed,
// about one round in four lost the good run's files.
TEST_F(ConcurrentRuns, ARunWhoseWritesFailNeverRemovesTheOthersResults)
{
    const fs::path project = folder_ / "mmi2x2.json";
    fs::copy_file(source_ / "examples/analytic/mmi2x2/mmi2x2.json", project);
    const fs::path log = folder_ / "good.log";
    ASSERT_EQ(ExitStatus(StartRun(venq_, project, log)), 0) << ReadText(log);
    const std::string failing =
        "trap '' XFSZ; ulimit -f 0; exec '" + venq_.string() + "' run '" + project.string() + "' >/dev/null 2>&1";
    for (int round = 1; round <= 30; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const pid_t good = StartRun(venq_, project, log);
        const pid_t bad = StartShell(failing);
        const int status[2] = {ExitStatus(good), ExitStatus(bad)};
        ASSERT_EQ(status[0], 0) << ReadText(log);
        ASSERT_NE(status[1], 0);
        // The device's and the circuit's file.
        const std::vector<fs::path> listed = ListedFiles(project);
        ASSERT_EQ(listed.size(), 2u) << ReadText(project);
        for (const fs::path& file : listed) ASSERT_TRUE(fs::is_regular_file(file)) << file;
    }
}

}  // namespace
