// Semi-vector scheme around the ZORIV step: mesh, permittivity and graded PML
// factors, the injection of the port source, and the grid of one excitation with its
// steps.
#include "fdtdcore/FDTD3DSemiGrid.h"
#include "fdtdcore/SemiGridCells.h"
#include "kernels/zoriv/zoriv.h"
#include "platform/ThreadBudget.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace {

using fdtd3d::SemiCell;

// Permittivity of a cell from the [x][y][z] array (z fastest).
inline double EpsAt(const std::vector<double>& eps, int x, int y, int z, int Ny, int Nz)
{
    // This order differs from the x, y, z order of SemiCell's arguments used for the coefficients,
    // so an index of one array must not be used in the other.
    return eps[(std::size_t(x) * (Ny - 1) + y) * (Nz - 1) + z];
}

}  // namespace

// Coefficients of the second difference on an uneven mesh, scaled by cdt squared: F couples a cell
// to its upper neighbour, B to its lower one. The sum of two widths is twice the distance between
// the cell centres. On an even mesh both reduce to (cdt / d)^2, so d = 0.1 and cdt = 0.05 give
// 0.25. Widths 1 and 2 with cdt = 1 give F[0] = 0.667 but B[1] = 0.333. Nodes must be distinct and
// N at least 3.
void TFDTD3DSemiGrid::SemiCeff_mesh(int N, const double* c, double cdt, double* F, double* B)
{
    std::vector<double> d(N - 1);
    for (int i = 0; i < N - 1; ++i) d[i] = c[i + 1] - c[i];
    const double c2 = cdt * cdt;
    for (int i = 0; i < N - 2; ++i) F[i] = 2.0 * c2 / d[i] / (d[i] + d[i + 1]);
    // The last cell has no upper neighbour and takes the value of the cell before it; B[0] is
    // filled from B[1] for the same reason.
    F[N - 2] = F[N - 3];
    for (int i = 1; i < N - 1; ++i) B[i] = 2.0 * c2 / d[i] / (d[i] + d[i - 1]);
    B[0] = B[1];
}

// Depth into the PML in cells, 0 in the interior, for nodes and for cell centres. With N = 11,
// pLow = 3 and pHigh = 2, the nodes get 3, 2, 1, six zeros, 1, 2, and the centres 2.5, 1.5, 0.5,
// five zeros, 0.5, 1.5.
void TFDTD3DSemiGrid::SemiPMLDistance(int N, int pLow, int pHigh, double* node, double* half)
{
    for (int i = 0; i < N; ++i) node[i] = i < pLow ? pLow - i : (i > N - pHigh - 1 ? i - (N - pHigh - 1) : 0.0);
    for (int i = 0; i < N - 1; ++i)
        half[i] = i < pLow ? pLow - i - 0.5 : (i > N - pHigh - 2 ? i - (N - pHigh - 1.5) : 0.0);
}

// Fills the update factors of one axis. P (nodes) and H (cell centres) each hold two runs in one
// array: first the decay factors, then the gains, starting at N and N - 1. Entries outside the
// layers stay 1 in both runs.
void TFDTD3DSemiGrid::SemiGradedPML(int N, int pLow, int pHigh, double cdt, const double* coordinates, double m,
                                    double mKappa, double r, double s, const double* node, const double* half,
                                    double* P, double* H)
{
    std::fill(P, P + 2 * N, 1.0);
    std::fill(H, H + 2 * (N - 1), 1.0);
    auto face = [&](int first, int last, int p, double h) {
        // The loss a follows depth to the power m and reaches (m + 1)*h*r / (4*(p - 0.5)) at the
        // centre of the outermost cell. For p = 10, h = 0.5, m = 3 and r = 4.605 that is 0.242;
        // with s = 1, k is 2 there, so the decay factor is 1.758 / 2.242 = 0.784 and the gain 0.5
        // / 2.242 = 0.223.
        const double g = (m + 1.0) * h * r / (4.0 * std::pow(p - 0.5, m + 1.0));
        for (int i = first; i <= last; ++i) {
            const double rho = node[i];
            if (rho > 1e-10) {
                const double a = g * std::pow(rho, m);
                const double k = 1.0 + s * std::pow(rho / (p - 0.5), mKappa);
                P[i] = (k - a) / (k + a);
                P[N + i] = h / (k + a);
            } else {
                // The node on the interface has depth 0: no loss and a gain of plain h.
                P[i] = 1.0;
                P[N + i] = h;
            }
        }
        // One cell fewer than nodes. Centres inside a layer are at least half a cell deep, so no
        // zero case is needed.
        for (int i = first; i < last; ++i) {
            const double rho = half[i];
            const double a = g * std::pow(rho, m);
            const double k = 1.0 + s * std::pow(rho / (p - 0.5), mKappa);
            H[i] = (k - a) / (k + a);
            H[N - 1 + i] = h / (k + a);
        }
    };
    // A face without layers is skipped, since p = 0 would raise a negative base to a power and
    // read a node before the array. One h serves the whole face because FillingPML continues the
    // layer with a constant step.
    if (pLow > 0) face(0, pLow, pLow, cdt / (coordinates[pLow] - coordinates[pLow - 1]));
    if (pHigh > 0) face(N - pHigh - 1, N - 1, pHigh, cdt / (coordinates[N - pHigh] - coordinates[N - pHigh - 1]));
}

