// Time stepping of the 2D FDTD engine: port modes and sources, the time loop
// of every excitation, the monitor records and the S-parameter extraction.
#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "datamodel/CDeviceData.h"
#include "engines/fdtd2d/CFDTD2DEngine.h"
#include "fdtdcore/FDTD2DGrid.h"
#include "fdtdcore/HermitePulse.h"
#include "host/BendUtils.h"
#include "kernels/zoriv/zoriv.h"
#include "platform/Thread.h"

namespace {

using Complex = std::complex<double>;
constexpr double kPi = 3.141592654;
constexpr double kZ0 = 376.991118;
// Steady-state test: relative change of the sampled amplitudes below the
// tolerance this many times in a row.
constexpr int kStableCount = 10;
constexpr double kStableTolerance = 1e-10;
// The same for a pulse run's spectrum at the centre wavelength. The spectrum
// keeps growing by what still rings in the device, and the test sees only
// how much it grows between two tests, not what is left: with 1e-11 a
// grating run stopped while its spectrum at the ends of a +-6 % scan still
// lacked a part in 1e3 (|S21 - S12| 8e-4, S22 1.3e-3 from the run to the
// end). Each decade less leaves about a third of that, for 5 % more steps.
constexpr double kSweepStableTolerance = 1e-14;
// Most steps the time loop hands the grid at once.
constexpr int kBlockSteps = 240;
// Wavelengths of a pulse run at which the source takes the port mode of its
// own wavelength (the ends and the middle of the range and two between); the
// source's spectrum passes through them.
constexpr int kSourceSpectrumNodes = 5;

bool AlongY(int side) { return side == 1 || side == 3; }  // the port line runs along y
bool IsTilted(const TSFDTDPort& p) { return std::fabs(p.Angle) >= 1e-6; }

// The lines of one edge of the padded grid: where the incident wave enters,
// where the field is monitored, and the transverse range of the device.
struct TSEdge {
    int Source = 0;        // c_s: the pair is c_s - 1, c_s
    int Monitor = 0;       // c'_s: the pair is c'_s - 1, c'_s
    double Reference = 0;  // the device edge along the propagation axis
    int First = 0;         // first transverse line of the device
    int Points = 0;        // device lines across
};

// The monitor records of one edge, or the incident records: line mean and
// line difference per point and wavelength (entry k + points*w).
struct TSRecords {
    std::vector<Complex> Mean, Difference;
    void Reset(int points, int wavelengths)
    {
        Mean.assign(static_cast<std::size_t>(points) * wavelengths, Complex());
        Difference.assign(Mean.size(), Complex());
    }
};

// A port's reading as the reaction with its own launch at one wavelength
// (TCFDTDRun::SourceReaction).
struct TSReaction {
    Complex Reading;  // reaction with the recorded field, over Norm
    Complex Norm;     // reaction with the launch's own mode travelling out
    // Records of that outgoing mode (as a side's records) and of the launch
    // itself (as the incident records).
    std::vector<Complex> OutMean, OutDiff, InMean, InDiff;
};

class TCFDTDRun {
public:
    TCFDTDRun(TCFDTD2DEngine& engine, const TCDeviceData* device, const TSFDTDProblem& problem, TSFDTDResult& result)
        : engine_(engine), device_(device), p_(problem), out_(result)
    {
    }

    bool Run();

private:
    // --- set-up -----------------------------------------------------------
    void Edges();
    void EffectiveIndices();
    const TSFDTD2DAxis& Transverse(int side) const { return AlongY(side) ? grid_.Y() : grid_.Z(); }
    double& At(int side, int line, int point, int slot)
    {
        return AlongY(side) ? grid_.Field(point, line, slot) : grid_.Field(line, point, slot);
    }
    double EpsAt(int side, int line, int point) const
    {
        return AlongY(side) ? grid_.Eps(point, line) : grid_.Eps(line, point);
    }
    double Neff(int g, int w) const { return neff_[g + static_cast<std::size_t>(T_) * w]; }

    // --- sources ------------------------------------------------------------
    bool Source(int port, int mode, int g);
    // The incident field of mode m of the port at wavelength w on source lines
    // A and B (entries [0, L) and [L, 2L)), B's phase relative to A's that of
    // the mode travelling from A to B; false on a cancel.
    bool SourceLines(int port, int mode, int g, int w, std::vector<Complex>& lines);
    void Delays(int port, double neff);
    // Pulse runs: the source's spectrum made to carry the port mode of each
    // node wavelength, not only the centre one's; false on a cancel.
    bool SourceSpectrum(int port, int mode, int g);
    // The total-field/scattered-field correction of the step reading time t
    // on row j of the new level.
    void InjectRow(int side, int j, int slot, double t);
    // Incident value of point k on line A (0) or B (1) at time t.
    double Incident(int line, int k, double t) const;

    // --- blocks of steps and their row work -----------------------------------
    template <class IsTest>
    void PlanBlock(int side, int first, int count, const IsTest& isTest);
    void RowWork(int side, int step, int j, int slot);

    // --- records ------------------------------------------------------------
    // Pulse runs: the incident records of step n (time t of its new level).
    void AccumulateIncident(int inSide, int n, double t);
    // Pulse runs: the records of row j at one step (K: the kernels of the
    // wavelengths) on every monitor line pair and on the source line pairs of
    // the sides other than inSide.
    void AccumulateMonitorRow(int inSide, int j, int slot, const Complex* K);
    void AccumulatePairRow(int side, int line, int j, int slot, const Complex* K, TSRecords& into);
    // Both lines of the pair line - 1, line of an edge.
    void Snapshot(int side, int line, int slot, std::vector<double>& into) const;
    // Single wavelength: the records of a line pair from its two snapshots.
    void PhasorRecords(int side, int line, const std::vector<double> (&snap)[2], double theta, TSRecords& into);
    Complex LineFactor(int side, int line, int w) const;
    void SnapshotRecords(int inSide, double carrier);
    void Extract(int port, int mode, int g);
    bool SourceReaction(int port, int mode, int g, int w, int rw, TSReaction& into);

    // The field energy inside the absorbing layers at level `slot`, up to a
    // constant factor: eps u^2 for an E field (code 2), u^2 for an H field.
    double Energy(int slot) const;
    // --- convergence and field output ------------------------------------------
    // The settling test's sums over sample row jj (amplitude change since
    // the last test, amplitude), and its verdict at step n from the sums over
    // all rows.
    void StableTestRow(int jj, int slot, double& change, double& norm);
    void StableTestVerdict(int n, double change, double norm);
    void SampleField(int slot, std::vector<double>& into) const;
    void ShowField(int slot);

    TCFDTD2DEngine& engine_;
    const TCDeviceData* device_;
    const TSFDTDProblem& p_;
    TSFDTDResult& out_;

    TCFDTD2DGrid grid_;
    int T_ = 0, W_ = 1, C_ = 0;
    int ny_ = 0, nz_ = 0;
    TSEdge edge_[5];
    int portsOn_[5] = {0, 0, 0, 0, 0};
    std::vector<double> lambda_, k0_;
    std::vector<double> neff_;
    std::vector<int> found_;

