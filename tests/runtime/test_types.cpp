// Shared types: message block layout, enumeration ordinals, set layout and the
// small routines of the type units.
#include <gtest/gtest.h>

#include <cstddef>

#include "runtime/CObjectEvents.h"
#include "runtime/EDynamicVisualization.h"
#include "runtime/VYRTypes.h"
#include "runtime/vyrCodes.h"
#include "runtime/vyrSysConst.h"

namespace {
// ClassC derives from ClassA while ClassB is unrelated, which lets the array tests tell class
// identity from inheritance.
struct ClassA {};
struct ClassB {};
struct ClassC : ClassA {};
}  // namespace

TEST(MessageBlock, FivePointerSizedWordsWithResultFourth)
{
    // Five words with no padding put Result at word index 3, which is byte 24 where pointers take
    // 8 bytes.
    EXPECT_EQ(sizeof(TSObjectMessage), 5 * sizeof(void*));
    EXPECT_EQ(offsetof(TSObjectMessage, Result), 3 * sizeof(void*));
    // A pointer survives a round trip through LParam and Extra.
    char text[] = "project.json";
    TSObjectMessage m{};
    m.LParam = reinterpret_cast<std::intptr_t>(text);
    m.Extra = reinterpret_cast<std::intptr_t>(&m);
    EXPECT_EQ(reinterpret_cast<char*>(m.LParam), text);
    EXPECT_EQ(reinterpret_cast<TSObjectMessage*>(m.Extra), &m);
}

TEST(Enumerations, OrdinalsAndOneByteStorage)
{
    EXPECT_EQ(static_cast<int>(ocCount), 48);
    EXPECT_EQ(static_cast<int>(ocConfineRegion), 47);
    EXPECT_EQ(static_cast<int>(mrCount), 13);
    EXPECT_EQ(static_cast<int>(ttUpdateBasicDictionary), 5);
    EXPECT_EQ(static_cast<int>(dmAmplitude), 2);
    EXPECT_EQ(VIEW_3D, dpXYZ);
    EXPECT_EQ(TOP_VIEW_PLAIN, dpZY);
    EXPECT_EQ(CROSS_VIEW_PLAIN, dpYX);
    EXPECT_EQ(LATERAL_VIEW_PLAIN, dpZX);
    EXPECT_EQ(sizeof(TEObjectCode), 1u);
    EXPECT_EQ(sizeof(TEPolarization), 1u);
}

TEST(Sets, SmallestByteCountAndBitPerValue)
{
    // Values 0 to 48 need 49 bits, so TEObjectCodes takes 7 bytes. Value v sits in byte v / 8 at
    // bit v % 8: ocDevice (4) gives 0x10 in byte 0, and ocCount (48) gives bit 0 of byte 6.
    EXPECT_EQ(sizeof(TEObjectCodes), 7u);
    EXPECT_EQ(sizeof(TEMethods), 2u);
    EXPECT_EQ(sizeof(TEPolarizations), 1u);

    TEObjectCodes codes{ocNone, ocDevice, ocCount};
    EXPECT_TRUE(codes.Contains(ocCount));
    EXPECT_TRUE(codes.Contains(ocDevice));
    EXPECT_FALSE(codes.Contains(ocProject));
    EXPECT_EQ(codes.Bytes()[0], 0x11);  // values 0 and 4
    EXPECT_EQ(codes.Bytes()[6], 0x01);  // value 48
    codes.Exclude(ocDevice);
    EXPECT_FALSE(codes.Contains(ocDevice));
    // A value outside the set's range is never a member.
    EXPECT_FALSE(codes.Contains(static_cast<TEObjectCode>(60)));
    // Value 60 would fall in byte 7, one past the seven bytes of storage. Include has to drop it,
    // and the comparison shows that the other members are untouched.
    codes.Include(static_cast<TEObjectCode>(60));
    EXPECT_EQ(codes, (TEObjectCodes{ocNone, ocCount}));
}

TEST(Sets, TaskTypeConstants)
{
    // Taken together, these checks prove a partition: registered tasks, dictionary tasks and
    // ttNone do not overlap and add up to ttsAllTasks. A new task type has to join one of the
    // groups or the last two checks fail.
    EXPECT_TRUE(ttsDBRegisteredTasks.IsSubsetOf(ttsAllTasks));
    EXPECT_TRUE(ttsDictionaryTasks.IsSubsetOf(ttsAllTasks));
    EXPECT_TRUE((ttsDBRegisteredTasks * ttsDictionaryTasks).Empty());
    EXPECT_EQ(ttsAllTasks - ttsDBRegisteredTasks - ttsDictionaryTasks, (TETaskTypes{ttNone}));
    EXPECT_EQ(ttsDBRegisteredTasks + ttsDictionaryTasks + TETaskTypes{ttNone}, ttsAllTasks);
}

TEST(ClassArrays, IdentityWithoutDescendants)
{
    const TClassArray empty;
    const TClassArray ab{ClassOf<ClassA>(), ClassOf<ClassB>()};
    EXPECT_FALSE(ClassInArray(ClassOf<ClassA>(), empty));
    EXPECT_TRUE(ClassInArray(ClassOf<ClassB>(), ab));
    EXPECT_FALSE(ClassInArray(ClassOf<ClassC>(), ab)) << "a descendant is another class";
    EXPECT_FALSE(ClassInArray(nullptr, ab));

    // An empty first array passes against any second one, even an empty one. Otherwise each class
    // has to be found, so the single missing ClassC fails the whole call.
    EXPECT_TRUE(ClassesInArray(empty, empty));
    EXPECT_TRUE(ClassesInArray(empty, ab));
    EXPECT_TRUE(ClassesInArray(TClassArray{ClassOf<ClassB>()}, ab));
    EXPECT_FALSE(ClassesInArray(TClassArray{ClassOf<ClassB>(), ClassOf<ClassC>()}, ab));
    EXPECT_FALSE(ClassesInArray(ab, empty));
}

TEST(SmallRoutines, EmptyIntegerArrayAndCustomerUsers)
{
    // The array is emptied in place through the caller's own variable.
    TIntegerArray values{1, 2, 3};
    EmptyIntegerArray(values);
    EXPECT_TRUE(values.empty());
    EXPECT_EQ(CustomerUserCodes(), "0,2");
    EXPECT_TRUE(TASEngineErrors.empty());
    EXPECT_DOUBLE_EQ(SYC_DOUBLE_VALUE_PRESISSION, 1e-6);
    EXPECT_DOUBLE_EQ(SYC_LOWER_VALUE_PRESISION, 0.001);
}
