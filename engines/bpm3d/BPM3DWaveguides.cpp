/*
 * Gathers what the beam propagation needs from the waveguides' mode files and matches it to the
 * device's ports. Load comes first and fills the list of waveguides, AssignPorts then builds the
 * port list and sizes the per-port mode sets, and UpdateScanPoint refreshes widths, wavelength
 * ranges and waveguide choices for the current scan point. The effective index and mode field
 * queries rest on that state and index it unchecked, so they belong after these three calls.
 * BuildIndexRecords needs the loaded grids alone and produces the columns from which the
 * propagator paints its slices.
 */
#include "engines/bpm3d/BPM3DWaveguides.h"

#include <algorithm>
#include <cmath>

#include "datamodel/CBaseSolverPar.h"
#include "datamodel/CTopViewData.h"
#include "datamodel/PortWaveGuides.h"
#include "fdtdcore/FullVectorPortModes.h"
#include "host/BendUtils.h"
#include "host/CEngine.h"
#include "platform/MessageBox.h"
#include "runtime/VYRLog.h"

namespace {

constexpr double kDegree = 3.1415926 / 180.0;
// Must equal the constant in BPM3DPropagator.cpp, which picks the waveguide of each slice by it.
constexpr int kZJunctionCode = 1000000;

const char* const kZeroMeshText = "There is  zero mesh number in X or Y";

// Code 1 gives "ey" and other codes give "ex". The combined code 2 names no file of its own, so
// callers ask for 0 and 1 separately.
const char* Tag(int polarisation) { return polarisation == 1 ? "ey" : "ex"; }

// Fewer than two nodes give an empty list, so front() and back() on the result need a check of the
// node count first.
std::vector<double> Differences(const std::vector<double>& nodes)
{
    std::vector<double> d;
    for (std::size_t i = 1; i < nodes.size(); ++i) d.push_back(nodes[i] - nodes[i - 1]);
    return d;
}

}  // namespace

void ShowAndLog(const std::string& text)
{
    WriteLogLine(text);
    plat::ShowMessage(text);
}

// Base points into the device, and BPM either there too or at this object's own fallback_. The
// device must therefore outlive the settings, and the settings object must stay in place while BPM
// is in use.
bool TSBPM3DSettings::Read(const TCDeviceData& device, std::string& why)
{
    const TCBaseSolverPar* base = device.GetSolverPar(0);
    if (base == nullptr) {
        why = "no solver settings";
        return false;
    }
    Base = base;
    // The cast yields null when the solver item is not of the BPM class. The fallback then stands
    // in, so that code reading BPM needs no null test.
    BPM = dynamic_cast<const TC2DBPMSolverPar*>(base);
    if (BPM == nullptr) {
        fallback_.MaximumIterations = 10;
        BPM = &fallback_;
    }
    TwoComponentFiles = device.FirstOptionByte != 0;
    FixedIndexSample = device.SecondOptionByte != 0;
    return true;
}

// Out-of-range codes move to the nearest end: 5 is solved as 2 (both) and -1 as 0.
int TSBPM3DSettings::Polarisation() const { return std::clamp<int>(Base->Polarization, 0, 2); }

// Base "r/1" with polarisation 1, two components and "hfd" gives "r/1.ey.f.hfd"; the one-component
// name has ".s." instead.
std::string TSBPM3DWaveguide::File(int polarisation, bool twoComponent, const char* extension) const
{
    return Base + "." + Tag(polarisation) + (twoComponent ? ".f." : ".s.") + extension;
}

// Index files carry no component mark, so the one- and two-component runs read the same file.
std::string TSBPM3DWaveguide::IndexFile(int polarisation) const { return Base + "." + Tag(polarisation) + ".dex"; }

