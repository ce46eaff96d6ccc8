/*
 * Reduces mode fields to an area and three spot sizes per mode, and differentiates index tables
 * over wavelength. CalculateModalProperties collapses each mode to its magnitude, peak cell and
 * power, searches for the width of the Gaussian about the peak that overlaps it best, and then
 * sums area-weighted moments over the grid. The two wavelength functions do not depend on that
 * path: they take tables with one row per wavelength and C columns, form central differences in
 * the inner rows and leave the first and last row to ExtrapolateEnds.
 */
#include "engines/waveguide/WaveGuideModalProperties.h"

#include <cmath>
#include <vector>

namespace {

// The magnitude of one mode on the grid and the cell centres.
struct TSModeMagnitude {
    // Cell (ix, iy) is at NY*ix + iy. Peak uses the same numbering, so Peak / NY is its x cell and
    // Peak % NY its y cell.
    std::vector<double> A;
    std::vector<double> Xc, Yc;
    int Peak = 0;
    double Power = 0;  // the integral of A^2
};

TSModeMagnitude Magnitude(int mode, int modes, bool fullVector, int D, const TSModalGrid& g, const double* field)
{
    TSModeMagnitude m;
    const int cells = g.NX * g.NY;
    // The magnitude is the root of the summed squares of all doubles of a mode. With 3 modes,
    // full-vector and D = 2, a cell has 12 doubles, of which mode 1 uses numbers 2, 3, 8 and 9.
    const int perCell = modes * D * (fullVector ? 2 : 1);
    m.A.resize(static_cast<std::size_t>(cells));
    double largest = 0;
    for (int c = 0; c < cells; ++c) {
        const double* v = field + static_cast<std::size_t>(c) * perCell;
        double sum = 0;
        for (int part = 0; part < (fullVector ? 2 : 1); ++part)
            for (int d = 0; d < D; ++d) {
                const double x = v[(part * modes + mode) * D + d];
                sum += x * x;
            }
        m.A[c] = std::sqrt(sum);
        // The strict comparison keeps the first of several equal peaks, and a field of zeros
        // leaves Peak at cell 0.
        if (sum > largest) {
            largest = sum;
            m.Peak = c;
        }
    }
    m.Xc.resize(static_cast<std::size_t>(g.NX));
    m.Yc.resize(static_cast<std::size_t>(g.NY));
    for (int i = 0; i < g.NX; ++i) m.Xc[i] = g.LinesX[i] + g.StepX[i] / 2;
    for (int j = 0; j < g.NY; ++j) m.Yc[j] = g.LinesY[j] + g.StepY[j] / 2;
    for (int i = 0; i < g.NX; ++i)
        for (int j = 0; j < g.NY; ++j) {
            const double a = m.A[static_cast<std::size_t>(i) * g.NY + j];
            m.Power += g.StepX[i] * g.StepY[j] * a * a;
        }
    return m;
}

// The factors exp(-(x - x0)^2 / (2 w^2)) of a Gaussian of width w about the
// peak along one axis (w = 0: 1 at the peak's cell only).
std::vector<double> GaussFactors(const std::vector<double>& centres, double c0, double w)
{
    std::vector<double> f(centres.size());
    for (std::size_t i = 0; i < centres.size(); ++i) {
        const double d = centres[i] - c0;
        f[i] = w > 0 ? std::exp(-d * d / (2 * w * w)) : (d == 0 ? 1.0 : 0.0);
    }
    return f;
}

double SquaredDistance(const TSModeMagnitude& m, const TSModalGrid& g, int ix, int iy)
{
    const double dx = m.Xc[ix] - m.Xc[m.Peak / g.NY];
    const double dy = m.Yc[iy] - m.Yc[m.Peak % g.NY];
    return dx * dx + dy * dy;
}

// Minus the normalised overlap of the magnitude with a Gaussian of width w
// about the peak: -1 for a perfect fit. The Gaussian is the product of its x
// and y factors, so it takes NX + NY exponentials, not NX * NY: the width
// search evaluates this some twenty times per mode.
double GaussOverlap(double w, const TSModeMagnitude& m, const TSModalGrid& g)
{
    const std::vector<double> gx = GaussFactors(m.Xc, m.Xc[m.Peak / g.NY], w);
    const std::vector<double> gy = GaussFactors(m.Yc, m.Yc[m.Peak % g.NY], w);
    // The Gaussian's own integral separates too.
    double gx2 = 0, gy2 = 0;
    for (int ix = 0; ix < g.NX; ++ix) gx2 += g.StepX[ix] * gx[ix] * gx[ix];
    for (int iy = 0; iy < g.NY; ++iy) gy2 += g.StepY[iy] * gy[iy] * gy[iy];
    double overlap = 0;
    for (int ix = 0; ix < g.NX; ++ix) {
        const double* a = m.A.data() + static_cast<std::size_t>(ix) * g.NY;
        double row = 0;
        for (int iy = 0; iy < g.NY; ++iy) row += g.StepY[iy] * gy[iy] * a[iy];
        overlap += g.StepX[ix] * gx[ix] * row;
    }
    const double denominator = m.Power * gx2 * gy2;
    // A field of zeros has no power to divide by. It gets 0, the worst value an overlap can have,
    // whatever the width.
    return denominator < 1e-100 ? 0.0 : -(overlap * overlap) / denominator;
}

// Brent's minimisation of f over a bracket found by golden-ratio expansion
// from (0.1, 0.2).
template <typename F>
double MinimiseWidth(F f)
{
    constexpr double gold = 1.618034;
    constexpr double tiny = 1e-20;
    double a = 0.1, b = 0.2;
    double fa = f(a), fb = f(b);
    if (fb > fa) {
        std::swap(a, b);
        std::swap(fa, fb);
    }
    // After the swap the search runs downhill from a to b. Normally the third point is 0.2 +
    // 0.1618 = 0.3618; if 0.1 fits better it is about -0.06, which GaussFactors treats like a
    // width of 0.
    double c = b + gold * (b - a);
    double fc = f(c);
    // The three points move on until f(b) is no larger than f(c), so that a minimum lies between a
    // and c. The guard ends the loop for a function that keeps falling.
    for (int guard = 0; fb > fc && guard < 200; ++guard) {
        const double r = (b - a) * (fb - fc);
        const double q = (b - c) * (fb - fa);
        double denom = 2 * (q - r);
        // Points on a straight line have no parabola minimum. The tiny denominator turns that case
        // into a huge step, which ulim then cuts off, instead of a division by zero.
        if (std::abs(denom) < tiny) denom = denom < 0 ? -tiny : tiny;
        double u = b - ((b - c) * q - (b - a) * r) / denom;
        const double ulim = b + 100 * (c - b);
        double fu;
        if ((b - u) * (u - c) > 0) {
            fu = f(u);
            if (fu < fc) {
                a = b;
                fa = fb;
                b = u;
                fb = fu;
                break;
            }
            if (fu > fb) {
                c = u;
                fc = fu;
                break;
            }
            u = c + gold * (c - b);
            fu = f(u);
        } else if ((c - u) * (u - ulim) > 0) {
            fu = f(u);
            if (fu < fc) {
                b = c;
                c = u;
                u = c + gold * (c - b);
                fb = fc;
                fc = fu;
                fu = f(u);
            }
        } else if ((u - ulim) * (ulim - c) >= 0) {
            u = ulim;
            fu = f(u);
        } else {
            u = c + gold * (c - b);
            fu = f(u);
        }
        a = b;
        b = c;
        c = u;
        fa = fb;
        fb = fc;
        fc = fu;
    }
    // Brent on (a, b, c).
    constexpr double cgold = 0.381966;
    constexpr double tol = 1e-6;
    double lo = std::min(a, c), hi = std::max(a, c);
    // x is the best point so far, w the second best and v the previous w; a parabola through these
    // three suggests the next step.
    double x = b, w = b, v = b;
    double fx = f(x), fw = fx, fv = fx;
    double d = 0, e = 0;
    for (int iter = 0; iter < 100; ++iter) {
        const double xm = 0.5 * (lo + hi);
        const double tol1 = tol * std::abs(x) + 1e-10;
        const double tol2 = 2 * tol1;
        if (std::abs(x - xm) <= tol2 - 0.5 * (hi - lo)) break;
        if (std::abs(e) > tol1) {
            double r = (x - w) * (fx - fv);
            double q = (x - v) * (fx - fw);
            double p = (x - v) * q - (x - w) * r;
            q = 2 * (q - r);
            if (q > 0) p = -p;
            q = std::abs(q);
            const double etemp = e;
            e = d;
            // The parabola step is refused if it would leave the bracket or is not below half the
            // step before last. A golden-section step into the larger part of the bracket replaces
            // it, so the bracket keeps shrinking.
            if (std::abs(p) >= std::abs(0.5 * q * etemp) || p <= q * (lo - x) || p >= q * (hi - x)) {
                e = x >= xm ? lo - x : hi - x;
                d = cgold * e;
            } else {
                d = p / q;
                const double u = x + d;
                if (u - lo < tol2 || hi - u < tol2) d = xm - x >= 0 ? tol1 : -tol1;
            }
        } else {
            e = x >= xm ? lo - x : hi - x;
            d = cgold * e;
        }
        // Moves at least tol1 away from x, since closer points would hardly differ in value and
        // could mislead the search.
        const double u = std::abs(d) >= tol1 ? x + d : x + (d >= 0 ? tol1 : -tol1);
        const double fu = f(u);
        if (fu <= fx) {
            if (u >= x)
                lo = x;
            else
                hi = x;
            v = w;
            w = x;
            x = u;
            fv = fw;
            fw = fx;
            fx = fu;
        } else {
            if (u < x)
                lo = u;
            else
                hi = u;
            if (fu <= fw || w == x) {
                v = w;
                w = u;
                fv = fw;
                fw = fu;
            } else if (fu <= fv || v == x || v == w) {
                v = u;
                fv = fu;
            }
        }
    }
    return x;
}

}  // namespace

