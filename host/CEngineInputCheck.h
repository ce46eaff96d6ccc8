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
#include <functional>
#include <initializer_list>
#include <string>

class TCEngine;
class TCBaseStructure;
class TCDeviceData;
class TCDvector;
class TC2DBPMFDTDSolverPar;
class TC2DFDTDSolverPar;
class TCCylindricBPMSolverPar;
struct TSShapeOverallSize;

class TCEngineInputCheck {
public:
    // The domain of the physical values every engine reads: a wavelength from
    // 1 nm to 1 m, lengths up to 1 m, real indices up to 1000, absorbing
    // layers up to 100000 cells and at most 1000 modes per port. Beyond them
    // the models have no meaning and the arithmetic loses its digits
    // (k0 = 2 pi / lambda, n^2, cells of 1e308 um).
    static constexpr double kShortestWavelength = 1e-3;  // um
    static constexpr double kLongestWavelength = 1e6;    // um
    static constexpr double kLongestLength = 1e6;        // um
    static constexpr double kLargestIndex = 1000;
    static constexpr int kWidestPML = 100000;  // cells
    static constexpr int kMostModes = 1000;
    // The wide-angle step's Pade (p, p) order: 0 or less is paraxial, and
    // beyond 10 the roots of its polynomials lose their digits.
    static constexpr int kHighestPadeOrder = 10;
    // The fewest cells across a port's (or a bend's) guide: with fewer the
    // grid cannot tell the guide's core from its cladding.
    static constexpr int kCellsAcrossPort = 2;

    // The object whose inputs are checked: a device, or a circuit (whose
    // checks are the wavelengths alone).
    TCEngineInputCheck(TCEngine& engine, const TCBaseStructure* object);

    bool Passed() const { return passed_; }
    // Whether the engine was cancelled (a run stopped before it starts checks no files).
    bool Cancelled() const;

    // Item 0 of the device's global variables: its from and to values and
    // its current value from kShortestWavelength to kLongestWavelength, and
    // at least one point.
    TCEngineInputCheck& Wavelengths();
    // The window's sizes along the axes a run uses (Y and Z of a layout
    // device, X as well for a 3D run; X and Y of a cross-section).
    TCEngineInputCheck& Window(bool withX);
    // Every mesh section of the axes a run uses: at least two lines and a
    // positive length no longer than kLongestLength.
    TCEngineInputCheck& Mesh(bool withX);
    // Layout shapes: no channel or domain with a negative, non-finite or
    // longer than kLongestLength width or height, every channel and domain
    // with a material, every port inside the window, every index (substrate
    // and shapes, at the current wavelength) positive and no more than
    // kLargestIndex.
    TCEngineInputCheck& LayoutShapes();
    // What every layout engine checks first: wavelengths, window, mesh, the
    // polarisation code of the solver settings, the port numbering and the
    // layout's shapes.
    TCEngineInputCheck& Layout(bool threeD);
    // The modes each port asks for: at least 1, no more than the cells the
    // grid has across a port (cellsAcross) and no more than kMostModes.
    TCEngineInputCheck& PortModes(double cellsAcross);
    // The ports' own paths end in the numbers 1 .. N (N ports), each once:
    // the engines look ports up by that number.
    TCEngineInputCheck& PortNumbers();
    // Each port's `number` names a channel or material domain of the
    // device, whose index is the port's core index (engines that read it).
    TCEngineInputCheck& PortCores();
    // The grid of a run that computes on the device's mesh lines and places
    // its ports by their shapes: the mesh spans the window (MeshSpansWindow),
    // each port lies on the edge its side names (PortSides) and its width
    // holds at least kCellsAcrossPort cells of the lines across it, so that
    // its guide and mode are resolved. In 3D a port's width is not read, and
    // a port drawn without one is passed.
    TCEngineInputCheck& LayoutGrid(bool threeD);
    // Along each axis a layout run uses (X too in 3D), the mesh sections add
    // up to the window's size: the lines are laid by the sections, and a
    // structure scan spreads them over the window; both must give one grid.
    TCEngineInputCheck& MeshSpansWindow(bool withX);
    // Each port lies on the edge of the window its `side` names: the edge its
    // shape is nearest to (its width is cut along that edge).
    TCEngineInputCheck& PortSides();
    // Absorbing layers that the run lays inside its grid (the BPM's) along
    // the Y lines or, in 3D, the X lines (`axis` 'Y' or 'X'): together fewer
    // cells than the grid has along the axis, and, with `portShapes` (the
    // run places its ports by their shapes), every port's width along Y
    // clear of them.
    TCEngineInputCheck& AbsorbersInsideGrid(char axis, const std::string& lowSetting, int low,
                                            const std::string& highSetting, int high, bool portShapes = true);

