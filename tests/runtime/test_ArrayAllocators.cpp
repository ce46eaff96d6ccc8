// Nested array allocators: shapes and fill values, dimension errors, release
// clearing the caller's pointer, tracking under the call site's position and
// no leak when an allocation fails half way.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <climits>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/MessageBox.h"
#include "runtime/ArrayAllocators.h"
#include "runtime/VYRLog.h"
#include "tests/runtime/BoxRecorder.h"
#include "tests/runtime/LogTestSupport.h"

using logtest::Lines;
using logtest::Matches;

// Checks the nested array allocators from two sides. The direct tests build arrays, read every
// kind of level back and release them, and a parameterised suite feeds in dimensions that must be
// refused. The AllocatorChild tests do nothing in a normal run: the ArrayAllocatorsInModule tests
// write a VENQ.ini, start this program again with a filter for one of them, and read the log file
// after that child has ended.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
// With this option the sanitizer's allocator answers a request it cannot meet with null instead of
// ending the program. The runtime finds these two functions by their exact names, hence the C
// linkage.
extern "C" const char* __tsan_default_options() { return "allocator_may_return_null=1"; }

using hosttest::BoxRecorder;

TEST(ArrayAllocators, Double2DRowsOfValue)
{
    double** a = NewDouble2D(3, 4, 1.5);
    ASSERT_NE(a, nullptr);
    // A set keeps each address once, so its size falls below 3 if two rows start at the same
    // place.
    std::set<double*> rows;
    for (int i = 0; i < 3; ++i) {
        rows.insert(a[i]);
        for (int j = 0; j < 4; ++j) EXPECT_EQ(a[i][j], 1.5);
    }
    EXPECT_EQ(rows.size(), 3u) << "every row is its own block";
    a[2][3] = 9.0;
    EXPECT_EQ(a[2][3], 9.0);
    DeleteDouble2D(3, 4, a);
    EXPECT_EQ(a, nullptr);
}

TEST(ArrayAllocators, Double4DAnd3DEveryElement)
{
    double**** a = NewDouble4D(2, 3, 4, 5, -2.5);
    int seen = 0;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 4; ++k)
                for (int l = 0; l < 5; ++l, ++seen) EXPECT_EQ(a[i][j][k][l], -2.5);
    EXPECT_EQ(seen, 120);
    DeleteDouble4D(2, 3, 4, 5, a);
    EXPECT_EQ(a, nullptr);

    double*** b = NewDouble3D(3, 2, 2, 0.25);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 2; ++j)
            for (int k = 0; k < 2; ++k) EXPECT_EQ(b[i][j][k], 0.25);
    DeleteDouble3D(3, 2, 2, b);
    EXPECT_EQ(b, nullptr);
}

TEST(ArrayAllocators, IntsZeroAndNegativeFill)
{
    int* zeros = NewInt1D(5, 0);
    int* minus = NewInt1D(5, -1);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(zeros[i], 0);
        EXPECT_EQ(minus[i], -1);
    }
    DeleteInt1D(5, zeros);
    DeleteInt1D(5, minus);
    EXPECT_EQ(zeros, nullptr);
    EXPECT_EQ(minus, nullptr);

    int** grid = NewInt2D(2, 3, 7);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(grid[i][j], 7);
    DeleteInt2D(2, 3, grid);
    EXPECT_EQ(grid, nullptr);
}

TEST(ArrayAllocators, ComplexValueRealThenImaginary)
{
    TComplex* v = NewComplex1D(2, TComplex(1.0, 2.0));
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(v[i].real(), 1.0);
        EXPECT_EQ(v[i].imag(), 2.0);
        // std::complex<double> is laid out as two adjacent doubles, so for i = 1 the index is 3,
        // the last of the four.
        EXPECT_EQ(reinterpret_cast<double*>(v)[2 * i + 1], 2.0) << "imaginary part follows the real part";
    }
    DeleteComplex1D(2, v);
    EXPECT_EQ(v, nullptr);

    TComplex** m = NewComplex2D(2, 2, TComplex(0.0, -1.0));
    // Such a small real part is compared exactly below, so a fill value rounded to zero would be
    // noticed.
    TComplex*** c = NewComplex3D(2, 1, 3, TComplex(1e-20, 0.0));
    EXPECT_EQ(m[1][1], TComplex(0.0, -1.0));
    EXPECT_EQ(c[1][0][2], TComplex(1e-20, 0.0));
    DeleteComplex2D(2, 2, m);
    DeleteComplex3D(2, 1, 3, c);
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(c, nullptr);
}

TEST(ArrayAllocators, ZeroDimensionsGiveEmptyLevels)
{
    double** noRows = NewDouble2D(0, 5, 1.0);
    // An outer level without entries is still a real pointer, which callers can tell from null.
    EXPECT_NE(noRows, nullptr);
    DeleteDouble2D(0, 5, noRows);
    double*** emptyRows = NewDouble3D(2, 0, 3, 1.0);
    ASSERT_NE(emptyRows, nullptr);
    EXPECT_NE(emptyRows[0], nullptr);
    DeleteDouble3D(2, 0, 3, emptyRows);
    int* none = NewInt1D(0, 4);
    DeleteInt1D(0, none);
    EXPECT_EQ(none, nullptr);
}

