// TCBPM3DEngine: the field run (one launched mode or the wave function,
// sampled on YZ, XZ and XY planes) and the index-profile export.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <sstream>

#include "datamodel/CEngParameter.h"
#include "datamodel/CProjectData.h"
#include "datamodel/ResultHeaderFiller.h"
#include "engines/bpm3d/CBPM3DEngine.h"
#include "host/CEMUtil.h"
#include "host/CEMUtilResults.h"
#include "host/CEngineRunFrame.h"
#include "host/IndexProfileWriter.h"
#include "platform/Paths.h"

namespace {

// The plane lists of one kind: grid index of each plane and the sample
// buffers (amplitude and phase) of all of them.
struct TSPlaneSet {
    // One entry per requested plane, in request order; two planes that fall on the same grid index
    // keep separate entries and separate sample blocks.
    std::vector<int> Index;
    int Rows = 0, Columns = 0;
    std::vector<double> Amplitude, Phase;
    // Index, Rows and Columns must be set before this call, since the buffer size is their product
    // times the component count. The zero fill matters: a full-vector run reserves six components
    // but stores four, and the other two reach the files as these zeros.
    void Allocate(int components)
    {
        const std::size_t n = Index.size() * static_cast<std::size_t>(Rows) * components * Columns;
        Amplitude.assign(n, 0.0);
        Phase.assign(n, 0.0);
    }
    // First value of row r of plane i, component c.
    std::size_t Row(std::size_t i, int r, int c, int components) const
    {
        // The order is plane, row, component, column, so one component's row is contiguous and can
        // be handed to a writer as a plain pointer. With Rows 3, Columns 5 and 6 components, plane
        // 1, row 2, component 1 starts at ((1 * 3 + 2) * 6 + 1) * 5 = 155. The components argument
        // must equal the one given to Allocate.
        return ((i * static_cast<std::size_t>(Rows) + r) * components + c) * static_cast<std::size_t>(Columns);
    }
};

std::vector<int> Locate(const std::vector<double>& positions, const std::vector<double>& lines, int count)
{
    std::vector<int> out(positions.size(), 0);
    // With no positions the lookup is skipped and the empty list goes back, which later suppresses
    // the files of that plane kind.
    if (!positions.empty())
        TCEMUtil::LocateInGrid(static_cast<int>(positions.size()), positions.data(), out.data(), count, lines.data());
    return out;
}

std::vector<double> Sampled(const std::vector<double>& lines, int count, int step)
{
    std::vector<double> out;
    for (int i = 0; i < count; i += step) out.push_back(lines[static_cast<std::size_t>(i)]);
    return out;
}

void StoreSample(TSPlaneSet& set, std::size_t at, const TBPM3DComplex& v)
{
    set.Amplitude[at] = std::abs(v);
    // The phase is in radians, from -pi to pi. Below the threshold the angle would only reflect
    // rounding noise, so 0 is stored.
    set.Phase[at] = std::abs(v) > 1e-20 ? std::atan2(v.imag(), v.real()) : 0.0;
}

}  // namespace

// Fills the start field from the device's real-valued wave function, cell by cell, in place of
// whatever field the propagator held.
void TCBPM3DEngine::LaunchWaveFunction(TCDeviceData& device)
{
    // At most two field components are written below, so without this the remains of an earlier
    // port launch would propagate along with the wave function.
    propagator_.ClearFields();
    const int NX = propagator_.NX, NY = propagator_.NY;
    const bool full = settings_.Base->VectorFlag != 0;
    const int p = device.TopView->Polarization;
    for (int ix = 0; ix < NX; ++ix)
        for (int iy = 0; iy < NY; ++iy) {
            const double v = device.GetWaveFunctionValue(propagator_.X[static_cast<std::size_t>(ix)],
                                                         propagator_.Y[static_cast<std::size_t>(iy)]);
            // Cells are stored with x as the outer index: with NY = 100, cell (2, 5) sits at 205.
            // The sampling code and the live view use the same formula.
            const std::size_t c = static_cast<std::size_t>(ix) * NY + iy;
            if (!full) {
                // A semi-vector run keeps its single field in slot 1 for both polarisations;
                // readers of the field rely on that slot too.
                propagator_.Fields[1][c] = v;
            } else if (p == 0) {
                propagator_.Fields[1][c] = propagator_.Fields[2][c] = v;  // Ex, Hy
            } else {
                propagator_.Fields[0][c] = propagator_.Fields[3][c] = v;  // Ey, Hx
            }
        }
}

