#pragma once
// Records exchanged between the module and the data-engine library (librador).
//
// The data engine hands out one record per design object; the module reads it,
// copies what it keeps and never frees or changes it (hence the const pointers
// returned by the DE_ entry points). The module builds TSOutputFile items
// itself and keeps its own copies of TSShape and TSRIModel records.
//
// Both sides are compiled from this header by the same compiler, so the
// records use safe C++ types: texts are std::string (an empty text stands for
// a nil text), lists are std::vector. Field order follows the data engine's
// classic record layout; the comment "@n" beside a field gives its byte offset
// in that layout, by which the readers of the design refer to it. Offsets in
// memory differ on this platform and nothing may depend on them.
//
// The project file checker bounds every text by the DE_Max... lengths below.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/VYRTypes.h"  // record enumerations, TSDLLInfo

// ---------------------------------------------------------------------------
// Longest texts (in bytes) that a project file may hold per kind of field.
constexpr std::size_t DE_MaxNameLength = 255;         // IDs, names, keys, codes
constexpr std::size_t DE_MaxPathLength = 4095;        // folders and file names
constexpr std::size_t DE_MaxExpressionLength = 4095;  // expressions and value texts
constexpr std::size_t DE_MaxListTextLength = 65535;   // comma texts, scan lists, table rows

// ---------------------------------------------------------------------------
// Enumerations of the records (TEDomainPlain, TESide, TEMeshType, TEWaveCode,
// TEResultGroup) are the framework's, in host/VYRTypes.h.

// ---------------------------------------------------------------------------
struct TS2DPointRecord {
    double x = 0;  // @0
    double y = 0;  // @8
};
using TPS2DPointRecord = TS2DPointRecord*;
// Dynamic array of points (the module's outline points of a shape).
using TA2DPointRecord = std::vector<TS2DPointRecord>;

// ---------------------------------------------------------------------------
// Design tree: project, system, circuit, devices, terminals, ports.

struct TSProject {
    std::string Id;      // @0  key under which the project's results are stored
    std::string Name;    // @4
    std::string Folder;  // @8  absolute, normalised
};
using TPSProject = TSProject*;

struct TSSystem {
    std::string Id;                 // @0  not read by the module
    std::string Name;               // @4
    std::string Folder;             // @8  absolute, normalised
    std::int32_t CircuitCount = 0;  // @20 read with DE_ReadCircuit, index 0 .. n-1
};
using TPSSystem = TSSystem*;

struct TSCircuit {
    std::string Id;                   // @0
    std::string Name;                 // @4
    std::string Folder;               // @8  absolute, normalised
    std::int32_t Value = 0;           // @12 circuit value kept by the circuit data
    std::int32_t DeviceCount = 0;     // @20 read with DE_ReadDevice
    std::int32_t ConnectorCount = 0;  // @24 read with DE_ReadDeviceConnector
    std::int32_t TerminalCount = 0;   // @28 read with DE_ReadTerminal
};
using TPSCircuit = TSCircuit*;

// A device connector is a device without the index-file name; TSDevice
// extends it, so code that reads both kinds takes a TSDeviceConnector.
struct TSDeviceConnector {
    std::string Id;                        // @0
    std::string Name;                      // @4
    std::string Folder;                    // @8  results go below it; absolute, normalised
    std::int32_t ComponentType = 0;        // @12 component type code
    std::int32_t CrossSectionCode = 0;     // @16 cross-section code
    std::uint8_t Kind = 0;                 // @24 1 waveguide cross-section device, 2 layout device
    std::int32_t DeviceNumber = 0;         // @28
    std::int32_t PortCount = 0;            // @40
    std::int32_t ChannelCount = 0;         // @44
    std::int32_t ReflectRegionCount = 0;   // @48
    std::int32_t MaterialDomainCount = 0;  // @52
    std::int32_t VariableCount = 0;        // @60
};
using TPSDeviceConnector = TSDeviceConnector*;

struct TSDevice : TSDeviceConnector {
    // @64 index file that replaces the computed index profile; empty: none.
    // Absolute and normalised when given.
    std::string IndexFile;
};
using TPSDevice = TSDevice*;

struct TSTerminal {
    std::string Id;                   // @0  not read by the module
    std::string Text;                 // @8  terminal text
    std::int32_t TerminalNumber = 0;  // @32
    std::int32_t PortCount = 0;       // @40
};
using TPSTerminal = TSTerminal*;

