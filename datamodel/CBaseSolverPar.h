#pragma once
// Solver settings of a device, one class per family of numerical method.
// Common settings and the waveguide mode-solver settings come from fixed
// positions of the solver-settings record; the method-specific settings of
// layout devices from its named parameters, looked up by key: each class's
// keys are one table in CBaseSolverPar.cpp (SolverParClasses), groups that
// several classes read (the PML widths) written once. Engines read the fields
// directly; their order is part of the engines' interface.
//
// Keyed fields that every project with enough named parameters carries have
// no default of their own; when such a key is missing the field keeps the
// value its constructor gives: numerical scheme 0, maximum iterations 100,
// and 1e-6 for the last tolerance of each class.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "datamodel/CBaseData.h"
#include "datamodel/OwnedList.h"
#include "datamodel/SolverKinds.h"
#include "designdata/radORStructure.h"

// Values of the keyed fields whose key a project may lack.
inline constexpr std::int32_t DefaultNumericalScheme = 0;
inline constexpr std::int32_t DefaultMaximumIterations = 100;
inline constexpr double DefaultLastTolerance = 1e-6;

// The stop ratio of the repeated passes of the hybrids and the 2D bends, from
// "RelTolerance", a level in dB of the launched peak: the passes end when what
// a pass carries on falls to 10^(-|dB| / 20) of the launched peak or below
// (its sign does not matter: 40 and -40 both stop at 1 %). 0, also when the
// key is absent, stops no pass early: the passes run to their limit (a ratio
// of 1 would end them after the first, before any reflection reached a port).
double PassStopRatio(double relToleranceDb);

class TCBaseSolverPar : public TCBaseData {
public:
    // Base defaults; with a template, its base fields and an own copy of its
    // launch field. The subclasses take over the base part of a template and
    // start their own fields at their defaults.
    explicit TCBaseSolverPar(const TCBaseSolverPar* templ = nullptr);

    // Reads the common fields (handle, settings record; the index is not used)
    // and, for a field run launching a user field, the launch field. False
    // without a settings record.
    bool ReadFromXml(int handle, const void* settings, int index) override;

    std::int8_t Polarization = 0;  // 0 X, 1 Y, 2 both
    std::int32_t SolverCode = 0;
    std::int32_t OutputStepTransverse = 10;  // at least 1 once read
    std::int32_t OutputStepPropagation = 10;
    std::int32_t OutputStepSecond = 10;
    std::int32_t WaveguideListCode = 0;  // 1: the device's waveguides follow it
    std::uint8_t VectorFlag = 0;         // non-zero: full-vector
    std::int32_t InputPort = 0;
    std::int32_t Mode = 0;
    std::uint8_t SParameterRun = 0;
    std::uint8_t Analytical = 0;
    std::uint8_t Reflection = 0;
    std::uint8_t DynamicDisplay = 0;
    std::uint8_t ModeLaunch = 1;
    // The user's launch field (name, kind 1 table / 2 Gaussian beam, rows);
    // none unless a field run launches one.
    TOwned<TSWaveFunction> LaunchField;

protected:
    bool ReadBase(int handle, const TSSolverSettings* settings);
    // Reads the base fields, then the named parameters of the settings class
    // of the type code (its key table, SolverParClasses). False without a
    // record or when the record carries fewer named parameters than the
    // class needs (the base fields are read then, the keyed ones are not).
    bool ReadNamedParameters(int handle, const void* settings, int typeCode);
};

// 2D beam propagation (and the 3D BPM engine).
class TC2DBPMSolverPar : public TCBaseSolverPar {
public:
    explicit TC2DBPMSolverPar(const TC2DBPMSolverPar* templ = nullptr);
    bool ReadFromXml(int handle, const void* settings, int index) override;

    std::int32_t PadeOrder = 0;
    std::int32_t PML = 0;
    std::int32_t YMesh = 3;
    std::int32_t ZMesh = 3;
    double Alpha = 0.5;
    std::int32_t NumericalScheme = DefaultNumericalScheme;
    std::int32_t MaximumIterations = DefaultMaximumIterations;
    std::int32_t PMLXMin = 0;
    std::int32_t PMLXMax = 0;
    std::int32_t PMLYMin = 0;
    std::int32_t PMLYMax = 0;
    double RelativeTolerance = DefaultLastTolerance;
};

// Cylindrical BPM of the bend engines.
class TCCylindricBPMSolverPar : public TCBaseSolverPar {
public:
    explicit TCCylindricBPMSolverPar(const TCCylindricBPMSolverPar* templ = nullptr);
    bool ReadFromXml(int handle, const void* settings, int index) override;

    std::int32_t PadeOrder = 0;
    std::int32_t NumberOfMesh = 0;
    std::int32_t MaxNumberOfTrips = 0;
    double ComputationWindow = 0;
    double PropagationStep = 0;
    double RelTolerance = 0;
    double Alpha = 0.5;
    std::int32_t NumericalScheme = DefaultNumericalScheme;
    std::int32_t MaximumIterations = DefaultMaximumIterations;
    std::int32_t PMLXMin = 0;
    std::int32_t PMLXMax = 0;
    std::int32_t PMLYMin = 0;
    std::int32_t PMLYMax = 0;
    std::int32_t PMLZMin = 0;
    std::int32_t PMLZMax = 0;
    double SolverTolerance = DefaultLastTolerance;
};

// 2D and 3D FDTD.
class TC2DFDTDSolverPar : public TCBaseSolverPar {
public:
    explicit TC2DFDTDSolverPar(const TC2DFDTDSolverPar* templ = nullptr);
    bool ReadFromXml(int handle, const void* settings, int index) override;

