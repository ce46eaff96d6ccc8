#pragma once
// The common base of everything that reports to a hidden message window: the
// engine manager, the task lists, the tasks and the engines. It adds the
// handle of that window and one report block of the object's own, and hands
// the block to the window by the carrier its code asks for.

#include <cstdint>
#include <string>

#include "runtime/CManager.h"
#include "platform/Messages.h"

// Carrier window messages of the hidden window.
inline constexpr unsigned ME_OBJECT_POST = 2025;       // posted block, the sender keeps it
inline constexpr unsigned ME_OBJECT_POST_FREE = 2026;  // posted block, the receiver frees it
inline constexpr unsigned ME_OBJECT_SEND = 2027;       // the object model's sent carrier

// The report codes that climb the task chain unchanged and travel to the
// hidden window as sent messages: field views (3025 to 3122) and progress
// (90010 to 90040).
inline bool IsFieldViewCode(std::intptr_t code)
{
    return code >= 3025 && code <= 3122;
}
inline bool IsProgressCode(std::intptr_t code)
{
    return code >= 90010 && code <= 90040;
}
inline bool IsReportCode(std::intptr_t code)
{
    return IsFieldViewCode(code) || IsProgressCode(code);
}

class TCBaseClass : public TCManager {
    VYR_CLASS(TCBaseClass, TCManager)

public:
    TCBaseClass();
    ~TCBaseClass() override;

    using TCManager::Create;
    // Create(name): a TCBaseClass-derived object T named name.
    template <class T>
    static T* CreateNamed(const std::string& name)
    {
        T* object = TVYRPersistent::Create<T>(name);
        object->ItemsClasses.clear();
        object->Errors.clear();
        return object;
    }

    using TCManager::Perform;

    // Hands the block to the hidden window of the sender: progress (90010 to
    // 90040) and field-view codes (3025 to 3122) are sent and the caller
    // waits; 50061 is posted as itself; every other code is posted as 2026
    // when freeFlag is true, else as 2025. Nothing without a window.
    static void NotifyHost(TCBaseClass* sender, TSObjectMessage& block, bool freeFlag);

    // The object's own report block, reused for each report.
    TSObjectMessage Notice{};
    // The hidden window that reports go to; 0 for none.
    plat::HWND HostWindow = 0;
};
