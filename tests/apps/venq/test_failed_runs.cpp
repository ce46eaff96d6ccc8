// What a user finds after a run that went wrong: the project's result lists
// name only files that are there and that the run (or a pre-run whose inputs
// still match) wrote, below the project's own folder; a file that could not
// be written is an error message, never a silent exit 0; a run never hangs.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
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
#include "tests/engines/InstrumentedBuild.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using venqapp::ReadText;
using venqapp::TResult;

constexpr const char* kStraight = "examples/bpm2d/straight/straight.json";
constexpr const char* kStrip = "examples/silicon-strip/silicon-strip.json";
constexpr const char* kMmi = "examples/analytic/mmi2x2/mmi2x2.json";
constexpr const char* kStripModes = "results/silicon-strip/System1/Circuit1/SiliconStrip/Sim";

Json ReadJson(const fs::path& path) { return Json::parse(ReadText(path)); }
void WriteJson(const fs::path& path, const Json& json) { std::ofstream(path) << json.dump(1); }

// Calls `visit` with every stored result item of the project.
void ForEachStoredItem(Json& node, const std::function<void(Json& item)>& visit)
{
    if (node.is_object()) {
        if (node.contains("results") && node["results"].is_array())
            for (Json& item : node["results"]) visit(item);
        for (auto& [key, value] : node.items())
            if (key != "results") ForEachStoredItem(value, visit);
    } else if (node.is_array()) {
        for (Json& value : node) ForEachStoredItem(value, visit);
    }
}

// Every result item of the project, as stored.
std::vector<std::string> StoredItems(Json project)
{
    std::vector<std::string> items;
    ForEachStoredItem(project, [&](Json& item) { items.push_back(item.value("file", std::string())); });
    return items;
}

// The stored items made absolute paths below the folder, as earlier versions stored them.
void MakeItemsAbsolute(Json& project, const fs::path& folder)
{
    ForEachStoredItem(project, [&](Json& item) { item["file"] = (folder / item["file"].get<std::string>()).string(); });
}

// Asks for two modes at each port of the example's guide, which has one.
void AskForTwoModes(Json& project)
{
    for (Json& port : project["project"]["systems"][0]["circuits"][0]["connectors"][0]["ports"]) port["modes"] = 2;
}

// The files below the folder whose names hold the marker.
std::vector<fs::path> FilesNamed(const fs::path& folder, const std::string& marker)
{
    std::vector<fs::path> found;
    std::error_code error;
    for (fs::recursive_directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error))
        if (entry->path().filename().string().find(marker) != std::string::npos) found.push_back(entry->path());
    return found;
}

class FailedRuns : public venqapp::VenqTest {
protected:
    void TearDown() override
    {
        for (auto mount = mounts_.rbegin(); mount != mounts_.rend(); ++mount) ::umount2(mount->c_str(), MNT_DETACH);
        venqapp::VenqTest::TearDown();
    }

    // A copy of the example's folder as `name` in the test's folder; the project file's path.
    fs::path Copy(const char* example, const std::string& name)
    {
        const fs::path source = source_ / example;
        const fs::path folder = folder_ / name;
        fs::create_directories(folder);
        fs::copy_file(source, folder / source.filename());
        return folder / source.filename();
    }
    TResult Run(const fs::path& project, const std::string& prefix = "")
    {
        return venqapp::RunCommand(prefix + "'" + venq_.string() + "' run '" + project.string() + "'");
    }
    // Every stored item is relative, lies below the project's folder and is there.
    void ExpectListsSound(const fs::path& project)
    {
        for (const std::string& item : StoredItems(ReadJson(project))) {
            EXPECT_FALSE(fs::path(item).is_absolute()) << item;
            EXPECT_EQ(fs::path(item).lexically_normal().begin()->string(), "results") << item;
            EXPECT_TRUE(fs::is_regular_file(project.parent_path() / item)) << item;
        }
    }
    // Mounts a file system over the folder (made when missing); false where
    // the test may not mount.
    bool Mount(const fs::path& folder, const char* type, const char* source, unsigned long flags, const char* options)
    {
        fs::create_directories(folder);
        if (::mount(source, folder.c_str(), type, flags, options) != 0) return false;
        mounts_.push_back(folder.string());
        return true;
    }
    bool MountReadOnly(const fs::path& folder)
    {
        if (!Mount(folder, nullptr, folder.c_str(), MS_BIND, nullptr)) return false;
        return ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
    }

