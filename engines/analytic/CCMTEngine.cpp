/*
 * Computes the S matrix of a directional coupler from the coupling between its two arms. Execute
 * checks the device and DirCouplerCalculation starts a TCMTRun, which reads the geometry anew at
 * each scan point and builds one cross-section window from it. For each polarisation and
 * wavelength the run fits the coupling as a function of arm distance, sums it along the arm
 * positions given by TSGeometry, and writes the resulting matrix as one line. A geometry or window
 * that cannot be computed is reported in a message box and sets Cancel, which the later steps
 * test.
 */
#include "engines/analytic/CCMTEngine.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <exception>
#include <vector>

#include "datamodel/CBaseSolverPar.h"
#include "datamodel/CDeviceData.h"
#include "datamodel/CEngParameter.h"
#include "host/CEMUtil.h"
#include "host/CEngineRunFrame.h"
#include "kernels/zoriv/zoriv.h"
#include "platform/MessageBox.h"

namespace {

using Complex = std::complex<double>;

constexpr int kThreePortCode = 1012005;

// Depth of a circular arc of radius R at distance w from its vertex; 0 for a
// straight arm (R = 0 stands for an infinite radius). A negative radius bends
// the other way.
double Sag(double radius, double w)
{
    if (radius == 0) return 0;
    const double root = std::sqrt(std::max(0.0, radius * radius - w * w));
    // This equals R - sqrt(R^2 - w^2), written as a quotient so that a large radius does not lose
    // digits in the difference. The root takes the sign of R, so the sum cannot cancel and a
    // negative radius gives a negative depth: R = 1000 and w = 100 give 10000 / 1994.99 = 5.01, R
    // = -1000 gives -5.01.
    return w * w / (radius + std::copysign(root, radius));
}

// Radius of each of the two arcs of an S-bend of lateral travel d over length
// lb; 0 (straight) when there is no travel.
double ArcRadius(double d, double lb) { return d == 0 ? 0.0 : (d * d + lb * lb) / (4 * d); }

double Var(const TCDeviceData& device, const char* name)
{
    return static_cast<double>(device.TopView->GetVarValue(name, 0.0));
}

struct TGuide {
    double Left;
    double Width;
};

// n^2 per cell: core where the cell centre lies in the guide.
void SlabIndexProfile(const TGuide& guide, double nsub, double nwg, int n, const std::vector<double>& steps,
                      std::vector<double>& profile)
{
    double x = 0.5 * steps[0];
    for (int i = 0; i < n; ++i) {
        profile[i] = (x >= guide.Left && x < guide.Left + guide.Width) ? nwg * nwg : nsub * nsub;
        // The centre moves on by half of this cell and half of the next, so unequal steps work
        // too. The test keeps the last pass from reading past the end of steps.
        if (i + 1 < n) x += 0.5 * (steps[i] + steps[i + 1]);
    }
}

// Mode of one isolated guide: transverse E (R1D2ND's field), and its index.
double GuideMode(int code, const TGuide& guide, double nsub, double nwg, double lambda, int n,
                 const std::vector<double>& steps, std::vector<double>& profile, std::vector<double>& field,
                 std::vector<double>& second)
{
    SlabIndexProfile(guide, nsub, nwg, n, steps, profile);
    const int modes = 1, option = 1, iterations = 10;
    // The search starts 0.1 above the core index, higher than the index of any guided mode.
    const double tolIndex = 1e-10, tolField = 1e-8, start = nwg + 0.1, shift = 1e-4;
    double neff = 0;
    std::fill(field.begin(), field.end(), 0.0);
    RMODE1D(&code, &n, &modes, &option, &lambda, steps.data(), &tolIndex, &tolField, &iterations, &start, &shift,
            profile.data(), field.data(), &neff);
    // R1D2ND needs the index that RMODE1D has just found, so the two calls cannot change places.
    R1D2ND(&code, &n, &lambda, steps.data(), profile.data(), &neff, field.data(), second.data());
    return neff;
}

}  // namespace

void TCCMTEngine::TSGeometry::Derive()
{
    H0 = 0.5 * (W + D);
    // Dp is the distance of a port's centre from the coupler's axis, so H0 + Offset gives Dp back.
    // With W = 2, D = 1 and Dp = 10, H0 is 1.5 and the offset is 8.5.
    for (int i = 0; i < 4; ++i) Offset[i] = Dp[i] - 0.5 * W - 0.5 * D;
    // Each arc covers half the travel over half the bend length. An offset of 10 over a bend of
    // 200 gives R = (100 + 40000) / 40 = 1002.5, and Sag(1002.5, 100) = 10000 / 2000 = 5, which is
    // half of the offset.
    Radius[0] = ArcRadius(Offset[0], Lb1);
    Radius[1] = ArcRadius(Offset[1], Lb1);
    // The three-port coupler's arms (ports 2 and 3) both bend over its one bend
    // length, after the coupling section.
    Radius[2] = ArcRadius(Offset[2], Code == kThreePortCode ? Lb1 : Lb2);
    Radius[3] = ArcRadius(Offset[3], Lb2);
    Length = L1 + L2 + Lb1 + Lb2 + Lc;
}

