#pragma once
// What the result-file header writers of TCEngine read of a design structure.
//
// The writers take this record instead of the design tree itself, so that the
// formats do not depend on how the tree stores its items: an engine fills one
// from its device or circuit (datamodel/ResultHeaderFiller.h) and may then
// set the settings that change from file to file.
// A port that the tree does not have is an empty entry, never a dangling one.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One scan or wavelength parameter (a TCEngParameter of the structure's
// VarsList).
struct TSHeaderParameter {
    std::string Name;
    std::string Text;    // the sixth text of the parameter record
    double From = 0;     // GetFrom
    double To = 0;       // GetTo
    int Points = 0;      // GetPoints
    bool Scan = false;   // swept by the run
    double Value = 0;    // GetValue: the value text as a number
    double Current = 0;  // the value bound into the expression evaluator
};

// The cross-section solver settings that the waveguide headers print; each
// is copied from the device's TSSolverSettings record.
struct TSWaveGuideHeaderSettings {
    std::uint8_t BendSwitch = 0;               // @162
    std::uint8_t SymmetrySwitch = 0;           // @160
    std::uint8_t RealSwitch = 0;               // @56, 0: complex solution
    std::uint8_t SymmetryKindSwitch = 0;       // @58
    std::uint8_t SemiVectorSwitch = 0;         // @59, set by the engine before each file
    std::int32_t ModeCount = 0;                // @16
    std::int32_t PolarizationCode = 0;         // @20, set by the engine before each file
    std::int32_t EquivalentIndexSlabMode = 0;  // @172
    std::int32_t EquivalentIndexColumns = 0;   // @176
};

// Structure type codes of the design tree that the writers tell apart.
inline constexpr int kHeaderCircuit = 3;
inline constexpr int kHeaderDevice = 4;

struct TSResultHeaderData {
    int TypeCode = 0;  // 3 circuit, 4 device; any other code gets the short S-parameter header
    std::string Name;
    // VarsList: item 0 the wavelength parameter, items 1 .. the scan variables.
    std::vector<TSHeaderParameter> Vars;
    // Device: entry k holds the modes of the port numbered k + 1. Circuit:
    // entry i holds the modes of the device port wired to terminal i + 1.
    // An empty entry is a port the design does not have.
    std::vector<std::optional<int>> PortModes;
    // Solver code of the structure's first solver-parameter object; empty
    // when it has none.
    std::optional<int> SolverCode;
    int ComponentCode = 0;  // component type code of the device's top view
    TSWaveGuideHeaderSettings WaveGuide;
    // The explicit scan list: the variable it scans and its value texts.
    std::string ScanListVarName;
    std::vector<std::string> ScanListValues;
};
