#include "fdtdcore/FDTD2DGrid.h"
#include "platform/CpuDispatch.h"

#include "platform/TeamRecord.h"
#include "platform/ThreadBudget.h"

#include <immintrin.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

namespace {

// Reflection target and grading of the absorbing layers: sigma grows as
// depth^m from the inner face, kappa as 1 + 5 (depth/N)^m.
constexpr double kLayerReflection = 0.001;
constexpr double kLayerGrading = 3.4;
constexpr double kLayerKappa = 5.0;

// Fraction of the 2D Courant limit the time step takes.
constexpr double kCourantFraction = 0.9;

// Cells from which one thread passes several steps over the rows at a time (for the
// cache: a smaller grid stays in it anyway).
constexpr long long kBlockedCells = 1LL << 16;
// One-thread time of a cell update, for the thread rule (some 200 million a second).
constexpr double kNanosPerCell = 5.0;

// Several steps per pass: the rows one thread keeps in its cache for the
// steps of its pass (a share of a core's second-level cache), the deepest
// pass, and how many rows a thread completes before it tells the others.
constexpr std::size_t kBlockCacheBytes = 800 * 1024;
constexpr std::size_t kMaxDepth = 8;
constexpr int kBandRows = 16;
// Rows of the grid for each thread of a pipelined run of steps (below). A tile trails
// the one before it by its depth and a band (up to 24 rows), and the pipeline fills
// and drains once per run: with fewer rows a thread spends much of its time waiting.
// On the grating example's grid (405 rows, runs of up to 240 steps, a quiet machine)
// 2, 4 and 8 threads took 0.88, 0.83 and 1.14 times one thread's time.
constexpr int kRowsPerPipelineThread = 96;
// Pauses a pipelined thread spins for the tile it follows before it sleeps (some
// microseconds; a band of rows takes a millisecond or so).
constexpr int kSpinsBeforeSleep = 256;

// What new grids start with (SetDefaultBlocking).
std::atomic<int> gDefaultDepth{0}, gDefaultBand{0};

// How the pipelined runs' teams fared: on a machine whose cores are busy their threads
// wait for each other's turns, and the runs then go on one thread (platform/TeamRecord.h).
plat::CTeamRecord gPipelineTeams;

// What the interior stretch of a row reads: the field's current level (`now`)
// and older level (`next`, overwritten by the new one), both with stride 2, the
// material factors of the cells (fy; Y: fy of the y faces, fz of the z faces),
// the axis factors of y and those of the row's z line.
struct TSInteriorRow {
    const double* now;
    double* next;
    const double* fy;
    const double* fz;
    const double* yPlus;
    const double* yMinus;
    double zPlus, zMinus;
    std::size_t row, stride;
};

// The new level of one interior cell: the plain stencil. Every build of the
// interior row uses exactly these operations in this order (and no fused
// multiply-add: its callers are built without contraction, and it is always
// inlined into them), so all give the same bits.
template <bool Faces>
[[gnu::always_inline]] inline double YTerm(const TSInteriorRow& r, int i, std::size_t c, double e0)
{
    const double cyp = r.fy[c] * r.yPlus[i];
    const double cym = (Faces ? r.fy[c - 1] : r.fy[c]) * r.yMinus[i];
    return cyp * (r.now[2 * (c + 1)] - e0) - cym * (e0 - r.now[2 * (c - 1)]);
}

template <bool Faces>
[[gnu::always_inline]] inline double InteriorValue(const TSInteriorRow& r, int i)
{
    const std::size_t c = r.row + i, NYs = r.stride;
    const double* now = r.now;
    const double e0 = now[2 * c];
    const double yTerm = YTerm<Faces>(r, i, c, e0);
    const double czp = r.fz[c] * r.zPlus;
    const double czm = (Faces ? r.fz[c - NYs] : r.fz[c]) * r.zMinus;
    const double zTerm = czp * (now[2 * (c + NYs)] - e0) - czm * (e0 - now[2 * (c - NYs)]);
    return 2 * e0 - r.next[2 * c] + yTerm + zTerm;
}

template <bool Faces>
[[gnu::always_inline]] inline void InteriorCell(const TSInteriorRow& r, int i)
{
    r.next[2 * (r.row + i)] = InteriorValue<Faces>(r, i);
}

// The next row's field and the material factors come from memory once per
// step (the rows before and after are still in the cache). Asking for the
// lines of eight cells this far ahead keeps enough lines in flight for one
// core to use a good share of the memory bandwidth; the hardware prefetchers
// alone leave it waiting on them.
template <bool Faces>
inline void AskAhead(const TSInteriorRow& r, std::size_t c)
{
    constexpr std::size_t kAhead = 256;
    const double* nextRow = r.now + 2 * (c + r.stride + kAhead);
    __builtin_prefetch(nextRow);
    __builtin_prefetch(nextRow + 8);
    __builtin_prefetch(r.fy + c + kAhead);
    if (Faces) __builtin_prefetch(r.fz + c + kAhead);
}

// Cells i0 .. i1-1 of an interior row (no metal, no layer), each writing only
// its own newer level; the compiler's vector lanes, built for AVX2 as well and
// picked at run time. The new values of a block go to a small buffer first and
// into the field after the block: a wide load of the current level would
// otherwise overlap the narrow stores of the cells just before it, and wait
// for them.
template <bool Faces>
VENQ_TARGET_CLONES("avx2", "default")
__attribute__((optimize("fp-contract=off"))) void InteriorCells(const TSInteriorRow& r, int i0, int i1)
{
    constexpr int kBlock = 64;
    alignas(64) double fresh[kBlock];
    for (int b0 = i0; b0 < i1; b0 += kBlock) {
        const int b1 = std::min(b0 + kBlock, i1);
        for (int i = b0; i < b1; i += 8) AskAhead<Faces>(r, r.row + i);
#pragma omp simd
        for (int i = b0; i < b1; ++i) fresh[i - b0] = InteriorValue<Faces>(r, i);
#pragma omp simd
        for (int i = b0; i < b1; ++i) r.next[2 * (r.row + i)] = fresh[i - b0];
    }
}

// The same cells with AVX-512, eight at a time. The two levels of eight cells
// are two loads, split into the current and the older level by one permute;
// the neighbours along the row are the current levels of the blocks before
// and after, shifted by one lane, so the row is read once; the new values are
// spread back to their slots and stored under a mask, leaving the current
// level untouched. No load overlaps a store not yet retired (a wide load over
// narrow stores waits for them).
template <bool Faces>
__attribute__((target("avx512f"), optimize("fp-contract=off"))) void InteriorCellsAvx512(const TSInteriorRow& r, int i0,
                                                                                         int i1)
{
    const std::size_t NYs = r.stride;
    const double* now = r.now;  // the current level of cell c at now[2 c]
    const int t0 = r.next > r.now ? 0 : 1;
    // Lanes of the current level (even or odd slots) of two loads.
    const __m512i current = _mm512_set_epi64(14 + t0, 12 + t0, 10 + t0, 8 + t0, 6 + t0, 4 + t0, 2 + t0, t0);
    const __m512i older = _mm512_set_epi64(15 - t0, 13 - t0, 11 - t0, 9 - t0, 7 - t0, 5 - t0, 3 - t0, 1 - t0);
    const __m512i spreadLow = _mm512_set_epi64(3, 3, 2, 2, 1, 1, 0, 0);
    const __m512i spreadHigh = _mm512_set_epi64(7, 7, 6, 6, 5, 5, 4, 4);
    const __mmask8 newSlots = t0 == 0 ? 0xAA : 0x55;
    // Every lane (the zero-masking forms of the shifts and spreads: GCC 12
    // warns about the undefined source of the plain ones).
    constexpr __mmask8 kAll = 0xFF;
    const double* base = now - t0;  // the pair of cell c at base[2 c]
    double* pairs = r.next - (1 - t0);
    const auto levels = [&](std::size_t c, __m512i which) {
        return _mm512_permutex2var_pd(_mm512_loadu_pd(base + 2 * c), which, _mm512_loadu_pd(base + 2 * c + 8));
    };
    const __m512d two = _mm512_set1_pd(2.0);
    const __m512d zp = _mm512_set1_pd(r.zPlus), zm = _mm512_set1_pd(r.zMinus);

    int i = i0;
    // The first cells alone up to one whose pair starts a cache line, so that
    // the loads of the row do not straddle lines.
    for (int k = 0; k < 4 && i < i1 && reinterpret_cast<std::uintptr_t>(base + 2 * (r.row + i)) % 64 != 0; ++k, ++i)
        InteriorCell<Faces>(r, i);
    if (i1 - i >= 8) {
        __m512d before = levels(r.row + i - 8, current);
        __m512d here = levels(r.row + i, current);
        for (; i + 8 <= i1; i += 8) {
            const std::size_t c = r.row + i;
            AskAhead<Faces>(r, c);
            const __m512d after = levels(c + 8, current);
            const __m512d e0 = here;
            const __m512d old = levels(c, older);
            const __m512d ePlus = _mm512_castsi512_pd(
                _mm512_maskz_alignr_epi64(kAll, _mm512_castpd_si512(after), _mm512_castpd_si512(here), 1));
            const __m512d eMinus = _mm512_castsi512_pd(
                _mm512_maskz_alignr_epi64(kAll, _mm512_castpd_si512(here), _mm512_castpd_si512(before), 7));
            const __m512d eUp = levels(c + NYs, current);
            const __m512d eDown = levels(c - NYs, current);
            const __m512d fyHere = _mm512_loadu_pd(r.fy + c);
            const __m512d cyp = _mm512_mul_pd(fyHere, _mm512_loadu_pd(r.yPlus + i));
            const __m512d cym =
                _mm512_mul_pd(Faces ? _mm512_loadu_pd(r.fy + c - 1) : fyHere, _mm512_loadu_pd(r.yMinus + i));
            const __m512d fzHere = Faces ? _mm512_loadu_pd(r.fz + c) : fyHere;
            const __m512d czp = _mm512_mul_pd(fzHere, zp);
            const __m512d czm = _mm512_mul_pd(Faces ? _mm512_loadu_pd(r.fz + c - NYs) : fzHere, zm);
            const __m512d yTerm = _mm512_sub_pd(_mm512_mul_pd(cyp, _mm512_sub_pd(ePlus, e0)),
                                                _mm512_mul_pd(cym, _mm512_sub_pd(e0, eMinus)));
            const __m512d zTerm =
                _mm512_sub_pd(_mm512_mul_pd(czp, _mm512_sub_pd(eUp, e0)), _mm512_mul_pd(czm, _mm512_sub_pd(e0, eDown)));
            const __m512d fresh =
                _mm512_add_pd(_mm512_add_pd(_mm512_sub_pd(_mm512_mul_pd(two, e0), old), yTerm), zTerm);
            _mm512_mask_storeu_pd(pairs + 2 * c, newSlots, _mm512_maskz_permutexvar_pd(kAll, spreadLow, fresh));
            _mm512_mask_storeu_pd(pairs + 2 * c + 8, newSlots, _mm512_maskz_permutexvar_pd(kAll, spreadHigh, fresh));
            before = here;
            here = after;
        }
    }
    for (; i < i1; ++i) InteriorCell<Faces>(r, i);
}

// What a row inside a z layer reads beside the interior row: the layer's
// fluxes of this line and the next (the new level already complete) and its
// curvatures, two levels interleaved and indexed by the cell along y, and the
// line's decay and feed.
struct TSLayerRow {
    const double* flux;
    const double* nextFlux;
    double* curvature;
    double decay, feed;
    int now, next;  // slots of the current and the new level
};

// The y cells of a row inside a z layer, away from the y layers (no metal):
// the y stencil as in the interior, the z term from the curvature, in the
// sweep's own order (the same bits as cell by cell); the new curvatures and
// field values of a block go to small buffers and into the interleaved
// arrays after the block, as in InteriorCells.
template <bool Faces>
VENQ_TARGET_CLONES("avx2", "default")
__attribute__((optimize("fp-contract=off"))) void ZLayerCells(const TSInteriorRow& r, const TSLayerRow& l, int i0,
                                                              int i1)
{
    constexpr int kBlock = 64;
    alignas(64) double fresh[kBlock], curved[kBlock];
    const int t0 = l.now, t1 = l.next;
    for (int b0 = i0; b0 < i1; b0 += kBlock) {
        const int b1 = std::min(b0 + kBlock, i1);
#pragma omp simd
        for (int i = b0; i < b1; ++i) {
            const std::size_t c = r.row + i;
            const double e0 = r.now[2 * c];
            const double yTerm = YTerm<Faces>(r, i, c, e0);
            const double czp = r.fz[c] * r.zPlus;
            const double dNew = l.nextFlux[2 * i + t1] - l.flux[2 * i + t1];
            const double dOld = l.nextFlux[2 * i + t0] - l.flux[2 * i + t0];
            const double old = l.curvature[2 * i + t0];
            const double q = l.decay * old + (dNew - dOld) * l.feed;
            curved[i - b0] = q;
            const double zTerm = czp * (q - old);
            fresh[i - b0] = 2 * e0 - r.next[2 * c] + yTerm + zTerm;
        }
#pragma omp simd
        for (int i = b0; i < b1; ++i) {
            l.curvature[2 * i + t1] = curved[i - b0];
            r.next[2 * (r.row + i)] = fresh[i - b0];
        }
    }
}

// The fluxes of one z-layer line from the current field of its row and the
// row before: P_new = decay P_old + feed (E_j - E_j-1), levels interleaved.
VENQ_TARGET_CLONES("avx2", "default")
__attribute__((optimize("fp-contract=off"))) void ZLayerFluxes(const double* now, const double* before, double* flux,
                                                               int t0, int t1, double decay, double feed, int i0,
                                                               int i1)
{
    constexpr int kBlock = 64;
    alignas(64) double fresh[kBlock];
    for (int b0 = i0; b0 < i1; b0 += kBlock) {
        const int b1 = std::min(b0 + kBlock, i1);
#pragma omp simd
        for (int i = b0; i < b1; ++i) {
            const double d = now[2 * i] - before[2 * i];
            fresh[i - b0] = decay * flux[2 * i + t0] + d * feed;
        }
#pragma omp simd
        for (int i = b0; i < b1; ++i) flux[2 * i + t1] = fresh[i - b0];
    }
}

// The interior cells of a row with the widest build the processor runs.
template <bool Faces>
void InteriorRow(const TSInteriorRow& r, int i0, int i1)
{
    static const bool avx512 = __builtin_cpu_supports("avx512f");
    if (avx512)
        InteriorCellsAvx512<Faces>(r, i0, i1);
    else
        InteriorCells<Faces>(r, i0, i1);
}

}  // namespace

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
    if (Count >= 3) Mids[Count - 1] = 2 * Mids[Count - 2] - Mids[Count - 3];
    if (Count >= 2) Primary[Count - 1] = Primary[Count - 2];
    Dual.assign(Count, 0.0);
    for (int k = 1; k < Count; ++k) Dual[k] = Mids[k] - Mids[k - 1];
    if (Count >= 2) Dual[0] = Dual[1];
    HalfDepth.assign(2 * static_cast<std::size_t>(Count), 1.0);
    WholeDepth.assign(2 * static_cast<std::size_t>(Count), 1.0);
}

