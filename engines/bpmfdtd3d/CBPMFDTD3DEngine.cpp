// The run of the 3D hybrid BPM-FDTD engine: settings, waveguide modes, the grid and
// reflective regions of each scan point, the launch of every port mode, the passes
// of BPM marching and FDTD windows, and the S-matrix by overlaps with the port modes.
#include "engines/bpmfdtd3d/CBPMFDTD3DEngine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <exception>
#include <string>

#include "datamodel/CBaseSolverPar.h"
#include "datamodel/CDeviceData.h"
#include "datamodel/CEngParameter.h"
#include "datamodel/CTopViewData.h"
#include "datamodel/PortWaveGuides.h"
#include "datamodel/ResultHeaderFiller.h"
#include "fdtdcore/FDTD3DDeviceGrid.h"
#include "fdtdcore/FDTD3DSources.h"
#include "fdtdcore/FDTD3DWaveguides.h"
#include "fdtdcore/FullVectorPortModes.h"
#include "fdtdcore/PortProjection.h"
#include "fdtdcore/ReciprocityWatch.h"
#include "host/BendUtils.h"
#include "host/CEMUtil.h"
#include "host/CEMUtilResults.h"
#include "host/CEngineInputCheck.h"
#include "host/CEngineRunFrame.h"
#include "host/PortCrossSections.h"
#include "host/ResultFile.h"
#include "host/WaveGuideFingerprint.h"
#include "kernels/zoriv/zoriv.h"
#include "platform/MessageBox.h"
#include "platform/Thread.h"
#include "runtime/VYRLog.h"

namespace {

TCEngine* MakeBPMFDTD3DEngine() { return new TCBPMFDTD3DEngine; }
const bool registered = TCEMUtil::RegisterEngineKind(ekBPMFDTD3D, &MakeBPMFDTD3DEngine);

constexpr double kDegree = 3.1415926 / 180.0;
const THybrid3DComplex kEmpty(1e-20, 0.0);
const char* const kShortRegionText =
    "Insufficient number of mesh (Z-direction) in reflection \n region,  please modify the mesh setting! \n "
    "Suggested value >= 4";
// Cells a region needs for the two launch planes, the far plane and the space between.
constexpr int kRegionCells = 4;

double* Raw(THybrid3DSlice& v) { return reinterpret_cast<double*>(v.data()); }
const double* Raw(const THybrid3DSlice& v) { return reinterpret_cast<const double*>(v.data()); }

void LogAndShow(const std::string& text)
{
    WriteLogLine(text);
    plat::ShowMessage(text);
}

std::vector<double> Lines(const TOwned<TCDvector>& v)
{
    std::vector<double> out;
    if (v)
        for (int i = 0; i < v->Count(); ++i) out.push_back(v->Get(i));
    return out;
}

std::vector<double> Steps(const std::vector<double>& nodes)
{
    std::vector<double> d;
    for (std::size_t i = 1; i < nodes.size(); ++i) d.push_back(nodes[i] - nodes[i - 1]);
    return d;
}

// Nodes of a padded axis from its cell widths, the first interior node kept.
std::vector<double> PaddedNodes(double firstInterior, const std::vector<double>& steps, int low)
{
    std::vector<double> nodes(steps.size() + 1);
    nodes[0] = firstInterior;
    for (int i = 0; i < low; ++i) nodes[0] -= steps[std::size_t(i)];
    for (std::size_t i = 0; i < steps.size(); ++i) nodes[i + 1] = nodes[i] + steps[i];
    return nodes;
}

// One port with what its launch and overlap need of its waveguide's mode files.
struct THybridPort {
    int side = 1, modes = 0, offset = 0, waveguide = 0;
    double distance = 0, width = 0, angle = 0;
};

// The mode grid of a waveguide's files.
struct TModeGrid {
    int n1 = 0, n2 = 0;  // lateral, vertical cells
    std::vector<double> steps1, steps2;
    double span1 = 0, span2 = 0;
    int selectorE = -1, selectorH = -1;          // mirror-half selectors of the X and Y launch
    std::array<int, 4> order{{-1, -1, -1, -1}};  // all four selectors (full-vector launch and overlap)
};

// Reflective regions after merging and clipping: numbers 1 .. K with z cells
// first[k] .. last[k]; entries 0 and K + 1 are never reached.
struct TRegions {
    int K = 0;
    std::vector<int> first, last;
};

// The regions of the top view in z order; a gap of 1e-5 um or less joins two. Only
// those inside the device, clipped to it; a region covers the cells whose middles
// it holds. `shortRegion` reports a region of fewer than kRegionCells cells.
TRegions PrepareRegions(const TCDeviceData& device, const THybrid3DGrid& g, bool& shortRegion)
{
    shortRegion = false;
    std::vector<std::pair<double, double>> raw;
    const TCTopViewData* view = device.TopView.get();
    const int n = view ? std::max(view->GetVarsCount(), 0) : 0;
    for (int i = 0; i < n; ++i)
        if (const TCReflectiveRegionData* r = view->GetReflectiveRegion(i))
            raw.emplace_back(r->ZStart, r->ZStart + r->GetZSize());
    std::sort(raw.begin(), raw.end());
    std::vector<std::pair<double, double>> merged;
    for (auto [a, b] : raw) {
        if (!merged.empty() && a - merged.back().second <= 1e-5)
            merged.back().second = std::max(merged.back().second, b);
        else
            merged.emplace_back(a, b);
    }
    const double L = g.z.back() - g.z.front();
    TRegions out;
    out.first.push_back(-1000);
    out.last.push_back(-1000);
    for (auto [a, b] : merged) {
        if (b < 0 || a > L) continue;
        a = std::max(a, 0.0), b = std::min(b, L);
        int first = -1, last = -2;
        for (int k = 0; k < g.nz; ++k)
            if (g.z[std::size_t(k)] - g.z[0] + 0.5 * g.dz[std::size_t(k)] >= a) {
                first = k;
                break;
            }
        for (int k = g.nz - 1; k >= 0; --k)
            if (g.z[std::size_t(k)] - g.z[0] + 0.5 * g.dz[std::size_t(k)] <= b) {
                last = k;
                break;
            }
        if (first < 0 || last - first + 1 < kRegionCells) {
            shortRegion = true;
            continue;
        }
        ++out.K;
        out.first.push_back(first);
        out.last.push_back(last);
    }
    out.first.push_back(g.nz + 1000);
    out.last.push_back(g.nz + 1000);
    return out;
}

// The run's data that every launch shares.
struct THybridRun {
    TCDeviceData* device = nullptr;
    TC2DBPMFDTDSolverPar* par = nullptr;
    THybrid3DGrid grid;
    TRegions regions;
    std::vector<THybridPort> ports;
    std::vector<TFDTD3DWaveguide> guides;
    std::vector<TModeGrid> modeGrids;
    int maxTrips = 1;
    double stopRatio = 0.01;
    int polarisation = 0;      // 0 X, 1 Y
    bool vectorFiles = false;  // the waveguides' mode files are full-vector (".f") files
    bool crossFiles = false;   // the other polarisation's modes are there and current (cross-polarised S)
    bool userLaunch = false;   // a field run launching the device's wave function
    // The device's wavelength sweep (the mode files are interpolated on it).
    int sweepPoints = 1;
    double sweepFrom = 0, sweepTo = 0;

