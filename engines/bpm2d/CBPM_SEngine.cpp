// TCBPM_SEngine: arrayed-waveguide gratings by 2D beam propagation through the
// two star couplers and analytic phases in the array (see CBPM_SEngine.h).

#include "engines/bpm2d/CBPM_SEngine.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "datamodel/CBaseSolverPar.h"
#include "datamodel/CDeviceData.h"
#include "datamodel/CEngParameter.h"
#include "datamodel/CPortData.h"
#include "datamodel/ResultHeaderFiller.h"
#include "engines/bpm2d/CBPM2DEngineBase.h"
#include "host/CEMUtil.h"
#include "host/CEngineInputCheck.h"
#include "host/CEngineRunFrame.h"
#include "kernels/vuzide/vuzide.h"
#include "kernels/zoriv/zoriv.h"
#include "platform/MessageBox.h"

namespace {

// Computes a grating as star, array, star, with TAWGRun holding the layout, grid and star tables
// for one Execute. A scan point reads the layout, builds the tables and then serves the files in
// turn. The S-parameter run marches the stars once at the centre wavelength and renews only the
// array phases over the sweep. The field run marches one launched mode to the array, applies the
// phases and lets the last star return its field. Both report kernel refusals through status_ and
// stop on the engine's Cancel.
TCEngine* MakeAWGEngine() { return new TCBPM_SEngine; }
const bool registered = TCEMUtil::RegisterEngineKind(ekBPM_S, &MakeAWGEngine);

using Complex = std::complex<double>;
using TComplexArray = std::vector<Complex>;

constexpr int kMaxCells = 20000;
constexpr int kMaxSteps = 50000;
// This and the field run's value differ in the last digit, so merging them would shift the results
// of one run slightly.
constexpr double kSweepTwoPi = 6.2831852;  // k0 of the S-parameter run
constexpr double kFieldTwoPi = 6.2831853;  // k0 of the field run
// Number of points in a sampled taper profile; the first sits at 0 and the last at the full taper
// length.
constexpr int kProfileSamples = 100;

constexpr const char* kZeroIndexText = "BPM_S index check: There's zero in the cladding or core index";
constexpr const char* kCoreNotAboveText = "BPM_S index check: The core index is less or equal to the cladding index";
constexpr const char* kUnstableText = "Numerical solver unstable: Please increase 'Scheme Factor'";

// Index of the fundamental mode of an array guide (a symmetric slab); 0 when cut off.
double GuideIndex(int id, double nf, double ns, double width, double lambda)
{
    // One mode is wanted, and two cells are enough for the solver's call since only the index is
    // used.
    const int wanted = 1, option = 0, points = 2;
    int found = 0, error = 0;
    double n[1] = {0.0}, work[8] = {};
    const double angle = 0.0, centre = 0.0, cells[2] = {1.0, 1.0}, tol1 = 1e-7, tol2 = 1e-8, tol3 = 1e-4;
    // The cladding index is passed twice, for both sides of the core, which makes the slab
    // symmetric.
    RAMODE1D3A(&angle, &id, &option, &points, &nf, &ns, &ns, &width, &lambda, &wanted, &found, n, work, work + 4, cells,
               &centre, &tol1, &tol2, &tol3, &error);
    // A solver error counts as no mode as well, so callers test neither flag.
    return found >= 1 && error == 0 ? n[0] : 0.0;
}

// Gives the kernels the interleaved real and imaginary parts, a view the standard guarantees for
// complex arrays. It is valid until the vector is resized.
double* Doubles(TComplexArray& values) { return reinterpret_cast<double*>(values.data()); }

// Returns null when the variable is not an engine parameter.
TCEngParameter* Parameter(TCDeviceData& device, int i) { return dynamic_cast<TCEngParameter*>(device.GetVar(i)); }

// For other codes the S-parameter run skips the stars and writes zero matrices.
bool AwgCode(std::int32_t code) { return code == 1028001 || code == 1028002; }

// The kernels' status messages: the S-parameter run's texts and the field run's.
const char* StatusText(int status, bool field)
{
    // Callers take a non-null text as a refusal. Other codes, including 0 and the field run's own
    // -1, give null and show no kernel message.
    switch (status) {
    case 1: return field ? "BPM_S data check:Id should be 2 or 4" : "BPM data check:Id should be 2 or 4";
    case 2:
        return field ? "BPM_S data check:index should satisfy nf>ns>=nc"
                     : "BPM data check:index should satisfy nf>ns>=nc";
    case 3: return field ? "BPM_S data check: fundamental mode cutoff" : "BPM data check: fundamental mode cutoff";
    default: return nullptr;
    }
}

// One star's port table: its first side's entries, then its second side's.
struct TStarTable {
    // Na and Nb count entries, not modes; a port with three modes is one entry but three rows of
    // the star matrix.
    int Na = 0, Nb = 0;
    std::vector<int> Modes;
    std::vector<double> Widths, SecondWidths, Radii, Theta, Positions, FaceOffsets, TaperOffsets;
    double LtA = 0, LtB = 0;    // taper lengths of the two sides
    int FnA = 0, FnB = 0;       // taper codes
    double ParA = 0, ParB = 0;  // taper parameters
    // Borrowed from the run's profile arrays, so a table must not outlive the run that filled it.
    const double* ProfileA = nullptr;
    const double* ProfileB = nullptr;

