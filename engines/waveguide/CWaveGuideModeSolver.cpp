/*
 * Turns one cross-section grid into guided modes. FDModeSolver2D checks the settings and passes
 * the work to a real semi-vector, a real full-vector or a complex solver. Each solver lets an
 * eigenmode kernel find M modes at once from the seeds in the principal field, then takes the
 * modes one by one through the partner and longitudinal kernels and writes them back interleaved
 * by mode. With PML the complex solver works on an enlarged grid and cuts the core out afterwards.
 * A solve carries on after a kernel has failed, so the outputs count as modes only when Failure is
 * empty.
 */
#include "engines/waveguide/CWaveGuideModeSolver.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "datamodel/CBaseSolverPar.h"
#include "host/ModeKernelStatus.h"
#include "kernels/zoriv/zoriv.h"
#include "runtime/VYRLog.h"

namespace {

using Complex = std::complex<double>;

// The C++ standard stores a complex<double> as its real part followed by its imaginary part, so n
// complex values can go to the kernels as 2n doubles. The pointer is a view into the vector and
// dies with a resize.
double* AsDoubles(std::vector<Complex>& v) { return reinterpret_cast<double*>(v.data()); }
const double* AsDoubles(const Complex* v) { return reinterpret_cast<const double*>(v); }

// The grid of the PML and bend kernels: the core surrounded by the PML
// cells, each repeating the width and permittivity of the nearest core cell,
// with the stretch profiles of both axes.
struct TSExtendedGrid {
    int Ncol = 0;
    int Nrow = 0;
    int ColOffset = 0;
    int RowOffset = 0;
    std::vector<double> Dcol, Drow, ColCentre;
    std::vector<Complex> Eps, Scol, Srow;

    // Takes core coordinates and gives the index in the extended arrays. With 7 extended columns,
    // 2 PML columns before and 1 PML row before, core cell (0, 0) is (0 + 1) * 7 + 0 + 2 = 9.
    int CoreCell(int column, int row) const { return (row + RowOffset) * Ncol + column + ColOffset; }
};

// Repeats the edge widths outward, so n must be at least 1. Widths {1, 2} with 2 cells before and
// 1 after become {1, 1, 1, 2, 2}.
std::vector<double> ExtendWidths(const double* widths, int n, int before, int after)
{
    std::vector<double> out(static_cast<std::size_t>(before + n + after));
    for (int p = 0; p < static_cast<int>(out.size()); ++p)
        out[p] = p < before ? widths[0] : (p < before + n ? widths[p - before] : widths[n - 1]);
    return out;
}

std::vector<Complex> StretchProfile(const std::vector<double>& widths, int before, int after)
{
    std::vector<Complex> profile(widths.size());
    const int n = static_cast<int>(widths.size());
    PMLBC1D2(&n, &before, &after, widths.data(), AsDoubles(profile));
    return profile;
}

// The four counts come in the order PMLCells returns them: columns before, columns after, rows
// before, rows after. A side with count 0 adds no cells.
TSExtendedGrid ExtendGridWithPML(const TSModeGrid& g, const std::array<int, 4>& pml)
{
    TSExtendedGrid e;
    e.ColOffset = pml[0];
    e.RowOffset = pml[2];
    e.Ncol = pml[0] + g.Ncol + pml[1];
    e.Nrow = pml[2] + g.Nrow + pml[3];
    e.Dcol = ExtendWidths(g.Dcol, g.Ncol, pml[0], pml[1]);
    e.Drow = ExtendWidths(g.Drow, g.Nrow, pml[2], pml[3]);
    e.Scol = StretchProfile(e.Dcol, pml[0], pml[1]);
    e.Srow = StretchProfile(e.Drow, pml[2], pml[3]);
    e.Eps.resize(static_cast<std::size_t>(e.Ncol) * e.Nrow);
    for (int q = 0; q < e.Nrow; ++q) {
        // Clamping maps a PML row to the nearest core row: with 2 rows before and 5 core rows, q =
        // 0 gives row 0 and q = 7 gives row 4.
        const int row = std::clamp(q - pml[2], 0, g.Nrow - 1);
        for (int p = 0; p < e.Ncol; ++p) {
            const int column = std::clamp(p - pml[0], 0, g.Ncol - 1);
            e.Eps[static_cast<std::size_t>(q) * e.Ncol + p] = g.Eps[static_cast<std::size_t>(row) * g.Ncol + column];
        }
    }
    // Column centres of the bend kernels: the core's own centres at the
    // core's extended positions, continued outward by the mean of
    // neighbouring widths.
    e.ColCentre.assign(static_cast<std::size_t>(e.Ncol), 0.0);
    // Only the bend kernels are given these centres, so a grid without them is accepted here and
    // leaves zeros. For a bend the caller must supply them.
    if (g.ColCentre != nullptr) {
        for (int i = 0; i < g.Ncol; ++i) e.ColCentre[i + pml[0]] = g.ColCentre[i];
        // Runs from the core outward, because each centre is built from the inner neighbour set
        // just before. With widths of 1 and a first core centre at 0.5, the next one out is -0.5.
        for (int p = pml[0] - 1; p >= 0; --p) e.ColCentre[p] = e.ColCentre[p + 1] - 0.5 * (e.Dcol[p] + e.Dcol[p + 1]);
        for (int p = pml[0] + g.Ncol; p < e.Ncol; ++p)
            e.ColCentre[p] = e.ColCentre[p - 1] + 0.5 * (e.Dcol[p - 1] + e.Dcol[p]);
    }
    return e;
}

}  // namespace

