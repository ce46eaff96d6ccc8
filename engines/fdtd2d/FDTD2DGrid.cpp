/*
 * Advances a scalar field on a graded 2D grid with a leapfrog scheme, surrounded by absorbing
 * layers and with metal cells left out of the update. Build extends both axes, fixes the time step
 * and then derives the material, axis and layer factors, which all depend on it. Step chooses one
 * of four Sweep variants, by the presence of metal and by code 4. The field keeps two time levels
 * side by side per cell, and a step overwrites the older from the newer, so the caller must
 * alternate the index it passes to Step. The layer memories follow the same two-level scheme.
 */
#include "engines/fdtd2d/FDTD2DGrid.h"

#include <algorithm>
#include <cmath>

namespace {

// Reflection target and grading of the absorbing layers: sigma grows as
// depth^m from the inner face, kappa as 1 + 5 (depth/N)^m.
constexpr double kLayerReflection = 0.001;
constexpr double kLayerGrading = 3.4;
constexpr double kLayerKappa = 5.0;

// Fraction of the 2D Courant limit the time step takes.
constexpr double kCourantFraction = 0.9;

// Cells from which a step runs on several threads.
constexpr long long kParallelCells = 1LL << 16;

} // namespace

// The added cells repeat the width of the outermost device cell, or 1.0 if the device has fewer
// than two nodes. Nodes 0, 1, 3 with low 2 and high 1 become -2, -1, 0, 1, 3, 5.
void TSFDTD2DAxis::Extend(const std::vector<double>& deviceNodes, int low, int high)
{
    const int n0 = static_cast<int>(deviceNodes.size());
    Low = low;
    High = high;
    Count = low + n0 + high;
    Nodes.assign(Count, 0.0);
    for (int k = 0; k < n0; ++k) Nodes[low + k] = deviceNodes[k];
    const double first = n0 > 1 ? deviceNodes[1] - deviceNodes[0] : 1.0;
    const double last = n0 > 1 ? deviceNodes[n0 - 1] - deviceNodes[n0 - 2] : 1.0;
    for (int k = low - 1; k >= 0; --k) Nodes[k] = Nodes[k + 1] - first;
    for (int k = low + n0; k < Count; ++k) Nodes[k] = Nodes[k - 1] + last;

    Mids.assign(Count, 0.0);
    Primary.assign(Count, 0.0);
    for (int k = 0; k + 1 < Count; ++k) {
        Mids[k] = 0.5 * (Nodes[k] + Nodes[k + 1]);
        Primary[k] = Nodes[k + 1] - Nodes[k];
    }
    // The last node has no cell behind it, so its centre and width are extrapolated; this lets
    // every array share the length Count. With the nodes above, the centres 2 and 4 give a last
    // centre of 6.
    if (Count >= 3) Mids[Count - 1] = 2 * Mids[Count - 2] - Mids[Count - 3];
    if (Count >= 2) Primary[Count - 1] = Primary[Count - 2];
    Dual.assign(Count, 0.0);
    // Dual[k] is the distance from centre k - 1 to centre k, so cell k finds its way back in
    // Dual[k] and its way on in Dual[k + 1].
    for (int k = 1; k < Count; ++k) Dual[k] = Mids[k] - Mids[k - 1];
    if (Count >= 2) Dual[0] = Dual[1];
    // The first Count entries hold the factor on the old memory value, the next Count the factor
    // on the new difference. The pair 1, 1 means no damping and no stretching; lines outside the
    // layers keep it.
    HalfDepth.assign(2 * static_cast<std::size_t>(Count), 1.0);
    WholeDepth.assign(2 * static_cast<std::size_t>(Count), 1.0);
}

double TSFDTD2DAxis::SmallestDual() const
{
    // The start value also caps the result: with all spacings above 100 the time step is smaller
    // than the grid would allow, never larger.
    double smallest = 100.0;
    for (double d : Dual) smallest = std::min(smallest, d);
    return smallest;
}

