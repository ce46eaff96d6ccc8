// Full-vector update: per-axis factors, the Yee curl update of the interior and the
// uniaxial PML (tables, marking, boxes and their update).
#include "engines/fdtd3d/CFDTD3DEngine.h"

#include <cmath>

#include <omp.h>

namespace {

enum { kEx = 0, kEy, kEz, kHx, kHy, kHz };
enum { kZLow = 0, kZHigh, kYLow, kYHigh, kXLow, kXHigh };

struct Ranges {
    int a0, a1, b0, b1, c0, c1;
};

Ranges InteriorRanges(const TFullGrid& g)
{
    // Half-open ranges of the cells between the layers: 50 nodes with 8 layer cells at either end
    // give 8 up to, but not including, 41. A component on integer nodes starts one later, at 9,
    // because node 8 is updated with the layer.
    return Ranges{g.layers[0][0], g.Nx - g.layers[0][1] - 1, g.layers[1][0], g.Ny - g.layers[1][1] - 1,
                  g.layers[2][0], g.Nz - g.layers[2][1] - 1};
}

// Raw views of a grid for the loops.
struct View {
    int Nx, Ny, Nz;
    // The pointers hold only while the grid's arrays keep their storage, so each update call
    // builds its own View.
    double *ex, *ey, *ez, *hx, *hy, *hz;
    const double* eps;
    // Row 1 divides by the cell width and serves differences between nodes (H); row 0 divides by
    // the distance between cell centres and serves differences between cells (E). H is held
    // multiplied by the impedance, which is why both updates can use plain cdt over length.
    const double *fx0, *fx1, *fy0, *fy1, *fz0, *fz1;
    // strides: [x] and [y] of each component; z is contiguous
    std::size_t exX, exY, eyX, eyY, ezX, ezY, hxX, hxY, hyX, hyY, hzX, hzY, epX, epY;

    explicit View(TFullGrid& g)
        : Nx(g.Nx), Ny(g.Ny), Nz(g.Nz), ex(g.Ex.Data()), ey(g.Ey.Data()), ez(g.Ez.Data()), hx(g.Hx.Data()),
          hy(g.Hy.Data()), hz(g.Hz.Data()), eps(g.eps.data()), fx0(g.Factor(0, 0)), fx1(g.Factor(0, 1)),
          fy0(g.Factor(1, 0)), fy1(g.Factor(1, 1)), fz0(g.Factor(2, 0)), fz1(g.Factor(2, 1))
    {
        // A component at half positions along y or z has one entry fewer on that axis, and the
        // permittivity, stored per cell, has one fewer on both. These strides must match the
        // allocated layout exactly, or a row would run into its neighbour.
        exY = Nz; exX = std::size_t(Ny) * Nz;
        eyY = Nz; eyX = std::size_t(Ny - 1) * Nz;
        ezY = Nz - 1; ezX = std::size_t(Ny) * (Nz - 1);
        hxY = Nz - 1; hxX = std::size_t(Ny - 1) * (Nz - 1);
        hyY = Nz - 1; hyX = std::size_t(Ny) * (Nz - 1);
        hzY = Nz; hzX = std::size_t(Ny - 1) * Nz;
        epY = Nz - 1; epX = std::size_t(Ny - 1) * (Nz - 1);
    }

