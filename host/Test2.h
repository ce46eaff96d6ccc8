#pragma once
// The base of the hidden message window: its window (owned by the thread that
// made it), the hook that routes object messages, and the link to the
// progress library, which it loads from the host program's folder.

#include <cstdint>
#include <string>

#include "platform/Messages.h"
#include "runtime/MessageCodes.h"
#include "runtime/VYRTypes.h"
#include "runtime/qorDllSupport.h"

class TTestForm {
public:
    TTestForm();
    virtual ~TTestForm();
    TTestForm(const TTestForm&) = delete;
    TTestForm& operator=(const TTestForm&) = delete;

    // --- virtual operations -----------------------------------------------------
    virtual void Perform(TSObjectMessage& block);
    virtual plat::LRESULT NewWindowProc(unsigned msg, plat::WPARAM wParam, plat::LPARAM lParam);
    virtual void ProcessOrvandPost(unsigned msg, plat::WPARAM wParam, plat::LPARAM lParam);

    // Hands a progress or field-view block to the progress window.
    void CreatePrgForm(TSObjectMessage& block);
    // The test page: entry 0 ME_TASK_RUN, 1 ME_TASK_CREATE, 2 ME_TASK_SUSPEND,
    // 3 ME_TASK_RESUME, 4 ME_TASK_FINISHED; -1 selects nothing.
    void cmb_MassageBoxClick(int itemIndex);

    // Whether the message is one the hook routes to ProcessOrvandPost.
    static bool IsRoutedMessage(unsigned msg);

    plat::HWND Handle() const { return window_; }
    // Destroys the window: later sends to it return 0 at once.
    void DestroyHandle();

    std::intptr_t ProgressOwner = 0;
    std::intptr_t ProgressWindow = 0;
    TVYRModuleHandle ProgressModule = 0;
    int ProgressFormat = 0;
    // Form layout kept for the modal test form.
    bool Sizeable = false;
    bool Visible = false;

private:
    plat::HWND window_ = 0;
};