    // Single settings, named as the project names them.
    TCEngineInputCheck& PositiveValue(const std::string& setting, double value);
    // A positive length no longer than kLongestLength (um).
    TCEngineInputCheck& Length(const std::string& setting, double value);
    // A number from low to high, both included.
    TCEngineInputCheck& InRange(const std::string& setting, double value, double low, double high);
    TCEngineInputCheck& PositiveCount(const std::string& setting, double value);
    TCEngineInputCheck& PMLWidth(const std::string& setting, double value);
    TCEngineInputCheck& KnownCode(const std::string& setting, int value, std::initializer_list<int> known);
    // The BPM step's settings: "Pade_Order" at most kHighestPadeOrder and
    // "Alpha", the weight of the implicit half, from 0 to 1.
    TCEngineInputCheck& BPMStep(int padeOrder, double alpha);
    // A grid described as `grid` (e.g. "the 3D BPM grid of 100 x 100 x 100
    // nodes") needing `bytes`, against the memory the machine can give.
    TCEngineInputCheck& Memory(const std::string& grid, double bytes);

    // The steps of a loop are counted in an int: fewer than kMostSteps.
    static constexpr double kMostSteps = 2e9;
    // A length a time loop runs over (setting, value) in steps of cdt.
    TCEngineInputCheck& TimeSteps(const std::string& setting, double length, double cdt);
    // A path of `length` um marched in steps of `step` um, set by (setting,
    // value): the 2D and 3D bends.
    TCEngineInputCheck& PathSteps(const std::string& setting, double value, double step, double length);
    // The FDTD mirror-plane keys of an S-parameter run: each key given 0 or
    // 1. A missing key is taken as 0 (no mirror plane): an information line
    // names the device, the key and the symmetry code the run takes.
    TCEngineInputCheck& MirrorPlanes(const TC2DFDTDSolverPar& settings);
    // The smallest spacing of a line vector; 0 with fewer than two lines.
    static double SmallestSpacing(const TCDvector* lines);

    // Refuses when an expression failed to evaluate since `before` (a count
    // of ExpressionFailures()), naming `what` was evaluated, the text and
    // the evaluator's message.
    TCEngineInputCheck& ExpressionsSince(long long before, const std::string& what);
    // Every variable of the device's layout evaluates (an expression that
    // names itself, an empty one or 0/0 does not).
    TCEngineInputCheck& LayoutVariables();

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
    // Refuses `steps` steps of a loop set by (setting, value) from kMostSteps
    // on; `how` says how the count follows from the value.
    TCEngineInputCheck& StepCount(const std::string& setting, double value, double steps, const std::string& how);
    TCEngineInputCheck& PortsResolved(bool threeD);
    // Runs checks that evaluate the layout's texts; what they throw refuses.
    TCEngineInputCheck& EvaluatingLayout(const std::function<void()>& checks);
    // The box of port i's shape (z along the box's X, y along its Y); false
    // when the port has no shape.
    bool PortBox(int i, TSShapeOverallSize& box) const;

    TCEngine& engine_;
    const TCBaseStructure* object_;
    const TCDeviceData* device_;  // the object when it is a device
    bool passed_ = true;
};

// The checks of the BPM+FDTD hybrids (2D and 3D share their settings): the
// layout, its grid and port sides, the absorbing layers, the trip settings, the port modes and the
// memory of the FDTD grid over the device's mesh. False after the message.
bool HybridInputsPass(TCDeviceData& device, const TC2DBPMFDTDSolverPar& settings, TCEngineInputCheck& check,
                      bool threeD);

// The checks of the bend engines (cylindrical BPM settings, 2D or 3D): the
// wavelengths, the layout, the transverse line (2D: wider than the guide's
// widths W1 and W2, with kCellsAcrossPort cells or more across the
// narrower), the step and the absorbing layers. False after the message.
bool BendInputsPass(TCEngine& engine, TCDeviceData& device, const TCCylindricBPMSolverPar& settings, bool threeD);