    // Curl differences of the three H components at (i, j, k) (row-1 factors).
    double CurlHx(int i, int j, int k) const
    {
        return fz1[k] * (ey[i * eyX + j * eyY + k + 1] - ey[i * eyX + j * eyY + k]) -
               fy1[j] * (ez[i * ezX + (j + 1) * ezY + k] - ez[i * ezX + j * ezY + k]);
    }
    double CurlHy(int i, int j, int k) const
    {
        return fx1[i] * (ez[(i + 1) * ezX + j * ezY + k] - ez[i * ezX + j * ezY + k]) -
               fz1[k] * (ex[i * exX + j * exY + k + 1] - ex[i * exX + j * exY + k]);
    }
    double CurlHz(int i, int j, int k) const
    {
        return fy1[j] * (ex[i * exX + (j + 1) * exY + k] - ex[i * exX + j * exY + k]) -
               fx1[i] * (ey[(i + 1) * eyX + j * eyY + k] - ey[i * eyX + j * eyY + k]);
    }
    // Curl numerators of the three E components (row-0 factors) and the edge means.
    double CurlEx(int i, int j, int k) const
    {
        // E takes backward differences, reading j - 1 and k - 1, so its integer axes must start at
        // 1 or later. H takes forward differences and may start at 0 on its half axes.
        return fy0[j] * (hz[i * hzX + j * hzY + k] - hz[i * hzX + (j - 1) * hzY + k]) -
               fz0[k] * (hy[i * hyX + j * hyY + k] - hy[i * hyX + j * hyY + k - 1]);
    }
    double CurlEy(int i, int j, int k) const
    {
        return fz0[k] * (hx[i * hxX + j * hxY + k] - hx[i * hxX + j * hxY + k - 1]) -
               fx0[i] * (hz[i * hzX + j * hzY + k] - hz[(i - 1) * hzX + j * hzY + k]);
    }
    double CurlEz(int i, int j, int k) const
    {
        return fx0[i] * (hy[i * hyX + j * hyY + k] - hy[(i - 1) * hyX + j * hyY + k]) -
               fy0[j] * (hx[i * hxX + j * hxY + k] - hx[i * hxX + (j - 1) * hxY + k]);
    }
    double Ep(int i, int j, int k) const { return eps[i * epX + j * epY + k]; }
    double EdgeX(int i, int j, int k) const
    {
        // Plain mean of the four cells that share the edge, whatever their widths: an edge between
        // two cells of 12 and two of 2 gets 7.
        return 0.25 * (Ep(i, j, k) + Ep(i, j - 1, k - 1) + Ep(i, j - 1, k) + Ep(i, j, k - 1));
    }
    double EdgeY(int i, int j, int k) const
    {
        return 0.25 * (Ep(i, j, k) + Ep(i - 1, j, k - 1) + Ep(i - 1, j, k) + Ep(i, j, k - 1));
    }
    double EdgeZ(int i, int j, int k) const
    {
        return 0.25 * (Ep(i, j, k) + Ep(i - 1, j - 1, k) + Ep(i - 1, j, k) + Ep(i, j - 1, k));
    }
};

// H of one x plane of the interior. The z loops read one component and write another
// (and, in the layers, a separate auxiliary array), so they run as vector loops; each
// node still gets the same operations, whatever the vector length or thread.
void InteriorH(View& v, const Ranges& r, int i)
{
    for (int j = r.b0; j < r.b1; ++j) {
        // Hx sits on integer x nodes, and the node at r.a0 belongs to the low x layer. Hz and Hy
        // below sit at half x, so they do start on this plane.
        if (i >= r.a0 + 1) {
            double* h = v.hx + i * v.hxX + j * v.hxY;
            const double* e0 = v.ey + i * v.eyX + j * v.eyY;
            const double* z0 = v.ez + i * v.ezX + j * v.ezY;
            const double* z1 = z0 + v.ezY;
            const double fy = v.fy1[j];
#pragma omp simd
            for (int k = r.c0; k < r.c1; ++k) h[k] += v.fz1[k] * (e0[k + 1] - e0[k]) - fy * (z1[k] - z0[k]);
        }
        {
            double* h = v.hz + i * v.hzX + j * v.hzY;
            const double* x0 = v.ex + i * v.exX + j * v.exY;
            const double* x1 = x0 + v.exY;
            const double* y0 = v.ey + i * v.eyX + j * v.eyY;
            // Hz here and Hy below read E of plane i + 1, which must still hold its old value. A
            // sweep therefore has to finish H of plane i before it updates E of plane i + 1.
            const double* y1 = y0 + v.eyX;
            const double fy = v.fy1[j], fx = v.fx1[i];
#pragma omp simd
            for (int k = r.c0 + 1; k < r.c1; ++k) h[k] += fy * (x1[k] - x0[k]) - fx * (y1[k] - y0[k]);
        }
    }
    for (int j = r.b0 + 1; j < r.b1; ++j) {
        double* h = v.hy + i * v.hyX + j * v.hyY;
        const double* z0 = v.ez + i * v.ezX + j * v.ezY;
        const double* z1 = z0 + v.ezX;
        const double* x0 = v.ex + i * v.exX + j * v.exY;
        const double fx = v.fx1[i];
#pragma omp simd
        for (int k = r.c0; k < r.c1; ++k) h[k] += fx * (z1[k] - z0[k]) - v.fz1[k] * (x0[k + 1] - x0[k]);
    }
}

// E of one x plane of the interior.
void InteriorE(View& v, const Ranges& r, int i)
{
    for (int j = r.b0 + 1; j < r.b1; ++j) {
        double* e = v.ex + i * v.exX + j * v.exY;
        const double* z0 = v.hz + i * v.hzX + (j - 1) * v.hzY;
        const double* z1 = z0 + v.hzY;
        const double* y0 = v.hy + i * v.hyX + j * v.hyY;
        const double* p0 = v.eps + i * v.epX + (j - 1) * v.epY;
        const double* p1 = p0 + v.epY;
        const double fy = v.fy0[j];
#pragma omp simd
        for (int k = r.c0 + 1; k < r.c1; ++k) {
            // Same four cells, added in the same order, as in EdgeX; keep the two alike so that an
            // edge gets the same permittivity in the interior and in the layers. The Ey and Ez
            // loops match EdgeY and EdgeZ in the same way.
            const double edge = 0.25 * (p1[k] + p0[k - 1] + p0[k] + p1[k - 1]);
            e[k] += (fy * (z1[k] - z0[k]) - v.fz0[k] * (y0[k] - y0[k - 1])) / edge;
        }
    }
    // Ey and Ez lie on integer x nodes, so the first plane has only Ex to update. Going on would
    // update a node of the layer a second time or, without a low layer, read plane -1.
    if (i < r.a0 + 1) return;
    for (int j = r.b0; j < r.b1; ++j) {
        double* e = v.ey + i * v.eyX + j * v.eyY;
        const double* x0 = v.hx + i * v.hxX + j * v.hxY;
        const double* z1 = v.hz + i * v.hzX + j * v.hzY;
        // Hz of plane i - 1 must already be updated here, as must Hy of that plane in the Ez loop.
        const double* z0 = z1 - v.hzX;
        const double* p1 = v.eps + i * v.epX + j * v.epY;
        const double* p0 = p1 - v.epX;
        const double fx = v.fx0[i];
#pragma omp simd
        for (int k = r.c0 + 1; k < r.c1; ++k) {
            const double edge = 0.25 * (p1[k] + p0[k - 1] + p0[k] + p1[k - 1]);
            e[k] += (v.fz0[k] * (x0[k] - x0[k - 1]) - fx * (z1[k] - z0[k])) / edge;
        }
    }
    for (int j = r.b0 + 1; j < r.b1; ++j) {
        double* e = v.ez + i * v.ezX + j * v.ezY;
        const double* y1 = v.hy + i * v.hyX + j * v.hyY;
        const double* y0 = y1 - v.hyX;
        const double* x1 = v.hx + i * v.hxX + j * v.hxY;
        const double* x0 = x1 - v.hxY;
        const double* pij = v.eps + i * v.epX + j * v.epY;
        const double* pmm = pij - v.epX - v.epY;
        const double* pmj = pij - v.epX;
        const double* pim = pij - v.epY;
        const double fx = v.fx0[i], fy = v.fy0[j];
#pragma omp simd
        for (int k = r.c0; k < r.c1; ++k) {
            const double edge = 0.25 * (pij[k] + pmm[k] + pmj[k] + pim[k]);
            e[k] += (fx * (y1[k] - y0[k]) - fy * (x1[k] - x0[k])) / edge;
        }
    }
}

// UPML box bounds of the six components on the six slabs (update tables of the PML).
void BoxBounds(const TFullGrid& g, int comp, int slab, TUPMLBox& b)
{
    const int Nx = g.Nx, Ny = g.Ny, Nz = g.Nz;
    const int xL = g.layers[0][0], xH = Nx - g.layers[0][1] - 1;
    const int yL = g.layers[1][0], yH = Ny - g.layers[1][1] - 1;
    const int zL = g.layers[2][0], zH = Nz - g.layers[2][1] - 1;
    // Along its own axis a component starts at 0 (half position) or 1 (integer position).
    const bool intX = comp == kHx || comp == kEy || comp == kEz;
    // An integer component's outermost nodes, 0 and N - 1, lie in no box, so no update ever
    // changes them. For tangential E this makes the grid's outer boundary a fixed wall behind the
    // layer.
    const bool intY = comp == kHy || comp == kEx || comp == kEz;
    const bool intZ = comp == kHz || comp == kEx || comp == kEy;
    const int sx = intX ? 1 : 0, sy = intY ? 1 : 0, sz = intZ ? 1 : 0;
    // In the slabs that do not span an axis the component's interior range is used.
    const int yA = yL + sy, zA = zL + sz;
    // The z slabs span all of x and y, the y slabs leave out the z slabs, and the x slabs leave
    // out both, so no node is updated twice at edges and corners. With 50 nodes and 8 layer cells,
    // Ez along x gets 1 to 8 in the low box, 9 to 40 in the interior and 41 to 48 in the high box.
    switch (slab) {
    case kZLow: b = {sx, Nx - 1, sy, Ny - 1, sz, zL + sz, {}}; break;
    case kZHigh: b = {sx, Nx - 1, sy, Ny - 1, zH, Nz - 1, {}}; break;
    case kYLow: b = {sx, Nx - 1, sy, yL + sy, zA, zH, {}}; break;
    case kYHigh: b = {sx, Nx - 1, yH, Ny - 1, zA, zH, {}}; break;
    case kXLow: b = {sx, xL + sx, yA, yH, zA, zH, {}}; break;
    default: b = {xH, Nx - 1, yA, yH, zA, zH, {}}; break;
    }
}

bool SlabActive(const TFullGrid& g, int slab)
{
    // Slabs come in low and high pairs, so the remainder by 2 picks the end of the axis; this
    // relies on the order of the slab enum.
    static const int axisOf[6] = {2, 2, 1, 1, 0, 0};
    return g.layers[axisOf[slab]][slab % 2] > 0;
}

template <class Kernel>
void ForBox(TUPMLBox& b, Kernel kernel)
{
    // A parallel region costs more than a thin box's work: those run on one thread.
    const std::size_t work = std::size_t(b.x1 - b.x0) * (b.y1 - b.y0) * (b.z1 - b.z0);
#pragma omp parallel for collapse(2) schedule(static) if (work > 4096)
    // The kernel may write only its own node and that node's auxiliary value, since rows run on
    // different threads and a row as a vector loop. Collapsing x and y lets a slab a few planes
    // thick still be shared among many threads.
    for (int i = b.x0; i < b.x1; ++i)
        for (int j = b.y0; j < b.y1; ++j) {
            double* aux = b.aux.data() + b.Index(i, j, b.z0);
#pragma omp simd
            for (int k = b.z0; k < b.z1; ++k) kernel(i, j, k, aux[k - b.z0]);
        }
}

}  // namespace

