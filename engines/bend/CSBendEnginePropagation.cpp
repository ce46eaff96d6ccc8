// Cylindrical beam propagation of TCSBendEngine: the step plans of the two
// bend kinds, the index profiles, the launch of every port mode, the trips
// through the junctions and the projection on the port modes.
//
// Frame: the line's x runs across the path, measured from the window centre;
// in a bend of curvature 1/R the conformal map u = x - shift = R ln(r/R) (r
// from the centre of curvature, R that of the reference line x = shift) makes
// the bent guide a straight one whose k0^2 term is n^2(r) e^{2u/R}, positive
// x pointing away from the centre of curvature. The map is exact (no
// expansion in u/R), the one the bend-mode kernel solves, so that a bend mode
// is a stationary field of the march. A step advances Ds along the reference
// line. The kernels march the envelope; the carrier exp(-i nref k0 Ds) is put
// back after each step.

#include "engines/bend/CSBendEngine.h"

#include <algorithm>
#include <cmath>

#include "datamodel/CBaseSolverPar.h"
#include "host/BendUtils.h"
#include "kernels/zoriv/zoriv.h"
#include "platform/Thread.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kHalfTurn = 90.0;

double* Doubles(TBendLine& line) { return reinterpret_cast<double*>(line.data()); }
const double* Doubles(const TBendLine& line) { return reinterpret_cast<const double*>(line.data()); }

// Cell centres from the window centre.
std::vector<double> CellCentres(const TSBendLine& line)
{
    std::vector<double> x(static_cast<std::size_t>(line.N));
    double left = -line.Window / 2;
    for (int c = 0; c < line.N; ++c) {
        x[c] = left + line.Widths[c] / 2;
        left += line.Widths[c];
    }
    return x;
}

// Slab modes of one port, solved on the whole line with the guide centred.
struct TPortModes {
    int Requested = 0, Found = 0;
    std::vector<double> Neff, E, H;  // point-major: cell j, mode m at j * Requested + m

    double E_(int j, int m) const { return E[static_cast<std::size_t>(j) * Requested + m]; }
    double H_(int j, int m) const { return H[static_cast<std::size_t>(j) * Requested + m]; }
};

TPortModes SolvePortModes(const TSBendGuide& guide, const TSBendLine& line, double width, int requested)
{
    TPortModes modes;
    modes.Requested = std::max(requested, 0);
    const int stride = std::max(modes.Requested, 1);
    modes.Neff.assign(static_cast<std::size_t>(stride), 0.0);
    modes.E.assign(static_cast<std::size_t>(line.N) * stride, 0.0);
    modes.H.assign(modes.E.size(), 0.0);
    if (modes.Requested == 0) return modes;
    const int option = 3;
    const double start = (line.Window - width) / 2;
    const double tol1 = 1e-12, tol2 = 1e-10, tol3 = 0.001;
    int status = 0;
    int found = modes.Requested;
    RAMODE1D3(&guide.Id, &option, &line.N, &guide.CoreIndex, &guide.CladdingIndex, &guide.CladdingIndex, &width,
              &guide.Lambda, &modes.Requested, &found, modes.Neff.data(), modes.E.data(), modes.H.data(),
              line.Widths.data(), &start, &tol1, &tol2, &tol3, &status);
    modes.Found = status == 0 ? std::clamp(found, 0, modes.Requested) : 0;
    // The other transverse field of each mode from its principal one by the
    // same operator that gives it for the propagated fields (SECONDFIELD1D),
    // so that the two halves of the overlap below weigh the mode and the
    // field alike. With the slab's exact second field instead, a conversion
    // between two modes of different index came out different in the two
    // directions (by their index difference over four times the index).
    TBendLine eps, principal(static_cast<std::size_t>(line.N)), other(principal.size());
    TCSBendEngine::StraightIndexProfile(line, width, 0.0, guide.CoreIndex, guide.CladdingIndex, eps);
    const bool tm = guide.Id == 4;
    for (int m = 0; m < modes.Found; ++m) {
        for (int j = 0; j < line.N; ++j) principal[j] = tm ? modes.H_(j, m) : modes.E_(j, m);
        SECONDFIELD1D(&guide.Id, &line.N, &guide.Lambda, line.Widths.data(), Doubles(eps), Doubles(principal),
                      Doubles(other));
        std::vector<double>& second = tm ? modes.E : modes.H;
        for (int j = 0; j < line.N; ++j) second[static_cast<std::size_t>(j) * modes.Requested + m] = other[j].real();
    }
    return modes;
}

