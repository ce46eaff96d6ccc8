#pragma once
// Sampling of the 3D FDTD's fields: output planes of both schemes, the two-sample
// amplitude/phase conversion and the running DFT of the port planes.
//
// Every DFT sums the field times exp(-i*omega*t).

#include <array>
#include <complex>
#include <cstddef>
#include <vector>

#include "fdtdcore/FDTD3DYeeGrid.h"

// One sample set of output planes: [row][plane][a][b] flattened per plane kind.
struct TPlaneSet {
    int rows = 0, planes = 0, na = 0, nb = 0;
    std::vector<double> values;
    double& At(int r, int p, int a, int b) { return values[((std::size_t(r) * planes + p) * na + a) * nb + b]; }
    double At(int r, int p, int a, int b) const { return values[((std::size_t(r) * planes + p) * na + a) * nb + b]; }
};

// A complex accumulator [wavelength][a][b].
struct TAccumulator {
    int nw = 0, na = 0, nb = 0;
    std::vector<std::complex<double>> values;
    std::complex<double>& At(int w, int a, int b) { return values[(std::size_t(w) * na + a) * nb + b]; }
    std::complex<double> At(int w, int a, int b) const { return values[(std::size_t(w) * na + a) * nb + b]; }
};

class TFDTD3DSampling {
public:
    // Port accumulators of a pulse run, [wavelength][x cell][second cell], caller-owned.
    // Full-vector: monitors[side - 1] = {Hx, Hy or Hz, Ex, Ey or Ez}; incident = {Ex,
    // second E, Hx, H paired with Ex}. Semi-vector: monitors[side - 1][0] and incident[0].
    // The reaction form adds the H of the half-plane towards the face (TPortSpectra's
    // HXOuter, HYOuter): monitorsOuter[side - 1] = {Hx, Hy or Hz}, incidentOuter = {Hx,
    // H paired with Ex}; null where not wanted.
    struct TPortAccumulators {
        std::array<bool, 4> flags{{false, false, false, false}};
        std::array<int, 4> planes{{0, 0, 0, 0}};  // from the first interior node
        std::array<std::array<TAccumulator*, 4>, 4> monitors{};
        std::array<TAccumulator*, 4> incident{};
        std::array<std::array<TAccumulator*, 2>, 4> monitorsOuter{};
        std::array<TAccumulator*, 2> incidentOuter{};
    };

    static void CalAmplitudePhase(double* const* P, double* const* Q, double delta, double psi, int r0, int r1, int c0,
                                  int c1);
    static void PlanesAmplitudePhase(TPlaneSet& A, TPlaneSet& B, int rowCount, double psi, double phaseStep);
    // Samples the six components at the node indices of XY planes (z), YZ planes (x)
    // and XZ planes (y) into the sets (rows Ex, Ey, Ez, Hx, Hy, Hz).
    static void FullSamplePlanes(const TFullGrid& grid, const std::array<int, 3>& decimation,
                                 const std::vector<int>& xyNodes, const std::vector<int>& yzNodes,
                                 const std::vector<int>& xzNodes, TPlaneSet& xy, TPlaneSet& yz, TPlaneSet& xz);
    // Monitor part of the running DFT: for a z plane (sides 1, 3) adds Hx, Hy, Ex, Ey,
    // for a y plane (sides 2, 4) Hx, Hz, Ex, Ez; H as the mean of the two planes around.
    // `outer` (when not null, in the order of the first two) takes the same H on the
    // half-plane towards the side's face alone (below the plane on sides 1 and 2).
    static void FullMonitorDFT(const TFullGrid& grid, int side, int plane, int step, const std::vector<double>& omegaDt,
                               std::array<TAccumulator*, 4> accumulators, std::array<TAccumulator*, 2> outer = {});
    static void SemiSamplePlanes(int Nx, int Ny, const TLayerCounts& layers, int nx, int ny, int nz,
                                 const std::array<int, 3>& decimation, const std::vector<int>& xyNodes,
                                 const std::vector<int>& yzNodes, const std::vector<int>& xzNodes, const double* field,
                                 int level, TPlaneSet& xy, TPlaneSet& yz, TPlaneSet& xz);
    static void SemiPortDFT(int step, const std::vector<double>& omegaDt, const std::array<int, 4>& monitorPlanes,
                            const std::array<bool, 4>& monitorFlags, int Nx, int Ny, const TLayerCounts& layers, int nx,
                            int ny, int nz, int secondCells, double psi, double e2, const double* A,
                            std::array<TAccumulator*, 4> monitors, TAccumulator& source, int level,
                            const double* field);
};
