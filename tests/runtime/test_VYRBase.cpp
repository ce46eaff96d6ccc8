// Persistent object and owned list: initial values, state changes, names
// along host chains, copying, and the list's ownership of its items.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "runtime/CObject.h"
#include "runtime/VYRList.h"
#include "runtime/VYRPersistent.h"
#include "runtime/VYRStringList.h"

namespace {

// Counts its destructions so that ownership can be checked.
class TCountedItem : public TVYRPersistent {
    VYR_CLASS(TCountedItem, TVYRPersistent)

public:
    // Two counters answer two questions: alive reveals leaks at the end, while destroyed shows at
    // which step inside a test an item was freed.
    TCountedItem() { ++alive; }
    ~TCountedItem() override { ++destroyed, --alive; }
    static inline int alive = 0;
    static inline int destroyed = 0;
};

class OwnedList : public ::testing::Test {
protected:
    void SetUp() override { TCountedItem::alive = TCountedItem::destroyed = 0; }
    // Lists local to the test body are gone by now, so every item they owned must have been freed.
    void TearDown() override { EXPECT_EQ(TCountedItem::alive, 0) << "items leaked or freed twice"; }

    // The returned item has no owner until a list takes it; a test that keeps it out of a list
    // must delete it.
    static TCountedItem* Item(const std::string& name, std::int32_t id = 0)
    {
        auto* item = TVYRPersistent::Create<TCountedItem>(name);
        item->ID = id;
        return item;
    }
};

}  // namespace

TEST(Persistent, FreshObjectHasInitialValues)
{
    TVYRPersistent object;
    EXPECT_EQ(object.Name, "none");
    EXPECT_EQ(object.OIName, "none");
    EXPECT_EQ(object.ID, 0);
    EXPECT_EQ(object.ObjectType, otGeneral);
    EXPECT_EQ(object.ObjectCode, ocNone);
    EXPECT_EQ(object.ItemOrder, -1);
    EXPECT_EQ(object.ImageIndex, -1);
    EXPECT_TRUE(object.ModelItem);
    EXPECT_EQ(object.IStates, TEIStates{isVisible});
    EXPECT_TRUE(object.IOptions.Contains(ioRename));
    EXPECT_FALSE(object.IOptions.Contains(ioLibrary));
    EXPECT_TRUE(object.NeedSaving()) << "ID 0 means not stored yet";
    object.ID = 7;
    EXPECT_FALSE(object.NeedSaving());
}

TEST(Persistent, NamedAndHostedConstructors)
{
    TVYRPersistent host;
    // The single name fills both Name and OIName, and setting it this way must not raise the
    // modified state as SetAName would.
    std::unique_ptr<TVYRPersistent> named(TVYRPersistent::Create<TVYRPersistent>(&host, "alpha"));
    EXPECT_EQ(named->Name, "alpha");
    EXPECT_EQ(named->OIName, "alpha");
    EXPECT_EQ(named->Host, &host);
    EXPECT_FALSE(named->GetModified()) << "construction is not a modification";
}

TEST(Persistent, SetANameMarksModifiedOnlyOnChange)
{
    TVYRPersistent object;
    // "none" is the initial name, so nothing changes and no state is raised.
    object.SetAName("none");
    EXPECT_FALSE(object.StateInIStates(isModified));
    EXPECT_FALSE(object.StateInIStates(isNeedsUpdate));
    object.SetAName("None");  // case counts
    EXPECT_TRUE(object.StateInIStates(isModified));
    EXPECT_TRUE(object.StateInIStates(isNeedsUpdate));
    // The two states are raised together but cleared separately, so saving an object does not
    // cancel a pending refresh of its display.
    object.SetModified(false);
    EXPECT_FALSE(object.StateInIStates(isModified));
    EXPECT_TRUE(object.StateInIStates(isNeedsUpdate)) << "clearing modified leaves the update request";
}

TEST(Persistent, StateIndexAndFontStyle)
{
    struct Case {
        TEIStates states;
        int index;
    };
    // One index is chosen by priority: deleted, then errors, modified, selected, and 1 when none
    // of them is set. The numbers do not follow that order: an object with errors (5) that is also
    // deleted gives 3.
    for (const Case& c : std::vector<Case>{{{}, 1},
                                           {{isSelected}, 2},
                                           {{isModified, isSelected}, 4},
                                           {{isErrors, isModified}, 5},
                                           {{isDeleted, isErrors, isModified}, 3}}) {
        TVYRPersistent object;
        object.IStates = c.states;
        EXPECT_EQ(object.GetStateIndex(), c.index);
    }
    TVYRPersistent object;
    object.IStates = {isModified, isDeleted};
    // Unlike the state index, font styles add up, so two states give two styles.
    EXPECT_EQ(object.GetFontStyle(), (TFontStyles{fsItalic, fsStrikeOut}));
}

