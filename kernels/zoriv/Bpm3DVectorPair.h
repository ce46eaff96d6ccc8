// What a full-vector pair of the 3D propagation steps needs beyond the operator of
// Bpm3DOperator.h: the one-way step factors that damp the evanescent part of the
// pair's spectrum.
//
// Step factors. The transverse-H operator of the pair is not normal: its coupling at
// the index steps leaves some deeply evanescent eigenvalues (1 + X well below 0) off
// the real axis, in conjugate pairs, one of each with Im X > 0. The Pade one-way
// operator sum_j a_j X / (1 + b_j X) turns those into propagating components that
// grow (near its poles by a large factor), so a field that is not exactly a mode
// diverges, the faster the shorter the step. Each term's denominator is given an
// imaginary part, b_j -> b_j + i eta: a term then has Im <= 0 for every eigenvalue
// with Im X <= eta |X|^2, which covers those eigenvalues (measured Im X / |X|^2 up to
// 0.035 on strips, squares and ribs of silicon in silica or air, 0.04 to 0.1 um cells,
// with and without PML), and costs a component with real X a power loss of about
// k0 nref eta X^2 per unit length, X ~ 2 (neff - nref) / nref: 8e-6 dB/um for a mode
// 0.002 above nref (n 1.8), 3e-3 dB/um for one 0.05 above (n 2.7). That is a fifth
// of the paraxial step's own phase error k0 nref X^2 / 8 and of the order of the
// Pade (1, 1) one's. The paraxial X/2 becomes X / (2 (1 + i eta X)).
//
// The E pair steps with the dual of the H pair's operator (Bpm3DOperator.h), a
// rational function of it with the same factors: the step of the E pair is then the
// transpose of the H pair's under the reaction sum area (Ex Hy - Ey Hx), which a step
// keeps for any two fields, so a march gives S21 = S12 with the ports' E x H overlap.
#ifndef VENQ_KERNELS_ZORIV_BPM3DVECTORPAIR_H
#define VENQ_KERNELS_ZORIV_BPM3DVECTORPAIR_H

#include "kernels/zoriv/Bpm3DOperator.h"
#include "kernels/zoriv/TransverseOperator.h"

namespace zoriv::bpm3d {

// The damping of the one-way terms of a full-vector pair (eta above).
inline constexpr double kEvanescentDamping = 0.05;

// Factors of one theta-scheme step of the damped one-way operator of order padeOrder
// (<= 0: paraxial), as PropagationStepFactors gives them for the undamped one.
RationalFactors vectorStepFactors(int padeOrder, double alpha, double kbarDz, double damping = kEvanescentDamping);

}  // namespace zoriv::bpm3d

#endif