int TCWaveGuideModeSolver::SymmetryCode(const TCCrossSectionSolverPar& s, bool fullVector)
{
    if (s.SymmetrySwitch == 0) return -1;
    if (fullVector) return s.SymmetryKindSwitch != 0 ? 1 : 0;
    return s.SymmetryKindSwitch != 0 ? 0 : 1;
}

// The settings' Y sides are the grid's columns and the X sides its rows, which is why the Y widths
// come first. Ten cells on the first Y side and the other switches off give {10, 0, 0, 0}.
std::array<int, 4> TCWaveGuideModeSolver::PMLCells(const TCCrossSectionSolverPar& s)
{
    return {s.PMLYFirstSwitch != 0 ? s.PMLWidthYFirst : 0, s.PMLYLastSwitch != 0 ? s.PMLWidthYLast : 0,
            s.PMLXFirstSwitch != 0 ? s.PMLWidthXFirst : 0, s.PMLXLastSwitch != 0 ? s.PMLWidthXLast : 0};
}

void TCWaveGuideModeSolver::Report(int percent) const
{
    // Calling an empty std::function throws, so this test is what makes Progress optional.
    if (Progress) Progress(percent);
}

// The eigenmode kernels and the partner kernels (whose fields carry the
// mode's power) are checked; a longitudinal kernel's zeros are not a failure
// of the mode.
void TCWaveGuideModeSolver::NoteKernelOutcome()
{
    // Has to run straight after the kernel it asks about, before another kernel is called. Once a
    // failure is held, later ones do not replace it.
    if (Failure.empty()) Failure = LastModeKernelFailure();
}

void TCWaveGuideModeSolver::FDModeSolver2D(const TCCrossSectionSolverPar& s, const TSModePass& pass,
                                           const TSModeGrid& g, double* eField, double* hField, double* cField,
                                           double* neff)
{
    // The object can be used for several solves, and NoteKernelOutcome would otherwise keep a
    // failure left by an earlier one.
    Failure.clear();
    if (g.Ncol < 1 || g.Nrow < 1 || pass.ValuesPerCell < 1) {
        Failure = "the mode solver was given an empty grid";
        return;
    }
    // The real solvers read only the real part of the permittivity and take neither PML nor bend
    // settings, so this branch comes before those settings are checked.
    if (s.RealSwitch != 0) {
        if (!pass.FullVector)
            SolveRealSemi(s, pass, g, eField, hField, cField, neff);
        else
            SolveRealFull(s, pass, g, eField, hField, cField, neff);
        return;
    }
    // A bend is solved only with its radiation absorbed by PML.
    if (s.BendSwitch != 0 && s.PMLSwitch != 1) {
        WriteLogLine(!pass.FullVector ? "FDModeSolver2D, Semi-Vector Complex setting is not right"
                                      : "FDModeSolver2D, Full-Vector Complex setting is not right");
        Failure = "the complex mode solver cannot solve this combination of bend and PML settings";
        return;
    }
    // A straight guide may go with or without PML, but other switch values have to stop here:
    // SolveComplex tests only for 1 and would treat them as no PML.
    if (s.PMLSwitch != 0 && s.PMLSwitch != 1) {
        WriteLogLine(!pass.FullVector ? "FDModeSolver2D, Semi-Vector Complex setting is not right"
                                      : "FDModeSolver2D, Full-Vector Complex setting is not right");
        Failure = "the complex mode solver cannot solve this combination of bend and PML settings";
        return;
    }
    SolveComplex(s, pass, g, eField, hField, cField, neff);
}

