#pragma once
// A node of the object tree that runs two events around every message it
// performs (before and after DoPerform), and names the class of the items it
// manages and a manager code.

#include <functional>
#include <string>

#include "runtime/CObject.h"

class TCManager;

// A handler bound to an object, taking (Manager, TCSender by value, Msg by
// reference). Its own result is not used.
using TCManagerEvent = std::function<void(TCManager* Manager, TCObject* TCSender, TSObjectMessage& Msg)>;

class TCManager : public TCObject {
    VYR_CLASS(TCManager, TCObject)

public:
    TCManager();
    ~TCManager() override;

    using TVYRPersistent::Create;
    // Create(class, name): a manager of T named name managing items of the class.
    template <class T = TCManager>
    static T* Create(TVYRClass itemType, const std::string& name)
    {
        T* manager = TVYRPersistent::Create<T>(name);
        manager->ItemType = itemType;
        return manager;
    }
    // Create(code, name): a manager of T named name with the manager code.
    template <class T = TCManager>
    static T* Create(TEObjectCode code, const std::string& name)
    {
        T* manager = TVYRPersistent::Create<T>(name);
        manager->ManagerCode = code;
        return manager;
    }

    const std::vector<TPropInfo>& PublishedProperties() const override;

    // --- overrides ------------------------------------------------------------
    TVYRPersistent* GetFirstItemByCode(TEObjectCode code) const override;
    TVYRPersistent* GetLastItemByCode(TEObjectCode code) const override;
    // OnBeforeMessage, DoPerform, OnAfterMessage; returns DoPerform's answer.
    bool Perform(TCObject*& sender, TSObjectMessage& message) override;
    using TCObject::Perform;

    // --- new virtual operations -------------------------------------------------
    virtual TVYRClass GetItemType() const { return ItemType; }
    virtual bool CloseAll(bool flag);

    // --- fields ---------------------------------------------------------------
    TVYRClass ItemType = ClassOf<TCObject>();
    TEObjectCode ManagerCode = ocNone;
    TCManagerEvent OnBeforeMessage;
    TCManagerEvent OnAfterMessage;
};
