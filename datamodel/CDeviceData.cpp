/*
 * Loads one device, a layout or a waveguide, from its XML record and holds its solver settings,
 * mesh, variables, ports and geometry. ReadFromXml fills the object through ReadRecord, which
 * picks the reading steps by the device kind and stops at the first that fails. The order matters:
 * over-size data and mesh settings come before the top view or cross-section, which build their
 * mesh lines from them, and ports come before the top view that counts and links them. The scan
 * variable list is shared by address with the geometry objects. Waveguides used by a layout are
 * kept in a separate list that records whether each is owned or only lent.
 */
#include "datamodel/CDeviceData.h"

#include "datamodel/SolverKinds.h"
#include "designdata/vyrDEDLLInterface.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"

namespace {

constexpr const char* kDeviceMessage = "Can not get the device data";
constexpr const char* kPortMessage = "Can not get the port data";
constexpr const char* kSolverMessage = "Can not get the Solver data";
constexpr const char* kTopViewMessage = "Can not get the TopView data";

bool IsArrayedWaveguideGrating(std::int32_t componentCode)
{
    // Both ends belong to the range, 1029000 included.
    return componentCode >= 1028000 && componentCode <= 1029000;
}

// Whether the kind of a solver code carries a flag (no kind: none).
bool KindHasFlag(std::int32_t solverCode, TESolverKindFlag flag)
{
    const TSSolverKind* kind = SolverKindOf(solverCode);
    return kind != nullptr && kind->HasFlag(flag);
}

}  // namespace

int SolverParTypeOfCode(std::int32_t solverCode)
{
    const TSSolverKind* kind = SolverKindOf(solverCode);
    // A code without a known kind gets the base settings type rather than an error.
    return kind != nullptr ? kind->Settings : sptBase;
}

TCDeviceData::TCDeviceData()
    : TCBaseStructure(stDevice),
      OverSize(MakeOwned<TCOverSizeData>()),
      SolverList(MakeOwnedList<TCBaseSolverPar>()),
      ScanVarAddressList(MakeOwnedList<TSParserVarParam>())
{
}

TCDeviceData::~TCDeviceData()
{
    // The top view and cross-section were handed the address of the scan variable list, so they
    // are released before it. Only owned waveguides are deleted when their list is cleared.
    TopView.reset();
    OverSize.reset();
    CrossSection.reset();
    ClearSolverList();
    SolverList.reset();
    ClearWaveguideList();
    ClearScanVarAddressList();
    ScanVarAddressList.reset();
    MeshData.reset();
    XLines.reset();
    YLines.reset();
    ZLines.reset();
    SpareMatrix.reset();
}

bool TCDeviceData::ReadFromXml(int handle, const void* parent, int index)
{
    try {
        return ReadRecord(handle, parent, index);
    } catch (const plat::EConvertError& e) {
        // A value that is no number: the text names the value (and the
        // setting), the device is named here.
        throw plat::EConvertError("Device " + Name + ": " + e.what());
    }
}

