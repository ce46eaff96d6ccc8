// Cylindrical 3D beam propagation of TCSBend3DEngine: the launch of the port
// modes read from the mode files, the march along the bend's step plan with
// the conformal steps, the field-run planes, the projection on the far
// port's modes and the straight-guide matrix.
//
// Field roles. The waveguide engine's files hold, for a one-component pass,
// Ex (.efd) and Hy (.hfd) for X and Ey (.efd) and Hx (.hfd) for Y; a
// two-component file holds the x component first and the y component second
// (Ex, Ey), (Hx, Hy). The march keeps the four transverse components by
// name: the E pair (Ey, Ex) is stepped with the kernels' selector 1 and the
// H pair (Hy, Hx) with selector 2, whichever polarisation was launched; a
// semi-vector march steps the principal field alone (Ex, code 2, for X; Hx,
// code 4, for Y).

#include "engines/bend/CSBend3DEngine.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <stdexcept>

#include "datamodel/CDeviceData.h"
#include "host/BendUtils.h"
#include "kernels/zoriv/zoriv.h"
#include "platform/Thread.h"

namespace {

constexpr double kFullTurn = 6.283185307179586;

double* Doubles(std::vector<TBendComplex>& v) { return reinterpret_cast<double*>(v.data()); }
const double* Doubles(const std::vector<TBendComplex>& v) { return reinterpret_cast<const double*>(v.data()); }

enum TRole { roleEy = 0, roleEx = 1, roleHy = 2, roleHx = 3 };

// The four transverse components of a field on one grid, by name.
struct TRoleFields {
    std::vector<TBendComplex> C[4];
};

bool AllZero(const std::vector<TBendComplex>& v)
{
    return std::all_of(v.begin(), v.end(), [](const TBendComplex& z) { return z == 0.0; });
}

}  // namespace

// Everything one launch's march needs and produces.
struct TCSBend3DEngine::TMarch {
    const TSBend3DProblem& Problem;
    const TSBend3DGrid& Grid;
    double NRef = 1;
    std::vector<TBendComplex> CorePadded, CladdingPadded;
    TRoleFields Field;              // padded grid; only the principal one in a semi-vector march
    std::vector<TBendComplex> Map;  // index map of the current step
    std::vector<double> Factor;     // conformal factor per first-axis cell
    std::vector<double> Centres1;   // first-axis cell centres of the padded grid
    std::vector<int> Work = std::vector<int>(1);

    TMarch(const TSBend3DProblem& problem, const TSBend3DGrid& grid) : Problem(problem), Grid(grid) {}

    TRole Principal() const { return Problem.Y ? roleHx : roleEx; }
    // The arrays the march propagates.
    std::vector<int> Marched() const
    {
        if (Problem.FullVector) return {roleEy, roleEx, roleHy, roleHx};
        return {Principal()};
    }
};

