// The output planes of a 3D hybrid field run: where they lie on the device's mesh
// and how the march and the windows add the field into them; the live view of the
// run and the step counter of a pass.
#include <algorithm>

#include "datamodel/CDeviceData.h"
#include "engines/bpmfdtd3d/CBPMFDTD3DEngine.h"

namespace {

// Planes and live-view sums start from this value and fields are added onto it, so a point that
// nothing reaches reads 1e-20 instead of zero.
const THybrid3DComplex kUnwritten(1e-20, 0.0);

// Index of the last line not above the position (0 below the first), at most `last`.
int LineAtOrBelow(const std::vector<double>& lines, double position, int last)
{
    int index = 0;
    for (int i = 0; i < int(lines.size()); ++i)
        if (lines[std::size_t(i)] - lines[0] <= position + 1e-12) index = i;
    return std::clamp(index, 0, std::max(last, 0));
}

// Rounds up because index 0 is kept too: 10 cells at step 4 keep 0, 4 and 8, and (10 + 3) / 4 = 3.
int Kept(int count, int step) { return step < 1 ? 0 : (count + step - 1) / step; }

}  // namespace

// The steps sx, sy and sz must be set before this call. Along z the nodes 0 .. nz are counted, one
// more than the cells, while x and y count cells. Clear comes last because it sizes the planes
// from these counts and index lists.
void THybrid3DPlanes::Setup(const THybrid3DGrid& g, const std::vector<double>& yzPositions,
                            const std::vector<double>& xzPositions, const std::vector<double>& xyPositions)
{
    nxo = Kept(g.nx, sx), nyo = Kept(g.ny, sy), nzo = Kept(g.nz + 1, sz);
    yzX.clear(), xzY.clear(), xyZ.clear();
    for (double p : yzPositions) yzX.push_back(LineAtOrBelow(g.x, p, g.nx - 1));
    for (double p : xzPositions) xzY.push_back(LineAtOrBelow(g.y, p, g.ny - 1));
    for (double p : xyPositions) xyZ.push_back(LineAtOrBelow(g.z, p, g.nz));
    Clear();
}

void THybrid3DPlanes::Clear()
{
    yz.assign(yzX.size(), THybrid3DSlice(std::size_t(nzo) * nyo, kUnwritten));
    xz.assign(xzY.size(), THybrid3DSlice(std::size_t(nzo) * nxo, kUnwritten));
    xy.assign(xyZ.size(), THybrid3DSlice(std::size_t(nyo) * nxo, kUnwritten));
}

// Adds one padded slice at z node z. Values accumulate, so repeated calls for a node superpose
// until Clear.
void THybrid3DPlanes::AddNode(const THybrid3DGrid& g, int z, const THybrid3DSlice& f)
{
    auto at = [&](int i, int j) { return f[std::size_t(i + g.xLow) * g.Ny + j + g.yLow]; };
    if (z % sz == 0) {
        const int row = z / sz;
        for (std::size_t q = 0; q < yz.size(); ++q)
            for (int b = 0; b < nyo; ++b) yz[q][std::size_t(row) * nyo + b] += at(yzX[q], b * sy);
        for (std::size_t q = 0; q < xz.size(); ++q)
            for (int b = 0; b < nxo; ++b) xz[q][std::size_t(row) * nxo + b] += at(b * sx, xzY[q]);
    }
    // The XY planes compare the node itself, so they are filled even where z is no multiple of sz.
    for (std::size_t q = 0; q < xy.size(); ++q) {
        if (xyZ[q] != z) continue;
        for (int a = 0; a < nyo; ++a)
            for (int b = 0; b < nxo; ++b) xy[q][std::size_t(a) * nxo + b] += at(b * sx, a * sy);
    }
}

void THybrid3DPlanes::AddRegion(const THybrid3DGrid& g, const THybrid3DWindow& w)
{
    if (w.RegionField.empty()) return;
    const std::size_t P = g.Cells();
    THybrid3DSlice node(P);
    // Cell values become node values as the mean of the two cells that meet there. With First 5
    // and Last 7 only nodes 6 and 7 are added; the end nodes 5 and 8 are left out, and a one-cell
    // region adds nothing.
    for (int z = w.First + 1; z <= w.Last; ++z) {
        const std::size_t below = std::size_t(z - 1 - w.First) * P, above = std::size_t(z - w.First) * P;
        for (std::size_t c = 0; c < P; ++c) node[c] = 0.5 * (w.RegionField[below + c] + w.RegionField[above + c]);
        AddNode(g, z, node);
    }
}

void THybrid3DProgress::Advance(TCBPMFDTD3DEngine& engine, double amount, bool send)
{
    // The steps stop at 99: the end of the pass sends 100.
    Accumulator += amount;
    // The fraction left over carries to the next call: three calls of 0.4 give one step and leave
    // 0.2.
    while (Accumulator >= 1.0 && Counter < 99) {
        Accumulator -= 1.0;
        ++Counter;
        if (send) engine.SendProgress(Counter);
    }
}

// Makes up the steps that rounding in Advance left out, as FullFdtd3dW does after its time loop.
// The accumulator stays as it is, and a counter already at the value sends nothing.
void THybrid3DProgress::TopUp(TCBPMFDTD3DEngine& engine, int value, bool send)
{
    while (Counter < value) {
        ++Counter;
        if (send) engine.SendProgress(Counter);
    }
}

