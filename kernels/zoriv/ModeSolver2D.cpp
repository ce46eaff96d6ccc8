// Mode search of the 2D cross-section kernels (see ModeSolver2D.h).
#include "kernels/zoriv/ModeSolver2D.h"
#include "kernels/zoriv/ShiftInvertArnoldi.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>

namespace zoriv::fd2d {

namespace {

// Clusters of eigenvalues closer than this (relative) are treated as degenerate.
constexpr double kDegenerateTolerance = 1e-8;

VectorC startVector(const ModeSearch& s, Eigen::Index size)
{
    // A deterministic, everywhere positive background weighted towards high index keeps
    // every mode near the shift present even when the seed misses some of them.
    const int n = s.grid.cells();
    double lo = 1e300, hi = -1e300;
    for (cplx e : s.grid.eps) {
        lo = std::min(lo, e.real());
        hi = std::max(hi, e.real());
    }
    const double span = hi > lo ? hi - lo : 1.0;
    VectorC background(size);
    std::uint64_t state = 0x2545F4914F6CDD1DULL;
    for (Eigen::Index r = 0; r < size; ++r) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        const double jitter = 0.5 + static_cast<double>(state >> 11) * (1.0 / 9007199254740992.0);
        const double weight = 0.05 + (s.grid.eps[static_cast<std::size_t>(r % n)].real() - lo) / span;
        background[r] = jitter * weight;
    }
    background.normalize();
    VectorC seed = s.seed.size() == size && s.seed.allFinite() ? s.seed : VectorC::Zero(size);
    if (seed.norm() > 0.0) return seed.normalized() + 0.1 * background;
    return background;
}

// Multiplies v by the phase that makes its largest-modulus sample among 'range'
// real and positive.
cplx phaseOfLargest(const VectorC& v, Eigen::Index first, Eigen::Index count)
{
    Eigen::Index best = first;
    double bestAbs = -1.0;
    for (Eigen::Index r = first; r < first + count; ++r)
        if (std::abs(v[r]) > bestAbs + 1e-12 * bestAbs) {
            bestAbs = std::abs(v[r]);
            best = r;
        }
    return bestAbs > 0.0 ? std::conj(v[best]) / bestAbs : cplx(1.0);
}

double weightedNorm2(const CrossSection& g, const VectorC& v, Eigen::Index first)
{
    double s = 0.0;
    for (int c = 0; c < g.cells(); ++c)
        s += g.hx[static_cast<std::size_t>(c / g.ny)] * g.hy[static_cast<std::size_t>(c % g.ny)] *
             std::norm(v[first + c]);
    return s;
}

// Scale that brings a mode with power flux p to unit power; falls back to a unit
// norm when the flux is not usable (evanescent or badly resolved modes).
double powerScale(double p, const CrossSection& g, const VectorC& principal)
{
    if (std::isfinite(p) && p > 0.0) return 1.0 / std::sqrt(p);
    const double n2 = weightedNorm2(g, principal, 0);
    return n2 > 0.0 ? 1.0 / std::sqrt(n2) : 1.0;
}

FoundMode finishSemiVector(const ModeSearch& s, Parity parity, cplx lambda, VectorC field)
{
    const CrossSection& g = s.grid;
    if (s.realKernel) lambda = lambda.real();
    cplx beta = std::sqrt(lambda);
    if (s.realKernel) beta = beta.real();
    field *= phaseOfLargest(field, 0, field.size());
    if (s.realKernel) field = field.real().cast<cplx>();
    if (beta != 0.0) {
        const VectorC partner = semiVectorPartner(g, s.code, parity, beta, field);
        const VectorC none;
        double p = 0.0;
        switch (s.code) {
        case 1: p = powerFlux(g, none, field, partner, none); break;
        case 2: p = powerFlux(g, field, none, none, partner); break;
        case 3: p = powerFlux(g, partner, none, none, field); break;
        case 4: p = powerFlux(g, none, partner, field, none); break;
        default: break;
        }
        field *= powerScale(p, g, field);
    }
    return FoundMode{beta / g.k0, field};
}

// Within each cluster of degenerate modes, rotates the basis so that each member has
// a definite polarisation (extremal share of |Hy|^2).
void separateDegeneratePolarisations(const CrossSection& g, EigenPairs& pairs)
{
    const int n = g.cells();
    const std::size_t count = pairs.values.size();
    std::size_t start = 0;
    while (start < count) {
        std::size_t end = start + 1;
        while (end < count && std::abs(pairs.values[end] - pairs.values[start]) <=
                                  kDegenerateTolerance * std::abs(pairs.values[start]))
            ++end;
        const Eigen::Index q = static_cast<Eigen::Index>(end - start);
        if (q > 1) {
            Eigen::MatrixXcd x(2 * n, q);
            for (Eigen::Index k = 0; k < q; ++k) x.col(k) = pairs.vectors[start + static_cast<std::size_t>(k)];
            Eigen::VectorXd wAll(2 * n), wY = Eigen::VectorXd::Zero(2 * n);
            for (int c = 0; c < n; ++c) {
                const double area = g.hx[static_cast<std::size_t>(c / g.ny)] * g.hy[static_cast<std::size_t>(c % g.ny)];
                wAll[c] = wAll[n + c] = area;
                wY[n + c] = area;
            }
            const Eigen::MatrixXcd sMat = x.adjoint() * wAll.asDiagonal() * x;
            const Eigen::MatrixXcd pMat = x.adjoint() * wY.asDiagonal() * x;
            Eigen::GeneralizedSelfAdjointEigenSolver<Eigen::MatrixXcd> es(pMat, sMat);
            if (es.info() == Eigen::Success) {
                const Eigen::MatrixXcd rotated = x * es.eigenvectors();
                for (Eigen::Index k = 0; k < q; ++k)
                    pairs.vectors[start + static_cast<std::size_t>(k)] = rotated.col(k).normalized();
            }
        }
        start = end;
    }
}

bool isXPolarised(const CrossSection& g, const VectorC& h)
{
    return weightedNorm2(g, h, g.cells()) > weightedNorm2(g, h, 0);
}

FoundMode finishFullVector(const ModeSearch& s, const ElectricFromMagnetic& toElectric, cplx lambda, VectorC h)
{
    const CrossSection& g = s.grid;
    const int n = g.cells();
    if (s.realKernel) lambda = lambda.real();
    cplx beta = std::sqrt(lambda);
    if (s.realKernel) beta = beta.real();
    const bool xPol = isXPolarised(g, h);
    h *= phaseOfLargest(h, xPol ? n : 0, n);  // dominant H component: Hy for X, Hx for Y (code 2)
    if (s.realKernel) h = h.real().cast<cplx>();
    if (beta == 0.0) return FoundMode{0.0, s.code == 1 ? VectorC::Zero(2 * n) : h};
    VectorC e = toElectric.apply(beta, h);
    if (s.code == 1) {
        // The pair returned is (Ex, Ey): its principal field Ex carries the phase. For
        // a hybrid mode the largest Ex sample need not sit where the largest H does.
        const cplx turn = phaseOfLargest(e, 0, n);
        e *= turn;
        h *= turn;
    }
    const double p = powerFlux(g, e.head(n), e.tail(n), h.head(n), h.tail(n));
    const double scale = powerScale(p, g, h);
    h *= scale;
    e *= scale;
    return FoundMode{beta / g.k0, s.code == 1 ? e : h};
}

cplx shiftFromStart(const ModeSearch& s)
{
    const CrossSection& g = s.grid;
    cplx n0 = s.startIndex;
    if (!(std::isfinite(n0.real()) && std::isfinite(n0.imag()) && n0.real() > 0.0)) {
        double highest = 0.0;  // no usable start: the highest index of the section
        for (cplx e : g.eps) highest = std::max(highest, e.real());
        n0 = std::sqrt(std::max(highest, 1.0));
    }
    if (s.realKernel) n0 = n0.real();
    return g.k0 * g.k0 * n0 * n0;
}

void sortByIndex(std::vector<FoundMode>& modes)
{
    std::stable_sort(modes.begin(), modes.end(),
                     [](const FoundMode& a, const FoundMode& b) { return a.neff.real() > b.neff.real(); });
}

SearchOutcome outcomeOf(const EigenPairs& pairs, std::size_t wanted)
{
    SearchOutcome o;
    if (!pairs.factorised) {
        o.status = pairs.singular      ? SearchStatus::Singular
                   : pairs.outOfMemory ? SearchStatus::OutOfMemory
                                       : SearchStatus::FactorisationFailed;
        o.umfpackStatus =
            pairs.outOfMemory ? static_cast<int>(std::min(pairs.factorBytes / 1e6, 2e9)) : pairs.umfpackStatus;
    } else if (!pairs.converged) {
        o.status = SearchStatus::NotConverged;
    } else if (pairs.values.size() < wanted) {
        o.status = SearchStatus::NoMode;
    }
    return o;
}

std::vector<FoundMode> findSemiVector(const ModeSearch& s, SearchOutcome& outcome)
{
    const Parity parity = semiVectorParity(s.symCode);
    const SparseMatrixC a = semiVectorOperator(s.grid, s.code, parity);
    EigenPairs pairs = eigenpairsNearShift(a, shiftFromStart(s), s.realKernel, GridShape{s.grid.ny, s.grid.nx}, s.modes,
                                           startVector(s, a.rows()));
    outcome = outcomeOf(pairs, static_cast<std::size_t>(std::min<Eigen::Index>(s.modes, a.rows())));
    std::vector<FoundMode> modes;
    for (std::size_t k = 0; k < pairs.values.size(); ++k)
        modes.push_back(finishSemiVector(s, parity, pairs.values[k], pairs.vectors[k]));
    sortByIndex(modes);
    return modes;
}

std::vector<FoundMode> findFullVector(const ModeSearch& s, SearchOutcome& outcome)
{
    const CrossSection& g = s.grid;
    const int n = g.cells();
    const bool wantX = s.code == 1;
    const Parity hxParity = fullVectorHxParity(s.symCode, wantX);
    const SparseMatrixC a = fullVectorOperator(g, hxParity);

    // The seed is the kernel's pair: (Hx, Hy) as it is, (Ex, Ey) turned into the
    // transverse H of a plane wave, (-Ey, Ex).
    ModeSearch seeded = s;
    if (wantX && s.seed.size() == 2 * n) {
        seeded.seed.head(n) = -s.seed.tail(n);
        seeded.seed.tail(n) = s.seed.head(n);
    }
    // Both polarisations live in one operator: search twice as many modes and keep
    // those of the requested polarisation.
    const int wanted = std::min(2 * s.modes + 2, 2 * n);
    Acceptance ofRequestedKind;
    ofRequestedKind.test = [&g, wantX](const VectorC& h) { return isXPolarised(g, h) == wantX; };
    ofRequestedKind.count = s.modes;
    // With the mirror plane the fundamental X and Y modes fall in different symmetry
    // classes; without it a symmetric core can make them degenerate.
    ofRequestedKind.margin = !g.symmetryPlane;
    EigenPairs pairs = eigenpairsNearShift(a, shiftFromStart(s), s.realKernel, GridShape{g.ny, g.nx}, wanted,
                                           startVector(seeded, a.rows()), ofRequestedKind);
    outcome = outcomeOf(pairs, 0);  // an early stop returns fewer pairs than searched for
    separateDegeneratePolarisations(g, pairs);

    std::vector<std::size_t> chosen, others;
    for (std::size_t k = 0; k < pairs.values.size(); ++k)
        (isXPolarised(g, pairs.vectors[k]) == wantX ? chosen : others).push_back(k);
    for (std::size_t k : others) chosen.push_back(k);  // too few of the requested kind
    const ElectricFromMagnetic toElectric(g, hxParity);
    std::vector<FoundMode> modes;
    for (std::size_t r = 0; r < chosen.size() && static_cast<int>(modes.size()) < s.modes; ++r)
        modes.push_back(finishFullVector(s, toElectric, pairs.values[chosen[r]], pairs.vectors[chosen[r]]));
    if (outcome.status == SearchStatus::Found && static_cast<int>(modes.size()) < s.modes)
        outcome.status = SearchStatus::NoMode;
    sortByIndex(modes);
    return modes;
}

}  // namespace

