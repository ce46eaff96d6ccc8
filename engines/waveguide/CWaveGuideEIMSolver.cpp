/*
 * Finds a waveguide mode by splitting a 2D cross-section into one-dimensional problems. Columns of
 * identical permittivity form regions; YStructure1d gives each region a vertical index and field,
 * and LateralSlabIndex then solves one slab across those indices. In both directions a multilayer
 * kernel makes an estimate and Cmode1ds refines it on the grid cells, padded with absorbing cells
 * where the mode leaks outward. EIMModeSolver2D multiplies the two fields into a 2D mode, derives
 * the other components and scales them, while ModeIntialGuess stops at a start index. The solver
 * keeps no state between calls besides the Progress callback.
 */
#include "engines/waveguide/CWaveGuideEIMSolver.h"

#include <algorithm>
#include <cmath>

#include "kernels/zoriv/zoriv.h"

namespace {

using Complex = std::complex<double>;

// Absorbing cells added on one side of a slab whose mode index does not exceed the index of the
// outer layer there.
constexpr int kPmlCells = 8;
// Neighbouring region indices closer than this count as equal when YStructure1d looks for a
// lateral guide.
constexpr double kEqualIndexStep = 1e-4;
constexpr double kArtificialStep = 0.3;

// The kernels take complex arrays as interleaved real and imaginary doubles. The standard
// guarantees that layout for std::complex<double>, so the cast needs no copy.
const double* D(const Complex* v) { return reinterpret_cast<const double*>(v); }
double* D(Complex* v) { return reinterpret_cast<double*>(v); }

// The limit is absolute: 1.5 + 5e-11i becomes 1.5, while any larger imaginary part, a real loss or
// gain, is kept.
Complex CleanImaginary(Complex value) { return std::abs(value.imag()) <= 1e-10 ? Complex(value.real(), 0.0) : value; }

// The comparison is exact, with no tolerance, so a difference in the last bit starts a new region.
// In a bend the frame factor changes with the column centre, so nearly every column becomes a
// region of its own there.
bool ColumnsDiffer(int ncol, int nrow, const Complex* eps, int a, int b)
{
    for (int i = 0; i < nrow; ++i)
        if (eps[static_cast<std::size_t>(i) * ncol + a] != eps[static_cast<std::size_t>(i) * ncol + b]) return true;
    return false;
}

// The cross-section mirrored about the face before column 0: 2*ncol columns,
// column j at ncol + j and ncol - 1 - j.
struct TSMirrored {
    int Ncol = 0;
    std::vector<double> Dcol;
    std::vector<Complex> Eps;
    TWindow Window{};
};

// With ncol = 3, column 0 lands at 3 and 2, and column 2 at 5 and 0, so the two copies of column 0
// meet at the symmetry plane. Rows are not mirrored.
TSMirrored Mirror(int ncol, int nrow, const double* dcol, const Complex* eps, const TWindow& window)
{
    TSMirrored m;
    m.Ncol = 2 * ncol;
    m.Dcol.resize(static_cast<std::size_t>(m.Ncol));
    m.Eps.resize(static_cast<std::size_t>(m.Ncol) * nrow);
    for (int j = 0; j < ncol; ++j) {
        m.Dcol[ncol + j] = m.Dcol[ncol - 1 - j] = dcol[j];
        for (int i = 0; i < nrow; ++i) {
            const Complex value = eps[static_cast<std::size_t>(i) * ncol + j];
            m.Eps[static_cast<std::size_t>(i) * m.Ncol + ncol + j] = value;
            m.Eps[static_cast<std::size_t>(i) * m.Ncol + ncol - 1 - j] = value;
        }
    }
    // The mirrored window runs from the image of the last window column to that column itself;
    // window[0] plays no part. With ncol = 3 and window[1] = 1 it covers columns 1 to 4.
    m.Window = {ncol - 1 - std::max(window[1], 0), ncol + std::max(window[1], 0), window[2], window[3]};
    return m;
}

// The permittivity in the conformal frame of a bend: eps (1 + y/R)^2.
std::vector<Complex> FramePermittivity(int isBend, int ncol, int nrow, const Complex* eps, double bendRadius,
                                       const double* colCentre)
{
    // Works on a copy, so the caller's permittivity stays as it was; without a bend, a radius or
    // column centres the copy is returned unchanged.
    std::vector<Complex> out(eps, eps + static_cast<std::size_t>(ncol) * nrow);
    if (isBend != 1 || bendRadius == 0 || colCentre == nullptr) return out;
    for (int i = 0; i < nrow; ++i)
        for (int j = 0; j < ncol; ++j) {
            // A centre of 1 with a radius of 10 gives f = 1.1, which multiplies the permittivity
            // by 1.21 and so the index by 1.1. The sign of the radius decides which side is
            // raised.
            const double f = colCentre[j] / bendRadius + 1.0;
            out[static_cast<std::size_t>(i) * ncol + j] *= f * f;
        }
    return out;
}

// The region whose column range (ends included) is the last to contain the
// column.
int RegionOfColumn(const std::vector<int>& bounds, int column)
{
    int found = 0;
    // Both ends count, so a boundary column matches two regions and the later one wins: with
    // bounds {0, 4, 10}, column 4 gives region 1. A column outside all ranges gives region 0.
    for (int r = 0; r + 1 < static_cast<int>(bounds.size()); ++r)
        if (bounds[r] <= column && column <= bounds[r + 1]) found = r;
    return found;
}

void RealIndexRange(const std::vector<Complex>& indices, double& smallest, double& largest)
{
    largest = 0;
    smallest = 1000;
    for (const Complex& v : indices) {
        largest = std::max(largest, v.real());
        smallest = std::min(smallest, v.real());
    }
}

// The lateral permittivity profile: every column of region r gets index r
// squared.
std::vector<Complex> LateralProfile(const std::vector<int>& bounds, const std::vector<Complex>& indices, int ncol)
{
    // Needs one more bound than indices. The squares are required because Cmode1ds takes a
    // permittivity per cell, whereas the multilayer kernel takes the region indices themselves.
    std::vector<Complex> profile(static_cast<std::size_t>(ncol));
    for (int r = 0; r < static_cast<int>(indices.size()); ++r)
        for (int j = bounds[r]; j < bounds[r + 1]; ++j) profile[j] = indices[r] * indices[r];
    return profile;
}

}  // namespace