void TCFDTD3DEngine::FullFDTDFactor_sub(int N, const double* c, double cdt, double* F)
{
    // Needs at least three nodes; F holds two rows of N. Nodes 0, 0.1 and 0.3 give F0[1] = 2 cdt /
    // 0.3 and F1[1] = cdt / 0.2.
    std::vector<double> d(N - 1);
    for (int i = 0; i < N - 1; ++i) d[i] = c[i + 1] - c[i];
    double* F0 = F;
    double* F1 = F + N;
    for (int i = 1; i < N - 1; ++i) {
        F0[i] = 2.0 * cdt / (d[i - 1] + d[i]);
        F1[i] = cdt / d[i];
    }
    // The end entries have no neighbour on one side and copy the next one in, so the first cell
    // counts as wide as the second.
    F0[0] = F0[1];
    F1[0] = F1[1];
    F0[N - 1] = F0[N - 2];
    F1[N - 1] = F1[N - 2];
}

void TCFDTD3DEngine::FullFDTDFactor(TFullGrid& g, double cdt, const std::vector<double>& X,
                                    const std::vector<double>& Y, const std::vector<double>& Z)
{
    FullFDTDFactor_sub(g.Nx, X.data(), cdt, g.factors[0].data());
    FullFDTDFactor_sub(g.Ny, Y.data(), cdt, g.factors[1].data());
    FullFDTDFactor_sub(g.Nz, Z.data(), cdt, g.factors[2].data());
}

