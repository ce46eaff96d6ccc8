#include "apps/venq/WrittenResults.h"

#include <sys/stat.h>

#include "designdata/radORStructure.h"
#include "platform/Library.h"
#include "platform/Paths.h"

namespace {

// The entry points of the data-engine library that the listing needs.
struct TDataEngine {
    TDE_OpenFile* OpenFile = nullptr;
    TDE_CloseFile* CloseFile = nullptr;
    TDE_ReadProject* ReadProject = nullptr;
    TDE_ReadSystem* ReadSystem = nullptr;
    TDE_ReadCircuit* ReadCircuit = nullptr;
    TDE_ReadDevice* ReadDevice = nullptr;
    TDE_ReadDeviceConnector* ReadDeviceConnector = nullptr;
    TDE_CheckAndReadOutputData* ResultCount = nullptr;
    TDE_ReadOutputFileItem* ResultItem = nullptr;

    bool Load(plat::HMODULE library)
    {
        auto find = [&](auto*& entry, const char* name) {
            entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(plat::GetProcAddress(library, name));
            return entry != nullptr;
        };
        return find(OpenFile, "DE_OpenFile") && find(CloseFile, "DE_CloseFile") &&
               find(ReadProject, "DE_ReadProject") && find(ReadSystem, "DE_ReadSystem") &&
               find(ReadCircuit, "DE_ReadCircuit") && find(ReadDevice, "DE_ReadDevice") &&
               find(ReadDeviceConnector, "DE_ReadDeviceConnector") &&
               find(ResultCount, "DE_CheckAndReadOutputData") && find(ResultItem, "DE_ReadOutputFileItem");
    }
};

bool ModifiedSince(const std::string& file, const std::timespec& since)
{
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) return false;
    const std::timespec& modified = status.st_mtim;
    return modified.tv_sec > since.tv_sec || (modified.tv_sec == since.tv_sec && modified.tv_nsec >= since.tv_nsec);
}

class TListing {
public:
    TListing(const TDataEngine& engine, int handle, const std::timespec& since)
        : engine_(engine), handle_(handle), since_(since) {}

    void Add(const char* kind, const std::string& id, const std::string& name)
    {
        int count = 0;
        if (!engine_.ResultCount(handle_, "_ID", id.c_str(), &count)) return;
        TObjectResults object{kind, name.empty() ? id : name, {}};
        for (int i = 0; i < count; ++i) {
            const TSOutputFile* item = engine_.ResultItem(handle_, "_ID", id.c_str(), i);
            if (item != nullptr && ModifiedSince(item->FileName, since_)) object.Files.push_back(item->FileName);
        }
        if (!object.Files.empty()) results_.push_back(std::move(object));
    }

    std::vector<TObjectResults> Take() { return std::move(results_); }

private:
    const TDataEngine& engine_;
    int handle_;
    std::timespec since_;
    std::vector<TObjectResults> results_;
};

void ListCircuit(const TDataEngine& engine, int handle, const TSCircuit& circuit, TListing& listing)
{
    // The devices first: the circuit's own files are computed from theirs.
    for (int i = 0; i < circuit.DeviceCount; ++i)
        if (const TSDevice* device = engine.ReadDevice(handle, &circuit, i))
            listing.Add("device", device->Id, device->Name);
    for (int i = 0; i < circuit.ConnectorCount; ++i)
        if (const TSDeviceConnector* device = engine.ReadDeviceConnector(handle, &circuit, i))
            listing.Add("device", device->Id, device->Name);
    listing.Add("circuit", circuit.Id, circuit.Name);
}

} // namespace

std::timespec FileClockNow()
{
    // File times are taken from the kernel's coarse clock: a fine clock read
    // now may already be ahead of the stamp of a file written a moment later.
    std::timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return now;
}

std::vector<TObjectResults> ReadWrittenResults(const std::string& libraryFolder, const std::string& projectPath,
                                               const std::timespec& since)
{
    plat::HMODULE library = plat::LoadLibrary(plat::JoinPath(libraryFolder, "librador.so"));
    if (library == nullptr) return {};
    std::vector<TObjectResults> results;
    TDataEngine engine;
    if (engine.Load(library)) {
        const int handle = engine.OpenFile(projectPath.c_str());
        if (handle >= 0) {
            TListing listing(engine, handle, since);
            if (const TSProject* project = engine.ReadProject(handle)) {
                for (int s = 0; const TSSystem* system = engine.ReadSystem(handle, project, s); ++s) {
                    for (int c = 0; c < system->CircuitCount; ++c)
                        if (const TSCircuit* circuit = engine.ReadCircuit(handle, system, c))
                            ListCircuit(engine, handle, *circuit, listing);
                    listing.Add("system", system->Id, system->Name);
                }
                listing.Add("project", project->Id, project->Name);
            }
            results = listing.Take();
            engine.CloseFile(handle);
        }
    }
    plat::FreeLibrary(library);
    return results;
}

void PrintWrittenResults(std::FILE* out, const std::vector<TObjectResults>& results,
                         const std::filesystem::path& projectFolder)
{
    if (results.empty()) return;
    std::fprintf(out, "venq: result files written, relative to %s:\n", projectFolder.string().c_str());
    for (const TObjectResults& object : results) {
        std::string line = "  " + object.Kind + " " + object.Name + ":";
        for (std::size_t i = 0; i < object.Files.size(); ++i) {
            const std::filesystem::path file(object.Files[i]);
            std::filesystem::path relative = file.lexically_relative(projectFolder);
            if (relative.empty()) relative = file;
            line += (i == 0 ? " " : ", ") + relative.string();
        }
        std::fprintf(out, "%s\n", line.c_str());
    }
}
