#pragma once
// One simulated device of the design tree: its record's texts and numbers,
// computation window, ports, solver settings, mesh settings, global variables
// with their scan bindings, and either the layout top view (with reflective
// regions) or the waveguide cross-section, plus the device's mesh lines.
// Engines receive the device as the only item of their Execute list and read
// its fields directly.

#include <cstdint>
#include <string>
#include <vector>

#include "datamodel/CBaseSolverPar.h"
#include "datamodel/CBaseStructure.h"
#include "datamodel/CCrossSectionData.h"
#include "datamodel/CEngParameter.h"
#include "datamodel/CGeometricData.h"
#include "datamodel/CMeshData.h"
#include "datamodel/CPortData.h"
#include "datamodel/CTopViewData.h"
#include "designdata/radORParser.h"
#include "runtime/CMatrix.h"

// Device kinds of the record.
enum TEDeviceKind : std::uint8_t { dkNone = 0, dkWaveguide = 1, dkLayout = 2 };

class TCDeviceData : public TCBaseStructure {
public:
    TCDeviceData();
    ~TCDeviceData() override;

    // Reads device `index` of the owner record (a connector device when
    // ConnectorFlag is not 0), its window and, by kind, its ports, solver
    // settings, top view and reflective regions, or its cross-section.
    bool ReadFromXml(int handle, const void* parent, int index) override;
    // The device's record and its parts, as ReadFromXml reads them (which
    // names the device in a conversion failure's text).
    bool ReadRecord(int handle, const void* parent, int index);

    // Reading steps.
    bool ReadOverSize(int handle, const TSDeviceConnector* record);
    bool ReadPortData(int handle, const TSDeviceConnector* record);
    bool ReadSolverSetting(int handle, const TSDeviceConnector* record);
    bool ReadCrossSectionSolverSetting(int handle, const TSDeviceConnector* record);
    bool ReadMeshData(int handle, const TSSolverSettings* settings);
    bool ReadGlobalVariables(int handle, const TSSolverSettings* settings);
    bool ReadTopView(int handle, const TSDeviceConnector* record);
    bool ReadReflectiveRegionData(int handle, const TSDeviceConnector* record);
    bool ReadCrossSection(int handle, const TSDeviceConnector* record);
    void CountPortSides();

    // Solver-parameter object i; none outside the list. Count -1 without a list.
    TCBaseSolverPar* GetSolverPar(int i) const;
    int GetSolverParCount() const;

    // The port numbered i+1 (its id mod 1000), wherever it sits in ParsList;
    // none when no port carries that number.
    TCPortData* GetPort(int i) const;
    TCPortData* GetPortAt(int position) const;  // ParsList position
    int GetPortCount() const;
    // The real index of the top-view shape that the port at ParsList
    // position i names by its shape order number, evaluated with the
    // device's variable bindings (so it follows the scanned values and the
    // current wavelength). 0 outside 0 .. port count-1, without a top view,
    // or when no index model carries that order number.
    double GetPortRefIndex(int i) const;

    // The global variables beyond the wavelength (item 0) marked scanned, in
    // their order: the structure variables a run would scan.
    std::vector<TCEngParameter*> ScannedStructureVariables() const;
    // The variable a structure scan runs over: the one structure variable
    // marked scanned; null without a scan, or when several are marked (a
    // run scans one; the device task refuses such a device).
    TCEngParameter* StructureScanVariable() const;

    void ClearSolverList();
    // Deletes the waveguide devices the device owns; borrowed ones are only
    // removed.
    void ClearWaveguideList();
    void ClearScanVarAddressList();

    // Lends the device a waveguide of its circuit (the circuit stays owner);
    // replaces the list. Nothing for none.
    void SetWaveGuide(TCDeviceData* waveguide);
    // Lends the device every cross-section of its circuit, in the circuit's
    // order (the circuit stays owner); replaces the list. Nothing for none.
    void LendWaveGuides(const std::vector<TCDeviceData*>& waveguides);
    // The waveguides were lent by the circuit: they are the cross-sections
    // offered to the ports, and the first alone gives the device's material.
    // A device's own waveguides stack, each over its own x range.
    bool WaveGuidesLent() const { return !WaveguideList.empty() && !WaveguideList.front().Owned; }
    // How many of the waveguides (the first ones) build the device's material.
    int GetMaterialWaveGuideCount() const { return WaveGuidesLent() ? 1 : GetWaveGuideCount(); }
    // The lateral width of this cross-section's guide (its core's widest
    // shape across the window's middle); 0 when it has none or is no
    // cross-section.
    double GetGuideWidth() const;
    // Appends a waveguide device that this device owns.
    void AddOwnedWaveGuide(TOwned<TCDeviceData> waveguide);
    TCDeviceData* GetWaveGuide(int i) const;
    TCDeviceData* GetFirstWaveGuide() const { return GetWaveGuide(0); }
    int GetWaveGuideCount() const { return static_cast<int>(WaveguideList.size()); }

