// Which ports a pass excites (all of them, or one side of each mirror plane of a
// symmetric device), and where the source and monitor planes of every side lie.
#include "engines/fdtd3d/CFDTD3DEngine.h"

namespace {

// Up(3) = 2 and Down(3) = 1. The two add up to c, so skipping Down(c) ports of a side leaves Up(c)
// of them.
int Up(int c) { return (c + 1) / 2; }
int Down(int c) { return c / 2; }

}  // namespace

int TCFDTD3DEngine::CountExcitedPorts(bool sParameterRun, const std::vector<TFDTD3DPort>& ports, int symmetry,
                                      std::array<int, 4>& c)
{
    c = {0, 0, 0, 0};
    for (const TFDTD3DPort& p : ports)
        if (p.side >= 1 && p.side <= 4) ++c[p.side - 1];
    if (!sParameterRun) return 1;
    switch (symmetry) {
    case 1: return int(ports.size());
    case 2: return c[0] + Up(c[1]) + Up(c[3]);
    case 3: return c[3] + Up(c[0]) + Up(c[2]);
    case 4: return Up(c[0]) + Up(c[3]);
    default: return 0;
    }
}

std::vector<int> TCFDTD3DEngine::SelectExcitedPorts(bool sParameterRun, int symmetry, const std::array<int, 4>& c,
                                                    int n, int inputPort)
{
    std::vector<int> list;
    auto range = [&](int from, int to) {
        for (int k = from; k < to; ++k) list.push_back(k);
    };
    if (!sParameterRun) return {inputPort};
    // The ranges are built from the side counts, so the port list must be ordered by side.
    // Symmetry 2 with counts {1, 3, 1, 2} takes ports 0 to 2, then starts again at 1 + 3 + 1 + 1 =
    // 6: four ports, the number CountExcitedPorts returns.
    switch (symmetry) {
    case 1: range(0, n); break;
    case 2: range(0, c[0] + Up(c[1])), range(c[0] + c[1] + c[2] + Down(c[3]), n); break;
    case 3: range(0, Up(c[0])), range(c[0] + c[1] + Down(c[2]), n); break;
    case 4: range(0, Up(c[0])), range(c[0] + c[1] + c[2] + Down(c[3]), n); break;
    default: break;
    }
    return list;
}

TPortPlanes TCFDTD3DEngine::PortPlanes(int, int ny, int nz, const TLayerCounts& L, const std::vector<double>& Y,
                                       const std::vector<double>& Z)
{
    TPortPlanes p;
    // High-side planes mirror the low-side ones: nz = 100 gives source nodes 4 and 95 and sampling
    // nodes 2 and 97, so sampling lies between the source and the face.
    p.source = {4, 4, nz - 5, ny - 5};
    p.sampling = {2, 2, nz - 3, ny - 3};
    p.faces = {Z[L[2][0]], Y[L[1][0]], Z[L[2][0] + nz - 1], Y[L[1][0] + ny - 1]};
    return p;
}
