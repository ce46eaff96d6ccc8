#pragma once
// The common base of everything that reports to a hidden message window: the
// engine manager, the task lists, the tasks and the engines. It adds the
// handle of that window and one report block of the object's own, and hands
// the block to the window by the carrier its code asks for.

#include <cstdint>
#include <string>

#include "platform/Messages.h"
#include "runtime/CManager.h"
#include "runtime/MessageCodes.h"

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

    // Hands the block to the hidden window of the sender: report codes
    // (IsReportCode) are sent and the caller waits; ME_AVAILABLE_ADD is posted
    // as itself; every other code is posted as ME_OBJECT_POST_FREE when
    // freeFlag is true, else as ME_OBJECT_POST. Nothing without a window.
    static void NotifyHost(TCBaseClass* sender, TSObjectMessage& block, bool freeFlag);

    // The object's own report block, reused for each report.
    TSObjectMessage Notice{};
    // The hidden window that reports go to; 0 for none.
    plat::HWND HostWindow = 0;
};