// Reciprocity overlap 1/4 sum h (E_m H_f + E_f H_m) of a field pair (E_f, H_f)
// with mode m; TM takes the negative, so that a unit-power mode gives 1.
TBendComplex Overlap(const TSBendGuide& guide, const TSBendLine& line, const TPortModes& modes, int m,
                     const TBendLine& e, const TBendLine& h)
{
    TBendComplex sum = 0;
    for (int j = 0; j < line.N; ++j) sum += line.Widths[j] * (modes.E_(j, m) * h[j] + e[j] * modes.H_(j, m));
    sum *= 0.25;
    return guide.Id == 4 ? -sum : sum;
}

double Peak(const TBendLine& f)
{
    double peak = 0;
    for (const TBendComplex& v : f) peak = std::max(peak, std::abs(v));
    return peak;
}

// The bend's conformal factors e^{(x - shift)/R} of one step.
void ConformalFactors(const std::vector<double>& x, const TSBendStep& step, std::vector<double>& c)
{
    for (std::size_t j = 0; j < x.size(); ++j) c[j] = std::exp(step.Curvature * (x[j] - step.ReferenceShift));
}

}  // namespace

// --- profiles ------------------------------------------------------------------

void TCSBendEngine::StraightIndexProfile(const TSBendLine& line, double width, double centre, double coreIndex,
                                         double claddingIndex, TBendLine& eps)
{
    ConformalIndexProfile(line, width, centre, coreIndex, claddingIndex, 0.0, 0.0, eps);
}

void TCSBendEngine::ConformalIndexProfile(const TSBendLine& line, double width, double centre, double coreIndex,
                                          double claddingIndex, double curvature, double shift, TBendLine& eps)
{
    FrameIndexProfile(line, width, centre, coreIndex, claddingIndex, curvature, shift, eps);
    const std::vector<double> x = CellCentres(line);
    for (int j = 0; j < line.N; ++j) eps[j] *= std::exp(2.0 * curvature * (x[j] - shift));
}

void TCSBendEngine::FrameIndexProfile(const TSBendLine& line, double width, double centre, double coreIndex,
                                      double claddingIndex, double curvature, double shift, TBendLine& eps)
{
    const std::vector<double> x = CellCentres(line);
    eps.assign(static_cast<std::size_t>(line.N), 0.0);
    for (int j = 0; j < line.N; ++j) {
        // The cell's distance from the reference line across the bent guide:
        // r - R = R (e^{u/R} - 1) for the frame coordinate u = x - shift.
        const double u = x[j] - shift;
        const double across = curvature != 0.0 ? std::expm1(curvature * u) / curvature : u;
        const double n = std::fabs(shift + across - centre) <= width / 2 ? coreIndex : claddingIndex;
        eps[j] = n * n;
    }
}

// --- plans ----------------------------------------------------------------------

std::vector<TSBendStep> TCSBendEngine::SBendPlan(const TSBendGuide& guide, const TSBendSPath& path, double dz)
{
    const double total = guide.L1 + path.L + guide.L2;
    const int steps = dz > 0 ? std::max(1, static_cast<int>(std::lround(total / dz))) : 0;
    std::vector<TSBendStep> plan(static_cast<std::size_t>(steps));
    if (steps == 0) return plan;
    const double h = total / steps;
    const double start = guide.L1, middle = guide.L1 + path.L / 2, end = guide.L1 + path.L;
    // Junctions where the curvature jumps or the guide moves: at the bend's
    // ends unless the path starts and ends straight (the sine bend) and the
    // guide is not shifted, in the middle for the arcs and shifted guides.
    const bool shifted = std::fabs(guide.Delta) > 0.0001;
    const bool endJunctions = path.PathType != 2 || shifted;
    const bool middleJunction = path.PathType > 2 || shifted;
    for (int s = 0; s < steps; ++s) {
        TSBendStep& step = plan[s];
        const double z = (s + 0.5) * h;
        step.Z = (s + 1) * h;
        step.Ds = h;
        if (z <= start) {
            step.Width = guide.W1;
        } else if (z < end) {
            const double sigma = z <= middle ? 1.0 : -1.0;
            step.Width = guide.W1 + (guide.W2 - guide.W1) * (z - start) / path.L;
            step.Centre = -sigma * guide.Delta / 2;
            const double R = SBendCurvatureRadius(path.PathType, path.H, path.L, path.Shape, z - start);
            step.Curvature = sigma / R;
            step.Ds = SBendArcLength(path.PathType, path.H, path.L, path.Shape, start, h, z);
        } else {
            step.Width = guide.W2;
        }
        if (s > 0) {
            const double zPrevious = z - h;
            const auto crossed = [&](double position) { return zPrevious <= position && z > position; };
            step.JunctionBefore =
                (endJunctions && (crossed(start) || crossed(end))) || (middleJunction && crossed(middle));
        }
    }
    return plan;
}

