#include "engines/circuit/CCircuitSolver.h"

#include <Eigen/SparseLU>
#include <algorithm>
#include <cmath>

namespace {

using Complex = std::complex<double>;
using SparseMatrix = Eigen::SparseMatrix<Complex, Eigen::ColMajor, int>;

// The unit-modulus sign of a value (1 for zero), as the norm estimator uses it.
Complex Sign(Complex value)
{
    const double magnitude = std::abs(value);
    return magnitude == 0 ? Complex(1, 0) : value / magnitude;
}

// Estimates the 1-norm of the inverse of a factorised n x n matrix from
// solves with it and with its adjoint (Hager's method with Higham's
// refinements, as LAPACK's xLACN2): a lower bound that is nearly always
// within a small factor of the true norm.
template <typename Solve, typename SolveAdjoint>
double EstimateInverseNorm1(int n, Solve solve, SolveAdjoint solveAdjoint)
{
    Eigen::VectorXcd x = Eigen::VectorXcd::Constant(n, Complex(1.0 / n, 0));
    Eigen::VectorXcd y = solve(x);
    double estimate = y.cwiseAbs().sum();
    if (n == 1) return estimate;
    Eigen::VectorXcd z = solveAdjoint(y.unaryExpr(&Sign));
    Eigen::Index j = 0;
    z.cwiseAbs().maxCoeff(&j);
    for (int iteration = 2; iteration <= 5; ++iteration) {
        x.setZero();
        x(j) = 1;
        y = solve(x);
        const double previous = estimate;
        estimate = y.cwiseAbs().sum();
        if (estimate <= previous) {
            estimate = previous;
            break;
        }
        z = solveAdjoint(y.unaryExpr(&Sign));
        const Eigen::Index last = j;
        z.cwiseAbs().maxCoeff(&j);
        if (std::abs(z(last)) == std::abs(z(j))) break;
    }
    // A vector of alternating signs catches matrices the iteration misjudges.
    for (int i = 0; i < n; ++i) x(i) = (i % 2 == 0 ? 1.0 : -1.0) * (1.0 + static_cast<double>(i) / (n - 1));
    const double alternate = 2 * solve(x).cwiseAbs().sum() / (3.0 * n);
    return std::max(estimate, alternate);
}

} // namespace

// Eigen's sparse LU, sized for circuit matrices: each device couples only its
// own modes, so the factors stay within a few times the matrix (the library
// grows its storage when they do not), and narrow panels suffice. With the
// library's defaults (factors twenty times the matrix, panels of 16 columns)
// clearing and first touching fresh work storage cost more than the
// factorisation of a long chain itself.
class TCircuitLU : public Eigen::SparseLU<SparseMatrix, Eigen::COLAMDOrdering<int>> {
public:
    explicit TCircuitLU(int fillFactor, int panel)
    {
        m_perfv.fillfactor = fillFactor;
        m_perfv.panel_size = panel;
    }
};

struct TCCircuitSolver::TSparse {
    SparseMatrix Matrix;  // G - S_II over the internal positions
    TCircuitLU LU{4, 4};
};

TSCircuitLayout CoupledLayout(const TSCircuitLayout& single)
{
    const int elements = single.ElementCount();
    const int modes = single.ModeCount();
    // Element of each single mode, to place its X and Y copies.
    std::vector<int> owner(static_cast<std::size_t>(modes));
    for (int e = 0; e < elements; ++e)
        for (int m = single.ElementOffset[e]; m < single.ElementOffset[e + 1]; ++m) owner[m] = e;
    const auto xMode = [&](int m) { return single.ElementOffset[owner[m]] * 2 + (m - single.ElementOffset[owner[m]]); };
    const auto yMode = [&](int m) { return xMode(m) + single.ElementSize(owner[m]); };

    TSCircuitLayout coupled;
    coupled.ElementOffset.clear();
    for (int offset : single.ElementOffset) coupled.ElementOffset.push_back(2 * offset);
    const int external = single.ExternalCount;
    const int internal = modes - external;
    for (int p = 0; p < external; ++p) coupled.Order.push_back(xMode(single.Order[p]));
    for (int p = 0; p < external; ++p) coupled.Order.push_back(yMode(single.Order[p]));
    for (int p = external; p < modes; ++p) coupled.Order.push_back(xMode(single.Order[p]));
    for (int p = external; p < modes; ++p) coupled.Order.push_back(yMode(single.Order[p]));
    coupled.ExternalCount = 2 * external;
    // Internal position p of the single order becomes p + external (X) and
    // p + external + internal (Y).
    for (const auto& [a, b] : single.Wires) {
        coupled.Wires.emplace_back(a + external, b + external);
        coupled.Wires.emplace_back(a + external + internal, b + external + internal);
    }
    return coupled;
}

TCCircuitSolver::TCCircuitSolver(const TSCircuitLayout& layout) : sparse_(std::make_unique<TSparse>())
{
    external_ = layout.ExternalCount;
    internal_ = layout.ModeCount() - external_;
    std::size_t entries = 0;
    for (int e = 0; e < layout.ElementCount(); ++e)
        entries += static_cast<std::size_t>(layout.ElementSize(e)) * static_cast<std::size_t>(layout.ElementSize(e));
    blocks_.assign(entries, Complex(0, 0));
    sEI_ = Eigen::MatrixXcd::Zero(external_, internal_);
    sIE_ = Eigen::MatrixXcd::Zero(internal_, external_);
    BuildMaps(layout);
}

