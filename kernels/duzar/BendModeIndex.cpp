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
// The solver starts from the straight guide's exact index, so that it settles
// on the guided mode and not on one of the leaky modes of the radiating side.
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
  int n() const { return static_cast<int>(widths.size()); }
};

// Outer end of the region that matters: the caustic, or nearer where the
// field tunnelling towards it has fallen so far (e^-40) that no power it could
// carry away would show in double precision.
double OuterReach(const BendInput& in, double radius, double neff) {
  const double k0 = 2.0 * kPi;
  const double halfWidth = 0.5 * in.width;
  const double caustic = radius * (neff / in.nclad - 1.0);
  constexpr double kNegligibleExponent = 40.0;
  const double dx = 0.01;
  double exponent = 0.0;
  double x = halfWidth;
  while (x < caustic && exponent < kNegligibleExponent) {
    const double nLocal = in.nclad * (1.0 + (x + 0.5 * dx) / radius);
    exponent += k0 * std::sqrt(std::max(neff * neff - nLocal * nLocal, 0.0)) * dx;
    x += dx;
  }
  return x;
}

BendLine BuildLine(const BendInput& in, double radius, double neff) {
  const double k0 = 2.0 * kPi;
  const double gamma = k0 * std::sqrt(std::max(neff * neff - in.nclad * in.nclad, 1e-12));
  const double halfWidth = 0.5 * in.width;
  // The guide's own field reaches about 12 decay lengths (the mapped cladding
  // index falls on the inner side, so the field dies out faster there).
  const double reach = std::min(12.0 / gamma, 60.0);
  const double outerReach = std::max(reach, OuterReach(in, radius, neff) - halfWidth + 3.0 / in.nclad);
  constexpr double kPmlThickness = 2.0;  // wavelengths
  // The core edges fall on cell faces, so the straight limit converges in h^2.
  const int coreCells = static_cast<int>(std::ceil(std::max(24.0, 24.0 * in.ncore * in.width)));
  const double h = in.width / coreCells;
  const double inner = halfWidth + std::ceil(reach / h) * h;
  const int interior = static_cast<int>(std::ceil(reach / h)) + coreCells +
                       static_cast<int>(std::ceil(outerReach / h));
  const int pmlCells = static_cast<int>(std::ceil(kPmlThickness / h));
  BendLine line;
  const int n = interior + pmlCells;
  line.widths.assign(n, h);
  line.eps.resize(n);
  for (int j = 0; j < n; ++j) {
    const double x = -inner + (j + 0.5) * h;
    const double nLocal = std::fabs(x) <= halfWidth ? in.ncore : in.nclad;
    const double factor = 1.0 + x / radius;
    line.eps[j] = nLocal * nLocal * factor * factor;
  }
  line.pml.resize(n);
  const int none = 0;
  PMLBC1D2(&n, &none, &pmlCells, line.widths.data(), reinterpret_cast<double*>(line.pml.data()));
  return line;
}

// One solve of the mapped profile at the given radius near the start index,
// on the line laid out for layoutIndex. Returns the number of cells used (0 on failure).
int SolveAt(int code, const BendInput& in, double radius, double layoutIndex, cplx& neff) {
  BendLine line = BuildLine(in, radius, layoutIndex);
  const int n = line.n();
  std::vector<cplx> field(n);
  cplx result = 0.0;
  const int modeCount = 1, option = 1, maxIterations = 60;
  const double lambda = 1.0, tolIndex = 1e-10, tolField = 1e-8, hint = 0.001;
  CMODE1D12(&code, &n, &modeCount, &option, &lambda, line.widths.data(), &tolIndex, &tolField, &maxIterations,
            reinterpret_cast<const double*>(&neff), &hint, reinterpret_cast<const double*>(line.eps.data()),
            reinterpret_cast<double*>(field.data()), reinterpret_cast<double*>(&result),
            reinterpret_cast<const double*>(line.pml.data()));
  if (result == cplx(0.0) || !std::isfinite(result.real()) || !std::isfinite(result.imag())) return 0;
  // A solution that left the guided range belongs to the radiation, not to the guide.
  if (!(result.real() > in.nclad * 0.999) || !(result.real() < in.ncore * (1.0 + 1.0 / radius) + 1e-9))
    return 0;
  neff = result;
  return n;
}

// Complex index of the bend mode (Im < 0 for a radiating mode); 0 when none.
cplx BendModeIndex(int code, const BendInput& in) {
  if (!DescribesAGuide(in)) return 0.0;
  const double straight = StraightIndex(code, in);
  if (!(straight > 0.0)) return 0.0;
  // Start from the straight guide's index; when the caustic of the index found
  // lies noticeably further out than the line reached, solve once more on a
  // line laid out for it.
  // A bend so tight that its mode radiates most of its power within a few
  // wavelengths leaves no mode clear of the PML; the mode of the tightest
  // radius (in steps of 25 %) that still has one stands for it: its index, and
  // a loss that is a lower bound of the true one.
  double radius = in.radius;
  for (int attempt = 0; attempt < 10; ++attempt, radius *= 1.25) {
    cplx neff = straight;
    const int cells = SolveAt(code, in, radius, straight, neff);
    if (cells == 0) continue;
    const int needed = BuildLine(in, radius, neff.real()).n();
    if (needed > cells + cells / 50 && SolveAt(code, in, radius, neff.real(), neff) == 0) continue;
    return neff;
  }
  return 0.0;
}

void Evaluate(float* input, float* output, bool realPart) {
  if (input == nullptr || output == nullptr) return;
  const BendInput in = ReadInput(input);
  for (int p = 0; p < 2; ++p) {
    const int code = p == 0 ? 2 : 4;
    const cplx neff = BendModeIndex(code, in);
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
