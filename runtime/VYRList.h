#pragma once
// An ordered list of persistent objects that owns its items: clearing or
// destroying the list frees every item it still holds. The items stand in a
// string list whose lines carry the item's name and the item itself. A list
// named "Items" with a host makes each newly added item a child of the host.

#include <memory>
#include <string>

#include "runtime/VYRPersistent.h"

using TVYRListSortCompare = std::function<int(TVYRStringList& list, int index1, int index2, int& userData)>;

class TVYRList : public TVYRPersistent {
    VYR_CLASS(TVYRList, TVYRPersistent)

public:
    TVYRList();
    // Create(host, code, name): Host, ObjectCode and Name set directly.
    TVYRList(TVYRPersistent* host, TEObjectCode code, const std::string& name);
    ~TVYRList() override;

    // --- overrides ------------------------------------------------------------
    bool GetModified() const override;
    bool DataCheck() override;
    void Copy(const TVYRPersistent* source) override;
    void UpdateIStates(const TEIStates& states, bool add, bool items, bool properties) override;

    // --- new virtual operations -------------------------------------------------
    virtual TVYRPersistent* GetItem(int index) const;
    virtual int GetCount() const;
    virtual bool CanFreeItem(const TVYRPersistent* item) const { return item != nullptr; }
    virtual TVYRPersistent* GetItemByName(const std::string& name) const;
    virtual TVYRPersistent* GetItemByID(std::int32_t id) const;
    virtual void Clear();
    virtual void InsertItem(int index, TVYRPersistent* item);
    virtual int AddItem(TVYRPersistent* item, const TEAddItemOptions& options);
    virtual int AddItem(const std::string& name, TVYRPersistent* item, const TEAddItemOptions& options);
    // Removes the item's line; the item is not freed.
    virtual void DeleteItem(TVYRPersistent* item);
    virtual int ItemIndex(const TVYRPersistent* item) const;
    virtual void ExchangeItems(int index1, int index2);
    virtual void MoveItem(TVYRPersistent* item, int index);

    // --- non-virtual operations -------------------------------------------------
    bool GetItemsModified() const;
    void UpdateStrings(TECommaText kind);
    std::string CommaText(TECommaText kind);
    void CustomSort(const TVYRListSortCompare& compare, int& userData);
    void QuickSort(int low, int high, const TVYRListSortCompare& compare, int& userData);

    // The item table (line text, line object = the item).
    TVYRStringList* Items() const { return items_.get(); }

private:
    std::unique_ptr<TVYRStringList> items_;
};