    // Resets the taper data and profile pointers too, so BuildStars has to set them after the
    // entries.
    void Clear() { *this = TStarTable{}; }
    // An entry of arc position s on the circle of radius r, taper Lt on its side.
    void Add(int modes, double width, double second, double radius, double arc, double taper)
    {
        // Arc 50 on radius 1000 with taper 100 gives theta 0.05, position tan(0.05) * 1100 =
        // 55.05, face offset 49.98 and taper offset 54.98. A radius of 0 gives angle 0.
        const double theta = radius != 0 ? arc / radius : 0.0;
        Modes.push_back(modes);
        Widths.push_back(width);
        SecondWidths.push_back(second);
        Radii.push_back(radius);
        Theta.push_back(theta);
        Positions.push_back(std::tan(theta) * (radius + 0.0 + taper));
        FaceOffsets.push_back(std::sin(theta) * radius);
        TaperOffsets.push_back(std::sin(theta) * (radius + taper));
    }
    int Entries() const { return static_cast<int>(Modes.size()); }
    // Array guides are entered with one mode each, so the total is the port modes plus P.
    int TotalModes() const
    {
        int m = 0;
        for (int v : Modes) m += v;
        return m;
    }
};

}  // namespace

// Everything one call of Execute works on, from the device check to the end.
class TAWGRun {
public:
    using TFile = TPolarisationFile;

    // Keeps references to its arguments, which must outlive the run.
    TAWGRun(TCEngine& engine, TCDeviceData& device, const TC2DBPMSolverPar& settings, const TEngineRunFrame& frame);
    void ScanPoint(int i, std::vector<TFile>& files, TResultFileList& list);

private:
    // The second argument is the position at which a function variable is evaluated; plain
    // variables are read with 0.
    double Var(const std::string& name, double x = 0.0) const
    {
        return static_cast<double>(view_.GetVarValue(name, x));
    }
    // Truncates towards zero, so 2.9 reads as 2.
    int IntVar(const std::string& name) const { return static_cast<int>(std::trunc(Var(name))); }

    void ReadLayout();
    void BuildStars();
    void SParameterRun(TFile& file, int i);
    void FieldRun(TFile& file, TResultFileList& list);
    bool IndicesGuide(double ns, double nf) const;
    // Unlike a bare message, this also sets Cancel and so ends the whole run.
    void Fail(const std::string& text);

    // The kernels' shared arguments 1 - 27 for one star.
    template <class Kernel, class... Rest>
    void CallStar(Kernel kernel, const TStarTable& star, int id, double lambda, const std::vector<double>& dz,
                  Rest... rest)
    {
        // The kernels take addresses, so these locals and the by-value id and lambda stay in scope
        // until the call returns. The argument order is the kernels' own; two swapped pointers of
        // the same type would still compile.
        const double zero = 0.0;
        const int cells = TransverseCells(), steps = PropagationSteps();
        kernel(&settings_.Alpha, &settings_.PadeOrder, &settings_.PML, &nf_, &ns_, &id, &lambda, &window_, &cells,
               &steps, dy_.data(), dz.data(), &W_, &Lf_, &zero, &zero, &star.LtA, &star.LtB, &star.Na, &star.Nb,
               star.Modes.data(), star.Widths.data(), star.SecondWidths.data(), star.Positions.data(),
               star.FaceOffsets.data(), star.TaperOffsets.data(), star.Radii.data(), rest...);
    }
    // Returns one entry more than there are steps, the last being zero: length 1000 in 4 steps
    // gives 250 four times, then 0. A count of 0 skips the division.
    std::vector<double> Steps(double length, int count) const
    {
        std::vector<double> steps(static_cast<std::size_t>(count) + 1, 0.0);
        for (int s = 0; s < count; ++s) steps[s] = length / count;
        return steps;
    }
    // The grid of the star runs: the settings' YMesh cells across and ZMesh
    // steps along, limited to kMaxCells and kMaxSteps.
    int TransverseCells() const { return std::min<int>(settings_.YMesh, kMaxCells); }
    int PropagationSteps() const { return std::min<int>(settings_.ZMesh, kMaxSteps); }
    // The cell widths of the window; limited: YMesh or ZMesh was over its limit.
    void LimitGrid(bool& limited);

    // Phase of one pass through array guide g (1 .. P).
    Complex ArrayPhase(double k0, double neff, int guide) const
    {
        // Guide g is g * dL longer than the common length, which is left out. With neff = 1.45, dL
        // = 31 and lambda = 1.55 a guide step adds 1.45 * 31 / 1.55 = 29 full turns, so the guides
        // leave in phase.
        return std::exp(Complex(0.0, -k0 * neff * dL_ * guide));
    }
    // Removes the phase of the guide a star's march ran beyond its array circle
    // (the guide at angle theta from the circle of radius r + Lt to the end plane).
    static Complex SlantPhase(double k0, double neff, double length, double theta)
    {
        // The sign is opposite to ArrayPhase because it takes length away. For length 1000 and
        // theta = 0.1 the excess is 1000 * (1 / cos(0.1) - 1) = 5.02; at theta 0 the factor is 1.
        return std::exp(Complex(0.0, k0 * neff * length * (1.0 / std::cos(theta) - 1.0)));
    }
    // Rm_ scales the amplitude and Pm_ is in degrees, so 180 turns the sign of the reflected
    // light.
    Complex Mirror() const { return Rm_ * std::exp(Complex(0.0, 3.1415926 * Pm_ / 180.0)); }

    TCEngine& engine_;
    TCDeviceData& device_;
    TCTopViewData& view_;
    const TC2DBPMSolverPar& settings_;
    const TEngineRunFrame& frame_;

    // Run constants.
    int N_ = 0, M_ = 0, P_ = 0;
    std::int32_t code_ = 0;
    // Variable 0 of the device; it is moved to the centre wavelength only in a structure scan.
    TCEngParameter* wavelength_ = nullptr;
    // The S-parameter sweep. Its wavelength variable is set to each point only
    // in a structure scan; otherwise the guides' indices are read at the
    // wavelength the device has.
    TWavelengthSweep sweep_;
    double from_ = 0, to_ = 0;
    int points_ = 1;