bool TCFDTD3DEngine::FullUpdateField(TFullGrid& g)
{
    View v(g);
    const Ranges r = InteriorRanges(g);
    const int planes = r.a1 - r.a0;
    if (planes <= 0) return true;
    // Fused sweep: H of plane i needs E of planes i and i + 1 before their update, E of
    // plane i needs H of planes i - 1 and i after theirs. Each thread owns a block of
    // planes: it first updates H of its last plane (still before any E changes), then,
    // after one barrier, runs H(i), E(i) through its block and E of its last plane.
    const std::size_t work = std::size_t(planes) * (r.b1 - r.b0) * (r.c1 - r.c0);
#pragma omp parallel if (work > 4096)
    {
        const int threads = omp_get_num_threads();
        const int t = omp_get_thread_num();
        // Consecutive blocks meet without gap or overlap: 33 planes on 4 threads give 8, 8, 8 and
        // 9. The 64-bit product keeps planes * t from overflowing. With more threads than planes
        // some blocks are empty, yet those threads must still reach the barrier, so it stands
        // outside the tests.
        const int begin = r.a0 + int(std::int64_t(planes) * t / threads);
        const int end = r.a0 + int(std::int64_t(planes) * (t + 1) / threads);
        if (end > begin) InteriorH(v, r, end - 1);
#pragma omp barrier
        if (end > begin) {
            for (int i = begin; i < end - 1; ++i) {
                InteriorH(v, r, i);
                InteriorE(v, r, i);
            }
            // The block's last plane had its H updated before the barrier; calling InteriorH on it
            // again would add the curl twice.
            InteriorE(v, r, end - 1);
        }
    }
    return true;
}

