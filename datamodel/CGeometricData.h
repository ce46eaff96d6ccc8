#pragma once
// Design items with a box domain: a start and a size along X, Y and Z, each
// with the expression text it was evaluated from. The plain domain, a
// device's computation window and a reflective region; ports build on it
// (CPortData.h).

#include <span>
#include <string>

#include "datamodel/CBaseData.h"
#include "datamodel/OwnedList.h"
#include "designdata/radORParser.h"
#include "designdata/radORStructure.h"

class TCGeometricData : public TCBaseData {
public:
    explicit TCGeometricData(std::uint8_t typeCode = dtGeometricData);

    // Reads the owner's domain (DE_ReadDomain(handle, owner, 0)); false
    // without an owner or a domain, the values then stay. The index is not used.
    bool ReadFromXml(int handle, const void* owner, int index) override;

    double GetXSize() const { return XSize; }
    double GetYSize() const { return YSize; }
    double GetZSize() const { return ZSize; }

    // Links to the port shape, its variable records and the device's scan
    // bindings, set by the device after its top view is read. Not owned.
    void Link(TSShape* shape, const TCOwnedList<TSVariable>* variables, const TCOwnedList<TSParserVarParam>* scan);

    double XStart = 0;
    double XSize = 0;
    double YStart = 0;
    double YSize = 0;
    double ZStart = 0;
    double ZSize = 0;
    std::string XStartText = "0.0";
    std::string XSizeText = "0.0";
    std::string YStartText = "0.0";
    std::string YSizeText = "0.0";
    std::string ZStartText = "0.0";
    std::string ZSizeText = "0.0";
    TSShape* ShapeLink = nullptr;
    const TCOwnedList<TSVariable>* VariableLink = nullptr;
    const TCOwnedList<TSParserVarParam>* ScanLink = nullptr;

protected:
    bool ReadDomain(int handle, const void* owner);
};

// A device's computation window.
class TCOverSizeData : public TCGeometricData {
public:
    TCOverSizeData();
    // Reads the device's domain; true whatever that reading gives.
    bool ReadFromXml(int handle, const void* device, int index) override;
};

// One reflective region of a hybrid BPM+FDTD device.
class TCReflectiveRegionData : public TCGeometricData {
public:
    TCReflectiveRegionData();
    // Reads region `index` of the device and its domain. A missing region
    // record leaves the region empty and answers true; false without a device.
    bool ReadFromXml(int handle, const void* device, int index) override;
};

// The routines of a port bind variables through these spans.
std::span<const TSVariable* const> VariableSpan(const TCOwnedList<TSVariable>* list);
std::span<const PSParserVarParam> ScanSpan(const TCOwnedList<TSParserVarParam>* list);
