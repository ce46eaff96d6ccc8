/*
 * Keeps persistent objects in the lines of a string list, so line order is item order and a lookup
 * by name or id walks from the front and returns the first match. Dropping a line and freeing an
 * item are separate steps: DeleteItem removes the line, and Clear then deletes the item if
 * CanFreeItem agrees. Copying another list runs through Clear, CreateSelfCopy and AddItem. Sorting
 * swaps lines and leaves the objects where they are in memory.
 */
#include "runtime/VYRList.h"

#include "runtime/IndexQuickSort.h"

TVYRList::TVYRList() : items_(std::make_unique<TVYRStringList>())
{
    Name = "Item List";
    OIName = Name;
    AliasName = "Items";
}

// The delegated constructor creates the string list first; Name is then replaced, while OIName
// keeps "Item List". The fields are assigned directly, so a new list is not marked modified.
TVYRList::TVYRList(TVYRPersistent* host, TEObjectCode code, const std::string& name) : TVYRList()
{
    Host = host;
    ObjectCode = code;
    Name = name;
}

TVYRList::~TVYRList()
{
    // Runs while items_ still exists, because an item's destructor may call back into the list.
    // Virtual calls made here resolve to this class, so an override of CanFreeItem in a derived
    // list is not consulted.
    Clear();
    items_.reset();
}

bool TVYRList::GetModified() const { return TVYRPersistent::GetModified() || GetItemsModified(); }

bool TVYRList::DataCheck()
{
    for (int i = 0; i < GetCount(); ++i)
        if (TVYRPersistent* item = GetItem(i); item != nullptr && !item->DataCheck()) return false;
    return true;
}

void TVYRList::Copy(const TVYRPersistent* source)
{
    const auto* list = dynamic_cast<const TVYRList*>(source);
    // A source that is not a list gives a null cast, and copying a list onto itself would clear
    // the items before they were read; both leave the list unchanged.
    if (source == this || list == nullptr) return;
    Clear();
    for (int i = 0; i < list->GetCount(); ++i)
        if (const TVYRPersistent* item = list->GetItem(i))
            if (TVYRPersistent* copy = item->CreateSelfCopy()) AddItem(copy, {aioNone});
}

void TVYRList::UpdateIStates(const TEIStates& states, bool add, bool items, bool properties)
{
    TVYRPersistent::UpdateIStates(states, add, items, properties);
    if (!items) return;
    // Passing false for properties keeps the change out of the items' own property objects.
    for (int i = 0; i < GetCount(); ++i)
        if (TVYRPersistent* item = GetItem(i)) item->UpdateIStates(states, add, items, false);
}

// Null means either a bad index or a line without an object, so callers test the result even
// inside the range.
TVYRPersistent* TVYRList::GetItem(int index) const
{
    if (!items_ || index < 0 || index >= GetCount()) return nullptr;
    return items_->Objects(index);
}

int TVYRList::GetCount() const { return items_ ? items_->Count() : 0; }

TVYRPersistent* TVYRList::GetItemByName(const std::string& name) const
{
    for (int i = 0; i < GetCount(); ++i)
        if (TVYRPersistent* item = GetItem(i); item != nullptr && item->GetAName() == name) return item;
    return nullptr;
}

TVYRPersistent* TVYRList::GetItemByID(std::int32_t id) const
{
    for (int i = 0; i < GetCount(); ++i)
        if (TVYRPersistent* item = GetItem(i); item != nullptr && item->ID == id) return item;
    return nullptr;
}

void TVYRList::Clear()
{
    // An already empty list returns here and is not marked modified.
    if (GetCount() == 0) return;
    while (GetCount() > 0) {
        TVYRPersistent* item = GetItem(0);
        // DeleteItem ignores null, so a line without an object must go by index or the loop would
        // never end.
        if (item == nullptr) {
            items_->Delete(0);
            continue;
        }
        // The line goes first: an item's own destruction may call back into
        // the list (a child detaches itself from its parent) and must find
        // itself gone.
        DeleteItem(item);
        if (CanFreeItem(item)) delete item;
    }
    items_->Clear();
    SetModified(true);
}