std::vector<TSBendStep> TCSBendEngine::EllipsePlan(const TSBendGuide& guide, const TSBendEllipse& ellipse, double dz)
{
    std::vector<TSBendStep> plan;
    double z = 0;
    const auto straight = [&](double length, double width) {
        if (!(length > 0.0001) || !(dz > 0)) return;
        const int n = std::max(1, static_cast<int>(std::lround(length / dz)));
        for (int s = 0; s < n; ++s) {
            TSBendStep step;
            step.Ds = length / n;
            step.Width = width;
            z += step.Ds;
            step.Z = z;
            plan.push_back(step);
        }
    };
    straight(guide.L1, guide.W1);
    for (int j = 0; j < ellipse.ArcSteps; ++j) {
        TSBendStep step;
        const double turned = (j + 0.5) * ellipse.AngleStep;
        const double theta = turned - kHalfTurn;
        step.Width = guide.W1 + (guide.W2 - guide.W1) * turned / (ellipse.ArcSteps * ellipse.AngleStep);
        step.Centre = -guide.Delta;
        step.ReferenceShift = -guide.Delta;
        step.Curvature = 1.0 / EllipseCurvatureRadius(theta, ellipse.A, ellipse.B);
        step.Ds = EllipseArcLength(theta, ellipse.A, ellipse.B, ellipse.AngleStep);
        // The curvature jumps where the arc meets a straight guide.
        step.JunctionBefore = j == 0 && !plan.empty();
        z += step.Ds;
        step.Z = z;
        plan.push_back(step);
    }
    const std::size_t arcEnd = plan.size();
    straight(guide.L2, guide.W2);
    if (arcEnd < plan.size() && ellipse.ArcSteps > 0) plan[arcEnd].JunctionBefore = true;
    return plan;
}

// --- launch and S-matrix --------------------------------------------------------

namespace {

// The same bend seen from port 2: the end widths and straight lengths
// exchanged (the frame's x then points the other way).
TSBendGuide Reversed(const TSBendGuide& guide)
{
    TSBendGuide reversed = guide;
    std::swap(reversed.W1, reversed.W2);
    std::swap(reversed.L1, reversed.L2);
    std::swap(reversed.N1, reversed.N2);
    return reversed;
}

}  // namespace

void TCSBendEngine::NumericalSBend(const TSBendGuide& guide, const TSBendSPath& path, const TSBendLine& line,
                                   const TSBendPropagation& run, TBendComplex* s)
{
    // A point-symmetric path: seen from port 2 it is the same S-bend, with the
    // frame's x pointing the other way (the first arc of either end curves
    // away from +x).
    Numerical(guide, SBendPlan(guide, path, line.Dz), SBendPlan(Reversed(guide), path, line.Dz), true, line, run, s);
}

void TCSBendEngine::NumericalEllipse(const TSBendGuide& guide, const TSBendEllipse& ellipse, const TSBendLine& line,
                                     const TSBendPropagation& run, TBendComplex* s)
{
    // Seen from port 2 a quarter ellipse exchanges its semi-axes; a half one keeps them.
    TSBendEllipse reversed = ellipse;
    if (ellipse.Angle <= 91.0) std::swap(reversed.A, reversed.B);
    // Both frames have +x away from the centre of curvature: the same side.
    Numerical(guide, EllipsePlan(guide, ellipse, line.Dz), EllipsePlan(Reversed(guide), reversed, line.Dz), false, line,
              run, s);
}

