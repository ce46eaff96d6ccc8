/*
 * Lets a node of the object tree act as a manager: messages pass through an event before and after
 * DoPerform, lookups by code compare the ManagerCode of child managers, and closing is passed down
 * the tree.
 */
#include "runtime/CManager.h"

TCManager::TCManager()
{
    ModelItem = false;
    Name = "manager";
}

TCManager::~TCManager() = default;

const std::vector<TPropInfo>& TCManager::PublishedProperties() const
{
    static const std::vector<TPropInfo> props = [] {
        std::vector<TPropInfo> p = ObjectProperties();
        p.push_back({"OnBeforeMessage", {tkMethod, "TCManagerEvent"}, true, nullptr, nullptr, nullptr});
        p.push_back({"OnAfterMessage", {tkMethod, "TCManagerEvent"}, true, nullptr, nullptr, nullptr});
        SortProperties(p);
        return p;
    }();
    return props;
}

TVYRPersistent* TCManager::GetFirstItemByCode(TEObjectCode code) const
{
    for (int i = 0; i < GetCObjectItemCount(); ++i)
        if (auto* m = dynamic_cast<TCManager*>(GetCObjectItem(i)); m != nullptr && m->ManagerCode == code) return m;
    return nullptr;
}

TVYRPersistent* TCManager::GetLastItemByCode(TEObjectCode code) const
{
    for (int i = GetCObjectItemCount() - 1; i >= 0; --i)
        if (auto* m = dynamic_cast<TCManager*>(GetCObjectItem(i)); m != nullptr && m->ManagerCode == code) return m;
    return nullptr;
}

bool TCManager::Perform(TCObject*& sender, TSObjectMessage& message)
{
    if (OnBeforeMessage) OnBeforeMessage(this, sender, message);
    const bool handled = DoPerform(sender, message);
    // Runs whether or not DoPerform handled the message, and sees the message as DoPerform left
    // it. An unset event is skipped.
    if (OnAfterMessage) OnAfterMessage(this, sender, message);
    return handled;
}

bool TCManager::CloseAll(bool flag)
{
    bool result = true;
    // Asks the last manager first and stops at the first refusal; with no child managers the
    // answer is true.
    for (int i = GetCObjectItemCount() - 1; i >= 0 && result; --i)
        if (auto* m = dynamic_cast<TCManager*>(GetCObjectItem(i))) result = m->CloseAll(flag);
    return result;
}
