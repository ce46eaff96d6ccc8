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
#include <string>
#include <vector>

#include "datamodel/CBaseStructure.h"
#include "datamodel/CGeometricData.h"
#include "datamodel/CMeshData.h"
#include "designdata/radORParser.h"
#include "designdata/radORStructure.h"
#include "runtime/CMatrix.h"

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

    // --- Shapes, uniform lines, index matrices and queries (CCrossSectionMatrix.cpp).

    // Appends the cross shapes of the device's material domains, then of its
    // channels, with their index models and variable lists, to the three
    // parallel lists. False when a domain or channel could not be read.
    bool ReadShapeLists(int handle, const TSDeviceConnector* device);

    // Uniform lines over the window, into a new vector stored in `lines`
    // (left as it was when the mesh has fewer than two lines, or when the
    // window cannot hold them, with a message). They rewrite the mesh's point
    // total of the axis. The X lines keep their count during a scan; the Y
    // lines and the scanned X lines follow the scanned window size.
    virtual void GetXCoordinatesScan(TCMeshData& mesh, const TCOverSizeData& window, bool scanning,
                                     TOwned<TCDvector>& lines, const std::string& variableName, double ds);
    virtual void GetXCoordinates(TCMeshData& mesh, const TCOverSizeData& window, bool scanning,
                                 TOwned<TCDvector>& lines);
    virtual void GetYCoordinates(TCMeshData& mesh, const TCOverSizeData& window, bool scanning,
                                 TOwned<TCDvector>& lines);

    // The complex index on the cells of the X x Y mesh (one row per X
    // interval), painted from the shapes: the latest shape of ShapeList that
    // covers a cell centre gives its index, the equivalent index model the
    // rest. None for missing or empty lines or lists, or when an index model
    // cannot be evaluated (after its message). The flag tables say, per
    // shape, whether its left (bottom) is measured from the first Y (X) line;
    // the plain call sets them (growing a table shorter than the shape list),
    // the scanned call reads them.
    TOwned<TCDCmatrix> GetMeshValueMatrix(const TCDvector* xLines, const TCDvector* yLines, bool scanning,
                                          const TCOwnedList<TSParserVarParam>* scanList,
                                          std::vector<std::int32_t>& bottomFlags, std::vector<std::int32_t>& leftFlags);
    TOwned<TCDCmatrix> GetMeshValueMatrixT(const std::string& quantity, const std::string& variableName,
                                           const std::string& scanValue, int solverValue, const TCDvector* xLines,
                                           const TCDvector* yLines, bool scanning,
                                           const TCOwnedList<TSParserVarParam>* scanList,
                                           const std::vector<std::int32_t>& bottomFlags,
                                           const std::vector<std::int32_t>& leftFlags);

    // The bottoms and tops of the shapes' boxes (of a rotated shape, the box
    // before its rotation), measured from the window's bottom, as the index
    // matrix places them in a window `windowWidth` wide: the heights where
    // the vertical layers of the view can change.
    std::vector<double> ShapeVerticalEdges(double windowWidth, const TCOwnedList<TSParserVarParam>* scanList);

    // The stored real matrix looked up at the lower corner of each cell of
    // the given lines (0 where the stored mesh has no cell).
    virtual TOwned<TCDmatrix> GetMeshMatrix(const TCDvector* xLines, const TCDvector* yLines) const;
    virtual void Placeholder(std::uint8_t flag, int first, int second);
    // Cell of the stored mesh whose upper lines are the first at or above the
    // point; -1 for both when either axis has none.
    virtual void FindMeshCell(int& row, int& column, double x, double y) const;

    // Value of the view's variable of that name with the first shape's
    // variables and the scan values; 0 when there is none.
    // Shape i's width and height texts evaluated with the current variable
    // bindings; false without shape i.
    bool GetShapeSize(int i, double& width, double& height) const;
    // The lateral width of the guide's core: the widest shape that covers the
    // lateral middle of a window `windowWidth` wide (where the core column is
    // taken) without reaching both of its sides; 0 when no shape does (a slab,
    // or a core of shapes that span the window).
    double GetGuideWidth(double windowWidth) const;
    long double GetVarValue(const std::string& name) const;
    // The shape's additional parameter `number`, evaluated with the parser;
    // 0 for none.
    long double GetAdditionalParamsValue(const TSShape* shape, TSXYZParser& parser, int number) const;
    // The design variable "DS" of the last shape when the window starts below
    // 0; 0 otherwise.
    long double dRetrivalDSValue(const TCOwnedList<TSParserVarParam>* scanList, const TCOverSizeData& window) const;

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
    enum class TEUniformAxis { X, Y, XScan };
    void MakeUniformLines(TCMeshData& mesh, const TCOverSizeData& window, bool scanning, TOwned<TCDvector>& lines,
                          TEUniformAxis axis, double ds);
    TOwned<TCDCmatrix> PaintIndexMatrix(const TCDvector* xLines, const TCDvector* yLines,
                                        const TCOwnedList<TSParserVarParam>* scanList,
                                        std::vector<std::int32_t>& bottomFlags, std::vector<std::int32_t>& leftFlags,
                                        bool place);

    void ReadIndexModelVariables(int handle, const TSDeviceConnector* device);
    bool ReadDesignVariables(int handle, const TSDeviceConnector* device);
};

namespace TCEMUtil {

// A new, empty cross-section view (tracked; the caller owns it). The
// argument selects nothing: every device kind gets the same view.
TOwned<TCCrossSectionData> CrossMaker(int kind = 0);

}  // namespace TCEMUtil