// The live view of a field run: one plane of the field shown line by line
// while the run propagates.
class TCBPM3DEngine::TCLiveView {
public:
    // The view keeps references to the engine, the grid and the settings, so all three must
    // outlive it. Kind 2 is a cut at fixed x, kind 3 a cut at fixed y and kind 1 the moving XY
    // plane; the kind decides which two axes are announced to the display here.
    TCLiveView(TCBPM3DEngine& engine, TCDeviceData& device, const TCBPM3DPropagator& grid,
               const TSBPM3DSettings& settings, int component, bool forward)
        : engine_(engine), grid_(grid), s_(settings), component_(component), forward_(forward)
    {
        kind_ = device.GetDisplayPlaneKind();
        const double position = device.GetDisplayPlanePosition();
        // These count grid lines, one more than the cells along each axis.
        const int nx = grid.NX + 1, ny = grid.NY + 1, nz = grid.NZ + 1;
        const auto& X = grid.X;
        const auto& Y = grid.Y;
        const auto& Z = grid.Z;
        if (kind_ == 2) cell_ = CellBelow(X, position);
        if (kind_ == 3) cell_ = CellBelow(Y, position);
        // The z axis of the view takes every sampled Z line, the last one
        // included: one more sample than the plane files' rows when the step
        // count is a multiple of the z step.
        zSamples_ = SampleCount(nz, s_.StepZ());
        const int zSamples = zSamples_;
        switch (kind_) {
        case 2:
            engine_.DynamicShowFieldSetting(2, zSamples, nz, s_.StepZ(), Z.data(), SampleCount(ny, s_.StepY()), ny,
                                            s_.StepY(), Y.data());
            break;
        case 3:
            engine_.DynamicShowFieldSetting(3, zSamples, nz, s_.StepZ(), Z.data(), SampleCount(nx, s_.StepX()), nx,
                                            s_.StepX(), X.data());
            break;
        case 1:
            engine_.DynamicShowFieldSetting(1, SampleCount(ny, s_.StepY()), ny, s_.StepY(), Y.data(),
                                            SampleCount(nx, s_.StepX()), nx, s_.StepX(), X.data());
            break;
        default: break;
        }
        // Sized for the longer transverse axis, so the same buffers serve each kind of view. A
        // line is sent with one value more than there are cells; the extra one is not filled by
        // the view and starts out as zero.
        const std::size_t n = static_cast<std::size_t>(std::max(nx, ny)) + 2;
        values_.assign(n, {});
        real_.assign(n, 0.0);
        imag_.assign(n, 0.0);
    }

    // The launch field, once.
    void ShowLaunch()
    {
        if (kind_ == 1)
            ShowAllRows();
        else
            ShowCut(forward_ ? 0 : grid_.NZ);
    }

    // After step k, where the field stands on Z line k + 1 (forward) or k
    // (backward): a cut whenever that line is a sampled one (planes 2 and
    // 3), or the whole XY plane with the z position in the caption (plane 1).
    void ShowAfterStep(int k)
    {
        const int line = forward_ ? k + 1 : k;
        if (line % s_.StepZ() != 0) return;
        if (kind_ == 2 || kind_ == 3) {
            engine_.SendDynamicShowLine(ShowCut(line));
        } else if (kind_ == 1) {
            char z[40];
            std::snprintf(z, sizeof z, "%.15g", grid_.Z[static_cast<std::size_t>(line)]);
            engine_.SendTaskCaption(std::string(Caption()) + z + ")");
            ShowAllRows();
            engine_.SendDynamicShowEnd();
        }
    }

private:
    // The last cell whose centre is not beyond the position (0 when none).
    static int CellBelow(const std::vector<double>& lines, double position)
    {
        int cell = 0;
        for (std::size_t i = 0; i + 1 < lines.size(); ++i)
            if (lines[i] + (lines[i + 1] - lines[i]) / 2 <= position) cell = static_cast<int>(i);
        return cell;
    }

