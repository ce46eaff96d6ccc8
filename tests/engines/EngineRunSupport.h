#pragma once
// Fixture of the engine tests: a project written into a temporary folder, run
// end to end by the host program (`venq run`, as a user runs it), or read into
// the design tree so that one engine runs on one of its devices in the test's
// own process. Engine tests link their engine parts whole (venq_engine_test),
// so the engines are registered exactly as in the module.
//
// Typical use:
//   enginerun::ProjectFolder folder;
//   json project = enginerun::LoadExample("examples/demo/demo.json");
//   ... change the device under test ...
//   const auto run = enginerun::RunVenq(folder.Write(project));
//   EXPECT_EQ(run.status, 0) << run.output;
//   json written = folder.Read();           // with the result list written back
//   auto files = enginerun::ResultFiles(written, "D-wg");
//
// or, in process:
//   enginerun::DesignRun design(folder.Write(project));
//   TCDeviceData* device = design.Device("StraightWaveguide");
//   auto files = design.Execute(kindOrEngine, *device);

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "datamodel/CCircuitData.h"
#include "datamodel/CDeviceData.h"
#include "datamodel/CProjectData.h"
#include "datamodel/CSystemData.h"
#include "host/CEMUtil.h"
#include "host/CEngine.h"
#include "platform/MessageBox.h"
#include "platform/Messages.h"

extern char** environ;

