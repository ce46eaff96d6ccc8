// The DE_ entry points of the data-engine library, with C linkage. Each one
// finds the open file by its handle and answers from its records; nothing is
// thrown across the library's boundary. Calls on different handles run in
// parallel; calls on one handle are serialised.

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "designdata/radORStructure.h"
#include "platform/MessageBox.h"
#include "rador/ProjectFile.h"

// Turns flat C calls into calls on TProjectFile objects that callers know by number or by untyped
// record pointers. A caller opens a path, asks for the project, and hands each record it gets back
// in as the owner when it asks for children. Most calls go through OnFile, which finds the file,
// holds its lock and turns an exception into a message box and a neutral answer. Result items go
// in by object ID, and closing the handle is what asks the file to save them.
#define RADOR_EXPORT extern "C" __attribute__((visibility("default")))

using rador::TProjectFault;
using rador::TProjectFile;
using rador::TRelation;

namespace {

// Guards openFiles and nextHandle. It is not held while a file's own lock is awaited or while a
// project is read, so slow work on one file does not stall calls on others. Keep it that way:
// nesting the two locks in different orders could deadlock.
std::mutex tableLock;
// Shared ownership lets a call that is still running keep its file alive after DE_CloseFile has
// taken the entry out.
std::map<int, std::shared_ptr<TProjectFile>> openFiles;
// Counts up from 0 and is not wound back on close, so a stale handle finds nothing instead of a
// file opened later.
int nextHandle = 0;

// Copies the pointer while the table is locked, so the file outlives a later erase. An unknown or
// closed handle gives null.
std::shared_ptr<TProjectFile> FileOf(int handle)
{
    std::lock_guard<std::mutex> lock(tableLock);
    auto found = openFiles.find(handle);
    return found == openFiles.end() ? nullptr : found->second;
}

void Report(const std::string& file, const std::string& text)
{
    // Building the text may throw as well as showing it. Report runs inside catch handlers of the
    // exported functions, so a failure here is dropped instead of leaving through the C interface.
    try {
        plat::MessageBox("Project file \"" + file + "\": " + text, "", plat::MB_OK | plat::MB_ICONERROR);
    } catch (...) {
    }
}

// A key path of "(file)" with the fault "the file is empty" reads "(file): the file is empty";
// without a key path the fault stands alone.
std::string Describe(const TProjectFault& fault)
{
    return fault.KeyPath().empty() ? fault.Fault() : fault.KeyPath() + ": " + fault.Fault();
}

// Runs the call on the handle's file under its lock; the fallback answers an
// unknown handle or a failure.
template <typename R, typename F>
R OnFile(int handle, R fallback, F&& call)
{
    // Declared before the lock guard on purpose: locals are destroyed in reverse order, so the
    // mutex is released before the last reference can destroy the file that holds it.
    std::shared_ptr<TProjectFile> file = FileOf(handle);
    if (!file) return fallback;
    // The mutex is not recursive, so a callback must not enter OnFile again for the same handle.
    // The guard lies outside the try block and thus still holds while a failure is reported: other
    // calls on this handle wait until the message box returns.
    std::lock_guard<std::mutex> lock(file->Lock());
    try {
        return call(*file);
    } catch (const TProjectFault& fault) {
        Report(file->Path().string(), Describe(fault));
    } catch (const std::exception& error) {
        Report(file->Path().string(), error.what());
    } catch (...) {
    }
    return fallback;
}

// T and the relation must be chosen as a pair, since nothing here compares them. Owner and index
// go to Child unchanged. Null may mean an unknown handle, a reported failure or Child's own
// answer.
template <typename T>
const T* ChildOf(int handle, const void* owner, TRelation relation, int index)
{
    return OnFile<const T*>(handle, nullptr, [&](TProjectFile& file) { return file.Child<T>(owner, relation, index); });
}

// Constructing a std::string from a null pointer is undefined, so null becomes empty text; a null
// path is then refused like an empty one.
std::string TextOf(const char* text) { return text ? std::string(text) : std::string(); }

// Compares the characters, not the pointers, and is case-sensitive; null is no match.
bool IsIdKey(const char* keyName) { return keyName && std::string(keyName) == "_ID"; }

TSDLLInfo libraryInfo = {
    {"librador.so", "2.2.0.0", "May 05, 2006", "Data engine: project files in JSON, result lists stored in them"}};

}  // namespace

// Needs no open file. The caller gets the address of the one static record, not a copy, and must
// not free it.
RADOR_EXPORT TSDLLInfo* DE_ReadDLLInfo() { return &libraryInfo; }

