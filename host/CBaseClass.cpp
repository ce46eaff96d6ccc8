/*
 * Delivers an object's report block to its sender's window, waiting for the handler or queuing the
 * message according to the block's code.
 */
#include "host/CBaseClass.h"

#include "runtime/CObjectEvents.h"

TCBaseClass::TCBaseClass() = default;

TCBaseClass::~TCBaseClass() = default;

void TCBaseClass::NotifyHost(TCBaseClass* sender, TSObjectMessage& block, bool freeFlag)
{
    if (sender == nullptr) return;
    const plat::HWND window = sender->HostWindow;
    if (window == 0) return;
    // Only the address travels, so a posted block must stay alive and unaltered until the window
    // has handled it.
    const auto address = reinterpret_cast<plat::LPARAM>(&block);
    if (IsReportCode(block.Code)) {
        plat::SendMessage(window, static_cast<unsigned>(block.Code), block.WParam, address);
    } else if (block.Code == ME_AVAILABLE_ADD) {
        plat::PostMessage(window, ME_AVAILABLE_ADD, block.WParam, address);
    } else {
        // The sender takes the WParam slot here; block.WParam is reachable only through the block.
        plat::PostMessage(window, freeFlag ? ME_OBJECT_POST_FREE : ME_OBJECT_POST,
                          reinterpret_cast<plat::WPARAM>(sender), address);
    }
}
