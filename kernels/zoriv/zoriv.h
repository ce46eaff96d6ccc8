// ZORIV kernel library: C declarations of every exported kernel.
//
// Calling frame (docs/kernels.md, section 1): every kernel returns void and takes
// every argument by address; scalars are 32-bit int or double, arrays pass their
// first element, complex values are two doubles (real part first). Lengths and
// wavelengths in micrometres.
//
// Each group of kernels has its own block below. Kernel authors add their group as a
// new block (with a heading comment naming the group and its source files) and keep
// the blocks of other groups unchanged.
#ifndef VENQ_KERNELS_ZORIV_H
#define VENQ_KERNELS_ZORIV_H

#ifdef __cplusplus
extern "C" {
#endif

// ---------------------------------------------------------------------------------
// Group k1d: PML profile and one-dimensional mode solvers
// (PmlProfile.cpp, SlabModes.cpp, FiniteDifferenceModes1D.cpp)
// ---------------------------------------------------------------------------------

// PML profile of a line of n cells: n complex stretched cell steps h_j * s_j with
// s_j = 1 - i*sigma_j (interior cells exactly h_j). Kernels that also get the widths
// take s_j = profile_j / h_j (docs/kernels.md, 1.7).
void PMLBC1D2(const int* n, const int* pmlLow, const int* pmlHigh, const double* widths, double* profile);

// Three-layer slab modes sampled on a line of n cells (real E/H tables, point-major:
// mode m at cell j is element j*modesWanted + m). guideStart: distance of the guide's
// lower edge from the start of the line.
void RAMODE1D3(const int* code, const int* option, const int* n, const double* ncore, const double* nclad1,
               const double* nclad2, const double* width, const double* lambda, const int* modesWanted, int* modesFound,
               double* neff, double* field1, double* field2, const double* widths, const double* guideStart,
               const double* tol1, const double* tol2, const double* tol3, int* status);

// Three-layer slab modes of a port tilted by angleDeg, sampled on a line of n cells
// (complex E/H tables, point-major). guideCentre: distance of the guide's centre from
// the start of the line. option 0: effective indices only (tables and widths untouched).
void RAMODE1D3A(const double* angleDeg, const int* code, const int* option, const int* n, const double* ncore,
                const double* nclad1, const double* nclad2, const double* width, const double* lambda,
                const int* modesWanted, int* modesFound, double* neff, double* field1, double* field2,
                const double* widths, const double* guideCentre, const double* tol1, const double* tol2,
                const double* tol3, int* status);

// Effective indices of a three-layer slab (no fields).
void RAMODE1D30(const int* code, const double* ncore, const double* nclad1, const double* nclad2, const double* width,
                const double* lambda, const int* modesWanted, int* modesFound, double* neff, const double* tol1,
                const double* tol2, const double* tol3, int* status);

// Complex effective index of mode modeNumber of a multilayer slab of innerLayers + 2
// layers (layer 0 and the last are semi-infinite claddings).
void CAMULTILAYER1D0(const int* code, const int* guidingLayer, const int* modeNumber, const int* innerLayers,
                     const double* lambda, const double* layerIndices, const double* thicknesses, double* neff,
                     const double* lowerBound, const double* upperBound, const double* tol1, const double* tol2,
                     int* status);

// Finite-difference mode of an n-cell permittivity profile, nearest to the start value.
// field: principal field (TE Ex, TM Hx), unit power. Failure: neff = 0, field = 0.
void CMODE1D(const int* code, const int* n, const int* modeCount, const int* option, const double* lambda,
             const double* widths, const double* tolIndex, const double* tolField, const int* maxIterations,
             const double* start, const double* shiftHint, const double* eps, double* field, double* neff);

// As CMODE1D with the complex PML stretch profile of PMLBC1D2 as last argument.
void CMODE1D12(const int* code, const int* n, const int* modeCount, const int* option, const double* lambda,
               const double* widths, const double* tolIndex, const double* tolField, const int* maxIterations,
               const double* start, const double* shiftHint, const double* eps, double* field, double* neff,
               const double* pml);

// Complex effective index of the finite-difference mode of an n-cell profile nearest
// to start, with the PML as plain stretch factors s_j (n complex, or null for none)
// and, when weight is not null, the flux weighted by weight (n complex) in place of
// the polarisation's own (TE 1, TM eps); the k0^2 term is then k0^2 eps / weight. The
// conformal TM bend passes weight = n^2 beside eps = n^2 e^{2u/R}. Index only (the
// field is not returned). Failure: neff = 0.
void CMODE1DW(const int* code, const int* n, const double* lambda, const double* widths, const double* eps,
              const double* stretch, const double* weight, const int* maxIterations, const double* tolField,
              const double* start, double* neff);

// Second transverse field (TE Hy, TM Ey) of a principal field; the principal field is
// normalised to unit power in place.
void C1D2ND(const int* code, const int* n, const double* lambda, const double* widths, const double* eps,
            const double* neff, double* field, double* second);

// Real finite-difference mode (codes 1 TE, 2 TM), nearest to the start value.
void RMODE1D(const int* code, const int* n, const int* modeCount, const int* option, const double* lambda,
             const double* widths, const double* tolIndex, const double* tolField, const int* maxIterations,
             const double* start, const double* shiftHint, const double* eps, double* field, double* neff);

// Real mode's fields (codes 1 TE, 2 TM): on return field = transverse E (TE Ex, TM Ey),
// second = transverse H (TE Hy, TM Hx), unit power. field holds RMODE1D's field on entry.
void R1D2ND(const int* code, const int* n, const double* lambda, const double* widths, const double* eps,
            const double* neff, double* field, double* second);

// ---------------------------------------------------------------------------------
// (Further groups: add your block below this line.)
// ---------------------------------------------------------------------------------

// ---------------------------------------------------------------------------------
// Group k2d: finite-difference eigenmodes of 2D cross-sections and their other field
// components (FiniteDifferenceModes2D.cpp, ModeComponents2D.cpp, ModeSolver2D.cpp,
// ModeOperator2D.cpp, ShiftInvertArnoldi.cpp). Grid: cell (row, column) at
// row*ld + column, rows along x (vertical), columns along y (lateral).
// ---------------------------------------------------------------------------------

// Straight eigenmode kernels (semi-vector R/CSMODE, full-vector R/CFMODE; both
// families). field: seeds on entry, modes on return; neff: start value on entry.
#define ZORIV_K2D_STRAIGHT(NAME)                                                                                       \
    void NAME(const int* polCode, const int* symCode, const int* ncol, const int* ldcol, const int* nrow,              \
              const int* modes, const int* ldModes, const int* option, const double* lambda, const double* dcol,       \
              const double* drow, const double* value1, const double* value2, const double* value3,                    \
              const double* value4, const double* eps, double* field, double* neff)
ZORIV_K2D_STRAIGHT(RSMODE11);
ZORIV_K2D_STRAIGHT(RSMODE21);
ZORIV_K2D_STRAIGHT(CSMODE11);
ZORIV_K2D_STRAIGHT(CSMODE21);
ZORIV_K2D_STRAIGHT(RFMODE11);
ZORIV_K2D_STRAIGHT(RFMODE21);
ZORIV_K2D_STRAIGHT(CFMODE11);
ZORIV_K2D_STRAIGHT(CFMODE21);
#undef ZORIV_K2D_STRAIGHT

// The outcome of the last eigenmode kernel above (straight, PML or bent) or component
// kernel (R/CS2ND, R/CF2ND, R/CS3RD, R/CF3RD) called on the calling thread; those
// kernels have no status argument and signal failure by zeros. status: 0 success,
// 3 fewer modes than asked for (or a non-finite one), 4 invalid input, 6 the eigen
// solve did not converge, 7 the shifted operator is singular at every shift tried,
// 8 its sparse LU factorisation stopped with an error (detail: UMFPACK's status),
// 9 not enough memory (detail: UMFPACK's estimate of the factorisation's peak in MB
// when the factors did not fit, else 0), 10 another error inside the kernel. detail
// is 0 otherwise.
void MODE2DSTATUS(int* status, int* detail);

// With PML: the grid includes the PML cells; scol, srow: stretch profiles (PMLBC1D2).
#define ZORIV_K2D_PML(NAME)                                                                                            \
    void NAME(const int* polCode, const int* symCode, const int* ncol, const int* ldcol, const int* nrow,              \
              const int* modes, const int* ldModes, const int* option, const double* lambda, const double* dcol,       \
              const double* drow, const double* value1, const double* value2, const double* value3,                    \
              const double* value4, const double* eps, double* field, double* neff, const double* scol,                \
              const double* srow)
ZORIV_K2D_PML(CSMODE12);
ZORIV_K2D_PML(CSMODE22);
ZORIV_K2D_PML(CFMODE12);
ZORIV_K2D_PML(CFMODE22);
#undef ZORIV_K2D_PML

// Bent guide with PML (no symmetry): conformal frame, columnCentres: lateral centre
// of every (extended) column, measured from the guide's reference line.
#define ZORIV_K2D_BENT(NAME)                                                                                           \
    void NAME(const int* polCode, const int* ncol, const int* ldcol, const int* nrow, const int* modes,                \
              const int* ldModes, const int* option, const double* lambda, const double* dcol, const double* drow,     \
              const double* value1, const double* value2, const double* value3, const double* value4,                  \
              const double* eps, double* field, double* neff, const double* scol, const double* srow,                  \
              const double* bendRadius, const double* columnCentres)
ZORIV_K2D_BENT(CSMODE13);
ZORIV_K2D_BENT(CSMODE23);
ZORIV_K2D_BENT(CFMODE13);
ZORIV_K2D_BENT(CFMODE23);
#undef ZORIV_K2D_BENT

// Semi-vector partner field (returned negated): 1 Ey->Hx, 2 Ex->Hy, 3 Hy->Ex, 4 Hx->Ey.
void RS2ND(const int* code, const int* symCode, const int* ncol, const int* ldcol, const int* nrow,
           const double* lambda, const double* dcol, const double* drow, const double* eps, const double* neff,
           const double* f1, double* f2);
void CS2ND(const int* code, const int* symCode, const int* ncol, const int* ldcol, const int* nrow,
           const double* lambda, const double* dcol, const double* drow, const double* eps, const double* neff,
           const double* f1, double* f2);
// Semi-vector longitudinal amplitude c (returned negated; Ez or Hz = -i*c).
void RS3RD(const int* code, const int* symCode, const int* ncol, const int* nrow, const double* lambda,
           const double* dcol, const double* drow, const double* eps, const double* fin, double* fout);
void CS3RD(const int* code, const int* symCode, const int* ncol, const int* nrow, const double* lambda,
           const double* dcol, const double* drow, const double* eps, const double* fin, double* fout);
// Full-vector other transverse pair (returned negated): 1 (Ex,Ey)->(Hx,Hy), 2 the reverse.
void RF2ND(const int* polCode, const int* symCode, const int* ncol, const int* ldcol, const int* nrow,
           const double* lambda, const double* dcol, const double* drow, const double* eps, const double* neff,
           const double* f1, const double* f2, double* f3, double* f4);
void CF2ND(const int* polCode, const int* symCode, const int* ncol, const int* ldcol, const int* nrow,
           const double* lambda, const double* dcol, const double* drow, const double* eps, const double* neff,
           const double* f1, const double* f2, double* f3, double* f4);
// Full-vector longitudinal amplitude (returned negated): code 1 Ez of (Ex,Ey), 2 Hz of (Hx,Hy).
void RF3RD(const int* code, const int* symCode, const int* ncol, const int* nrow, const double* lambda,
           const double* dcol, const double* drow, const double* eps, const double* fa, const double* fb, double* fout);
void CF3RD(const int* code, const int* symCode, const int* ncol, const int* nrow, const double* lambda,
           const double* dcol, const double* drow, const double* eps, const double* fa, const double* fb, double* fout);

// ---------------------------------------------------------------------------------
// Group kbpm: 2D propagation step, facet, overlaps, effective width, interpolation
// (BpmStep.cpp, TransverseOperator.cpp, ModeOverlap.cpp, Interpolation.cpp)
// ---------------------------------------------------------------------------------

// One wide-angle step of the envelope of a line of n cells over dz, in place.
// padeOrder p >= 1: Pade (p, p) one-way operator; p <= 0: paraxial. alpha: theta of
// the scheme (0.5 Crank-Nicolson). eps: n^2 (n complex). pml: the complex cell
// steps h_j * s_j of the line (n complex; see docs/kernels.md, WVBPM2D2).
void WVBPM2D2(const int* code, const int* padeOrder, const int* n, double* field, const double* eps,
              const double* alpha, const double* nref, const double* lambda, const double* pml, const double* dz);

// The same step in the conformal frame of a bend: eps is mapped to eps*c^2 with the
// conformal factors c (n doubles, 1 + x/R), ds is the step along the reference line.
// pml: stretch factors s_j or stretched steps h_j*s_j (both accepted).
void CWVBPM2D(const int* code, const int* padeOrder, const int* n, double* field, const double* eps,
              const double* alpha, const double* nref, const double* lambda, const double* widths, const double* pml,
              const double* ds, const double* conformal);

// Other transverse field (TE Hy, TM Ey) of a propagated principal field (TE Ex,
// TM Hx), from the square-root operator of the line (n complex in, n complex out).
void SECONDFIELD1D(const int* code, const int* n, const double* lambda, const double* widths, const double* eps,
                   const double* field, double* second);

// Reflected and transmitted principal fields of an incident field at an abrupt change
// of profile from epsA to epsB (all n complex). padeOrder: order of the square-root
// operators; maxIterations, tolerance: iterative solve; the next double is not used.
// status: 0 converged, 1 bad code, 4 bad wavelength/index/count, 6 not converged
// (outputs hold the estimate when its residual is below 1e-2, else 0).
void FACET1D(const int* code, const int* padeOrder, const int* n, const double* incident, double* reflected,
             double* transmitted, const double* epsA, const double* epsB, const double* nrefA, const double* nrefB,
             const double* lambda, const double* widths, const double* pml, const int* maxIterations,
             const double* tolerance, const double* unused, int* status);

// Amplitudes of a field line (count cells, complex) on the modes of a slab port
// (core ncore, cladding nclad on both sides, width, centre measured from the start of
// the line, tilted by angleDeg): amplitudes (modes complex, out); a mode that the port
// does not guide gets 0.
void CROVERLAP1DA(const int* code, const double* lambda, const int* modes, const double* ncore, const double* nclad,
                  const double* width, const double* centre, const double* angleDeg, const int* count,
                  const double* steps, const double* field, double* amplitudes);

// The same with the propagation settings of the caller (alpha, Pade order and the
// PML cell count, accepted for the call and not needed by the projection).
void CROVERLAP1DA1(const double* alpha, const int* padeOrder, const int* pmlWidth, const int* code,
                   const double* lambda, const int* modes, const double* ncore, const double* nclad,
                   const double* width, const double* centre, const double* angleDeg, const int* count,
                   const double* steps, const double* field, double* amplitudes);

// Width of the region that holds the fundamental mode of a symmetric slab down to
// `levelDb` below its edge value on each side: width + 2 * levelDb/(20 log10 e)/gamma.
void EFFECTIVEWIDTH(const double* lambda, const double* width, const double* ncore, const double* nclad,
                    const double* levelDb, double* effectiveWidth);

// Piecewise-linear resampling of complex values (source positions increasing);
// constant beyond the ends.
void INTERPOLAT1D1INDEX(const int* sourceCount, const double* sourcePositions, const double* sourceValues,
                        const int* targetCount, const double* targetPositions, double* targetValues);

// Bilinear value at (x, y) of a grid of nx * ny cells given by its nx + 1 and ny + 1
// line coordinates and its complex cell values (cell (i, j) at i*ny + j, taken at the
// cell centre); constant beyond the outer centres. value: one complex, out.
void LINEAR2D1(const int* nx, const int* ny, const double* xLines, const double* yLines, const double* values,
               const double* x, const double* y, double* value);

// ---------------------------------------------------------------------------------
// Group k3d: 3D propagation steps, mode mapping, port windows and overlaps
// (Bpm3DStep.cpp, Bpm3DOperator.cpp, ModeWindow2D.cpp, ModeOverlap2D.cpp).
// Transverse slices: n1 cells along the first (lateral, y) axis, n2 along the second
// (vertical, x); cell (i1, i2) at i2*ld + i1 (ld = n1 for the window kernels). index:
// complex refractive index per cell. p1, p2: PML profiles of PMLBC1D2. Full-vector
// pairs: 1 = (Ey, Ex), 2 = (Hy, Hx). A failed step leaves its field arrays zero.
// ---------------------------------------------------------------------------------

// One wide-angle step of a semi-vector field (code 2 Ex, 4 Hx; 1 Ey, 3 Hy) over dz, in
// place: iterative (BiCGSTAB to `tolerance`, at most maxIterations per solve) and ADI.
void WSVBPM3D(const int* code, const int* padeOrder, const int* n1, const int* ld, const int* n2, const double* alpha,
              const double* nref, const double* lambda, const double* d1, const double* p1, const double* d2,
              const double* p2, const double* dz, const double* tolerance, const int* maxIterations, double* field,
              const double* index, int* work);
void ADIWSVB3D(const int* code, const int* padeOrder, const int* n1, const int* ld, const int* n2, const double* alpha,
               const double* nref, const double* lambda, const double* d1, const double* p1, const double* d2,
               const double* p2, const double* dz, double* field, const double* index);
// The same for a full-vector pair (fieldY, fieldX) = (Ey, Ex) for pair 1, (Hy, Hx) for 2.
void WFVBPM3D(const int* pair, const int* padeOrder, const int* n1, const int* ld, const int* n2, const double* alpha,
              const double* nref, const double* lambda, const double* d1, const double* p1, const double* d2,
              const double* p2, const double* dz, const double* tolerance, const int* maxIterations, double* fieldY,
              double* fieldX, const double* index, int* work);
void ADIWFVB3D(const int* pair, const int* padeOrder, const int* n1, const int* ld, const int* n2, const double* alpha,
               const double* nref, const double* lambda, const double* d1, const double* p1, const double* d2,
               const double* p2, const double* dz, double* fieldY, double* fieldX, const double* index);
// Steps ds along a bent reference line, conformal[i1] = c per first-axis cell, the
// exact map c = e^{u/R} (u = R ln(r/R)): the k0^2 term n^2 c^2, the second-axis
// (vertical) derivative times c^2, the face fluxes weighted by the guide's own n^2.
// The full-vector pair takes the frame's anisotropic medium whole (eps and mu scaled
// by c^2 along the second axis), which adds the coupling d(c^2)/du d/dx.
void CWSVBPM3D(const int* code, const int* padeOrder, const int* n1, const int* ld, const int* n2, const double* alpha,
               const double* nref, const double* lambda, const double* d1, const double* p1, const double* d2,
               const double* p2, const double* ds, const double* conformal, const double* tolerance,
               const int* maxIterations, double* field, const double* index, int* work);
void CWFVBPM3D(const int* pair, const int* padeOrder, const int* n1, const int* ld, const int* n2, const double* alpha,
               const double* nref, const double* lambda, const double* d1, const double* p1, const double* d2,
               const double* p2, const double* ds, const double* conformal, const double* tolerance,
               const int* maxIterations, double* fieldA, double* fieldB, const double* index, int* work);
// Left mode of the H pair of the full-vector steps on a straight slice: the eigenvector
// of the transposed pair operator that belongs to the mode whose H pair (Hy, Hx) is
// given (found by inverse iteration about the pair's Rayleigh quotient). Its plain
// product with an H pair over the slice's cells is proportional to the mode's
// amplitude in it. Failure (or no convergence): left = 0.
void CWFVLEFT3D(const int* n1, const int* ld, const int* n2, const double* lambda, const double* d1, const double* p1,
                const double* d2, const double* p2, const double* index, const double* modeY, const double* modeX,
                double* leftY, double* leftX);
// Companion of a semi-vector slice field (2 Ex -> Hy, 4 Hx -> Ey, 1 Ey -> Hx, 3 Hy -> Ex),
// from the square-root operator of the slice (no PML). Failure: second = 0.
void SECONDFIELD2DSEMI(const int* code, const int* n1, const int* n2, const double* lambda, const double* d1,
                       const double* d2, const double* index, const double* field, double* second);

// Port mode (a mode table of n1 x n2 cells, first axis lateral; selector -1 whole table,
// 0 / 1 half table beyond a mirror plane at its low first-axis face, unfolded even / odd)
// sampled on a device slice of ny x nx cells (cell (iy, ix) at ix*ny + iy): centred at
// `distance` from the first lateral face, tilted by `angle` (radians) with the lateral
// phase k0 Re(nTilt) tan(angle), vertically centred on the slice plus `offset`.
// status: 0, 1 bad selector, 4 unusable input (out = 0). span*, ly, lx are not needed.
void CSMODE2DEXCITATION(const double* lambda, const int* selector, const double* angle, const double* distance,
                        const int* n1, const int* n2, const double* steps1, const double* steps2, const double* span1,
                        const double* span2, const double* mode, const double* nTilt, const double* offset,
                        const int* ny, const int* nx, const double* dy, const double* dx, const double* ly,
                        const double* lx, double* out, int* status);
// Lateral window of an output port: the smallest run of cells holding the mode's extent
// (span1, doubled for a half table) around `distance`, clipped to the grid. Out: nwin,
// its width, the mode centre measured from its first face, its first cell, state (0, 1
// clipped by the grid, 4 unusable input) and its first face from the grid's start.
void FIELDYWINDOW(const double* distance, const int* selector, const double* span1, const int* ny, const double* dy,
                  const double* ly, int* nwin, double* windowWidth, double* modeCentre, int* firstRow, int* state,
                  double* windowStart);
// Cuts the lateral cells firstRow .. firstRow + nwin - 1 of a field slice and its index
// slice (ny x nx) into window arrays (nwin x nxWindow); status 0, 1 window beyond the
// grid (field 0, index of the nearest cell), 4 unusable input.
void FIELD2DWINDOWC(const int* firstRow, const int* ny, const int* nx, const double* dy, const double* dx,
                    const double* field, const double* index, const int* nwin, const int* nxWindow, double* windowSteps,
                    const double* dxWindow, double* windowField, double* windowIndex, int* status);
// The port mode sampled on the window (centre `modeCentre` from the window's first face,
// no tilt). Failure: out = 0.
void CSMODE2DWINDOW(const int* selector, const double* modeCentre, const int* n1, const int* n2, const double* steps1,
                    const double* steps2, const double* span1, const double* span2, const double* mode,
                    const double* offset, const int* nwin, const int* nx, const double* windowSteps, const double* dx,
                    const double* windowWidth, const double* lx, double* out);
// Amplitude of the mode in a windowed field: semi-vector sum w conj(m) f / sum w |m|^2
// (w the cell area, divided by eps for the H codes 3, 4); the mode carries the tilt
// phase k0 Re(n) tan(angle) (y - modeCentre). Failure: amplitude 0.
void CCOVERLAP2DASEMI(const int* code, const double* lambda, const int* nw, const int* nx, const double* steps,
                      const double* dx, const double* index, const double* modeCentre, const double* angleDeg,
                      const double* windowWidth, const double* field, const double* mode, const double* n,
                      double* amplitude);
// Full-vector: selector 1 field (Ey, Ex, Hy, Hx) and mode (Ey, Ex); selector 2 field
// (Hy, Hx, Ey, Ex) and mode (Hy, Hx); the mode's partner is the plane-wave field of its
// index n. Power-type overlap of both field parts, normalised so that the mode gives 1.
void CCOVERLAP2DA(const int* selector, const double* lambda, const int* nw, const int* nx, const double* steps,
                  const double* dx, const double* index, const double* modeCentre, const double* angleDeg,
                  const double* windowWidth, const double* f1, const double* f2, const double* f3, const double* f4,
                  const double* m1, const double* m2, const double* n, double* amplitude);
// The same overlap with the mode's four fields given, (Ey, Ex, Hy, Hx) in m1 .. m4 as
// the field's in f1 .. f4 (the mode solver's own H, where the window's index is not
// the mode's cross-section); n sets the tilt only.
void CCOVERLAP2DAEH(const double* lambda, const int* nw, const int* nx, const double* steps, const double* dx,
                    const double* modeCentre, const double* angleDeg, const double* windowWidth, const double* f1,
                    const double* f2, const double* f3, const double* f4, const double* m1, const double* m2,
                    const double* m3, const double* m4, const double* n, double* amplitude);

// ---------------------------------------------------------------------------------
// Group fdtd3d: semi-vector 3D FDTD time step (SemiFdtdStep.cpp)
// ---------------------------------------------------------------------------------

// One leapfrog step of the semi-vector scalar field (code 2: Ex, code 4: Hx) on
// (Nx-1)(Ny-1)(Nz-1) cells, cell (x, y, z) at x + (Nx-1)(y + (Ny-1) z), level L of a
// cell at element 2*cell + L. Reads psi^n at level2 and psi^{n-1} at level1 and writes
// psi^{n+1} into level1 (the caller exchanges the levels). PML slabs advance the part
// of psi along their axis with the graded node/half-cell factors; work A holds the
// face fluxes (low + 1 or high + 1 node planes), work B the split field at two levels.
// Outer faces are perfect conductors. Bad codes or level indices: nothing is changed.
void SEMIFDTDEQUATION0(const int* id, const int* Nx, const int* Ny, const int* Nz, const int* pxLow, const int* pxHigh,
                       const int* pyLow, const int* pyHigh, const int* pzLow, const int* pzHigh, const double* recipEps,
                       double* field, double* aXLow, double* aXHigh, double* bXLow, double* bXHigh, double* aYLow,
                       double* aYHigh, double* bYLow, double* bYHigh, double* aZLow, double* aZHigh, double* bZLow,
                       double* bZHigh, const double* nodeX, const double* halfX, const double* nodeY,
                       const double* halfY, const double* nodeZ, const double* halfZ, const double* forwardX,
                       const double* backwardX, const double* forwardY, const double* backwardY, const double* forwardZ,
                       const double* backwardZ, const double* epsV, const double* epsU, const int* level1,
                       const int* level2);

#ifdef __cplusplus
}

