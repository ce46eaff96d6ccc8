// Object tree and messaging: parent and child links, lookups by code, id and
// name, ownership of children, Perform with the manager's message events.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "runtime/CManager.h"
#include "runtime/CObject.h"

namespace {

// Counts live instances, so that a test can see whether a child was freed, kept or leaked. The
// counter is static and shared by all tests, hence the reset in the fixture.
class TCountedNode : public TCObject {
    VYR_CLASS(TCountedNode, TCObject)

public:
    TCountedNode() { ++alive; }
    ~TCountedNode() override { --alive; }
    static inline int alive = 0;
};

// A manager that handles code 100 and records the order of the calls.
class TRecordingManager : public TCManager {
    VYR_CLASS(TRecordingManager, TCManager)

public:
    // The sender is a reference to the caller's pointer, so assigning it here redirects the sender
    // for the after event and for whoever called Perform. Code 100 is handled with result 42; any
    // other code returns false and leaves both message and sender alone.
    bool DoPerform(TCObject*& sender, TSObjectMessage& message) override
    {
        // Recorded before Result is changed, so the trace shows the value that the before event
        // left in the message.
        trace.push_back("do:" + std::to_string(message.Code) + ":" + std::to_string(message.Result));
        if (message.Code != 100) return false;
        message.Result = 42;
        sender = replacement;
        return true;
    }
    std::vector<std::string> trace;
    TCObject* replacement = nullptr;
};

class ObjectTree : public ::testing::Test {
protected:
    void SetUp() override { TCountedNode::alive = 0; }
    // TearDown runs after the test body has ended, when parents on the stack have already freed
    // their children. Whatever is still counted was leaked, and a negative count means a double
    // destruction.
    void TearDown() override { EXPECT_EQ(TCountedNode::alive, 0) << "nodes leaked or freed twice"; }

    // Makes a heap node and links it when a parent is given, which then owns it. With a null
    // parent the test must attach the node later or delete it itself.
    static TCountedNode* Node(TCObject* parent, const std::string& name, TEObjectCode code = ocNone,
                              std::int32_t id = 0)
    {
        auto* node = TVYRPersistent::Create<TCountedNode>(name);
        node->ObjectCode = code;
        node->ID = id;
        if (parent != nullptr) parent->AddItem(node);
        return node;
    }
};

}  // namespace

TEST_F(ObjectTree, NewObjectHasEmptyItemsListHostedByItself)
{
    TCObject object;
    ASSERT_NE(object.ItemList, nullptr);
    EXPECT_EQ(object.ItemList->Name, "Items");
    EXPECT_EQ(object.ItemList->OIName, "Items");
    // The host matters for more than naming: a list called "Items" makes its host the Parent of
    // whatever is added to it.
    EXPECT_EQ(object.ItemList->Host, &object);
    EXPECT_EQ(object.GetCObjectItemCount(), 0);
    EXPECT_EQ(object.GetCObjectItem(0), nullptr);
    EXPECT_EQ(object.GetLastItem(), nullptr);
}

TEST_F(ObjectTree, AddItemTwiceGivesOneLineAndSetsParent)
{
    TCObject parent;
    TCountedNode* x = Node(nullptr, "x");
    const int first = parent.AddItem(x);
    // The second call returns the existing index instead of adding a line. A child listed twice
    // would be freed twice when the parent is destroyed.
    EXPECT_EQ(parent.AddItem(x), first);
    EXPECT_EQ(parent.GetCObjectItemCount(), 1);
    EXPECT_EQ(x->Parent, &parent);
    EXPECT_TRUE(parent.StateInIStates(isModified));
    EXPECT_EQ(parent.AddItem(nullptr), -1);
}

