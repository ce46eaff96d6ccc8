// Eigenmode kernels of 2D waveguide cross-sections: RSMODE.., CSMODE.. (semi-vector)
// and RFMODE.., CFMODE.. (full-vector), straight, with PML and bent with PML.
//
// Both kernel families (..1x and ..2x) run the same solver: shift-invert Arnoldi
// about the start value on the finite-volume operators of ModeOperator2D. The caller's
// field array seeds the search and receives the modes; neff holds the start value on
// entry and the effective indices on return. Failure (invalid sizes, widths,
// wavelength, permittivity, codes or bend geometry, a factorisation that fails, an
// eigen solve that does not converge, or no mode found): effective indices 0 and
// fields 0, as for every kernel without a status argument; MODE2DSTATUS then says
// which failure it was (the modes of an eigen solve that did not converge are
// written as they stand: the status tells a caller not to use them).
#include "kernels/zoriv/KernelSupport.h"
#include "kernels/zoriv/ModeSolver2D.h"
#include "kernels/zoriv/PmlProfile.h"
#include "kernels/zoriv/zoriv.h"

#include <cmath>
#include <exception>
#include <new>

namespace zoriv::fd2d {

namespace {

// The arguments of one kernel call, as the caller passed them. The pointers are borrowed and may
// be null until readLayout and runEigenKernel have tested them. The last four choose the variant:
// without them the guide is straight, with the two stretch profiles it has PML, and with radius
// and centres as well it is bent.
struct EigenKernelCall {
    bool fullVector = false;
    bool complexValues = false;
    const int* polCode = nullptr;
    // Held by value, unlike the other arguments. -1 means no symmetry (the bent kernels pass it),
    // and runEigenKernel hands makeCrossSection the test symCode >= 0.
    int symCode = -1;
    const int* ncol = nullptr;
    // Cells from one row to the next in the caller's eps and field, at least ncol; the cells
    // beyond ncol are padding.
    const int* leadingCol = nullptr;
    const int* nrow = nullptr;
    const int* modes = nullptr;
    // Mode slots reserved per component in the field array, at least the number of modes asked
    // for.
    const int* leadingModes = nullptr;
    const double* wavelength = nullptr;
    const double* dcol = nullptr;
    const double* drow = nullptr;
    const double* eps = nullptr;
    double* field = nullptr;
    // Read and written: the first value is the start index on entry, and modes values are written
    // on return.
    double* neff = nullptr;
    const double* stretchCol = nullptr;
    const double* stretchRow = nullptr;
    // Non-null makes readPermittivity apply the conformal map, which then needs columnCentres too.
    const double* bendRadius = nullptr;
    const double* columnCentres = nullptr;
};

// Sizes and strides of the caller's arrays, once validated.
struct Layout {
    // The strides ld and ldModes count cells and modes; doubles is the number of doubles per
    // value, 2 when real and imaginary parts are interleaved.
    int ncol = 0, ld = 0, nrow = 0, modes = 0, ldModes = 0, components = 1, doubles = 1;
    // Offset in doubles into the field array, where the mode runs fastest, then the component,
    // then the column, then the row. With ld 10, ldModes 4, 2 components and complex values, row
    // 2, column 3, component 1, mode 2 gives cell 23 and (23*2*4 + 1*4 + 2)*2 = 380.
    std::size_t slot(int row, int col, int component, int mode) const
    {
        // The cast comes before the product, so the offset is computed in std::size_t and a large
        // array does not overflow int.
        const std::size_t cell = static_cast<std::size_t>(row) * ld + col;
        return (cell * components * ldModes + static_cast<std::size_t>(component) * ldModes + mode) * doubles;
    }
};

// Tests just what is needed to address the outputs. The other pointers are left to runEigenKernel,
// so that a call lacking, say, its wavelength still gets its outputs zeroed. On false the layout
// must not be used.
bool readLayout(const EigenKernelCall& c, Layout& l)
{
    if (!c.ncol || !c.leadingCol || !c.nrow || !c.modes || !c.leadingModes || !c.field || !c.neff) return false;
    l.ncol = *c.ncol;
    l.ld = *c.leadingCol;
    l.nrow = *c.nrow;
    l.modes = *c.modes;
    l.ldModes = *c.leadingModes;
    l.components = c.fullVector ? 2 : 1;
    l.doubles = c.complexValues ? 2 : 1;
    // The strides must cover the used extent, or slots would coincide: with ldModes 3 and 4 modes,
    // mode 3 of one component would land on mode 0 of the next.
    return l.ncol > 0 && l.nrow > 0 && l.ld >= l.ncol && l.modes > 0 && l.ldModes >= l.modes;
}

// Zeroes the used cells and modes and leaves the padding of the caller's arrays as it was. The
// same arrays bring in the start index and the seed, so both must be read before this runs.
void clearOutputs(const EigenKernelCall& c, const Layout& l)
{
    for (int k = 0; k < l.modes; ++k)
        writeValue(c.neff + static_cast<std::size_t>(k) * l.doubles, 0.0, c.complexValues);
    for (int j = 0; j < l.nrow; ++j)
        for (int i = 0; i < l.ncol; ++i)
            for (int comp = 0; comp < l.components; ++comp)
                for (int k = 0; k < l.modes; ++k) writeValue(c.field + l.slot(j, i, comp, k), 0.0, c.complexValues);
}

// Permittivity of the section, transformed to the conformal frame of a bend by the
// exact map: eps' = eps f^2, f = e^{y/R} (y = R ln(r/R), the column centre), with the
// guide's own eps in `own` (the face fluxes) and f^2 per column in `rowWeight` (the
// vertical derivative). False when a factor is not finite.
bool readPermittivity(const EigenKernelCall& c, const Layout& l, std::vector<cplx>& eps, std::vector<cplx>& own,
                      std::vector<double>& rowWeight)
{
    // The copy is packed, ncol values per row, while the caller's rows are ld cells apart; the
    // index on the left and the offset on the right therefore differ.
    eps.resize(static_cast<std::size_t>(l.ncol) * l.nrow);
    for (int j = 0; j < l.nrow; ++j)
        for (int i = 0; i < l.ncol; ++i)
            eps[static_cast<std::size_t>(j) * l.ncol + i] =
                readValue(c.eps + (static_cast<std::size_t>(j) * l.ld + i) * l.doubles, c.complexValues);
    // For a straight guide own and rowWeight stay empty, and they reach the grid that way.
    if (!c.bendRadius) return true;
    const double radius = *c.bendRadius;
    // A negative radius is accepted: it reverses the side on which the factor grows.
    if (!(std::isfinite(radius) && radius != 0.0) || !c.columnCentres) return false;
    // Copied before the loop below scales eps in place; later it would hold the transformed
    // values.
    own = eps;
    rowWeight.resize(static_cast<std::size_t>(l.ncol));
    for (int i = 0; i < l.ncol; ++i) {
        // For a centre at 5 and a radius of 50, f = e^0.1 = 1.105 and f^2 = 1.221, so a
        // permittivity of 4 becomes 4.886.
        const double f = std::exp(c.columnCentres[i] / radius);
        // The exponential overflows to infinity for a ratio above about 709 and reaches 0 below
        // about -745. Both are refused here, as is a NaN centre.
        if (!(std::isfinite(f) && f > 0.0)) return false;
        rowWeight[static_cast<std::size_t>(i)] = f * f;
        // The factor depends on the column alone, so one value scales all rows of it.
        for (int j = 0; j < l.nrow; ++j) eps[static_cast<std::size_t>(j) * l.ncol + i] *= f * f;
    }
    return true;
}

// Adds up the caller's mode slots into a single start vector, since the search takes one seed for
// all modes. A field array of zeros gives a zero seed.
VectorC readSeed(const EigenKernelCall& c, const Layout& l)
{
    const int n = l.ncol * l.nrow;
    VectorC seed = VectorC::Zero(static_cast<Eigen::Index>(n) * l.components);
    // The vector holds one whole component after the other, unlike the caller's array, which
    // interleaves them per cell. With 3 columns and 2 rows, component 1 at row 1, column 2 is
    // entry 6 + 3 + 2 = 11. The found modes are copied back with the same index.
    for (int comp = 0; comp < l.components; ++comp)
        for (int j = 0; j < l.nrow; ++j)
            for (int i = 0; i < l.ncol; ++i)
                for (int k = 0; k < l.modes; ++k)
                    seed[comp * n + j * l.ncol + i] += readValue(c.field + l.slot(j, i, comp, k), c.complexValues);
    return seed;
}

// An outcome with the given status and its other members at their defaults.
SearchOutcome failure(SearchStatus status)
{
    SearchOutcome o;
    o.status = status;
    return o;
}

// Common body of all the kernels: validate, build the section, search, then overwrite the caller's
// arrays with the result. Every path records an outcome for MODE2DSTATUS, and exceptions end here
// instead of passing through the extern "C" entry points to the caller.
void runEigenKernel(const EigenKernelCall& c)
{
    Layout l;
    if (!readLayout(c, l)) {  // the outputs' extent is unknown: nothing can be written
        recordOutcome(failure(SearchStatus::InvalidInput));
        return;
    }
    try {
        // Starts as a failure, so a check below that turns ok false needs no status of its own;
        // findModes receives it to report the search.
        SearchOutcome outcome = failure(SearchStatus::InvalidInput);
        ModeSearch s;
        std::vector<cplx> eps, own, stretchCol, stretchRow;
        std::vector<double> rowWeight;
        // The order matters: the pointers are tested first, and the short circuit keeps
        // readPermittivity from reading through a null eps.
        bool ok = c.polCode && c.wavelength && c.dcol && c.drow && c.eps && isSymmetryCode(c.symCode) &&
                  readPermittivity(c, l, eps, own, rowWeight);
        // Without both profiles the vectors stay empty, and makeCrossSection is given null for no
        // stretch.
        if (ok && c.stretchCol && c.stretchRow) {
            // The profiles of PMLBC1D2 hold stretched steps h*s; the operators take s.
            stretchCol = zoriv::stretchFactors(l.ncol, c.dcol, reinterpret_cast<const cplx*>(c.stretchCol));
            stretchRow = zoriv::stretchFactors(l.nrow, c.drow, reinterpret_cast<const cplx*>(c.stretchRow));
        }
        ok = ok && makeCrossSection(l.ncol, l.nrow, *c.wavelength, c.dcol, c.drow, eps.data(),
                                    stretchCol.empty() ? nullptr : stretchCol.data(),
                                    stretchRow.empty() ? nullptr : stretchRow.data(), c.symCode >= 0, s.grid);
        s.grid.fluxEps = std::move(own);
        s.grid.rowWeight = std::move(rowWeight);
        std::vector<FoundMode> modes;
        if (ok) {
            s.code = *c.polCode;
            s.fullVector = c.fullVector;
            s.realKernel = !c.complexValues;
            s.symCode = c.symCode;
            s.modes = l.modes;
            // Just the first value of neff is read, whatever the number of modes.
            s.startIndex = readValue(c.neff, c.complexValues);
            s.seed = readSeed(c, l);
            modes = findModes(s, &outcome);
        }
        // Follows the search because start index and seed came from these arrays, and precedes the
        // writing so that slots without a mode read 0: with 4 modes asked for and 2 found, slots 2
        // and 3 stay zero.
        clearOutputs(c, l);
        const int n = l.ncol * l.nrow;
        // Bounded by the caller's count as well, so a longer list of modes cannot write past its
        // slots.
        for (std::size_t k = 0; k < modes.size() && static_cast<int>(k) < l.modes; ++k) {
            const FoundMode& m = modes[k];
            // A mode with a value that is not finite is skipped and its slot stays zero; the later
            // modes keep their own slots and do not move up.
            if (!(std::isfinite(m.neff.real()) && std::isfinite(m.neff.imag())) || !m.field.allFinite()) {
                // Replaces Found alone, so that a failure already reported by the search keeps its
                // more specific status.
                if (outcome.status == SearchStatus::Found) outcome.status = SearchStatus::NoMode;
                continue;
            }
            writeValue(c.neff + k * l.doubles, m.neff, c.complexValues);
            for (int comp = 0; comp < l.components; ++comp)
                for (int j = 0; j < l.nrow; ++j)
                    for (int i = 0; i < l.ncol; ++i)
                        writeValue(c.field + l.slot(j, i, comp, static_cast<int>(k)),
                                   m.field[comp * n + j * l.ncol + i], c.complexValues);
        }
        recordOutcome(outcome);
    } catch (const std::bad_alloc&) {
        // An exception during the search comes before the clearing above, when the arrays still
        // hold the caller's seed and start index; these must not pass for results. The layout was
        // validated before the try block, so the extents are known.
        clearOutputs(c, l);
        recordOutcome(failure(SearchStatus::OutOfMemory));
    } catch (...) {
        clearOutputs(c, l);
        recordOutcome(failure(SearchStatus::Unexpected));
    }
}

// Gathers the arguments that all variants share. The PML and bent kernels start from it too and
// then add their profiles; here those pointers stay null.
EigenKernelCall straightCall(bool full, bool complexValues, const int* pol, const int* sym, const int* ncol,
                             const int* ld, const int* nrow, const int* m, const int* ldm, const double* wl,
                             const double* dcol, const double* drow, const double* eps, double* field, double* neff)
{
    EigenKernelCall c;
    c.fullVector = full;
    c.complexValues = complexValues;
    c.polCode = pol;
    // The invalid code makes runEigenKernel zero the outputs and record InvalidInput, and the PML
    // and bent macros use it for the same purpose.
    c.symCode = sym ? *sym : 99;  // a missing code is invalid
    c.ncol = ncol;
    c.leadingCol = ld;
    c.nrow = nrow;
    c.modes = m;
    c.leadingModes = ldm;
    c.wavelength = wl;
    c.dcol = dcol;
    c.drow = drow;
    c.eps = eps;
    c.field = field;
    c.neff = neff;
    return c;
}

}  // namespace

}  // namespace zoriv::fd2d