// Fills k for one scheme id. Ids 2 and 4 get material factors in V and U; with another id both
// stay 1. Mismatched sizes throw before anything in k is changed, so the return value is always
// true.
bool TFDTD3DSemiGrid::SemiFDTDFactor(int id, int Nx, int Ny, int Nz, const TLayerCounts& layers,
                                     const std::vector<double>& X, const std::vector<double>& Y,
                                     const std::vector<double>& Z, double cdt, const std::vector<double>& eps,
                                     TSemiCoefficients& k)
{
    // The end cells below are copied from index N - 3, which needs three nodes.
    if (Nx < 3 || Ny < 3 || Nz < 3) throw std::invalid_argument("the semi-vector grid needs 3 nodes per axis");
    const std::size_t cells = std::size_t(Nx - 1) * (Ny - 1) * (Nz - 1);
    if (eps.size() != cells || int(X.size()) != Nx || int(Y.size()) != Ny || int(Z.size()) != Nz)
        throw std::invalid_argument("semi-vector grid arrays do not match the node counts");
    k.Fx.assign(Nx - 1, 1.0);
    k.Bx.assign(Nx - 1, 1.0);
    k.Fy.assign(Ny - 1, 1.0);
    k.By.assign(Ny - 1, 1.0);
    k.Fz.assign(Nz - 1, 1.0);
    k.Bz.assign(Nz - 1, 1.0);
    k.V.assign(cells, 1.0);
    k.U.assign(cells, 1.0);
    SemiCeff_mesh(Nx, X.data(), cdt, k.Fx.data(), k.Bx.data());
    SemiCeff_mesh(Ny, Y.data(), cdt, k.Fy.data(), k.By.data());
    SemiCeff_mesh(Nz, Z.data(), cdt, k.Fz.data(), k.Bz.data());
    if (id == 2) {
        for (int z = 0; z < Nz - 1; ++z)
            for (int y = 0; y < Ny - 1; ++y) {
                for (int x = 0; x < Nx - 2; ++x) {
                    const double e0 = EpsAt(eps, x, y, z, Ny, Nz), e1 = EpsAt(eps, x + 1, y, z, Ny, Nz);
                    // V is the reciprocal of the mean permittivity of two x neighbours, U their
                    // ratio. For e0 = 12 and e1 = 2, V is 2 / 14 = 0.143 and U is 2 / 12 = 0.167.
                    k.V[SemiCell(x, y, z, Nx, Ny)] = 2.0 / (e0 + e1);
                    k.U[SemiCell(x, y, z, Nx, Ny)] = e1 / e0;
                }
                // The last x cell has no neighbour above it and repeats the factors of the cell
                // before.
                k.V[SemiCell(Nx - 2, y, z, Nx, Ny)] = k.V[SemiCell(Nx - 3, y, z, Nx, Ny)];
                k.U[SemiCell(Nx - 2, y, z, Nx, Ny)] = k.U[SemiCell(Nx - 3, y, z, Nx, Ny)];
            }
    } else if (id == 4) {
        // For id 4, V averages across y and U, in the second loop, across z, so each one has its
        // own end plane to copy.
        for (int z = 0; z < Nz - 1; ++z)
            for (int x = 0; x < Nx - 1; ++x) {
                for (int y = 0; y < Ny - 2; ++y)
                    k.V[SemiCell(x, y, z, Nx, Ny)] =
                        2.0 / (EpsAt(eps, x, y, z, Ny, Nz) + EpsAt(eps, x, y + 1, z, Ny, Nz));
                k.V[SemiCell(x, Ny - 2, z, Nx, Ny)] = k.V[SemiCell(x, Ny - 3, z, Nx, Ny)];
            }
        for (int y = 0; y < Ny - 1; ++y)
            for (int x = 0; x < Nx - 1; ++x) {
                for (int z = 0; z < Nz - 2; ++z)
                    k.U[SemiCell(x, y, z, Nx, Ny)] =
                        2.0 / (EpsAt(eps, x, y, z, Ny, Nz) + EpsAt(eps, x, y, z + 1, Ny, Nz));
                k.U[SemiCell(x, y, Nz - 2, Nx, Ny)] = k.U[SemiCell(x, y, Nz - 3, Nx, Ny)];
            }
    }
    const int N[3] = {Nx, Ny, Nz};
    const std::vector<double>* coords[3] = {&X, &Y, &Z};
    std::vector<double>* P[3] = {&k.Px, &k.Py, &k.Pz};
    std::vector<double>* H[3] = {&k.Hx, &k.Hy, &k.Hz};
    // About 4.605, the r of the loss scale in SemiGradedPML. With the exponents 3 and s = 1 passed
    // below, k grows from 1 at the interface to 2 at the outermost cell centre.
    const double r = -std::log(0.01);
    for (int a = 0; a < 3; ++a) {
        std::vector<double> node(N[a], 0.0), half(N[a] - 1, 0.0);
        SemiPMLDistance(N[a], layers[a][0], layers[a][1], node.data(), half.data());
        P[a]->assign(2 * std::size_t(N[a]), 1.0);
        H[a]->assign(2 * std::size_t(N[a] - 1), 1.0);
        SemiGradedPML(N[a], layers[a][0], layers[a][1], cdt, coords[a]->data(), 3.0, 3.0, r, 1.0, node.data(),
                      half.data(), P[a]->data(), H[a]->data());
    }
    return true;
}