bool TCDeviceData::ReadRecord(int handle, const void* parent, int index)
{
    std::string message = kDeviceMessage;
    const TSDeviceConnector* record = nullptr;
    // ConnectorFlag decides which kind of record is read, so it must be set before the read. A
    // missing connector record is reported to the user, a missing device record only through the
    // return value.
    if (ConnectorFlag != 0) {
        record = DE_ReadDeviceConnector(handle, parent, index);
        if (record == nullptr) {
            plat::ShowMessage(message);
            return false;
        }
    } else {
        const TSDevice* device = DE_ReadDevice(handle, parent, index);
        if (device == nullptr) return false;
        // The index file belongs to the full device record and is not reachable through the
        // connector pointer used from here on, so it is copied now.
        IndexFile = device->IndexFile;
        record = device;
    }

    // Set as soon as a record is found and not taken back if a later step fails; success is told
    // by the return value alone.
    Valid = 1;
    Name = record->Name;
    ID = record->Id;
    Folder = record->Folder;
    Kind = record->Kind;
    Number = record->DeviceNumber;

    // The sizes must be in place first, because ReadTopView and ReadCrossSection copy them without
    // a check.
    bool ok = ReadOverSize(handle, record);
    if (Kind == dkLayout) {
        // Runs one reading method unless an earlier one failed, so the message stays that of the
        // first failure.
        auto step = [&](bool (TCDeviceData::*read)(int, const TSDeviceConnector*), const char* failure) {
            if (!ok) return;
            ok = (this->*read)(handle, record);
            if (!ok) message = failure;
        };
        step(&TCDeviceData::ReadPortData, kPortMessage);
        // Comparing the message tells whether the ports themselves failed. After a failed
        // over-size read the message is still the general one, and no port detail is added.
        if (!ok && message == kPortMessage) message += "\nDevice " + Name + ": " + PortReadFault;
        step(&TCDeviceData::ReadSolverSetting, kSolverMessage);
        if (!ok && message == kSolverMessage) message += " (device " + Name + ": " + SolverReadFault + ")";
        step(&TCDeviceData::ReadTopView, kTopViewMessage);
        // Solver 0 is the entry ReadSolverSetting has just added, and the reflective regions go
        // into the top view, so this check has to follow both steps.
        const TCBaseSolverPar* solver = GetSolverPar(0);
        if (ok && solver != nullptr && KindHasFlag(solver->SolverCode, skReflectiveRegions))
            ok = ReadReflectiveRegionData(handle, record);
        if (ok) {
            // Only the value 1 is passed on as it is; any other polarization, or no solver,
            // becomes 0.
            TopView->Polarization = (solver != nullptr && solver->Polarization == 1) ? 1 : 0;
        } else {
            plat::ShowMessage(message);
        }
    } else if (Kind == dkWaveguide) {
        // This step creates the mesh data and the scan variables that ReadCrossSection then uses
        // for its lines and variable list.
        if (ok) ok = ReadCrossSectionSolverSetting(handle, record);
        if (ok) ok = ReadCrossSection(handle, record);
    }
    return ok;
}

bool TCDeviceData::ReadOverSize(int handle, const TSDeviceConnector* record)
{
    if (!OverSize) OverSize = MakeOwned<TCOverSizeData>();
    return OverSize->ReadFromXml(handle, record, 0);
}

bool TCDeviceData::ReadPortData(int handle, const TSDeviceConnector* record)
{
    ClearOrMake(ParsList);
    const int count = record ? record->PortCount : 0;
    bool ok = count != 0;  // a layout device needs its ports
    PortReadFault = ok ? std::string() : "it has no port";
    for (int i = 0; i < count; ++i) {
        // After a failed port the remaining ones are still added, unread, so the list length
        // matches the record's count while the result is false.
        TOwned<TCPortData> port = MakeOwned<TCPortData>();
        if (ok) {
            ok = port->ReadFromXml(handle, record, i);
            if (!ok) PortReadFault = port->ReadFault;
        }
        AddPar(std::move(port));
    }
    return ok;
}

bool TCDeviceData::ReadSolverSetting(int handle, const TSDeviceConnector* record)
{
    const TSSolverSettings* settings = DE_ReadSolverSettings(handle, record, 0);
    // Each fault text is written before or just after the step it describes, whether or not that
    // step fails. It therefore means something only when the method returns false.
    SolverReadFault = "it has no solver settings";
    if (settings == nullptr) return false;

    bool ok = true;
    int type = sptBase;
    // An analytical model whose kind does not keep its settings skips the mesh read, so this call
    // creates no mesh data for it.
    if (settings->Analytical != 0 && !KindHasFlag(settings->SolverCode, skAnalyticalKeepsSettings)) {
        type = sptBase;  // analytical models need no mesh
    } else {
        type = SolverParTypeOfCode(settings->SolverCode);
        ok = ReadMeshData(handle, settings);
        SolverReadFault = "its mesh settings cannot be read";
    }
    // The solver is made and listed even if the mesh could not be read, so a failed device can
    // still have a solver entry.
    TOwned<TCBaseSolverPar> solver = SolverParMaker(type, nullptr);
    if (ok) {
        ok = solver->ReadFromXml(handle, settings, 0);
        const TSSolverParClass* settingsClass = SolverParClassOf(type);
        // Settings with fewer parameters than their class needs get a text naming both counts, for
        // example a minimum of 5 against 3 given; otherwise the general text is used.
        const int minimum = settingsClass != nullptr ? settingsClass->MinimumParameters : 0;
        SolverReadFault = settings->ParameterCount < minimum
                              ? "the solver code " + std::to_string(settings->SolverCode) + " needs at least " +
                                    std::to_string(minimum) + " named parameters, the settings give " +
                                    std::to_string(settings->ParameterCount)
                              : "its solver settings cannot be read";
    }
    if (!SolverList) SolverList = MakeOwnedList<TCBaseSolverPar>();
    SolverList->Add(std::move(solver));
    if (ok) {
        ok = ReadGlobalVariables(handle, settings);
        SolverReadFault = settings->GlobalVariableCount <= 0
                              ? "its solver settings hold no global variables (the wavelength is item 0)"
                              : "its global variables cannot be read";
    }

    // These display and option values are copied even when an earlier part failed.
    // SecondOptionByte later makes FillEtchTables mark a multi-step guide for the fixed width
    // sample.
    YZPlanes = settings->YZPlanes;
    XZPlanes = settings->XZPlanes;
    XYPlanes = settings->XYPlanes;
    DisplayPlane = settings->DisplayPlane;
    FirstOptionByte = settings->Option52;
    SecondOptionByte = settings->Option55;
    return ok;
}

