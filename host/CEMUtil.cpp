/*
 * Reads a project's design tree or result lists, builds engines by kind, converts text to numbers
 * and counts the users of the data-engine library. Both result-list readers share one helper that
 * opens the project, fills a tree and closes the project again. The factory looks up a maker
 * function by kind, so a kind has to be registered before an engine of it can be built. The maker
 * map has one lock, and the library's handle and count share another.
 */
#include "host/CEMUtil.h"

#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

#include "datamodel/COutputData.h"
#include "datamodel/CProjectData.h"
#include "designdata/vyrDEDLLInterface.h"
#include "host/CEngine.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "platform/Text.h"

namespace TCEMUtil {

namespace {

std::mutex& RegistryLock()
{
    // A function-local static is built on first use, so an engine folder can register while the
    // module is still loading, whatever order global objects are built in.
    static std::mutex lock;
    return lock;
}

std::map<int, TEngineMaker>& Registry()
{
    static std::map<int, TEngineMaker> makers;
    return makers;
}

// The data-engine library: one handle for the module, shared by reference.
std::mutex dataEngineLock;
std::intptr_t dataEngineHandle = 0;
int dataEngineReferences = 0;

}  // namespace

std::string ProjectPathOf(const TSObjectMessage& block)
{
    const auto* text = reinterpret_cast<const char*>(block.LParam);
    if (text == nullptr) return std::string();
    // Looking one character past the limit separates the longest allowed text from one that is too
    // long: 4095 characters before the terminator pass, while a result of 4096 means no terminator
    // was found in range.
    const std::size_t length = strnlen(text, MaxProjectPathLength + 1);
    if (length > MaxProjectPathLength) return std::string();
    return std::string(text, length);
}

TCProjectData* GetProjectData(TSObjectMessage block)
{
    return GetProjectData(ProjectPathOf(block), ProjectReadFailure).release();
}

namespace {

// Fills the level-1 tree from the project's stored lists; false when the
// project cannot be opened or a list cannot be read.
bool ReadOutputTree(TCProjectData* data, TCOutputData& out)
{
    if (data == nullptr) return false;
    const int handle = DE_OpenFile(data->Path.c_str());
    if (handle < 0) return false;
    bool read = false;
    try {
        read = out.ReadFromXml(handle, data);
    } catch (...) {
        // Swallowing the exception lets the close below run on this path too; read is still false,
        // so the caller learns of the failure.
        plat::ShowMessage("There are some errors in read Output Files.");
    }
    DE_CloseFile(handle);
    return read;
}

}  // namespace

TCOutputData* GetPrjOutputFiles(TCProjectData* data)
{
    TCOutputData* out = MakeOwned<TCOutputData>(std::uint8_t{1}).release();
    // The outcome is dropped, so a caller cannot tell an empty project from a failed reading;
    // ListedResultFiles keeps that difference.
    ReadOutputTree(data, *out);
    return out;
}

std::optional<std::set<std::string>> ListedResultFiles(TCProjectData* data)
{
    const TOwned<TCOutputData> tree = MakeOwned<TCOutputData>(std::uint8_t{1});
    if (!ReadOutputTree(data, *tree)) return std::nullopt;
    std::set<std::string> files;
    std::function<void(const TCOutputData&)> collect = [&](const TCOutputData& node) {
        if (node.FileList)
            for (const std::string& file : *node.FileList) files.insert(plat::NormalizePath(file));
        for (int i = 0; i < node.GetSubItemCount(); ++i)
            if (const TCOutputData* child = node.GetSubItem(i)) collect(*child);
    };
    collect(*tree);
    return files;
}

bool RegisterEngineKind(int kind, TEngineMaker maker)
{
    if (EngineCaption(kind).empty() || maker == nullptr) return false;
    std::lock_guard<std::mutex> lock(RegistryLock());
    Registry()[kind] = maker;
    return true;
}

void UnregisterEngineKind(int kind)
{
    std::lock_guard<std::mutex> lock(RegistryLock());
    Registry().erase(kind);
}

std::string EngineCaption(int kind)
{
    const TSSolverKind* row = EngineKindRow(kind);
    return row != nullptr ? row->Caption : std::string();
}

TCEngine* EngineMaker(int kind)
{
    TEngineMaker maker = nullptr;
    {
        // The lock covers the lookup alone. The maker runs after it is released, so an engine's
        // constructor may use the registry without deadlocking on this non-recursive mutex.
        std::lock_guard<std::mutex> lock(RegistryLock());
        auto found = Registry().find(kind);
        if (found != Registry().end()) maker = found->second;
    }
    if (maker == nullptr) return nullptr;
    TCEngine* engine = maker();
    if (engine != nullptr) engine->Caption = EngineCaption(kind);
    return engine;
}

double TryStrToFloat(const std::string& text, bool& ok)
{
    double value = 0.0;
    ok = plat::TryTextToFloat(text, value);
    return ok ? value : 0.0;
}

int TryStrToInt(const std::string& text, bool& ok)
{
    long long value = 0;
    // Parsing into a wider type lets the range be checked before narrowing: 3000000000 fits long
    // long but not int, so it gives ok false and 0.
    ok = plat::TryTextToInt(text, value) && value >= INT32_MIN && value <= INT32_MAX;
    return ok ? static_cast<int>(value) : 0;
}

bool LoadDataEngine()
{
    std::lock_guard<std::mutex> lock(dataEngineLock);
    if (dataEngineHandle == 0) {
        dataEngineHandle = DE_DLLLoad("RADOR.DLL", nullptr, true);
        if (dataEngineHandle == 0) return false;
    }
    ++dataEngineReferences;
    return true;
}

bool DataEngineLoaded()
{
    std::lock_guard<std::mutex> lock(dataEngineLock);
    return dataEngineHandle != 0;
}

void UnloadDataEngine()
{
    std::lock_guard<std::mutex> lock(dataEngineLock);
    // A release without a matching load is ignored, which keeps the count from going negative.
    if (dataEngineReferences == 0) return;
    if (--dataEngineReferences == 0 && dataEngineHandle != 0) DE_DLLUnload(dataEngineHandle);
}

int DataEngineReferences()
{
    std::lock_guard<std::mutex> lock(dataEngineLock);
    return dataEngineReferences;
}

}  // namespace TCEMUtil