TCWaveGuideEIMSolver::TSSlabCodes TCWaveGuideEIMSolver::SlabCodesOf(int polCode, bool fullVector)
{
    // The meaning of polCode depends on the pass: 2 is an X code in the semi-vector pass but a Y
    // code in the full-vector one, so fullVector must match the numbering the caller uses.
    const bool eVertical = fullVector ? polCode == 1 : (polCode == 2 || polCode == 3);
    return eVertical ? TSSlabCodes{4, 2} : TSSlabCodes{2, 4};
}

void TCWaveGuideEIMSolver::Report(int percent) const
{
    // Calling an empty std::function throws, so a solver without a listener must skip the call.
    if (Progress) Progress(percent);
}

int TCWaveGuideEIMSolver::CountLateralRegions(int ncol, int nrow, const Complex* eps)
{
    int regions = 1;
    for (int j = 1; j < ncol; ++j)
        if (ColumnsDiffer(ncol, nrow, eps, j - 1, j)) ++regions;
    return regions;
}

TCWaveGuideEIMSolver::TSLayers TCWaveGuideEIMSolver::BuildColumnLayers(int ncol, int nrow, int column,
                                                                       const Complex* eps, const double* drow)
{
    TSLayers layers;
    for (int i = 0; i < nrow; ++i) {
        const Complex value = eps[static_cast<std::size_t>(i) * ncol + column];
        // Testing i == 0 first keeps the comparison from reading a row before the grid, and
        // guarantees a layer exists before a later row adds to its thickness.
        if (i == 0 || value != eps[static_cast<std::size_t>(i - 1) * ncol + column]) {
            layers.FirstRows.push_back(i);
            layers.Indices.push_back(std::sqrt(value));
            layers.Thickness.push_back(drow[i]);
        } else {
            layers.Thickness.back() += drow[i];
        }
    }
    // The closing entry lets layer l be read as rows FirstRows[l] up to FirstRows[l + 1] without a
    // special case for the last one.
    layers.FirstRows.push_back(nrow);
    return layers;
}

