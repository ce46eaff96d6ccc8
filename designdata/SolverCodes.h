#pragma once
// The solver codes of a device's solver settings (TSSolverSettings::SolverCode):
// they pick the engine that runs the device and the solver name its result
// files carry. Project files store these values, so never renumber them. A
// device whose code is none of these runs the analytic engine when the code
// is 0 or its settings carry the analytical flag; any other code names no
// engine, and the device task refuses the device.

#include <cstdint>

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