bool TCBPM3DWaveguides::Load(TCDeviceData& device, const TSBPM3DSettings& s, bool oneComponentOnly,
                             TFullVectorPortModes* builtModes)
{
    guides_.clear();
    maxN1_ = maxN2_ = 0;
    // The caller's request for one-component files outranks the device's option.
    const bool two = s.TwoComponentFiles && !oneComponentOnly;
    for (int w = 0; w < device.GetWaveGuideCount(); ++w) {
        TSBPM3DWaveguide g;
        g.Base = device.GetWaveGuideResultFolder(w) + "/1";
        std::string error;
        // Runs before any file name is formed, because the names below are built from what this
        // call leaves in g.Base.
        if (builtModes != nullptr && !builtModes->FullVectorBase(g.Base, g.Base, error)) {
            ShowAndLog("The full-vector port modes of the 3D BPM run cannot be built: " + error);
            return false;
        }
        // The Y polarisation is described by its H field file, and the X polarisation and the
        // combined run by the E field file. The header, tables and grid below come from this one
        // file.
        const std::string first = s.Polarisation() == 1 ? g.File(1, two, "hfd") : g.File(0, two, "efd");
        TCDeviceData::GetWaveGuideModeParameter(first, g.Header);
        maxN1_ = std::max(maxN1_, g.Header.NY);
        maxN2_ = std::max(maxN2_, g.Header.NX);
        if (maxN1_ < 1 || maxN2_ < 1) {
            ShowAndLog(kZeroMeshText);
            return false;
        }
        // A run of both polarisations keeps a single grid per waveguide, taken from the first
        // file, so the second file must have the same counts.
        if (s.Polarisation() == 2) {
            TCDeviceData::TSWaveGuideModeParameter other;
            TCDeviceData::GetWaveGuideModeParameter(g.File(1, false, "hfd"), other);
            if (other.NY != g.Header.NY || other.NX != g.Header.NX) {
                ShowAndLog(TPortWaveGuides::DifferentMeshText(device, w, {first, g.Header.NY, g.Header.NX},
                                                              {g.File(1, false, "hfd"), other.NY, other.NX}));
                return false;
            }
        }
        // The tables hold the wavelength and at most two scanned items.
        const int K = std::clamp(g.Header.K, 0, 3);
        // The clamped count is written back because UpdateScanPoint decides from it which table
        // line holds the wavelength.
        g.Header.K = K;
        TCDeviceData::GetWaveGuideVarible(K, first, g.Lines);
        TCDeviceData::GetWaveGuideMeshSize(K, g.Header.NY, g.Header.NX, first, g.YNodes, g.XNodes);
        g.Steps1 = Differences(g.YNodes);
        g.Steps2 = Differences(g.XNodes);
        g.Span1 = g.YNodes.empty() ? 0 : g.YNodes.back() - g.YNodes.front();
        g.Span2 = g.XNodes.empty() ? 0 : g.XNodes.back() - g.XNodes.front();
        // Without symmetry the selector is -1. With it, SymmetryKind 0 gives 0 and other kinds
        // give 1.
        g.ComponentOrder = g.Header.UseSymmetry == 1 ? (g.Header.SymmetryKind != 0 ? 1 : 0) : -1;
        guides_.push_back(std::move(g));
    }
    return true;
}

bool TCBPM3DWaveguides::AssignPorts(TCDeviceData& device)
{
    ports_.clear();
    const TCTopViewData* view = device.TopView.get();
    // Without a top view there are no ports, and the method still succeeds with an empty list.
    inputs_ = view != nullptr ? view->InputPortCount : 0;
    const int total = inputs_ + (view != nullptr ? view->OutputPortCount : 0);
    // A device's own two waveguides meet at a Z-junction; the cross-sections a
    // circuit offers its ports are taken by width (UpdateScanPoint).
    zJunction_ = Count() == 2 && !device.WaveGuidesLent() && view != nullptr && view->ComponentCode == kZJunctionCode;
    const bool zJunction = zJunction_;
    // The largest port start tells whether any port lies beyond the junction. If none does, the
    // ports all count as lying before it.
    double zmax = 0;
    for (int i = 0; i < total; ++i)
        if (const TCPortData* port = device.GetPort(i)) zmax = std::max(zmax, port->ZStart);
    const double zj = view != nullptr ? static_cast<double>(view->GetVarValue("ZJunction", 0)) : 0.0;
    const double wo = view != nullptr ? static_cast<double>(view->GetVarValue("WOrder", 0)) : 0.0;
    for (int i = 0; i < total; ++i) {
        const TCPortData* port = device.GetPort(i);
        TSBPM3DPort p;
        p.Input = i < inputs_;
        // A port the device does not return keeps its defaults but still takes its place, so
        // positions in ports_ continue to match the device's port numbers.
        if (port != nullptr) {
            p.Modes = port->ModeCount;
            p.ZStart = port->ZStart;
        }
        if (zJunction) {
            bool first;  // waveguide 0 when the order setting is large
            if (std::fabs(zj) <= 1e-6)
                first = true;
            else if (zmax <= zj)
                first = false;
            else
                first = p.ZStart > zj;
            const bool big = std::fabs(wo) >= 0.5;
            // With the junction at 100, WOrder 0 and ports at 0 and 200, the port at 0 is not
            // `first` and the order is not big, which gives waveguide 0, while the port at 200
            // gets 1. WOrder 1 swaps them, in step with the choice made in BuildSlice.
            p.Waveguide = first == big ? 0 : 1;
        } else if (std::string message; !TPortWaveGuides::NamesAWaveGuideOfTheDevice(device, i, message)) {
            ShowAndLog(message);
            return false;
        }
        ports_.push_back(p);
    }
    // One entry per port in each waveguide, as EffectiveIndex and ModeField look up the set by
    // port number.
    for (TSBPM3DWaveguide& g : guides_) g.ModeSetOfPort.assign(ports_.size(), 0);
    return true;
}

