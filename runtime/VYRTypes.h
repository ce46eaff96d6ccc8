#pragma once
// The message block, library and version information, geometry planes and
// axes, polarisation, mesh type and the option enumerations of the framework.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <typeinfo>
#include <variant>
#include <vector>

#include "runtime/VYRSet.h"
#include "runtime/vyrCodes.h"

// ---------------------------------------------------------------------------
// Message block of the object model. It is exchanged by pointer with the host
// program, the progress library and as the long parameter of window messages,
// so its layout is fixed: five pointer-sized words, no padding. LParam and
// Extra carry pointers for some codes, which is why every word is intptr_t.
struct TSObjectMessage {
    std::intptr_t Code;    // message code
    std::intptr_t WParam;  // first parameter
    std::intptr_t LParam;  // second parameter; for some codes a pointer (a text, a list)
    std::intptr_t Result;  // answer of the handler
    std::intptr_t Extra;   // fifth word; 0 unless a creator fills it
};
using PSObjectMessage = TSObjectMessage*;

static_assert(sizeof(TSObjectMessage) == 5 * sizeof(std::intptr_t), "message block is five pointer-sized words");
static_assert(offsetof(TSObjectMessage, Code) == 0 * sizeof(std::intptr_t));
static_assert(offsetof(TSObjectMessage, WParam) == 1 * sizeof(std::intptr_t));
static_assert(offsetof(TSObjectMessage, LParam) == 2 * sizeof(std::intptr_t));
static_assert(offsetof(TSObjectMessage, Result) == 3 * sizeof(std::intptr_t));
static_assert(offsetof(TSObjectMessage, Extra) == 4 * sizeof(std::intptr_t));

// ---------------------------------------------------------------------------
// Library and version information. What each text holds is up to the library
// that fills it (the data-engine library: file name, version, date, description).
struct TSVersionInfo {
    std::string FileName;
    std::string Version;
    std::string Date;
    std::string Description;
};
struct TSDLLInfo {
    TSVersionInfo VersionInfo;
};
using TPSDLLInfo = TSDLLInfo*;

struct TSTimeStructure {
    std::uint16_t Hours;
    std::uint16_t Minutes;
    std::uint16_t Seconds;
};

struct TSNameCode {
    std::string Name;
    std::int32_t Code;
};

struct TSFilterDescription {
    std::int32_t Format;
    std::string Extension;
    std::string Description;
};
using TAExportImportFilters = std::array<TSFilterDescription, 8>;

// ---------------------------------------------------------------------------
// Class references: the identity of a class (descendants are other classes).
using TVYRClass = const std::type_info*;
template <typename T>
TVYRClass ClassOf()
{
    return &typeid(T);
}

// Dynamic arrays.
using TVariant = std::variant<std::monostate, bool, std::int64_t, double, std::string>;
using TVariantArray = std::vector<TVariant>;
using TClassArray = std::vector<TVYRClass>;
using TIntegerArray = std::vector<std::int32_t>;
using TLongintArray = std::vector<std::int32_t>;
using TDoubleArray = std::vector<double>;
using TExtendedArray = std::vector<long double>;
using TStringArray = std::vector<std::string>;
using TSingleArray = std::vector<float>;
using TPCharArray = std::vector<char*>;

// ---------------------------------------------------------------------------
// Enumerations (one byte each) and their sets.
enum TECommand : std::uint8_t { cmdNone, cmdInsert, cmdUpdate, cmdDelete };

enum TEObjectLocation : std::uint8_t { olNavigator, olWizard, olEditor };

enum TEPostProcKind : std::uint8_t {
    ppNone,
    ppCircuit,
    ppDevice,
    ppWaveguide,
    ppWgAppFarNearField,
    ppWgAppOverlapIntegral,
    ppWgAppConfineFactor
};

