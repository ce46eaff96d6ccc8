// Grid and profile helpers of TCSBend3DEngine: the PML extension of the
// cross-section grid, guide index maps, moving fields between the physical
// and the padded grid, unfolding half-stored mode fields, the carrier phase,
// the step plans and the sizing of the field-run planes.

#include "engines/bend/CSBend3DEngine.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kTwoPi = 6.283185307179586;

// Nodes of one axis extended by `low` cells before and `high` after, the
// outer cells as wide as the first and the last cell.
void ExtendAxis(const std::vector<double>& nodes, const std::vector<double>& steps, int low, int high,
                std::vector<double>& nodesOut, std::vector<double>& stepsOut)
{
    const int n = static_cast<int>(steps.size());
    nodesOut.assign(static_cast<std::size_t>(n + low + high + 1), 0.0);
    for (int j = 0; j < low; ++j) nodesOut[j] = nodes.front() - (low - j) * steps.front();
    for (int k = 0; k <= n; ++k) nodesOut[low + k] = nodes[k];
    for (int m = 1; m <= high; ++m) nodesOut[low + n + m] = nodes[n] + m * steps.back();
    stepsOut.resize(nodesOut.size() - 1);
    for (std::size_t j = 0; j < stepsOut.size(); ++j) stepsOut[j] = nodesOut[j + 1] - nodesOut[j];
}

bool Ascending(const std::vector<double>& nodes)
{
    for (std::size_t i = 1; i < nodes.size(); ++i)
        if (!(nodes[i] > nodes[i - 1])) return false;
    return true;
}

}  // namespace

std::string TSBend3DGrid::Fault() const
{
    if (N1 < 1 || N2 < 1) return "the cross-section grid has no cells";
    if (P1Low < 0 || P1High < 0 || P2Low < 0 || P2High < 0) return "a PML cell count is negative";
    if (Nodes1.size() != static_cast<std::size_t>(N1) + 1 || Nodes2.size() != static_cast<std::size_t>(N2) + 1 ||
        Steps1.size() != static_cast<std::size_t>(N1) || Steps2.size() != static_cast<std::size_t>(N2))
        return "the grid lines do not match the cell counts";
    if (!Ascending(Nodes1) || !Ascending(Nodes2)) return "the grid lines are not ascending";
    // A slice above 2^26 cells cannot be stepped in memory anyway.
    if (static_cast<double>(N1p()) * N2p() > 67108864.0) return "the cross-section grid is too large";
    return {};
}

void TCSBend3DEngine::MakeUpPML(TSBend3DGrid& grid)
{
    ExtendAxis(grid.Nodes1, grid.Steps1, grid.P1Low, grid.P1High, grid.Nodes1p, grid.Steps1p);
    ExtendAxis(grid.Nodes2, grid.Steps2, grid.P2Low, grid.P2High, grid.Nodes2p, grid.Steps2p);
}

std::vector<TBendComplex> TCSBend3DEngine::ExtendProfile(const TSBend3DGrid& grid,
                                                         const std::vector<TBendComplex>& profile)
{
    std::vector<TBendComplex> out(static_cast<std::size_t>(grid.N2p()));
    if (profile.empty()) return out;
    for (int j = 0; j < grid.N2p(); ++j) {
        const int k = std::clamp(j - grid.P2Low, 0, static_cast<int>(profile.size()) - 1);
        out[j] = profile[k];
    }
    return out;
}

void TCSBend3DEngine::MakeGuideIndexMap(const TSBend3DGrid& grid, double width, double centre,
                                        const std::vector<TBendComplex>& corePadded,
                                        const std::vector<TBendComplex>& claddingPadded, std::vector<TBendComplex>& map,
                                        double curvature, double shift)
{
    const int n1 = grid.N1p(), n2 = grid.N2p();
    map.resize(grid.PaddedCells());
    for (int i = 0; i < n1; ++i) {
        const double y = 0.5 * (grid.Nodes1p[i] + grid.Nodes1p[i + 1]);
        // The column's distance across the bent guide from the reference line:
        // r - R = R (e^{u/R} - 1) for the frame coordinate u = y - shift.
        const double u = y - shift;
        const double across = shift + (curvature != 0.0 ? std::expm1(curvature * u) / curvature : u);
        const std::vector<TBendComplex>& column = std::fabs(across - centre) <= width / 2 ? corePadded : claddingPadded;
        for (int j = 0; j < n2; ++j) map[static_cast<std::size_t>(j) * n1 + i] = column[j];
    }
}

