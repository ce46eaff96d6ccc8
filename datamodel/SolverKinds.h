#pragma once
// The solver kinds: one row per kind says which solver code (and component
// codes) selects it, which engine runs it, which settings class a layout
// device's settings read into, and the solver name its result headers carry.
// Everything that turns a solver code into something else reads this table:
// the project reader (SolverParTypeOfCode, TCDeviceData), the device task's
// choice of engine (TCDeviceTask::EngineKindOf), the engine factory's captions
// (TCEMUtil::EngineCaption) and the header writers (TCEngine::Solver2DName).
// The engine of a kind is registered by its folder engines/<kind>/ (a static
// registrar calling TCEMUtil::RegisterEngineKind); a settings class and the
// named parameters it reads are rows of datamodel/CBaseSolverPar.cpp.
// docs/engines.md ("Adding a solver kind") walks through adding a kind.

#include <cstdint>
#include <span>

// The solver codes of a device's solver settings (TSSolverSettings::SolverCode):
// they pick the kind of the device (the table below) and with it the engine
// and the solver name its result files carry. Project files store these
// values, so never renumber them. A device whose code is none of these runs
// the analytic engine when the code is 0 or its settings carry the analytical
// flag; any other code names no engine, and the device task refuses the device.
inline constexpr std::int32_t SC_WAVEGUIDE = 21001;      // waveguide cross-section modes
inline constexpr std::int32_t SC_BPM_SBEND = 30028;      // 2D BPM S-bend
inline constexpr std::int32_t SC_BPMFDTD_SBEND = 30029;  // 2D BPM+FDTD S-bend (no engine)
inline constexpr std::int32_t SC_BPM2D = 31001;          // 2D BPM (star couplers included)
inline constexpr std::int32_t SC_FDTD2D = 31002;
inline constexpr std::int32_t SC_BPMFDTD2D = 31003;  // 2D BPM+FDTD hybrid
inline constexpr std::int32_t SC_CYLINDRIC_BPM2D = 31004;
inline constexpr std::int32_t SC_BPM3D = 32001;
inline constexpr std::int32_t SC_FDTD3D = 32002;
inline constexpr std::int32_t SC_BPMFDTD3D = 32003;  // 3D BPM+FDTD hybrid
inline constexpr std::int32_t SC_CYLINDRIC_BPM3D = 32004;

// Engine kinds of the factory.
enum TEEngineKind : int {
    ekNone = 0,
    ekAnalytic = 1,
    ekBPM = 2,
    ekBPM_S = 3,
    ekFDTD2D = 4,
    ekBPMFDTD = 5,
    ekBPMFDTD_SBend = 6,
    ekCircuit = 7,
    ekWaveGuide = 8,
    ekSBend = 9,
    ekBPMStarCoupler = 10,
    ekBPM3D = 14,
    ekFDTD3D = 15,
    ekBPMFDTD3D = 16,
    ekSBend3D = 17
};

// Type codes of the solver-settings classes (SolverParMaker).
enum TESolverParType : int {
    sptBase = 4,
    spt2DBPM = 5,
    spt2DFDTD = 6,
    spt2DBPMFDTD = 7,
    sptCrossSection = 8,
    sptCylindricBPM = 22,
};

// The solver code of a kind that no device names (circuits run their engine
// whatever their settings say). Project files hold codes from 0 up.
inline constexpr std::int32_t kNoSolverCode = -1;

// The component codes a row takes: every code, or First ... Last.
struct TSComponentRange {
    std::int32_t First = 0;
    std::int32_t Last = 0;
    constexpr bool Any() const { return First == 0 && Last == 0; }
    constexpr bool Holds(std::int32_t code) const { return Any() || (code >= First && code <= Last); }
};
inline constexpr TSComponentRange kAnyComponent{};

// What a kind reads of the project besides its settings class.
enum TESolverKindFlag : unsigned {
    // The analytical flag keeps the settings class and the mesh (the 2D bends'
    // analytic model reads them); other kinds read the base settings only then.
    skAnalyticalKeepsSettings = 1u << 0,
    // A layout device carries reflective regions (the BPM+FDTD hybrids).
    skReflectiveRegions = 1u << 1,
};

