// The two star couplers of an arrayed-waveguide grating by 2D beam propagation:
// each star (free-propagation region with its port and array guides on the
// Rowland mount) is drawn slice by slice by the star index kernel of the focal-arc
// stars and marched with the wide-angle BPM step of ZORIV. Geometry, launch and
// projection: docs/kernels.md 7.9.
//
// The march is one-way: a star couples its first side to its second side and
// back; guides of one side do not couple to each other and nothing is reflected.
// The S-matrix is filled from the launches of the side with fewer modes and made
// symmetric, so it is reciprocal by construction.

#include "kernels/vuzide/vuzide.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "kernels/vuzide/VuzideSupport.h"
#include "kernels/zoriv/zoriv.h"
#include "platform/ThreadBudget.h"

namespace {

using vuzide::Complex;
using TLine = std::vector<Complex>;

constexpr double kDegreesPerRadian = 180.0 / 3.14159265358979323846;
constexpr double kTwoPi = 6.28318530717958647692;

double* Doubles(TLine& line) { return reinterpret_cast<double*>(line.data()); }
const double* Doubles(const TLine& line) { return reinterpret_cast<const double*>(line.data()); }

// The arguments 1 - 27 every star kernel shares, read once.
struct TStar {
    double Alpha = 0.5;
    int Pade = 0;
    int Pml = 0;
    double Nf = 0, Ns = 0;
    int Id = 0;
    double Lambda = 0;
    double Window = 0;
    int X = 0, Y = 0;
    const double* Dy = nullptr;
    const double* Dz = nullptr;
    double W = 0, Lf = 0, Fa = 0, Fb = 0, Lta = 0, Ltb = 0;
    int Na = 0, Nb = 0;
    const int* Modes = nullptr;
    const double* Widths = nullptr;
    const double* SecondWidths = nullptr;
    const double* Positions = nullptr;     // guide axis offset at the star's end plane
    const double* FaceOffsets = nullptr;   // sin(theta) r
    const double* TaperOffsets = nullptr;  // sin(theta) (r + Lt)
    const double* Radii = nullptr;
    vuzide::TTaperShape TaperA, TaperB;  // port-taper shapes of the two sides
    double FaceRadius[2] = {0, 0};       // the faces' arcs: the mean radius of each side's entries
    // As drawn: every guide passes through its point on its circle and points at
    // the pole of the opposite face, Lf away (axis offset at the end plane, and
    // the distance of that pole from the face for the star index kernel).
    std::vector<double> Offsets, Aim;

