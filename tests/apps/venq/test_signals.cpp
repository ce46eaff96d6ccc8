// Signals and kills at named points of a run (VENQ_TEST_SIGNAL, see
// platform/SignalPoint.h): the exit status is the one the README promises,
// the project file agrees with it, and no temporary file or scratch folder
// outlives the run (a killed run's are removed by the next run). Every
// expectation follows from where the signal came, never from how long
// anything took.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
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

constexpr const char* kFinished = "Calculation finished.";

// How a run ended: its exit status, or the signal that killed it.
struct TEnd {
    int status = -1;
    int killedBy = 0;
    std::string output;
};

// What the run must end with when the signal comes at the point.
enum class TExpect {
    Untouched,  // cancelled before the run began: the project file as it was
    Cancelled,  // cancelled: 128 + signal, no "Calculation finished."
    Finished,   // too late to cancel: 0, every result recorded
    Killed,     // SIGKILL: the next run cleans up after it
};

struct TCase {
    const char* point;
    int signal;
    TExpect expect;
    bool hold = false;  // the run stays at the point: the program ends it after its grace time
};

std::string SignalName(int signal)
{
    return signal == SIGINT ? "INT" : signal == SIGTERM ? "TERM" : signal == SIGHUP ? "HUP" : "KILL";
}

// The first object anywhere in the document with this name.
Json* Named(Json& node, const std::string& name)
{
    if (node.is_object() && node.contains("name") && node["name"] == name) return &node;
    if (node.is_structured())
        for (Json& child : node)
            if (Json* found = Named(child, name)) return found;
    return nullptr;
}

// Every result file a project lists, as stored.
void CollectListed(const Json& node, std::vector<std::string>& files)
{
    if (node.is_object() && node.contains("results") && node["results"].is_array())
        for (const Json& item : node["results"]) files.push_back(item.value("file", std::string()));
    if (node.is_structured())
        for (const Json& child : node) CollectListed(child, files);
}

std::vector<std::string> Listed(const fs::path& project)
{
    std::vector<std::string> files;
    CollectListed(Json::parse(ReadText(project)), files);
    return files;
}

// The names below the folder that hold the marker.
std::vector<std::string> NamesBelow(const fs::path& folder, const std::string& marker)
{
    std::vector<std::string> found;
    std::error_code error;
    for (fs::recursive_directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error))
        if (entry->path().filename().string().find(marker) != std::string::npos)
            found.push_back(entry->path().lexically_relative(folder).string());
    return found;
}

class Signals : public venqapp::VenqTest {
protected:
    void SetUp() override
    {
        venqapp::VenqTest::SetUp();
        // The runs' own temporary folder, so that what they leave there is
        // theirs alone.
        temporary_ = folder_ / "tmp";
        fs::create_directories(temporary_);
    }