namespace enginerun {

namespace fs = std::filesystem;
using nlohmann::json;

// The repository's root (examples are read from there).
inline fs::path SourceDir()
{
    const char* source = std::getenv("VENQ_SOURCE_DIR");
    return source != nullptr ? fs::path(source) : fs::current_path();
}

// The folder of the built binaries: venq, the module, the data engine.
inline fs::path BinDir()
{
    const char* home = std::getenv("VENQ_HOME");
    return home != nullptr ? fs::path(home) : fs::current_path();
}

// An example project of the repository as JSON, to be changed by the test.
inline json LoadExample(const std::string& relativePath)
{
    std::ifstream in(SourceDir() / relativePath);
    return json::parse(in);
}

// An example with the result layout the examples once shared: examples that
// would share result folders when copied into one folder name theirs below
// results/<kind>-<name>/ (results/fdtd3d-hybrid_strip_gap/System1/...); this
// takes that level out again ("results/System1/..."), for the tests that read
// the files of several examples by one path. Folders of other examples stay.
inline json LoadExampleInSharedLayout(const std::string& relativePath)
{
    json project = LoadExample(relativePath);
    // "examples/fdtd3d/hybrid_strip_gap/hybrid_strip_gap.json" -> "fdtd3d-hybrid_strip_gap";
    // "examples/silicon-strip/silicon-strip.json" -> "silicon-strip".
    const fs::path folder = fs::path(relativePath).parent_path().lexically_relative("examples");
    std::string tag;
    for (const fs::path& part : folder) tag += (tag.empty() ? "" : "-") + part.string();
    const std::string own = "results/" + tag;
    std::function<void(json&)> strip = [&](json& node) {
        if (node.is_object())
            if (auto f = node.find("folder"); f != node.end() && f->is_string()) {
                const std::string value = f->get<std::string>();
                if (value == own || value.rfind(own + "/", 0) == 0) *f = "results" + value.substr(own.size());
            }
        if (node.is_structured())
            for (json& child : node) strip(child);
    };
    strip(project);
    return project;
}

// The first object anywhere in the document whose "name" (or "id") is the
// given text; null when there is none. Tests use it to reach the device or
// circuit they change without spelling out the nesting.
inline json* FindObject(json& node, const std::string& nameOrId)
{
    if (node.is_object()) {
        const auto matches = [&](const char* key) {
            auto it = node.find(key);
            return it != node.end() && it->is_string() && it->get<std::string>() == nameOrId;
        };
        if (matches("name") || matches("id")) return &node;
    }
    if (node.is_structured()) {
        for (auto& child : node) {
            if (json* found = FindObject(child, nameOrId)) return found;
        }
    }
    return nullptr;
}

// The paths of the result files recorded for an object (by id or name) in a
// project read back after a run; empty when it has none. The lists store them
// relative to the project's folder: given that folder, they come absolute.
inline std::vector<std::string> ResultFiles(json& project, const std::string& nameOrId, const fs::path& folder = {})
{
    std::vector<std::string> files;
    json* object = FindObject(project, nameOrId);
    if (object == nullptr || !object->contains("results")) return files;
    std::function<void(const json&)> collect = [&](const json& node) {
        if (node.is_object()) {
            auto it = node.find("file");
            if (it != node.end() && it->is_string())
                files.push_back(folder.empty() ? it->get<std::string>() : (folder / it->get<std::string>()).string());
        }
        if (node.is_structured()) {
            for (const auto& child : node) collect(child);
        }
    };
    collect((*object)["results"]);
    return files;
}

// The first connector of the first circuit: the device an engine test runs
// (a circuit's connectors are the devices a run computes), and its solver
// settings.
inline json& FirstConnector(json& project) { return project["project"]["systems"][0]["circuits"][0]["connectors"][0]; }
inline json& SolverSettingsOf(json& project) { return FirstConnector(project)["solverSettings"]; }

// The first connector as a 3D BPM device with no reflective regions: first-order
// Pade steps, the iterative scheme solved to 1e-8 and absorbing layers of
// `absorbingCells` cells on each side (6: the 3D hybrid's own).
inline json AsBpm3D(json project, int absorbingCells = 6)
{
    const std::string cells = std::to_string(absorbingCells);
    FirstConnector(project)["reflectRegions"] = json::array();
    json& settings = SolverSettingsOf(project);
    settings["solverCode"] = 32001;
    settings["parameters"] = json::array();
    for (auto [name, value] : {std::pair{"Pade_Order", "1"},
                               {"Alpha", "0.5"},
                               {"BPM-NumericalScheme", "0"},
                               {"BPM-MaximumIterations", "100"},
                               {"BPM-RelativeTolerance", "1e-8"},
                               {"BPM-PML X-min", cells.c_str()},
                               {"BPM-PML X-max", cells.c_str()},
                               {"BPM-PML Y-min", cells.c_str()},
                               {"BPM-PML Y-max", cells.c_str()}})
        settings["parameters"].push_back({{"name", name}, {"value", value}});
    return project;
}

// Sets the solver setting "parameters" entry of that name on the first connector.
inline void SetSolverParameter(json& project, const std::string& name, const std::string& value)
{
    for (auto& parameter : SolverSettingsOf(project)["parameters"])
        if (parameter["name"] == name) parameter["value"] = value;
}

// The wavelength sweep of the first connector's solver settings, and the
// circuit's (a circuit asked only outside its devices' wavelengths is
// refused).
inline void SetWavelengths(json& project, double from, double to, int points)
{
    const auto set = [&](json& wavelength) {
        wavelength["from"] = std::to_string(from);
        wavelength["to"] = std::to_string(to);
        wavelength["points"] = points;
        wavelength["current"] = from;
        wavelength["value"] = std::to_string(from);
    };
    set(SolverSettingsOf(project)["globalVariables"][0]);
    json& circuit = project["project"]["systems"][0]["circuits"][0];
    if (circuit.contains("solverSettings") && circuit["solverSettings"].contains("globalVariables") &&
        !circuit["solverSettings"]["globalVariables"].empty())
        set(circuit["solverSettings"]["globalVariables"][0]);
}

// The first connector made longer by `extra` at both ends (shorter where `extra` is
// negative): the cores that reach an end run on to it, everything between (cores,
// reflective regions) moves along by `extra`, and port 2 and the propagation mesh
// (same cell) follow the new end. Positions are rounded to 1e-9 um, so that taking
// back what was added gives the numbers the project had.
inline json LongerPorts(json project, double extra)
{
    json& device = FirstConnector(project);
    const auto set = [](json& object, const char* key, double value) {
        value = std::round(value * 1e9) / 1e9;
        object[key] = value;
        object[std::string(key) + "Expr"] = std::to_string(value);
    };
    const double length = device["domain"]["sizeZ"].get<double>(), longer = length + 2 * extra;
    set(device["domain"], "sizeZ", longer);
    for (json& variable : device["variables"])
        if (variable["name"] == "L") variable["value"] = longer, variable["expression"] = std::to_string(longer);
    for (json& channel : device["channels"]) {
        json& shape = channel["domain"]["topShape"];
        const double left = shape["left"].get<double>(), right = left + shape["width"].get<double>();
        const double newLeft = left <= 1e-9 ? 0.0 : left + extra;
        const double newRight = std::fabs(right - length) <= 1e-9 ? longer : right + extra;
        set(shape, "left", newLeft);
        set(shape, "width", newRight - newLeft);
    }
    for (json& region : device["reflectRegions"])
        set(region["domain"], "startZ", region["domain"]["startZ"].get<double>() + extra);
    set(device["ports"][1]["domain"]["topShape"], "left", longer);
    json& section = SolverSettingsOf(project)["horizontalMesh"]["sections"][0];
    const double cell = section["length"].get<double>() / (section["points"].get<int>() - 1);
    section["length"] = longer;
    section["points"] = static_cast<int>(std::lround(longer / cell)) + 1;
    return project;
}

// Leaves the other polarisation's mode files beside the X ones of a waveguide's
// result folder as an earlier run would have: the X files copied to Y names, with
// `fingerprint` as the Y cross-section fingerprint ("1.ey.inputs").
inline void LeaveYModeFiles(const fs::path& folder, const std::string& fingerprint)
{
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("1.ex.", 0) == 0 && name != "1.ex.inputs")
            fs::copy_file(entry.path(), folder / ("1.ey." + name.substr(5)), fs::copy_options::overwrite_existing);
    }
    std::ofstream(folder / "1.ey.inputs") << fingerprint << "\n";
}

