// The other field components of a 2D cross-section mode: RS2ND, CS2ND, RF2ND, CF2ND
// (the other transverse field) and RS3RD, CS3RD, RF3RD, CF3RD (the longitudinal one).
//
// All work on the core grid from Maxwell's equations with the same finite-volume
// operators as the eigenmode kernels, and return the component negated (the callers
// negate it back). Longitudinal components are 90 degrees out of phase with the
// transverse ones: the kernels give the amplitude c with Ez (or Hz) = -i*c. The
// longitudinal kernels are not given the effective index: they take beta^2 from the
// Rayleigh quotient of the field's own operator, exact for the eigenmode kernels' modes.
// Failure (invalid sizes, widths, codes, index, a factorisation that fails, a
// result that is not finite): the output is set to 0, and MODE2DSTATUS says which.
#include "kernels/zoriv/KernelSupport.h"
#include "kernels/zoriv/ModeSolver2D.h"
#include "kernels/zoriv/zoriv.h"

#include <cmath>
#include <exception>

namespace zoriv::fd2d {

namespace {

struct GridArgs {
    const int* ncol = nullptr;
    const int* ld = nullptr;
    const int* nrow = nullptr;
    const double* lambda = nullptr;
    const double* dcol = nullptr;
    const double* drow = nullptr;
    const double* eps = nullptr;
    bool complexValues = false;