void TCWaveGuideModeSolver::SolveRealSemi(const TCCrossSectionSolverPar& s, const TSModePass& pass, const TSModeGrid& g,
                                          double* eField, double* hField, double* cField, double* neff)
{
    // One double per mode and cell, so the value count is the mode count. Mode k of cell c lies at
    // c*M + k: with M = 2, mode 1 of cell 3 is at 7.
    const int M = pass.ValuesPerCell;
    const int cells = g.Ncol * g.Nrow;
    const int sym = SymmetryCode(s, false);
    std::vector<double> epsReal(static_cast<std::size_t>(cells));
    for (int c = 0; c < cells; ++c) epsReal[c] = g.Eps[c].real();
    // The kernel works in eField; an H-form code takes its seed from hField.
    if (pass.PolCode == 3 || pass.PolCode == 4) std::copy(hField, hField + static_cast<std::size_t>(M) * cells, eField);
    Report(25);
    RSMODE11(&pass.PolCode, &sym, &g.Ncol, &g.Ncol, &g.Nrow, &M, &M, &s.KernelOption, &g.Wavelength, g.Dcol, g.Drow,
             &s.KernelValue1, &s.KernelValue2, &s.KernelValue3, &s.KernelValue4, epsReal.data(), eField, neff);
    NoteKernelOutcome();
    Report(50);
    // The longitudinal kernel is told the code of the field it is given: the partner of a code 2
    // field goes in under code 3, that of a code 4 field under code 1.
    const int partnerCode = pass.PolCode == 2 ? 3 : 1;
    std::vector<double> f1(cells), f2(cells), f3(cells), f4(cells);
    int progress = 50;
    for (int k = 0; k < M; ++k) {
        // For an H-form pass the partner is written into eField further down, over the kernel's
        // own result. No mode is lost, because round k copies slot k of each cell first and
        // overwrites only that slot.
        for (int c = 0; c < cells; ++c) f1[c] = eField[static_cast<std::size_t>(c) * M + k];
        RS2ND(&pass.PolCode, &sym, &g.Ncol, &g.Ncol, &g.Nrow, &g.Wavelength, g.Dcol, g.Drow, epsReal.data(), &neff[k],
              f1.data(), f2.data());
        NoteKernelOutcome();
        for (double& v : f2) v = -v;  // the partner, with its sign restored
        // Whole-number division: 3 modes give six steps of 8, so the last value is 50 + 48 = 98,
        // and more than 25 modes give steps of 0.
        Report(progress += 25 / M);
        RS3RD(&pass.PolCode, &sym, &g.Ncol, &g.Nrow, &g.Wavelength, g.Dcol, g.Drow, epsReal.data(), f1.data(),
              f3.data());
        RS3RD(&partnerCode, &sym, &g.Ncol, &g.Nrow, &g.Wavelength, g.Dcol, g.Drow, epsReal.data(), f2.data(),
              f4.data());
        Report(progress += 25 / M);
        double* principal = pass.PolCode == 2 ? eField : hField;
        double* partner = pass.PolCode == 2 ? hField : eField;
        for (int c = 0; c < cells; ++c) {
            const std::size_t slot = static_cast<std::size_t>(c) * M + k;
            principal[slot] = f1[c];
            partner[slot] = f2[c];
            cField[2 * slot] = -f3[c];
            cField[2 * slot + 1] = -f4[c];
        }
    }
}

