#pragma once
// The root of the object model. Every object that takes part in message
// passing (tasks, task lists, the engine manager, engines) descends from it
// through TCObject, TCManager and TCBaseClass.
//
// Construction: the parameterless C++ constructor of each class sets all of
// that class's initial values (it is the class's Create()). The other
// constructors are the static Create<T>(...) templates below: they make the
// object of class T with its own parameterless constructor and then set the
// parent, the name or the host through the (virtual) operations, so that a
// subclass only ever writes its parameterless constructor.
//
// Ownership: an object is owned by the item list that holds it (a TCObject
// owns its children); an object outside any list is owned by whoever made it.
// Parent and Host are plain references.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/VYRBase.h"
#include "runtime/VYRStringList.h"
#include "runtime/VYRTypes.h"
#include "runtime/vyrCodes.h"

using TBaseCallBack = std::function<void(TVYRPersistent* obj, int& UserData)>;

class TVYRPersistent {
public:
    TVYRPersistent();
    virtual ~TVYRPersistent();
    TVYRPersistent(const TVYRPersistent&) = delete;
    TVYRPersistent& operator=(const TVYRPersistent&) = delete;

    // Objects of the model are tracked by the diagnostics log, whoever makes
    // or frees them (a parent freeing its children included).
    static void* operator new(std::size_t size);
    static void operator delete(void* object);

    // The other constructors: Create(parent), Create(name), Create(host, name).
    template <class T>
    static T* Create(TVYRPersistent* parent)
    {
        T* object = new T;
        object->SetParent(parent);
        return object;
    }
    template <class T>
    static T* Create(const std::string& name)
    {
        T* object = new T;
        object->Name = name;
        object->OIName = object->Name;
        return object;
    }
    template <class T>
    static T* Create(TVYRPersistent* host, const std::string& name)
    {
        T* object = Create<T>(name);
        object->SetHost(host);
        return object;
    }

    // Class identity (see VYR_CLASS).
    virtual TVYRPersistent* NewInstance() const { return new TVYRPersistent; }
    virtual bool InheritsFrom(TVYRClass cls) const { return cls == ClassOf<TVYRPersistent>(); }
    TVYRClass ClassType() const { return &typeid(*this); }

    // Published properties of the class, in alphabetical order of their names.
    virtual const std::vector<TPropInfo>& PublishedProperties() const;

    // --- virtual operations -------------------------------------------------
    virtual TFontStyles GetFontStyle() const;
    virtual std::string GetAName() const { return Name; }
    virtual void SetAName(const std::string& name);
    virtual std::string GetAOIName() const { return OIName; }
    virtual std::string GetTHName() const { return GetTopHostName() + "." + GetAName(); }
    virtual std::string GetTopHostName() const;
    virtual std::string GetFullHostName() const;
    virtual TVYRPersistent* GetTopHost() const;
    virtual std::string GetFullNameByHost() const { return GetFullHostName(); }
    virtual std::string GetFullNameByParent() const;
    virtual std::string GetFullNameByHostParent() const;
    virtual int GetStateIndex() const;
    virtual int GetObjectImageIndex() const { return ImageIndex; }
    virtual void SetAOIName(const std::string& name) { OIName = name; }
    virtual void SetParent(TVYRPersistent* parent) { Parent = parent; }
    virtual void SetHost(TVYRPersistent* host) { Host = host; }
    virtual void SetID(std::int32_t id) { ID = id; }
    virtual void SetNavigator(TVYRTreeNode* node);
    virtual void UpdateNavigator();
    virtual void SetUpdating(bool flag);
    virtual bool GetUpdating() const { return IStates.Contains(isUpdating); }
    virtual void SetModified(bool flag);
    virtual bool GetModified() const;
    virtual bool GetSelected() const { return IStates.Contains(isSelected); }
    virtual void SetSelected(bool flag);
    virtual bool GetDeleted() const { return IStates.Contains(isDeleted); }
    virtual void SetDeleted(bool flag);
    virtual bool GetIsLibrary() const { return IOptions.Contains(ioLibrary); }
    virtual void SetIsLibrary(bool flag);
    virtual bool GetIsTemplate() const { return IOptions.Contains(ioTemplate); }
    virtual void SetIsTemplate(bool flag);
    virtual void SetObjectType(TEObjectType type) { ObjectType = type; }
    virtual TVYREditForm* CreateEditForm(TFormStyle style, TEEditFormButtons buttons);
    virtual void OIAssignStringsMembers(TVYRStringList& properties, TVYRStringList& descriptions);
    virtual bool OIAssignPropNameMembers(const std::string& name, const std::string& value, std::string& result);
    virtual void UpdateAfterLoading() {}
    virtual void UpdateAfterDeleted();
    virtual void UpdateAfterItemDeleted(TVYRPersistent* item);
    virtual void OnActivateEditForm(TVYREditForm* sender);
    virtual int Edit(TFormStyle style, TEEditFormButtons buttons);
    virtual void CloseEditForm();
    virtual void NilEditForm() { EditForm = nullptr; }
    virtual void InvalidateEditForm();
    virtual bool DataCheck();
    virtual void CopyAll(const TVYRPersistent* source);
    virtual void Copy(const TVYRPersistent* source);
    // A new object of the same class made by that class's own constructor,
    // with Copy(self) applied; the caller owns it. None for a class that
    // cannot be made on its own.
    virtual TVYRPersistent* CreateSelfCopy() const;
    virtual std::string FindPropName(const TVYRPersistent* object) const;
    virtual void UpdateIStates(const TEIStates& states, bool add, bool items, bool properties);
    virtual void UpdateIOptions(const TEIOptions& options, bool add, bool items);
    virtual TVYRTreeNode* CreateObjectTree(TVYRTreeView* view, TVYRTreeNode* parentNode, bool useOIName, bool flag);
    virtual void OIAssignStrings(TVYRStringList& properties, TVYRStringList& descriptions);
    virtual bool OIAssignPropName(const std::string& name, const std::string& value, std::string& result);
    virtual std::string OIPropName(const std::string& name) const { return name; }
    virtual void Update();
    virtual void BeforeSaveObject();
    virtual void AfterSaveObject();
    virtual bool Compare(const TVYRPersistent* other, const TECompareOptions& options) const;
    virtual bool HostIsLibrary() const { return Host != nullptr && Host->GetIsLibrary(); }
    virtual bool NeedSaving() const { return ID == 0 || GetModified() || GetDeleted(); }
    virtual void GetSpecialProperties(TVYRStringList* list, bool clear);
    virtual void WalkTree(const TBaseCallBack& callback, int& userData);
    virtual TVYRPersistent* FindInstance(std::int32_t id, TEObjectCode code);