// Picks the inner layer with the highest real index; the first one wins a tie. Layers 0 and count
// + 1 are the outer ones and are never chosen, so indices needs count + 2 entries. For 1.44, 3.48,
// 1.0 it returns 1 with upper = 3.48 and lower = 1.0, the smaller neighbour.
int TCWaveGuideEIMSolver::FindGuidingLayer(int count, const std::vector<Complex>& indices, double& lower, double& upper,
                                           int first, int last)
{
    int guiding = -1;
    double best = 0;
    for (int l = std::max(first, 1); l <= std::min(last, count); ++l)
        if (indices[l].real() > best) {
            best = indices[l].real();
            guiding = l;
        }
    // An empty search range ends here with lower and upper untouched, so callers must initialise
    // both.
    if (guiding < 0) return -1;
    upper = indices[guiding].real();
    const double before = indices[guiding - 1].real();
    const double after = guiding + 1 < static_cast<int>(indices.size()) ? indices[guiding + 1].real() : before;
    lower = before > after ? after : before;
    return guiding;
}

// Refines start into the mode of the cell profile and writes its field to n entries of field. The
// start value is taken by copy, since the kernels receive its address.
Complex TCWaveGuideEIMSolver::Cmode1ds(int code, int n, int pmlBefore, int pmlAfter, double wavelength,
                                       const double* widths, const Complex* profile, Complex* field, Complex start)
{
    const int modeCount = 1;
    const int option = 1;
    const double tolIndex = 1e-8;
    const double tolField = 1e-6;
    const int iterations = 5;
    const double shift = 0.001;
    Complex result;
    if (pmlBefore == 0 && pmlAfter == 0) {
        CMODE1D(&code, &n, &modeCount, &option, &wavelength, widths, &tolIndex, &tolField, &iterations, D(&start),
                &shift, D(profile), D(field), D(&result));
        return result;
    }
    // The padded path solves on a longer grid, so widths, permittivity and field all need their
    // own arrays of the total length.
    const int total = pmlBefore + n + pmlAfter;
    std::vector<double> w(static_cast<std::size_t>(total));
    std::vector<Complex> p(static_cast<std::size_t>(total)), f(static_cast<std::size_t>(total)),
        pml(static_cast<std::size_t>(total));
    for (int k = 0; k < total; ++k) {
        // Padding cells repeat the edge cell. With pmlBefore = 8 and n = 100, k = 0 to 8 all read
        // cell 0 and k = 107 reads cell 99, so the index has no step where the padding begins.
        const int source = std::clamp(k - pmlBefore, 0, n - 1);
        w[k] = widths[source];
        p[k] = profile[source];
    }
    // The absorbing-layer data must be ready before CMODE1D12, which takes it as its last
    // argument.
    PMLBC1D2(&total, &pmlBefore, &pmlAfter, w.data(), D(pml.data()));
    CMODE1D12(&code, &total, &modeCount, &option, &wavelength, w.data(), &tolIndex, &tolField, &iterations, D(&start),
              &shift, D(p.data()), D(f.data()), D(&result), D(pml.data()));
    // The caller's field has room for the real cells alone, so the padding is cut off on both
    // sides.
    std::copy(f.begin() + pmlBefore, f.begin() + pmlBefore + n, field);
    return result;
}