    bool sizesValid() const { return ncol && nrow && ld && *ncol > 0 && *nrow > 0 && *ld >= *ncol; }
    int doubles() const { return complexValues ? 2 : 1; }
    std::size_t offset(int cell) const
    {
        return (static_cast<std::size_t>(cell / *ncol) * *ld + cell % *ncol) * doubles();
    }
};

VectorC readField(const GridArgs& a, const double* f)
{
    const int n = *a.ncol * *a.nrow;
    VectorC v(n);
    for (int c = 0; c < n; ++c) v[c] = readValue(f + a.offset(c), a.complexValues);
    return v;
}

// Records a failure of the running kernel unless an earlier one was recorded.
void recordFailure(SearchStatus status)
{
    if (lastOutcome().status != SearchStatus::Found) return;
    SearchOutcome o;
    o.status = status;
    recordOutcome(o);
}

// Runs one component kernel: its outcome recorded (success unless the body records a
// failure), an exception turned into zeros by `clear` and recorded.
template <typename Body, typename Clear>
void runComponentKernel(Body&& body, Clear&& clear)
{
    recordOutcome(SearchOutcome{});
    try {
        body();
    } catch (const std::bad_alloc&) {
        recordFailure(SearchStatus::OutOfMemory);
        clear();
    } catch (...) {
        recordFailure(SearchStatus::Unexpected);
        clear();
    }
}

// Writes -v (the callers' sign convention); non-finite results become 0.
void writeNegated(const GridArgs& a, const VectorC& v, double* f)
{
    const bool usable = v.allFinite();
    if (!usable) recordFailure(SearchStatus::NoMode);
    for (int c = 0; c < *a.ncol * *a.nrow; ++c)
        writeValue(f + a.offset(c), usable ? -v[c] : cplx(0.0), a.complexValues);
}

// The zero output of a kernel given input it cannot use (or one that failed
// before: its own failure stays recorded).
void writeZero(const GridArgs& a, double* f)
{
    recordFailure(SearchStatus::InvalidInput);
    if (f && a.sizesValid()) writeNegated(a, VectorC::Zero(*a.ncol * *a.nrow), f);
}

bool makeGrid(const GridArgs& a, int symCode, CrossSection& g)
{
    if (!a.sizesValid() || !a.lambda || !a.dcol || !a.drow || !a.eps || !isSymmetryCode(symCode)) return false;
    const int n = *a.ncol * *a.nrow;
    std::vector<cplx> eps(static_cast<std::size_t>(n));
    for (int c = 0; c < n; ++c) eps[static_cast<std::size_t>(c)] = readValue(a.eps + a.offset(c), a.complexValues);
    return makeCrossSection(*a.ncol, *a.nrow, *a.lambda, a.dcol, a.drow, eps.data(), nullptr, nullptr, symCode >= 0, g);
}

bool readBeta(const GridArgs& a, const double* neff, double k0, cplx& beta)
{
    if (!neff) return false;
    const cplx n = readValue(neff, a.complexValues);
    beta = k0 * n;
    return std::isfinite(beta.real()) && std::isfinite(beta.imag()) && beta != 0.0;
}

// beta from beta^2, or false when the quotient gives no propagating value.
bool betaFromSquare(cplx beta2, bool realValues, cplx& beta)
{
    if (realValues) beta2 = beta2.real();
    if (!(std::isfinite(beta2.real()) && std::isfinite(beta2.imag())) || beta2.real() <= 0.0) return false;
    beta = std::sqrt(beta2);
    return true;
}

double weightedNorm2(const CrossSection& g, const VectorC& v)
{
    double s = 0.0;
    for (int c = 0; c < g.cells(); ++c)
        s += g.hx[static_cast<std::size_t>(c / g.ny)] * g.hy[static_cast<std::size_t>(c % g.ny)] * std::norm(v[c]);
    return s;
}

void semiPartner(const GridArgs& a, const int* code, const int* symCode, const double* neff, const double* f1,
                 double* f2)
{
    if (!f2) return;
    runComponentKernel(
        [&] {
            CrossSection g;
            cplx beta;
            if (!code || !symCode || !f1 || !isSemiVectorCode(*code) || !makeGrid(a, *symCode, g) ||
                !readBeta(a, neff, g.k0, beta))
                return writeZero(a, f2);
            writeNegated(a, semiVectorPartner(g, *code, semiVectorParity(*symCode), beta, readField(a, f1)), f2);
        },
        [&] { writeZero(a, f2); });
}

void semiLongitudinal(const GridArgs& a, const int* code, const int* symCode, const double* fin, double* fout)
{
    if (!fout) return;
    runComponentKernel(
        [&] {
            CrossSection g;
            if (!code || !symCode || !fin || !isSemiVectorCode(*code) || !makeGrid(a, *symCode, g))
                return writeZero(a, fout);
            const Parity parity = semiVectorParity(*symCode);
            const VectorC f = readField(a, fin);
            cplx beta;
            if (!betaFromSquare(rayleighQuotient(g, semiVectorOperator(g, *code, parity), f), !a.complexValues, beta))
                return writeZero(a, fout);
            writeNegated(a, semiVectorLongitudinal(g, *code, parity, beta, f), fout);
        },
        [&] { writeZero(a, fout); });
}

VectorC stack(const VectorC& first, const VectorC& second)
{
    VectorC v(first.size() + second.size());
    v << first, second;
    return v;
}

void fullPartner(const GridArgs& a, const int* polCode, const int* symCode, const double* neff, const double* f1,
                 const double* f2, double* f3, double* f4)
{
    if (!f3 || !f4) return;
    runComponentKernel(
        [&] {
            CrossSection g;
            cplx beta;
            if (!polCode || !symCode || !f1 || !f2 || (*polCode != 1 && *polCode != 2) || !makeGrid(a, *symCode, g) ||
                !readBeta(a, neff, g.k0, beta)) {
                writeZero(a, f3);
                return writeZero(a, f4);
            }
            const bool electric = *polCode == 1;
            const Parity hxParity = fullVectorHxParity(*symCode, electric);
            const VectorC in = stack(readField(a, f1), readField(a, f2));
            const VectorC out =
                electric ? magneticFromElectric(g, hxParity, beta, in) : electricFromMagnetic(g, hxParity, beta, in);
            const int n = g.cells();
            writeNegated(a, out.head(n), f3);
            writeNegated(a, out.tail(n), f4);
        },
        [&] {
            writeZero(a, f3);
            writeZero(a, f4);
        });
}

// Parity of Hx for a pair of the given kind: the dominant component of the pair is
// even for symmetry code 1, odd for 0.
Parity pairHxParity(const CrossSection& g, int symCode, bool electric, const VectorC& first, const VectorC& second)
{
    const bool firstDominant = weightedNorm2(g, first) >= weightedNorm2(g, second);
    // X-like pairs: (Ex dominant) or (Hy dominant).
    const bool xPolarised = electric ? firstDominant : !firstDominant;
    return fullVectorHxParity(symCode, xPolarised);
}

void fullLongitudinal(const GridArgs& a, const int* code, const int* symCode, const double* fa, const double* fb,
                      double* fout)
{
    if (!fout) return;
    runComponentKernel(
        [&] {
            CrossSection g;
            if (!code || !symCode || !fa || !fb || (*code != 1 && *code != 2) || !makeGrid(a, *symCode, g))
                return writeZero(a, fout);
            const bool electric = *code == 1;
            const VectorC first = readField(a, fa), second = readField(a, fb);
            const Parity hxParity = pairHxParity(g, *symCode, electric, first, second);
            const SparseMatrixC full = fullVectorOperator(g, hxParity);
            const VectorC pair = stack(first, second);
            cplx beta;
            if (electric) {
                // First estimate from the E-form semi-vector blocks, refined on the
                // transverse H that this estimate gives.
                const Parity exParity = opposite(hxParity);
                const cplx bx = rayleighQuotient(g, semiVectorOperator(g, 2, exParity), first);
                const cplx by = rayleighQuotient(g, semiVectorOperator(g, 1, hxParity), second);
                const double wx = weightedNorm2(g, first), wy = weightedNorm2(g, second);
                if (!(wx + wy > 0.0) || !betaFromSquare((wx * bx + wy * by) / (wx + wy), !a.complexValues, beta))
                    return writeZero(a, fout);
                const VectorC h = magneticFromElectric(g, hxParity, beta, pair);
                if (!betaFromSquare(rayleighQuotient(g, full, h), !a.complexValues, beta)) return writeZero(a, fout);
                writeNegated(a, longitudinalFromElectric(g, hxParity, beta, pair), fout);
            } else {
                if (!betaFromSquare(rayleighQuotient(g, full, pair), !a.complexValues, beta)) return writeZero(a, fout);
                writeNegated(a, longitudinalFromMagnetic(g, hxParity, beta, pair), fout);
            }
        },
        [&] { writeZero(a, fout); });
}

GridArgs gridArgs(bool complexValues, const int* ncol, const int* ld, const int* nrow, const double* lambda,
                  const double* dcol, const double* drow, const double* eps)
{
    return GridArgs{ncol, ld, nrow, lambda, dcol, drow, eps, complexValues};
}

}  // namespace

}  // namespace zoriv::fd2d

