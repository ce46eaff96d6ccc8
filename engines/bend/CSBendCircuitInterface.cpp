/*
 * Checks the arguments of the waveguide bend calls, packs them into the engines' structures, runs
 * the 2D or 3D bend engine and hands back the S-matrix as separate real and imaginary arrays. A
 * computing call goes argument checks, zeroed matrix, engine, KeepPassive, copy to the caller, so
 * a refused call leaves the caller's arrays as they were. Execute takes a positional list of
 * numbers instead, derives a mesh of its own and goes through the same analytical calls. The calls
 * share no state; the last line registers a factory for the interface when the program starts.
 */
#include "engines/bend/CSBendCircuitInterface.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <vector>

#include <Eigen/Dense>

#include "engines/bend/CSBend3DEngine.h"
#include "engines/bend/CSBendEngine.h"
#include "kernels/zoriv/zoriv.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "runtime/VYRLog.h"

namespace {

// The connector's transverse line: 10 PML cells on each side of a window
// that holds the fundamental mode down to 50 dB below its edge value.
constexpr int kConnectorPml = 10;
constexpr double kConnectorLevelDb = 50.0;
// The arc length of the elliptic connector uses this value of pi.
constexpr double kConnectorPi = 3.14159265;

// isfinite comes first so that infinity is refused here; the comparison alone would let it
// through.
bool PositiveFinite(double value) { return std::isfinite(value) && value > 0; }
bool NonNegativeFinite(double value) { return std::isfinite(value) && value >= 0; }

// The physical ranges of the calls' arguments: lengths, widths and offsets
// (micrometres) from 0.1 nm up to 10 cm, wavelengths from 1 nm up to 100 um,
// refractive indices from 0.001 up to 10. Values beyond them (a denormal
// included) are typing or unit errors that would only give arbitrary
// numbers (or runs without end).
constexpr double kMinLength = 1e-4;
constexpr double kMaxLength = 1e5;
constexpr double kMinWavelength = 1e-3;
constexpr double kMaxWavelength = 100;
constexpr double kMinIndex = 1e-3;
constexpr double kMaxIndex = 10;
// Propagation steps a call may take: about 2 s of the analytical model.
constexpr double kMaxSteps = 1e6;
// Cells of a transverse line, and cell steps (cells times propagation
// steps) of one numerical call: about a minute of cylindrical BPM.
constexpr int kMaxCells = 100000;
// At kMaxCells this leaves 10,000 steps; a line of 1,000 cells reaches the limit together with
// kMaxSteps.
constexpr double kMaxCellSteps = 1e9;
// The wide-angle step's Pade order: beyond 10 the roots of its polynomials
// lose their digits.
constexpr int kMaxPadeOrder = 10;
// A computed S-matrix may give out more power than it takes in by rounding
// (overlaps of numerically solved modes): up to this much it is scaled back
// to a passive one, beyond it the computation is refused as wrong.
constexpr double kGainTolerance = 1e-3;

// Comparisons with NaN are false, so this and the two range tests for index and wavelength refuse
// NaN and infinity without calling isfinite.
bool PositiveLength(double value) { return value >= kMinLength && value <= kMaxLength; }
// Zero passes, and so does a length below kMinLength, because the straight ends of a bend may be
// absent.
bool NonNegativeLength(double value) { return NonNegativeFinite(value) && value <= kMaxLength; }
// Offsets carry a sign, so the limit applies to the magnitude.
bool OffsetInRange(double value) { return std::isfinite(value) && std::fabs(value) <= kMaxLength; }
bool IndexInRange(double value) { return value >= kMinIndex && value <= kMaxIndex; }
bool WavelengthInRange(double value) { return value >= kMinWavelength && value <= kMaxWavelength; }
// The BPM step's settings: Pade order 1 .. kMaxPadeOrder, Alpha (the weight
// of the implicit half) from 0 to 1.
bool StepSettingsInRange(int padeOrder, double alpha)
{
    // A NaN alpha fails both comparisons and is refused.
    return padeOrder >= 1 && padeOrder <= kMaxPadeOrder && alpha >= 0 && alpha <= 1;
}

// False, with a log line, when a numerical call would march more cell steps
// than it may.
bool CellStepsAllowed(int cells, double steps, const char* what)
{
    // The product is formed in double because it can exceed an int: 100,000 cells times 1,000,000
    // steps is 1e11. A NaN step count fails the comparison and is refused too.
    if (double(cells) * steps <= kMaxCellSteps) return true;
    WriteLogLine(plat::Format("Bend call refused: the %s needs %.4g cell steps, more than the %.0f a call takes", what,
                              double(cells) * steps, kMaxCellSteps));
    return false;
}

// False, with a log line, when a length cut into steps of `step` takes more
// steps than a call may.
bool StepsAllowed(double length, double step, const char* what)
{
    // A tiny step makes the quotient huge or infinite, and that is refused below. The limit also
    // keeps the later casts to int in StepsOver and MakeEllipse within range.
    const double steps = length / step;
    if (steps <= kMaxSteps) return true;
    WriteLogLine(plat::Format("Bend call refused: the %s needs %.4g steps, more than the %.0f a call takes", what,
                              steps, kMaxSteps));
    return false;
}

// What every call needs of its guide and outputs: a known polarisation, at
// least one mode per port, the two result arrays, a wavelength and indices.
bool GuideHolds(int id, int n1, int n2, double lambda, double coreIndex, double claddingIndex, const double* sReal,
                const double* sImag)
{
    // Only polarisation codes 2 and 4 are accepted. The arrays are tested for null alone; each
    // must have room for (n1 + n2) squared values, which ComputeS writes.
    return (id == 2 || id == 4) && n1 >= 1 && n2 >= 1 && sReal != nullptr && sImag != nullptr &&
           WavelengthInRange(lambda) && IndexInRange(coreIndex) && IndexInRange(claddingIndex);
}

// The guide of a bend call, with the outputs it writes to.
bool MakeGuide(int id, int n1, int n2, double lambda, double w1, double w2, double coreIndex, double claddingIndex,
               double l1, double l2, double delta, const double* sReal, const double* sImag, TSBendGuide& guide)
{
    // The widths must be at least kMinLength, while the straight ends may be zero and delta may be
    // negative. The guide stays untouched when a test fails.
    if (!GuideHolds(id, n1, n2, lambda, coreIndex, claddingIndex, sReal, sImag) || !PositiveLength(w1) ||
        !PositiveLength(w2) || !NonNegativeLength(l1) || !NonNegativeLength(l2) || !OffsetInRange(delta))
        return false;
    guide.Id = id;
    guide.N1 = n1;
    guide.N2 = n2;
    guide.Lambda = lambda;
    guide.W1 = w1;
    guide.W2 = w2;
    guide.CoreIndex = coreIndex;
    guide.CladdingIndex = claddingIndex;
    guide.L1 = l1;
    guide.L2 = l2;
    guide.Delta = delta;
    return true;
}

// The caller's transverse line; false when its cells cannot carry a mode
// (fewer than three inner cells, a missing or non-positive cell width).
bool MakeLine(int cells, int pmlLow, int pmlHigh, double window, const double* cellWidths, TSBendLine& line)
{
    // At least three cells must remain between the PML layers, so 10 + 10 PML cells need 23 cells
    // or more. The PML counts are added as long long because two large ints could overflow.
    if (cellWidths == nullptr || pmlLow < 0 || pmlHigh < 0 || cells < 3 || cells > kMaxCells ||
        cells - 3 < static_cast<long long>(pmlLow) + pmlHigh || !PositiveLength(window))
        return false;
    // Nz and Dz are not set here, since the number of steps depends on the bend and not on the
    // transverse line.
    line.N = cells;
    line.PmlLow = pmlLow;
    line.PmlHigh = pmlHigh;
    line.Window = window;
    line.Widths.assign(cellWidths, cellWidths + cells);
    // This test runs on the copied widths after the line has been filled, so the line may be used
    // only when the result is true.
    return std::all_of(line.Widths.begin(), line.Widths.end(), PositiveLength);
}

// Steps of dz over a length; 0 when the length holds none or more than a
// call may take (with a log line).
int StepsOver(double length, double dz, const char* what)
{
    // dz is tested before the division in StepsAllowed, which also guarantees that the quotient
    // fits an int below.
    if (!PositiveFinite(dz) || !NonNegativeFinite(length) || !StepsAllowed(length, dz, what)) return 0;
    // A remainder is dropped: a length of 10 with dz 0.3 gives 33 steps. A length shorter than one
    // step gives 0 without a log line, and the callers treat 0 as a refusal.
    const double steps = std::trunc(length / dz);
    return steps >= 1 ? static_cast<int>(steps) : 0;
}

// Fills the path of an S-bend. The shape value is checked for path type 4 only and copied
// unchecked for types 1 to 3; the offset may be zero or negative.
bool MakeSPath(int pathType, double length, double offset, double shape, TSBendSPath& path)
{
    if (pathType < 1 || pathType > 4 || !PositiveLength(length) || !OffsetInRange(offset) ||
        (pathType == 4 && !PositiveFinite(shape)))
        return false;
    path.PathType = pathType;
    path.L = length;
    path.H = offset;
    path.Shape = shape;
    return true;
}

// Fills the arc of an elliptic bend, its angle in degrees up to a full turn. The caller's angle
// step is stored as given, next to the whole number of steps derived from it.
bool MakeEllipse(double angle, double a, double b, double angleStep, TSBendEllipse& ellipse)
{
    if (!PositiveFinite(angle) || angle > 360 || !PositiveLength(a) || !PositiveLength(b) ||
        !PositiveFinite(angleStep) || !StepsAllowed(angle, angleStep, "elliptic arc"))
        return false;
    // Rounded to the nearest whole step: 90 degrees in steps of 0.7 gives 129. An arc shorter than
    // half a step would round to 0, which the max below raises to 1.
    const double steps = std::round(angle / angleStep);
    ellipse.Angle = angle;
    ellipse.A = a;
    ellipse.B = b;
    ellipse.AngleStep = angleStep;
    ellipse.ArcSteps = std::max(1, static_cast<int>(steps));
    return true;
}

// Fills the settings of a numerical run. The wavelength index counts from 0 and must stay below
// the count; a relative tolerance of 0 is accepted.
bool MakeRun(bool reflection, int padeOrder, int maxTrips, double relTolerance, int wavelengthIndex,
             int wavelengthCount, double alpha, TSBendPropagation& run)
{
    if (!StepSettingsInRange(padeOrder, alpha) || maxTrips < 1 || wavelengthCount < 1 || wavelengthIndex < 0 ||
        wavelengthIndex >= wavelengthCount || !NonNegativeFinite(relTolerance))
        return false;
    // The values that do not come from the arguments are fixed for an S-parameter run: these calls
    // return the S-matrix alone, so Field stays null.
    run.SParameterRun = true;
    run.Reflection = reflection;
    run.InputPort = 0;
    run.Mode = 0;
    run.StepX = run.StepZ = 1;
    run.RowOrder = 0;
    run.PadeOrder = padeOrder;
    run.MaxTrips = maxTrips;
    run.RelTolerance = relTolerance;
    run.WavelengthIndex = wavelengthIndex;
    run.WavelengthCount = wavelengthCount;
    run.Alpha = alpha;
    run.Field = nullptr;
    return true;
}

// The S-matrix of one call, zero wherever the engine writes nothing.
class TSMatrix {
public:
    TSMatrix(int n1, int n2) : size_(static_cast<std::size_t>(n1 + n2) * static_cast<std::size_t>(n1 + n2)) {}
    TBendComplex* Data() { return values_.data(); }
    // Copies entry by entry in the order the engine wrote them. Both arrays must hold size_
    // values.
    void CopyTo(double* sReal, double* sImag) const
    {
        for (std::size_t k = 0; k < size_; ++k) {
            sReal[k] = values_[k].real();
            sImag[k] = values_[k].imag();
        }
    }

private:
    // Must stay declared before values_: members are initialised in declaration order, and the
    // initialiser of values_ reads size_.
    std::size_t size_;
    std::vector<TBendComplex> values_ = std::vector<TBendComplex>(size_, TBendComplex(0, 0));
};

// A double item of the connector's list; false when the item is missing.
bool ReadItem(const TSbendConnectorArgumentList& list, int index, double& value)
{
    if (index >= list.Count || list.Items[index] == nullptr) return false;
    value = *list.Items[index];
    return true;
}

// An integer item: the double truncated toward zero, refused when it is not
// a number an int holds.
bool ReadIntegerItem(const TSbendConnectorArgumentList& list, int index, int& value)
{
    double item = 0;
    if (!ReadItem(list, index, item) || !std::isfinite(item)) return false;
    item = std::trunc(item);
    // The range is tested on the double, since converting a value outside the range of int is
    // undefined. Accepted values lose their fraction: 2.9 becomes 2 and -0.5 becomes 0.
    if (item < std::numeric_limits<int>::min() || item > std::numeric_limits<int>::max()) return false;
    value = static_cast<int>(item);
    return true;
}

// Keeps the size x size S-matrices of one call (row = launched mode; the
// co- and cross-polar blocks of a 3D bend side by side) passive: the power
// leaving for one launched unit of power, the largest singular value of
// [S1 S2 ...], is at most 1. A small excess is scaled away, a larger one
// refuses the result (with a log line).
bool KeepPassive(const std::vector<TBendComplex*>& blocks, int size, const char* call)
{
    // One row per launched mode, with the blocks joined along the columns. For size 2 and two
    // blocks the matrix is 2 x 4, and entry (1, 1) of the second block lands in column 3.
    const Eigen::Index rows = size, width = static_cast<Eigen::Index>(blocks.size()) * size;
    Eigen::MatrixXcd joined(rows, width);
    for (std::size_t b = 0; b < blocks.size(); ++b)
        for (Eigen::Index r = 0; r < rows; ++r)
            for (Eigen::Index c = 0; c < size; ++c)
                joined(r, static_cast<Eigen::Index>(b) * size + c) = blocks[b][r * size + c];
    // This has to come before the gain tests: a NaN gain would fail both comparisons below and
    // then be divided into every entry.
    if (!joined.allFinite()) {
        WriteLogLine(plat::Format("%s: the computed S-matrix holds values that are not numbers; no result", call));
        return false;
    }
    // Eigen sorts singular values in decreasing order, so the first is the largest. It is an
    // amplitude gain, which is why the log line squares it to give power; the tolerance of 1e-3 is
    // therefore about 0.2 % in power.
    const double gain = Eigen::JacobiSVD<Eigen::MatrixXcd>(joined).singularValues()(0);
    if (gain <= 1.0) return true;
    if (gain > 1.0 + kGainTolerance) {
        WriteLogLine(plat::Format("%s: the computed S-matrix gives out %.6g times the power it takes in; no result",
                                  call, gain * gain));
        return false;
    }
    // All blocks are divided by the same factor, which keeps the ratios between entries and
    // between the blocks. A gain of 1.0005 becomes 1 this way.
    for (TBendComplex* block : blocks)
        for (std::size_t k = 0; k < static_cast<std::size_t>(size) * size; ++k) block[k] /= gain;
    return true;
}

// Runs one operation of a bend engine made for this call on a zeroed
// S-matrix and hands the matrix back as real and imaginary parts; nothing
// written when the result is not passive.
template <typename Operation>
bool ComputeS(int n1, int n2, double* sReal, double* sImag, const char* call, Operation operation)
{
    TSMatrix s(n1, n2);
    // The engine is a temporary that is destroyed at the end of this statement, so the operation
    // must not keep a reference to it. A fresh engine for each call carries no members over from
    // an earlier one.
    operation(*std::make_unique<TCSBendEngine>(), s.Data());
    if (!KeepPassive({s.Data()}, n1 + n2, call)) return false;
    s.CopyTo(sReal, sImag);
    return true;
}

// The floor of 1e-5 keeps the logarithm finite: a zero amplitude gives -100 dB instead of minus
// infinity, and an amplitude of 0.5 gives about -6.02 dB.
double Decibels(TBendComplex value) { return 20.0 * std::log10(std::max(std::abs(value), 1e-5)); }

}  // namespace

