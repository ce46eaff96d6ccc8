/*
 * Fills a layout view from a device record and places mesh lines along its axes. ReadFromXml
 * empties the lists and appends channels, then material domains, then ports, so one position names
 * a shape in ShapeList, its variables in ShapeVarsList and, ahead of the ports, its model in
 * IndexModelList. The index code caches slices of these shapes, which is why FreeShapeList drops
 * the slices before it frees the shapes. The free functions do the copying, freeing and line
 * placement, and keep no state of their own.
 */
#include "datamodel/CTopViewData.h"

#include <cmath>
#include <string>
#include <vector>

#include "datamodel/CVarData.h"
#include "designdata/MeshSupport.h"
#include "designdata/radORShapes.h"
#include "designdata/vyrDEDLLInterface.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"

TOwned<TSShape> CopyShape(const TSShape& shape)
{
    // The plain copy also takes over the source's evaluated state and outline; both are dropped so
    // that the copy shares neither with the data engine's shape.
    TOwned<TSShape> copy = MakeOwned<TSShape>(shape);
    copy->Evaluated = nullptr;
    copy->Outline.clear();
    return copy;
}

TOwned<TCOwnedList<TSVariable>> CopyOwnAndAncestorsVariables(int handle, const void* owner)
{
    TOwned<TCOwnedList<TSVariable>> copies = MakeOwnedList<TSVariable>();
    std::vector<const TSVariable*> visible;
    // A failed read gives an empty list, not null, so the caller can still add one entry per
    // shape.
    if (DE_ReadOwnAndAncestorsVariables(handle, owner, &visible) < 0) return copies;
    for (const TSVariable* variable : visible)
        if (variable != nullptr) copies->Add(MakeOwned<TSVariable>(*variable));
    return copies;
}

void FreeShapes(TCOwnedList<TSShape>& shapes)
{
    // The clean-up needs the shapes, so it has to run before Clear removes them.
    for (TSShape* shape : shapes)
        if (shape != nullptr) CleanUpShapeStructure(shape);
    shapes.Clear();
}

void PlaceSectionLines(const TCOwnedList<TCMeshParam>* sections, int sectionCount, int total, double offset,
                       TCDvector& lines)
{
    // On a mismatch the caller's lines stay as they were.
    if (total < 2 || sections == nullptr || sections->Count() != sectionCount) return;
    int index = 1;
    TDoubleArray coordinates;
    for (const TCMeshParam* section : *sections) {
        const int n = section->Points;
        coordinates.clear();
        // A stored type outside the enumeration's range becomes mdLast before the cast.
        const TEMeshType type = (section->MeshType >= mdUniform && section->MeshType < mdLast)
                                    ? static_cast<TEMeshType>(section->MeshType)
                                    : mdLast;
        MeshDistribution(section->Start, section->Length, section->Ratio, n, type, coordinates);
        index -= 1;  // the first line of a section is the last of the one before
        for (std::size_t j = 0; j < coordinates.size(); ++j)
            lines.Set(index + static_cast<int>(j), coordinates[j] + offset);
        index += n > 0 ? n : 0;
    }
}

double ScannedWindowSize(const TCOwnedList<TSParserVarParam>* scan, const TCOwnedList<TSVariable>* firstShapeVariables,
                         const std::string& sizeText)
{
    // The parser is local, so these bindings do not reach any parser of the view.
    TCOwnedParser parser;
    UpdateParserScanParams(parser.Record(), ScanSpan(scan), true);
    UpdateParser(parser.Record(), VariableSpan(firstShapeVariables), false);
    return static_cast<double>(EvaluateExpression(parser.Record(), sizeText));
}

TOwned<TCDvector> UniformLines(const char* axis, double start, double length, double n)
{
    // The cap keeps a mistyped scan expression from exhausting memory.
    constexpr double kMaxUniformLines = 1.0e7;
    // The count is tested as a double because converting an infinite or too large value to int is
    // undefined. A NaN size or count also ends here.
    if (!(std::isfinite(length) && length > 0 && std::isfinite(n) && n >= 2 && n <= kMaxUniformLines)) {
        plat::ShowMessage(
            plat::Format("The computation window's %s size (%g) cannot hold %g mesh lines", axis, length, n));
        return nullptr;
    }
    const int count = static_cast<int>(n);
    TDoubleArray coordinates;
    MeshDistribution(start, length, 1.0, count, mdUniform, coordinates);
    TOwned<TCDvector> lines = MakeOwned<TCDvector>(count);
    // Bounded by both sizes, in case the distribution gives fewer coordinates than asked.
    for (int i = 0; i < count && i < static_cast<int>(coordinates.size()); ++i) lines->Set(i, coordinates[i]);
    return lines;
}

TCTopViewData::TCTopViewData()
    : TCBaseStructure(stTopView),
      ShapeList(MakeOwnedList<TSShape>()),
      IndexModelList(MakeOwnedList<TSRIModel>()),
      ShapeVarsList(MakeOwnedList<TCOwnedList<TSVariable>>())
{
}

TCTopViewData::~TCTopViewData()
{
    // Has to come first: it needs ShapeList to clean up each shape, and the slices must go before
    // the shapes they refer to.
    FreeShapeList();
    ShapeList.reset();
    EquivalentIndexModel.reset();
    IndexModelList.reset();
    ShapeVarsList.reset();
}

void TCTopViewData::FreeShapeList()
{
    // The slices refer to the shapes: they are prepared again for new ones.
    Slices.clear();
    ShapeIndexCache.clear();
    // Makes the next index query rebuild the cache and the slices.
    IndexCacheStale = 1;
    if (ShapeList) FreeShapes(*ShapeList);
}