namespace {

// One component of mode `mode` of a port, unfolded to the physical grid;
// zeros when the file gives nothing.
std::vector<TBendComplex> ReadComponent(const TSBend3DModeFiles& files, const TSBend3DProblem& problem,
                                        const std::string& file, int component, int port, int mode, int sign,
                                        const TSBend3DGrid& grid)
{
    std::vector<TBendComplex> stored;
    TCDeviceData::GetWaveGuideFieldDataComplexInterpolation(files.FileSamples, problem.WavelengthCount, files.FileFrom,
                                                            files.FileTo, problem.ScanFrom, problem.ScanTo,
                                                            problem.WavelengthIndex, files.PortKey[port], 0, mode,
                                                            component, file, stored);
    stored.resize(static_cast<std::size_t>(files.N1f) * files.N2f);
    if (!files.Unfold) return stored;
    stored.resize(grid.Cells());
    TCSBend3DEngine::UnfoldSymmetricField(files.N1f, files.N2f, sign, stored.data());
    return stored;
}

// Mode `mode` of a port by role: the pass's own polarisation or the other.
// The principal pair (Ex, Hy for X; Ey, Hx for Y) has the files' mirror
// parity, the other pair the opposite one.
TRoleFields ReadMode(const TSBend3DModeFiles& files, const TSBend3DProblem& problem, const TSBend3DGrid& grid,
                     bool other, int port, int mode)
{
    const bool y = problem.Y != other;
    const std::string& e = other ? files.E2 : files.E;
    const std::string& h = other ? files.H2 : files.H;
    const int even = files.MirrorSign, odd = -files.MirrorSign;
    TRoleFields f;
    for (auto& c : f.C) c.assign(grid.Cells(), 0.0);
    const auto read = [&](TRole role, const std::string& file, int component, int sign) {
        f.C[role] = ReadComponent(files, problem, file, component, port, mode, sign, grid);
    };
    if (problem.CrossPolar) {
        read(roleEx, e, 0, y ? odd : even);
        read(roleEy, e, 1, y ? even : odd);
        read(roleHx, h, 0, y ? even : odd);
        read(roleHy, h, 1, y ? odd : even);
    } else if (y) {
        read(roleHx, h, 0, even);
        if (problem.FullVector) read(roleEy, e, 0, even);
    } else {
        read(roleEx, e, 0, even);
        if (problem.FullVector) read(roleHy, h, 0, even);
    }
    return f;
}

void Mirror(const TSBend3DGrid& grid, std::vector<TBendComplex>& field)
{
    for (int j = 0; j < grid.N2; ++j) {
        auto row = field.begin() + static_cast<std::ptrdiff_t>(j) * grid.N1;
        std::reverse(row, row + grid.N1);
    }
}

}  // namespace

// --- the march -------------------------------------------------------------------