struct TSSolverKind {
    int EngineKind;               // ek*
    const char* Caption;          // the engine's caption; nullptr: no engine is built for the kind
    std::int32_t SolverCode;      // SC_*; 0 for the analytic models, kNoSolverCode for circuits
    TSComponentRange Components;  // component codes that take this row
    int Settings;                 // spt*: the settings class of a layout device naming the code
    const char* SolverName;       // result headers' solver name ("2D-..." or "3D-..."); nullptr: analytic
    unsigned Flags = 0;           // TESolverKindFlag bits

    bool HasFlag(TESolverKindFlag flag) const { return (Flags & flag) != 0; }
};

// One row per kind. A code's rows with a component range come before its row
// for every component (the first row that matches is taken). Cross-sections
// (device kind 1) read the mode-solver settings TCCrossSectionSolverPar
// whatever their code; a layout device naming 21001 reads the base settings.
// clang-format off
inline constexpr TSSolverKind SolverKindTable[] = {
    // kind              caption                   solver code          components            settings         solver name (, flags)
    {ekAnalytic,         "Analytical Engine",      0,                   kAnyComponent,        sptBase,         nullptr},
    {ekWaveGuide,        "WaveGuide Engine",       SC_WAVEGUIDE,        kAnyComponent,        sptBase,         nullptr},
    {ekBPM_S,            "BPM_S Engine",           SC_BPM_SBEND,        kAnyComponent,        spt2DBPM,        "2D-BPM S-Bend"},
    {ekBPMFDTD_SBend,    nullptr,                  SC_BPMFDTD_SBEND,    kAnyComponent,        spt2DBPMFDTD,    "2D-BPM+FDTD S-bend"},
    {ekBPMStarCoupler,   "BPMStarCoupler Engine",  SC_BPM2D,            {1016002, 1016010},   spt2DBPM,        "2D-BPM Star Coupler"},
    {ekBPM,              "BPM Engine",             SC_BPM2D,            kAnyComponent,        spt2DBPM,        "2D-BPM"},
    {ekFDTD2D,           "FDTD2D Engine",          SC_FDTD2D,           kAnyComponent,        spt2DFDTD,       "2D-FDTD"},
    {ekBPMFDTD,          "BPMFDTD Engine",         SC_BPMFDTD2D,        kAnyComponent,        spt2DBPMFDTD,    "2D-BPM+FDTD",
     skReflectiveRegions},
    {ekSBend,            "SBend Engine",           SC_CYLINDRIC_BPM2D,  kAnyComponent,        sptCylindricBPM, "2D-Cylindric BPM",
     skAnalyticalKeepsSettings},
    {ekBPM3D,            "BPM3D Engine",           SC_BPM3D,            kAnyComponent,        spt2DBPM,        "3D-BPM"},
    {ekFDTD3D,           "FDTD3D Engine",          SC_FDTD3D,           kAnyComponent,        spt2DFDTD,       "3D-FDTD"},
    {ekBPMFDTD3D,        "BPMFDTD3D Engine",       SC_BPMFDTD3D,        kAnyComponent,        spt2DBPMFDTD,    "3D-BPM+FDTD",
     skReflectiveRegions},
    {ekSBend3D,          "SBend3D Engine",         SC_CYLINDRIC_BPM3D,  kAnyComponent,        sptCylindricBPM, "3D-Cylindric BPM"},
    {ekCircuit,          "Circuit Engine",         kNoSolverCode,       kAnyComponent,        sptBase,         nullptr},
};
// clang-format on

inline constexpr std::span<const TSSolverKind> SolverKinds() { return SolverKindTable; }

// The row a device's solver code and component code select; none for a code
// no row names (the analytic models serve such a device only when it carries
// the analytical flag: TCDeviceTask::EngineKindOf).
const TSSolverKind* SolverKindOf(std::int32_t solverCode, std::int32_t componentCode = 0);
// The row of an engine kind that has an engine (a caption); none otherwise.
const TSSolverKind* EngineKindRow(int engineKind);
