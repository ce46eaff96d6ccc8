#pragma once
// A circuit: its devices (connector devices first), its waveguide devices,
// terminals and global variables, and the device ports wired to its
// external terminals.

#include <cstdint>

#include "datamodel/CBaseStructure.h"
#include "datamodel/CDeviceData.h"
#include "datamodel/CPortData.h"

class TCCircuitData : public TCBaseStructure {
public:
    TCCircuitData();
    ~TCCircuitData() override;

    // Reads circuit `index` of the owner (a system record, or the project
    // record when there is no system); without a circuit record, one device
    // read from the owner itself.
    bool ReadFromXml(int handle, const void* parent, int index) override;

    bool ReadCircuitInfo(int handle, const TSCircuit* record);
    bool ReadSolverSetting(int handle, const TSCircuit* record);
    bool ReadTerminalData(int handle, const TSCircuit* record);

    // DataList entry i (connector devices first); none outside. Count 0
    // without a list.
    TCDeviceData* GetDevice(int i) const;
    int GetDeviceCount() const;
    // Ports of the devices not wired to another device's port.
    int GetExternalPortCount() const;
    // The device port wired to terminal number i+1, or none.
    TCPortData* GetExternalPort(int i) const;

    std::uint8_t Polarization = 0;           // 0 X, 1 Y, 2 both
    TOwnedList<TCDeviceData> WaveguideList;  // the circuit's waveguide devices
    std::int32_t WaveguideListCode = 0;
    std::uint8_t VectorFlag = 0;
    std::int32_t SolverCode = 0;  // of the circuit's solver settings: 40001, the circuit engine
    std::int32_t DeviceCount = 0;
    std::int32_t ConnectorCount = 0;

private:
    bool ReadStandAloneDevice(int handle, const void* parent);
    TCPortData* DevicePortOfTerminal(std::int64_t connectedID) const;
};
