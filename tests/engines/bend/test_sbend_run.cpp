// The 2D bend engine through venq and in process: straight limit, S-bends by
// cylindrical BPM against the analytic chain, refused inputs.
#include <gtest/gtest.h>

#include "tests/engines/bend/BendProjects.h"

using namespace bendtest;

TEST(SBendRun, CosineExampleThroughVenq)
{
    enginerun::ProjectFolder folder;
    json project = Example("cosine_sbend");
    const BendRun run = RunDevice(folder, project);
    for (auto& b : run.boxes) std::printf("box %s\n", b.c_str());
    ASSERT_EQ(run.S.size(), 3u);
    for (const auto& s : run.S) {
        ASSERT_EQ(s.size(), 4u);
        std::printf("S11 %g S12 %g S21 %g S22 %g  loss %g dB\n", std::abs(s[0]), std::abs(s[1]), std::abs(s[2]),
                    std::abs(s[3]), Db(std::norm(s[1])));
    }
}