    int Entries() const { return Na + Nb; }
    bool FirstSide(int e) const { return e < Na; }
    double Length() const
    {
        double z = 0;
        for (int s = 0; s < Y; ++s) z += Dz[s];
        return z;
    }
    // Tilt (degrees, the mode kernel's sign) of entry e's guide as a march that
    // starts on `startSide` (true: the first side) sees it. The guide points at
    // the focal point r from its face: towards the axis when the march leaves
    // through it, away from the axis when the march arrives through it.
    double Run(int e) const { return FirstSide(e) ? Fa + Lta : Fb + Ltb; }
    double Tilt(int e, bool startFirst) const
    {
        const double distance = Aim[e] + Run(e);
        const double angle = distance > 0 ? std::atan(Offsets[e] / distance) * kDegreesPerRadian : 0.0;
        return FirstSide(e) == startFirst ? -angle : angle;
    }
    double Centre(int e) const { return 0.5 * Window + Offsets[e]; }
    // An entry of radius r sits at height sin(theta) r on the circle through its
    // face's pole (centre r into the slab), depth r (1 - cos(theta)) behind the
    // pole; its guide points at the opposite pole. Array guides (r = Lf) are
    // radial, as the caller's offsets tan(theta) (r + F + Lt) say; ports on the
    // Rowland circle (r = Lf / 2) point at the array's centre, not at their
    // circle's centre.
    void Aims()
    {
        Offsets.assign(Entries(), 0.0);
        Aim.assign(Entries(), Lf);
        for (int side = 0; side < 2; ++side) {
            double sum = 0;
            int n = 0;
            for (int e = side == 0 ? 0 : Na; e < (side == 0 ? Na : Entries()); ++e)
                if (Radii[e] > 0) {
                    sum += Radii[e];
                    ++n;
                }
            FaceRadius[side] = n > 0 ? sum / n : 0.0;
        }
        for (int e = 0; e < Entries(); ++e) {
            const double r = Radii[e];
            const double height = FaceOffsets != nullptr ? FaceOffsets[e] : 0.0;
            if (!(r > 0) || !(std::abs(height) < r) || !(Lf > 0)) {
                Offsets[e] = Positions[e];
                Aim[e] = r > 0 ? r : Lf;
                continue;
            }
            const double depth = r * (1.0 - std::sqrt(1.0 - (height / r) * (height / r)));
            const double slope = Lf - depth > 0 ? height / (Lf - depth) : 0.0;
            Offsets[e] = slope * (Lf + Run(e));
        }
    }
};

// The taper shape of a side: its code, parameter (code 5) and profile of 100
// widths (code 6).
vuzide::TTaperShape TaperShape(const int* code, const double* parameter, const double* profile)
{
    vuzide::TTaperShape shape;
    shape.Type = code != nullptr ? *code : 1;
    shape.Parameter = parameter != nullptr ? *parameter : 0.0;
    shape.Profile = profile;
    shape.Samples = profile != nullptr ? 100 : 0;
    return shape;
}

int FirstMode(const TStar& star, int e)
{
    int m = 0;
    for (int i = 0; i < e; ++i) m += std::max(0, star.Modes[i]);
    return m;
}

// Entry and local mode of a star mode number (from 0).
bool EntryOfMode(const TStar& star, int mode, int& entry, int& local)
{
    int first = 0;
    for (int e = 0; e < star.Entries(); ++e) {
        const int m = std::max(0, star.Modes[e]);
        if (mode >= first && mode < first + m) {
            entry = e;
            local = mode - first;
            return true;
        }
        first += m;
    }
    return false;
}

// Checks the shared arguments; the status of docs/kernels.md 7.2 (0: usable).
int Check(const TStar& star)
{
    const int status = vuzide::CheckCodeAndIndices(star.Id, star.Nf, star.Ns);
    if (status != vuzide::kOk) return status;
    if (!(star.Lambda > 0) || !(star.Window > 0) || star.X < 3 || star.Y < 1 || star.Na < 0 || star.Nb < 0 ||
        star.Dy == nullptr || star.Dz == nullptr || star.Modes == nullptr || star.Widths == nullptr ||
        star.Positions == nullptr || star.Radii == nullptr)
        return vuzide::kBadGeometry;
    for (int e = 0; e < star.Entries(); ++e)
        if (!(star.Widths[e] > 0) || !std::isfinite(star.Positions[e])) return vuzide::kBadGeometry;
    return vuzide::kOk;
}

// The guided modes of entry e as a march from `startFirst` sees them at its end
// plane: effective indices and the principal field (TE Ex, TM Hx) of each.
struct TEntryModes {
    int Status = vuzide::kOk;
    std::vector<double> Neff;
    TLine Field;  // point-major, stride Modes
    int Modes = 0;
};

TEntryModes EntryModes(const TStar& star, int e, bool startFirst)
{
    TEntryModes out;
    out.Modes = std::max(1, star.Modes[e]);
    const double angle = star.Tilt(e, startFirst);
    const int option = 3;
    int found = 0, status = 0;
    out.Neff.assign(out.Modes, 0.0);
    TLine first(static_cast<std::size_t>(star.X) * out.Modes), second(first.size());
    const double centre = star.Centre(e);
    const double tol1 = 1e-7, tol2 = 1e-8, tol3 = 1e-4;
    RAMODE1D3A(&angle, &star.Id, &option, &star.X, &star.Nf, &star.Ns, &star.Ns, &star.Widths[e], &star.Lambda,
               &out.Modes, &found, out.Neff.data(), Doubles(first), Doubles(second), star.Dy, &centre, &tol1, &tol2,
               &tol3, &status);
    if (status == 1 || status == 2 || status == 3)
        out.Status = status;
    else if (found < 1)
        out.Status = vuzide::kCutOff;
    out.Field = star.Id == 4 ? std::move(second) : std::move(first);
    return out;
}

// n^2 on the line of entry e's own slab, its guide tilted by angleDeg (the core
// Width / cos(angle) long on the line, as the mode kernel samples it).
TLine EntryProfile(const TStar& star, int e, double angleDeg)
{
    const double half = 0.5 * star.Widths[e] / std::max(std::abs(std::cos(angleDeg / kDegreesPerRadian)), 1e-12);
    const double centre = star.Centre(e);
    TLine eps(star.X);
    double y = 0;
    for (int j = 0; j < star.X; ++j) {
        const double n = std::abs(y + 0.5 * star.Dy[j] - centre) <= half ? star.Nf : star.Ns;
        eps[j] = n * n;
        y += star.Dy[j];
    }
    return eps;
}

// The norm sum_j w_j |M_j|^2 of mode k of an entry's table on the line, in the
// weight the march keeps: the cell width, divided by n^2 of the entry's own
// slab for TM. A unit-power mode of index n on a guide tilted by theta has a
// norm near 2 Z0 / (n cos theta) (TE).
double ModeNorm(const TStar& star, const TEntryModes& modes, int k, const TLine& profile)
{
    double norm = 0;
    for (int j = 0; j < star.X; ++j) {
        const double w = star.Id == 4 ? star.Dy[j] / profile[j].real() : star.Dy[j];
        norm += w * std::norm(modes.Field[static_cast<std::size_t>(j) * modes.Modes + k]);
    }
    return norm;
}

// The march keeps the norm of the field on each slice's profile (sum h |Ex|^2,
// TM sum h |Hx|^2 / eps). A TM field is carried from the profile it lives in
// (`from`; empty: none yet) into the next with Hx / n continuous, which keeps
// that norm and makes the passage the same both ways; TE carries on unchanged.
void CarryAcross(int id, const TLine& from, const TLine& to, TLine& field)
{
    if (id != 4 || from.size() != field.size() || to.size() != field.size()) return;
    for (std::size_t j = 0; j < field.size(); ++j)
        if (from[j] != to[j]) field[j] *= std::sqrt(to[j] / from[j]);
}

// Effective index of every mode of every entry (straight guide of the entry's
// end width), in star numbering; 0 for modes the guide does not hold.
int ModeIndices(const TStar& star, std::vector<Complex>& neff)
{
    int status = vuzide::kOk;
    for (int e = 0; e < star.Entries(); ++e) {
        const int m = std::max(0, star.Modes[e]);
        if (m == 0) continue;
        double n[64] = {};
        const int wanted = std::min(m, 64);
        int found = 0, error = 0;
        const int option = 0, points = 2;
        const double angle = 0.0, centre = 0.0, cells[2] = {1.0, 1.0};
        double work1[256] = {}, work2[256] = {};
        const double tol1 = 1e-7, tol2 = 1e-8, tol3 = 1e-4;
        RAMODE1D3A(&angle, &star.Id, &option, &points, &star.Nf, &star.Ns, &star.Ns, &star.Widths[e], &star.Lambda,
                   &wanted, &found, n, work1, work2, cells, &centre, &tol1, &tol2, &tol3, &error);
        if (error == 1 || error == 2 || error == 3)
            status = error;
        else if (found < 1)
            status = vuzide::kCutOff;
        const int first = FirstMode(star, e);
        for (int k = 0; k < m; ++k) neff[first + k] = k < wanted ? Complex(n[k], 0.0) : Complex();
    }
    return status;
}

// One march through the star, from the first side (forward) or from the second
// side (backward). A row of the field (|E| or E) can be kept after every step.
class TMarch {
public:
    TMarch(const TStar& star, bool forward) : star_(star), forward_(forward)
    {
        eps_.resize(star.X);
        pml_.resize(star.X);
        PMLBC1D2(&star.X, &star.Pml, &star.Pml, star.Dy, Doubles(pml_));
        z_.assign(star.Y + 1, 0.0);
        for (int s = 0; s < star.Y; ++s) z_[s + 1] = z_[s] + star.Dz[s];
    }