TSModalProperties CalculateModalProperties(int modes, bool fullVector, int D, const TSModalGrid& g, const double* field)
{
    TSModalProperties out;
    out.EffectiveArea.assign(static_cast<std::size_t>(modes), 0.0);
    // All four lists get one zero per mode, so an empty grid or a null field still returns lists
    // of the expected length.
    out.GaussSpot = out.SecondMoment = out.GradientSpot = out.EffectiveArea;
    if (g.NX < 1 || g.NY < 1 || field == nullptr) return out;
    for (int mode = 0; mode < modes; ++mode) {
        const TSModeMagnitude m = Magnitude(mode, modes, fullVector, D, g, field);
        const double w0 = std::abs(MinimiseWidth([&](double w) { return GaussOverlap(w, m, g); }));
        const std::vector<double> gx = GaussFactors(m.Xc, m.Xc[m.Peak / g.NY], w0);
        const std::vector<double> gy = GaussFactors(m.Yc, m.Yc[m.Peak % g.NY], w0);
        double I2 = 0, I4 = 0, Ir = 0, G1 = 0, Gr = 0;
        for (int ix = 0; ix < g.NX; ++ix)
            for (int iy = 0; iy < g.NY; ++iy) {
                const double area = g.StepX[ix] * g.StepY[iy];
                const double a = m.A[static_cast<std::size_t>(ix) * g.NY + iy];
                const double r2 = SquaredDistance(m, g, ix, iy);
                const double g0 = gx[ix] * gy[iy];
                I2 += area * a * a;
                I4 += area * a * a * a * a;
                Ir += area * a * a * r2;
                G1 += area * a * g0;
                Gr += area * a * g0 * r2;
            }
        // Gradient measure: the radial derivative of the magnitude.
        const int px = m.Peak / g.NY;
        const int py = m.Peak % g.NY;
        double J = 0;
        auto A = [&](int ix, int iy) { return m.A[static_cast<std::size_t>(ix) * g.NY + iy]; };
        // The x derivative needs a neighbour on both sides, while the first y row has a one-sided
        // difference and the last is left out. With fewer than 3 cells in x or 2 in y, J stays 0
        // and so does GradientSpot.
        for (int ix = 1; ix <= g.NX - 2; ++ix)
            for (int iy = 0; iy <= g.NY - 2; ++iy) {
                // The divisor is twice the distance between the centres of the two neighbours:
                // steps 1, 2, 1 put them (2 * 2 + 1 + 1) / 2 = 3 apart.
                const double dAdx =
                    (A(ix + 1, iy) - A(ix - 1, iy)) * 2 / (2 * g.StepX[ix] + g.StepX[ix - 1] + g.StepX[ix + 1]);
                const double dAdy = iy == 0 ? (A(ix, 1) - A(ix, 0)) * 2 / (g.StepY[0] + g.StepY[1])
                                            : (A(ix, iy + 1) - A(ix, iy - 1)) * 2 /
                                                  (2 * g.StepY[iy] + g.StepY[iy - 1] + g.StepY[iy + 1]);
                const double area = g.StepX[ix] * g.StepY[iy];
                // At the peak the distance is zero and there is no radial direction, so the
                // division below is impossible; the mean of the two derivatives takes its place.
                if (ix == px && iy == py) {
                    J += area * (dAdx + dAdy) * (dAdx + dAdy) / 4;
                    continue;
                }
                const double S = dAdx * (m.Xc[ix] - m.Xc[px]) + dAdy * (m.Yc[iy] - m.Yc[py]);
                J += area * S * S / SquaredDistance(m, g, ix, iy);
            }
        // A constant magnitude of 2 over an area of 3 gives I2 = 12 and I4 = 48, hence 144 / 48 =
        // 3, the area itself. The spot sizes share one scale: for a magnitude exp(-r^2 / W^2) on a
        // fine, wide grid each comes out near 2W.
        out.EffectiveArea[mode] = I4 > 0 ? I2 * I2 / I4 : 0.0;
        out.SecondMoment[mode] = I2 > 0 ? 2 * std::sqrt(2 * Ir / I2) : 0.0;
        out.GaussSpot[mode] = G1 > 0 ? 2 * std::sqrt(2 * Gr / G1) : 0.0;
        out.GradientSpot[mode] = J > 0 ? 2 * std::sqrt(2 * I2 / J) : 0.0;
    }
    return out;
}