    const char* Caption() const
    {
        // The texts end with an open bracket on purpose; ShowAfterStep appends the z position and
        // closes it.
        if (s_.Base->VectorFlag == 0) return engine_.polarisationCode_ == 4 ? "3D Hx Field ( Z=" : "3D Ex Field ( Z=";
        switch (component_) {
        case 0: return "3D Ey Field ( Z=";
        case 1: return "3D Ex Field ( Z=";
        case 2: return "3D Hy Field ( Z=";
        case 3: return "3D Hx Field ( Z=";
        case 4: return "3D Ez Field ( Z=";
        default: return "3D Hz Field ( Z=";
        }
    }

    // The shown component of cell (ix, iy): Ey, Ex (or the semi-vector
    // field), Hy, Hx; the BPM has no Ez or Hz, so they show zeros.
    TBPM3DComplex Value(int ix, int iy) const
    {
        // A semi-vector run has no component choice (component_ is -1 there), so slot 1 is forced
        // before the range check.
        const int c = s_.Base->VectorFlag != 0 ? component_ : 1;
        if (c < 0 || c > 3) return {};
        return grid_.Fields[static_cast<std::size_t>(c)][static_cast<std::size_t>(ix) * grid_.NY + iy];
    }

    // Shows the cut on Z line m as the view's line of that z sample (the
    // last sample for a launch beyond it); returns the view line.
    int ShowCut(int m)
    {
        const int line = std::min((m + s_.StepZ() - 1) / s_.StepZ(), zSamples_ - 1);
        if (kind_ == 2) {
            for (int iy = 0; iy < grid_.NY; ++iy) values_[static_cast<std::size_t>(iy)] = Value(cell_, iy);
            engine_.SendDynamicFieldLine(grid_.NY + 1, s_.StepY(), line, values_.data(), real_.data(), imag_.data());
        } else {
            for (int ix = 0; ix < grid_.NX; ++ix) values_[static_cast<std::size_t>(ix)] = Value(ix, cell_);
            engine_.SendDynamicFieldLine(grid_.NX + 1, s_.StepX(), line, values_.data(), real_.data(), imag_.data());
        }
        return line;
    }

    void ShowAllRows()
    {
        int line = 0;
        for (int iy = 0; iy < grid_.NY; iy += s_.StepY()) {
            for (int ix = 0; ix < grid_.NX; ++ix) values_[static_cast<std::size_t>(ix)] = Value(ix, iy);
            engine_.SendDynamicFieldLine(grid_.NX + 1, s_.StepX(), line++, values_.data(), real_.data(), imag_.data());
        }
    }

    TCBPM3DEngine& engine_;
    const TCBPM3DPropagator& grid_;
    const TSBPM3DSettings& s_;
    int component_ = -1;
    bool forward_ = true;
    int kind_ = 0;
    // Cell index across the cut, along x for kind 2 and along y for kind 3; the XY view does not
    // read it.
    int cell_ = 0;
    int zSamples_ = 1;
    std::vector<TBPM3DComplex> values_;
    std::vector<double> real_, imag_;
};