// Adds the incident wave to the two cell planes on either side of node plane s, an index of the
// extended grid. An unhandled id, side or plane leaves the field unchanged and still returns true.
// It adds to the field, so a repeated call for the same cells and step would count the source
// twice.
bool TFDTD3DSemiGrid::SemiInjectSource(int id, int side, int Nx, int Ny, int Nz, const TLayerCounts& layers, int s,
                                       const std::vector<double>& eps, double* field, const double* A,
                                       const double* phi, double e1, double e2, double psi, const TSemiCoefficients& k,
                                       int level, TPlaneRange zPlanes)
{
    if ((id != 2 && id != 4) || side < 1 || side > 4) return true;
    const bool zPlane = side == 1 || side == 3;
    const int pxLow = layers[0][0];
    const int nx = Nx - layers[0][0] - layers[0][1];
    const int tAxis = zPlane ? 1 : 2;
    const int Nt = zPlane ? Ny : Nz;
    const int ptLow = layers[tAxis][0];
    // Upper bounds are exclusive, and the outermost cells of the grid are left out even without a
    // PML. With Nx = 31 and 5 layers on both faces x runs from 5 to 24, the 20 interior cells.
    const int x0 = std::max(1, pxLow), x1 = std::min(Nx - 2, Nx - layers[0][1] - 1);
    const int t0 = std::max(1, ptLow), t1 = std::min(Nt - 2, Nt - layers[tAxis][1] - 1);
    // Both s - 1 and s must be cells of the grid.
    if (s < 1 || s > (zPlane ? Nz : Ny) - 2) return true;
    auto cellOf = [&](int x, int t, int plane) {
        return zPlane ? SemiCell(x, t, plane, Nx, Ny) : SemiCell(x, plane, t, Nx, Ny);
    };
    auto factorK = [&](int x, int t, int plane) {
        if (id == 2) {
            const double e = zPlane ? EpsAt(eps, x, t, plane, Ny, Nz) : EpsAt(eps, x, plane, t, Ny, Nz);
            return 1.0 / e;
        }
        return k.U[cellOf(x, t, s - 1)];
    };
    const std::vector<double>& F = zPlane ? k.Fz : k.Fy;
    const std::vector<double>& B = zPlane ? k.Bz : k.By;
    // (plane, coefficient, sign, which term) of the two changes of each side.
    struct Change {
        int plane;
        double coefficient;
        double sign;
        bool first;
    };
    Change changes[2];
    // F[s - 1] and B[s] belong to the same face between the planes, seen from below and from
    // above. The opposite signs take the incident wave off one plane and add it to the other;
    // sides 3 and 4 swap the planes because their wave runs the other way.
    if (side == 1 || side == 2)
        changes[0] = {s - 1, F[s - 1], -1.0, true}, changes[1] = {s, B[s], 1.0, false};
    else
        changes[0] = {s, B[s], -1.0, true}, changes[1] = {s - 1, F[s - 1], 1.0, false};
    // Only the cells of the z planes zPlanes: a z port's two planes where they lie in
    // the range, a y port's rows t (its z) in the range.
    for (const Change& ch : changes) {
        if (zPlane && (ch.plane < zPlanes.z0 || ch.plane >= zPlanes.z1)) continue;
        // The rows of a y port are z indices, so they are cut to the range directly. Calls over
        // disjoint ranges that cover the grid add the same source as one full call.
        const int ta = zPlane ? t0 : std::max(t0, zPlanes.z0), tb = zPlane ? t1 : std::min(t1, zPlanes.z1);
        for (int t = ta; t < tb; ++t)
            for (int x = x0; x < x1; ++x) {
                // The profiles cover interior cells only, x fastest, with two entries per point:
                // the second goes with e2 in the first change, the first with e1 in the other.
                const std::size_t pt = std::size_t(x - pxLow) + std::size_t(nx - 1) * (t - ptLow);
                const double term = ch.first ? std::sin(phi[2 * pt + 1] + psi) * A[2 * pt + 1] * e2
                                             : std::sin(phi[2 * pt] + psi) * A[2 * pt] * e1;
                field[2 * cellOf(x, t, ch.plane) + level] += ch.sign * ch.coefficient * factorK(x, t, ch.plane) * term;
            }
    }
    return true;
}