TEST(Persistent, NamesAlongHostAndParentChains)
{
    TVYRPersistent a, b, c;
    a.Name = "a";
    b.Name = "b";
    c.Name = "c";
    EXPECT_EQ(c.GetFullNameByHost(), "c");
    // Without a host the object is its own top host, so its name appears twice.
    EXPECT_EQ(c.GetTHName(), "c.c");
    c.Host = &b;
    b.Host = &a;
    EXPECT_EQ(c.GetFullNameByHost(), "a.b.c");
    EXPECT_EQ(c.GetFullHostName(), "a.b.c");
    // Just the two ends of the chain are named; b is left out.
    EXPECT_EQ(c.GetTHName(), "a.c");
    EXPECT_EQ(c.GetTopHost(), &a);
    EXPECT_EQ(c.HostLevel(&c), 0);
    EXPECT_EQ(c.HostLevel(&a), 2);
    TVYRPersistent stranger;
    // The chain c, b, a has three members, so an unrelated object gives 3, one more than the
    // largest real distance of 2. A caller has to compare with the chain length to notice that
    // nothing was found.
    EXPECT_EQ(c.HostLevel(&stranger), 3) << "chain length, self included";

    TVYRPersistent p;
    p.Name = "p";
    // The chain now mixes both links: c reaches b through Host, and b reaches p through Parent.
    b.Host = nullptr;
    b.Parent = &p;
    // c has no Parent of its own, so this walk ends at once, while the combined walk below follows
    // whichever link is there and reaches p.
    EXPECT_EQ(c.GetFullNameByParent(), "c");
    EXPECT_EQ(c.GetFullNameByHostParent(), "p.b.c");
}

TEST(Persistent, CopyNamesFromTheSourceEveryTime)
{
    TVYRPersistent source;
    source.Name = "A";
    source.Description = "text";
    source.ObjectCode = ocDevice;
    source.ItemOrder = 4;
    source.ID = 9;
    TVYRPersistent copy;
    copy.Copy(&source);
    EXPECT_EQ(copy.Name, "Copy of A");
    // The prefix is put before the source's name, not the copy's current one, so repeating the
    // call does not give "Copy of Copy of A".
    copy.Copy(&source);
    EXPECT_EQ(copy.Name, "Copy of A");
    EXPECT_EQ(copy.Description, "text");
    EXPECT_EQ(copy.ObjectCode, ocDevice);
    EXPECT_EQ(copy.ItemOrder, 4) << "published properties are copied";
    // With ID 0 the copy counts as not yet stored; taking over 9 would make it pass for the
    // source's record.
    EXPECT_EQ(copy.ID, 0) << "identity is not copied";

    // The new object belongs to the caller.
    std::unique_ptr<TVYRPersistent> self(source.CreateSelfCopy());
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(self->Name, "Copy of A");
}

TEST(Persistent, PublishedPropertiesInNameOrder)
{
    TCObject object;
    std::vector<std::string> names;
    for (const TPropInfo& p : object.PublishedProperties()) names.push_back(p.Name);
    // Inherited properties and the ItemList of TCObject come in one sorted list, not grouped by
    // class.
    EXPECT_EQ(names, (std::vector<std::string>{"Description", "ItemList", "ItemOrder", "Name", "ObjectType"}));
    EXPECT_TRUE(object.HasProperty("ItemList", ClassOf<TVYRList>()));
    // Asking for a base class accepts a property whose class descends from it.
    EXPECT_TRUE(object.HasProperty("ItemList", ClassOf<TVYRPersistent>())) << "descendants count";
    EXPECT_FALSE(object.HasProperty("ItemList", ClassOf<TCObject>()));
    EXPECT_FALSE(object.HasProperty("Name", ClassOf<TVYRList>()));
    // The search goes by the object a property holds, not by its name.
    EXPECT_EQ(object.FindPropName(object.ItemList.get()), "ItemList");
    EXPECT_EQ(object.ItemList->FullPropertyName("X"), "ItemList.X");
}

