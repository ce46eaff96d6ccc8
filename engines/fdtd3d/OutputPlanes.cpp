// Output planes and the live display of a field run: plane positions to node indices,
// the shown plane and component, the caption and decimated mesh of a pass, and the
// frames of the full-vector and semi-vector fields.
#include "engines/fdtd3d/CFDTD3DEngine.h"

#include <algorithm>
#include <cmath>

namespace {

// Row of the sample sets (0 Ex .. 5 Hz) of each display component code (Ey, Ex, Hy, Hx, Ez, Hz).
const int kRowOfCode[6] = {1, 0, 4, 3, 2, 5};

// Decimated coordinates of an interior axis: c + 1 values C[q * dec], the last node
// where q * dec runs past the axis.
std::vector<double> Decimated(const std::vector<double>& C, int count, int dec)
{
    // A mesh of count cells needs count + 1 edges, and the last edge may run past the axis. For 10
    // nodes, dec 4 and count 3 the indices are 0, 4, 8 and 12, and the last is clamped to 9. C
    // must not be empty, since size() - 1 is unsigned.
    std::vector<double> v(count + 1);
    for (int q = 0; q <= count; ++q) v[q] = C[std::min<std::size_t>(std::size_t(q) * dec, C.size() - 1)];
    return v;
}

// Counts the sampled nodes 0, dec, 2 * dec and so on up to n - 2; node n - 1 serves only as a
// closing edge. For n = 10 and dec = 4 that is 8 / 4 + 1 = 3 samples, at nodes 0, 4 and 8. dec
// must not be zero.
int Samples(int n, int dec) { return (n - 2) / dec + 1; }

// A plane of a field run as frame values [a][b] (a along the line, b the line index),
// x reversed in XY and XZ planes so that each line starts at the last sampled x node.
template <class Read>
void Frame(TCFDTD3DEngine& e, int kind, int nx, int ny, int nz, const std::array<int, 3>& dec, Read read)
{
    const int cx = Samples(nx, dec[0]), cy = Samples(ny, dec[1]), cz = Samples(nz, dec[2]);
    int n = 0, m = 0;
    std::vector<double> values;
    auto fill = [&](int na, int nb, int decA, int decB, bool reverse) {
        n = na;
        m = nb;
        values.assign(std::size_t(na) * nb, 0.0);
        // Only the row written is reversed; nodes are still read in ascending order. With na = 3
        // and decA = 4, node 8 lands in row 0 and node 0 in row 2.
        for (int a = 0; a < na; ++a)
            for (int b = 0; b < nb; ++b)
                values[std::size_t(reverse ? na - 1 - a : a) * nb + b] = read(a * decA, b * decB);
    };
    switch (kind) {
    case 0: fill(cx, cy, dec[0], dec[1], true); break;
    case 1: fill(cy, cz, dec[1], dec[2], false); break;
    case 2: fill(cx, cz, dec[0], dec[2], true); break;
    default: return;
    }
    e.CallDynamicShow1(n, m, values);
}

}  // namespace

// Gives one node index per position, in the order of the positions. The indices count from the
// start of the whole axis, including the pLow nodes skipped at its low end, so callers must not
// add that offset again.
std::vector<int> TCFDTD3DEngine::FindPlaneNodes(int N, int pLow, int pHigh, const std::vector<double>& positions,
                                                const std::vector<double>& axis)
{
    std::vector<int> nodes(positions.size(), pLow);
    // Last node before the pHigh nodes left out at the upper end. With N = 20 and pHigh = 5 it is
    // 14.
    const int last = N - pHigh - 1;
    for (std::size_t p = 0; p < positions.size(); ++p) {
        const double v = positions[p];
        if (v < axis[pLow]) {
            nodes[p] = pLow;
        } else if (v > axis[last]) {
            // The highest index handed out is last - 1, as in the search below, which needs a
            // following node to measure its cell.
            nodes[p] = last - 1;
        } else {
            // The node within half a cell; a plane between two of them takes the lower.
            for (int j = pLow; j < last; ++j)
                if (std::fabs(axis[j] - v) <= 0.5 * (axis[j + 1] - axis[j])) {
                    nodes[p] = j;
                    // Stopping at the first match is what gives a tie to the lower node. On nodes
                    // 0, 1, 2 a position of 0.5 satisfies the test for both 0 and 1, and without
                    // the break node 1 would overwrite node 0.
                    break;
                }
        }
    }
    return nodes;
}

// The strict comparison keeps the earlier plane on a tie: for planes at 1 and 3, position 2 gives
// index 0. An empty list also gives 0, so the result must be checked against the list size before
// use, as the frame methods do.
int TCFDTD3DEngine::NearestPlaneIndex(const std::vector<double>& positions, double position)
{
    int best = 0;
    for (int i = 1; i < int(positions.size()); ++i)
        if (std::fabs(positions[i] - position) < std::fabs(positions[best] - position)) best = i;
    return best;
}