void TCSBend3DEngine::March(TMarch& m, const std::vector<TSBendStep>& plan, bool fromPort2)
{
    const TSBend3DProblem& p = m.Problem;
    const TSBend3DGrid& g = m.Grid;
    const int steps = static_cast<int>(plan.size());
    const int n1p = g.N1p(), n2p = g.N2p();
    const std::vector<int> marched = m.Marched();
    // An S-bend seen from port 2 is the same S-bend mirrored across the guide.
    const bool mirrored = fromPort2 && p.BendKind == 1;
    TSBend3DPlanes* planes = p.SParameterRun ? nullptr : p.Planes;

    std::vector<TBendComplex> line;
    std::vector<double> showRe, showIm;
    double zEnd = 0;  // the path's length
    for (const TSBendStep& st : plan) zEnd += st.Ds;
    // Samples the planes after `done` steps (0: the launch).
    const auto record = [&](int done) {
        if (planes == nullptr) return;
        TSBend3DPlanes& P = *planes;
        const int C = P.Components;
        const auto value = [&](int c, int i, int j) -> TBendComplex {
            // Components in the file's order Ey, Ex, Hy, Hx, Ez, Hz; a semi-vector record holds the principal field.
            const int role = C == 1 ? m.Principal() : c;
            if (role > roleHx || m.Field.C[role].empty()) return 0.0;
            const int iFrame = mirrored ? g.N1 - 1 - i : i;
            return m.Field.C[role][static_cast<std::size_t>(j + g.P2Low) * n1p + iFrame + g.P1Low];
        };
        const auto put = [&](std::vector<double>& amp, std::vector<double>& phase, std::size_t at, TBendComplex v) {
            amp[at] = std::abs(v);
            phase[at] = ComplexPhase(v);
        };
        // YZ samples from the first or the last cell of the march's frame (the
        // row-order switch); `value` takes cells in the device's frame.
        const bool frameFirst = p.RowOrder != fromPort2;
        const bool deviceFirst = mirrored ? !frameFirst : frameFirst;
        const auto yzAt = [&](int r, int count) { return deviceFirst ? r : count - 1 - r; };
        const bool zRow = done == 0 || done % P.StepZ == 0 || done == steps;
        if (zRow) {
            const int forwardRow = done == steps ? P.CountZ - 1 : done / P.StepZ;
            const int row = fromPort2 ? P.CountZ - 1 - forwardRow : forwardRow;
            for (std::size_t q = 0; q < P.YZ.size(); ++q)
                for (int c = 0; c < C; ++c)
                    for (int r = 0; r < P.Count1; ++r) {
                        const std::size_t at = ((q * P.CountZ + row) * C + c) * P.Count1 + yzAt(r, P.Count1);
                        put(P.AmpYZ, P.PhaseYZ, at, value(c, r * P.Step1, P.YZ[q]));
                    }
            for (std::size_t q = 0; q < P.XZ.size(); ++q)
                for (int c = 0; c < C; ++c)
                    for (int s = 0; s < P.Count2; ++s) {
                        const std::size_t at = ((q * P.CountZ + row) * C + c) * P.Count2 + s;
                        put(P.AmpXZ, P.PhaseXZ, at, value(c, P.XZ[q], s * P.Step2));
                    }
            if (DynamicShow && (P.DisplayKind == 2 || P.DisplayKind == 3)) {
                const bool yz = P.DisplayKind == 2;
                const int n = yz ? g.N1 : g.N2;
                const int shown = C == 1 ? 0 : m.Principal();
                line.resize(static_cast<std::size_t>(n));
                for (int k = 0; k < n; ++k)
                    line[yz ? yzAt(k, n) : k] = yz ? value(shown, k, P.DisplayIndex) : value(shown, P.DisplayIndex, k);
                const int stride = yz ? P.Step1 : P.Step2;
                showRe.resize(static_cast<std::size_t>(n / stride + 1));
                showIm.resize(showRe.size());
                SendDynamicFieldLine(n, stride, row, line.data(), showRe.data(), showIm.data());
                SendDynamicShowLine(row);
            }
        }
        if (zRow && DynamicShow && P.DisplayKind == 1) {
            // The whole XY plane, a line over x for every sampled y; an S-bend's
            // caption carries the path position.
            if (p.BendKind == 1) {
                double marched = 0;
                for (int k = 0; k < done; ++k) marched += plan[static_cast<std::size_t>(k)].Ds;
                char text[40];
                std::snprintf(text, sizeof text, "%.15g", fromPort2 ? zEnd - marched : marched);
                SendTaskCaption(P.Caption + "(Z=" + text + ")");
            }
            const int shown = C == 1 ? 0 : m.Principal();
            line.resize(static_cast<std::size_t>(g.N2));
            showRe.resize(static_cast<std::size_t>(g.N2 / P.Step2 + 1));
            showIm.resize(showRe.size());
            for (int r = 0; r < P.Count1; ++r) {
                for (int j = 0; j < g.N2; ++j) line[j] = value(shown, r * P.Step1, j);
                SendDynamicFieldLine(g.N2, P.Step2, r, line.data(), showRe.data(), showIm.data());
            }
            SendDynamicShowEnd();
        }
        const int boundary = fromPort2 ? steps - done : done;
        for (std::size_t q = 0; q < P.XY.size(); ++q) {
            if (P.XY[q] != boundary) continue;
            for (int c = 0; c < C; ++c)
                for (int r = 0; r < P.Count1; ++r)
                    for (int s = 0; s < P.Count2; ++s) {
                        const std::size_t at = ((q * P.Count1 + r) * C + c) * P.Count2 + s;
                        put(P.AmpXY, P.PhaseXY, at, value(c, r * P.Step1, s * P.Step2));
                    }
        }
    };

    // One conformal step of every marched array; false when the kernel marked it failed.
    const auto kernelStep = [&](double ds) {
        const double* d1 = g.Steps1p.data();
        const double* d2 = g.Steps2p.data();
        const double* s1 = Doubles(g.Pml1);
        const double* s2 = Doubles(g.Pml2);
        const double* index = Doubles(m.Map);
        if (p.FullVector) {
            const int eSelector = 1, hSelector = 2;
            CWFVBPM3D(&eSelector, &p.PadeOrder, &n1p, &n1p, &n2p, &p.Alpha, &m.NRef, &p.Lambda, d1, s1, d2, s2, &ds,
                      m.Factor.data(), &p.SolverTolerance, &p.MaxIterations, Doubles(m.Field.C[roleEy]),
                      Doubles(m.Field.C[roleEx]), index, m.Work.data());
            CWFVBPM3D(&hSelector, &p.PadeOrder, &n1p, &n1p, &n2p, &p.Alpha, &m.NRef, &p.Lambda, d1, s1, d2, s2, &ds,
                      m.Factor.data(), &p.SolverTolerance, &p.MaxIterations, Doubles(m.Field.C[roleHy]),
                      Doubles(m.Field.C[roleHx]), index, m.Work.data());
        } else {
            const int code = p.Y ? 4 : 2;
            CWSVBPM3D(&code, &p.PadeOrder, &n1p, &n1p, &n2p, &p.Alpha, &m.NRef, &p.Lambda, d1, s1, d2, s2, &ds,
                      m.Factor.data(), &p.SolverTolerance, &p.MaxIterations, Doubles(m.Field.C[m.Principal()]), index,
                      m.Work.data());
        }
    };

    // The march runs in the frame of its own entry; the fields are turned into it and back.
    const auto mirrorFields = [&]() {
        if (!mirrored) return;
        for (int role : marched) {
            std::vector<TBendComplex> inner(g.Cells());
            CopyInnerBlock(g, m.Field.C[role].data(), inner.data());
            Mirror(g, inner);
            PadFieldEdges(g, inner.data(), m.Field.C[role].data());
        }
    };
    mirrorFields();
    record(0);
    TRoleFields before;
    for (int k = 0; k < steps && !Cancel; ++k) {
        plat::CheckSuspended();
        const TSBendStep& st = plan[static_cast<std::size_t>(k)];
        // Exact map: the bent guide's index at each column's place, the factor e^{u/R}.
        MakeGuideIndexMap(g, st.Width, st.Centre, m.CorePadded, m.CladdingPadded, m.Map, st.Curvature,
                          st.ReferenceShift);
        for (int i = 0; i < n1p; ++i) m.Factor[i] = std::exp(st.Curvature * (m.Centres1[i] - st.ReferenceShift));
        for (int role : marched) before.C[role] = m.Field.C[role];
        // The kernels mark a failed step by a zero field: the step is tried once more.
        const auto failed = [&]() {
            return std::any_of(marched.begin(), marched.end(),
                               [&](int role) { return AllZero(m.Field.C[role]) && !AllZero(before.C[role]); });
        };
        kernelStep(st.Ds);
        if (failed()) {
            for (int role : marched) m.Field.C[role] = before.C[role];
            kernelStep(st.Ds);
            if (failed()) {
                std::ostringstream text;
                text << "the conformal propagation step failed twice at step " << k + 1 << " of " << steps;
                throw std::runtime_error(text.str());
            }
        }
        for (int role : marched) ApplyCarrierPhase(m.Field.C[role], m.NRef, p.Lambda, st.Ds);
        record(k + 1);
        if (p.SParameterRun || !DynamicShow) SendProgressOnChange(static_cast<int>((k + 1) * 100LL / steps));
    }
    mirrorFields();
}

