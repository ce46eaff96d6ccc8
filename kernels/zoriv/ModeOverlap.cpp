// Projection of a field line on the modes of a (tilted) slab port, and the
// effective width of a slab guide.
//
// Projection: the port's modes are sampled on the caller's cells by RAMODE1D3A
// (unit power, docs/kernels.md 1.6); the amplitude of mode m in the field f is
//   a_m = sum_j w_j conj(M_j) f_j / sum_j w_j |M_j|^2
// with the principal field M of the mode (TE Ex, TM Hx) and the weight w_j = h_j
// (TE) or h_j / eps_j (TM), the inner product in which the slab's modes are
// orthogonal. On a tilted port the sampled modes carry different phase slopes
// along the line and are no longer exactly orthogonal; the amplitudes are then
// the coefficients of the closest combination of the port's modes, that is
// the Gram system sum_m <M_k, M_m> a_m = <M_k, f> (which reduces to the
// formula above for orthogonal modes). For a field that is a sum of unit-power
// modes, |a_m|^2 is the power carried by mode m; a mode projected on itself
// gives 1 and 0 on the others.
#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <vector>

#include "kernels/zoriv/KernelSupport.h"
#include "kernels/zoriv/zoriv.h"

namespace zoriv {
namespace {

struct PortSlab {
    int code = 2;
    double lambda = 0.0;
    int modes = 0;
    double ncore = 0.0;
    double nclad = 0.0;
    double width = 0.0;
    double centre = 0.0;
    double angleDeg = 0.0;
};

void ProjectOnPortModes(const PortSlab& port, int count, const double* steps, const double* field, double* amplitudes)
{
    if (port.modes <= 0 || amplitudes == nullptr) return;
    cplx* out = asComplex(amplitudes);
    std::fill(out, out + port.modes, cplx(0.0));
    if (count <= 0 || steps == nullptr || field == nullptr) return;
    const Polarisation pol = polarisationFromCode(port.code);
    if (pol == Polarisation::Invalid) return;
    for (int j = 0; j < count; ++j)
        if (!positiveFinite(steps[j])) return;

    const std::size_t tableSize = static_cast<std::size_t>(count) * static_cast<std::size_t>(port.modes);
    std::vector<cplx> first(tableSize), second(tableSize);
    std::vector<double> neff(port.modes, 0.0);
    const int option = 3;
    int found = port.modes;
    int status = 0;
    const double tol1 = 1e-10, tol2 = 1e-8, tol3 = 1e-3;
    RAMODE1D3A(&port.angleDeg, &port.code, &option, &count, &port.ncore, &port.nclad, &port.nclad, &port.width,
               &port.lambda, &port.modes, &found, neff.data(), reinterpret_cast<double*>(first.data()),
               reinterpret_cast<double*>(second.data()), steps, &port.centre, &tol1, &tol2, &tol3, &status);
    if (status != 0) return;
    found = std::clamp(found, 0, port.modes);

    // Weights: the cell step, divided by the slab's permittivity for TM.
    const double cosine = std::cos(port.angleDeg * kPi / 180.0);
    const double halfWidthOnLine = 0.5 * port.width / std::max(std::fabs(cosine), 1e-12);
    std::vector<double> weight(count);
    double edge = 0.0;
    for (int j = 0; j < count; ++j) {
        const double centre = edge + 0.5 * steps[j];
        edge += steps[j];
        const double n = std::fabs(centre - port.centre) <= halfWidthOnLine ? port.ncore : port.nclad;
        weight[j] = pol == Polarisation::TM ? steps[j] / (n * n) : steps[j];
    }

    const cplx* f = asComplex(field);
    const std::vector<cplx>& principal = pol == Polarisation::TM ? second : first;
    auto sample = [&](int j, int m) { return principal[static_cast<std::size_t>(j) * port.modes + m]; };
    Eigen::MatrixXcd gram = Eigen::MatrixXcd::Zero(found, found);
    Eigen::VectorXcd rhs = Eigen::VectorXcd::Zero(found);
    for (int j = 0; j < count; ++j)
        for (int k = 0; k < found; ++k) {
            const cplx mk = std::conj(sample(j, k)) * weight[j];
            rhs(k) += mk * f[j];
            for (int m = 0; m < found; ++m) gram(k, m) += mk * sample(j, m);
        }
    if (found == 0) return;
    const Eigen::VectorXcd a = gram.fullPivLu().solve(rhs);
    for (int m = 0; m < found; ++m) out[m] = finite(cplx(a(m))) ? cplx(a(m)) : cplx(0.0);
}

// Decay constant gamma (1/um) of the fundamental TE mode of a symmetric slab:
// kappa tan(kappa w/2) = gamma with kappa^2 + gamma^2 = k0^2 (ncore^2 - nclad^2).
double FundamentalDecayConstant(double lambda, double width, double ncore, double nclad)
{
    const double k0 = 2.0 * kPi / lambda;
    const double V = 0.5 * width * k0 * std::sqrt(ncore * ncore - nclad * nclad);  // normalised frequency
    double lo = 0.0, hi = std::min(V, 0.5 * kPi);                                  // u = kappa w/2
    for (int i = 0; i < 200; ++i) {
        const double u = 0.5 * (lo + hi);
        (u * std::tan(u) < std::sqrt(std::max(V * V - u * u, 0.0)) ? lo : hi) = u;
    }
    const double u = 0.5 * (lo + hi);
    return std::sqrt(std::max(V * V - u * u, 0.0)) / (0.5 * width);
}

}  // namespace
}  // namespace zoriv