struct TSPort {
    std::string Id;               // @0  not read by the module
    std::string Name;             // @4  not read by the module
    std::uint8_t Side = 0;        // @8  TESide: 0 left, 1 right, 2 bottom, 3 top edge
    std::uint8_t ShapeOrder = 0;  // @9
    std::int32_t ModeCount = 0;   // @12 number of modes (kept by the port data)
    std::int32_t Value = 0;       // @20 port value kept by the port data
    std::string ConnectedPath;    // @24 dotted path of the port or terminal wired to this one
    std::string PortNumber;       // @28 port number as decimal text
    std::string OwnPath;          // @40 own dotted path
    double Angle = 0;             // @48 degrees
};
using TPSPort = TSPort*;

// Channels, reflective regions and material domains: owners of a domain
// (channels and material domains also of a material). The number of a
// material domain is copied into its material's index-model copy (@56 there).
struct TSChannel {
    std::string Id;           // @0
    std::string Name;         // @4
    std::int32_t Number = 0;  // @8
};
using TPSChannel = TSChannel*;

struct TSReflectRegion {
    std::string Id;           // @0
    std::string Name;         // @4
    std::int32_t Number = 0;  // @8
};
using TPSReflectRegion = TSReflectRegion*;

struct TSMaterialDomain {
    std::string Id;           // @0
    std::string Name;         // @4
    std::int32_t Number = 0;  // @8
};
using TPSMaterialDomain = TSMaterialDomain*;

struct TSDomain {
    std::string Id;          // @0
    double SizeX = 0;        // @8
    double SizeY = 0;        // @16
    double SizeZ = 0;        // @24
    std::string SizeXExpr;   // @32
    std::string SizeYExpr;   // @36
    std::string SizeZExpr;   // @40
    double StartX = 0;       // @48
    double StartY = 0;       // @56
    double StartZ = 0;       // @64
    std::string StartXExpr;  // @72
    std::string StartYExpr;  // @76
    std::string StartZExpr;  // @80
};
using TPSDomain = TSDomain*;

// A layout or cross-section shape. The evaluated record and the outline
// points belong to the module's shape library: they are empty in records of
// the data engine, and a copy of a shape must start without them (the
// evaluated record is not owned by the copy).
struct TSShape {
    std::string Name;            // @0
    std::uint8_t ShapeType = 0;  // @4  TCShapeType
    std::uint8_t Plane = 0;      // @5  TEDomainPlain
    double RotationAngle = 0;    // @8  degrees
    std::string RotationExpr;    // @16
    std::uint8_t Flag20 = 0;     // @20 copied with the shape, not otherwise read
    std::uint8_t Flag21 = 0;     // @21 copied with the shape, not otherwise read
    double Left = 0;             // @24
    double Width = 0;            // @32
    double Height = 0;           // @40
    double Bottom = 0;           // @48
    std::string LeftExpr;        // @56
    std::string WidthExpr;       // @60
    std::string HeightExpr;      // @64
    std::string BottomExpr;      // @68
    // @72 comma text of "key=value" items; the key is the decimal ordinal of a
    // TEShapeAdditionalParameter.
    std::string AdditionalParams;
    void* Evaluated = nullptr;             // @76 the shape library's evaluated record
    TA2DPointRecord Outline;               // @80 the shape library's outline points
    double RotationCenterX = 0;            // @88
    double RotationCenterY = 0;            // @96
    double FlipAxisHorizontal = 0;         // @104
    double FlipAxisVertical = 0;           // @112
    std::uint8_t FlippedHorizontally = 0;  // @120 non-zero = yes
    std::uint8_t FlippedVertically = 0;    // @121
    std::int32_t PortNumber = 0;           // @128 set by the module in its copies of port shapes
    std::int32_t FixedIndex = 0;           // @132 1: in a 3D slice the shape's cells take its own index
    std::int32_t Layer = 0;                // @136 selector compared by the top view's 3D index routines
};
using TPSShape = TSShape*;

// ---------------------------------------------------------------------------
// Materials, index models, variables and parameters.

struct TSParameter {
    std::string Id;           // @0
    std::string Name;         // @4
    std::int32_t Points = 0;  // @8  number of points
    std::string From;         // @12
    std::string To;           // @16
    std::string Value;        // @20 value text (solver settings read their values from it)
    std::string Text;         // @24 sixth text
    // @28 in the parameters of an index model: the TEParameter ordinal of the
    // table column it describes; elsewhere a flag.
    std::uint8_t Flag = 0;
};
using TPSParameter = TSParameter*;

struct TSMaterial {
    std::string Id;    // @0
    std::string Name;  // @4
};
using TPSMaterial = TSMaterial*;

