/*
 * Numbers the objects, object types, methods and modules that the object model and its messages
 * share, and derives bit-set types from them. Enumerators take their values from their position,
 * so inserting one shifts those behind it. Each set type is sized by its closing count marker plus
 * one, so the marker itself also fits in the set. The assertions at the end stop the build when a
 * change moves the last object code or alters the size of a set.
 */
#pragma once
// Object codes, object types, user methods, modules and solver modes shared by
// the object model and the message traffic.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/VYRSet.h"

enum TEObjectType : std::uint8_t {
    otNone,
    otGeneral,
    otLibraryTemplate,
    otUserTemplate,
    otUserDictionary,
    otDesignerDictionary,
    otSystemDictionary,
    otCount
};
using TEObjectTypes = TVYRSet<TEObjectType, otCount + 1>;

enum TEMethod : std::uint8_t {
    mrCreate,
    mrRead,
    mrEdit,
    mrUpdate,
    mrSave,
    mrSaveAs,
    mrSaveAsUserTemplate,
    mrSaveAsLibraryTemplate,
    mrDelete,
    mrDebug,
    mrRunAdmin,
    mrDeleteOthers,
    mrRun,
    mrCount
};
using TEMethods = TVYRSet<TEMethod, mrCount + 1>;

enum TEModule : std::uint8_t { mcMaterial, mcWaveguide, mcDevice, mcCircuit, mcCount };
// mcFirst and mcLast bound the real modules, 0 to 3; mcCount lies outside them. A module added
// after mcCircuit has to move mcLast too.
constexpr TEModule mcFirst = mcMaterial;
constexpr TEModule mcLast = mcCircuit;

enum TEObjectCode : std::uint8_t {
    ocNone,
    ocProject,
    ocSystem,
    ocCircuit,
    ocDevice,
    ocDeviceConnector,
    ocTerminal,
    ocMaterialDomain,
    ocChannel,
    ocPort,
    ocReflectRegion,
    ocParameters,
    ocMaterialSystem,
    ocBaseMaterial,
    ocMaterial,
    ocDeviceView,
    ocResult,
    ocVariable,
    ocParameter,
    ocCrossSection,
    ocDeviceViewType,
    ocDeviceTopView,
    ocDeviceCrossView,
    ocSolverMode,
    ocTopViewSolverSettings,
    ocCrossViewSolverSettings,
    ocUser,
    ocSession,
    ocSubstrateMaterial,
    ocCompositionMaterial,
    ocMeshSection,
    ocSolverParameter,
    ocSolver,
    ocGlobalVariable,
    ocResultType,
    ocScheme,
    ocDatabase,
    ocLock,
    ocProjectManager,
    ocTopViewSolverSettingsManager,
    ocCrossViewSolverSettingsManager,
    ocParameterManager,
    ocUserManager,
    ocDeviceViewTypeManager,
    ocDeviceViewManager,
    ocResultTypeManager,
    ocConfineFactor,
    ocConfineRegion,
    ocCount
};
using TEObjectCodes = TVYRSet<TEObjectCode, ocCount + 1>;

enum TESolverMode : std::uint8_t { smNFw_oR, smAFw_oR, smNSw_oR, smASw_oR, smNFR, smAFR, smNSR, smASR };

enum TESolverTaskMode : std::uint8_t { stmNone, stmSimulation, stmScanning, stmOptimization };

using TAEObjectType = std::vector<TEObjectType>;
using TAEObjectCode = std::vector<TEObjectCode>;
using TAMethodsOfObjects = std::vector<TEMethods>;
using TAObjectsOfUserGroups = std::vector<TAMethodsOfObjects>;

constexpr std::array<std::int32_t, 2> ArrCustomerUsers = {0, 2};

// The customer-user codes as decimal numbers joined by "," ("0,2").
std::string CustomerUserCodes();

static_assert(ocCount == 48, "object codes run from 0 to 48");
// Values 0 to 48 are 49 bits, which round up to seven bytes.
static_assert(sizeof(TEObjectCodes) == 7, "object-code set holds values 0 to 48 in seven bytes");
static_assert(sizeof(TEMethods) == 2, "method set is two bytes");
// The eight values 0 to 7 fill the byte, so one more object type makes the set grow and trips this
// assertion.
static_assert(sizeof(TEObjectTypes) == 1, "object-type set is one byte");
