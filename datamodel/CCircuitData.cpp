/*
 * Builds a circuit from its data-engine record and finds the device ports behind its external
 * terminals. Solver settings, global variables, connector devices and terminals are read first and
 * the other devices afterwards, which puts the connectors at the front of DataList. Waveguide
 * devices go to WaveguideList instead and are lent to the connectors once all are read. Port
 * lookup then works on the lists alone, by taking apart the digits of a connected port ID.
 */
#include "datamodel/CCircuitData.h"

#include "datamodel/CEngParameter.h"
#include "datamodel/CTerminalData.h"
#include "designdata/vyrDEDLLInterface.h"

TCCircuitData::TCCircuitData() : TCBaseStructure(stCircuit), WaveguideList(MakeOwnedList<TCDeviceData>()) {}

// The base destructor runs only after this class's members are gone, so leaving DataList to it
// would free the waveguides while connectors still point to them.
TCCircuitData::~TCCircuitData()
{
    // Connector devices only borrow the waveguides: free those first.
    ClearDataList();
    WaveguideList.reset();
}

bool TCCircuitData::ReadFromXml(int handle, const void* parent, int index)
{
    const TSCircuit* circuit = DE_ReadCircuit(handle, parent, index);
    if (circuit == nullptr) return ReadStandAloneDevice(handle, parent);

    Valid = 1;
    Name = circuit->Name;
    ID = circuit->Id;
    Folder = circuit->Folder;
    bool ok = ReadCircuitInfo(handle, circuit);

    DeviceCount = circuit->DeviceCount;
    for (int i = 0; i < DeviceCount; ++i) {
        TOwned<TCDeviceData> device = MakeOwned<TCDeviceData>();
        // Tells an ordinary device from a connector with the same number; DevicePortOfTerminal
        // compares it with a digit of the port ID.
        device->ConnectorFlag = 0;
        // After a failure the remaining devices are still created and stored, but not read, and
        // the result stays false.
        if (ok) ok = device->ReadFromXml(handle, circuit, i);
        // Waveguides stay out of DataList, so GetDevice and the external port count do not see
        // them.
        if (device->Kind == dkWaveguide) {
            WaveguideList->Add(std::move(device));
        } else {
            AddData(std::move(device));
        }
    }

    // Every connector is offered every cross-section of the circuit: its ports
    // each take the one of their own guide's width.
    std::vector<TCDeviceData*> waveguides;
    for (int i = 0; i < WaveguideList->Count(); ++i) waveguides.push_back(WaveguideList->Get(i));
    // The first ConnectorCount entries are the connectors because ReadCircuitInfo added them
    // before any device. This relies on DataList having been empty when the read began.
    for (int i = 0; i < ConnectorCount; ++i)
        if (TCDeviceData* connector = GetDevice(i)) connector->LendWaveGuides(waveguides);
    return ok;
}

bool TCCircuitData::ReadStandAloneDevice(int handle, const void* parent)
{
    TOwned<TCDeviceData> device = MakeOwned<TCDeviceData>();
    device->ConnectorFlag = 0;
    const bool ok = device->ReadFromXml(handle, parent, 0);
    // The list now owns the device; the cast holds because the object was made as a TCDeviceData
    // just above.
    TCDeviceData* layout = static_cast<TCDeviceData*>(AddData(std::move(device)));
    const TCBaseSolverPar* solver = layout->GetSolverPar(0);
    if (ok && layout->Kind == dkLayout && solver != nullptr && solver->WaveguideListCode == 1) {
        // The layout device's waveguides follow it in the same owner.
        for (int waveguideIndex = 1;; ++waveguideIndex) {
            // Index 0 was the layout device itself, so its waveguides start at 1. The first index
            // that cannot be read ends the list and does not turn the result false.
            TOwned<TCDeviceData> waveguide = MakeOwned<TCDeviceData>();
            waveguide->ConnectorFlag = 0;
            if (!waveguide->ReadFromXml(handle, parent, waveguideIndex)) break;
            layout->AddOwnedWaveGuide(std::move(waveguide));
        }
    }
    return ok;
}

bool TCCircuitData::ReadCircuitInfo(int handle, const TSCircuit* record)
{
    ConnectorCount = record->ConnectorCount;
    Name = record->Name;
    SpareWord = record->Value;
    bool ok = ReadSolverSetting(handle, record);
    for (int i = 0; i < ConnectorCount; ++i) {
        TOwned<TCDeviceData> connector = MakeOwned<TCDeviceData>();
        connector->ConnectorFlag = 1;
        if (ok) ok = connector->ReadFromXml(handle, record, i);
        AddData(std::move(connector));
    }
    if (ok) ok = ReadTerminalData(handle, record);
    return ok;
}