// --- launches and overlaps -------------------------------------------------------------

namespace {

std::string ProblemFault(const TSBend3DProblem& p, const TSBend3DModeFiles& files, const TSBend3DGrid& grid)
{
    if (const std::string fault = grid.Fault(); !fault.empty()) return fault;
    if (p.Modes[0] < 0 || p.Modes[1] < 0 || p.Modes[0] + p.Modes[1] < 1) return "the ports have no modes";
    if (files.N1f < 1 || files.N2f < 1 || files.N1f * (files.Unfold ? 2 : 1) != grid.N1 || files.N2f != grid.N2)
        return "the mode files' grid does not match the computation grid";
    if (p.CoreProfile.size() != static_cast<std::size_t>(grid.N2) ||
        p.CladdingProfile.size() != static_cast<std::size_t>(grid.N2))
        return "the index columns do not match the grid";
    if (grid.Pml1.size() != static_cast<std::size_t>(grid.N1p()) ||
        grid.Pml2.size() != static_cast<std::size_t>(grid.N2p()) ||
        grid.Nodes1p.size() != static_cast<std::size_t>(grid.N1p()) + 1 ||
        grid.Steps2p.size() != static_cast<std::size_t>(grid.N2p()))
        return "the PML extension of the grid is missing";
    if (!(p.Dz > 0) || !(p.Lambda > 0)) return "the propagation step and the wavelength must be positive";
    if (p.BendKind != 1 && p.BendKind != 2) return "unknown bend kind";
    if (p.WavelengthCount < 1 || p.WavelengthIndex < 0 || p.WavelengthIndex >= p.WavelengthCount)
        return "the wavelength index lies outside the sweep";
    if (!p.SParameterRun) {
        if (p.Planes == nullptr) return "a field run needs its planes";
        if (p.LaunchPort < 0 || p.LaunchPort > 1 || p.Mode < 0 || p.Mode >= p.Modes[p.LaunchPort])
            return "the launched port or mode does not exist";
    }
    return {};
}

}  // namespace

