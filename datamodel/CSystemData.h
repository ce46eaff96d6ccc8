#pragma once
// The system of a project: holds the circuits.

#include "datamodel/CBaseStructure.h"

class TCSystemData : public TCBaseStructure {
public:
    TCSystemData();
    // Reads system `index` of the project record and its circuits; without a
    // system record, one circuit read from the project record itself.
    bool ReadFromXml(int handle, const void* parent, int index) override;
};