// Returns the vertical index of one column. A guiding column also overwrites fieldProfile with its
// mode; a column that does not guide reads fieldProfile as a weight and leaves it unchanged, so
// the order of calls matters.
Complex TCWaveGuideEIMSolver::GetEquivalentIndex(int verticalCode, int slabMode, int ncol, int nrow, int column,
                                                 double wavelength, const Complex* eps, const double* drow,
                                                 std::vector<Complex>& fieldProfile, const TWindow& window) const
{
    const TSLayers layers = BuildColumnLayers(ncol, nrow, column, eps, drow);
    const int L = layers.Count();
    auto layerOfRow = [&](int row) {
        int found = 0;
        for (int l = 0; l < L; ++l)
            if (layers.FirstRows[l] <= row && row <= layers.FirstRows[l + 1]) found = l;
        return found;
    };
    double lower = 0;
    double upper = 0;
    // A guiding layer needs a layer on each side, hence at least three. With one or two layers L -
    // 3 is negative, which makes guides false below.
    const int g =
        L - 2 >= 1 ? FindGuidingLayer(L - 2, layers.Indices, lower, upper, layerOfRow(window[2]), layerOfRow(window[3]))
                   : L - 3;
    std::vector<Complex> profile(static_cast<std::size_t>(nrow));
    for (int i = 0; i < nrow; ++i) profile[i] = eps[static_cast<std::size_t>(i) * ncol + column];

    const auto& n = layers.Indices;
    // A layer next to an outer one must have a higher index than that outer layer; with three
    // layers, exceeding either side is enough. A layer further inside is accepted without a
    // comparison.
    const bool guides = g >= 1 && ((g == 1 && n[1].real() > n[0].real()) ||
                                   (g == L - 2 && n[L - 2].real() > n[L - 1].real()) || (g > 1 && g < L - 2));
    Complex neff;
    if (guides) {
        const int inner = L - 2;
        const double tol1 = 0.001;
        const double tol2 = 1e-8;
        int status = 0;
        CAMULTILAYER1D0(&verticalCode, &g, &slabMode, &inner, &wavelength, D(n.data()), layers.Thickness.data(),
                        D(&neff), &lower, &upper, &tol1, &tol2, &status);
        int before = 0;
        int after = 0;
        // An index not above that of an outer layer means the field radiates into it, so that side
        // gets the absorbing cells. The first side is tested first, and at most one side is
        // padded.
        if (neff.real() <= n[0].real())
            before = kPmlCells;
        else if (neff.real() <= n[L - 1].real())
            after = kPmlCells;
        // The multilayer estimate becomes the start of a solve on the actual rows, which also
        // supplies the field that the estimate lacks.
        neff = Cmode1ds(verticalCode, nrow, before, after, wavelength, drow, profile.data(), fieldProfile.data(), neff);
    } else {
        // A column without a guiding layer: the index its permittivity has
        // under the field of the last guiding column.
        Complex numerator;
        Complex denominator;
        double width = 0;
        Complex mean;
        for (int i = 0; i < nrow; ++i) {
            // The plain square, not the squared modulus, so a complex field gives a complex
            // weight.
            const Complex f2 = fieldProfile[i] * fieldProfile[i];
            numerator += drow[i] * profile[i] * f2;
            denominator += drow[i] * f2;
            mean += drow[i] * profile[i];
            width += drow[i];
        }
        // For two rows of equal height with permittivity 4 and 2 and squared fields 3 and 1, the
        // index is sqrt(14 / 4), about 1.87. A field of zeros gives no weight, so the average over
        // the height is used instead.
        neff = std::abs(denominator) > 0 ? std::sqrt(numerator / denominator) : std::sqrt(mean / width);
    }
    return CleanImaginary(neff);
}