// The first line of a file; empty when there is none.
inline std::string FirstLine(const fs::path& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// The lines of a text, without their line ends.
inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The numbers of a line, read until the first token that is not one.
inline std::vector<double> Numbers(const std::string& line)
{
    std::vector<double> values;
    std::istringstream in(line);
    for (double x; in >> x;) values.push_back(x);
    return values;
}

// The effective indices of a waveguide .efi file of one scanned variable (the
// wavelength): every value of the rows after its seven header lines.
inline std::vector<double> EffectiveIndices(const std::string& text)
{
    std::vector<double> values;
    const std::vector<std::string> lines = Lines(text);
    for (std::size_t i = 7; i < lines.size(); ++i)
        for (double v : Numbers(lines[i])) values.push_back(v);
    return values;
}

// The rows of an S-parameter file after its header, each the complex values
// of one line (one wavelength or scan point).
inline std::vector<std::vector<std::complex<double>>> ReadSParameterRows(const std::string& path)
{
    std::vector<std::vector<std::complex<double>>> rows;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '%') continue;
        std::istringstream values(line);
        std::vector<std::complex<double>> row;
        double re = 0, im = 0;
        while (values >> re >> im) row.emplace_back(re, im);
        rows.push_back(row);
    }
    return rows;
}

// A temporary folder, removed with everything in it at the end of the test.
class ProjectFolder {
public:
    ProjectFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "venq-engine-XXXXXX").string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (::mkdtemp(name.data()) != nullptr) path_ = name.data();
    }
    ~ProjectFolder()
    {
        std::error_code error;
        if (!path_.empty()) fs::remove_all(path_, error);
    }
    ProjectFolder(const ProjectFolder&) = delete;
    ProjectFolder& operator=(const ProjectFolder&) = delete;

    const fs::path& Path() const { return path_; }

    // Writes the project (relative folders in it are taken relative to this
    // folder) and returns the path of the file.
    std::string Write(const json& project, const std::string& name = "project.json")
    {
        projectFile_ = path_ / name;
        std::ofstream(projectFile_) << project.dump(1);
        return projectFile_.string();
    }

    // The project file as it is now (after a run: with its result list).
    json Read() const
    {
        std::ifstream in(projectFile_);
        return json::parse(in);
    }

    // A text file below the folder, empty when it cannot be read.
    std::string ReadText(const fs::path& relative) const
    {
        std::ifstream in(relative.is_absolute() ? relative : path_ / relative);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    fs::path path_;
    fs::path projectFile_;
};

// What `venq run` did: its exit status and everything it printed.
struct VenqRun {
    int status = -1;
    std::string output;
};

// Runs the host program on the project, as a user does, and waits for it.
inline VenqRun RunVenq(const std::string& projectPath)
{
    VenqRun run;
    const std::string program = (BinDir() / "venq").string();
    const std::string log = projectPath + ".venq.log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    std::vector<std::string> arguments{program, "run", projectPath};
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        run.output = "could not start " + program;
        return run;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    run.output = text.str();
    return run;
}

// Three X-only full-vector runs of a project whose pre-run solves the X modes
// alone: the first leaves no Y mode files and writes no cross-polar file
// (`cross`); with Y files of another cross-section's fingerprint left in the
// waveguide's result folder `modes` it writes none either; with the X files'
// fingerprint it writes `rows` lines of `values` values. `co`, the co-polar
// file, holds `rows` lines after every run.
inline void ExpectCrossPolarFileOnlyFromCurrentModes(const std::string& path, const fs::path& co, const fs::path& cross,
                                                     const fs::path& modes, std::size_t rows, std::size_t values)
{
    const auto venq = RunVenq(path);
    EXPECT_EQ(venq.status, 0) << venq.output;
    ASSERT_EQ(ReadSParameterRows(co.string()).size(), rows) << venq.output;
    EXPECT_FALSE(fs::exists(cross));
    EXPECT_FALSE(fs::exists(modes / "1.ey.inputs"));

    const std::string fingerprint = FirstLine(modes / "1.ex.inputs");
    ASSERT_FALSE(fingerprint.empty());
    LeaveYModeFiles(modes, "0123456789abcdef");  // from another cross-section
    const auto stale = RunVenq(path);
    EXPECT_EQ(stale.status, 0) << stale.output;
    EXPECT_EQ(ReadSParameterRows(co.string()).size(), rows) << stale.output;
    EXPECT_FALSE(fs::exists(cross)) << stale.output;

    LeaveYModeFiles(modes, fingerprint);
    const auto current = RunVenq(path);
    EXPECT_EQ(current.status, 0) << current.output;
    ASSERT_TRUE(fs::exists(cross)) << current.output;
    const auto written = ReadSParameterRows(cross.string());
    ASSERT_EQ(written.size(), rows);
    EXPECT_EQ(written[0].size(), values);
}

