/*
 * Projects the field on a port's plane onto a waveguide mode and returns the mode's complex
 * amplitude. Open has to come first: it places a window on the plane and records the sizes, steps
 * and centre that the other calls read. Cut brings plane values into that window, while ModeTable
 * reads a mode component from the guide's files and Sample lays it on the same cells, so that
 * field and mode match cell by cell. FullVectorAmplitude runs the mode side for all four
 * transverse components and passes both sides to the overlap kernel.
 */
#include "fdtdcore/PortProjection.h"

#include <algorithm>
#include <cmath>

#include "datamodel/CDeviceData.h"
#include "fdtdcore/FDTD3DWaveguides.h"
#include "host/BendUtils.h"
#include "kernels/zoriv/zoriv.h"

namespace {

using TComplexArray = TPortProjection::TComplexArray;

constexpr double kDegree = 3.1415926 / 180.0;

// The kernels take complex arrays as plain doubles; std::complex guarantees the layout (real,
// imaginary) this cast relies on.
const double* Raw(const TComplexArray& v) { return reinterpret_cast<const double*>(v.data()); }
double* Raw(TComplexArray& v) { return reinterpret_cast<double*>(v.data()); }

}  // namespace

// Narrows the plane in the lateral direction only: the window keeps every row, with the row steps
// unchanged. The step vectors are moved into the window, which owns them for the later cuts.
TPortProjection::TWindow TPortProjection::Open(double distance, int selector, double span1,
                                               std::vector<double> planeSteps, double planeLength,
                                               std::vector<double> rowSteps)
{
    TWindow w;
    w.planeSteps = std::move(planeSteps);
    w.rowSteps = std::move(rowSteps);
    w.rows = int(w.rowSteps.size());
    const int lateral = int(w.planeSteps.size());
    int state = 0;
    double start = 0.0;
    FIELDYWINDOW(&distance, &selector, &span1, &lateral, w.planeSteps.data(), &planeLength, &w.nw, &w.width, &w.centre,
                 &w.firstRow, &state, &start);
    // Keeps at least one lateral cell, so the arrays sized from the window are not empty for want
    // of a column.
    w.nw = std::max(w.nw, 1);
    // The window's lateral steps: the cut's own output, the same for every cut.
    w.steps.assign(std::size_t(w.nw), 0.0);
    // A plane of ones is cut just to obtain w.steps; the cut field and index are dropped.
    const TComplexArray ones(std::size_t(lateral) * std::size_t(w.rows), {1.0, 0.0});
    TComplexArray field(w.Cells()), index(w.Cells());
    int status = 0;
    FIELD2DWINDOWC(&w.firstRow, &lateral, &w.rows, w.planeSteps.data(), w.rowSteps.data(), Raw(ones), Raw(ones), &w.nw,
                   &w.rows, w.steps.data(), w.rowSteps.data(), Raw(field), Raw(index), &status);
    return w;
}

// `plane` must hold lateral * rows values in the layout the window was opened with. Without a
// plane index a uniform index of 1 is cut in its place, and `windowIndex` may be null.
TComplexArray TPortProjection::Cut(const TWindow& w, const TComplexArray& plane, const TComplexArray* planeIndex,
                                   TComplexArray* windowIndex)
{
    const int lateral = int(w.planeSteps.size());
    const TComplexArray ones(planeIndex == nullptr ? plane.size() : 0, {1.0, 0.0});
    const TComplexArray& index = planeIndex == nullptr ? ones : *planeIndex;
    TComplexArray out(w.Cells()), cutIndex(w.Cells());
    // The kernel writes the lateral steps again on every cut; they go to a scratch array because
    // `w` is const and already has them.
    std::vector<double> steps(w.steps.size());
    int status = 0;
    FIELD2DWINDOWC(&w.firstRow, &lateral, &w.rows, w.planeSteps.data(), w.rowSteps.data(), Raw(plane), Raw(index),
                   &w.nw, &w.rows, steps.data(), w.rowSteps.data(), Raw(out), Raw(cutIndex), &status);
    if (windowIndex != nullptr) *windowIndex = std::move(cutIndex);
    return out;
}

TComplexArray TPortProjection::Sample(const TWindow& w, const TModeGrid& g, const TComplexArray& table, int selector)
{
    TComplexArray out(w.Cells());
    // A guide without a grid, or a table shorter than n1 * n2, gives a zero mode instead of
    // letting the kernel read past the end.
    if (g.steps1.empty() || g.steps2.empty() || table.size() < std::size_t(g.n1) * std::size_t(g.n2)) return out;
    const double offset = 0.0;
    CSMODE2DWINDOW(&selector, &w.centre, &g.n1, &g.n2, g.steps1.data(), g.steps2.data(), &g.span1, &g.span2, Raw(table),
                   &offset, &w.nw, &w.rows, w.steps.data(), w.rowSteps.data(), &w.width, &offset, Raw(out));
    return out;
}