namespace {

// The adjoint of a far-port mode for a semi-vector march (physical grid; empty
// when its solve fails): the mode of the transposed operator, Hy (code 3) for
// the Ex march, Ey (code 1) for the Hx one, on the march's padded grid with its
// PML, at the port mode's index. The semi-vector operator is not symmetric
// under any cell weight (its E or H form along one axis, the plain form along
// the other), so what the bend radiates is orthogonal to the port mode only
// under this pairing; a power-weighted overlap counted part of the radiation
// still near the guide at the port (the quarter ellipse's S21 then depended on
// the straight after the arc, and |S21 - S12| was 2.7e-3).
std::vector<TBendComplex> AdjointMode(const TSBend3DProblem& p, const TSBend3DGrid& grid,
                                      const std::vector<TBendComplex>& indexPadded, const TRoleFields& mode,
                                      TBendComplex neff)
{
    const int code = p.Y ? 1 : 3, noSymmetry = -1, one = 1, option = 0, n1p = grid.N1p(), n2p = grid.N2p();
    std::vector<TBendComplex> eps(grid.PaddedCells()), field(grid.PaddedCells());
    for (std::size_t c = 0; c < eps.size(); ++c) eps[c] = indexPadded[c] * indexPadded[c];
    TCSBend3DEngine::PadFieldEdges(grid, mode.C[p.Y ? roleHx : roleEx].data(), field.data());  // the seed
    const double unused = 0;
    CSMODE12(&code, &noSymmetry, &n1p, &n1p, &n2p, &one, &one, &option, &p.Lambda, grid.Steps1p.data(),
             grid.Steps2p.data(), &unused, &unused, &unused, &unused, Doubles(eps), Doubles(field),
             reinterpret_cast<double*>(&neff), Doubles(grid.Pml1), Doubles(grid.Pml2));
    if (neff == 0.0) return {};
    std::vector<TBendComplex> inner(grid.Cells());
    TCSBend3DEngine::CopyInnerBlock(grid, field.data(), inner.data());
    return inner;
}

// The left mode of a far-port Y mode for a full-vector march: the eigenvector of the
// transposed H pair operator, on the padded grid of the march with its PML. The E x H
// overlap is not the pairing under which the discrete pair operator's eigenvectors are
// orthogonal: with it S21 counted some of the radiation near the guide at the port and
// followed the straight after the arc (a circle of R 6 um: |S21| 0.90503, 0.90449,
// 0.90534 with 1, 2, 4 um of it), and the quarter ellipse's |S21 - S12| was 9.75e-4;
// now 2.3e-4. The X modes keep the E x H overlap: their index lies in the continuum of
// the rib's TE slab waves, and the left mode of either pair gave 4.5e-2 (2.9e-2 with the
// overlap) on the 0.48 um rib and 5.0e-3 (1.8e-3) on the 0.80 um one. Norm: the left
// mode's product with the port mode itself, so that the mode alone gives 1.
struct TFullLeftMode {
    std::vector<TBendComplex> Y, X;  // (Hy, Hx), padded; empty when the solve failed
    TBendComplex Norm = 0.0;
};
TFullLeftMode FullLeftMode(const TSBend3DGrid& grid, double lambda, const std::vector<TBendComplex>& indexPadded,
                           const TRoleFields& mode)
{
    const int n1p = grid.N1p(), n2p = grid.N2p();
    const std::size_t cells = grid.PaddedCells();
    std::vector<TBendComplex> hy(cells), hx(cells);
    TCSBend3DEngine::PadFieldEdges(grid, mode.C[roleHy].data(), hy.data());
    TCSBend3DEngine::PadFieldEdges(grid, mode.C[roleHx].data(), hx.data());
    TFullLeftMode left;
    left.Y.assign(cells, 0.0);
    left.X.assign(cells, 0.0);
    CWFVLEFT3D(&n1p, &n1p, &n2p, &lambda, grid.Steps1p.data(), Doubles(grid.Pml1), grid.Steps2p.data(),
               Doubles(grid.Pml2), Doubles(indexPadded), Doubles(hy), Doubles(hx), Doubles(left.Y), Doubles(left.X));
    for (std::size_t c = 0; c < cells; ++c) left.Norm += left.Y[c] * hy[c] + left.X[c] * hx[c];
    if (left.Norm == 0.0 || !std::isfinite(std::abs(left.Norm))) left.Y.clear(), left.X.clear();
    return left;
}

// The amplitude of `mode` in `field` under the pairing sum area * adjoint * f.
TBendComplex ModalAmplitude(const TSBend3DGrid& grid, const std::vector<TBendComplex>& adjoint,
                            const std::vector<TBendComplex>& field, const std::vector<TBendComplex>& mode)
{
    TBendComplex num = 0.0, den = 0.0;
    for (int j = 0; j < grid.N2; ++j)
        for (int i = 0; i < grid.N1; ++i) {
            const std::size_t c = static_cast<std::size_t>(j) * grid.N1 + i;
            const double area = grid.Steps1[i] * grid.Steps2[j];
            num += area * adjoint[c] * field[c];
            den += area * adjoint[c] * mode[c];
        }
    return den != 0.0 ? num / den : TBendComplex(0.0);
}

}  // namespace