TEST_F(ObjectTree, SetParentAndAddItemLinkBothWays)
{
    TCObject a, b;
    TCountedNode* x = Node(&a, "x");
    TCountedNode* y = Node(nullptr, "y");
    y->SetParent(&a);  // linking from the child's side
    // x already holds index 0, so linking from the child's side appends y at 1, just as AddItem
    // would.
    EXPECT_EQ(a.GetItemIndex(y), 1);
    EXPECT_EQ(y->GetSelfIndex(), 1);

    // The node must leave its old parent before it joins the new one; listed in both, it would be
    // freed by both.
    b.AddItem(x);  // moving: leaves a, joins b
    EXPECT_EQ(a.GetCObjectItemCount(), 1);
    EXPECT_EQ(b.GetCObjectItemCount(), 1);
    EXPECT_EQ(x->Parent, &b);
    EXPECT_EQ(a.GetItemIndex(x), -1);
}

TEST_F(ObjectTree, NoNodeBecomesItsOwnAncestor)
{
    // The chain is root, a, b. Each of the four attempts below would close a loop, and a loop
    // would leave destruction and tree searches without an end.
    TCObject root;
    TCountedNode* a = Node(&root, "a");
    TCountedNode* b = Node(a, "b");
    EXPECT_EQ(b->AddItem(&root), -1);
    EXPECT_EQ(b->AddItem(b), -1);
    // SetParent gives no result to check here, so the refusal shows in the unchanged links below.
    a->SetParent(b);
    root.SetParent(&root);
    EXPECT_EQ(a->Parent, &root);
    EXPECT_EQ(root.Parent, nullptr);
    EXPECT_EQ(b->GetCObjectItemCount(), 0);
    EXPECT_EQ(a->GetCObjectItemCount(), 1);
}

TEST_F(ObjectTree, LookupByCodeIdAndName)
{
    TCObject root;
    // Direct children are port 1, device and port 2, with IDs 1 to 3; the terminal with ID 9 sits
    // one level deeper, under device.
    Node(&root, "port 1", ocPort, 1);
    TCountedNode* device = Node(&root, "device", ocDevice, 2);
    Node(&root, "port 2", ocPort, 3);
    TCountedNode* deep = Node(device, "terminal", ocTerminal, 9);
    deep->OIName = "T-9";

    EXPECT_EQ(root.GetFirstItemByCode(ocPort)->Name, "port 1");
    EXPECT_EQ(root.GetLastItemByCode(ocPort)->Name, "port 2");
    EXPECT_EQ(root.GetFirstItemByCode(ocChannel), nullptr);
    EXPECT_EQ(root.GetCodeItemCount(ocPort), 2);
    // The index counts matching children from zero, not all children: port 2 is child 2 of root
    // but match 1 for ocPort.
    EXPECT_EQ(root.GetCodeItem(ocPort, 1)->ID, 3);
    EXPECT_EQ(root.GetCodeItem(ocPort, 2), nullptr);
    // With a set of codes, matches are counted in child order: port 1 is match 0 and device is
    // match 1.
    EXPECT_EQ(root.GetCodeItem2({ocPort, ocDevice}, 1), device);
    // Here the codes are taken one after the other, so device is item 0 and port 1 is item 1,
    // although port 1 comes first among the children.
    EXPECT_EQ(root.GetCodeItemByOrder(ocDevice, ocPort, 1)->ID, 1) << "first-code children come first";
    EXPECT_EQ(root.GetItemByID(2), device);
    EXPECT_EQ(root.GetItemByID(9), nullptr) << "direct children only";
    EXPECT_EQ(root.GetItemByName("device"), device);
    EXPECT_EQ(root.GetItemByName("Device"), nullptr);
    EXPECT_EQ(device->GetItemByOIName("T-9"), deep);

    EXPECT_EQ(root.FindInstance(9, ocTerminal), deep) << "FindInstance searches the whole tree";
    // The ID alone is not enough: object 9 exists, but its code is ocTerminal.
    EXPECT_EQ(root.FindInstance(9, ocPort), nullptr);
    root.ID = 5;
    root.ObjectCode = ocProject;
    // The search includes the object it starts from, not just its descendants.
    EXPECT_EQ(root.FindInstance(5, ocProject), &root);
    // The second argument decides whether the search goes below the direct children.
    EXPECT_TRUE(root.ItemExists(deep, true));
    EXPECT_FALSE(root.ItemExists(deep, false));
    // Three and not four, because deep is not a direct child.
    EXPECT_EQ(root.GetTypeCObjectItemCount(ClassOf<TCountedNode>()), 3);
    EXPECT_EQ(root.GetTypeCObjectItemCount(ClassOf<TCObject>()), 0) << "exact class only";
}