    std::vector<std::string> mounts_;
};

// A device that fails after an edit (its ports ask for two modes of a guide
// that has one) leaves neither its old S file nor the circuit's combination
// of it, on disk or in the list; that holds for an old list of absolute paths
// too, which still loads.
TEST_F(FailedRuns, AFailedDeviceLeavesNoStaleResults)
{
    for (const bool absolute : {false, true}) {
        SCOPED_TRACE(absolute ? "list stored absolute" : "list stored relative");
        const fs::path project = Copy(kStraight, absolute ? "absolute" : "relative");
        const fs::path folder = project.parent_path();
        ASSERT_EQ(Run(project).status, 0);
        Json json = ReadJson(project);
        const std::vector<std::string> before = StoredItems(json);
        ASSERT_EQ(before.size(), 2u);
        for (const std::string& item : before) ASSERT_TRUE(fs::exists(folder / item)) << item;
        if (absolute) MakeItemsAbsolute(json, folder);
        AskForTwoModes(json);
        WriteJson(project, json);

        // A file of the user's that a hand-edited list names beside them is
        // no result of the device: it stays on disk (and where the user put it).
        const fs::path notes = folder / "results" / "notes.txt";
        std::ofstream(notes) << "the user's";
        json["project"]["systems"][0]["circuits"][0]["connectors"][0]["results"].push_back(
            Json{{"object", "StraightGuide"},
                 {"file", absolute ? notes.string() : std::string("results/notes.txt")},
                 {"code", "3001001"},
                 {"group", 1}});
        WriteJson(project, json);

        const TResult failed = Run(project);
        EXPECT_EQ(failed.status, 3) << failed.output;
        for (const std::string& listed : StoredItems(ReadJson(project)))
            EXPECT_EQ(fs::path(listed).filename(), "notes.txt") << ReadText(project);
        for (const std::string& item : before) EXPECT_FALSE(fs::exists(folder / item)) << item;
        EXPECT_TRUE(fs::exists(notes));
    }
}

// A circuit refused after an edit (a solver code that names no solver) keeps
// no combination of the devices this run computed again.
TEST_F(FailedRuns, ARefusedCircuitLeavesNoStaleResult)
{
    const fs::path project = Copy(kMmi, "refused-circuit");
    ASSERT_EQ(Run(project).status, 0);
    Json json = ReadJson(project);
    std::vector<std::string> circuitFiles;
    for (const std::string& item : StoredItems(json))
        if (fs::path(item).filename().string().rfind("C-", 0) == 0) circuitFiles.push_back(item);
    ASSERT_FALSE(circuitFiles.empty()) << ReadText(project);
    json["project"]["systems"][0]["circuits"][0]["solverSettings"]["solverCode"] = 40002;
    WriteJson(project, json);

    const TResult refused = Run(project);
    EXPECT_EQ(refused.status, 3) << refused.output;
    for (const std::string& item : circuitFiles) {
        EXPECT_FALSE(fs::exists(project.parent_path() / item)) << item;
        for (const std::string& listed : StoredItems(ReadJson(project))) EXPECT_NE(listed, item);
    }
    ExpectListsSound(project);
}