namespace {

// Fills the end rows of a derivative table from its inner rows.
void ExtrapolateEnds(int C, int Nw, std::vector<double>& t)
{
    for (int m = 0; m < C; ++m) {
        auto at = [&](int i) -> double& { return t[static_cast<std::size_t>(i) * C + m]; };
        // Three rows have a single inner row, which is copied to both ends.
        if (Nw == 3) {
            at(0) = at(1);
            at(2) = at(1);
        } else {
            // Continues the ratio of the two nearest inner rows: 4 followed by 2 gives 8 in front.
            // If the divisor is zero, the end keeps the 0 the table was filled with.
            if (at(2) != 0) at(0) = at(1) * at(1) / at(2);
            if (at(Nw - 3) != 0) at(Nw - 1) = at(Nw - 2) * at(Nw - 2) / at(Nw - 3);
        }
    }
}

}  // namespace

std::vector<double> GroupIndexOverWavelength(int C, int Nw, double first, double step, const std::vector<double>& n)
{
    std::vector<double> t(static_cast<std::size_t>(C) * std::max(Nw, 0), 0.0);
    if (Nw <= 2 || step == 0) return t;
    for (int i = 1; i <= Nw - 2; ++i) {
        const double lambda = first + i * step;
        for (int m = 0; m < C; ++m) {
            // The central difference spans two steps, hence the 0.5 below. With first = 1.5, step
            // = 0.1 and indices 2.02, 2.00, 1.98, row 1 has lambda 1.6 and dn = -0.04, so the
            // bracket is 2.00 + 0.32 = 2.32.
            const double dn = n[static_cast<std::size_t>(i + 1) * C + m] - n[static_cast<std::size_t>(i - 1) * C + m];
            t[static_cast<std::size_t>(i) * C + m] =
                (n[static_cast<std::size_t>(i) * C + m] - lambda * 0.5 * dn / step) / 0.0003;
        }
    }
    ExtrapolateEnds(C, Nw, t);
    return t;
}

std::vector<double> DispersionOverWavelength(int C, int Nw, double first, double step, const std::vector<double>& n)
{
    std::vector<double> t(static_cast<std::size_t>(C) * std::max(Nw, 0), 0.0);
    const double denominator = step * step * 3e-7 * 1000;
    // Fewer than three wavelengths have no second difference, and a step of zero makes the
    // denominator zero; both return a table of zeros.
    if (Nw <= 2 || denominator == 0) return t;
    for (int i = 1; i <= Nw - 2; ++i) {
        const double lambda = first + i * step;
        for (int m = 0; m < C; ++m) {
            // An index that is linear in wavelength gives 0 here. Indices 2.00, 1.99, 2.00 give d2
            // = 0.02, and with a positive wavelength the result is negative.
            const double d2 = n[static_cast<std::size_t>(i + 1) * C + m] - 2 * n[static_cast<std::size_t>(i) * C + m] +
                              n[static_cast<std::size_t>(i - 1) * C + m];
            t[static_cast<std::size_t>(i) * C + m] = d2 * (-lambda) / denominator;
        }
    }
    ExtrapolateEnds(C, Nw, t);
    return t;
}