// Gives a handle from 0 upwards, or -1. Opening the same path twice makes two independent
// TProjectFile objects with their own handles.
RADOR_EXPORT int DE_OpenFile(const char* path)
{
    const std::string name = TextOf(path);
    if (name.empty()) {
        Report(name, "no file name given");
        return -1;
    }
    try {
        // Built before the table is locked, so reading a file does not hold up other handles; if
        // the constructor throws, no handle is used up.
        auto file = std::make_shared<TProjectFile>(name);
        std::lock_guard<std::mutex> lock(tableLock);
        // Keeps the increment below from overflowing a signed int. The last handle given out is
        // 2147483646; after that opening fails without a message.
        if (nextHandle == INT32_MAX) return -1;
        const int handle = nextHandle++;
        openFiles.emplace(handle, std::move(file));
        return handle;
    } catch (const TProjectFault& fault) {
        // Unwinding has released the table lock by now, so an open message box does not block
        // calls on other files.
        Report(name, Describe(fault));
    } catch (const std::exception& error) {
        Report(name, error.what());
    } catch (...) {
        Report(name, "cannot be read");
    }
    return -1;
}

RADOR_EXPORT const TSFileInfo* DE_ReadFileInfo(int handle)
{
    return OnFile<const TSFileInfo*>(handle, nullptr, [](TProjectFile& file) { return &file.FileInfo(); });
}

// The handle is gone from the table before the save is tried, so it is invalid even when the save
// fails, and a second close cannot repeat it. An unknown handle gives -1 silently. Pointers into
// the file object end with it.
RADOR_EXPORT int DE_CloseFile(int handle)
{
    std::shared_ptr<TProjectFile> file;
    {
        std::lock_guard<std::mutex> lock(tableLock);
        auto found = openFiles.find(handle);
        if (found == openFiles.end()) return -1;
        file = std::move(found->second);
        openFiles.erase(found);
    }
    // Waits for a call still running on this file, so that the save does not overlap it.
    std::lock_guard<std::mutex> lock(file->Lock());
    try {
        file->SavePendingResults();
        return 0;
    } catch (const TProjectFault& fault) {
        Report(file->Path().string(), "the result list was not saved: " + Describe(fault));
    } catch (const std::exception& error) {
        Report(file->Path().string(), std::string("the result list was not saved: ") + error.what());
    } catch (...) {
    }
    return -1;
}

// Gives the root record from which the walk through the design starts, after marking the file as
// read.
RADOR_EXPORT const TSProject* DE_ReadProject(int handle)
{
    return OnFile<const TSProject*>(handle, nullptr, [](TProjectFile& file) {
        file.MarkRead();
        return file.Project();
    });
}

RADOR_EXPORT const TSSystem* DE_ReadSystem(int handle, const void* project, int index)
{
    return ChildOf<TSSystem>(handle, project, TRelation::System, index);
}

RADOR_EXPORT const TSCircuit* DE_ReadCircuit(int handle, const void* owner, int index)
{
    return ChildOf<TSCircuit>(handle, owner, TRelation::Circuit, index);
}

RADOR_EXPORT const TSDevice* DE_ReadDevice(int handle, const void* owner, int index)
{
    return ChildOf<TSDevice>(handle, owner, TRelation::Device, index);
}

RADOR_EXPORT const TSDeviceConnector* DE_ReadDeviceConnector(int handle, const void* owner, int index)
{
    return ChildOf<TSDeviceConnector>(handle, owner, TRelation::Connector, index);
}

RADOR_EXPORT const TSTerminal* DE_ReadTerminal(int handle, const void* circuit, int index)
{
    return ChildOf<TSTerminal>(handle, circuit, TRelation::Terminal, index);
}

RADOR_EXPORT const TSPort* DE_ReadPort(int handle, const void* owner, int index)
{
    return ChildOf<TSPort>(handle, owner, TRelation::Port, index);
}

RADOR_EXPORT const TSChannel* DE_ReadChannel(int handle, const void* device, int index)
{
    return ChildOf<TSChannel>(handle, device, TRelation::Channel, index);
}

RADOR_EXPORT const TSReflectRegion* DE_ReadReflectRegion(int handle, const void* device, int index)
{
    return ChildOf<TSReflectRegion>(handle, device, TRelation::ReflectRegion, index);
}

RADOR_EXPORT const TSMaterialDomain* DE_ReadMaterialDomain(int handle, const void* device, int index)
{
    return ChildOf<TSMaterialDomain>(handle, device, TRelation::MaterialDomain, index);
}

