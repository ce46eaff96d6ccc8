// MMI couplers by guided-mode propagation: the modes of the access guides are
// expanded on the guided modes of the multimode section, which travel
// independently over its length and are projected on the modes of the access
// guides at the far end (docs/kernels.md 7.3).
//
// The overlaps use the inner product under which the slab modes of the multimode
// section are orthogonal, sum h psi_a psi_b / w with w = 1 (TE, psi = Ex) or
// w = eps (TM, psi = Hx) of the section's profile; every mode is normalised to 1
// in it. The expansion is then an orthogonal projection on the guided subspace,
// so the power a port receives never exceeds what was launched (radiation modes
// are dropped, which is the usual loss of the method) and S is symmetric.

#include <algorithm>
#include <cmath>
#include <vector>

#include "kernels/vuzide/VuzideSupport.h"
#include "kernels/vuzide/vuzide.h"
#include "platform/ThreadBudget.h"

namespace {

using vuzide::Complex;

struct TMmiInput {
    double NCore, NClad;
    int Code;
    double Lambda, Window;
    double W, L, L1, L2;
    int NIn, NOut, Q;
    const int* ModeCounts;
    const double* PortWidths;
    const double* PortPositions;  // port centres from the lower edge of the multimode section
};

// The section's and the ports' modes on one line, and their overlaps.
struct TMmiModel {
    int N = 0;
    double H = 0;
    double Span = 0;
    double Edge = 0;  // lower edge of the multimode section on the line
    double K0 = 0;
    std::vector<double> InvWeight;
    std::vector<double> SectionNeff;
    std::vector<std::vector<double>> SectionField;
    std::vector<int> PortOfMode;  // port of each global mode
    std::vector<double> PortNeff;
    std::vector<std::vector<double>> PortField;
    std::vector<std::vector<double>> Overlap;  // [global mode][section mode]