    std::string Tag() const { return polarisation == 1 ? ".ey" : ".ex"; }
    std::string ModeFile(int g, const char* extension) const { return ModeFileOf(g, polarisation, extension); }
    std::string ModeFileOf(int g, int p, const char* extension) const
    {
        return guides[std::size_t(g)].base + (p == 1 ? ".ey" : ".ex") + (vectorFiles ? ".f." : ".s.") + extension;
    }
};

THybrid3DComplex EffectiveIndex(const THybridRun& run, int port, int mode, int wavelengthIndex)
{
    const THybridPort& p = run.ports[std::size_t(port)];
    const TFDTD3DWaveguide& g = run.guides[std::size_t(p.waveguide)];
    const int width = port < int(g.widthSample.size()) ? g.widthSample[std::size_t(port)] : 0;
    return TCDeviceData::GetWaveGuideNeffInterpolation(g.sweepPoints, run.sweepPoints, g.sweepFirst, g.sweepSecond,
                                                       run.sweepFrom, run.sweepTo, wavelengthIndex, width, 0, mode,
                                                       run.ModeFile(p.waveguide, "efi"));
}

// Component `component` of a port's mode `mode` from a mode file of its waveguide.
THybrid3DSlice ModeTable(const THybridRun& run, int port, int mode, int wavelengthIndex, const std::string& file,
                         int component)
{
    const THybridPort& p = run.ports[std::size_t(port)];
    const TFDTD3DWaveguide& g = run.guides[std::size_t(p.waveguide)];
    const TModeGrid& m = run.modeGrids[std::size_t(p.waveguide)];
    const int width = port < int(g.widthSample.size()) ? g.widthSample[std::size_t(port)] : 0;
    std::vector<TComplex> field;
    TCDeviceData::GetWaveGuideFieldDataComplexInterpolation(g.sweepPoints, run.sweepPoints, g.sweepFirst, g.sweepSecond,
                                                            run.sweepFrom, run.sweepTo, wavelengthIndex, width, 0, mode,
                                                            component, file, field);
    // A missing or short file leaves zeros: the kernels then see a zero mode.
    field.resize(std::size_t(m.n1) * m.n2);
    return field;
}

// The launched component of the polarisation: Ex (E file) for X, Hx (H file) for Y.
THybrid3DSlice ModeField(const THybridRun& run, int port, int mode, int wavelengthIndex)
{
    const THybridPort& p = run.ports[std::size_t(port)];
    return ModeTable(run, port, mode, wavelengthIndex, run.ModeFile(p.waveguide, run.polarisation == 1 ? "hfd" : "efd"),
                     0);
}

// A two-component (".f") mode file holds the x part as component 0, the y part as 1.
constexpr int kFileXPart = 0;
constexpr int kFileYPart = 1;

// One mode table of a full-vector run: the field (Ey, Ex, Hy, Hx) it gives, its
// file, component and mirror selector (index into the waveguide's four selectors).
struct TVectorPart {
    int field;
    const char* extension;
    int component, selector;
};

// The mode tables of a polarisation in a full-vector run (its launch and its ports):
// both parts of each file with full-vector files, otherwise the polarisation's E and
// its partner H.
std::vector<TVectorPart> ModeParts(const THybridRun& run, int polarisation)
{
    if (run.vectorFiles)
        return {{hcEy, "efd", kFileYPart, 1},
                {hcEx, "efd", kFileXPart, 0},
                {hcHy, "hfd", kFileYPart, 3},
                {hcHx, "hfd", kFileXPart, 2}};
    if (polarisation == 1) return {{hcEy, "efd", 0, 1}, {hcHx, "hfd", 0, 2}};
    return {{hcEx, "efd", 0, 0}, {hcHy, "hfd", 0, 3}};
}

int Selector(const THybridRun& run, int waveguide)
{
    const TModeGrid& m = run.modeGrids[std::size_t(waveguide)];
    return run.polarisation == 1 ? m.selectorH : m.selectorE;
}

// A mode table of port `port` on the padded slice, tilted by the port's angle.
THybrid3DSlice MapMode(const THybridRun& run, int port, const THybrid3DSlice& table, int selector, double lambda,
                       THybrid3DComplex neff)
{
    const THybrid3DGrid& g = run.grid;
    const THybridPort& p = run.ports[std::size_t(port)];
    const TModeGrid& m = run.modeGrids[std::size_t(p.waveguide)];
    const int d = p.side == 1 ? 1 : -1;
    const double theta = d * p.angle * kDegree;
    const THybrid3DComplex tilt = neff * std::cos(theta);
    const double centre = g.yLow * g.dyP[0] + p.distance;
    // Mapped onto the padded lateral cells and the device's vertical cells.
    THybrid3DSlice mapped(std::size_t(g.Ny) * g.nx);
    const double offset = 0.0;
    const double H = g.YP.back() - g.YP.front(), W = g.x.back() - g.x.front();
    int status = 0;
    CSMODE2DEXCITATION(&lambda, &selector, &theta, &centre, &m.n1, &m.n2, m.steps1.data(), m.steps2.data(), &m.span1,
                       &m.span2, Raw(table), Raw(THybrid3DSlice{tilt}), &offset, &g.Ny, &g.nx, g.dyP.data(),
                       g.dx.data(), &H, &W, Raw(mapped), &status);
    // The absorbing layers above and below the device take nothing (the kernel places
    // the mode laterally, zero beyond its table). The march keeps the reaction of two
    // fields summed over the whole padded slice, while the ports read a field over the
    // device's cells only: a launch that reached into those layers with the mode's
    // edge values was counted by the march and not by the port, one way and not the
    // other, and S21 and S12 differed (0.7 % across a strip's facet into oxide).
    THybrid3DSlice field(g.Cells());
    for (int i = 0; i < g.nx; ++i)
        std::copy_n(mapped.begin() + std::ptrdiff_t(i) * g.Ny, g.Ny, field.begin() + std::ptrdiff_t(i + g.xLow) * g.Ny);
    return field;
}

// The device's wave function on the mesh nodes (x vertical, y lateral), padded: the
// semi-vector field, or Ex of a full-vector run (the other fields start at zero).
std::vector<THybrid3DSlice> UserLaunchField(const THybridRun& run)
{
    const THybrid3DGrid& g = run.grid;
    THybrid3DSlice values(std::size_t(g.nx) * g.ny);
    for (int i = 0; i < g.nx; ++i)
        for (int j = 0; j < g.ny; ++j)
            values[std::size_t(i) * g.ny + j] =
                run.device->GetWaveFunctionValue(g.x[std::size_t(i)], g.y[std::size_t(j)]);
    std::vector<THybrid3DSlice> fields(run.par->VectorFlag != 0 ? 4 : 1, THybrid3DSlice(g.Cells()));
    TCBPMFDTD3DEngine::PadSliceWithPML(values.data(), g.nx, g.ny, g.xLow, g.yLow, g.Nx, g.Ny,
                                       fields[run.par->VectorFlag != 0 ? std::size_t(hcEx) : 0].data());
    return fields;
}

// The launch fields of port mode (port, mode) on the padded slice (one field, or
// Ey, Ex, Hy, Hx of a full-vector run); nref out.
std::vector<THybrid3DSlice> LaunchField(const THybridRun& run, int port, int mode, int wavelengthIndex, double lambda,
                                        double& nref)
{
    const THybridPort& p = run.ports[std::size_t(port)];
    const THybrid3DComplex neff = EffectiveIndex(run, port, mode, wavelengthIndex);
    nref = neff.real();
    if (run.userLaunch) return UserLaunchField(run);
    if (run.par->VectorFlag == 0)
        return {
            MapMode(run, port, ModeField(run, port, mode, wavelengthIndex), Selector(run, p.waveguide), lambda, neff)};
    const TModeGrid& m = run.modeGrids[std::size_t(p.waveguide)];
    std::vector<THybrid3DSlice> fields(4, THybrid3DSlice(run.grid.Cells()));
    for (const TVectorPart& part : ModeParts(run, run.polarisation)) {
        const THybrid3DSlice table =
            ModeTable(run, port, mode, wavelengthIndex, run.ModeFile(p.waveguide, part.extension), part.component);
        fields[std::size_t(part.field)] = MapMode(run, port, table, m.order[std::size_t(part.selector)], lambda, neff);
    }
    // A wave launched from the far end runs towards smaller z: its H is reversed.
    if (p.side != 1)
        for (int c : {hcHy, hcHx})
            for (THybrid3DComplex& v : fields[std::size_t(c)]) v = -v;
    return fields;
}

// The interior of a padded slice (x-major, nx x ny).
THybrid3DSlice Interior(const THybrid3DGrid& g, const THybrid3DSlice& padded)
{
    THybrid3DSlice out(std::size_t(g.nx) * g.ny);
    for (int i = 0; i < g.nx; ++i)
        for (int j = 0; j < g.ny; ++j)
            out[std::size_t(i) * g.ny + j] = padded[std::size_t(i + g.xLow) * g.Ny + j + g.yLow];
    return out;
}

// The plane of an output port: its cells along the lateral axis (y on the end faces,
// z on the side faces: a side port's mode lies across its face along z, its second
// axis along x), where the mode is centred along it (the port's distance), its tilt
// (degrees) and whether the port's outgoing wave runs against the plane's frame.
// The frame is (x, lateral, x cross lateral): +z on the end faces, -y on the side
// faces. A wave leaving through the far end (z = L) or the bottom face (y = 0) runs
// along it; one leaving through the near end (z = 0) or the top face (y = H) runs
// against it: the full-vector overlap then sees its H reversed, and its tilt turns
// with it.
struct TPortPlane {
    int rows = 0;
    const std::vector<double>* steps = nullptr;
    double length = 0, distance = 0, angle = 0;
    bool backward = false;
};
TPortPlane EndPlane(const THybrid3DGrid& g, const THybridPort& p)
{
    const bool backward = p.side == 1;
    return {g.ny, &g.dy, g.y.back() - g.y.front(), p.distance, backward ? -p.angle : p.angle, backward};
}
TPortPlane SidePlane(const THybrid3DGrid& g, const THybridPort& p)
{
    const bool backward = p.side != 2;
    return {g.nz, &g.dz, g.z.back() - g.z.front(), p.distance, backward ? -p.angle : p.angle, backward};
}

// The index on interior y row j of every device cell, [i * nz + k]: a side face's plane.
THybrid3DSlice FaceIndex(const THybrid3DGrid& g, int j)
{
    THybrid3DSlice index(std::size_t(g.nx) * g.nz);
    for (int i = 0; i < g.nx; ++i)
        for (int k = 0; k < g.nz; ++k) index[std::size_t(i) * g.nz + k] = std::sqrt(std::max(g.Eps(i, j, k), 1e-12));
    return index;
}

// The projection's view of a port: its waveguide's mode grid, its files and the window
// across the port's plane (lateral cells `plane`, the device's x cells).
TPortProjection::TModeGrid ProjectionGrid(const TModeGrid& m)
{
    return {m.n1, m.n2, m.steps1, m.steps2, m.span1, m.span2};
}
TPortProjection::TPortMode ProjectionMode(const THybridRun& run, int port, int mode)
{
    const THybridPort& p = run.ports[std::size_t(port)];
    const TFDTD3DWaveguide& g = run.guides[std::size_t(p.waveguide)];
    const int width = port < int(g.widthSample.size()) ? g.widthSample[std::size_t(port)] : 0;
    return {&g, width, mode, {run.sweepPoints, run.sweepFrom, run.sweepTo}};
}
TPortProjection::TWindow PlaneWindow(const THybridRun& run, int port, const TPortPlane& plane)
{
    const THybridPort& p = run.ports[std::size_t(port)];
    return TPortProjection::Open(plane.distance, Selector(run, p.waveguide),
                                 run.modeGrids[std::size_t(p.waveguide)].span1, *plane.steps, plane.length,
                                 run.grid.dx);
}

// Modal amplitude of mode `mode` of an output port on a field of the port's plane
// (interior cells, x-major: [i * rows + row]) with the index on the same cells.
THybrid3DComplex Overlap(const THybridRun& run, int port, int mode, int wavelengthIndex, double lambda,
                         const THybrid3DSlice& field, const THybrid3DSlice& index, const TPortPlane& plane)
{
    const THybridPort& p = run.ports[std::size_t(port)];
    const TPortProjection::TModeGrid grid = ProjectionGrid(run.modeGrids[std::size_t(p.waveguide)]);
    const TPortProjection::TWindow w = PlaneWindow(run, port, plane);
    THybrid3DSlice wIndex;
    const THybrid3DSlice wf = TPortProjection::Cut(w, field, &index, &wIndex);
    const THybrid3DSlice wMode =
        TPortProjection::Sample(w, grid, ModeField(run, port, mode, wavelengthIndex), Selector(run, p.waveguide));
    const TFDTD3DWaveguide& guide = run.guides[std::size_t(p.waveguide)];
    const THybrid3DSlice modeIndex = TPortProjection::ModeIndex(w, grid, guide, guide.indexFile,
                                                                guide.widthSample[std::size_t(port)], lambda, wIndex);
    const double angle = plane.angle;
    const THybrid3DComplex tilt = EffectiveIndex(run, port, mode, wavelengthIndex) * std::cos(angle * kDegree);
    return TFDTD3DSources::SemiModeOverlap(run.grid.Code, lambda, w.nw, w.rows, w.steps.data(), w.rowSteps.data(),
                                           w.centre, angle, w.width, wf, wMode, modeIndex, tilt);
}

// Co- and cross-polarised modal amplitudes of mode `mode` of an output port on the
// four transverse fields of the port's plane in its frame (interior cells, x-major:
// [i * rows + row]): Ey, Ex, Hy, Hx on an end face, Ez, Ex, Hz, Hx on a side face.
// The cross amplitude is computed when the other polarisation's modes are there and
// current. Every full-vector run projects with the mode's own four fields (two-component
// files, or those built from one-component ones), never with a partner made from the
// plane's index, which is the mode's only where the plane holds the port's guide: not
// on a side face (mostly cladding: a Y mode's amplitude came out three times too large)
// nor on an end face beyond a facet.
THybrid3DComplex OverlapVector(const THybridRun& run, int port, int mode, int wavelengthIndex, double lambda,
                               const std::vector<THybrid3DSlice>& fields, const TPortPlane& plane,
                               THybrid3DComplex* cross)
{
    const THybridPort& p = run.ports[std::size_t(port)];
    const TPortProjection::TModeGrid grid = ProjectionGrid(run.modeGrids[std::size_t(p.waveguide)]);
    const TPortProjection::TWindow w = PlaneWindow(run, port, plane);
    TPortProjection::TTransverse f;
    f.EY = TPortProjection::Cut(w, fields[hcEy]), f.EX = TPortProjection::Cut(w, fields[hcEx]);
    f.HY = TPortProjection::Cut(w, fields[hcHy]), f.HX = TPortProjection::Cut(w, fields[hcHx]);
    // A wave leaving against the plane's frame: its H is reversed.
    if (plane.backward)
        for (THybrid3DSlice* h : {&f.HY, &f.HX})
            for (THybrid3DComplex& v : *h) v = -v;
    const TPortProjection::TPortMode m = ProjectionMode(run, port, mode);
    auto overlap = [&](int q) {
        try {
            return TPortProjection::FullVectorAmplitude(w, grid, m, q, wavelengthIndex, lambda, plane.angle, f);
        } catch (const std::exception&) {
            WriteLogLine(q == run.polarisation ? "CCOVERLAP2DA(400002)" : "CCOVERLAP2DA(400003)");
        }
        return THybrid3DComplex{};
    };
    if (cross != nullptr && run.crossFiles) *cross = overlap(1 - run.polarisation);
    return overlap(run.polarisation);
}

// The fields a run carries along z: one (semi-vector) or Ey, Ex, Hy, Hx.
using THybridFields = std::vector<THybrid3DSlice>;

// The passes of one launched field and the fields they leave at the two ends.
class THybridPasses {
public:
    THybridPasses(TCBPMFDTD3DEngine& engine, const THybridRun& run, double lambda, double nref, THybrid3DPlanes* planes)
        : engine_(engine), run_(run), lambda_(lambda), nref_(nref), launchReference_(nref), planes_(planes)
    {
    }
    // False after a cancel.
    bool Run(const THybridFields& launch, int side);

