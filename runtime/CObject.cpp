/*
 * Implements a tree node that keeps its children in ItemList and frees those still held when it is
 * destroyed. Most operations act on the node itself through TVYRPersistent and then repeat
 * themselves on the children, so one call covers a subtree. A link has two sides, the child's
 * Parent and the parent's list: SetParent changes both, while AddItem and RemoveItem work from the
 * list side. The recursive walks rely on the tree having no cycles, which SetParent and AddItem
 * check before linking.
 */
#include "runtime/CObject.h"

#include <cstdio>

#include "runtime/vyrUtils.h"

// The list is made before the body runs, because the body already uses it.
TCObject::TCObject() : ItemList(std::make_unique<TVYRList>(this, ocNone, "Items"))
{
    ItemList->OIName = ItemList->Name;
    Errors.clear();
    CreateItemsClasses();
}

TCObject::~TCObject()
{
    Navigator = nullptr;
    // The children go while the list still exists. After the reset below the child accessors
    // answer null, 0 or -1, so the final SetParent(nullptr) finds no children to walk.
    ClearItems();
    ItemList.reset();
    ItemsClasses.clear();
    SetParent(nullptr);
}

// Builds a fresh list on each call, so that a derived class can add its own entries and sort
// again, as TCManager does.
std::vector<TPropInfo> TCObject::ObjectProperties()
{
    auto p = BaseProperties();
    p.push_back(
        {"ItemList",
         {tkClass, "TVYRList"},
         true,
         [](const TVYRPersistent& o) {
             // The plain value of the property is the list's address as an integer; the last
             // accessor gives the object itself.
             return TVariant(static_cast<std::int64_t>(
                 reinterpret_cast<std::intptr_t>(static_cast<const TCObject&>(o).ItemList.get())));
         },
         nullptr,
         [](const TVYRPersistent& o) -> TVYRPersistent* { return static_cast<const TCObject&>(o).ItemList.get(); }});
    SortProperties(p);
    return p;
}

const std::vector<TPropInfo>& TCObject::PublishedProperties() const
{
    static const std::vector<TPropInfo> props = ObjectProperties();
    return props;
}

// ---------------------------------------------------------------------------
// Overrides of TVYRPersistent.

// A node never becomes its own ancestor: such a cycle would make every walk
// over the tree, and the freeing of children, run forever.
bool TCObject::WouldMakeCycle(const TVYRPersistent* newParent) const
{
    // If A holds B and B holds C, A cannot go under C, because the deep search from A finds C.
    return newParent == this || ItemExists(newParent, true);
}

void TCObject::SetParent(TVYRPersistent* parent)
{
    if (parent == Parent || WouldMakeCycle(parent)) return;
    // Leaving the old parent comes first: its RemoveItem calls NilParent on this object, so the
    // new Parent must be stored afterwards.
    if (auto* old = dynamic_cast<TCObject*>(Parent)) old->RemoveItem(this);
    Parent = parent;
    // AddItem also marks the new parent as modified. A parent that is not a TCObject is stored in
    // Parent but gets no list entry from here.
    if (auto* now = dynamic_cast<TCObject*>(parent)) now->AddItem(this);
}

void TCObject::SetModified(bool flag)
{
    TVYRPersistent::SetModified(flag);
    UpdateNavigator();
    // Setting the flag stays on this node, since GetModified looks down the tree for it. Clearing
    // must reach the whole subtree, or a child still marked would make this node report modified
    // again.
    if (flag) return;
    for (int i = 0; i < GetCObjectItemCount(); ++i)
        if (TVYRPersistent* child = GetCObjectItem(i)) child->SetModified(false);
}

bool TCObject::GetModified() const
{
    if (TVYRPersistent::GetModified()) return true;
    for (int i = GetCObjectItemCount() - 1; i >= 0; --i)
        if (TVYRPersistent* child = GetCObjectItem(i); child != nullptr && child->GetModified()) return true;
    return false;
}

void TCObject::SetIsLibrary(bool flag)
{
    TVYRPersistent::SetIsLibrary(flag);
    // The items argument is true, so the option is set or cleared throughout the subtree.
    UpdateIOptions({ioLibrary}, flag, true);
}

void TCObject::CloseEditForm()
{
    TVYRPersistent::CloseEditForm();
    for (int i = GetCObjectItemCount() - 1; i >= 0; --i)
        if (TVYRPersistent* child = GetCObjectItem(i)) child->CloseEditForm();
}

