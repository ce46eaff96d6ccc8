#pragma once
// The part of the design tree and of the result tree that the task framework
// walks: project, systems, circuits and devices with the few settings the
// tasks read, and the result nodes they fill and write back.
//
// This unit reads only what the tasks need, through the data-engine entry
// points. The full design data model replaces it: its classes carry the same
// names and operations, so the tasks only change the include. The classes
// live in their own namespace so that both can be linked into one module
// while the replacement is under way.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ptree {

// Common solver settings of a device or circuit (item 0 is the one read).
class TCBaseSolverPar {
public:
    TCBaseSolverPar() = default;
    // Copies the base settings of the template, or keeps the defaults.
    explicit TCBaseSolverPar(const TCBaseSolverPar* templ);
    virtual ~TCBaseSolverPar() = default;
    virtual int TypeCode() const { return 4; }

    std::uint8_t Polarization = 0;   // 0 X, 1 Y, 2 both
    std::int32_t SolverCode = 0;
    std::uint8_t FullVector = 0;
    std::uint8_t SParameterRun = 0;
    std::uint8_t DynamicShow = 0;
};

// Solver settings of a waveguide cross-section device.
class TCCrossSectionSolverPar : public TCBaseSolverPar {
public:
    TCCrossSectionSolverPar() = default;
    explicit TCCrossSectionSolverPar(const TCBaseSolverPar* templ);
    int TypeCode() const override { return 8; }

    std::int32_t ModePolarization = 1;  // 1 X, 2 Y, 3 both
};

// A node of the design tree. Type codes: 1 project, 2 system, 3 circuit,
// 4 device, 5 cross-section, 6 top view.
class TCBaseStructure {
public:
    explicit TCBaseStructure(int typeCode) : TypeCode(typeCode) {}
    virtual ~TCBaseStructure() = default;
    TCBaseStructure(const TCBaseStructure&) = delete;
    TCBaseStructure& operator=(const TCBaseStructure&) = delete;

    // Child structure i; none outside 0 .. count-1.
    TCBaseStructure* GetData(int i) const;
    // Number of child structures; -1 without a data list.
    int GetDataCount() const;
    TCBaseStructure* AddData(std::unique_ptr<TCBaseStructure> child);

    std::string ID;
    std::string Name;
    std::string Folder;
    std::uint8_t ReadFlag = 0;
    int TypeCode;
    bool HasDataList = true;

private:
    std::vector<std::unique_ptr<TCBaseStructure>> data_;
};

class TCSystemData : public TCBaseStructure {
public:
    TCSystemData() : TCBaseStructure(2) {}
};

class TCCircuitData : public TCBaseStructure {
public:
    TCCircuitData() : TCBaseStructure(3) {}
    int ConnectorCount = 0;
    std::uint8_t Polarization = 0;  // 0 X, 1 Y, 2 both
    std::uint8_t FullVector = 0;
};

class TCDeviceData : public TCBaseStructure {
public:
    TCDeviceData() : TCBaseStructure(4) { HasDataList = false; }

    TCBaseSolverPar* GetSolverPar(int i) const;
    TCDeviceData* GetWaveGuide(int i) const;
    int GetWaveGuideCount() const { return static_cast<int>(WaveGuides.size()); }
    // The result folder ("Scan" or "Sim") of waveguide i; "0" without one.
    std::string GetWaveGuideResultFolder(int i) const;
    // The device's own result folder: "Scan" or "Sim" below its folder.
    std::string ResultFolder() const;

    std::uint8_t Kind = 0;  // 1 waveguide cross-section, 2 layout device
    std::string DeviceFolder;
    std::int32_t DeviceNumber = 0;
    std::uint8_t ScanFlag = 0;
    std::int32_t ComponentCode = 0;  // component type code of the top view
    std::vector<std::unique_ptr<TCBaseSolverPar>> SolverPars;
    std::vector<TCDeviceData*> WaveGuides;  // not owned
};

class TCProjectData : public TCBaseStructure {
public:
    TCProjectData() : TCBaseStructure(1) {}
    // Reads the project and its systems, circuits and devices through the
    // data engine (an open file handle). False when a record is missing.
    bool ReadFromXml(int handle, int, int);

    std::string FilePath;
};

// A result node: level 1 project, 2 system, 3 circuit, 4 device, 5 waveguide
// sub-run. Owns its sub-nodes.
class TCOutputData {
public:
    explicit TCOutputData(int level) : Level(level) {}
    ~TCOutputData();
    TCOutputData(const TCOutputData&) = delete;
    TCOutputData& operator=(const TCOutputData&) = delete;

    void SetModified(bool flag) { Modified = flag ? 1 : 0; }
    int FindSubItem(const std::string& key) const;
    TCOutputData* GetSubItem(int i) const;
    int GetSubItemCount() const { return static_cast<int>(SubItems.size()); }
    // Appends the node and takes it over; a node already held is not added.
    void AddSubItem(TCOutputData* node);
    void AddFileItem(const std::string& path);
    // Appends the code of the last file added (kept parallel to the files).
    void AddCodeItem(const std::string& code);
    void ClearFileItems() { Files.clear(); }
    void ClearCodeItems() { Codes.clear(); }
    bool HasFileList() const { return !Files.empty(); }
    // The first file with that extension (and inner extension when given) in
    // a "Sim" (kind 1) or "Scan" (kind 2) folder; empty when none.
    std::string FindFileItem(const std::string& ext, const std::string& innerExt, int folderKind) const;

    // Reads the recorded result lists of the structure and its children.
    void ReadFromXml(int handle, const TCBaseStructure* structure);
    // Writes every modified node's files and codes into the project; false
    // when the data engine refused an item or the writing was stopped.
    bool WriteToXml(int handle) const;

    int Level;
    std::string Name;
    std::string Key;
    std::uint8_t Modified = 0;
    std::vector<TCOutputData*> SubItems;
    std::vector<std::string> Files;
    std::vector<std::string> Codes;
};

} // namespace ptree

using ptree::TCBaseSolverPar;
using ptree::TCBaseStructure;
using ptree::TCCircuitData;
using ptree::TCCrossSectionSolverPar;
using ptree::TCDeviceData;
using ptree::TCOutputData;
using ptree::TCProjectData;
using ptree::TCSystemData;