bool TCFDTD3DEngine::FullUPMLCeff(int N, const double* F, int pLow, int pHigh, double /*R*/, double m,
                                  double kappaExponent, double L, double kappaTerm, double* T)
{
    // Depth into the layer in cells, at the node and half a cell further up the axis. With N = 50
    // and 8 cells at either end, node 0 has depths 8 and 7.5, node 41 has 0 and 0.5, and node 48
    // has 7 and 7.5.
    std::vector<double> uInt(N, 0.0), uHalf(N, 0.0);
    for (int i = 0; i <= N - 2; ++i) {
        if (i < pLow) {
            uInt[i] = pLow - i;
            uHalf[i] = pLow - i - 0.5;
        } else if (i > N - pHigh - 2) {
            uInt[i] = i + pHigh - N + 1;
            uHalf[i] = uInt[i] + 0.5;
        }
    }
    auto profile = [&](int first, int last, int thickness, double sigma0) {
        for (int i = first; i <= last; ++i) {
            const double u[2] = {uInt[i], uHalf[i]};
            for (int h = 0; h < 2; ++h) {
                const double s = sigma0 * std::pow(u[h], m);
                const double kappa = kappaTerm * std::pow(u[h] / thickness, kappaExponent) + 1.0;
                // Rows come in pairs, integer position first and half position second. With kappa
                // = 1 and s = 0.25 the four pairs hold 0.6, 0.8, 1.25 and 0.75. Only layer entries
                // are written, but slabs of one axis also read the other axes' interior entries,
                // so the table must arrive filled with 1, the value all rows take at zero depth.
                T[(0 + h) * N + i] = (kappa - s) / (kappa + s);
                T[(2 + h) * N + i] = 1.0 / (kappa + s);
                T[(4 + h) * N + i] = kappa + s;
                T[(6 + h) * N + i] = kappa - s;
            }
        }
    };
    // Scaled so that s summed through the layer comes to about F * L / 4 whatever its thickness,
    // because u^m integrates to pLow^(m + 1) / (m + 1). One spacing factor, taken at the inner
    // edge, stands for the whole layer, so its cells are treated as equally wide.
    if (pLow > 0) profile(0, pLow - 1, pLow, (m + 1.0) * F[pLow] * L / (4.0 * std::pow(pLow, m + 1.0)));
    if (pHigh > 0)
        profile(N - pHigh - 1, N - 2, pHigh, (m + 1.0) * F[N - pHigh] * L / (4.0 * std::pow(pHigh, m + 1.0)));
    return true;
}