// Returns the region whose slab has the highest estimated index, or -1 if no region guides with an
// index above 1.0. It searches all inner layers, not just the window's rows.
int TCWaveGuideEIMSolver::ModeLayer(int verticalCode, int slabMode, int ncol, int nrow, const std::vector<int>& bounds,
                                    double wavelength, const Complex* eps, const double* drow) const
{
    int best = -1;
    double bestIndex = 1.0;
    for (int r = 0; r + 1 < static_cast<int>(bounds.size()); ++r) {
        // All columns of a region are identical, so its first column stands for the whole region.
        const TSLayers layers = BuildColumnLayers(ncol, nrow, bounds[r], eps, drow);
        const int L = layers.Count();
        if (L - 2 < 1) continue;
        double lower = 0;
        double upper = 0;
        const int g = FindGuidingLayer(L - 2, layers.Indices, lower, upper, 1, L - 2);
        const auto& n = layers.Indices;
        const bool guides = g >= 1 && ((g == 1 && n[1].real() > n[0].real()) ||
                                       (g == L - 2 && n[L - 2].real() > n[L - 1].real()) || (g > 1 && g < L - 2));
        if (!guides) continue;
        const int inner = L - 2;
        const double tol1 = 0.001;
        const double tol2 = 1e-8;
        int status = 0;
        Complex neff;
        CAMULTILAYER1D0(&verticalCode, &g, &slabMode, &inner, &wavelength, D(n.data()), layers.Thickness.data(),
                        D(&neff), &lower, &upper, &tol1, &tol2, &status);
        // A solve that reports failure cannot win, whatever index it left behind.
        if (status == 0 && neff.real() > bestIndex) {
            bestIndex = neff.real();
            best = r;
        }
    }
    return best;
}

// Builds the regions in order: bounds, widths, then indices and vertical fields. Bounds always
// begin with 0 and end with ncol, so changes at columns 4 and 6 of 10 give {0, 4, 6, 10} and three
// regions.
TCWaveGuideEIMSolver::TSRegions TCWaveGuideEIMSolver::YStructure1d(int verticalCode, int slabMode, int ncol, int nrow,
                                                                   double wavelength, const Complex* eps,
                                                                   const double* dcol, const double* drow,
                                                                   const TWindow& window) const
{
    TSRegions regions;
    regions.Bounds.push_back(0);
    for (int j = 1; j < ncol; ++j)
        if (ColumnsDiffer(ncol, nrow, eps, j - 1, j)) regions.Bounds.push_back(j);
    regions.Bounds.push_back(ncol);
    const int R = static_cast<int>(regions.Bounds.size()) - 1;
    regions.Widths.assign(static_cast<std::size_t>(R), 0.0);
    for (int r = 0; r < R; ++r)
        for (int j = regions.Bounds[r]; j < regions.Bounds[r + 1]; ++j) regions.Widths[r] += dcol[j];
    // These defaults are the result when no region guides: every index 1.0 and every field zero.
    regions.Indices.assign(static_cast<std::size_t>(R), Complex(1.0, 0.0));
    regions.Fields.assign(static_cast<std::size_t>(R) * nrow, Complex());

    const int m = ModeLayer(verticalCode, slabMode, ncol, nrow, regions.Bounds, wavelength, eps, drow);
    if (m < 0) return regions;
    // One buffer shared by all calls below. It starts at zero, so if the window leaves even the
    // mode-carrying region without a guiding layer, that region falls back to the plain average.
    std::vector<Complex> field(static_cast<std::size_t>(nrow));
    // The mode-carrying region first, so that regions without a guiding
    // layer are weighted with its vertical field.
    regions.Indices[m] =
        GetEquivalentIndex(verticalCode, slabMode, ncol, nrow, regions.Bounds[m], wavelength, eps, drow, field, window);
    // Region m is solved again in its turn. Regions that do not guide borrow the field of the
    // nearest guiding region before them, or that of region m if there is none yet, so the loop
    // must keep its order.
    for (int r = 0; r < R; ++r) {
        regions.Indices[r] = GetEquivalentIndex(verticalCode, slabMode, ncol, nrow, regions.Bounds[r], wavelength, eps,
                                                drow, field, window);
        for (int i = 0; i < nrow; ++i) regions.Fields[static_cast<std::size_t>(i) * R + r] = field[i];
    }
    // Regions that all carry the same index form no lateral guide: a step
    // in the last one gives the lateral slab something to guide. A single
    // region keeps its index (it is the slab's, and any lowering would put
    // the start of the 2D solve below the fundamental mode).
    bool differ = false;
    for (int r = 1; r < R; ++r)
        if (std::abs(regions.Indices[r] - regions.Indices[r - 1]) > kEqualIndexStep) differ = true;
    // Three regions all at 2.5 become 2.5, 2.5 and 2.2.
    if (!differ && R > 1) regions.Indices[R - 1] -= kArtificialStep;
    return regions;
}