// Work between the two steps of SemiFdtdStepPair: call(context, z0, z1) may change the
// values the first step wrote (level1) of the cells of planes [z0, z1) and nothing else.
// It is called once for every plane, right after the first step wrote it, on the thread
// that owns the plane, so calls for different planes may run at the same time.
struct SemiBetweenSteps {
    void (*call)(void* context, int z0, int z1) = nullptr;
    void* context = nullptr;
};

// Two steps of SEMIFDTDEQUATION0 in one pass over the grid, with the levels of the
// first (the second exchanges them) and `between` between them: the same bits as
// SEMIFDTDEQUATION0, between on every plane, SEMIFDTDEQUATION0 with the levels
// exchanged. The grid is read from memory about once for both steps.
void SemiFdtdStepPair(const int* id, const int* Nx, const int* Ny, const int* Nz, const int* pxLow, const int* pxHigh,
                      const int* pyLow, const int* pyHigh, const int* pzLow, const int* pzHigh, const double* recipEps,
                      double* field, double* aXLow, double* aXHigh, double* bXLow, double* bXHigh, double* aYLow,
                      double* aYHigh, double* bYLow, double* bYHigh, double* aZLow, double* aZHigh, double* bZLow,
                      double* bZHigh, const double* nodeX, const double* halfX, const double* nodeY,
                      const double* halfY, const double* nodeZ, const double* halfZ, const double* forwardX,
                      const double* backwardX, const double* forwardY, const double* backwardY, const double* forwardZ,
                      const double* backwardZ, const double* epsV, const double* epsU, const int* level1,
                      const int* level2, const SemiBetweenSteps& between);
#endif

#endif