enum TEDomainPlain : std::uint8_t { dpNone, dpYX, dpZY, dpZX, dpXYZ };
using TEDomainPlains = TVYRSet<TEDomainPlain, dpXYZ + 1>;
using TADomainPlains = std::vector<TEDomainPlain>;
constexpr TEDomainPlain VIEW_3D = dpXYZ;
constexpr TEDomainPlain TOP_VIEW_PLAIN = dpZY;
constexpr TEDomainPlain CROSS_VIEW_PLAIN = dpYX;
constexpr TEDomainPlain LATERAL_VIEW_PLAIN = dpZX;

enum TEDomainAxis : std::uint8_t { daX, daY, daZ, daNone };

enum TEDomainAxisPosition : std::uint8_t { daXMin, daXMax, daYMin, daYMax, daZMin, daZMax };
using TEDomainAxisPositions = TVYRSet<TEDomainAxisPosition, daZMax + 1>;

enum TESide : std::uint8_t { CrossMin, CrossMax, LateralMin, LateralMax };

enum TEConnectorKind : std::uint8_t {
    ckNone,
    ckRectangle,
    ckTaper,
    ckSBend,
    ckMirror0d,
    ckMirror90d,
    ckMirror180d,
    ckRing90d,
    ckRing180d,
    ckCount
};
using TEConnectorKinds = TVYRSet<TEConnectorKind, ckCount + 1>;

enum TEEditFormButton : std::uint8_t { efbOK, efbCancel, efbHelp, efbClose, efbRun };
using TEEditFormButtons = TVYRSet<TEEditFormButton, efbRun + 1>;

enum TEDomainPlainOption : std::uint8_t { dposymmetrical };
using TEDomainPlainOptions = TVYRSet<TEDomainPlainOption, dposymmetrical + 1>;

enum TEDirection : std::uint8_t { XDirection, YDirection, ZDirection };

enum TEStretchBase : std::uint8_t { sbTopLeft, sbBottomLeft, sbTopRight, sbBottomRight };

enum TEHighlightPos : std::uint8_t { hlpLeft, hlpCenter, hlpRight };

enum TEPolarization : std::uint8_t { polEx, polEy, polNone };
using TEPolarizations = TVYRSet<TEPolarization, polNone + 1>;

enum TECompareOption : std::uint8_t { cmpNone, cmpAll };
using TECompareOptions = TVYRSet<TECompareOption, cmpAll + 1>;

enum TEVarOption : std::uint8_t { varReadOnly, varUserDefined, varRefWidth, varPortWidth, varOffsetS, varNone };
using TEVarOptions = TVYRSet<TEVarOption, varNone + 1>;

enum TEMeshType : std::uint8_t { mdUniform, mdLinear, mdBiLinear, mdLast };

enum TERefreshTask : std::uint8_t { rtRefreshResults, rtNone };
using TERefreshTasks = TVYRSet<TERefreshTask, rtNone + 1>;

enum TERefreshRule : std::uint8_t {
    rrSelf,
    rrSelfAndItems,
    rrGrandAncestorAndItems,
    rrVerify,
    rrNoVerify,
    rrByObjectCode,
    rrNone
};
using TERefreshRules = TVYRSet<TERefreshRule, rrNone + 1>;

enum TEIterateOption : std::uint8_t { ioCopyResults };
using TEIterateOptions = TVYRSet<TEIterateOption, ioCopyResults + 1>;

enum TERIMOption : std::uint8_t { rimTableByParameters, rimImportTable };
using TERIMOptions = TVYRSet<TERIMOption, rimImportTable + 1>;

enum TESessionStatus : std::uint8_t { ssNone, ssWait, ssDesign, ssEngineRun };

enum TESessionState : std::uint8_t { cssNone, cssActive, cssNotActive, cssSubjectToDelete };

enum TEAdminMessageCode : std::uint8_t { amcNone, amcShowMessage, amcCloseSession };

enum TEObjectVisibility : std::uint8_t { ovAny, ovVisible, ovInvisible };