// Runs the analytical model of an S-bend with its two straight ends. The tests run from left to
// right and stop at the first failure, so the engine sees only structures that were filled
// completely.
bool TCSBendCircuitInterface::AnalyticalSBend(int id, double lambda, int n1, int n2, double w1, double w2,
                                              double coreIndex, double claddingIndex, double l1, double l2,
                                              double length, double offset, double shape, double delta, int cells,
                                              int pmlLow, int pmlHigh, double window, const double* cellWidths,
                                              double dz, double* sReal, double* sImag, int pathType)
{
    TSBendGuide guide;
    TSBendSPath path;
    TSBendLine line;
    if (!MakeGuide(id, n1, n2, lambda, w1, w2, coreIndex, claddingIndex, l1, l2, delta, sReal, sImag, guide) ||
        !MakeSPath(pathType, length, offset, shape, path) ||
        !MakeLine(cells, pmlLow, pmlHigh, window, cellWidths, line))
        return false;
    // dz is passed on unchanged here, unlike in NumericalSBend, so Nz times Dz may be shorter than
    // the device by less than one step: 10.25 with dz 0.5 gives 20 steps, or 10.
    line.Nz = StepsOver(length + l1 + l2, dz, "S-bend");
    if (line.Nz < 1) return false;
    line.Dz = dz;
    return ComputeS(n1, n2, sReal, sImag, "AnalyticalSBend",
                    [&](TCSBendEngine& engine, TBendComplex* s) { engine.AnalyticalSBend(guide, path, line, s); });
}