// Spreads the device permittivity over the extended grid by copying the nearest device cell
// outwards, so materials run straight on into the layers. Both arrays have y as the fast index.
std::vector<double> TCFDTD2DGrid::PadPermittivity(const std::vector<double>& device, int ny0, int nz0, int yLow,
                                                  int yHigh, int zLow, int zHigh)
{
    const int NY = yLow + ny0 + yHigh;
    const int NZ = zLow + nz0 + zHigh;
    // The device has one cell fewer than nodes on each axis, while the padded array has one entry
    // per node. With ny0 = 5 and yLow = 2, columns 0 to 2 read device cell 0 and columns from 5 on
    // read cell 3.
    const int cy = ny0 - 1, cz = nz0 - 1;
    std::vector<double> padded(static_cast<std::size_t>(NY) * NZ, 1.0);
    if (cy < 1 || cz < 1) return padded;
    for (int j = 0; j < NZ; ++j) {
        const int l = std::clamp(j - zLow, 0, cz - 1);
        for (int i = 0; i < NY; ++i) {
            const int k = std::clamp(i - yLow, 0, cy - 1);
            padded[i + static_cast<std::size_t>(NY) * j] = device[k + static_cast<std::size_t>(cy) * l];
        }
    }
    return padded;
}

// The order matters: the spacings must exist before the time step, and the time step and
// permittivity before the coefficients and layer profiles. Rebuilding also zeroes the field and
// all layer memories.
void TCFDTD2DGrid::Build(int code, const std::vector<double>& yDevice, const std::vector<double>& zDevice, int yLow,
                         int yHigh, int zLow, int zHigh, std::vector<double> paddedEps)
{
    code_ = code;
    y_.Extend(yDevice, yLow, yHigh);
    z_.Extend(zDevice, zLow, zHigh);
    const double dy = y_.SmallestDual(), dz = z_.SmallestDual();
    // The smallest spacing of each axis sets the limit for the whole grid, even if the two never
    // meet in one cell. With dy = dz = 0.1 the limit is 0.0707 and cdt_ becomes about 0.0636.
    cdt_ = kCourantFraction * std::sqrt(1.0 / (1.0 / (dy * dy) + 1.0 / (dz * dz)));
    eps_ = std::move(paddedEps);
    eps_.resize(static_cast<std::size_t>(NY()) * NZ(), 1.0);
    metal_ = std::any_of(eps_.begin(), eps_.end(), [](double e) { return e >= kFDTDMetalThreshold; });
    Coefficients(code);
    LayerProfiles(y_);
    LayerProfiles(z_);

    // The two time levels of a cell are neighbours in memory: level t of cell c sits at 2 * c + t.
    e_.assign(2 * static_cast<std::size_t>(NY()) * NZ(), 0.0);
    const std::size_t ny = NY(), nz = NZ();
    // The flux memories (p) need one line more than the curvature memories (q), because the
    // curvature of a cell is the difference of the fluxes on its two sides. On the high sides this
    // requires that HighStart() leaves at most High + 1 lines up to the end of the axis.
    pzLow_.assign(2 * ny * (zLow + 1), 0.0);
    qzLow_.assign(2 * ny * zLow, 0.0);
    pzHigh_.assign(zHigh > 0 ? 2 * ny * (zHigh + 1) : 0, 0.0);
    qzHigh_.assign(2 * ny * zHigh, 0.0);
    pyLow_.assign(2 * nz * (yLow + 1), 0.0);
    qyLow_.assign(2 * nz * yLow, 0.0);
    pyHigh_.assign(yHigh > 0 ? 2 * nz * (yHigh + 1) : 0, 0.0);
    qyHigh_.assign(2 * nz * yHigh, 0.0);
}

