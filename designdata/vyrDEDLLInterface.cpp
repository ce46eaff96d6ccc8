/*
 * Keeps one process-wide table of data-engine functions in step with the loaded library. A single
 * macro list drives the variable definitions, the name array, the resolving and the clearing, so
 * these four cannot drift apart in content or order. Loading turns the given name into a platform
 * file name, opens the library and then looks up each symbol; unloading empties the table before
 * it releases the library. Both run under one mutex, while calls through the table rely on each
 * variable's own atomic pointer.
 */
#include "designdata/vyrDEDLLInterface.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "runtime/qorDllSupport.h"

// Every entry point in the order in which the library's table is laid out.
// clang-format off
#define VENQ_DE_ENTRY_POINTS(X)                                                               \
    X(DE_ReadDLLInfo) X(DE_OpenFile) X(DE_ReadFileInfo) X(DE_CloseFile) X(DE_ReadProject)    \
    X(DE_ReadSystem) X(DE_ReadCircuit) X(DE_ReadDevice) X(DE_ReadDeviceConnector)            \
    X(DE_ReadTerminal) X(DE_ReadPort) X(DE_ReadChannel) X(DE_ReadReflectRegion)              \
    X(DE_ReadMaterialDomain) X(DE_ReadDomain) X(DE_ReadSolverSettings)                       \
    X(DE_ReadHorizontalMesh) X(DE_ReadVerticalMesh) X(DE_ReadThirdMesh)                      \
    X(DE_ReadMeshSection) X(DE_ReadTopShape) X(DE_ReadCrossShape) X(DE_ReadLateralShape)     \
    X(DE_ReadMaterial) X(DE_ReadRIModel) X(DE_ReadWaveFunction) X(DE_ReadTableColumnName)    \
    X(DE_ReadTableColumnNames) X(DE_ReadTableRow) X(DE_ReadOwnAndAncestorsVariables)         \
    X(DE_ReadVariableListItemByIndex) X(DE_ReadVariableListItemByName)                       \
    X(DE_ReadGlobalVarListItemByIndex) X(DE_ReadGlobalVarListItemByName)                     \
    X(DE_ReadParameterListItemByIndex) X(DE_ReadParameterListItemByName)                     \
    X(DE_WriteDataByParentDataValue) X(DE_WriteDataByParentDataPointer)                      \
    X(DE_WriteDataByKeyNameValueDataValue) X(DE_WriteDataByKeyNameValueDataPointer)          \
    X(DE_WriteDataByKeyValueDataValue) X(DE_WriteDataByKeyValueDataPointer)                  \
    X(DE_WriteFileItemByKeyNameValue) X(DE_WriteFileItemByKeyValue)                          \
    X(DE_CheckAndReadOutputData) X(DE_ReadOutputData) X(DE_ReadOutputFileItem)
// clang-format on

#define VENQ_DE_DEFINE_VARIABLE(name) TDEEntryPoint<T##name> name;
// A new entry needs a matching T-prefixed signature type, an extern declaration in the header and
// a larger array size there.
VENQ_DE_ENTRY_POINTS(VENQ_DE_DEFINE_VARIABLE)
#undef VENQ_DE_DEFINE_VARIABLE

#define VENQ_DE_NAME(name) #name,
const std::array<const char*, 47> DE_EntryPointNames = {VENQ_DE_ENTRY_POINTS(VENQ_DE_NAME)};
#undef VENQ_DE_NAME

namespace {

// Serialises loading, resolving, clearing and releasing.
std::mutex libraryLock;

// "RADOR.DLL" and other Windows-style names stand for lib<name>.so.
std::string LibraryFileName(const std::string& name)
{
    // "RADOR.DLL" has nine characters: the suffix becomes ".dll", the stem "rador", the result
    // "librador.so". A bare ".dll" has no stem and stays as it is.
    if (name.size() > 4) {
        std::string suffix = name.substr(name.size() - 4);
        std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (suffix == ".dll") {
            std::string stem = name.substr(0, name.size() - 4);
            std::transform(stem.begin(), stem.end(), stem.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            return "lib" + stem + ".so";
        }
    }
    return name;
}

// F is deduced from the variable, so the address takes the declared signature; nothing checks that
// the library's function really has it.
template <typename F>
void Resolve(TVYRModuleHandle module, TDEEntryPoint<F>& variable, const char* name)
{
    variable = reinterpret_cast<F*>(VYRDLLProcAddress(module, name));
}

void ClearEntryPoints()
{
#define VENQ_DE_CLEAR(name) name = nullptr;
    VENQ_DE_ENTRY_POINTS(VENQ_DE_CLEAR)
#undef VENQ_DE_CLEAR
}

}  // namespace

std::intptr_t DE_DLLLoad(const std::string& name, TVYRDLLOnLoadEvent onLoad, bool relativeToHost)
{
    std::lock_guard<std::mutex> lock(libraryLock);
    // The lock is held here and is not recursive, so a callback run during this call must not load
    // or unload the library itself.
    TVYRModuleHandle module = VYRDLLLoad(LibraryFileName(name), onLoad, relativeToHost);
    if (module == 0) return 0;
#define VENQ_DE_RESOLVE(entry) Resolve(module, entry, #entry);
    // The variable's name doubles as the exported symbol's name, so renaming one breaks its
    // lookup.
    VENQ_DE_ENTRY_POINTS(VENQ_DE_RESOLVE)
#undef VENQ_DE_RESOLVE
    return module;
}

void DE_DLLUnload(std::intptr_t& handle)
{
    std::lock_guard<std::mutex> lock(libraryLock);
    // Tested under the lock, so a second unload of the same handle variable finds 0 and leaves the
    // table alone.
    if (handle == 0) return;
    // Nobody may reach the library through the table once it is released.
    ClearEntryPoints();
    VYRDLLUnload(handle);
}