bool isSymmetryCode(int symCode) { return symCode == -1 || symCode == 0 || symCode == 1; }

Parity semiVectorParity(int symCode) { return symCode == 1 ? Parity::Odd : Parity::Even; }

Parity fullVectorHxParity(int symCode, bool xPolarised)
{
    const Parity dominant = symCode == 1 ? Parity::Even : Parity::Odd;
    // Hx is the dominant H component of Y; for X the dominant one is Hy.
    return xPolarised ? opposite(dominant) : dominant;
}

namespace {
thread_local SearchOutcome lastKernelOutcome;
}  // namespace

void recordOutcome(const SearchOutcome& outcome) { lastKernelOutcome = outcome; }

SearchOutcome lastOutcome() { return lastKernelOutcome; }

std::vector<FoundMode> findModes(const ModeSearch& search, SearchOutcome* outcome)
{
    SearchOutcome own;
    SearchOutcome& o = outcome != nullptr ? *outcome : own;
    o = SearchOutcome{};
    const bool known = search.fullVector ? search.code == 1 || search.code == 2 : isSemiVectorCode(search.code);
    if (search.modes <= 0 || search.grid.cells() <= 0 || !known) {
        o.status = SearchStatus::InvalidInput;
        return {};
    }
    return search.fullVector ? findFullVector(search, o) : findSemiVector(search, o);
}

}  // namespace zoriv::fd2d