    THybridFields Far, Near;  // summed over the passes ending at z = L and z = 0
    // S-parameter run (CollectFaces): the fields on the first (Low) and last (High)
    // interior y row per device cell, [i * nz + k], summed over every pass and window
    // (the side-face ports' planes): the semi-vector field, or the four fields
    // tangential to the faces (Ez, Ex, Hz, Hx by THybrid3DFaceComponent).
    bool CollectFaces = false;
    THybridFields FaceLow, FaceHigh;
    int Passes = 0;
    // The live view of a field run (none when off).
    THybrid3DLiveView* View = nullptr;
    // Full-vector: the reference index of each device cell's step (0 where none is
    // set yet), shared by every launch of a wavelength. The first march through a cell
    // sets it as it follows its field's index (MarchStep), a window its region's cells
    // at the index the march arrives with; later marches either way take it as set,
    // so that each cell steps alike both ways and S21 and S12 stay paired.
    std::vector<double>* References = nullptr;
    // Full-vector field run: the planes of the six components (Ey, Ex, Hy, Hx, Ez, Hz)
    // in place of the one-component planes.
    std::vector<THybrid3DPlanes>* VectorPlanes = nullptr;
    // The run's progress at this launch's start and the launch's share (percent):
    // each pass start sends its part of the share as the item progress.
    double ItemFrom = 0, ItemShare = 0;

private:
    // The reference index of cells first .. last: as set, or the march's own, which
    // they then keep.
    double ReferenceOfCells(int first, int last);
    // Solves region r in the window of the run's kind: `field` becomes the transmitted
    // field, `reflected` the reflected one. False after a cancel.
    bool Window(int r, int d, THybridFields& field, THybridFields& reflected);
    // Field run: the march's field at device node z into the planes (full-vector: its
    // four components; Ez and Hz are not carried by the march).
    void AddPlaneNode(int z, const THybridFields& field);
    // Live view: the march's field at device node z going in direction d (full-vector:
    // the shown component; Ez and Hz are not carried by the march).
    void ShowNode(int z, int d, const THybridFields& field);
    // Adds the two face rows of the march's field at cell k (weight 1/2: the cell
    // takes the mean of the fields at its two nodes).
    void AddFaceRows(const THybridFields& field, int k);
    // Adds a window's face cells ([k * nx + i] for its region's cells).
    void AddWindowFaces(const THybrid3DWindow& w, const THybrid3DSlice* low, const THybrid3DSlice* high);