bool TCTopViewData::ReadFromXml(int handle, const void* deviceRecord, int)
{
    const auto* device = static_cast<const TSDeviceConnector*>(deviceRecord);
    if (device == nullptr) return false;
    // Runs before ClearOrMake so that the old shapes go through the shape library's clean-up and
    // are not just dropped.
    FreeShapeList();
    ClearOrMake(ShapeList);
    ClearOrMake(IndexModelList);
    ClearOrMake(ShapeVarsList);

    if (const TSRIModel* model = DE_ReadRIModel(handle, device)) {
        EquivalentIndexModel = MakeOwned<TSRIModel>(*model);
    } else {
        plat::ShowMessage("Can not get the RefItem data");
    }

    // The channel shapes, then the material-domain shapes, then the port
    // shapes; each part is read only when the one before it was.
    bool ok = ReadChannelShapes(handle, device);
    if (!ok) plat::ShowMessage("Can not get the Channel data");
    if (ok) ok = ReadMaterialShapes(handle, device);
    if (!ok) plat::ShowMessage("Can not get the Material data");
    if (ok) ok = ReadPortShapes(handle, device);
    if (!ok) plat::ShowMessage("Can not get the Shape data");
    // Read even when a shape part failed; a failure here can turn the result false, but success
    // cannot turn it true again.
    if (!ReadVariables(handle, device)) ok = false;
    return ok;
}

bool TCTopViewData::ReadPortShapes(int handle, const TSDeviceConnector* device)
{
    // Arrayed-waveguide gratings set their ports up in the engine.
    if (device->ComponentType >= 1028001 && device->ComponentType <= 1029000) return true;
    // Outside the range above, a device without ports counts as a failed read.
    if (device->PortCount <= 0) return false;
    for (int i = 0; i < device->PortCount; ++i) {
        const TSPort* port = DE_ReadPort(handle, device, i);
        if (port == nullptr) return false;
        const TSDomain* domain = DE_ReadDomain(handle, port, 0);
        // A port is represented by the first shape of its first domain; without either the read
        // stops, and the ports added so far stay in the lists.
        const TSShape* shape = domain ? DE_ReadTopShape(handle, domain, 0) : nullptr;
        if (shape == nullptr) return false;
        TOwned<TSShape> copy = CopyShape(*shape);
        long long number = 0;
        // A port number that is not an integer text is stored as -1.
        copy->PortNumber = plat::TryTextToInt(port->PortNumber, number) ? static_cast<std::int32_t>(number) : -1;
        // Variables and shape are added in pairs to keep both lists aligned. No index model is
        // added for a port, so RefreshIndexCache falls back to the last one.
        ShapeVarsList->Add(CopyOwnAndAncestorsVariables(handle, shape));
        ShapeList->Add(std::move(copy));
    }
    return true;
}

bool TCTopViewData::ReadVariables(int handle, const TSDeviceConnector* device)
{
    bool ok = true;
    for (int i = 0; i < device->VariableCount; ++i) {
        const TSVariable* variable = DE_ReadVariableListItemByIndex(handle, device, i);
        if (variable == nullptr) {
            plat::ShowMessage("Can not get the Variable data");
            ok = false;
            // The remaining variables are still read, so one bad entry costs only itself.
            continue;
        }
        TOwned<TCVarData> item = MakeOwned<TCVarData>();
        item->SetName(variable->Name);
        item->SetValue(variable->Value);
        item->Flag = variable->Flag;
        item->SetValueText(variable->Expression);
        item->ExpressionText = variable->Expression;
        // The view takes over the item; GetVarValue later finds it in ParsList by name.
        AddPar(std::move(item));
    }
    return ok;
}

void TCTopViewData::MakeXCoordinates(const TCMeshData& mesh, const TCOverSizeData& window, TCDvector& lines)
{
    PlaceSectionLines(mesh.XSections.get(), mesh.XSectionCount, mesh.XPointTotal, window.XStart, lines);
}

void TCTopViewData::MakeYCoordinates(const TCMeshData& mesh, const TCOverSizeData& window, TCDvector& lines)
{
    PlaceSectionLines(mesh.YSections.get(), mesh.YSectionCount, mesh.YPointTotal, window.YStart, lines);
}

void TCTopViewData::MakeZCoordinates(const TCMeshData& mesh, const TCOverSizeData& window, TCDvector& lines)
{
    PlaceSectionLines(mesh.ZSections.get(), mesh.ZSectionCount, mesh.ZPointTotal, window.ZStart, lines);
}

// Only the pointer is kept, so the list must outlive its use by the view.
void TCTopViewData::SetScanVarList(const TCOwnedList<TSParserVarParam>* list) { ScanVarList = list; }

// Without a list the count is -1, which fails both the "order > count" and the "count > 0" tests
// of the callers.
int TCTopViewData::GetShapeCount() const { return ShapeList ? ShapeList->Count() : -1; }

TSShape* TCTopViewData::GetShape(int i) const { return ShapeList ? ShapeList->Get(i) : nullptr; }

const TCOwnedList<TSVariable>* TCTopViewData::GetShapeVariables(int i) const
{
    return ShapeVarsList ? ShapeVarsList->Get(i) : nullptr;
}

TCReflectiveRegionData* TCTopViewData::GetReflectiveRegion(int i) const
{
    // Null also when variable i exists but is of another type.
    return dynamic_cast<TCReflectiveRegionData*>(GetVar(i));
}
