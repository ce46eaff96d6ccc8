#pragma once
// Mesh settings of a device: the sections of mesh lines along X, Y and Z.

#include <cstdint>

#include "datamodel/CBaseData.h"
#include "datamodel/OwnedList.h"

// One section of mesh lines along one axis.
class TCMeshParam : public TCBaseData {
public:
    TCMeshParam();
    // Copies the section record (handle, mesh-settings record, section index);
    // false and unchanged without a record. The point count is truncated
    // toward zero.
    bool ReadFromXml(int handle, const void* meshSettings, int index) override;

    std::int32_t Points = 0;    // lines of the section, both ends included
    std::int32_t MeshType = 0;  // TEMeshType
    double Length = 0;          // micrometres
    double Start = 0;           // micrometres
    double Ratio = 0;           // growth ratio of the line spacing
};

class TCMeshData : public TCBaseData {
public:
    TCMeshData();
    // Clears the X, Y and Z section lists in that order.
    ~TCMeshData() override;

    // Reads the sections of the solver settings (the index is not used).
    // Layout device (DeviceKind 2): vertical mesh -> Y, horizontal -> Z,
    // third -> X. Otherwise vertical -> X, horizontal -> Y, no third mesh.
    // After the first failed section the later ones are still listed but
    // not read; false then.
    bool ReadFromXml(int handle, const void* settings, int index) override;

    // Section i of an axis; none unless the axis's count is above 0, its list
    // holds exactly that many sections and 0 <= i < count.
    TCMeshParam* GetXSection(int i) const;
    TCMeshParam* GetYSection(int i) const;
    TCMeshParam* GetZSection(int i) const;
    // Sections listed on an axis, 0 when its count is 0 or it has no list.
    int GetXSectionCount() const;
    int GetYSectionCount() const;
    int GetZSectionCount() const;

    static void ClearList(TCOwnedList<TCMeshParam>* list);

    // Distinct mesh lines per axis (sections share their end lines).
    std::int32_t XPointTotal = 0;
    std::int32_t YPointTotal = 0;
    std::int32_t ZPointTotal = 0;
    std::int32_t XSectionCount = 0;
    std::int32_t YSectionCount = 0;
    std::int32_t ZSectionCount = 0;
    std::uint8_t DeviceKind = 0;  // 2 layout device, 1 waveguide cross-section
    TOwnedList<TCMeshParam> XSections;
    TOwnedList<TCMeshParam> YSections;
    TOwnedList<TCMeshParam> ZSections;
};