TEST_F(ObjectTree, RemoveKeepsChildDeleteFreesIt)
{
    TCObject parent;
    TCountedNode* kept = Node(&parent, "kept");
    Node(&parent, "freed");
    // An index equal to the count is one past the end; it gives null and removes nothing.
    EXPECT_EQ(parent.RemoveItem(parent.GetCObjectItemCount()), nullptr);
    EXPECT_EQ(parent.GetCObjectItemCount(), 2);

    // Removing hands ownership back to the caller: the Parent link is cleared and both nodes are
    // still alive.
    EXPECT_EQ(parent.RemoveItem(0), kept);
    EXPECT_EQ(kept->Parent, nullptr);
    EXPECT_EQ(TCountedNode::alive, 2);

    // With the first child gone, "freed" has moved up to index 0.
    EXPECT_TRUE(parent.DeleteItem(0));
    EXPECT_EQ(parent.GetCObjectItemCount(), 0);
    EXPECT_EQ(TCountedNode::alive, 1);
    EXPECT_FALSE(parent.DeleteItem(kept)) << "an object that is not a child is not freed";
    // No parent owns this node any more, so the test must free it.
    delete kept;
}

TEST_F(ObjectTree, DestroyingParentFreesTheWholeSubtree)
{
    auto root = std::make_unique<TCObject>();
    TCountedNode* a = Node(root.get(), "a");
    Node(a, "a1");
    Node(a, "a2");
    Node(root.get(), "b");
    // The root is a plain TCObject and is not counted, which leaves a, a1, a2 and b.
    EXPECT_EQ(TCountedNode::alive, 4);
    root.reset();
    EXPECT_EQ(TCountedNode::alive, 0);
}

TEST_F(ObjectTree, DestroyingChildLeavesItsParent)
{
    TCObject parent;
    TCountedNode* child = Node(&parent, "child");
    Node(&parent, "other");
    // The child's destructor has to take it out of the parent's list; otherwise the parent would
    // keep a dangling pointer and free it again.
    delete child;
    EXPECT_EQ(parent.GetCObjectItemCount(), 1);
    EXPECT_EQ(parent.GetCObjectItem(0)->Name, "other");
}

TEST_F(ObjectTree, ExtractItemsHandsChildrenOver)
{
    TCObject root;
    TCountedNode* a = Node(&root, "a");
    Node(a, "a1");
    Node(&root, "b");
    std::vector<TCObject*> extracted;
    // With true the whole subtree is taken apart and the caller owns every object in the vector.
    root.ExtractItems(extracted, true);
    EXPECT_EQ(root.GetCObjectItemCount(), 0);
    std::vector<std::string> names;
    for (TCObject* o : extracted) names.push_back(o->Name);
    // Children are taken from the last to the first, each followed by its own descendants: b, then
    // a, then a1.
    EXPECT_EQ(names, (std::vector<std::string>{"b", "a", "a1"}));
    // The cleared links make the loop below possible: a is deleted before a1, and a parent that
    // still held a1 would free it first.
    for (TCObject* o : extracted) EXPECT_EQ(o->Parent, nullptr);
    for (TCObject* o : extracted) delete o;
}

