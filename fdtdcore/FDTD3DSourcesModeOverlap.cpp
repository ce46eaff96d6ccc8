// The amplitude of a semi-vector port mode in a field on a window across the port:
// the pairing with the mode's adjoint for a normal port, the weighted overlap kernel
// otherwise.
#include <algorithm>
#include <cmath>

#include "fdtdcore/FDTD3DSources.h"
#include "kernels/zoriv/zoriv.h"

namespace {

using TComplexArray = std::vector<std::complex<double>>;

const double* Raw(const TComplexArray& v) { return reinterpret_cast<const double*>(v.data()); }
double* Raw(TComplexArray& v) { return reinterpret_cast<double*>(v.data()); }

// PML cells around the window of the adjoint's solve.
constexpr int kAdjointPml = 8;

// The adjoint (left eigenvector) of a semi-vector port mode on the window: the mode of
// the transposed operator, which under the area weight is the operator of the other
// form (Hy, code 3, for the Ex field; Ey, code 1, for Hx), solved on the mode's own
// cross-section (its index on the window, edges repeated into a PML around it) nearest
// the mode's index; the window's part is returned, empty when the solve fails. The PML
// stands for the grid's own beyond the window: with walls on the window's edges the
// straight strip's |S21|^2 at 1.60 um was 0.990 (0.995 with the PML), the mode's tail
// reaching the window's edge.
TComplexArray AdjointMode(int code, double lambda, int nw, int nx, const double* steps, const double* dx,
                          const TComplexArray& modeIndex, const TComplexArray& mode, std::complex<double> n)
{
    const std::size_t cells = std::size_t(nw) * std::size_t(nx);
    if (modeIndex.size() < cells || mode.size() < cells) return {};
    const int pad = kAdjointPml;
    const int NW = nw + 2 * pad, NX = nx + 2 * pad;
    std::vector<double> S(NW), D(NX);
    for (int l = 0; l < NW; ++l) S[l] = steps[std::clamp(l - pad, 0, nw - 1)];
    for (int x = 0; x < NX; ++x) D[x] = dx[std::clamp(x - pad, 0, nx - 1)];
    const int adjointCode = code == 2 ? 3 : 1, noSymmetry = -1, one = 1, option = 0;
    TComplexArray eps(std::size_t(NW) * NX), field(eps.size());
    for (int x = 0; x < NX; ++x)
        for (int l = 0; l < NW; ++l) {
            const std::size_t c = std::size_t(std::clamp(x - pad, 0, nx - 1)) * nw + std::clamp(l - pad, 0, nw - 1);
            const std::size_t C = std::size_t(x) * NW + l;
            eps[C] = modeIndex[c] * modeIndex[c];
            const bool inside = x >= pad && x < pad + nx && l >= pad && l < pad + nw;
            field[C] = inside ? mode[c] * (code == 2 ? eps[C] : 1.0) : 0.0;  // Hy goes as eps Ex across the layers
        }
    const double unused = 0.0;
    std::complex<double> neff = n;
    TComplexArray pw(NW), px(NX);
    PMLBC1D2(&NW, &pad, &pad, S.data(), Raw(pw));
    PMLBC1D2(&NX, &pad, &pad, D.data(), Raw(px));
    CSMODE12(&adjointCode, &noSymmetry, &NW, &NW, &NX, &one, &one, &option, &lambda, S.data(), D.data(), &unused,
             &unused, &unused, &unused, Raw(eps), Raw(field), reinterpret_cast<double*>(&neff), Raw(pw), Raw(px));
    if (neff == 0.0) return {};
    TComplexArray inner(cells);
    for (int x = 0; x < nx; ++x)
        for (int l = 0; l < nw; ++l) inner[std::size_t(x) * nw + l] = field[std::size_t(x + pad) * NW + l + pad];
    return inner;
}

// The amplitude of `mode` in `field` under the pairing with its adjoint: sum area *
// adjoint * f / sum area * adjoint * mode.
std::complex<double> AdjointAmplitude(int nw, int nx, const double* steps, const double* dx,
                                      const TComplexArray& adjoint, const TComplexArray& field,
                                      const TComplexArray& mode)
{
    std::complex<double> num{}, den{};
    for (int x = 0; x < nx; ++x)
        for (int l = 0; l < nw; ++l) {
            const std::size_t c = std::size_t(x) * nw + l;
            const double area = steps[l] * dx[x];
            num += area * adjoint[c] * field[c];
            den += area * adjoint[c] * mode[c];
        }
    return std::abs(den) > 0.0 ? num / den : std::complex<double>{};
}

}  // namespace

// The amplitude of the port mode in the field under the pairing with the mode's
// adjoint, the mode of the transposed operator on the mode's own cross-section: the
// semi-vector operator (E or H form along one axis, plain along the other) is
// symmetric under no cell weight once eps varies along both axes, so no weighted
// overlap makes its other modes vanish. Under a power weight the radiation still near
// the guide and, in a pulse run, the part of the launched profile (the middle
// wavelength's mode) that is no mode at the other wavelengths counted as the mode: the
// straight silicon strip's |S21|^2 went 1.017 / 0.993 / 0.959 over 1.50 / 1.55 /
// 1.60 um (X; 1.004 / 1.000 / 0.997 Y), with the adjoint 1.0002 / 0.9986 / 0.9953
// (1.0002 throughout for Y; the X mode's tail reaches the grid's PML, and with 1.21
// instead of 0.66 um of oxide beside the strip 1.0005 / 1.0001 / 0.9995). A tilted
// port keeps the weighted overlap (the adjoint is solved for a normal port), as does
// a failed solve. Weighted overlap: the mode's power flux
// across the layers (interfaces normal to x), eps |E|^2 for the X run, whose E is
// normal to the layers (partner H = omega eps E / beta), |H|^2 for the Y run (partner
// Ey = omega mu H / beta); eps is the mode's own, not the device's at the port.
std::complex<double> TFDTD3DSources::SemiModeOverlap(int code, double lambda, int nw, int nx, const double* steps,
                                                     const double* dx, double centre, double angle, double width,
                                                     const TComplexArray& field, const TComplexArray& mode,
                                                     const TComplexArray& modeIndex, std::complex<double> n)
{
    if (angle == 0.0) {
        const TComplexArray adjoint = AdjointMode(code, lambda, nw, nx, steps, dx, modeIndex, mode, n);
        if (!adjoint.empty()) return AdjointAmplitude(nw, nx, steps, dx, adjoint, field, mode);
    }
    std::complex<double> a{};
    const int areaWeight = 2;
    TComplexArray fe(field), me(mode);
    if (code == 2)  // sqrt(eps) on both sides: the area-weighted kernel then sums eps conj(m) f
        for (std::size_t c = 0; c < fe.size() && c < me.size() && c < modeIndex.size(); ++c) {
            const double root = std::sqrt(std::max((modeIndex[c] * modeIndex[c]).real(), 0.0));
            fe[c] *= root, me[c] *= root;
        }
    CCOVERLAP2DASEMI(&areaWeight, &lambda, &nw, &nx, steps, dx, Raw(modeIndex), &centre, &angle, &width, Raw(fe),
                     Raw(me), reinterpret_cast<const double*>(&n), reinterpret_cast<double*>(&a));
    return a;
}
