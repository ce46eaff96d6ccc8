/*
 * Reads the system level of the design tree and hangs its circuits below it, falling back to a
 * single circuit when the project has no system record.
 */
#include "datamodel/CSystemData.h"

#include "datamodel/CCircuitData.h"
#include "designdata/vyrDEDLLInterface.h"

TCSystemData::TCSystemData() : TCBaseStructure(stSystem) { Name.assign(1, ' '); }

bool TCSystemData::ReadFromXml(int handle, const void* parent, int index)
{
    const TSSystem* system = DE_ReadSystem(handle, parent, index);
    if (system == nullptr) {
        // A project without system records: one circuit from the project.
        TOwned<TCCircuitData> circuit = MakeOwned<TCCircuitData>();
        // The circuit gets the project record as its parent here, and Name keeps the single blank
        // set by the constructor.
        const bool ok = circuit->ReadFromXml(handle, parent, index);
        AddData(std::move(circuit));
        return ok;
    }
    Valid = 1;
    Name = system->Name;
    Folder = system->Folder;
    bool ok = true;
    for (int i = 0; i < system->CircuitCount; ++i) {
        TOwned<TCCircuitData> circuit = MakeOwned<TCCircuitData>();
        circuit->Valid = 1;
        // After a failure the remaining circuits are added unread.
        if (ok) ok = circuit->ReadFromXml(handle, system, i);
        AddData(std::move(circuit));
    }
    return ok;
}
