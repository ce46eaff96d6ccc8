#include "engines/bend/CSBendCircuitInterface.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <vector>

#include "engines/bend/CSBendEngine.h"
#include "kernels/zoriv/zoriv.h"
#include "platform/MessageBox.h"
#include "runtime/VYRLog.h"

namespace {

// The connector's transverse line: 10 PML cells on each side of a window
// that holds the fundamental mode down to 50 dB below its edge value.
constexpr int kConnectorPml = 10;
constexpr double kConnectorLevelDb = 50.0;
// The arc length of the elliptic connector uses this value of pi.
constexpr double kConnectorPi = 3.14159265;

bool PositiveFinite(double value) { return std::isfinite(value) && value > 0; }
bool NonNegativeFinite(double value) { return std::isfinite(value) && value >= 0; }

// What every call needs of its guide and outputs: a known polarisation, at
// least one mode per port, the two result arrays, a wavelength and indices.
bool GuideHolds(int id, int n1, int n2, double lambda, double coreIndex, double claddingIndex, const double* sReal,
                const double* sImag)
{
    return (id == 2 || id == 4) && n1 >= 1 && n2 >= 1 && sReal != nullptr && sImag != nullptr &&
           PositiveFinite(lambda) && PositiveFinite(coreIndex) && PositiveFinite(claddingIndex);
}

// The guide of a bend call, with the outputs it writes to.
bool MakeGuide(int id, int n1, int n2, double lambda, double w1, double w2, double coreIndex, double claddingIndex,
               double l1, double l2, double delta, const double* sReal, const double* sImag, TSBendGuide& guide)
{
    if (!GuideHolds(id, n1, n2, lambda, coreIndex, claddingIndex, sReal, sImag) || !PositiveFinite(w1) ||
        !PositiveFinite(w2) || !NonNegativeFinite(l1) || !NonNegativeFinite(l2) || !std::isfinite(delta))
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
    if (cellWidths == nullptr || pmlLow < 0 || pmlHigh < 0 || cells < 3 ||
        cells - 3 < static_cast<long long>(pmlLow) + pmlHigh || !PositiveFinite(window))
        return false;
    line.N = cells;
    line.PmlLow = pmlLow;
    line.PmlHigh = pmlHigh;
    line.Window = window;
    line.Widths.assign(cellWidths, cellWidths + cells);
    return std::all_of(line.Widths.begin(), line.Widths.end(), PositiveFinite);
}

// Steps of dz over a length; 0 when the length holds none or the count would
// not fit an int.
int StepsOver(double length, double dz)
{
    if (!PositiveFinite(dz) || !NonNegativeFinite(length)) return 0;
    const double steps = std::trunc(length / dz);
    return steps >= 1 && steps <= std::numeric_limits<int>::max() ? static_cast<int>(steps) : 0;
}

bool MakeSPath(int pathType, double length, double offset, double shape, TSBendSPath& path)
{
    if (pathType < 1 || pathType > 4 || !PositiveFinite(length) || !std::isfinite(offset) ||
        (pathType == 4 && !PositiveFinite(shape)))
        return false;
    path.PathType = pathType;
    path.L = length;
    path.H = offset;
    path.Shape = shape;
    return true;
}

bool MakeEllipse(double angle, double a, double b, double angleStep, TSBendEllipse& ellipse)
{
    if (!PositiveFinite(angle) || angle > 360 || !PositiveFinite(a) || !PositiveFinite(b) ||
        !PositiveFinite(angleStep))
        return false;
    const double steps = std::round(angle / angleStep);
    if (!(steps <= 1e7)) return false;
    ellipse.Angle = angle;
    ellipse.A = a;
    ellipse.B = b;
    ellipse.AngleStep = angleStep;
    ellipse.ArcSteps = std::max(1, static_cast<int>(steps));
    return true;
}

bool MakeRun(bool reflection, int padeOrder, int maxTrips, double relTolerance, int wavelengthIndex,
             int wavelengthCount, double alpha, TSBendPropagation& run)
{
    if (padeOrder < 1 || maxTrips < 1 || wavelengthCount < 1 || wavelengthIndex < 0 ||
        wavelengthIndex >= wavelengthCount || !std::isfinite(relTolerance) || !std::isfinite(alpha))
        return false;
    run.SParameterRun = true;
    run.Reflection = reflection;
    run.InputPort = 0;
    run.InputMode = 0;
    run.StepX = run.StepZ = 1;
    run.RowOrder = 0;
    run.PadeOrder = padeOrder;
    run.MaxTrips = maxTrips;
    run.RelToleranceDb = relTolerance;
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
    void CopyTo(double* sReal, double* sImag) const
    {
        for (std::size_t k = 0; k < size_; ++k) {
            sReal[k] = values_[k].real();
            sImag[k] = values_[k].imag();
        }
    }

private:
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
    if (item < std::numeric_limits<int>::min() || item > std::numeric_limits<int>::max()) return false;
    value = static_cast<int>(item);
    return true;
}

// Runs one operation of a bend engine made for this call on a zeroed
// S-matrix and hands the matrix back as real and imaginary parts.
template <typename Operation>
bool ComputeS(int n1, int n2, double* sReal, double* sImag, Operation operation)
{
    TSMatrix s(n1, n2);
    operation(*std::make_unique<TCSBendEngine>(), s.Data());
    s.CopyTo(sReal, sImag);
    return true;
}

double Decibels(TBendComplex value) { return 20.0 * std::log10(std::max(std::abs(value), 1e-5)); }

} // namespace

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
    line.Nz = StepsOver(length + l1 + l2, dz);
    if (line.Nz < 1) return false;
    line.Dz = dz;
    return ComputeS(n1, n2, sReal, sImag, [&](TCSBendEngine& engine, TBendComplex* s) {
        engine.AnalyticalSBend(guide, path, line, s);
    });
}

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
    line.Nz = StepsOver(total, dz);
    if (line.Nz < 1) return false;
    line.Dz = total / line.Nz;
    return ComputeS(n1, n2, sReal, sImag, [&](TCSBendEngine& engine, TBendComplex* s) {
        engine.NumericalSBend(guide, path, line, run, s);
    });
}