bool TCObject::DataCheck()
{
    // The node's own check comes first, and the first failure ends the walk, so later children are
    // not checked.
    if (!SelfDataCheck()) return false;
    for (int i = GetCObjectItemCount() - 1; i >= 0; --i)
        if (TVYRPersistent* child = GetCObjectItem(i); child != nullptr && !child->DataCheck()) return false;
    return true;
}

void TCObject::Copy(const TVYRPersistent* source)
{
    TVYRPersistent::Copy(source);
    // A source that is not a TCObject has no items to offer, and the children here then stay as
    // they are.
    if (const auto* object = dynamic_cast<const TCObject*>(source)) CopyItems(object);
}

void TCObject::UpdateIStates(const TEIStates& states, bool add, bool items, bool properties)
{
    TVYRPersistent::UpdateIStates(states, add, items, properties);
    if (!items) return;
    // The children get properties as false: that request applies to this node alone, while states,
    // add and items go down unchanged.
    for (int i = 0; i < GetCObjectItemCount(); ++i)
        if (TVYRPersistent* child = GetCObjectItem(i)) child->UpdateIStates(states, add, items, false);
}

void TCObject::UpdateIOptions(const TEIOptions& options, bool add, bool items)
{
    TVYRPersistent::UpdateIOptions(options, add, items);
    if (!items) return;
    for (int i = 0; i < GetCObjectItemCount(); ++i)
        if (TVYRPersistent* child = GetCObjectItem(i)) child->UpdateIOptions(options, add, items);
}

TVYRTreeNode* TCObject::CreateObjectTree(TVYRTreeView* view, TVYRTreeNode* parentNode, bool useOIName, bool sort)
{
    TVYRTreeNode* node = TVYRPersistent::CreateObjectTree(view, parentNode, useOIName, sort);
    // Without a node of its own (invisible object) its children are not shown.
    if (node != nullptr && !GetIsLibrary()) CreateItemsTree(view, node, useOIName, sort);
    return node;
}

void TCObject::OIAssignStrings(TVYRStringList& properties, TVYRStringList& descriptions)
{
    TVYRPersistent::OIAssignStrings(properties, descriptions);
    for (const char* hidden : {"Modified", "SelfIndex", "ItemList", "IndexPath"})
        properties.Add(OIProperty(hidden, "", false));
    // Unlike the four entries above, whose last argument is fixed at false, this one depends on
    // whether the object is a library.
    properties.Add(OIProperty("Variables", "", !GetIsLibrary()));
}

void TCObject::BeforeSaveObject()
{
    TVYRPersistent::BeforeSaveObject();
    for (int i = 0; i < GetCObjectItemCount(); ++i)
        if (TVYRPersistent* child = GetCObjectItem(i)) child->BeforeSaveObject();
}

void TCObject::AfterSaveObject()
{
    TVYRPersistent::AfterSaveObject();
    // Goes backwards because DeleteItem shortens the list. With children 0, 1, 2 and child 1
    // deleted, the old child 2 moves to 1, but it has been visited already and the walk goes on at
    // 0.
    for (int i = GetCObjectItemCount() - 1; i >= 0; --i) {
        TVYRPersistent* child = GetCObjectItem(i);
        if (child == nullptr) continue;
        if (child->GetDeleted())
            DeleteItem(child);
        else
            child->AfterSaveObject();
    }
}

void TCObject::WalkTree(const TBaseCallBack& callback, int& userData)
{
    // The node comes before its children, and the same userData is passed by reference through the
    // whole walk, so a callback can count or collect in it.
    TVYRPersistent::WalkTree(callback, userData);
    for (int i = 0; i < GetCObjectItemCount(); ++i)
        if (TVYRPersistent* child = GetCObjectItem(i)) child->WalkTree(callback, userData);
}