void TCWaveGuideModeSolver::SolveRealFull(const TCCrossSectionSolverPar& s, const TSModePass& pass, const TSModeGrid& g,
                                          double* eField, double* hField, double* cField, double* neff)
{
    // Each mode has two components, so a cell holds all M first components and then all M second
    // ones. With M = 3, mode 1 of cell 5 lies at 5 * 6 + 1 = 31 and at 31 + 3 = 34.
    const int M = pass.ValuesPerCell / 2;
    if (M < 1) return;
    const int ld = 2 * M;
    const int cells = g.Ncol * g.Nrow;
    const int sym = SymmetryCode(s, true);
    std::vector<double> epsReal(static_cast<std::size_t>(cells));
    for (int c = 0; c < cells; ++c) epsReal[c] = g.Eps[c].real();
    double* principal = pass.PolCode == 1 ? eField : hField;
    double* partner = pass.PolCode == 1 ? hField : eField;
    Report(25);
    RFMODE11(&pass.PolCode, &sym, &g.Ncol, &g.Ncol, &g.Nrow, &M, &M, &s.KernelOption, &g.Wavelength, g.Dcol, g.Drow,
             &s.KernelValue1, &s.KernelValue2, &s.KernelValue3, &s.KernelValue4, epsReal.data(), principal, neff);
    NoteKernelOutcome();
    Report(50);
    std::vector<double> f1(cells), f2(cells), f3(cells), f4(cells), ez(cells), hz(cells);
    const int eCode = 1;
    const int hCode = 2;
    int progress = 50;
    for (int k = 0; k < M; ++k) {
        for (int c = 0; c < cells; ++c) {
            f1[c] = principal[static_cast<std::size_t>(c) * ld + k];
            f2[c] = principal[static_cast<std::size_t>(c) * ld + M + k];
        }
        RF2ND(&pass.PolCode, &sym, &g.Ncol, &g.Ncol, &g.Nrow, &g.Wavelength, g.Dcol, g.Drow, epsReal.data(), &neff[k],
              f1.data(), f2.data(), f3.data(), f4.data());
        NoteKernelOutcome();
        // The signs must be restored before the longitudinal kernels run, because those take the
        // partner as input and their results would otherwise not match the partner that is
        // written.
        for (int c = 0; c < cells; ++c) {
            f3[c] = -f3[c];
            f4[c] = -f4[c];
        }
        Report(progress += 25 / M);
        // Sorts the two pairs by field instead of by role, so that ez comes from E and hz from H
        // whichever of them was solved for.
        const double* ePair[2] = {pass.PolCode == 1 ? f1.data() : f3.data(), pass.PolCode == 1 ? f2.data() : f4.data()};
        const double* hPair[2] = {pass.PolCode == 1 ? f3.data() : f1.data(), pass.PolCode == 1 ? f4.data() : f2.data()};
        RF3RD(&eCode, &sym, &g.Ncol, &g.Nrow, &g.Wavelength, g.Dcol, g.Drow, epsReal.data(), ePair[0], ePair[1],
              ez.data());
        RF3RD(&hCode, &sym, &g.Ncol, &g.Nrow, &g.Wavelength, g.Dcol, g.Drow, epsReal.data(), hPair[0], hPair[1],
              hz.data());
        Report(progress += 25 / M);
        for (int c = 0; c < cells; ++c) {
            const std::size_t first = static_cast<std::size_t>(c) * ld + k;
            const std::size_t second = first + M;
            principal[first] = f1[c];
            principal[second] = f2[c];
            partner[first] = f3[c];
            partner[second] = f4[c];
            // The part derived from H goes first and the part derived from E second, for both
            // codes. In semi-vector the order follows principal and partner instead.
            cField[first] = -hz[c];
            cField[second] = -ez[c];
        }
    }
}

