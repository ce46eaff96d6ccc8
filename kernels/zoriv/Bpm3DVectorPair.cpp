// Damped step factors and the E-pair map of the full-vector 3D steps (see
// Bpm3DVectorPair.h).
#include "kernels/zoriv/Bpm3DVectorPair.h"

#include "kernels/zoriv/ModeOperator2D.h"

#include <algorithm>
#include <cmath>

namespace zoriv::bpm3d {

namespace {

using Poly = std::vector<cplx>;

Poly multiply(const Poly& a, const Poly& b)
{
    Poly r(a.size() + b.size() - 1, 0.0);
    for (std::size_t i = 0; i < a.size(); ++i)
        for (std::size_t j = 0; j < b.size(); ++j) r[i + j] += a[i] * b[j];
    return r;
}

// N and D (ascending powers) of the damped one-way operator N/D = sum_j a_j X / (1 + c_j X),
// c_j = b_j + i eta, with the partial fractions of the Pade (p, p) approximant of
// sqrt(1 + X) - 1 (p <= 0: the single term X/2 with b = 0).
void dampedPolynomials(int order, double damping, Poly& N, Poly& D)
{
    const cplx i(0.0, 1.0);
    std::vector<double> a, b;
    if (order <= 0) {
        a = {0.5};
        b = {0.0};
    } else {
        const double M = 2.0 * order + 1.0;
        for (int j = 1; j <= order; ++j) {
            const double t = j * kPi / M;
            a.push_back(2.0 / M * std::sin(t) * std::sin(t));
            b.push_back(std::cos(t) * std::cos(t));
        }
    }
    const std::size_t p = a.size();
    D = {1.0};
    for (std::size_t j = 0; j < p; ++j) D = multiply(D, {1.0, b[j] + i * damping});
    N.assign(p + 1, 0.0);
    for (std::size_t j = 0; j < p; ++j) {
        Poly term = {0.0, a[j]};
        for (std::size_t k = 0; k < p; ++k)
            if (k != j) term = multiply(term, {1.0, b[k] + i * damping});
        for (std::size_t m = 0; m < term.size(); ++m) N[m] += term[m];
    }
}

}  // namespace

RationalFactors vectorStepFactors(int padeOrder, double alpha, double kbarDz, double damping)
{
    Poly N, D;
    dampedPolynomials(padeOrder, damping, N, D);
    const cplx i(0.0, 1.0);
    Poly num(D.size()), den(D.size());
    for (std::size_t k = 0; k < D.size(); ++k) {
        const cplx n = k < N.size() ? N[k] : cplx(0.0);
        num[k] = D[k] - i * (1.0 - alpha) * kbarDz * n;
        den[k] = D[k] + i * alpha * kbarDz * n;
    }
    // Both are 1 at X = 0 (N(0) = 0, D(0) = 1): each is the product of its factors (1 - X/root).
    return {PolynomialRoots(num), PolynomialRoots(den)};
}

fd2d::SparseMatrixC electricFromMagneticOperator(const Slice& s)
{
    fd2d::CrossSection g;
    if (!crossSectionOf(s, g)) return {};
    const int n = s.cells();
    // Without a mirror plane the parity is not read.
    const fd2d::Parity odd = fd2d::Parity::Odd;
    const fd2d::SparseMatrixC a = fd2d::fullVectorOperator(g, odd);  // (Hx, Hy), beta^2
    const fd2d::SparseMatrixC dx = fd2d::centralDerivative(g, fd2d::Axis::X, odd);
    const fd2d::SparseMatrixC dy = fd2d::centralDerivative(g, fd2d::Axis::Y, odd);
    const fd2d::SparseMatrixC d2x =
        fd2d::mapWeighted(g, fd2d::axisOperator(g, fd2d::Axis::X, fd2d::AxisForm::Plain, odd));
    const fd2d::SparseMatrixC d2y = fd2d::axisOperator(g, fd2d::Axis::Y, fd2d::AxisForm::Plain, odd);
    const fd2d::SparseMatrixC exHx = -(dy * fd2d::mapWeighted(g, dx));
    const fd2d::SparseMatrixC eyHy = dx * dy;
    // In the mode kernels' order (Hx, Hy) -> (Ex, Ey):
    //   eps beta Ex = (A_H H)_y - d2y Hy - dy dx Hx,   eps beta Ey = -(A_H H)_x + d2x Hx + dx dy Hy;
    // under a bend's exact map m d2x and dy m dx, eps m (the slice's eps) for Ex and the
    // guide's own eps for Ey (ElectricFromMagnetic).
    // Written in the steps' order (Hy, Hx) -> (Ey, Ex): every index moves to the other half.
    const auto swapped = [n](Eigen::Index k) { return static_cast<int>(k < n ? k + n : k - n); };
    std::vector<Eigen::Triplet<cplx>> t;
    t.reserve(
        static_cast<std::size_t>(a.nonZeros() + exHx.nonZeros() + eyHy.nonZeros() + d2x.nonZeros() + d2y.nonZeros()));
    const std::vector<cplx>& inPlane = fd2d::inPlanePermittivity(g);
    const auto add = [&](Eigen::Index row, Eigen::Index col, cplx v) {
        const std::vector<cplx>& eps = row < n ? g.eps : inPlane;
        t.emplace_back(swapped(row), swapped(col), v / eps[static_cast<std::size_t>(row % n)]);
    };
    for (int k = 0; k < a.outerSize(); ++k)
        for (fd2d::SparseMatrixC::InnerIterator it(a, k); it; ++it) {
            if (it.row() >= n)
                add(it.row() - n, it.col(), it.value());  // Hy row -> Ex
            else
                add(it.row() + n, it.col(), -it.value());  // Hx row -> Ey
        }
    const auto addBlock = [&](const fd2d::SparseMatrixC& m, int r0, int c0, double sign) {
        for (int k = 0; k < m.outerSize(); ++k)
            for (fd2d::SparseMatrixC::InnerIterator it(m, k); it; ++it)
                add(it.row() + r0, it.col() + c0, sign * it.value());
    };
    addBlock(exHx, 0, 0, 1.0);
    addBlock(d2y, 0, n, -1.0);
    addBlock(d2x, n, 0, 1.0);
    addBlock(eyHy, n, n, 1.0);
    fd2d::SparseMatrixC m(2 * n, 2 * n);
    m.setFromTriplets(t.begin(), t.end());
    return m;
}

namespace {

// Solves of T with the kept factors of another slice's T: at most this many
// solves with the factors, and the relative residual to reach (a direct solve leaves
// 0.9-1.4e-12). In the example S-bend (60 x 35 cells and PML, 0.2 um steps) a slice
// is reached with 3 factor solves when they are the previous step's, with 8 when
// they are 25 steps old; a factorisation costs about 17 solves (60 x 60 to 200 x 200,
// 37 at 400 x 400). Once a solve took kRefactorAfter factor solves, the next slice's
// T is factorised.
constexpr int kKeptFactorSolves = 10;
constexpr int kRefactorAfter = 8;
constexpr double kKeptFactorTolerance = 1e-12;

}  // namespace

bool ElectricPairMap::make(const Slice& s)
{
    t_ = electricFromMagneticOperator(s);
    factorsOfT_ = false;
    lastElectric_.resize(0);  // made by the previous slice's T
    if (lu_ && (s.n1 != n1_ || s.n2 != n2_)) lu_.reset();
    n1_ = s.n1;
    n2_ = s.n2;
    return t_.rows() == 2 * s.cells();
}

bool ElectricPairMap::factorise()
{
    auto lu = std::make_shared<fd2d::MagneticFromElectricLU>(t_, n1_, n2_);
    factorsOfT_ = lu->ok();
    if (!factorsOfT_) {
        lu_.reset();
        return false;
    }
    lu_ = std::move(lu);
    lastSolves_ = 0;
    previousCorrection_.resize(0);
    return true;
}

// Minimal residual over directions (GCR, every image kept orthogonal to the earlier
// ones): first the H of the previous E step, when there is one (the previous slice's
// T maps it to this e up to the carrier phase: its residual is the change of T
// between the slices, 3e-5 to 8e-4 of e in the example S-bend), and the correction
// the previous solve added to its start (it takes off a further 10 to 90 % of the
// residual); then the kept factors' solves of the residual.
bool ElectricPairMap::solveWithKeptFactors(std::vector<cplx>& v)
{
    using Vector = fd2d::VectorC;
    const Eigen::Index n = static_cast<Eigen::Index>(v.size());
    const Eigen::Map<const Vector> e(v.data(), n);
    const double eNorm = e.norm();
    if (eNorm == 0.0) return true;
    // The H the previous E step mapped back, and the correction the previous solve
    // added to its own start: no factor solves needed.
    std::vector<const Vector*> free;
    if (previousMagnetic_.size() == n) free.push_back(&previousMagnetic_);
    if (previousCorrection_.size() == n) free.push_back(&previousCorrection_);
    const int m = static_cast<int>(free.size()) + kKeptFactorSolves;
    std::vector<Vector> z, w;  // directions and their orthonormal images
    Eigen::MatrixXcd r = Eigen::MatrixXcd::Zero(m, m);
    Eigen::VectorXcd g = Eigen::VectorXcd::Zero(m);
    Vector residual = e;
    double relative = 1.0;
    int solves = 0;
    std::size_t nextFree = 0;
    int guessColumn = -1;  // the column of previousMagnetic_, when taken
    while (relative > kKeptFactorTolerance) {
        const bool fromStart = nextFree < free.size();
        if (!fromStart && solves == kKeptFactorSolves) break;
        Vector direction = fromStart ? Vector(*free[nextFree++]) : lu_->solve(residual);
        if (!fromStart) ++solves;
        Vector image = t_ * direction;
        const double length = image.norm();
        const int k = static_cast<int>(w.size());
        for (int i = 0; i < k; ++i) {
            r(i, k) = w[static_cast<std::size_t>(i)].dot(image);
            image -= r(i, k) * w[static_cast<std::size_t>(i)];
        }
        const double nu = image.norm();
        // A direction whose image the earlier ones (nearly) hold adds nothing.
        if (!(nu > 1e-12 * length) || !std::isfinite(nu)) continue;
        if (fromStart && free[nextFree - 1] == &previousMagnetic_) guessColumn = k;
        r(k, k) = nu;
        image /= nu;
        g(k) = image.dot(residual);
        residual -= g(k) * image;
        z.push_back(std::move(direction));
        w.push_back(std::move(image));
        relative = residual.norm() / eNorm;
    }
    lastSolves_ = solves;
    if (!(relative <= kKeptFactorTolerance)) return false;
    const int used = static_cast<int>(z.size());
    Eigen::VectorXcd c(used);
    for (int k = used - 1; k >= 0; --k) {
        cplx sum = g(k);
        for (int i = k + 1; i < used; ++i) sum -= r(k, i) * c(i);
        c(k) = sum / r(k, k);
    }
    Vector correction = Vector::Zero(n);
    for (int k = 0; k < used; ++k)
        if (k != guessColumn) correction += c(k) * z[static_cast<std::size_t>(k)];
    Vector x = correction;
    if (guessColumn >= 0) x += c(guessColumn) * z[static_cast<std::size_t>(guessColumn)];
    if (!x.allFinite()) return false;
    if (guessColumn >= 0)
        previousCorrection_ = std::move(correction);
    else
        previousCorrection_.resize(0);
    std::copy(x.data(), x.data() + n, v.begin());
    return true;
}

bool ElectricPairMap::toMagnetic(std::vector<cplx>& v)
{
    // The e this map made from the last step's H, given back unchanged (the next step
    // on the same slice, as along a straight section): its H is that H, no solve needed.
    const Eigen::Index size = static_cast<Eigen::Index>(v.size());
    if (lastElectric_.size() == size && previousMagnetic_.size() == size &&
        std::equal(v.begin(), v.end(), lastElectric_.data())) {
        std::copy(previousMagnetic_.data(), previousMagnetic_.data() + size, v.begin());
        return true;
    }
    if (!factorsOfT_) {
        if (lu_ && lastSolves_ < kRefactorAfter && solveWithKeptFactors(v)) return true;
        if (!factorise()) return false;
    }
    const Eigen::Index n = static_cast<Eigen::Index>(v.size());
    const fd2d::VectorC h = lu_->solve(Eigen::Map<const fd2d::VectorC>(v.data(), n));
    std::copy(h.data(), h.data() + n, v.begin());
    return true;
}

void ElectricPairMap::toElectric(std::vector<cplx>& v)
{
    const Eigen::Index n = static_cast<Eigen::Index>(v.size());
    previousMagnetic_ = Eigen::Map<const fd2d::VectorC>(v.data(), n);
    lastElectric_ = t_ * previousMagnetic_;
    std::copy(lastElectric_.data(), lastElectric_.data() + n, v.begin());
}

}  // namespace zoriv::bpm3d
