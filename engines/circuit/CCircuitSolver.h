#pragma once
// The connection of scattering matrices: the devices' S-matrices stand
// block-diagonally in one matrix over all modes of the circuit, ordered
// external modes (those of the ports wired to terminals) first; the internal
// modes are eliminated through the connection matrix G, which pairs the modes
// of wired ports:
//
//     C = S_EE + S_EI (G - S_II)^-1 S_IE.
//
// G - S_II holds only the devices' own blocks and the wires, so it is
// factorised as a sparse matrix (the pattern is analysed once per circuit,
// the values once per wavelength) and C is found by solving for S_IE rather
// than by an explicit inverse. Everything is in double precision; a matrix
// whose estimated reciprocal condition number (1-norm) falls below
// kMinReciprocalCondition is reported as singular.

#include <complex>
#include <memory>
#include <utility>
#include <vector>

#include <Eigen/Dense>

// The structure of a circuit's modes, built once per pass.
struct TSCircuitLayout {
    // Global modes 0 .. modeCount-1; element e owns the consecutive modes
    // elementOffset[e] .. elementOffset[e+1]-1 (its S-matrix block).
    std::vector<int> ElementOffset{0};
    // The mode order: position -> global mode, the ExternalCount external
    // modes first.
    std::vector<int> Order;
    int ExternalCount = 0;
    // Wired internal modes as pairs of positions in the order (each
    // >= ExternalCount); G holds 1 at (a, b) and (b, a).
    std::vector<std::pair<int, int>> Wires;

    int ModeCount() const { return ElementOffset.back(); }
    int ElementCount() const { return static_cast<int>(ElementOffset.size()) - 1; }
    int ElementSize(int e) const { return ElementOffset[e + 1] - ElementOffset[e]; }
};

// The polarisation-coupled form of a layout: element e carries its X modes
// and then its Y modes, the external X modes come first, then the external
// Y modes, and the wires join X to X and Y to Y. Its element blocks are
// [[Sxx, Sxy], [Syx, Syy]], and its circuit matrix [[Cxx, Cxy], [Cyx, Cyy]].
TSCircuitLayout CoupledLayout(const TSCircuitLayout& single);

// Below this estimated reciprocal condition number G - S_II counts as
// singular: the circuit's result would have fewer than about four correct
// digits.
inline constexpr double kMinReciprocalCondition = 1e-12;

class TCCircuitSolver {
public:
    using Complex = std::complex<double>;
    using RowMajorMatrix = Eigen::Matrix<Complex, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

    explicit TCCircuitSolver(const TSCircuitLayout& layout);
    ~TCCircuitSolver();
    TCCircuitSolver(const TCCircuitSolver&) = delete;
    TCCircuitSolver& operator=(const TCCircuitSolver&) = delete;

    // The element blocks of one wavelength, element after element, each
    // row-major over its own modes (size of element e squared).
    std::vector<Complex>& Blocks() { return blocks_; }

    // Computes the circuit matrix (ExternalCount square, row-major) from the
    // blocks. False when G - S_II is singular or nearly so; the matrix is
    // then left as it was.
    bool Solve(RowMajorMatrix& circuit);

    // The estimated reciprocal condition number of G - S_II at the last
    // Solve (1 when there are no internal modes, 0 after a failed
    // factorisation).
    double ReciprocalCondition() const { return reciprocalCondition_; }

private:
    struct TSparse;
    void BuildMaps(const TSCircuitLayout& layout);
    bool FactorizeAndCheck();

    int external_ = 0;
    int internal_ = 0;
    std::vector<Complex> blocks_;
    // Per block entry, by category: (entry index, row, column).
    struct TEntry {
        int Source;
        int Row;
        int Column;
    };
    std::vector<TEntry> ee_;
    std::vector<TEntry> ei_;
    std::vector<TEntry> ie_;
    std::vector<std::pair<int, int>> ii_;  // (entry index, value slot of G - S_II)
    std::vector<int> wireSlots_;           // value slots of G's ones
    Eigen::MatrixXcd sIE_;
    Eigen::MatrixXcd solution_;
    std::unique_ptr<TSparse> sparse_;
    double reciprocalCondition_ = 1;
};