// Builds the complete state that SemiStep and SemiStepPair work on; the kernels get bare pointers,
// so the array sizes set here must be kept.
TFDTD3DSemiGrid::TSemiGrid TFDTD3DSemiGrid::SemiBuildGrid(int id, const TDeviceGrid& g, double cdt)
{
    TSemiGrid s;
    s.id = id;
    s.Nx = g.Nx;
    s.Ny = g.Ny;
    s.Nz = g.Nz;
    s.layers = g.layers;
    // Comes first because it checks the size of eps, which the loop below reads unchecked.
    SemiFDTDFactor(id, g.Nx, g.Ny, g.Nz, g.layers, g.X, g.Y, g.Z, cdt, g.eps, s.k);
    const std::size_t cells = std::size_t(g.Nx - 1) * (g.Ny - 1) * (g.Nz - 1);
    s.recip.resize(cells);
    for (int x = 0; x < g.Nx - 1; ++x)
        for (int y = 0; y < g.Ny - 1; ++y)
            for (int z = 0; z < g.Nz - 1; ++z)
                s.recip[s.Index(x, y, z)] = 1.0 / g.eps[(std::size_t(x) * (g.Ny - 1) + y) * (g.Nz - 1) + z];
    // Two values per cell, matching the 2 * cell + level addressing of the sampling, injection and
    // energy code.
    s.field.assign(2 * cells, 1e-20);
    // Work A of a face: its (layers + 1) node planes; work B: its cells at two levels.
    const std::size_t across[3] = {std::size_t(g.Ny - 1) * (g.Nz - 1), std::size_t(g.Nx - 1) * (g.Nz - 1),
                                   std::size_t(g.Nx - 1) * (g.Ny - 1)};
    for (int a = 0; a < 3; ++a)
        for (int f = 0; f < 2; ++f) {
            // Slots 4a and 4a + 1 are work A of the low and high face of axis a, the next two work
            // B. The steps pass them in this order. With 10 layers and 100 cells across, the sizes
            // are 2200 and 2001; the extra element keeps work B from being empty on a face without
            // layers.
            s.work[4 * a + f].assign(2 * (g.layers[a][f] + 1) * across[a], 1e-20);
            s.work[4 * a + 2 + f].assign(2 * g.layers[a][f] * across[a] + 1, 1e-20);
        }
    return s;
}