// Clears the field together with the layer memories, since a leftover memory would feed the old
// run into the new one. Coefficients and profiles stay valid.
void TCFDTD2DGrid::ResetFields()
{
    for (auto* v : {&e_, &pzLow_, &qzLow_, &pzHigh_, &qzHigh_, &pyLow_, &qyLow_, &pyHigh_, &qyHigh_})
        std::fill(v->begin(), v->end(), 0.0);
}

void TCFDTD2DGrid::Coefficients(int code)
{
    const int ny = NY(), nz = NZ();
    const std::size_t cells = static_cast<std::size_t>(ny) * nz;
    // Axis factors: the coupling to the next (previous) centre is the material
    // factor over b (a) and over a + b, the distances to both centres in units
    // of c dt.
    const auto axisFactors = [&](const TSFDTD2DAxis& axis, std::vector<double>& plus, std::vector<double>& minus) {
        plus.assign(axis.Count, 1.0);
        minus.assign(axis.Count, 1.0);
        for (int k = 0; k + 1 < axis.Count; ++k) {
            // Together with the 2/eps of the material factor this gives the second difference on
            // uneven spacing. For spacing 0.1 and cdt_ 0.05, a = b = 2 and the factor is 0.125;
            // times 2/4 for eps 4 it is 0.0625, which equals (0.05/0.1)^2 / 4.
            const double a = axis.Dual[k] / cdt_, b = axis.Dual[k + 1] / cdt_;
            plus[k] = 1.0 / b / (a + b);
            minus[k] = 1.0 / a / (a + b);
        }
    };
    axisFactors(y_, yPlus_, yMinus_);
    axisFactors(z_, zPlus_, zMinus_);

    fy_.assign(cells, 1.0);
    // Without code 4 a single factor per cell serves both directions, so fz_ stays empty and Sweep
    // reads fy_ in its place.
    fz_.assign(code == 4 ? cells : 0, 1.0);
    const auto isMetal = [](double e) { return e >= kFDTDMetalThreshold; };
    if (code != 4) {
        // X: 2/eps of the cell.
        for (std::size_t c = 0; c < cells; ++c)
            if (!isMetal(eps_[c])) fy_[c] = 2.0 / eps_[c];
        return;
    }
    // Y: 2/(mean eps of the two cells) on every face; a metal cell lends its
    // neighbour the neighbour's own permittivity (the face then belongs to
    // that neighbour alone).
    const auto face = [&](double e, double f) {
        // A face between two metal cells gets a harmless finite value, as the sweep skips the
        // cells on both sides.
        if (isMetal(e) && isMetal(f)) return 1.0;
        if (isMetal(f)) f = e;
        if (isMetal(e)) e = f;
        // This is 2 over the mean: permittivities 2 and 6 give 4/8 = 0.5.
        return 4.0 / (e + f);
    };
    for (int j = 0; j < nz; ++j)
        for (int i = 0; i < ny; ++i) {
            const std::size_t c = Index(i, j);
            // Entry c describes the face towards the next cell, so the face towards the previous
            // one is found at c - 1, or at c - ny for z. The sweep relies on this.
            if (i + 1 < ny) fy_[c] = face(eps_[c], eps_[c + 1]);
            if (j + 1 < nz) fz_[c] = face(eps_[c], eps_[c + ny]);
        }
}

