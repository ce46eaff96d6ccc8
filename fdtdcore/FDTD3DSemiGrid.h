#pragma once
// The semi-vector scheme of the 3D FDTD around the ZORIV step kernel: the mesh,
// permittivity and graded-PML coefficients, the two-level grid of one excitation,
// its steps (single or two in one pass) and the port source's two-plane injection.

#include <array>
#include <cstddef>
#include <functional>
#include <vector>

#include "fdtdcore/FDTD3DDeviceGrid.h"
#include "fdtdcore/FDTD3DYeeGrid.h"

// The cells a semi-vector source injection reaches: z planes [z0, z1).
struct TPlaneRange {
    int z0 = 0, z1 = 1 << 30;
};

// Semi-vector coefficient arrays, named by their roles in the update (all flat).
struct TSemiCoefficients {
    std::vector<double> Fx, Bx, Fy, By, Fz, Bz;  // mesh factors, N - 1 each
    std::vector<double> V, U;                    // permittivity factors per cell
    std::vector<double> Px, Hx, Py, Hy, Pz, Hz;  // PML node (2N) and half-cell (2(N - 1)) factors
};

class TFDTD3DSemiGrid : public TFDTD3DDeviceGrid {
public:
    // The semi-vector state of one excitation: coefficients, two-level field, the PML
    // work of the step kernel and the level indices.
    struct TSemiGrid {
        int id = 2, Nx = 0, Ny = 0, Nz = 0;
        TLayerCounts layers{};
        TSemiCoefficients k;
        std::vector<double> recip, field;
        std::array<std::vector<double>, 12> work;
        int L1 = 1, L2 = 0;
        std::size_t Index(int x, int y, int z) const
        {
            return std::size_t(x) + std::size_t(Nx - 1) * (std::size_t(y) + std::size_t(Ny - 1) * z);
        }
    };

    static void SemiCeff_mesh(int N, const double* coordinates, double cdt, double* F, double* B);
    static bool SemiFDTDFactor(int id, int Nx, int Ny, int Nz, const TLayerCounts& layers, const std::vector<double>& X,
                               const std::vector<double>& Y, const std::vector<double>& Z, double cdt,
                               const std::vector<double>& eps, TSemiCoefficients& out);
    static void SemiPMLDistance(int N, int pLow, int pHigh, double* nodeDistance, double* halfDistance);
    static void SemiGradedPML(int N, int pLow, int pHigh, double cdt, const double* coordinates, double m,
                              double mKappa, double r, double s, const double* nodeDistance, const double* halfDistance,
                              double* P, double* H);
    // The port source's two-plane injection into `level` (only the cells of z planes
    // zPlanes: the injection of a two-step pass, plane by plane).
    static bool SemiInjectSource(int id, int side, int Nx, int Ny, int Nz, const TLayerCounts& layers, int sourcePlane,
                                 const std::vector<double>& eps, double* field, const double* A, const double* phi,
                                 double e1, double e2, double psi, const TSemiCoefficients& k, int level,
                                 TPlaneRange zPlanes = {});
    static TSemiGrid SemiBuildGrid(int id, const TDeviceGrid& grid, double cdt);
    // The field energy inside the PML at `level`, up to a constant factor: eps u^2
    // over the cells for an E field (id 2), u^2 for an H field. The sum runs in the
    // same order whatever the thread count.
    static double SemiEnergy(const TSemiGrid& s, int level);
    static void SemiStep(TSemiGrid& s);  // one kernel step (the caller exchanges the levels)
    // Work between two steps on the cells of z planes [z0, z1), called once a plane.
    using TSemiBetweenSteps = std::function<void(int z0, int z1)>;
    // Two kernel steps in one pass, with the work between them (same bits as SemiStep,
    // that work on every plane, the levels exchanged, SemiStep, the levels exchanged):
    // s.L1 and s.L2 are left as they were, the newest values at s.L2.
    static void SemiStepPair(TSemiGrid& s, const TSemiBetweenSteps& between);
};