    struct TSWaveguideEntry {
        TCDeviceData* Device = nullptr;
        bool Owned = false;
    };

    std::int32_t Number = -1;         // base name of the result files
    std::int32_t ConnectorFlag = -1;  // 0 plain device, else connector device
    std::uint8_t ScanFlag = 0;        // a global variable beyond the wavelength is marked scanned
    TOwned<TCTopViewData> TopView;
    TOwned<TCOverSizeData> OverSize;
    TOwned<TCMeshData> MeshData;
    std::vector<TSWaveguideEntry> WaveguideList;
    std::uint8_t Kind = dkNone;
    TOwned<TCCrossSectionData> CrossSection;
    TOwnedList<TCBaseSolverPar> SolverList;
    TOwned<TCDvector> XLines;
    TOwned<TCDvector> YLines;
    TOwned<TCDvector> ZLines;
    TOwned<TCDmatrix> SpareMatrix;
    std::string YZPlanes;
    std::string XZPlanes;
    std::string XYPlanes;
    std::string DisplayPlane;
    std::uint8_t FirstOptionByte = 0;   // solver settings byte @52
    std::uint8_t SecondOptionByte = 0;  // solver settings byte @55
    std::string IndexFile;
    // What ReadSolverSetting found missing when it failed, for the message.
    std::string SolverReadFault;
    // What ReadPortData found wrong when it failed, for the message.
    std::string PortReadFault;
    // One binding per global variable: code, name, address of its current value.
    TOwnedList<TSParserVarParam> ScanVarAddressList;
    TCPlusVYRStrtoFloat Converter;

    // --- Mesh lines and index slices (CDeviceMesh.cpp) -------------------
    // Rebuilds the mesh lines from the mesh data, the window and the current
    // variable values: Y and Z of a layout device, X and Y of a waveguide.
    void GenerateMeshInfo();
    // The same while a variable of the cross-section is scanned.
    void GenerateMeshInfoScaning(const std::string& variableName);
    // The index profile along YLines at propagation position z, which must
    // lie in the window (from its Z start to start plus its, possibly
    // scanned, Z size): the profile of the step holding z, the last step for
    // the window's end. False outside the window, without lines or without
    // a profile.
    bool GetBPMIndex(TComplexVector* out, double z);
    // The profile at the middle of propagation step k, measured from the
    // first Z line.
    bool GetBPMIndexByStep(int k, TComplexVector* out);
    // The cross-section's index matrix on XLines x YLines; the flag tables
    // grow to the shape count (see TCCrossSectionData::GetMeshValueMatrix).
    TOwned<TCDCmatrix> GetIndexMatrix(std::vector<std::int32_t>& bottomFlags, std::vector<std::int32_t>& leftFlags);
    TOwned<TCDCmatrix> GetIndexMatrixScan(const std::string& quantity, const std::string& scanValue, int solverValue,
                                          const std::string& variableName, std::vector<std::int32_t>& bottomFlags,
                                          std::vector<std::int32_t>& leftFlags);
    TOwned<TCDCmatrix> GetTopViewMeshMatrix();

    // --- Launch fields and output planes (CDeviceLaunch.cpp) --------------
    // The launch-field amplitude of solver object 0's wave function: a
    // Gaussian (kind 2, row 1 "A, x0, w" or "A, y0, wy, x0, wx") or a table
    // (kind 1); 0 without a wave function. A Gaussian row with too few
    // numbers or a width that is zero or not finite gives 0, with a message
    // shown once per device.
    double GetWaveFunctionValue(double x) const;
    double GetWaveFunctionValue(double x, double y) const;
    double GetWaveFunctionTableValue(double x) const;
    double GetWaveFunctionTableValue(double x, double y) const;
    // Whether a Gaussian launch field in one or two coordinates can be
    // evaluated; shows why not. True for any other launch field.
    bool CheckLaunchField(int coordinates) const;
    double GetYZPlanePosition(int i) const;
    double GetXZPlanePosition(int i) const;
    double GetXYPlanePosition(int i) const;
    int GetYZPlaneCount() const;
    int GetXZPlaneCount() const;
    int GetXYPlaneCount() const;
    int GetDisplayPlaneKind() const;
    int GetDisplayPlaneIndex() const;
    int GetDisplayComponent() const;
    double GetDisplayPlanePosition() const;

