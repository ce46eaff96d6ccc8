#pragma once
// The layout (top) view of a layout device: its layout shapes with their
// index models and variable records, the device's variables and reflective
// regions, and the mesh lines of the layout.
//
// This is the part of the view that reading a device relies on: the window
// and port counts the device hands over, the shape lists (port shapes last,
// linked to the ports by the device), the mesh-line operations and the scan
// bindings. The index and angle operations of the view extend this class.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "datamodel/CBaseStructure.h"
#include "datamodel/CGeometricData.h"
#include "datamodel/CMeshData.h"
#include "datamodel/ShapeSlicing.h"
#include "designdata/radORParser.h"
#include "designdata/radORStructure.h"
#include "runtime/CMatrix.h"

class TCTopViewData : public TCBaseStructure {
public:
    TCTopViewData();
    ~TCTopViewData() override;

    // Reads the view of the device record: its equivalent index model, the
    // layout shapes with their index models and variable records, and the
    // device's variables. False when a part is missing (with its message).
    bool ReadFromXml(int handle, const void* device, int index) override;

    // Mesh lines of an axis into the caller's vector (created with the mesh's
    // point total of that axis): the sections' distributions one after the
    // other, shared end lines once, shifted by the window's start on the axis.
    virtual void MakeXCoordinates(const TCMeshData& mesh, const TCOverSizeData& window, TCDvector& lines);
    virtual void MakeYCoordinates(const TCMeshData& mesh, const TCOverSizeData& window, TCDvector& lines);
    virtual void MakeZCoordinates(const TCMeshData& mesh, const TCOverSizeData& window, TCDvector& lines);
    // The device's scan bindings (not owned).
    virtual void SetScanVarList(const TCOwnedList<TSParserVarParam>* list);

    // Removes and frees every shape copy, the last first.
    void FreeShapeList();
    int GetShapeCount() const;
    TSShape* GetShape(int i) const;
    const TCOwnedList<TSVariable>* GetShapeVariables(int i) const;
    TCReflectiveRegionData* GetReflectiveRegion(int i) const;

    std::int32_t Polarization = 0;  // TEPolarization of the index evaluations
    std::uint8_t SpareByte = 0;
    std::int32_t ComponentCode = 0;
    double ZSize = 0;
    double YSize = 0;
    double ZStart = 0;
    double YStart = 0;
    std::int32_t InputPortCount = 0;   // ports with side 2 or less
    std::int32_t OutputPortCount = 0;  // ports with side above 2
    double SubstrateIndex = 0;
    TOwned<TSRIModel> EquivalentIndexModel;
    TOwnedList<TSShape> ShapeList;                      // channels, material domains, then ports
    TOwnedList<TSRIModel> IndexModelList;               // one per non-port shape
    TOwnedList<TCOwnedList<TSVariable>> ShapeVarsList;  // one per shape
    const TCOwnedList<TSParserVarParam>* ScanVarList = nullptr;
    std::uint8_t IndexCacheStale = 1;

    // --- Uniform lines, index along lines and queries (CTopViewIndex.cpp).

    // Uniform lines over the window into a new vector stored in `lines`,
    // replacing the mesh's point total of the axis; during a scan the window
    // size follows the scanned variables (X: the line count scales, truncated;
    // Y and Z: the cell count scales, rounded with a half going down). With
    // too few lines, or a window that cannot hold them (with a message),
    // `lines` is set to none.
    virtual void GetXCoordinates(TCMeshData& mesh, const TCOverSizeData& window, bool scanning,
                                 TOwned<TCDvector>& lines);
    virtual void GetYCoordinates(TCMeshData& mesh, const TCOverSizeData& window, bool scanning,
                                 TOwned<TCDvector>& lines);
    virtual void GetZCoordinates(TCMeshData& mesh, const TCOverSizeData& window, bool scanning,
                                 TOwned<TCDvector>& lines);
    // The complex index on the transverse cells of A (rows) at the middle of
    // each propagation step of B (columns), B measured from its first line.
    virtual TOwned<TCDCmatrix> GetMeshMatrix(const TCDvector* transverse, const TCDvector* propagation,
                                             const TCOwnedList<TSParserVarParam>* parameters);
    virtual int Placeholder();

    // The complex index of every transverse cell of A (measured from A's
    // first line) on the line at propagation position pos: the latest shape
    // of ShapeList covering a cell midpoint gives its cached index, the
    // substrate index the rest. The per-shape indices, and the shapes'
    // outlines, are refreshed when IndexCacheStale is 1. False without lines
    // or without an output vector.
    bool GetIndex2dByLine(const TCDvector* transverse, const TCOwnedList<TSParserVarParam>* parameters,
                          TComplexVector* out, bool acrossPropagation, double pos);
    // The transverse cells (of A, as above) whose midpoints the shapes of
    // one layer cover on the line at pos: 1 covered, 0 not. Devices with
    // several waveguides give each waveguide the channels of its own layer.
    // False without lines or when an index of the cache failed.
    bool GetLayerCellsByLine(const TCDvector* transverse, const TCOwnedList<TSParserVarParam>* parameters, int layer,
                             bool acrossPropagation, double pos, std::vector<char>& covered);

