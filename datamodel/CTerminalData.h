#pragma once
// An external terminal of a circuit with the ports wired to it.

#include <cstdint>
#include <string>

#include "datamodel/CPortData.h"

class TCTerminalData : public TCBaseData {
public:
    TCTerminalData();
    ~TCTerminalData() override;

    // Reads terminal `index` of the circuit record and its ports; the ports
    // after the first failed one are listed but not read. False without a
    // record or when a port read failed.
    bool ReadFromXml(int handle, const void* circuit, int index) override;

    // Connected-port id of the first port that shares the terminal's owner;
    // -1 without ports or when none qualifies.
    std::int64_t GetConnectedPortID() const;
    void ClearPortsList();

    std::int32_t Number = 0;  // counted from 1 within the circuit
    std::string Text = " ";
    TOwnedList<TCPortData> Ports;
};