TEST_F(ObjectTree, CopyDuplicatesChildren)
{
    TCObject source;
    source.Name = "src";
    Node(&source, "a");
    Node(&source, "b");
    TCObject copy;
    // This child must be freed by Copy, not kept next to the new ones: the count below is 2, not
    // 3, and TearDown would report a leak.
    Node(&copy, "old");
    copy.Copy(&source);
    ASSERT_EQ(copy.GetCObjectItemCount(), 2);
    EXPECT_EQ(copy.GetCObjectItem(0)->Name, "Copy of a");
    // The duplicates belong to the copy. A Parent still pointing at source would tie them to the
    // wrong tree.
    EXPECT_EQ(copy.GetCObjectItem(0)->Parent, &copy);
    EXPECT_EQ(copy.Name, "Copy of src");
    EXPECT_EQ(source.GetCObjectItemCount(), 2);
}

TEST_F(ObjectTree, UniqueNamesAndOrder)
{
    TCObject object;
    // False does not always mean a clash: an object without children answers false for every name.
    EXPECT_FALSE(object.IsItemNameUnique(nullptr, "any")) << "no children: not unique";
    EXPECT_EQ(object.MakeUniqueItemName("T"), "T 1");
    Node(&object, "T 1");
    TCountedNode* t2 = Node(&object, "T 2");
    // The number is raised until the name is free: "T 1" and "T 2" are taken, so the result is "T
    // 3".
    EXPECT_EQ(object.MakeUniqueItemName("T"), "T 3");
    // The item passed in is left out of the comparison, so an object may keep its own name; with
    // null every child is compared.
    EXPECT_TRUE(object.IsItemNameUnique(t2, "T 2"));
    EXPECT_FALSE(object.IsItemNameUnique(nullptr, "T 2"));

    // The order values are the reverse of the current positions, so the sort has to swap the two
    // children.
    t2->ItemOrder = 0;
    object.GetCObjectItem(0)->ItemOrder = 1;
    // Called on a child, this sorts the list of its parent, siblings included.
    t2->SortByOrder();
    EXPECT_EQ(object.GetCObjectItem(0), t2);
    object.UpdateItemsOrder(false);
    EXPECT_EQ(object.GetCObjectItem(1)->ItemOrder, 1);
}

TEST(ObjectMessages, RangesAndUnknownError)
{
    TCObject object;
    struct Case {
        std::intptr_t code;
        bool inRange;
    };
    // The accepted range is probed on both sides of each edge: 1 and 2 below, 998 and 999 above.
    for (const Case& c : std::vector<Case>{{1, false}, {2, true}, {998, true}, {999, false}, {50001, false}})
        EXPECT_EQ(object.MessageInRange(c.code), c.inRange) << c.code;
    EXPECT_TRUE(object.ErrorInRange(9998));
    EXPECT_FALSE(object.ErrorInRange(9999));
    EXPECT_EQ(object.GetErrorMessage(5), "Unknown Error");
}

TEST(ObjectMessages, PlainObjectHandlesNothingAndKeepsResult)
{
    TCObject object;
    TCObject* sender = nullptr;
    // A nonzero start value shows that an unhandled message leaves the caller's result alone
    // instead of resetting it.
    std::intptr_t result = 17;
    EXPECT_FALSE(object.Perform(sender, 3025, 0, 0, result));
    EXPECT_EQ(result, 17);
}

