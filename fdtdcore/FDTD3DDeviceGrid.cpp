// The device's permittivity per cell and its extension by the PML layers: every
// (x, y) column of a z slice takes the vertical index stack of its waveguide, through
// the core where a channel of the top view covers the column, beside it elsewhere.
#include "fdtdcore/FDTD3DDeviceGrid.h"

#include "datamodel/CDeviceData.h"

#include <algorithm>
#include <cmath>

#include "datamodel/CTopViewData.h"

namespace {

constexpr int kZJunctionCode = 1000000;

// Stacks along the device's x cells of one waveguide: through its core and beside it.
struct TIndexColumns {
    std::vector<std::complex<double>> core, clad;
};

// Reads the waveguide's index file on the device's x cell centres. The cross-section
// is centred vertically on the device; the core column is its lateral centre (the
// mirror face of a half window), the cladding column its lateral edge.
TIndexColumns ColumnsOf(const TFDTD3DWaveguide& g, const std::vector<double>& x, double wavelength)
{
    const int NX = int(x.size()) - 1;
    TIndexColumns c;
    c.core.assign(std::size_t(std::max(NX, 0)), {1.0, 0.0});
    c.clad = c.core;
    std::vector<double> u, v;  // lateral and vertical nodes of the mode grid
    if (NX < 1 || !TCDeviceData::GetWaveGuideMeshSize(g.header.K, g.header.NY, g.header.NX, g.indexFile, u, v) ||
        u.size() < 2 || v.size() < 2)
        return c;
    const double shift = (v.front() + v.back()) / 2 - (x.front() + x.back()) / 2;
    TCDvector xs(NX + 1);
    for (int i = 0; i < NX; ++i) xs.Set(i, (x[i] + x[i + 1]) / 2 + shift);
    xs.Set(NX, xs.Get(NX - 1) + 1);
    const bool half = g.header.UseSymmetry == 1;
    TCDvector ys(3);
    ys.Set(0, half ? u.front() + (u[1] - u[0]) / 2 : (u.front() + u.back()) / 2);
    ys.Set(1, half ? u.back() - (u[u.size() - 1] - u[u.size() - 2]) / 2 : u.front() + (u[1] - u[0]) / 2);
    ys.Set(2, u.back() + 1);
    TOwned<TCDCmatrix> m = TCDeviceData::GetIndexMeshValueFromFile(&xs, &ys, wavelength, g.indexFile);
    if (!m) return c;
    for (int i = 0; i < NX; ++i) {
        c.core[i] = m->Get(i, 0);
        c.clad[i] = m->Get(i, 1);
    }
    return c;
}

// Which y cells of the slice at z (from the first z node) a channel covers.
std::vector<char> CoreCells(TCDeviceData& device, const std::vector<double>& y, double z)
{
    const int NY = int(y.size()) - 1;
    std::vector<char> core(std::size_t(std::max(NY, 0)), 0);
    TCTopViewData* view = device.TopView.get();
    if (view == nullptr || NY < 1) return core;
    TCDvector lines(NY + 1);
    for (int j = 0; j <= NY; ++j) lines.Set(j, y[j]);
    TComplexVector line(NY);
    if (!view->GetIndex2dByLine(&lines, device.ScanVarAddressList.get(), &line, true, z)) return core;
    for (int j = 0; j < NY; ++j) core[j] = std::abs(line.Get(j) - TComplex(view->SubstrateIndex, 0)) > 1e-9;
    return core;
}

double Permittivity(std::complex<double> n) { return (n * n).real(); }

}  // namespace

