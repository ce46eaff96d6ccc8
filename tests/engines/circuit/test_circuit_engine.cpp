// The circuit engine through `venq run` on projects whose devices carry
// hand-written S-parameter files: a Mach-Zehnder interferometer (cos^2 of
// half the phase difference), an all-pass ring (its analytic transmission
// and resonance depth), two cascaded two-ports on different wavelength grids
// (the star product), the coupled X/Y run, and the faults that end a run
// with a message and no circuit file.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>

#include "tests/engines/circuit/CircuitProject.h"

namespace {

using namespace circuittest;
using Matrix = Eigen::MatrixXcd;
constexpr double kPi = 3.14159265358979323846;
// The circuit file holds six significant digits per value.
constexpr double kFileTolerance = 2e-5;

// A directional coupler: ports 1, 2 on the left, 3, 4 on the right; bar
// transmission t, cross i kappa, no reflections.
SMatrixAt Coupler(double t)
{
    // t is captured by value because the returned function outlives this call. The wavelength is
    // ignored, so the coupler is the same over the whole scan.
    return [t](double) {
        const Complex bar(t, 0);
        // Chosen so that t^2 + kappa^2 = 1, which makes the coupler lossless; |t| must not exceed
        // 1 or the root is not a number. t = 0.9 gives kappa of about 0.436.
        const Complex cross(0, std::sqrt(1 - t * t));
        std::vector<Complex> s(16, Complex(0, 0));
        // Takes 1-based ports and fills both directions, as the coupler is reciprocal: set(4, 1,
        // v) writes s[12] and s[3]. Pairs that are not set, such as 1-2 and the diagonal, stay
        // zero.
        auto set = [&](int i, int j, Complex v) { s[(i - 1) * 4 + (j - 1)] = s[(j - 1) * 4 + (i - 1)] = v; };
        set(3, 1, bar);
        set(4, 2, bar);
        set(4, 1, cross);
        set(3, 2, cross);
        return s;
    };
}

// A straight arm: transmission amplitude * exp(-i 2 pi n L / lambda).
Complex ArmTransmission(double index, double length, double amplitude, double wavelength)
{
    // Length and wavelength must share a unit. With n = 2, L = 31 and lambda = 1.55 the phase is
    // 40 whole turns, so the result is the bare amplitude.
    return std::polar(amplitude, -2 * kPi * index * length / wavelength);
}

// A reflectionless two-port with the same transmission both ways. The default amplitude 1 makes it
// lossless; a smaller one gives the loss of a single pass.
SMatrixAt Arm(double index, double length, double amplitude = 1.0)
{
    return [=](double w) {
        const Complex t = ArmTransmission(index, length, amplitude, w);
        return std::vector<Complex>{0, t, t, 0};
    };
}

// What one run leaves behind: the status and output of `venq run`, and the result files recorded
// for the circuit.
struct CircuitRun {
    enginerun::VenqRun venq;
    std::vector<std::string> files;
};

// Writes the project into the folder, runs it and collects the circuit's files. The device files
// must already be there, which holds because CircuitProject writes them while the argument is
// built.
CircuitRun RunCircuit(enginerun::ProjectFolder& folder, const json& project)
{
    CircuitRun run;
    run.venq = enginerun::RunVenq(folder.Write(project));
    // The run records its results in the project file, so the project is read again rather than
    // searched in the copy passed in.
    json written = folder.Read();
    run.files = enginerun::ResultFiles(written, "C-test", folder.Path());
    return run;
}

// Light from terminal 1 reaches terminal 4 by bar-A1-cross and by cross-A2-bar, each with the
// factor 0.5i, so the arms add up to cos^2. Into terminal 3 the factors are 0.5 (bar twice) and
// -0.5 (cross twice), which gives sin^2.
TEST(CircuitEngine, MachZehnderGivesCosineSquaredOfHalfThePhaseDifference)
{
    enginerun::ProjectFolder folder;
    // The arms differ by n * 20 = 30 um of optical path: exactly 20 waves at 1.5 um, where all
    // power leaves at terminal 4, and 18.75 waves at 1.6 um.
    const double n = 1.5, l1 = 120, l2 = 100;
    const std::vector<Device> devices = {{"C1", {1, 1, 1, 1}, Coupler(std::sqrt(0.5))},
                                         {"C2", {1, 1, 1, 1}, Coupler(std::sqrt(0.5))},
                                         {"A1", {1, 1}, Arm(n, l1)},
                                         {"A2", {1, 1}, Arm(n, l2)}};
    // Terminals are numbered like the outer ports they stand for, so row and column k of the
    // circuit file belong to terminal k.
    const std::vector<Wire> wires = {{"C1.1", "T1"},   {"C1.2", "T2"},   {"C2.3", "T3"},   {"C2.4", "T4"},
                                     {"C1.3", "A1.1"}, {"A1.2", "C2.1"}, {"C1.4", "A2.1"}, {"A2.2", "C2.2"}};
    const int points = 41;
    const CircuitRun run = RunCircuit(folder, CircuitProject(folder.Path(), devices, wires, 1.5, 1.6, points));
    ASSERT_EQ(run.venq.status, 0) << run.venq.output;
    ASSERT_EQ(run.files.size(), 1u) << run.venq.output;
    EXPECT_EQ(fs::path(run.files[0]), folder.Path() / "circuit" / "Sim" / "C-test.ex.spm");

    const CircuitFile file = ReadCircuitFile(run.files[0]);
    // Four terminals with one mode each give "4 1 1 1 1". The comparison is exact, trailing spaces
    // included.
    const std::vector<std::string> header = {"% ORVAND Version 2.0",
                                             "%  Circuit project ",
                                             "% 4 1 1 1 1 ",
                                             "% 1",
                                             "% WaveLength  1.500000 1.600000 41",
                                             "% "};
    EXPECT_EQ(file.Header, header);
    ASSERT_EQ(file.Rows.size(), static_cast<std::size_t>(points));
    for (int k = 0; k < points; ++k) {
        const double w = Sample(1.5, 1.6, points, k);
        const std::vector<Complex>& c = file.Rows[k];
        // A row holds the whole 4 x 4 matrix, output terminal by output terminal, so the value for
        // output i and input j is at (i - 1) * 4 + (j - 1).
        ASSERT_EQ(c.size(), 16u);
        const double dphi = 2 * kPi * n * (l1 - l2) / w;
        // Terminal 1 into terminal 4 (cross) and 3 (bar), row = output.
        EXPECT_NEAR(std::norm(c[3 * 4 + 0]), std::pow(std::cos(dphi / 2), 2), kFileTolerance) << w;
        EXPECT_NEAR(std::norm(c[2 * 4 + 0]), std::pow(std::sin(dphi / 2), 2), kFileTolerance) << w;
        // The squared magnitudes above say nothing of the phase; comparing the complex amplitude
        // also fixes its sign and the phase common to both arms.
        const Complex cross = Complex(0, 0.5) * (ArmTransmission(n, l1, 1, w) + ArmTransmission(n, l2, 1, w));
        EXPECT_LT(std::abs(c[3 * 4 + 0] - cross), kFileTolerance) << w;
        EXPECT_LT(std::abs(c[0]), 1e-12);  // no reflection anywhere
    }
}

// The example project: its devices' results are stored beside it under
// relative paths, taken from each device's folder (the project's).
TEST(CircuitEngine, MachZehnderExampleRunsFromItsOwnFolder)
{
    enginerun::ProjectFolder folder;
    // The folder is copied whole so that the relative paths in the project still lead to the
    // device results once RunCircuit writes the project there.
    fs::copy(enginerun::SourceDir() / "examples" / "mzi", folder.Path(), fs::copy_options::recursive);
    const CircuitRun run = RunCircuit(folder, enginerun::LoadExample("examples/mzi/mzi.json"));
    ASSERT_EQ(run.venq.status, 0) << run.venq.output;
    json written = folder.Read();
    // This circuit has its own id, and RunCircuit collects files under "C-test", so they are
    // looked up again here.
    const std::vector<std::string> files = enginerun::ResultFiles(written, "C-mzi", folder.Path());
    ASSERT_EQ(files.size(), 1u) << run.venq.output;
    const CircuitFile file = ReadCircuitFile(files[0]);
    ASSERT_EQ(file.Rows.size(), 101u);
    // Every tenth sample, both ends included: 11 of the 101 rows.
    for (int k = 0; k < 101; k += 10) {
        const double w = Sample(1.5, 1.6, 101, k);
        // The optical path difference is 1.45 * 40 = 58 um. At 1.6 um that is 36.25 waves, so the
        // expected power in the last row is cos^2(pi / 4) = 0.5.
        const double dphi = 2 * kPi * 1.45 * (140.0 - 100.0) / w;
        EXPECT_NEAR(std::norm(file.Rows[k][3 * 4 + 0]), std::pow(std::cos(dphi / 2), 2), kFileTolerance) << w;
    }
}

// Port 4 feeds the loop, which returns to port 2. Summing all round trips gives t - kappa^2 r / (1
// - t r), with r the transmission of one trip; since kappa^2 = 1 - t^2, this reduces to the (t -
// r) / (1 - t r) used below.
TEST(CircuitEngine, AllPassRingGivesItsTransmissionAndResonanceDepth)
{
    enginerun::ProjectFolder folder;
    // Resonance where n L / lambda is whole: 2 * 31 / 1.55 = 40.
    const double t = 0.9, a = 0.95, n = 2.0, length = 31.0;
    const std::vector<Device> devices = {{"Coupler", {1, 1, 1, 1}, Coupler(t)}, {"Loop", {1, 1}, Arm(n, length, a)}};
    const std::vector<Wire> wires = {{"Coupler.1", "T1"},
                                     {"Coupler.3", "T2"},
                                     {"Coupler.4", "Loop.1"},
                                     {"Loop.2", "Coupler.2"}};
    // With an odd number of points over a range centred on 1.55 um, sample 20 falls on the
    // resonance; the check of the deepest sample relies on it.
    const int points = 41;
    const CircuitRun run = RunCircuit(folder, CircuitProject(folder.Path(), devices, wires, 1.54, 1.56, points));
    ASSERT_EQ(run.venq.status, 0) << run.venq.output;
    ASSERT_EQ(run.files.size(), 1u) << run.venq.output;
    const CircuitFile file = ReadCircuitFile(run.files[0]);
    ASSERT_EQ(file.Rows.size(), static_cast<std::size_t>(points));
    int deepest = 0;
    for (int k = 0; k < points; ++k) {
        const double w = Sample(1.54, 1.56, points, k);
        const Complex round = ArmTransmission(n, length, a, w);
        const Complex expected = (t - round) / (1.0 - t * round);
        EXPECT_LT(std::abs(file.Rows[k][1 * 2 + 0] - expected), kFileTolerance) << w;
        // Index 2 is row 2, column 1 of the 2 x 2 matrix: terminal 1 into terminal 2, the same
        // element as 1 * 2 + 0 above.
        if (std::norm(file.Rows[k][2]) < std::norm(file.Rows[deepest][2])) deepest = k;
    }
    EXPECT_EQ(deepest, 20);
    // On resonance the round trip is the real number a, so the formula gives (0.9 - 0.95) / (1 -
    // 0.855), squared about 0.119.
    const double depth = std::pow((t - a) / (1 - t * a), 2);
    EXPECT_NEAR(std::norm(file.Rows[20][2]), depth, kFileTolerance);
}

// Device matrices of fixed numbers, the second linear in the wavelength on a
// coarser grid of its own, so that its interpolation is exact.
Matrix TwoPortA()
{
    // All four entries differ and the matrix is not symmetric, so swapped ports or a transposed
    // matrix would change the result.
    Matrix s(2, 2);
    s << Complex(0.1, 0.2), Complex(0.7, -0.3), Complex(0.6, 0.25), Complex(-0.2, 0.1);
    return s;
}
Matrix TwoPortB(double w)
{
    // Each entry that varies is linear in w. At 1.55 the matrix starts with 0.265 + 0.1i and 0.5 +
    // 0.12i.
    Matrix s(2, 2);
    s << Complex(0.3 * w - 0.2, 0.1), Complex(0.5, 0.4 * w - 0.5), Complex(0.55, -0.1), Complex(0.1, 0.2 * w - 0.2);
    return s;
}
std::vector<Complex> Flat(const Matrix& m)
{
    // Goes row by row through the indices, because Eigen stores matrices by columns by default;
    // copying its storage directly would write the transpose.
    std::vector<Complex> out;
    for (int i = 0; i < m.rows(); ++i)
        for (int j = 0; j < m.cols(); ++j) out.push_back(m(i, j));
    return out;
}

// Redheffer's star product of two scattering matrices with m modes per port.
Matrix Star(const Matrix& a, const Matrix& b, int m)
{
    // Port 2 of a is joined to port 1 of b. The blocks are m x m, with rows as outputs and columns
    // as inputs, so top left is the reflection at port 1 and bottom left the transmission from
    // port 1 to port 2.
    const Matrix identity = Matrix::Identity(m, m);
    // The inverse sums the endless reflections between the two devices as a geometric series. The
    // two orders of the product are kept apart because blocks larger than 1 x 1 do not commute;
    // for m = 1 both inverses are equal. Each needs its matrix to be regular.
    const Matrix left = (identity - b.topLeftCorner(m, m) * a.bottomRightCorner(m, m)).inverse();
    const Matrix right = (identity - a.bottomRightCorner(m, m) * b.topLeftCorner(m, m)).inverse();
    Matrix c(2 * m, 2 * m);
    // Reflection at port 1: a's own, plus the light that crosses a, is reflected by b, bounces
    // between them and crosses a back. Products read from right to left along the light's path.
    c.topLeftCorner(m, m) =
        a.topLeftCorner(m, m) + a.topRightCorner(m, m) * left * b.topLeftCorner(m, m) * a.bottomLeftCorner(m, m);
    c.topRightCorner(m, m) = a.topRightCorner(m, m) * left * b.topRightCorner(m, m);
    c.bottomLeftCorner(m, m) = b.bottomLeftCorner(m, m) * right * a.bottomLeftCorner(m, m);
    // The mirror image of the first block: light enters at b's port 2, is reflected by a and
    // leaves through b again.
    c.bottomRightCorner(m, m) = b.bottomRightCorner(m, m) +
                                b.bottomLeftCorner(m, m) * right * a.bottomRightCorner(m, m) * b.topRightCorner(m, m);
    return c;
}

// The circuit samples at steps of 0.01 um while B's file has steps of 0.05 um, so 1.51, for
// example, lies between B's samples at 1.50 and 1.55 and needs interpolation.
TEST(CircuitEngine, CascadedTwoPortsOnTheirOwnGridsGiveTheStarProduct)
{
    enginerun::ProjectFolder folder;
    const std::vector<Device> devices = {{"A", {1, 1}, [](double) { return Flat(TwoPortA()); }},
                                         {"B", {1, 1}, [](double w) { return Flat(TwoPortB(w)); }}};
    const std::vector<Wire> wires = {{"A.1", "T1"}, {"B.2", "T2"}, {"A.2", "B.1"}};
    // This also writes B's file on the circuit's grid, so the replacement below has to come
    // afterwards. It keeps the same path, so the project's result list needs no change.
    json project = CircuitProject(folder.Path(), devices, wires, 1.5, 1.6, 11);
    // B's file on a coarser, wider grid of its own.
    WriteDeviceFile(folder.Path() / "B" / "Sim" / "1.ex.spm", {1, 1}, 1.45, 1.65, 5,
                    [](double w) { return Flat(TwoPortB(w)); });
    const CircuitRun run = RunCircuit(folder, project);
    ASSERT_EQ(run.venq.status, 0) << run.venq.output;
    ASSERT_EQ(run.files.size(), 1u) << run.venq.output;
    const CircuitFile file = ReadCircuitFile(run.files[0]);
    ASSERT_EQ(file.Rows.size(), 11u);
    for (int k = 0; k < 11; ++k) {
        const double w = Sample(1.5, 1.6, 11, k);
        // One mode per port, so the 2 x 2 star product flattens into the same four values, in the
        // same order, as a row of the file.
        const std::vector<Complex> expected = Flat(Star(TwoPortA(), TwoPortB(w), 1));
        for (int i = 0; i < 4; ++i) EXPECT_LT(std::abs(file.Rows[k][i] - expected[i]), kFileTolerance) << w << " " << i;
    }
}

// Polarization 3 without the full-vector setting gives two separate results, X first and then Y,
// with no cross files.
TEST(CircuitEngine, BothPolarisationsWriteTheirFilesInOrder)
{
    enginerun::ProjectFolder folder;
    Device a{"A", {1, 1}, [](double) { return Flat(TwoPortA()); }};
    a.MatrixY = [](double w) { return Flat(TwoPortB(w)); };
    // The terminals are deliberately crossed, terminal 1 on port 2, so the file's order must
    // follow the terminals and not the device's ports.
    const std::vector<Wire> wires = {{"A.2", "T1"}, {"A.1", "T2"}};
    const CircuitRun run = RunCircuit(folder, CircuitProject(folder.Path(), {a}, wires, 1.55, 1.55, 1, 3));
    ASSERT_EQ(run.venq.status, 0) << run.venq.output;
    ASSERT_EQ(run.files.size(), 2u) << run.venq.output;
    EXPECT_EQ(fs::path(run.files[0]).filename(), "C-test.ex.spm");
    EXPECT_EQ(fs::path(run.files[1]).filename(), "C-test.ey.spm");
    // No internal modes: the device's matrix reordered by terminal.
    const CircuitFile x = ReadCircuitFile(run.files[0]);
    const CircuitFile y = ReadCircuitFile(run.files[1]);
    EXPECT_EQ(x.Header[4], "% WaveLength  1.550000 1.550000 1");
    ASSERT_EQ(x.Rows.size(), 1u);
    ASSERT_EQ(y.Rows.size(), 1u);
    const Matrix sx = TwoPortA(), sy = TwoPortB(1.55);
    // Terminal 1 is port 2, so the first value is s22, followed by s21, s12 and s11; with Matrix's
    // 0-based indices that starts at (1, 1).
    const std::vector<Complex> swappedX = {sx(1, 1), sx(1, 0), sx(0, 1), sx(0, 0)};
    const std::vector<Complex> swappedY = {sy(1, 1), sy(1, 0), sy(0, 1), sy(0, 0)};
    for (int i = 0; i < 4; ++i) {
        EXPECT_LT(std::abs(x.Rows[0][i] - swappedX[i]), kFileTolerance);
        EXPECT_LT(std::abs(y.Rows[0][i] - swappedY[i]), kFileTolerance);
    }
}

TEST(CircuitEngine, CoupledRunWritesFourFilesOfTheDoubledStarProduct)
{
    enginerun::ProjectFolder folder;
    // Kind k of device d: a 2 x 2 matrix; the cross kinds couple X and Y.
    auto kind = [](int d, int k, double w) {
        Matrix s(2, 2);
        // Gives each kind of one device its own numbers, so that mixed up files would show: for
        // device 0, f runs 0.1, 0.15, 0.2, 0.25 over kinds 0 to 3.
        const double f = 0.1 * (1 + d) + 0.05 * k;
        s << Complex(f, 0.1 * w), Complex(0.6 - f, 0.2), Complex(0.5, -f), Complex(0.1 * k, f * w - 0.1);
        // Kinds 2 and 3, the cross kinds, carry 0.3 of the size they would otherwise have.
        if (k >= 2) s *= 0.3;
        return s;
    };
    std::vector<Device> devices;
    for (int d = 0; d < 2; ++d) {
        // The functions capture by value because CircuitProject calls them after this loop, when d
        // no longer exists.
        Device device{d == 0 ? "A" : "B", {1, 1}, [=](double w) { return Flat(kind(d, 0, w)); }};
        device.MatrixY = [=](double w) { return Flat(kind(d, 1, w)); };
        device.MatrixXY = [=](double w) { return Flat(kind(d, 2, w)); };
        device.MatrixYX = [=](double w) { return Flat(kind(d, 3, w)); };
        devices.push_back(device);
    }
    const std::vector<Wire> wires = {{"A.1", "T1"}, {"B.2", "T2"}, {"A.2", "B.1"}};
    const CircuitRun run = RunCircuit(folder, CircuitProject(folder.Path(), devices, wires, 1.5, 1.6, 3, 3, true));
    ASSERT_EQ(run.venq.status, 0) << run.venq.output;
    ASSERT_EQ(run.files.size(), 4u) << run.venq.output;
    // In the order of the kinds 0 to 3. The first letter in the name is the output polarisation:
    // "ex.y" holds X out of Y in.
    const char* names[4] = {"C-test.ex.spm", "C-test.ey.spm", "C-test.ex.y.spm", "C-test.ey.x.spm"};
    std::vector<CircuitFile> files;
    for (int f = 0; f < 4; ++f) {
        EXPECT_EQ(fs::path(run.files[f]).filename(), names[f]);
        files.push_back(ReadCircuitFile(run.files[f]));
        // The header depends on terminals and wavelengths, not on the polarisation, so all four
        // must match.
        EXPECT_EQ(files[f].Header, files[0].Header);
        ASSERT_EQ(files[f].Rows.size(), 3u);
    }
    // Each port carries an X and a Y mode: the star product of the 4 x 4
    // matrices over (port 1 X, port 1 Y, port 2 X, port 2 Y).
    for (int k = 0; k < 3; ++k) {
        const double w = Sample(1.5, 1.6, 3, k);
        // Interleaves the four kinds into one matrix, with polarisation as the inner index. For
        // example, s(2, 1) is port 1 Y into port 2 X and comes from kind 2, entry (1, 0).
        auto doubled = [&](int d) {
            Matrix s(4, 4);
            const int kinds[2][2] = {{0, 2}, {3, 1}};  // [output pol][input pol]: XX, XY, YX, YY
            for (int p = 0; p < 2; ++p)
                for (int q = 0; q < 2; ++q)
                    for (int po = 0; po < 2; ++po)
                        for (int pi = 0; pi < 2; ++pi) s(2 * p + po, 2 * q + pi) = kind(d, kinds[po][pi], w)(p, q);
            return s;
        };
        // Two modes per port, so the joint is a 2 x 2 block and X and Y mix at each reflection
        // between the devices.
        const Matrix star = Star(doubled(0), doubled(1), 2);
        // The same table as `kinds`, now choosing the circuit file: file 2 at output i and input j
        // is compared with star(2 * i, 2 * j + 1).
        const int fileOf[2][2] = {{0, 2}, {3, 1}};
        for (int po = 0; po < 2; ++po)
            for (int pi = 0; pi < 2; ++pi)
                for (int i = 0; i < 2; ++i)
                    for (int j = 0; j < 2; ++j)
                        EXPECT_LT(std::abs(files[fileOf[po][pi]].Rows[k][i * 2 + j] - star(2 * i + po, 2 * j + pi)),
                                  kFileTolerance)
                            << "file " << fileOf[po][pi] << " w " << w;
    }
}

// A full-vector circuit with a device that wrote both polarisations but no
// cross-polarisation files (a semi-vector run): its X-Y blocks are zero, the
// other device still couples the polarisations.
TEST(CircuitEngine, FullVectorCircuitTakesMissingCrossPolarisationFilesAsZero)
{
    enginerun::ProjectFolder folder;
    Device a{"A", {1, 1}, [](double) { return Flat(TwoPortA()); }};
    a.MatrixY = [](double w) { return Flat(TwoPortB(w)); };
    a.MatrixXY = [](double) { return Flat(0.2 * TwoPortA()); };
    a.MatrixYX = [](double w) { return Flat(0.1 * TwoPortB(w)); };
    Device b{"B", {1, 1}, [](double w) { return Flat(TwoPortB(w)); }};
    // B gets a Y matrix but no cross functions, so CircuitProject writes no cross files for it and
    // lists none in its results.
    b.MatrixY = [](double) { return Flat(TwoPortA()); };
    const std::vector<Wire> wires = {{"A.1", "T1"}, {"B.2", "T2"}, {"A.2", "B.1"}};
    const CircuitRun run = RunCircuit(folder, CircuitProject(folder.Path(), {a, b}, wires, 1.5, 1.6, 3, 3, true));
    ASSERT_EQ(run.venq.status, 0) << run.venq.output;
    // The absent files are reported as information, with the device named, and do not make the run
    // fail.
    EXPECT_NE(run.venq.output.find("Information: TestCircuit: B wrote no cross-polarisation S-parameters"),
              std::string::npos)
        << run.venq.output;
    ASSERT_EQ(run.files.size(), 4u) << run.venq.output;
    const CircuitFile xx = ReadCircuitFile(run.files[0]);
    // Files come in the order ex, ey, ex.y, ey.x, so index 2 is X out of Y in.
    const CircuitFile xy = ReadCircuitFile(run.files[2]);
    for (int k = 0; k < 3; ++k) {
        const double w = Sample(1.5, 1.6, 3, k);
        // Over (port 1 X, port 1 Y, port 2 X, port 2 Y).
        auto doubled = [](const Matrix& sxx, const Matrix& syy, const Matrix& sxy, const Matrix& syx) {
            Matrix s(4, 4);
            for (int p = 0; p < 2; ++p)
                for (int q = 0; q < 2; ++q) {
                    // The even rows and columns are X, the odd ones Y; the two mixed lines place
                    // output X from input Y, and the reverse.
                    s(2 * p, 2 * q) = sxx(p, q);
                    s(2 * p + 1, 2 * q + 1) = syy(p, q);
                    s(2 * p, 2 * q + 1) = sxy(p, q);
                    s(2 * p + 1, 2 * q) = syx(p, q);
                }
            return s;
        };
        const Matrix zero = Matrix::Zero(2, 2);
        // The second matrix has zero cross blocks, as expected for B. The coupling in the result
        // therefore comes from A's cross blocks alone.
        const Matrix star = Star(doubled(TwoPortA(), TwoPortB(w), 0.2 * TwoPortA(), 0.1 * TwoPortB(w)),
                                 doubled(TwoPortB(w), TwoPortA(), zero, zero), 2);
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j) {
                EXPECT_LT(std::abs(xx.Rows[k][i * 2 + j] - star(2 * i, 2 * j)), kFileTolerance) << w;
                // Checks the cross file as well as the X file: it has to carry A's coupling
                // through the joint although B contributes none.
                EXPECT_LT(std::abs(xy.Rows[k][i * 2 + j] - star(2 * i, 2 * j + 1)), kFileTolerance) << w;
            }
    }
}