// A refractive-index model.
struct TSRIModel {
    std::array<std::string, 4> Texts;  // @0 @4 @8 @12 texts copied with the model
    // @16 1 table, 2 expression pair, 3 relative to another model,
    // 4 .. 26 a material function (TEFunctionCode)
    std::uint8_t Kind = 0;
    std::uint8_t BaseKind = 0;            // @17 for kind 3: TEFunctionCode of the base formula
    double Percentage = 0;                // @24 when not 0 the real index is scaled by 1 + p/100
    std::uint8_t Options = 0;             // @32 one-byte set, copied with the model
    std::vector<TSParameter> Parameters;  // @36 one per table column, in column order
    // @40 row 0 a heading, then one comma text per table row (for kind 2 the
    // expression rows)
    std::vector<std::string> Rows;
    std::int32_t ParameterCount = 0;  // @44 == Parameters.size()
    std::int32_t Value48 = 0;         // @48 copied with the model
    std::int32_t ColumnCount = 0;     // @52 number of table columns
    std::int32_t Number = 0;          // @56 number of the owning material domain
};
using TPSRIModel = TSRIModel*;

struct TSVariable {
    std::string Id;          // @0
    std::string Name;        // @4
    double Value = 0;        // @8
    std::string Expression;  // @16
    std::string Text20;      // @20 copied with the variable
    std::string Text24;      // @24 copied with the variable
    std::uint8_t Flag = 0;   // @28
};
using TPSVariable = TSVariable*;

struct TSGlobalVariable {
    std::string Id;         // @0
    std::uint8_t Scan = 0;  // @8  the variable is swept
    double Current = 0;     // @16 current value
    TSParameter Parameter;  // @24 name, points, from, to, value, text, flag
};
using TPSGlobalVariable = TSGlobalVariable*;

// ---------------------------------------------------------------------------
// Solver settings, meshes and launch fields.

struct TSMeshSettings {
    std::string Id;                 // @0
    std::int32_t SectionCount = 0;  // @16
};
using TPSMeshSettings = TSMeshSettings*;

struct TSMeshSection {
    std::string Id;             // @0
    double Length = 0;          // @8
    std::uint8_t MeshType = 0;  // @16 TEMeshType
    double Ratio = 0;           // @24
    double Points = 0;          // @32 number of points (the module rounds it to an int)
    double Start = 0;           // @40
};
using TPSMeshSection = TSMeshSection*;

struct TSWaveFunction {
    std::string Name;               // @0
    std::uint8_t Kind = 0;          // @4  TEWaveCode: 1 table, 2 Gaussian beam
    std::int32_t Value = 0;         // @8  kept with the launch field
    std::vector<std::string> Rows;  // @12 row texts; empty: none
};
using TPSWaveFunction = TSWaveFunction*;