TCCircuitSolver::~TCCircuitSolver() = default;

void TCCircuitSolver::BuildMaps(const TSCircuitLayout& layout)
{
    std::vector<int> position(static_cast<std::size_t>(layout.ModeCount()));
    for (int p = 0; p < layout.ModeCount(); ++p) position[layout.Order[p]] = p;

    // Sort every block entry into its part of the ordered matrix.
    std::vector<Eigen::Triplet<Complex>> pattern;
    std::vector<std::pair<int, std::pair<int, int>>> internalEntries;
    int source = 0;
    for (int e = 0; e < layout.ElementCount(); ++e) {
        const int first = layout.ElementOffset[e];
        const int size = layout.ElementSize(e);
        for (int i = 0; i < size; ++i) {
            for (int j = 0; j < size; ++j, ++source) {
                const int row = position[first + i];
                const int column = position[first + j];
                if (row < external_ && column < external_) {
                    ee_.push_back({source, row, column});
                } else if (row < external_) {
                    ei_.push_back({source, row, column - external_});
                } else if (column < external_) {
                    ie_.push_back({source, row - external_, column});
                } else {
                    internalEntries.push_back({source, {row - external_, column - external_}});
                    pattern.emplace_back(row - external_, column - external_, Complex(1, 0));
                }
            }
        }
    }
    std::vector<std::pair<int, int>> wireEntries;
    for (const auto& [a, b] : layout.Wires) {
        wireEntries.emplace_back(a - external_, b - external_);
        wireEntries.emplace_back(b - external_, a - external_);
    }
    for (const auto& [r, c] : wireEntries) pattern.emplace_back(r, c, Complex(1, 0));
    if (internal_ == 0) return;

    // Every diagonal slot is in the pattern, so that a factorisation never
    // meets a structurally empty pivot column the values could fill.
    for (int i = 0; i < internal_; ++i) pattern.emplace_back(i, i, Complex(1, 0));
    SparseMatrix& matrix = sparse_->Matrix;
    matrix.resize(internal_, internal_);
    matrix.setFromTriplets(pattern.begin(), pattern.end());
    matrix.makeCompressed();
    const Complex* values = matrix.valuePtr();
    const auto slotOf = [&](int r, int c) { return static_cast<int>(&matrix.coeffRef(r, c) - values); };
    for (const auto& [entry, at] : internalEntries) ii_.emplace_back(entry, slotOf(at.first, at.second));
    for (const auto& [r, c] : wireEntries) wireSlots_.push_back(slotOf(r, c));
    sparse_->LU.analyzePattern(matrix);
}

bool TCCircuitSolver::FactorizeAndCheck()
{
    SparseMatrix& matrix = sparse_->Matrix;
    Complex* values = matrix.valuePtr();
    std::fill(values, values + matrix.nonZeros(), Complex(0, 0));
    for (int slot : wireSlots_) values[slot] += 1.0;
    for (const auto& [entry, slot] : ii_) values[slot] -= blocks_[static_cast<std::size_t>(entry)];

    reciprocalCondition_ = 0;
    auto& lu = sparse_->LU;
    lu.factorize(matrix);
    if (lu.info() != Eigen::Success) return false;

    double norm = 0;
    for (int c = 0; c < matrix.outerSize(); ++c) {
        double column = 0;
        for (SparseMatrix::InnerIterator it(matrix, c); it; ++it) column += std::abs(it.value());
        norm = std::max(norm, column);
    }
    const double inverseNorm = EstimateInverseNorm1(
        internal_, [&](const Eigen::VectorXcd& b) -> Eigen::VectorXcd { return lu.solve(b); },
        [&](const Eigen::VectorXcd& b) -> Eigen::VectorXcd { return lu.adjoint().solve(b); });
    if (!(norm > 0) || !std::isfinite(inverseNorm) || inverseNorm <= 0) return false;
    reciprocalCondition_ = 1.0 / (norm * inverseNorm);
    return reciprocalCondition_ >= kMinReciprocalCondition;
}

bool TCCircuitSolver::Solve(RowMajorMatrix& circuit)
{
    RowMajorMatrix result = RowMajorMatrix::Zero(external_, external_);
    for (const TEntry& entry : ee_) result(entry.Row, entry.Column) = blocks_[static_cast<std::size_t>(entry.Source)];
    if (internal_ == 0) {
        reciprocalCondition_ = 1;
        circuit = std::move(result);
        return true;
    }
    if (!FactorizeAndCheck()) return false;
    for (const TEntry& entry : ei_) sEI_(entry.Row, entry.Column) = blocks_[static_cast<std::size_t>(entry.Source)];
    for (const TEntry& entry : ie_) sIE_(entry.Row, entry.Column) = blocks_[static_cast<std::size_t>(entry.Source)];
    if (external_ > 0) {
        solution_ = sparse_->LU.solve(sIE_);
        result.noalias() += sEI_ * solution_;
    }
    circuit = std::move(result);
    return true;
}
