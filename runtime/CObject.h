#pragma once
// A node of the object tree: owns an item list ("Items") whose items are its
// children, keeps each child's Parent pointing at it, finds children by index,
// object code, class, id or name, and receives messages through Perform, which
// hands the message block to the overridable DoPerform.
//
// A subclass sets its initial values in its parameterless constructor (and
// fills ItemsClasses there when it restricts its children), names itself with
// VYR_CLASS and overrides DoPerform to handle messages.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/CObjectEvents.h"
#include "runtime/VYRList.h"
#include "runtime/VYRTypes.h"

class TCObject;

// A handler bound to an object, taking (Sender, Msg by reference).
using TCObjectEvent = std::function<void(TCObject* Sender, TSObjectMessage& Msg)>;

// Comparison of SortItems: (item table, index 1, index 2) -> <0, 0, >0.
using TCObjectSortCompare = std::function<int(TVYRStringList& list, int index1, int index2)>;

class TCObject : public TVYRPersistent {
    VYR_CLASS(TCObject, TVYRPersistent)

public:
    TCObject();
    ~TCObject() override;

    const std::vector<TPropInfo>& PublishedProperties() const override;

    // --- overrides of TVYRPersistent ------------------------------------------
    void SetParent(TVYRPersistent* parent) override;
    void SetModified(bool flag) override;
    bool GetModified() const override;
    void SetIsLibrary(bool flag) override;
    void CloseEditForm() override;
    bool DataCheck() override;
    void Copy(const TVYRPersistent* source) override;
    void UpdateIStates(const TEIStates& states, bool add, bool items, bool properties) override;
    void UpdateIOptions(const TEIOptions& options, bool add, bool items) override;
    TVYRTreeNode* CreateObjectTree(TVYRTreeView* view, TVYRTreeNode* parentNode, bool useOIName, bool sort) override;
    void OIAssignStrings(TVYRStringList& properties, TVYRStringList& descriptions) override;
    void BeforeSaveObject() override;
    void AfterSaveObject() override;
    void WalkTree(const TBaseCallBack& callback, int& userData) override;
    TVYRPersistent* FindInstance(std::int32_t id, TEObjectCode code) override;

    // --- new virtual operations -------------------------------------------------
    virtual void CreateItemsClasses() { ItemsClasses.clear(); }
    virtual TVYRPersistent* GetCObjectItem(int index) const;
    virtual TVYRPersistent* GetFirstItem() const { return GetCObjectItem(0); }
    virtual TVYRPersistent* GetLastItem() const { return GetCObjectItem(GetCObjectItemCount() - 1); }
    virtual TVYRPersistent* GetItemByID(std::int32_t id) const;
    virtual TVYRPersistent* GetItemByName(const std::string& name) const;
    virtual TVYRPersistent* GetItemByOIName(const std::string& name) const;
    virtual TVYRPersistent* GetFirstItemByCode(TEObjectCode code) const;
    virtual TVYRPersistent* GetLastItemByCode(TEObjectCode code) const;
    virtual int GetCObjectItemCount() const;
    virtual TVYRPersistent* GetTypeCObjectItem(TVYRClass cls, int n) const;
    virtual int GetTypeCObjectItemCount(TVYRClass cls) const;
    virtual void CopyItems(const TCObject* source);
    virtual int GetSelfIndex() const;
    virtual int GetItemIndex(const TVYRPersistent* child) const;
    // Handles a message; true when handled. The base handles none.
    virtual bool DoPerform(TCObject*& sender, TSObjectMessage& message);
    virtual std::string GetErrorMessage(int code) const;
    virtual bool SelfDataCheck() { return true; }
    virtual void SelfUpdateReferences() {}
    virtual void UpdateReferences();
    // Hands the message to DoPerform (a manager runs its events around it).
    virtual bool Perform(TCObject*& sender, TSObjectMessage& message);
    // Builds a message {code, wparam, lparam, result, 0}, performs it and
    // copies its Result back into result.
    virtual bool Perform(TCObject*& sender, std::intptr_t code, std::intptr_t wparam, std::intptr_t lparam,
                         std::intptr_t& result);
    virtual TCObject* FindProperyByName(const std::string& name) const;
    virtual bool MessageInRange(const TSObjectMessage& message) const { return MessageInRange(message.Code); }
    virtual bool MessageInRange(std::intptr_t code) const { return MinMessage < code && code < MaxMessage; }
    virtual bool ErrorInRange(std::intptr_t code) const { return MinError < code && code < MaxError; }
    virtual void ClearItems();
    virtual void SortByOrder();
    virtual void PredefinedSort() {}
    virtual void UpdateItemsOrder(bool deep);
    virtual void SortItems(const TCObjectSortCompare& compare);
    virtual bool CanAddItem(const TVYRPersistent* child) const;
    virtual bool CanAddItem(TVYRClass cls) const { return ClassInArray(cls, ItemsClasses); }
    // Adds the child (it becomes a child of this object); its index, or -1.
    virtual int AddItem(TVYRPersistent* child);
    // Removes the child without freeing it and clears its Parent.
    virtual bool RemoveItem(TVYRPersistent* child);
    virtual TVYRPersistent* RemoveItem(int index);
    // Removes and frees.
    virtual bool DeleteItem(TVYRPersistent* child);
    virtual bool DeleteItem(int index);
    // Moves the children (and, deep, their children after each) into the list;
    // the list's holder owns them then.
    virtual void ExtractItems(std::vector<TCObject*>& list, bool deep);
    virtual bool ItemExists(const TVYRPersistent* child, bool deep) const;
    virtual void NullItemsID(bool withSelf);
    virtual void CreateItemsTree(TVYRTreeView* view, TVYRTreeNode* node, bool useOIName, bool sort);
    virtual bool IsItemNameUnique(const TVYRPersistent* child, const std::string& name) const;

    // --- non-virtual operations -------------------------------------------------
    int GetCodeItemCount(TEObjectCode code) const;
    TVYRPersistent* GetCodeItem(TEObjectCode code, int n) const;
    TVYRPersistent* GetCodeItem2(const TEObjectCodes& codes, int n) const;
    TVYRPersistent* GetCodeItemByOrder(TEObjectCode code1, TEObjectCode code2, int n) const;
    std::string MakeUniqueItemName(const std::string& base) const;
    void SetSelfIndex(int) {}
    std::intptr_t SendSelfMessage(std::intptr_t code, std::intptr_t wparam, std::intptr_t lparam);
    void PostSelfMessage(std::intptr_t code, std::intptr_t wparam, std::intptr_t lparam);

    // --- fields ---------------------------------------------------------------
    std::unique_ptr<TVYRList> ItemList;
    TClassArray ItemsClasses;
    std::int32_t MinMessage = 1;
    std::int32_t MaxMessage = 999;
    std::int32_t MinError = 1;
    std::int32_t MaxError = 9999;
    TASErrors Errors;

protected:
    // Whether taking newParent as parent would make this node its own ancestor.
    bool WouldMakeCycle(const TVYRPersistent* newParent) const;
    // The published properties of TCObject, for subclasses that extend them.
    static std::vector<TPropInfo> ObjectProperties();
};