using namespace zoriv;

extern "C" void CROVERLAP1DA(const int* code, const double* lambda, const int* modes, const double* ncore,
                             const double* nclad, const double* width, const double* centre, const double* angleDeg,
                             const int* count, const double* steps, const double* field, double* amplitudes)
{
    if (!code || !lambda || !modes || !ncore || !nclad || !width || !centre || !angleDeg || !count) return;
    const PortSlab port{*code, *lambda, *modes, *ncore, *nclad, *width, *centre, *angleDeg};
    ProjectOnPortModes(port, *count, steps, field, amplitudes);
}

extern "C" void CROVERLAP1DA1(const double* /*alpha*/, const int* /*padeOrder*/, const int* /*pmlWidth*/,
                              const int* code, const double* lambda, const int* modes, const double* ncore,
                              const double* nclad, const double* width, const double* centre, const double* angleDeg,
                              const int* count, const double* steps, const double* field, double* amplitudes)
{
    CROVERLAP1DA(code, lambda, modes, ncore, nclad, width, centre, angleDeg, count, steps, field, amplitudes);
}

extern "C" void EFFECTIVEWIDTH(const double* lambda, const double* width, const double* ncore, const double* nclad,
                               const double* levelDb, double* effectiveWidth)
{
    if (!lambda || !width || !ncore || !nclad || !levelDb || !effectiveWidth) return;
    const double w = *width;
    *effectiveWidth = positiveFinite(w) ? w : 0.0;
    if (!positiveFinite(w) || !positiveFinite(*lambda) || !positiveFinite(*nclad) || !zoriv::finite(*ncore) ||
        !(*ncore > *nclad) || !positiveFinite(*levelDb))
        return;
    // Distance beyond each core edge over which the mode's field falls by levelDb:
    // 20 log10(e) gamma d = levelDb. Very weak guides are held to 100 wavelengths.
    const double gamma = FundamentalDecayConstant(*lambda, w, *ncore, *nclad);
    const double decayLength = *levelDb / (20.0 * std::log10(std::exp(1.0)));
    const double maxDistance = 100.0 * *lambda;
    const double d = gamma > decayLength / maxDistance ? decayLength / gamma : maxDistance;
    *effectiveWidth = w + 2.0 * d;
}
