/*
 * Fills box-shaped design items from the design library's records. ReadDomain does the copying for
 * all three classes, numbers and expression texts together, and writes nothing until it has a
 * record. The classes differ in the owner they hand it: a region first looks up its own record and
 * passes that on, the others pass what they were given. The two span functions at the end give
 * read-only views of linked lists, empty for a null list.
 */
#include "datamodel/CGeometricData.h"

#include "designdata/vyrDEDLLInterface.h"

TCGeometricData::TCGeometricData(std::uint8_t typeCode) : TCBaseData(typeCode) {}

bool TCGeometricData::ReadFromXml(int handle, const void* owner, int) { return ReadDomain(handle, owner); }

bool TCGeometricData::ReadDomain(int handle, const void* owner)
{
    if (owner == nullptr) return false;
    const TSDomain* domain = DE_ReadDomain(handle, owner, 0);
    if (domain == nullptr) return false;
    XStart = domain->StartX;
    YStart = domain->StartY;
    ZStart = domain->StartZ;
    XSize = domain->SizeX;
    YSize = domain->SizeY;
    ZSize = domain->SizeZ;
    XStartText = domain->StartXExpr;
    YStartText = domain->StartYExpr;
    ZStartText = domain->StartZExpr;
    XSizeText = domain->SizeXExpr;
    YSizeText = domain->SizeYExpr;
    ZSizeText = domain->SizeZExpr;
    return true;
}

void TCGeometricData::Link(TSShape* shape, const TCOwnedList<TSVariable>* variables,
                           const TCOwnedList<TSParserVarParam>* scan)
{
    ShapeLink = shape;
    VariableLink = variables;
    ScanLink = scan;
}

TCOverSizeData::TCOverSizeData() : TCGeometricData(dtOverSize) {}

bool TCOverSizeData::ReadFromXml(int handle, const void* device, int)
{
    ReadDomain(handle, device);
    return true;
}

TCReflectiveRegionData::TCReflectiveRegionData() : TCGeometricData(dtGeometricData) {}

bool TCReflectiveRegionData::ReadFromXml(int handle, const void* device, int index)
{
    if (device == nullptr) return false;
    const TSReflectRegion* region = DE_ReadReflectRegion(handle, device, index);
    if (region == nullptr) return true;
    return ReadDomain(handle, region);
}

std::span<const TSVariable* const> VariableSpan(const TCOwnedList<TSVariable>* list)
{
    if (list == nullptr) return {};
    const std::vector<TSVariable*>& items = list->Items();
    // The cast only adds const to the pointers and to what they point at. The span looks into the
    // list's own storage, so it must not be used after the list has grown or gone.
    return {const_cast<const TSVariable* const*>(items.data()), items.size()};
}

std::span<const PSParserVarParam> ScanSpan(const TCOwnedList<TSParserVarParam>* list)
{
    if (list == nullptr) return {};
    return {list->Items().data(), list->Items().size()};
}
