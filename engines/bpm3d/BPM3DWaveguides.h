#pragma once
// What the 3D beam propagation takes from the device's waveguides: the
// headers, grids and wavelength tables of the mode files the waveguide
// engine wrote, which waveguide and which width sample serves each port,
// the effective indices and mode fields of the port modes, and the index
// columns (core and cladding stacks along x) from which the transverse
// slices are built.

#include <algorithm>
#include <complex>
#include <string>
#include <vector>

#include "datamodel/CBaseSolverPar.h"
#include "datamodel/CDeviceData.h"

class TFullVectorPortModes;

using TBPM3DComplex = std::complex<double>;

// The run's settings: the device's solver item 0, read by the settings
// classes' own field names, and the two option bytes of the device that
// choose the mode files the run reads.
struct TSBPM3DSettings {
    // The common fields (polarisation, vector flag, output steps, launch).
    const TCBaseSolverPar* Base = nullptr;
    // The method's fields (NumericalScheme 0 iterative or 1 ADI, other codes
    // refused; PadeOrder, Alpha, PML widths, MaximumIterations and
    // RelativeTolerance of the iterative scheme): the device's BPM settings,
    // or for a device whose item carries the common fields alone (the
    // analytical flag reads no more) the run's fallback values.
    const TC2DBPMSolverPar* BPM = nullptr;
    bool TwoComponentFiles = false;
    bool FixedIndexSample = false;

    // False (with the reason) when the device has no usable solver item.
    bool Read(const TCDeviceData& device, std::string& why);
    // The polarisations solved (0 X, 1 Y, 2 both): Polarization, clamped to those codes.
    int Polarisation() const;
    // A field run samples every StepX-th, StepY-th, StepZ-th line: the output
    // steps OutputStepSecond, OutputStepTransverse and OutputStepPropagation,
    // at least 1.
    int StepX() const { return std::max<int>(Base->OutputStepSecond, 1); }
    int StepY() const { return std::max<int>(Base->OutputStepTransverse, 1); }
    int StepZ() const { return std::max<int>(Base->OutputStepPropagation, 1); }

private:
    // BPM defaults, and 10 iterations.
    TC2DBPMSolverPar fallback_;
};

// One port of the device, in the engine's port order (inputs first).
struct TSBPM3DPort {
    int Modes = 0;
    double AngleDegrees = 0;
    double AngleRadians = 0;  // negated for an output port
    double Distance = 0;      // lateral centre, from the first Y line
    double Width = 0;
    double ZStart = 0;
    int Waveguide = 0;
    bool Input = true;
};

// The index stacks of one waveguide along the device's X cells.
struct TSBPM3DIndexRecord {
    int Kind = 0;                     // 1..5 the waveguide families, 0 other
    std::vector<TBPM3DComplex> Core;  // column through the core
    std::vector<TBPM3DComplex> Clad;  // column beside it
};

// One waveguide's mode files.
struct TSBPM3DWaveguide {
    std::string Base;  // <result folder>/1
    TCDeviceData::TSWaveGuideModeParameter Header;
    std::vector<TCDeviceData::TSWaveGuideVariable> Lines;
    std::vector<double> YNodes, XNodes;  // mode grid lines (lateral, vertical)
    std::vector<double> Steps1, Steps2;  // lateral and vertical cell widths
    double Span1 = 0, Span2 = 0;
    int ComponentOrder = -1;  // mirror-half selector of the window kernels
    int WavelengthPoints = 1;
    double WavelengthFrom = 0, WavelengthTo = 0;
    double WidthSample = 0;
    std::vector<int> ModeSetOfPort;
    double Offset = 0;
    TSBPM3DIndexRecord Index;

    std::string File(int polarisation, bool twoComponent, const char* extension) const;
    std::string IndexFile(int polarisation) const;
};

class TCBPM3DWaveguides {
public:
    // Reads the headers of every waveguide's first mode file and their
    // grids. False, with the message shown and logged, when a grid count is
    // zero or the two polarisations' grids differ.
    // With `builtModes` every waveguide's files are the two-component ones built from
    // its one-component files.
    bool Load(TCDeviceData& device, const TSBPM3DSettings& settings, bool oneComponentOnly,
              TFullVectorPortModes* builtModes = nullptr);
    // The ports; a Z-junction's ports take their waveguide by the junction.
    bool AssignPorts(TCDeviceData& device);
    // Port geometry, width samples and (but at a Z-junction) each port's
    // waveguide, the one of its width, at the current scan point; false, with
    // the message shown and logged, when a port has none.
    bool UpdateScanPoint(TCDeviceData& device);

    // Effective index of mode m of port q at sweep index i.
    TBPM3DComplex EffectiveIndex(int q, int m, int p, bool twoComponent, int i, int sweepPoints, double from,
                                 double to) const;
    // Mode field (N1 x N2 values, lateral inner) of mode m of port q.
    std::vector<TBPM3DComplex> ModeField(int q, int m, const std::string& file, int component, int i, int sweepPoints,
                                         double from, double to) const;
    // Core and cladding columns of every waveguide on the device's X cells
    // at the wavelength; shows the user-defined-waveguide message when
    // waveguide 0 is of no known kind.
    void BuildIndexRecords(const std::vector<double>& xLines, double lambda, int p);

    const TSBPM3DWaveguide& Guide(int w) const { return guides_[static_cast<std::size_t>(w)]; }
    const TSBPM3DWaveguide& GuideOfPort(int q) const { return Guide(ports_[static_cast<std::size_t>(q)].Waveguide); }
    int Count() const { return static_cast<int>(guides_.size()); }
    const std::vector<TSBPM3DPort>& Ports() const { return ports_; }
    int InputCount() const { return inputs_; }
    int InputModes() const;
    int OutputModes() const;
    int MaxN1() const { return maxN1_; }
    int MaxN2() const { return maxN2_; }

private:
    std::vector<TSBPM3DWaveguide> guides_;
    std::vector<TSBPM3DPort> ports_;
    int inputs_ = 0;
    int maxN1_ = 0, maxN2_ = 0;
    bool zJunction_ = false;
};

// Shows a message box and writes the text to the log.
void ShowAndLog(const std::string& text);