void TCCMTEngine::TSGeometry::ArmPositions(double z, double& lower, double& upper) const
{
    const double h0 = H0;
    const double* d = Offset;
    const double* r = Radius;
    if (Code == kThreePortCode) {
        if (z < L1) {
            // At this distance the fitted exponential is practically zero for a positive gamma, so
            // the input straight adds nothing to the sum.
            lower = -10000;  // the second guide has not begun: no coupling
            upper = h0;
        } else if (z < L1 + Lc) {
            lower = -h0;
            upper = h0;
        } else if (z < L1 + Lc + Lb1) {
            const double w = z - L1 - Lc;
            // The first half of the bend is measured from its start and the second from its end.
            // There w - Lb1 is negative, which does no harm because Sag squares it. The halves
            // meet in the middle at half the offset, as long as the offset is not larger than the
            // bend length.
            if (w < 0.5 * Lb1) {
                lower = -h0 - Sag(r[1], w);
                upper = h0 + Sag(r[2], w);
            } else {
                lower = -h0 - d[1] + Sag(r[1], w - Lb1);
                upper = h0 + d[2] - Sag(r[2], w - Lb1);
            }
        } else {
            lower = -(h0 + d[1]);
            upper = h0 + d[2];
        }
        return;
    }
    // On the four-port coupler the upper arm runs from port 1 to port 4 and the lower arm from
    // port 2 to port 3, hence d[0] and d[3] above, d[1] and d[2] below. The last branch also
    // catches a z that rounding has pushed past the end.
    if (z <= L1) {
        lower = -(h0 + d[1]);
        upper = h0 + d[0];
    } else if (z < L1 + Lb1) {
        const double w = z - L1;
        if (w < 0.5 * Lb1) {
            lower = -h0 - d[1] + Sag(r[1], w);
            upper = h0 + d[0] - Sag(r[0], w);
        } else {
            lower = -h0 - Sag(r[1], w - Lb1);
            upper = h0 + Sag(r[0], w - Lb1);
        }
    } else if (z < L1 + Lb1 + Lc) {
        lower = -h0;
        upper = h0;
    } else if (z < L1 + Lb1 + Lc + Lb2) {
        const double w = z - L1 - Lb1 - Lc;
        if (w < 0.5 * Lb2) {
            lower = -h0 - Sag(r[2], w);
            upper = h0 + Sag(r[3], w);
        } else {
            lower = -h0 - d[2] + Sag(r[2], w - Lb2);
            upper = h0 + d[3] - Sag(r[3], w - Lb2);
        }
    } else {
        lower = -(h0 + d[2]);
        upper = h0 + d[3];
    }
}

double TCCMTEngine::CouplingCoefficient(double left, double width, int n, const double* steps, const double* fieldA,
                                        const double* fieldB, double nwg, double nsub, double lambda)
{
    double sum = 0;
    double x = 0.5 * steps[0];
    for (int i = 0; i < n; ++i) {
        // The guide given here must be the one fieldB was solved for. The fields are not
        // normalised in this method, so their scale goes straight into the coefficient.
        if (x >= left && x < left + width) sum += steps[i] * (nwg * nwg - nsub * nsub) * fieldA[i] * fieldB[i];
        if (i + 1 < n) x += 0.5 * (steps[i] + steps[i + 1]);
    }
    return 1884955592.1538801 / lambda * sum * 8.85e-12 * 0.25;
}

namespace {

// The cross-section window of one scan point: its cells, the two guide pairs
// whose modes give the coupling at two separations, and the steps along the arms.
struct TCouplerWindow {
    int Nx = 0, Nz = 0;
    double Dz = 0;
    std::vector<double> Steps;
    // Pair 0 holds the guides at their wide separation and pair 1 at the separation of the
    // coupling section. Separation[p] is the centre distance of pair p.
    TGuide Pairs[2][2] = {{{0, 0}, {0, 0}}, {{0, 0}, {0, 0}}};
    double Separation[2] = {0, 0};
};

// One coupled-mode run of a coupler on the run frame: the structure scan, at
// each point the polarisations asked, each over the wavelengths, one S line
// per wavelength.
class TCMTRun {
public:
    TCMTRun(TCCMTEngine& engine, TCDeviceData& device, TEngineRunFrame& frame)
        : engine_(engine), device_(device), frame_(frame)
    {
    }

