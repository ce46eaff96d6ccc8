// Bend-mode index of a slab guide from its conformally mapped profile.
//
// A guide of width w bent with radius R (measured to the guide centre) is mapped
// onto a straight one with the equivalent profile n^2(x) (1 + x/R)^2, x measured
// from the guide centre towards the outside of the bend. Its fundamental mode,
// propagating along the arc of radius R, has a complex effective index: the real
// part is the bend mode's index, the imaginary part its radiation (bend) loss,
// which leaves the guide on the outside of the bend beyond the caustic where
// nclad (1 + x/R) reaches the mode index. That side ends in a PML, so the mode is
// the leaky mode of the bend; it is solved with the finite-difference mode
// solver CMODE1D12 of ZORIV.
//
// All lengths are in wavelengths (the inputs are w/lambda and R/lambda).
// The solver starts from the straight guide's exact index (TM: raised by the
// bend shift of the TE mode), so that it settles on the guided mode and not on
// one of the leaky modes of the radiating side. The line is laid out from the
// mode's own scales (decay length, caustic, Airy scale), so that it carries
// no more cells than the index and loss need.
#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "kernels/duzar/duzar.h"
#include "kernels/zoriv/zoriv.h"

namespace {

using cplx = std::complex<double>;
constexpr double kPi = 3.14159265358979323846;

struct BendInput {
  double ncore = 0.0;
  double nclad = 0.0;
  double width = 0.0;   // w / lambda
  double radius = 0.0;  // R / lambda
};

BendInput ReadInput(const float* input) {
  BendInput in;
  in.ncore = input[0];
  in.nclad = static_cast<double>(input[0]) - static_cast<double>(input[1]);
  in.width = input[2];
  in.radius = input[3];
  return in;
}

bool DescribesAGuide(const BendInput& in) {
  return std::isfinite(in.ncore) && std::isfinite(in.nclad) && std::isfinite(in.width) &&
         std::isfinite(in.radius) && in.nclad > 0.0 && in.ncore > in.nclad && in.width > 0.0 && in.radius > 0.0;
}

// Effective index of the straight slab's fundamental mode (0 when none).
double StraightIndex(int code, const BendInput& in) {
  double lambda = 1.0, tol1 = 1e-12, tol2 = 1e-10, tol3 = 1e-4, neff = 0.0;
  int wanted = 1, found = 1, status = 0;
  RAMODE1D30(&code, &in.ncore, &in.nclad, &in.nclad, &in.width, &lambda, &wanted, &found, &neff, &tol1, &tol2,
             &tol3, &status);
  return status == 0 && found >= 1 ? neff : 0.0;
}

// The line of cells of the mapped guide: from the inner side, where the field
// has died out, to a few wavelengths beyond the outer caustic, with a PML on
// the outer end that takes up the radiated power.
struct BendLine {
  std::vector<double> widths;
  std::vector<cplx> eps;
  std::vector<cplx> pml;
  double outerExtent = 0.0;  // cladding between the core and the PML (wavelengths)
  double length = 0.0;       // whole line, PML included
  int n() const { return static_cast<int>(widths.size()); }
};

// Exponent of the field's decay, k0 * integral of sqrt(neff^2 - nclad^2 (1 + t/R)^2)
// dt, from the core edge to x (at most the caustic), in closed form.
double TunnellingExponent(const BendInput& in, double radius, double neff, double x) {
  const auto antiderivative = [&](double t) {
    const double u = std::min(in.nclad * (1.0 + t / radius), neff);
    return 0.5 * (u * std::sqrt(neff * neff - u * u) + neff * neff * std::asin(u / neff));
  };
  return 2.0 * kPi * radius / in.nclad * (antiderivative(x) - antiderivative(0.5 * in.width));
}

// Outer end of the region that matters: the caustic, or nearer where the
// field tunnelling towards it has fallen so far (e^-40) that no power it could
// carry away would show in double precision.
double OuterReach(const BendInput& in, double radius, double neff) {
  constexpr double kNegligibleExponent = 40.0;
  const double halfWidth = 0.5 * in.width;
  const double caustic = radius * (neff / in.nclad - 1.0);
  if (!(caustic > halfWidth)) return halfWidth;
  if (TunnellingExponent(in, radius, neff, caustic) <= kNegligibleExponent) return caustic;
  double below = halfWidth, above = caustic;
  while (above - below > 1e-3) {
    const double middle = 0.5 * (below + above);
    (TunnellingExponent(in, radius, neff, middle) < kNegligibleExponent ? below : above) = middle;
  }
  return above;
}

// Extent of the cladding on either side of the core. The guide's own field
// reaches about 12 decay lengths (the mapped cladding index falls on the inner
// side, so the field dies out faster there); on the outer side the line goes a
// few wavelengths beyond the outer reach, so that the radiation has left the
// caustic before it meets the PML.
struct CladdingExtent {
  double inner = 0.0;
  double outer = 0.0;
};

CladdingExtent ExtentFor(const BendInput& in, double radius, double neff) {
  const double gamma = 2.0 * kPi * std::sqrt(std::max(neff * neff - in.nclad * in.nclad, 1e-12));
  CladdingExtent extent;
  extent.inner = std::min(12.0 / gamma, 60.0);
  extent.outer = std::max(extent.inner, OuterReach(in, radius, neff) - 0.5 * in.width + 3.0 / in.nclad);
  return extent;
}

// Cell widths of the line. The core keeps a fine uniform grid (its edges on
// cell faces, so the straight limit converges in h^2). The cladding cells grow
// from the core's width only as far as the error they add stays small:
// - as exp(gamma d / 3) with the distance d from the core: the guided field
//   decays as exp(-gamma d) and a cell's share of the index error goes with
//   h^2 |psi|^2, so the far cladding adds little to that of the near one;
// - k h <= 0.1 for the local transverse wavenumber k of the mapped cladding
//   (decay inside the caustic, oscillation beyond it, at least the Airy
//   wavenumber of the caustic): the tunnelling exponent, which sets the loss,
//   errs by about 4e-4 of itself;
// - by at most 5 % of the distance covered, also towards the PML's cells, so
//   the grid stays smooth.
struct CladdingGrid {
  const BendInput& in;
  double radius;
  double neff;
  double coreCell;
  double airyWavenumber;
  double fieldGrowth;  // the width may grow as exp(fieldGrowth * distance)