// Turns the display settings into the zero-based plane kind, component row and plane index that
// the frame methods use. The caller must set row and index beforehand, because an unknown code or
// kind leaves them untouched.
void TCFDTD3DEngine::SelectDisplayPlane(int displayKind, int code, const std::vector<double>& xyZ,
                                        const std::vector<double>& xzY, const std::vector<double>& yzX, double position,
                                        int& planeKind, int& row, int& index)
{
    planeKind = displayKind - 1;
    if (code >= 0 && code < 6) row = kRowOfCode[code];
    switch (planeKind) {
    case 0: index = NearestPlaneIndex(xyZ, position); break;
    // The position lists arrive in the order XY, XZ, YZ while the kinds run XY, YZ, XZ, so kind 1
    // takes the last list.
    case 1: index = NearestPlaneIndex(yzX, position); break;
    case 2: index = NearestPlaneIndex(xzY, position); break;
    default: break;
    }
}

// ch and cv count cells, so H needs at least ch + 1 entries and V at least cv + 1.
void TCFDTD3DEngine::DynamicShowOutMesh(int ch, int cv, const std::vector<double>& H, const std::vector<double>& V)
{
    const std::vector<double> h(H), v(V);
    SendDynamicShowStart();
    SendDynamicShowSize(ch + 1, cv + 1, true);
    SendDynamicShowAxis(cv + 1, v.data(), false);
    SendDynamicShowAxis(ch + 1, h.data(), true);
    // The range is the first and last edge as sent, not a sorted minimum and maximum; a reversed
    // axis gives a reversed range.
    SendDynamicShowRange(&h[0], &h[ch], true);
    SendDynamicShowRange(&v[0], &v[cv], false);
}

void TCFDTD3DEngine::FullOutputCoordinate(int pass, int code, int kind, int nx, int ny, int nz,
                                          const std::array<int, 3>& dec, const std::vector<double>& x,
                                          const std::vector<double>& y, const std::vector<double>& z)
{
    SendTaskCaption(FullFieldCaption(pass, kind, code));
    // The cell counts come from the same Samples rule as in Frame, so the mesh matches the frames
    // only if both get the same interior sizes and decimation.
    const int cx = Samples(nx, dec[0]), cy = Samples(ny, dec[1]), cz = Samples(nz, dec[2]);
    switch (kind) {
    case 0: DynamicShowOutMesh(cx, cy, Decimated(x, cx, dec[0]), Decimated(y, cy, dec[1])); break;
    case 1: DynamicShowOutMesh(cy, cz, Decimated(y, cy, dec[1]), Decimated(z, cz, dec[2])); break;
    case 2: DynamicShowOutMesh(cx, cz, Decimated(x, cx, dec[0]), Decimated(z, cz, dec[2])); break;
    default: break;
    }
}

void TCFDTD3DEngine::SemiOutputCoordinate(int pass, int kind, int nx, int ny, int nz, const std::array<int, 3>& dec,
                                          const std::vector<double>& x, const std::vector<double>& y,
                                          const std::vector<double>& z)
{
    SendTaskCaption(SemiFieldCaption(pass, kind));
    const int cx = Samples(nx, dec[0]), cy = Samples(ny, dec[1]), cz = Samples(nz, dec[2]);
    std::vector<double> xr = Decimated(x, cx, dec[0]);
    // Frame stores x rows from the last sample down, so the x edges are turned the same way: 0, 4,
    // 8, 9 becomes 9, 8, 4, 0.
    std::reverse(xr.begin(), xr.end());
    switch (kind) {
    case 0: DynamicShowOutMesh(cx, cy, xr, Decimated(y, cy, dec[1])); break;
    case 1: DynamicShowOutMesh(cy, cz, Decimated(y, cy, dec[1]), Decimated(z, cz, dec[2])); break;
    case 2: DynamicShowOutMesh(cx, cz, xr, Decimated(z, cz, dec[2])); break;
    default: break;
    }
}