// Runs beam propagation through an S-bend. Beyond the checks of the analytical call it needs valid
// run settings and a limit on cells times steps, because its cost grows with both.
bool TCSBendCircuitInterface::NumericalSBend(int id, double lambda, int n1, int n2, double w1, double w2,
                                             double coreIndex, double claddingIndex, double l1, double l2,
                                             double length, double offset, double shape, double delta, int cells,
                                             int pmlLow, int pmlHigh, double window, const double* cellWidths,
                                             double dz, double* sReal, double* sImag, int pathType, bool reflection,
                                             int padeOrder, int maxTrips, double relTolerance, int wavelengthIndex,
                                             int wavelengthCount, double alpha)
{
    TSBendGuide guide;
    TSBendSPath path;
    TSBendLine line;
    TSBendPropagation run;
    if (!MakeGuide(id, n1, n2, lambda, w1, w2, coreIndex, claddingIndex, l1, l2, delta, sReal, sImag, guide) ||
        !MakeSPath(pathType, length, offset, shape, path) ||
        !MakeLine(cells, pmlLow, pmlHigh, window, cellWidths, line) ||
        !MakeRun(reflection, padeOrder, maxTrips, relTolerance, wavelengthIndex, wavelengthCount, alpha, run))
        return false;
    // Nz whole steps cover the device exactly.
    const double total = length + l1 + l2;
    line.Nz = StepsOver(total, dz, "S-bend");
    if (line.Nz < 1 || !CellStepsAllowed(cells, line.Nz, "S-bend")) return false;
    // The step is stretched to fit, so it is never smaller than the dz asked for: a total of 10.25
    // with dz 0.5 gives 20 steps of 0.5125.
    line.Dz = total / line.Nz;
    return ComputeS(n1, n2, sReal, sImag, "NumericalSBend",
                    [&](TCSBendEngine& engine, TBendComplex* s) { engine.NumericalSBend(guide, path, line, run, s); });
}