// A copied and a moved project folder: the copy lists and reads only its own
// files, never the original's, even when its device fails.
TEST_F(FailedRuns, ACopiedOrMovedFolderKeepsToItsOwnFiles)
{
    for (const bool moved : {false, true}) {
        SCOPED_TRACE(moved ? "moved" : "copied");
        const fs::path original = Copy(kStraight, moved ? "moved-from" : "original");
        ASSERT_EQ(Run(original).status, 0);
        const fs::path copy = folder_ / (moved ? "moved-to" : "copy");
        if (moved)
            fs::rename(original.parent_path(), copy);
        else
            fs::copy(original.parent_path(), copy, fs::copy_options::recursive);
        const fs::path project = copy / original.filename();
        const TResult run = Run(project);
        EXPECT_EQ(run.status, 0) << run.output;
        ExpectListsSound(project);
        EXPECT_EQ(StoredItems(ReadJson(project)).size(), 2u);

        // An old list that names the original's files (absolute, as earlier
        // versions stored it): none of them is read, combined or kept.
        if (moved) continue;
        fs::remove_all(copy / "results");
        Json json = ReadJson(original);
        MakeItemsAbsolute(json, original.parent_path());
        AskForTwoModes(json);
        WriteJson(project, json);
        const std::set<std::string> originalFiles = [&] {
            std::set<std::string> files;
            for (const auto& entry : fs::recursive_directory_iterator(original.parent_path() / "results"))
                if (entry.is_regular_file()) files.insert(entry.path().string());
            return files;
        }();
        const TResult failed = Run(project);
        EXPECT_EQ(failed.status, 3) << failed.output;
        // The entries stay, as the user's, since their files are there.
        for (const std::string& item : StoredItems(ReadJson(project)))
            EXPECT_EQ(originalFiles.count(item), 1u) << item << "\n" << ReadText(project);
        EXPECT_TRUE(FilesNamed(copy / "results", ".spm").empty());
        for (const std::string& file : originalFiles) EXPECT_TRUE(fs::exists(file)) << file;
    }
}

// An entry the user made for a result file in another folder (an absolute
// path) stays in the list at every save while its file is there, and goes
// once the file is gone; the run neither reads nor removes that file.
TEST_F(FailedRuns, AnEntryOutsideTheProjectStaysWhileItsFileIsThere)
{
    const fs::path other = Copy(kStraight, "other");
    ASSERT_EQ(Run(other).status, 0);
    const fs::path sim = other.parent_path() / "results/bpm2d-straight/StraightGuide/Sim";
    const fs::path external = sim / "2.ex.spm";
    ASSERT_TRUE(fs::is_regular_file(external)) << ReadText(other);
    const std::string externalText = ReadText(external);
    const fs::path project = Copy(kMmi, "with-entry");
    const fs::path gone = sim / "7.ex.spm";
    Json json = ReadJson(project);
    for (const fs::path& file : {external, gone})
        json["project"]["systems"][0]["circuits"][0]["connectors"][0]["results"].push_back(
            Json{{"object", "MMI2x2"}, {"file", file.string()}, {"code", "3001001"}, {"group", 1}});
    WriteJson(project, json);

    for (int run = 0; run < 2; ++run) {
        const TResult result = Run(project);
        EXPECT_NE(result.status, 1) << result.output;
        const std::vector<std::string> stored = StoredItems(ReadJson(project));
        EXPECT_EQ(std::count(stored.begin(), stored.end(), external.string()), 1) << ReadText(project);
        EXPECT_EQ(std::count(stored.begin(), stored.end(), gone.string()), 0) << ReadText(project);
        EXPECT_EQ(ReadText(external), externalText);
    }
    fs::remove(external);
    EXPECT_NE(Run(project).status, 1);
    for (const std::string& item : StoredItems(ReadJson(project))) EXPECT_NE(item, external.string());
}

