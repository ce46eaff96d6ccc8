// Nested-dissection ordering and LU of the 2D cross-section operators (see GridOrdering.h).
#include "kernels/zoriv/GridOrdering.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace zoriv::fd2d {

namespace {

// Below this many cells a block is numbered as it stands.
constexpr int kLeafCells = 16;

// Cell graph of the matrix (cells coupled by any entry), compressed rows.
struct CellGraph {
    std::vector<int> start, next;
    template <typename Scalar>
    CellGraph(const Eigen::SparseMatrix<Scalar>& a, int cells)
    {
        std::vector<std::pair<int, int>> edges;
        edges.reserve(static_cast<std::size_t>(a.nonZeros()));
        for (int c = 0; c < a.outerSize(); ++c)
            for (typename Eigen::SparseMatrix<Scalar>::InnerIterator it(a, c); it; ++it) {
                const int p = static_cast<int>(it.row()) % cells, q = static_cast<int>(it.col()) % cells;
                if (p != q) { edges.emplace_back(p, q); edges.emplace_back(q, p); }
            }
        std::sort(edges.begin(), edges.end());
        edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
        start.assign(static_cast<std::size_t>(cells) + 1, 0);
        for (const auto& e : edges) ++start[static_cast<std::size_t>(e.first) + 1];
        for (int c = 0; c < cells; ++c) start[c + 1] += start[c];
        next.reserve(edges.size());
        for (const auto& e : edges) next.push_back(e.second);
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
            i0 = std::min(i0, c % ny); i1 = std::max(i1, c % ny);
            j0 = std::min(j0, c / ny); j1 = std::max(j1, c / ny);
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
            for (int e = graph.start[c]; e < graph.start[c + 1] && !couples; ++e) couples = stamp[graph.next[e]] == nearStamp;
            (couples ? separator : farKept).push_back(c);
        }
        cells.clear();
        cells.shrink_to_fit();
        dissect(std::move(near));
        dissect(std::move(farKept));
        order.insert(order.end(), separator.begin(), separator.end());
    }
};

} // namespace

template <typename Scalar>
std::vector<int> nestedDissectionOrder(const Eigen::SparseMatrix<Scalar>& a, int ny, int nx)
{
    const int cells = ny * nx;
    if (cells <= 0 || a.rows() != a.cols() || a.rows() % cells != 0) {
        std::vector<int> natural(static_cast<std::size_t>(a.rows())); // not a grid operator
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

template <typename Scalar>
GridSparseLU<Scalar>::GridSparseLU(const Matrix& a, int ny, int nx)
{
    if (a.rows() != a.cols() || a.rows() == 0) return;
    const std::vector<int> order = nestedDissectionOrder(a, ny, nx);
    perm_.resize(static_cast<Eigen::Index>(order.size()));
    for (std::size_t p = 0; p < order.size(); ++p) perm_.indices()[order[p]] = static_cast<int>(p);
    const Matrix permuted = (perm_ * a * perm_.inverse()).eval();
    // Prefer the diagonal as pivot unless it is much smaller than the column's largest
    // entry, so the fill stays what the ordering planned.
    lu_.setPivotThreshold(0.01);
    lu_.compute(permuted);
    ok_ = lu_.info() == Eigen::Success;
}

template <typename Scalar>
typename GridSparseLU<Scalar>::Block GridSparseLU<Scalar>::solve(const Block& b) const
{
    const Block pb = perm_ * b;
    const Block px = lu_.solve(pb);
    return perm_.inverse() * px;
}

template std::vector<int> nestedDissectionOrder(const Eigen::SparseMatrix<double>&, int, int);
template std::vector<int> nestedDissectionOrder(const Eigen::SparseMatrix<std::complex<double>>&, int, int);
template class GridSparseLU<double>;
template class GridSparseLU<std::complex<double>>;

} // namespace zoriv::fd2d