    // --- Waveguide results (CDeviceWaveGuide.cpp) --------------------------
    // Read back from the files of the waveguide engine (docs/result-files.md,
    // "Waveguide result files"). A missing file shows "No index file ..."
    // and leaves the outputs as they were.

    // The result folder of waveguide i: <its folder>/Scan when it runs a
    // structure scan, <its folder>/Sim otherwise, where the engine writes
    // its files with the base name "1"; "0" without waveguide i.
    std::string GetWaveGuideResultFolder(int i) const;
    std::string GetFirstWaveGuideResultFolder() const { return GetWaveGuideResultFolder(0); }
    // -1 without a waveguide; 0 unless solver object 0 asks for full-vector;
    // then 1 when the mode files it needs exist, -1 when none does, 0 when
    // some do.
    int WaveGuideFieldFilesExist() const;
    // The same over the mode files of each of `waveguides` (numbers in the
    // list): -1 without a waveguide or when one of them has none of its
    // files, 1 when every one has all, 0 otherwise.
    int WaveGuideFieldFilesExist(const std::vector<int>& waveguides) const;

    // The grid header of a waveguide file.
    struct TSWaveGuideModeParameter {
        int IsBend = 0, UseSymmetry = 0, IsComplex = 0, SymmetryKind = 0, FullVector = 0, ModeCount = 0,
            PolarizationCode = 0, K = 0;
        int NY = 0, NX = 0;
        int Kind = 0;  // 1 ridge, 2 channel, 3 ridge channel, 4 buried, 5 multi-step, 0 other
    };
    // One parameter line of a header (name, from, to, points, text).
    struct TSWaveGuideVariable {
        std::string Name;
        double From = 0, To = 0;
        int Points = 0;
        std::string Text;
    };
    static bool GetWaveGuideModeParameter(const std::string& file, TSWaveGuideModeParameter& out);
    static bool GetWaveGuideVarible(int K, const std::string& file, std::vector<TSWaveGuideVariable>& out);
    static bool GetWaveGuideW(const std::string& file, std::vector<double>& values);
    static bool GetWaveGuideMeshSize(int K, int NY, int NX, const std::string& file, std::vector<double>& y,
                                     std::vector<double>& x);
    // w wavelength index, p scan point, q third scanned item.
    static TComplex GetWaveGuideNeff(int w, int p, int q, int mode, const std::string& file);
    static bool GetWaveGuideDex(int w, int p, int q, const std::string& file, std::vector<double>& re,
                                std::vector<double>& im);
    // Component code: 0/1 the first/second component of a full-vector pair
    // (codes above 1 are reduced by 2, above 3 by 4); semi-vector files hold
    // one component.
    static bool GetWaveGuideFieldDataComplex(int w, int p, int q, int mode, int componentCode, const std::string& file,
                                             std::vector<TComplex>& out);
    // The same at wavelength i of the device's own sweep (Np points from
    // `from` to `to`), interpolated between the file's Ns samples lo .. hi.
    static TComplex GetWaveGuideNeffInterpolation(int Ns, int Np, double lo, double hi, double from, double to, int i,
                                                  int p, int q, int mode, const std::string& file);
    static bool GetWaveGuideFieldDataComplexInterpolation(int Ns, int Np, double lo, double hi, double from, double to,
                                                          int i, int p, int q, int mode, int componentCode,
                                                          const std::string& file, std::vector<TComplex>& out);
    // The complex index of an index file (.dex) at wavelength lambda on the
    // cells of the given lines, taken at each cell's lower line corner;
    // none for missing or empty lines or an unreadable file.
    static TOwned<TCDCmatrix> GetIndexMeshValueFromFile(const TCDvector* xLines, const TCDvector* yLines, double lambda,
                                                        const std::string& file);