    double PropagationDistance = 0;
    double ViewStep = 0;
    std::int32_t PMLXMin = 0;
    std::int32_t PMLXMax = 0;
    std::int32_t PMLYMin = 0;
    std::int32_t PMLYMax = 0;
    std::int32_t PMLZMin = 0;
    std::int32_t PMLZMax = 0;
    // The mirror-plane keys as the project gives them ("Horizontal
    // Symmetry", "Vertical Symmetry": 0 no plane, 1 a plane); empty when the
    // key is absent.
    std::optional<std::int32_t> HorizontalSymmetry, VerticalSymmetry;
    // 1 none, 2 horizontal, 3 vertical, 4 both: 1 + horizontal + 2 * vertical,
    // an absent key taken as 0 (no mirror plane), so that one key alone keeps
    // its meaning (a vertical plane alone is code 3, not the horizontal 2).
    std::int32_t Symmetry = 1;
    std::int32_t SymmetryCode() const;
};

// The BPM+FDTD hybrids.
class TC2DBPMFDTDSolverPar : public TCBaseSolverPar {
public:
    explicit TC2DBPMFDTDSolverPar(const TC2DBPMFDTDSolverPar* templ = nullptr);
    bool ReadFromXml(int handle, const void* settings, int index) override;

    // What the 2D and 3D hybrids make of these settings, alike in both.
    // A window's run time in optical lengths of its region: TripsDistance, 10
    // for 0 or less (a window stopped at the end of its source's ramp would
    // return a field that has not crossed it).
    double WindowTripsDistance() const;
    // The passes over the reflective regions for `regionsInside` regions
    // inside the device: MaxTrips, at least one (no pass would leave the
    // S-matrix at zero); one without a region, at most two (out and back) with one.
    int Passes(int regionsInside) const;

    std::int32_t PadeOrder = 0;
    std::int32_t MaxTrips = 0;
    std::int32_t NumericalScheme = DefaultNumericalScheme;
    std::int32_t MaximumIterations = DefaultMaximumIterations;
    std::int32_t XMin = 0;
    std::int32_t XMax = 0;
    std::int32_t YMin = 0;
    std::int32_t YMax = 0;
    std::int32_t ZMin = 0;
    std::int32_t ZMax = 0;
    std::int32_t ViewStep = 0;
    double TripsDistance = 0;  // read as an integer text
    double Tolerance = 0;
    double RelTolerance = 0;
    double Alpha = 0.5;
    double RelativeTolerance = DefaultLastTolerance;
};

// Mode-solver settings of a waveguide cross-section.
class TCCrossSectionSolverPar : public TCBaseSolverPar {
public:
    explicit TCCrossSectionSolverPar(const TCCrossSectionSolverPar* templ = nullptr);
    // Base fields, then the solver code SC_WAVEGUIDE whatever the record
    // holds, then the mode-solver block.
    bool ReadFromXml(int handle, const void* settings, int index) override;

    std::uint8_t RealSwitch = 0;
    std::uint8_t FirstKernelSwitch = 0;
    std::uint8_t SymmetryKindSwitch = 0;
    std::uint8_t SemiVectorSwitch = 0;
    std::uint8_t PMLSwitch = 0;
    std::uint8_t PMLXFirstSwitch = 0;
    std::uint8_t PMLXLastSwitch = 0;
    std::uint8_t SymmetrySwitch = 0;
    std::uint8_t EquivalentIndexSwitch = 0;
    std::uint8_t PMLYFirstSwitch = 0;
    std::uint8_t PMLYLastSwitch = 0;
    std::uint8_t BendSwitch = 0;
    std::uint8_t RefineSwitch = 0;
    std::uint8_t StartIndexSwitch = 0;
    std::uint8_t StartShiftSwitch = 0;
    std::int32_t LateralSlabMode = 0;
    std::int32_t VerticalSlabMode = 0;
    std::int32_t PMLWidthXFirst = 0;
    std::int32_t PMLWidthXLast = 0;
    std::int32_t PolarizationCode = 1;  // 1 X, 2 Y, 3 both
    std::int32_t PMLWidthYFirst = 0;
    std::int32_t PMLWidthYLast = 0;
    std::int32_t KernelOption = 0;
    std::int32_t SolverMethod = 1;  // 0 finite difference, 1 effective index
    std::int32_t EquivalentIndexColumns = 1;
    std::int32_t EquivalentIndexSlabMode = 0;
    double KernelValue3 = 0;
    double KernelValue1 = 0;
    double BendRadius = 0;
    double KernelValue2 = 0;
    double XStartIndex = 0;
    double YStartIndex = 0;
    double XStartShift = 0;
    double YStartShift = 0;
    double KernelValue4 = 2.0;
};

// One named parameter of a settings record: its key and how its text fills
// the field (a text that is no number raises EConvertError).
struct TSSettingsKey {
    const char* Key;
    void (*Read)(TCBaseSolverPar& settings, const std::string& text);
    // Read only from a record with at least this many named parameters.
    int MinimumParameters = 0;
};

// A settings class: its type code, its maker (a copy of the template's base
// fields, own fields at their defaults), the count of named parameters a
// record must carry and the keys it reads, in reading order.
struct TSSolverParClass {
    int Type;  // spt*
    TOwned<TCBaseSolverPar> (*Make)(const TCBaseSolverPar* templ);
    int MinimumParameters;  // 0: the class reads no named parameters
    std::span<const TSSettingsKey> Keys;
};
std::span<const TSSolverParClass> SolverParClasses();
// The class of a type code; none for a code without a class.
const TSSolverParClass* SolverParClassOf(int typeCode);

// A new solver-parameter object of a type code (4, 5, 6, 7, 8, 22), built
// from the template when given; none for another code.
TOwned<TCBaseSolverPar> SolverParMaker(int typeCode, const TCBaseSolverPar* templ = nullptr);