// Runs the analytical model of an elliptic bend. It takes no dz, because the sampling along the
// arc comes from the angle step in MakeEllipse.
bool TCSBendCircuitInterface::AnalyticalEllipse(int id, double lambda, double angle, int n1, int n2, double w1,
                                                double w2, double coreIndex, double claddingIndex, double l1, double l2,
                                                double a, double b, double delta, int cells, int pmlLow, int pmlHigh,
                                                double window, const double* cellWidths, double angleStep,
                                                double* sReal, double* sImag)
{
    TSBendGuide guide;
    TSBendEllipse ellipse;
    TSBendLine line;
    if (!MakeGuide(id, n1, n2, lambda, w1, w2, coreIndex, claddingIndex, l1, l2, delta, sReal, sImag, guide) ||
        !MakeEllipse(angle, a, b, angleStep, ellipse) || !MakeLine(cells, pmlLow, pmlHigh, window, cellWidths, line))
        return false;
    return ComputeS(n1, n2, sReal, sImag, "AnalyticalEllipse",
                    [&](TCSBendEngine& engine, TBendComplex* s) { engine.AnalyticalEllipse(guide, ellipse, line, s); });
}

bool TCSBendCircuitInterface::NumericalEllipse(int id, double lambda, double angle, int n1, int n2, double w1,
                                               double w2, double coreIndex, double claddingIndex, double l1, double l2,
                                               double a, double b, double delta, int cells, int pmlLow, int pmlHigh,
                                               double window, const double* cellWidths, double dz, double angleStep,
                                               double* sReal, double* sImag, bool reflection, int padeOrder,
                                               int maxTrips, double relTolerance, int wavelengthIndex,
                                               int wavelengthCount, double alpha)
{
    TSBendGuide guide;
    TSBendEllipse ellipse;
    TSBendLine line;
    TSBendPropagation run;
    // The order matters: MakeEllipse sets the ArcSteps that the last test reads, and dz is tested
    // before it divides. An arc of 180 steps with two ends of 5 at dz 0.1 counts 280 steps, so
    // 1,000 cells need 280,000 cell steps.
    if (!MakeGuide(id, n1, n2, lambda, w1, w2, coreIndex, claddingIndex, l1, l2, delta, sReal, sImag, guide) ||
        !MakeEllipse(angle, a, b, angleStep, ellipse) || !MakeLine(cells, pmlLow, pmlHigh, window, cellWidths, line) ||
        !MakeRun(reflection, padeOrder, maxTrips, relTolerance, wavelengthIndex, wavelengthCount, alpha, run) ||
        !PositiveFinite(dz) || !StepsAllowed(l1 + l2, dz, "straight ends of the elliptic bend") ||
        !CellStepsAllowed(cells, ellipse.ArcSteps + (l1 + l2) / dz, "elliptic bend"))
        return false;
    // The arc's steps come from the angle step; the straight ends step by dz.
    line.Dz = dz;
    // No step count is given for the line, as the count for the arc travels in ellipse.ArcSteps.
    line.Nz = 0;
    return ComputeS(n1, n2, sReal, sImag, "NumericalEllipse", [&](TCSBendEngine& engine, TBendComplex* s) {
        engine.NumericalEllipse(guide, ellipse, line, run, s);
    });
}

// Computes a straight guide of one width for both ports; a length of zero is accepted. It goes
// through ComputeS for the zeroed matrix and the passivity check, although the engine function is
// static and the engine object is not used.
bool TCSBendCircuitInterface::StraightWaveguide(int id, double lambda, int n1, int n2, double width, double coreIndex,
                                                double claddingIndex, double length, double* sReal, double* sImag)
{
    if (!GuideHolds(id, n1, n2, lambda, coreIndex, claddingIndex, sReal, sImag) || !PositiveLength(width) ||
        !NonNegativeLength(length))
        return false;
    return ComputeS(n1, n2, sReal, sImag, "StraightWaveguide", [&](TCSBendEngine&, TBendComplex* s) {
        // The engine expects lambda between n1 and n2, unlike this method. int and double convert
        // into each other silently, so swapped arguments would still compile.
        TCSBendEngine::StraightWaveguide(id, n1, lambda, n2, width, coreIndex, claddingIndex, length, s);
    });
}