    // Marches `field` through all steps; rows[s * X + k] (when given) receives the
    // field at the step's far end in the star's own z order. profile: the profile
    // the field lives in (empty: the first slice's), the last slice's on return.
    void Run(TLine& field, double nref, Complex* rows, TLine& profile) const
    {
        const TStar& s = star_;
        const double k0 = kTwoPi / s.Lambda;
        const double tolerance = 0.001;
        TLine eps(eps_);
        for (int i = 0; i < s.Y; ++i) {
            const int step = forward_ ? i : s.Y - 1 - i;
            const double dz = s.Dz[step];
            const double z = 0.5 * (z_[step] + z_[step + 1]);
            vuzide::IndexStar3Shaped(s.TaperA, s.TaperB, &tolerance, &tolerance, &s.Na, &s.Nb, &s.X, &s.Window, &s.Nf,
                                     &s.Ns, s.Dy, s.Widths, s.SecondWidths != nullptr ? s.SecondWidths : s.Widths,
                                     s.Offsets.data(), s.Aim.data(), s.FaceRadius, &s.W, &s.Lf, &s.Fa, &s.Fb, &s.Lta,
                                     &s.Ltb, &z, Doubles(eps));
            if (s.Id == 4) {
                CarryAcross(s.Id, profile, eps, field);
                profile = eps;
            }
            WVBPM2D2(&s.Id, &s.Pade, &s.X, Doubles(field), Doubles(eps), &s.Alpha, &nref, &s.Lambda, Doubles(pml_),
                     &dz);
            const Complex phase = std::exp(Complex(0.0, -nref * k0 * dz));
            for (Complex& v : field) v *= phase;
            if (rows != nullptr) std::copy(field.begin(), field.end(), rows + static_cast<std::size_t>(step) * s.X);
        }
    }

private:
    const TStar& star_;
    bool forward_;
    TLine eps_, pml_;
    std::vector<double> z_;
};

// Amplitudes of the modes of entry e in the field at the march's end plane.
void Project(const TStar& star, int e, bool startFirst, const TLine& field, Complex* amplitudes)
{
    const int modes = std::max(0, star.Modes[e]);
    if (modes == 0) return;
    const double angle = star.Tilt(e, startFirst);
    const double centre = star.Centre(e);
    CROVERLAP1DA1(&star.Alpha, &star.Pade, &star.Pml, &star.Id, &star.Lambda, &modes, &star.Nf, &star.Ns,
                  &star.Widths[e], &centre, &angle, &star.X, star.Dy, Doubles(field),
                  reinterpret_cast<double*>(amplitudes));
}

// Launch of one mode: its field at the start plane and its reference index.
bool Launch(const TStar& star, int mode, TLine& field, double& nref, bool& startFirst, int& status, double& norm,
            TLine& profile)
{
    int e = 0, local = 0;
    if (!EntryOfMode(star, mode, e, local)) {
        status = vuzide::kBadGeometry;
        return false;
    }
    startFirst = star.FirstSide(e);
    const TEntryModes modes = EntryModes(star, e, startFirst);
    if (modes.Status != vuzide::kOk) {
        status = modes.Status;
        return false;
    }
    if (local >= static_cast<int>(modes.Neff.size()) || !(modes.Neff[local] > 0)) {
        status = vuzide::kCutOff;
        return false;
    }
    field.assign(star.X, Complex());
    for (int k = 0; k < star.X; ++k) field[k] = modes.Field[static_cast<std::size_t>(k) * modes.Modes + local];
    nref = std::cos(star.Tilt(e, startFirst) / kDegreesPerRadian) * modes.Neff[local];
    profile = EntryProfile(star, e, star.Tilt(e, startFirst));
    norm = ModeNorm(star, modes, local, profile);
    return true;
}

// The far side's mode amplitudes for the launch of star mode `mode`, in star
// numbering (modes of the launch side stay 0).
int Column(const TStar& star, int mode, TLine& column)
{
    int status = vuzide::kOk;
    TLine field, profile;
    double nref = 0, normIn = 0;
    bool startFirst = true;
    if (!Launch(star, mode, field, nref, startFirst, status, normIn, profile)) return status;
    TMarch march(star, startFirst);
    march.Run(field, nref, nullptr, profile);
    for (int e = 0; e < star.Entries(); ++e) {
        if (star.FirstSide(e) == startFirst) continue;
        const TLine own = EntryProfile(star, e, star.Tilt(e, startFirst));
        TLine carried = field;
        CarryAcross(star.Id, profile, own, carried);
        Complex* amplitudes = column.data() + FirstMode(star, e);
        Project(star, e, startFirst, carried, amplitudes);
        // The march keeps the field's norm, while a unit-power mode's norm goes
        // as 1 / (neff cos(tilt)): the amplitude on the far mode is rescaled by
        // |M_out| / |M_in|, the projection between modes of equal norm, which
        // is the same seen from either end (without it an array guide at 10
        // degrees took 2.4 % more power from the input than it gave back).
        const TEntryModes modes = EntryModes(star, e, startFirst);
        for (int k = 0; k < std::max(0, star.Modes[e]) && k < modes.Modes; ++k) {
            const double normOut = modes.Status == vuzide::kOk && modes.Neff[k] > 0 ? ModeNorm(star, modes, k, own) : 0;
            if (normIn > 0 && normOut > 0) amplitudes[k] *= std::sqrt(normOut / normIn);
        }
    }
    return status;
}

int TotalModes(const TStar& star, int from, int count)
{
    int m = 0;
    for (int e = from; e < from + count; ++e) m += std::max(0, star.Modes[e]);
    return m;
}

bool Finite(const TLine& values)
{
    return std::all_of(values.begin(), values.end(),
                       [](const Complex& v) { return std::isfinite(v.real()) && std::isfinite(v.imag()); });
}

// S-matrix (nm x nm) of the star and the per-mode effective indices.
void StarMatrix(const TStar& star, int nm, double* neffOut, double* sOut, int* statusOut)
{
    const int total = TotalModes(star, 0, star.Entries());
    auto* s = reinterpret_cast<Complex*>(sOut);
    auto* neffValues = reinterpret_cast<Complex*>(neffOut);
    if (nm > 0 && s != nullptr) std::fill(s, s + static_cast<std::size_t>(nm) * nm, Complex());
    if (nm > 0 && neffValues != nullptr) std::fill(neffValues, neffValues + nm, Complex());
    int status = Check(star);
    if (status == vuzide::kOk && nm != total) status = vuzide::kBadGeometry;
    std::vector<Complex> neff(std::max(total, 1));
    if (status == vuzide::kOk) status = ModeIndices(star, neff);
    if (status != vuzide::kOk) {
        *statusOut = status;
        return;
    }
    // Launch from the side with fewer modes; the other block is its transpose.
    const int modesA = TotalModes(star, 0, star.Na);
    const int modesB = total - modesA;
    const bool fromA = modesA <= modesB;
    const int first = fromA ? 0 : modesA;
    const int count = fromA ? modesA : modesB;
    std::vector<TLine> columns(count, TLine(total));
    std::vector<int> statuses(count, vuzide::kOk);
    // A column is a whole propagation through the slab (milliseconds at least).
    const int threads = plat::RegionThreads(count, 1e6);
#pragma omp parallel for schedule(dynamic) num_threads(threads) if (threads > 1)
    for (int g = 0; g < count; ++g) statuses[g] = Column(star, first + g, columns[g]);
    for (int g = 0; g < count; ++g) {
        if (statuses[g] != vuzide::kOk || !Finite(columns[g])) {
            *statusOut = statuses[g] != vuzide::kOk ? statuses[g] : 6;
            return;
        }
    }
    for (int g = 0; g < count; ++g)
        for (int h = 0; h < total; ++h) {
            const Complex v = columns[g][h];
            if (v == Complex()) continue;
            s[static_cast<std::size_t>(h) * nm + first + g] = v;
            s[static_cast<std::size_t>(first + g) * nm + h] = v;
        }
    std::copy(neff.begin(), neff.begin() + total, neffValues);
    *statusOut = vuzide::kOk;
}

// Amplitudes coupled into the far side's entries (one mode each: their
// fundamental) for the launch of `launch` (1-based star mode number).
void ArrayAmplitudes(const TStar& star, int launch, double* neffOut, double* arrayOut, int* statusOut)
{
    const int total = TotalModes(star, 0, star.Entries());
    int status = Check(star);
    int e = 0, local = 0;
    const bool known = EntryOfMode(star, launch - 1, e, local);
    const bool fromA = known && star.FirstSide(e);
    const int far = fromA ? star.Nb : star.Na;
    auto* a = reinterpret_cast<Complex*>(arrayOut);
    std::fill(a, a + std::max(far, 0), Complex());
    std::vector<Complex> neff(std::max(total, 1));
    if (status == vuzide::kOk && !known) status = vuzide::kBadGeometry;
    if (status == vuzide::kOk) status = ModeIndices(star, neff);
    TLine column(std::max(total, 1));
    if (status == vuzide::kOk) status = Column(star, launch - 1, column);
    if (status == vuzide::kOk && !Finite(column)) status = 6;
    if (status != vuzide::kOk) {
        *statusOut = status;
        return;
    }
    const int firstFar = fromA ? star.Na : 0;
    for (int i = 0; i < far; ++i) a[i] = column[FirstMode(star, firstFar + i)];
    std::copy(neff.begin(), neff.begin() + total, reinterpret_cast<Complex*>(neffOut));
    *statusOut = vuzide::kOk;
}

// Field of the star fed at the entries of one side with the given amplitudes
// (star numbering), marched to the other side; field[s X + k].
void FedField(const TStar& star, bool feedFirst, const double* amplitudesIn, double* fieldOut, int* statusOut)
{
    int status = Check(star);
    if (status != vuzide::kOk) {
        *statusOut = status;
        return;
    }
    const auto* u = reinterpret_cast<const Complex*>(amplitudesIn);
    TLine field(star.X, Complex());
    double nref = 0, strongest = -1;
    for (int e = 0; e < star.Entries(); ++e) {
        if (star.FirstSide(e) != feedFirst) continue;
        const int first = FirstMode(star, e);
        const int m = std::max(0, star.Modes[e]);
        bool fed = false;
        for (int k = 0; k < m; ++k) fed = fed || std::abs(u[first + k]) > 0;
        if (!fed) continue;
        const TEntryModes modes = EntryModes(star, e, feedFirst);
        if (modes.Status != vuzide::kOk) {
            *statusOut = modes.Status;
            return;
        }
        for (int k = 0; k < m && k < modes.Modes; ++k) {
            if (!(modes.Neff[k] > 0)) continue;
            const Complex amplitude = u[first + k];
            for (int j = 0; j < star.X; ++j)
                field[j] += amplitude * modes.Field[static_cast<std::size_t>(j) * modes.Modes + k];
            if (std::abs(amplitude) > strongest) {
                strongest = std::abs(amplitude);
                nref = std::cos(star.Tilt(e, feedFirst) / kDegreesPerRadian) * modes.Neff[k];
            }
        }
    }
    auto* rows = reinterpret_cast<Complex*>(fieldOut);
    if (!(nref > 0)) {
        *statusOut = vuzide::kOk;  // nothing fed: the field stays zero
        return;
    }
    TMarch march(star, feedFirst);
    TLine profile;  // the fed field lives in the first slice's profile
    march.Run(field, nref, rows, profile);
    *statusOut = vuzide::kOk;
}

TStar ReadStar(const double* alpha, const int* pade, const int* pml, const double* nf, const double* ns, const int* id,
               const double* lambda, const double* window, const int* x, const int* y, const double* dy,
               const double* dz, const double* w, const double* lf, const double* fa, const double* fb,
               const double* lta, const double* ltb, const int* na, const int* nb, const int* modes,
               const double* widths, const double* secondWidths, const double* positions, const double* faceOffsets,
               const double* taperOffsets, const double* radii)
{
    TStar star;
    star.Alpha = *alpha;
    star.Pade = *pade;
    star.Pml = std::max(0, *pml);
    star.Nf = *nf;
    star.Ns = *ns;
    star.Id = *id;
    star.Lambda = *lambda;
    star.Window = *window;
    star.X = *x;
    star.Y = *y;
    star.Dy = dy;
    star.Dz = dz;
    star.W = *w;
    star.Lf = *lf;
    star.Fa = *fa;
    star.Fb = *fb;
    star.Lta = *lta;
    star.Ltb = *ltb;
    star.Na = *na;
    star.Nb = *nb;
    star.Modes = modes;
    star.Widths = widths;
    star.SecondWidths = secondWidths;
    star.Positions = positions;
    star.FaceOffsets = faceOffsets;
    star.TaperOffsets = taperOffsets;
    star.Radii = radii;
    star.Pml = std::min(star.Pml, std::max(0, star.X / 2 - 1));
    if (Check(star) == vuzide::kOk) star.Aims();
    return star;
}

}  // namespace