    // 3D slices at propagation position pos. The etch tables describe the
    // waveguide's walls and etch steps (kind, step count, wall mode, vertical
    // search range, top line, centring in EtchInfo; depths, heights, angles
    // and step widths in EtchGeometry); entries beyond a table read as 0.
    // Column codes per transverse cell: 0 cladding, 1000 core, 1 .. 999 the
    // vertical line where a wall or step cuts the column, -trunc(1000 n) a
    // fixed index n. addOn is raised when a shape has a positive thickness.
    bool GetIndex3dByLine(std::uint8_t& addOn, int layer, TCIvector* codes, bool acrossPropagation,
                          const TCOwnedList<TSParserVarParam>* parameters, std::span<const std::int32_t> etchInfo,
                          std::span<const double> etchGeometry, const TCDvector* xLines, const TCDvector* yLines,
                          double pos);
    // The squared index of every add-on shape (positive thickness) of the
    // layer, on the vertical x transverse cells it covers; later shapes
    // overwrite earlier ones. Always true.
    bool GetIndex3DAddOnShape(int layer, TCDCmatrix& out, const TCOwnedList<TSParserVarParam>* parameters,
                              const TCDvector* yLines, const TCDvector* xLines, std::span<const std::int32_t> etchInfo,
                              std::span<const double> etchGeometry, double pos);

    // Shape i's evaluated left, bottom, width and height (the texts with the
    // current variable bindings) and its bounding box; false without shape i.
    struct TSShapeExtent {
        double Left = 0, Bottom = 0, Width = 0, Height = 0;
        TSShapeOverallSize Box;
    };
    bool GetShapeExtent(int i, TSShapeExtent& extent) const;
    // Every non-port shape's index at the current variable values (the index
    // cache, refreshed here; IndexCacheStale is raised again so that the
    // engine's own first use refreshes as before). Empty without shapes;
    // an index that cannot be evaluated reads NaN.
    std::vector<TComplex> EvaluateShapeIndices(const TCOwnedList<TSParserVarParam>* parameters);

    double GetPortAngle(int side, int order);
    long double GetVarValue(const std::string& name, double x) const;
    // Real index of the last index-model shape, sampled at its centre.
    double GetWGRefrectiveIndex();
    double GetSubRefrectiveIndex();
    TComplex GetCompRefIndexByOredr(int order, const TCOwnedList<TSParserVarParam>* parameters);
    double GetRealRefIndexByOredr(int order, const TCOwnedList<TSParserVarParam>* parameters);
    bool GetLayerXStartThick(double& start, double& thickness, TSXYZParser& parser) const;

    std::vector<TComplex> ShapeIndexCache;  // one index per shape, see IndexCacheStale
    std::uint8_t IndexCacheFailed = 0;      // an index of the cache could not be evaluated

protected:
    bool ReadChannelShapes(int handle, const TSDeviceConnector* device);
    bool ReadMaterialShapes(int handle, const TSDeviceConnector* device);
    bool ReadPortShapes(int handle, const TSDeviceConnector* device);
    bool ReadVariables(int handle, const TSDeviceConnector* device);
    void MakeUniformLines(TCMeshData& mesh, const TCOverSizeData& window, bool scanning, TOwned<TCDvector>& lines,
                          int axis);
    void RefreshIndexCache(const TCOwnedList<TSParserVarParam>* parameters);
    // Binds the parser for shape j of a 3D slice (the line's coordinate set
    // to pos) and reads the shape's layer start and thickness.
    void BindLayerParser(int j, TSXYZParser& parser, bool acrossPropagation, double pos, double& start,
                         double& thickness) const;
    bool SliceListsUsable() const;
    // Fills values (n cells, still holding the marker) on the line at pos.
    void SliceLine(const TCCellAxis& cells, bool acrossPropagation, double pos, TComplex* values) const;
    bool SlicesThreadSafe() const;

    // Per shape: its parser, box and slicer, prepared with the index cache.
    struct TSShapeSlice {
        std::unique_ptr<TCOwnedParser> Parser;
        TSShapeOverallSize Box;
        TCShapeSlicer Slicer;
    };
    std::vector<TSShapeSlice> Slices;
};

// Helpers shared by the views.
// An own copy of a data-engine shape, without the shape library's state.
TOwned<TSShape> CopyShape(const TSShape& shape);
// Own copies of the variables the data engine gives for the owner and its ancestors.
TOwned<TCOwnedList<TSVariable>> CopyOwnAndAncestorsVariables(int handle, const void* owner);
// Frees the shapes of the list (with the state the shape library keeps on
// each), leaving the list empty.
void FreeShapes(TCOwnedList<TSShape>& shapes);
// The section lines of one axis, shifted by offset, into lines.
void PlaceSectionLines(const TCOwnedList<TCMeshParam>* sections, int sectionCount, int total, double offset,
                       TCDvector& lines);
// The size an axis's window text gives with the scan values and the
// variables of the view's first shape.
double ScannedWindowSize(const TCOwnedList<TSParserVarParam>* scan, const TCOwnedList<TSVariable>* firstShapeVariables,
                         const std::string& sizeText);
// n uniform lines from start over length; none, after a message naming the
// axis, when the window cannot hold them (a size that is not positive, or
// fewer than 2 or more than 1e7 lines).
TOwned<TCDvector> UniformLines(const char* axis, double start, double length, double n);