namespace {

// A complex array of the caller's; false when either part is missing.
bool ReadComplex(const TSComplexPair& pair, int count, std::vector<TBendComplex>& values)
{
    // A count of zero is accepted and gives an empty vector. The caller must supply at least count
    // values in each part.
    if (pair.Real == nullptr || pair.Imag == nullptr || count < 0) return false;
    values.resize(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) values[static_cast<std::size_t>(k)] = TBendComplex(pair.Real[k], pair.Imag[k]);
    return true;
}

// Does not test the pointers, so callers check the pair or its two arrays before they start a
// computation.
void WriteComplex(const TBendComplex* values, std::size_t count, const TSComplexPair& pair)
{
    for (std::size_t k = 0; k < count; ++k) {
        pair.Real[k] = values[k].real();
        pair.Imag[k] = values[k].imag();
    }
}

bool Writable(const TSComplexPair& pair) { return pair.Real != nullptr && pair.Imag != nullptr; }

// Despite its name it opens nothing: it checks that the file exists and keeps its path for the
// engine.
bool ReadFile(const char* name, std::string& path)
{
    if (name == nullptr || !plat::FileExists(name)) return false;
    path = name;
    return true;
}

// One axis of a 3D bend grid: nodes and steps of the caller's.
bool ReadAxis(int cells, const double* nodes, const double* steps, std::vector<double>& nodeValues,
              std::vector<double>& stepValues)
{
    if (cells < 1 || nodes == nullptr || steps == nullptr) return false;
    // A row of cells is bounded by one node more than it has cells, so nodes must hold cells + 1
    // values and steps must hold cells.
    nodeValues.assign(nodes, nodes + cells + 1);
    stepValues.assign(steps, steps + cells);
    return std::all_of(stepValues.begin(), stepValues.end(), PositiveFinite);
}

// The cross-section grid of a 3D call, its padded lines rebuilt from the
// cell grid and the PML counts; the first axis measured from the middle of
// the window, where the guide's axis lies.
bool MakeGrid(const TSNumericalBend3DArguments& a, TSBend3DGrid& grid)
{
    // The axes change names here: the first axis of the grid is the caller's Y and the second is
    // X. The PML counts below follow the same mapping.
    grid.N1 = a.Ny;
    grid.N2 = a.Nx;
    grid.P1Low = a.PmlYMin;
    grid.P1High = a.PmlYMax;
    grid.P2Low = a.PmlXMin;
    grid.P2High = a.PmlXMax;
    // Both axes are filled before Fault() looks at the grid, and a non-empty result refuses it.
    // The caller's padded counts must equal the grid's own, because the PML arrays are read with
    // those lengths further down.
    if (!ReadAxis(a.Ny, a.NodesY, a.StepsY, grid.Nodes1, grid.Steps1) ||
        !ReadAxis(a.Nx, a.NodesX, a.StepsX, grid.Nodes2, grid.Steps2) || !grid.Fault().empty() || a.Nyp != grid.N1p() ||
        a.Nxp != grid.N2p())
        return false;
    // Nodes running from 0 to 6 become -3 to 3. The shift precedes MakeUpPML so that the padded
    // lines are built from centred nodes; the second axis keeps the caller's origin.
    const double middle = 0.5 * (grid.Nodes1.front() + grid.Nodes1.back());
    for (double& y : grid.Nodes1) y -= middle;
    TCSBend3DEngine::MakeUpPML(grid);
    return ReadComplex(a.PmlY, grid.N1p(), grid.Pml1) && ReadComplex(a.PmlX, grid.N2p(), grid.Pml2);
}

// Collects the mode files and how they are sampled. WidthSamples must hold two values, one for
// each port, and MirrorSign must be 1 or -1 even when nothing is unfolded.
bool MakeModeFiles(const TSNumericalBend3DArguments& a, TSBend3DModeFiles& files)
{
    if (a.FileSamples < 1 || a.FileNy < 1 || a.FileNx < 1 || (a.MirrorSign != 1 && a.MirrorSign != -1) ||
        a.WidthSamples == nullptr || a.WidthSamples[0] < 0 || a.WidthSamples[1] < 0)
        return false;
    files.FileSamples = a.FileSamples;
    files.FileFrom = a.FileFrom;
    files.FileTo = a.FileTo;
    files.N1f = a.FileNy;
    files.N2f = a.FileNx;
    files.Unfold = a.Unfold == 1;
    files.MirrorSign = a.MirrorSign;
    files.PortKey[0] = a.WidthSamples[0];
    files.PortKey[1] = a.WidthSamples[1];
    // With Unfold the files cover half of the first axis, so 40 file cells belong to a grid of 80.
    // The second axis has to match cell for cell in both cases.
    if ((files.Unfold ? 2 * a.FileNy : a.FileNy) != a.Ny || a.FileNx != a.Nx) return false;
    if (!ReadFile(a.NeffFile, files.Neff) || !ReadFile(a.EFile, files.E) || !ReadFile(a.HFile, files.H)) return false;
    // The other polarisation's files are read by cross-polar runs only.
    if (a.FullVector && a.CrossPolar == 1)
        return ReadFile(a.NeffFile2, files.Neff2) && ReadFile(a.EFile2, files.E2) && ReadFile(a.HFile2, files.H2);
    // Outside cross-polar runs these names are kept without checking that the files exist. A null
    // name becomes an empty string, since a std::string cannot be assigned from a null pointer.
    files.Neff2 = a.NeffFile2 != nullptr ? a.NeffFile2 : "";
    files.E2 = a.EFile2 != nullptr ? a.EFile2 : "";
    files.H2 = a.HFile2 != nullptr ? a.HFile2 : "";
    return true;
}

// Checks and fills the physical and solver settings of a 3D bend. The problem may be partly filled
// when the bend itself is refused at the end, so it is valid only when the result is true.
bool MakeProblem(const TSNumericalBend3DArguments& a, TSBend3DProblem& problem)
{
    // The polarisation codes depend on the kind of run: 1 and 2 with FullVector, 2 and 4 without.
    const bool knownCode = a.FullVector ? (a.MainCode == 1 || a.MainCode == 2) : (a.MainCode == 2 || a.MainCode == 4);
    // The pointers are tested before their two entries are read. The solver tolerance is tested
    // with negated comparisons, so NaN is refused as well as values outside the open range from 0
    // to 1.
    if (!knownCode || a.ModeCounts == nullptr || a.ModeCounts[0] < 1 || a.ModeCounts[1] < 1 ||
        a.PortWidths == nullptr || !PositiveLength(a.PortWidths[0]) || !PositiveLength(a.PortWidths[1]) ||
        !WavelengthInRange(a.Lambda) || a.ScanPoints < 1 || a.ScanIndex < 0 || a.ScanIndex >= a.ScanPoints ||
        !NonNegativeLength(a.L1) || !NonNegativeLength(a.L2) || !OffsetInRange(a.Delta) || !PositiveFinite(a.Dz) ||
        !StepSettingsInRange(a.PadeOrder, a.Alpha) || a.MaxIterations < 1 || !(a.SolverTolerance > 0) ||
        !(a.SolverTolerance < 1) || !NonNegativeFinite(a.RelTolerance))
        return false;
    problem.FullVector = a.FullVector;
    // MakeModeFiles tests the same condition before it requires the second set of files; the two
    // must stay in step, or a cross-polar run could start with unchecked file names.
    problem.CrossPolar = a.FullVector && a.CrossPolar == 1;
    // Code 2 has two meanings: it sets Y in a FullVector run and clears it in the other kind,
    // where code 4 sets it.
    problem.Y = a.FullVector ? a.MainCode == 2 : a.MainCode == 4;
    problem.Lambda = a.Lambda;
    problem.WavelengthIndex = a.ScanIndex;
    problem.WavelengthCount = a.ScanPoints;
    problem.ScanFrom = a.ScanFrom;
    problem.ScanTo = a.ScanTo;
    problem.Modes[0] = a.ModeCounts[0];
    problem.Modes[1] = a.ModeCounts[1];
    problem.Guide.W1 = a.PortWidths[0];
    problem.Guide.W2 = a.PortWidths[1];
    problem.Guide.L1 = a.L1;
    problem.Guide.L2 = a.L2;
    problem.Guide.Delta = a.Delta;
    problem.Dz = a.Dz;
    problem.PadeOrder = a.PadeOrder;
    problem.Alpha = a.Alpha;
    problem.SolverTolerance = a.SolverTolerance;
    problem.MaxIterations = a.MaxIterations;
    problem.SParameterRun = true;
    problem.Planes = nullptr;
    // LengthOrB counts as propagation length only for an S-bend. For an ellipse it is a semi-axis,
    // so only the straight ends count here and MakeEllipse limits the steps of the arc.
    if (!StepsAllowed((a.BendType == 1 ? a.LengthOrB : 0.0) + a.L1 + a.L2, a.Dz, "3D bend")) return false;
    if (a.BendType == 1) {
        problem.BendKind = 1;
        return MakeSPath(a.PathType, a.LengthOrB, a.OffsetOrA, a.Shape, problem.Path);
    }
    problem.BendKind = 2;
    // OffsetOrA and LengthOrB serve as the semi-axes A and B here. Bend types other than 1 and 2
    // are refused at this point.
    if (a.BendType != 2 || !MakeEllipse(a.Angle, a.OffsetOrA, a.LengthOrB, a.AngleStep, problem.Arc)) return false;
    return true;
}

}  // namespace

