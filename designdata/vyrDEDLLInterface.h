#pragma once
// The module's table of data-engine entry points: one variable per DE_ entry
// point of librador, in the library's order, filled by DE_DLLLoad and cleared
// by DE_DLLUnload.
//
// A variable is called like the function it holds (DE_OpenFile(path)) and
// tests true when it holds one. Calling a variable that holds none does not
// call through an empty address: it answers as the data engine answers for a
// missing record (nullptr, false, or -1 for the int results).

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <type_traits>

#include "designdata/radORStructure.h"
#include "runtime/VYRTypes.h"

template <typename F>
class TDEEntryPoint;

template <typename R, typename... Args>
class TDEEntryPoint<R(Args...)> {
public:
    using Function = R(Args...);

    constexpr TDEEntryPoint() noexcept = default;
    TDEEntryPoint(const TDEEntryPoint&) = delete;
    TDEEntryPoint& operator=(const TDEEntryPoint&) = delete;

    // Loads and unloads may happen on another thread than the calls.
    TDEEntryPoint& operator=(Function* function) noexcept
    {
        function_.store(function, std::memory_order_release);
        return *this;
    }
    Function* Get() const noexcept { return function_.load(std::memory_order_acquire); }
    explicit operator bool() const noexcept { return Get() != nullptr; }

    R operator()(Args... args) const
    {
        Function* function = Get();
        if (function) return function(args...);
        if constexpr (std::is_same_v<R, int>) {
            return -1;
        } else if constexpr (!std::is_void_v<R>) {
            return R{};
        }
    }

private:
    std::atomic<Function*> function_{nullptr};
};

extern TDEEntryPoint<TDE_ReadDLLInfo> DE_ReadDLLInfo;
extern TDEEntryPoint<TDE_OpenFile> DE_OpenFile;
extern TDEEntryPoint<TDE_ReadFileInfo> DE_ReadFileInfo;
extern TDEEntryPoint<TDE_CloseFile> DE_CloseFile;
extern TDEEntryPoint<TDE_ReadProject> DE_ReadProject;
extern TDEEntryPoint<TDE_ReadSystem> DE_ReadSystem;
extern TDEEntryPoint<TDE_ReadCircuit> DE_ReadCircuit;
extern TDEEntryPoint<TDE_ReadDevice> DE_ReadDevice;
extern TDEEntryPoint<TDE_ReadDeviceConnector> DE_ReadDeviceConnector;
extern TDEEntryPoint<TDE_ReadTerminal> DE_ReadTerminal;
extern TDEEntryPoint<TDE_ReadPort> DE_ReadPort;
extern TDEEntryPoint<TDE_ReadChannel> DE_ReadChannel;
extern TDEEntryPoint<TDE_ReadReflectRegion> DE_ReadReflectRegion;
extern TDEEntryPoint<TDE_ReadMaterialDomain> DE_ReadMaterialDomain;
extern TDEEntryPoint<TDE_ReadDomain> DE_ReadDomain;
extern TDEEntryPoint<TDE_ReadSolverSettings> DE_ReadSolverSettings;
extern TDEEntryPoint<TDE_ReadHorizontalMesh> DE_ReadHorizontalMesh;
extern TDEEntryPoint<TDE_ReadVerticalMesh> DE_ReadVerticalMesh;
extern TDEEntryPoint<TDE_ReadThirdMesh> DE_ReadThirdMesh;
extern TDEEntryPoint<TDE_ReadMeshSection> DE_ReadMeshSection;
extern TDEEntryPoint<TDE_ReadTopShape> DE_ReadTopShape;
extern TDEEntryPoint<TDE_ReadCrossShape> DE_ReadCrossShape;
extern TDEEntryPoint<TDE_ReadLateralShape> DE_ReadLateralShape;
extern TDEEntryPoint<TDE_ReadMaterial> DE_ReadMaterial;
extern TDEEntryPoint<TDE_ReadRIModel> DE_ReadRIModel;
extern TDEEntryPoint<TDE_ReadWaveFunction> DE_ReadWaveFunction;
extern TDEEntryPoint<TDE_ReadTableColumnName> DE_ReadTableColumnName;
extern TDEEntryPoint<TDE_ReadTableColumnNames> DE_ReadTableColumnNames;
extern TDEEntryPoint<TDE_ReadTableRow> DE_ReadTableRow;
extern TDEEntryPoint<TDE_ReadOwnAndAncestorsVariables> DE_ReadOwnAndAncestorsVariables;
extern TDEEntryPoint<TDE_ReadVariableListItemByIndex> DE_ReadVariableListItemByIndex;
extern TDEEntryPoint<TDE_ReadVariableListItemByName> DE_ReadVariableListItemByName;
extern TDEEntryPoint<TDE_ReadGlobalVarListItemByIndex> DE_ReadGlobalVarListItemByIndex;
extern TDEEntryPoint<TDE_ReadGlobalVarListItemByName> DE_ReadGlobalVarListItemByName;
extern TDEEntryPoint<TDE_ReadParameterListItemByIndex> DE_ReadParameterListItemByIndex;
extern TDEEntryPoint<TDE_ReadParameterListItemByName> DE_ReadParameterListItemByName;
extern TDEEntryPoint<TDE_WriteDataByParentDataValue> DE_WriteDataByParentDataValue;
extern TDEEntryPoint<TDE_WriteDataByParentDataPointer> DE_WriteDataByParentDataPointer;
extern TDEEntryPoint<TDE_WriteDataByKeyNameValueDataValue> DE_WriteDataByKeyNameValueDataValue;
extern TDEEntryPoint<TDE_WriteDataByKeyNameValueDataPointer> DE_WriteDataByKeyNameValueDataPointer;
extern TDEEntryPoint<TDE_WriteDataByKeyValueDataValue> DE_WriteDataByKeyValueDataValue;
extern TDEEntryPoint<TDE_WriteDataByKeyValueDataPointer> DE_WriteDataByKeyValueDataPointer;
extern TDEEntryPoint<TDE_WriteFileItemByKeyNameValue> DE_WriteFileItemByKeyNameValue;
extern TDEEntryPoint<TDE_WriteFileItemByKeyValue> DE_WriteFileItemByKeyValue;
extern TDEEntryPoint<TDE_CheckAndReadOutputData> DE_CheckAndReadOutputData;
extern TDEEntryPoint<TDE_ReadOutputData> DE_ReadOutputData;
extern TDEEntryPoint<TDE_ReadOutputFileItem> DE_ReadOutputFileItem;

// The names of the 47 entry points in the order in which they are resolved.
extern const std::array<const char*, 47> DE_EntryPointNames;

// File name of the data-engine library in the host program's folder. A
// Windows-style name such as "RADOR.DLL" given to DE_DLLLoad means this file.
inline constexpr const char* DE_DLLFileName = "librador.so";

// Loads the data-engine library (name joined to the host program's folder
// when relativeToHost is true), calls onLoad when given, and resolves every
// entry point into its variable; a missing one is reported and stays empty.
// Returns the library's handle, 0 when it could not be loaded (the loader has
// reported why and the variables are unchanged). Loads and unloads are
// serialised.
std::intptr_t DE_DLLLoad(const std::string& name, TVYRDLLOnLoadEvent onLoad, bool relativeToHost);

// Empties every entry-point variable, then releases the library and sets the
// handle to 0. Nothing for a handle of 0.
void DE_DLLUnload(std::intptr_t& handle);