    TCBPMFDTD3DEngine& engine_;
    const THybridRun& run_;
    double lambda_, nref_;
    double launchReference_;   // the launched mode's: the lowest reference the march follows to
    THybrid3DPlanes* planes_;  // field run only
    std::vector<int> work_;
    THybrid3DProgress progress_;  // the step counter of the current pass
    int budget_ = 0;              // of each window
    int itemSent_ = -1;
};

double THybridPasses::ReferenceOfCells(int first, int last)
{
    if (References == nullptr || first < 0 || std::size_t(last) >= References->size()) return nref_;
    double& set = (*References)[std::size_t(first)];
    if (set > 0.0) return nref_ = set;
    for (int c = first; c <= last; ++c) (*References)[std::size_t(c)] = nref_;
    return nref_;
}

void THybridPasses::AddPlaneNode(int z, const THybridFields& field)
{
    if (planes_ != nullptr) planes_->AddNode(run_.grid, z, field[0]);
    if (VectorPlanes != nullptr)
        for (std::size_t c = 0; c < field.size() && c < VectorPlanes->size(); ++c)
            (*VectorPlanes)[c].AddNode(run_.grid, z, field[c]);
}

void THybridPasses::ShowNode(int z, int d, const THybridFields& field)
{
    if (View == nullptr) return;
    const std::size_t c = run_.par->VectorFlag != 0 ? std::size_t(View->Component()) : 0;
    if (c < field.size()) View->ShowNode(z, d, field[c]);
}

bool THybridPasses::Window(int r, int d, THybridFields& field, THybridFields& reflected)
{
    const THybrid3DGrid& g = run_.grid;
    THybrid3DWindow w;
    w.First = run_.regions.first[std::size_t(r)];
    w.Last = run_.regions.last[std::size_t(r)];
    w.Direction = d;
    w.Nref = ReferenceOfCells(w.First, w.Last);
    w.Lambda = lambda_;
    w.KeepRegionField = planes_ != nullptr || VectorPlanes != nullptr;
    w.Progress = &progress_;
    w.ProgressBudget = budget_;
    w.View = View;
    if (run_.par->VectorFlag != 0) {
        std::move(field.begin(), field.end(), w.Fields.begin());
        if (!engine_.FullFdtd3dW(g, *run_.par, w)) return false;
        field.assign(std::make_move_iterator(w.Fields.begin()), std::make_move_iterator(w.Fields.end()));
        reflected.assign(std::make_move_iterator(w.ReflectedFields.begin()),
                         std::make_move_iterator(w.ReflectedFields.end()));
        if (CollectFaces) AddWindowFaces(w, w.VectorFaceLow.data(), w.VectorFaceHigh.data());
        if (VectorPlanes != nullptr)
            for (std::size_t c = 0; c < VectorPlanes->size() && c < w.VectorRegionField.size(); ++c) {
                THybrid3DWindow component;
                component.First = w.First, component.Last = w.Last;
                component.RegionField = std::move(w.VectorRegionField[c]);
                (*VectorPlanes)[c].AddRegion(g, component);
            }
        return true;
    }
    w.Field = std::move(field[0]);
    if (!engine_.SemiFdtd3dW(g, *run_.par, w)) return false;
    field = {std::move(w.Field)};
    reflected = {std::move(w.Reflected)};
    if (planes_ != nullptr) planes_->AddRegion(g, w);
    if (CollectFaces) AddWindowFaces(w, &w.FaceLow, &w.FaceHigh);
    return true;
}

void THybridPasses::AddWindowFaces(const THybrid3DWindow& w, const THybrid3DSlice* low, const THybrid3DSlice* high)
{
    const THybrid3DGrid& g = run_.grid;
    for (std::size_t c = 0; c < FaceLow.size(); ++c)
        for (int k = 0; k <= w.Last - w.First && std::size_t(k + 1) * g.nx <= low[c].size(); ++k)
            for (int i = 0; i < g.nx; ++i) {
                const std::size_t at = std::size_t(i) * g.nz + w.First + k, from = std::size_t(k) * g.nx + i;
                FaceLow[c][at] += low[c][from];
                FaceHigh[c][at] += high[c][from];
            }
}

void THybridPasses::AddFaceRows(const THybridFields& field, int k)
{
    const THybrid3DGrid& g = run_.grid;
    const int rows[2] = {g.yLow, g.Ny - g.yHigh - 1};
    THybridFields* faces[2] = {&FaceLow, &FaceHigh};
    for (int f = 0; f < 2; ++f) {
        THybridFields& face = *faces[f];
        if (field.size() == 1) {
            for (int i = 0; i < g.nx; ++i)
                face[0][std::size_t(i) * g.nz + k] += 0.5 * field[0][std::size_t(i + g.xLow) * g.Ny + rows[f]];
            continue;
        }
        THybrid3DFaceFields tangential;
        TCBPMFDTD3DEngine::FaceTangentials(g, field.data(), rows[f], k, lambda_, tangential);
        for (std::size_t c = 0; c < face.size(); ++c)
            for (int i = 0; i < g.nx; ++i) face[c][std::size_t(i) * g.nz + k] += 0.5 * tangential[c][std::size_t(i)];
    }
}

bool THybridPasses::Run(const THybridFields& launch, int side)
{
    const THybrid3DGrid& g = run_.grid;
    const TRegions& R = run_.regions;
    const int K = R.K;
    const std::size_t components = launch.size();
    Far.assign(components, THybrid3DSlice(g.Cells(), kEmpty));
    Near = Far;
    if (CollectFaces) {
        FaceLow.assign(components, THybrid3DSlice(std::size_t(g.nx) * g.nz, kEmpty));
        FaceHigh = FaceLow;
    }
    std::vector<THybridFields> stored(std::size_t(K) + 2);
    std::vector<bool> pending(std::size_t(K) + 2, false);
    auto peak = [](const THybridFields& f) {
        double m = 0;
        for (const THybrid3DSlice& s : f)
            for (const THybrid3DComplex& v : s) m = std::max(m, std::abs(v));
        return m;
    };
    auto add = [](THybridFields& to, const THybridFields& from) {
        for (std::size_t c = 0; c < to.size() && c < from.size(); ++c)
            for (std::size_t i = 0; i < to[c].size(); ++i) to[c][i] += from[c][i];
    };
    const double peakIn = peak(launch);
    THybridFields field = launch;
    int d = side == 3 ? -1 : 1;
    int r = d > 0 ? 1 : K;
    int start = d > 0 ? 0 : g.nz, end = d > 0 ? g.nz : 0;
    Passes = 0;
    for (int trip = 0; trip < run_.maxTrips; ++trip) {
        if (engine_.Cancel) return false;
        double peakReflected = 0;
        const int o = d > 0 ? 0 : -1;  // node z enters cell z + o
        if (trip > 0) {
            field = stored[std::size_t(r)];
            pending[std::size_t(r)] = false;
            start = d > 0 ? R.last[std::size_t(r)] + 1 : R.first[std::size_t(r)];
            end = d > 0 ? g.nz : 0;
            r += d;
        }
        ++Passes;
        const bool send = !engine_.DynamicShow;
        const int item = int(ItemFrom + ItemShare * trip / std::max(run_.maxTrips, 1));
        if (send && item > itemSent_) engine_.SendItemProgress(itemSent_ = item);
        // The march steps of a pass share (K + 1) / (6K + 1) of the 100 steps of the
        // pass's progress, each window 5 / (6K + 1): a pass through all K regions
        // counts up to about 100.
        const int span = std::max(std::abs(end - start), 1);
        progress_ = {};
        progress_.Increment = (K + 1.0) / (6.0 * K + 1.0) * 100.0 / span;
        budget_ = 500 / (6 * K + 1);
        int z = start;
        if (start != end) AddPlaneNode(z, field);
        if (start != end) ShowNode(z, d, field);
        while (z != end && !engine_.Cancel) {
            plat::CheckSuspended();
            progress_.Advance(engine_, progress_.Increment, send);
            const int c = z + o;
            if (r >= 1 && r <= K && c >= R.first[std::size_t(r)] && c <= R.last[std::size_t(r)]) {
                THybridFields reflected;
                if (!Window(r, d, field, reflected)) {
                    engine_.Cancel = true;
                    return false;
                }
                if (pending[std::size_t(r)]) {
                    add(field, stored[std::size_t(r)]);
                    pending[std::size_t(r)] = false;
                }
                stored[std::size_t(r)] = std::move(reflected);
                pending[std::size_t(r)] = true;
                peakReflected = std::max(peakReflected, peak(stored[std::size_t(r)]));
                z += (R.last[std::size_t(r)] - R.first[std::size_t(r)] + 1) * d;
                r += d;
                AddPlaneNode(z, field);
                ShowNode(z, d, field);
                continue;
            }
            if (CollectFaces) AddFaceRows(field, c);
            const bool follow = References != nullptr && (*References)[std::size_t(c)] <= 0.0;
            const double reference = ReferenceOfCells(c, c);
            TCBPMFDTD3DEngine::MarchStep(g, *run_.par, field, c, g.dz[std::size_t(c)], reference, lambda_, work_,
                                         follow ? &nref_ : nullptr, launchReference_);
            if (CollectFaces) AddFaceRows(field, c);
            z += d;
            AddPlaneNode(z, field);
            ShowNode(z, d, field);
        }
        if (engine_.Cancel) return false;
        progress_.TopUp(engine_, 100, send);
        add(d > 0 ? Far : Near, field);
        // No launched field, or reflections below the threshold: the passes end.
        if (peakIn <= 0 || peakReflected / peakIn <= run_.stopRatio) break;
        r -= d;
        d = -d;
    }
    return true;
}

// Header of a plane kind's amplitude and phase files (each scan point) and, at the
// first scan point, the kept lines of its two axes.
void WritePlaneHeaders(std::FILE* amplitude, std::FILE* phase, const TSResultHeaderData& header, int kind,
                       const THybrid3DGrid& g, const THybrid3DPlanes& planes, bool axes)
{
    auto kept = [](const std::vector<double>& lines, int count, int step) {
        std::vector<double> out;
        for (int i = 0; i < count; i += step) out.push_back(lines[std::size_t(i)]);
        return out;
    };
    const std::vector<double> z = kept(g.z, g.nz + 1, planes.sz), y = kept(g.y, g.ny, planes.sy),
                              x = kept(g.x, g.nx, planes.sx);
    const std::vector<double>& first = kind == 2 ? y : z;
    const std::vector<double>& second = kind == 0 ? y : x;
    for (std::FILE* f : {amplitude, phase}) {
        TCEngine::Write3DFieldHeader(f, &header, int(second.size()), int(first.size()),
                                     kind == 0   ? 5
                                     : kind == 1 ? 4
                                                 : 3);
        if (!axes) continue;
        TCEngine::WriteValueLines(f, first.data(), int(first.size()));
        TCEngine::WriteValueLines(f, second.data(), int(second.size()));
    }
}

// The rows of every plane of a kind: per kept index of the first axis one row per
// kept index of the second axis (one component).
// The rows of a full-vector run: each sample holds the six components' values.
void WriteVectorPlaneRows(std::FILE* amplitude, std::FILE* phase, int kind, const std::vector<THybrid3DPlanes>& planes)
{
    const THybrid3DPlanes& first = planes[0];
    const std::size_t count = kind == 0 ? first.yz.size() : kind == 1 ? first.xz.size() : first.xy.size();
    const int rows = kind == 2 ? first.nyo : first.nzo;
    const int n = kind == 0 ? first.nyo : first.nxo;
    const int columns[6] = {0, 1, 2, 3, 4, 5};
    for (std::size_t q = 0; q < count; ++q)
        for (int a = 0; a < rows; ++a) {
            const THybrid3DComplex* row[6];
            for (int c = 0; c < 6; ++c) {
                const THybrid3DPlanes& p = planes[std::size_t(c)];
                const std::vector<THybrid3DSlice>& stores = kind == 0 ? p.yz : kind == 1 ? p.xz : p.xy;
                row[c] = stores[q].data() + std::size_t(a) * n;
            }
            TCEngine::WriteAmplitudeRows(amplitude, row, 6, n, columns);
            TCEngine::WritePhaseRows(phase, row, 6, n, columns);
        }
}

void WritePlaneRows(std::FILE* amplitude, std::FILE* phase, int kind, const THybrid3DPlanes& planes)
{
    const std::vector<THybrid3DSlice>& stores = kind == 0 ? planes.yz : kind == 1 ? planes.xz : planes.xy;
    const int rows = kind == 2 ? planes.nyo : planes.nzo;
    const int n = kind == 0 ? planes.nyo : planes.nxo;
    const int column = 0;
    for (const THybrid3DSlice& store : stores)
        for (int a = 0; a < rows; ++a) {
            const THybrid3DComplex* row = store.data() + std::size_t(a) * n;
            TCEngine::WriteAmplitudeRows(amplitude, &row, 1, n, &column);
            TCEngine::WritePhaseRows(phase, &row, 1, n, &column);
        }
}

// A window resolves a region when its z steps stay below a tenth of the wavelength
// in the densest material; otherwise the user is asked whether to go on.
bool RegionStepsFitTheWavelength(const THybridRun& run, double lambda)
{
    const THybrid3DGrid& g = run.grid;
    double epsMax = 1.0;
    for (double e : g.eps) epsMax = std::max(epsMax, e);
    const double limit = lambda / std::sqrt(epsMax) * 0.1;
    for (int r = 1; r <= run.regions.K; ++r) {
        double dzMax = 0.0;
        for (int k = run.regions.first[std::size_t(r)]; k <= run.regions.last[std::size_t(r)]; ++k)
            dzMax = std::max(dzMax, g.dz[std::size_t(k)]);
        if (dzMax <= limit) continue;
        char text[300] = {};
        std::snprintf(text, sizeof text,
                      "Too large maximum mesh size (in propagation direction) \n in reflection region: the result "
                      "may be inaccurate! \n Suggested value < %lf (1/10 waveguide wavelength) \n Do you want to "
                      "continue?",
                      limit);
        return plat::MessageBox(text, "", plat::MB_OKCANCEL | plat::MB_ICONWARNING) == plat::IDOK;
    }
    return true;
}

// The name of the live view's component in the task caption: a full-vector run shows
// the chosen one of Ey, Ex, Hy, Hx, Ez, Hz (nothing for another code), a
// semi-vector run its polarisation's field.
std::string ShownComponentName(bool fullVector, int polarisation, int component)
{
    static const char* const kNames[6] = {"Ey", "Ex", "Hy", "Hx", "Ez", "Hz"};
    if (!fullVector) return polarisation == 1 ? "Hx" : "Ex";
    return component >= 0 && component < 6 ? kNames[component] : "";
}

// How a step of the run ends: the run goes on (its loops stop after a cancel),
// or it is given up after the message: its files deleted, no list.
enum class TStep { Next, Abandon };

// One plane kind's amplitude and phase files of a pass of a field run.
struct TPlaneFiles {
    std::string amplitudePath;  // empty: the kind has no planes
    std::FILE* amplitude = nullptr;
    std::FILE* phase = nullptr;
};

// The run of the 3D hybrid: its settings and wavelengths, the result files, the
// ports and, per point of the structure scan, the grid and regions, the
// polarisation passes and the wavelengths of each pass with their launches.
class THybridExecution {
public:
    THybridExecution(TCBPMFDTD3DEngine& engine, THybridRun& run, TEngineRunFrame& frame)
        : engine_(engine), run_(run), frame_(frame), device_(*run.device), st_(*run.par)
    {
    }
    bool SParameterRun() const { return st_.SParameterRun != 0; }
    // The settings, the wavelengths and the scan; false: the run ends with no list
    // (after the message, where there is one).
    bool ReadSettings();
    // The S-parameter files of every pass (listed now) or the plane files of a
    // field run (listed as each pass writes its header).
    void OpenFiles();
    // The ports and the launch of a field run; false after the message.
    bool ReadPorts();
    // One point of the structure scan.
    TStep ScanPoint(int s);
    // Tells, at the end of a semi-vector run, how far its S-matrices are from reciprocal.
    void WarnIfNotReciprocal() const { reciprocity_.Warn("3D hybrid", device_.Name); }

private:
    // The grid, its PML profiles and the reflective regions of the scan point;
    // false ends the scan (after the message, the run cancelled) or, with
    // `abandon`, gives the run up.
    bool BuildGrid(bool& abandon);
    TStep Pass(int s);
    void SendPassCaption(int s);
    void ReadModeGrids();
    TStep Wavelength(int wl, double lambda, std::vector<THybrid3DComplex>& S, std::vector<THybrid3DComplex>& cross);
    // The launch of mode m of port a, its passes and, in an S-parameter run, its
    // column of the S-matrix. False when the passes were cancelled.
    bool Launch(int wl, double lambda, int a, int m, int launchIndex, int launchesPerWavelength,
                const THybrid3DSlice& nearIndex, const THybrid3DSlice& farIndex, std::vector<THybrid3DComplex>& S,
                std::vector<THybrid3DComplex>& cross);
    void WriteWavelength(double lambda, const std::vector<THybrid3DComplex>& S,
                         const std::vector<THybrid3DComplex>& cross);