    // venq run on the project with the variables set, its output in a file;
    // the signal, when given, is blocked and waiting before venq starts.
    // While it runs, `meanwhile` gets its process and output file.
    TEnd Run(const fs::path& project, const std::vector<std::string>& variables, int pending = 0,
             const std::function<void(pid_t, const fs::path&)>& meanwhile = {})
    {
        std::vector<std::string> environment{"TMPDIR=" + temporary_.string()};
        for (const std::string& variable : variables) environment.push_back(variable);
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string text = *entry;
            if (text.rfind("TMPDIR=", 0) != 0 && text.rfind("VENQ_TEST_SIGNAL=", 0) != 0) environment.push_back(text);
        }
        std::vector<char*> envp;
        for (std::string& text : environment) envp.push_back(text.data());
        envp.push_back(nullptr);
        const std::string program = venq_.string();
        const std::string path = project.string();
        char* const arguments[] = {const_cast<char*>(program.c_str()), const_cast<char*>("run"),
                                   const_cast<char*>(path.c_str()), nullptr};
        const fs::path log = folder_ / "venq.log";
        const int output = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (output < 0) return TEnd{};
        const pid_t child = ::fork();
        if (child == 0) {
            // Whatever the test's own shell ignores or blocks, venq starts
            // with the signals at their defaults and, when asked, one
            // already waiting for it (sent to the process, so any of its
            // threads may take it).
            sigset_t mask;
            sigemptyset(&mask);
            for (const int signal : {SIGINT, SIGTERM, SIGHUP}) ::signal(signal, SIG_DFL);
            if (pending != 0) sigaddset(&mask, pending);
            ::sigprocmask(SIG_SETMASK, &mask, nullptr);
            if (pending != 0) ::kill(::getpid(), pending);
            ::dup2(output, STDOUT_FILENO);
            ::dup2(output, STDERR_FILENO);
            ::execve(program.c_str(), arguments, envp.data());
            ::_exit(127);
        }
        ::close(output);
        TEnd end;
        if (child < 0) return end;
        if (meanwhile) meanwhile(child, log);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (WIFEXITED(status)) end.status = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) end.killedBy = WTERMSIG(status);
        end.output = ReadText(log);
        return end;
    }
    TEnd RunWithSignal(const fs::path& project, const TCase& c)
    {
        return Run(project,
                   {std::string("VENQ_TEST_SIGNAL=") + c.point + ":" + SignalName(c.signal) + (c.hold ? ":hold" : "")});
    }

    // The scratch folders the runs left in their temporary folder.
    std::vector<std::string> ScratchFolders() const { return NamesBelow(temporary_, "venq-"); }

    // A copy of the example's project file in the folder `name`; its path.
    fs::path CopyExample(const std::string& example, const std::string& name)
    {
        const fs::path project = folder_ / name / fs::path(example).filename();
        fs::create_directories(project.parent_path());
        fs::copy_file(source_ / example, project);
        return project;
    }

    // A copy of the prepared project folder, as `name`; the project's path.
    fs::path CopyPrepared(const fs::path& prepared, const std::string& name)
    {
        const fs::path copy = folder_ / name;
        fs::copy(prepared.parent_path(), copy, fs::copy_options::recursive);
        return copy / prepared.filename();
    }

    // The project ends as `expect` says, and leaves no temporary behind.
    void ExpectEnd(const TCase& c, const TEnd& end, const fs::path& project, const std::string& before,
                   const std::vector<std::string>& complete)
    {
        const fs::path folder = project.parent_path();
        switch (c.expect) {
        case TExpect::Untouched:
        case TExpect::Cancelled:
            EXPECT_EQ(end.status, 128 + c.signal) << end.output;
            EXPECT_EQ(end.output.find(kFinished), std::string::npos) << end.output;
            EXPECT_NE(end.output.find("was cancelled"), std::string::npos) << end.output;
            if (c.expect == TExpect::Untouched) {
                EXPECT_TRUE(ReadText(project) == before) << ReadText(project);
            }
            break;
        case TExpect::Finished:
            EXPECT_EQ(end.status, 0) << end.output;
            EXPECT_NE(end.output.find(kFinished), std::string::npos) << end.output;
            for (const std::string& file : complete) {
                const std::vector<std::string> listed = Listed(project);
                EXPECT_TRUE(std::find(listed.begin(), listed.end(), file) != listed.end()) << file << " not listed:\n"
                                                                                           << ReadText(project);
            }
            break;
        case TExpect::Killed: EXPECT_EQ(end.killedBy, SIGKILL) << end.status << "\n" << end.output; break;
        }
        // Whatever the end, the project is whole and lists only files that are there.
        ASSERT_NO_THROW(Json::parse(ReadText(project))) << ReadText(project);
        for (const std::string& file : Listed(project)) EXPECT_TRUE(fs::is_regular_file(folder / file)) << file;
        if (c.expect == TExpect::Killed) return;
        EXPECT_TRUE(NamesBelow(folder, ".part-").empty()) << NamesBelow(folder, ".part-").front();
        EXPECT_TRUE(NamesBelow(folder, ".tmp-").empty()) << NamesBelow(folder, ".tmp-").front();
        EXPECT_TRUE(ScratchFolders().empty()) << ScratchFolders().front();
    }

    // The straight silicon strip example run full-vector on one-component mode
    // files, over 1 um at one wavelength: its run makes a scratch folder for the
    // full-vector port modes and writes result files, so that every point of a
    // run comes up. Its mode files are made once, before the cases.
    fs::path PrepareStrip(const fs::path& folder)
    {
        Json project = Json::parse(ReadText(source_ / "examples/fdtd3d/straight_strip/straight_strip.json"));
        (*Named(project, "CircuitSolver"))["vector"] = 1;
        Json& settings = (*Named(project, "StraightStrip"))["solverSettings"];
        settings["vector"] = 1;
        settings["option52"] = 0;
        for (Json& parameter : settings["parameters"])
            if (parameter["name"] == "Propagation Distance") parameter["value"] = "1";
        for (Json* variables : {&settings["globalVariables"], &(*Named(project, "CircuitSolver"))["globalVariables"]})
            for (Json& wavelength : *variables)
                if (wavelength["name"] == "Wavelength") {
                    wavelength["from"] = wavelength["to"] = wavelength["value"] = "1.55";
                    wavelength["points"] = 1;
                    wavelength["current"] = 1.55;
                }
        const fs::path path = Prepare(project, folder / "strip.json");
        // The pre-run's full-vector mode files would serve the ports as they
        // are; a fingerprint file that lists none of them (as older runs
        // wrote it) makes the run solve them again, in its scratch folder.
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.path().extension() == ".inputs") {
                std::ifstream listing(entry.path());
                std::string fingerprint;
                std::getline(listing, fingerprint);
                listing.close();
                std::ofstream(entry.path(), std::ios::trunc) << fingerprint << "\n";
            }
        return path;
    }

    // The project written to path and run once; then its list is emptied
    // again, while its mode files stay (their fingerprint matches), so that
    // a run of it writes its devices' result files first.
    fs::path Prepare(const Json& project, const fs::path& path)
    {
        fs::create_directories(path.parent_path());
        const std::string text = project.dump(1);
        std::ofstream(path) << text;
        const TEnd first = Run(path, {});
        EXPECT_EQ(first.status, 0) << first.output;
        std::ofstream(path, std::ios::trunc) << text;
        return path;
    }

    fs::path temporary_;
};