TVYRPersistent* TCObject::FindInstance(std::int32_t id, TEObjectCode code)
{
    if (TVYRPersistent* self = TVYRPersistent::FindInstance(id, code)) return self;
    for (int i = 0; i < GetCObjectItemCount(); ++i) {
        TVYRPersistent* child = GetCObjectItem(i);
        if (child == nullptr) continue;
        // Tested here so that children that are not TCObject nodes can be found too. Each child's
        // subtree is searched before the next child, so with duplicates the first in that order
        // wins.
        if (child->ID == id && child->ObjectCode == code) return child;
        if (auto* node = dynamic_cast<TCObject*>(child))
            if (TVYRPersistent* found = node->FindInstance(id, code)) return found;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Children.

TVYRPersistent* TCObject::GetCObjectItem(int index) const { return ItemList ? ItemList->GetItem(index) : nullptr; }

// The answer 0 for a missing list keeps the loops in the other methods from running at all.
int TCObject::GetCObjectItemCount() const { return ItemList ? ItemList->GetCount() : 0; }

TVYRPersistent* TCObject::GetItemByID(std::int32_t id) const { return ItemList ? ItemList->GetItemByID(id) : nullptr; }

TVYRPersistent* TCObject::GetItemByName(const std::string& name) const
{
    return ItemList ? ItemList->GetItemByName(name) : nullptr;
}

TVYRPersistent* TCObject::GetItemByOIName(const std::string& name) const
{
    for (int i = 0; i < GetCObjectItemCount(); ++i)
        if (TVYRPersistent* child = GetCObjectItem(i); child != nullptr && child->GetAOIName() == name) return child;
    return nullptr;
}

TVYRPersistent* TCObject::GetFirstItemByCode(TEObjectCode code) const
{
    for (int i = 0; i < GetCObjectItemCount(); ++i)
        if (TVYRPersistent* child = GetCObjectItem(i); child != nullptr && child->ObjectCode == code) return child;
    return nullptr;
}

TVYRPersistent* TCObject::GetLastItemByCode(TEObjectCode code) const
{
    for (int i = GetCObjectItemCount() - 1; i >= 0; --i)
        if (TVYRPersistent* child = GetCObjectItem(i); child != nullptr && child->ObjectCode == code) return child;
    return nullptr;
}

TVYRPersistent* TCObject::GetTypeCObjectItem(TVYRClass cls, int n) const
{
    for (int i = 0; i < GetCObjectItemCount(); ++i) {
        TVYRPersistent* child = GetCObjectItem(i);
        // n-- is reached only when the class matches, so it counts matches, not children. With
        // classes X, Y, X and n = 1, child 0 brings n to 0 and child 2 is returned. A negative n
        // gives null.
        if (child != nullptr && child->ClassType() == cls && n-- == 0) return child;
    }
    return nullptr;
}

int TCObject::GetTypeCObjectItemCount(TVYRClass cls) const
{
    int count = 0;
    for (int i = 0; i < GetCObjectItemCount(); ++i)
        if (TVYRPersistent* child = GetCObjectItem(i); child != nullptr && child->ClassType() == cls) ++count;
    return count;
}

void TCObject::CopyItems(const TCObject* source)
{
    if (source == nullptr || !ItemList) return;
    ItemList->Copy(source->ItemList.get());
    // The copied entries have to name this object as their parent; a tree node that already does
    // is left alone by SetParent.
    for (int i = 0; i < GetCObjectItemCount(); ++i)
        if (TVYRPersistent* child = GetCObjectItem(i)) child->SetParent(this);
}

int TCObject::GetSelfIndex() const
{
    if (const auto* parent = dynamic_cast<const TCObject*>(Parent)) return parent->GetItemIndex(this);
    // A node without a TCObject parent answers 0, the same as a first child, so 0 alone does not
    // show that there is a parent.
    return 0;
}

int TCObject::GetItemIndex(const TVYRPersistent* child) const { return ItemList ? ItemList->ItemIndex(child) : -1; }

// The default handles nothing. Derived classes answer messages by overriding this, and Perform
// returns its answer.
bool TCObject::DoPerform(TCObject*&, TSObjectMessage&) { return false; }

std::string TCObject::GetErrorMessage(int) const { return "Unknown Error"; }

void TCObject::UpdateReferences()
{
    SelfUpdateReferences();
    for (int i = 0; i < GetCObjectItemCount(); ++i)
        if (auto* child = dynamic_cast<TCObject*>(GetCObjectItem(i))) child->UpdateReferences();
}

bool TCObject::Perform(TCObject*& sender, TSObjectMessage& message) { return DoPerform(sender, message); }

bool TCObject::Perform(TCObject*& sender, std::intptr_t code, std::intptr_t wparam, std::intptr_t lparam,
                       std::intptr_t& result)
{
    TSObjectMessage message{code, wparam, lparam, result, 0};
    const bool handled = Perform(sender, message);
    // result goes in as well as out: an incoming 7 comes back as 7 if no one changes the message,
    // even when the answer is false.
    result = message.Result;
    return handled;
}

TCObject* TCObject::FindProperyByName(const std::string& name) const
{
    const TPropInfo* p = FindProperty(name);
    // Only a property of class kind with an object accessor qualifies; an object that is not a
    // TCObject also gives null.
    if (p == nullptr || p->PropType.Kind != tkClass || !p->GetObject) return nullptr;
    return dynamic_cast<TCObject*>(p->GetObject(*this));
}

void TCObject::ClearItems()
{
    if (ItemList) ItemList->Clear();
}

// Sorts the list this node is in, not its own children, so the siblings move as well. Without a
// TCObject parent nothing happens.
void TCObject::SortByOrder()
{
    auto* parent = dynamic_cast<TCObject*>(Parent);
    if (parent == nullptr) return;
    parent->SortItems([](TVYRStringList& list, int index1, int index2) {
        const TVYRPersistent* first = list.Objects(index1);
        const TVYRPersistent* second = list.Objects(index2);
        if (first == nullptr || second == nullptr) return -1;
        // A positive difference puts the second before the first: orders 5 and 2 give 3, so the
        // child with order 2 comes first.
        return first->ItemOrder - second->ItemOrder;
    });
}

void TCObject::UpdateItemsOrder(bool deep)
{
    for (int i = 0; i < GetCObjectItemCount(); ++i) {
        TVYRPersistent* child = GetCObjectItem(i);
        if (child == nullptr) continue;
        // Records the present sequence, so that a later SortByOrder on one of the children can
        // restore it.
        child->ItemOrder = i;
        if (deep)
            if (auto* node = dynamic_cast<TCObject*>(child)) node->UpdateItemsOrder(true);
    }
}

void TCObject::SortItems(const TCObjectSortCompare& compare)
{
    if (ItemList && ItemList->Items()) ItemList->Items()->CustomSort(compare);
}

bool TCObject::CanAddItem(const TVYRPersistent* child) const
{
    // The null test must stand before the index and class tests, which use child. A child already
    // in the list is refused.
    return ItemList && child != nullptr && ItemList->ItemIndex(child) < 0 && CanAddItem(child->ClassType());
}

int TCObject::AddItem(TVYRPersistent* child)
{
    if (!ItemList || child == nullptr) return -1;
    // Asked from the child's side: adding is refused if this node is the child itself or lies
    // somewhere below it.
    if (const auto* node = dynamic_cast<const TCObject*>(child); node != nullptr && node->WouldMakeCycle(this))
        return -1;
    const int index = ItemList->AddItem(child, {aioNone});
    // Only a successful add counts as a change. Parent is not written in this method; SetParent
    // stores it and then calls here.
    if (index >= 0) SetModified(true);
    return index;
}

bool TCObject::RemoveItem(TVYRPersistent* child)
{
    if (!ItemList || child == nullptr) return false;
    ItemList->DeleteItem(child);
    // The child is still used after it has left the list, so removing does not free it: the caller
    // now decides what becomes of it.
    child->NilParent();
    return true;
}

TVYRPersistent* TCObject::RemoveItem(int index)
{
    TVYRPersistent* child = GetCObjectItem(index);
    if (child != nullptr) RemoveItem(child);
    return child;
}

// Only a child of this object is freed: an object held elsewhere is not this
// node's to free.
bool TCObject::DeleteItem(TVYRPersistent* child)
{
    // RemoveItem does not itself test whether child is in the list, so this test has to come
    // before the delete.
    if (GetItemIndex(child) < 0) return false;
    if (!RemoveItem(child)) return false;
    child->SetNavigator(nullptr);
    delete child;
    return true;
}

bool TCObject::DeleteItem(int index)
{
    // Out of the list before it is freed, so the list does not keep an entry for a dead object.
    TVYRPersistent* child = RemoveItem(index);
    if (child == nullptr) return false;
    delete child;
    return true;
}

// Children that are not object-tree nodes cannot be handed over in the list;
// they are freed, as the list would have freed them.
void TCObject::ExtractItems(std::vector<TCObject*>& list, bool deep)
{
    // Runs from the end, since each step removes an entry. With children A (holding A1) and B, a
    // deep call appends B, A, A1. The extracted nodes then belong to the caller.
    for (int i = GetCObjectItemCount() - 1; i >= 0; --i) {
        TVYRPersistent* child = RemoveItem(i);
        if (child == nullptr) continue;
        auto* node = dynamic_cast<TCObject*>(child);
        if (node == nullptr) {
            delete child;
            continue;
        }
        node->SetNavigator(nullptr);
        list.push_back(node);
        if (deep) node->ExtractItems(list, true);
    }
}

bool TCObject::ItemExists(const TVYRPersistent* child, bool deep) const
{
    if (GetCObjectItemCount() == 0) return false;
    // Direct children are compared before going deeper. The recursion ends only because no node
    // can be its own ancestor.
    if (GetItemIndex(child) >= 0) return true;
    if (!deep) return false;
    for (int i = 0; i < GetCObjectItemCount(); ++i)
        if (auto* node = dynamic_cast<const TCObject*>(GetCObjectItem(i));
            node != nullptr && node->ItemExists(child, true))
            return true;
    return false;
}

void TCObject::NullItemsID(bool withSelf)
{
    if (withSelf) SetID(0);
    for (int i = 0; i < GetCObjectItemCount(); ++i) {
        TVYRPersistent* child = GetCObjectItem(i);
        if (child == nullptr) continue;
        // Needed for children that are not TCObject nodes, which the recursion below skips.
        // withSelf decides about the starting node alone; the children are reset either way.
        child->SetID(0);
        if (auto* node = dynamic_cast<TCObject*>(child)) node->NullItemsID(true);
    }
}

void TCObject::CreateItemsTree(TVYRTreeView* view, TVYRTreeNode* node, bool useOIName, bool sort)
{
    if (view == nullptr) return;
    // Sorting has to come first, because the view's nodes are created in list order.
    if (sort) PredefinedSort();
    for (int i = 0; i < GetCObjectItemCount(); ++i)
        if (TVYRPersistent* child = GetCObjectItem(i)) child->CreateObjectTree(view, node, useOIName, sort);
}

bool TCObject::IsItemNameUnique(const TVYRPersistent* child, const std::string& name) const
{
    if (GetCObjectItemCount() == 0) return false;
    for (int i = 0; i < GetCObjectItemCount(); ++i) {
        const TVYRPersistent* other = GetCObjectItem(i);
        // The child itself is left out, so keeping its present name is not a clash.
        if (other != nullptr && other != child && other->GetAName() == name) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Non-virtual operations.

int TCObject::GetCodeItemCount(TEObjectCode code) const
{
    int count = 0;
    for (int i = 0; i < GetCObjectItemCount(); ++i)
        if (TVYRPersistent* child = GetCObjectItem(i); child != nullptr && child->ObjectCode == code) ++count;
    return count;
}

TVYRPersistent* TCObject::GetCodeItem(TEObjectCode code, int n) const
{
    for (int i = 0; i < GetCObjectItemCount(); ++i) {
        TVYRPersistent* child = GetCObjectItem(i);
        if (child != nullptr && child->ObjectCode == code && n-- == 0) return child;
    }
    return nullptr;
}

TVYRPersistent* TCObject::GetCodeItem2(const TEObjectCodes& codes, int n) const
{
    for (int i = 0; i < GetCObjectItemCount(); ++i) {
        TVYRPersistent* child = GetCObjectItem(i);
        // Counts matches of all the codes together, in list order, unlike GetCodeItemByOrder.
        if (child != nullptr && codes.Contains(child->ObjectCode) && n-- == 0) return child;
    }
    return nullptr;
}

TVYRPersistent* TCObject::GetCodeItemByOrder(TEObjectCode code1, TEObjectCode code2, int n) const
{
    const int firstCount = GetCodeItemCount(code1);
    // All children of code1 come before those of code2, wherever they stand in the list. With two
    // of code1, n = 3 becomes n = 1 among those of code2.
    return n < firstCount ? GetCodeItem(code1, n) : GetCodeItem(code2, n - firstCount);
}

std::string TCObject::MakeUniqueItemName(const std::string& base) const
{
    // Takes the lowest free number: with "Item 1" and "Item 3" present, base "Item" gives "Item
    // 2". The name is not reserved, so a second call before the item is added gives the same one.
    for (int number = 1;; ++number) {
        const std::string name = base + " " + std::to_string(number);
        if (GetItemByName(name) == nullptr) return name;
    }
}

std::intptr_t TCObject::SendSelfMessage(std::intptr_t code, std::intptr_t wparam, std::intptr_t lparam)
{
    return Send(this, code, wparam, lparam, 0);
}

void TCObject::PostSelfMessage(std::intptr_t code, std::intptr_t wparam, std::intptr_t lparam)
{
    // Nothing is returned to the caller here, whereas SendSelfMessage hands back the value from
    // Send.
    Post(this, CreateObjectMessage(code, wparam, lparam, 0), true);
}