void TVYRList::InsertItem(int index, TVYRPersistent* item)
{
    if (!items_ || item == nullptr || ItemIndex(item) >= 0) return;
    items_->Insert(index, item->GetAOIName(), item);
}

int TVYRList::AddItem(TVYRPersistent* item, const TEAddItemOptions& options)
{
    if (item == nullptr) return -1;
    return AddItem(item->GetAOIName(), item, options);
}

// An item already in the list keeps its line whatever the options say: the
// list never frees or re-initialises an item it goes on holding.
int TVYRList::AddItem(const std::string& name, TVYRPersistent* item, const TEAddItemOptions&)
{
    const int index = ItemIndex(item);
    if (item == nullptr || !items_) return index;
    if (index >= 0) return index;
    const int added = items_->Add(name, item);
    // The test is on Name, not AliasName, so a list still called "Item List" sets no parent. The
    // item is added before SetParent, so a nested add of the same item finds its line and stops.
    if (added >= 0 && Host != nullptr && Name == "Items") item->SetParent(Host);
    // SetParent may have moved lines around (it adds the item to the host's
    // list, which is this one); report where the item stands now.
    const int now = ItemIndex(item);
    return now >= 0 ? now : added;
}

void TVYRList::DeleteItem(TVYRPersistent* item)
{
    const int index = ItemIndex(item);
    if (index >= 0) items_->Delete(index);
}

int TVYRList::ItemIndex(const TVYRPersistent* item) const
{
    if (item == nullptr || !items_) return -1;
    return items_->IndexOfObject(item);
}

void TVYRList::ExchangeItems(int index1, int index2)
{
    if (items_) items_->Exchange(index1, index2);
}

// The index counts after removal: moving A to 1 in A, B, C first leaves B, C and then gives B, A,
// C. An item not yet listed is simply inserted.
void TVYRList::MoveItem(TVYRPersistent* item, int index)
{
    DeleteItem(item);
    InsertItem(index, item);
}

bool TVYRList::GetItemsModified() const
{
    for (int i = 0; i < GetCount(); ++i)
        if (TVYRPersistent* item = GetItem(i); item != nullptr && item->GetModified()) return true;
    return false;
}

// Overwrites the line texts and leaves the objects attached; ctNone keeps the texts as they are.
// CommaText calls this first, so asking for a comma text also changes the stored lines.
void TVYRList::UpdateStrings(TECommaText kind)
{
    for (int i = 0; i < GetCount(); ++i) {
        TVYRPersistent* item = GetItem(i);
        switch (kind) {
        case ctNone: break;
        case ctName: items_->SetString(i, item != nullptr ? item->GetAName() : std::string()); break;
        case ctOIName: items_->SetString(i, item != nullptr ? item->GetAOIName() : std::string()); break;
        default: items_->SetString(i, std::string()); break;
        }
    }
}

std::string TVYRList::CommaText(TECommaText kind)
{
    UpdateStrings(kind);
    return items_ ? items_->CommaText() : std::string();
}

void TVYRList::CustomSort(const TVYRListSortCompare& compare, int& userData)
{
    if (!items_ || GetCount() < 1 || !compare) return;
    QuickSort(0, GetCount() - 1, compare, userData);
}

void TVYRList::QuickSort(int low, int high, const TVYRListSortCompare& compare, int& userData)
{
    // Both bounds are inclusive, and a range of fewer than two lines needs no work.
    if (!items_ || low < 0 || high >= GetCount() || low >= high) return;
    QuickSortIndices(
        low, high, [&](int i, int j) { return compare(*items_, i, j, userData); },
        [this](int i, int j) { ExchangeItems(i, j); });
}