TEST(ArrayAllocators, ReleaseOfNullLeavesNull)
{
    double* d = nullptr;
    double** d2 = nullptr;
    double*** d3 = nullptr;
    double**** d4 = nullptr;
    int* i1 = nullptr;
    int** i2 = nullptr;
    TComplex* c1 = nullptr;
    TComplex** c2 = nullptr;
    TComplex*** c3 = nullptr;
    // The dimensions are not zero, so a release that walked the levels before looking at the
    // pointer would read through null.
    DeleteDouble1D(3, d);
    DeleteDouble2D(3, 3, d2);
    DeleteDouble3D(3, 3, 3, d3);
    DeleteDouble4D(3, 3, 3, 3, d4);
    DeleteInt1D(3, i1);
    DeleteInt2D(3, 3, i2);
    DeleteComplex1D(3, c1);
    DeleteComplex2D(3, 3, c2);
    DeleteComplex3D(3, 3, 3, c3);
    EXPECT_TRUE(!d && !d2 && !d3 && !d4 && !i1 && !i2 && !c1 && !c2 && !c3);
}

struct DimensionCase {
    const char* name;
    std::function<void()> allocate;
    // Compared in full with the exception's text, and its beginning also decides whether a message
    // box is expected.
    const char* message;
};

class DimensionErrors : public ::testing::TestWithParam<DimensionCase> {};

TEST_P(DimensionErrors, RejectedWithAClearError)
{
    BoxRecorder boxes;
    try {
        GetParam().allocate();
        FAIL() << "no error";
    } catch (const EArrayDimensionError& error) {
        EXPECT_STREQ(error.what(), GetParam().message);
    }
    // A search from position 0 backwards can match only at the start, so this asks for a prefix:
    // the text for NewDouble1D passes, the one for NewInt1D does not. Only the former announces
    // its error in a box as well as throwing.
    const bool isDouble1D = std::string(GetParam().message).rfind("NewDouble1D", 0) == 0;
    EXPECT_EQ(boxes.texts, isDouble1D ? std::vector<std::string>{kOutOfMemoryMeshText} : std::vector<std::string>{});
}