TEST_F(OwnedList, LookupByIndexNameAndID)
{
    TVYRList list;
    ASSERT_EQ(list.AddItem(Item("one", 11), {aioNone}), 0);
    ASSERT_EQ(list.AddItem(Item("two", 22), {aioNone}), 1);
    ASSERT_EQ(list.AddItem(Item("two", 33), {aioNone}), 2);
    EXPECT_EQ(list.GetItemByName("two")->ID, 22) << "first match in index order";
    EXPECT_EQ(list.GetItemByName("TWO"), nullptr) << "names compare exactly";
    EXPECT_EQ(list.GetItemByID(33)->Name, "two");
    EXPECT_EQ(list.GetItemByID(44), nullptr);
    // An index equal to the count is the first one outside; it gives null, as -1 does.
    EXPECT_EQ(list.GetItem(list.GetCount()), nullptr);
    EXPECT_EQ(list.GetItem(-1), nullptr);
    EXPECT_EQ(list.CommaText(ctName), "one,two,two");
}

TEST_F(OwnedList, AddingTwiceKeepsOneLine)
{
    TVYRList list;
    TCountedItem* item = Item("x");
    EXPECT_EQ(list.AddItem(item, {aioNone}), 0);
    EXPECT_EQ(list.AddItem(item, {aioDestroy}), 0) << "an item the list holds is never freed";
    EXPECT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.AddItem(nullptr, {aioNone}), -1);
    EXPECT_EQ(TCountedItem::destroyed, 0);
}

TEST_F(OwnedList, ClearFreesItemsAndMarksModified)
{
    TVYRList list;
    list.Clear();
    EXPECT_FALSE(list.StateInIStates(isModified)) << "clearing an empty list changes nothing";
    list.AddItem(Item("a"), {aioNone});
    list.AddItem(Item("b"), {aioNone});
    list.Clear();
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(TCountedItem::destroyed, 2);
    EXPECT_TRUE(list.StateInIStates(isModified));
}

TEST_F(OwnedList, DestroyingTheListFreesItsItems)
{
    {
        TVYRList list;
        list.AddItem(Item("a"), {aioNone});
        list.AddItem(Item("b"), {aioNone});
    }
    EXPECT_EQ(TCountedItem::destroyed, 2);
}

TEST_F(OwnedList, DeleteItemRemovesWithoutFreeing)
{
    TVYRList list;
    TCountedItem* kept = Item("kept");
    list.AddItem(kept, {aioNone});
    list.AddItem(Item("other"), {aioNone});
    // On a list, DeleteItem just takes the item out and the caller owns it again, whereas
    // DeleteItem of TCObject frees the child.
    list.DeleteItem(kept);
    EXPECT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.ItemIndex(kept), -1);
    EXPECT_EQ(TCountedItem::destroyed, 0);
    delete kept;
}

TEST_F(OwnedList, ListNamedItemsMakesItemsChildrenOfItsHost)
{
    // Declared before the lists, so it is destroyed after them and the Parent link of a stays
    // valid while the items are freed.
    TVYRPersistent host;
    // The name of the list switches the behaviour: "Items" sets the Parent of added items to the
    // host, while "Others" with the same host does not. Renaming such a list would break the
    // parent links.
    TVYRList items(&host, ocNone, "Items");
    TVYRList other(&host, ocNone, "Others");
    TCountedItem* a = Item("a");
    TCountedItem* b = Item("b");
    items.AddItem(a, {aioNone});
    other.AddItem(b, {aioNone});
    EXPECT_EQ(a->Parent, &host);
    EXPECT_EQ(b->Parent, nullptr);
}

TEST_F(OwnedList, CopyReplacesItemsWithSelfCopies)
{
    TVYRList source;
    source.AddItem(Item("a"), {aioNone});
    source.AddItem(Item("b"), {aioNone});
    TVYRList target;
    target.AddItem(Item("old"), {aioNone});
    target.Copy(&source);
    // Exactly one destruction: the old item went and the source's two items were left alone.
    EXPECT_EQ(TCountedItem::destroyed, 1) << "the target's own item is freed";
    ASSERT_EQ(target.GetCount(), 2);
    EXPECT_EQ(target.GetItem(0)->Name, "Copy of a");
    EXPECT_NE(target.GetItem(0), source.GetItem(0));
    // Each copy keeps the class of its original instead of becoming a plain TVYRPersistent.
    EXPECT_EQ(target.GetItem(1)->ClassType(), ClassOf<TCountedItem>());
    // Copy frees the target's items first, so without a check for itself it would destroy what it
    // is about to read.
    target.Copy(&target);  // copying from itself keeps the items
    EXPECT_EQ(target.GetCount(), 2);
}