bool TCSBendCircuitInterface::AnalyticalEllipse(int id, double lambda, double angle, int n1, int n2, double w1,
                                                double w2, double coreIndex, double claddingIndex, double l1,
                                                double l2, double a, double b, double delta, int cells, int pmlLow,
                                                int pmlHigh, double window, const double* cellWidths,
                                                double angleStep, double* sReal, double* sImag)
{
    TSBendGuide guide;
    TSBendEllipse ellipse;
    TSBendLine line;
    if (!MakeGuide(id, n1, n2, lambda, w1, w2, coreIndex, claddingIndex, l1, l2, delta, sReal, sImag, guide) ||
        !MakeEllipse(angle, a, b, angleStep, ellipse) || !MakeLine(cells, pmlLow, pmlHigh, window, cellWidths, line))
        return false;
    return ComputeS(n1, n2, sReal, sImag, [&](TCSBendEngine& engine, TBendComplex* s) {
        engine.AnalyticalEllipse(guide, ellipse, line, s);
    });
}

bool TCSBendCircuitInterface::NumericalEllipse(int id, double lambda, double angle, int n1, int n2, double w1,
                                               double w2, double coreIndex, double claddingIndex, double l1,
                                               double l2, double a, double b, double delta, int cells, int pmlLow,
                                               int pmlHigh, double window, const double* cellWidths, double dz,
                                               double angleStep, double* sReal, double* sImag, bool reflection,
                                               int padeOrder, int maxTrips, double relTolerance,
                                               int wavelengthIndex, int wavelengthCount, double alpha)
{
    TSBendGuide guide;
    TSBendEllipse ellipse;
    TSBendLine line;
    TSBendPropagation run;
    if (!MakeGuide(id, n1, n2, lambda, w1, w2, coreIndex, claddingIndex, l1, l2, delta, sReal, sImag, guide) ||
        !MakeEllipse(angle, a, b, angleStep, ellipse) || !MakeLine(cells, pmlLow, pmlHigh, window, cellWidths, line) ||
        !MakeRun(reflection, padeOrder, maxTrips, relTolerance, wavelengthIndex, wavelengthCount, alpha, run) ||
        !PositiveFinite(dz))
        return false;
    // The arc's steps come from the angle step; the straight ends step by dz.
    line.Dz = dz;
    line.Nz = 0;
    return ComputeS(n1, n2, sReal, sImag, [&](TCSBendEngine& engine, TBendComplex* s) {
        engine.NumericalEllipse(guide, ellipse, line, run, s);
    });
}