void TCWaveGuideEIMSolver::EquivalentIndex(int code, int slabMode, double wavelength, int ncol, int nrow,
                                           const double* dcol, const double* drow, const Complex* eps,
                                           Complex bounds[2], TWindow window) const
{
    const TSSlabCodes codes = SlabCodesOf(code, false);
    const TSRegions regions = YStructure1d(codes.Vertical, slabMode, ncol, nrow, wavelength, eps, dcol, drow, window);
    bounds[0] = Complex();
    bounds[1] = Complex();
    double largest = 0;
    double smallest = 100;
    // Size is compared by modulus, but the complex index itself is stored. With no guiding region
    // all indices are 1.0, so both bounds come out as 1.0.
    for (const Complex& v : regions.Indices) {
        if (std::abs(v) > largest) {
            largest = std::abs(v);
            bounds[0] = v;
        }
        if (std::abs(v) < smallest) {
            smallest = std::abs(v);
            bounds[1] = v;
        }
    }
}

// Solves the slab formed by the regions side by side and fills field with n lateral values. The
// regions given by firstRegion and lastRegion limit where the guiding one is sought.
Complex TCWaveGuideEIMSolver::LateralSlabIndex(int lateralCode, int lateralMode, int n, double wavelength,
                                               const std::vector<Complex>& regionIndices,
                                               const std::vector<double>& regionWidths,
                                               const std::vector<Complex>& profile, const double* widths,
                                               Complex* field, int firstRegion, int lastRegion)
{
    const int R = static_cast<int>(regionIndices.size());
    double smallest = 0;
    double largest = 0;
    RealIndexRange(regionIndices, smallest, largest);
    // The refinement takes a different code from the multilayer kernel here: 4 becomes 1 and 2
    // becomes 3. The vertical solves pass their code on unchanged.
    const int refineCode = lateralCode == 4 ? 1 : 3;
    Complex neff(largest, 0.0);
    int before = 0;
    int after = 0;
    if (R - 2 >= 1) {
        double lower = 0;
        double upper = 0;
        int g = FindGuidingLayer(R - 2, regionIndices, lower, upper, firstRegion, lastRegion);
        // A window lying wholly in an outer region holds no inner region, and the search returns
        // -1. The kernel still needs a layer number, so the first inner one is used.
        if (g < 1) g = 1;
        const int inner = R - 2;
        const double tol1 = 0.001;
        const double tol2 = 1e-8;
        int status = 0;
        CAMULTILAYER1D0(&lateralCode, &g, &lateralMode, &inner, &wavelength, D(regionIndices.data()),
                        regionWidths.data(), D(&neff), &lower, &upper, &tol1, &tol2, &status);
        // After a failed estimate the refinement starts from the largest region index, as it does
        // with fewer than three regions.
        if (status != 0) neff = Complex(largest, 0.0);
        if (neff.real() <= regionIndices[0].real())
            before = kPmlCells;
        else if (neff.real() <= regionIndices[R - 1].real())
            after = kPmlCells;
    }
    // Fewer than three regions: no lateral multilayer; the profile's own
    // mode between the window's walls, started at the largest index.
    neff = Cmode1ds(refineCode, n, before, after, wavelength, widths, profile.data(), field, neff);
    // An exact zero means the refinement found no index; the largest region index stands in for
    // it.
    if (neff == Complex()) neff = Complex(largest, 0.0);
    return CleanImaginary(neff);
}

