#pragma once
// The cross-section view of a waveguide device: the shapes of its material
// domains and channels with their index models and variable records, the
// device's own (equivalent) index model, the view's variables and the
// device's window, and the mesh lines of the cross-section. X is the
// vertical axis (vertical mesh), Y the horizontal one.
//
// This is the part of the view that reading a device relies on; the index
// matrices and uniform-line operations of the view extend this class.

#include <cstdint>

#include "datamodel/CBaseStructure.h"
#include "datamodel/CGeometricData.h"
#include "datamodel/CMeshData.h"
#include "designdata/radORParser.h"
#include "designdata/radORStructure.h"
#include "host/CMatrix.h"

class TCCrossSectionData : public TCBaseStructure {
public:
    TCCrossSectionData();
    ~TCCrossSectionData() override;

    // Reads the view of the device record. False without the device's index
    // model (nothing else is read then) or when a variable record is missing.
    bool ReadFromXml(int handle, const void* device, int index) override;

    // The scan bindings of the device (not owned).
    virtual void SetScanVarList(const TCOwnedList<TSParserVarParam>* list);
    // Lines of an axis section by section, in the sections' own coordinates
    // (the window is not used), into the caller's vector made with the
    // mesh's point total of the axis.
    virtual void MakeXCoordinates(const TCMeshData& mesh, const TCOverSizeData& window, TCDvector& lines);
    virtual void MakeYCoordinates(const TCMeshData& mesh, const TCOverSizeData& window, TCDvector& lines);

    void FreeShapeList();

    double XSize = 0;
    double YSize = 0;
    double XStart = 0;
    double YStart = 0;
    std::int32_t MeshXCount = 0;
    std::int32_t MeshYCount = 0;
    TOwned<TCDvector> MeshXLines;
    TOwned<TCDvector> MeshYLines;
    std::int32_t CrossSectionCode = 0;
    TOwned<TCDmatrix> MeshMatrix;
    TOwned<TSRIModel> EquivalentIndexModel;
    TOwnedList<TSShape> ShapeList;                      // material domains, then channels
    TOwnedList<TSRIModel> IndexModelList;               // one per shape
    TOwnedList<TCOwnedList<TSVariable>> ShapeVarsList;  // one per shape
    const TCOwnedList<TSParserVarParam>* ScanVarList = nullptr;
    double ChannelBottom = 0;
    double ChannelTop = 0;

protected:
    void ReadIndexModelVariables(int handle, const TSDeviceConnector* device);
    bool ReadDesignVariables(int handle, const TSDeviceConnector* device);
};