double TSFDTD2DAxis::SmallestDual() const
{
    double smallest = 100.0;
    for (double d : Dual) smallest = std::min(smallest, d);
    return smallest;
}

std::vector<double> TCFDTD2DGrid::PadPermittivity(const std::vector<double>& device, int ny0, int nz0, int yLow,
                                                  int yHigh, int zLow, int zHigh)
{
    const int NY = yLow + ny0 + yHigh;
    const int NZ = zLow + nz0 + zHigh;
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

void TCFDTD2DGrid::Build(int code, const std::vector<double>& yDevice, const std::vector<double>& zDevice, int yLow,
                         int yHigh, int zLow, int zHigh, std::vector<double> paddedEps)
{
    code_ = code;
    SetBlocking(gDefaultDepth, gDefaultBand);
    y_.Extend(yDevice, yLow, yHigh);
    z_.Extend(zDevice, zLow, zHigh);
    const double dy = y_.SmallestDual(), dz = z_.SmallestDual();
    cdt_ = kCourantFraction * std::sqrt(1.0 / (1.0 / (dy * dy) + 1.0 / (dz * dz)));
    eps_ = std::move(paddedEps);
    eps_.resize(static_cast<std::size_t>(NY()) * NZ(), 1.0);
    metal_ = std::any_of(eps_.begin(), eps_.end(), [](double e) { return e >= kFDTDMetalThreshold; });
    MarkMetalRows();
    Coefficients(code);
    LayerProfiles(y_);
    LayerProfiles(z_);

    e_.assign(2 * static_cast<std::size_t>(NY()) * NZ(), 0.0);
    const std::size_t ny = NY(), nz = NZ();
    pzLow_.assign(2 * ny * (zLow + 1), 0.0);
    qzLow_.assign(2 * ny * zLow, 0.0);
    pzHigh_.assign(zHigh > 0 ? 2 * ny * (zHigh + 1) : 0, 0.0);
    qzHigh_.assign(2 * ny * zHigh, 0.0);
    pyLow_.assign(2 * nz * (yLow + 1), 0.0);
    qyLow_.assign(2 * nz * yLow, 0.0);
    pyHigh_.assign(yHigh > 0 ? 2 * nz * (yHigh + 1) : 0, 0.0);
    qyHigh_.assign(2 * nz * yHigh, 0.0);
}

void TCFDTD2DGrid::MarkMetalRows()
{
    const int ny = NY(), nz = NZ();
    std::vector<unsigned char> holds(nz, 0);
    for (int j = 0; j < nz && metal_; ++j)
        for (int i = 0; i < ny && !holds[j]; ++i) holds[j] = IsMetal(i, j);
    metalNear_.assign(nz, 0);
    for (int j = 0; j < nz; ++j) metalNear_[j] = holds[j] || (j > 0 && holds[j - 1]) || (j + 1 < nz && holds[j + 1]);
}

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
            const double a = axis.Dual[k] / cdt_, b = axis.Dual[k + 1] / cdt_;
            plus[k] = 1.0 / b / (a + b);
            minus[k] = 1.0 / a / (a + b);
        }
    };
    axisFactors(y_, yPlus_, yMinus_);
    axisFactors(z_, zPlus_, zMinus_);

    fy_.assign(cells, 1.0);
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
        if (isMetal(e) && isMetal(f)) return 1.0;
        if (isMetal(f)) f = e;
        if (isMetal(e)) e = f;
        return 4.0 / (e + f);
    };
    for (int j = 0; j < nz; ++j)
        for (int i = 0; i < ny; ++i) {
            const std::size_t c = Index(i, j);
            if (i + 1 < ny) fy_[c] = face(eps_[c], eps_[c + 1]);
            if (j + 1 < nz) fz_[c] = face(eps_[c], eps_[c + ny]);
        }
}