void TCFDTD3DEngine::FullCallDynamicShowTime(const TFullGrid& g, const TOutputPlanes& out,
                                             const std::vector<int>& xyNodes, const std::vector<int>& yzNodes,
                                             const std::vector<int>& xzNodes)
{
    if (out.displayRow < 0 || out.displayRow > 5) return;
    // The order must match the row numbers in kRowOfCode, since displayRow indexes this table
    // directly.
    const TNodeArray* rows[6] = {&g.Ex, &g.Ey, &g.Ez, &g.Hx, &g.Hy, &g.Hz};
    const TNodeArray& a = *rows[out.displayRow];
    const int px = g.layers[0][0], py = g.layers[1][0], pz = g.layers[2][0];
    // Interior size without the layers at both ends: 50 nodes with layers of 8 and 8 leave 34.
    const int nx = g.Nx - px - g.layers[0][1], ny = g.Ny - py - g.layers[1][1], nz = g.Nz - pz - g.layers[2][1];
    const std::vector<int>& nodes = out.displayKind == 0 ? xyNodes : out.displayKind == 1 ? yzNodes : xzNodes;
    // Also covers an empty plane list, for which no frame is sent.
    if (out.displayIndex < 0 || out.displayIndex >= int(nodes.size())) return;
    // p is already an index on the whole grid, so the reads below add the layer offset to the two
    // in-plane indices only.
    const int p = nodes[out.displayIndex];
    // Each component array carries its own extents, which are checked here; a node beyond them
    // shows as 0.
    auto at = [&](int i, int j, int k) { return i < a.ex && j < a.ey && k < a.ez ? a(i, j, k) : 0.0; };
    switch (out.displayKind) {
    case 0: Frame(*this, 0, nx, ny, nz, out.decimation, [&](int x, int y) { return at(px + x, py + y, p); }); break;
    case 1: Frame(*this, 1, nx, ny, nz, out.decimation, [&](int y, int z) { return at(p, py + y, pz + z); }); break;
    case 2: Frame(*this, 2, nx, ny, nz, out.decimation, [&](int x, int z) { return at(px + x, p, pz + z); }); break;
    default: break;
    }
}

// Works as the full-vector version does, but there is a single field and so no component row to
// check. Two values lie side by side for each node and s.L1 picks one: node index 5 with L1 = 1
// reads element 11.
void TCFDTD3DEngine::SemiCallDynamicShowTime(const TSemiGrid& s, const TOutputPlanes& out,
                                             const std::vector<int>& xyNodes, const std::vector<int>& yzNodes,
                                             const std::vector<int>& xzNodes)
{
    const int px = s.layers[0][0], py = s.layers[1][0], pz = s.layers[2][0];
    const int nx = s.Nx - px - s.layers[0][1], ny = s.Ny - py - s.layers[1][1], nz = s.Nz - pz - s.layers[2][1];
    const std::vector<int>& nodes = out.displayKind == 0 ? xyNodes : out.displayKind == 1 ? yzNodes : xzNodes;
    if (out.displayIndex < 0 || out.displayIndex >= int(nodes.size())) return;
    const int p = nodes[out.displayIndex];
    // The level the last step wrote (the loop shows it before exchanging the levels).
    auto at = [&](int x, int y, int z) { return s.field[2 * s.Index(x, y, z) + s.L1]; };
    switch (out.displayKind) {
    case 0: Frame(*this, 0, nx, ny, nz, out.decimation, [&](int x, int y) { return at(px + x, py + y, p); }); break;
    case 1: Frame(*this, 1, nx, ny, nz, out.decimation, [&](int y, int z) { return at(p, py + y, pz + z); }); break;
    case 2: Frame(*this, 2, nx, ny, nz, out.decimation, [&](int x, int z) { return at(px + x, p, pz + z); }); break;
    default: break;
    }
}

void TCFDTD3DEngine::CallDynamicShow1(int n, int m, const std::vector<double>& values)
{
    std::vector<double> line(n), zeros(n, 0.0);
    for (int i = 0; i < m; ++i) {
        for (int a = 0; a < n; ++a) line[a] = values[std::size_t(a) * m + i];
        SendDynamicShowReal(i, line.data());
        SendDynamicShowImage(i, zeros.data());
    }
    SendDynamicShowEnd();
}

namespace {

std::string Bounded(std::string text)
{
    // A text of exactly the buffer length is cut too, which leaves one character free: with a
    // length of 8, eight characters become seven.
    if (text.size() >= kCaptionBufferLength) text.resize(kCaptionBufferLength - 1);
    return text;
}

const char* PlaneText(int planeKind)
{
    switch (planeKind) {
    case 0: return "on XY-plane: ";
    case 1: return "on YZ-plane: ";
    case 2: return "on XZ-plane: ";
    default: return "";
    }
}

}  // namespace

std::string TCFDTD3DEngine::FullFieldCaption(int pass, int planeKind, int componentCode)
{
    // Ordered by display code, not by row, so it must stay in step with kRowOfCode: code 2 is Hy
    // here and row 4 there.
    static const char* names[6] = {"Ey", "Ex", "Hy", "Hx", "Ez", "Hz"};
    std::string text = pass == 0 ? "3D X-Polarization Full-vector Field " : "3D Y-Polarization Full-vector Field ";
    text += PlaneText(planeKind);
    if (componentCode >= 0 && componentCode < 6) text += names[componentCode];
    return Bounded(text);
}

std::string TCFDTD3DEngine::SemiFieldCaption(int pass, int planeKind)
{
    std::string text = pass == 0 ? "3D X-Polarization Semi-vector Field " : "3D Y-Polarization Semi-vector Field ";
    text += PlaneText(planeKind);
    // The component follows from the pass alone, so no code is passed in.
    text += pass == 0 ? "Ex" : "Hx";
    return Bounded(text);
}
