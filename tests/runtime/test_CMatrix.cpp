// Guarded containers: zero outside the range, ignored writes, storage only
// for positive sizes, explicit copies, harmless moves, dimension errors.
#include <gtest/gtest.h>

#include <climits>
#include <type_traits>
#include <utility>

#include "runtime/CMatrix.h"
#include "runtime/VYRLog.h"
#include "tests/runtime/LogTestSupport.h"

// These checks run at compile time, so the file stops building as soon as a container regains a
// copy constructor or copy assignment. A duplicate has to be asked for, as with the pointer
// constructor of TCDvector, and cannot arise from passing by value.
static_assert(!std::is_copy_constructible_v<TCDvector> && !std::is_copy_assignable_v<TCDvector>);
static_assert(!std::is_copy_constructible_v<TComplexVector> && !std::is_copy_assignable_v<TComplexVector>);
static_assert(!std::is_copy_constructible_v<TCIvector> && !std::is_copy_assignable_v<TCIvector>);
static_assert(!std::is_copy_constructible_v<TCDmatrix> && !std::is_copy_assignable_v<TCDmatrix>);
static_assert(!std::is_copy_constructible_v<TCImatrix> && !std::is_copy_assignable_v<TCImatrix>);
static_assert(!std::is_copy_constructible_v<TCDCmatrix> && !std::is_copy_assignable_v<TCDCmatrix>);

TEST(Vectors, StartZeroedAndGuardEveryIndex)
{
    TCDvector d(4);
    TComplexVector c(4);
    TCIvector n(4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(d.Get(i), 0.0);
        EXPECT_EQ(c.Get(i), TComplex(0.0, 0.0));
        EXPECT_EQ(n.Get(i), 0);
    }
    // One step past each end plus the two int extremes, which would expose a bounds check that
    // does arithmetic on the index before comparing it.
    for (int i : {-1, 4, INT_MIN, INT_MAX}) {
        d.Set(i, 5.0);
        c.Set(i, TComplex(5.0, 5.0));
        n.Set(i, 5);
        EXPECT_EQ(d.Get(i), 0.0);
        EXPECT_EQ(c.Get(i), TComplex(0.0, 0.0));
        EXPECT_EQ(n.Get(i), 0);
    }
    // Get on a bad index returns zero wherever the write went, so the valid elements are read
    // again. A Set(4) clamped to element 3, for example, would show up here.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(d.Get(i), 0.0) << "an ignored write touched element " << i;
        EXPECT_EQ(n.Get(i), 0);
    }
    d.Set(3, 2.5);
    c.Set(0, TComplex(1.0, -1.0));
    n.Set(2, -7);
    EXPECT_EQ(d.Get(3), 2.5);
    EXPECT_EQ(c.Get(0), TComplex(1.0, -1.0));
    EXPECT_EQ(n.Get(2), -7);
}

TEST(Vectors, FillAndEmptyVectors)
{
    TCIvector n(3);
    n.Fill(9);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(n.Get(i), 9);

    // Both sizes end as an empty vector: Count gives 0 even for -3, whereas the matrices below
    // report a negative dimension as it was passed.
    for (int size : {0, -3}) {
        TCDvector d(size);
        TCIvector i(size);
        TComplexVector c(size);
        EXPECT_EQ(d.Count(), 0);
        EXPECT_EQ(d.Values(), nullptr);
        EXPECT_EQ(c.Values(), nullptr);
        // With a null buffer these writes must do nothing instead of going through the pointer.
        i.Fill(1);
        i.Set(0, 1);
        d.Set(0, 1.0);
        EXPECT_EQ(i.Get(0), 0);
        EXPECT_EQ(d.Get(0), 0.0);
    }
}