// Runs one polarisation from launch to files. Headers and axis lists are written before
// propagation, samples are gathered in memory during it, and values are written afterwards,
// because a backward run delivers its rows in reverse order. The propagator's grid and the guides
// must already be set up.
void TCBPM3DEngine::RunFieldPolarisation(TCDeviceData& device, TEngineRunFrame& frame, int p)
{
    const bool full = settings_.Base->VectorFlag != 0;
    // Number of components per row in the files; the count actually propagated is smaller, see
    // computed below.
    const int C = full ? 6 : 1;
    const int NX = propagator_.NX, NY = propagator_.NY, NZ = propagator_.NZ;
    const int sx = settings_.StepX(), sy = settings_.StepY(), sz = settings_.StepZ();
    const int nxs = SampleCount(NX, sx), nys = SampleCount(NY, sy), nzs = SampleCount(NZ, sz);
    const auto& X = propagator_.X;
    const auto& Y = propagator_.Y;
    const auto& Z = propagator_.Z;

    std::vector<double> yzPos, xzPos, xyPos;
    for (int i = 0; i < device.GetYZPlaneCount(); ++i) yzPos.push_back(device.GetYZPlanePosition(i));
    for (int i = 0; i < device.GetXZPlaneCount(); ++i) xzPos.push_back(device.GetXZPlanePosition(i));
    for (int i = 0; i < device.GetXYPlaneCount(); ++i) xyPos.push_back(device.GetXYPlanePosition(i));
    TSPlaneSet yz, xz, xy;
    // A YZ plane is fixed by its x position, an XZ plane by y and an XY plane by z, so each list
    // is looked up on the axis its name leaves out.
    yz.Index = Locate(yzPos, X, NX);
    xz.Index = Locate(xzPos, Y, NY);
    xy.Index = Locate(xyPos, Z, NZ);
    yz.Rows = nzs, yz.Columns = nys;
    xz.Rows = nzs, xz.Columns = nxs;
    xy.Rows = nys, xy.Columns = nxs;
    yz.Allocate(C);
    xz.Allocate(C);
    xy.Allocate(C);

    const int displayComponent = full ? device.GetDisplayComponent() : -1;
    Send3DFieldCaption(polarisationCode_, p == 1, displayComponent);
    SendProgressDone(DynamicShow);

    const std::string tag = std::string(p == 0 ? ".ex" : ".ey") + (full ? ".f" : ".s");
    const TSResultHeaderData header = ResultHeaderOfDevice(device);
    struct TSKind {
        const char* Name;
        TSPlaneSet* Set;
        int Second, First, Code;
    };
    // Counts by role: the axis named first in the header is the outer loop
    // of the rows (Z for YZ and XZ planes, Y for XY planes).
    const TSKind kinds[3] = {{".yz", &yz, nys, nzs, 5}, {".xz", &xz, nxs, nzs, 4}, {".xy", &xy, nxs, nys, 3}};
    for (const TSKind& k : kinds) {
        // A kind without planes gets no files. For the others only the amplitude file joins the
        // list of results; the phase file is written beside it unlisted.
        if (k.Set->Index.empty()) continue;
        frame.Listed().push_back(frame.Base() + k.Name + tag + ".fld");
        Write3DFieldHeader(frame.File(frame.Base() + k.Name + tag + ".fld"), &header, k.Second, k.First, k.Code);
        Write3DFieldHeader(frame.File(frame.Base() + k.Name + tag + ".phi"), &header, k.Second, k.First, k.Code);
    }

    TCEngParameter* wl = dynamic_cast<TCEngParameter*>(device.GetVar(0));
    // Without a usable first variable the run falls back to a wavelength of 1.55.
    const double lambda = wl != nullptr ? static_cast<double>(wl->Current) : 1.55;
    // Becomes the last sweep point not above the current wavelength. For a sweep from 1.50 to 1.60
    // in 11 points, 1.553 gives index 5, the point at 1.55. A single-point sweep skips the search,
    // which would divide by zero.
    int lambdaIndex = 0;
    if (wl != nullptr && wl->GetPoints() > 1)
        for (int i = 0; i < wl->GetPoints(); ++i)
            if (wl->GetFrom() + (wl->GetTo() - wl->GetFrom()) * i / (wl->GetPoints() - 1) <= lambda) lambdaIndex = i;
    const int ports = static_cast<int>(guides_.Ports().size());
    // The inner maximum keeps the clamp's upper bound from falling below its lower one when the
    // device has no ports.
    const int q = std::clamp(settings_.Base->InputPort, 0, std::max(ports - 1, 0));
    const int mode = ports > 0 ? std::clamp(settings_.Base->Mode, 0,
                                            std::max(guides_.Ports()[static_cast<std::size_t>(q)].Modes - 1, 0))
                               : 0;
    if (ports > 0) LaunchPortMode(device, q, mode, p, lambdaIndex, lambda);
    // Must follow the port launch: it clears the fields and so replaces the port mode when the
    // wave function is selected.
    if (settings_.Base->ModeLaunch == 0) LaunchWaveFunction(device);

    const std::vector<double> zs = Sampled(Z, NZ, sz), ys = Sampled(Y, NY, sy), xs = Sampled(X, NX, sx);
    // Appends the two coordinate lists after the header, outer axis first, to both the amplitude
    // and the phase file. It has to run before any values are written, since the files are filled
    // in sequence.
    auto axes = [&](const char* kind, const std::vector<double>& a, const std::vector<double>& b) {
        for (const char* ext : {".fld", ".phi"}) {
            std::FILE* f = frame.File(frame.Base() + kind + tag + ext);
            if (f == nullptr) continue;
            WriteValueLines(f, a.data(), static_cast<int>(a.size()));
            WriteValueLines(f, b.data(), static_cast<int>(b.size()));
        }
    };
    if (!yz.Index.empty()) axes(".yz", zs, ys);
    if (!xz.Index.empty()) axes(".xz", zs, xs);
    if (!xy.Index.empty()) axes(".xy", ys, xs);

    // Input ports come first in the numbering. With two inputs, ports 0 and 1 launch forward and
    // port 2 launches from the far end, backward.
    const bool forward = q < guides_.InputCount();
    std::optional<TCLiveView> live;
    if (DynamicShow) {
        // Created only after the launch, because ShowLaunch reads the fields as they stand.
        live.emplace(*this, device, propagator_, settings_, displayComponent, forward);
        live->ShowLaunch();
    }

    // Ez and Hz are not propagated; their places in the plane buffers keep the zeros from
    // Allocate.
    const int computed = full ? 4 : 1;
    auto component = [&](int c) -> const std::vector<TBPM3DComplex>& {
        return propagator_.Fields[static_cast<std::size_t>(full ? c : 1)];
    };
    auto cell = [&](int c, int ix, int iy) { return component(c)[static_cast<std::size_t>(ix) * NY + iy]; };
    // The callback gets the index of the step just handled and returns false to stop the
    // propagation.
    PropagateAll(device, lambda, forward, [&](int k) {
        for (std::size_t i = 0; i < xy.Index.size(); ++i) {
            // No early exit on a match, since several requested planes can share one grid index.
            if (xy.Index[i] != k) continue;
            for (int r = 0; r < nys; ++r)
                for (int c = 0; c < computed; ++c)
                    for (int j = 0; j < nxs; ++j) StoreSample(xy, xy.Row(i, r, c, C) + j, cell(c, j * sx, r * sy));
        }
        if (Cancel) return false;
        // The rows of a YZ or XZ plane follow z upwards whichever way the
        // field runs: a backward run fills them from the last.
        if (k % sz == 0) {
            // The row depends on z alone, not on the order of arrival. With NZ = 10 and a z step
            // of 3, steps 0, 3, 6 and 9 fill rows 0 to 3 in either direction.
            const int r = k / sz;
            for (std::size_t i = 0; i < yz.Index.size(); ++i)
                for (int c = 0; c < computed; ++c)
                    for (int j = 0; j < nys; ++j) StoreSample(yz, yz.Row(i, r, c, C) + j, cell(c, yz.Index[i], j * sy));
            for (std::size_t i = 0; i < xz.Index.size(); ++i)
                for (int c = 0; c < computed; ++c)
                    for (int j = 0; j < nxs; ++j) StoreSample(xz, xz.Row(i, r, c, C) + j, cell(c, j * sx, xz.Index[i]));
        }
        if (!DynamicShow) {
            // Steps already done in the running direction. With NZ = 101, step 100 of a backward
            // run counts as 0 and step 0 as 100, so progress rises both ways.
            const int before = forward ? k : NZ - 1 - k;
            SendProgressOnChange(NZ > 1 ? 100 * before / (NZ - 1) : 0);
            SendItemProgressOnChange(50);
        }
        if (Cancel) return false;
        if (live) live->ShowAfterStep(k);
        return !Cancel && !FinishHDW;
    });
    // A stopped run ends here, leaving its files with header and axes but no field values.
    if (Cancel || FinishHDW) return;

    auto write = [&](const char* kind, const TSPlaneSet& set) {
        std::FILE* fld = frame.File(frame.Base() + kind + tag + ".fld");
        std::FILE* phi = frame.File(frame.Base() + kind + tag + ".phi");
        for (std::size_t i = 0; i < set.Index.size(); ++i)
            for (int r = 0; r < set.Rows; ++r) {
                // Both files are filled from the same row index, so an amplitude and its phase
                // stand at the same place in their files.
                for (int part = 0; part < 2; ++part) {
                    const std::vector<double>& b = part == 0 ? set.Amplitude : set.Phase;
                    std::FILE* f = part == 0 ? fld : phi;
                    if (full) {
                        auto row = [&](int c) { return b.data() + set.Row(i, r, c, C); };
                        WriteSixValueRows(f, row(0), row(1), row(2), row(3), row(4), row(5), set.Columns);
                    } else {
                        WriteValueLines(f, b.data() + set.Row(i, r, 0, C), set.Columns);
                    }
                }
            }
    };
    write(".xy", xy);
    write(".yz", yz);
    write(".xz", xz);
}