void TCSBend3DEngine::CopyInnerBlock(const TSBend3DGrid& grid, const TBendComplex* padded, TBendComplex* inner)
{
    const int n1p = grid.N1p();
    for (int j = 0; j < grid.N2; ++j)
        std::copy_n(padded + static_cast<std::size_t>(j + grid.P2Low) * n1p + grid.P1Low, grid.N1,
                    inner + static_cast<std::size_t>(j) * grid.N1);
}

void TCSBend3DEngine::PadFieldEdges(const TSBend3DGrid& grid, const TBendComplex* inner, TBendComplex* padded)
{
    const int n1p = grid.N1p(), n2p = grid.N2p();
    for (int j = 0; j < n2p; ++j) {
        const int jIn = std::clamp(j - grid.P2Low, 0, grid.N2 - 1);
        for (int i = 0; i < n1p; ++i) {
            const int iIn = std::clamp(i - grid.P1Low, 0, grid.N1 - 1);
            padded[static_cast<std::size_t>(j) * n1p + i] = inner[static_cast<std::size_t>(jIn) * grid.N1 + iIn];
        }
    }
}

void TCSBend3DEngine::UnfoldSymmetricField(int n1Half, int n2, int sign, TBendComplex* field)
{
    const std::size_t half = static_cast<std::size_t>(n1Half);
    // From the last row down, so that no stored row is overwritten before it moves.
    for (int j = n2 - 1; j >= 0; --j) {
        TBendComplex* full = field + 2 * half * static_cast<std::size_t>(j);
        std::copy_backward(field + half * j, field + half * (j + 1), full + 2 * half);
        for (std::size_t r = 0; r < half; ++r) full[r] = static_cast<double>(sign) * full[2 * half - 1 - r];
    }
}

void TCSBend3DEngine::ApplyCarrierPhase(std::vector<TBendComplex>& field, double nRef, double lambda, double ds)
{
    const TBendComplex carrier = std::polar(1.0, -ds * nRef * kTwoPi / lambda);
    for (TBendComplex& v : field) v *= carrier;
}

std::vector<TSBendStep> TCSBend3DEngine::Plan(const TSBend3DProblem& problem, bool fromPort2)
{
    TSBendGuide guide = problem.Guide;
    if (fromPort2) {
        std::swap(guide.W1, guide.W2);
        std::swap(guide.L1, guide.L2);
    }
    if (problem.BendKind == 1) return TCSBendEngine::SBendPlan(guide, problem.Path, problem.Dz);
    // Seen from port 2 a quarter ellipse exchanges its semi-axes; a half one keeps them.
    TSBendEllipse arc = problem.Arc;
    if (fromPort2 && arc.Angle <= 91.0) std::swap(arc.A, arc.B);
    return TCSBendEngine::EllipsePlan(guide, arc, problem.Dz);
}

bool TSBend3DPlanes::Prepare(const TSBend3DGrid& grid, int steps, bool fullVector)
{
    if (Step1 < 1 || Step2 < 1 || StepZ < 1 || steps < 1) return false;
    const auto inside = [](const std::vector<int>& positions, int limit) {
        return std::all_of(positions.begin(), positions.end(), [limit](int p) { return p >= 0 && p <= limit; });
    };
    if (!inside(YZ, grid.N2 - 1) || !inside(XZ, grid.N1 - 1) || !inside(XY, steps)) return false;
    Count1 = (grid.N1 + Step1 - 1) / Step1;
    Count2 = (grid.N2 + Step2 - 1) / Step2;
    // A row after every StepZ-th step and after the last one, beside the launch row.
    CountZ = (steps + StepZ - 1) / StepZ + 1;
    Components = fullVector ? 6 : 1;
    const auto size = [this](std::size_t planes, std::size_t samples, std::size_t values) {
        return planes * samples * static_cast<std::size_t>(Components) * values;
    };
    AmpYZ.assign(size(YZ.size(), CountZ, Count1), 1e-20);
    AmpXZ.assign(size(XZ.size(), CountZ, Count2), 1e-20);
    AmpXY.assign(size(XY.size(), Count1, Count2), 1e-20);
    PhaseYZ.assign(AmpYZ.size(), 0.0);
    PhaseXZ.assign(AmpXZ.size(), 0.0);
    PhaseXY.assign(AmpXY.size(), 0.0);
    return true;
}