// Runs the vertical and lateral solves for the fundamental slab modes and returns just an index;
// the lateral field is discarded.
Complex TCWaveGuideEIMSolver::ModeIntialGuess(int polCode, int isBend, int useSymmetry, int isFullVector,
                                              double wavelength, int ncol, int nrow, const double* dcol,
                                              const double* drow, const Complex* eps, double bendRadius,
                                              const double* colCentre, TWindow& window) const
{
    const TSSlabCodes codes = SlabCodesOf(polCode, isFullVector != 0);
    std::vector<Complex> frame = FramePermittivity(isBend, ncol, nrow, eps, bendRadius, colCentre);
    // This changes the caller's window, not a copy.
    if (useSymmetry == 1) window[0] = 0;
    int n = ncol;
    std::vector<double> widths(dcol, dcol + ncol);
    TWindow w = window;
    if (useSymmetry == 1) {
        TSMirrored m = Mirror(ncol, nrow, dcol, frame.data(), window);
        n = m.Ncol;
        widths = std::move(m.Dcol);
        frame = std::move(m.Eps);
        w = m.Window;
    }
    const TSRegions regions =
        YStructure1d(codes.Vertical, 0, n, nrow, wavelength, frame.data(), widths.data(), drow, w);
    double smallest = 0;
    double largest = 0;
    RealIndexRange(regions.Indices, smallest, largest);
    const std::vector<Complex> profile = LateralProfile(regions.Bounds, regions.Indices, n);
    std::vector<Complex> field(static_cast<std::size_t>(n));
    const Complex neff =
        LateralSlabIndex(codes.Lateral, 0, n, wavelength, regions.Indices, regions.Widths, profile, widths.data(),
                         field.data(), RegionOfColumn(regions.Bounds, w[0]), RegionOfColumn(regions.Bounds, w[1]));
    // Region indices of 2.52 and 2.50 give a shift of 0.002; 2.8 and 1.5 would give 0.13 and are
    // capped at 0.005.
    const double shift = std::min(0.1 * std::abs(largest - smallest), 0.005);
    return neff + shift;
}