struct TSSolverSettings {
    std::string Id;                          // @0
    std::string Name;                        // @4
    std::int32_t SolverCode = 0;             // @8  an SC_* code (datamodel/SolverKinds.h)
    std::int32_t Mode = 0;                   // @16 mode to launch / number of modes
    std::int32_t Polarization = 0;           // @20 1 X, 2 Y, 3 X and Y
    std::uint8_t VectorFlag = 0;             // @24 non-zero: full-vector
    std::int32_t WaveguideListCode = 0;      // @28
    std::uint8_t SParameterRun = 0;          // @32
    std::uint8_t Reflection = 0;             // @33
    std::uint8_t Analytical = 0;             // @34
    std::int32_t InputPort = 0;              // @36
    std::int32_t OutputStepTransverse = 0;   // @40 taken as at least 1
    std::int32_t OutputStepPropagation = 0;  // @44 taken as at least 1
    std::int32_t OutputStepSecond = 0;       // @48 taken as at least 1
    std::uint8_t Option52 = 0;               // @52 the device's first option byte
    std::uint8_t ModeLaunch = 0;             // @53 non-zero: launch the input waveguide's mode
    std::uint8_t DynamicDisplay = 0;         // @54
    std::uint8_t Option55 = 0;               // @55 the device's second option byte
    // Mode-solver block.
    std::uint8_t RealSwitch = 0;               // @56
    std::uint8_t FirstKernelSwitch = 0;        // @57
    std::uint8_t SymmetryKindSwitch = 0;       // @58
    std::uint8_t SemiVectorSwitch = 0;         // @59
    std::uint8_t PMLXFirst = 0;                // @60
    std::uint8_t PMLXLast = 0;                 // @61
    std::uint8_t PMLYFirst = 0;                // @62
    std::uint8_t PMLYLast = 0;                 // @63
    std::uint8_t PMLSwitch = 0;                // @64
    std::int32_t KernelOption = 0;             // @68
    std::int32_t PMLWidthXFirst = 0;           // @72 cells
    std::int32_t PMLWidthXLast = 0;            // @76
    std::int32_t PMLWidthYFirst = 0;           // @80
    std::int32_t PMLWidthYLast = 0;            // @84
    double KernelValue3 = 0;                   // @88
    double KernelValue4 = 0;                   // @96
    double XStartIndex = 0;                    // @112
    double YStartIndex = 0;                    // @120
    double XStartShift = 0;                    // @128
    double YStartShift = 0;                    // @136
    double KernelValue1 = 0;                   // @144
    double KernelValue2 = 0;                   // @152
    std::uint8_t SymmetrySwitch = 0;           // @160
    std::uint8_t EquivalentIndexSwitch = 0;    // @161
    std::uint8_t BendSwitch = 0;               // @162
    std::uint8_t StartIndexSwitch = 0;         // @165
    std::uint8_t StartShiftSwitch = 0;         // @166
    std::int32_t SolverMethod = 0;             // @168 0 finite difference, 1 effective index
    std::int32_t EquivalentIndexSlabMode = 0;  // @172
    std::int32_t EquivalentIndexColumns = 0;   // @176
    std::uint8_t RefineSwitch = 0;             // @192
    std::int32_t LateralSlabMode = 0;          // @196
    std::int32_t VerticalSlabMode = 0;         // @200
    double BendRadius = 0;                     // @208 micrometres
    std::int32_t GlobalVariableCount = 0;      // @216 read with DE_ReadGlobalVarListItemByIndex
    std::int32_t ParameterCount = 0;           // @220 named parameters (DE_ReadParameterListItemByName)
    std::string ScanList;                      // @224
    std::string YZPlanes;                      // @228 YZ-plane positions
    std::string XZPlanes;                      // @232 XZ-plane positions
    std::string XYPlanes;                      // @236 XY-plane positions
    std::string DisplayPlane;                  // @240
};
using TPSSolverSettings = TSSolverSettings*;
// The same record serves the top view and the cross-section.
using TSTopViewSolverSettings = TSSolverSettings;
using TPSTopViewSolverSettings = TSTopViewSolverSettings*;
using TSCrossViewSolverSettings = TSSolverSettings;
using TPSCrossViewSolverSettings = TSCrossViewSolverSettings*;

// ---------------------------------------------------------------------------
// Stored result files.

struct TSOutputFile {
    std::string ObjectName;    // @0  name of the design object the file belongs to
    std::string FileName;      // @4  path of the file
    std::string Code;          // @8  result code text (seven digits)
    std::string Text12;        // @12 written empty
    double Time16 = 0;         // @16 date-time, written 0
    double Time24 = 0;         // @24 date-time, written 0
    std::string Text32;        // @32 written empty
    std::string Text36;        // @36 written empty
    double Time40 = 0;         // @40 date-time, written 0
    double Time48 = 0;         // @48 date-time, written 0
    std::int32_t Value56 = 0;  // @56 written 0
    std::string Text60;        // @60 written empty
    std::uint8_t Group = 0;    // @64 TEResultGroup; read back, 0 counts as 1
};
using TPSOutputFile = TSOutputFile*;

struct TSOutputFileGUI {
    std::string Text8;  // @8
    TSOutputFile File;  // @16
};
using TPSOutputFileGUI = TSOutputFileGUI*;

// The whole stored result list of one design object (DE_ReadOutputData).
struct TSOutputData {
    std::string Key;                  // ID of the object
    std::vector<TSOutputFile> Files;  // in stored order
};
using TPSOutputData = TSOutputData*;

struct TSFileInfo {
    std::string FileName;  // @0 the open project file
    std::string Version;   // @4 the project format's version
};
using TPSFileInfo = TSFileInfo*;

// ---------------------------------------------------------------------------
// Signatures of the data-engine entry points (C linkage in librador). Every
// reader takes the file handle of DE_OpenFile first; an owner is a record that
// the data engine handed out earlier, identified by its address. A reader
// returns nullptr when there is no such record.