// Keeps pointers to the engine and the grid, so both must outlive the view. The planes must be set
// up first, since their counts and steps are copied here.
void THybrid3DLiveView::Setup(TCBPMFDTD3DEngine& engine, const TCDeviceData& device, const THybrid3DGrid& g,
                              const THybrid3DPlanes& planes)
{
    engine_ = &engine;
    grid_ = &g;
    kind_ = device.GetDisplayPlaneKind();
    component_ = device.GetDisplayComponent();
    const double position = device.GetDisplayPlanePosition();
    sz_ = planes.sz;
    lines_ = planes.nzo;
    switch (kind_) {
    case 2:  // YZ: z lines of the kept y cells at an x index
        plane_ = LineAtOrBelow(g.x, position, g.nx - 2);
        n_ = planes.nyo, step_ = planes.sy;
        engine.DynamicShowFieldSetting(2, planes.nzo, g.nz + 1, planes.sz, g.z.data(), planes.nyo, g.ny, planes.sy,
                                       g.y.data());
        break;
    case 3:  // XZ: z lines of the kept x cells at a y index
        plane_ = LineAtOrBelow(g.y, position, g.ny - 2);
        n_ = planes.nxo, step_ = planes.sx;
        engine.DynamicShowFieldSetting(3, planes.nzo, g.nz + 1, planes.sz, g.z.data(), planes.nxo, g.nx, planes.sx,
                                       g.x.data());
        break;
    case 1:  // XY: the axes only
        engine.DynamicShowFieldSetting(1, planes.nyo, g.ny, planes.sy, g.y.data(), planes.nxo, g.nx, planes.sx,
                                       g.x.data());
        n_ = 0;
        break;
    default: n_ = 0; break;
    }
    re_.assign(std::size_t(std::max(n_, 1)), 0.0);
    im_ = re_;
    Clear();
}

void THybrid3DLiveView::Clear() { sum_.assign(std::size_t(std::max(lines_, 0)) * std::max(n_, 0), kUnwritten); }

int THybrid3DLiveView::PlaneCells() const { return kind_ == 2 ? grid_->Ny : kind_ == 3 ? grid_->Nx : 0; }

// Here p already counts the absorbing cells, while plane_ is an interior index and gets its offset
// added. A YZ line is contiguous in the slice; an XZ line strides by Ny.
std::size_t THybrid3DLiveView::PlaneCell(int p) const
{
    const THybrid3DGrid& g = *grid_;
    return kind_ == 2 ? std::size_t(plane_ + g.xLow) * g.Ny + p : std::size_t(p) * g.Ny + plane_ + g.yLow;
}

void THybrid3DLiveView::SendLine(int line, const THybrid3DComplex* values)
{
    for (int j = 0; j < n_; ++j) re_[std::size_t(j)] = values[j].real(), im_[std::size_t(j)] = values[j].imag();
    engine_->SendDynamicShowReal(line, re_.data());
    engine_->SendDynamicShowImage(line, im_.data());
}

// Adds the field at node z to the stored line and sends the sum, so a later pass shows on top of
// earlier ones.
void THybrid3DLiveView::ShowNode(int z, int d, const THybrid3DSlice& field)
{
    if (!ShowsLines() || z % sz_ != 0) return;
    const int o = z / sz_;
    if (o >= lines_) return;
    const int offset = kind_ == 2 ? grid_->yLow : grid_->xLow;
    THybrid3DComplex* line = sum_.data() + std::size_t(o) * n_;
    for (int j = 0; j < n_; ++j) line[j] += field[PlaneCell(j * step_ + offset)];
    SendLine(o, line);
    // The line behind the march is complete.
    if (d > 0 && o > 0) engine_->SendDynamicShowLine(o - 1);
    if (d < 0 && o < lines_ - 1) engine_->SendDynamicShowLine(o);
}

// Row zLow + k - first of `cells` holds z cell k, and node k takes the mean of cells k - 1 and k.
// A final call adds to the stored sums and must come once per window; other calls send the
// window's values alone and leave the sums untouched.
void THybrid3DLiveView::ShowWindow(int first, int last, const THybrid3DSlice& cells, bool final)
{
    if (!ShowsLines()) return;
    const int N = PlaneCells(), offset = kind_ == 2 ? grid_->yLow : grid_->xLow;
    THybrid3DSlice line(static_cast<std::size_t>(n_));
    int firstLine = -1, lastLine = -1;
    for (int k = first + 1; k <= last; ++k) {
        if (k % sz_ != 0 || k / sz_ >= lines_) continue;
        const int o = k / sz_, w = k - first + grid_->zLow;
        THybrid3DComplex* sum = sum_.data() + std::size_t(o) * n_;
        for (int j = 0; j < n_; ++j) {
            const std::size_t p = std::size_t(j * step_ + offset);
            const THybrid3DComplex v = 0.5 * (cells[std::size_t(w) * N + p] + cells[std::size_t(w - 1) * N + p]);
            if (final) sum[j] += v;
            line[std::size_t(j)] = final ? sum[j] : v;
        }
        SendLine(o, line.data());
        if (firstLine < 0) firstLine = o;
        lastLine = o;
    }
    if (firstLine >= 0) engine_->SendDynamicShowLines(firstLine - 1, lastLine + 1);
}

void THybrid3DLiveView::ShowRegion(int first, int last, const THybrid3DSlice& region, bool final)
{
    if (!ShowsLines()) return;
    const int N = PlaneCells(), nreg = last - first + 1;
    const std::size_t P = grid_->Cells();
    if (region.size() < std::size_t(std::max(nreg, 0)) * P) return;
    // The leading zLow rows exist only to match the row offset of ShowWindow, which starts reading
    // at row zLow; they stay zero.
    THybrid3DSlice cells(std::size_t(nreg + grid_->zLow) * N);
    for (int k = 0; k < nreg; ++k)
        for (int p = 0; p < N; ++p)
            cells[std::size_t(k + grid_->zLow) * N + p] = region[std::size_t(k) * P + PlaneCell(p)];
    ShowWindow(first, last, cells, final);
}
