#include "engines/circuit/CCircuitSolver.h"

#include <Eigen/SparseCore>
#include <algorithm>
#include <cmath>

#include <klu.h>

namespace {

using Complex = std::complex<double>;
using SparseMatrix = Eigen::SparseMatrix<Complex, Eigen::ColMajor, int>;

// KLU's complex routines take the values as interleaved real and imaginary
// parts, which is the layout of std::complex<double>.
double* Interleaved(Complex* values) { return reinterpret_cast<double*>(values); }

}  // namespace

// KLU, the sparse LU made for circuit matrices: G - S_II couples only each
// device's own modes and the wired pairs, so its factors stay close to the
// matrix and a factorisation with partial pivoting costs about what a few
// passes over the non-zeros cost. The ordering is analysed once per circuit.
struct TCCircuitSolver::TSparse {
    SparseMatrix Matrix;  // G - S_II over the internal positions
    klu_common Common{};
    klu_symbolic* Symbolic = nullptr;
    klu_numeric* Numeric = nullptr;

    TSparse() { klu_defaults(&Common); }
    ~TSparse()
    {
        ReleaseFactors();
        if (Symbolic) klu_free_symbolic(&Symbolic, &Common);
    }
    TSparse(const TSparse&) = delete;
    TSparse& operator=(const TSparse&) = delete;

    void ReleaseFactors()
    {
        if (Numeric) klu_z_free_numeric(&Numeric, &Common);
    }
    bool Analyse()
    {
        Symbolic =
            klu_analyze(static_cast<int>(Matrix.rows()), Matrix.outerIndexPtr(), Matrix.innerIndexPtr(), &Common);
        return Symbolic != nullptr;
    }
    // False when the matrix is singular (a zero pivot) or KLU ran out of memory.
    // The first wavelength factorises with partial pivoting; later ones keep
    // its pivot order (a refactorisation costs a third of a factorisation),
    // unless the values have moved so far that those pivots no longer hold:
    // a zero pivot, or a reciprocal pivot growth a hundred times worse than
    // the pivoting factorisation had. Then the wavelength pivots afresh.
    bool Factorize()
    {
        if (!Symbolic) return false;
        if (Numeric && Refactorize()) return true;
        ReleaseFactors();
        Numeric = klu_z_factor(Matrix.outerIndexPtr(), Matrix.innerIndexPtr(), Interleaved(Matrix.valuePtr()), Symbolic,
                               &Common);
        if (Numeric == nullptr || Common.status != KLU_OK) return false;
        pivotedGrowth_ = PivotGrowth();
        return true;
    }
    // The 1-norm condition estimate (Hager's method with Higham's
    // refinements); 0 when it cannot be computed.
    double ConditionEstimate()
    {
        if (!klu_z_condest(Matrix.outerIndexPtr(), Interleaved(Matrix.valuePtr()), Symbolic, Numeric, &Common))
            return 0;
        return Common.condest;
    }
    // Solves in place for the columns of a column-major matrix.
    bool Solve(Eigen::MatrixXcd& columns)
    {
        if (columns.cols() == 0) return true;
        return klu_z_solve(Symbolic, Numeric, static_cast<int>(columns.rows()), static_cast<int>(columns.cols()),
                           Interleaved(columns.data()), &Common) != 0;
    }

private:
    bool Refactorize()
    {
        if (!klu_z_refactor(Matrix.outerIndexPtr(), Matrix.innerIndexPtr(), Interleaved(Matrix.valuePtr()), Symbolic,
                            Numeric, &Common) ||
            Common.status != KLU_OK)
            return false;
        const double growth = PivotGrowth();
        return growth > 0 && growth >= kGrowthLoss * pivotedGrowth_;
    }
    // The reciprocal pivot growth of the factors (small when elements grew
    // during elimination, i.e. the pivots were poor); 0 when unavailable.
    double PivotGrowth()
    {
        if (!klu_z_rgrowth(Matrix.outerIndexPtr(), Matrix.innerIndexPtr(), Interleaved(Matrix.valuePtr()), Symbolic,
                           Numeric, &Common))
            return 0;
        return Common.rgrowth;
    }

    static constexpr double kGrowthLoss = 1e-2;
    double pivotedGrowth_ = 0;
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
    sparse_->Analyse();
}

bool TCCircuitSolver::FactorizeAndCheck()
{
    SparseMatrix& matrix = sparse_->Matrix;
    Complex* values = matrix.valuePtr();
    std::fill(values, values + matrix.nonZeros(), Complex(0, 0));
    for (int slot : wireSlots_) values[slot] += 1.0;
    for (const auto& [entry, slot] : ii_) values[slot] -= blocks_[static_cast<std::size_t>(entry)];

    reciprocalCondition_ = 0;
    if (!sparse_->Factorize()) return false;
    const double condition = sparse_->ConditionEstimate();
    if (!std::isfinite(condition) || condition <= 0) return false;
    reciprocalCondition_ = 1.0 / condition;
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
    for (const TEntry& entry : ie_) sIE_(entry.Row, entry.Column) = blocks_[static_cast<std::size_t>(entry.Source)];
    if (external_ > 0) {
        solution_ = sIE_;
        if (!sparse_->Solve(solution_)) return false;
        // S_EI holds only the terminal devices' own couplings: a few entries,
        // each adding a scaled row of the solution.
        for (const TEntry& entry : ei_)
            result.row(entry.Row) += blocks_[static_cast<std::size_t>(entry.Source)] * solution_.row(entry.Column);
    }
    circuit = std::move(result);
    return true;
}