  static constexpr double kResolution = 0.1;  // k h per cell
  static constexpr double kGrowth = 0.05;     // width change per distance

  double Wavenumber(double x) const {
    const double nLocal = in.nclad * (1.0 + x / radius);
    return std::max(2.0 * kPi * std::sqrt(std::fabs(neff * neff - nLocal * nLocal)), airyWavenumber);
  }

  // Widths from the core edge over 'distance' (direction +1 outwards, -1
  // inwards), ending with cells no wider than 'endCell'.
  std::vector<double> Cells(double direction, double distance, double endCell) const {
    std::vector<double> cells;
    const double edge = 0.5 * in.width;
    double covered = 0.0;
    // Beyond this distance the field's cap exceeds the widest cell the
    // wavenumber allows, and need not be evaluated.
    const double fieldCapReach = std::log(kResolution / airyWavenumber / coreCell) / fieldGrowth;
    while (covered < distance) {
      const double fromEdge = covered + 0.5 * coreCell;
      double h = std::min(kResolution / Wavenumber(direction * (edge + fromEdge)), coreCell + kGrowth * fromEdge);
      if (fromEdge < fieldCapReach) h = std::min(h, coreCell * std::exp(fieldGrowth * fromEdge));
      h = std::min(h, endCell + kGrowth * std::max(distance - fromEdge, 0.0));
      h = std::max(h, coreCell);
      cells.push_back(h);
      covered += h;
    }
    return cells;
  }
};

// PML on the outer end, as plain stretch factors s = 1 - i sigma (d/D)^2 (d
// the depth into the layer of thickness D). The radiation meets it at the
// small transverse wavenumber kx it has a few wavelengths beyond the caustic,
// which a layer calibrated for free space reflects strongly (the loss then errs
// by 15 - 40 % near R/lambda = 3000 - 5000): sigma is sized for kx, so that the round
// trip through the layer leaves 1e-6 of the wave, and the cells resolve the
// stretched wave (kx h sigma <= 0.3). A thin layer suffices (the absorption
// comes from the stretch) and holds little of the bend mode's power: the
// solver takes a mode with more than 1 % of it in the PML for one of the
// layer's own and searches on.
struct BendPml {
  static constexpr double kThickness = 0.5;  // wavelengths
  static constexpr double kRoundTrip = 1e-6;
  static constexpr double kStretchedStep = 0.3;
  static int Cells() { return static_cast<int>(std::ceil(1.5 * std::log(1.0 / kRoundTrip) / kStretchedStep)); }
  static double PeakStretch(double kx) { return 1.5 * std::log(1.0 / kRoundTrip) / (kx * kThickness); }
};

BendLine BuildLine(const BendInput& in, double radius, double neff) {
  const double k0 = 2.0 * kPi;
  const double gamma = k0 * std::sqrt(std::max(neff * neff - in.nclad * in.nclad, 1e-12));
  const double halfWidth = 0.5 * in.width;
  const CladdingExtent extent = ExtentFor(in, radius, neff);
  const int coreCells = static_cast<int>(std::ceil(std::max(24.0, 24.0 * in.ncore * in.width)));
  const double h = in.width / coreCells;
  const double airy = std::cbrt(2.0 * k0 * k0 * in.nclad * in.nclad / radius);
  const CladdingGrid grid{in, radius, neff, h, airy, gamma / 3.0};
  const int pmlCells = BendPml::Cells();
  const double pmlCell = BendPml::kThickness / pmlCells;
  const std::vector<double> innerCells = grid.Cells(-1.0, extent.inner, HUGE_VAL);
  const std::vector<double> outerCells = grid.Cells(1.0, extent.outer, pmlCell);

  BendLine line;
  line.widths.assign(innerCells.rbegin(), innerCells.rend());
  line.widths.insert(line.widths.end(), coreCells, h);
  line.widths.insert(line.widths.end(), outerCells.begin(), outerCells.end());
  line.widths.insert(line.widths.end(), pmlCells, pmlCell);
  const int n = line.n();
  const int coreBegin = static_cast<int>(innerCells.size());
  const int pmlBegin = n - pmlCells;
  double inner = 0.0;
  for (double w : innerCells) inner += w;
  for (double w : outerCells) line.outerExtent += w;
  line.eps.resize(n);
  line.pml.assign(n, cplx(1.0));
  const double peakStretch = BendPml::PeakStretch(grid.Wavenumber(halfWidth + line.outerExtent));
  double face = -halfWidth - inner;
  for (int j = 0; j < n; ++j) {
    const double x = face + 0.5 * line.widths[j];
    face += line.widths[j];
    const double nLocal = j >= coreBegin && j < coreBegin + coreCells ? in.ncore : in.nclad;
    const double factor = 1.0 + x / radius;
    line.eps[j] = nLocal * nLocal * factor * factor;
    if (j >= pmlBegin) {
      const double depth = (j - pmlBegin + 0.5) / pmlCells;
      line.pml[j] = cplx(1.0, -peakStretch * depth * depth);
    }
  }
  line.length = face + halfWidth + inner;
  return line;
}

// One solve of the mapped profile on the given line (laid out for the radius)
// near the start index in 'neff', which takes the result. Returns false on failure.
bool SolveAt(int code, const BendInput& in, double radius, const BendLine& line, cplx& neff) {
  const int n = line.n();
  std::vector<cplx> field(n);
  cplx result = 0.0;
  const int modeCount = 1, option = 1, maxIterations = 60;
  const double lambda = 1.0, tolIndex = 1e-10, tolField = 1e-8, hint = 0.001;
  CMODE1D12(&code, &n, &modeCount, &option, &lambda, line.widths.data(), &tolIndex, &tolField, &maxIterations,
            reinterpret_cast<const double*>(&neff), &hint, reinterpret_cast<const double*>(line.eps.data()),
            reinterpret_cast<double*>(field.data()), reinterpret_cast<double*>(&result),
            reinterpret_cast<const double*>(line.pml.data()));
  if (result == cplx(0.0) || !std::isfinite(result.real()) || !std::isfinite(result.imag())) return false;
  // A solution that left the guided range belongs to the radiation, not to the guide.
  if (!(result.real() > in.nclad * 0.999) || !(result.real() < in.ncore * (1.0 + 1.0 / radius) + 1e-9))
    return false;
  neff = result;
  return true;
}

// The bend shift of one polarisation's mode (its index less the straight
// guide's) at the radius it was found: the other polarisation's shift differs
// by a few per cent at most, so it makes a start that leaves the solver only
// a few steps to take.
struct BendShift {
  double radius = 0.0;
  double shift = 0.0;
};

// Complex index of the bend mode (Im < 0 for a radiating mode); 0 when none.
// 'companion' holds the other polarisation's bend shift (radius 0 when none)
// and is updated with this one's.
cplx BendModeIndex(int code, const BendInput& in, BendShift& companion) {
  if (!DescribesAGuide(in)) return 0.0;
  const double straight = StraightIndex(code, in);
  if (!(straight > 0.0)) return 0.0;
  // Start from the straight guide's index (raised by the companion's shift);
  // when the caustic of the index found lies noticeably further out than the
  // line reached, solve once more on a line laid out for it.
  // A bend so tight that its mode radiates most of its power within a few
  // wavelengths leaves no mode clear of the PML; the mode of the tightest
  // radius (in steps of 25 %) that still has one stands for it: its index, and
  // a loss that is a lower bound of the true one.
  double radius = in.radius;
  for (int attempt = 0; attempt < 10; ++attempt, radius *= 1.25) {
    const double start = straight + (companion.radius == radius ? companion.shift : 0.0);
    cplx neff = start;
    const BendLine line = BuildLine(in, radius, start);
    if (!SolveAt(code, in, radius, line, neff)) continue;
    if (ExtentFor(in, radius, neff.real()).outer > line.outerExtent + 0.02 * line.length &&
        !SolveAt(code, in, radius, BuildLine(in, radius, neff.real()), neff))
      continue;
    companion = BendShift{radius, neff.real() - straight};
    return neff;
  }
  return 0.0;
}

void Evaluate(float* input, float* output, bool realPart) {
  if (input == nullptr || output == nullptr) return;
  const BendInput in = ReadInput(input);
  BendShift shift;
  for (int p = 0; p < 2; ++p) {
    const int code = p == 0 ? 2 : 4;
    const cplx neff = BendModeIndex(code, in, shift);
    double value = 0.0;
    if (realPart)
      value = neff == cplx(0.0) ? (std::isfinite(in.nclad) ? in.nclad : 0.0) : neff.real();
    else
      value = std::max(0.0, -neff.imag());  // loss as a positive number
    output[p] = static_cast<float>(value);
  }
}

}  // namespace

extern "C" void Tarvik_bend_silica_real(float* input, float* output) { Evaluate(input, output, true); }
extern "C" void Tarvik_bend_silica_imag(float* input, float* output) { Evaluate(input, output, false); }
extern "C" void Tarvik_bend_InP_real(float* input, float* output) { Evaluate(input, output, true); }
extern "C" void Tarvik_bend_InP_imag(float* input, float* output) { Evaluate(input, output, false); }