// A full-vector circuit whose devices computed one polarisation only (2D
// devices run the polarisation the circuit imposes): the circuit combines
// that polarisation without coupling and says so; the run succeeds.
TEST(CircuitEngine, FullVectorCircuitOfOnePolarisationDevicesCombinesThatPolarisation)
{
    enginerun::ProjectFolder folder;
    const std::vector<Device> devices = {{"A", {1, 1}, [](double) { return Flat(TwoPortA()); }},
                                         {"B", {1, 1}, [](double w) { return Flat(TwoPortB(w)); }}};
    const std::vector<Wire> wires = {{"A.1", "T1"}, {"B.2", "T2"}, {"A.2", "B.1"}};
    // Polarization 1 keeps CircuitProject from repeating the X matrix as Y, so the devices hold X
    // files alone while the circuit asks for full vector.
    const CircuitRun run = RunCircuit(folder, CircuitProject(folder.Path(), devices, wires, 1.5, 1.6, 5, 1, true));
    ASSERT_EQ(run.venq.status, 0) << run.venq.output;
    EXPECT_NE(run.venq.output.find("Information: TestCircuit is set to full vector, but A, B computed one polarisation "
                                   "only"),
              std::string::npos)
        << run.venq.output;
    EXPECT_NE(run.venq.output.find("X S-parameters were combined without polarisation coupling"), std::string::npos)
        << run.venq.output;
    // One file instead of the four of a coupled run.
    ASSERT_EQ(run.files.size(), 1u) << run.venq.output;
    EXPECT_EQ(fs::path(run.files[0]).filename(), "C-test.ex.spm");
    const CircuitFile file = ReadCircuitFile(run.files[0]);
    ASSERT_EQ(file.Rows.size(), 5u);
    for (int k = 0; k < 5; ++k) {
        const double w = Sample(1.5, 1.6, 5, k);
        // The same result as an uncoupled circuit: the star product with one mode per port.
        const std::vector<Complex> expected = Flat(Star(TwoPortA(), TwoPortB(w), 1));
        for (int i = 0; i < 4; ++i) EXPECT_LT(std::abs(file.Rows[k][i] - expected[i]), kFileTolerance) << w;
    }
}