    // Source of the current excitation: amplitude and phase of lines A and B
    // (entries [0, L) and [L, 2L)), arrival delays per line.
    int L_ = 0;
    std::vector<double> amp_, phase_, delayA_, delayB_;
    double width_ = 1, delay0_ = 0;
    // Pulse runs: the incident value of a point is Im(e^{i k0C t} e^{-x^2}
    // sum_m c_m H_m(x)), x = (t - d0 - delay) / width, H_m the Hermite
    // polynomials: a pulse whose shape across the line follows the port mode
    // of each wavelength. c_m of point k of line l at ((l L + k) order + m);
    // empty when the source keeps the centre wavelength's shape.
    int order_ = 0;
    std::vector<Complex> spectral_;
    // The incident values of both lines at one sampling step.
    std::vector<double> incidentA_, incidentB_;
    bool sweep_ = true;

    TSRecords incident_;
    TSRecords monitor_[5];
    // The same on the source line pairs: a port is read there when another
    // side is excited (see Extract).
    TSRecords atSource_[5];
    // Single-wavelength runs: the two snapshots of both monitor lines per
    // edge, and of both source lines.
    std::vector<double> snap_[5][2], snapSource_[5][2];
    double snapCarrier_ = 0;

    // Steady-state test.
    int sy_ = 1, sz_ = 1, subY_ = 0, subZ_ = 0;
    std::vector<Complex> subSpectrum_;
    std::vector<double> subPrevRaw_, subPrevAmp_;
    int stable_ = 0, rec_ = 0, gap_ = 1;

    // The block of steps the grid takes now: its first step, and per step
    // whether it samples, tests settling, the spectrum kernel, the monitor
    // kernels per wavelength and the settling sums.
    struct TSBlock {
        int First = 0;
        std::vector<unsigned char> Sample, Test;
        std::vector<Complex> Kernel, MonitorKernel;
        std::vector<double> Change, Norm;
    } block_;
};

int CountOnSide(const std::vector<TSFDTDPort>& ports, int side)
{
    return static_cast<int>(
        std::count_if(ports.begin(), ports.end(), [&](const TSFDTDPort& q) { return q.Side == side; }));
}

}  // namespace

int TSFDTDProblem::ModeCount() const
{
    int T = 0;
    for (const auto& q : Ports) T += q.Modes;
    return T;
}

int TSFDTDProblem::ModeOffset(int port) const
{
    int o = 0;
    for (int q = 0; q < port && q < static_cast<int>(Ports.size()); ++q) o += Ports[q].Modes;
    return o;
}

std::vector<int> TCFDTD2DEngine::ExcitationList(int symmetry, const std::vector<TSFDTDPort>& ports)
{
    const int P = static_cast<int>(ports.size());
    const int c1 = CountOnSide(ports, 1), c2 = CountOnSide(ports, 2), c3 = CountOnSide(ports, 3),
              c4 = CountOnSide(ports, 4);
    std::vector<int> list;
    const auto range = [&](int from, int to) {
        for (int k = std::max(from, 0); k < to && k < P; ++k) list.push_back(k);
    };
    switch (symmetry) {
    case 2:
        range(0, c1 + (c2 + 1) / 2);
        range(c1 + c2 + c3 + c4 / 2, P);
        break;
    case 3:
        range(0, (c1 + 1) / 2);
        range(c1 + c2 + c3 / 2, P);
        break;
    case 4:
        range(0, (c1 + 1) / 2);
        range(c1 + c2 + c3 + c4 / 2, P);
        break;
    default: range(0, P); break;
    }
    return list;
}

bool TCFDTD2DEngine::SNFDTD2D(const TCDeviceData* device, const TSFDTDProblem& problem, TSFDTDResult& result)
{
    TCFDTDRun run(*this, device, problem, result);
    return run.Run();
}