void TCWaveGuideModeSolver::SolveComplex(const TCCrossSectionSolverPar& s, const TSModePass& pass, const TSModeGrid& g,
                                         double* eField, double* hField, double* cField, double* neff)
{
    const bool full = pass.FullVector;
    // A complex value takes two doubles, so 12 doubles per cell mean 6 modes in semi-vector and 3
    // in full-vector.
    const int M = full ? pass.ValuesPerCell / 4 : pass.ValuesPerCell / 2;
    if (M < 1) return;
    const int slots = full ? 2 * M : M;  // complex slots per cell
    const int cells = g.Ncol * g.Nrow;
    const bool extended = s.PMLSwitch == 1;
    const bool bent = extended && s.BendSwitch != 0;
    // The bend kernels have no symmetry argument, so the component kernels must be told as well
    // that there is no symmetry.
    const int sym = bent ? -1 : SymmetryCode(s, full);

    TSExtendedGrid e;
    if (extended) {
        e = ExtendGridWithPML(g, PMLCells(s));
    } else {
        e.Ncol = g.Ncol;
        e.Nrow = g.Nrow;
    }
    auto* eC = reinterpret_cast<Complex*>(eField);
    auto* hC = reinterpret_cast<Complex*>(hField);
    auto* cC = reinterpret_cast<Complex*>(cField);
    // The principal field the kernel solves for and seeds from.
    const bool principalIsE = full ? pass.PolCode == 1 : (pass.PolCode == 0 || pass.PolCode == 1 || pass.PolCode == 2);
    Complex* principal = principalIsE ? eC : hC;
    Complex* partner = principalIsE ? hC : eC;

    Report(25);
    // Starts at zero, so the PML cells have a zero seed and only the core cells carry the caller's
    // start field.
    std::vector<Complex> work(static_cast<std::size_t>(slots) * e.Ncol * e.Nrow);
    for (int row = 0; row < g.Nrow; ++row)
        for (int column = 0; column < g.Ncol; ++column) {
            const std::size_t core = static_cast<std::size_t>(row) * g.Ncol + column;
            const std::size_t cell = extended ? static_cast<std::size_t>(e.CoreCell(column, row)) : core;
            for (int j = 0; j < slots; ++j) work[cell * slots + j] = principal[core * slots + j];
        }
    // The two kernel families are called with the same arguments. The last digit of a kernel's
    // name follows the grid: 1 plain, 2 with PML, 3 with PML and bend.
    const bool second = s.FirstKernelSwitch == 0;
    const double* eps = AsDoubles(g.Eps);
    if (bent) {
        auto kernel = full ? (second ? CFMODE23 : CFMODE13) : (second ? CSMODE23 : CSMODE13);
        // The permittivity goes in unscaled, together with the radius and the column centres; the
        // factor for the bend is applied further down, for the component kernels only.
        kernel(&pass.PolCode, &e.Ncol, &e.Ncol, &e.Nrow, &M, &M, &s.KernelOption, &g.Wavelength, e.Dcol.data(),
               e.Drow.data(), &s.KernelValue1, &s.KernelValue2, &s.KernelValue3, &s.KernelValue4, AsDoubles(e.Eps),
               AsDoubles(work), neff, AsDoubles(e.Scol), AsDoubles(e.Srow), &s.BendRadius, e.ColCentre.data());
        NoteKernelOutcome();
    } else if (extended) {
        auto kernel = full ? (second ? CFMODE22 : CFMODE12) : (second ? CSMODE22 : CSMODE12);
        kernel(&pass.PolCode, &sym, &e.Ncol, &e.Ncol, &e.Nrow, &M, &M, &s.KernelOption, &g.Wavelength, e.Dcol.data(),
               e.Drow.data(), &s.KernelValue1, &s.KernelValue2, &s.KernelValue3, &s.KernelValue4, AsDoubles(e.Eps),
               AsDoubles(work), neff, AsDoubles(e.Scol), AsDoubles(e.Srow));
        NoteKernelOutcome();
    } else {
        auto kernel = full ? (second ? CFMODE21 : CFMODE11) : (second ? CSMODE21 : CSMODE11);
        kernel(&pass.PolCode, &sym, &g.Ncol, &g.Ncol, &g.Nrow, &M, &M, &s.KernelOption, &g.Wavelength, g.Dcol, g.Drow,
               &s.KernelValue1, &s.KernelValue2, &s.KernelValue3, &s.KernelValue4, eps, AsDoubles(work), neff);
        NoteKernelOutcome();
    }
    Report(50);

    // The component kernels work on the core grid; a bend's in the conformal
    // permittivity eps f^2 of the mode kernel's exact map, f = e^{y/R}.
    std::vector<Complex> bentEps;
    // bentEps is declared outside this block because eps points into it until the last mode is
    // done. Scaling a copy leaves the caller's permittivity as it was.
    if (bent) {
        bentEps.assign(g.Eps, g.Eps + cells);
        for (int row = 0; row < g.Nrow; ++row)
            for (int column = 0; column < g.Ncol; ++column) {
                const double y = g.ColCentre[column] / s.BendRadius;
                // With a centre at 2 and a radius of 100, f * f is e^0.04, about 1.041, so a
                // permittivity of 10 counts as 10.41.
                const double f = std::exp(y);
                bentEps[static_cast<std::size_t>(row) * g.Ncol + column] *= f * f;
            }
        eps = AsDoubles(bentEps);
    }
    std::vector<Complex> f1(cells), f2(cells), f3(cells), f4(cells), f5(cells), f6(cells);
    int progress = 50;
    for (int k = 0; k < M; ++k) {
        // Cuts mode k out of the work array; the field in the PML cells is dropped here and does
        // not reach the results.
        for (int row = 0; row < g.Nrow; ++row)
            for (int column = 0; column < g.Ncol; ++column) {
                const std::size_t core = static_cast<std::size_t>(row) * g.Ncol + column;
                const std::size_t cell = extended ? static_cast<std::size_t>(e.CoreCell(column, row)) : core;
                f1[core] = work[cell * slots + k];
                if (full) f2[core] = work[cell * slots + M + k];
            }
        // A complex index takes two doubles, so mode 2 has its real part at neff[4] and its
        // imaginary part at neff[5].
        const double* modeIndex = neff + 2 * k;
        if (full) {
            CF2ND(&pass.PolCode, &sym, &g.Ncol, &g.Ncol, &g.Nrow, &g.Wavelength, g.Dcol, g.Drow, eps, modeIndex,
                  AsDoubles(f1), AsDoubles(f2), AsDoubles(f3), AsDoubles(f4));
            NoteKernelOutcome();
            for (int c = 0; c < cells; ++c) {
                f3[c] = -f3[c];
                f4[c] = -f4[c];
            }
        } else {
            CS2ND(&pass.PolCode, &sym, &g.Ncol, &g.Ncol, &g.Nrow, &g.Wavelength, g.Dcol, g.Drow, eps, modeIndex,
                  AsDoubles(f1), AsDoubles(f2));
            NoteKernelOutcome();
            for (Complex& v : f2) v = -v;
        }
        Report(progress += 25 / M);
        if (full) {
            const int eCode = 1;
            const int hCode = 2;
            const bool x = pass.PolCode == 1;
            CF3RD(&eCode, &sym, &g.Ncol, &g.Nrow, &g.Wavelength, g.Dcol, g.Drow, eps, AsDoubles(x ? f1 : f3),
                  AsDoubles(x ? f2 : f4), AsDoubles(f6));
            CF3RD(&hCode, &sym, &g.Ncol, &g.Nrow, &g.Wavelength, g.Dcol, g.Drow, eps, AsDoubles(x ? f3 : f1),
                  AsDoubles(x ? f4 : f2), AsDoubles(f5));
        } else {
            const int partnerCode = pass.PolCode == 2 ? 3 : 1;
            CS3RD(&pass.PolCode, &sym, &g.Ncol, &g.Nrow, &g.Wavelength, g.Dcol, g.Drow, eps, AsDoubles(f1),
                  AsDoubles(f3));
            CS3RD(&partnerCode, &sym, &g.Ncol, &g.Nrow, &g.Wavelength, g.Dcol, g.Drow, eps, AsDoubles(f2),
                  AsDoubles(f4));
        }
        Report(progress += 25 / M);
        for (int c = 0; c < cells; ++c) {
            if (full) {
                const std::size_t first = static_cast<std::size_t>(c) * slots + k;
                principal[first] = f1[c];
                principal[first + M] = f2[c];
                partner[first] = f3[c];
                partner[first + M] = f4[c];
                cC[first] = -f5[c];
                cC[first + M] = -f6[c];
            } else {
                const std::size_t slot = static_cast<std::size_t>(c) * M + k;
                principal[slot] = f1[c];
                partner[slot] = f2[c];
                // Here cField needs twice as many complex slots as eField. With M = 2, mode 1 of
                // cell 3 has field slot 7 and longitudinal slots 14 and 15.
                cC[2 * slot] = -f3[c];
                cC[2 * slot + 1] = -f4[c];
            }
        }
    }
}
