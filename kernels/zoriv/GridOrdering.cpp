// Nested-dissection ordering and LU of the 2D cross-section operators (see GridOrdering.h).
#include "kernels/zoriv/GridOrdering.h"

#include "platform/HugePages.h"

#include <suitesparse/SuiteSparse_config.h>
#include <suitesparse/umfpack.h>

#include <sys/mman.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <utility>

namespace zoriv::fd2d {

namespace {

// Below this many cells a block is numbered as it stands.
constexpr int kLeafCells = 16;

// Cell graph of the matrix (cells coupled by any entry), compressed rows. Each cell's
// list is gathered with repeats, then thinned with a mark per neighbour: linear in the
// entries, where sorting the pairs took most of the ordering's time.
struct CellGraph {
    std::vector<int> start, next;
    template <typename Scalar>
    CellGraph(const Eigen::SparseMatrix<Scalar>& a, int cells)
    {
        const auto forEachCoupling = [&](auto&& visit) {
            for (int c = 0; c < a.outerSize(); ++c)
                for (typename Eigen::SparseMatrix<Scalar>::InnerIterator it(a, c); it; ++it) {
                    const int p = static_cast<int>(it.row()) % cells, q = static_cast<int>(it.col()) % cells;
                    if (p != q) {
                        visit(p, q);
                        visit(q, p);
                    }
                }
        };
        std::vector<int> rawStart(static_cast<std::size_t>(cells) + 1, 0);
        forEachCoupling([&](int p, int) { ++rawStart[static_cast<std::size_t>(p) + 1]; });
        for (int c = 0; c < cells; ++c) rawStart[c + 1] += rawStart[c];
        std::vector<int> raw(static_cast<std::size_t>(rawStart[cells]));
        std::vector<int> fill(rawStart.begin(), rawStart.end() - 1);
        forEachCoupling([&](int p, int q) { raw[static_cast<std::size_t>(fill[p]++)] = q; });
        std::vector<int> mark(static_cast<std::size_t>(cells), -1);
        start.assign(static_cast<std::size_t>(cells) + 1, 0);
        next.reserve(raw.size() / 2);
        for (int c = 0; c < cells; ++c) {
            for (int e = rawStart[c]; e < rawStart[c + 1]; ++e) {
                const int q = raw[static_cast<std::size_t>(e)];
                if (mark[q] != c) {
                    mark[q] = c;
                    next.push_back(q);
                }
            }
            start[c + 1] = static_cast<int>(next.size());
        }
    }
};

// Recursive bisection of a set of cells across the longer side of its bounding box.
// The separator is the middle line of cells plus every cell beyond it that still
// couples to the near half (a wider stencil near permittivity steps).
struct Dissection {
    int ny;
    const CellGraph& graph;
    std::vector<int> stamp;
    int stamps = 0;
    std::vector<int> order;