    TResultFileList Run(int polarisation);

private:
    using TSGeometry = TCCMTEngine::TSGeometry;

    void RunScanPoint(int j);
    TSGeometry ReadGeometry() const;
    bool MakeWindow(const TSGeometry& g, TCouplerWindow& w) const;
    void RunPolarisation(int k, int j, const TSGeometry& g, const TCouplerWindow& w);
    void FitCoupling(int modeCode, const TSGeometry& g, const TCouplerWindow& w, double lambda, double& k0,
                     double& gamma, double& neff);
    static double ArmCouplingSum(const TSGeometry& g, const TCouplerWindow& w, double k0, double gamma);
    void SetTransmissions(Complex cross, Complex through);

    TCCMTEngine& engine_;
    TCDeviceData& device_;
    TEngineRunFrame& frame_;
    int code_ = 0;
    int ports_ = 4;
    TWavelengthSweep sweep_;
    int scanCount_ = 1;
    bool want_[2] = {false, false};  // X and Y
    std::FILE* files_[2] = {nullptr, nullptr};
    std::vector<Complex> s_;
    // Work lines of the slab mode solves.
    std::vector<double> profile_, fieldA_, fieldB_, second_;
};

TResultFileList TCMTRun::Run(int polarisation)
{
    // The sweep has to be read before the scan starts, because MakeWindow takes its propagation
    // step from the first wavelength.
    sweep_ = frame_.Wavelengths(TSweepRule::IndexTimesStep);
    code_ = device_.TopView->ComponentCode;
    ports_ = code_ == kThreePortCode ? 3 : 4;
    s_.assign(static_cast<std::size_t>(ports_) * ports_, 0.0);
    // Polarisation 0 asks for X, 1 for Y and 2 for both; files_ uses the same order, X in slot 0
    // and Y in slot 1.
    want_[0] = polarisation == 0 || polarisation == 2;
    want_[1] = polarisation == 1 || polarisation == 2;
    for (const TPolarisationFile& file : frame_.OpenPolarisationFiles(want_[0], want_[1], true))
        files_[file.Y ? 1 : 0] = file.File;

    scanCount_ = frame_.ScanPoints();
    frame_.ForEachScanPoint([&](int j) {
        RunScanPoint(j);
        return true;
    });
    return frame_.Finish();
}

void TCMTRun::RunScanPoint(int j)
{
    // The frame has set the scan value.
    const TSGeometry g = ReadGeometry();
    if (engine_.Cancel) return;
    const bool lengthsValid = g.L1 >= 0 && g.L2 >= 0 && g.Lb1 >= 0 && g.Lb2 >= 0 && g.Lc >= 0 && g.S >= 0;
    // The comparisons are written so that NaN fails them as well: W > 0 is false for NaN, and so
    // is each >= test above.
    if (!(g.W > 0) || !(g.Length > 0) || !lengthsValid || !std::isfinite(g.Length)) {
        plat::MessageBox(kCmtGeometryText, "Error Message");
        engine_.Cancel = true;
        return;
    }
    TCouplerWindow w;
    if (!MakeWindow(g, w)) {
        plat::MessageBox(kCmtStepsText, "Error Message");
        engine_.Cancel = true;
        return;
    }
    // The number of cells changes with the geometry, and the kernels write through raw pointers,
    // so the work lines get their size here before a mode is solved.
    for (std::vector<double>* line : {&profile_, &fieldA_, &fieldB_, &second_}) line->assign(w.Nx, 0.0);
    for (int k = 0; k < 2; ++k) {
        if (!want_[k]) continue;
        RunPolarisation(k, j, g, w);
        if (engine_.Cancel) break;
    }
}

// The coupler's layout at the current variable values (two different port
// widths are reported and the first taken).
TCCMTEngine::TSGeometry TCMTRun::ReadGeometry() const
{
    TSGeometry g;
    g.Code = code_;
    const double w1 = Var(device_, "W1"), w2 = Var(device_, "W2");
    if (w1 != w2) plat::MessageBox(kCmtWidthText, "Error Message");
    g.W = w1;
    g.D = Var(device_, "D");
    const char* dpNames[4] = {"Dp1", "Dp2", "Dp3", "Dp4"};
    for (int i = 0; i < 4; ++i) g.Dp[i] = Var(device_, dpNames[i]);
    g.L1 = Var(device_, "L1");
    g.L2 = Var(device_, "L2");
    g.Lb1 = Var(device_, "Lb1");
    g.Lb2 = Var(device_, "Lb2");
    g.Lc = Var(device_, "Lc");
    g.S = Var(device_, "S");
    // The three-port coupler names its bend Lb and has an extra input length Lo. Both must be in
    // place before Derive, which computes the radii and the total length from them.
    if (code_ == kThreePortCode) {
        g.Lb1 = Var(device_, "Lb");
        g.L1 += Var(device_, "Lo");
    }
    g.Derive();
    return g;
}

// False when the coupler gives no propagation step or no cell.
bool TCMTRun::MakeWindow(const TSGeometry& g, TCouplerWindow& w) const
{
    const double window = code_ == kThreePortCode ? g.Dp[2] + 2 * g.S + g.Dp[1]
                                                  : 2 * g.S + std::max(g.Dp[0], g.Dp[2]) + std::max(g.Dp[1], g.Dp[3]);
    // Cells are about a tenth of the guide width, 400 at most: a window of 40 with W = 2 gives 200
    // cells, while a window of 100 would need 500 and gets 400 cells of 0.25.
    w.Nx = std::min(400, static_cast<int>(window / (0.1 * g.W)));
    w.Nz = static_cast<int>(g.Length / (2 * sweep_.From));
    if (w.Nx < 3 || w.Nz < 1 || !(sweep_.From > 0)) return false;
    // Nz was cut to a whole number, so the step is stretched to end exactly at the output. A
    // length of 3000 at 1.55 gives 967 steps of 3.102 instead of 3.1.
    w.Dz = g.Length / w.Nz;
    w.Steps.assign(static_cast<std::size_t>(w.Nx), window / w.Nx);
    const double rm = code_ == kThreePortCode ? g.Dp[1] : std::max(g.Dp[1], g.Dp[2]);
    const double sm = code_ == kThreePortCode ? g.Dp[2] : std::max(g.Dp[0], g.Dp[3]);
    w.Pairs[0][0] = {g.S, g.W};
    w.Pairs[0][1] = {g.S + rm + sm, g.W};
    // Both pairs lie around the same axis at S + rm. With S = 5, rm = 10, W = 2 and D = 1 the left
    // edges here are 13.5 and 16.5, so the centres are W + D = 3 apart.
    w.Pairs[1][0] = {g.S + rm - 0.5 * g.D - 0.5 * g.W, g.W};
    w.Pairs[1][1] = {g.S + rm + 0.5 * g.D + 0.5 * g.W, g.W};
    w.Separation[0] = rm + sm;
    w.Separation[1] = g.W + g.D;
    return true;
}

void TCMTRun::RunPolarisation(int k, int j, const TSGeometry& g, const TCouplerWindow& w)
{
    const std::string pol = k == 0 ? "2D X Pol. S Parameter (" : "2D Y Pol. S Parameter (";
    engine_.SendTaskCaption(scanCount_ == 1 ? pol + "Simulation)" : pol + "Scan" + std::to_string(j + 1) + ")");
    const int modeCode = k == 0 ? 1 : 2;
    device_.TopView->Polarization = k;
    frame_.ForEachWavelength(sweep_, [&](int i, double lambda) {
        // The wavelength has just changed, so the indices that FitCoupling reads must not come
        // from the cache.
        device_.TopView->IndexCacheStale = 1;
        double k0 = 0, gamma = 0, neff = 0;
        FitCoupling(modeCode, g, w, lambda, k0, gamma, neff);
        if (engine_.Cancel) return false;
        const double phi = ArmCouplingSum(g, w, k0, gamma) * w.Dz;
        const Complex phase = std::exp(Complex(0, -2 * M_PI * neff * g.Length / lambda));
        // A phase of 0 leaves all the power in the through arm, pi/4 splits it evenly and pi/2
        // moves it all across. The squares of sine and cosine add up to 1, so the model has no
        // loss. Both paths share the propagation phase over the full length.
        SetTransmissions(Complex(0, -std::sin(phi)) * phase, std::cos(phi) * phase);
        const int progress = 100 * (i + 1) / sweep_.Points;
        engine_.SendProgressOnChange(progress);
        engine_.SendItemProgressOnChange(progress);
        TCEngine::WriteComplexMatrixLine(files_[k], s_.data(), lambda, ports_, ports_);
        return !engine_.Cancel;
    });
}

// kappa(s) = K0 exp(-gamma s) through the coupling of the two guide pairs;
// one separation only (straight arms) or a coupling that does not decay:
// constant. Also the guides' mode index.
void TCMTRun::FitCoupling(int modeCode, const TSGeometry& g, const TCouplerWindow& w, double lambda, double& k0,
                          double& gamma, double& neff)
{
    const double nsub = device_.TopView->GetSubRefrectiveIndex();
    const double nwg = device_.TopView->GetWGRefrectiveIndex();
    double kappa[2] = {0, 0};
    for (int p = 0; p < 2; ++p) {
        GuideMode(modeCode, w.Pairs[p][0], nsub, nwg, lambda, w.Nx, w.Steps, profile_, fieldA_, second_);
        // The neff left after the loop belongs to the right guide of pair 1, the one at the
        // coupling-section separation.
        neff = GuideMode(modeCode, w.Pairs[p][1], nsub, nwg, lambda, w.Nx, w.Steps, profile_, fieldB_, second_);
        kappa[p] = TCCMTEngine::CouplingCoefficient(w.Pairs[p][1].Left, g.W, w.Nx, w.Steps.data(), fieldA_.data(),
                                                    fieldB_.data(), nwg, nsub, lambda);
    }
    gamma = 0;
    k0 = kappa[1];
    if (std::abs(w.Separation[1] - w.Separation[0]) > 1e-9 && kappa[0] > 0 && kappa[1] > 0) {
        // Solves the exponential through both points. With kappa 0.001 at 8 and 0.01 at 3, gamma
        // is -2.303 / -5 = 0.4605 and K0 is 0.001 * exp(3.684) = 0.0398, which gives 0.01 again at
        // 3. The logarithms are why both values must be positive.
        gamma = (std::log(kappa[0]) - std::log(kappa[1])) / (w.Separation[1] - w.Separation[0]);
        k0 = kappa[0] * std::exp(gamma * w.Separation[0]);
    }
}

// Trapezoidal sum of the coupling along the arms (times the step: the phase).
double TCMTRun::ArmCouplingSum(const TSGeometry& g, const TCouplerWindow& w, double k0, double gamma)
{
    double sum = 0;
    for (int i = 0; i <= w.Nz; ++i) {
        double lower = 0, upper = 0;
        g.ArmPositions(i * w.Dz, lower, upper);
        // The two end points count half, so the weights add up to Nz: four steps weigh 0.5 + 1 + 1
        // + 1 + 0.5 = 4.
        const double weight = (i == 0 || i == w.Nz) ? 0.5 : 1.0;
        sum += weight * k0 * std::exp(-gamma * (upper - lower));
    }
    return sum;
}

void TCMTRun::SetTransmissions(Complex cross, Complex through)
{
    // Entries not set below stay zero: a port's reflection and the coupling between ports on the
    // same side. The matrix is stored by rows and is symmetric, so each pair of ports is written
    // in both directions.
    std::fill(s_.begin(), s_.end(), Complex(0.0));
    auto set = [&](int r, int c, Complex value) { s_[static_cast<std::size_t>(r) * ports_ + c] = value; };
    if (ports_ == 4) {
        set(0, 2, cross), set(0, 3, through), set(1, 2, through), set(1, 3, cross);
        set(2, 0, cross), set(2, 1, through), set(3, 0, through), set(3, 1, cross);
    } else {
        set(0, 1, cross), set(0, 2, through), set(1, 0, cross), set(2, 0, through);
    }
}

}  // namespace

std::optional<TResultFileList> TCCMTEngine::Execute(const TEngineItems& items)
{
    auto* device = items.empty() ? nullptr : static_cast<TCDeviceData*>(items[0]);
    if (device == nullptr || !device->TopView) return std::nullopt;
    const int code = device->TopView->ComponentCode;
    if (code < 1012001 || code > 1012999) return std::nullopt;
    return DirCouplerCalculation(items);
}

std::optional<TResultFileList> TCCMTEngine::DirCouplerCalculation(const TEngineItems& items)
{
    auto& device = *static_cast<TCDeviceData*>(items[0]);
    TCBaseSolverPar* solver = device.GetSolverPar(0);
    auto* wavelength = dynamic_cast<TCEngParameter*>(device.GetVar(0));
    if (solver == nullptr || wavelength == nullptr) return std::nullopt;
    // The frame is created outside the try block so that the handler can still report the failure
    // through it.
    TEngineRunFrame frame(*this, device);
    if (!frame.PrepareResults(solver->SParameterRun != 0)) return std::nullopt;
    try {
        return TCMTRun(*this, device, frame).Run(solver->Polarization);
    } catch (const std::exception& error) {
        return frame.Fail(std::string(kCmtErrorText) + error.what() + ")", false);
    }
}