bool TCDeviceData::ReadCrossSectionSolverSetting(int handle, const TSDeviceConnector* record)
{
    // Follows the same path as ReadSolverSetting but always makes the cross-section type and
    // always needs a mesh. It writes no fault text, and a failed mesh read leaves the solver list
    // as it was.
    const TSSolverSettings* settings = DE_ReadSolverSettings(handle, record, 0);
    if (settings == nullptr) return false;
    bool ok = ReadMeshData(handle, settings);
    if (ok) {
        TOwned<TCBaseSolverPar> solver = SolverParMaker(sptCrossSection, nullptr);
        ok = solver->ReadFromXml(handle, settings, 0);
        if (!SolverList) SolverList = MakeOwnedList<TCBaseSolverPar>();
        SolverList->Add(std::move(solver));
    }
    if (ok) ok = ReadGlobalVariables(handle, settings);
    return ok;
}

bool TCDeviceData::ReadMeshData(int handle, const TSSolverSettings* settings)
{
    if (!MeshData) MeshData = MakeOwned<TCMeshData>();
    // The kind is set before the read so that it is already there while the mesh settings are
    // being read.
    MeshData->DeviceKind = Kind;
    return MeshData->ReadFromXml(handle, settings, 0);
}

bool TCDeviceData::ReadGlobalVariables(int handle, const TSSolverSettings* settings)
{
    // Every device needs at least its wavelength.
    if (settings == nullptr || settings->GlobalVariableCount <= 0) return false;
    // Both lists are emptied together because the bindings hold addresses taken from the
    // variables; keeping old bindings would leave them pointing at variables that are gone.
    ClearOrMake(VarsList);
    ClearOrMake(ScanVarAddressList);
    ScanList = settings->ScanList;

    bool ok = true;
    for (int j = 0; j < settings->GlobalVariableCount; ++j) {
        TOwned<TCEngParameter> variable = MakeOwned<TCEngParameter>();
        if (ok) ok = variable->ReadFromXml(handle, settings, j);
        TOwned<TSParserVarParam> binding = MakeOwned<TSParserVarParam>();
        binding->Parameter = variable->SecondFlag;
        binding->Name = variable->Name;
        // The address is taken after the read and before the variable is handed to the list.
        // Moving the owning pointer does not move the variable itself, so the address stays good.
        binding->Value = variable->GetCurrentAddress();
        AddVar(std::move(variable));
        ScanVarAddressList->Add(std::move(binding));
    }
    // A structure variable marked scanned runs its scan whatever the
    // wavelength's mark (the engines sweep the wavelength's from, to and
    // points either way): the result headers list every variable marked
    // scanned, so a run that left the scan out would announce points it
    // never wrote.
    if (!ScannedStructureVariables().empty()) ScanFlag = 1;
    return ok;
}

std::vector<TCEngParameter*> TCDeviceData::ScannedStructureVariables() const
{
    std::vector<TCEngParameter*> scanned;
    // Item 0 is the wavelength, so the search for structure variables begins at 1.
    for (int j = 1; j < GetVarsCount(); ++j) {
        auto* variable = dynamic_cast<TCEngParameter*>(GetVar(j));
        if (variable != nullptr && variable->Scanned != 0) scanned.push_back(variable);
    }
    return scanned;
}

TCEngParameter* TCDeviceData::StructureScanVariable() const
{
    if (ScanFlag == 0) return nullptr;
    const std::vector<TCEngParameter*> scanned = ScannedStructureVariables();
    // Two or more scanned variables give null, just as none does, so a null result does not mean
    // that nothing is scanned.
    return scanned.size() == 1 ? scanned.front() : nullptr;
}

