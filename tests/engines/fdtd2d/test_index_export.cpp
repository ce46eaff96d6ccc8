// The 2D index-profile export (the module's Get2DIndexFile) through the
// frame's export interface: the
// straight-guide example's first device on its Z/Y mesh lines, the core
// lines exactly those of the cells between its edges.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "host/CEMUtil.h"
#include "host/IndexExporter.h"
#include "tests/engines/FDTD2DTestSupport.h"

TEST(FDTD2DIndexExport, WritesTheTopViewIndexOnTheMeshLines)
{
    enginerun::ProjectFolder folder;
    const std::string project = folder.Write(fdtdtest::Example());
    const std::string output = (folder.Path() / "index.txt").string();
    EXPECT_EQ(Get2DIndexFile(project.c_str(), output.c_str()), 0);

    std::ifstream in(output);
    std::vector<std::string> header(4);
    for (auto& line : header) std::getline(in, line);
    EXPECT_EQ(header, (std::vector<std::string>{"2", "Index Data", "Z-Axis;micrometer", "Y-Axis;micrometer"}));
    int nz = 0, ny = 0, zero = -1;
    in >> nz >> ny >> zero;
    ASSERT_EQ(nz, 121);
    ASSERT_EQ(ny, 81);
    EXPECT_EQ(zero, 0);
    std::vector<double> z(nz), y(ny), values(static_cast<std::size_t>(nz) * ny);
    for (auto& v : z) in >> v;
    for (auto& v : y) in >> v;
    for (auto& v : values) in >> v;
    ASSERT_TRUE(in);
    double extra = 0;
    EXPECT_FALSE(in >> extra);
    EXPECT_DOUBLE_EQ(z.back(), 6.0);
    EXPECT_DOUBLE_EQ(y.back(), 4.0);
    // Z outer, Y inner: the core (0.6 um wide at the middle) and the cladding,
    // also on the last lines of both axes.
    const auto at = [&](int j, int i) { return values[static_cast<std::size_t>(j) * ny + i]; };
    EXPECT_NEAR(at(10, ny / 2), 1.6, 1e-6);
    EXPECT_NEAR(at(10, 2), 1.45, 1e-6);
    EXPECT_NEAR(at(nz - 1, ny / 2), 1.6, 1e-6);
    EXPECT_NEAR(at(nz - 1, ny - 1), 1.45, 1e-6);
    // Across the core's edges: each line carries the cell above it, so the
    // core lines are those from the lower edge (1.7 um) up to one step below
    // the upper edge (2.3 um), width / step = 12 of them on every Z line.
    for (int j : {0, nz / 2, nz - 1}) {
        int coreLines = 0;
        for (int i = 0; i < ny; ++i) {
            const bool inCore = y[i] > 1.7 - 1e-9 && y[i] < 2.3 - 1e-9;
            EXPECT_NEAR(at(j, i), inCore ? 1.6 : 1.45, 1e-6) << "z line " << j << ", y " << y[i];
            if (at(j, i) > 1.5) ++coreLines;
        }
        EXPECT_EQ(coreLines, 12) << "z line " << j;
    }
}

TEST(FDTD2DIndexExport, MissingProjectWritesNothing)
{
    enginerun::ProjectFolder folder;
    const std::string project = (folder.Path() / "none.json").string();
    const std::string output = (folder.Path() / "index.txt").string();
    EXPECT_EQ(Get2DIndexFile(project.c_str(), output.c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(output));
}