void TCFDTD2DGrid::LayerProfiles(TSFDTD2DAxis& axis) const
{
    const double m = kLayerGrading;
    const double L = -std::log(kLayerReflection);
    const int n = axis.Count;
    const auto grade = [&](int line, double halfDepth, double wholeDepth, int N, double scale) {
        const auto set = [&](std::vector<double>& profile, double depth) {
            const double sigma = scale * std::pow(depth, m);
            const double kappa = 1.0 + kLayerKappa * std::pow(depth / N, m);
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
        for (int k = std::max(e, 0); k < n; ++k) grade(k, k - e + 0.5, k - e + 1.0, N, s);
    }
}

void TCFDTD2DGrid::Step(int current)
{
    const int t0 = current, t1 = 1 - current;
    const bool faces = code_ == 4;
    if (metal_)
        faces ? Sweep<true, true>(t0, t1) : Sweep<true, false>(t0, t1);
    else
        faces ? Sweep<false, true>(t0, t1) : Sweep<false, false>(t0, t1);
}

void TCFDTD2DGrid::SetDefaultBlocking(int depth, int band)
{
    gDefaultDepth = std::max(depth, 0);
    gDefaultBand = std::max(band, 0);
}

void TCFDTD2DGrid::SetBlocking(int depth, int band)
{
    depth_ = std::max(depth, 0);
    band_ = std::max(band, 0);
}

int TCFDTD2DGrid::AutomaticDepth() const
{
    // The rows one thread keeps between its passes of the block (its depth
    // and the two around it) should stay in a core's second-level cache.
    const std::size_t rowBytes = static_cast<std::size_t>(NY()) * (2 + (code_ == 4 ? 2 : 1)) * sizeof(double);
    const std::size_t rows = kBlockCacheBytes / std::max<std::size_t>(rowBytes, 1);
    return static_cast<int>(std::clamp<std::size_t>(rows, 3, kMaxDepth + 2) - 2);
}

int TCFDTD2DGrid::Threads(int steps) const
{
    // Blocking asked for explicitly (tests, tuning) runs on the threads the program
    // allows; otherwise the thread rule for `steps` steps of the whole grid.
    if (depth_ > 0) return std::max(omp_get_max_threads(), 1);
    const int threads = plat::RegionThreads(double(NY()) * NZ() * std::max(steps, 1), kNanosPerCell);
    // Several steps run as a pipeline of tiles along z, which needs rows for every
    // thread (a count the user set is kept).
    if (steps > 1 && !plat::UserSetThreads()) return std::clamp(NZ() / kRowsPerPipelineThread, 1, threads);
    return threads;
}

int TCFDTD2DGrid::PassDepth(int steps, int threads) const
{
    const bool large = static_cast<long long>(NY()) * NZ() >= kBlockedCells;
    // As asked, or what a core's cache holds; with several threads as many
    // passes for each (rounds) as that depth needs, each as deep as they allow.
    // Several threads always pass in tiles of steps: the run of steps is then one
    // parallel region, whose threads wait only for the rows they share.
    int depth = depth_ > 0 ? depth_ : (large || threads > 1 ? AutomaticDepth() : 1);
    if (threads > 1 && depth > 1) {
        const int rounds = (steps + threads * depth - 1) / (threads * depth);
        depth = std::min(depth, steps / (rounds * threads));
    }
    return NY() < 3 || NZ() < 3 ? 1 : std::max(depth, 1);
}

int TCFDTD2DGrid::Advance(int current, int steps, const TFDTD2DRowWork& work)
{
    if (steps <= 0) return current;
    const int nz = NZ();
    const int threads = Threads(steps);
    const int depth = PassDepth(steps, threads);
    if (depth <= 1) {
        for (int n = 0; n < steps; ++n) {
            Step(current);
            current = 1 - current;
            if (work)
                for (int j = 0; j < nz; ++j) work(n, j, current);
        }
        return current;
    }
    const bool faces = code_ == 4;
    if (metal_)
        faces ? Blocked<true, true>(current, steps, depth, threads, work)
              : Blocked<true, false>(current, steps, depth, threads, work);
    else
        faces ? Blocked<false, true>(current, steps, depth, threads, work)
              : Blocked<false, false>(current, steps, depth, threads, work);
    return steps % 2 == 1 ? 1 - current : current;
}

// The fluxes of z-layer line j (between rows j-1 and j) from the current
// level: lines 1 .. Low of the low layer, HighStart .. NZ-1 of the high one.
void TCFDTD2DGrid::ZFluxes(int j, int t0, int t1)
{
    const int ny = NY(), nz = NZ();
    const int zl = z_.Low, ze = z_.HighStart();
    const std::size_t NYs = ny;
    double* E = e_.data();
    const auto flux = [&](double* P, int first) {
        ZLayerFluxes(E + 2 * Index(0, j) + t0, E + 2 * Index(0, j - 1) + t0, P + 2 * NYs * (j - first), t0, t1,
                     z_.HalfDepth[j], z_.HalfDepth[j + nz], 1, ny - 1);
    };
    if (j >= 1 && j <= zl) flux(pzLow_.data(), 0);
    if (z_.High > 0 && j >= std::max(ze, 1) && j < nz) flux(pzHigh_.data(), ze);
}

template <bool AnyMetal, bool Faces>
void TCFDTD2DGrid::Sweep(int t0, int t1)
{
    const int ny = NY(), nz = NZ();
    if (ny < 3 || nz < 3) return;
    const int zl = z_.Low, zh = z_.High, ze = z_.HighStart();
    // Threads by the thread rule for one step.
    const int threads = Threads(1);
#pragma omp parallel num_threads(threads) if (threads > 1)
    {
        // Fluxes of the z layers (they couple neighbouring rows, so they are
        // complete before the rows are swept).
        if (zl > 0) {
#pragma omp for schedule(static) nowait
            for (int j = 1; j <= zl; ++j) ZFluxes(j, t0, t1);
        }
        if (zh > 0) {
#pragma omp for schedule(static)
            for (int j = std::max(ze, 1); j < nz; ++j)
                if (j > zl) ZFluxes(j, t0, t1);
        }
#pragma omp barrier

#pragma omp for schedule(static)
        for (int j = 1; j < nz - 1; ++j) SweepRow<AnyMetal, Faces>(j, t0, t1);
    }
}

// Several steps per pass over the rows. A thread takes `depth` steps at a
// time (a tile) in one sweep along z: at position p it advances row p by the
// tile's first step, row p-1 by its second, and so on, so the rows it works
// on stay in its cache for all of them. A row's new level at one step needs
// its neighbours' level of the step before and overwrites its own level of
// two steps before, which its neighbours read for that step: both hold when
// the positions go in order and, within one, the steps do. The z-layer
// fluxes between rows j and j+1 are made just before row j's update at each
// step (from both rows' level of the step before, still in place). Threads run
// successive tiles, each following the tile before on the rows it has
// completed (position p of a tile waits until the tile before has passed
// p + its depth) and each tile not running far ahead of the next one, so the
// rows they share are still in the common cache. Every cell meets the same
// operations on the same values as in the sweep step by step, and the caller's
// row work `work(step, j, slot)` follows row j's update at that step, before
// any later step reads the row (rows 0 .. j-1 already hold that step's level).
template <bool AnyMetal, bool Faces>
void TCFDTD2DGrid::Blocked(int current, int steps, int depth, int threads, const TFDTD2DRowWork& work)
{
    const int nz = NZ();
    const int tiles = (steps + depth - 1) / depth;
    const int band = band_ > 0 ? band_ : kBandRows;
    // How far (in positions) a tile may run ahead of the one after it.
    const int lead = depth + 3 * band;
    std::vector<std::atomic<int>> done(tiles);  // positions each tile has completed
    const auto positionsOf = [&](int T) { return nz + std::min(depth, steps - T * depth) - 1; };
    // A thread that waits spins only briefly (a neighbour about to finish its band) and
    // then sleeps until the tile it waits for moves on: on a machine whose cores are
    // shared with other work a spinning or yielding waiter takes the time slices the
    // thread it waits for needs.
    const auto waitFor = [&](int T, int count) {
        int seen = done[T].load(std::memory_order_acquire);
        for (int spins = 0; seen < count && spins < kSpinsBeforeSleep; ++spins) {
            _mm_pause();
            seen = done[T].load(std::memory_order_acquire);
        }
        while (seen < count) {
            done[T].wait(seen, std::memory_order_acquire);
            seen = done[T].load(std::memory_order_acquire);
        }
    };
    // Blocking asked for explicitly (tests, tuning) keeps its threads whatever they make
    // of them; the record judges the runs that choose their own.
    plat::CTeamRegion region(depth_ > 0 ? nullptr : &gPipelineTeams, std::min(threads, tiles));
#pragma omp parallel num_threads(region.Threads())
    {
        const plat::CThreadWork measured(region);
        const int P = omp_get_num_threads(), me = omp_get_thread_num();
        for (int T = me; T < tiles; T += P) {
            const int first = T * depth, d = std::min(depth, steps - first);
            const int positions = nz + d - 1;
            // The tile after this one runs at the same time when it is not
            // the first of the next round (its thread is then busy before).
            const bool follower = T + 1 < tiles && (T + 1) % P != 0;
            for (int p0 = 0; p0 < positions; p0 += band) {
                const int p1 = std::min(p0 + band, positions);
                if (T > 0) waitFor(T - 1, std::min(p1 + depth, positionsOf(T - 1)));
                if (follower && p1 > lead) waitFor(T + 1, p1 - lead);
                for (int p = p0; p < p1; ++p)
                    for (int s = 0; s < d; ++s) {
                        const int j = p - s;
                        if (j < 0) break;
                        if (j >= nz) continue;
                        const int g = first + s;
                        const int t0 = (g % 2 == 0) ? current : 1 - current, t1 = 1 - t0;
                        if (j >= 1 && j < nz - 1) {
                            if (j == 1) ZFluxes(1, t0, t1);
                            ZFluxes(j + 1, t0, t1);
                            SweepRow<AnyMetal, Faces>(j, t0, t1);
                        }
                        if (work) work(g, j, t1);
                    }
                done[T].store(p1, std::memory_order_release);
                done[T].notify_all();  // a system call only when a thread sleeps on it
            }
        }
    }
}

template <bool AnyMetal, bool Faces>
void TCFDTD2DGrid::SweepRow(int j, int t0, int t1)
{
    const int ny = NY(), nz = NZ();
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
    const double* zWhole = z_.WholeDepth.data();
    const double* yHalf = y_.HalfDepth.data();
    const double* yWhole = y_.WholeDepth.data();
    const std::size_t NYs = ny;
    const bool imageY = code_ == 4;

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
    const auto curvature = [&](double* Q, std::size_t q, const double* P, std::size_t pHere, std::size_t pNext,
                               double a, double f) {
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
    // Metal: cells of a row with a metal cell in it or next to it
    // (each cell tests itself and its neighbours); Plain: any other
    // row (the same operations without the tests).
    const auto cells = [&]<int YLayer, int ZLayer, bool Metal>(int i0, int i1) {
        if constexpr (!Metal && YLayer == 0 && ZLayer == 0) {
            InteriorRow<Faces>({E + t0, E + t1, fy, fz, yP, yM, zp, zm, row, NYs}, i0, i1);
            return;
        }
        if constexpr (!Metal && YLayer == 0 && ZLayer != 0) {
            const int first = ZLayer == 1 ? 0 : ze;
            const std::size_t line = 2 * NYs * (j - first);
            const double* P = ZLayer == 1 ? pzLow_.data() : pzHigh_.data();
            double* Q = ZLayer == 1 ? qzLow_.data() : qzHigh_.data();
            ZLayerCells<Faces>({E + t0, E + t1, fy, fz, yP, yM, zp, zm, row, NYs},
                               {P + line, P + line + 2 * NYs, Q + line, zWhole[j], zWhole[j + nz], t0, t1}, i0, i1);
            return;
        }
        for (int i = i0; i < i1; ++i) {
            const std::size_t c = row + i;
            if constexpr (Metal) {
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
            const double cyp = fy[c] * yP[i];
            double yTerm;
            if constexpr (YLayer == 1) {
                const std::size_t s = static_cast<std::size_t>(j) + static_cast<std::size_t>(nz) * i;
                yTerm = cyp *
                        curvature(qyLow_.data(), 2 * s, pyLow_.data(), 2 * s, 2 * (s + nz), yWhole[i], yWhole[i + ny]);
            } else if constexpr (YLayer == 2) {
                const std::size_t s = static_cast<std::size_t>(j) + static_cast<std::size_t>(nz) * (i - ye);
                yTerm = cyp * curvature(qyHigh_.data(), 2 * s, pyHigh_.data(), 2 * s, 2 * (s + nz), yWhole[i],
                                        yWhole[i + ny]);
            } else {
                const double cym = (Faces ? fy[c - 1] : fy[c]) * yM[i];
                yTerm = cyp * (neighbour(c + 1) - e0) - cym * (e0 - neighbour(c - 1));
            }
            const double czp = fz[c] * zp;
            double zTerm;
            if constexpr (ZLayer == 1) {
                const std::size_t s = i + NYs * j;
                zTerm = czp *
                        curvature(qzLow_.data(), 2 * s, pzLow_.data(), 2 * s, 2 * (s + NYs), zWhole[j], zWhole[j + nz]);
            } else if constexpr (ZLayer == 2) {
                const std::size_t s = i + NYs * (j - ze);
                zTerm = czp * curvature(qzHigh_.data(), 2 * s, pzHigh_.data(), 2 * s, 2 * (s + NYs), zWhole[j],
                                        zWhole[j + nz]);
            } else {
                const double czm = (Faces ? fz[c - NYs] : fz[c]) * zm;
                zTerm = czp * (neighbour(c + NYs) - e0) - czm * (e0 - neighbour(c - NYs));
            }
            E[2 * c + t1] = 2 * e0 - E[2 * c + t1] + yTerm + zTerm;
        }
    };
    // The row in three stretches: low y layer, interior, high y layer.
    const int lowEnd = std::clamp(yl, 1, ny - 1);
    const int highStart = yh > 0 ? std::clamp(ye, lowEnd, ny - 1) : ny - 1;
    const auto rowOf = [&]<int ZLayer, bool Metal>() {
        cells.template operator()<1, ZLayer, Metal>(1, lowEnd);
        cells.template operator()<0, ZLayer, Metal>(lowEnd, highStart);
        cells.template operator()<2, ZLayer, Metal>(highStart, ny - 1);
    };
    const auto wholeRow = [&]<bool Metal>() {
        if (j < zl)
            rowOf.template operator()<1, Metal>();
        else if (zh > 0 && j >= ze)
            rowOf.template operator()<2, Metal>();
        else
            rowOf.template operator()<0, Metal>();
    };
    if constexpr (AnyMetal) {
        if (metalNear_[j]) {
            wholeRow.template operator()<true>();
            return;
        }
    }
    wholeRow.template operator()<false>();
}

template void TCFDTD2DGrid::Sweep<true, true>(int, int);
template void TCFDTD2DGrid::Sweep<true, false>(int, int);
template void TCFDTD2DGrid::Sweep<false, true>(int, int);
template void TCFDTD2DGrid::Sweep<false, false>(int, int);