RADOR_EXPORT const TSDomain* DE_ReadDomain(int handle, const void* owner, int index)
{
    return ChildOf<TSDomain>(handle, owner, TRelation::Domain, index);
}

RADOR_EXPORT const TSSolverSettings* DE_ReadSolverSettings(int handle, const void* owner, int index)
{
    return ChildOf<TSSolverSettings>(handle, owner, TRelation::SolverSettings, index);
}

// The three mesh readers return the same record type; only the relation tells the directions
// apart, so a mix-up would compile.
RADOR_EXPORT const TSMeshSettings* DE_ReadHorizontalMesh(int handle, const void* settings, int index)
{
    return ChildOf<TSMeshSettings>(handle, settings, TRelation::HorizontalMesh, index);
}

RADOR_EXPORT const TSMeshSettings* DE_ReadVerticalMesh(int handle, const void* settings, int index)
{
    return ChildOf<TSMeshSettings>(handle, settings, TRelation::VerticalMesh, index);
}

RADOR_EXPORT const TSMeshSettings* DE_ReadThirdMesh(int handle, const void* settings, int index)
{
    return ChildOf<TSMeshSettings>(handle, settings, TRelation::ThirdMesh, index);
}

RADOR_EXPORT const TSMeshSection* DE_ReadMeshSection(int handle, const void* mesh, int index)
{
    return ChildOf<TSMeshSection>(handle, mesh, TRelation::MeshSection, index);
}

RADOR_EXPORT const TSShape* DE_ReadTopShape(int handle, const void* domain, int index)
{
    return ChildOf<TSShape>(handle, domain, TRelation::TopShape, index);
}

RADOR_EXPORT const TSShape* DE_ReadCrossShape(int handle, const void* domain, int index)
{
    return ChildOf<TSShape>(handle, domain, TRelation::CrossShape, index);
}

// Project files hold no lateral shapes.
RADOR_EXPORT const TSShape* DE_ReadLateralShape(int, const void*, int) { return nullptr; }

// Takes no index because it asks for the first child, index 0; the RI model and wave function
// readers do the same.
RADOR_EXPORT const TSMaterial* DE_ReadMaterial(int handle, const void* owner)
{
    return ChildOf<TSMaterial>(handle, owner, TRelation::Material, 0);
}

RADOR_EXPORT const TSRIModel* DE_ReadRIModel(int handle, const void* owner)
{
    return ChildOf<TSRIModel>(handle, owner, TRelation::RIModel, 0);
}

RADOR_EXPORT const TSWaveFunction* DE_ReadWaveFunction(int handle, const void* settings)
{
    return ChildOf<TSWaveFunction>(handle, settings, TRelation::WaveFunction, 0);
}

// A bare pointer leaves after the lock is released, so ColumnName must return text stored beyond
// the call, never a temporary's.
RADOR_EXPORT const char* DE_ReadTableColumnName(int handle, const void* model, int column)
{
    return OnFile<const char*>(handle, nullptr, [&](TProjectFile& file) { return file.ColumnName(model, column); });
}

RADOR_EXPORT const char* DE_ReadTableColumnNames(int handle, const void* model)
{
    return OnFile<const char*>(handle, nullptr, [&](TProjectFile& file) { return file.ColumnNames(model); });
}

RADOR_EXPORT const char* DE_ReadTableRow(int handle, const void* model, int row)
{
    return OnFile<const char*>(handle, nullptr, [&](TProjectFile& file) { return file.TableRow(model, row); });
}

// Appends to the caller's list and returns only the number added: with 2 entries present and 3
// visible variables, the list holds 5 and the answer is 3. The vector crosses the library
// boundary, so both sides need the same standard library layout.
RADOR_EXPORT int DE_ReadOwnAndAncestorsVariables(int handle, const void* owner, std::vector<const TSVariable*>* list)
{
    if (!list) return -1;
    return OnFile<int>(handle, -1, [&](TProjectFile& file) {
        // Separates an owner this file does not know (-1) from a record with no visible variables
        // (0).
        if (!file.IsRecord(owner)) return -1;
        const auto variables = file.VisibleVariables(owner);
        list->insert(list->end(), variables.begin(), variables.end());
        return static_cast<int>(variables.size());
    });
}

RADOR_EXPORT const TSVariable* DE_ReadVariableListItemByIndex(int handle, const void* owner, int index)
{
    return ChildOf<TSVariable>(handle, owner, TRelation::Variable, index);
}