bool TFDTD3DDeviceGrid::get3DIndex(TCDeviceData& device, const std::vector<TFDTD3DWaveguide>& guides, int,
                                   const std::vector<double>& x, const std::vector<double>& y,
                                   const std::vector<double>& z, double wavelength, std::vector<double>& grid,
                                   const std::atomic<bool>& cancel)
{
    const int cx = int(x.size()) - 1, cy = int(y.size()) - 1, cz = int(z.size()) - 1;
    grid.assign(std::size_t(cx) * cy * cz, 1.0);
    if (guides.empty() || cx < 1 || cy < 1 || cz < 1) return false;
    // The cross-sections a circuit offers the ports beyond the first give no material.
    const std::size_t material = std::min(guides.size(), std::size_t(std::max(device.GetMaterialWaveGuideCount(), 1)));
    std::vector<TIndexColumns> columns;
    for (std::size_t g = 0; g < material; ++g) columns.push_back(ColumnsOf(guides[g], x, wavelength));
    const TCTopViewData* view = device.TopView.get();
    const bool zJunction = material == 2 && view != nullptr && view->ComponentCode == kZJunctionCode;
    const double zj = view != nullptr ? double(view->GetVarValue("ZJunction", 0)) : 0.0;
    const double wo = view != nullptr ? std::fabs(double(view->GetVarValue("WOrder", 0))) : 0.0;
    auto at = [&](int i, int j, int k) -> double& { return grid[(std::size_t(i) * cy + j) * cz + k]; };
    for (int k = 0; k < cz && !cancel; ++k) {
        const std::vector<char> core = CoreCells(device, y, (z[k] + z[k + 1]) / 2 - z[0]);
        auto fill = [&](const TIndexColumns& c, int i0, int i1) {
            for (int i = i0; i < i1; ++i)
                for (int j = 0; j < cy; ++j) at(i, j, k) = Permittivity(core[j] ? c.core[i] : c.clad[i]);
        };
        if (zJunction) {
            const bool first = (z[k] <= zj && wo < 0.5) || (z[k] > zj && wo > 0.5);
            fill(columns[first ? 0 : 1], 0, cx);
            continue;
        }
        for (std::size_t g = 0; g < material; ++g)
            fill(columns[g], g == 0 ? 0 : std::clamp(guides[g].xStart, 0, cx),
                 g == 0 ? cx : std::clamp(guides[g].xEnd, 0, cx));
    }
    return !cancel;
}

bool TFDTD3DDeviceGrid::FillingPML(const std::vector<double>& device, int nx, int ny, int nz, const TLayerCounts& L,
                                   const std::vector<double>& x, const std::vector<double>& y,
                                   const std::vector<double>& z, std::vector<double>& ext, std::vector<double>& X,
                                   std::vector<double>& Y, std::vector<double>& Z)
{
    const int Nx = nx + L[0][0] + L[0][1], Ny = ny + L[1][0] + L[1][1], Nz = nz + L[2][0] + L[2][1];
    ext.assign(std::size_t(Nx - 1) * (Ny - 1) * (Nz - 1), 1e-20);
    // Every extended cell copies the nearest interior cell: inside the layers the
    // material does not change along the layer's axis.
    for (int i = 0; i < Nx - 1; ++i) {
        const int di = std::clamp(i - L[0][0], 0, nx - 2);
        for (int j = 0; j < Ny - 1; ++j) {
            const int dj = std::clamp(j - L[1][0], 0, ny - 2);
            for (int k = 0; k < Nz - 1; ++k) {
                const int dk = std::clamp(k - L[2][0], 0, nz - 2);
                ext[(std::size_t(i) * (Ny - 1) + j) * (Nz - 1) + k] =
                    device[(std::size_t(di) * (ny - 1) + dj) * (nz - 1) + dk];
            }
        }
    }
    auto extend = [](const std::vector<double>& c, int low, int high, std::vector<double>& out) {
        const int n = int(c.size());
        out.assign(std::size_t(n + low + high), 0.0);
        const double first = c[1] - c[0], last = c[n - 1] - c[n - 2];
        out[0] = c[0] - low * first;
        for (int i = 0; i + 1 < int(out.size()); ++i) {
            const int d = i - low;
            out[i + 1] = out[i] + (d < 0 ? first : d >= n - 1 ? last : c[d + 1] - c[d]);
        }
        for (int i = 0; i < n; ++i) out[low + i] = c[i];  // interior nodes exactly
    };
    extend(x, L[0][0], L[0][1], X);
    extend(y, L[1][0], L[1][1], Y);
    extend(z, L[2][0], L[2][1], Z);
    return true;
}