// Runs the 3D engine on the checked problem, grid and mode files. Both result pairs must be
// writable even when no cross-polar run is asked for, because both matrices are written at the
// end.
bool TCSBendCircuitInterface::NumericalBend3D(const TSNumericalBend3DArguments& arguments)
{
    TSBend3DProblem problem;
    TSBend3DModeFiles files;
    TSBend3DGrid grid;
    // The profiles hold one complex value for each cell along X, without the PML padding.
    if (!MakeProblem(arguments, problem) || !MakeGrid(arguments, grid) || !MakeModeFiles(arguments, files) ||
        !ReadComplex(arguments.CoreProfile, arguments.Nx, problem.CoreProfile) ||
        !ReadComplex(arguments.CladdingProfile, arguments.Nx, problem.CladdingProfile) ||
        !Writable(arguments.CoPolarS) || !Writable(arguments.CrossPolarS))
        return false;
    const int size = problem.Modes[0] + problem.Modes[1];
    const std::size_t entries = static_cast<std::size_t>(size) * static_cast<std::size_t>(size);
    // Both matrices start at zero, so entries the engine leaves alone read as zero. Port mode
    // counts of 2 and 1 give a size of 3 and 9 entries in each.
    std::vector<TBendComplex> co(entries, TBendComplex(0, 0)), cross(entries, TBendComplex(0, 0));
    std::make_unique<TCSBend3DEngine>()->NumericalBend3D(problem, files, grid, co.data(), cross.data());
    // The two matrices are judged together because one launched mode can leave in either
    // polarisation. Amplitudes of 0.8 in both would each pass alone, yet they add up to 1.28 times
    // the launched power.
    if (!KeepPassive({co.data(), cross.data()}, size, "NumericalBend3D")) return false;
    WriteComplex(co.data(), entries, arguments.CoPolarS);
    WriteComplex(cross.data(), entries, arguments.CrossPolarS);
    return true;
}

