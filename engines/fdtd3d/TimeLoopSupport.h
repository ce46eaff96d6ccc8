#pragma once
// Small pieces shared by the two time loops: the centre wavelength, the two progress
// bars and the sample sets of plane kinds the caller has no planes of.
#include <algorithm>
#include <vector>

#include "engines/fdtd3d/CFDTD3DEngine.h"

namespace fdtd3d_loop {

inline double CentreWavelength(const std::vector<double>& w) { return (w.front() + w.back()) * 0.5; }

// Progress of both bars, sent only while the live display is off.
struct Progress {
    int first = 0, second = 0;
    void Report(TCFDTD3DEngine& e, double t, double T, int runIndex, int runCount)
    {
        const auto p = TCFDTD3DEngine::CheckedTrunc(T > 0.0 ? t * 100.0 / T : 100.0);
        if (!p) return;
        if (*p > first) {
            first = *p;
            if (!e.DynamicShow) e.SendProgress(first);
        }
        const auto q = TCFDTD3DEngine::CheckedTrunc((double(runIndex) * 100.0 + *p) / std::max(runCount, 1));
        if (q && *q > second) {
            second = *q;
            if (!e.DynamicShow) e.SendItemProgress(second);
        }
    }
};

// The caller's sample sets, with empty stand-ins where it passes none; plane
// positions count only for kinds whose sets exist.
struct Planes {
    TPlaneSet emptySets[6];
    TPlaneSet *xyA, *yzA, *xzA, *xyB, *yzB, *xzB;
    std::vector<double> yzX, xzY, xyZ;
    explicit Planes(TCFDTD3DEngine::TOutputPlanes& out)
        : xyA(out.xyA ? out.xyA : &emptySets[0]),
          yzA(out.yzA ? out.yzA : &emptySets[1]),
          xzA(out.xzA ? out.xzA : &emptySets[2]),
          xyB(out.xyB ? out.xyB : &emptySets[3]),
          yzB(out.yzB ? out.yzB : &emptySets[4]),
          xzB(out.xzB ? out.xzB : &emptySets[5])
    {
        if (out.yzA && out.yzB) yzX = out.yzX;
        if (out.xzA && out.xzB) xzY = out.xzY;
        if (out.xyA && out.xyB) xyZ = out.xyZ;
    }
};

}  // namespace fdtd3d_loop