bool TCCircuitData::ReadSolverSetting(int handle, const TSCircuit* record)
{
    const TSSolverSettings* settings = DE_ReadSolverSettings(handle, record, 0);
    if (settings == nullptr) return false;
    // The record's codes become 0 X, 1 Y, 2 both: 3 turns into 2, 1 into 0, and any other value, 2
    // included, into 1.
    switch (settings->Polarization) {
    case 3: Polarization = 2; break;
    case 1: Polarization = 0; break;
    default: Polarization = 1; break;
    }
    VectorFlag = settings->VectorFlag;
    SolverCode = settings->SolverCode;
    WaveguideListCode = settings->WaveguideListCode;
    bool ok = true;
    for (int i = 0; i < settings->GlobalVariableCount; ++i) {
        TOwned<TCEngParameter> variable = MakeOwned<TCEngParameter>();
        if (ok) ok = variable->ReadFromXml(handle, settings, i);
        AddVar(std::move(variable));
    }
    return ok;
}

bool TCCircuitData::ReadTerminalData(int handle, const TSCircuit* record)
{
    // Starting from an empty list makes a repeated read replace the terminals instead of appending
    // to them.
    ClearOrMake(ParsList);
    bool ok = true;
    for (int i = 0; i < record->TerminalCount; ++i) {
        TOwned<TCTerminalData> terminal = MakeOwned<TCTerminalData>();
        if (ok) ok = terminal->ReadFromXml(handle, record, i);
        AddPar(std::move(terminal));
    }
    return ok;
}

// Gives null for an index outside the list and also for an entry that is not a device, so callers
// check the result.
TCDeviceData* TCCircuitData::GetDevice(int i) const { return dynamic_cast<TCDeviceData*>(GetData(i)); }

int TCCircuitData::GetDeviceCount() const { return DataList ? DataList->Count() : 0; }

int TCCircuitData::GetExternalPortCount() const
{
    int count = 0;
    for (int d = 0; d < GetDeviceCount(); ++d) {
        const TCDeviceData* device = GetDevice(d);
        if (device == nullptr) continue;
        // A device without a port list reports -1, and the loop then does not run. Port numbers
        // start at 1, GetPort positions at 0.
        for (int number = 1; number <= device->GetParsCount(); ++number) {
            const TCPortData* port = device->GetPort(number - 1);
            if (port != nullptr && port->GetConnectedPortID() == -1) ++count;
        }
    }
    return count;
}

TCPortData* TCCircuitData::GetExternalPort(int i) const
{
    for (int t = 0; t < GetParsCount(); ++t) {
        const auto* terminal = dynamic_cast<const TCTerminalData*>(GetPar(t));
        if (terminal == nullptr || terminal->Number != i + 1) continue;
        const std::int64_t connected = terminal->GetConnectedPortID();
        // Device number 0 means that the terminal leads to no device, which ends the search. An ID
        // of -1 lands here too, since -1 / 1000 is 0.
        if (GetDeviceCount() <= 0 || (connected / 1000) % 1000 == 0) return nullptr;
        if (TCPortData* port = DevicePortOfTerminal(connected)) return port;
    }
    return nullptr;
}

TCPortData* TCCircuitData::DevicePortOfTerminal(std::int64_t connected) const
{
    // The ID holds the port in its last three digits, the device in the next three and the
    // connector flag in the seventh. 1002003 is port 3 of connector device 2.
    const std::int64_t deviceNumber = (connected / 1000) % 1000;
    const std::int64_t connectorDigit = (connected / 1000000) % 10;
    const std::int64_t portNumber = connected % 1000;
    for (int d = 0; d < GetDeviceCount(); ++d) {
        const TCDeviceData* device = GetDevice(d);
        if (device == nullptr || device->Number != deviceNumber || device->ConnectorFlag != connectorDigit) continue;
        if (portNumber == 0 || portNumber > device->GetParsCount()) return nullptr;
        // Ports are matched by the last three digits of their own ID, not by position, so their
        // order in the list does not matter.
        for (int number = 1; number <= device->GetParsCount(); ++number) {
            TCPortData* port = device->GetPort(number - 1);
            if (port != nullptr && port->GetPortID() % 1000 == portNumber) return port;
        }
    }
    return nullptr;
}
