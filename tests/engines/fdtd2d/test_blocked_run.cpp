// Whole runs of the 2D FDTD time stepping with several steps per pass over
// the rows against step by step: the sources, the spectrum samples, the
// settling test and the monitors run inside the passes, so every S entry and
// every field sample must keep its bits, on one and three threads. The
// device has a guide along z, a port on each z edge and one on the low y
// edge (sources and monitors on rows and on columns), a metal block and
// absorbing layers on all sides; it is run as a pulse over three wavelengths,
// at one wavelength, and as a field run.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <vector>

#include "engines/fdtd2d/CFDTD2DEngine.h"
#include "fdtdcore/FDTD2DGrid.h"

namespace {

TSFDTDProblem GuideProblem()
{
    TSFDTDProblem p;
    const int ny = 61, nz = 81, layer = 8;
    for (int k = 0; k < ny; ++k) p.Y.push_back(0.05 * k);
    for (int k = 0; k < nz; ++k) p.Z.push_back(0.05 * k);
    p.YLow = p.YHigh = p.ZLow = p.ZHigh = layer;
    std::vector<double> cells(static_cast<std::size_t>(ny - 1) * (nz - 1), 1.45 * 1.45);
    for (int j = 0; j < nz - 1; ++j)
        for (int i = 0; i < ny - 1; ++i) {
            const double y = 0.05 * (i + 0.5), z = 0.05 * (j + 0.5);
            double& e = cells[i + static_cast<std::size_t>(ny - 1) * j];
            if (std::fabs(y - 1.5) < 0.3) e = 1.6 * 1.6;
            if (std::fabs(z - 2.0) < 0.3 && y < 1.2) e = 1.6 * 1.6;  // a stub towards the low y edge
            if (y > 2.2 && y < 2.6 && z > 2.6 && z < 3.2) e = 80.0;  // metal
        }
    p.Eps = TCFDTD2DGrid::PadPermittivity(cells, ny, nz, layer, layer, layer, layer);
    TSFDTDPort port;
    port.Core = 1.6;
    port.Cladding = 1.45;
    port.Width = 0.6;
    port.Side = 1;
    port.Centre = 1.5;
    p.Ports.push_back(port);
    port.Side = 2;
    port.Centre = 2.0;
    p.Ports.push_back(port);
    port.Side = 3;
    port.Centre = 1.5;
    p.Ports.push_back(port);
    return p;
}

struct TSRunCase {
    const char* name;
    bool sParameters;
    TSFDTDWavelengths lambda;
    double distance;  // long enough for the pulse to leave and the run to settle
};

}  // namespace

TEST(FDTD2DBlockedRun, PassesOfSeveralStepsKeepEveryResultBit)
{
    const int threads = omp_get_max_threads();
    const std::vector<TSRunCase> cases = {
        {"pulse", true, {1, 1.5, 1.6, 3}, 56},
        {"one wavelength", true, {2, 1.55, 1.55, 1}, 30},
        {"field", false, {2, 1.55, 1.55, 1}, 30},
    };
    for (const TSRunCase& c : cases)
        for (int code : {2, 4}) {
            TSFDTDProblem problem = GuideProblem();
            problem.Code = code;
            problem.SParameterRun = c.sParameters;
            problem.Lambda = c.lambda;
            problem.PropagationDistance = c.distance;
            problem.ViewStep = c.sParameters ? 0.5 : 2.0;
            TSFDTDResult plain;
            {
                omp_set_num_threads(1);
                TCFDTD2DGrid::SetDefaultBlocking(1);
                TCFDTD2DEngine engine;
                ASSERT_TRUE(engine.SNFDTD2D(nullptr, problem, plain)) << c.name;
            }
            if (c.sParameters) {
                ASSERT_FALSE(plain.S.empty());
                EXPECT_GT(std::abs(plain.S[0 + 3 * 2]), 0.5) << c.name << " " << code;  // port 1 to port 3
            } else {
                ASSERT_FALSE(plain.Amplitude.empty());
            }
            const struct {
                int depth, threads;
            } blockings[] = {{3, 1}, {7, 3}, {2, 3}};
            for (const auto& [depth, t] : blockings) {
                omp_set_num_threads(t);
                TCFDTD2DGrid::SetDefaultBlocking(depth, 5);
                TCFDTD2DEngine engine;
                TSFDTDResult blocked;
                ASSERT_TRUE(engine.SNFDTD2D(nullptr, problem, blocked)) << c.name;
                const auto label = ::testing::Message()
                                   << c.name << " code " << code << " depth " << depth << " threads " << t;
                EXPECT_TRUE(blocked.S == plain.S) << label;
                EXPECT_TRUE(blocked.Amplitude == plain.Amplitude) << label;
                EXPECT_TRUE(blocked.Phase == plain.Phase) << label;
            }
        }
    TCFDTD2DGrid::SetDefaultBlocking(0);
    omp_set_num_threads(threads);
}
