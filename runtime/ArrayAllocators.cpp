/*
 * Builds and releases nested arrays through two shared templates, Allocate and Release, which the
 * public functions call with a fixed element type and depth. Allocate records the call site,
 * checks the dimensions and lets BuildLevel create the levels from the outside in. Release goes
 * through ReleaseLevel, which frees from the inside out; BuildLevel uses the same routine to undo
 * a build that fails midway. Storage comes from and returns to the log that VYRLog() gives.
 */
#include "runtime/ArrayAllocators.h"

#include <algorithm>
#include <array>

#include "platform/MessageBox.h"
#include "runtime/VYRLog.h"

namespace {

// The pointer type of a k-dimensional array of E: E*, E**, ...
template <typename E, int N>
struct Nested {
    using type = typename Nested<E, N - 1>::type*;
};
// Ends the recursion at the element itself: Nested<double, 2> goes through Nested<double, 1> to
// this case and comes out as double**.
template <typename E>
struct Nested<E, 0> {
    using type = E;
};
template <typename E, int N>
using NestedT = typename Nested<E, N>::type;

// Rejects negative dimensions and dimensions whose element or byte count does
// not fit in size_t, before anything is allocated.
template <typename E, int N>
std::array<std::size_t, N> CheckedDimensions(const char* routine, const std::array<int, N>& dims)
{
    std::array<std::size_t, N> sizes{};
    std::size_t elements = 1;
    bool valid = true;
    for (int k = 0; k < N; ++k) {
        if (dims[k] < 0)
            valid = false;
        else
            sizes[k] = static_cast<std::size_t>(dims[k]);
        // elements is the running product, so 2 x 3 x 4 goes 1, 2, 6, 24. A zero dimension is
        // accepted and makes the product 0. Once valid is false the multiplication is skipped.
        if (valid && __builtin_mul_overflow(elements, sizes[k], &elements)) valid = false;
    }
    std::size_t bytes = 0;
    if (valid && __builtin_mul_overflow(elements, sizeof(E), &bytes)) valid = false;
    if (!valid) {
        std::string text = std::string(routine) + ": invalid array dimensions";
        for (int k = 0; k < N; ++k) text += (k == 0 ? " " : " x ") + std::to_string(dims[k]);
        throw EArrayDimensionError(text);
    }
    return sizes;
}

// Releases a level and everything below it; rows not made yet (null) are
// skipped, so a half-built array can be released too.
template <typename E, int N>
void ReleaseLevel(TCVYRLog& log, NestedT<E, N> level, const std::size_t* sizes)
{
    if constexpr (N > 1) {
        // Rows go first because their addresses are stored in level itself, which is freed last.
        for (std::size_t i = 0; i < sizes[0]; ++i)
            if (level[i] != nullptr) ReleaseLevel<E, N - 1>(log, level[i], sizes + 1);
    }
    log.DeleteArray(level);
}

// Builds a level and everything below it, in index order; on failure releases
// what this level already holds and passes the failure on.
template <typename E, int N>
NestedT<E, N> BuildLevel(TCVYRLog& log, const std::size_t* sizes, const E& value)
{
    using Element = NestedT<E, N - 1>;
    Element* level = log.NewArray<Element>(sizes[0]);  // zeros: null rows, zero elements
    if constexpr (N == 1) {
        std::fill(level, level + sizes[0], value);
    } else {
        try {
            for (std::size_t i = 0; i < sizes[0]; ++i) level[i] = BuildLevel<E, N - 1>(log, sizes + 1, value);
        } catch (...) {
            // If building row 2 throws, level[2] is still null, so rows 0 and 1 are released here;
            // the failed row has already released its own parts in its own call.
            ReleaseLevel<E, N>(log, level, sizes);
            throw;
        }
    }
    return level;
}

// Resets the allocator position when an allocator or release routine ends.
class AllocatorSite {
public:
    AllocatorSite(TCVYRLog& log, const std::source_location& site) : log_(log) { log_.SetPosition(site, 1); }
    // Runs on every way out, exceptions included, so with MemLog() on a rejected dimension does
    // not leave the caller's position behind.
    ~AllocatorSite()
    {
        if (log_.MemLog()) TCVYRLog::ResetAllocatorPosition();
    }
    AllocatorSite(const AllocatorSite&) = delete;
    AllocatorSite& operator=(const AllocatorSite&) = delete;

private:
    TCVYRLog& log_;
};

template <typename E, int N>
NestedT<E, N> Allocate(const char* routine, const std::array<int, N>& dims, const E& value,
                       const std::source_location& site)
{
    TCVYRLog& log = VYRLog();
    // Set before the first NewArray, so that each level is recorded under the caller's site; it
    // has to live until BuildLevel returns.
    AllocatorSite position(log, site);
    const std::array<std::size_t, N> sizes = CheckedDimensions<E, N>(routine, dims);
    return BuildLevel<E, N>(log, sizes.data(), value);
}

// Release with the allocation's dimensions; the innermost one is not used.
// A negative dimension (outside the contract) releases no rows below it.
template <typename E, int N>
void Release(const std::array<int, N>& dims, NestedT<E, N>& array, const std::source_location& site)
{
    TCVYRLog& log = VYRLog();
    AllocatorSite position(log, site);
    // Together with the clearing below, this lets a caller release the same variable twice.
    if (array == nullptr) return;
    std::array<std::size_t, N> sizes{};
    // Without the clamp a dimension of -1 would become a huge size_t and ReleaseLevel would run
    // past the end of the row pointers.
    for (int k = 0; k < N; ++k) sizes[k] = static_cast<std::size_t>(std::max(dims[k], 0));
    ReleaseLevel<E, N>(log, array, sizes.data());
    array = nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
double**** NewDouble4D(int dim1, int dim2, int dim3, int dim4, double value, const std::source_location& site)
{
    // For 2 x 3 x 4 x 5 this makes 1 + 2 + 6 + 24 = 33 separate arrays, and the last 24 hold 5
    // doubles each.
    return Allocate<double, 4>("NewDouble4D", {dim1, dim2, dim3, dim4}, value, site);
}

double*** NewDouble3D(int dim1, int dim2, int dim3, double value, const std::source_location& site)
{
    return Allocate<double, 3>("NewDouble3D", {dim1, dim2, dim3}, value, site);
}

double** NewDouble2D(int dim1, int dim2, double value, const std::source_location& site)
{
    return Allocate<double, 2>("NewDouble2D", {dim1, dim2}, value, site);
}

double* NewDouble1D(int n, double value, const std::source_location& site)
{
    try {
        return Allocate<double, 1>("NewDouble1D", {n}, value, site);
    } catch (const std::bad_alloc&) {
        // EArrayDimensionError derives from std::bad_alloc, so n = -1 shows this box as well. The
        // bare throw passes on the original exception with its own type and text.
        plat::ShowMessage(kOutOfMemoryMeshText);
        throw;
    }
}

int** NewInt2D(int dim1, int dim2, int value, const std::source_location& site)
{
    return Allocate<int, 2>("NewInt2D", {dim1, dim2}, value, site);
}

int* NewInt1D(int n, int value, const std::source_location& site)
{
    return Allocate<int, 1>("NewInt1D", {n}, value, site);
}

TComplex*** NewComplex3D(int dim1, int dim2, int dim3, TComplex value, const std::source_location& site)
{
    return Allocate<TComplex, 3>("NewComplex3D", {dim1, dim2, dim3}, value, site);
}

TComplex** NewComplex2D(int dim1, int dim2, TComplex value, const std::source_location& site)
{
    return Allocate<TComplex, 2>("NewComplex2D", {dim1, dim2}, value, site);
}

TComplex* NewComplex1D(int n, TComplex value, const std::source_location& site)
{
    return Allocate<TComplex, 1>("NewComplex1D", {n}, value, site);
}

// ---------------------------------------------------------------------------
void DeleteDouble4D(int dim1, int dim2, int dim3, int dim4, double****& array, const std::source_location& site)
{
    // The first three dimensions must be those of the allocation: smaller ones leave rows
    // unreleased, larger ones read past the end of a pointer array.
    Release<double, 4>({dim1, dim2, dim3, dim4}, array, site);
}

void DeleteDouble3D(int dim1, int dim2, int dim3, double***& array, const std::source_location& site)
{
    Release<double, 3>({dim1, dim2, dim3}, array, site);
}

void DeleteDouble2D(int dim1, int dim2, double**& array, const std::source_location& site)
{
    Release<double, 2>({dim1, dim2}, array, site);
}

// n has no effect on the release, since a single level has no rows to walk.
void DeleteDouble1D(int n, double*& array, const std::source_location& site) { Release<double, 1>({n}, array, site); }

void DeleteInt2D(int dim1, int dim2, int**& array, const std::source_location& site)
{
    Release<int, 2>({dim1, dim2}, array, site);
}

void DeleteInt1D(int n, int*& array, const std::source_location& site) { Release<int, 1>({n}, array, site); }

void DeleteComplex3D(int dim1, int dim2, int dim3, TComplex***& array, const std::source_location& site)
{
    Release<TComplex, 3>({dim1, dim2, dim3}, array, site);
}

void DeleteComplex2D(int dim1, int dim2, TComplex**& array, const std::source_location& site)
{
    Release<TComplex, 2>({dim1, dim2}, array, site);
}

void DeleteComplex1D(int n, TComplex*& array, const std::source_location& site)
{
    Release<TComplex, 1>({n}, array, site);
}