#define BPM_STAR_COMMON_VALUES                                                                                         \
    alpha, padeOrder, pml, nf, ns, id, lambda, window, x, y, dy, dz, w, lf, fa, fb, lta, ltb, na, nb, modes, widths,   \
        secondWidths, positions, faceOffsets, taperOffsets, radii

namespace {

void SMatrixKernel(VUZIDE_BPM_STAR_ARGS, const int* nm, double* neff, double* s, int* status, const int* taperA,
                   const int* taperB, const double* parameterA, const double* parameterB, const double* profileA,
                   const double* profileB)
{
    TStar star = ReadStar(BPM_STAR_COMMON_VALUES);
    star.TaperA = TaperShape(taperA, parameterA, profileA);
    star.TaperB = TaperShape(taperB, parameterB, profileB);
    StarMatrix(star, *nm, neff, s, status);
}

}  // namespace

extern "C" {

void BPM_STAR4(VUZIDE_BPM_STAR_ARGS, const int* nm, double* neff, double* s, int* status, const int* taperA,
               const int* taperB, const double* parameterA, const double* parameterB, const double* profileA,
               const double* profileB, const int* /*symmetry*/)
{
    SMatrixKernel(BPM_STAR_COMMON_VALUES, nm, neff, s, status, taperA, taperB, parameterA, parameterB, profileA,
                  profileB);
}

void BPM_STAR4A(VUZIDE_BPM_STAR_ARGS, const int* nm, double* neff, double* s, int* status, const int* taperA,
                const int* taperB, const double* parameterA, const double* parameterB, const double* profileA,
                const double* profileB, const int* /*symmetry*/)
{
    SMatrixKernel(BPM_STAR_COMMON_VALUES, nm, neff, s, status, taperA, taperB, parameterA, parameterB, profileA,
                  profileB);
}

void BPM_STAR4B(VUZIDE_BPM_STAR_ARGS, const int* nm, const int* launch, double* neff, double* arrayAmplitudes,
                int* status, const int* taperA, const int* taperB, const double* parameterA, const double* parameterB,
                const double* profileA, const double* profileB)
{
    (void)nm;
    TStar star = ReadStar(BPM_STAR_COMMON_VALUES);
    star.TaperA = TaperShape(taperA, parameterA, profileA);
    star.TaperB = TaperShape(taperB, parameterB, profileB);
    ArrayAmplitudes(star, *launch, neff, arrayAmplitudes, status);
}

// The output star's launch towards the array is the same march as the input
// star's: the star's own ports and tapers decide which side it starts from.
void BPM_STAR4C(VUZIDE_BPM_STAR_ARGS, const int* nm, const int* launch, double* neff, double* arrayAmplitudes,
                int* status, const int* taperA, const int* taperB, const double* parameterA, const double* parameterB,
                const double* profileA, const double* profileB)
{
    BPM_STAR4B(BPM_STAR_COMMON_VALUES, nm, launch, neff, arrayAmplitudes, status, taperA, taperB, parameterA,
               parameterB, profileA, profileB);
}

void BPM_AWG4_FIELD(VUZIDE_BPM_STAR_ARGS, const double* amplitudes, const int* nm, const int* /*launch*/, double* field,
                    int* status, const int* taperA, const int* taperB, const double* parameterA,
                    const double* parameterB, const double* profileA, const double* profileB)
{
    (void)nm;
    TStar star = ReadStar(BPM_STAR_COMMON_VALUES);
    star.TaperA = TaperShape(taperA, parameterA, profileA);
    star.TaperB = TaperShape(taperB, parameterB, profileB);
    FedField(star, true, amplitudes, field, status);
}

void BPM_AWG4A_FIELD(VUZIDE_BPM_STAR_ARGS, const double* amplitudes, const int* nm, const int* /*launch*/,
                     double* field, int* status, const int* taperA, const int* taperB, const double* parameterA,
                     const double* parameterB, const double* profileA, const double* profileB)
{
    (void)nm;
    TStar star = ReadStar(BPM_STAR_COMMON_VALUES);
    star.TaperA = TaperShape(taperA, parameterA, profileA);
    star.TaperB = TaperShape(taperB, parameterB, profileB);
    FedField(star, false, amplitudes, field, status);
}

}  // extern "C"