void TCSBendEngine::Numerical(const TSBendGuide& guide, const std::vector<TSBendStep>& forwardPlan,
                              const std::vector<TSBendStep>& backwardPlan, bool mirrored, const TSBendLine& line,
                              const TSBendPropagation& run, TBendComplex* s)
{
    const TPortModes port1 = SolvePortModes(guide, line, guide.W1, guide.N1);
    const TPortModes port2 = SolvePortModes(guide, line, guide.W2, guide.N2);
    const int n1 = guide.N1, size = guide.N1 + guide.N2;
    const auto at = [&](int row, int column) -> TBendComplex& {
        return s[static_cast<std::size_t>(row) * size + column];
    };
    const std::size_t cells = static_cast<std::size_t>(line.N);
    TBendLine g1(cells), g2(cells), b1(cells), b2(cells);

    int forwardFirst = 0, forwardEnd = 0, backwardFirst = 0, backwardEnd = 0;
    if (run.SParameterRun) {
        forwardEnd = port1.Found;
        backwardEnd = run.Reflection ? port2.Found : 0;
    } else if (run.InputPort == 0) {
        forwardFirst = run.Mode;
        forwardEnd = std::min(run.Mode + 1, port1.Found);
    } else {
        backwardFirst = run.Mode;
        backwardEnd = std::min(run.Mode + 1, port2.Found);
    }
    const int launches = port1.Found + (run.Reflection ? port2.Found : 0);
    const auto itemProgress = [&](int done) {
        if (DynamicShow) return;
        if (!run.SParameterRun) {
            SendItemProgress(50);
            return;
        }
        const long long total = static_cast<long long>(std::max(launches, 1)) * std::max(run.WavelengthCount, 1);
        SendItemProgress(
            static_cast<int>((static_cast<long long>(launches) * run.WavelengthIndex + done) * 100 / total));
    };
    const auto launch = [&](const TPortModes& modes, int m) {
        for (int j = 0; j < line.N; ++j) {
            g1[j] = modes.E_(j, m);
            g2[j] = modes.H_(j, m);
        }
    };

    for (int m = forwardFirst; m < forwardEnd; ++m) {
        itemProgress(m);
        if (Cancel) return;
        launch(port1, m);
        Propagate(forwardPlan, guide, line, run, false, false, port1.Neff[m], g1, g2, b1, b2);
        if (!run.SParameterRun) continue;
        for (int j = 0; j < port2.Found; ++j) {
            at(m, n1 + j) = Overlap(guide, line, port2, j, g1, g2);
            if (!run.Reflection) at(n1 + j, m) = at(m, n1 + j);  // reciprocity
        }
        if (run.Reflection)
            for (int l = 0; l < port1.Found; ++l) at(m, l) = Overlap(guide, line, port1, l, b1, b2);
    }

    // In a mirrored frame an odd mode changes sign, which the parity of the
    // two mode numbers undoes.
    const auto parity = [mirrored](int a, int b) { return !mirrored || (a + b) % 2 == 0 ? 1.0 : -1.0; };
    for (int m = backwardFirst; m < backwardEnd; ++m) {
        itemProgress(port1.Found + m);
        if (Cancel) return;
        launch(port2, m);
        Propagate(backwardPlan, Reversed(guide), line, run, true, mirrored, port2.Neff[m], g1, g2, b1, b2);
        if (!run.SParameterRun) continue;
        for (int c = 0; c < port1.Found; ++c) at(n1 + m, c) = parity(m, c) * Overlap(guide, line, port1, c, g1, g2);
        for (int c = 0; c < port2.Found; ++c)
            at(n1 + m, n1 + c) = parity(m, c) * Overlap(guide, line, port2, c, b1, b2);
    }
}

// --- trips ----------------------------------------------------------------------