// Pads a cross-section grid and three profiles with PML cells and returns them without computing a
// bend. The nodes keep the caller's origin; the centring in MakeGrid is not done here.
bool TCSBendCircuitInterface::MakeUpPML(const TSMakeUpPMLArguments& a)
{
    TSBend3DGrid grid;
    grid.N1 = a.Ny;
    grid.N2 = a.Nx;
    grid.P1Low = a.PmlYMin;
    grid.P1High = a.PmlYMax;
    grid.P2Low = a.PmlXMin;
    grid.P2High = a.PmlXMax;
    std::vector<TBendComplex> profiles[3];
    if (!ReadAxis(a.Ny, a.NodesY, a.StepsY, grid.Nodes1, grid.Steps1) ||
        !ReadAxis(a.Nx, a.NodesX, a.StepsX, grid.Nodes2, grid.Steps2) || !grid.Fault().empty() ||
        a.StepsYPadded == nullptr || a.NodesYPadded == nullptr || a.StepsXPadded == nullptr ||
        a.NodesXPadded == nullptr)
        return false;
    // All three profiles and their targets are checked before the first copy, so a refusal leaves
    // every output array unchanged.
    for (int k = 0; k < 3; ++k)
        if (!ReadComplex(a.Profiles[k], a.Nx, profiles[k]) || !Writable(a.ProfilesPadded[k])) return false;
    TCSBend3DEngine::MakeUpPML(grid);
    // The output arrays must be as long as the padded vectors, which exceed the caller's grid by
    // the PML cells.
    std::copy(grid.Steps1p.begin(), grid.Steps1p.end(), a.StepsYPadded);
    std::copy(grid.Nodes1p.begin(), grid.Nodes1p.end(), a.NodesYPadded);
    std::copy(grid.Steps2p.begin(), grid.Steps2p.end(), a.StepsXPadded);
    std::copy(grid.Nodes2p.begin(), grid.Nodes2p.end(), a.NodesXPadded);
    for (int k = 0; k < 3; ++k) {
        const std::vector<TBendComplex> padded = TCSBend3DEngine::ExtendProfile(grid, profiles[k]);
        WriteComplex(padded.data(), padded.size(), a.ProfilesPadded[k]);
    }
    return true;
}

// Computes a straight 3D guide from its effective-index file alone; no field files or grid are
// needed. The index must lie in 0 to points - 1, as in the bend calls.
bool TCSBendCircuitInterface::Straight3DWaveguide(double fileFrom, double fileTo, int fileSamples, double from,
                                                  double to, int points, int index, double lambda,
                                                  const int* widthSamples, int modes, double length, double* sReal,
                                                  double* sImag, const char* neffFile)
{
    TSBend3DModeFiles files;
    TSBend3DProblem problem;
    if (fileSamples < 1 || points < 1 || index < 0 || index >= points || !WavelengthInRange(lambda) ||
        widthSamples == nullptr || widthSamples[0] < 0 || modes < 1 || !NonNegativeLength(length) || sReal == nullptr ||
        sImag == nullptr || !ReadFile(neffFile, files.Neff))
        return false;
    files.FileSamples = fileSamples;
    files.FileFrom = fileFrom;
    files.FileTo = fileTo;
    // The guide is the same at both ends, so the first width key and the one mode count serve both
    // ports. With 2 modes the matrix is 4 x 4, or 16 entries.
    files.PortKey[0] = files.PortKey[1] = widthSamples[0];
    problem.Lambda = lambda;
    problem.ScanFrom = from;
    problem.ScanTo = to;
    problem.WavelengthCount = points;
    problem.WavelengthIndex = index;
    problem.Modes[0] = problem.Modes[1] = modes;
    const std::size_t entries = static_cast<std::size_t>(2 * modes) * static_cast<std::size_t>(2 * modes);
    std::vector<TBendComplex> s(entries, TBendComplex(0, 0));
    TCSBend3DEngine::Straight3DWaveguide(files, problem, length, s.data());
    if (!KeepPassive({s.data()}, 2 * modes, "Straight3DWaveguide")) return false;
    WriteComplex(s.data(), entries, {sReal, sImag});
    return true;
}

// Chooses the steps and the transverse window for a connector call. A result of 0 cells means that
// no usable mesh was found, and RunConnector must test for it.
TCSBendCircuitInterface::TSConnectorMesh TCSBendCircuitInterface::ConnectorMesh(double lambda, double w1, double w2,
                                                                                double coreIndex, double claddingIndex)
{
    TSConnectorMesh mesh;
    // A core index of 2.0 or more replaces the default steps of the mesh structure.
    if (coreIndex >= 2.0) {
        mesh.Dz = 0.5;
        mesh.Dx = 0.02;
    }
    // The wider end sets the window, since one transverse line serves the whole bend.
    const double width = std::max(w1, w2);
    const double level = kConnectorLevelDb;
    EFFECTIVEWIDTH(&lambda, &width, &coreIndex, &claddingIndex, &level, &mesh.Window);
    // Adding 0.5 before truncating rounds to the nearest cell: a window of 6.013 with Dx 0.02 is
    // 300.65 cells, so 301 inner cells and 321 with the PML on both sides.
    const double inner = std::trunc(mesh.Window / mesh.Dx + 0.5);
    // The upper bound keeps the cast to int in range, and a NaN or non-positive count gives 0.
    // Counts above kMaxCells still pass here and are refused later by MakeLine.
    mesh.Cells = PositiveFinite(inner) && inner < 1e7 ? static_cast<int>(inner) + 2 * kConnectorPml : 0;
    return mesh;
}

// Turns a std::exception from the run into a log line, a message box and a false result. The other
// calls of this class let exceptions through to their caller.
bool TCSBendCircuitInterface::Execute(const TSbendConnectorArgumentList& list)
{
    try {
        return RunConnector(list);
    } catch (const std::exception& error) {
        const std::string text = std::string("Exception in TCSBendInterface. (") + error.what() + ")";
        WriteLogLine(text);
        plat::ShowMessage(text);
        return false;
    }
}