    // Linear interpolation of a field on the line at position y (line frame).
    double Sample(const std::vector<double>& field, double y) const
    {
        const double t = y / H - 0.5;
        if (t < 0 || t > N - 1) return 0.0;
        const int i = std::min(static_cast<int>(t), N - 2);
        const double f = t - i;
        return field[i] * (1 - f) + field[i + 1] * f;
    }
};

int CheckInput(const TMmiInput& in)
{
    if (const int status = vuzide::CheckCodeAndIndices(in.Code, in.NCore, in.NClad)) return status;
    if (!vuzide::FinitePositive(in.Lambda) || !vuzide::FinitePositive(in.W) || !vuzide::FiniteNonNegative(in.L) ||
        !vuzide::FiniteNonNegative(in.L1) || !vuzide::FiniteNonNegative(in.L2) || !std::isfinite(in.Window))
        return vuzide::kBadGeometry;
    if (in.NIn < 0 || in.NOut < 0 || in.NIn + in.NOut < 1 || in.Q < 1) return vuzide::kBadGeometry;
    int q = 0;
    for (int j = 0; j < in.NIn + in.NOut; ++j) {
        if (in.ModeCounts[j] < 0 || !vuzide::FinitePositive(in.PortWidths[j]) || !std::isfinite(in.PortPositions[j]))
            return vuzide::kBadGeometry;
        q += in.ModeCounts[j];
    }
    return q == in.Q ? vuzide::kOk : vuzide::kBadGeometry;
}

void Normalise(std::vector<double>& field, const TMmiModel& m)
{
    double sum = 0;
    for (int i = 0; i < m.N; ++i) sum += m.H * field[i] * field[i] * m.InvWeight[i];
    if (sum > 0) {
        const double scale = 1.0 / std::sqrt(sum);
        for (double& v : field) v *= scale;
    }
}

std::vector<double> Column(const vuzide::TSlabModes& modes, int mode, int n)
{
    std::vector<double> field(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) field[i] = modes.At(i, mode);
    return field;
}

int BuildModel(const TMmiInput& in, int samples, TMmiModel& m)
{
    const double na = std::sqrt(in.NCore * in.NCore - in.NClad * in.NClad);
    m.K0 = 2.0 * M_PI / in.Lambda;
    // The line holds the window, and at least the section with a margin of several
    // decay lengths of its modes on each side.
    const double margin = std::max(0.5 * in.W, 6.0 / (m.K0 * na));
    m.Span = std::max(in.Window, in.W + 2.0 * margin);
    m.N = std::max(samples, 64);
    m.H = m.Span / m.N;
    m.Edge = 0.5 * (m.Span - in.W);
    m.InvWeight.assign(static_cast<std::size_t>(m.N), 1.0);
    if (in.Code == 4) {
        for (int i = 0; i < m.N; ++i) {
            const double y = (i + 0.5) * m.H;
            const double n = (y >= m.Edge && y < m.Edge + in.W) ? in.NCore : in.NClad;
            m.InvWeight[i] = 1.0 / (n * n);
        }
    }

    const int bound = vuzide::GuidedModeBound(in.NCore, in.NClad, in.W, in.Lambda);
    const vuzide::TSlabModes section =
        vuzide::SolveSlab(in.Code, m.N, m.H, in.NCore, in.NClad, in.W, in.Lambda, bound, m.Edge);
    if (section.Status != vuzide::kOk) return section.Status == 5 ? vuzide::kBadGeometry : section.Status;
    if (section.Found < 1) return vuzide::kCutOff;
    for (int v = 0; v < section.Found; ++v) {
        m.SectionNeff.push_back(section.Neff[v]);
        m.SectionField.push_back(Column(section, v, m.N));
        Normalise(m.SectionField.back(), m);
    }

    for (int j = 0; j < in.NIn + in.NOut; ++j) {
        const int wanted = in.ModeCounts[j];
        if (wanted == 0) continue;
        const double start = m.Edge + in.PortPositions[j] - 0.5 * in.PortWidths[j];
        const vuzide::TSlabModes port =
            vuzide::SolveSlab(in.Code, m.N, m.H, in.NCore, in.NClad, in.PortWidths[j], in.Lambda, wanted, start);
        if (port.Status != vuzide::kOk) return port.Status == 5 ? vuzide::kBadGeometry : port.Status;
        // A port asking for more modes than its guide holds.
        if (port.Found < wanted) return vuzide::kCutOff;
        for (int k = 0; k < wanted; ++k) {
            m.PortOfMode.push_back(j);
            m.PortNeff.push_back(port.Neff[k]);
            m.PortField.push_back(Column(port, k, m.N));
            Normalise(m.PortField.back(), m);
        }
    }

    m.Overlap.assign(m.PortField.size(), std::vector<double>(m.SectionField.size(), 0.0));
    const int threads = plat::RegionThreads(double(m.PortField.size()) * m.SectionField.size() * m.N, 1.0);
#pragma omp parallel for schedule(static) num_threads(threads) if (threads > 1)
    for (int a = 0; a < static_cast<int>(m.PortField.size()); ++a) {
        for (std::size_t v = 0; v < m.SectionField.size(); ++v) {
            double sum = 0;
            for (int i = 0; i < m.N; ++i) sum += m.PortField[a][i] * m.SectionField[v][i] * m.InvWeight[i];
            m.Overlap[a][v] = sum * m.H;
        }
    }
    return vuzide::kOk;
}

// One-thread time of a mode's term at a point (a complex exponential and a product),
// for the thread rule.
constexpr double kNanosPerPhase = 30.0;

// Amplitude in the mode `to` at its section end for unit amplitude in the mode
// `from` at its section end (both port modes, on opposite sides).
Complex SectionTransfer(const TMmiModel& m, int from, int to, double length)
{
    Complex sum = 0;
    for (std::size_t v = 0; v < m.SectionNeff.size(); ++v)
        sum += m.Overlap[from][v] * m.Overlap[to][v] * std::exp(Complex(0, -m.K0 * m.SectionNeff[v] * length));
    return sum;
}

bool IsInput(const TMmiInput& in, const TMmiModel& m, int mode) { return m.PortOfMode[mode] < in.NIn; }

void ScatteringMatrix(const TMmiInput& in, const TMmiModel& m, Complex* s)
{
    const int q = in.Q;
    // The loop runs over the (input, output) pairs of modes only; each pair writes its
    // own entries of S, so the result is the same on any number of threads.
    std::vector<int> inputs, outputs;
    for (int a = 0; a < q; ++a) (IsInput(in, m, a) ? inputs : outputs).push_back(a);
    const int pairs = int(inputs.size() * outputs.size());
    const int threads = plat::RegionThreads(double(pairs) * m.SectionNeff.size(), kNanosPerPhase);
#pragma omp parallel for schedule(static) num_threads(threads) if (threads > 1)
    for (int p = 0; p < pairs; ++p) {
        const int a = inputs[p / outputs.size()], b = outputs[p % outputs.size()];
        const Complex access = std::exp(Complex(0, -m.K0 * (m.PortNeff[a] * in.L1 + m.PortNeff[b] * in.L2)));
        const Complex t = SectionTransfer(m, a, b, in.L) * access;
        s[static_cast<std::size_t>(b) * q + a] = t;
        s[static_cast<std::size_t>(a) * q + b] = t;
    }
}

void Clear(double* values, std::size_t complexCount) { std::fill(values, values + 2 * complexCount, 0.0); }

void MmiMatrix(const TMmiInput& in, int samples, double* s, int* status)
{
    if (s == nullptr || status == nullptr) return;
    if (in.Q > 0) Clear(s, static_cast<std::size_t>(in.Q) * in.Q);
    *status = CheckInput(in);
    if (*status != vuzide::kOk) return;
    TMmiModel model;
    *status = BuildModel(in, samples, model);
    if (*status != vuzide::kOk) return;
    ScatteringMatrix(in, model, reinterpret_cast<Complex*>(s));
}

// The field of one launched port mode: the mode in its access guide, the sum of
// section modes in the multimode section, and the far ports' modes beyond it.
// A launch at an output port runs the same picture from the other end.
void MmiField(const TMmiInput& in, int ny, int nz, int launchPort, int launchMode, double* field, int* status)
{
    if (field == nullptr || status == nullptr) return;
    if (ny > 0 && nz > 0) Clear(field, static_cast<std::size_t>(ny) * nz);
    *status = CheckInput(in);
    if (*status != vuzide::kOk) return;
    if (ny < 1 || nz < 1 || launchPort < 1 || launchPort > in.NIn + in.NOut || launchMode < 1 ||
        launchMode > in.ModeCounts[launchPort - 1]) {
        *status = vuzide::kBadGeometry;
        return;
    }
    TMmiModel m;
    *status = BuildModel(in, std::max(ny, 600), m);
    if (*status != vuzide::kOk) return;

    int launch = launchMode - 1;
    for (int j = 0; j < launchPort - 1; ++j) launch += in.ModeCounts[j];
    const bool fromInput = launchPort <= in.NIn;
    const double nearLength = fromInput ? in.L1 : in.L2;
    const double total = in.L1 + in.L + in.L2;
    const Complex nearPhase = std::exp(Complex(0, -m.K0 * m.PortNeff[launch] * nearLength));
    std::vector<int> far;
    std::vector<Complex> farAmplitude;
    for (int b = 0; b < static_cast<int>(m.PortNeff.size()); ++b) {
        if (IsInput(in, m, b) == fromInput) continue;
        far.push_back(b);
        farAmplitude.push_back(SectionTransfer(m, launch, b, in.L) * nearPhase);
    }
    // Window frame: the section is centred in the window.
    const double shift = 0.5 * (m.Span - in.Window);
    auto* out = reinterpret_cast<Complex*>(field);

    const int threads = plat::RegionThreads(double(ny) * nz * (m.SectionNeff.size() + far.size() + 1), kNanosPerPhase);
#pragma omp parallel for schedule(static) num_threads(threads) if (threads > 1)
    for (int r = 0; r < nz; ++r) {
        const double z = (r + 0.5) * total / nz;
        const double zz = fromInput ? z : total - z;  // distance from the launch end
        for (int c = 0; c < ny; ++c) {
            const double y = (c + 0.5) * in.Window / ny + shift;
            Complex value = 0;
            if (zz < nearLength) {
                value = m.Sample(m.PortField[launch], y) * std::exp(Complex(0, -m.K0 * m.PortNeff[launch] * zz));
            } else if (zz <= nearLength + in.L) {
                for (std::size_t v = 0; v < m.SectionNeff.size(); ++v)
                    value += m.Overlap[launch][v] * m.Sample(m.SectionField[v], y) *
                             std::exp(Complex(0, -m.K0 * m.SectionNeff[v] * (zz - nearLength)));
                value *= nearPhase;
            } else {
                for (std::size_t k = 0; k < far.size(); ++k)
                    value += farAmplitude[k] * m.Sample(m.PortField[far[k]], y) *
                             std::exp(Complex(0, -m.K0 * m.PortNeff[far[k]] * (zz - nearLength - in.L)));
            }
            out[static_cast<std::size_t>(r) * ny + c] = value;
        }
    }
}

TMmiInput MakeInput(const double* ncore, const double* nclad, const int* id, const double* lambda,
                    const double* windowWidth, const double* width, const double* length, const double* length1,
                    const double* length2, const int* nIn, const int* nOut, const int* modeCounts,
                    const double* portWidths, const double* portPositions, const int* q)
{
    return TMmiInput{*ncore,   *nclad, *id,   *lambda, *windowWidth, *width,     *length,      *length1,
                     *length2, *nIn,   *nOut, *q,      modeCounts,   portWidths, portPositions};
}

}  // namespace