enum TEExportImportFormat : std::uint8_t { eiNone, eiVQX, eiDXF, eiDB, eiGDS, eiTXT, eiXLS, eiCount };
using TEExportImportFormats = TVYRSet<TEExportImportFormat, eiCount + 1>;

enum TETalkMode : std::uint8_t { tmNone, tmInteractive, tmMute, tmWarnings, tmLog };
using TETalkModes = TVYRSet<TETalkMode, tmLog + 1>;

enum TEAddItemOption : std::uint8_t { aioNone, aioInitialize, aioDestroy, aioDoNotCheck, aioCount };
using TEAddItemOptions = TVYRSet<TEAddItemOption, aioCount + 1>;

enum TECommaText : std::uint8_t { ctNone, ctName, ctOIName };

enum TEResultGroup : std::uint8_t {
    rgNone,
    rgSimulation,
    rgScanning,
    rgOptimization,
    rgSimWgApp,
    rgSimWgAppNearFarField,
    rgSimWgAppOverlapIntegral,
    rgSimWgAppConfineFactor
};
using TEResultGroups = TVYRSet<TEResultGroup, rgSimWgAppConfineFactor + 1>;

enum TETaskEvent : std::uint8_t { teBeforeExecute, teAfterExecute };

enum TETaskType : std::uint8_t {
    ttNone,
    ttDoNothing,
    ttHardcodedUpgrade,
    ttUpgradeStructure,
    ttUpdateDictionaryLinks,
    ttUpdateBasicDictionary
};
using TETaskTypes = TVYRSet<TETaskType, ttUpdateBasicDictionary + 1>;
constexpr TETaskTypes ttsAllTasks = {
    ttNone, ttDoNothing, ttHardcodedUpgrade, ttUpgradeStructure, ttUpdateDictionaryLinks, ttUpdateBasicDictionary};
constexpr TETaskTypes ttsDBRegisteredTasks = {ttDoNothing, ttHardcodedUpgrade, ttUpgradeStructure};
constexpr TETaskTypes ttsDictionaryTasks = {ttUpdateDictionaryLinks, ttUpdateBasicDictionary};

enum TESwapFileOption : std::uint8_t { sfoNone, sfoSwitchNames, sfoDeleteFirst, sfoDeleteSecond };
using TESwapFileOptions = TVYRSet<TESwapFileOption, sfoDeleteSecond + 1>;

enum TEWaveCode : std::uint8_t { fwNone, fwTable, fwGaussianBeam };

// A task record; no operation of this module reads it.
struct TSTask {
    TETaskType TaskType;
    std::string Name;
    std::string Description;
    std::string Source;
    std::string Target;
};
using TATask = std::vector<TSTask>;

// ---------------------------------------------------------------------------
// Routine types.
// The object model's root persistent class and the description of one of its
// published properties; both are defined by the object model.
class TVYRPersistent;
struct TPropInfo;
using TPropCallBackObject = std::function<void(TVYRPersistent* Instance, const TPropInfo* PropInfo, int UserData)>;
using TPropCallBackGlobal = void (*)(TVYRPersistent* Instance, const TPropInfo* PropInfo, int UserData);
// Called after a run-time library was loaded: (module handle, name, path).
using TVYRDLLOnLoadEvent = void (*)(std::intptr_t Module, const std::string& Name, const std::string& Path);
// The information routine a run-time library exports.
using TVYRDLLReadInfo = TSDLLInfo* (*)();

// ---------------------------------------------------------------------------
// True when the class reference stands in the array (identity; descendants do
// not count); false for an empty array.
bool ClassInArray(TVYRClass cls, const TClassArray& classes);
// True when every class of first stands in second; true when first is empty.
bool ClassesInArray(const TClassArray& first, const TClassArray& second);
// Sets the array to length 0.
void EmptyIntegerArray(TIntegerArray& values);