TEST(Vectors, CopyFromPointerIsIndependent)
{
    TCDvector empty(static_cast<const TCDvector*>(nullptr));
    EXPECT_EQ(empty.Count(), 0);
    EXPECT_EQ(empty.Values(), nullptr);

    TCDvector source(3);
    for (int i = 0; i < 3; ++i) source.Set(i, 1.0 + i);
    TCDvector copy(&source);
    ASSERT_EQ(copy.Count(), 3);
    // Separate buffers are what make the copy independent: after source[1] becomes 100.0, copy[1]
    // must still read 1.0 + 1 = 2.0.
    EXPECT_NE(copy.Values(), source.Values());
    source.Set(1, 100.0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(copy.Get(i), 1.0 + i);
}

TEST(Vectors, MoveLeavesTheSourceEmpty)
{
    TCDvector a(2);
    a.Set(1, 3.0);
    TCDvector b(std::move(a));
    // Reading a moved-from vector is deliberate. These containers promise an empty source, so a
    // later guarded call or the destructor finds no buffer it no longer owns.
    EXPECT_EQ(a.Count(), 0);
    EXPECT_EQ(a.Values(), nullptr);
    EXPECT_EQ(b.Get(1), 3.0);
    // The target starts with five elements, so the assignment has to replace both buffer and
    // count; keeping the old count would leave 5 instead of 2.
    TCDvector c(5);
    c = std::move(b);
    EXPECT_EQ(c.Count(), 2);
    EXPECT_EQ(c.Get(1), 3.0);
    EXPECT_EQ(b.Get(1), 0.0);
}

struct MatrixSizeCase {
    int rows, cols;
    bool storage;
};

class MatrixSizes : public ::testing::TestWithParam<MatrixSizeCase> {};

TEST_P(MatrixSizes, StorageOnlyForPositiveSizes)
{
    const auto [rows, cols, storage] = GetParam();
    TCDmatrix d(rows, cols);
    TCDCmatrix c(rows, cols);
    // The dimensions come back exactly as passed, -2 included, so a nonzero Rows or Cols does not
    // prove that there is storage.
    EXPECT_EQ(d.Rows(), rows);
    EXPECT_EQ(d.Cols(), cols);
    EXPECT_EQ(c.Rows(), rows);
    EXPECT_EQ(c.Cols(), cols);
    EXPECT_EQ(d.Values() != nullptr, storage);
    EXPECT_EQ(c.Values() != nullptr, storage);
    // Each loop runs from one before the first index to one past the last. The max with 0 keeps -1
    // and 0 in the probe when the dimension is negative.
    for (int r = -1; r <= std::max(rows, 0); ++r) {
        for (int col = -1; col <= std::max(cols, 0); ++col) {
            // Every cell gets the same value, so this loop proves the guarding but not the
            // placement, which RowMajorLayout checks.
            d.Set(r, col, 4.0);
            c.Set(r, col, TComplex(4.0, 1.0));
            const bool inside = storage && r >= 0 && r < rows && col >= 0 && col < cols;
            EXPECT_EQ(d.Get(r, col), inside ? 4.0 : 0.0) << r << "," << col;
            EXPECT_EQ(c.Get(r, col), inside ? TComplex(4.0, 1.0) : TComplex(0.0, 0.0)) << r << "," << col;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Matrices, MatrixSizes,
                         ::testing::Values(MatrixSizeCase{2, 3, true}, MatrixSizeCase{1, 1, true},
                                           MatrixSizeCase{0, 5, false}, MatrixSizeCase{5, 0, false},
                                           MatrixSizeCase{-2, 3, false}, MatrixSizeCase{3, -1, false}));

TEST(Matrices, RowMajorLayout)
{
    TCDCmatrix c(2, 3);
    TCDmatrix d(2, 3);
    for (int k = 0; k < 6; ++k) {
        // The value is the storage position, so a read reveals which slot was used: row * 3 +
        // column gives 5 for (1, 2) and 3 for (1, 0).
        c.Values()[k] = TComplex(k, -k);
        d.Values()[k] = k;
    }
    EXPECT_EQ(c.Get(1, 2), TComplex(5.0, -5.0)) << "element (1, 2) is the sixth stored one";
    EXPECT_EQ(d.Get(1, 0), 3.0);
    // Without a column check, 0 * 3 + 3 would land on slot 3, which is element (1, 0) and holds
    // 3.0.
    EXPECT_EQ(d.Get(0, 3), 0.0) << "a column past the end never wraps into the next row";
    EXPECT_EQ(c.Get(2, 0), TComplex(0.0, 0.0));
}

TEST(Matrices, MoveAndOverflowingDimensions)
{
    TCDmatrix a(2, 2);
    a.Set(1, 1, 7.0);
    TCDmatrix b(std::move(a));
    EXPECT_EQ(a.Values(), nullptr);
    EXPECT_EQ(a.Rows(), 0);
    EXPECT_EQ(b.Get(1, 1), 7.0);

    EXPECT_THROW(TCDmatrix(INT_MAX, INT_MAX), EArrayDimensionError);
    // With two 8-byte parts per element, 2^60 elements need 2^64 bytes, which wraps to 0 in 64-bit
    // arithmetic. The size must therefore be checked before it is multiplied out.
    EXPECT_THROW(TCDCmatrix(1 << 30, 1 << 30), EArrayDimensionError);
    EXPECT_THROW(TCDCmatrix(INT_MAX, INT_MAX), std::bad_alloc) << "a kind of failed allocation for callers";
}

TEST(Matrices, IntMatrixWithoutRowsReleasesNothing)
{
    TCImatrix m;
    EXPECT_EQ(m.Rows(), 0);
    EXPECT_EQ(m.Cols(), 0);
}

// Played in a child run, where the module's log has MEM_LOG on: a container's
// storage is tracked under the container's own site.
TEST(ContainerChild, StorageTrackedUntilDestroyed)
{
    // The test below leaks on purpose, so it may run only in the child process.
    if (!logtest::InChildRun()) GTEST_SKIP() << "played by a child run";
    ASSERT_TRUE(VYRLog().MemLog());
    {
        TCDCmatrix released(2, 2);
        TCIvector alsoReleased(5);
        // One block per container: the 2 by 2 matrix takes a single allocation, not one for each
        // row.
        EXPECT_EQ(VYRLog().BlockCount(), 2);
    }
    EXPECT_EQ(VYRLog().BlockCount(), 0);
    [[maybe_unused]] auto* kept = new TCDvector(3);  // its 24-byte block is reported at unload
}

TEST(Containers, ReportNamesTheContainersSite)
{
    if (logtest::InChildRun()) GTEST_SKIP();
    logtest::TempFolder folder;
    // The file has to exist before the child starts, or the child's MemLog assertion fails.
    folder.WriteFile("VENQ.ini", "MEM_LOG 1\n");
    ASSERT_EQ(logtest::RunChild("ContainerChild.StorageTrackedUntilDestroyed", folder.Path()), 0);
    const auto lines = logtest::Lines(logtest::ReadText(folder.LogFile()));
    ASSERT_EQ(lines.size(), 8u) << logtest::ReadText(folder.LogFile());
    // The line number is left open, so edits to CMatrix.cpp do not break the match.
    EXPECT_TRUE(logtest::Matches(lines[4],
                                 "[ ] [ CMatrix.cpp,line*,TCDvector::TCDvector ]:  24 bytes allocated but never freed"))
        << lines[4];
    EXPECT_EQ(lines[6], "Totally 24 bytes memory leak!");
}