// Writes one refractive-index slice per requested z position and returns 1 on success, 0 on any
// failure. Positions are parsed before the project is read, so a bad list costs no loading and
// creates no output.
int TCBPM3DEngine::IndexExecute(const TSIndexExportRequest& request)
{
    std::vector<double> positions;
    {
        std::string text = request.Positions;
        // Commas and white space separate alike, so "0, 10 20" gives three positions and doubled
        // commas are harmless.
        std::replace(text.begin(), text.end(), ',', ' ');
        std::istringstream in(text);
        std::string token;
        while (in >> token) {
            try {
                // A position before or beyond the device takes its end's
                // slice; one that is no finite number names no slice.
                std::size_t used = 0;
                const double z = std::stod(token, &used);
                // The length test rejects tokens with a numeric start such as "12abc"; the finite
                // test is needed because stod accepts "inf" and "nan". A number too large for a
                // double throws and ends in the handler below.
                if (used != token.size() || !std::isfinite(z)) return 0;
                positions.push_back(z);
            } catch (const std::exception&) {
                return 0;  // a position that is no number writes no file
            }
        }
    }
    if (positions.empty()) return 0;
    TOwned<TCProjectData> project = ReadExportedProject(request.ProjectFile);
    if (!project) return 0;
    TCDeviceData* device = FirstDeviceOf(*project);
    std::string why;
    // The checks run left to right, so the settings are read only from a device that exists and
    // has a top view.
    if (device == nullptr || !device->TopView || !settings_.Read(*device, why)) return 0;
    // The export always reads the one-component mode files.
    if (!guides_.Load(*device, settings_, true)) return 0;
    device->GenerateMeshInfo();
    if (device->MeshData && device->OverSize)
        device->TopView->GetXCoordinates(*device->MeshData, *device->OverSize, device->ScanFlag != 0, device->XLines);
    device->TopView->Polarization = settings_.Polarisation() == 1 ? 1 : 0;
    device->TopView->IndexCacheStale = 1;
    if (!propagator_.Setup(*device, settings_, guides_)) return 0;
    const auto* wl = dynamic_cast<const TCEngParameter*>(device->GetVar(0));
    // Needs the X grid that Setup has just produced, and must come before the slices are built
    // from the guides.
    guides_.BuildIndexRecords(propagator_.X, wl != nullptr ? static_cast<double>(wl->Current) : 1.55,
                              settings_.Polarisation() == 1 ? 1 : 0);

    const int NX = propagator_.NX, NY = propagator_.NY, NZ = propagator_.NZ;
    const auto& Z = propagator_.Z;
    // The file lists y first (outer loop of the values) and x second, and
    // names its axes so.
    TSIndexProfileAxis first{"Y-Axis", {}}, second{"X-Axis", {}};
    // Each listed position is the lower edge of its cell, summed from the widths: Dy of 0.1 and
    // 0.2 gives y at 0, 0.1 and so on. Y counts from 0, x from its first grid line.
    double y = 0, x = propagator_.X.front();
    for (int iy = 0; iy < NY; ++iy) {
        first.Positions.push_back(y);
        y += propagator_.Dy[static_cast<std::size_t>(iy)];
    }
    for (int ix = 0; ix < NX; ++ix) {
        second.Positions.push_back(x);
        x += propagator_.Dx[static_cast<std::size_t>(ix)];
    }
    TCIndexProfileWriter writer;
    if (!writer.Open(request.OutputFile, first, second)) return 0;
    std::vector<double> block(static_cast<std::size_t>(NX) * NY);
    bool ok = true;
    for (double position : positions) {
        position = std::min(position, Z.back());
        int j = NZ - 1;
        if (position < Z[0]) j = 0;
        for (int k = 0; k < NZ; ++k)
            if (Z[static_cast<std::size_t>(k)] <= position && position < Z[static_cast<std::size_t>(k) + 1]) j = k;
        propagator_.BuildSlice(*device, guides_, j);
        for (int iy = 0; iy < NY; ++iy)
            for (int ix = 0; ix < NX; ++ix)
                block[static_cast<std::size_t>(iy) * NX + ix] =
                    std::abs(propagator_.Slice[static_cast<std::size_t>(ix) * NY + iy]);
        // The write stands first so that later blocks are still attempted after a failure, while
        // ok remembers that one failed.
        ok = writer.WriteBlock(block) && ok;
    }
    // Close is called first, so the file is closed even after a failed block, and a failing close
    // also yields 0.
    return writer.Close() && ok ? 1 : 0;
}