using zoriv::fd2d::EigenKernelCall;
using zoriv::fd2d::runEigenKernel;
using zoriv::fd2d::straightCall;

// Defines one exported kernel. The unnamed parameters are part of the call's signature and must
// keep their places, though their values are not used.
#define ZORIV_STRAIGHT_KERNEL(NAME, FULL, COMPLEX)                                                                     \
    extern "C" void NAME(const int* polCode, const int* symCode, const int* ncol, const int* ldcol, const int* nrow,   \
                         const int* modes, const int* ldModes, const int*, const double* lambda, const double* dcol,   \
                         const double* drow, const double*, const double*, const double*, const double*,               \
                         const double* eps, double* field, double* neff)                                               \
    {                                                                                                                  \
        runEigenKernel(straightCall(FULL, COMPLEX, polCode, symCode, ncol, ldcol, nrow, modes, ldModes, lambda, dcol,  \
                                    drow, eps, field, neff));                                                          \
    }

// Always complex. A call with one profile missing is made invalid through symCode; with the
// pointers merely null it would be solved as a guide without PML.
#define ZORIV_PML_KERNEL(NAME, FULL)                                                                                   \
    extern "C" void NAME(const int* polCode, const int* symCode, const int* ncol, const int* ldcol, const int* nrow,   \
                         const int* modes, const int* ldModes, const int*, const double* lambda, const double* dcol,   \
                         const double* drow, const double*, const double*, const double*, const double*,               \
                         const double* eps, double* field, double* neff, const double* scol, const double* srow)       \
    {                                                                                                                  \
        EigenKernelCall c = straightCall(FULL, true, polCode, symCode, ncol, ldcol, nrow, modes, ldModes, lambda,      \
                                         dcol, drow, eps, field, neff);                                                \
        c.stretchCol = scol;                                                                                           \
        c.stretchRow = srow;                                                                                           \
        if (scol && srow)                                                                                              \
            runEigenKernel(c);                                                                                         \
        else {                                                                                                         \
            c.stretchCol = c.stretchRow = nullptr;                                                                     \
            c.symCode = 99;                                                                                            \
            runEigenKernel(c);                                                                                         \
        }                                                                                                              \
    }