namespace {

void TCFDTDRun::Edges()
{
    const int yl = p_.YLow, zl = p_.ZLow;
    const auto& Y = grid_.Y();
    const auto& Z = grid_.Z();
    edge_[1] = {zl + 4, zl + 2, Z.Nodes[zl], yl, ny_};
    edge_[2] = {yl + 4, yl + 2, Y.Nodes[yl], zl, nz_};
    edge_[3] = {zl + nz_ - 5, zl + nz_ - 3, Z.Nodes[zl + nz_ - 1], yl, ny_};
    edge_[4] = {yl + ny_ - 5, yl + ny_ - 3, Y.Nodes[yl + ny_ - 1], zl, nz_};
    for (int s = 1; s <= 4; ++s) portsOn_[s] = CountOnSide(p_.Ports, s);
}

void TCFDTDRun::EffectiveIndices()
{
    const int P = static_cast<int>(p_.Ports.size());
    neff_.assign(static_cast<std::size_t>(T_) * W_, 0.0);
    found_.assign(P, 0);
    std::vector<int> least(P, 1 << 30);
    for (int w = 0; w < W_; ++w) {
        int g = 0;
        for (int q = 0; q < P; ++q) {
            const TSFDTDPort& port = p_.Ports[q];
            const int m = std::max(port.Modes, 0);
            std::vector<double> n(std::max(m, 1), 0.0);
            int found = 1, status = 0;
            const int code = p_.Code;
            const double tol1 = 1e-10, tol2 = 1e-8, tol3 = 0.001;
            if (m > 0)
                RAMODE1D30(&code, &port.Core, &port.Cladding, &port.Cladding, &port.Width, &lambda_[w], &m, &found,
                           n.data(), &tol1, &tol2, &tol3, &status);
            if (status != 0 || m == 0) found = 0;
            found = std::min(found, m);
            least[q] = std::min(least[q], found);
            for (int k = 0; k < m; ++k) neff_[g + k + static_cast<std::size_t>(T_) * w] = k < found ? n[k] : 0.0;
            g += m;
        }
    }
    // A mode counts as found when the port guides it over the whole range.
    for (int q = 0; q < P; ++q) found_[q] = least[q] == (1 << 30) ? 0 : least[q];
}

bool TCFDTDRun::Run()
{
    ny_ = static_cast<int>(p_.Y.size());
    nz_ = static_cast<int>(p_.Z.size());
    T_ = p_.ModeCount();
    sweep_ = p_.Lambda.Mode == 1;
    W_ = std::max(p_.Lambda.Count, 1);
    C_ = W_ / 2;
    out_.S.assign(static_cast<std::size_t>(T_) * T_ * W_, Complex());

    grid_.Build(p_.Code, p_.Y, p_.Z, p_.YLow, p_.YHigh, p_.ZLow, p_.ZHigh, p_.Eps);
    Edges();
    lambda_.resize(W_);
    k0_.resize(W_);
    for (int w = 0; w < W_; ++w) {
        lambda_[w] = p_.Lambda.At(w);
        k0_[w] = 2 * kPi / lambda_[w];
    }
    EffectiveIndices();

    const double cdt = grid_.CDt();
    int viewSteps = static_cast<int>(p_.ViewStep / cdt);
    if (viewSteps <= 1) viewSteps = 2;
    const int N = static_cast<int>(p_.PropagationDistance / cdt);
    gap_ = static_cast<int>(0.05 * lambda_[0] / cdt);
    if (gap_ >= viewSteps) gap_ = viewSteps - 1;
    if (gap_ < 1) gap_ = 1;
    const double k0C = k0_[C_];

    // Pulse width and delay (sweep) or ramp length (single wavelength).
    if (sweep_) {
        width_ = 5.5 * lambda_[0];
        const double l1 = p_.Lambda.First, l2 = p_.Lambda.Last;
        if (l1 < l2 && W_ != 1) width_ = std::min(width_, l1 * l2 / (l2 - l1));
        delay0_ = 3 * width_;
    } else {
        width_ = 3 * lambda_[0];
        delay0_ = 0;
    }

    // Sub-grid of the steady-state test.
    sy_ = std::max(1, grid_.NY() / 1000);
    sz_ = std::max(1, grid_.NZ() / 1000);
    subY_ = (ny_ - 1) / sy_ + 1;
    subZ_ = (nz_ - 1) / sz_ + 1;

    std::vector<int> list;
    if (p_.SParameterRun)
        list = TCFDTD2DEngine::ExcitationList(p_.Symmetry, p_.Ports);
    else
        list = {p_.InputPort};
    int total = 0;
    for (int q : list) total += p_.SParameterRun ? found_[q] : 1;
    total = std::max(total, 1);

    if (!p_.SParameterRun) {
        out_.NYo = (ny_ - 1) / std::max(p_.StepY, 1) + 1;
        out_.NZo = (nz_ - 1) / std::max(p_.StepZ, 1) + 1;
        out_.Amplitude.assign(static_cast<std::size_t>(out_.NYo) * out_.NZo, 0.0);
        out_.Phase.assign(out_.Amplitude.size(), 0.0);
    }

    int done = 0, lastItem = -1;
    for (std::size_t e = 0; e < list.size(); ++e) {
        const int port = list[e];
        const int side = p_.Ports[port].Side;
        const int offset = p_.ModeOffset(port);
        std::vector<int> modes;
        if (p_.SParameterRun)
            for (int m = 0; m < found_[port]; ++m) modes.push_back(m);
        else
            modes.push_back(p_.Mode);

        for (int m : modes) {
            const int g = offset + m;
            if (engine_.Cancel) break;
            if (!Source(port, m, g)) break;
            Delays(port, Neff(g, C_));
            if (!SourceSpectrum(port, m, g)) break;
            grid_.ResetFields();
            const int Ls = edge_[side].Points;
            incident_.Reset(L_, sweep_ ? W_ : 1);
            for (int s = 1; s <= 4; ++s) {
                monitor_[s].Reset(portsOn_[s] > 0 ? edge_[s].Points : 0, sweep_ ? W_ : 1);
                atSource_[s].Reset(portsOn_[s] > 0 ? edge_[s].Points : 0, sweep_ ? W_ : 1);
                for (auto* snaps : {snap_[s], snapSource_[s]})
                    for (int n = 0; n < 2; ++n)
                        snaps[n].assign(portsOn_[s] > 0 ? 2 * static_cast<std::size_t>(edge_[s].Points) : 0, 0.0);
            }
            (void)Ls;
            subSpectrum_.assign(static_cast<std::size_t>(subY_) * subZ_, Complex());
            subPrevRaw_.assign(subSpectrum_.size(), 0.0);
            subPrevAmp_.assign(subSpectrum_.size(), 0.0);
            stable_ = 0;
            rec_ = 0;
            int mark = viewSteps;
            int lastPercent = -1;

            // A pulse's energy in the device, read at a few steps, for what a run
            // that ends before its field settles leaves there.
            TFDTDEnergyWatch watch(N, static_cast<int>(lambda_[C_] / cdt));
            int cur = 1;  // current level; the new one goes into the other slot
            // The steps go in blocks the grid may take several at a time per
            // pass over the rows. What a step does on single rows (the source
            // lines, the spectrum samples, the settling test's sums, the
            // monitor records) is row work inside the block; a block ends at
            // a step where the loop looks at the whole grid or decides (the
            // snapshots, the live view, the end), before a new percent of
            // progress, and at the settling test that could settle the run.
            const auto isTest = [&](int n) {
                const double tNew = n * cdt + cdt;
                return tNew > 2 * width_ + delay0_ && n % gap_ == 0 && stable_ < kStableCount;
            };
            const auto percentOf = [&](int n) { return static_cast<int>(100.0 * n / std::max(N, 1)); };
            const auto looksAtGrid = [&](int n) {
                if (n == N || (rec_ > 0 && (n == rec_ || n == rec_ + gap_))) return true;
                if (sweep_ && watch.Due(n)) return true;
                return !sweep_ && (n == mark - gap_ || n == mark || n == N - gap_);
            };
            bool finished = false;
            for (int n = 0; n <= N && !finished;) {
                if (engine_.Cancel) break;
                plat::CheckSuspended();
                if (!engine_.DynamicShow) {
                    const int q = percentOf(n);
                    if (q > lastPercent) {
                        lastPercent = q;
                        engine_.SendProgress(q);
                        const int item = (100 * done + q) / total;
                        if (item > lastItem) {
                            lastItem = item;
                            engine_.SendItemProgress(item);
                        }
                    }
                }
                int last = n, tests = 0;
                for (;; ++last) {
                    if (isTest(last) && stable_ + ++tests >= kStableCount) break;
                    if (looksAtGrid(last) || last - n + 1 >= kBlockSteps) break;
                    if (!engine_.DynamicShow && percentOf(last + 1) > percentOf(last)) break;
                }
                PlanBlock(side, n, last - n + 1, isTest);
                cur =
                    grid_.Advance(cur, last - n + 1, [&](int step, int j, int slot) { RowWork(side, step, j, slot); });
                n = last;
                const int now = cur;
                const double tNew = n * cdt + cdt;
                if (sweep_ && watch.Due(n)) watch.Add(n, Energy(now));
                if (block_.Test[n - block_.First] && stable_ == kStableCount) mark = 0;

                if (!sweep_) {
                    const bool first =
                        (n == mark - gap_ && n < N - 2 * gap_) || n == N - gap_ || (rec_ > 1 && n == rec_);
                    const bool second = (n == mark && n < N - gap_) || n == N || (rec_ > 1 && n == rec_ + gap_);
                    if (first) {
                        if (p_.SParameterRun)
                            for (int s = 1; s <= 4; ++s) {
                                Snapshot(s, edge_[s].Monitor, now, snap_[s][0]);
                                Snapshot(s, edge_[s].Source, now, snapSource_[s][0]);
                            }
                        else
                            SampleField(now, out_.Amplitude);
                        if (n == N - gap_) stable_ = 0;
                    }
                    if (second) {
                        if (p_.SParameterRun) {
                            if (2 * viewSteps + mark < N) mark += viewSteps;
                            for (int s = 1; s <= 4; ++s) {
                                Snapshot(s, edge_[s].Monitor, now, snap_[s][1]);
                                Snapshot(s, edge_[s].Source, now, snapSource_[s][1]);
                            }
                            snapCarrier_ = k0C * tNew;
                        } else {
                            SampleField(now, out_.Phase);
                            const double theta = gap_ * k0C * cdt;
                            for (std::size_t k = 0; k < out_.Amplitude.size(); ++k) {
                                double a = 0, ph = 0;
                                PhasorMinusRealPolar(a, ph, out_.Phase[k], out_.Amplitude[k], theta);
                                out_.Amplitude[k] = std::max(a, 1e-10);
                                out_.Phase[k] = ph;
                            }
                        }
                        if (engine_.DynamicShow && engine_.FinishHDW) break;
                    }
                    if (!p_.SParameterRun && (n == N || n == mark)) {
                        if (2 * viewSteps + mark < N) mark += viewSteps;
                        if (engine_.DynamicShow) ShowField(now);
                    }
                }
                if (rec_ > 0 && n == rec_ + gap_) finished = true;
                ++n;
            }
            if (engine_.Cancel) return false;
            if (sweep_) out_.EnergyLeft.Note(watch, cdt);
            if (!sweep_ && p_.SParameterRun) SnapshotRecords(side, snapCarrier_);
            if (!engine_.DynamicShow) engine_.SendProgress(100);
            if (p_.SParameterRun) Extract(port, m, g);
            ++done;
        }
        if (engine_.Cancel) return false;
        if (engine_.FinishHDW) return false;
    }
    if (!engine_.DynamicShow) engine_.SendItemProgress(100);
    return true;
}

double TCFDTDRun::Energy(int slot) const
{
    const bool electric = p_.Code == 2;
    double energy = 0;
    for (int j = p_.ZLow; j < p_.ZLow + nz_ - 1; ++j)
        for (int i = p_.YLow; i < p_.YLow + ny_ - 1; ++i) {
            const double u = grid_.Field(i, j, slot);
            energy += electric ? grid_.Eps(i, j) * u * u : u * u;
        }
    return energy;
}

// The incident field of mode m of the port on both source lines: the port
// mode on the outer line A, carried by two wide-angle half steps across the
// cell lines to the inner line B.
bool TCFDTDRun::Source(int port, int mode, int g)
{
    L_ = edge_[p_.Ports[port].Side].Points;
    amp_.assign(2 * static_cast<std::size_t>(L_), 0.0);
    phase_.assign(amp_.size(), 0.0);
    order_ = 0;
    spectral_.clear();
    std::vector<Complex> lines;
    if (!SourceLines(port, mode, g, C_, lines)) return false;
    for (int k = 0; k < 2 * L_; ++k) ComplexToPolar(amp_[k], phase_[k], lines[k]);
    return true;
}

bool TCFDTDRun::SourceLines(int port, int mode, int g, int w, std::vector<Complex>& lines)
{
    const TSFDTDPort& q = p_.Ports[port];
    const int side = q.Side;
    const TSEdge& edge = edge_[side];
    const TSFDTD2DAxis& across = Transverse(side);
    const TSFDTD2DAxis& along = AlongY(side) ? grid_.Z() : grid_.Y();
    const int c = edge.Source;
    const int b = edge.First;
    const int L = edge.Points;
    lines.assign(2 * static_cast<std::size_t>(L), Complex());
    const double lambda = lambda_[w];
    const double k0 = k0_[w];
    const double neff = Neff(g, w);
    if (neff <= 0 && p_.ModeLaunch) return true;  // not guided: nothing enters

    const double theta = q.Angle * kPi / 180.0;
    const double signedTheta = AlongY(side) ? theta : -theta;
    const double tanT = std::tan(signedTheta);
    const double Pc = along.Nodes[c];
    const bool lowSide = side == 1 || side == 2;
    const double MA = lowSide ? along.Mids[c - 1] : along.Mids[c];
    const double MB = lowSide ? along.Mids[c] : along.Mids[c - 1];
    const double x0 = tanT * (Pc - edge.Reference) + q.Centre;
    const double xA = x0 + tanT * (MA - Pc);

    if (p_.ModeLaunch) {
        const int modes = mode + 1;
        int found = 1, status = 0;
        std::vector<double> n(modes, 0.0);
        std::vector<Complex> C1(static_cast<std::size_t>(L) * modes), C2(C1.size());
        const double angle = (side == 2 || side == 3) ? -q.Angle : q.Angle;
        const int option = 3;
        const double tol1 = 1e-10, tol2 = 1e-8, tol3 = 1e-4;
        RAMODE1D3A(&angle, &p_.Code, &option, &L, &q.Core, &q.Cladding, &q.Cladding, &q.Width, &lambda, &modes, &found,
                   n.data(), reinterpret_cast<double*>(C1.data()), reinterpret_cast<double*>(C2.data()),
                   &across.Primary[b], &xA, &tol1, &tol2, &tol3, &status);
        const auto& table = p_.Code == 4 ? C2 : C1;
        for (int k = 0; k < L; ++k) lines[k] = table[mode + static_cast<std::size_t>(modes) * k];
    } else {
        for (int k = 0; k < L; ++k) {
            const double position =
                k < static_cast<int>((AlongY(side) ? p_.Y : p_.Z).size()) ? (AlongY(side) ? p_.Y : p_.Z)[k] : 0;
            lines[k] = device_ != nullptr ? device_->GetWaveFunctionValue(position) : 0.0;
        }
    }
    if (engine_.Cancel) return false;

    // The full transverse line with its absorbing ends, and two half steps.
    const int full = across.Count;
    std::vector<Complex> field(full), profile(full), eps(full);
    for (int k = 0; k < L; ++k) {
        double a = 0, ph = 0;
        ComplexToPolar(a, ph, lines[k]);
        field[b + k] = std::polar(a, ph);
    }
    const int before = b, after = full - 1 - (b + L - 1);
    PMLBC1D2(&full, &before, &after, across.Primary.data(), reinterpret_cast<double*>(profile.data()));
    if (engine_.Cancel) return false;
    const double alpha = p_.ModeLaunch ? 0.5 : 0.501;
    const int pade = 8;
    const auto halfStep = [&](int cellLine, double dz) {
        for (int k = 0; k < full; ++k) eps[k] = EpsAt(side, cellLine, k);
        WVBPM2D2(&p_.Code, &pade, &full, reinterpret_cast<double*>(field.data()), reinterpret_cast<double*>(eps.data()),
                 &alpha, &neff, &lambda, reinterpret_cast<const double*>(profile.data()), &dz);
    };
    if (neff > 0) {
        halfStep(lowSide ? c - 1 : c, std::fabs(Pc - MA));
        halfStep(lowSide ? c : c - 1, std::fabs(MB - Pc));
    }
    if (engine_.Cancel) return false;
    const double carrier = neff * k0 * std::fabs(along.Mids[c] - along.Mids[c - 1]);
    for (int k = 0; k < L; ++k) lines[L + k] = field[b + k] * std::polar(1.0, -carrier);
    return true;
}

void TCFDTDRun::Delays(int port, double neff)
{
    const TSFDTDPort& q = p_.Ports[port];
    const int side = q.Side;
    const TSEdge& edge = edge_[side];
    const TSFDTD2DAxis& across = Transverse(side);
    const TSFDTD2DAxis& along = AlongY(side) ? grid_.Z() : grid_.Y();
    const int c = edge.Source;
    const double theta = (AlongY(side) ? 1 : -1) * q.Angle * kPi / 180.0;
    const double Pc = along.Nodes[c];
    const bool lowSide = side == 1 || side == 2;
    const double MA = lowSide ? along.Mids[c - 1] : along.Mids[c];
    const double MB = lowSide ? along.Mids[c] : along.Mids[c - 1];
    const double x0 = std::tan(theta) * (Pc - edge.Reference) + q.Centre;
    const double xA = x0 + std::tan(theta) * (MA - Pc);
    const double xB = x0 + std::tan(theta) * (MB - Pc);
    const double Xb = across.Nodes[edge.First];
    const double sign = lowSide ? 1.0 : -1.0;
    const double lead = 2 * q.Width * std::fabs(std::tan(theta));
    delayA_.assign(L_, 0.0);
    delayB_.assign(L_, 0.0);
    for (int k = 0; k < L_; ++k) {
        const double mk = across.Mids[edge.First + k];
        const double dA = (MA - Pc) / std::cos(theta) + std::sin(theta) * (mk - (xA + Xb));
        const double dB = (MB - Pc) / std::cos(theta) + std::sin(theta) * (mk - (xB + Xb));
        delayA_[k] = neff * (sign * dA + lead);
        delayB_[k] = neff * (sign * dB + lead);
    }
}

// A pulse made of the port mode of a single wavelength is that mode only at
// that wavelength: at the others its shape across the line and the phase step
// between lines A and B are not those of their mode, and what is no mode
// radiates from the source. The ports take part of it back (a grating turns it
// into guided light), differently for each launch: on a radiating grating
// scanned over +-6 % |S21 - S12| rose from 2e-5 at the centre to 9e-4 .. 1.4e-2
// at the ends, where the single-wavelength run gives 1e-5 .. 2e-3.
//
// The source's spectrum is therefore made to pass through the mode (its shape
// and the phase step between lines A and B) of each node wavelength, each
// point's delay taken out (fdtdcore/HermitePulse.h): the incident value stays
// a closed form in time, and the records, which take the same values, see what
// is launched.
bool TCFDTDRun::SourceSpectrum(int port, int mode, int g)
{
    order_ = 0;
    spectral_.clear();
    if (!sweep_ || !p_.ModeLaunch || W_ < 2 || Neff(g, C_) <= 0) return true;
    const int K = std::min(kSourceSpectrumNodes, W_);
    std::vector<int> nodes;
    for (int j = 0; j < K; ++j) nodes.push_back(static_cast<int>(std::lround(j * (W_ - 1.0) / (K - 1))));
    std::vector<Complex> centre(2 * static_cast<std::size_t>(L_));
    for (int k = 0; k < 2 * L_; ++k) centre[k] = std::polar(amp_[k], phase_[k]);

    // Mode values at the nodes, their sign and phase those of the centre
    // mode (the solver fixes neither from one wavelength to the next).
    std::vector<std::vector<Complex>> values(K);
    std::vector<double> u(K);
    for (int j = 0; j < K; ++j) {
        const int w = nodes[j];
        if (Neff(g, w) <= 0) return true;  // not guided at a node: the centre shape alone
        std::vector<Complex>& lines = values[j];
        if (w == C_)
            lines = centre;
        else if (!SourceLines(port, mode, g, w, lines))
            return false;
        Complex overlap;
        for (int k = 0; k < L_; ++k) overlap += lines[k] * std::conj(centre[k]);
        if (std::abs(overlap) <= 0) return true;
        const Complex align = std::conj(overlap) / std::abs(overlap);
        const double q = k0_[w] - k0_[C_];
        for (int k = 0; k < 2 * L_; ++k) {
            const double delay = k < L_ ? delayA_[k] : delayB_[k - L_];
            lines[k] *= align * std::polar(1.0, q * delay);
        }
        u[j] = q * width_;
    }

    // Polynomial through the nodes.
    spectral_ = hermitepulse::Coefficients(u, values);
    if (!spectral_.empty()) order_ = K;
    return true;
}

double TCFDTDRun::Incident(int line, int k, double t) const
{
    const double delay = line == 0 ? delayA_[k] : delayB_[k];
    const std::size_t at = static_cast<std::size_t>(line) * L_ + k;
    if (order_ > 0) {
        const double x = (t - delay0_ - delay) / width_;
        const Complex* c = &spectral_[at * order_];
        double H[hermitepulse::kMaxOrder];
        hermitepulse::Hermite(x, order_, H);
        Complex sum = c[0];
        for (int m = 1; m < order_; ++m) sum += c[m] * H[m];
        return (std::polar(1.0, t * k0_[C_]) * sum).imag() * std::exp(-x * x);
    }
    double envelope;
    if (sweep_) {
        const double x = (t - delay0_ - delay) / width_;
        envelope = std::exp(-x * x);
    } else if (t < delay) {
        envelope = 0;
    } else if (t < delay + width_) {
        envelope = 0.5 * (1 - std::cos(kPi * (t - delay) / width_));
    } else {
        envelope = 1;
    }
    return amp_[at] * std::sin(phase_[at] + t * k0_[C_]) * envelope;
}

// Total-field/scattered-field correction on the new level: the outer line
// (scattered side) loses what the incident wave of the inner line feeds it,
// the inner line (first total-field line) gains what the outer line lacks.
void TCFDTDRun::InjectRow(int side, int j, int slot, double t)
{
    const int c = edge_[side].Source;
    const int b = edge_[side].First;
    if (AlongY(side)) {
        // Sides 1 and 3: the two source rows, all their points.
        if (j != c - 1 && j != c) return;
        for (int k = 0; k + 1 < L_; ++k) {
            const int p = b + k;
            if (side == 1) {
                if (j == c - 1) grid_.Field(p, c - 1, slot) -= grid_.CzPlus(p, c - 1) * Incident(1, k, t);
                if (j == c) grid_.Field(p, c, slot) += grid_.CzMinus(p, c) * Incident(0, k, t);
            } else {
                if (j == c) grid_.Field(p, c, slot) -= grid_.CzMinus(p, c) * Incident(1, k, t);
                if (j == c - 1) grid_.Field(p, c - 1, slot) += grid_.CzPlus(p, c - 1) * Incident(0, k, t);
            }
        }
        return;
    }
    // Sides 2 and 4: the point of this row on the two source columns.
    const int k = j - b;
    if (k < 0 || k + 1 >= L_) return;
    const double SA = Incident(0, k, t), SB = Incident(1, k, t);
    if (side == 2) {
        grid_.Field(c - 1, j, slot) -= grid_.CyPlus(c - 1, j) * SB;
        grid_.Field(c, j, slot) += grid_.CyMinus(c, j) * SA;
    } else {
        grid_.Field(c, j, slot) -= grid_.CyMinus(c, j) * SB;
        grid_.Field(c - 1, j, slot) += grid_.CyPlus(c - 1, j) * SA;
    }
}

// The per-step data of a block of `count` steps from `first`, made before
// the grid runs it (the incident records depend on time only).
template <class IsTest>
void TCFDTDRun::PlanBlock(int side, int first, int count, const IsTest& isTest)
{
    const double cdt = grid_.CDt();
    block_.First = first;
    block_.Sample.assign(count, 0);
    block_.Test.assign(count, 0);
    block_.Kernel.assign(count, Complex());
    block_.MonitorKernel.assign(static_cast<std::size_t>(count) * W_, Complex());
    block_.Change.assign(count, 0.0);
    block_.Norm.assign(count, 0.0);
    for (int g = 0; g < count; ++g) {
        const int n = first + g;
        const double tNew = n * cdt + cdt;
        block_.Sample[g] = n % gap_ == 0;
        block_.Test[g] = isTest(n);
        if (!sweep_ || !block_.Sample[g]) continue;
        block_.Kernel[g] = std::exp(Complex(0, -k0_[C_] * tNew));
        if (!p_.SParameterRun) continue;
        AccumulateIncident(side, n, tNew);
        for (int w = 0; w < W_; ++w)
            block_.MonitorKernel[static_cast<std::size_t>(g) * W_ + w] = std::exp(Complex(0, -cdt * k0_[w] * (n + 1)));
    }
}

// What step first + `step` of the block does on row j after the grid's update:
// the source correction, then on sampling steps the spectrum samples, the
// settling test's sums (its verdict after the last sample row) and the
// monitor records.
void TCFDTDRun::RowWork(int side, int step, int j, int slot)
{
    const int n = block_.First + step;
    InjectRow(side, j, slot, n * grid_.CDt());
    if (!block_.Sample[step]) return;
    const int jj = (j - p_.ZLow) / sz_;
    const bool sampleRow = j >= p_.ZLow && (j - p_.ZLow) % sz_ == 0 && jj < subZ_;
    if (sweep_ && sampleRow) {
        const Complex kernel = block_.Kernel[step];
        for (int i = 0; i < subY_; ++i)
            subSpectrum_[i + static_cast<std::size_t>(subY_) * jj] += grid_.Field(p_.YLow + i * sy_, j, slot) * kernel;
    }
    if (block_.Test[step] && sampleRow) {
        StableTestRow(jj, slot, block_.Change[step], block_.Norm[step]);
        if (jj == subZ_ - 1) StableTestVerdict(n, block_.Change[step], block_.Norm[step]);
    }
    if (sweep_ && p_.SParameterRun)
        AccumulateMonitorRow(side, j, slot, &block_.MonitorKernel[static_cast<std::size_t>(step) * W_]);
}

// i/(k0 D) (X) or -i/(k0 D) (Y) on the z edges, its negative on the y edges:
// turns the difference of two neighbouring lines into the transverse field
// partner (Z0 Hy for X, Ey/Z0 up to 1/eps for Y).
Complex TCFDTDRun::LineFactor(int side, int line, int w) const
{
    const TSFDTD2DAxis& along = AlongY(side) ? grid_.Z() : grid_.Y();
    const Complex P = p_.Code == 4 ? Complex(0, -1) : Complex(0, 1);
    const Complex C = P / (k0_[w] * along.Dual[line]);
    return AlongY(side) ? C : -C;
}

void TCFDTDRun::AccumulateIncident(int inSide, int n, double t)
{
    const double cdt = grid_.CDt();
    const int cs = edge_[inSide].Source;
    std::vector<double>& SA = incidentA_;
    std::vector<double>& SB = incidentB_;
    SA.resize(L_);
    SB.resize(L_);
    for (int k = 0; k < L_; ++k) {
        SA[k] = Incident(0, k, t);
        SB[k] = Incident(1, k, t);
    }
    for (int w = 0; w < W_; ++w) {
        const Complex K = std::exp(Complex(0, -cdt * k0_[w] * (n + 1)));
        const Complex Ci = LineFactor(inSide, cs, w);
        Complex* mean = &incident_.Mean[static_cast<std::size_t>(L_) * w];
        Complex* diff = &incident_.Difference[static_cast<std::size_t>(L_) * w];
        for (int k = 0; k < L_; ++k) {
            const double H = p_.Code == 4 ? 1.0 / EpsAt(inSide, cs, edge_[inSide].First + k) : 1.0;
            mean[k] += 0.5 * K * (SA[k] + SB[k]);
            diff[k] += K * Ci * H * (SB[k] - SA[k]);
        }
    }
}

// A monitor line on side 1 or 3 is a pair of rows (read at its second row,
// the first one done); on side 2 or 4 a pair of columns, one point per row.
void TCFDTDRun::AccumulateMonitorRow(int inSide, int j, int slot, const Complex* K)
{
    for (int s = 1; s <= 4; ++s) {
        if (portsOn_[s] == 0) continue;
        AccumulatePairRow(s, edge_[s].Monitor, j, slot, K, monitor_[s]);
        if (s != inSide) AccumulatePairRow(s, edge_[s].Source, j, slot, K, atSource_[s]);
    }
}

void TCFDTDRun::AccumulatePairRow(int s, int c, int j, int slot, const Complex* K, TSRecords& into)
{
    const TSEdge& edge = edge_[s];
    int k0 = 0, k1 = edge.Points;
    if (AlongY(s)) {
        if (j != c) return;
    } else {
        k0 = j - edge.First;
        k1 = k0 + 1;
        if (k0 < 0 || k0 >= edge.Points) return;
    }
    for (int w = 0; w < W_; ++w) {
        const Complex Cs = LineFactor(s, c, w);
        Complex* um = &into.Mean[static_cast<std::size_t>(edge.Points) * w];
        Complex* ud = &into.Difference[static_cast<std::size_t>(edge.Points) * w];
        for (int k = k0; k < k1; ++k) {
            const int pnt = edge.First + k;
            const double F1 = At(s, c - 1, pnt, slot), F2 = At(s, c, pnt, slot);
            const double H = p_.Code == 4 ? 2.0 / (EpsAt(s, c, pnt) + EpsAt(s, c - 1, pnt)) : 1.0;
            um[k] += 0.5 * K[w] * (F1 + F2);
            ud[k] += K[w] * Cs * H * (F2 - F1);
        }
    }
}

void TCFDTDRun::Snapshot(int side, int line, int slot, std::vector<double>& into) const
{
    if (portsOn_[side] == 0) return;
    const TSEdge& edge = edge_[side];
    auto& self = const_cast<TCFDTDRun&>(*this);
    for (int k = 0; k < edge.Points; ++k) {
        into[k] = self.At(side, line - 1, edge.First + k, slot);
        into[edge.Points + k] = self.At(side, line, edge.First + k, slot);
    }
}

void TCFDTDRun::PhasorRecords(int s, int c, const std::vector<double> (&snap)[2], double theta, TSRecords& into)
{
    const TSEdge& edge = edge_[s];
    const Complex Cs = LineFactor(s, c, 0);
    for (int k = 0; k < edge.Points; ++k) {
        double a1 = 0, p1 = 0, a2 = 0, p2 = 0;
        PhasorMinusRealPolar(a1, p1, snap[1][k], snap[0][k], theta);
        PhasorMinusRealPolar(a2, p2, snap[1][edge.Points + k], snap[0][edge.Points + k], theta);
        const Complex X = std::polar(a1, p1), Yv = std::polar(a2, p2);
        const int pnt = edge.First + k;
        const double H = p_.Code == 4 ? 2.0 / (EpsAt(s, c, pnt) + EpsAt(s, c - 1, pnt)) : 1.0;
        into.Mean[k] = 0.5 * (X + Yv);
        into.Difference[k] = Cs * H * (Yv - X);
    }
}

// Single wavelength: the phasors of both monitor lines from the two
// snapshots, and those of the incident wave at the time of the second one.
void TCFDTDRun::SnapshotRecords(int inSide, double carrier)
{
    const double theta = gap_ * k0_[C_] * grid_.CDt();
    const int cs = edge_[inSide].Source;
    const Complex Ci = LineFactor(inSide, cs, 0);
    for (int k = 0; k < L_; ++k) {
        const Complex X = std::polar(amp_[k], carrier + phase_[k]);
        const Complex Yv = std::polar(amp_[L_ + k], carrier + phase_[L_ + k]);
        const double H = p_.Code == 4 ? 1.0 / EpsAt(inSide, cs, edge_[inSide].First + k) : 1.0;
        incident_.Mean[k] = 0.5 * (X + Yv);
        incident_.Difference[k] = Ci * H * (Yv - X);
    }
    for (int s = 1; s <= 4; ++s) {
        if (portsOn_[s] == 0) continue;
        PhasorRecords(s, edge_[s].Monitor, snap_[s], theta, monitor_[s]);
        if (s != inSide) PhasorRecords(s, edge_[s].Source, snapSource_[s], theta, atSource_[s]);
    }
}

// Projects the records on the port modes and divides the outgoing amplitudes
// by the incident one, both moved to the device edges.
void TCFDTDRun::Extract(int port, int mode, int gIn)
{
    const TSFDTDPort& in = p_.Ports[port];
    const int P = static_cast<int>(p_.Ports.size());
    const int sIn = in.Side;
    const bool tilted = IsTilted(in);
    for (int w = 0; w < W_; ++w) {
        const int rw = sweep_ ? w : 0;
        const double k0 = k0_[w];
        const double nIn = Neff(gIn, w);
        if (nIn <= 0) continue;
        // Mode fields of every port on its full grid line: U pairs with the
        // line mean, V with the difference.
        const auto modeFields = [&](int q, int count, std::vector<double>& U, std::vector<double>& V) {
            const TSFDTDPort& pq = p_.Ports[q];
            const TSFDTD2DAxis& across = Transverse(pq.Side);
            const int n = across.Count;
            std::vector<double> F1(static_cast<std::size_t>(n) * count, 0.0), F2(F1.size(), 0.0), ne(count);
            int found = count, status = 0;
            const int option = 3;
            const double start = across.Nodes[edge_[pq.Side].First] - across.Nodes[0] + pq.Centre - pq.Width / 2;
            const double tol1 = 1e-8, tol2 = 1e-7, tol3 = 1e-4;
            RAMODE1D3(&p_.Code, &option, &n, &pq.Core, &pq.Cladding, &pq.Cladding, &pq.Width, &lambda_[w], &count,
                      &found, ne.data(), F1.data(), F2.data(), across.Primary.data(), &start, &tol1, &tol2, &tol3,
                      &status);
            U.assign(F1.size(), 0.0);
            V.assign(F1.size(), 0.0);
            for (std::size_t k = 0; k < F1.size(); ++k) {
                U[k] = p_.Code == 4 ? F1[k] : kZ0 * F2[k];
                V[k] = p_.Code == 4 ? kZ0 * F2[k] : F1[k];
            }
        };
        const auto project = [&](int side, const std::vector<double>& U, const std::vector<double>& V, int count, int m,
                                 const Complex* mean, const Complex* diff, double sign) {
            const TSEdge& edge = edge_[side];
            const TSFDTD2DAxis& across = Transverse(side);
            Complex sum;
            for (int k = 0; k < edge.Points; ++k) {
                const std::size_t at = static_cast<std::size_t>(edge.First + k) * count + m;
                sum += (U[at] * mean[k] + sign * V[at] * diff[k]) * across.Primary[edge.First + k];
            }
            return sum;
        };
        // The tilted port's modes travel into the device on the source line
        // and out of it on the monitor lines: their phase slopes along the
        // line are opposite, so the angle the mode kernel takes is too.
        const auto overlap = [&](const TSFDTDPort& pq, int side, int line, int count, const Complex* record, int points,
                                 bool incoming) {
            const TSFDTD2DAxis& across = Transverse(side);
            const TSFDTD2DAxis& along = AlongY(side) ? grid_.Z() : grid_.Y();
            const double tanT = std::tan((AlongY(side) ? 1 : -1) * pq.Angle * kPi / 180.0);
            const double centre = tanT * (along.Nodes[line] - edge_[side].Reference) + pq.Centre;
            const double outgoing = (side == 1 || side == 4) ? -pq.Angle : pq.Angle;
            const double angle = incoming ? -outgoing : outgoing;
            std::vector<Complex> result(count);
            CROVERLAP1DA(&p_.Code, &lambda_[w], &count, &pq.Core, &pq.Cladding, &pq.Width, &centre, &angle, &points,
                         &across.Primary[edge_[side].First], reinterpret_cast<const double*>(record),
                         reinterpret_cast<double*>(result.data()));
            return result;
        };

        const TSEdge& ein = edge_[sIn];
        const TSFDTD2DAxis& alongIn = AlongY(sIn) ? grid_.Z() : grid_.Y();
        const double dIn = std::fabs(ein.Reference - alongIn.Nodes[ein.Source]);
        Complex A;
        const Complex* iMean = &incident_.Mean[static_cast<std::size_t>(L_) * rw];
        const Complex* iDiff = &incident_.Difference[static_cast<std::size_t>(L_) * rw];
        if (!tilted) {
            std::vector<double> U, V;
            modeFields(port, mode + 1, U, V);
            A = project(sIn, U, V, mode + 1, mode, iMean, iDiff, (sIn == 1 || sIn == 3) ? 1.0 : -1.0);
            A *= std::exp(Complex(0, nIn * k0 * dIn));
        } else {
            const auto a = overlap(in, sIn, ein.Source, mode + 1, iMean, L_, true);
            A = (sIn == 2 || sIn == 3) ? -a[mode] : a[mode];
            A *= std::exp(Complex(0, nIn * k0 * dIn / std::cos(in.Angle * kPi / 180.0)));
        }
        if (std::abs(A) <= 1e-10) continue;

        // What the projection makes of a port's launch coming in times what it
        // makes of it going out, over the reaction of the two: the same for
        // every port if the projection kept the grid's reaction; it varies by
        // the slab mode's mismatch to the launch on the grid, port by port
        // (by 1e-3 between a 0.6 and a 1.2 um guide).
        const auto calibration = [&](int q, int j, int count, const std::vector<double>& U,
                                     const std::vector<double>& V, const TSReaction& r) {
            const int s = p_.Ports[q].Side;
            const Complex out =
                project(s, U, V, count, j, r.OutMean.data(), r.OutDiff.data(), (s == 1 || s == 4) ? -1.0 : 1.0);
            const Complex in =
                project(s, U, V, count, j, r.InMean.data(), r.InDiff.data(), (s == 1 || s == 3) ? 1.0 : -1.0);
            // The reaction's sign follows the direction the side's launch runs
            // in along the line index.
            return (s == 1 || s == 2 ? 1.0 : -1.0) * out * in / r.Norm;
        };
        bool excitedDone = false;
        Complex excited;  // the excited port's calibration, 0 when it has none

        for (int q = 0; q < P; ++q) {
            const TSFDTDPort& pq = p_.Ports[q];
            const int s = pq.Side;
            const int count = found_[q];
            if (count <= 0) continue;
            const TSEdge& edge = edge_[s];
            const TSFDTD2DAxis& along = AlongY(s) ? grid_.Z() : grid_.Y();
            const double dOut = std::fabs(edge.Reference - along.Nodes[edge.Monitor]);
            const Complex* mMean = &monitor_[s].Mean[static_cast<std::size_t>(edge.Points) * rw];
            const Complex* mDiff = &monitor_[s].Difference[static_cast<std::size_t>(edge.Points) * rw];
            std::vector<double> U, V;
            std::vector<Complex> tiltedAmplitudes;
            if (!tilted)
                modeFields(q, count, U, V);
            else
                tiltedAmplitudes = overlap(pq, s, edge.Monitor, count, mMean, edge.Points, false);
            const int base = p_.ModeOffset(q);
            for (int j = 0; j < count && j < pq.Modes; ++j) {
                const double nOut = Neff(base + j, w);
                if (nOut <= 0) continue;
                Complex B;
                TSReaction reaction;
                const double outSign = (s == 1 || s == 4) ? -1.0 : 1.0;
                if (!tilted && !IsTilted(pq) && s != sIn && SourceReaction(q, j, base + j, w, rw, reaction)) {
                    const double dSource = std::fabs(edge.Reference - along.Nodes[edge.Source]);
                    B = reaction.Reading *
                        project(s, U, V, count, j, reaction.OutMean.data(), reaction.OutDiff.data(), outSign);
                    B *= std::exp(Complex(0, -nOut * k0 * dSource));
                    // S_ba = S_ab needs the two ports' calibrations in both
                    // entries alike: B / A carries port b's, so it takes the
                    // geometric mean of both (it changes nothing between
                    // equal ports, and is left out where the two disagree by
                    // more than a grid's mismatch).
                    if (!excitedDone) {
                        excitedDone = true;
                        TSReaction own;
                        std::vector<double> Ua, Va;
                        if (SourceReaction(port, mode, gIn, w, rw, own)) {
                            modeFields(port, mode + 1, Ua, Va);
                            excited = calibration(port, mode, mode + 1, Ua, Va, own);
                        }
                    }
                    const Complex ratio = excited / calibration(q, j, count, U, V, reaction);
                    if (std::abs(ratio - 1.0) < 0.1) B *= std::sqrt(ratio);
                } else if (!tilted) {
                    B = project(s, U, V, count, j, mMean, mDiff, outSign);
                    B *= std::exp(Complex(0, -nOut * k0 * dOut));
                } else {
                    B = (s == 1 || s == 4) ? -tiltedAmplitudes[j] : tiltedAmplitudes[j];
                    B *= std::exp(Complex(0, -nOut * k0 * dOut / std::cos(pq.Angle * kPi / 180.0)));
                }
                out_.S[gIn + static_cast<std::size_t>(T_) * (base + j) + static_cast<std::size_t>(T_) * T_ * w] = B / A;
            }
        }
    }
}

// A port on a side that is not excited is read on its own source lines, as
// the reaction of the field with the current its launch drives there (the
// two lines' incident values of its mode at wavelength w): the grid's
// operator is symmetric, so the reaction of port b's launch with the field of
// port a's equals that of port a's launch with the field of port b's, and
// S_ba = S_ab holds whatever else (radiation, the truncated tails of the
// modes) crosses the lines. A reading of the same field on other lines or
// with the slab mode would count that rest differently for the two ports.
// The reaction is scaled by what it reads of the port's own mode travelling
// out (the launch's values mirrored in time); the records of that outgoing
// mode and of the launch itself are for the caller's projection, to put the
// reading on the scale of the mode. False where the port has no launch there.
bool TCFDTDRun::SourceReaction(int port, int mode, int g, int w, int rw, TSReaction& into)
{
    if (!p_.ModeLaunch || Neff(g, w) <= 0) return false;
    const int s = p_.Ports[port].Side;
    const TSEdge& edge = edge_[s];
    const int L = edge.Points;
    std::vector<Complex> lines;
    if (!SourceLines(port, mode, g, w, lines)) return false;
    // The launch as values of lines c-1 and c (A is the outer line).
    const bool lowSide = s == 1 || s == 2;
    const Complex* g1 = lowSide ? lines.data() : lines.data() + L;
    const Complex* g2 = lowSide ? lines.data() + L : lines.data();
    // The mode travelling out: the launch mirrored in time, the phase of its
    // profile kept.
    Complex square;
    for (int k = 0; k < L; ++k) square += lines[k] * lines[k];
    if (std::abs(square) <= 0) return false;
    const Complex keep = square / std::abs(square);
    const TSFDTD2DAxis& across = Transverse(s);
    const Complex C = LineFactor(s, edge.Source, w);
    auto& outMean = into.OutMean;
    auto& outDiff = into.OutDiff;
    outMean.resize(L);
    outDiff.resize(L);
    into.InMean.resize(L);
    into.InDiff.resize(L);
    std::vector<double> H(L), weight(L);
    for (int k = 0; k < L; ++k) {
        const int pnt = edge.First + k;
        H[k] = p_.Code == 4 ? 2.0 / (EpsAt(s, edge.Source, pnt) + EpsAt(s, edge.Source - 1, pnt)) : 1.0;
        // The transverse weight under which the grid's operator is symmetric.
        weight[k] = 0.5 * (across.Dual[pnt] + across.Dual[std::min(pnt + 1, across.Count - 1)]);
        const Complex o1 = keep * std::conj(g1[k]), o2 = keep * std::conj(g2[k]);
        outMean[k] = 0.5 * (o1 + o2);
        outDiff[k] = C * H[k] * (o2 - o1);
        const double Hin = p_.Code == 4 ? 1.0 / EpsAt(s, edge.Source, pnt) : 1.0;
        into.InMean[k] = 0.5 * (lines[k] + lines[L + k]);
        into.InDiff[k] = C * Hin * (lines[L + k] - lines[k]);
    }
    // Reaction with the launch of records (mean, difference) of lines c-1, c:
    // the sum of f(c-1) g(c) - f(c) g(c-1) over the points the launch drives.
    const auto react = [&](const Complex* mean, const Complex* diff) {
        Complex sum;
        for (int k = 0; k + 1 < L; ++k) {
            const Complex gMean = 0.5 * (g1[k] + g2[k]);
            sum += weight[k] * (H[k] * (g2[k] - g1[k]) * mean[k] - gMean * diff[k] / C);
        }
        return sum;
    };
    into.Norm = react(outMean.data(), outDiff.data());
    if (std::abs(into.Norm) <= 0) return false;
    const std::size_t at = static_cast<std::size_t>(L) * rw;
    into.Reading = react(&atSource_[s].Mean[at], &atSource_[s].Difference[at]) / into.Norm;
    return true;
}

// The amplitudes of sample row jj (pulse runs: of the running spectrum;
// single wavelength: of the two-sample phasor since the last test), their
// change since the last test and their size, summed on in the order of the
// points.
void TCFDTDRun::StableTestRow(int jj, int slot, double& change, double& norm)
{
    const double theta = gap_ * k0_[C_] * grid_.CDt();
    for (int i = 0; i < subY_; ++i) {
        const std::size_t k = i + static_cast<std::size_t>(subY_) * jj;
        double amplitude = 0;
        if (sweep_) {
            // sqrt of the norm rather than std::abs: abs goes through hypot, which
            // guards against overflow the spectrum never reaches and took a quarter
            // of a one-thread run's time here.
            amplitude = std::sqrt(std::norm(subSpectrum_[k]));
        } else {
            const double raw = grid_.Field(p_.YLow + i * sy_, p_.ZLow + jj * sz_, slot);
            double ph = 0;
            PhasorMinusRealPolar(amplitude, ph, raw, subPrevRaw_[k], theta);
            subPrevRaw_[k] = raw;
        }
        const double d = amplitude - subPrevAmp_[k];
        change += d * d;
        norm += amplitude * amplitude;
        subPrevAmp_[k] = amplitude;
    }
}

// Raises the counter when the sampled amplitudes changed by less than the
// tolerance since the previous test; records the step at the last one.
void TCFDTDRun::StableTestVerdict(int n, double change, double norm)
{
    const double tolerance = sweep_ ? kSweepStableTolerance : kStableTolerance;
    if (norm > 0 && change / norm < tolerance) ++stable_;
    if (stable_ == kStableCount) rec_ = n;
}

void TCFDTDRun::SampleField(int slot, std::vector<double>& into) const
{
    const int sy = std::max(p_.StepY, 1), sz = std::max(p_.StepZ, 1);
    int r = 0;
    for (int o = 0; o < nz_; o += sz, ++r) {
        int col = 0;
        for (int q = 0; q < ny_; q += sy, ++col)
            into[col + static_cast<std::size_t>(out_.NYo) * r] = grid_.Field(p_.YLow + q, p_.ZLow + o, slot);
    }
}

void TCFDTDRun::ShowField(int slot)
{
    const int sy = std::max(p_.StepY, 1), sz = std::max(p_.StepZ, 1);
    std::vector<double> re(out_.NYo), im(out_.NYo, 0.0);
    int line = 0;
    for (int j = 0; j < nz_; j += sz, ++line) {
        int col = 0;
        for (int i = 0; i < ny_; i += sy, ++col) re[col] = grid_.Field(p_.YLow + i, p_.ZLow + j, slot);
        engine_.SendDynamicShowReal(line, re.data());
        engine_.SendDynamicShowImage(line, im.data());
    }
    engine_.SendDynamicShowEnd();
}

}  // namespace
