// Finite-volume operators of the 2D cross-section mode kernels (see ModeOperator2D.h).
#include "kernels/zoriv/ModeOperator2D.h"
#include "kernels/zoriv/ModeSolver2D.h"

#include "kernels/zoriv/GridOrdering.h"

#include <algorithm>
#include <cmath>

namespace zoriv::fd2d {

namespace {

using Triplets = std::vector<Eigen::Triplet<cplx>>;

bool finiteValue(cplx v) { return std::isfinite(v.real()) && std::isfinite(v.imag()); }

// One line of cells along an axis: cell k of the line is first + k*stride.
struct Line {
    int n = 0;
    int first = 0;
    int stride = 1;
    const cplx* w = nullptr;
    const cplx* eps = nullptr;
    Parity low = Parity::Odd;  // mirror rule before cell 0; after the last cell always zero
    int cell(int k) const { return first + k * stride; }
    cplx e(int k) const { return eps[cell(k)]; }
};

// Runs f(line) over every line of the grid along 'axis'.
template <typename F>
void forEachLine(const CrossSection& g, Axis axis, Parity lowY, F f)
{
    const Parity low = (axis == Axis::Y && g.symmetryPlane) ? lowY : Parity::Odd;
    if (axis == Axis::Y) {
        for (int j = 0; j < g.nx; ++j) f(Line{g.ny, j * g.ny, 1, g.wy.data(), g.eps.data(), low});
    } else {
        for (int i = 0; i < g.ny; ++i) f(Line{g.nx, i, g.ny, g.wx.data(), g.eps.data(), low});
    }
}

// Width and permittivity of the neighbours of cell k; beyond an end the mirror image
// of cell k stands in (ghost cell).
struct Neighbours {
    cplx wLow, eLow, wHigh, eHigh;
    bool ghostLow, ghostHigh;
};

Neighbours neighbours(const Line& line, int k)
{
    Neighbours nb{};
    nb.ghostLow = k == 0;
    nb.ghostHigh = k == line.n - 1;
    nb.wLow = nb.ghostLow ? line.w[k] : line.w[k - 1];
    nb.eLow = nb.ghostLow ? line.e(k) : line.e(k - 1);
    nb.wHigh = nb.ghostHigh ? line.w[k] : line.w[k + 1];
    nb.eHigh = nb.ghostHigh ? line.e(k) : line.e(k + 1);
    return nb;
}

struct Stencil {
    cplx lo, di, up;
};

// Folds ghost neighbours into the diagonal: an even mirror repeats the cell value, an
// odd one (and every outer face) negates it, which puts the field zero on the face.
void foldGhosts(const Line& line, const Neighbours& nb, Stencil& s)
{
    if (nb.ghostLow) {
        s.di += (line.low == Parity::Even ? 1.0 : -1.0) * s.lo;
        s.lo = 0.0;
    }
    if (nb.ghostHigh) {
        s.di -= s.up;
        s.up = 0.0;
    }
}

Stencil secondDerivativeStencil(const Line& line, int k, AxisForm form)
{
    const Neighbours nb = neighbours(line, k);
    const cplx wk = line.w[k];
    const cplx ek = line.e(k);
    // Distances between centres and the flux denominators (eps-weighted half widths).
    const cplx dLow = 0.5 * (wk + nb.wLow), dHigh = 0.5 * (wk + nb.wHigh);
    const cplx aLow = 0.5 * (ek * wk + nb.eLow * nb.wLow);
    const cplx aHigh = 0.5 * (ek * wk + nb.eHigh * nb.wHigh);
    Stencil s{};
    switch (form) {
    case AxisForm::Plain:
        s.lo = 1.0 / (wk * dLow);
        s.up = 1.0 / (wk * dHigh);
        s.di = -s.lo - s.up;
        break;
    case AxisForm::HForm:
        s.lo = ek / (wk * aLow);
        s.up = ek / (wk * aHigh);
        s.di = -s.lo - s.up;
        break;
    case AxisForm::EForm:
        s.lo = nb.eLow / (wk * aLow);
        s.up = nb.eHigh / (wk * aHigh);
        s.di = -ek / (wk * aLow) - ek / (wk * aHigh);
        break;
    }
    foldGhosts(line, nb, s);
    return s;
}

Stencil firstDerivativeStencil(const Line& line, int k)
{
    const Neighbours nb = neighbours(line, k);
    const cplx wk = line.w[k];
    const cplx dLow = 0.5 * (wk + nb.wLow), dHigh = 0.5 * (wk + nb.wHigh);
    Stencil s{};
    s.lo = -0.5 / dLow;
    s.up = 0.5 / dHigh;
    s.di = 0.5 / dLow - 0.5 / dHigh;
    foldGhosts(line, nb, s);
    return s;
}

// 'offset' places the stencil in a diagonal block of a stacked operator.
void addStencil(const Line& line, int k, const Stencil& s, Triplets& t, int offset = 0)
{
    const int row = line.cell(k) + offset;
    if (s.lo != 0.0) t.emplace_back(row, line.cell(k - 1) + offset, s.lo);
    t.emplace_back(row, row, s.di);
    if (s.up != 0.0) t.emplace_back(row, line.cell(k + 1) + offset, s.up);
}

// Compressed column matrix of the entries, duplicates summed in the order given (as
// setFromTriplets does). Written straight into the storage by a counting sort over
// the columns: Eigen's general path goes through a transposed copy, which costs
// several times more than all the stencil work on a large grid.
SparseMatrixC fromTriplets(int rows, int cols, const Triplets& t)
{
    std::vector<int> start(static_cast<std::size_t>(cols) + 1, 0);
    for (const auto& e : t) ++start[static_cast<std::size_t>(e.col()) + 1];
    for (int c = 0; c < cols; ++c) start[c + 1] += start[c];
    std::vector<int> fill(start.begin(), start.end() - 1);
    std::vector<int> order(t.size());  // entries grouped by column, in the given order
    for (std::size_t k = 0; k < t.size(); ++k)
        order[static_cast<std::size_t>(fill[t[k].col()]++)] = static_cast<int>(k);

    SparseMatrixC m(rows, cols);
    m.resizeNonZeros(static_cast<Eigen::Index>(t.size()));
    int* outer = m.outerIndexPtr();
    int* inner = m.innerIndexPtr();
    cplx* value = m.valuePtr();
    int used = 0;
    for (int c = 0; c < cols; ++c) {
        outer[c] = used;
        int* first = order.data() + start[c];
        int* last = order.data() + start[c + 1];
        std::stable_sort(first, last, [&t](int a, int b) { return t[a].row() < t[b].row(); });
        for (const int* k = first; k != last; ++k) {
            const auto& e = t[static_cast<std::size_t>(*k)];
            if (used > outer[c] && inner[used - 1] == e.row()) {
                value[used - 1] += e.value();
            } else {
                inner[used] = e.row();
                value[used] = e.value();
                ++used;
            }
        }
    }
    outer[cols] = used;
    m.resizeNonZeros(used);
    return m;
}

SparseMatrixC diagonal(const VectorC& d)
{
    Triplets t;
    t.reserve(static_cast<std::size_t>(d.size()));
    for (Eigen::Index c = 0; c < d.size(); ++c) t.emplace_back(c, c, d[c]);
    return fromTriplets(static_cast<int>(d.size()), static_cast<int>(d.size()), t);
}

VectorC permittivity(const CrossSection& g) { return Eigen::Map<const VectorC>(g.eps.data(), g.cells()); }

void appendAxisOperator(const CrossSection& g, Axis axis, AxisForm form, Parity lowY, int offset, Triplets& t)
{
    forEachLine(g, axis, lowY, [&](const Line& line) {
        for (int k = 0; k < line.n; ++k) addStencil(line, k, secondDerivativeStencil(line, k, form), t, offset);
    });
}

// The entries of m, shifted to the block at (r0, c0).
void appendEntries(const SparseMatrixC& m, int r0, int c0, Triplets& t)
{
    for (int c = 0; c < m.outerSize(); ++c)
        for (SparseMatrixC::InnerIterator it(m, c); it; ++it)
            t.emplace_back(static_cast<int>(it.row()) + r0, static_cast<int>(it.col()) + c0, it.value());
}

}  // namespace

std::vector<double> CrossSection::interiorAreas() const
{
    std::vector<double> a(static_cast<std::size_t>(cells()), 0.0);
    for (int j = 0; j < nx; ++j) {
        for (int i = 0; i < ny; ++i) {
            const bool stretched = wx[j] != cplx(hx[j]) || wy[i] != cplx(hy[i]);
            a[static_cast<std::size_t>(j * ny + i)] = stretched ? 0.0 : hx[j] * hy[i];
        }
    }
    return a;
}

bool makeCrossSection(int ny, int nx, double wavelength, const double* dcol, const double* drow, const cplx* eps,
                      const cplx* stretchCol, const cplx* stretchRow, bool symmetryPlane, CrossSection& out)
{
    if (ny <= 0 || nx <= 0 || dcol == nullptr || drow == nullptr || eps == nullptr) return false;
    if (!(std::isfinite(wavelength) && wavelength > 0.0)) return false;
    out = CrossSection{};
    out.ny = ny;
    out.nx = nx;
    out.k0 = 2.0 * kPi / wavelength;
    out.symmetryPlane = symmetryPlane;
    out.hy.assign(dcol, dcol + ny);
    out.hx.assign(drow, drow + nx);
    for (double h : out.hy)
        if (!(std::isfinite(h) && h > 0.0)) return false;
    for (double h : out.hx)
        if (!(std::isfinite(h) && h > 0.0)) return false;
    out.wy.resize(static_cast<std::size_t>(ny));
    out.wx.resize(static_cast<std::size_t>(nx));
    for (int i = 0; i < ny; ++i) out.wy[i] = out.hy[i] * (stretchCol ? stretchCol[i] : cplx(1.0));
    for (int j = 0; j < nx; ++j) out.wx[j] = out.hx[j] * (stretchRow ? stretchRow[j] : cplx(1.0));
    for (cplx w : out.wy)
        if (!finiteValue(w) || w == 0.0) return false;
    for (cplx w : out.wx)
        if (!finiteValue(w) || w == 0.0) return false;
    out.eps.assign(eps, eps + static_cast<std::size_t>(nx) * ny);
    for (cplx e : out.eps)
        if (!finiteValue(e) || e == 0.0) return false;
    return true;
}

SparseMatrixC axisOperator(const CrossSection& g, Axis axis, AxisForm form, Parity lowY)
{
    Triplets t;
    t.reserve(static_cast<std::size_t>(g.cells()) * 3);
    appendAxisOperator(g, axis, form, lowY, 0, t);
    return fromTriplets(g.cells(), g.cells(), t);
}

SparseMatrixC centralDerivative(const CrossSection& g, Axis axis, Parity lowY)
{
    Triplets t;
    t.reserve(static_cast<std::size_t>(g.cells()) * 3);
    forEachLine(g, axis, lowY, [&](const Line& line) {
        for (int k = 0; k < line.n; ++k) addStencil(line, k, firstDerivativeStencil(line, k), t);
    });
    return fromTriplets(g.cells(), g.cells(), t);
}

// At a face between cells k and k+1 the continuous quantity is
// Phi = (1/eps)(d/dt psi - q), q the continuous cross derivative interpolated to the
// face; eliminating the face value leaves (1/w_k)(c_+ q_+ - c_- q_-) beside the H-form
// operator, with c = 1 - eps_k d / a. c vanishes where eps does not change and on
// mirror faces.
SparseMatrixC interfaceCoupling(const CrossSection& g, Axis axis)
{
    Triplets t;
    forEachLine(g, axis, Parity::Odd, [&](const Line& line) {
        for (int k = 0; k < line.n; ++k) {
            const Neighbours nb = neighbours(line, k);
            const cplx wk = line.w[k];
            const cplx ek = line.e(k);
            const int row = line.cell(k);
            if (!nb.ghostHigh) {
                const cplx c = 1.0 - ek * 0.5 * (wk + nb.wHigh) / (0.5 * (ek * wk + nb.eHigh * nb.wHigh));
                if (c != 0.0) {
                    t.emplace_back(row, row, c * nb.wHigh / ((wk + nb.wHigh) * wk));
                    t.emplace_back(row, line.cell(k + 1), c / (wk + nb.wHigh));
                }
            }
            if (!nb.ghostLow) {
                const cplx c = 1.0 - ek * 0.5 * (wk + nb.wLow) / (0.5 * (ek * wk + nb.eLow * nb.wLow));
                if (c != 0.0) {
                    t.emplace_back(row, row, -c * nb.wLow / ((wk + nb.wLow) * wk));
                    t.emplace_back(row, line.cell(k - 1), -c / (wk + nb.wLow));
                }
            }
        }
    });
    return fromTriplets(g.cells(), g.cells(), t);
}

// psi on the face between cells k and k+1 from the continuity of psi and of
// (1/eps)(Q - d/dt psi) (Ez up to a factor; Q the cross derivative, continuous along
// the face):
//   psi_f = (alpha_k psi_k + alpha_k+1 psi_k+1 + (1/eps_k - 1/eps_k+1) Q) / (alpha_k + alpha_k+1),
// alpha = 2 / (eps w). Q comes from the cells' centred values, interpolated to the face.
// The derivative at a centre is the difference of its two face values over the width:
// second order in the cells beside a step, where the centred difference of
// neighbouring centres mixes the two one-sided slopes of psi.
InterfaceDerivative interfaceDerivative(const CrossSection& g, Axis axis, Parity lowY)
{
    Triplets tp, tq;
    tp.reserve(static_cast<std::size_t>(g.cells()) * 3);
    forEachLine(g, axis, lowY, [&](const Line& line) {
        // Face value of face k+1/2 as weights on psi_k, psi_k+1, D_k, D_k+1.
        struct Face {
            cplx pk, pk1, dk, dk1;
        };
        std::vector<Face> faces(static_cast<std::size_t>(std::max(line.n - 1, 0)));
        for (int k = 0; k + 1 < line.n; ++k) {
            const cplx ak = 2.0 / (line.e(k) * line.w[k]), ak1 = 2.0 / (line.e(k + 1) * line.w[k + 1]);
            const cplx sum = ak + ak1;
            const cplx gamma = (1.0 / line.e(k) - 1.0 / line.e(k + 1)) / sum;
            const cplx wsum = line.w[k] + line.w[k + 1];
            faces[k] = Face{ak / sum, ak1 / sum, gamma * line.w[k + 1] / wsum, gamma * line.w[k] / wsum};
        }
        for (int k = 0; k < line.n; ++k) {
            const int row = line.cell(k);
            const cplx inv = 1.0 / line.w[k];
            cplx diag = 0.0;
            if (k + 1 < line.n) {  // face above: + psi_f / w
                const Face& f = faces[k];
                diag += f.pk * inv;
                tp.emplace_back(row, line.cell(k + 1), f.pk1 * inv);
                if (f.dk != 0.0 || f.dk1 != 0.0) {
                    tq.emplace_back(row, row, f.dk * inv);
                    tq.emplace_back(row, line.cell(k + 1), f.dk1 * inv);
                }
            }             // the outer face holds psi = 0
            if (k > 0) {  // face below: - psi_f / w
                const Face& f = faces[k - 1];
                diag -= f.pk1 * inv;
                tp.emplace_back(row, line.cell(k - 1), -f.pk * inv);
                if (f.dk != 0.0 || f.dk1 != 0.0) {
                    tq.emplace_back(row, line.cell(k - 1), -f.dk * inv);
                    tq.emplace_back(row, row, -f.dk1 * inv);
                }
            } else if (line.low == Parity::Even) {
                diag -= inv;  // mirror plane: the face value is the cell's own
            }
            tp.emplace_back(row, row, diag);
        }
    });
    return InterfaceDerivative{fromTriplets(g.cells(), g.cells(), tp), fromTriplets(g.cells(), g.cells(), tq)};
}

bool isSemiVectorCode(int code) { return code >= 1 && code <= 4; }

Axis weightedAxis(int code) { return (code == 2 || code == 3) ? Axis::X : Axis::Y; }

namespace {

Axis otherAxis(Axis a) { return a == Axis::X ? Axis::Y : Axis::X; }
bool isElectricCode(int code) { return code == 1 || code == 2; }

}  // namespace

SparseMatrixC semiVectorOperator(const CrossSection& g, int code, Parity fieldParity)
{
    const Axis w = weightedAxis(code);
    const AxisForm form = isElectricCode(code) ? AxisForm::EForm : AxisForm::HForm;
    if (!g.fluxEps.empty() || !g.rowWeight.empty()) {
        // Exact bend map: lateral fluxes of the guide's own permittivity (along the
        // vertical the map's factor is constant on a line and drops out), the
        // vertical derivative scaled per column.
        CrossSection own = g;
        if (!g.fluxEps.empty()) own.eps = g.fluxEps;
        const auto part = [&](Axis axis) {
            return axisOperator(own, axis, axis == w ? form : AxisForm::Plain, fieldParity);
        };
        SparseMatrixC a = part(Axis::Y) + mapWeighted(g, part(Axis::X));
        a += diagonal(g.k0 * g.k0 * permittivity(g));
        return a;
    }
    SparseMatrixC a =
        axisOperator(g, w, form, fieldParity) + axisOperator(g, otherAxis(w), AxisForm::Plain, fieldParity);
    a += diagonal(g.k0 * g.k0 * permittivity(g));
    return a;
}

namespace {

// [[a11, a12], [a21, a22]] of four n x n blocks, written column by column straight
// into compressed storage (each column of the result is a column of the upper block
// followed by one of the lower block, so the row order within a column holds).
SparseMatrixC blockMatrix(const SparseMatrixC& a11, const SparseMatrixC& a12, const SparseMatrixC& a21,
                          const SparseMatrixC& a22)
{
    const Eigen::Index n = a11.rows();
    SparseMatrixC m(2 * n, 2 * n);
    m.reserve(a11.nonZeros() + a12.nonZeros() + a21.nonZeros() + a22.nonZeros());
    auto appendColumn = [&m](const SparseMatrixC& block, Eigen::Index col, Eigen::Index blockCol, Eigen::Index r0) {
        for (SparseMatrixC::InnerIterator it(block, blockCol); it; ++it)
            m.insertBackByOuterInnerUnordered(col, it.row() + r0) = it.value();
    };
    for (Eigen::Index c = 0; c < 2 * n; ++c) {
        m.startVec(c);
        const bool left = c < n;
        appendColumn(left ? a11 : a12, c, left ? c : c - n, 0);
        appendColumn(left ? a21 : a22, c, left ? c : c - n, n);
    }
    m.finalize();
    return m;
}

}  // namespace

namespace {

// The entries of t from index `from` on, each times the factor of its row's column
// (row - offset is the cell).
void scaleRowsByColumn(const std::vector<cplx>& factor, int ny, int offset, std::size_t from, Triplets& t)
{
    for (std::size_t k = from; k < t.size(); ++k)
        t[k] = Eigen::Triplet<cplx>(t[k].row(), t[k].col(),
                                    t[k].value() * factor[static_cast<std::size_t>((t[k].row() - offset) % ny)]);
}

// d(e^{2y/R})/dy per column from the weights themselves (their logarithm is linear in
// y), over the PML-stretched distances between centres; one-sided at the window's ends.
std::vector<cplx> weightSlopes(const CrossSection& g)
{
    std::vector<cplx> slope(static_cast<std::size_t>(g.ny), 0.0);
    if (g.ny < 2) return slope;
    const auto logWeight = [&](int i) { return std::log(g.rowWeight[static_cast<std::size_t>(i)]); };
    for (int i = 0; i < g.ny; ++i) {
        const int lo = std::max(i - 1, 0), hi = std::min(i + 1, g.ny - 1);
        cplx distance = 0.0;
        for (int k = lo; k < hi; ++k) distance += 0.5 * (g.wy[k] + g.wy[k + 1]);
        slope[static_cast<std::size_t>(i)] =
            g.rowWeight[static_cast<std::size_t>(i)] * (logWeight(hi) - logWeight(lo)) / distance;
    }
    return slope;
}

}  // namespace

const std::vector<cplx>& inPlanePermittivity(const CrossSection& g) { return g.fluxEps.empty() ? g.eps : g.fluxEps; }

SparseMatrixC fullVectorOperator(const CrossSection& g, Parity hxParity)
{
    const Parity hyParity = opposite(hxParity);
    const int n = g.cells();
    // A bend's exact map: the medium of the frame u = R ln(r/R) is eps diag(m, 1, 1),
    // mu diag(m, 1, 1) in (vertical x, lateral y, z), m = e^{2y/R} per column. Its
    // transverse-H operator is that of the guide's own eps with m on the vertical
    // second derivative of the Hx rows, on the whole vertical flux of the Hy rows
    // (their H form and the coupling it carries) and on the k0^2 term (g.eps holds
    // eps m), and with d(m dHx/dx)/dy in place of m d2Hx/dxdy in the Hy rows: the
    // extra m' dHx/dx. Every face flux takes the guide's own eps.
    const bool mapped = !g.rowWeight.empty();
    const std::vector<cplx> weight(g.rowWeight.begin(), g.rowWeight.end());
    CrossSection ownSection;
    if (mapped) {
        ownSection = g;
        ownSection.eps = inPlanePermittivity(g);
    }
    const CrossSection& own = mapped ? ownSection : g;
    // The cross derivatives that enter the face fluxes: dHy/dx for the Hx rows, dHx/dy
    // for the Hy rows, each taken from face values that respect the steps along its
    // own axis (which bring in the other cross derivative, centred).
    const InterfaceDerivative dxHy = interfaceDerivative(own, Axis::X, hyParity);
    const InterfaceDerivative dyHx = interfaceDerivative(own, Axis::Y, hxParity);
    const SparseMatrixC cy = interfaceCoupling(own, Axis::Y);
    const SparseMatrixC cx = interfaceCoupling(own, Axis::X);
    const SparseMatrixC axy = cy * dxHy.ofField;
    const SparseMatrixC ayx = cx * dyHx.ofField;
    const SparseMatrixC axxCross = cy * (dxHy.ofCross * centralDerivative(own, Axis::Y, hxParity));
    const SparseMatrixC ayyCross = cx * (dyHx.ofCross * centralDerivative(own, Axis::X, hyParity));
    const SparseMatrixC dxHx = mapped ? centralDerivative(own, Axis::X, hxParity) : SparseMatrixC();

    // Every term goes into one list of entries, summed once when the matrix is built
    // (sums of sparse matrices would cost several times the whole assembly). Diagonal
    // blocks: k0^2 eps + plain along one axis + H form along the other.
    Triplets t;
    t.reserve(static_cast<std::size_t>(n) * 14 +
              static_cast<std::size_t>(axy.nonZeros() + ayx.nonZeros() + axxCross.nonZeros() + ayyCross.nonZeros() +
                                       dxHx.nonZeros()));
    for (int c = 0; c < n; ++c) t.emplace_back(c, c, g.k0 * g.k0 * g.eps[static_cast<std::size_t>(c)]);
    for (int c = 0; c < n; ++c) t.emplace_back(n + c, n + c, g.k0 * g.k0 * g.eps[static_cast<std::size_t>(c)]);
    // (The terms keep their order, which fixes the sums' rounding.)
    std::size_t weighted = t.size();
    appendAxisOperator(own, Axis::X, AxisForm::Plain, hxParity, 0, t);
    if (mapped) scaleRowsByColumn(weight, g.ny, 0, weighted, t);
    appendAxisOperator(own, Axis::Y, AxisForm::HForm, hxParity, 0, t);
    appendAxisOperator(own, Axis::Y, AxisForm::Plain, hyParity, n, t);
    weighted = t.size();
    appendAxisOperator(own, Axis::X, AxisForm::HForm, hyParity, n, t);
    if (mapped) scaleRowsByColumn(weight, g.ny, n, weighted, t);
    appendEntries(axxCross, 0, 0, t);
    appendEntries(axy, 0, n, t);
    weighted = t.size();
    appendEntries(ayx, n, 0, t);
    appendEntries(ayyCross, n, n, t);
    if (mapped) scaleRowsByColumn(weight, g.ny, n, weighted, t);
    if (mapped) {
        weighted = t.size();
        appendEntries(dxHx, n, 0, t);
        scaleRowsByColumn(weightSlopes(g), g.ny, n, weighted, t);
    }
    return fromTriplets(2 * n, 2 * n, t);
}

VectorC semiVectorPartner(const CrossSection& g, int code, Parity fieldParity, cplx beta, const VectorC& field)
{
    const VectorC eps = permittivity(g);
    const double k0 = g.k0;
    const Axis w = weightedAxis(code);
    switch (code) {
    case 1:    // Ey -> Hx = -(beta^2 Ey - d/dy(1/eps d/dy(eps Ey))) / (beta k0 Z0)
    case 2: {  // Ex -> Hy = (beta^2 Ex - d/dx(1/eps d/dx(eps Ex))) / (beta k0 Z0)
        const VectorC r = beta * beta * field - axisOperator(g, w, AxisForm::EForm, fieldParity) * field;
        return (code == 2 ? 1.0 : -1.0) * r / (beta * k0 * kZ0);
    }
    case 3:    // Hy -> Ex = Z0 (beta^2 Hy - d2/dy2 Hy) / (beta k0 eps)
    case 4: {  // Hx -> Ey = -Z0 (beta^2 Hx - d2/dx2 Hx) / (beta k0 eps)
        const VectorC r = beta * beta * field - axisOperator(g, otherAxis(w), AxisForm::Plain, fieldParity) * field;
        return (code == 3 ? 1.0 : -1.0) * kZ0 * r.cwiseQuotient(eps) / (beta * k0);
    }
    default: return VectorC::Zero(field.size());
    }
}

VectorC semiVectorLongitudinal(const CrossSection& g, int code, Parity fieldParity, cplx beta, const VectorC& field)
{
    const VectorC eps = permittivity(g);
    switch (code) {
    case 1:  // Ez from div(eps E) = 0
        return (centralDerivative(g, Axis::Y, fieldParity) * eps.cwiseProduct(field)).cwiseQuotient(eps) / beta;
    case 2: return (centralDerivative(g, Axis::X, fieldParity) * eps.cwiseProduct(field)).cwiseQuotient(eps) / beta;
    case 3:  // Hz from div H = 0
        return centralDerivative(g, Axis::Y, fieldParity) * field / beta;
    case 4: return centralDerivative(g, Axis::X, fieldParity) * field / beta;
    default: return VectorC::Zero(field.size());
    }
}

SparseMatrixC mapWeighted(const CrossSection& g, const SparseMatrixC& m)
{
    if (g.rowWeight.empty()) return m;
    VectorC weight(g.cells());
    for (int j = 0; j < g.nx; ++j)
        for (int i = 0; i < g.ny; ++i) weight[j * g.ny + i] = g.rowWeight[static_cast<std::size_t>(i)];
    return weight.asDiagonal() * m;
}

// E = M h with, from Ampere's law and div H = 0 (hz = (dHx/dx + dHy/dy) / beta):
//   Ex = Z0 (beta^2 Hy - d/dy(dHx/dx) - d2Hy/dy2) / (beta k0 eps)
//   Ey = Z0 (-beta^2 Hx + d2Hx/dx2 + d/dx(dHy/dy)) / (beta k0 eps)
// A bend's exact map (m = e^{2y/R}; mu' and eps' scaled by m along x): div(mu' H) = 0
// gives hz = (m dHx/dx + dHy/dy) / beta, Ex = ... / (eps m) (g.eps) and Ey = ... / eps
// (the guide's own):
//   Ex = Z0 (beta^2 Hy - d/dy(m dHx/dx) - d2Hy/dy2) / (beta k0 eps m)
//   Ey = Z0 (-beta^2 Hx + m d2Hx/dx2 + d/dx(dHy/dy)) / (beta k0 eps)
ElectricFromMagnetic::ElectricFromMagnetic(const CrossSection& g, Parity hxParity)
    : g_(&g),
      dx_(centralDerivative(g, Axis::X, hxParity)),
      dyOfHx_(centralDerivative(g, Axis::Y, hxParity)),
      dyOfHy_(centralDerivative(g, Axis::Y, opposite(hxParity))),
      d2xOfHx_(mapWeighted(g, axisOperator(g, Axis::X, AxisForm::Plain, hxParity))),
      d2yOfHy_(axisOperator(g, Axis::Y, AxisForm::Plain, opposite(hxParity)))
{
    if (!g.rowWeight.empty()) mdxOfHx_ = mapWeighted(g, dx_);
}

VectorC ElectricFromMagnetic::scale(cplx beta) const
{
    const int n = g_->cells();
    const std::vector<cplx>& inPlane = inPlanePermittivity(*g_);
    VectorC s(2 * n);
    for (int c = 0; c < n; ++c) {
        s[c] = kZ0 / (beta * g_->k0 * g_->eps[static_cast<std::size_t>(c)]);
        s[n + c] = kZ0 / (beta * g_->k0 * inPlane[static_cast<std::size_t>(c)]);
    }
    return s;
}

// Applied as products of the one-axis operators with vectors: no matrix product is
// formed, which costs far less than the matrix itself.
VectorC ElectricFromMagnetic::apply(cplx beta, const VectorC& h) const
{
    const Eigen::Index n = g_->cells();
    const auto hx = h.head(n), hy = h.tail(n);
    const cplx b2 = beta * beta;
    VectorC e(2 * n);
    e.head(n) = b2 * hy - d2yOfHy_ * hy - dyOfHx_ * VectorC(dxInEx() * hx);
    e.tail(n) = d2xOfHx_ * hx - b2 * hx + dx_ * VectorC(dyOfHy_ * hy);
    return e.cwiseProduct(scale(beta));
}

SparseMatrixC ElectricFromMagnetic::matrix(cplx beta) const
{
    const int n = g_->cells();
    SparseMatrixC b2(n, n);
    b2.setIdentity();
    b2 *= beta * beta;
    const SparseMatrixC exHx = -(dyOfHx_ * dxInEx());
    const SparseMatrixC exHy = b2 - d2yOfHy_;
    const SparseMatrixC eyHx = d2xOfHx_ - b2;
    const SparseMatrixC eyHy = dx_ * dyOfHy_;
    return scale(beta).asDiagonal() * blockMatrix(exHx, exHy, eyHx, eyHy);
}

VectorC electricFromMagnetic(const CrossSection& g, Parity hxParity, cplx beta, const VectorC& h)
{
    return ElectricFromMagnetic(g, hxParity).apply(beta, h);
}

namespace {

// The pair's other half of an unknown: (Hx, Hy) <-> (Hy, Hx).
inline Eigen::Index otherHalf(Eigen::Index k, Eigen::Index half) { return k < half ? k + half : k - half; }

SparseMatrixC withColumnHalvesSwapped(const SparseMatrixC& map)
{
    const Eigen::Index half = map.cols() / 2;
    std::vector<Eigen::Triplet<cplx>> entries;
    entries.reserve(static_cast<std::size_t>(map.nonZeros()));
    for (int k = 0; k < map.outerSize(); ++k)
        for (SparseMatrixC::InnerIterator it(map, k); it; ++it)
            entries.emplace_back(it.row(), otherHalf(it.col(), half), it.value());
    SparseMatrixC swapped(map.rows(), map.cols());
    swapped.setFromTriplets(entries.begin(), entries.end());
    return swapped;
}

}  // namespace

MagneticFromElectricLU::MagneticFromElectricLU(const SparseMatrixC& map, int ny, int nx)
    : lu_(withColumnHalvesSwapped(map), ny, nx)
{
}

// Solved for the swapped unknowns, whose halves are then swapped back.
VectorC MagneticFromElectricLU::solve(const VectorC& e) const
{
    const VectorC swapped = lu_.solve(e);
    const Eigen::Index n = swapped.size(), half = n / 2;
    VectorC h(n);
    for (Eigen::Index k = 0; k < n; ++k) h[otherHalf(k, half)] = swapped[k];
    return h;
}

// The exact inverse of electricFromMagnetic, so that H -> E -> H returns the mode's
// own H and the pair (E, H) carries the same power whichever one a caller holds.
VectorC magneticFromElectric(const CrossSection& g, Parity hxParity, cplx beta, const VectorC& e)
{
    const MagneticFromElectricLU lu(ElectricFromMagnetic(g, hxParity).matrix(beta), g.ny, g.nx);
    if (!lu.ok()) {
        SearchOutcome failed;
        failed.status = lu.singular()      ? SearchStatus::Singular
                        : lu.outOfMemory() ? SearchStatus::OutOfMemory
                                           : SearchStatus::FactorisationFailed;
        failed.umfpackStatus =
            lu.outOfMemory() ? static_cast<int>(std::min(lu.estimatedBytes() / 1e6, 2e9)) : lu.umfpackStatus();
        recordOutcome(failed);
        return VectorC::Zero(e.size());
    }
    return lu.solve(e);
}

VectorC longitudinalFromMagnetic(const CrossSection& g, Parity hxParity, cplx beta, const VectorC& h)
{
    const int n = g.cells();
    return (centralDerivative(g, Axis::X, hxParity) * h.head(n) +
            centralDerivative(g, Axis::Y, opposite(hxParity)) * h.tail(n)) /
           beta;
}

VectorC longitudinalFromElectric(const CrossSection& g, Parity hxParity, cplx beta, const VectorC& e)
{
    const int n = g.cells();
    const VectorC eps = permittivity(g);
    const VectorC div = centralDerivative(g, Axis::X, opposite(hxParity)) * eps.cwiseProduct(e.head(n)) +
                        centralDerivative(g, Axis::Y, hxParity) * eps.cwiseProduct(e.tail(n));
    return div.cwiseQuotient(eps) / beta;
}

double powerFlux(const CrossSection& g, const VectorC& ex, const VectorC& ey, const VectorC& hx, const VectorC& hy)
{
    const std::vector<double> area = g.interiorAreas();
    double p = 0.0;
    for (int c = 0; c < g.cells(); ++c) {
        cplx s(0.0);
        if (ex.size()) s += ex[c] * std::conj(hy[c]);
        if (ey.size()) s -= ey[c] * std::conj(hx[c]);
        p += area[static_cast<std::size_t>(c)] * s.real();
    }
    return 0.5 * p;
}

cplx rayleighQuotient(const CrossSection& g, const SparseMatrixC& a, const VectorC& v)
{
    const VectorC av = a * v;
    cplx num(0.0);
    double den = 0.0;
    const Eigen::Index n = g.cells();
    for (Eigen::Index r = 0; r < v.size(); ++r) {
        const Eigen::Index c = r % n;
        const double area = g.hx[static_cast<std::size_t>(c / g.ny)] * g.hy[static_cast<std::size_t>(c % g.ny)];
        num += area * std::conj(v[r]) * av[r];
        den += area * std::norm(v[r]);
    }
    return den > 0.0 ? num / den : cplx(0.0);
}

}  // namespace zoriv::fd2d
