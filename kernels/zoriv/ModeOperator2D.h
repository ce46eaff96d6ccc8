// Finite-difference operators of the 2D cross-section mode kernels.
//
// The cross-section is a rectangular grid of cells with one permittivity each: ny
// columns along the lateral axis y, nx rows along the vertical axis x, cell (row j,
// column i) at j*ny + i. All fields are sampled at cell centres (finite volumes).
// Permittivity steps lie on cell faces; the face fluxes are built from the continuity
// conditions of the field in question, which keeps both polarisations second order:
//
//   plain axis   d2/dt2            field and its derivative continuous
//   H form       eps d/dt(1/eps d/dt .)   field and (1/eps) d/dt continuous
//   E form       d/dt(1/eps d/dt(eps .))  eps*field and (1/eps) d/dt(eps*field) continuous
//
// PML stretching enters through complex cell widths (s*h); a bend through the
// conformally transformed permittivity that the caller passes.
//
// Boundaries: beyond the outer faces the field is zero (perfect conductor). The face
// before column 0 can instead be a symmetry plane, where each field component is
// mirrored even or odd.
#ifndef VENQ_KERNELS_ZORIV_MODEOPERATOR2D_H
#define VENQ_KERNELS_ZORIV_MODEOPERATOR2D_H

#include "kernels/zoriv/GridOrdering.h"

#include <Eigen/Sparse>

#include <complex>
#include <vector>

namespace zoriv::fd2d {

using cplx = std::complex<double>;
using SparseMatrixC = Eigen::SparseMatrix<cplx>;
using VectorC = Eigen::VectorXcd;

inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kZ0 = 120.0 * kPi;  // free-space impedance used for H

enum class Axis { X, Y };  // X: along rows (vertical), Y: along columns
enum class AxisForm { Plain, HForm, EForm };
enum class Parity { Even, Odd };  // mirror rule of a component at the low-y face

inline Parity opposite(Parity p) { return p == Parity::Even ? Parity::Odd : Parity::Even; }

struct CrossSection {
    int ny = 0;                  // columns (lateral y)
    int nx = 0;                  // rows (vertical x)
    std::vector<cplx> wy, wx;    // cell widths, stretched by the PML factors
    std::vector<double> hy, hx;  // physical cell widths
    std::vector<cplx> eps;       // relative permittivity per cell
    // A bend's exact conformal map (empty otherwise): the guide's own permittivity,
    // which weighs the face fluxes, and the factor e^{2y/R} of each column on the
    // vertical derivative.
    std::vector<cplx> fluxEps;
    std::vector<double> rowWeight;
    double k0 = 0.0;
    bool symmetryPlane = false;  // the face before column 0 is a mirror plane

