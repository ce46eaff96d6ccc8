// VUZIDE kernel library: C declarations of the analytic device kernels (MMI
// couplers by mode propagation analysis, star couplers and arrayed-waveguide
// gratings by the Gaussian-beam method, matrix cascades, slab-mode junctions).
//
// Calling frame (docs/kernels.md, sections 1 and 7): every kernel returns void and
// takes every argument by address; scalars are 32-bit int or double, arrays pass their
// first element, complex values are two doubles (real part first), matrices are
// row-major. Lengths and wavelengths in micrometres. `id` is the polarisation code,
// 2 (TE, "X") or 4 (TM, "Y").
//
// Status: the last argument of the MPA_ and GAU_ kernels (and CJUNCTION's) is the
// status word of docs/kernels.md 1.8: 0 success, 1 polarisation code not 2 or 4,
// 2 index data invalid, 3 fundamental mode cut off, 4 geometry invalid, 6 no
// convergence. The engines react to 1, 2 and 3 only; on any failure the kernel leaves
// its outputs zero, so the engines write zeros for the other codes.
#ifndef VENQ_KERNELS_VUZIDE_H
#define VENQ_KERNELS_VUZIDE_H

#ifdef __cplusplus
extern "C" {
#endif

// ---------------------------------------------------------------------------------
// MMI couplers by mode propagation analysis
// Ports j = 0 .. nIn + nOut - 1 (inputs first); q = sum of modeCounts, the order of
// the S-matrix; positions: port centres measured from the middle of the window of
// width windowWidth. The _COS kernels are the variants with reflection and take the
// same arguments.
// ---------------------------------------------------------------------------------

// S-matrix (q x q complex) over `samples` transverse samples.
void MPA_MMI(const double* ncore, const double* nclad, const int* id, const double* lambda, const double* windowWidth,
             const int* samples, const double* width, const double* length, const double* length1,
             const double* length2, const int* nIn, const int* nOut, const int* modeCounts, const double* portWidths,
             const double* portPositions, const int* q, double* s, int* status);
void MPA_MMI_COS(const double* ncore, const double* nclad, const int* id, const double* lambda,
                 const double* windowWidth, const int* samples, const double* width, const double* length,
                 const double* length1, const double* length2, const int* nIn, const int* nOut, const int* modeCounts,
                 const double* portWidths, const double* portPositions, const int* q, double* s, int* status);

// Field (ny x nz complex, z-row order: row r, point c at r * ny + c) for the launch of
// mode launchMode (from 1) of port launchPort (from 1).
void MPA_MMI_FIELD(const double* ncore, const double* nclad, const int* id, const double* lambda,
                   const double* windowWidth, const int* ny, const int* nz, const double* width, const double* length,
                   const double* length1, const double* length2, const int* nIn, const int* nOut, const int* modeCounts,
                   const double* portWidths, const double* portPositions, const int* q, const int* launchPort,
                   const int* launchMode, double* field, int* status);
void MPA_MMI_COS_FIELD(const double* ncore, const double* nclad, const int* id, const double* lambda,
                       const double* windowWidth, const int* ny, const int* nz, const double* width,
                       const double* length, const double* length1, const double* length2, const int* nIn,
                       const int* nOut, const int* modeCounts, const double* portWidths, const double* portPositions,
                       const int* q, const int* launchPort, const int* launchMode, double* field, int* status);

// ---------------------------------------------------------------------------------
// Star couplers by the Gaussian-beam method
// Per port j: modeCounts, widths, positions (centre from the middle of the window),
// offsets D_j and focal lengths Lf_j; zeros: an array of zeros, one per port (GAU_STAR1
// and the field kernels only). portVector: q complex values; s: q x q complex.
// ---------------------------------------------------------------------------------

void GAU_STAR1(const double* ncore, const double* nclad, const int* id, const double* lambda, const double* windowWidth,
               const int* samples1, const int* samples2, const double* width, const double* length,
               const double* length1, const double* length2, const int* nIn, const int* nOut, const int* modeCounts,
               const double* widths, const double* zeros, const double* positions, const double* offsets,
               const double* focalLengths, const int* q, double* portVector, double* s, int* status);
void GAU_STAR3(const double* ncore, const double* nclad, const int* id, const double* lambda, const double* windowWidth,
               const int* samples1, const int* samples2, const double* width, const double* length,
               const double* length1, const double* length2, const int* nIn, const int* nOut, const int* modeCounts,
               const double* widths, const double* positions, const double* offsets, const double* focalLengths,
               const int* q, double* portVector, double* s, int* status);

// Field (ny x nz complex, z-row order) for the launch of the mode with the 1-based
// global number launchIndex (modes numbered port by port).
void GAU_STAR1_FIELD(const double* ncore, const double* nclad, const int* id, const double* lambda,
                     const double* windowWidth, const int* ny, const int* nz, const double* width, const double* length,
                     const double* length1, const double* length2, const int* nIn, const int* nOut,
                     const int* modeCounts, const double* widths, const double* zeros, const double* positions,
                     const double* offsets, const double* focalLengths, const int* q, const int* launchIndex,
                     double* field, int* status);
void GAU_STAR3_FIELD(const double* ncore, const double* nclad, const int* id, const double* lambda,
                     const double* windowWidth, const int* ny, const int* nz, const double* width, const double* length,
                     const double* length1, const double* length2, const int* nIn, const int* nOut,
                     const int* modeCounts, const double* widths, const double* zeros, const double* positions,
                     const double* offsets, const double* focalLengths, const int* q, const int* launchIndex,
                     double* field, int* status);
void GAU_STAR4_FIELD(const double* ncore, const double* nclad, const int* id, const double* lambda,
                     const double* windowWidth, const int* ny, const int* nz, const double* width, const double* length,
                     const double* length1, const double* length2, const int* nIn, const int* nOut,
                     const int* modeCounts, const double* widths, const double* zeros, const double* positions,
                     const double* offsets, const double* focalLengths, const int* q, const int* launchIndex,
                     double* field, int* status);

// ---------------------------------------------------------------------------------
// Star couplers on a circle and arrayed-waveguide gratings
// A star's port table has `entries` = count1 + count2 entries (the ports of its first
// side, then those of its second side); per entry: modeCounts, widths (wa, and wb where
// given), xa = sin(theta) * (R + F) and xb = sin(theta) * R (transverse positions),
// radii R. focal1, focal2: the distances F of the two sides. GAU_STAR4 also serves the
// plain star coupler, whose callers pass length, length1, length2 in place of
// slabLength, focal1, focal2 and positions, offsets, focal lengths in place of xa, xb,
// radii. portVector: one complex value per entry; s: the entries x entries complex
// S-matrix of the star.
// ---------------------------------------------------------------------------------

// Input star (first side: the device's input ports, second side: the array guides).
void GAU_STAR4(const double* ncore, const double* nclad, const int* id, const double* lambda, const double* windowWidth,
               const int* samples1, const int* samples2, const double* width, const double* slabLength,
               const double* focal1, const double* focal2, const int* count1, const int* count2, const int* modeCounts,
               const double* widths, const double* xa, const double* xb, const double* radii, const int* entries,
               double* portVector, double* s, int* status);
// Output star (first side: the array guides, second side: the output ports).
void GAU_STAR4A(const double* ncore, const double* nclad, const int* id, const double* lambda,
                const double* windowWidth, const int* samples1, const int* samples2, const double* width,
                const double* slabLength, const double* focal1, const double* focal2, const int* count1,
                const int* count2, const int* modeCounts, const double* widths, const double* xa, const double* xb,
                const double* radii, const int* entries, double* portVector, double* s, int* status);

// Amplitudes in the array guides (arrayAmplitudes, one complex value per array entry)
// for the launch at table entry `launchEntry` (from 1): GAU_STAR4B through the input
// star (forward launch), GAU_STAR4C through the output star (backward launch).
void GAU_STAR4B(const double* ncore, const double* nclad, const int* id, const double* lambda,
                const double* windowWidth, const int* ny, const int* nz, const double* width, const double* slabLength,
                const double* focal1, const double* focal2, const int* count1, const int* count2, const int* modeCounts,
                const double* widths, const double* xa, const double* xb, const double* radii, const int* entries,
                const int* launchEntry, double* portVector, double* arrayAmplitudes, int* status);
void GAU_STAR4C(const double* ncore, const double* nclad, const int* id, const double* lambda,
                const double* windowWidth, const int* ny, const int* nz, const double* width, const double* slabLength,
                const double* focal1, const double* focal2, const int* count1, const int* count2, const int* modeCounts,
                const double* widths, const double* xa, const double* xb, const double* radii, const int* entries,
                const int* launchEntry, double* portVector, double* arrayAmplitudes, int* status);

// Field (ny x nz complex, z-row order) of a grating from the complex amplitudes at a
// star's array entries: GAU_AWG4_FIELD over the output star, GAU_AWG4A_FIELD over the
// input star (backward launch, or the forward launch of a reflective grating).
void GAU_AWG4_FIELD(const double* ncore, const double* nclad, const int* id, const double* lambda,
                    const double* windowWidth, const int* ny, const int* nz, const double* width,
                    const double* slabLength, const double* focal1, const double* focal2, const int* count1,
                    const int* count2, const int* modeCounts, const double* widthsA, const double* widthsB,
                    const double* xa, const double* xb, const double* radii, const double* amplitudes,
                    const int* entries, const int* launchNumber, double* field, int* status);
void GAU_AWG4A_FIELD(const double* ncore, const double* nclad, const int* id, const double* lambda,
                     const double* windowWidth, const int* ny, const int* nz, const double* width,
                     const double* slabLength, const double* focal1, const double* focal2, const int* count1,
                     const int* count2, const int* modeCounts, const double* widthsA, const double* widthsB,
                     const double* xa, const double* xb, const double* radii, const double* amplitudes,
                     const int* entries, const int* launchNumber, double* field, int* status);

// Cascade of two stars through the P array ports: s1 ((nIn + P) x (nIn + P), array side
// last) and s2 ((P + nOut) x (P + nOut), array side first) into s ((nIn + nOut) x
// (nIn + nOut)), all complex.
void MATRIX_MATRIX_WR(const int* nIn, const int* arrayPorts, const int* nOut, const double* s1, const double* s2,
                      double* s);

// ---------------------------------------------------------------------------------
// Slab-mode junctions and 2 x 2 matrices
// ---------------------------------------------------------------------------------

// 2 x 2 complex S-matrix of the junction between the modes of two sides of a line of
// n cells (cellWidths). modeTable1, modeTable2: n x 2 complex (row-major; column 0 the
// incident side, column 1 the far side) holding the two transverse field components of
// each side's mode (the bend engine puts the principal field in table 1 for id 2 and in
// table 2 for id 4); neffPair: the two sides' complex effective indices. real1, real2,
// int1, int2: settings of the junction (the bend engine passes 0.0, 0.0, 1, 1).
void CJUNCTION(const double* lambda, const int* n, const double* cellWidths, const double* real1, const double* real2,
               const int* int1, const int* int2, const double* neffPair, const double* modeTable1,
               const double* modeTable2, double* s, int* status);

// A 2 x 2 complex S-matrix to its transfer matrix, and back.
void S2T_CMATRIX2B(const double* s, double* t);
void T2S_CMATRIX2B(const double* t, double* s);

// ---------------------------------------------------------------------------------
// Star-coupler index slices (2D BPM star coupler)
// The squared complex index (n^2, `slice`: ncell complex, out) of a star coupler's
// layout on the transverse line at propagation position z (measured from the
// device's input end), over the ncell cells of widths dy, the device axis at
// windowHeight / 2. Ports j = 0 .. nIn + nOut - 1 (inputs first): widths W_j,
// port-taper end widths Wi_j, offsets T_j (axis at the device end), D_j (axis at
// the body face), S_j (axis at the start of the port taper) and, for STAR3/STAR4,
// focal lengths Lf_j. Body: width W, length L; access lengths L1 (inputs), L2
// (outputs); port-taper lengths L3, L4. Geometry and the tolerance arguments:
// docs/kernels.md 7.8. No status: invalid input gives a slice of zeros.
// STAR1: flat faces; STAR2: flat faces and a body tapered from W0 (body taper
// type, taper length Lt); STAR3: faces on arcs about the ports' focal points;
// STAR4: faces on arcs of radius L about the opposite face's centre.
// ---------------------------------------------------------------------------------

void INDEX_STAR1_MXN(const int* inTaperType, const int* outTaperType, const double* widthTolerance,
                     const double* gapTolerance, const int* nIn, const int* nOut, const int* ncell,
                     const double* windowHeight, const double* ncore, const double* nclad, const double* dy,
                     const double* widths, const double* taperWidths, const double* endOffsets,
                     const double* faceOffsets, const double* taperOffsets, const double* width, const double* length,
                     const double* length1, const double* length2, const double* length3, const double* length4,
                     const double* z, double* slice);
void INDEX_STAR2_MXN(const double* faceWidth, const int* bodyTaperType, const double* bodyTaperLength,
                     const int* inTaperType, const int* outTaperType, const double* widthTolerance,
                     const double* gapTolerance, const int* nIn, const int* nOut, const int* ncell,
                     const double* windowHeight, const double* ncore, const double* nclad, const double* dy,
                     const double* widths, const double* taperWidths, const double* endOffsets,
                     const double* faceOffsets, const double* taperOffsets, const double* width, const double* length,
                     const double* length1, const double* length2, const double* length3, const double* length4,
                     const double* z, double* slice);
void INDEX_STAR3_MXN(const int* inTaperType, const int* outTaperType, const double* widthTolerance,
                     const double* gapTolerance, const int* nIn, const int* nOut, const int* ncell,
                     const double* windowHeight, const double* ncore, const double* nclad, const double* dy,
                     const double* widths, const double* taperWidths, const double* endOffsets,
                     const double* faceOffsets, const double* taperOffsets, const double* focalLengths,
                     const double* width, const double* length, const double* length1, const double* length2,
                     const double* length3, const double* length4, const double* z, double* slice);
void INDEX_STAR4_MXN(const int* inTaperType, const int* outTaperType, const double* widthTolerance,
                     const double* gapTolerance, const int* nIn, const int* nOut, const int* ncell,
                     const double* windowHeight, const double* ncore, const double* nclad, const double* dy,
                     const double* widths, const double* taperWidths, const double* endOffsets,
                     const double* faceOffsets, const double* taperOffsets, const double* focalLengths,
                     const double* width, const double* length, const double* length1, const double* length2,
                     const double* length3, const double* length4, const double* z, double* slice);

// ---------------------------------------------------------------------------------
// Arrayed-waveguide-grating stars by 2D beam propagation (docs/kernels.md 7.9)
// Arguments 1 - 27, the same in all six kernels: alpha (scheme factor), Pade order,
// PML cells at each end, nf (slab and guide core), ns (cladding), id, lambda, window
// width, X (transverse cells), Y (steps), dy (X + 1 steps, the first X used), dz
// (Y + 1 steps, the first Y used), W (slab width), Lf (slab length), Fa, Fb (access
// lengths of the two sides), Lta, Ltb (taper lengths of the two sides), na, nb
// (entries of the two sides), then per entry (na + nb): mode counts, widths, second
// widths (taper ends at the slab), axis offsets at the end plane tan(theta) (r + F +
// Lt), sin(theta) r, sin(theta) (r + Lt), radii r. Taper codes: 2 parabolic, any
// other linear; taper parameters, profiles and the symmetry flag are accepted and
// not needed. Status: 0 success, 1, 2, 3 as docs/kernels.md 7.2, 4 bad geometry,
// 6 a non-finite result; the outputs stay zero after a failure.
// ---------------------------------------------------------------------------------

#define VUZIDE_BPM_STAR_ARGS                                                                                           \
    const double *alpha, const int *padeOrder, const int *pml, const double *nf, const double *ns, const int *id,      \
        const double *lambda, const double *window, const int *x, const int *y, const double *dy, const double *dz,    \
        const double *w, const double *lf, const double *fa, const double *fb, const double *lta, const double *ltb,   \
        const int *na, const int *nb, const int *modes, const double *widths, const double *secondWidths,              \
        const double *positions, const double *faceOffsets, const double *taperOffsets, const double *radii

// Star S-matrix (nm x nm complex, first side's modes first) and each mode's
// effective index (nm complex): BPM_STAR4 the first star, BPM_STAR4A the second.
void BPM_STAR4(VUZIDE_BPM_STAR_ARGS, const int* nm, double* neff, double* s, int* status, const int* taperA,
               const int* taperB, const double* parameterA, const double* parameterB, const double* profileA,
               const double* profileB, const int* symmetry);
void BPM_STAR4A(VUZIDE_BPM_STAR_ARGS, const int* nm, double* neff, double* s, int* status, const int* taperA,
                const int* taperB, const double* parameterA, const double* parameterB, const double* profileA,
                const double* profileB, const int* symmetry);
// Amplitudes in the far side's entries (arrayAmplitudes, one complex value each, in
// table order) for the launch of star mode `launch` (from 1): BPM_STAR4B through the
// first star, BPM_STAR4C through the second (a launch on its second side).
void BPM_STAR4B(VUZIDE_BPM_STAR_ARGS, const int* nm, const int* launch, double* neff, double* arrayAmplitudes,
                int* status, const int* taperA, const int* taperB, const double* parameterA, const double* parameterB,
                const double* profileA, const double* profileB);
void BPM_STAR4C(VUZIDE_BPM_STAR_ARGS, const int* nm, const int* launch, double* neff, double* arrayAmplitudes,
                int* status, const int* taperA, const int* taperB, const double* parameterA, const double* parameterB,
                const double* profileA, const double* profileB);
// Field (X * Y + 2 complex; cell k after step s at s * X + k, s counted from the
// first side) of a star fed with the amplitudes (nm complex, star numbering):
// BPM_AWG4_FIELD fed on the first side (the second star's array), BPM_AWG4A_FIELD
// on the second side (the first star's array). The launch number is not needed.
void BPM_AWG4_FIELD(VUZIDE_BPM_STAR_ARGS, const double* amplitudes, const int* nm, const int* launch, double* field,
                    int* status, const int* taperA, const int* taperB, const double* parameterA,
                    const double* parameterB, const double* profileA, const double* profileB);
void BPM_AWG4A_FIELD(VUZIDE_BPM_STAR_ARGS, const double* amplitudes, const int* nm, const int* launch, double* field,
                     int* status, const int* taperA, const int* taperB, const double* parameterA,
                     const double* parameterB, const double* profileA, const double* profileB);

#ifdef __cplusplus
}
#endif

#endif
