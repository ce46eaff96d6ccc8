// venq run PROJECT: exit status and the one line that says why.
#include <poll.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/apps/venq/VenqAppSupport.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using venqapp::ReadText;
using venqapp::TResult;

// The last non-empty line of the output.
std::string LastLine(const std::string& output)
{
    std::size_t end = output.find_last_not_of('\n');
    if (end == std::string::npos) return std::string();
    const std::size_t start = output.rfind('\n', end);
    return output.substr(start == std::string::npos ? 0 : start + 1,
                         end - (start == std::string::npos ? 0 : start + 1) + 1);
}

class VenqProgram : public venqapp::VenqTest {
protected:
    // venq with these arguments, run in the test's folder.
    TResult Run(const std::string& arguments)
    {
        return venqapp::RunCommand("cd '" + folder_.string() + "' && '" + venq_.string() + "' " + arguments);
    }

    // The example project, changed by edit, as name in the test's folder.
    fs::path Demo(const std::string& name, const std::function<void(Json&)>& edit = {})
    {
        return Example("examples/demo/demo.json", name, edit);
    }
    fs::path Example(const std::string& example, const std::string& name, const std::function<void(Json&)>& edit = {})
    {
        Json json = Json::parse(ReadText(source_ / example));
        if (edit) edit(json);
        std::ofstream(folder_ / name) << json.dump(1);
        return folder_ / name;
    }
};

TEST_F(VenqProgram, RunsTheDemoProjectAndRecordsItsResults)
{
    fs::copy_file(source_ / "examples/demo/demo.json", folder_ / "demo.json");
    const TResult result = Run("run demo.json");
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("Calculation finished."), std::string::npos) << result.output;
    EXPECT_TRUE(fs::is_directory(folder_ / "results"));
    // The last lines name the files the run wrote, by device, relative to
    // the project's folder.
    const std::size_t listing = result.output.find("venq: result files written, relative to " + folder_.string());
    ASSERT_NE(listing, std::string::npos) << result.output;
    const std::string files = result.output.substr(listing);
    EXPECT_NE(files.find("\n  device StraightWaveguide: results/"), std::string::npos) << files;
    EXPECT_NE(files.find("\n  circuit Circuit1: results/"), std::string::npos) << files;
    EXPECT_NE(files.find(".ex.spm"), std::string::npos) << files;
    EXPECT_EQ(files.find(folder_.string() + "/results"), std::string::npos) << files;
    // Every file the run wrote is named, the mode files of the cross-section
    // the straight guide uses (listed under devices, recorded nowhere) too.
    for (const auto& entry : fs::recursive_directory_iterator(folder_ / "results")) {
        if (entry.is_regular_file()) {
            EXPECT_NE(files.find(entry.path().lexically_relative(folder_).string()), std::string::npos)
                << entry.path() << "\n"
                << files;
        }
    }
    EXPECT_NE(files.find("\n  device SilicaWaveguide: results/System1/Circuit1/SilicaWaveguide/Sim/"),
              std::string::npos)
        << files;

    // A second run lists only what it wrote itself.
    fs::remove_all(folder_ / "results");
    const TResult again = Run("run demo.json");
    EXPECT_EQ(again.status, 0) << again.output;
    EXPECT_NE(again.output.find("  device StraightWaveguide: results/"), std::string::npos) << again.output;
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
    EXPECT_NE(result.output.find("OMP_NUM_THREADS"), std::string::npos) << result.output;
}

