// Completion of the S-matrix of a mirror-symmetric device: the rows of the ports that
// were not excited are the rows of their mirror ports with the columns mirrored too.
#include "engines/fdtd3d/CFDTD3DEngine.h"

#include <functional>

namespace {

using TMirror = std::function<int(int)>;

struct TPortLayout {
    std::array<int, 4> n{};  // ports per side
    int Np = 0;
    std::vector<int> first;  // global index of each port's first mode
    std::vector<int> modes;
    std::vector<int> side;
};

TPortLayout LayoutOf(const std::vector<TFDTD3DPort>& ports)
{
    TPortLayout L;
    L.Np = int(ports.size());
    int g = 0;
    for (const TFDTD3DPort& p : ports) {
        if (p.side >= 1 && p.side <= 4) ++L.n[p.side - 1];
        L.first.push_back(g);
        L.modes.push_back(p.modes);
        L.side.push_back(p.side);
        g += p.modes;
    }
    return L;
}

int Horizontal(const TPortLayout& L, int k)
{
    const int n1 = L.n[0], n2 = L.n[1], n4 = L.n[3], Np = L.Np;
    switch (L.side[k]) {
    case 1:
    case 3: return Np - n4 - 1 - k;
    case 2: return 2 * n1 + n2 - 1 - k;
    default: return 2 * Np - n4 - 1 - k;
    }
}

int Vertical(const TPortLayout& L, int k)
{
    const int n1 = L.n[0], n2 = L.n[1], n3 = L.n[2], Np = L.Np;
    switch (L.side[k]) {
    case 1: return n1 - 1 - k;
    case 2: return n1 + Np - 1 - k;
    case 3: return 2 * (n1 + n2) + n3 - 1 - k;
    default: return Np + n1 - 1 - k;
    }
}

// A map is usable when it sends every port to a port on the mirrored side with the same
// mode count and is its own inverse; the port order the maps assume (side by side, one
// walk around the device) then holds as far as the matrix can tell.
bool Usable(const TPortLayout& L, const TMirror& M, const std::array<int, 5>& mirroredSide)
{
    for (int k = 0; k < L.Np; ++k) {
        const int m = M(k);
        if (m < 0 || m >= L.Np || L.modes[m] != L.modes[k] || M(m) != k) return false;
        if (L.side[k] < 1 || L.side[k] > 4 || L.side[m] != mirroredSide[L.side[k]]) return false;
    }
    return true;
}

void CopyRow(TSMatrixStore& S, const TPortLayout& L, int w, int t, const TMirror& M)
{
    const int t2 = M(t);
    for (int m = 0; m < L.modes[t]; ++m)
        for (int c = 0; c < L.Np; ++c) {
            const int c2 = M(c);
            for (int j = 0; j < L.modes[c]; ++j)
                S.At(w, L.first[t2] + m, L.first[c2] + j) = S.At(w, L.first[t] + m, L.first[c] + j);
        }
}

}  // namespace

bool TCFDTD3DEngine::CompleteSMatrixBySymmetry(TSMatrixStore& S, int symmetry, const std::vector<TFDTD3DPort>& ports)
{
    if (symmetry < 2 || symmetry > 4) return true;
    const TPortLayout L = LayoutOf(ports);
    const TMirror H = [&](int k) { return Horizontal(L, k); };
    const TMirror V = [&](int k) { return Vertical(L, k); };
    // The horizontal mirror exchanges sides 1 and 3, the vertical one sides 2 and 4.
    if ((symmetry != 3 && !Usable(L, H, {0, 3, 2, 1, 4})) || (symmetry != 2 && !Usable(L, V, {0, 1, 4, 3, 2})))
        return false;
    const int n1 = L.n[0], n2 = L.n[1], n3 = L.n[2], Np = L.Np;
    const int up1 = (n1 + 1) / 2, up2 = (n2 + 1) / 2, up4 = (L.n[3] + 1) / 2;
    struct Stage {
        int from, to;
        const TMirror* map;
    };
    std::vector<Stage> stages;
    if (symmetry == 2)
        stages = {{0, n1, &H}, {n1, n1 + up2, &H}, {Np - up4, Np, &H}};
    else if (symmetry == 3)
        stages = {{0, up1, &V}, {n1 + n2 + n3 / 2, n1 + n2 + n3, &V}, {n1 + n2 + n3, Np, &V}};
    else
        stages = {{0, up1, &V}, {Np - up4, Np, &V}, {0, n1, &H}, {n1, n1 + up2, &H}, {Np - up4, Np, &H}};
    for (int w = 0; w < S.nw; ++w)
        for (const Stage& st : stages)
            for (int t = st.from; t < st.to; ++t) CopyRow(S, L, w, t, *st.map);
    return true;
}