bool TCFDTD3DEngine::FullUPMLSetup(TFullGrid& g)
{
    const double L = 11.512925464970229;  // -ln(1e-5): the layers' round-trip attenuation
    // Reads the row-0 factors, so FullFDTDFactor must have filled them before. The last argument,
    // 0, keeps kappa at 1 throughout: the layers absorb but do not stretch the coordinates.
    for (int a = 0; a < 3; ++a)
        FullUPMLCeff(g.N(a), g.Factor(a, 0), g.layers[a][0], g.layers[a][1], 0.00001, 3.4, 2.0, L, 0.0,
                     g.tables[a].data());
    FullMarkPMLCells(g);
    for (int comp = 0; comp < 6; ++comp)
        for (int slab = 0; slab < 6; ++slab) {
            TUPMLBox& b = g.boxes[comp][slab];
            if (!SlabActive(g, slab)) {
                // An empty auxiliary array is what makes FullUpdateUPML pass over a box, so a
                // reset box is never visited.
                b = TUPMLBox{};
                continue;
            }
            BoxBounds(g, comp, slab, b);
            // Must come before the size below is computed, where a negative extent would turn into
            // a huge unsigned count.
            if (b.x1 <= b.x0 || b.y1 <= b.y0 || b.z1 <= b.z0) {
                b = TUPMLBox{};
                continue;
            }
            // The auxiliary values carry the layer's history from step to step. Zero matches
            // fields that start at zero; running the setup in the middle of a time loop would
            // discard that history.
            b.aux.assign(std::size_t(b.x1 - b.x0) * (b.y1 - b.y0) * (b.z1 - b.z0), 0.0);
        }
    return true;
}