// Reads the positional list, derives the mesh, runs one of the two analytical calls and writes ten
// numbers through the output item. Items 0 to 14 have the same place for both kinds of bend,
// though items 10, 13 and 14 change their meaning.
bool TCSBendCircuitInterface::RunConnector(const TSbendConnectorArgumentList& list)
{
    if (list.Items == nullptr || list.Count < 12) return false;
    int id = 0, n1 = 0, n2 = 0, pathOrTurns = 0, bendType = 0;
    double lambda = 0, coreIndex = 0, claddingIndex = 0, w1 = 0, w2 = 0, l1 = 0, l2 = 0, delta = 0;
    double along = 0, across = 0;
    if (!ReadIntegerItem(list, 0, id) || !ReadItem(list, 1, lambda) || !ReadItem(list, 2, coreIndex) ||
        !ReadItem(list, 3, claddingIndex) || !ReadItem(list, 4, w1) || !ReadItem(list, 5, w2) ||
        !ReadIntegerItem(list, 6, n1) || !ReadIntegerItem(list, 7, n2) || !ReadItem(list, 8, l1) ||
        !ReadItem(list, 9, l2) || !ReadIntegerItem(list, 10, pathOrTurns) || !ReadIntegerItem(list, 11, bendType) ||
        !ReadItem(list, 12, delta) || !ReadItem(list, 13, along) || !ReadItem(list, 14, across))
        return false;
    const bool sBend = bendType == 1;
    // An S-bend has its shape value in item 15, which moves the output to item 16. It therefore
    // needs 17 items and an elliptic bend 16; bend types other than 1 are taken as elliptic.
    const int outputItem = sBend ? 16 : 15;
    if (outputItem >= list.Count || list.Items[outputItem] == nullptr) return false;
    double* output = list.Items[outputItem];
    // The output pointer stands in for both result arrays just to satisfy their null test. The
    // check runs before the mesh is made, so ConnectorMesh gets a wavelength and indices within
    // range and the mode counts used for the size are positive.
    if (!GuideHolds(id, n1, n2, lambda, coreIndex, claddingIndex, output, output)) return false;

    const TSConnectorMesh mesh = ConnectorMesh(lambda, w1, w2, coreIndex, claddingIndex);
    // Asks for three inner cells beside the 20 PML cells, the same minimum of 23 that MakeLine
    // enforces.
    if (mesh.Cells < 3 + 2 * kConnectorPml || !PositiveFinite(mesh.Window)) return false;
    // The cells are uniform, those in the PML included.
    const std::vector<double> widths(static_cast<std::size_t>(mesh.Cells), mesh.Dx);
    const std::size_t size = static_cast<std::size_t>(n1 + n2) * static_cast<std::size_t>(n1 + n2);
    std::vector<double> sReal(size), sImag(size);
    bool computed = false;
    if (sBend) {
        double shape = 0;
        if (!ReadItem(list, 15, shape)) return false;
        // For an S-bend the items along and across are its length and its sideways offset, and
        // pathOrTurns is the path type.
        computed = AnalyticalSBend(id, lambda, n1, n2, w1, w2, coreIndex, claddingIndex, l1, l2, along, across, shape,
                                   delta, mesh.Cells, kConnectorPml, kConnectorPml, mesh.Window, widths.data(), mesh.Dz,
                                   sReal.data(), sImag.data(), pathOrTurns);
    } else {
        // Extents less the guide's shift give the centre line's semi-axes; the
        // arc is cut into as many steps of about dz as it holds.
        const double a = across - delta, b = along - delta;
        // Here pathOrTurns counts quarter turns: 2 gives 180 degrees. Zero and negative counts are
        // refused by the next line, and more than 4 by MakeEllipse.
        const double angle = 90.0 * pathOrTurns;
        if (!PositiveFinite(a) || !PositiveFinite(b) || !PositiveFinite(angle)) return false;
        // Approximates the perimeter of an ellipse as pi times (1.5 (a + b) - sqrt(a b)) and takes
        // the share of the angle. For a = b it is the circle: radius 10 and 90 degrees give 20 x
        // pi / 4, about 15.71.
        const double arc = (1.5 * (a + b) - std::sqrt(a * b)) * kConnectorPi * angle / 360.0;
        // An arc of 15.71 with Dz 0.5 gives 31 steps. The angle step passed below is then 90 / 31,
        // about 2.903 degrees, which MakeEllipse rounds back to 31 steps.
        const int steps = StepsOver(arc, mesh.Dz, "elliptic arc");
        if (steps < 1) return false;
        computed = AnalyticalEllipse(id, lambda, angle, n1, n2, w1, w2, coreIndex, claddingIndex, l1, l2, a, b, delta,
                                     mesh.Cells, kConnectorPml, kConnectorPml, mesh.Window, widths.data(),
                                     angle / steps, sReal.data(), sImag.data());
    }
    if (!computed) return false;

    // The matrix is stored row by row, n1 + n2 entries to a row.
    const auto entry = [&](int row, int column) {
        const std::size_t k = static_cast<std::size_t>(row) * (n1 + n2) + column;
        return TBendComplex(sReal[k], sImag[k]);
    };
    // Index 0 is the first mode of the first port and index n1 the first mode of the second. With
    // n1 = 2 and n2 = 1 the four entries sit at positions 0, 2, 6 and 8.
    const TBendComplex s00 = entry(0, 0), s0n = entry(0, n1), sn0 = entry(n1, 0), snn = entry(n1, n1);
    // The order is part of the contract with the reader of the output: the decibel pair starts
    // with s0n, whereas the real and imaginary pairs start with s00. The output item must point to
    // at least ten doubles.
    const double block[10] = {Decibels(s0n), Decibels(s00), s00.real(), s00.imag(), s0n.real(),
                              s0n.imag(),    sn0.real(),    sn0.imag(), snn.real(), snn.imag()};
    std::copy(std::begin(block), std::end(block), output);
    return true;
}

namespace {

std::unique_ptr<TCBendCircuitCalls> MakeBendCircuitInterface() { return std::make_unique<TCSBendCircuitInterface>(); }

// The comma expression registers the factory as a side effect of initialising this constant,
// before any call can ask for the interface through it. The value itself is not used.
const bool registered = (RegisterBendCircuitCalls(&MakeBendCircuitInterface), true);

}  // namespace