// An analytic MMI whose ports ask for more modes than its guide has fails
// at the first or a later wavelength: the file it was filling is neither
// kept nor listed, and the earlier run's files are gone with the device's
// and circuit's list entries.
TEST_F(FailedRuns, AFailedAnalyticModelLeavesNoPartWrittenFile)
{
    struct Case {
        int modes;
        const char* written;
        // The earlier results as a copy of the folder leaves them (cp -a, an
        // archive): their write times kept, their change times newer than
        // the project's. They are still this project's to remove.
        bool copied = false;
    };
    for (const Case& asked :
         {Case{3, "one of three rows"}, Case{8, "the header only"}, Case{3, "a copied folder", true}}) {
        SCOPED_TRACE(std::to_string(asked.modes) + " modes: " + asked.written);
        const fs::path project = Copy(kMmi, "mmi-" + std::to_string(asked.modes) + (asked.copied ? "-copied" : ""));
        ASSERT_EQ(Run(project).status, 0);
        const std::vector<std::string> before = StoredItems(ReadJson(project));
        ASSERT_EQ(before.size(), 2u) << ReadText(project);
        Json json = ReadJson(project);
        for (Json& port : json["project"]["systems"][0]["circuits"][0]["connectors"][0]["ports"])
            port["modes"] = asked.modes;
        WriteJson(project, json);
        if (asked.copied)
            for (const std::string& item : before) {
                const fs::path file = project.parent_path() / item;
                fs::last_write_time(file, fs::last_write_time(file) - std::chrono::hours(1));
            }

        const TResult failed = Run(project);
        EXPECT_EQ(failed.status, 3) << failed.output;
        EXPECT_NE(failed.output.find("MMM data check: fundamental mode cutoff"), std::string::npos) << failed.output;
        EXPECT_TRUE(StoredItems(ReadJson(project)).empty()) << ReadText(project);
        for (const std::string& item : before) EXPECT_FALSE(fs::exists(project.parent_path() / item)) << item;
        EXPECT_TRUE(FilesNamed(project.parent_path(), ".part-").empty());
    }
}

// A project opened through a linked folder, and its folder reached by its
// own name: every run keeps the list relative and whole, and an item stored
// absolute under the link's name is taken as the project's own.
TEST_F(FailedRuns, ALinkedProjectFolderKeepsItsListRelative)
{
    const fs::path real = Copy(kStraight, "real");
    const fs::path link = folder_ / "link";
    fs::create_directory_symlink("real", link);
    const fs::path linked = link / real.filename();
    for (const fs::path& project : {linked, linked, real}) {
        SCOPED_TRACE(project.string());
        const TResult run = Run(project);
        EXPECT_EQ(run.status, 0) << run.output;
        ExpectListsSound(real);
        EXPECT_EQ(StoredItems(ReadJson(real)).size(), 2u) << ReadText(real);
    }
    const std::vector<std::string> relative = StoredItems(ReadJson(real));
    Json json = ReadJson(real);
    MakeItemsAbsolute(json, link);
    WriteJson(real, json);
    const TResult run = Run(real);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(StoredItems(ReadJson(real)), relative);
}