bool TCFDTD3DEngine::FullUpdateUPML(TFullGrid& g)
{
    View v(g);
    const double* Tx[8];
    const double* Ty[8];
    const double* Tz[8];
    for (int r = 0; r < 8; ++r) {
        Tx[r] = g.Table(0, r);
        Ty[r] = g.Table(1, r);
        Tz[r] = g.Table(2, r);
    }
    // H of all slabs comes before E of any, because curls at a slab's rim reach into the
    // neighbouring slab: H there needs the old E and E the new H.
    for (int slab = 0; slab < 6; ++slab) {
        if (!SlabActive(g, slab)) continue;
        if (!g.boxes[kHx][slab].aux.empty())
            ForBox(g.boxes[kHx][slab], [&](int i, int j, int k, double& a) {
                // The auxiliary value is advanced first, and the field then takes its change,
                // weighted by kappa + s for the new value and kappa - s for the old. Where all
                // coefficients are 1 this reduces to h += curl, the interior update. The old value
                // is needed in both lines, so it is overwritten last.
                const double a1 = Ty[1][j] * a + Ty[3][j] * v.CurlHx(i, j, k);
                double& h = v.hx[i * v.hxX + j * v.hxY + k];
                h = Tz[1][k] * h + Tz[3][k] * (Tx[4][i] * a1 - Tx[6][i] * a);
                a = a1;
            });
        if (!g.boxes[kHy][slab].aux.empty())
            ForBox(g.boxes[kHy][slab], [&](int i, int j, int k, double& a) {
                const double a1 = Tz[1][k] * a + Tz[3][k] * v.CurlHy(i, j, k);
                double& h = v.hy[i * v.hyX + j * v.hyY + k];
                h = Tx[1][i] * h + Tx[3][i] * (Ty[4][j] * a1 - Ty[6][j] * a);
                a = a1;
            });
        if (!g.boxes[kHz][slab].aux.empty())
            ForBox(g.boxes[kHz][slab], [&](int i, int j, int k, double& a) {
                const double a1 = Tx[1][i] * a + Tx[3][i] * v.CurlHz(i, j, k);
                double& h = v.hz[i * v.hzX + j * v.hzY + k];
                h = Ty[1][j] * h + Ty[3][j] * (Tz[4][k] * a1 - Tz[6][k] * a);
                a = a1;
            });
    }
    for (int slab = 0; slab < 6; ++slab) {
        if (!SlabActive(g, slab)) continue;
        if (!g.boxes[kEx][slab].aux.empty())
            ForBox(g.boxes[kEx][slab], [&](int i, int j, int k, double& a) {
                // E uses the table rows of the opposite position to H: integer rows along y and z
                // and the half row along x, since Ex sits half a cell along x.
                const double a1 = Ty[0][j] * a + Ty[2][j] * v.CurlEx(i, j, k);
                double& e = v.ex[i * v.exX + j * v.exY + k];
                // The permittivity divides only here, so the auxiliary value stays free of the
                // material.
                e = Tz[0][k] * e + Tz[2][k] * (Tx[5][i] * a1 - Tx[7][i] * a) / v.EdgeX(i, j, k);
                a = a1;
            });
        if (!g.boxes[kEy][slab].aux.empty())
            ForBox(g.boxes[kEy][slab], [&](int i, int j, int k, double& a) {
                const double a1 = Tz[0][k] * a + Tz[2][k] * v.CurlEy(i, j, k);
                double& e = v.ey[i * v.eyX + j * v.eyY + k];
                e = Tx[0][i] * e + Tx[2][i] * (Ty[5][j] * a1 - Ty[7][j] * a) / v.EdgeY(i, j, k);
                a = a1;
            });
        if (!g.boxes[kEz][slab].aux.empty())
            ForBox(g.boxes[kEz][slab], [&](int i, int j, int k, double& a) {
                const double a1 = Tx[0][i] * a + Tx[2][i] * v.CurlEz(i, j, k);
                double& e = v.ez[i * v.ezX + j * v.ezY + k];
                e = Ty[0][j] * e + Ty[2][j] * (Tz[5][k] * a1 - Tz[7][k] * a) / v.EdgeZ(i, j, k);
                a = a1;
            });
    }
    return true;
}

void TCFDTD3DEngine::FullStep(TFullGrid& grid)
{
    // The interior must go first. Its H reads E on the layers' inner boundary nodes, which has to
    // be the old value, and E in the layers then reads interior H already updated. H in the layers
    // reads only E nodes that belong to the layers, so the new interior E does not disturb it.
    FullUpdateField(grid);
    FullUpdateUPML(grid);
}