bool TCSBendCircuitInterface::StraightWaveguide(int id, double lambda, int n1, int n2, double width,
                                                double coreIndex, double claddingIndex, double length, double* sReal,
                                                double* sImag)
{
    if (!GuideHolds(id, n1, n2, lambda, coreIndex, claddingIndex, sReal, sImag) || !PositiveFinite(width) ||
        !NonNegativeFinite(length))
        return false;
    return ComputeS(n1, n2, sReal, sImag, [&](TCSBendEngine&, TBendComplex* s) {
        TCSBendEngine::StraightWaveguide(id, n1, lambda, n2, width, coreIndex, claddingIndex, length, s);
    });
}

TCSBendCircuitInterface::TSConnectorMesh TCSBendCircuitInterface::ConnectorMesh(double lambda, double w1, double w2,
                                                                                double coreIndex,
                                                                                double claddingIndex)
{
    TSConnectorMesh mesh;
    if (coreIndex >= 2.0) {
        mesh.Dz = 0.5;
        mesh.Dx = 0.02;
    }
    const double width = std::max(w1, w2);
    const double level = kConnectorLevelDb;
    EFFECTIVEWIDTH(&lambda, &width, &coreIndex, &claddingIndex, &level, &mesh.Window);
    const double inner = std::trunc(mesh.Window / mesh.Dx + 0.5);
    mesh.Cells = PositiveFinite(inner) && inner < 1e7 ? static_cast<int>(inner) + 2 * kConnectorPml : 0;
    return mesh;
}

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
    const int outputItem = sBend ? 16 : 15;
    if (outputItem >= list.Count || list.Items[outputItem] == nullptr) return false;
    double* output = list.Items[outputItem];
    if (!GuideHolds(id, n1, n2, lambda, coreIndex, claddingIndex, output, output)) return false;

    const TSConnectorMesh mesh = ConnectorMesh(lambda, w1, w2, coreIndex, claddingIndex);
    if (mesh.Cells < 3 + 2 * kConnectorPml || !PositiveFinite(mesh.Window)) return false;
    const std::vector<double> widths(static_cast<std::size_t>(mesh.Cells), mesh.Dx);
    const std::size_t size = static_cast<std::size_t>(n1 + n2) * static_cast<std::size_t>(n1 + n2);
    std::vector<double> sReal(size), sImag(size);
    bool computed = false;
    if (sBend) {
        double shape = 0;
        if (!ReadItem(list, 15, shape)) return false;
        computed = AnalyticalSBend(id, lambda, n1, n2, w1, w2, coreIndex, claddingIndex, l1, l2, along, across, shape,
                                   delta, mesh.Cells, kConnectorPml, kConnectorPml, mesh.Window, widths.data(),
                                   mesh.Dz, sReal.data(), sImag.data(), pathOrTurns);
    } else {
        // Extents less the guide's shift give the centre line's semi-axes; the
        // arc is cut into as many steps of about dz as it holds.
        const double a = across - delta, b = along - delta;
        const double angle = 90.0 * pathOrTurns;
        if (!PositiveFinite(a) || !PositiveFinite(b) || !PositiveFinite(angle)) return false;
        const double arc = (1.5 * (a + b) - std::sqrt(a * b)) * kConnectorPi * angle / 360.0;
        const int steps = StepsOver(arc, mesh.Dz);
        if (steps < 1) return false;
        computed = AnalyticalEllipse(id, lambda, angle, n1, n2, w1, w2, coreIndex, claddingIndex, l1, l2, a, b, delta,
                                     mesh.Cells, kConnectorPml, kConnectorPml, mesh.Window, widths.data(),
                                     angle / steps, sReal.data(), sImag.data());
    }
    if (!computed) return false;

    const auto entry = [&](int row, int column) {
        const std::size_t k = static_cast<std::size_t>(row) * (n1 + n2) + column;
        return TBendComplex(sReal[k], sImag[k]);
    };
    const TBendComplex s00 = entry(0, 0), s0n = entry(0, n1), sn0 = entry(n1, 0), snn = entry(n1, n1);
    const double block[10] = {Decibels(s0n), Decibels(s00), s00.real(), s00.imag(), s0n.real(),
                              s0n.imag(),    sn0.real(),    sn0.imag(), snn.real(), snn.imag()};
    std::copy(std::begin(block), std::end(block), output);
    return true;
}

namespace {

std::unique_ptr<TCBendCircuitCalls> MakeBendCircuitInterface() { return std::make_unique<TCSBendCircuitInterface>(); }

const bool registered = (RegisterBendCircuitCalls(&MakeBendCircuitInterface), true);

} // namespace