// Needs cdt_ and Dual of the axis. Half depths belong to the fluxes between two centres, whole
// depths to the centres themselves.
void TCFDTD2DGrid::LayerProfiles(TSFDTD2DAxis& axis) const
{
    const double m = kLayerGrading;
    const double L = -std::log(kLayerReflection);
    const int n = axis.Count;
    const auto grade = [&](int line, double halfDepth, double wholeDepth, int N, double scale) {
        const auto set = [&](std::vector<double>& profile, double depth) {
            const double sigma = scale * std::pow(depth, m);
            const double kappa = 1.0 + kLayerKappa * std::pow(depth / N, m);
            // At depth 0 sigma is 0 and kappa is 1, which gives the undamped pair 1, 1; at depth N
            // kappa has risen to 6.
            profile[line] = (kappa - sigma) / (kappa + sigma);
            profile[line + n] = 1.0 / (kappa + sigma);
        };
        set(axis.HalfDepth, halfDepth);
        set(axis.WholeDepth, wholeDepth);
    };
    // sigma scale: a wave crossing the layer and back loses the factor R.
    const auto scaleAt = [&](int N, int edge) {
        const double re = cdt_ / axis.Dual[std::clamp(edge, 0, n - 1)];
        return (m + 1) * re * L / (4.0 * std::pow(static_cast<double>(N), m + 1));
    };
    if (axis.Low > 0) {
        const int N = axis.Low;
        const double s = scaleAt(N, N);
        for (int k = 0; k <= N && k < n; ++k) grade(k, N - k + 0.5, N - k, N, s);
    }
    if (axis.High > 0) {
        const int N = axis.High;
        const int e = axis.HighStart();
        const double s = scaleAt(N, e);
        // Cell k lies between flux lines k and k + 1, at depths k - e + 0.5 and k - e + 1.5, hence
        // its depth of k - e + 1.
        for (int k = std::max(e, 0); k < n; ++k) grade(k, k - e + 0.5, k - e + 1.0, N, s);
    }
}

void TCFDTD2DGrid::Step(int current)
{
    // On entry t1 still holds the level before the current one, which the leapfrog formula needs;
    // on return it holds the new level.
    const int t0 = current, t1 = 1 - current;
    const bool faces = code_ == 4;
    if (metal_)
        faces ? Sweep<true, true>(t0, t1) : Sweep<true, false>(t0, t1);
    else
        faces ? Sweep<false, true>(t0, t1) : Sweep<false, false>(t0, t1);
}

