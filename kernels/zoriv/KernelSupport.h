// Small helpers shared by the ZORIV kernels: complex views of interleaved double
// arrays, argument checks and physical constants.
#ifndef VENQ_KERNELS_ZORIV_KERNELSUPPORT_H
#define VENQ_KERNELS_ZORIV_KERNELSUPPORT_H

#include <cmath>
#include <complex>

namespace zoriv {

using cplx = std::complex<double>;

inline constexpr double kPi = 3.14159265358979323846;
// 120*pi: the free-space impedance the engines use to scale magnetic field parts.
inline constexpr double kZ0 = 120.0 * kPi;

// Interleaved (re, im) double arrays are layout-compatible with std::complex<double>.
inline cplx* asComplex(double* p) { return reinterpret_cast<cplx*>(p); }
inline const cplx* asComplex(const double* p) { return reinterpret_cast<const cplx*>(p); }

// One value of a caller's array that holds either plain doubles or (re, im) pairs;
// writing a complex value to a real array keeps its real part.
inline cplx readValue(const double* p, bool complexValues) { return complexValues ? cplx(p[0], p[1]) : cplx(p[0]); }
inline void writeValue(double* p, cplx v, bool complexValues)
{
    p[0] = v.real();
    if (complexValues) p[1] = v.imag();
}

inline bool isFiniteValue(double v) { return std::isfinite(v); }
inline bool isFiniteValue(cplx v) { return std::isfinite(v.real()) && std::isfinite(v.imag()); }
// Short name. Only the complex overload is declared: a double argument converts to it
// inside namespace zoriv, and outside it (with a using-directive) ::finite of <math.h>
// is the exact match, so no call is ambiguous.
inline bool finite(cplx v) { return isFiniteValue(v); }
inline bool positiveFinite(double v) { return std::isfinite(v) && v > 0.0; }

// Polarisation of the slab and finite-difference kernels.
enum class Polarisation { TE, TM, Invalid };

// Family of the slab, FD and BPM kernels: 2 TE and 4 TM relative to the slab's own
// interfaces. The effective-index solver refines its lateral slab with 3 (X mode: E
// vertical, lying in the lateral walls: TE) and 1 (Y mode: E lateral, normal to the
// walls: TM), the polarisation of the multilayer solve (2, 4) it refines; the field
// returned is the principal one, as for 2 and 4 (docs/kernels.md 1.5).
inline Polarisation polarisationFromCode(int code)
{
    if (code == 2 || code == 3) return Polarisation::TE;
    if (code == 4 || code == 1) return Polarisation::TM;
    return Polarisation::Invalid;
}

// Codes of the directional-coupler kernels RMODE1D / R1D2ND: 1 TE, 2 TM.
inline Polarisation polarisationFromCouplerCode(int code)
{
    if (code == 1) return Polarisation::TE;
    if (code == 2) return Polarisation::TM;
    return Polarisation::Invalid;
}

}  // namespace zoriv

#endif