// These kernels have no symmetry argument. The address of the local noSymmetry does not outlive
// the call, as straightCall copies the value. All four extra arrays are required, so that a call
// without a radius is refused and not solved as a straight guide.
#define ZORIV_BENT_KERNEL(NAME, FULL)                                                                                  \
    extern "C" void NAME(const int* polCode, const int* ncol, const int* ldcol, const int* nrow, const int* modes,     \
                         const int* ldModes, const int*, const double* lambda, const double* dcol, const double* drow, \
                         const double*, const double*, const double*, const double*, const double* eps, double* field, \
                         double* neff, const double* scol, const double* srow, const double* bendRadius,               \
                         const double* columnCentres)                                                                  \
    {                                                                                                                  \
        const int noSymmetry = -1;                                                                                     \
        EigenKernelCall c = straightCall(FULL, true, polCode, &noSymmetry, ncol, ldcol, nrow, modes, ldModes, lambda,  \
                                         dcol, drow, eps, field, neff);                                                \
        c.stretchCol = scol;                                                                                           \
        c.stretchRow = srow;                                                                                           \
        c.bendRadius = bendRadius;                                                                                     \
        c.columnCentres = columnCentres;                                                                               \
        if (!(scol && srow && bendRadius && columnCentres)) c.symCode = 99;                                            \
        runEigenKernel(c);                                                                                             \
    }