// The last two cases both ask for 2^64 elements: 2^16 four times, and 2^30 x 2^30 x 2^4. In 64-bit
// arithmetic either product wraps to 0, so an unchecked multiplication would take them for empty
// arrays.
INSTANTIATE_TEST_SUITE_P(
    ArrayAllocators, DimensionErrors,
    ::testing::Values(
        DimensionCase{"NegativeOuter", [] { NewDouble2D(-1, 3, 0.0); }, "NewDouble2D: invalid array dimensions -1 x 3"},
        DimensionCase{"NegativeInner", [] { NewInt2D(3, -4, 0); }, "NewInt2D: invalid array dimensions 3 x -4"},
        DimensionCase{"NegativeMiddle", [] { NewComplex3D(2, -1, 2, 0.0); },
                      "NewComplex3D: invalid array dimensions 2 x -1 x 2"},
        DimensionCase{"Negative1D", [] { NewDouble1D(-5, 0.0); }, "NewDouble1D: invalid array dimensions -5"},
        DimensionCase{"Negative1DInt", [] { NewInt1D(INT_MIN, 0); }, "NewInt1D: invalid array dimensions -2147483648"},
        DimensionCase{"ElementCountOverflows", [] { NewDouble4D(65536, 65536, 65536, 65536, 0.0); },
                      "NewDouble4D: invalid array dimensions 65536 x 65536 x 65536 x 65536"},
        DimensionCase{"ByteCountOverflows", [] { NewComplex3D(1 << 30, 1 << 30, 16, 0.0); },
                      "NewComplex3D: invalid array dimensions 1073741824 x 1073741824 x 16"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Played in child runs of this program, where the module's log is built with
// MEM_LOG on from the child's VENQ.ini.

TEST(AllocatorChild, TrackedUnderTheCallSite)
{
    if (!logtest::InChildRun()) GTEST_SKIP() << "played by a child run";
    ASSERT_TRUE(VYRLog().MemLog());
    const int before = VYRLog().BlockCount();
    double** released = NewDouble2D(3, 4, 1.5);
    // Three rows and the block of row pointers make four tracked blocks.
    EXPECT_EQ(VYRLog().BlockCount(), before + 4);
    DeleteDouble2D(3, 4, released);
    EXPECT_EQ(VYRLog().BlockCount(), before);
    EXPECT_STREQ(TCVYRLog::AllocatorPosition(), "[ ]");

    // Two 8-byte pointers and two rows of three 4-byte ints stay allocated on purpose, because the
    // parent test looks for exactly these blocks in the log.
    [[maybe_unused]] int** kept = NewInt2D(2, 3, 1);  // reported at unload: 16 + 12 + 12 bytes
    EXPECT_STREQ(TCVYRLog::AllocatorPosition(), "[ ]");
}

TEST(AllocatorChild, HalfBuiltArrayIsReleased)
{
    if (!logtest::InChildRun()) GTEST_SKIP() << "played by a child run";
    ASSERT_TRUE(VYRLog().MemLog());
    // Limit the address space to what the program holds now plus 192 MB.
    long pages = 0;
    // The first field of statm is the whole virtual size in pages, the quantity RLIMIT_AS
    // restricts. If it cannot be read, pages stays 0 and the test stops before setting a limit
    // below what is already in use.
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    ASSERT_GT(pages, 0);
    const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (192u << 20);
    // The hard limit is lowered too, which an ordinary process cannot undo. That is bearable only
    // because this runs in a child.
    rlimit rl{limit, limit};
    ASSERT_EQ(setrlimit(RLIMIT_AS, &rl), 0);

    const int before = VYRLog().BlockCount();
    // The rows together need 1 GB, so only about 192 / 16 = 12 can succeed before one fails, and
    // those must be given back.
    EXPECT_THROW(NewDouble2D(64, 1 << 21, 1.0), std::bad_alloc);  // 64 rows of 16 MB
    EXPECT_EQ(VYRLog().BlockCount(), before);
    // One outer entry takes 16 x 2 MB = 32 MB, so the failure comes after several entries are
    // complete. Finished inner levels have to be released along with the unfinished one.
    EXPECT_THROW(NewComplex3D(8, 16, 1 << 17, TComplex(1.0, 0.0)), std::bad_alloc);  // 8 x 16 x 2 MB
    EXPECT_EQ(VYRLog().BlockCount(), before);

    // Everything obtained before the failure was returned: 128 MB fit again.
    double** again = NewDouble2D(8, 1 << 21, 2.0);
    // The last element of the last row shows that the eighth row was both obtained and filled.
    EXPECT_EQ(again[7][(1 << 21) - 1], 2.0);
    DeleteDouble2D(8, 1 << 21, again);

    BoxRecorder boxes;
    // The dimension itself is valid here; the memory is what is lacking, and the same box text
    // appears as for a refused dimension.
    EXPECT_THROW(NewDouble1D(1 << 28, 0.0), std::bad_alloc);  // 2 GB
    EXPECT_EQ(boxes.texts, std::vector<std::string>{kOutOfMemoryMeshText});
    EXPECT_EQ(VYRLog().BlockCount(), before);
}

TEST(ArrayAllocatorsInModule, ReportNamesTheAllocatorsCallSite)
{
    if (logtest::InChildRun()) GTEST_SKIP();
    logtest::TempFolder folder;
    folder.WriteFile("VENQ.ini", "MEM_LOG 1\n");
    ASSERT_EQ(logtest::RunChild("AllocatorChild.TrackedUnderTheCallSite", folder.Path()), 0);

    // The leak report is written when the child unloads its module, so the file is complete only
    // after RunChild has waited for the exit.
    const auto lines = Lines(logtest::ReadText(folder.LogFile()));
    ASSERT_EQ(lines.size(), 10u) << logtest::ReadText(folder.LogFile());
    // Each # stands for one digit, so the NewInt2D call in the child test must stay on a line with
    // a three-digit number. Renaming that test changes this text and the filter above.
    const std::string leak =
        "[ test_ArrayAllocators.cpp,line###,AllocatorChild_TrackedUnderTheCallSite_Test::TestBody ]:  "
        "[ Log position not available ]:  ";
    // Newest first: the second row, the first row, then the row pointers.
    EXPECT_TRUE(Matches(lines[4], leak + "12 bytes allocated but never freed")) << lines[4];
    EXPECT_TRUE(Matches(lines[5], leak + "12 bytes allocated but never freed")) << lines[5];
    EXPECT_TRUE(Matches(lines[6], leak + "16 bytes allocated but never freed")) << lines[6];
    EXPECT_EQ(lines[8], "Totally 40 bytes memory leak!");
}

TEST(ArrayAllocatorsInModule, FailureHalfWayLeaksNothing)
{
    if (logtest::InChildRun()) GTEST_SKIP();
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers need more address space than the limit leaves";
#endif
    logtest::TempFolder folder;
    folder.WriteFile("VENQ.ini", "MEM_LOG 1\n");
    ASSERT_EQ(logtest::RunChild("AllocatorChild.HalfBuiltArrayIsReleased", folder.Path()), 0);
    const std::string log = logtest::ReadText(folder.LogFile());
    // Proves that an allocation did fail in the child; otherwise the next check could pass on a
    // run where nothing went wrong.
    EXPECT_NE(log.find("!!! memory allocation failed"), std::string::npos);
    EXPECT_NE(log.find("All allocated memory blocks are freed!"), std::string::npos) << log;
}
