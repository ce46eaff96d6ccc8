// Several time steps per pass over the rows (TCFDTD2DGrid::Advance) against
// the sweep step by step: every cell of both field levels, and everything the
// row work injected and read, must have the same bits, for any depth, any
// thread count, bands that do not divide the rows and step counts that do
// not divide into the depth. The grid has absorbing layers on all four sides,
// a metal block, random materials on non-uniform axes; the row work is what
// the engines do between steps: a source on two rows and one on two columns
// (every row), and monitors reading two neighbouring rows and a sparse grid
// of cells.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <random>
#include <vector>

#include "fdtdcore/FDTD2DGrid.h"

namespace {

std::vector<double> Axis(int n, double h)
{
    std::vector<double> v(n);
    for (int k = 1; k < n; ++k) v[k] = v[k - 1] + h * (1.0 + 0.3 * std::sin(0.7 * k));
    return v;
}

TCFDTD2DGrid RandomGrid(int code, bool metal)
{
    const int ny = 53, nz = 71, layer = 6;
    std::mt19937 random(11);
    std::uniform_real_distribution<double> eps(1.0, 4.0);
    std::vector<double> cells(static_cast<std::size_t>(ny - 1) * (nz - 1));
    for (double& e : cells) e = eps(random);
    if (metal)
        for (int j = 40; j < 46; ++j)
            for (int i = 20; i < 31; ++i) cells[i + static_cast<std::size_t>(ny - 1) * j] = 80.0;
    TCFDTD2DGrid grid;
    grid.Build(code, Axis(ny, 0.05), Axis(nz, 0.06), layer, layer + 1, layer, layer + 2,
               TCFDTD2DGrid::PadPermittivity(cells, ny, nz, layer, layer + 1, layer, layer + 2));
    return grid;
}

constexpr int kSteps = 81;  // over all calls

// What the row work of a run wrote down, by step (and row): the monitor rows'
// cells, and per row a running sum of sparse samples (the row's steps must
// come in order).
struct TSRecord {
    std::vector<double> monitor, spectrum, running;
    explicit TSRecord(const TCFDTD2DGrid& grid)
        : monitor(static_cast<std::size_t>(kSteps) * 2 * grid.NY()),
          spectrum(static_cast<std::size_t>(kSteps) * grid.NZ()),
          running(grid.NZ(), 0.0)
    {
    }
};

// The row work of a run: a ramped source on rows 20 and 21 and on columns 12
// and 13 of every row (the new level changed, as a total-field line does),
// a monitor at row 50 reading rows 49 and 50, and every third cell of every
// fourth row summed into the row's running spectrum.
TFDTD2DRowWork Work(TCFDTD2DGrid& grid, TSRecord& record, int offset)
{
    return [&grid, &record, offset](int step, int j, int slot) {
        const int n = offset + step;
        const int NY = grid.NY();
        const double t = n * grid.CDt();
        const double wave = std::sin(2.7 * t) * (1 - std::exp(-0.01 * n));
        if (j == 20 || j == 21)
            for (int i = 1; i + 1 < NY; ++i) grid.Field(i, j, slot) += (j == 20 ? -0.3 : 0.5) * wave;
        grid.Field(12, j, slot) -= 0.2 * wave * grid.CyPlus(12, j);
        grid.Field(13, j, slot) += 0.1 * wave * grid.CyMinus(13, j);
        if (j == 50)
            for (int i = 0; i < NY; ++i) {
                record.monitor[2 * (static_cast<std::size_t>(NY) * n + i)] = grid.Field(i, 49, slot);
                record.monitor[2 * (static_cast<std::size_t>(NY) * n + i) + 1] = grid.Field(i, 50, slot);
            }
        if (j % 4 == 0) {
            for (int i = 0; i < NY; i += 3) record.running[j] += grid.Field(i, j, slot) * std::cos(0.1 * n);
            record.spectrum[static_cast<std::size_t>(grid.NZ()) * n + j] = record.running[j];
        }
    };
}

std::vector<double> BothLevels(const TCFDTD2DGrid& grid)
{
    std::vector<double> all;
    for (int s : {0, 1})
        for (int j = 0; j < grid.NZ(); ++j)
            for (int i = 0; i < grid.NY(); ++i) all.push_back(grid.Field(i, j, s));
    return all;
}

}  // namespace

TEST(FDTD2DGridBlocks, PassesOfSeveralStepsGiveTheStepByStepBits)
{
    const int threads = omp_get_max_threads();
    // Calls of these many steps, one after the other (the slots alternate).
    const std::vector<int> calls = {23, 1, 40, 17};
    struct TSCase {
        int depth, band, threads;
    };
    const std::vector<TSCase> cases = {{2, 1, 1}, {3, 7, 1}, {5, 4, 1}, {2, 7, 3}, {3, 5, 3}, {4, 1, 3}, {8, 3, 3}};
    for (int code : {2, 4})
        for (bool metal : {false, true}) {
            omp_set_num_threads(1);
            TCFDTD2DGrid plain = RandomGrid(code, metal);
            ASSERT_EQ(plain.HasMetal(), metal);
            TSRecord expected(plain);
            int cur = 1, offset = 0;
            for (int count : calls) {
                const TFDTD2DRowWork work = Work(plain, expected, offset);
                for (int n = 0; n < count; ++n) {
                    plain.Step(cur);
                    cur = 1 - cur;
                    for (int j = 0; j < plain.NZ(); ++j) work(n, j, cur);
                }
                offset += count;
            }
            const std::vector<double> reference = BothLevels(plain);
            ASSERT_GT(std::fabs(plain.Field(30, 60, cur)), 0.0);  // the wave got past the monitor

            for (const TSCase& c : cases) {
                omp_set_num_threads(c.threads);
                TCFDTD2DGrid grid = RandomGrid(code, metal);
                grid.SetBlocking(c.depth, c.band);
                TSRecord record(grid);
                int slot = 1, done = 0;
                for (int count : calls) {
                    slot = grid.Advance(slot, count, Work(grid, record, done));
                    done += count;
                }
                const auto label = ::testing::Message() << "code " << code << " metal " << metal << " depth " << c.depth
                                                        << " band " << c.band << " threads " << c.threads;
                EXPECT_EQ(slot, cur) << label;
                EXPECT_TRUE(BothLevels(grid) == reference) << label;
                EXPECT_TRUE(record.monitor == expected.monitor) << label;
                EXPECT_TRUE(record.spectrum == expected.spectrum) << label;
            }
        }
    omp_set_num_threads(threads);
}
