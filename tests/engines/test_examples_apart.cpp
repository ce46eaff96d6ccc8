// Every example project copied flat into one folder and run there, one after
// the other, as a user who copies the examples she tries into one folder of
// runs would: each must end with status 0, and no file may be written by two
// of them (one example's results, or the waveguide modes a device pre-runs,
// must never overwrite another's or be taken for them). Besides the files
// each run writes, the device folders the examples name are compared: two
// examples naming one device folder would share files even where a run
// happens to skip one that exists. (Project, system and circuit folders may
// be shared: a circuit's files carry its ID.)
//
// The file names a run writes follow from its folders, IDs, device numbers,
// polarisations and kind of run, not from how long it computes, so the copy's
// runs are cut short: a propagation distance of 3 um for the FDTD runs, one
// pass of 1 um for the hybrids, at most two points of every scan. On a
// loaded machine the whole set then took 87 s instead of 980 s.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <string>

#include "tests/engines/EngineRunSupport.h"

namespace {

using enginerun::json;
namespace fs = std::filesystem;

// Every file below the folder with its modification time and size.
using TSnapshot = std::map<fs::path, std::pair<fs::file_time_type, std::uintmax_t>>;

TSnapshot Snapshot(const fs::path& root)
{
    TSnapshot files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) files[entry.path()] = {entry.last_write_time(), entry.file_size()};
    return files;
}

// The files that are new or changed, leaving out the run's own project file,
// its lock and venq's log of it.
std::set<fs::path> Written(const TSnapshot& before, const TSnapshot& after, const fs::path& project)
{
    std::set<fs::path> written;
    for (const auto& [path, stamp] : after) {
        const std::string name = path.string();
        if (path == project || name.rfind(project.string(), 0) == 0) continue;
        const auto found = before.find(path);
        if (found == before.end() || found->second != stamp) written.insert(path);
    }
    return written;
}

// The device folders a project names (its devices and connectors), resolved
// as the reader resolves them: from the project file's folder.
std::set<fs::path> DeviceFolders(const json& node, const fs::path& base)
{
    std::set<fs::path> folders;
    if (node.is_object() && node.contains("id") && node.contains("kind") && node.contains("folder"))
        folders.insert((base / node["folder"].get<std::string>()).lexically_normal());
    if (node.is_structured())
        for (const auto& child : node) {
            const std::set<fs::path> inner = DeviceFolders(child, base);
            folders.insert(inner.begin(), inner.end());
        }
    return folders;
}

// Cuts the runs short; everything that names a file stays.
void Shorten(json& node)
{
    if (node.is_object() && node.contains("parameters") && node["parameters"].is_array()) {
        for (json& parameter : node["parameters"]) {
            const std::string name = parameter.value("name", std::string());
            if (name == "Propagation Distance") parameter["value"] = "3";
            if (name == "MaxTrips" || name == "TripsDistance") parameter["value"] = "1";
        }
    }
    if (node.is_object() && node.contains("globalVariables") && node["globalVariables"].is_array()) {
        for (json& variable : node["globalVariables"])
            if (variable.value("points", 0) > 2) variable["points"] = 2;
    }
    if (node.is_structured())
        for (json& child : node) Shorten(child);
}

TEST(Examples, RunCopiedFlatIntoOneFolderWithoutWritingAnyFileTwice)
{
    enginerun::ProjectFolder folder;
    const fs::path copy = folder.Path() / "runs";
    fs::create_directories(copy);

    // Every project file into the one folder, with what lies beside it (the
    // stored device results of mzi/devices/); a name another example took
    // already gets its kind in front (bpm2d-star.json).
    std::vector<fs::path> sources;
    for (const auto& entry : fs::recursive_directory_iterator(enginerun::SourceDir() / "examples"))
        if (entry.is_regular_file() && entry.path().extension() == ".json") sources.push_back(entry.path());
    std::sort(sources.begin(), sources.end());
    ASSERT_FALSE(sources.empty());
    std::vector<fs::path> projects;
    for (const fs::path& source : sources) {
        fs::path target = copy / source.filename();
        if (fs::exists(target))
            target = copy / (source.parent_path().parent_path().filename().string() + "-" + source.filename().string());
        ASSERT_FALSE(fs::exists(target)) << target;
        fs::copy_file(source, target);
        for (const auto& beside : fs::directory_iterator(source.parent_path()))
            if (beside.is_directory())
                fs::copy(beside.path(), copy / beside.path().filename(),
                         fs::copy_options::recursive | fs::copy_options::skip_existing);
        projects.push_back(target);
    }

    std::map<fs::path, fs::path> folderOwner;  // device folder -> example naming it
    for (const fs::path& project : projects) {
        json document = json::parse(std::ifstream(project));
        for (const fs::path& named : DeviceFolders(document["project"], copy)) {
            const auto [owner, fresh] = folderOwner.emplace(named, project);
            EXPECT_TRUE(fresh || owner->second == project)
                << fs::relative(named, copy) << " is named by " << owner->second.filename() << " and by "
                << project.filename();
        }
        Shorten(document);
        std::ofstream(project) << document.dump(1);
    }

    std::map<fs::path, fs::path> writer;  // file -> example that wrote it
    for (const fs::path& project : projects) {
        const TSnapshot before = Snapshot(copy);
        const auto started = std::chrono::steady_clock::now();
        const enginerun::VenqRun run = enginerun::RunVenq(project.string());
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const std::set<fs::path> written = Written(before, Snapshot(copy), project);
        std::printf("%-55s status %d, %3zu files, %5.1f s\n", fs::relative(project, copy).c_str(), run.status,
                    written.size(), seconds);
        EXPECT_EQ(run.status, 0) << fs::relative(project, copy) << "\n" << run.output;
        EXPECT_FALSE(written.empty()) << fs::relative(project, copy);
        for (const fs::path& file : written) {
            const auto [owner, fresh] = writer.emplace(file, project);
            EXPECT_TRUE(fresh) << fs::relative(file, copy) << " is written by " << fs::relative(owner->second, copy)
                               << " and by " << fs::relative(project, copy);
        }
    }
}

}  // namespace
