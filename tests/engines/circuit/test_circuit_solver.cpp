// The connection of S-matrices against closed forms: the star product of
// cascaded two-ports, unitarity of lossless networks, the polarisation-coupled
// elimination against its block formulas, the inverse cases of the solve
// (through a circuit whose matrix is A^-1), and the condition estimate
// against the exact condition number.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <random>

#include "engines/circuit/CCircuitEngine.h"
#include "engines/circuit/CCircuitSolver.h"

namespace {

using Complex = std::complex<double>;
using Matrix = Eigen::MatrixXcd;
using RowMajorMatrix = TCCircuitSolver::RowMajorMatrix;

Matrix RandomMatrix(int n, std::mt19937& random, double scale = 1.0)
{
    std::normal_distribution<double> normal(0.0, scale);
    Matrix m(n, n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) m(i, j) = Complex(normal(random), normal(random));
    return m;
}

Matrix RandomUnitary(int n, std::mt19937& random)
{
    Eigen::HouseholderQR<Matrix> qr(RandomMatrix(n, random));
    return qr.householderQ();
}

// Element blocks laid out as the solver takes them: each row-major.
void SetBlocks(TCCircuitSolver& solver, const std::vector<Matrix>& blocks)
{
    Complex* out = solver.Blocks().data();
    for (const Matrix& block : blocks)
        for (int i = 0; i < block.rows(); ++i)
            for (int j = 0; j < block.cols(); ++j) *out++ = block(i, j);
}

// A chain of two-ports (ports 1 and 2 of m modes each): port 2 of device d
// wired to port 1 of device d+1; terminal 1 at the first device's port 1,
// terminal 2 at the last device's port 2.
TSCircuitLayout ChainLayout(int devices, int modes)
{
    TSCircuitWiring wiring;
    for (int d = 0; d <= devices; ++d) wiring.FirstPort.push_back(2 * d);
    wiring.TerminalPort = {0, 2 * devices - 1};
    for (int d = 0; d + 1 < devices; ++d) wiring.Pairs.emplace_back(2 * d + 1, 2 * d + 2);
    return TCCircuitEngine::ModeTable(wiring, std::vector<int>(static_cast<std::size_t>(2 * devices), modes));
}

double MaxDifference(const Matrix& a, const Matrix& b) { return (a - b).cwiseAbs().maxCoeff(); }

TEST(CircuitSolver, CascadedTwoPortsGiveTheStarProduct)
{
    std::mt19937 random(7);
    for (int modes : {1, 3}) {
        const int m = modes;
        const Matrix a = RandomMatrix(2 * m, random, 0.4);
        const Matrix b = RandomMatrix(2 * m, random, 0.4);
        TCCircuitSolver solver(ChainLayout(2, m));
        SetBlocks(solver, {a, b});
        RowMajorMatrix c;
        ASSERT_TRUE(solver.Solve(c));

        // Redheffer's star product of the two scattering matrices.
        const Matrix identity = Matrix::Identity(m, m);
        const Matrix a11 = a.topLeftCorner(m, m), a12 = a.topRightCorner(m, m);
        const Matrix a21 = a.bottomLeftCorner(m, m), a22 = a.bottomRightCorner(m, m);
        const Matrix b11 = b.topLeftCorner(m, m), b12 = b.topRightCorner(m, m);
        const Matrix b21 = b.bottomLeftCorner(m, m), b22 = b.bottomRightCorner(m, m);
        const Matrix left = (identity - b11 * a22).inverse();
        const Matrix right = (identity - a22 * b11).inverse();
        Matrix star(2 * m, 2 * m);
        star.topLeftCorner(m, m) = a11 + a12 * left * b11 * a21;
        star.topRightCorner(m, m) = a12 * left * b12;
        star.bottomLeftCorner(m, m) = b21 * right * a21;
        star.bottomRightCorner(m, m) = b22 + b21 * right * a22 * b12;
        EXPECT_LT(MaxDifference(Matrix(c), star), 1e-13) << modes << " modes";
    }
}

TEST(CircuitSolver, NetworkOfUnitaryDevicesIsUnitary)
{
    // Three lossless 4-ports (two modes on ports of the third) wired into a
    // network with loops; four terminals stay.
    std::mt19937 random(11);
    TSCircuitWiring wiring;
    wiring.FirstPort = {0, 4, 8, 12};
    const std::vector<int> modes = {1, 1, 1, 1, 1, 1, 2, 2, 1, 1, 2, 2};
    wiring.TerminalPort = {0, 4, 9, 3};
    wiring.Pairs = {{1, 5}, {2, 8}, {6, 10}, {7, 11}};
    const TSCircuitLayout layout = TCCircuitEngine::ModeTable(wiring, modes);
    ASSERT_EQ(layout.ExternalCount, 4);
    TCCircuitSolver solver(layout);
    const std::vector<Matrix> blocks = {RandomUnitary(4, random), RandomUnitary(6, random), RandomUnitary(6, random)};
    SetBlocks(solver, blocks);
    RowMajorMatrix c;
    ASSERT_TRUE(solver.Solve(c));
    const Matrix product = Matrix(c).adjoint() * Matrix(c);
    EXPECT_LT(MaxDifference(product, Matrix::Identity(4, 4)), 1e-12);
}

TEST(CircuitSolver, WiredPairOfTwoModesSetsFourConnections)
{
    TSCircuitWiring wiring;
    wiring.FirstPort = {0, 2, 4};
    wiring.TerminalPort = {0, 3};
    wiring.Pairs = {{1, 2}};
    const TSCircuitLayout layout = TCCircuitEngine::ModeTable(wiring, {1, 2, 2, 1});
    EXPECT_EQ(layout.ExternalCount, 2);
    EXPECT_EQ(layout.Order, (std::vector<int>{0, 5, 1, 2, 3, 4}));
    EXPECT_EQ(layout.Wires, (std::vector<std::pair<int, int>>{{2, 4}, {3, 5}}));
}

// The coupled run eliminates the internal X and Y modes together; this is the
// block elimination written out: Qy = (G - Syy)^-1, P = ((G - Sxx) - Sxy Qy Syx)^-1 ...
TEST(CircuitSolver, CoupledRunMatchesTheBlockElimination)
{
    std::mt19937 random(5);
    const int devices = 3;
    const TSCircuitLayout single = ChainLayout(devices, 1);
    const int t = single.ModeCount();
    const int e = single.ExternalCount;
    const int n = t - e;
    std::vector<std::array<Matrix, 4>> kinds;  // XX, YY, XY, YX per device
    for (int d = 0; d < devices; ++d)
        kinds.push_back({RandomMatrix(2, random, 0.4), RandomMatrix(2, random, 0.4), RandomMatrix(2, random, 0.2),
                         RandomMatrix(2, random, 0.2)});

    TCCircuitSolver solver(CoupledLayout(single));
    std::vector<Matrix> blocks;
    for (const auto& k : kinds) {
        Matrix block(4, 4);
        block << k[0], k[2], k[3], k[1];
        blocks.push_back(block);
    }
    SetBlocks(solver, blocks);
    RowMajorMatrix coupled;
    ASSERT_TRUE(solver.Solve(coupled));

    // The same circuit by the formulas, on the ordered full matrices.
    std::array<Matrix, 4> full;
    for (int k = 0; k < 4; ++k) {
        Matrix u = Matrix::Zero(t, t);
        for (int d = 0; d < devices; ++d) u.block(2 * d, 2 * d, 2, 2) = kinds[d][k];
        Matrix ordered(t, t);
        for (int i = 0; i < t; ++i)
            for (int j = 0; j < t; ++j) ordered(i, j) = u(single.Order[i], single.Order[j]);
        full[k] = ordered;
    }
    Matrix g = Matrix::Zero(n, n);
    for (const auto& [a, b] : single.Wires) g(a - e, b - e) = g(b - e, a - e) = 1;
    auto EE = [&](int k) { return Matrix(full[k].topLeftCorner(e, e)); };
    auto EI = [&](int k) { return Matrix(full[k].topRightCorner(e, n)); };
    auto IE = [&](int k) { return Matrix(full[k].bottomLeftCorner(n, e)); };
    auto II = [&](int k) { return Matrix(full[k].bottomRightCorner(n, n)); };
    const int xx = 0, yy = 1, xy = 2, yx = 3;
    const Matrix qy = (g - II(yy)).inverse();
    const Matrix p = ((g - II(xx)) - II(xy) * qy * II(yx)).inverse();
    const Matrix ax = IE(xx) + II(xy) * qy * IE(yx);
    const Matrix ay = IE(xy) + II(xy) * qy * IE(yy);
    const Matrix bx = EI(xx) + EI(xy) * qy * II(yx);
    const Matrix by = EI(yx) + EI(yy) * qy * II(yx);
    const Matrix cxx = EE(xx) + EI(xy) * qy * IE(yx) + bx * p * ax;
    const Matrix cxy = EE(xy) + EI(xy) * qy * IE(yy) + bx * p * ay;
    const Matrix cyx = EE(yx) + EI(yy) * qy * IE(yx) + by * p * ax;
    const Matrix cyy = EE(yy) + EI(yy) * qy * IE(yy) + by * p * ay;
    const Matrix c(coupled);
    EXPECT_LT(MaxDifference(c.topLeftCorner(e, e), cxx), 1e-13);
    EXPECT_LT(MaxDifference(c.topRightCorner(e, e), cxy), 1e-13);
    EXPECT_LT(MaxDifference(c.bottomLeftCorner(e, e), cyx), 1e-13);
    EXPECT_LT(MaxDifference(c.bottomRightCorner(e, e), cyy), 1e-13);
}

// One element over 2n modes, no wires, block [[0, I], [I, -A]]: the circuit
// matrix is A^-1, so the solve's inverse can be checked case by case.
struct InverseHarness {
    explicit InverseHarness(int n)
    {
        layout.ElementOffset = {0, 2 * n};
        for (int i = 0; i < 2 * n; ++i) layout.Order.push_back(i);
        layout.ExternalCount = n;
        solver = std::make_unique<TCCircuitSolver>(layout);
    }
    bool Invert(const Matrix& a, Matrix& inverse)
    {
        const int n = static_cast<int>(a.rows());
        Matrix block = Matrix::Zero(2 * n, 2 * n);
        block.topRightCorner(n, n).setIdentity();
        block.bottomLeftCorner(n, n).setIdentity();
        block.bottomRightCorner(n, n) = -a;
        SetBlocks(*solver, {block});
        RowMajorMatrix c;
        const bool solved = solver->Solve(c);
        inverse = c;
        return solved;
    }
    TSCircuitLayout layout;
    std::unique_ptr<TCCircuitSolver> solver;
};

TEST(CircuitSolver, InverseCases)
{
    const Complex i(0, 1);
    Matrix swap(2, 2);
    swap << 0, 1, 1, 0;  // needs a row exchange at the first pivot
    Matrix zeroRow(2, 2);
    zeroRow << 1, 2, 0, 0;
    Matrix nearlySingular(2, 2);
    nearlySingular << 1, 1, 1, 1 + 1e-14;
    Matrix illButSolvable(2, 2);
    illButSolvable << 1, 1, 1, 1 + 1e-7;
    Matrix single(1, 1);
    single << Complex(3, 4);
    Matrix singleInverse(1, 1);
    singleInverse << Complex(3, -4) / 25.0;
    struct Case {
        const char* name;
        Matrix a;
        bool solvable;
        Matrix expected;  // empty: check A X = I
    };
    const std::vector<Case> cases = {
        {"identity", Matrix::Identity(3, 3), true, Matrix::Identity(3, 3)},
        {"i times identity", i * Matrix::Identity(3, 3), true, -i * Matrix::Identity(3, 3)},
        {"1 x 1", single, true, singleInverse},
        {"row exchange", swap, true, swap},
        {"condition 4e7", illButSolvable, true, Matrix()},
        {"zero row", zeroRow, false, Matrix()},
        {"condition 4e14", nearlySingular, false, Matrix()},
    };
    for (const Case& c : cases) {
        InverseHarness harness(static_cast<int>(c.a.rows()));
        Matrix inverse;
        ASSERT_EQ(harness.Invert(c.a, inverse), c.solvable) << c.name;
        if (!c.solvable) {
            EXPECT_LT(harness.solver->ReciprocalCondition(), kMinReciprocalCondition) << c.name;
            continue;
        }
        if (c.expected.size() > 0) {
            EXPECT_LT(MaxDifference(inverse, c.expected), 1e-15) << c.name;
        } else {
            const Matrix identity = Matrix::Identity(c.a.rows(), c.a.cols());
            EXPECT_LT(MaxDifference(c.a * inverse, identity), 1e-8) << c.name;
        }
    }
}

// One solver serves every wavelength of a run and keeps the pivot order of
// the first one while it holds; a later matrix whose values need other pivots
// (a tiny or zero entry where the first had a large one) must still be solved
// to full accuracy.
TEST(CircuitSolver, LaterWavelengthsPivotAfreshWhenTheirValuesNeedIt)
{
    Matrix dominant(2, 2);
    dominant << 1, 1e-3, 1e-3, 1;
    Matrix tinyPivot(2, 2);
    tinyPivot << 1e-10, 1, 1, 1;
    Matrix zeroPivot(2, 2);
    zeroPivot << 0, 1, 1, 0;
    InverseHarness harness(2);
    for (const Matrix& a : {dominant, tinyPivot, zeroPivot, dominant, tinyPivot}) {
        Matrix inverse;
        ASSERT_TRUE(harness.Invert(a, inverse));
        EXPECT_LT(MaxDifference(a * inverse, Matrix::Identity(2, 2)), 1e-13) << a;
    }
}

TEST(CircuitSolver, ConditionEstimateIsCloseToTheTrueCondition)
{
    std::mt19937 random(3);
    for (int trial = 0; trial < 20; ++trial) {
        const int n = 2 + trial;
        Matrix a = RandomMatrix(n, random);
        // Graded rows make some of the matrices badly conditioned.
        for (int r = 0; r < n; ++r) a.row(r) *= std::pow(10.0, -(trial % 5) * r / double(n));
        InverseHarness harness(n);
        Matrix inverse;
        ASSERT_TRUE(harness.Invert(a, inverse));
        const double exact =
            1.0 / (a.cwiseAbs().colwise().sum().maxCoeff() * a.inverse().cwiseAbs().colwise().sum().maxCoeff());
        const double ratio = harness.solver->ReciprocalCondition() / exact;
        EXPECT_GE(ratio, 1 - 1e-9) << n;  // the estimate of the inverse's norm is a lower bound
        EXPECT_LE(ratio, 3.0) << n;
    }
}

}  // namespace