using zoriv::fd2d::gridArgs;

extern "C" void RS2ND(const int* code, const int* symCode, const int* ncol, const int* ldcol, const int* nrow,
                      const double* lambda, const double* dcol, const double* drow, const double* eps,
                      const double* neff, const double* f1, double* f2)
{
    zoriv::fd2d::semiPartner(gridArgs(false, ncol, ldcol, nrow, lambda, dcol, drow, eps), code, symCode, neff, f1, f2);
}

extern "C" void CS2ND(const int* code, const int* symCode, const int* ncol, const int* ldcol, const int* nrow,
                      const double* lambda, const double* dcol, const double* drow, const double* eps,
                      const double* neff, const double* f1, double* f2)
{
    zoriv::fd2d::semiPartner(gridArgs(true, ncol, ldcol, nrow, lambda, dcol, drow, eps), code, symCode, neff, f1, f2);
}

extern "C" void RS3RD(const int* code, const int* symCode, const int* ncol, const int* nrow, const double* lambda,
                      const double* dcol, const double* drow, const double* eps, const double* fin, double* fout)
{
    zoriv::fd2d::semiLongitudinal(gridArgs(false, ncol, ncol, nrow, lambda, dcol, drow, eps), code, symCode, fin, fout);
}

extern "C" void CS3RD(const int* code, const int* symCode, const int* ncol, const int* nrow, const double* lambda,
                      const double* dcol, const double* drow, const double* eps, const double* fin, double* fout)
{
    zoriv::fd2d::semiLongitudinal(gridArgs(true, ncol, ncol, nrow, lambda, dcol, drow, eps), code, symCode, fin, fout);
}

extern "C" void RF2ND(const int* polCode, const int* symCode, const int* ncol, const int* ldcol, const int* nrow,
                      const double* lambda, const double* dcol, const double* drow, const double* eps,
                      const double* neff, const double* f1, const double* f2, double* f3, double* f4)
{
    zoriv::fd2d::fullPartner(gridArgs(false, ncol, ldcol, nrow, lambda, dcol, drow, eps), polCode, symCode, neff, f1,
                             f2, f3, f4);
}

extern "C" void CF2ND(const int* polCode, const int* symCode, const int* ncol, const int* ldcol, const int* nrow,
                      const double* lambda, const double* dcol, const double* drow, const double* eps,
                      const double* neff, const double* f1, const double* f2, double* f3, double* f4)
{
    zoriv::fd2d::fullPartner(gridArgs(true, ncol, ldcol, nrow, lambda, dcol, drow, eps), polCode, symCode, neff, f1, f2,
                             f3, f4);
}

extern "C" void RF3RD(const int* code, const int* symCode, const int* ncol, const int* nrow, const double* lambda,
                      const double* dcol, const double* drow, const double* eps, const double* fa, const double* fb,
                      double* fout)
{
    zoriv::fd2d::fullLongitudinal(gridArgs(false, ncol, ncol, nrow, lambda, dcol, drow, eps), code, symCode, fa, fb,
                                  fout);
}

extern "C" void CF3RD(const int* code, const int* symCode, const int* ncol, const int* nrow, const double* lambda,
                      const double* dcol, const double* drow, const double* eps, const double* fa, const double* fb,
                      double* fout)
{
    zoriv::fd2d::fullLongitudinal(gridArgs(true, ncol, ncol, nrow, lambda, dcol, drow, eps), code, symCode, fa, fb,
                                  fout);
}
