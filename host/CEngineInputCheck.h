#pragma once
// The checks an engine runs on its device's inputs before it computes or
// allocates anything: wavelengths, lengths, widths, steps and mesh counts that
// must be positive and finite, PML widths that must not be negative, indices
// above 0, ports inside the device window, mode counts the grid can hold,
// known solver and method codes, and a grid's memory against what the machine
// can give. The first fault found is shown in a message box that names the
// device, the setting and the value, and sets the engine's Cancel; every later
// check of the same object is then skipped, so a chain of checks reads as a
// list:
//
//   TCEngineInputCheck check(*this, device);
//   check.Wavelengths().Window(false).Mesh(false).PMLWidth("PML Y-min", st.PMLYMin);
//   if (!check.Passed()) return TResultFileList{};

#include <cstddef>
#include <initializer_list>
#include <string>

class TCEngine;
class TCBaseStructure;
class TCDeviceData;
class TCDvector;
class TC2DBPMFDTDSolverPar;
class TCCylindricBPMSolverPar;

class TCEngineInputCheck {
public:
    // The object whose inputs are checked: a device, or a circuit (whose
    // checks are the wavelengths alone).
    TCEngineInputCheck(TCEngine& engine, const TCBaseStructure* object);

    bool Passed() const { return passed_; }

    // Item 0 of the device's global variables: its from and to values and
    // its current value, positive and finite, and at least one point.
    TCEngineInputCheck& Wavelengths();
    // The window's sizes along the axes a run uses (Y and Z of a layout
    // device, X as well for a 3D run; X and Y of a cross-section).
    TCEngineInputCheck& Window(bool withX);
    // Every mesh section of the axes a run uses: at least two lines and a
    // positive, finite length.
    TCEngineInputCheck& Mesh(bool withX);
    // Layout shapes: no channel or domain with a negative or non-finite width
    // or height, every port inside the window, every index (substrate and
    // shapes, at the current wavelength) positive and finite.
    TCEngineInputCheck& LayoutShapes();
    // What every layout engine checks first: wavelengths, window, mesh, the
    // polarisation code of the solver settings and the layout's shapes.
    TCEngineInputCheck& Layout(bool threeD);
    // The modes each port asks for: at least 0 and no more than the cells the
    // grid has across a port (cellsAcross).
    TCEngineInputCheck& PortModes(double cellsAcross);

    // Single settings, named as the project names them.
    TCEngineInputCheck& PositiveValue(const std::string& setting, double value);
    TCEngineInputCheck& PositiveCount(const std::string& setting, double value);
    TCEngineInputCheck& PMLWidth(const std::string& setting, double value);
    TCEngineInputCheck& KnownCode(const std::string& setting, int value, std::initializer_list<int> known);
    // A grid described as `grid` (e.g. "the 3D BPM grid of 100 x 100 x 100
    // nodes") needing `bytes`, against the memory the machine can give.
    TCEngineInputCheck& Memory(const std::string& grid, double bytes);

    // A length a time loop runs over (setting, value) in steps of cdt: the
    // steps are counted in an int, so there must be fewer than 2e9.
    TCEngineInputCheck& TimeSteps(const std::string& setting, double length, double cdt);
    // The smallest spacing of a line vector; 0 with fewer than two lines.
    static double SmallestSpacing(const TCDvector* lines);

    // Shows a fault of the engine's own finding in the same form and stops
    // the chain: "Device <name>: <text>".
    TCEngineInputCheck& Refuse(const std::string& text);

    // What the object is called in the messages ("Device StraightStrip").
    std::string Subject() const;

    // The memory a run can still have: the machine's available memory
    // (MemAvailable, page cache included), no more than the process may map.
    static double AvailableMemoryBytes();
    // The address space the process has mapped now (VmSize); 0 when unknown.
    static double MappedBytes();
    // A number as the messages print it: ten significant digits, in the C
    // locale whatever the process's locale.
    static std::string Number(double value);

private:
    TCEngineInputCheck& CheckLayoutShapes();

    TCEngine& engine_;
    const TCBaseStructure* object_;
    const TCDeviceData* device_;  // the object when it is a device
    bool passed_ = true;
};

// The checks of the BPM+FDTD hybrids (2D and 3D share their settings): the
// layout, the absorbing layers, the trip settings, the port modes and the
// memory of the FDTD grid over the device's mesh. False after the message.
bool HybridInputsPass(TCDeviceData& device, const TC2DBPMFDTDSolverPar& settings, TCEngineInputCheck& check,
                      bool threeD);

// The checks of the bend engines (cylindrical BPM settings, 2D or 3D): the
// wavelengths, the layout, the transverse line, the step and the absorbing
// layers. False after the message.
bool BendInputsPass(TCEngine& engine, TCDeviceData& device, const TCCylindricBPMSolverPar& settings, bool threeD);