    TCBPMFDTD3DEngine& engine_;
    THybridRun& run_;
    TEngineRunFrame& frame_;
    TCDeviceData& device_;
    const TC2DBPMFDTDSolverPar& st_;
    // The wavelength sweep (a field run: the current wavelength alone).
    TWavelengthSweep sweep_;
    int scanCount_ = 1;
    std::vector<int> passes_;
    // A full-vector pass also projects on the other polarisation's port modes,
    // where they are there and current (a one-polarisation run's pre-run solves
    // only its own): only then is its cross-polarised matrix computed and written.
    std::array<bool, 2> crossPolar_{};
    TSResultHeaderData header_;
    std::vector<double> planePositions_[3];
    std::array<std::FILE*, 2> sFile_{}, crossFile_{};         // [pass]
    std::array<std::array<TPlaneFiles, 3>, 2> fieldFiles_{};  // [pass][kind]
    THybrid3DPlanes planes_;
    THybrid3DLiveView view_;                     // field runs with the live view on
    std::vector<THybrid3DPlanes> vectorPlanes_;  // full-vector field run: Ey, Ex, Hy, Hx, Ez, Hz
    std::vector<TFDTD3DPort> portInfo_;
    int N_ = 0;  // port modes of the device
    // The semi-vector run's largest |S_ij - S_ji| (a model limit it tells).
    TReciprocityWatch reciprocity_;
    // A full-vector run on one-component mode files: the full-vector modes built from
    // them, which the launches and the ports take in their place.
    TFullVectorPortModes builtModes_;
    bool meshCheck_ = true;  // the z steps of the regions are checked once per run
    // Full-vector: the reference index of each cell's step at the current wavelength
    // (THybridPasses::References).
    std::vector<double> references_;
};

bool THybridExecution::ReadSettings()
{
    // A field run may launch the device's wave function; an S-parameter run always
    // launches the port modes (the S-matrix is defined by them).
    run_.userLaunch = !SParameterRun() && st_.ModeLaunch == 0;
    run_.vectorFiles = run_.par->VectorFlag != 0 && device_.FirstOptionByte != 0;
    // The live view belongs to field runs.
    if (SParameterRun()) engine_.DynamicShow = false;
    // A field run is at the fixed wavelength: the mode files are read there.
    sweep_ = frame_.Wavelengths(TSweepRule::SpanTimesIndex, SParameterRun());
    if (sweep_.Variable == nullptr || !device_.TopView) return false;
    run_.sweepPoints = sweep_.Points;
    run_.sweepFrom = sweep_.From;
    run_.sweepTo = sweep_.To;
    scanCount_ = frame_.ScanPoints();

    run_.stopRatio = PassStopRatio(st_.RelTolerance);
    if (st_.ViewStep <= 0) {
        // The live view of a window is refreshed every trips distance / view step.
        LogAndShow("The view step of the 3D-BPM+FDTD solver must be at least 1");
        return false;
    }
    if (st_.ZMin < 1 || st_.ZMax < 1) {
        LogAndShow("The FDTD windows of the 3D-BPM+FDTD run need absorbing cells before and after them (Z-min "
                   "and Z-max at least 1)");
        return false;
    }
    const int polarisation = std::clamp<int>(st_.Polarization, 0, 2);
    if (polarisation != 1) passes_.push_back(0);
    if (polarisation != 0) passes_.push_back(1);
    for (int p : passes_)
        crossPolar_[std::size_t(p)] =
            run_.par->VectorFlag != 0 && TCEMUtil::CrossPolarModesCurrent(device_, p, passes_.size() == 2);
    return true;
}

void THybridExecution::OpenFiles()
{
    header_ = ResultHeaderOfDevice(device_);
    // S-parameter run: one file per polarisation. Field run: per polarisation and
    // plane kind (YZ, XZ, XY) with planes an amplitude and a phase file.
    static const char* const kPlaneTags[3] = {".yz", ".xz", ".xy"};
    for (int i = 0; i < device_.GetYZPlaneCount(); ++i) planePositions_[0].push_back(device_.GetYZPlanePosition(i));
    for (int i = 0; i < device_.GetXZPlaneCount(); ++i) planePositions_[1].push_back(device_.GetXZPlanePosition(i));
    for (int i = 0; i < device_.GetXYPlaneCount(); ++i) planePositions_[2].push_back(device_.GetXYPlanePosition(i));
    for (int p : passes_) {
        const std::string tag = p == 0 ? ".ex" : ".ey";
        if (SParameterRun()) {
            sFile_[std::size_t(p)] = frame_.OpenSParameters(frame_.Base() + tag + ".spm");
            // A full-vector run adds the cross-polarised matrix (output in the other mode).
            if (crossPolar_[std::size_t(p)])
                crossFile_[std::size_t(p)] =
                    frame_.OpenSParameters(frame_.Base() + tag + (p == 0 ? ".y.spm" : ".x.spm"));
            continue;
        }
        for (int kind = 0; kind < 3; ++kind) {
            if (planePositions_[kind].empty()) continue;
            TPlaneFiles& files = fieldFiles_[std::size_t(p)][std::size_t(kind)];
            const std::string name = frame_.Base() + kPlaneTags[kind] + tag + (st_.VectorFlag != 0 ? ".f" : ".s");
            files.amplitudePath = name + ".fld";
            files.amplitude = frame_.Open(files.amplitudePath, false);
            files.phase = frame_.Open(name + ".phi", false);
        }
    }
    planes_.sx = std::max(st_.OutputStepSecond, 1);
    planes_.sy = std::max(st_.OutputStepTransverse, 1);
    planes_.sz = std::max(st_.OutputStepPropagation, 1);
}

bool THybridExecution::ReadPorts()
{
    int order = 0;
    for (int i = 0; i < device_.GetPortCount(); ++i) {
        // Ports are looked up by the number their path ends in, 1 .. N; the
        // scan points read each again, so a gap ends the run here.
        const TCPortData* port = device_.GetPort(i);
        if (port == nullptr) {
            LogAndShow("Device " + device_.Name + ": the device has no port numbered " + std::to_string(i + 1));
            return false;
        }
        THybridPort q;
        q.side = port->Side;
        q.modes = std::max(port->ModeCount, 0);
        q.offset = order;
        order += q.modes;
        std::string message;
        if (!TPortWaveGuides::NamesAWaveGuideOfTheDevice(device_, i, message)) {
            LogAndShow(message);
            return false;
        }
        run_.ports.push_back(q);  // its waveguide: by its width, at each scan point
    }
    N_ = order;
    if (!SParameterRun() && (st_.InputPort < 0 || st_.InputPort >= int(run_.ports.size()) || st_.Mode < 0 ||
                             st_.Mode >= run_.ports[std::size_t(st_.InputPort)].modes)) {
        LogAndShow("The launch port or mode of the 3D-BPM+FDTD field run does not exist in the device");
        return false;
    }
    return true;
}

TStep THybridExecution::ScanPoint(int s)
{
    if (frame_.Scanned() != nullptr) {
        // The mesh of the scan value the frame has set.
        device_.GenerateMeshInfo();
    } else if (!device_.XLines || !device_.YLines || !device_.ZLines) {
        device_.GenerateMeshInfo();
    }
    portInfo_.clear();
    for (std::size_t i = 0; i < run_.ports.size(); ++i) {
        const TCPortData* port = device_.GetPort(int(i));
        run_.ports[i].width = double(port->GetPortWidth());
        run_.ports[i].distance = double(port->GetPortDistance());
        run_.ports[i].angle = port->Angle;
        TFDTD3DPort info;
        info.width = run_.ports[i].width;
        portInfo_.push_back(info);
    }
    bool abandon = false;
    if (!BuildGrid(abandon)) return abandon ? TStep::Abandon : TStep::Next;
    planes_.Setup(run_.grid, planePositions_[0], planePositions_[1], planePositions_[2]);
    vectorPlanes_.clear();
    if (!SParameterRun() && run_.par->VectorFlag != 0) vectorPlanes_.assign(6, planes_);
    if (!SParameterRun() && engine_.DynamicShow) view_.Setup(engine_, device_, run_.grid, planes_);
    for (std::size_t fi = 0; fi < passes_.size() && !engine_.Cancel; ++fi) {
        run_.polarisation = passes_[fi];
        if (Pass(s) == TStep::Abandon) return TStep::Abandon;
    }
    return TStep::Next;
}

bool THybridExecution::BuildGrid(bool& abandon)
{
    THybrid3DGrid& g = run_.grid;
    g = {};
    g.x = Lines(device_.XLines), g.y = Lines(device_.YLines), g.z = Lines(device_.ZLines);
    g.nx = int(g.x.size()) - 1, g.ny = int(g.y.size()) - 1, g.nz = int(g.z.size()) - 1;
    if (g.nx < 3 || g.ny < 3 || g.nz < 1) {
        LogAndShow("The 3D-BPM+FDTD device needs at least three cells along x and y and one along z");
        engine_.Cancel = true;
        return false;
    }
    g.xLow = std::max(st_.XMin, 0), g.xHigh = std::max(st_.XMax, 0);
    g.yLow = std::max(st_.YMin, 0), g.yHigh = std::max(st_.YMax, 0);
    g.zLow = std::max(st_.ZMin, 1), g.zHigh = std::max(st_.ZMax, 1);
    g.Nx = g.nx + g.xLow + g.xHigh, g.Ny = g.ny + g.yLow + g.yHigh;
    g.dx = Steps(g.x), g.dy = Steps(g.y), g.dz = Steps(g.z);
    g.dxP = TCBPMFDTD3DEngine::MakeCellSteps(g.x, g.xLow, g.xHigh);
    g.dyP = TCBPMFDTD3DEngine::MakeCellSteps(g.y, g.yLow, g.yHigh);
    g.XP = PaddedNodes(g.x.front(), g.dxP, g.xLow);
    g.YP = PaddedNodes(g.y.front(), g.dyP, g.yLow);
    g.px.assign(std::size_t(g.Nx), {});
    g.py.assign(std::size_t(g.Ny), {});
    PMLBC1D2(&g.Ny, &g.yLow, &g.yHigh, g.dyP.data(), Raw(g.py));
    PMLBC1D2(&g.Nx, &g.xLow, &g.xHigh, g.dxP.data(), Raw(g.px));

    bool shortRegion = false;
    run_.regions = PrepareRegions(device_, g, shortRegion);
    if (shortRegion) {
        plat::MessageBox(kShortRegionText, "", plat::MB_OK | plat::MB_ICONERROR);
        abandon = true;
        return false;
    }
    run_.maxTrips = st_.Passes(run_.regions.K);
    return true;
}

TStep THybridExecution::Pass(int s)
{
    THybrid3DGrid& g = run_.grid;
    const std::size_t p = std::size_t(run_.polarisation);
    run_.crossFiles = crossPolar_[p];
    if (!SParameterRun()) {
        for (int kind = 0; kind < 3; ++kind) {
            const TPlaneFiles& files = fieldFiles_[p][std::size_t(kind)];
            if (files.amplitudePath.empty()) continue;
            frame_.Listed().push_back(files.amplitudePath);
            WritePlaneHeaders(files.amplitude, files.phase, header_, kind, g, planes_, s == 0);
        }
    }
    g.Code = run_.polarisation == 1 ? 4 : 2;
    device_.TopView->Polarization = run_.polarisation;
    SendPassCaption(s);
    if (!TFDTD3DWaveguides::GetMultiWaveguideInfo(device_, run_.polarisation, run_.guides)) return TStep::Abandon;
    if (run_.par->VectorFlag != 0 && device_.FirstOptionByte == 0) {
        std::string error;
        if (!builtModes_.UseFullVectorFiles(run_.guides, error)) {
            LogAndShow("Device " + device_.Name +
                       ": the full-vector port modes of the 3D-BPM+FDTD run cannot be built: " + error);
            return TStep::Abandon;
        }
        run_.vectorFiles = true;
    }
    std::vector<double> widths;
    for (const TFDTD3DPort& info : portInfo_) widths.push_back(info.width);
    std::vector<int> waveguides;
    if (!TFDTD3DWaveguides::AssignPortWaveguides(device_, run_.guides, widths, waveguides)) return TStep::Abandon;
    for (std::size_t i = 0; i < run_.ports.size(); ++i) run_.ports[i].waveguide = waveguides[i];
    TFDTD3DWaveguides::getIndexW(run_.guides, portInfo_);
    TFDTD3DWaveguides::GetIndexInfo(device_, g.x, run_.guides);
    ReadModeGrids();

    std::vector<THybrid3DComplex> S(std::size_t(N_) * N_, kEmpty), cross(S);
    TStep step = TStep::Next;
    frame_.ForEachWavelength(sweep_, [&](int wl, double lambda) {
        step = Wavelength(wl, lambda, S, cross);
        return step != TStep::Abandon;
    });
    return step == TStep::Abandon ? TStep::Abandon : TStep::Next;
}

void THybridExecution::SendPassCaption(int s)
{
    const std::string pol = run_.polarisation == 0 ? "X" : "Y";
    const std::string vector = run_.par->VectorFlag != 0 ? "Full" : "Semi";
    if (SParameterRun())
        engine_.SendTaskCaption("3D " + pol + "-Polarization " + vector + "-vector S Parameter " +
                                (scanCount_ > 1 ? "(Scan" + std::to_string(s + 1) + ")" : std::string("(Simulation)")));
    else if (!engine_.DynamicShow)
        engine_.SendTaskCaption("3D " + pol + "-Polarization " + vector + "-vector Field Simulation");
    else
        engine_.SendTaskCaption("3D " + pol + "-Polarization " + vector + "-vector Field " +
                                (view_.Kind() == 1   ? "on XY-plane: "
                                 : view_.Kind() == 2 ? "on YZ-plane: "
                                                     : "on XZ-plane: ") +
                                ShownComponentName(run_.par->VectorFlag != 0, run_.polarisation, view_.Component()));
}

void THybridExecution::ReadModeGrids()
{
    run_.modeGrids.assign(run_.guides.size(), {});
    for (std::size_t w = 0; w < run_.guides.size(); ++w) {
        TModeGrid& m = run_.modeGrids[w];
        const auto& h = run_.guides[w].header;
        std::vector<double> u, v;
        TCDeviceData::GetWaveGuideMeshSize(h.K, h.NY, h.NX, run_.ModeFile(int(w), "efd"), u, v);
        m.n1 = h.NY, m.n2 = h.NX;
        m.steps1 = Steps(u), m.steps2 = Steps(v);
        m.span1 = u.empty() ? 0 : u.back() - u.front();
        m.span2 = v.empty() ? 0 : v.back() - v.front();
        int c1 = -1, c3 = -1;
        SelectComponentOrder(h.UseSymmetry, run_.polarisation, h.SymmetryKind, m.selectorE, c1, m.selectorH, c3);
        m.order = {{m.selectorE, c1, m.selectorH, c3}};
    }
}

TStep THybridExecution::Wavelength(int wl, double lambda, std::vector<THybrid3DComplex>& S,
                                   std::vector<THybrid3DComplex>& cross)
{
    THybrid3DGrid& g = run_.grid;
    if (!run_.guides.empty() && run_.guides.front().header.Kind == 0)
        TCEngine::InformUserDefinedWaveguide("3D-BPMFDTD");
    device_.TopView->IndexCacheStale = 1;
    TFDTD3DDeviceGrid::get3DIndex(device_, run_.guides, g.Code, g.x, g.y, g.z, lambda, g.eps, engine_.Cancel);
    if (meshCheck_ && !RegionStepsFitTheWavelength(run_, lambda)) return TStep::Abandon;
    meshCheck_ = false;
    THybrid3DSlice nearIndex, farIndex;
    {
        THybrid3DSlice padded;
        g.Slice(0, padded);
        nearIndex = Interior(g, padded);
        g.Slice(g.nz - 1, padded);
        farIndex = Interior(g, padded);
    }
    references_.assign(std::size_t(g.nz), 0.0);
    // The launches of a wavelength: every mode of the end ports, or the one of
    // a field run.
    int launchIndex = 0, launchesPerWavelength = 0;
    for (int a = 0; a < int(run_.ports.size()); ++a) {
        const THybridPort& in = run_.ports[std::size_t(a)];
        if (in.side == 1 || in.side == 3) launchesPerWavelength += SParameterRun() ? in.modes : a == st_.InputPort;
    }
    for (int a = 0; a < int(run_.ports.size()) && !engine_.Cancel; ++a) {
        const THybridPort& in = run_.ports[std::size_t(a)];
        // Ports on the side faces are not launched; their columns stay empty.
        if (in.side != 1 && in.side != 3) continue;
        if (!SParameterRun() && a != st_.InputPort) continue;
        for (int m = 0; m < in.modes && !engine_.Cancel; ++m) {
            if (!SParameterRun() && m != st_.Mode) continue;
            if (!Launch(wl, lambda, a, m, launchIndex++, launchesPerWavelength, nearIndex, farIndex, S, cross)) break;
        }
    }
    if (engine_.Cancel) return TStep::Next;
    WriteWavelength(lambda, S, cross);
    return TStep::Next;
}

bool THybridExecution::Launch(int wl, double lambda, int a, int m, int launchIndex, int launchesPerWavelength,
                              const THybrid3DSlice& nearIndex, const THybrid3DSlice& farIndex,
                              std::vector<THybrid3DComplex>& S, std::vector<THybrid3DComplex>& cross)
{
    const THybrid3DGrid& g = run_.grid;
    const THybridPort& in = run_.ports[std::size_t(a)];
    double nref = 1.0;
    const THybridFields launch = LaunchField(run_, a, m, wl, lambda, nref);
    planes_.Clear();
    for (THybrid3DPlanes& p : vectorPlanes_) p.Clear();
    view_.Clear();
    THybridPasses passesOfLaunch(engine_, run_, lambda, nref,
                                 SParameterRun() || run_.par->VectorFlag != 0 ? nullptr : &planes_);
    passesOfLaunch.CollectFaces = SParameterRun();
    if (run_.par->VectorFlag != 0) passesOfLaunch.References = &references_;
    if (view_.On()) passesOfLaunch.View = &view_;
    if (!vectorPlanes_.empty()) passesOfLaunch.VectorPlanes = &vectorPlanes_;
    const double launches = double(sweep_.Points) * std::max(launchesPerWavelength, 1);
    passesOfLaunch.ItemFrom = 100.0 * (wl * launchesPerWavelength + launchIndex) / launches;
    passesOfLaunch.ItemShare = 100.0 / launches;
    if (!passesOfLaunch.Run(launch, in.side)) return false;
    if (!SParameterRun()) return true;
    THybridFields nearFields, farFields;
    for (const THybrid3DSlice& f : passesOfLaunch.Near) nearFields.push_back(Interior(g, f));
    for (const THybrid3DSlice& f : passesOfLaunch.Far) farFields.push_back(Interior(g, f));
    const int column = in.offset + m;
    for (int q = 0; q < int(run_.ports.size()); ++q) {
        const THybridPort& out = run_.ports[std::size_t(q)];
        // A side face's port: the bottom one (side 2, low y) reads the first
        // interior y row, the top one (side 4) the last.
        const bool side = out.side != 1 && out.side != 3;
        const bool low = side ? out.side == 2 : out.side == 1;
        const THybridFields& fields =
            side ? (low ? passesOfLaunch.FaceLow : passesOfLaunch.FaceHigh) : (low ? nearFields : farFields);
        const THybrid3DSlice faceIndex = side ? FaceIndex(g, low ? 0 : g.ny - 1) : THybrid3DSlice{};
        const THybrid3DSlice& index = side ? faceIndex : low ? nearIndex : farIndex;
        const TPortPlane plane = side ? SidePlane(g, out) : EndPlane(g, out);
        for (int mo = 0; mo < out.modes; ++mo) {
            const std::size_t at = std::size_t(out.offset + mo) * N_ + column;
            if (run_.par->VectorFlag != 0)
                S[at] = OverlapVector(run_, q, mo, wl, lambda, fields, plane, &cross[at]);
            else
                S[at] = Overlap(run_, q, mo, wl, lambda, fields[0], index, plane);
        }
    }
    return true;
}

void THybridExecution::WriteWavelength(double lambda, const std::vector<THybrid3DComplex>& S,
                                       const std::vector<THybrid3DComplex>& cross)
{
    const std::size_t p = std::size_t(run_.polarisation);
    if (SParameterRun() && N_ > 0) {
        if (st_.VectorFlag == 0) reciprocity_.Note(S.data(), N_, lambda);
        TCEngine::WriteComplexMatrixLine(sFile_[p], S.data(), lambda, N_, N_);
        if (crossPolar_[p]) TCEngine::WriteComplexMatrixLine(crossFile_[p], cross.data(), lambda, N_, N_);
    }
    for (int kind = 0; kind < 3 && !SParameterRun(); ++kind) {
        const TPlaneFiles& files = fieldFiles_[p][std::size_t(kind)];
        if (files.amplitudePath.empty()) continue;
        if (!vectorPlanes_.empty())
            WriteVectorPlaneRows(files.amplitude, files.phase, kind, vectorPlanes_);
        else
            WritePlaneRows(files.amplitude, files.phase, kind, planes_);
    }
}

}  // namespace