// The project read into the design tree in this process, with the message
// boxes of the run recorded instead of printed. One engine at a time runs on
// one of its devices, on the test's thread, without a task around it.
class DesignRun {
public:
    explicit DesignRun(const std::string& projectPath)
    {
        plat::RegisterUIThread();
        plat::SetMessageBoxSink([this](const plat::MessageBoxRequest& request) {
            std::lock_guard<std::mutex> lock(mutex_);
            boxes_.push_back(request.text);
        });
        loaded_ = TCEMUtil::LoadDataEngine();
        if (loaded_) project_ = TCEMUtil::GetProjectData(projectPath);
    }
    ~DesignRun()
    {
        project_.reset();
        if (loaded_) TCEMUtil::UnloadDataEngine();
        plat::SetMessageBoxSink(nullptr);
        plat::UnregisterUIThread();
    }
    DesignRun(const DesignRun&) = delete;
    DesignRun& operator=(const DesignRun&) = delete;

    TCProjectData* Project() const { return project_.get(); }

    // The device of that name anywhere in the project (devices and connectors
    // of every circuit); none when there is no such device.
    TCDeviceData* Device(const std::string& name) const
    {
        TCCircuitData* circuit = nullptr;
        return FindDevice(name, circuit);
    }

    // The circuit of that name; none when there is none.
    TCCircuitData* Circuit(const std::string& name) const
    {
        for (TCCircuitData* circuit : Circuits()) {
            if (circuit->Name == name) return circuit;
        }
        return nullptr;
    }

    // Runs a new engine of the kind on the device; none when the module has
    // no engine of that kind or the run gave no list.
    std::optional<TResultFileList> Execute(int kind, TCDeviceData& device)
    {
        std::unique_ptr<TCEngine> engine(TCEMUtil::EngineMaker(kind));
        if (!engine) return std::nullopt;
        return Execute(*engine, device);
    }
    std::optional<TResultFileList> Execute(TCEngine& engine, TCDeviceData& device)
    {
        const TEngineItems items{&device};
        return engine.Execute(items);
    }

    // Texts of the message boxes shown so far.
    std::vector<std::string> Boxes()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return boxes_;
    }

private:
    std::vector<TCCircuitData*> Circuits() const
    {
        std::vector<TCCircuitData*> circuits;
        if (!project_) return circuits;
        for (int s = 0; s < project_->GetDataCount(); ++s) {
            TCBaseStructure* system = project_->GetData(s);
            if (system == nullptr) continue;
            for (int c = 0; c < system->GetDataCount(); ++c) {
                if (auto* circuit = dynamic_cast<TCCircuitData*>(system->GetData(c))) circuits.push_back(circuit);
            }
        }
        return circuits;
    }

    TCDeviceData* FindDevice(const std::string& name, TCCircuitData*& owner) const
    {
        for (TCCircuitData* circuit : Circuits()) {
            for (int d = 0; d < circuit->GetDeviceCount(); ++d) {
                TCDeviceData* device = circuit->GetDevice(d);
                if (device != nullptr && device->Name == name) {
                    owner = circuit;
                    return device;
                }
            }
        }
        return nullptr;
    }

    bool loaded_ = false;
    TOwned<TCProjectData> project_;
    std::mutex mutex_;
    std::vector<std::string> boxes_;
};

// One engine run in process on the project's first connector: the files it
// returned, the S rows of the first one when it is an S-parameter file, and
// the message boxes shown.
struct ConnectorRun {
    std::vector<std::string> files;
    std::vector<std::vector<std::complex<double>>> S;
    std::vector<std::string> boxes;
};
inline ConnectorRun RunFirstConnector(ProjectFolder& folder, json project, TCEngine& engine)
{
    ConnectorRun run;
    DesignRun design(folder.Write(project));
    TCDeviceData* device = design.Device(FirstConnector(project)["name"].get<std::string>());
    if (device == nullptr) return run;
    if (auto files = design.Execute(engine, *device)) run.files = *files;
    const auto isSParameterFile = [](const std::string& name) {
        return name.size() > 4 && name.compare(name.size() - 4, 4, ".spm") == 0;
    };
    if (!run.files.empty() && isSParameterFile(run.files[0])) run.S = ReadSParameterRows(run.files[0]);
    run.boxes = design.Boxes();
    return run;
}

}  // namespace enginerun