    // --- non-virtual operations ---------------------------------------------
    int HostLevel(const TVYRPersistent* object) const;
    int ParentLevel(const TVYRPersistent* object) const;
    int Level(const TVYRPersistent* object) const;
    void DeleteNavigator();
    void NilParent() { Parent = nullptr; }
    void SetDescription(const std::string& text);
    TVYRPersistent* GetModelRootItemByParent();
    bool StateInIStates(TEIState state) const { return IStates.Contains(state); }
    std::string OIProperty(const std::string& name, const std::string& value, bool visible) const;
    std::string OIDescription(const std::string& name, const std::string& text) const;
    static std::string OIStartGroup(const std::string& name) { return "[" + name + "]"; }
    static std::string OIEndGroup() { return std::string(); }
    std::string FullPropertyName(const std::string& name) const;
    bool HasProperty(const std::string& name) const;
    bool HasProperty(const std::string& name, TTypeKind kind) const;
    bool HasProperty(const std::string& name, TVYRClass cls) const;
    TVariant ObjectProperty(const std::string& name) const;
    TVYRPersistent* ObjectProperty(const std::string& name, TVYRClass cls) const;
    // The published property of that name (exact name), none when absent.
    const TPropInfo* FindProperty(const std::string& name) const;

    // --- fields ---------------------------------------------------------------
    TEObjectCode ObjectCode = ocNone;
    std::int32_t ID = 0;  // 0: not stored yet
    TEIStates IStates{isVisible};
    TEIOptions IOptions{ioONVisible, ioOIVisible, ioRename, ioCut, ioCopy, ioUndelete};
    TVYRPersistent* Parent = nullptr;  // not owned
    TVYRPersistent* Host = nullptr;    // not owned
    std::string Description;
    std::string Name = "none";
    std::string OIName = "none";
    std::string AliasName = "none";  // carried over by Copy only
    std::int32_t ImageIndex = -1;
    TEObjectType ObjectType = otGeneral;
    TVYREditForm* EditForm = nullptr;   // owned
    TVYRTreeNode* Navigator = nullptr;  // deleted through the object
    std::int32_t ItemOrder = -1;
    bool ModelItem = true;

protected:
    // The objects held by the object-typed published properties, in the
    // order of the property names.
    std::vector<TVYRPersistent*> PropertyObjects() const;
    // The base class's property table, for subclasses that extend it.
    static std::vector<TPropInfo> BaseProperties();
    static void SortProperties(std::vector<TPropInfo>& properties);

private:
    void FreeEditForm();
};