std::optional<TResultFileList> TCBPMFDTD3DEngine::Execute(const TEngineItems& items)
{
    WriteLogLine("BPM FDTD 3D Start");
    if (items.empty() || items[0] == nullptr) return std::nullopt;
    THybridRun run;
    run.device = static_cast<TCDeviceData*>(items[0]);
    TCDeviceData& device = *run.device;
    run.par = dynamic_cast<TC2DBPMFDTDSolverPar*>(device.GetSolverPar(0));
    TCEngineInputCheck check(*this, &device);
    if (run.par == nullptr || device.GetWaveGuideCount() < 1) {
        check.Refuse(run.par == nullptr ? "the device has no BPM+FDTD solver settings"
                                        : "the device has no waveguide cross-section for its ports");
        return std::nullopt;
    }
    if (device.TopView && !HybridInputsPass(device, *run.par, check, true)) return TResultFileList{};
    TEngineRunFrame frame(*this, device);
    // The cross-sections whose modes the ports take, checked before anything is computed.
    if (!TPortCrossSections(device, frame).Pass(device, check)) return std::nullopt;
    THybridExecution execution(*this, run, frame);
    if (!frame.PrepareResults(execution.SParameterRun())) return std::nullopt;
    try {
        if (!execution.ReadSettings()) return std::nullopt;
        execution.OpenFiles();
        if (!execution.ReadPorts()) return frame.Abandon();
        bool abandoned = false;
        frame.ForEachScanPoint([&](int s) {
            abandoned = execution.ScanPoint(s) == TStep::Abandon;
            return !abandoned;
        });
        if (abandoned) return frame.Abandon();
    } catch (const std::exception& error) {
        return frame.Fail(std::string(kHybrid3DErrorPrefix) + error.what() + ")", true);
    }
    if (!Cancel) execution.WarnIfNotReciprocal();
    TResultFileList list = frame.Finish();
    if (!DynamicShow) SendItemProgress(100);
    WriteLogLine("BPM FDTD 3D Finish");
    return list;
}