    // Scan-point values.
    double W_ = 0, Lf_ = 0, dL_ = 0, Rm_ = 1.0, Pm_ = 0.0;
    // awgPol_ 0 keeps the polarisation through the array and 1 converts it; the S-parameter run
    // computes nothing for other values.
    int starSymmetry_ = 0, awgPol_ = 0;
    // The four taper slots are, in order, star 1 port side, star 1 array side, star 2 array side
    // and star 2 port side. The three arrays below use the same order.
    double Lt_[4] = {0, 0, 0, 0};
    // Code 5 reads the parameter in a_, and code 6 samples a profile.
    int Fn_[4] = {0, 0, 0, 0};
    double a_[4] = {0, 0, 0, 0};
    std::vector<double> profiles_[4];
    std::vector<double> portW_, portWi_, portSx_;
    std::vector<int> portModes_;
    // Per array guide: arc position, width, second width at star 1 and second width at star 2,
    // indexed from 0 for guide 1.
    std::vector<double> dd_, WW_, WWi_, RWWi_;
    double ns_ = 0, nf_ = 0;
    TStarTable star1_, star2_;
    // nm1_ and nm2_ are the orders of the star matrices: port modes plus array guides.
    int inModes_ = 0, outModes_ = 0, nm1_ = 0, nm2_ = 0;
    bool reflective_ = false;
    double window_ = 0;
    std::vector<double> dy_;
    // Last kernel status; -1 is set here, not by a kernel, when the field array does not fit in
    // memory.
    int status_ = 0;
};

void TAWGRun::Fail(const std::string& text)
{
    plat::ShowMessage(text);
    engine_.Cancel = true;
}

TAWGRun::TAWGRun(TCEngine& engine, TCDeviceData& device, const TC2DBPMSolverPar& settings, const TEngineRunFrame& frame)
    : engine_(engine), device_(device), view_(*device.TopView), settings_(settings), frame_(frame)
{
    wavelength_ = Parameter(device_, 0);
    sweep_ = frame_.Wavelengths(TSweepRule::FractionOfSpan);
    if (device_.ScanFlag == 0) sweep_.Variable = nullptr;
    from_ = sweep_.From;
    to_ = sweep_.To;
    points_ = sweep_.Points;
    N_ = std::max(0, view_.InputPortCount);
    M_ = std::max(0, view_.OutputPortCount);
    // The guide count is read once for the run, not again at each scan point.
    P_ = std::max(0, IntVar("ArrayP"));
    code_ = view_.ComponentCode;
    // Gives the profile pointers a full array to point at even when no side samples a profile.
    for (std::vector<double>& profile : profiles_) profile.assign(kProfileSamples, 1e-20);
}

void TAWGRun::ReadLayout()
{
    // Read again at each scan point because BuildStars overwrites M_ with N_ in a reflective
    // device; without this the next point would not be seen as reflective.
    M_ = std::max(0, view_.OutputPortCount);
    W_ = Var("W");
    Lf_ = Var("Lf");
    dL_ = Var("dL");
    starSymmetry_ = IntVar("AWGStarSymm");
    awgPol_ = IntVar("AWGPol");
    // A device without output ports is folded at a mirror in the array. Otherwise the mirror
    // values stay neutral at 1 and 0 degrees.
    reflective_ = M_ == 0;
    Rm_ = reflective_ ? Var("Rm") : 1.0;
    Pm_ = reflective_ ? Var("Pm") : 0.0;
    const bool tapered = code_ == 1028002;
    for (int g = 0; g < 4; ++g) {
        const std::string n = std::to_string(g + 1);
        // Only code 1028002 has tapers; with length 0 the other code's marches cover just the
        // slab.
        Lt_[g] = tapered ? Var("Lt" + n) : 0.0;
        Fn_[g] = IntVar("Fn" + n);
        a_[g] = Fn_[g] == 5 ? Var("a" + n) : 0.0;
        // Samples are Lt / 99 apart, so a taper of length 99 is read at 0, 1, 2 up to 99.
        if (Fn_[g] == 6)
            for (int i = 0; i < kProfileSamples; ++i)
                profiles_[g][i] = Var("Taper1F", i * Lt_[g] / (kProfileSamples - 1));
    }
    const int ports = N_ + M_;
    // Resized and reset before reading, so nothing remains from the previous scan point.
    portW_.assign(ports, 1e-20);
    portWi_.assign(ports, 1e-20);
    portSx_.assign(ports, 1e-20);
    portModes_.assign(ports, 0);
    for (int k = 0; k < ports; ++k) {
        const std::string n = std::to_string(k + 1);
        portW_[k] = Var("W" + n);
        portWi_[k] = Var("Wi" + n);
        portSx_[k] = Var("Sx" + n);
        const TCPortData* port = device_.GetPort(k);
        // Stops the run by exception, which Execute turns into a failed result; a port list with
        // holes would shift the mode numbers.
        if (port == nullptr) throw std::runtime_error("the device has no port " + n);
        portModes_[k] = std::max(0, port->ModeCount);
    }
    dd_.assign(P_, 1e-20);
    WW_.assign(P_, 1e-20);
    WWi_.assign(P_, 1e-20);
    RWWi_.assign(P_, 1e-20);
    // Variable names count guides from 1, the vectors from 0: dd_[0] holds "dd1".
    for (int j = 0; j < P_; ++j) {
        const std::string n = std::to_string(j + 1);
        dd_[j] = Var("dd" + n);
        WW_[j] = Var("WW" + n);
        WWi_[j] = Var("WWi" + n);
        RWWi_[j] = Var("RWWi" + n);
    }
}