void TCDeviceData::CountPortSides()
{
    // Sides up to 2 count as inputs and higher ones as outputs. The ports must already be read,
    // and the counts start from 0 so that a repeated call does not add to them.
    if (!TopView) return;
    TopView->InputPortCount = 0;
    TopView->OutputPortCount = 0;
    for (int i = 0; i < GetPortCount(); ++i) {
        const TCPortData* port = GetPortAt(i);
        if (port == nullptr) continue;
        if (port->Side <= 2) {
            ++TopView->InputPortCount;
        } else {
            ++TopView->OutputPortCount;
        }
    }
}

bool TCDeviceData::ReadTopView(int handle, const TSDeviceConnector* record)
{
    if (record == nullptr) return false;
    const std::int32_t componentCode = record->ComponentType;
    TopView.reset();
    TopView = MakeOwned<TCTopViewData>();
    // The port counts and the component code are placed in the new top view before its own read,
    // so they are available during it.
    CountPortSides();
    TopView->ComponentCode = componentCode;
    if (!TopView->ReadFromXml(handle, record, 0)) return false;

    TopView->ZSize = OverSize->ZSize;
    TopView->YSize = OverSize->YSize;
    TopView->ZStart = OverSize->ZStart;
    TopView->YStart = OverSize->YStart;
    // The top view gets the list's address and not ownership, so the list has to outlive it.
    TopView->SetScanVarList(ScanVarAddressList.get());

    // Arrayed-waveguide gratings set up their ports and lines in the engine.
    if (IsArrayedWaveguideGrating(componentCode)) return true;
    LinkPortsToShapes();
    BuildLayoutMeshLines();
    return true;
}

void TCDeviceData::LinkPortsToShapes()
{
    // The last n shapes of the top view are the port shapes, the last one
    // belonging to port n.
    const int ports = GetPortCount();
    const int shapes = TopView->GetShapeCount();
    // With three ports and seven shapes, port 3 is linked to shape 6, port 2 to shape 5 and port 1
    // to shape 4. Ports are found by number, so their order in the list does not matter; a missing
    // port or shape is passed over.
    for (int i = 0; i < ports; ++i) {
        TCPortData* port = GetPort(ports - i - 1);
        const int shapeIndex = shapes - 1 - i;
        if (port == nullptr || shapeIndex < 0) continue;
        port->Link(TopView->GetShape(shapeIndex), TopView->GetShapeVariables(shapeIndex), ScanVarAddressList.get());
    }
}

void TCDeviceData::BuildLayoutMeshLines()
{
    // Without mesh data no lines are made here. Get3DIndexByStep checks for the Y and Z lines and
    // returns false when they are missing.
    if (!TopView || !MeshData) return;
    XLines = MakeOwned<TCDvector>(MeshData->XPointTotal);
    TopView->MakeXCoordinates(*MeshData, *OverSize, *XLines);
    YLines = MakeOwned<TCDvector>(MeshData->YPointTotal);
    TopView->MakeYCoordinates(*MeshData, *OverSize, *YLines);
    ZLines = MakeOwned<TCDvector>(MeshData->ZPointTotal);
    TopView->MakeZCoordinates(*MeshData, *OverSize, *ZLines);
}

bool TCDeviceData::ReadReflectiveRegionData(int handle, const TSDeviceConnector* record)
{
    if (record == nullptr || !TopView) return false;
    // The regions are kept in the top view's variable list, which is emptied first so that a
    // second read does not add to the first.
    TopView->ClearVarsList();
    bool ok = true;
    for (int i = 0; i < record->ReflectRegionCount; ++i) {
        TOwned<TCReflectiveRegionData> region = MakeOwned<TCReflectiveRegionData>();
        if (ok) ok = region->ReadFromXml(handle, record, i);
        TopView->AddVar(std::move(region));
    }
    return ok;
}

bool TCDeviceData::ReadCrossSection(int handle, const TSDeviceConnector* record)
{
    if (record == nullptr) return false;
    // The old section is dropped before a new one is made, so a failed read does not leave the
    // previous geometry behind.
    CrossSection.reset();
    CrossSection = TCEMUtil::CrossMaker();
    if (!CrossSection) return false;
    // The code is set before the section reads itself, and FillEtchTables later derives the guide
    // kind from it.
    CrossSection->CrossSectionCode = record->CrossSectionCode;
    if (!CrossSection->ReadFromXml(handle, record, 0)) return false;

    CrossSection->XSize = OverSize->XSize;
    CrossSection->YSize = OverSize->YSize;
    CrossSection->XStart = OverSize->XStart;
    CrossSection->YStart = OverSize->YStart;
    // The line vectors get their length from the mesh's point totals, so the mesh must have been
    // read before.
    if (MeshData) {
        YLines = MakeOwned<TCDvector>(MeshData->YPointTotal);
        CrossSection->MakeYCoordinates(*MeshData, *OverSize, *YLines);
        XLines = MakeOwned<TCDvector>(MeshData->XPointTotal);
        CrossSection->MakeXCoordinates(*MeshData, *OverSize, *XLines);
    }
    CrossSection->SetScanVarList(ScanVarAddressList.get());
    return true;
}