// Computes one mode with its three field arrays. With symmetry everything is solved on the
// mirrored grid of 2*ncol columns, and just the original half is scaled and written back.
Complex TCWaveGuideEIMSolver::EIMModeSolver2D(int polCode, int isFullVector, int isBend, int useSymmetry,
                                              int lateralMode, int verticalMode, double wavelength, int ncol, int nrow,
                                              const double* dcol, const double* drow, const Complex* eps,
                                              double bendRadius, const double* colCentre, std::vector<Complex>& eWork,
                                              std::vector<Complex>& hWork, std::vector<Complex>& cWork,
                                              const TWindow& window) const
{
    const TSSlabCodes codes = SlabCodesOf(polCode, isFullVector != 0);
    std::vector<Complex> frame = FramePermittivity(isBend, ncol, nrow, eps, bendRadius, colCentre);
    Report(25);
    int n = ncol;
    std::vector<double> widths(dcol, dcol + ncol);
    TWindow w = window;
    if (useSymmetry == 1) {
        TSMirrored m = Mirror(ncol, nrow, dcol, frame.data(), window);
        n = m.Ncol;
        widths = std::move(m.Dcol);
        frame = std::move(m.Eps);
        w = m.Window;
    }
    const TSRegions regions =
        YStructure1d(codes.Vertical, verticalMode, n, nrow, wavelength, frame.data(), widths.data(), drow, w);
    Report(50);
    const int R = regions.Count();
    const std::vector<Complex> profile = LateralProfile(regions.Bounds, regions.Indices, n);
    std::vector<Complex> lateral(static_cast<std::size_t>(n));
    const Complex neff = LateralSlabIndex(codes.Lateral, lateralMode, n, wavelength, regions.Indices, regions.Widths,
                                          profile, widths.data(), lateral.data(), RegionOfColumn(regions.Bounds, w[0]),
                                          RegionOfColumn(regions.Bounds, w[1]));
    Report(75);

    // The product field and its partner and longitudinal amplitude.
    const std::size_t cells = static_cast<std::size_t>(n) * nrow;
    std::vector<Complex> f1(cells), f2(cells), f3(cells);
    // Each column takes its own lateral value times the vertical field of its region, so the
    // product can jump from one region to the next.
    for (int i = 0; i < nrow; ++i)
        for (int r = 0; r < R; ++r)
            for (int j = regions.Bounds[r]; j < regions.Bounds[r + 1]; ++j)
                f1[static_cast<std::size_t>(i) * n + j] =
                    lateral[j] * regions.Fields[static_cast<std::size_t>(i) * R + r];
    const int productCode = codes.Lateral == 4 ? 1 : 3;
    const int partnerCode = codes.Lateral;
    const int sym = -1;
    // CS2ND derives f2 from the product f1, and CS3RD takes f2 after its sign change, so these
    // three steps cannot be reordered.
    CS2ND(&productCode, &sym, &n, &n, &nrow, &wavelength, widths.data(), drow, D(frame.data()), D(&neff), D(f1.data()),
          D(f2.data()));
    for (Complex& v : f2) v = -v;  // the partner, sign restored
    CS3RD(&partnerCode, &sym, &n, &nrow, &wavelength, widths.data(), drow, D(frame.data()), D(f2.data()), D(f3.data()));
    const bool productIsE = codes.Lateral == 4;
    // In the mirrored grid the original columns start at ncol; the half before them is the image.
    const int offset = useSymmetry == 1 ? ncol : 0;
    // The product of slab modes has no set amplitude: scale the three
    // fields to unit power on the written window, 1/2 sum area Re(Ex Hy*)
    // for the X pass and -1/2 sum area Re(Ey Hx*) for the Y pass, as the
    // finite-difference modes carry.
    double power = 0;
    for (int i = 0; i < nrow; ++i)
        for (int j = 0; j < ncol; ++j) {
            const std::size_t at = static_cast<std::size_t>(i) * n + j + offset;
            const Complex e = productIsE ? f1[at] : f2[at], h = productIsE ? f2[at] : f1[at];
            power += 0.5 * dcol[j] * drow[i] * (e * std::conj(h)).real();
        }
    if (!productIsE) power = -power;
    // Power grows with the square of the field, so a power of 4 gives a scale of 0.5. One factor
    // for all three fields keeps their ratios. Zero or non-finite power leaves them unscaled, and
    // the caller has to check for that.
    if (std::isfinite(power) && std::fabs(power) > 0) {
        const double scale = 1 / std::sqrt(std::fabs(power));
        for (std::vector<Complex>* f : {&f1, &f2, &f3})
            for (Complex& v : *f) v *= scale;
    }
    // Resizes and clears the outputs, so they may arrive empty or hold an earlier result.
    eWork.assign(static_cast<std::size_t>(ncol) * nrow, Complex());
    hWork.assign(eWork.size(), Complex());
    cWork.assign(eWork.size(), Complex());
    for (int i = 0; i < nrow; ++i)
        for (int j = 0; j < ncol; ++j) {
            const std::size_t from = static_cast<std::size_t>(i) * n + j + offset;
            // The source rows are n long and the output rows ncol, so the two positions differ
            // whenever symmetry doubled the grid.
            const std::size_t to = static_cast<std::size_t>(i) * ncol + j;
            eWork[to] = productIsE ? f1[from] : f2[from];
            hWork[to] = productIsE ? f2[from] : f1[from];
            cWork[to] = -f3[from];
        }
    Report(100);
    return neff;
}