// Turns the scan point's values into the two star tables, the mode counts and the window width. It
// needs ReadLayout first, and LimitGrid needs its window.
void TAWGRun::BuildStars()
{
    inModes_ = 0;
    outModes_ = 0;
    for (int k = 0; k < N_; ++k) inModes_ += portModes_[k];
    for (int k = N_; k < N_ + M_; ++k) outModes_ += portModes_[k];
    // A port whose second width is not given keeps its width to the slab.
    const auto second = [](double w, double wi) { return wi > 0 ? wi : w; };

    star1_.Clear();
    star1_.Na = N_;
    star1_.Nb = P_;
    star1_.LtA = Lt_[0];
    star1_.LtB = Lt_[1];
    // Ports sit on radius Lf / 2 and array guides on Lf, so with Lf = 1000 an arc of 10 is an
    // angle of 0.02 for a port but 0.01 for a guide.
    for (int e = 0; e < N_; ++e)
        star1_.Add(portModes_[e], portW_[e], second(portW_[e], portWi_[e]), Lf_ / 2, portSx_[e], Lt_[0]);
    for (int e = N_; e < N_ + P_; ++e) {
        // Star 1 lists the guides backwards. With N = 2 and P = 3, entries 2, 3, 4 hold guides 3,
        // 2, 1; the phase loops below depend on this order.
        const int j = P_ + N_ - e - 1;  // guide P + N - e, 0-based
        star1_.Add(1, WW_[j], second(WW_[j], WWi_[j]), Lf_, dd_[j], Lt_[1]);
    }
    star2_.Clear();
    star2_.Na = P_;
    star2_.LtA = Lt_[2];
    star2_.LtB = Lt_[3];
    // Star 2 puts the array first and lists its guides forwards, so entry j is guide j + 1.
    for (int j = 0; j < P_; ++j) star2_.Add(1, WW_[j], second(WW_[j], RWWi_[j]), Lf_, dd_[j], Lt_[2]);
    if (!reflective_)
        for (int e = N_; e < N_ + M_; ++e)
            star2_.Add(portModes_[e], portW_[e], second(portW_[e], portWi_[e]), Lf_ / 2, portSx_[e], Lt_[3]);
    // With a mirror the second star has an array side only.
    star2_.Nb = reflective_ ? 0 : M_;
    const int fn[4] = {Fn_[0], Fn_[1], Fn_[2], Fn_[3]};
    star1_.FnA = fn[0];
    star1_.FnB = fn[1];
    star2_.FnA = fn[2];
    star2_.FnB = fn[3];
    star1_.ParA = a_[0];
    star1_.ParB = a_[1];
    star2_.ParA = a_[2];
    star2_.ParB = a_[3];
    star1_.ProfileA = profiles_[0].data();
    star1_.ProfileB = profiles_[1].data();
    star2_.ProfileA = profiles_[2].data();
    star2_.ProfileB = profiles_[3].data();
    // Counted once the entries are complete: nm1_ is inModes_ + P_, nm2_ is P_ + outModes_.
    nm1_ = star1_.TotalModes();
    nm2_ = star2_.TotalModes();
    // Comes after the tables are built, since they need the true M_ of 0. From here on nm2_ has
    // room for the array plus the returning input modes.
    if (reflective_) {
        // The mirror takes the place of the second star and returns to the inputs.
        M_ = N_;
        outModes_ = inModes_;
        nm2_ = nm1_;
    }

    // The window holds the slab and the four outermost entries with two widths to spare.
    window_ = W_;
    const auto widen = [this](const TStarTable& star, int e) {
        // An empty table gives index -1 for its last entry, which is ignored here.
        if (e < 0 || e >= star.Entries()) return;
        // With W = 100, an entry at 60 of width 5 reaches 70, so the window grows to 140 and the
        // final factor makes it 168.
        const double reach = std::abs(star.Positions[e]) + 2 * star.Widths[e];
        if (window_ / 2 < reach) window_ = 2 * reach;
    };
    widen(star1_, 0);
    widen(star1_, N_ + P_ - 1);
    widen(star2_, 0);
    widen(star2_, star2_.Entries() - 1);
    // Applied after the widening; applied earlier, the margin would be lost to an entry that
    // reaches further.
    window_ *= 1.2;
}

void TAWGRun::LimitGrid(bool& limited)
{
    limited = settings_.YMesh > kMaxCells || settings_.ZMesh > kMaxSteps;
    const int cells = TransverseCells();
    // Uniform cells with a trailing zero entry, like the propagation steps. The window must
    // already be set by BuildStars.
    dy_.assign(static_cast<std::size_t>(std::max(cells, 0)) + 1, 0.0);
    for (int k = 0; k < cells; ++k) dy_[k] = window_ / cells;
}

// Shows a message and returns false but leaves Cancel alone, so the caller decides how much to
// skip.
bool TAWGRun::IndicesGuide(double ns, double nf) const
{
    const std::string values = " (device " + device_.Name + ": core " + TCEngineInputCheck::Number(nf) + ", cladding " +
                               TCEngineInputCheck::Number(ns) + ")";
    // Tested first so that a missing index gets its own message rather than the comparison's.
    if (ns == 0 || nf == 0) {
        plat::ShowMessage(kZeroIndexText + values);
        return false;
    }
    if (nf <= ns) {
        plat::ShowMessage(kCoreNotAboveText + values);
        return false;
    }
    return true;
}