// A results folder the run may not write: every item says which file or
// folder and why, the exit status is not 0 and nothing unwritten is listed.
TEST_F(FailedRuns, AReadOnlyResultsFolderIsAnErrorMessage)
{
    for (const bool holdingFiles : {false, true}) {
        SCOPED_TRACE(holdingFiles ? "holding files" : "empty");
        const fs::path project = Copy(kStraight, holdingFiles ? "full" : "empty");
        const fs::path results = project.parent_path() / "results";
        if (holdingFiles) {
            ASSERT_EQ(Run(project).status, 0);
        }
        const std::vector<std::string> before = StoredItems(ReadJson(project));
        if (!MountReadOnly(results))
            GTEST_SKIP() << "a read-only folder needs a bind mount, which the test may not make";
        const TResult run = Run(project);
        // The project's own result folder, not made yet below the read-only
        // one, stops the run (1); a device's file that cannot be written
        // ends that device (3).
        EXPECT_EQ(run.status, holdingFiles ? 3 : 1) << run.output;
        EXPECT_NE(run.output.find("Read-only file system"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(results.string()), std::string::npos) << run.output;
        // The files of the earlier run are still there and still listed.
        EXPECT_EQ(StoredItems(ReadJson(project)), before);
        ExpectListsSound(project);
    }
}

// A disk that fills up during the run: the files that could not be written
// are named with the system's reason and not listed, the exit status says so,
// and the next run with room makes every mode file again. Where the test
// may not mount a small file system, a file size limit makes the writes
// fail instead.
TEST_F(FailedRuns, AFullDiskIsAnErrorMessageAndTheNextRunMendsIt)
{
    struct Means {
        const char* name;
        const char* reason;
    };
    for (const Means& means :
         {Means{"small file system", "No space left on device"}, Means{"file size limit", "File too large"}}) {
        SCOPED_TRACE(means.name);
        const bool small = std::string(means.name) == "small file system";
        fs::path project;
        std::string prefix;
        if (small) {
            const fs::path disk = folder_ / "disk";
            if (!Mount(disk, "tmpfs", "tmpfs", 0, "size=1m")) {
                std::printf("skipped: the test may not mount a small file system\n");
                continue;
            }
            project = disk / "silicon-strip.json";
            fs::copy_file(source_ / kStrip, project);
        } else {
            project = Copy(kStrip, "limited");
            // Larger than the project file, smaller than a mode file.
            prefix = "trap '' XFSZ; ulimit -f 64; ";
        }
        const TResult full = Run(project, prefix);
        EXPECT_EQ(full.status, 3) << full.output;
        EXPECT_NE(full.output.find(means.reason), std::string::npos) << full.output;
        ExpectListsSound(project);
        EXPECT_TRUE(FilesNamed(project.parent_path(), ".part-").empty());
        // The cross-section's fingerprint never vouches for mode files that
        // are not there: the pre-run that could not write them leaves none.
        const fs::path modes = project.parent_path() / kStripModes;
        if (fs::exists(modes / "1.ex.inputs")) {
            for (const char* mode : {"1.ex.dex", "1.ex.s.efd", "1.ex.s.hfd", "1.ex.s.efi"})
                EXPECT_TRUE(fs::exists(modes / mode)) << mode;
        }

        if (small) continue;
        const TResult again = Run(project);
        EXPECT_EQ(again.status, 0) << again.output;
        for (const char* mode : {"1.ex.dex", "1.ex.s.efd", "1.ex.s.hfd", "1.ex.s.efi"})
            EXPECT_TRUE(fs::exists(modes / mode)) << mode;
        ExpectListsSound(project);
    }
}

// A mode file deleted since the pre-run made it is made again by the next
// run, whichever kind it is.
TEST_F(FailedRuns, ADeletedModeFileIsMadeAgain)
{
    const fs::path project = Copy(kStrip, "modes");
    ASSERT_EQ(Run(project).status, 0);
    const fs::path modes = project.parent_path() / kStripModes;
    for (const char* mode : {"1.ex.dex", "1.ex.s.efd", "1.ex.s.hfd", "1.ex.s.efi"}) {
        SCOPED_TRACE(mode);
        ASSERT_TRUE(fs::remove(modes / mode));
        const TResult run = Run(project);
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(run.output.find("No index file"), std::string::npos) << run.output;
        EXPECT_TRUE(fs::exists(modes / mode));
        ExpectListsSound(project);
    }
}

// An address-space limit below what the cross-section solve needs ends the
// device with a message that says so, never a hang (the shell's time limit
// would end it with status 124).
TEST_F(FailedRuns, AnAddressSpaceLimitEndsTheDeviceWithAMessage)
{
    if (enginerun::kInstrumented)
        GTEST_SKIP() << "a sanitizer's shadow memory does not fit under an address-space limit";
    const fs::path project = Copy(kStrip, "limited");
    const TResult run = Run(project, "ulimit -v 140000; timeout 120 ");
    EXPECT_EQ(run.status, 3) << run.output;
    EXPECT_NE(run.output.find("Device SiliconStrip"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("MB"), std::string::npos) << run.output;
    EXPECT_TRUE(FilesNamed(project.parent_path(), ".part-").empty());
    ExpectListsSound(project);
}

// A circuit file cut short by the disk (a file size limit between the project
// file's size and the circuit file's) is named with the system's reason under
// the circuit engine's own text, and is neither kept nor listed.
TEST_F(FailedRuns, AnUnwrittenCircuitFileIsNamedWithItsReason)
{
    const fs::path folder = folder_ / "mzi";
    fs::copy(source_ / "examples/mzi", folder, fs::copy_options::recursive);
    const fs::path project = folder / "mzi.json";
    const TResult run = Run(project, "trap '' XFSZ; ulimit -f 18; ");
    EXPECT_EQ(run.status, 3) << run.output;
    for (const char* text : {"Circuit Solver - The result files could not be written completely", "Circuit MachZehnder",
                             "C-mzi.ex.spm", "File too large"})
        EXPECT_NE(run.output.find(text), std::string::npos) << text << "\n" << run.output;
    EXPECT_TRUE(FilesNamed(folder / "results", "C-mzi").empty());
    for (const std::string& item : StoredItems(ReadJson(project)))
        EXPECT_EQ(item.find("C-mzi"), std::string::npos) << item;
}

// A mode solve whose sparse LU gets no memory (an address-space limit that the
// grid's check lets through, below what the full-vector factors need) is a
// failure that names the device, the pass and what failed, with status 3 and no
// mode file written; it was written as a mode of index 0 with field 0 and status 0
// (as the 961 x 1101 full-vector strip was without any limit).
TEST_F(FailedRuns, AModeSolveWithoutMemoryForItsFactorsWritesNoMode)
{
    if (enginerun::kInstrumented)
        GTEST_SKIP() << "a sanitizer's shadow memory does not fit under an address-space limit";
    const fs::path project = Copy("examples/guide/strip-modes.json", "no-factors");
    Json json = ReadJson(project);
    Json& circuit = json["project"]["systems"][0]["circuits"][0];
    for (Json* settings : {&circuit["solverSettings"], &circuit["connectors"][0]["solverSettings"]})
        (*settings)["polarization"] = 2, (*settings)["vector"] = 1;
    WriteJson(project, json);
    const TResult run = Run(project, "export OMP_NUM_THREADS=1; ulimit -v 900000; timeout 300 ");
    EXPECT_EQ(run.status, 3) << run.output;
    for (const char* text : {"Device Strip", "full-vector mode solve of the Y polarisation",
                             "not enough memory for the sparse LU factors"})
        EXPECT_NE(run.output.find(text), std::string::npos) << text << "\n" << run.output;
    EXPECT_TRUE(FilesNamed(project.parent_path(), ".efi").empty());
    EXPECT_TRUE(FilesNamed(project.parent_path(), ".efd").empty());
    EXPECT_TRUE(StoredItems(ReadJson(project)).empty()) << ReadText(project);
}

// Runs killed while they write leave temporary files; the next run removes
// those of processes that no longer exist from the folders it writes and
// leaves another live process's.
TEST_F(FailedRuns, TheNextRunRemovesTemporariesOfKilledRuns)
{
    const fs::path project = Copy(kStrip, "killed");
    ASSERT_EQ(Run(project).status, 0);
    const fs::path modes = project.parent_path() / kStripModes;
    for (const int delay : {100, 300, 600, 900}) {
        // Without its fingerprint the cross-section is solved again, and
        // its large mode files are written while the run is killed.
        fs::remove(modes / "1.ex.inputs");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::execl(venq_.c_str(), venq_.c_str(), "run", project.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    fs::remove(modes / "1.ex.inputs");
    // Whatever the kills left, a temporary of an ended process is there for sure.
    const pid_t ended = ::fork();
    if (ended == 0) ::_exit(0);
    ::waitpid(ended, nullptr, 0);
    const fs::path dead = modes / ("1.ex.s.efd.part-" + std::to_string(ended) + "-0");
    const fs::path live = modes / ("1.ex.s.efd.part-" + std::to_string(::getpid()) + "-0");
    std::ofstream(dead) << "half";
    std::ofstream(live) << "being written";
    // A writer whose process number means nothing here (another machine on a
    // shared folder) holds its temporary locked; a user's file named like a
    // temporary is no result's.
    const fs::path elsewhere = modes / ("1.ex.s.hfd.part-" + std::to_string(ended) + "-1");
    const fs::path notes = modes / ("thesis.tex.part-" + std::to_string(ended) + "-0");
    std::ofstream(elsewhere) << "being written elsewhere";
    std::ofstream(notes) << "the user's";
    const int writer = ::open(elsewhere.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::flock(writer, LOCK_EX), 0);

    const TResult clean = Run(project);
    ::close(writer);
    EXPECT_EQ(clean.status, 0) << clean.output;
    const std::vector<fs::path> left = FilesNamed(project.parent_path(), ".part-");
    EXPECT_EQ(std::set<fs::path>(left.begin(), left.end()), (std::set<fs::path>{live, elsewhere, notes}));
    ExpectListsSound(project);
}

}  // namespace
