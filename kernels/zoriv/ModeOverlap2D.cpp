// Amplitude of a port mode in a windowed field slice: semi-vector (one component) and
// full-vector (transverse E and H of the field against the mode's transverse E and H;
// the mode's other field comes from the cross-section's Maxwell equations on the
// window, as the full-vector mode solver makes it, or is given with the mode).
//
// The window has nw lateral cells (widths 'steps') and nx vertical cells (dx), cell
// (j, k) at k*nw + j. A tilted port (angle theta) sees its mode with the phase of a wave
// travelling at theta, e^{-i k0 n tan(theta) (y - yc)}, yc the mode centre in the window
// and n the index along the port axis (n_eff cos theta as the engines pass it).
#include "kernels/zoriv/KernelSupport.h"
#include "kernels/zoriv/zoriv.h"

#include <cmath>
#include <vector>

namespace zoriv {
namespace {

struct Window {
    int nw = 0, nx = 0;
    std::vector<double> area;       // cell areas
    std::vector<cplx> tilt;         // phase of the tilted mode per cell
    std::vector<double> steps, dx;  // lateral and vertical cell widths
    int cells() const { return nw * nx; }
};

bool makeWindow(const double* lambda, const int* nw, const int* nx, const double* steps, const double* dx,
                const double* centre, const double* angleDeg, const double* n, Window& w)
{
    if (!lambda || !nw || !nx || !steps || !dx || !centre || !angleDeg || !n) return false;
    if (*nw <= 0 || *nx <= 0 || !positiveFinite(*lambda) || !std::isfinite(*centre) || !std::isfinite(*angleDeg) ||
        std::fabs(*angleDeg) >= 89.0 || !std::isfinite(n[0]))
        return false;
    w.nw = *nw;
    w.nx = *nx;
    w.steps.assign(steps, steps + w.nw);
    w.dx.assign(dx, dx + w.nx);
    w.area.resize(static_cast<std::size_t>(w.cells()));
    w.tilt.resize(static_cast<std::size_t>(w.cells()));
    const double kLateral = 2.0 * kPi / *lambda * n[0] * std::tan(*angleDeg * kPi / 180.0);
    double y = 0.0;
    for (int j = 0; j < w.nw; ++j) {
        if (!positiveFinite(steps[j])) return false;
        const cplx phase = std::polar(1.0, -kLateral * (y + 0.5 * steps[j] - *centre));
        y += steps[j];
        for (int k = 0; k < w.nx; ++k) {
            if (!positiveFinite(dx[k])) return false;
            w.area[static_cast<std::size_t>(k) * w.nw + j] = steps[j] * dx[k];
            w.tilt[static_cast<std::size_t>(k) * w.nw + j] = phase;
        }
    }
    return true;
}

// The full-vector mode's other transverse pair on the window, from the pair given
// (selector 1: E -> H, selector 2: H -> E) with the relations of the full-vector mode
// solver (CF2ND, index squared into the permittivity), so a mode of the cross-section
// gets back its own partner, not a plane wave's. Empty on failure.
bool modePartner(int selector, const double* lambda, const Window& w, const double* index, const cplx* my,
                 const cplx* mx, cplx neff, std::vector<cplx>& py, std::vector<cplx>& px)
{
    const std::size_t cells = static_cast<std::size_t>(w.cells());
    std::vector<cplx> eps(cells), fx(mx, mx + cells), fy(my, my + cells), outX(cells), outY(cells);
    const cplx* n = asComplex(index);
    for (std::size_t c = 0; c < cells; ++c) {
        if (!finite(n[c])) return false;
        eps[c] = n[c] * n[c];
    }
    const int code = selector, sym = -1;
    const double beta[2] = {neff.real(), neff.imag()};
    // The pair goes in as (x, y) components; the partner comes back negated.
    CF2ND(&code, &sym, &w.nw, &w.nw, &w.nx, lambda, w.steps.data(), w.dx.data(),
          reinterpret_cast<const double*>(eps.data()), beta, reinterpret_cast<const double*>(fx.data()),
          reinterpret_cast<const double*>(fy.data()), reinterpret_cast<double*>(outX.data()),
          reinterpret_cast<double*>(outY.data()));
    double norm = 0.0;
    px.resize(cells);
    py.resize(cells);
    for (std::size_t c = 0; c < cells; ++c) {
        px[c] = -outX[c];
        py[c] = -outY[c];
        if (!finite(px[c]) || !finite(py[c])) return false;
        norm += std::norm(px[c]) + std::norm(py[c]);
    }
    return norm > 0.0;
}

// The transverse E and H of a field or a mode on the window's cells.
struct TransversePair {
    const cplx *ey, *ex, *hy, *hx;
};

// Power-type overlap (1/4) sum (E_f x H_m* + E_m* x H_f) . z, normalised by the same
// form of the mode with itself: the field (c E_m, c H_m) gives c, a wave travelling
// the other way (c E_m, -c H_m) gives 0. The mode is untilted; the window's tilt
// turns it. 0 when the mode's form vanishes or the ratio is not finite.
cplx fluxOverlap(const Window& w, const TransversePair& f, const TransversePair& m)
{
    cplx num = 0.0, den = 0.0;
    for (int c = 0; c < w.cells(); ++c) {
        const cplx ex = m.ex[c] * w.tilt[c], ey = m.ey[c] * w.tilt[c];
        const cplx hx = m.hx[c] * w.tilt[c], hy = m.hy[c] * w.tilt[c];
        const cplx Ex = f.ex[c], Ey = f.ey[c], Hx = f.hx[c], Hy = f.hy[c];
        num += w.area[c] * ((Ex * std::conj(hy) - Ey * std::conj(hx)) + (std::conj(ex) * Hy - std::conj(ey) * Hx));
        den += w.area[c] * ((ex * std::conj(hy) - ey * std::conj(hx)) + (std::conj(ex) * hy - std::conj(ey) * hx));
    }
    if (std::abs(den) == 0.0 || !finite(num / den)) return 0.0;
    return num / den;
}

}  // namespace
}  // namespace zoriv