// Rebuilds what depends on the scan value, then serves the files in order. The order of steps
// matters: layout, wavelength, indices, tables, runs.
void TAWGRun::ScanPoint(int i, std::vector<TFile>& files, TResultFileList& list)
{
    ReadLayout();
    const double centre = (from_ + to_) / 2;
    if (device_.ScanFlag != 0) wavelength_->Current = centre;
    // The wavelength may just have moved, so cached indices have to be given up before the two
    // reads below.
    view_.IndexCacheStale = 1;
    ns_ = view_.GetSubRefrectiveIndex();
    nf_ = view_.GetWGRefrectiveIndex();
    BuildStars();
    // Clears a refusal left by the previous scan point.
    status_ = 0;
    bool skipRest = false;
    for (TFile& file : files) {
        if (skipRest) continue;
        if (settings_.SParameterRun != 0) {
            SParameterRun(file, i);
        } else {
            FieldRun(file, list);
            // A refused field array skips the scan point's other polarisations.
            skipRest = status_ == -1;
        }
    }
}

// Writes one matrix line per wavelength for one polarisation. Star matrices are kept with the
// phase of the slanted overrun removed, and the sweep multiplies the array phases onto copies.
void TAWGRun::SParameterRun(TFile& file, int i)
{
    const int scanPoints = frame_.ScanPoints();
    const std::string pol = file.Y ? "Y" : "X";
    engine_.SendTaskCaption(scanPoints == 1 ? "2D " + pol + " Pol. S Parameter (Simulation)"
                                            : "2D " + pol + " Pol. S Parameter (Scan" + std::to_string(i + 1) + ")");
    const int D = inModes_ + outModes_;
    // With a mirror D is twice the input modes, but only the input-to-input block is written.
    const int rowOrder = reflective_ ? inModes_ : D;
    // A1 and B2 take the raw star matrices, A1b and B2b the corrected ones. The index arrays hold
    // at least one element so that the kernels get a valid address.
    TComplexArray S(static_cast<std::size_t>(D) * D), A1(static_cast<std::size_t>(nm1_) * nm1_), A1b(A1.size()),
        B2(static_cast<std::size_t>(nm2_) * nm2_), B2b(B2.size()), ne1(std::max(nm1_, 1)), ne2(std::max(nm2_, 1));
    int id = file.Y ? 4 : 2;
    // Set before the indices are read, since they can depend on the polarisation.
    view_.Polarization = file.Y ? 1 : 0;
    view_.IndexCacheStale = 1;
    bool limited = false;
    LimitGrid(limited);

    // The stars, once, at the centre of the wavelength range.
    const double lambdaC = (from_ + to_) / 2;
    // Captured by reference in the star pass, so that pass has to finish before the sweep
    // overwrites k0.
    double k0 = kSweepTwoPi / lambdaC;
    if (device_.ScanFlag != 0) wavelength_->Current = lambdaC;
    ns_ = view_.GetSubRefrectiveIndex();
    nf_ = view_.GetWGRefrectiveIndex();
    const bool known = AwgCode(code_) && (awgPol_ == 0 || awgPol_ == 1);
    const auto unstable = [](const TComplexArray& m, double limit) {
        // Written as a negated comparison so that a NaN element counts as unstable too.
        return std::any_of(m.begin(), m.end(), [limit](const Complex& v) { return !(std::abs(v) <= limit); });
    };
    // Leaves early on bad indices, cancel, refusal or instability. The corrected matrices are
    // still zero if their star was not accepted.
    const auto starPass = [&]() {
        if (!IndicesGuide(ns_, nf_) || engine_.Cancel || !known) return;
        engine_.SendProgress(10);
        engine_.SendItemProgress(1);
        // The march covers the slab and both tapers; the slant correction below uses the slab and
        // the array-side taper only.
        const std::vector<double> dz1 = Steps(Lf_ + Lt_[0] + Lt_[1], PropagationSteps());
        if (engine_.Cancel) return;
        CallStar(BPM_STAR4, star1_, id, lambdaC, dz1, &nm1_, Doubles(ne1), Doubles(A1), &status_, &star1_.FnA,
                 &star1_.FnB, &star1_.ParA, &star1_.ParB, star1_.ProfileA, star1_.ProfileB, &starSymmetry_);
        if (engine_.Cancel || StatusText(status_, false) != nullptr) return;
        if (unstable(A1, 1.0)) {
            plat::ShowMessage(kUnstableText);
            return;
        }
        // Star 1's array elements, slant-corrected.
        A1b = A1;
        for (int r = 0; r < inModes_; ++r)
            for (int q = 0; q < P_; ++q) {
                // The matrix counts modes but Theta counts entries. With 2 input ports carrying 3
                // modes, guide q = 0 is matrix index 3 but table entry 2.
                const int k = inModes_ + q;
                const Complex phi = SlantPhase(k0, ne1[k].real(), Lf_ + Lt_[1], star1_.Theta[N_ + q]);
                // Element and transposed element get the same factor, because the overrun is the
                // same in both directions.
                A1b[static_cast<std::size_t>(r) * nm1_ + k] = A1[static_cast<std::size_t>(r) * nm1_ + k] * phi;
                A1b[static_cast<std::size_t>(k) * nm1_ + r] = A1[static_cast<std::size_t>(k) * nm1_ + r] * phi;
            }
        engine_.SendProgress(50);
        engine_.SendItemProgress(50);
        if (reflective_) return;  // the mirror is built per wavelength
        // A converting array hands the light to star 2 in the other polarisation.
        const int id2 = awgPol_ == 1 ? (id == 2 ? 4 : 2) : id;
        const std::vector<double> dz2 = Steps(Lf_ + Lt_[2] + Lt_[3], PropagationSteps());
        if (engine_.Cancel) return;
        CallStar(BPM_STAR4A, star2_, id2, lambdaC, dz2, &nm2_, Doubles(ne2), Doubles(B2), &status_, &star2_.FnA,
                 &star2_.FnB, &star2_.ParA, &star2_.ParB, star2_.ProfileA, star2_.ProfileB, &starSymmetry_);
        if (engine_.Cancel || StatusText(status_, false) != nullptr) return;
        if (unstable(B2, 1.0)) {
            plat::ShowMessage(kUnstableText);
            return;
        }
        B2b = B2;
        // In star 2 the array modes come first, so the port modes start at P_ and j indexes both
        // matrix and angles.
        for (int r = P_; r < nm2_; ++r)
            for (int j = 0; j < P_; ++j) {
                const Complex phi = SlantPhase(k0, ne2[j].real(), Lf_ + Lt_[2], star2_.Theta[j]);
                B2b[static_cast<std::size_t>(r) * nm2_ + j] = B2[static_cast<std::size_t>(r) * nm2_ + j] * phi;
                B2b[static_cast<std::size_t>(j) * nm2_ + r] = B2[static_cast<std::size_t>(j) * nm2_ + r] * phi;
            }
        engine_.SendProgress(100);
        engine_.SendItemProgress(95);
    };
    starPass();
    // The star pass returns silently on a refusal, so its text is shown here once.
    if (!engine_.Cancel && StatusText(status_, false) != nullptr) plat::ShowMessage(StatusText(status_, false));

    // The wavelength sweep: the array phases at every wavelength.
    frame_.ForEachWavelength(sweep_, [&](int index, double lambda) {
        const int w = index + 1;
        k0 = kSweepTwoPi / lambda;
        view_.IndexCacheStale = 1;
        const double ns = view_.GetSubRefrectiveIndex();
        const double nf = device_.GetPortRefIndex(0);
        if (!IndicesGuide(ns, nf)) return false;
        // Cleared per wavelength so that a line never carries over values from the one before.
        std::fill(S.begin(), S.end(), Complex());
        if (known) {
            // The guides' index at this wavelength (a converting array: the mean of
            // both polarisations'), so that the array's dispersion enters the phases.
            const double core = view_.GetWGRefrectiveIndex();
            const int other = id == 2 ? 4 : 2;
            // Star-1 array mode inModes + q is guide P - q.
            for (int q = 0; q < P_; ++q) {
                const int k = inModes_ + q;
                // With P = 3, q = 0, 1, 2 are guides 3, 2, 1, undoing the reversed order of star
                // 1's table.
                const int guide = P_ - q;
                double neff = GuideIndex(id, core, ns, WW_[guide - 1], lambda);
                if (awgPol_ == 1) neff = 0.5 * (neff + GuideIndex(other, core, ns, WW_[guide - 1], lambda));
                const Complex psi = ArrayPhase(k0, neff, guide);
                for (int r = 0; r < inModes_; ++r) {
                    // Built from the corrected copy, not in place; otherwise the phases would pile
                    // up from one wavelength to the next.
                    A1[static_cast<std::size_t>(r) * nm1_ + k] = A1b[static_cast<std::size_t>(r) * nm1_ + k] * psi;
                    A1[static_cast<std::size_t>(k) * nm1_ + r] = A1b[static_cast<std::size_t>(k) * nm1_ + r] * psi;
                }
            }
            if (reflective_) {
                // The mirror returns the light through the same guide: second-star
                // array entry j is guide j + 1, the first star's entry inModes + P - 1 - j;
                // the way back takes the array phase once more.
                std::fill(B2b.begin(), B2b.end(), Complex());
                const Complex mirror = Mirror();
                for (int j = 0; j < P_; ++j)
                    for (int r = P_; r < nm2_; ++r) {
                        // A1 already holds one array pass, and the product below uses A1 again,
                        // which gives the two passes. With P = 3, j = 0 picks q = 2, which is
                        // guide 1.
                        const Complex v = A1[static_cast<std::size_t>(r - P_) * nm1_ + inModes_ + P_ - 1 - j] * mirror;
                        B2b[static_cast<std::size_t>(j) * nm2_ + r] = v;
                        B2b[static_cast<std::size_t>(r) * nm2_ + j] = v;
                    }
            }
            // Joins the two stars over the P_ array guides: input modes by guides times guides by
            // output modes.
            MATRIX_MATRIX_WR(&inModes_, &P_, &outModes_, Doubles(A1), Doubles(B2b), Doubles(S));
        }
        if (engine_.Cancel) return false;
        if (reflective_) {
            TComplexArray R(static_cast<std::size_t>(inModes_) * inModes_);
            for (int r = 0; r < inModes_; ++r)
                for (int c = 0; c < inModes_; ++c)
                    R[static_cast<std::size_t>(r) * inModes_ + c] = S[static_cast<std::size_t>(r) * D + inModes_ + c];
            TCEngine::WriteComplexMatrixLine(file.File, R.data(), lambda, rowOrder, rowOrder);
        } else {
            TCEngine::WriteComplexMatrixLine(file.File, S.data(), lambda, rowOrder, rowOrder);
        }
        // Point 5 of 20 reports 25 percent.
        engine_.SendItemProgress(100 * w / points_);
        return true;
    });
    nf_ = view_.GetWGRefrectiveIndex();
    engine_.SendProgress(100);
    engine_.SendItemProgress(100);
}