TEST(ObjectMessages, ManagerRunsEventsAroundDoPerform)
{
    struct Case {
        std::intptr_t code;
        bool handled;
        std::intptr_t result;
    };
    // The second case is refused by DoPerform, yet the caller still gets 5, the value set by the
    // before event. Changes made by events therefore reach the caller even when Perform returns
    // false.
    for (const Case& c : std::vector<Case>{{100, true, 42}, {3025, false, 5}}) {
        TRecordingManager manager;
        TCObject original, replacement;
        manager.replacement = &replacement;
        manager.OnBeforeMessage = [&](TCManager* m, TCObject* sender, TSObjectMessage& msg) {
            EXPECT_EQ(m, &manager);
            EXPECT_EQ(sender, &original);
            manager.trace.push_back("before:" + std::to_string(msg.Code));
            msg.Result = 5;  // events may change the message
        };
        // Runs for refused messages too, and sees the sender and result as DoPerform left them.
        manager.OnAfterMessage = [&](TCManager*, TCObject* sender, TSObjectMessage& msg) {
            manager.trace.push_back(std::string("after:") + (sender == &replacement ? "replaced" : "original") + ":" +
                                    std::to_string(msg.Result));
        };
        TCObject* sender = &original;
        std::intptr_t result = 0;
        EXPECT_EQ(manager.Perform(sender, c.code, 1, 2, result), c.handled);
        EXPECT_EQ(result, c.result);
        const std::string code = std::to_string(c.code);
        const std::vector<std::string> expected =
            c.handled ? std::vector<std::string>{"before:" + code, "do:" + code + ":5", "after:replaced:42"}
                      : std::vector<std::string>{"before:" + code, "do:" + code + ":5", "after:original:5"};
        EXPECT_EQ(manager.trace, expected);
        EXPECT_EQ(sender, c.handled ? &replacement : &original) << "the sender is passed by reference";
    }
}

TEST(ObjectMessages, ManagerConstructorsAndLookups)
{
    // Create returns a heap object that the caller owns, hence the unique_ptr; users below is
    // handed to the manager instead.
    std::unique_ptr<TCManager> manager(TCManager::Create(ocProjectManager, "projects"));
    EXPECT_EQ(manager->Name, "projects");
    EXPECT_EQ(manager->ManagerCode, ocProjectManager);
    EXPECT_FALSE(manager->ModelItem);
    EXPECT_EQ(manager->GetItemType(), ClassOf<TCObject>());
    std::unique_ptr<TCManager> plain(new TCManager);
    EXPECT_EQ(plain->Name, "manager");

    TCManager* users = TCManager::Create(ocUserManager, "users");
    manager->AddItem(users);
    auto* notManager = new TCObject;
    notManager->ObjectCode = ocUserManager;
    manager->AddItem(notManager);
    EXPECT_EQ(manager->GetFirstItemByCode(ocUserManager), users) << "managers are found by manager code";
    // The manager carries this code itself, but the lookup covers its children only.
    EXPECT_EQ(manager->GetLastItemByCode(ocProjectManager), nullptr);
    EXPECT_TRUE(manager->CloseAll(true));
}

// ---------------------------------------------------------------------------
// The hooks a design application may attach: tree nodes and edit windows.