RADOR_EXPORT const TSVariable* DE_ReadVariableListItemByName(int handle, const void* owner, const char* name)
{
    return OnFile<const TSVariable*>(handle, nullptr, [&](TProjectFile& file) {
        // The cast is unchecked: the relation must be one whose records are TSVariable. The other
        // look-ups by name depend on the same pairing.
        return static_cast<const TSVariable*>(file.ChildByName(owner, TRelation::Variable, TextOf(name)));
    });
}

RADOR_EXPORT const TSGlobalVariable* DE_ReadGlobalVarListItemByIndex(int handle, const void* settings, int index)
{
    return ChildOf<TSGlobalVariable>(handle, settings, TRelation::GlobalVariable, index);
}

RADOR_EXPORT const TSGlobalVariable* DE_ReadGlobalVarListItemByName(int handle, const void* settings, const char* name)
{
    return OnFile<const TSGlobalVariable*>(handle, nullptr, [&](TProjectFile& file) {
        return static_cast<const TSGlobalVariable*>(
            file.ChildByName(settings, TRelation::GlobalVariable, TextOf(name)));
    });
}

RADOR_EXPORT const TSParameter* DE_ReadParameterListItemByIndex(int handle, const void* settings, int index)
{
    return ChildOf<TSParameter>(handle, settings, TRelation::Parameter, index);
}

RADOR_EXPORT const TSParameter* DE_ReadParameterListItemByName(int handle, const void* settings, const char* key)
{
    return OnFile<const TSParameter*>(handle, nullptr, [&](TProjectFile& file) {
        return static_cast<const TSParameter*>(file.ChildByName(settings, TRelation::Parameter, TextOf(key)));
    });
}

// The design is read-only through this library.
RADOR_EXPORT bool DE_WriteDataByParentDataValue(int, const void*, const char*) { return false; }
RADOR_EXPORT bool DE_WriteDataByParentDataPointer(int, const void*, const void*) { return false; }
RADOR_EXPORT bool DE_WriteDataByKeyNameValueDataValue(int, const char*, const char*, const char*) { return false; }
RADOR_EXPORT bool DE_WriteDataByKeyNameValueDataPointer(int, const char*, const char*, const void*) { return false; }
RADOR_EXPORT bool DE_WriteDataByKeyValueDataValue(int, const char*, const char*) { return false; }
RADOR_EXPORT bool DE_WriteDataByKeyValueDataPointer(int, const char*, const void*) { return false; }

// True says that WriteResult did not throw. DE_CloseFile does the saving of pending results, so
// its return value must be checked as well.
RADOR_EXPORT bool DE_WriteFileItemByKeyValue(int handle, const char* keyValue, const TSOutputFile* item)
{
    if (!item) return false;
    return OnFile<bool>(handle, false, [&](TProjectFile& file) {
        file.WriteResult(TextOf(keyValue), *item);
        return true;
    });
}

RADOR_EXPORT bool DE_WriteFileItemByKeyNameValue(int handle, const char* keyName, const char* keyValue,
                                                 const TSOutputFile* item)
{
    // Another key name is refused silently, before the handle is even looked up.
    if (!IsIdKey(keyName)) return false;
    return DE_WriteFileItemByKeyValue(handle, keyValue, item);
}

RADOR_EXPORT bool DE_CheckAndReadOutputData(int handle, const char* keyName, const char* keyValue, int* count)
{
    if (!IsIdKey(keyName) || !count) return false;
    return OnFile<bool>(handle, false, [&](TProjectFile& file) {
        // Comes before the look-up, so the file is marked even when ResultCount then answers
        // false. The two readers below do not mark it.
        file.MarkRead();
        return file.ResultCount(TextOf(keyValue), *count);
    });
}

RADOR_EXPORT const TSOutputData* DE_ReadOutputData(int handle, const char* keyName, const char* keyValue)
{
    if (!IsIdKey(keyName)) return nullptr;
    return OnFile<const TSOutputData*>(handle, nullptr,
                                       [&](TProjectFile& file) { return file.ResultData(TextOf(keyValue)); });
}

RADOR_EXPORT const TSOutputFile* DE_ReadOutputFileItem(int handle, const char* keyName, const char* keyValue, int index)
{
    if (!IsIdKey(keyName)) return nullptr;
    return OnFile<const TSOutputFile*>(handle, nullptr,
                                       [&](TProjectFile& file) { return file.ResultItem(TextOf(keyValue), index); });
}