void TCSBendEngine::Propagate(const std::vector<TSBendStep>& plan, const TSBendGuide& guide, const TSBendLine& line,
                              const TSBendPropagation& run, bool fromPort2, bool mirrored, double nref,
                              TBendLine& forward1, TBendLine& forward2, TBendLine& backward1, TBendLine& backward2)
{
    const int steps = static_cast<int>(plan.size());
    const std::size_t cells = static_cast<std::size_t>(line.N);
    const double k0 = kTwoPi / guide.Lambda;
    const std::vector<double> x = CellCentres(line);
    TBendLine pml(cells);
    PMLBC1D2(&line.N, &line.PmlLow, &line.PmlHigh, line.Widths.data(), Doubles(pml));

    std::vector<int> junctions;
    for (int k = 1; k < steps; ++k)
        if (plan[k].JunctionBefore) junctions.push_back(k);
    const int trips = run.Reflection && !junctions.empty() ? std::max(1, run.MaxTrips) : 1;
    const double tolerance = PassStopRatio(run.RelTolerance);

    // Field-run sampling: Q columns from the first interior cell, rows after
    // every StepZ-th step and after the last.
    const int interior = line.N - line.PmlLow - line.PmlHigh;
    const int stepX = std::max(1, run.StepX), stepZ = std::max(1, run.StepZ);
    const int Q = (interior + stepX - 1) / stepX;
    const int R = (steps + stepZ - 1) / stepZ + 1;
    const bool sampling = !run.SParameterRun && run.Field != nullptr;
    std::vector<double> showRe(static_cast<std::size_t>(std::max(Q, 1))), showIm(showRe.size());
    const auto sample = [&](const TBendLine& f, int row) {
        if (!sampling) return;
        const int fileRow = fromPort2 ? R - 1 - row : row;
        for (int u = 0; u < Q; ++u) {
            const int column = mirrored ? Q - 1 - u : u;
            run.Field[static_cast<std::size_t>(fileRow) * Q + column] += f[line.PmlLow + u * stepX];
        }
        if (DynamicShow) {
            const TBendComplex* rowData = run.Field + static_cast<std::size_t>(fileRow) * Q;
            SendDynamicFieldLine(Q, 1, fileRow, rowData, showRe.data(), showIm.data());
            SendDynamicShowLine(fileRow);
        }
    };

    TBendLine f(cells), eps(cells), epsA(cells), epsB(cells), reflected(cells), transmitted(cells);
    std::vector<double> conformal(cells);
    const auto principal = [&](TBendLine& a, TBendLine& b) -> TBendLine& { return guide.Id == 4 ? b : a; };
    f = principal(forward1, forward2);
    const double peak0 = Peak(f);
    TBendLine forwardOut(cells), backwardOut(cells);
    std::vector<TBendLine> stores(static_cast<std::size_t>(steps + 1));
    for (int k : junctions) stores[k].assign(cells, 0.0);

    const double nrefJunction = (guide.CoreIndex + guide.CladdingIndex) / 2;
    const double alpha = run.Alpha;
    const auto frameProfile = [&](int k, TBendLine& out) {
        const TSBendStep& step = plan[k];
        ConformalIndexProfile(line, step.Width, step.Centre, guide.CoreIndex, guide.CladdingIndex, step.Curvature,
                              step.ReferenceShift, out);
    };
    // The field meets the boundary before step k travelling in direction d.
    // `tol`: the facet solve's residual, relative to the reflected field.
    const auto passBoundary = [&](int k, int d, double tol) {
        frameProfile(d > 0 ? k - 1 : k, epsA);
        frameProfile(d > 0 ? k : k - 1, epsB);
        const int pade = 4, iterations = 100;
        const double unused = 0.5;
        int status = 0;
        FACET1D(&guide.Id, &pade, &line.N, Doubles(f), Doubles(reflected), Doubles(transmitted), Doubles(epsA),
                Doubles(epsB), &nrefJunction, &nrefJunction, &guide.Lambda, line.Widths.data(), Doubles(pml),
                &iterations, &tol, &unused, &status);
    };
    const auto junction = [&](int k, int d) {
        passBoundary(k, d, 1e-3);
        for (std::size_t j = 0; j < cells; ++j) f[j] = transmitted[j] + stores[k][j];
        stores[k] = reflected;
    };
    // Where the profile changes gradually from one step to the next (the
    // curvature of an ellipse or a sine path, a taper) the field crosses the
    // boundary with the transmission of the two profiles, its reflection left
    // out (a smooth change reflects nothing to speak of). The march alone
    // would carry the field unchanged (it keeps the field's norm, not its
    // power), and gain or lose power by the ratio of the admittances at the
    // two ends of a changing section: a loss that differs with the direction
    // of travel (a quarter ellipse lost 1.1 % more from one port than from
    // the other).
    const auto gradualChange = [&](int k) {
        if (k <= 0 || k >= steps || plan[k].JunctionBefore) return false;
        const TSBendStep &a = plan[k - 1], &b = plan[k];
        return a.Curvature != b.Curvature || a.Width != b.Width || a.Centre != b.Centre ||
               a.ReferenceShift != b.ReferenceShift;
    };
    // The reflected field of a gradual change is a small fraction of the
    // field (its own 1e-3 leaves the transmitted field within ~1e-6).
    const auto crossGradually = [&](int k, int d) {
        passBoundary(k, d, 1e-3);
        f = transmitted;
    };
    const auto step = [&](int k) {
        const TSBendStep& st = plan[k];
        FrameIndexProfile(line, st.Width, st.Centre, guide.CoreIndex, guide.CladdingIndex, st.Curvature,
                          st.ReferenceShift, eps);
        ConformalFactors(x, st, conformal);
        CWVBPM2D(&guide.Id, &run.PadeOrder, &line.N, Doubles(f), Doubles(eps), &alpha, &nref, &guide.Lambda,
                 line.Widths.data(), Doubles(pml), &st.Ds, conformal.data());
        const TBendComplex carrier = std::exp(TBendComplex(0.0, -nref * k0 * st.Ds));
        for (TBendComplex& v : f) v *= carrier;
    };

    if (sampling) sample(f, 0);
    for (int t = 0; t < trips; ++t) {
        const int d = t % 2 == 0 ? 1 : -1;
        int first = 0;
        if (t > 0) {
            first = d > 0 ? junctions.front() : junctions.back();
            f = stores[first];
            std::fill(stores[first].begin(), stores[first].end(), 0.0);
        }
        const int count = d > 0 ? steps - first : first;
        for (int s = 0; s < count; ++s) {
            plat::CheckSuspended();
            if (Cancel) return;
            const int k = d > 0 ? first + s : first - 1 - s;
            // A boundary is crossed before a forward step and after a backward one.
            if (d > 0 && s > 0 && plan[k].JunctionBefore) junction(k, d);
            if (d > 0 && s > 0 && gradualChange(k)) crossGradually(k, d);
            step(k);
            if (d < 0 && k > 0 && plan[k].JunctionBefore) junction(k, d);
            if (d < 0 && gradualChange(k)) crossGradually(k, d);
            const int position = d > 0 ? k + 1 : k;  // boundary the field has reached
            if (position % stepZ == 0 || position == steps) sample(f, (position + stepZ - 1) / stepZ);
            if (run.SParameterRun || !DynamicShow)
                SendProgressOnChange(static_cast<int>((static_cast<long long>(t) * steps + s + 1) * 100 /
                                                      (static_cast<long long>(std::max(steps, 1)) * trips)));
        }
        TBendLine& out = d > 0 ? forwardOut : backwardOut;
        for (std::size_t j = 0; j < cells; ++j) out[j] += f[j];
        if (!(peak0 > 0) || Peak(f) / peak0 < tolerance || Cancel) break;
    }

    // The other transverse field of each output on its end guide.
    const auto secondField = [&](const TBendLine& field, double width, TBendLine& first, TBendLine& second) {
        StraightIndexProfile(line, width, 0.0, guide.CoreIndex, guide.CladdingIndex, eps);
        TBendLine other(cells);
        SECONDFIELD1D(&guide.Id, &line.N, &guide.Lambda, line.Widths.data(), Doubles(eps), Doubles(field),
                      Doubles(other));
        // (E, H): TE (Ex, Hy) = (field, other), TM (Ey, Hx) = (other, field).
        first = guide.Id == 4 ? other : field;
        second = guide.Id == 4 ? field : other;
    };
    secondField(forwardOut, guide.W2, forward1, forward2);
    secondField(backwardOut, guide.W1, backward1, backward2);
}