// A circuit with no entry at all has nothing to combine: it ends with an
// information line, not an error, and the circuit engine does not run. (A
// circuit whose connectors wrote no S-parameters, as mode solves and field
// runs, is run through real engines in tests/engines/test_run_flow.cpp.)
TEST(CircuitEngine, CircuitWithoutEntriesEndsWithAnInformationLine)
{
    enginerun::ProjectFolder folder;
    // Without wires the terminal loop stops at T1, so the circuit has neither devices nor
    // terminals.
    const CircuitRun run = RunCircuit(folder, CircuitProject(folder.Path(), {}, {}, 1.5, 1.6, 3));
    EXPECT_EQ(run.venq.status, 0) << run.venq.output;
    EXPECT_NE(run.venq.output.find("Information: TestCircuit: the circuit holds no layout device and no connector"),
              std::string::npos)
        << run.venq.output;
    EXPECT_EQ(run.venq.output.find("Circuit Solver"), std::string::npos) << run.venq.output;
    EXPECT_TRUE(run.files.empty());
}

// Faults end the circuit's run with a message: no circuit file is left and
// none is recorded.
TEST(CircuitEngine, FaultsEndTheRunWithAMessageAndNoFile)
{
    // The project is a function rather than a value because it writes device files into the case's
    // own folder, which exists only once the loop below reaches it. The message is a part of the
    // expected output.
    struct Case {
        const char* name;
        std::function<json(enginerun::ProjectFolder&)> project;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"lossless closed loop on resonance",
         [](enginerun::ProjectFolder& folder) {
             // Full bar transmission leaves the loop cut off from both terminals, with nothing to
             // damp it. At sample 20, 1.55 um, the round trip is exactly 40 waves at amplitude 1,
             // so 1 - t r is zero and the system has no solution.
             const std::vector<Device> devices = {{"Coupler", {1, 1, 1, 1}, Coupler(1.0)},
                                                  {"Loop", {1, 1}, Arm(2.0, 31.0)}};
             const std::vector<Wire> wires = {{"Coupler.1", "T1"},
                                              {"Coupler.3", "T2"},
                                              {"Coupler.4", "Loop.1"},
                                              {"Loop.2", "Coupler.2"}};
             return CircuitProject(folder.Path(), devices, wires, 1.54, 1.56, 41);
         },
         "Singular matrix in Circuit Solver"},
        {"missing device file",
         [](enginerun::ProjectFolder& folder) {
             const std::vector<Device> devices = {{"A", {1, 1}, [](double) { return Flat(TwoPortA()); }},
                                                  {"B", {1, 1}, [](double) { return Flat(TwoPortA()); }}};
             json project =
                 CircuitProject(folder.Path(), devices, {{"A.1", "T1"}, {"B.2", "T2"}, {"A.2", "B.1"}}, 1.5, 1.6, 3);
             // Removed after the project was built, so the result list still names the file.
             fs::remove(folder.Path() / "B" / "Sim" / "1.ex.spm");
             return project;
         },
         "File not exist"},
        {"truncated device file",
         [](enginerun::ProjectFolder& folder) {
             const std::vector<Device> devices = {{"A", {1, 1}, [](double) { return Flat(TwoPortA()); }},
                                                  {"B", {1, 1}, [](double) { return Flat(TwoPortA()); }}};
             json project =
                 CircuitProject(folder.Path(), devices, {{"A.1", "T1"}, {"B.2", "T2"}, {"A.2", "B.1"}}, 1.5, 1.6, 3);
             const fs::path file = folder.Path() / "B" / "Sim" / "1.ex.spm";
             // The last two numbers of a row, with their spaces and the line end, take 42 bytes.
             // Cutting 40 damages row 3 of 3 and leaves the header and the first two rows whole.
             fs::resize_file(file, fs::file_size(file) - 40);
             return project;
         },
         "Row 3 of the device file is damaged"},
        {"external port without terminal",
         [](enginerun::ProjectFolder& folder) {
             const std::vector<Device> devices = {{"A", {1, 1}, [](double) { return Flat(TwoPortA()); }}};
             json project = CircuitProject(folder.Path(), devices, {{"A.1", "T1"}, {"A.2", "T2"}}, 1.5, 1.6, 3);
             (*enginerun::FindObject(project, "A"))["ports"][1]["connectedTo"] = "S.CIR1.TRM009.1";
             // Port 2 now points at terminal 9, which does not exist, and terminal 2, its former
             // partner, is taken out, so neither side of the wire is left.
             project["project"]["systems"][0]["circuits"][0]["terminals"].erase(1);
             return project;
         },
         "port 2 of A is wired to no port and to no terminal"},
        {"port counts of file and device differ",
         [](enginerun::ProjectFolder& folder) {
             const std::vector<Device> devices = {{"A", {1, 1}, [](double) { return Flat(TwoPortA()); }}};
             json project = CircuitProject(folder.Path(), devices, {{"A.1", "T1"}, {"A.2", "T2"}}, 1.5, 1.6, 3);
             // One port with two modes also makes a 2 x 2 matrix, so the rows have the expected
             // length and the header alone disagrees with the device's two ports.
             WriteDeviceFile(folder.Path() / "A" / "Sim" / "1.ex.spm", {2}, 1.5, 1.6, 3,
                             [](double) { return Flat(TwoPortA()); });
             return project;
         },
         "Data file corrupted = No of port inside the file not the same as defined"},
        {"1000 devices in a chain",
         [](enginerun::ProjectFolder& folder) {
             // Port paths hold three digits: DEV1000 cannot be told apart.
             std::vector<Device> devices;
             std::vector<Wire> wires = {{"G1.1", "T1"}};
             // Port 2 of each device is wired to port 1 of the next, with a terminal at either
             // end; one device more than the limit of 999.
             for (int k = 1; k <= 1000; ++k) {
                 devices.push_back({"G" + std::to_string(k), {1, 1}, [](double) { return Flat(TwoPortA()); }});
                 if (k > 1) wires.push_back({"G" + std::to_string(k - 1) + ".2", "G" + std::to_string(k) + ".1"});
             }
             wires.push_back({"G1000.2", "T2"});
             return CircuitProject(folder.Path(), devices, wires, 1.5, 1.6, 2);
         },
         "a circuit holds at most 999 connectors and 999 devices"},
    };
    for (const Case& c : cases) {
        // A fresh folder for each case, so that files left by an earlier fault cannot affect the
        // next.
        enginerun::ProjectFolder folder;
        const CircuitRun run = RunCircuit(folder, c.project(folder));
        // EXPECT rather than ASSERT lets the remaining cases run after a failure; the case name
        // tells which one it was.
        EXPECT_NE(run.venq.output.find(c.message), std::string::npos) << c.name << ":\n" << run.venq.output;
        EXPECT_TRUE(run.files.empty()) << c.name;
        // The list above shows what the project records; this looks on the disk, where a file that
        // was written but not recorded would still be found.
        EXPECT_FALSE(fs::exists(folder.Path() / "circuit" / "Sim" / "C-test.ex.spm")) << c.name;
    }
}

}  // namespace
