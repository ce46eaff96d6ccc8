/*
 * Reads the cross-section of a device record and places its mesh lines. Old shapes are dropped
 * first; then the device's index model is copied, and without one the read stops there. Shapes
 * come next, followed by two groups of variables in ParsList: one per index model found, then the
 * design variables. The mesh line methods depend only on the mesh data passed in.
 */
#include "datamodel/CCrossSectionData.h"

#include <string>

#include "datamodel/CTopViewData.h"
#include "datamodel/CVarData.h"
#include "designdata/vyrDEDLLInterface.h"

TCCrossSectionData::TCCrossSectionData()
    : TCBaseStructure(stCrossSection),
      ShapeList(MakeOwnedList<TSShape>()),
      IndexModelList(MakeOwnedList<TSRIModel>()),
      ShapeVarsList(MakeOwnedList<TCOwnedList<TSVariable>>())
{
}

TOwned<TCCrossSectionData> TCEMUtil::CrossMaker(int) { return MakeOwned<TCCrossSectionData>(); }

TCCrossSectionData::~TCCrossSectionData()
{
    MeshMatrix.reset();
    MeshXLines.reset();
    MeshYLines.reset();
    // Has to run while ShapeList still exists, because FreeShapes works through that list.
    FreeShapeList();
    ShapeList.reset();
    IndexModelList.reset();
    ShapeVarsList.reset();
    EquivalentIndexModel.reset();
}

void TCCrossSectionData::FreeShapeList()
{
    if (ShapeList) FreeShapes(*ShapeList);
}

bool TCCrossSectionData::ReadFromXml(int handle, const void* deviceRecord, int)
{
    const auto* device = static_cast<const TSDeviceConnector*>(deviceRecord);
    if (device == nullptr) return false;
    // The old shapes are released before the list is cleared, as in the destructor.
    FreeShapeList();
    ClearOrMake(ShapeList);
    ClearOrMake(IndexModelList);
    ClearOrMake(ShapeVarsList);

    const TSRIModel* model = DE_ReadRIModel(handle, device);
    if (model == nullptr) return false;
    // The node keeps its own copy of the model structure instead of pointing at the engine's
    // record.
    EquivalentIndexModel = MakeOwned<TSRIModel>(*model);

    // The shapes, models and variables of the material domains, then the
    // channels; the variables below are read even when that failed.
    bool ok = ReadShapeLists(handle, device);
    ReadIndexModelVariables(handle, device);
    if (!ReadDesignVariables(handle, device)) ok = false;
    return ok;
}

void TCCrossSectionData::ReadIndexModelVariables(int handle, const TSDeviceConnector* device)
{
    // One counter runs through both loops, channels first. With two channels and three material
    // domains that all have models, the channels get n0 and n1 and the domains n2 to n4. A missing
    // model uses up no number, so the number is not a channel or domain index.
    int k = 0;
    auto addModelVariable = [&](const TSRIModel& model) {
        TOwned<TCVarData> item = MakeOwned<TCVarData>();
        item->SetName("n" + std::to_string(k++));
        item->SetValueText(model.Texts[2]);
        item->SetSourceName(model.Texts[0]);
        AddPar(std::move(item));
    };
    for (int i = 0; i < device->ChannelCount; ++i) {
        const TSChannel* channel = DE_ReadChannel(handle, device, i);
        if (channel == nullptr) continue;
        if (const TSMaterial* material = DE_ReadMaterial(handle, channel))
            if (const TSRIModel* model = DE_ReadRIModel(handle, material)) addModelVariable(*model);
        const TSDomain* domain = DE_ReadDomain(handle, channel, 0);
        const TSShape* shape = domain ? DE_ReadCrossShape(handle, domain, 0) : nullptr;
        if (shape != nullptr) {
            // Each channel with a shape overwrites these, so the last such channel decides. A
            // bottom of 0.5 and a height of 0.2 give a top of 0.7.
            ChannelBottom = shape->Bottom;
            ChannelTop = shape->Bottom + shape->Height;
        }
    }
    // A gap anywhere in the chain from domain to material to model just skips the entry; this
    // method reports no failure.
    for (int j = 0; j < device->MaterialDomainCount; ++j) {
        const TSMaterialDomain* domain = DE_ReadMaterialDomain(handle, device, j);
        const TSMaterial* material = domain ? DE_ReadMaterial(handle, domain) : nullptr;
        const TSRIModel* model = material ? DE_ReadRIModel(handle, material) : nullptr;
        if (model != nullptr) addModelVariable(*model);
    }
}

bool TCCrossSectionData::ReadDesignVariables(int handle, const TSDeviceConnector* device)
{
    bool ok = true;
    for (int v = 0; v < device->VariableCount; ++v) {
        const TSVariable* variable = DE_ReadVariableListItemByIndex(handle, device, v);
        if (variable == nullptr) {
            // A missing variable makes the result false, but the ones after it are still read.
            ok = false;
            continue;
        }
        TOwned<TCVarData> item = MakeOwned<TCVarData>();
        item->SetName(variable->Name);
        item->SetValue(variable->Value);
        item->ExpressionText = variable->Expression;
        AddPar(std::move(item));
    }
    return ok;
}

// Only the pointer is kept, so the caller's list must live as long as this node uses it.
void TCCrossSectionData::SetScanVarList(const TCOwnedList<TSParserVarParam>* list) { ScanVarList = list; }

// The oversize data have no influence here: the lines follow from the mesh's sections, their count
// and the point total.
void TCCrossSectionData::MakeXCoordinates(const TCMeshData& mesh, const TCOverSizeData&, TCDvector& lines)
{
    PlaceSectionLines(mesh.XSections.get(), mesh.XSectionCount, mesh.XPointTotal, 0.0, lines);
}

void TCCrossSectionData::MakeYCoordinates(const TCMeshData& mesh, const TCOverSizeData&, TCDvector& lines)
{
    PlaceSectionLines(mesh.YSections.get(), mesh.YSectionCount, mesh.YPointTotal, 0.0, lines);
}