    // --- Waveguide core and cladding index data (CDeviceCoreCladding.cpp) ---
    // What a 3D engine takes from a waveguide's index file (.dex) to build
    // the permittivity of one propagation step: three vertical columns of
    // the cross-section (cladding, shoulder of a rib channel, core) on the
    // device's own vertical cells, and the waveguide's etch tables.

    // Waveguide kind of a cross-section code: 2001xxx .. 2005xxx give 1 .. 5
    // (5 the multi-step guide, 3 the guide with a shoulder), others 0.
    static int WaveGuideKindOfCode(std::int32_t crossSectionCode);

    // The etch tables. Info: [0] kind, [1] etch steps, [2] wall mode, [3]
    // and [4] the vertical cells of the core's lower edge and of the etch
    // bottom, [6] the device's vertical cell count, [10] a fixed width
    // sample (multi-step guides). Geometry: [0] depth, [1] height, [2] left
    // angle or wall, [3] right angle, [4] shoulder width, [5] its distance;
    // step widths and heights from [2] on for multi-step guides; [9] the
    // rib width. Sized from the data: never fewer than 11 entries, and
    // 2 * steps for a multi-step guide.
    struct TSEtchTables {
        std::vector<std::int32_t> Info = std::vector<std::int32_t>(11, 0);
        std::vector<double> Geometry = std::vector<double>(11, 0.0);
    };
    // Permittivity (n^2) of the three columns on the device's vertical cells.
    struct TSColumnProfiles {
        std::vector<TComplex> Cladding, Shoulder, Core;
    };
    // What the column profiles are read from: waveguide `Waveguide`'s index
    // file, the waveguide's own cell sizes (vertical NX, lateral NY), the
    // device's vertical cell sizes, the rib width, the wall mode (0 the
    // core at the lateral centre, 1 at the first lateral cell) and the
    // file's scan point.
    struct TSColumnSource {
        int Waveguide = 0;
        std::string File;
        std::vector<double> DeviceXSizes;
        std::vector<double> GuideXSizes, GuideYSizes;
        double RibWidth = 0;
        int WallMode = 0;
        int ScanIndex = 0;
    };

    // Fills the etch tables of waveguide `source.Waveguide` from its
    // cross-section's code and named variables (the vertical search bounds
    // on the device's vertical cells).
    void FillEtchTables(const TSColumnSource& source, TSEtchTables& etch) const;
    // The column profiles of wavelength sample `sample` of the file, with
    // the etch tables filled for the waveguide. False when the file cannot
    // be read (the profiles are then empty).
    bool CoreCladdingIndexData1(const TSColumnSource& source, int sample, TSEtchTables& etch,
                                TSColumnProfiles& out) const;
    // The same at wavelength i of the device's own sweep (Np points, from
    // .. to), interpolated between the file's Ns samples lo .. hi.
    bool CoreCladdingIndexDataInterpolation1(const TSColumnSource& source, int Ns, int Np, double lo, double hi,
                                             double from, double to, int i, TSEtchTables& etch,
                                             TSColumnProfiles& out) const;
    // The three columns of a file block (real and imaginary parts, cell
    // (x, y) at x * NY + y) resampled onto the device's vertical cells.
    static void CoreCladdingIndex(const TSColumnSource& source, const TSEtchTables& etch, const std::vector<double>& re,
                                  const std::vector<double>& im, TSColumnProfiles& out);
    // The top view's column codes at the middle of propagation step k.
    bool Get3DIndexByStep(std::uint8_t& addOn, int layer, TCIvector& codes, const TSEtchTables& etch, int k) const;
    // The permittivity of propagation step k for the channels of `layer`:
    // out is nX x nY (vertical x lateral cells), filled column by column
    // from the codes and the profiles; add-on shapes are written over it.
    bool Get3DIndexDataByLine(int layer, int k, const TSEtchTables& etch, const TSColumnProfiles& profiles,
                              TCDCmatrix& out) const;

private:
    const TSWaveFunction* LaunchWaveFunction() const;
    bool GaussianNumbers(std::size_t needed, std::vector<double>& numbers) const;
    mutable bool LaunchFieldReported = false;

    void LinkPortsToShapes();
    void BuildLayoutMeshLines();
};

// Solver-parameter type of a layout device's solver code: the settings of
// its row in SolverKindTable (datamodel/SolverKinds.h); sptBase for a code no
// row names.
int SolverParTypeOfCode(std::int32_t solverCode);
