// Double-array utilities: bounded access, sorting and packing, steps,
// reversal of rows and columns, editing, comma text and tolerant comparison.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "designdata/qorDoubleArraySupport.h"

namespace {

using A = TDoubleArray;

TEST(DoubleArray, BoundedAccess)
{
    A a;
    DASAllocate(a, 3);
    EXPECT_EQ(DASLength(a), 3);
    DASSetValue(a, 1, 2.5);
    // Writes at -1 and at the length are dropped without resizing the array; reads at the same
    // places below return 0.
    DASSetValue(a, -1, 9);
    DASSetValue(a, 3, 9);
    EXPECT_EQ(a, (A{0, 2.5, 0}));
    EXPECT_EQ(DASGetValue(a, 1), 2.5);
    EXPECT_EQ(DASGetValue(a, -1), 0.0);
    EXPECT_EQ(DASGetValue(a, 3), 0.0);
    A b;
    DASCopy(b, a);
    EXPECT_EQ(b, a);
    DASEmptyArray(a);
    EXPECT_TRUE(a.empty());
    DASClearArray(b);
    EXPECT_TRUE(b.empty());
    double x = 1, y = 2;
    DASSwapDouble(x, y);
    EXPECT_EQ(x, 2);
    EXPECT_EQ(y, 1);
}

TEST(DoubleArray, SortPackAndSteps)
{
    A a = {3, 1, 1.0000001, 2};
    // Packing also drops near duplicates: 1.0000001 lies 1e-7 from 1 and merges with it, leaving
    // three values.
    DASSortAndPack(a);
    EXPECT_EQ(a, (A{1, 2, 3}));

    A part = {5, 4, 3, 2, 1};
    // Both bounds are inclusive indexes: positions 1 to 3 hold 4, 3, 2 and become 2, 3, 4, while
    // the ends 5 and 1 stay put.
    DASSort(part, 1, 3);
    EXPECT_EQ(part, (A{5, 2, 3, 4, 1}));
    DASSort(part, -5, 99);  // clamped to the array
    EXPECT_EQ(part, (A{1, 2, 3, 4, 5}));

    // NaN compares false with everything, which breaks an ordinary less-than sort. The numbers
    // must come first in order and the NaNs last.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    A withNan = {2, nan, 1, nan, 0};
    DASSort(withNan, 0, 4);
    EXPECT_EQ(withNan[0], 0);
    EXPECT_EQ(withNan[2], 2);
    EXPECT_TRUE(std::isnan(withNan[4]));

    EXPECT_EQ(DASMinStep(A{0, 5, 6}), 1);
    EXPECT_EQ(DASMinStep(A{10}), 0);
    // The step is signed and follows the given order, 1 - 3 = -2; the array is not sorted first.
    EXPECT_EQ(DASMinStep(A{3, 1}), -2);
    EXPECT_EQ(DASMinStep(A{}), 0);
    // Here order does not matter and near duplicates are ignored: the values reduce to 0, 5, 6,
    // whose smallest gap is 1.
    EXPECT_EQ(DASMinInterval(A{6, 0, 5, 5.0000001}), 1);
    EXPECT_EQ(DASMinInterval(A{2, 2}), 0);
}

TEST(DoubleArray, Reversals)
{
    A a = {1, 2, 3, 4, 5, 6};
    DASInvert(a);
    EXPECT_EQ(a, (A{6, 5, 4, 3, 2, 1}));
    A r = {1, 2, 3, 4, 5, 6};
    // Three rows of two, {1,2}, {3,4}, {5,6}, change places as whole rows. The column version
    // below keeps the rows and reverses inside each.
    EXPECT_TRUE(DASInvert2DRows(r, 3, 2));
    EXPECT_EQ(r, (A{5, 6, 3, 4, 1, 2}));
    A c = {1, 2, 3, 4, 5, 6};
    EXPECT_TRUE(DASInvert2DCols(c, 3, 2));
    EXPECT_EQ(c, (A{2, 1, 4, 3, 6, 5}));
    EXPECT_FALSE(DASInvert2DRows(c, 4, 2));
    // The product of -2 and -3 matches the length 6, so the signs must be checked as well as the
    // product. A refused call leaves the array as it was.
    EXPECT_FALSE(DASInvert2DCols(c, -2, -3));
    EXPECT_EQ(c, (A{2, 1, 4, 3, 6, 5}));
}

TEST(DoubleArray, Editing)
{
    A a = {1, 1.5, 2, 2.6};
    // The tolerance is inclusive and each match goes: 1.5 lies exactly 0.5 from 2 and is removed
    // with it, while 2.6 at a distance of 0.6 stays.
    EXPECT_TRUE(DASRemoveValue(a, 2, 0.5));
    EXPECT_EQ(a, (A{1, 2.6}));
    EXPECT_TRUE(DASRemoveValue(a, 1.0, -0.1));  // tolerance taken as its magnitude
    EXPECT_EQ(a, (A{2.6}));
    EXPECT_FALSE(DASRemoveValue(a, 9.0, 0.1));

    A b = {1, 2, 3};
    // Without a tolerance the second argument is an index, so this removes the 2 at position 1,
    // not the value 1.
    EXPECT_TRUE(DASRemoveValue(b, 1));
    EXPECT_EQ(b, (A{1, 3}));
    EXPECT_FALSE(DASRemoveValue(b, 2));
    EXPECT_FALSE(DASRemoveValue(b, -1));

    A c = {1, 2};
    EXPECT_TRUE(DASInsertValue(c, 0, 9));
    EXPECT_EQ(c, (A{9, 1, 2}));
    A d = {1, 2};
    // An index equal to the length is refused, so this call cannot append. For the same reason
    // nothing can be inserted into an empty array.
    EXPECT_FALSE(DASInsertValue(d, 2, 9));
    EXPECT_EQ(d, (A{1, 2}));
    A e;
    EXPECT_FALSE(DASInsertValue(e, 0, 9));
}

TEST(DoubleArray, CommaText)
{
    struct Case {
        std::string text;
        A expected;
    };
    // A field that is empty or not a number becomes 0 and keeps its place, also after a trailing
    // comma. Blanks separate values just as commas do, and a zero byte ends the text, so the 9 is
    // not read.
    const Case cases[] = {
        {"1.5,x,3", {1.5, 0, 3}},
        {" 1 2 , 3 ", {1, 2, 3}},
        {"\"4.5\",,-1e3", {4.5, 0, -1000}},
        {"1,", {1, 0}},
        {"", {}},
        {std::string("7,8\0,9", 6), {7, 8}},
    };
    for (const Case& c : cases) EXPECT_EQ(DASCommaTextToArray(c.text), c.expected) << c.text;

    EXPECT_EQ(DASToCommaText(A{1.5, -2, 0.1, 1e20, 1.5e-7}), "1.5,-2,0.1,1E20,1.5E-7");
    EXPECT_EQ(DASToCommaText(A{}), "");
    const A values = {3.25, -0.001, 123456.789};
    // The text must keep enough digits for these values to come back exactly equal.
    EXPECT_EQ(DASCommaTextToArray(DASToCommaText(values)), values);
}

TEST(DoubleArray, Compare)
{
    struct Case {
        A a, b;
        bool approximate, equal;
    };
    // With approximate set, a difference of 4e-7 passes but 4e-6 does not; without it even 4e-7
    // counts as different. Arrays of unequal length differ in either mode, and two empty ones are
    // equal.
    const Case cases[] = {
        {{1.5}, {1.5000004}, true, true},
        {{1.5}, {1.500004}, true, false},
        {{1.25}, {1.2549}, true, false},
        {{1.5}, {1.5000004}, false, false},
        {{1.5, 2}, {1.5, 2}, false, true},
        {{}, {}, false, true},
        {{}, {}, true, true},
        {{1}, {1, 2}, true, false},
        {{2}, {2.4}, true, false},
        {{2}, {2.04}, true, false},
        // one unit of the last decimal apart, whatever way the difference rounds
        {{1.6}, {1.7}, true, false},
        {{1.7}, {1.6}, true, false},
        {{0.1}, {0.2}, true, false},
        {{1.55}, {1.56}, true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DASCompare(c.a, c.b, c.approximate), c.equal) << DASToCommaText(c.a) << " vs " << DASToCommaText(c.b);
}

}  // namespace