    void dissect(std::vector<int> cells)
    {
        if (static_cast<int>(cells.size()) <= kLeafCells) {
            order.insert(order.end(), cells.begin(), cells.end());
            return;
        }
        int i0 = ny, i1 = -1, j0 = 1 << 30, j1 = -1;
        for (int c : cells) {
            i0 = std::min(i0, c % ny);
            i1 = std::max(i1, c % ny);
            j0 = std::min(j0, c / ny);
            j1 = std::max(j1, c / ny);
        }
        const bool acrossColumns = i1 - i0 >= j1 - j0;
        const int mid = acrossColumns ? (i0 + i1 + 1) / 2 : (j0 + j1 + 1) / 2;
        auto coordinate = [&](int c) { return acrossColumns ? c % ny : c / ny; };
        std::vector<int> near, far, separator;
        for (int c : cells) {
            const int t = coordinate(c);
            (t < mid ? near : (t == mid ? separator : far)).push_back(c);
        }
        if (near.empty() || far.empty()) {
            order.insert(order.end(), cells.begin(), cells.end());
            return;
        }
        const int nearStamp = ++stamps;
        for (int c : near) stamp[c] = nearStamp;
        std::vector<int> farKept;
        for (int c : far) {
            bool couples = false;
            for (int e = graph.start[c]; e < graph.start[c + 1] && !couples; ++e)
                couples = stamp[graph.next[e]] == nearStamp;
            (couples ? separator : farKept).push_back(c);
        }
        cells.clear();
        cells.shrink_to_fit();
        dissect(std::move(near));
        dissect(std::move(farKept));
        order.insert(order.end(), separator.begin(), separator.end());
    }
};

}  // namespace

template <typename Scalar>
std::vector<int> nestedDissectionOrder(const Eigen::SparseMatrix<Scalar>& a, int ny, int nx)
{
    const int cells = ny * nx;
    if (cells <= 0 || a.rows() != a.cols() || a.rows() % cells != 0) {
        std::vector<int> natural(static_cast<std::size_t>(a.rows()));  // not a grid operator
        for (std::size_t k = 0; k < natural.size(); ++k) natural[k] = static_cast<int>(k);
        return natural;
    }
    const int components = static_cast<int>(a.rows() / cells);
    const CellGraph graph(a, cells);
    Dissection d{ny, graph, std::vector<int>(static_cast<std::size_t>(cells), 0), 0, {}};
    d.order.reserve(static_cast<std::size_t>(cells));
    std::vector<int> all(static_cast<std::size_t>(cells));
    for (int c = 0; c < cells; ++c) all[c] = c;
    d.dissect(std::move(all));
    // The components of one cell stay together.
    std::vector<int> order;
    order.reserve(static_cast<std::size_t>(a.rows()));
    for (int c : d.order)
        for (int k = 0; k < components; ++k) order.push_back(k * cells + c);
    return order;
}

namespace {

// UMFPACK keeps the factors and the fronts in a few large blocks, each filled once page
// by page: every first touch of a 4 KB page is a fault, and on a virtual machine those
// faults took a third of a 400 x 400 factorisation. Its blocks of 4 MB and more are
// therefore advised into 2 MB pages (before the first touch: glibc maps blocks that
// large fresh); 400 x 400: 8.1 s to 5.0-5.7 s, the same factors. The allocators stay
// malloc's, so a block from either is freed alike.
constexpr std::size_t kAdvisedBlock = std::size_t(4) << 20;

void adviseHugePages(void* block, std::size_t size)
{
    if (size >= kAdvisedBlock) plat::AdviseHugePages(block, size);
}

void* allocateAdvised(std::size_t size)
{
    void* block = std::malloc(size);
    adviseHugePages(block, size);
    return block;
}

void* reallocateAdvised(void* block, std::size_t size)
{
    void* moved = std::realloc(block, size);
    adviseHugePages(moved, size);
    return moved;
}

// Set once as the library loads, before any thread can be inside UMFPACK.
[[maybe_unused]] const bool umfpackAllocatorsSet = [] {
    SuiteSparse_config.malloc_func = allocateAdvised;
    SuiteSparse_config.realloc_func = reallocateAdvised;
    return true;
}();

// UMFPACK's real (di) and complex (zi, values interleaved) entry points, by scalar type.
template <typename Scalar>
struct Umfpack;

template <>
struct Umfpack<double> {
    static const double* values(const double* v) { return v; }
    static double* values(double* v) { return v; }
    static void defaults(double* control) { umfpack_di_defaults(control); }
    static int analyse(int n, const int* ap, const int* ai, const double* ax, const int* order, void** symbolic,
                       const double* control, double* info)
    {
        return umfpack_di_qsymbolic(n, n, ap, ai, ax, order, symbolic, control, info);
    }
    static int factorise(const int* ap, const int* ai, const double* ax, void* symbolic, void** numeric,
                         const double* control, double* info)
    {
        return umfpack_di_numeric(ap, ai, ax, symbolic, numeric, control, info);
    }
    static void freeSymbolic(void** symbolic) { umfpack_di_free_symbolic(symbolic); }
    static void freeNumeric(void** numeric) { umfpack_di_free_numeric(numeric); }
    static int solve(void* numeric, double* x, const double* b, const double* control, double* info)
    {
        return umfpack_di_solve(UMFPACK_A, nullptr, nullptr, nullptr, x, b, numeric, control, info);
    }
};

template <>
struct Umfpack<std::complex<double>> {
    static const double* values(const std::complex<double>* v) { return reinterpret_cast<const double*>(v); }
    static double* values(std::complex<double>* v) { return reinterpret_cast<double*>(v); }
    static void defaults(double* control) { umfpack_zi_defaults(control); }
    static int analyse(int n, const int* ap, const int* ai, const double* ax, const int* order, void** symbolic,
                       const double* control, double* info)
    {
        return umfpack_zi_qsymbolic(n, n, ap, ai, ax, nullptr, order, symbolic, control, info);
    }
    static int factorise(const int* ap, const int* ai, const double* ax, void* symbolic, void** numeric,
                         const double* control, double* info)
    {
        return umfpack_zi_numeric(ap, ai, ax, nullptr, symbolic, numeric, control, info);
    }
    static void freeSymbolic(void** symbolic) { umfpack_zi_free_symbolic(symbolic); }
    static void freeNumeric(void** numeric) { umfpack_zi_free_numeric(numeric); }
    static int solve(void* numeric, double* x, const double* b, const double* control, double* info)
    {
        return umfpack_zi_solve(UMFPACK_A, nullptr, nullptr, nullptr, nullptr, x, nullptr, b, nullptr, numeric, control,
                                info);
    }
};

// The symmetric strategy (the operators' patterns are symmetric and their diagonals
// large, so the given order is followed), and no iterative refinement: a solve is one
// pass through the factors, and the matrix need not be kept for it.
template <typename Scalar>
std::vector<double> umfpackControl()
{
    std::vector<double> control(UMFPACK_CONTROL);
    Umfpack<Scalar>::defaults(control.data());
    control[UMFPACK_STRATEGY] = UMFPACK_STRATEGY_SYMMETRIC;
    control[UMFPACK_IRSTEP] = 0;
    return control;
}

// The work buffer OpenBLAS maps for its products (under UMFPACK's dense
// fronts) the first time it needs one, with room for its alignment.
constexpr double kBlasBufferBytes = (128.0 + 32.0) * (1 << 20);

// OpenBLAS maps its work buffer with mmap and, when the address space the
// process may use (RLIMIT_AS) cannot hold it, tries again without end: the
// run would hang. So under such a limit the factors are computed only when
// the space left holds UMFPACK's estimate of its peak use and that buffer;
// otherwise the solve fails as an allocation does (std::bad_alloc). The
// space is probed with a mapping that reserves nothing and is given back at
// once; without a limit nothing is probed.
void requireAddressSpace(double bytes)
{
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
    if (!(bytes < static_cast<double>(limit.rlim_cur))) throw std::bad_alloc();
    const std::size_t size = static_cast<std::size_t>(bytes);
    void* probe = ::mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (probe == MAP_FAILED) throw std::bad_alloc();
    ::munmap(probe, size);
}

bool fitsGrid(Eigen::Index rows, int ny, int nx)
{
    const Eigen::Index cells = static_cast<Eigen::Index>(ny) * nx;
    return cells > 0 && rows % cells == 0;
}

}  // namespace

template <typename Scalar>
void GridSparseLU<Scalar>::FreeFactors::operator()(void* numeric) const
{
    Umfpack<Scalar>::freeNumeric(&numeric);
}

template <typename Scalar>
GridSparseLU<Scalar>::GridSparseLU(const Matrix& a, int ny, int nx)
{
    if (a.rows() != a.cols() || a.rows() == 0) return;
    Matrix compressed;
    const Matrix* m = &a;
    if (!a.isCompressed()) {
        compressed = a;
        compressed.makeCompressed();
        m = &compressed;
    }
    const int n = static_cast<int>(m->rows());
    const std::vector<int> order = fitsGrid(n, ny, nx) ? nestedDissectionOrder(*m, ny, nx) : std::vector<int>{};
    const std::vector<double> control = umfpackControl<Scalar>();
    std::vector<double> info(UMFPACK_INFO);
    const int* ap = m->outerIndexPtr();
    const int* ai = m->innerIndexPtr();
    const double* ax = Umfpack<Scalar>::values(m->valuePtr());
    void* symbolic = nullptr;
    const int analysed = Umfpack<Scalar>::analyse(n, ap, ai, ax, order.empty() ? nullptr : order.data(), &symbolic,
                                                  control.data(), info.data());
    if (analysed == UMFPACK_ERROR_out_of_memory) throw std::bad_alloc();
    if (analysed != UMFPACK_OK) {
        status_ = Status::Failed;
        umfpackStatus_ = analysed;
        return;
    }
    estimatedBytes_ = info[UMFPACK_PEAK_MEMORY_ESTIMATE] * info[UMFPACK_SIZE_OF_UNIT];
    try {
        requireAddressSpace(estimatedBytes_ + kBlasBufferBytes);
    } catch (...) {
        Umfpack<Scalar>::freeSymbolic(&symbolic);
        throw;
    }
    void* numeric = nullptr;
    const int factorised = Umfpack<Scalar>::factorise(ap, ai, ax, symbolic, &numeric, control.data(), info.data());
    Umfpack<Scalar>::freeSymbolic(&symbolic);
    factors_.reset(numeric);
    if (factorised == UMFPACK_OK) {
        status_ = Status::Factorised;
        size_ = n;
        return;
    }
    // A singular matrix still leaves factors (with a zero pivot): they are not used.
    factors_.reset();
    status_ = factorised == UMFPACK_WARNING_singular_matrix ? Status::Singular
              : factorised == UMFPACK_ERROR_out_of_memory   ? Status::OutOfMemory
                                                            : Status::Failed;
    umfpackStatus_ = factorised;
}

template <typename Scalar>
typename GridSparseLU<Scalar>::Block GridSparseLU<Scalar>::solve(const Block& b) const
{
    Block x = Block::Zero(b.rows(), b.cols());
    if (!factors_ || b.rows() != size_) return x;
    const std::vector<double> control = umfpackControl<Scalar>();
    std::vector<double> info(UMFPACK_INFO);
    for (Eigen::Index k = 0; k < b.cols(); ++k)
        Umfpack<Scalar>::solve(factors_.get(), Umfpack<Scalar>::values(x.col(k).data()),
                               Umfpack<Scalar>::values(b.col(k).data()), control.data(), info.data());
    return x;
}

template std::vector<int> nestedDissectionOrder(const Eigen::SparseMatrix<double>&, int, int);
template std::vector<int> nestedDissectionOrder(const Eigen::SparseMatrix<std::complex<double>>&, int, int);
template class GridSparseLU<double>;
template class GridSparseLU<std::complex<double>>;

}  // namespace zoriv::fd2d
