// The hybrid engine's FDTD windows put their source rows inside the passes of
// the 2D time stepping: with several steps per pass over the rows, on three
// threads, the facet example must give the S-parameters of the step-by-step
// run on one thread bit for bit.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <vector>

#include "fdtdcore/FDTD2DGrid.h"
#include "tests/engines/FDTD2DTestSupport.h"

TEST(BPMFDTDBlockedWindows, HybridWindowsGiveTheSameSParameters)
{
    const int threads = omp_get_max_threads();
    std::vector<std::vector<fdtdtest::Complex>> rows[2];
    for (int blocked : {0, 1}) {
        omp_set_num_threads(blocked ? 3 : 1);
        TCFDTD2DGrid::SetDefaultBlocking(blocked ? 4 : 1, 3);
        enginerun::ProjectFolder folder;
        const fdtdtest::DeviceRun run =
            fdtdtest::RunHybrid(folder, fdtdtest::Example("examples/fdtd2d/hybrid-facet/hybrid-facet.json"));
        rows[blocked] = run.S;
    }
    TCFDTD2DGrid::SetDefaultBlocking(0);
    omp_set_num_threads(threads);
    ASSERT_FALSE(rows[0].empty());
    EXPECT_GT(std::abs(rows[0][0][0]), 0.1);  // the facet reflects
    EXPECT_TRUE(rows[0] == rows[1]);
}
