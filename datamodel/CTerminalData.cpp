/*
 * Reads a circuit terminal with its ports and finds the id of the port it is wired to.
 */
#include "datamodel/CTerminalData.h"

#include "designdata/vyrDEDLLInterface.h"

TCTerminalData::TCTerminalData() : TCBaseData(dtTerminal), Ports(MakeOwnedList<TCPortData>()) {}

TCTerminalData::~TCTerminalData()
{
    ClearPortsList();
    Ports.reset();
}

void TCTerminalData::ClearPortsList()
{
    if (Ports) Ports->Clear();
}

bool TCTerminalData::ReadFromXml(int handle, const void* circuit, int index)
{
    const TSTerminal* terminal = DE_ReadTerminal(handle, circuit, index);
    if (terminal == nullptr) return false;
    Text = terminal->Text;
    Number = terminal->TerminalNumber;
    if (Ports) {
        // Emptying the list first keeps a second read from appending to the ports of the first.
        ClearPortsList();
    } else {
        Ports = MakeOwnedList<TCPortData>();
    }
    bool ok = true;
    for (int i = 0; i < terminal->PortCount; ++i) {
        TOwned<TCPortData> port = MakeOwned<TCPortData>();
        if (ok) ok = port->ReadFromXml(handle, terminal, i);
        Ports->Add(std::move(port));
    }
    return ok;
}

std::int64_t TCTerminalData::GetConnectedPortID() const
{
    if (!Ports) return -1;
    // The first port whose own and connected paths share their second part decides, even if its id
    // turns out to be -1.
    for (const TCPortData* port : *Ports)
        if (port != nullptr && port->HasSameOwner()) return port->GetConnectedPortID();
    return -1;
}