    int cells() const { return nx * ny; }
    // Physical area of a cell that no PML stretches (0 inside a PML): power integrals.
    std::vector<double> interiorAreas() const;
};

// Builds a cross-section from the caller's arrays; stretch profiles may be null.
// Returns false (and leaves 'out' unusable) when a size, width or the wavelength is
// not positive and finite or a permittivity is not finite.
bool makeCrossSection(int ny, int nx, double wavelength, const double* dcol, const double* drow, const cplx* eps,
                      const cplx* stretchCol, const cplx* stretchRow, bool symmetryPlane, CrossSection& out);

// One-dimensional second-derivative operator along an axis, applied on every line.
SparseMatrixC axisOperator(const CrossSection& g, Axis axis, AxisForm form, Parity lowY);
// Centred first derivative along an axis.
SparseMatrixC centralDerivative(const CrossSection& g, Axis axis, Parity lowY);
// Full-vector coupling across permittivity steps normal to 'axis' (zero where eps is
// uniform): maps cell values of a derivative field to its interface correction.
SparseMatrixC interfaceCoupling(const CrossSection& g, Axis axis);

// First derivative along an axis of a field psi that is continuous together with
// (1/eps)(Q - d psi/dt) across the faces normal to the axis (Q: the cross derivative
// that appears in Ez): d psi/dt = ofField * psi + ofCross * D, D the cell values of Q.
struct InterfaceDerivative {
    SparseMatrixC ofField;
    SparseMatrixC ofCross;
};
InterfaceDerivative interfaceDerivative(const CrossSection& g, Axis axis, Parity lowY);

// Semi-vector component codes: 1 Ey (E form), 2 Ex (E form), 3 Hy (H form), 4 Hx (H form).
bool isSemiVectorCode(int code);
// Axis along which the code's field meets the permittivity steps with a weight.
Axis weightedAxis(int code);
// A psi = beta^2 psi for the code's field.
SparseMatrixC semiVectorOperator(const CrossSection& g, int code, Parity fieldParity);

// Full-vector operator on (Hx, Hy) stacked: A h = beta^2 h (2*cells unknowns). With a
// bend's exact map (rowWeight and fluxEps set) the operator of the frame's anisotropic
// medium (see the definition).
SparseMatrixC fullVectorOperator(const CrossSection& g, Parity hxParity);
// The permittivity of the in-plane components (Ey, the lateral face fluxes): the
// guide's own under a bend's exact map, eps otherwise.
const std::vector<cplx>& inPlanePermittivity(const CrossSection& g);
// The rows of m, each times the exact map's factor e^{2y/R} of its cell's column (m
// as it is without the map).
SparseMatrixC mapWeighted(const CrossSection& g, const SparseMatrixC& m);

// Field relations (beta = k0*neff; H in the SI ratio to E, i.e. E/Z0 scale).
// Semi-vector partner of the code's field: 1 Ey->Hx, 2 Ex->Hy, 3 Hy->Ex, 4 Hx->Ey.
VectorC semiVectorPartner(const CrossSection& g, int code, Parity fieldParity, cplx beta, const VectorC& field);
// Longitudinal amplitude c of the code's field: Ez or Hz = -i*c.
VectorC semiVectorLongitudinal(const CrossSection& g, int code, Parity fieldParity, cplx beta, const VectorC& field);
// Transverse E (stacked Ex, Ey) of a transverse H, E = M(beta) H. Its one-axis
// operators do not depend on beta: built once, the map serves every mode of a grid.
class ElectricFromMagnetic {
public:
    ElectricFromMagnetic(const CrossSection& g, Parity hxParity);  // keeps a reference to g
    VectorC apply(cplx beta, const VectorC& h) const;
    SparseMatrixC matrix(cplx beta) const;

private:
    VectorC scale(cplx beta) const;  // Z0 / (beta k0 eps) for Ex, then for Ey
    // d/dx of Hx inside d/dy(...) of Ex: m d/dx under a bend's exact map.
    const SparseMatrixC& dxInEx() const { return mdxOfHx_.size() ? mdxOfHx_ : dx_; }
    const CrossSection* g_;
    SparseMatrixC dx_, dyOfHx_, dyOfHy_, d2xOfHx_, d2yOfHy_, mdxOfHx_;
};
// LU of an H-to-E map (M(beta) above), factorised with
// its two column halves swapped. The map's large terms take Hy to Ex and Hx to Ey;
// its own diagonal holds only cross-derivative terms (zero in uniform regions), so
// factorised as it stands every pivot leaves the diagonal and the fill runs far past
// what the grid ordering plans (a 200 x 200 pair: 79 s against 4 s). Swapped, the
// large terms stand on the diagonal.
class MagneticFromElectricLU {
public:
    MagneticFromElectricLU(const SparseMatrixC& map, int ny, int nx);
    bool ok() const { return lu_.ok(); }
    bool singular() const { return lu_.status() == GridSparseLU<cplx>::Status::Singular; }
    bool outOfMemory() const { return lu_.status() == GridSparseLU<cplx>::Status::OutOfMemory; }
    int umfpackStatus() const { return lu_.umfpackStatus(); }
    double estimatedBytes() const { return lu_.estimatedBytes(); }
    // The H with map * H = e.
    VectorC solve(const VectorC& e) const;

private:
    GridSparseLU<cplx> lu_;
};
// Transverse E (stacked Ex, Ey) of a transverse H, and the reverse.
VectorC electricFromMagnetic(const CrossSection& g, Parity hxParity, cplx beta, const VectorC& h);
VectorC magneticFromElectric(const CrossSection& g, Parity hxParity, cplx beta, const VectorC& e);
// Longitudinal amplitude c (Hz = -i*c) of a transverse H, (Ez = -i*c) of a transverse E.
VectorC longitudinalFromMagnetic(const CrossSection& g, Parity hxParity, cplx beta, const VectorC& h);
VectorC longitudinalFromElectric(const CrossSection& g, Parity hxParity, cplx beta, const VectorC& e);

// z power flux 1/2 Re sum area (Ex Hy* - Ey Hx*) over the cells outside any PML.
double powerFlux(const CrossSection& g, const VectorC& ex, const VectorC& ey, const VectorC& hx, const VectorC& hy);

// beta^2 estimated as the area-weighted Rayleigh quotient of an operator.
cplx rayleighQuotient(const CrossSection& g, const SparseMatrixC& a, const VectorC& v);

}  // namespace zoriv::fd2d

#endif