constexpr const char* kStripResults[] = {
    "results/System1/Circuit1/StraightStrip/Sim/2.ex.spm",
    "results/System1/Circuit1/Sim/C-straight-strip.ex.spm",
};

// SIGINT, SIGTERM and SIGHUP before the run, while the project is read,
// while a result file is written, while the scratch folder is there, after
// every item was computed (before the run commits to recording it) and
// after the commit; at two points with a run that does not stop by itself
// (the program ends it, and removes its temporaries); SIGKILL at the points
// where a run holds temporaries.
TEST_F(Signals, AtEveryPointTheStatusTheProjectAndTheTemporariesAgree)
{
    const fs::path prepared = PrepareStrip(folder_ / "prepared");
    ASSERT_TRUE(ScratchFolders().empty());
    const std::vector<std::string> complete(std::begin(kStripResults), std::end(kStripResults));
    const TCase cases[] = {
        {"start", SIGINT, TExpect::Untouched},
        {"reading", SIGINT, TExpect::Untouched},
        {"result-file", SIGINT, TExpect::Cancelled},
        {"scratch-folder", SIGINT, TExpect::Cancelled},
        {"computed", SIGINT, TExpect::Cancelled},
        {"committed", SIGINT, TExpect::Finished},
        {"recorded", SIGINT, TExpect::Finished},
        {"start", SIGTERM, TExpect::Untouched},
        {"scratch-folder", SIGTERM, TExpect::Cancelled},
        {"computed", SIGTERM, TExpect::Cancelled},
        {"committed", SIGTERM, TExpect::Finished},
        {"start", SIGHUP, TExpect::Untouched},
        {"scratch-folder", SIGHUP, TExpect::Cancelled},
        {"computed", SIGHUP, TExpect::Cancelled},
        {"committed", SIGHUP, TExpect::Finished},
        {"result-file", SIGINT, TExpect::Cancelled, true},
        {"scratch-folder", SIGTERM, TExpect::Cancelled, true},
        {"result-file", SIGKILL, TExpect::Killed},
        {"scratch-folder", SIGKILL, TExpect::Killed},
        {"committed", SIGKILL, TExpect::Killed},
    };
    int number = 0;
    for (const TCase& c : cases) {
        const std::string name = std::string(c.point) + "-" + SignalName(c.signal) + (c.hold ? "-held" : "");
        SCOPED_TRACE(name);
        const fs::path project = CopyPrepared(prepared, std::to_string(number++) + "-" + name);
        const std::string before = ReadText(project);
        const TEnd end = RunWithSignal(project, c);
        ExpectEnd(c, end, project, before, complete);
        if (c.expect != TExpect::Killed) continue;

        // What the kill left: the scratch folder killed with it is there
        // until the next run, which removes it and the killed run's
        // temporary files, and records everything.
        if (std::string(c.point) == "scratch-folder") {
            EXPECT_EQ(ScratchFolders().size(), 1u);
        }
        const TEnd next = Run(project, {});
        ExpectEnd({c.point, SIGINT, TExpect::Finished}, next, project, before, complete);
    }
}