void TCSBend3DEngine::NumericalBend3D(const TSBend3DProblem& problem, const TSBend3DModeFiles& files,
                                      const TSBend3DGrid& grid, TBendComplex* coPolarS, TBendComplex* crossPolarS)
{
    if (const std::string fault = ProblemFault(problem, files, grid); !fault.empty())
        throw std::invalid_argument(fault);
    const int M1 = problem.Modes[0], M2 = problem.Modes[1], M = M1 + M2;
    const auto neff = [&](int port, int mode, bool other) {
        return TCDeviceData::GetWaveGuideNeffInterpolation(files.FileSamples, problem.WavelengthCount, files.FileFrom,
                                                           files.FileTo, problem.ScanFrom, problem.ScanTo,
                                                           problem.WavelengthIndex, files.PortKey[port], 0, mode,
                                                           other ? files.Neff2 : files.Neff);
    };
    std::vector<TBendComplex> neffA(static_cast<std::size_t>(M1)), neffB(static_cast<std::size_t>(M2));
    for (int u = 0; u < M1; ++u) neffA[u] = neff(0, u, false);
    for (int v = 0; v < M2; ++v) neffB[v] = neff(1, v, false);
    TMarch m(problem, grid);
    const double first = M1 > 0 ? neffA[0].real() : neffB[0].real();
    const double second = M2 > 0 ? neffB[0].real() : first;
    m.NRef = 0.5 * (first + second);
    if (!(m.NRef > 0)) throw std::runtime_error("the mode files give no effective index");
    m.CorePadded = ExtendProfile(grid, problem.CoreProfile);
    m.CladdingPadded = ExtendProfile(grid, problem.CladdingProfile);
    m.Factor.assign(static_cast<std::size_t>(grid.N1p()), 1.0);
    m.Centres1.resize(m.Factor.size());
    for (int i = 0; i < grid.N1p(); ++i) m.Centres1[i] = 0.5 * (grid.Nodes1p[i] + grid.Nodes1p[i + 1]);
    for (int role : m.Marched()) m.Field.C[role].assign(grid.PaddedCells(), 0.0);

    // The far port's index map, on the physical grid, for the overlaps.
    std::vector<TBendComplex> farMap(grid.Cells()), farPadded;
    MakeGuideIndexMap(grid, problem.Guide.W2, 0.0, m.CorePadded, m.CladdingPadded, farPadded);
    CopyInnerBlock(grid, farPadded.data(), farMap.data());
    const double window = grid.Nodes1.back() - grid.Nodes1.front();
    const double half = window / 2, angle = 0.0;
    const int N1 = grid.N1, N2 = grid.N2;
    // The semi-vector projection's adjoint of each far-port mode, solved once.
    std::map<int, std::vector<TBendComplex>> adjoints;
    const auto adjoint = [&](int v) -> const std::vector<TBendComplex>& {
        auto found = adjoints.find(v);
        if (found == adjoints.end())
            found = adjoints
                        .emplace(v, AdjointMode(problem, grid, farPadded, ReadMode(files, problem, grid, false, 1, v),
                                                neffB[static_cast<std::size_t>(v)]))
                        .first;
        return found->second;
    };
    // The full-vector Y projection's left mode of each far-port mode, solved once.
    std::map<int, TFullLeftMode> fullLefts;
    const auto fullLeft = [&](int v) -> const TFullLeftMode& {
        auto found = fullLefts.find(v);
        if (found == fullLefts.end())
            found = fullLefts
                        .emplace(v, FullLeftMode(grid, problem.Lambda, farPadded,
                                                 ReadMode(files, problem, grid, false, 1, v)))
                        .first;
        return found->second;
    };
    // Projection of the received field (physical grid, by role) on mode v of port 2;
    // full-vector Y, the co-polar amplitude is taken on the marched H pair (padded).
    const auto project = [&](const TRoleFields& received, int v, bool other) {
        const TRoleFields mode = ReadMode(files, problem, grid, other, 1, v);
        const bool y = problem.Y != other;
        const TBendComplex n = other ? neff(1, v, true) : neffB[static_cast<std::size_t>(v)];
        double a[2] = {0, 0};
        if (problem.CrossPolar && !other && y) {
            const TFullLeftMode& left = fullLeft(v);
            if (!left.Y.empty()) {
                const auto& hy = m.Field.C[roleHy];
                const auto& hx = m.Field.C[roleHx];
                TBendComplex num = 0.0;
                for (std::size_t c = 0; c < hy.size(); ++c) num += left.Y[c] * hy[c] + left.X[c] * hx[c];
                return num / left.Norm;
            }
            // No left mode (its solve failed): the E x H overlap below.
        }
        if (problem.CrossPolar) {
            const int selector = y ? 2 : 1;
            const auto& F = received.C;
            const auto& E = y ? F[roleHy] : F[roleEy];
            const auto& Ex = y ? F[roleHx] : F[roleEx];
            const auto& H = y ? F[roleEy] : F[roleHy];
            const auto& Hx = y ? F[roleEx] : F[roleHx];
            const auto& m1 = y ? mode.C[roleHy] : mode.C[roleEy];
            const auto& m2 = y ? mode.C[roleHx] : mode.C[roleEx];
            CCOVERLAP2DA(&selector, &problem.Lambda, &N1, &N2, grid.Steps1.data(), grid.Steps2.data(), Doubles(farMap),
                         &half, &angle, &window, Doubles(E), Doubles(Ex), Doubles(H), Doubles(Hx), Doubles(m1),
                         Doubles(m2), reinterpret_cast<const double*>(&n), a);
        } else {
            const int code = y ? 4 : 2;
            const TRole role = y ? roleHx : roleEx;
            if (received.C[role].empty()) return TBendComplex(0.0);
            const std::vector<TBendComplex>& left = adjoint(v);
            if (!left.empty()) return ModalAmplitude(grid, left, received.C[role], mode.C[role]);
            // No adjoint (its solve failed): the power-weighted overlap.
            CCOVERLAP2DASEMI(&code, &problem.Lambda, &N1, &N2, grid.Steps1.data(), grid.Steps2.data(), Doubles(farMap),
                             &half, &angle, &window, Doubles(received.C[role]), Doubles(mode.C[role]),
                             reinterpret_cast<const double*>(&n), a);
        }
        return TBendComplex(a[0], a[1]);
    };

    int port = 0, firstMode = 0, endMode = M1;
    if (!problem.SParameterRun) {
        port = problem.LaunchPort;
        firstMode = problem.Mode;
        endMode = firstMode + 1;
    }
    for (int u = firstMode; u < endMode && !Cancel; ++u) {
        const TRoleFields launch = ReadMode(files, problem, grid, false, port, u);
        for (int role : m.Marched()) PadFieldEdges(grid, launch.C[role].data(), m.Field.C[role].data());
        March(m, Plan(problem, port == 1), port == 1);
        if (!problem.SParameterRun || Cancel) continue;
        TRoleFields received;
        for (int role : m.Marched()) {
            received.C[role].resize(grid.Cells());
            CopyInnerBlock(grid, m.Field.C[role].data(), received.C[role].data());
        }
        for (int v = 0; v < M2; ++v) {
            const std::size_t forward = static_cast<std::size_t>(u) * M + M1 + v;
            const std::size_t backward = static_cast<std::size_t>(M1 + v) * M + u;
            coPolarS[forward] = coPolarS[backward] = project(received, v, false);
            if (problem.FullVector && crossPolarS != nullptr)
                crossPolarS[forward] = crossPolarS[backward] = project(received, v, true);
        }
    }
}

void TCSBend3DEngine::Straight3DWaveguide(const TSBend3DModeFiles& files, const TSBend3DProblem& problem, double length,
                                          TBendComplex* s)
{
    const int M1 = std::max(problem.Modes[0], 0), M2 = std::max(problem.Modes[1], 0), M = M1 + M2;
    std::fill(s, s + static_cast<std::size_t>(M) * M, TBendComplex(0.0));
    const double k0 = kFullTurn / problem.Lambda;
    // Only modes present at both ends pass; the matrix is the run's (M1 + M2)^2 one.
    for (int p = 0; p < std::min(M1, M2); ++p) {
        const TBendComplex neff =
            TCDeviceData::GetWaveGuideNeffInterpolation(files.FileSamples, problem.WavelengthCount, files.FileFrom,
                                                        files.FileTo, problem.ScanFrom, problem.ScanTo,
                                                        problem.WavelengthIndex, files.PortKey[0], 0, p, files.Neff);
        const TBendComplex t = std::exp(TBendComplex(0.0, -k0) * neff * length);
        s[static_cast<std::size_t>(p) * M + M1 + p] = t;
        s[static_cast<std::size_t>(M1 + p) * M + p] = t;
    }
}