// Hands the whole state to the kernel by address, so the grid must come from SemiBuildGrid. The
// pointers are taken anew at each call, which lets the grid be moved between steps.
void TFDTD3DSemiGrid::SemiStep(TSemiGrid& s)
{
    auto& w = s.work;
    auto& k = s.k;
    SEMIFDTDEQUATION0(&s.id, &s.Nx, &s.Ny, &s.Nz, &s.layers[0][0], &s.layers[0][1], &s.layers[1][0], &s.layers[1][1],
                      &s.layers[2][0], &s.layers[2][1], s.recip.data(), s.field.data(), w[0].data(), w[1].data(),
                      w[2].data(), w[3].data(), w[4].data(), w[5].data(), w[6].data(), w[7].data(), w[8].data(),
                      w[9].data(), w[10].data(), w[11].data(), k.Px.data(), k.Hx.data(), k.Py.data(), k.Hy.data(),
                      k.Pz.data(), k.Hz.data(), k.Fx.data(), k.Bx.data(), k.Fy.data(), k.By.data(), k.Fz.data(),
                      k.Bz.data(), k.V.data(), k.U.data(), &s.L1, &s.L2);
}

// Takes two steps in one kernel call, with the same arguments as SemiStep plus a callback that
// receives a z range. Work that belongs between the steps, such as an injection, has to go through
// it, as the caller does not regain control in between.
void TFDTD3DSemiGrid::SemiStepPair(TSemiGrid& s, const TSemiBetweenSteps& between)
{
    auto& w = s.work;
    auto& k = s.k;
    SemiBetweenSteps call;  // nothing between the steps when between is empty
    if (between) {
        // The kernel takes a plain function pointer and a context, so the context carries the
        // address of between and the lambda captures nothing. The const_cast only serves the void
        // pointer; the lambda restores const before the call.
        call.context = const_cast<TSemiBetweenSteps*>(&between);
        call.call = [](void* context, int z0, int z1) { (*static_cast<const TSemiBetweenSteps*>(context))(z0, z1); };
    }
    SemiFdtdStepPair(&s.id, &s.Nx, &s.Ny, &s.Nz, &s.layers[0][0], &s.layers[0][1], &s.layers[1][0], &s.layers[1][1],
                     &s.layers[2][0], &s.layers[2][1], s.recip.data(), s.field.data(), w[0].data(), w[1].data(),
                     w[2].data(), w[3].data(), w[4].data(), w[5].data(), w[6].data(), w[7].data(), w[8].data(),
                     w[9].data(), w[10].data(), w[11].data(), k.Px.data(), k.Hx.data(), k.Py.data(), k.Hy.data(),
                     k.Pz.data(), k.Hz.data(), k.Fx.data(), k.Bx.data(), k.Fy.data(), k.By.data(), k.Fz.data(),
                     k.Bz.data(), k.V.data(), k.U.data(), &s.L1, &s.L2, call);
}

// Sums the squared field of one level over the interior cells, without the PML. Cells are not
// weighted by volume, so the value suits comparisons on the same grid rather than absolute
// energies.
double TFDTD3DSemiGrid::SemiEnergy(const TSemiGrid& s, int level)
{
    const auto& L = s.layers;
    const int x0 = L[0][0], x1 = s.Nx - 1 - L[0][1], y0 = L[1][0], y1 = s.Ny - 1 - L[1][1], z0 = L[2][0],
              z1 = s.Nz - 1 - L[2][1];
    if (x1 <= x0 || y1 <= y0 || z1 <= z0) return 0;
    const bool electric = s.id == 2;
    // One partial sum a z plane, added in plane order.
    std::vector<double> planes(std::size_t(z1 - z0), 0.0);
    const int threads = plat::RegionThreads(double(x1 - x0) * (y1 - y0) * (z1 - z0), 1.0);
    plat::ParallelFor(threads, z1 - z0, [&](int k) {
        double sum = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const std::size_t cell = s.Index(x, y, z0 + k);
                const double u = s.field[2 * cell + level];
                // Dividing by the reciprocal permittivity weights the square by eps: u = 2 and
                // recip = 0.25 give 16.
                sum += electric ? u * u / s.recip[cell] : u * u;
            }
        planes[std::size_t(k)] = sum;
    });
    double energy = 0;
    // Adding in a fixed order makes the rounding, and so the result, independent of the number of
    // threads.
    for (double plane : planes) energy += plane;
    return energy;
}