template <bool Metal, bool Faces>
void TCFDTD2DGrid::Sweep(int t0, int t1)
{
    const int ny = NY(), nz = NZ();
    // A cell is updated from both its neighbours, so an axis with fewer than three lines has
    // nothing to update. The outermost lines are never written here and keep their value, which is
    // zero after Build or ResetFields.
    if (ny < 3 || nz < 3) return;
    double* E = e_.data();
    const double* eps = eps_.data();
    const double* fy = fy_.data();
    const double* fz = Faces ? fz_.data() : fy_.data();
    const double* yP = yPlus_.data();
    const double* yM = yMinus_.data();
    const double* zP = zPlus_.data();
    const double* zM = zMinus_.data();
    const int zl = z_.Low, zh = z_.High, ze = z_.HighStart();
    const int yl = y_.Low, yh = y_.High, ye = y_.HighStart();
    const double* zHalf = z_.HalfDepth.data();
    const double* zWhole = z_.WholeDepth.data();
    const double* yHalf = y_.HalfDepth.data();
    const double* yWhole = y_.WholeDepth.data();
    const std::size_t NYs = ny;
    const bool imageY = code_ == 4;

    // Fluxes of the z layers (they couple neighbouring rows, so they are
    // complete before the rows are swept).
    const auto zFlux = [&](double* P, int j, int first) {
        const double a = zHalf[j], f = zHalf[j + nz];
        double* row = P + 2 * NYs * (j - first);
        for (int i = 1; i + 1 < ny; ++i) {
            const double d = E[2 * Index(i, j) + t0] - E[2 * Index(i, j - 1) + t0];
            // The flux memory decays by a and takes up the current difference; both of its levels
            // are kept because the curvature needs the change from old to new.
            row[2 * i + t1] = a * row[2 * i + t0] + d * f;
        }
    };
    // Threads pay off only on large grids (a step of a small one is shorter
    // than the cost of waking them).
    const bool parallel = static_cast<long long>(ny) * nz >= kParallelCells;
#pragma omp parallel if (parallel)
    {
        if (zl > 0) {
#pragma omp for schedule(static) nowait
            // Rows up to and including zl are needed, since layer row zl - 1 also reads the flux
            // on its far side. The low and high loops write separate arrays, so no wait is needed
            // between them.
            for (int j = 1; j <= zl; ++j) zFlux(pzLow_.data(), j, 0);
        }
        if (zh > 0) {
#pragma omp for schedule(static)
            for (int j = std::max(ze, 1); j < nz; ++j) zFlux(pzHigh_.data(), j, ze);
        }
#pragma omp barrier

#pragma omp for schedule(static)
        // Rows can be shared out freely: each one reads the field at t0 and writes t1 only in its
        // own cells, and its y fluxes are used by no other row.
        for (int j = 1; j < nz - 1; ++j) {
            // Fluxes of the y layers of this row.
            const auto yFlux = [&](double* P, int i, int first) {
                const double a = yHalf[i], f = yHalf[i + ny];
                const std::size_t p = 2 * (static_cast<std::size_t>(j) + static_cast<std::size_t>(nz) * (i - first));
                const double d = E[2 * Index(i, j) + t0] - E[2 * Index(i - 1, j) + t0];
                P[p + t1] = a * P[p + t0] + d * f;
            };
            for (int i = 1; i <= yl && i < ny; ++i) yFlux(pyLow_.data(), i, 0);
            if (yh > 0)
                for (int i = std::max(ye, 1); i < ny; ++i) yFlux(pyHigh_.data(), i, ye);

            // Curvature of a layer line from the new and old fluxes on both sides.
            const auto curvature = [&](double* Q, std::size_t q, const double* P, std::size_t pHere,
                                       std::size_t pNext, double a, double f) {
                // Without damping the result is the plain second difference: for field values 1,
                // 2, 5 the fluxes change by 1 and 3, and the curvature grows by 2 = 1 - 2 * 2 + 5.
                // One axis factor is enough in the low layers, because Extend gives their cells
                // equal spacing.
                const double dNew = P[pNext + t1] - P[pHere + t1];
                const double dOld = P[pNext + t0] - P[pHere + t0];
                const double old = Q[q + t0];
                const double now = a * old + (dNew - dOld) * f;
                Q[q + t1] = now;
                return now - old;
            };

            const std::size_t row = NYs * j;
            const double zp = zP[j], zm = zM[j];
            // Cells i0 .. i1-1 of the row, with the y term of the interior
            // (YLayer 0) or of the low (1) or high (2) layer, and the z term of
            // the interior (ZLayer 0) or of the low (1) or high (2) layer.
            const auto cells = [&]<int YLayer, int ZLayer>(int i0, int i1) {
                if constexpr (!Metal && YLayer == 0 && ZLayer == 0) {
                    // The bulk of the grid: the plain stencil, in vector
                    // lanes (each cell writes only its own newer level).
                    const double* now = E + t0;
                    double* next = E + t1;
#pragma omp simd
                    for (int i = i0; i < i1; ++i) {
                        const std::size_t c = row + i;
                        const double e0 = now[2 * c];
                        const double cyp = fy[c] * yP[i];
                        const double cym = (Faces ? fy[c - 1] : fy[c]) * yM[i];
                        const double czp = fz[c] * zp;
                        const double czm = (Faces ? fz[c - NYs] : fz[c]) * zm;
                        const double yTerm = cyp * (now[2 * (c + 1)] - e0) - cym * (e0 - now[2 * (c - 1)]);
                        const double zTerm = czp * (now[2 * (c + NYs)] - e0) - czm * (e0 - now[2 * (c - NYs)]);
                        // The old value of the same entry is the level before last, so the update
                        // works in place without a third level.
                        next[2 * c] = 2 * e0 - next[2 * c] + yTerm + zTerm;
                    }
                    return;
                }
                for (int i = i0; i < i1; ++i) {
                    const std::size_t c = row + i;
                    if constexpr (Metal) {
                        // Metal cells are never written, so their field stays as it was, and
                        // neighbours outside the layers replace it by an image value.
                        if (eps[c] >= kFDTDMetalThreshold) continue;
                    }
                    const double e0 = E[2 * c + t0];
                    // Image of the centre value across a metal face: the field
                    // vanishes there (X) or its normal derivative does (Y).
                    const auto neighbour = [&](std::size_t n) {
                        if constexpr (Metal) {
                            if (eps[n] >= kFDTDMetalThreshold) return imageY ? e0 : -e0;
                        }
                        return E[2 * n + t0];
                    };
                    // The y and z terms are chosen independently, so a corner cell takes both from
                    // the layer memories.
                    const double cyp = fy[c] * yP[i];
                    double yTerm;
                    if constexpr (YLayer == 1) {
                        const std::size_t s = static_cast<std::size_t>(j) + static_cast<std::size_t>(nz) * i;
                        yTerm = cyp * curvature(qyLow_.data(), 2 * s, pyLow_.data(), 2 * s, 2 * (s + nz), yWhole[i],
                                                yWhole[i + ny]);
                    } else if constexpr (YLayer == 2) {
                        const std::size_t s = static_cast<std::size_t>(j) + static_cast<std::size_t>(nz) * (i - ye);
                        yTerm = cyp * curvature(qyHigh_.data(), 2 * s, pyHigh_.data(), 2 * s, 2 * (s + nz),
                                                yWhole[i], yWhole[i + ny]);
                    } else {
                        const double cym = (Faces ? fy[c - 1] : fy[c]) * yM[i];
                        yTerm = cyp * (neighbour(c + 1) - e0) - cym * (e0 - neighbour(c - 1));
                    }
                    const double czp = fz[c] * zp;
                    double zTerm;
                    if constexpr (ZLayer == 1) {
                        const std::size_t s = i + NYs * j;
                        zTerm = czp * curvature(qzLow_.data(), 2 * s, pzLow_.data(), 2 * s, 2 * (s + NYs), zWhole[j],
                                                zWhole[j + nz]);
                    } else if constexpr (ZLayer == 2) {
                        const std::size_t s = i + NYs * (j - ze);
                        zTerm = czp * curvature(qzHigh_.data(), 2 * s, pzHigh_.data(), 2 * s, 2 * (s + NYs),
                                                zWhole[j], zWhole[j + nz]);
                    } else {
                        const double czm = (Faces ? fz[c - NYs] : fz[c]) * zm;
                        zTerm = czp * (neighbour(c + NYs) - e0) - czm * (e0 - neighbour(c - NYs));
                    }
                    E[2 * c + t1] = 2 * e0 - E[2 * c + t1] + yTerm + zTerm;
                }
            };
            // The row in three stretches: low y layer, interior, high y layer.
            const int lowEnd = std::clamp(yl, 1, ny - 1);
            // The clamps keep the three stretches in order and inside 1 to ny - 2; a missing layer
            // leaves an empty stretch. With ny = 100, yl = 10 and ye = 89 they cover 1 to 9, 10 to
            // 88 and 89 to 98.
            const int highStart = yh > 0 ? std::clamp(ye, lowEnd, ny - 1) : ny - 1;
            const auto rowOf = [&]<int ZLayer>() {
                cells.template operator()<1, ZLayer>(1, lowEnd);
                cells.template operator()<0, ZLayer>(lowEnd, highStart);
                cells.template operator()<2, ZLayer>(highStart, ny - 1);
            };
            if (j < zl)
                rowOf.template operator()<1>();
            else if (zh > 0 && j >= ze)
                rowOf.template operator()<2>();
            else
                rowOf.template operator()<0>();
        }
    }
}

// The body of Sweep is defined in this source file, so these are the combinations other units can
// link to.
template void TCFDTD2DGrid::Sweep<true, true>(int, int);
template void TCFDTD2DGrid::Sweep<true, false>(int, int);
template void TCFDTD2DGrid::Sweep<false, true>(int, int);
template void TCFDTD2DGrid::Sweep<false, false>(int, int);