using TDE_ReadDLLInfo = TSDLLInfo*();
using TDE_OpenFile = int(const char* path);  // >= 0 handle, <= -1 failure
using TDE_ReadFileInfo = const TSFileInfo*(int handle);
using TDE_CloseFile = int(int handle);  // 0 done, -1 unknown handle or failed save
using TDE_ReadProject = const TSProject*(int handle);
using TDE_ReadSystem = const TSSystem*(int handle, const void* project, int index);
using TDE_ReadCircuit = const TSCircuit*(int handle, const void* owner, int index);
using TDE_ReadDevice = const TSDevice*(int handle, const void* owner, int index);
using TDE_ReadDeviceConnector = const TSDeviceConnector*(int handle, const void* owner, int index);
using TDE_ReadTerminal = const TSTerminal*(int handle, const void* circuit, int index);
using TDE_ReadPort = const TSPort*(int handle, const void* owner, int index);
using TDE_ReadChannel = const TSChannel*(int handle, const void* device, int index);
using TDE_ReadReflectRegion = const TSReflectRegion*(int handle, const void* device, int index);
using TDE_ReadMaterialDomain = const TSMaterialDomain*(int handle, const void* device, int index);
using TDE_ReadDomain = const TSDomain*(int handle, const void* owner, int index);
using TDE_ReadSolverSettings = const TSSolverSettings*(int handle, const void* owner, int index);
using TDE_ReadHorizontalMesh = const TSMeshSettings*(int handle, const void* settings, int index);
using TDE_ReadVerticalMesh = const TSMeshSettings*(int handle, const void* settings, int index);
using TDE_ReadThirdMesh = const TSMeshSettings*(int handle, const void* settings, int index);
using TDE_ReadMeshSection = const TSMeshSection*(int handle, const void* mesh, int index);
using TDE_ReadTopShape = const TSShape*(int handle, const void* domain, int index);
using TDE_ReadCrossShape = const TSShape*(int handle, const void* domain, int index);
using TDE_ReadLateralShape = const TSShape*(int handle, const void* domain, int index);
using TDE_ReadMaterial = const TSMaterial*(int handle, const void* owner);
using TDE_ReadRIModel = const TSRIModel*(int handle, const void* owner);
using TDE_ReadWaveFunction = const TSWaveFunction*(int handle, const void* settings);
// Column name, all column names (comma text) and a row of a table index model.
using TDE_ReadTableColumnName = const char*(int handle, const void* model, int column);
using TDE_ReadTableColumnNames = const char*(int handle, const void* model);
using TDE_ReadTableRow = const char*(int handle, const void* model, int row);
// Appends every variable visible from the owner: its own first, then those of
// each ancestor up to the project. Returns the number appended, -1 on failure.
using TDE_ReadOwnAndAncestorsVariables = int(int handle, const void* owner, std::vector<const TSVariable*>* list);
using TDE_ReadVariableListItemByIndex = const TSVariable*(int handle, const void* owner, int index);
using TDE_ReadVariableListItemByName = const TSVariable*(int handle, const void* owner, const char* name);
using TDE_ReadGlobalVarListItemByIndex = const TSGlobalVariable*(int handle, const void* settings, int index);
using TDE_ReadGlobalVarListItemByName = const TSGlobalVariable*(int handle, const void* settings, const char* name);
using TDE_ReadParameterListItemByIndex = const TSParameter*(int handle, const void* settings, int index);
using TDE_ReadParameterListItemByName = const TSParameter*(int handle, const void* settings, const char* key);
// Writing design data: the data engine keeps the design read-only and answers false.
using TDE_WriteDataByParentDataValue = bool(int handle, const void* parent, const char* value);
using TDE_WriteDataByParentDataPointer = bool(int handle, const void* parent, const void* data);
using TDE_WriteDataByKeyNameValueDataValue = bool(int handle, const char* keyName, const char* keyValue,
                                                  const char* value);
using TDE_WriteDataByKeyNameValueDataPointer = bool(int handle, const char* keyName, const char* keyValue,
                                                    const void* data);
using TDE_WriteDataByKeyValueDataValue = bool(int handle, const char* keyValue, const char* value);
using TDE_WriteDataByKeyValueDataPointer = bool(int handle, const char* keyValue, const void* data);
// Result lists: stores a copy of the item under the object whose key matches
// (update or insert by object and file path); saved when the file is closed.
using TDE_WriteFileItemByKeyNameValue = bool(int handle, const char* keyName, const char* keyValue,
                                             const TSOutputFile* item);
using TDE_WriteFileItemByKeyValue = bool(int handle, const char* keyValue, const TSOutputFile* item);
using TDE_CheckAndReadOutputData = bool(int handle, const char* keyName, const char* keyValue, int* count);
using TDE_ReadOutputData = const TSOutputData*(int handle, const char* keyName, const char* keyValue);
using TDE_ReadOutputFileItem = const TSOutputFile*(int handle, const char* keyName, const char* keyValue, int index);