extern "C" {

void MPA_MMI(const double* ncore, const double* nclad, const int* id, const double* lambda, const double* windowWidth,
             const int* samples, const double* width, const double* length, const double* length1,
             const double* length2, const int* nIn, const int* nOut, const int* modeCounts, const double* portWidths,
             const double* portPositions, const int* q, double* s, int* status)
{
    const TMmiInput in = MakeInput(ncore, nclad, id, lambda, windowWidth, width, length, length1, length2, nIn, nOut,
                                   modeCounts, portWidths, portPositions, q);
    MmiMatrix(in, *samples, s, status);
}

// The access guides and the section share core and cladding, so the modal
// reflection at the section's end faces is of the order of the squared relative
// index difference of the matched modes (below 1e-5 for the usual guides): the
// variant with reflection gives the same matrix.
void MPA_MMI_COS(const double* ncore, const double* nclad, const int* id, const double* lambda,
                 const double* windowWidth, const int* samples, const double* width, const double* length,
                 const double* length1, const double* length2, const int* nIn, const int* nOut, const int* modeCounts,
                 const double* portWidths, const double* portPositions, const int* q, double* s, int* status)
{
    MPA_MMI(ncore, nclad, id, lambda, windowWidth, samples, width, length, length1, length2, nIn, nOut, modeCounts,
            portWidths, portPositions, q, s, status);
}

void MPA_MMI_FIELD(const double* ncore, const double* nclad, const int* id, const double* lambda,
                   const double* windowWidth, const int* ny, const int* nz, const double* width, const double* length,
                   const double* length1, const double* length2, const int* nIn, const int* nOut, const int* modeCounts,
                   const double* portWidths, const double* portPositions, const int* q, const int* launchPort,
                   const int* launchMode, double* field, int* status)
{
    const TMmiInput in = MakeInput(ncore, nclad, id, lambda, windowWidth, width, length, length1, length2, nIn, nOut,
                                   modeCounts, portWidths, portPositions, q);
    MmiField(in, *ny, *nz, *launchPort, *launchMode, field, status);
}

void MPA_MMI_COS_FIELD(const double* ncore, const double* nclad, const int* id, const double* lambda,
                       const double* windowWidth, const int* ny, const int* nz, const double* width,
                       const double* length, const double* length1, const double* length2, const int* nIn,
                       const int* nOut, const int* modeCounts, const double* portWidths, const double* portPositions,
                       const int* q, const int* launchPort, const int* launchMode, double* field, int* status)
{
    MPA_MMI_FIELD(ncore, nclad, id, lambda, windowWidth, ny, nz, width, length, length1, length2, nIn, nOut, modeCounts,
                  portWidths, portPositions, q, launchPort, launchMode, field, status);
}

}  // extern "C"