TEST_F(OwnedList, SortAndMove)
{
    TVYRList list;
    // The name repeats the order value, so the comma text below shows the resulting sequence
    // directly.
    for (int order : {3, 1, 2, 0}) {
        TCountedItem* item = Item(std::to_string(order));
        item->ItemOrder = order;
        list.AddItem(item, {aioNone});
    }
    int user = 0;
    list.CustomSort(
        [](TVYRStringList& table, int i, int j, int& calls) {
            // The counter is passed through by reference; if the sort worked on its own copy, user
            // would still be 0 afterwards.
            ++calls;
            // A negative result puts line i first, which sorts by rising ItemOrder.
            return table.Objects(i)->ItemOrder - table.Objects(j)->ItemOrder;
        },
        user);
    EXPECT_GT(user, 0);
    EXPECT_EQ(list.CommaText(ctNone), "0,1,2,3");
    // The index is the final position: item 0 ends at 3 and the other three move up by one.
    list.MoveItem(list.GetItem(0), 3);
    EXPECT_EQ(list.CommaText(ctName), "1,2,3,0");
}

// The string list's own sort: every length up to 40, shuffled, with repeated
// texts, ends in order and keeps every line; a comparison that contradicts
// itself still touches only lines of the list and loses none.
TEST(StringListSort, OrdersEveryShuffleAndKeepsItsLines)
{
    const auto byText = [](TVYRStringList& list, int i, int j) { return list.Strings(i).compare(list.Strings(j)); };
    // The fixed seed repeats the same sequence in each run, so a failure can be reproduced.
    std::mt19937 random(7);
    for (int count = 0; count <= 40; ++count) {
        std::vector<std::string> texts;
        // Seven letters in turn, so repeated texts appear from eight lines on: k = 7 gives 'a'
        // again.
        for (int k = 0; k < count; ++k) texts.push_back(std::string(1, static_cast<char>('a' + k % 7)));
        std::shuffle(texts.begin(), texts.end(), random);
        TVYRStringList list;
        for (const std::string& text : texts) list.Add(text);
        list.CustomSort(byText);
        // The expected order comes from std::sort. Equal texts look alike, so the test says
        // nothing about whether their order is kept.
        std::sort(texts.begin(), texts.end());
        ASSERT_EQ(list.Count(), count);
        for (int k = 0; k < count; ++k) EXPECT_EQ(list.Strings(k), texts[k]) << count << " lines, line " << k;
    }

    TVYRStringList list;
    // Twenty-five different texts, so a line that was lost or doubled shows up in the final check.
    for (int k = 0; k < 25; ++k) list.Add(std::to_string(k));
    int outside = 0;
    list.CustomSort([&](TVYRStringList& l, int i, int j) {
        // Adds 1 for each comparison that is given an index outside the list.
        outside += (i < 0 || i >= l.Count() || j < 0 || j >= l.Count());
        // The answer is a random -1, 0 or 1 and breaks every ordering rule. std::sort guarantees
        // nothing for such a comparison, so the list's own sort has to keep within bounds by
        // itself.
        return static_cast<int>(random() % 3) - 1;
    });
    EXPECT_EQ(outside, 0);
    std::vector<int> numbers;
    for (int k = 0; k < list.Count(); ++k) numbers.push_back(std::stoi(list.Strings(k)));
    // Compared as numbers, since as texts "10" would come before "2".
    std::sort(numbers.begin(), numbers.end());
    for (int k = 0; k < 25; ++k) EXPECT_EQ(numbers[k], k);
}

TEST_F(OwnedList, StateChangesReachItemsWhenAsked)
{
    TVYRList list;
    TCountedItem* item = Item("a");
    list.AddItem(item, {aioNone});
    // The third argument decides whether the items get the change too. After this call the list is
    // already selected, so the next one must reach the item even though the list's own state stays
    // the same.
    list.UpdateIStates({isSelected}, true, false, false);
    EXPECT_FALSE(item->GetSelected());
    list.UpdateIStates({isSelected}, true, true, false);
    EXPECT_TRUE(item->GetSelected());
    // In this direction no request is needed: the list answers for its items.
    item->SetModified(true);
    EXPECT_TRUE(list.GetModified()) << "a modified item makes the list modified";
}