// Writes one complete field block for one polarisation, even when the computation is refused, so
// that its header matches the data.
void TAWGRun::FieldRun(TFile& file, TResultFileList& list)
{
    const int q = settings_.InputPort;
    const int m = settings_.Mode;
    int xs = std::max(1, settings_.OutputStepTransverse);
    int zs = std::max(1, settings_.OutputStepPropagation);
    // One-based number of the launched mode counted over the ports before it. With modes 2, 1, 3
    // per port, port 2 and mode 0 give 1 + 2 + 1 = 4.
    int launch = m + 1;
    for (int k = 0; k < q && k < static_cast<int>(portModes_.size()); ++k) launch += portModes_[k];
    const double lambda = static_cast<double>(wavelength_->Current);
    const double k0 = kFieldTwoPi / lambda;
    bool limited = false;
    LimitGrid(limited);
    if (limited) {
        // A grid at its limit is thinned for output: 20000 / 100 = 200 columns and 50000 / 200 =
        // 250 rows.
        if (TransverseCells() == kMaxCells) xs = 100;
        if (PropagationSteps() == kMaxSteps) zs = 200;
    }
    status_ = 0;
    // Whole-number division drops an incomplete last sample: 1000 cells at stride 3 give 333
    // columns.
    const int nx = TransverseCells() / xs;
    const int nz = PropagationSteps() / zs;
    const int id = file.Y ? 4 : 2;
    view_.Polarization = file.Y ? 1 : 0;
    view_.IndexCacheStale = 1;
    // Listed before the computation, so the block's file is in the list whatever happens below.
    list.push_back(file.Path);
    // Nz rows of Nx moduli: the header takes the row length first.
    const TSResultHeaderData header = ResultHeaderOfDevice(device_);
    TCEngine::Write2DFieldHeader(file.File, &header, nx, nz);
    engine_.SendTaskCaption(file.Y ? "2D Y Pol. Field: Hx" : "2D X Pol. Field: Ex");
    ns_ = view_.GetSubRefrectiveIndex();
    nf_ = device_.GetPortRefIndex(0);

    // The field array is refused before it is made when the machine cannot hold it.
    const std::size_t bytes = TCBPM_SEngine::FieldBytes(TransverseCells(), PropagationSteps());
    if (double(bytes) > TCEngineInputCheck::AvailableMemoryBytes()) {
        plat::ShowMessage("VYRAlloc failed: Can't alloc " + std::to_string(bytes / 1024) + "KB, " +
                          "more than the available memory");
        // Makes E empty, skips the computation and tells ScanPoint to leave out the remaining
        // files.
        status_ = -1;
    }
    TComplexArray E(status_ == -1 ? 0 : bytes / sizeof(Complex));

    // Which star the block shows: the far star of the launch.
    const bool inputSide = launch <= inModes_;
    // With a mirror the output modes are only a copy of the input modes, so launches beyond the
    // inputs are not accepted.
    const bool launchKnown = launch >= 1 && launch <= (reflective_ ? inModes_ : inModes_ + outModes_);
    const bool firstStarShown = !inputSide || reflective_;
    // Length of the star that is shown, used for the propagation axis of the block.
    const double shownLength = firstStarShown ? Lf_ + Lt_[0] + Lt_[1] : Lf_ + Lt_[2] + Lt_[3];
    const std::vector<double> dz1 = Steps(Lf_ + Lt_[0] + Lt_[1], PropagationSteps());
    const std::vector<double> dz2 = Steps(Lf_ + Lt_[2] + Lt_[3], PropagationSteps());

    bool computed = false;
    const auto compute = [&]() {
        if (!launchKnown) {
            plat::ShowMessage("BPM_S data check: the launch port or mode does not exist");
            return;
        }
        if (!IndicesGuide(ns_, nf_)) return;
        engine_.SendProgress(10);
        engine_.SendItemProgress(50);
        if (engine_.Cancel) return;
        TComplexArray a(std::max(P_, 1)), u1(std::max(nm1_, 1)), u2(std::max(nm2_, 1));
        TComplexArray g1(std::max(nm1_, 1)), g2(std::max(nm2_, 1));
        // Slab plus array-side taper, the stretch over which the slanted guides overrun the array
        // circle.
        const double len1 = Lf_ + Lt_[1], len2 = Lf_ + Lt_[2];
        if (inputSide) {
            engine_.SendProgress(20);
            // Marches the launched mode through star 1; the loop below reads an amplitude per
            // guide from a and the guide indices from g1.
            CallStar(BPM_STAR4B, star1_, id, lambda, dz1, &nm1_, &launch, Doubles(g1), Doubles(a), &status_,
                     &star1_.FnA, &star1_.FnB, &star1_.ParA, &star1_.ParB, star1_.ProfileA, star1_.ProfileB);
            if (engine_.Cancel || StatusText(status_, true) != nullptr) return;
            // Catches NaN as well; the limit leaves a tenth above unity for these amplitudes.
            if (std::any_of(a.begin(), a.end(), [](const Complex& v) { return !(std::abs(v) <= 1.1); })) {
                plat::ShowMessage(kUnstableText);
                return;
            }
            engine_.SendProgress(50);
            // Star-1 array entry N + j is guide P - j (second-star entry P - 1 - j).
            for (int j = 0; j < P_; ++j) {
                const int guide = P_ - j;
                const double n = g1[inModes_ + j].real();
                // Takes off star 1's overrun, then adds the guide's array phase.
                Complex v = a[j] * SlantPhase(k0, n, len1, star1_.Theta[N_ + j]) * ArrayPhase(k0, n, guide);
                if (reflective_) {
                    // Way back: mirror, the same array length again, and the overrun of the same
                    // star, at the same entry since the guide is the same.
                    v *= Mirror() * ArrayPhase(k0, n, guide) * SlantPhase(k0, n, len1, star1_.Theta[N_ + j]);
                    u1[inModes_ + j] = v;
                } else {
                    // Star 2 lists guides forwards, so guide g goes to entry g - 1, with the angle
                    // from its own table.
                    u2[guide - 1] = v * SlantPhase(k0, n, len2, star2_.Theta[guide - 1]);
                }
            }
            if (engine_.Cancel) return;
            if (reflective_) {
                // One-based number of star 1's first array mode.
                const int back = inModes_ + 1;
                CallStar(BPM_AWG4A_FIELD, star1_, id, lambda, dz1, Doubles(u1), &nm1_, &back, Doubles(E), &status_,
                         &star1_.FnA, &star1_.FnB, &star1_.ParA, &star1_.ParB, star1_.ProfileA, star1_.ProfileB);
            } else {
                CallStar(BPM_AWG4_FIELD, star2_, id, lambda, dz2, Doubles(u2), &nm2_, &launch, Doubles(E), &status_,
                         &star2_.FnA, &star2_.FnB, &star2_.ParA, &star2_.ParB, star2_.ProfileA, star2_.ProfileB);
            }
            engine_.SendProgress(90);
        } else {
            // Renumbers the launch for star 2, whose array modes come first. With 3 input modes
            // and P = 20, launch 5 becomes 5 - 3 + 20 = 22, the second output mode.
            const int launch2 = launch - inModes_ + P_;
            CallStar(BPM_STAR4C, star2_, id, lambda, dz2, &nm2_, &launch2, Doubles(g2), Doubles(a), &status_,
                     &star2_.FnA, &star2_.FnB, &star2_.ParA, &star2_.ParB, star2_.ProfileA, star2_.ProfileB);
            if (engine_.Cancel) return;
            if (std::any_of(a.begin(), a.end(), [](const Complex& v) { return !(std::abs(v) <= 1.1); })) {
                plat::ShowMessage(kUnstableText);
                return;
            }
            if (StatusText(status_, true) != nullptr) return;
            // Second-star array entry j is guide j + 1 (first-star entry N + P - 1 - j).
            for (int j = 0; j < P_; ++j) {
                const int guide = j + 1;
                const double n = g2[j].real();
                // Reverses the order on the way to star 1: j = 0, guide 1, goes to its last array
                // entry. The factors undo star 2's overrun, add the array and undo star 1's
                // overrun.
                u1[inModes_ + P_ - 1 - j] = a[j] * SlantPhase(k0, n, len2, star2_.Theta[j]) * ArrayPhase(k0, n, guide) *
                                            SlantPhase(k0, n, len1, star1_.Theta[N_ + P_ - 1 - j]);
            }
            if (engine_.Cancel) return;
            CallStar(BPM_AWG4A_FIELD, star1_, id, lambda, dz1, Doubles(u1), &nm1_, &launch, Doubles(E), &status_,
                     &star1_.FnA, &star1_.FnB, &star1_.ParA, &star1_.ParB, star1_.ProfileA, star1_.ProfileB);
        }
        computed = !engine_.Cancel && StatusText(status_, true) == nullptr;
    };
    if (!E.empty()) compute();
    if (StatusText(status_, true) != nullptr && !engine_.Cancel) {
        // A kernel refused the data: the run ends.
        Fail(StatusText(status_, true));
    }
    (void)computed;

    // The block: propagation axis, transverse axis, then Nz rows of Nx moduli
    // (zeros where nothing was computed), so that the count line always holds.
    std::vector<double> values(static_cast<std::size_t>(std::max(nz, nx)));
    // Coordinates are the middles of the output rows: 4 rows over 1000 give 125, 375, 625 and 875.
    for (int n = 0; n < nz; ++n) values[n] = (n + 0.5) * shownLength / nz;
    TCEngine::WriteValueLines(file.File, values.data(), nz);
    for (int k = 0; k < nx; ++k) values[k] = (k + 0.5) * window_ / nx;
    TCEngine::WriteValueLines(file.File, values.data(), nx);
    for (int r = 0; r < nz; ++r) {
        // E holds one row of cells per propagation step. With zs = 10, xs = 5 and 1000 cells,
        // output row 3 and column 2 read element 30000 + 10.
        const std::size_t row = static_cast<std::size_t>(r) * zs * TransverseCells();
        // The rounded-down counts keep the strided index inside E; an empty E is written as zeros.
        for (int c = 0; c < nx; ++c) values[c] = E.empty() ? 0.0 : std::abs(E[row + static_cast<std::size_t>(c) * xs]);
        TCEngine::WriteValueLines(file.File, values.data(), nx);
    }
    engine_.SendProgress(100);
    engine_.SendItemProgress(50);
}