// A bend cancelled while it writes its S-parameter file leaves no part of
// it, whether it stops by itself or the program has to end it.
TEST_F(Signals, ACancelledBendLeavesNoPartOfItsFile)
{
    const fs::path prepared = Prepare(Json::parse(ReadText(source_ / "examples/bend/rib_bend90_3d/rib_bend90_3d.json")),
                                      folder_ / "bend" / "rib_bend90_3d.json");
    for (const bool hold : {false, true}) {
        SCOPED_TRACE(hold ? "held" : "stopping");
        const fs::path project = CopyPrepared(prepared, hold ? "held" : "stopping");
        const std::string before = ReadText(project);
        const TCase c{"result-file", SIGINT, TExpect::Cancelled, hold};
        ExpectEnd(c, RunWithSignal(project, c), project, before, {});
    }
}

// A run the program has to end after its grace time, once it has moved
// aside the earlier results of a device that now fails (its ports ask for
// two modes of a guide that has one): the project, which the run did not
// write back, still lists them, and every one is back where it was, as it
// was. They were left under temporary names, which the next run removed.
TEST_F(Signals, ARunEndedAfterItsGracePutsBackTheResultsItMovedAside)
{
    const fs::path project = CopyExample("examples/bpm2d/straight/straight.json", "failing");
    const TEnd first = Run(project, {});
    ASSERT_EQ(first.status, 0) << first.output;
    const std::vector<std::string> listed = Listed(project);
    ASSERT_EQ(listed.size(), 2u) << ReadText(project);
    std::vector<std::string> contents;
    for (const std::string& file : listed) contents.push_back(ReadText(project.parent_path() / file));
    Json json = Json::parse(ReadText(project));
    for (Json& port : json["project"]["systems"][0]["circuits"][0]["connectors"][0]["ports"]) port["modes"] = 2;
    std::ofstream(project, std::ios::trunc) << json.dump(1);
    const std::string before = ReadText(project);

    const TCase c{"computed", SIGINT, TExpect::Cancelled, true};
    const TEnd end = RunWithSignal(project, c);
    ExpectEnd(c, end, project, before, {});
    EXPECT_TRUE(ReadText(project) == before);
    for (std::size_t i = 0; i < listed.size(); ++i)
        EXPECT_TRUE(ReadText(project.parent_path() / listed[i]) == contents[i]) << listed[i];
}

