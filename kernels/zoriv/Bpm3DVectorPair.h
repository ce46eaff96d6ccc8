// What a full-vector pair of the 3D propagation steps needs beyond the operator of
// Bpm3DOperator.h: the one-way step factors that damp the evanescent part of the
// pair's spectrum, and the map between the E pair and the H pair.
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
// E pair. The E fields of the cross-section modes follow from their H by Ampere's law,
// beta E = T H with T = (Z0 / (k0 eps)) (J A_H + K) once beta^2 is replaced by the
// operator A_H itself (J: Hy -> Ex, -Hx -> Ey; K the cross-derivative terms of
// ElectricFromMagnetic). The E pair is therefore stepped as T A_H T^-1: turned into its
// H (one sparse LU of T, made once per slice), stepped with the H pair's operator and
// turned back. Every mode of the mode kernels (E = M(beta) H) is then a stationary
// field of the E step as of the H step.
#ifndef VENQ_KERNELS_ZORIV_BPM3DVECTORPAIR_H
#define VENQ_KERNELS_ZORIV_BPM3DVECTORPAIR_H

#include "kernels/zoriv/Bpm3DOperator.h"
#include "kernels/zoriv/ModeOperator2D.h"
#include "kernels/zoriv/TransverseOperator.h"

#include <memory>
#include <vector>

namespace zoriv::bpm3d {

// The damping of the one-way terms of a full-vector pair (eta above).
inline constexpr double kEvanescentDamping = 0.05;

// Factors of one theta-scheme step of the damped one-way operator of order padeOrder
// (<= 0: paraxial), as PropagationStepFactors gives them for the undamped one.
RationalFactors vectorStepFactors(int padeOrder, double alpha, double kbarDz, double damping = kEvanescentDamping);

// T of the slice in the steps' pair order, (Hy, Hx) -> (Ey, Ex), scaled by k0 / Z0.
fd2d::SparseMatrixC electricFromMagneticOperator(const Slice& s);

// The E pair's passage through the H pair. T changes with the slice (in a bend at
// every step, by a little); its factorisation is what costs. A factorisation is
// therefore kept when the slice changes and preconditions the solves of the new T:
// a minimal-residual iteration over the H the previous step mapped back (which the
// new T maps to nearly the new e) and the kept factors' solves of the residual, to
// the residual a direct solve leaves. Only when that takes many solves is the new T
// factorised. For the slice the factors were made of, a solve is the direct
// solve, as before.
class ElectricPairMap {
public:
    // Takes the slice's T. False when the slice is unusable.
    bool make(const Slice& s);
    // e -> T^-1 e in place (the pair's H up to the factor beta per mode); false when
    // T is singular.
    bool toMagnetic(std::vector<cplx>& v);
    // h -> T h in place.
    void toElectric(std::vector<cplx>& v);

private:
    bool factorise();
    bool solveWithKeptFactors(std::vector<cplx>& v);

    fd2d::SparseMatrixC t_;
    std::shared_ptr<const fd2d::MagneticFromElectricLU> lu_;
    bool factorsOfT_ = false;           // lu_ is the factorisation of t_ itself
    fd2d::VectorC previousMagnetic_;    // the H the last step mapped back to E
    fd2d::VectorC lastElectric_;        // the E it made, while T is the same
    fd2d::VectorC previousCorrection_;  // what the last solve added to its start
    int lastSolves_ = 0;                // factor solves the last solve with kept factors took
    int n1_ = 0, n2_ = 0;
};

}  // namespace zoriv::bpm3d

#endif