bool TCBPM3DWaveguides::UpdateScanPoint(TCDeviceData& device)
{
    // Widths per waveguide, in the order of guides_. Entries stay empty for waveguides whose files
    // hold no width table (K other than 2), and TPortWaveGuides::Find receives them that way.
    std::vector<std::vector<double>> fileWidths(guides_.size());
    for (std::size_t i = 0; i < ports_.size(); ++i) {
        TSBPM3DPort& p = ports_[i];
        const TCPortData* port = device.GetPort(static_cast<int>(i));
        if (port == nullptr) continue;
        p.AngleDegrees = port->Angle;
        // An angle of 10 degrees becomes about +0.1745 for an input port and -0.1745 for an output
        // port.
        p.AngleRadians = (p.Input ? 1 : -1) * port->Angle * kDegree;
        p.Distance = static_cast<double>(port->GetPortDistance());
        p.Width = static_cast<double>(port->GetPortWidth());
    }
    for (TSBPM3DWaveguide& g : guides_) {
        const int K = g.Header.K;
        // Takes the wavelength range from one table line. A missing line leaves the former range
        // in place, and the point count is raised to at least 1.
        auto table = [&](int line) {
            if (line < static_cast<int>(g.Lines.size())) {
                g.WavelengthPoints = std::max(g.Lines[static_cast<std::size_t>(line)].Points, 1);
                g.WavelengthFrom = g.Lines[static_cast<std::size_t>(line)].From;
                g.WavelengthTo = g.Lines[static_cast<std::size_t>(line)].To;
            }
        };
        if (K == 1) {
            std::fill(g.ModeSetOfPort.begin(), g.ModeSetOfPort.end(), 0);
            g.WidthSample = ports_.empty() ? 0 : ports_[0].Width;
            table(0);
        } else if (K == 2) {
            // The address difference gives the waveguide's number, which works because guides_ is
            // contiguous and is not resized in this loop.
            std::vector<double>& widths = fileWidths[static_cast<std::size_t>(&g - guides_.data())];
            TCDeviceData::GetWaveGuideW(g.File(0, false, "efd"), widths);
            // File widths 0.4, 0.5, 0.6 and a port of width 0.5 select mode set 1. The search does
            // not stop at a hit, so the last of several matching widths wins.
            for (std::size_t i = 0; i < ports_.size(); ++i)
                for (std::size_t j = 0; j < widths.size(); ++j)
                    if (std::fabs(ports_[i].Width - widths[j]) < TPortWaveGuides::kWidthTolerance)
                        g.ModeSetOfPort[i] = static_cast<int>(j);
            g.WidthSample = widths.size() > 1 ? widths[1] : 0;
            table(1);
        }
    }
    // At a Z-junction position decides, not width, so the waveguides chosen in AssignPorts must
    // not be replaced.
    if (zJunction_) return true;
    for (std::size_t i = 0; i < ports_.size(); ++i) {
        TSPortWaveGuide found;
        std::string message;
        if (!TPortWaveGuides::Find(device, static_cast<int>(i), ports_[i].Width, fileWidths, found, message)) {
            ShowAndLog(message);
            return false;
        }
        ports_[i].Waveguide = found.Waveguide;
    }
    return true;
}

// Relies on the input ports coming first in ports_; OutputModes sums the rest, so the two together
// count each port once.
int TCBPM3DWaveguides::InputModes() const
{
    int m = 0;
    for (int i = 0; i < inputs_ && i < static_cast<int>(ports_.size()); ++i)
        m += ports_[static_cast<std::size_t>(i)].Modes;
    return m;
}

int TCBPM3DWaveguides::OutputModes() const
{
    int m = 0;
    // The lower bound of 0 keeps a negative input count from turning into a huge unsigned start
    // index.
    for (std::size_t i = static_cast<std::size_t>(std::max(inputs_, 0)); i < ports_.size(); ++i) m += ports_[i].Modes;
    return m;
}