// `planeIndex` is read by window cell, so it must be the index already cut to the window, as Cut
// gives it through `windowIndex`. It is returned whole when the guide has no index table.
TComplexArray TPortProjection::ModeIndex(const TWindow& w, const TModeGrid& g, const TFDTD3DWaveguide& guide,
                                         const std::string& dex, int widthSample, double lambda,
                                         const TComplexArray& planeIndex)
{
    TComplexArray table = TFDTD3DWaveguides::WaveguideIndexTable(guide, dex, widthSample, lambda);
    if (table.empty()) return planeIndex;
    // Sample turns down a short table as a whole; padding it with zeros keeps the cells that are
    // there, and the loop below fills the others.
    table.resize(std::size_t(std::max(g.n1, 0)) * std::size_t(std::max(g.n2, 0)));
    TComplexArray out = Sample(w, g, table, guide.header.UseSymmetry == 1 ? 0 : -1);
    // Beyond the mode grid (where the mode is zero) the plane's own index keeps the
    // full-vector partner's operator regular.
    for (std::size_t c = 0; c < out.size(); ++c)
        if (!(std::norm(out[c]) > 0.0)) out[c] = c < planeIndex.size() ? planeIndex[c] : 1.0;
    return out;
}

// q counts the points of the mode's scan, not of the file's own sweep, so both ranges go to the
// reader. `m.guide` must be set.
TComplexArray TPortProjection::ModeTable(const TPortMode& m, int q, const std::string& file, int component)
{
    const TFDTD3DWaveguide& g = *m.guide;
    TComplexArray table;
    TCDeviceData::GetWaveGuideFieldDataComplexInterpolation(g.sweepPoints, m.scan.points, g.sweepFirst, g.sweepSecond,
                                                            m.scan.from, m.scan.to, q, m.widthSample, 0, m.mode,
                                                            component, file, table);
    // A missing or short file leaves zeros: the kernels then see a zero mode.
    table.resize(std::size_t(std::max(g.header.NY, 0)) * std::size_t(std::max(g.header.NX, 0)));
    return table;
}

// Takes the same sweep, scan, width sample and mode as ModeTable, so that index and field belong
// to the same mode at the same point.
std::complex<double> TPortProjection::EffectiveIndex(const TPortMode& m, int q, const std::string& file)
{
    const TFDTD3DWaveguide& g = *m.guide;
    return TCDeviceData::GetWaveGuideNeffInterpolation(g.sweepPoints, m.scan.points, g.sweepFirst, g.sweepSecond,
                                                       m.scan.from, m.scan.to, q, m.widthSample, 0, m.mode, file);
}

// The order is that of the mode's parts: EY, EX, HY, HX. H takes the selectors crosswise because
// under a mirror Hy has the parity of Ex, and Hx that of Ey. The -1 set beforehand is also what
// ModeIndex passes for a guide without symmetry.
std::array<int, 4> TPortProjection::FullVectorSelectors(int useSymmetry, int symmetryKind, int polarisation)
{
    int xPart = -1, yPart = -1, third = -1, fourth = -1;
    SelectComponentOrder(useSymmetry, polarisation, symmetryKind, xPart, yPart, third, fourth);
    return {yPart, xPart, xPart, yPart};
}

std::complex<double> TPortProjection::FullVectorAmplitude(const TWindow& w, const TModeGrid& g, const TPortMode& m,
                                                          int polarisation, int q, double lambda, double angle,
                                                          const TTransverse& field, std::complex<double>* neff)
{
    // The guide's base name must already lead to two-component files; polarisation 1 reads the .ey
    // set, any other value the .ex set.
    const std::string files = m.guide->base + (polarisation == 1 ? ".ey.f." : ".ex.f.");
    const std::array<int, 4> selector =
        FullVectorSelectors(m.guide->header.UseSymmetry, m.guide->header.SymmetryKind, polarisation);
    // A two-component file holds the x part as component 0, the y part as 1.
    TTransverse mode;
    mode.EY = Sample(w, g, ModeTable(m, q, files + "efd", 1), selector[0]);
    mode.EX = Sample(w, g, ModeTable(m, q, files + "efd", 0), selector[1]);
    mode.HY = Sample(w, g, ModeTable(m, q, files + "hfd", 1), selector[2]);
    mode.HX = Sample(w, g, ModeTable(m, q, files + "hfd", 0), selector[3]);
    const std::complex<double> n = EffectiveIndex(m, q, files + "efi");
    if (neff != nullptr) *neff = n;
    // `angle` is in degrees. The caller gets the untilted index through `neff`, while the overlap
    // takes its projection: n = 2 at 60 degrees enters as about 1.
    const std::complex<double> tilted = n * std::cos(angle * kDegree);
    std::complex<double> a{};
    CCOVERLAP2DAEH(&lambda, &w.nw, &w.rows, w.steps.data(), w.rowSteps.data(), &w.centre, &angle, &w.width,
                   Raw(field.EY), Raw(field.EX), Raw(field.HY), Raw(field.HX), Raw(mode.EY), Raw(mode.EX), Raw(mode.HY),
                   Raw(mode.HX), reinterpret_cast<const double*>(&tilted), reinterpret_cast<double*>(&a));
    return a;
}
