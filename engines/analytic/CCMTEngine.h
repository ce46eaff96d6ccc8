#pragma once
// The directional-coupler engine: two guides coupled along their whole path
// (input straights, S-bends, coupling section, output S-bends, output
// straights) by coupled-mode theory. The coupling of two isolated slab guides is
// computed at two separations and fitted by an exponential decay, integrated
// along the arms and turned into the cross and through transmissions.

#include <string>

#include "host/CEngine.h"

class TCCMTEngine : public TCEngine {
    VYR_CLASS(TCCMTEngine, TCEngine)

public:
    TCCMTEngine() = default;

    // items[0] is the device; runs when its component code is in 1012001..1012999.
    std::optional<TResultFileList> Execute(const TEngineItems& items) override;
    std::optional<TResultFileList> DirCouplerCalculation(const TEngineItems& items);

    // The layout of the coupler and the transverse centres of its two arms.
    struct TSGeometry {
        int Code = 0;
        double W = 0, D = 0, Dp[4] = {0, 0, 0, 0}, L1 = 0, L2 = 0, Lb1 = 0, Lb2 = 0, Lc = 0, S = 0;
        double H0 = 0, Offset[4] = {0, 0, 0, 0}, Radius[4] = {0, 0, 0, 0}, Length = 0;
        // Derives h0, the arm offsets d_i, the arc radii (0: a straight arm) and the length.
        void Derive();
        // (lower, upper) arm centre at distance z from the input.
        void ArmPositions(double z, double& lower, double& upper) const;
    };

    // The coupling coefficient (1/um) of guide A's mode into guide B: the overlap
    // of the two modes over guide B's core cells (cell centres inside it).
    static double CouplingCoefficient(double left, double width, int n, const double* steps, const double* fieldA,
                                      const double* fieldB, double nwg, double nsub, double lambda);
};

inline constexpr const char* kCmtWidthText = "CMT solver error - port widths should be the same.";
inline constexpr const char* kCmtMemoryText = "CMT Solver - No space to allocate memory";
inline constexpr const char* kCmtErrorText = "There are some errors during 2D CMT simulation. (";
inline constexpr const char* kCmtGeometryText =
    "CMT solver error - the guide width and the coupling length must be positive and the arm lengths not negative.";
inline constexpr const char* kCmtStepsText =
    "CMT solver error - the coupler is shorter than two wavelengths or its window narrower than a tenth of the guide "
    "width: no propagation step or no cell.";