// The last line of a run that could not start or could not be written back
// says why, in the words of the part that refused.
TEST_F(VenqProgram, TheLastLineOfAFailureSaysWhy)
{
    // A file name longer than the file system allows is not a missing file.
    const std::string longName(300, 'p');
    TResult result = Run("run " + longName + ".json");
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_NE(LastLine(result.output).find("too long"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("does not exist"), std::string::npos) << result.output;

    // So is a path longer than the system's limit for a whole path.
    std::string deep;
    for (int i = 0; i < 500; ++i) deep += "abcdefghij/";
    result = Run("run " + deep + "p.json");
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_NE(LastLine(result.output).find("too long"), std::string::npos) << result.output;

    // A folder in place of the project file.
    fs::create_directory(folder_ / "folder.json");
    result = Run("run folder.json");
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_NE(LastLine(result.output).find("not a file"), std::string::npos) << result.output;

    // A project the data engine refuses: the last line names the key.
    std::ofstream(folder_ / "bad.json")
        << R"({"format": "VENQ project", "version": 1, "project": {"id": "P", "systemz": []}})";
    result = Run("run bad.json");
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_NE(LastLine(result.output).find("could not be read: "), std::string::npos) << result.output;
    EXPECT_NE(LastLine(result.output).find("systemz: unknown key"), std::string::npos) << result.output;

    // The write-back cannot take the project's lock (a folder stands where
    // the lock file goes): the run computes, and the last line says why its
    // results were not recorded.
    const fs::path project = Demo("unlockable.json");
    fs::create_directory(folder_ / "unlockable.json.lock");
    const std::string before = ReadText(project);
    result = Run("run unlockable.json");
    EXPECT_EQ(result.status, 1) << result.output;
    const std::string last = LastLine(result.output);
    EXPECT_NE(last.find("could not be written back into " + project.string() + ": "), std::string::npos)
        << result.output;
    EXPECT_NE(last.find("lock file"), std::string::npos) << result.output;
    EXPECT_TRUE(ReadText(project) == before);
}

// Every error message counts, those shown while the module reads the
// project too, and a device whose solver code names no engine is refused.
TEST_F(VenqProgram, EveryErrorMessageCountsInTheStatus)
{
    struct Case {
        const char* name;
        std::function<void(Json&)> edit;
        const char* message;   // shown on the way
        const char* lastLine;  // in the last line
    };
    auto device = [](Json& d) -> Json& { return d["project"]["systems"][0]["circuits"][0]["connectors"][0]; };
    const std::vector<Case> cases = {
        {"index-model.json", [&](Json& d) { device(d)["channels"][2]["material"]["indexModel"] = Json::object(); },
         "can not read the data of the table from RIModel", "1 error message while reading"},
        {"solver-code.json", [&](Json& d) { device(d)["solverSettings"]["solverCode"] = 99999; },
         "Device \"Mmi1x2\": the solver code 99999 names no engine", "1 item that ended with an error message"},
    };
    for (const Case& c : cases) {
        Example("examples/bpm2d/mmi1x2/mmi1x2.json", c.name, c.edit);
        const TResult result = Run(std::string("run ") + c.name);
        EXPECT_EQ(result.status, 3) << c.name << "\n" << result.output;
        EXPECT_NE(result.output.find(c.message), std::string::npos) << c.name << "\n" << result.output;
        EXPECT_NE(LastLine(result.output).find(c.lastLine), std::string::npos) << c.name << "\n" << result.output;
    }
}

// The last line counts the items that ended with an error message, not the
// messages: a layout device whose two cross-sections both fail shows a
// message for each and more of its own, and counts once, beside a second
// circuit that fails its own check with one message. It used to say 5 items.
TEST_F(VenqProgram, AnItemWithSeveralErrorMessagesCountsOnce)
{
    Example("examples/bpm3d/taper_rib/taper_rib.json", "two-items.json", [](Json& d) {
        Json& system = d["project"]["systems"][0];
        Json& circuit = system["circuits"][0];
        for (Json& device : circuit["devices"])
            if (device["kind"] == 1) device["solverSettings"]["horizontalMesh"]["sections"][0]["points"] = 1;
        // Circuit2 lists a device whose stored results hold no X S-parameters.
        Json second = circuit;
        second["id"] = "C-second";
        second["name"] = "Circuit2";
        second["folder"] = "results/two-items/Circuit2";
        Json device = circuit["connectors"][0];
        device["id"] = "D-extra";
        device["folder"] = "results/two-items/Circuit2/Extra";
        second["devices"] = Json::array({device});
        second["connectors"] = second["terminals"] = Json::array();
        system["circuits"].push_back(second);
    });
    const TResult result = Run("run two-items.json");
    EXPECT_EQ(result.status, 3) << result.output;
    for (const char* message : {"Device Waveguide Ridge: the mesh section 1", "Device Waveguide Ridge Wide: the mesh",
                                "Circuit Circuit2 computes the X polarisation"})
        EXPECT_NE(result.output.find(message), std::string::npos) << message << "\n" << result.output;
    EXPECT_NE(LastLine(result.output).find("venq: 2 items that ended with an error message"), std::string::npos)
        << result.output;
}

// A value the design model cannot convert: the message says which.
TEST_F(VenqProgram, AValueThatCannotBeConvertedIsNamed)
{
    Demo("alpha.json", [](Json& d) {
        for (Json& parameter :
             d["project"]["systems"][0]["circuits"][0]["connectors"][0]["solverSettings"]["parameters"])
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
    EXPECT_NE(LastLine(result.output).find((folder_ / "blocker/results").string()), std::string::npos) << result.output;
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
    EXPECT_NE(help.output.find("A Ctrl-C after every item was computed"), std::string::npos) << help.output;
}

// Ctrl-C at late moments: after the module has computed every item (while
// or after it writes the results back) the run is not cancelled, and the
// status is the run's; a Ctrl-C at any moment ends the program in order (the
// thread that takes the signal never outlives what it waits on), with a
// status the project file agrees with: 0 with the results recorded, or 130
// with a run that never said it computed every item. Where the signals land
// depends on the load; what each outcome must be does not. (The old faults:
// a crash in about 2 % of late signals, "cancelled" after a completed
// write-back in about 70 %, at load 15 to 24 one in three runs.)
TEST_F(VenqProgram, LateCtrlCNeitherCrashesNorCancelsAFinishedRun)
{
    const fs::path project = Demo("late.json");
    const std::string original = ReadText(project);
    const std::string program = venq_.string();
    const std::string path = project.string();
    std::mt19937 random(20261217);
    constexpr int Trials = 40;
    int late = 0;
    int finishedDespiteLateSignal = 0;
    // A late signal counts only when it reaches a running program: on a loaded
    // machine a run may end before its signal's moment, so the trials go on
    // until half of Trials have landed late (at most three times as many).
    for (int trial = 0; trial < Trials || (late < Trials / 2 && trial < 3 * Trials); ++trial) {
        std::ofstream(project, std::ios::trunc) << original;
        // Most signals come after the end-of-run box, at 0 to 150 ms; every
        // fourth comes at a random moment of the run (0 to 400 ms after its
        // first line).
        const bool afterTheBox = trial % 4 != 3;
        const auto delay = std::chrono::milliseconds(afterTheBox ? random() % 150 : random() % 400);

        int pipe[2];
        ASSERT_EQ(::pipe(pipe), 0);
        char* const arguments[] = {const_cast<char*>(program.c_str()), const_cast<char*>("run"),
                                   const_cast<char*>(path.c_str()), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipe[1], STDERR_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipe[0]);
        pid_t child = 0;
        ASSERT_EQ(posix_spawn(&child, program.c_str(), &actions, nullptr, arguments, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipe[1]);

        const auto start = std::chrono::steady_clock::now();
        std::optional<std::chrono::steady_clock::time_point> signalAt;
        bool signalled = false;
        std::string output;
        for (bool open = true; open && std::chrono::steady_clock::now() - start < std::chrono::seconds(30);) {
            if (signalAt && !signalled && std::chrono::steady_clock::now() >= *signalAt) {
                ::kill(child, SIGINT);
                signalled = true;
            }
            pollfd ready{pipe[0], POLLIN, 0};
            if (::poll(&ready, 1, 5) <= 0) continue;
            char buffer[4096];
            const ssize_t got = ::read(pipe[0], buffer, sizeof buffer);
            if (got <= 0)
                open = false;
            else
                output.append(buffer, static_cast<std::size_t>(got));
            const char* moment = afterTheBox ? "Calculation finished." : "\n";
            if (!signalAt && output.find(moment) != std::string::npos)
                signalAt = std::chrono::steady_clock::now() + delay;
        }
        ::close(pipe[0]);
        int status = 0;
        bool ended = false;
        for (int wait = 0; wait < 1000 && !ended; ++wait) {
            ended = ::waitpid(child, &status, WNOHANG) == child;
            if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!ended) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
        }
        const std::string where = "trial " + std::to_string(trial) + (afterTheBox ? " (after the box, " : " (") +
                                  std::to_string(delay.count()) + " ms)\n" + output;
        ASSERT_TRUE(ended) << where;
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << ", "
                                       << where;
        const int code = WEXITSTATUS(status);
        EXPECT_TRUE(code == 0 || code == 130) << code << ", " << where;
        EXPECT_EQ(output.find("terminate called"), std::string::npos) << where;
        const bool recorded = ReadText(project) != original;
        const bool computedEverything = output.find("Calculation finished.") != std::string::npos;
        // A run that ended well computed and recorded its results; a
        // cancelled one never said it computed every item.
        if (code == 0) {
            EXPECT_TRUE(recorded) << where;
            EXPECT_TRUE(computedEverything) << where;
        } else {
            EXPECT_FALSE(computedEverything) << where;
        }
        if (afterTheBox && signalled) {
            ++late;
            // Every item was computed: whenever the signal came, the results
            // are written back and the status is the run's.
            EXPECT_EQ(code, 0) << where;
            if (code == 0) ++finishedDespiteLateSignal;
        }
    }
    // How many signals came late depends on the machine's load; each such
    // run is checked above, and the signal table (test_signals.cpp) raises
    // one at the exact points after the commit.
    std::printf("%d of %d signals came after the box, %d of them in runs that finished\n", late, Trials,
                finishedDespiteLateSignal);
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

// Ctrl-C while the module is still reading the project, and the read does
// not end (the signal point holds it for good, as a read of a huge project
// on a slow disk would): the program ends the run itself after its grace
// time, with status 130 and the project untouched. The shell's time limit
// only turns a hang into a failure (status 124).
TEST_F(VenqProgram, CtrlCEndsTheRunAtOnce)
{
    const fs::path project = Demo("reading.json");
    const std::string before = ReadText(project);
    const TResult interrupted =
        venqapp::RunCommand("cd '" + folder_.string() + "' && VENQ_TEST_SIGNAL=reading:INT:hold timeout 120 '" +
                            venq_.string() + "' run reading.json");
    EXPECT_EQ(interrupted.status, 130) << interrupted.output;
    EXPECT_NE(LastLine(interrupted.output).find("interrupted: the run of " + project.string() + " was cancelled"),
              std::string::npos)
        << interrupted.output;
    EXPECT_TRUE(ReadText(project) == before);
}

}  // namespace