namespace {

struct FakeTree;

struct FakeNode : TVYRTreeNode {
    FakeNode(FakeTree& tree, FakeNode* parent, std::string text) : tree(tree), parent(parent), text(std::move(text)) {}
    void SetText(const std::string& t) override { text = t; }
    void SetImageIndex(int i) override { image = i; }
    void SetSelectedIndex(int) override {}
    void SetStateIndex(int i) override { state = i; }
    void Select() override { ++selected; }
    void RepaintTree() override {}
    // Defined after FakeTree, because the body needs the tree's members and only a forward
    // declaration is known here.
    void Delete() override;
    FakeTree& tree;
    FakeNode* parent;
    std::string text;
    // Differs from -1, which a fresh object uses as its ImageIndex, so a node that was never given
    // an image can be told apart.
    int image = -2;
    int state = -2;
    int selected = 0;
};

struct FakeTree : TVYRTreeView {
    // The tree owns the node and the caller gets a plain pointer. The cast relies on the parent
    // being a FakeNode, which holds for nodes made by this function.
    TVYRTreeNode* AddChild(TVYRTreeNode* parent, const std::string& text, TVYRPersistent*) override
    {
        nodes.push_back(std::make_unique<FakeNode>(*this, static_cast<FakeNode*>(parent), text));
        return nodes.back().get();
    }
    std::vector<std::unique_ptr<FakeNode>> nodes;
    int deleted = 0;
};

void FakeNode::Delete()
{
    // Counted first, because the tree is reached through a member of the node that is about to be
    // freed.
    ++tree.deleted;
    for (auto& n : tree.nodes)
        if (n.get() == this) {
            // The slot stays in the vector as a null pointer, so the indices of the other nodes do
            // not shift. Nothing may touch a member after this, hence the immediate return.
            n.reset();  // frees this node
            return;
        }
}

struct FakeForm : TVYREditForm {
    // The counter belongs to the test, so it can still be read once the form is gone.
    explicit FakeForm(int& freed) : freed(freed) {}
    ~FakeForm() override { ++freed; }
    bool Visible() const override { return visible; }
    void Show() override { visible = true; }
    void Hide() override { visible = false; }
    void Close() override { visible = false; }
    void BringToFront() override {}
    void Invalidate() override {}
    TFormStyle FormStyle() const override { return style; }
    void SetFormStyle(TFormStyle s) override { style = s; }
    void CenterNormal() override {}
    int ShowModal() override { return 1; }
    std::intptr_t Perform(unsigned, std::intptr_t, std::intptr_t) override { return 0; }
    int& freed;
    bool visible = true;
    TFormStyle style = fsNormal;
};

}  // namespace

TEST(ObjectHooks, TreeNodesFollowStatesAndLifetime)
{
    FakeTree tree;
    auto root = std::make_unique<TCObject>();
    root->Name = "root";
    auto* child = TVYRPersistent::Create<TCObject>("child");
    root->AddItem(child);
    auto* hidden = TVYRPersistent::Create<TCObject>("hidden");
    // Clearing all states removes isVisible, which a fresh object starts with.
    hidden->IStates = {};
    root->AddItem(hidden);

    TVYRTreeNode* node = root->CreateObjectTree(&tree, nullptr, false, false);
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(tree.nodes.size(), 2u) << "an invisible child gets no node";
    EXPECT_EQ(tree.nodes[1]->text, "child");
    EXPECT_EQ(tree.nodes[1]->parent, tree.nodes[0].get());
    EXPECT_EQ(child->Navigator, tree.nodes[1].get());

    child->SetDeleted(true);
    // State image 3 is the index for a deleted object, the same one GetStateIndex gives for
    // isDeleted.
    EXPECT_EQ(static_cast<FakeNode*>(child->Navigator)->state, 3);
    EXPECT_EQ(static_cast<FakeNode*>(root->Navigator)->selected, 1) << "the parent's node is selected";

    // The first false takes the listed states away instead of adding them, so this call hides the
    // child.
    child->UpdateIStates({isVisible}, false, false, false);
    EXPECT_EQ(child->Navigator, nullptr) << "hiding an object deletes its node";
    EXPECT_EQ(tree.deleted, 1);

    // The tree is declared before the root and so outlives it; the root's node remains valid and
    // is freed by the tree.
    root.reset();
    EXPECT_EQ(tree.deleted, 1) << "a destroyed tree object leaves its own node to the tree";
}

TEST(ObjectHooks, EditWindowClosedAndFreedWhenObjectIsDeletedOrDestroyed)
{
    int freed = 0;
    auto object = std::make_unique<TVYRPersistent>();
    object->EditForm = new FakeForm(freed);
    // The object owns its window: marking it deleted frees the form and must also clear the
    // pointer, or the destructor would free it again.
    object->SetDeleted(true);
    EXPECT_EQ(object->EditForm, nullptr);
    EXPECT_EQ(freed, 1);
    // A second form on the same object covers the other path, where the destructor has to free it.
    object->EditForm = new FakeForm(freed);
    object.reset();
    EXPECT_EQ(freed, 2);
}