TCBaseSolverPar* TCDeviceData::GetSolverPar(int i) const { return SolverList ? SolverList->Get(i) : nullptr; }

// A missing list gives -1 and an empty one 0, unlike GetPortCount, which gives 0 for both.
int TCDeviceData::GetSolverParCount() const { return SolverList ? SolverList->Count() : -1; }

// Takes a place in the list, while GetPort searches by the port's number; an entry of another type
// gives null.
TCPortData* TCDeviceData::GetPortAt(int position) const { return dynamic_cast<TCPortData*>(GetPar(position)); }

int TCDeviceData::GetPortCount() const { return ParsList ? ParsList->Count() : 0; }

TCPortData* TCDeviceData::GetPort(int i) const
{
    for (int position = 0; position < GetPortCount(); ++position) {
        TCPortData* port = GetPortAt(position);
        // Only the last three digits of the ID count: ID 2003 is port 3 and is found with i 2. The
        // first match in the list wins.
        if (port != nullptr && port->GetPortID() % 1000 == i + 1) return port;
    }
    return nullptr;
}

double TCDeviceData::GetPortRefIndex(int i) const
{
    // Here i is a place in the list, not a port number. A result of 0 stands for a bad place, a
    // missing top view or an entry that is no port.
    if (i < 0 || i >= GetPortCount() || !TopView) return 0;
    const TCPortData* port = GetPortAt(i);
    if (port == nullptr) return 0;
    return TopView->GetRealRefIndexByOredr(port->ShapeOrder, ScanVarAddressList.get());
}

void TCDeviceData::ClearSolverList()
{
    if (SolverList) SolverList->Clear();
}

void TCDeviceData::ClearWaveguideList()
{
    while (!WaveguideList.empty()) {
        // The entry leaves the list before its device is deleted, so the list never holds a
        // deleted device.
        TSWaveguideEntry entry = WaveguideList.back();
        WaveguideList.pop_back();
        if (entry.Owned && entry.Device != nullptr) TrackedDelete(entry.Device);
    }
}

void TCDeviceData::ClearScanVarAddressList()
{
    if (ScanVarAddressList) ScanVarAddressList->Clear();
}

void TCDeviceData::SetWaveGuide(TCDeviceData* waveguide)
{
    // A null waveguide leaves the present list untouched; any other replaces the whole list with
    // one lent entry.
    if (waveguide == nullptr) return;
    ClearWaveguideList();
    WaveguideList.push_back({waveguide, false});
}

void TCDeviceData::LendWaveGuides(const std::vector<TCDeviceData*>& waveguides)
{
    if (waveguides.empty()) return;
    ClearWaveguideList();
    // Null entries are left out and later ones move up: a, null, b puts b at index 1. An empty
    // argument keeps the old list.
    for (TCDeviceData* waveguide : waveguides)
        if (waveguide != nullptr) WaveguideList.push_back({waveguide, false});
}

double TCDeviceData::GetGuideWidth() const
{
    if (!CrossSection || !OverSize) return 0;
    return CrossSection->GetGuideWidth(static_cast<double>(OverSize->YSize));
}

void TCDeviceData::AddOwnedWaveGuide(TOwned<TCDeviceData> waveguide)
{
    if (!waveguide) return;
    // Room is made while the waveguide is still owned by the argument. If memory runs out here it
    // is freed with the argument, and the push after release needs no new memory.
    WaveguideList.reserve(WaveguideList.size() + 1);
    WaveguideList.push_back({waveguide.release(), true});
}

TCDeviceData* TCDeviceData::GetWaveGuide(int i) const
{
    // An index outside the list gives null, which FillEtchTables takes as a device without a
    // waveguide.
    if (i < 0 || i >= static_cast<int>(WaveguideList.size())) return nullptr;
    return WaveguideList[static_cast<std::size_t>(i)].Device;
}