// Reports the outcome recorded last, so it is to be called after the kernel in question and before
// the next one. Either pointer may be null; detail receives UMFPACK's own status number.
extern "C" void MODE2DSTATUS(int* status, int* detail)
{
    const zoriv::fd2d::SearchOutcome o = zoriv::fd2d::lastOutcome();
    if (status) *status = static_cast<int>(o.status);
    if (detail) *detail = o.umfpackStatus;
}

// The last digit of a name tells the variant (1 straight, 2 PML, 3 bent), and the flags tell
// full-vector and, for the straight kernels, complex values. Names that differ in the first digit
// alone get identical bodies.
ZORIV_STRAIGHT_KERNEL(RSMODE11, false, false)
ZORIV_STRAIGHT_KERNEL(RSMODE21, false, false)
ZORIV_STRAIGHT_KERNEL(CSMODE11, false, true)
ZORIV_STRAIGHT_KERNEL(CSMODE21, false, true)
ZORIV_STRAIGHT_KERNEL(RFMODE11, true, false)
ZORIV_STRAIGHT_KERNEL(RFMODE21, true, false)
ZORIV_STRAIGHT_KERNEL(CFMODE11, true, true)
ZORIV_STRAIGHT_KERNEL(CFMODE21, true, true)
ZORIV_PML_KERNEL(CSMODE12, false)
ZORIV_PML_KERNEL(CSMODE22, false)
ZORIV_PML_KERNEL(CFMODE12, true)
ZORIV_PML_KERNEL(CFMODE22, true)
ZORIV_BENT_KERNEL(CSMODE13, false)
ZORIV_BENT_KERNEL(CSMODE23, false)
ZORIV_BENT_KERNEL(CFMODE13, true)
ZORIV_BENT_KERNEL(CFMODE23, true)