// The file's values lie on its own wavelength range and point count, while i counts along the
// run's sweep from `from` to `to`. Both ranges are passed so that the value can be interpolated at
// the sweep point.
TBPM3DComplex TCBPM3DWaveguides::EffectiveIndex(int q, int m, int p, bool twoComponent, int i, int sweepPoints,
                                                double from, double to) const
{
    const TSBPM3DWaveguide& g = GuideOfPort(q);
    return TCDeviceData::GetWaveGuideNeffInterpolation(g.WavelengthPoints, sweepPoints, g.WavelengthFrom,
                                                       g.WavelengthTo, from, to, i,
                                                       g.ModeSetOfPort[static_cast<std::size_t>(q)], 0, m,
                                                       g.File(p, twoComponent, "efi"));
}

// The result has NY * NX values of the port's own waveguide, so its length can differ between
// ports.
std::vector<TBPM3DComplex> TCBPM3DWaveguides::ModeField(int q, int m, const std::string& file, int component, int i,
                                                        int sweepPoints, double from, double to) const
{
    const TSBPM3DWaveguide& g = GuideOfPort(q);
    std::vector<TBPM3DComplex> field;
    TCDeviceData::GetWaveGuideFieldDataComplexInterpolation(g.WavelengthPoints, sweepPoints, g.WavelengthFrom,
                                                            g.WavelengthTo, from, to, i,
                                                            g.ModeSetOfPort[static_cast<std::size_t>(q)], 0, m,
                                                            component, file, field);
    // A missing or short file leaves zeros: the kernels see a zero mode.
    field.resize(static_cast<std::size_t>(std::max(g.Header.NY, 0)) * std::max(g.Header.NX, 0));
    return field;
}

void TCBPM3DWaveguides::BuildIndexRecords(const std::vector<double>& xLines, double lambda, int p)
{
    const int NX = static_cast<int>(xLines.size()) - 1;
    for (TSBPM3DWaveguide& g : guides_) {
        g.Index.Kind = g.Header.Kind;
        // Index 1 is the starting value, and it remains when the grid is too small or the index
        // file gives no matrix.
        g.Index.Core.assign(static_cast<std::size_t>(std::max(NX, 0)), TBPM3DComplex(1, 0));
        g.Index.Clad = g.Index.Core;
        if (NX < 1 || g.XNodes.size() < 2 || g.YNodes.size() < 2) continue;
        // The cross-section is centred vertically on the device, as the
        // launched mode is; the core column is taken on its lateral centre
        // (the mirror face of a half window), the cladding column at the
        // lateral edge away from the core.
        const double shift = (g.XNodes.front() + g.XNodes.back()) / 2 - (xLines.front() + xLines.back()) / 2;
        TCDvector x(NX + 1);
        for (int i = 0; i < NX; ++i)
            x.Set(i, (xLines[static_cast<std::size_t>(i)] + xLines[static_cast<std::size_t>(i) + 1]) / 2 + shift);
        // The vector has one entry more than there are cells. This last one merely keeps the
        // values ascending, and the row it might yield is not read below.
        x.Set(NX, x.Get(NX - 1) + 1);
        const double y0 = g.YNodes.front(), y1 = g.YNodes.back();
        // Half a cell inward from either edge puts the sample at a cell centre instead of on the
        // boundary line. The node check above guarantees that Steps1 is not empty.
        const double h0 = g.Steps1.front() / 2, h1 = g.Steps1.back() / 2;
        const bool half = g.Header.UseSymmetry == 1;
        TCDvector y(3);
        // For nodes from 0 to 4 with steps of 0.2, a full window samples the core at 2 and the
        // cladding at 0.1. A half window samples the core at 0.1, next to the mirror face, and the
        // cladding at 3.9.
        y.Set(0, half ? y0 + h0 : (y0 + y1) / 2);
        y.Set(1, half ? y1 - h1 : y0 + h0);
        y.Set(2, y1 + 1);
        TOwned<TCDCmatrix> m = TCDeviceData::GetIndexMeshValueFromFile(&x, &y, lambda, g.IndexFile(p));
        if (!m) continue;
        // Column 0 belongs to the core position and column 1 to the cladding position, in the
        // order y was filled.
        for (int i = 0; i < NX; ++i) {
            g.Index.Core[static_cast<std::size_t>(i)] = m->Get(i, 0);
            g.Index.Clad[static_cast<std::size_t>(i)] = m->Get(i, 1);
        }
    }
    // Kind is copied before the loop can skip a waveguide, so this test holds even when no columns
    // could be read.
    if (!guides_.empty() && guides_.front().Index.Kind == 0) TCEngine::InformUserDefinedWaveguide("3D-BPM");
}