using namespace zoriv;

extern "C" void CCOVERLAP2DASEMI(const int* code, const double* lambda, const int* nw, const int* nx,
                                 const double* steps, const double* dx, const double* index, const double* modeCentre,
                                 const double* angleDeg, const double* /*windowWidth*/, const double* field,
                                 const double* mode, const double* n, double* amplitude)
{
    if (!amplitude) return;
    cplx* out = asComplex(amplitude);
    *out = 0.0;
    Window w;
    if (!code || *code < 1 || *code > 4 || !field || !mode || !index ||
        !makeWindow(lambda, nw, nx, steps, dx, modeCentre, angleDeg, n, w))
        return;
    const cplx* f = asComplex(field);
    const cplx* m = asComplex(mode);
    const cplx* idx = asComplex(index);
    // Power weight of the component: E fields (1 Ey, 2 Ex) carry power as |E|^2, H
    // fields (3 Hy, 4 Hx) as |H|^2 / eps (their partner E is Z0 n_eff H / eps).
    const bool magnetic = *code >= 3;
    cplx num = 0.0;
    double den = 0.0;
    for (int c = 0; c < w.cells(); ++c) {
        double weight = w.area[c];
        if (magnetic) {
            const double eps = std::norm(idx[c]) > 0.0 ? (idx[c] * idx[c]).real() : 0.0;
            if (!(eps > 0.0)) return;
            weight /= eps;
        }
        const cplx mt = m[c] * w.tilt[c];
        num += weight * std::conj(mt) * f[c];
        den += weight * std::norm(mt);
    }
    if (!(den > 0.0) || !finite(num)) return;
    *out = num / den;
}

extern "C" void CCOVERLAP2DA(const int* selector, const double* lambda, const int* nw, const int* nx,
                             const double* steps, const double* dx, const double* index, const double* modeCentre,
                             const double* angleDeg, const double* /*windowWidth*/, const double* f1, const double* f2,
                             const double* f3, const double* f4, const double* m1, const double* m2, const double* n,
                             double* amplitude)
{
    if (!amplitude) return;
    cplx* out = asComplex(amplitude);
    *out = 0.0;
    Window w;
    if (!selector || (*selector != 1 && *selector != 2) || !f1 || !f2 || !f3 || !f4 || !m1 || !m2 || !index ||
        !makeWindow(lambda, nw, nx, steps, dx, modeCentre, angleDeg, n, w))
        return;
    const cplx neff(n[0], n[1]);
    if (!finite(neff) || neff == cplx(0.0)) return;
    // Selector 1: field (Ey, Ex, Hy, Hx), mode (Ey, Ex). Selector 2: field (Hy, Hx, Ey, Ex),
    // mode (Hy, Hx). The mode's other pair is its own (modePartner), on the untilted mode.
    const bool electric = *selector == 1;
    const cplx *fy = asComplex(f1), *fx = asComplex(f2), *gy = asComplex(f3), *gx = asComplex(f4);
    const cplx *my = asComplex(m1), *mx = asComplex(m2);
    std::vector<cplx> py, px;
    if (!modePartner(*selector, lambda, w, index, my, mx, neff, py, px)) return;
    const TransversePair field = electric ? TransversePair{fy, fx, gy, gx} : TransversePair{gy, gx, fy, fx};
    const TransversePair mode =
        electric ? TransversePair{my, mx, py.data(), px.data()} : TransversePair{py.data(), px.data(), my, mx};
    *out = fluxOverlap(w, field, mode);
}

extern "C" void CCOVERLAP2DAEH(const double* lambda, const int* nw, const int* nx, const double* steps,
                               const double* dx, const double* modeCentre, const double* angleDeg,
                               const double* /*windowWidth*/, const double* f1, const double* f2, const double* f3,
                               const double* f4, const double* m1, const double* m2, const double* m3, const double* m4,
                               const double* n, double* amplitude)
{
    if (!amplitude) return;
    cplx* out = asComplex(amplitude);
    *out = 0.0;
    Window w;
    if (!f1 || !f2 || !f3 || !f4 || !m1 || !m2 || !m3 || !m4 ||
        !makeWindow(lambda, nw, nx, steps, dx, modeCentre, angleDeg, n, w))
        return;
    // Field and mode both (Ey, Ex, Hy, Hx): the mode's H is the one its solver wrote.
    const TransversePair field{asComplex(f1), asComplex(f2), asComplex(f3), asComplex(f4)};
    const TransversePair mode{asComplex(m1), asComplex(m2), asComplex(m3), asComplex(m4)};
    *out = fluxOverlap(w, field, mode);
}