std::size_t TCBPM_SEngine::FieldBytes(int x, int y)
{
    // Widened before multiplying, because the byte count outgrows an int: 20000 by 50000 cells
    // need 16,000,000,032 bytes. Negative sizes count as 0, which leaves the two spare elements.
    return (static_cast<std::size_t>(std::max(x, 0)) * static_cast<std::size_t>(std::max(y, 0)) + 2) * sizeof(Complex);
}

std::optional<TResultFileList> TCBPM_SEngine::Execute(const TEngineItems& items)
{
    auto* device = items.empty() ? nullptr : static_cast<TCDeviceData*>(items.front());
    if (device == nullptr) return std::nullopt;
    TEngineRunFrame frame(*this, *device);
    TBPM2DRunStart start = StartBPM2DRun(*this, *device, frame, false);
    // Without settings the start has already decided the outcome, so its result is returned
    // unchanged.
    if (start.Settings == nullptr) return start.Result;
    try {
        // Lives for the whole scan, so the guide count and sweep limits are shared by its points;
        // layout values are read again in each.
        TAWGRun run(*this, *device, *start.Settings, frame);
        frame.ForEachScanPoint([&](int k) {
            run.ScanPoint(k, start.Files, frame.Listed());
            return true;
        });
    } catch (const std::exception& error) {
        return frame.Fail("There are some errors during 2D CBPM simulation. (" + std::string(error.what()) + ")",
                          false);
    }
    return frame.Finish();
}