// Whether the process is still running (it is not reaped here).
bool Running(pid_t process)
{
    siginfo_t info{};
    return ::waitid(P_PID, process, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

// Waits until the text is in the file or the process has ended.
void AwaitText(pid_t process, const fs::path& file, const std::string& text)
{
    while (ReadText(file).find(text) == std::string::npos && Running(process))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// A signal after every item was computed, while the write-back waits for
// another run's lock on the project (as long as it takes), cancels nothing:
// the run records its results and ends with 0. The program used to end
// itself after its grace time with 130, or with 130 after the write-back.
TEST_F(Signals, ALateSignalWhileTheWriteBackWaitsCancelsNothing)
{
    const fs::path project = CopyExample("examples/guide/chain.json", "late");
    const int lock = ::open((project.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    const TEnd end = Run(project, {}, 0, [&](pid_t child, const fs::path& log) {
        AwaitText(child, log, kFinished);
        ::kill(child, SIGINT);
        // The lock goes once the program has taken the signal (or has ended).
        AwaitText(child, log, "came after every item was computed");
        ::close(lock);
    });
    EXPECT_EQ(end.status, 0) << end.output;
    EXPECT_NE(end.output.find("venq: SIGINT came after every item was computed"), std::string::npos) << end.output;
    EXPECT_FALSE(Listed(project).empty()) << ReadText(project);
    for (const std::string& file : Listed(project)) EXPECT_TRUE(fs::is_regular_file(project.parent_path() / file));
}

// A signal that comes before venq is ready for it (here: waiting, blocked,
// when venq starts) cancels the run before it begins; on a project that runs
// in a moment it was lost, and the run recorded its results with status 0.
TEST_F(Signals, ASignalBeforeTheRunBeginsIsHonoured)
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(SignalName(signal));
        const fs::path project = CopyExample("examples/guide/chain.json", SignalName(signal));
        const std::string before = ReadText(project);
        const TEnd end = Run(project, {}, signal);
        ExpectEnd({"start", signal, TExpect::Untouched}, end, project, before, {});
    }
}

// Scratch folders and temporary files that ended processes left are removed
// by the next run; those of a live process stay, and so do those whose
// writer holds them locked (another machine's, on a shared folder). A
// process number that a new process has taken since (it started after the
// file last changed) no longer vouches for the file.
TEST_F(Signals, TheNextRunRemovesWhatEndedProcessesLeft)
{
    const pid_t ended = ::fork();
    if (ended == 0) ::_exit(0);
    ::waitpid(ended, nullptr, 0);
    const std::string dead = std::to_string(ended);
    const std::string live = std::to_string(::getpid());  // started before the files below
    const auto make = [&](const std::string& name, bool old) {
        const fs::path folder = temporary_ / name;
        fs::create_directories(folder / "0");
        std::ofstream(folder / "0" / "1.ex.f.efd") << "modes";
        if (old) {
            const timespec times[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
            ::utimensat(AT_FDCWD, folder.c_str(), times, 0);
        }
        return name;
    };
    const std::string killed = make("venq-port-modes-" + dead + "-aB3dEf", false);
    const std::string reused = make("venq-port-modes-" + live + "-gH5jKl", true);
    const std::string running = make("venq-port-modes-" + live + "-mN7pQr", false);
    const std::string locked = make("venq-port-modes-" + dead + "-sT9vWx", false);
    const std::string foreign = make("venq-app-yZ1bCd", false);  // no process in the name: not a run's
    const int lock = ::open((temporary_ / locked).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);

    // A result folder with a killed run's temporary and one whose number was reused.
    const fs::path project = CopyExample("examples/guide/chain.json", "chain");
    const TEnd first = Run(project, {});
    ASSERT_EQ(first.status, 0) << first.output;
    const std::vector<std::string> listed = Listed(project);
    ASSERT_FALSE(listed.empty());
    const fs::path written = project.parent_path() / listed.front();
    const fs::path sim = written.parent_path();
    const fs::path deadPart = sim / (written.filename().string() + ".part-" + dead + "-0");
    const fs::path reusedPart = sim / (written.filename().string() + ".part-" + live + "-1");
    std::ofstream(deadPart) << "half";
    std::ofstream(reusedPart) << "half";
    const timespec old[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ::utimensat(AT_FDCWD, reusedPart.c_str(), old, 0);

    const TEnd next = Run(project, {});
    ::close(lock);
    EXPECT_EQ(next.status, 0) << next.output;
    const std::vector<std::string> left = ScratchFolders();
    EXPECT_EQ(std::set<std::string>(left.begin(), left.end()), (std::set<std::string>{running, locked, foreign}));
    EXPECT_FALSE(fs::exists(deadPart));
    EXPECT_FALSE(fs::exists(reusedPart));
    (void)killed;
    (void)reused;
}

}  // namespace
