// The output planes of a 3D hybrid field run: where they lie on the device's mesh
// and how the march and the windows add the field into them.
#include <algorithm>

#include "engines/fdtd3d/CBPMFDTD3DEngine.h"

namespace {

// Start value of every output sample. Fields are added onto it, so a sample that receives nothing
// keeps this tiny value instead of an exact zero.
const THybrid3DComplex kUnwritten(1e-20, 0.0);

// Index of the last line not above the position (0 below the first), at most `last`.
int LineAtOrBelow(const std::vector<double>& lines, double position, int last)
{
    int index = 0;
    for (int i = 0; i < int(lines.size()); ++i)
        if (lines[std::size_t(i)] - lines[0] <= position + 1e-12) index = i;
    return std::clamp(index, 0, std::max(last, 0));
}

// Rounds up, because index 0 is kept too: 10 lines at step 3 keep 0, 3, 6 and 9.
int Kept(int count, int step) { return step < 1 ? 0 : (count + step - 1) / step; }

}  // namespace

// Clear comes last since it sizes the planes from the counts and indices found here.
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

void THybrid3DPlanes::AddNode(const THybrid3DGrid& g, int z, const THybrid3DSlice& f)
{
    // Skips the layers on the low sides, so i and j count from the device edge; y is the fast
    // index.
    auto at = [&](int i, int j) { return f[std::size_t(i + g.xLow) * g.Ny + j + g.yLow]; };
    if (z % sz == 0) {
        const int row = z / sz;
        for (std::size_t q = 0; q < yz.size(); ++q)
            for (int b = 0; b < nyo; ++b) yz[q][std::size_t(row) * nyo + b] += at(yzX[q], b * sy);
        for (std::size_t q = 0; q < xz.size(); ++q)
            for (int b = 0; b < nxo; ++b) xz[q][std::size_t(row) * nxo + b] += at(b * sx, xzY[q]);
    }
    // These planes ignore the z step, and several may share one node, so the search goes on after
    // a match.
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
    // A node takes the mean of the layers on both sides. With First 10 and Last 12, node 11
    // averages layers 0 and 1, node 12 layers 1 and 2; node 10 is left out.
    for (int z = w.First + 1; z <= w.Last; ++z) {
        const std::size_t below = std::size_t(z - 1 - w.First) * P, above = std::size_t(z - w.First) * P;
        for (std::size_t c = 0; c < P; ++c) node[c] = 0.5 * (w.RegionField[below + c] + w.RegionField[above + c]);
        AddNode(g, z, node);
    }
}
