/*
 * Owns a hidden window and drives a progress window that a loaded library provides. A window
 * message enters NewWindowProc, which passes a routed one to ProcessOrvandPost and the rest to the
 * platform's default handling. A block given to CreatePrgForm opens the progress window on a show
 * code; later blocks go to that window until a hide code closes it. A ProgressWindow of 0 means
 * that none is open.
 */
#include "host/Test2.h"

#include <cstring>
#include <iterator>

#include "host/CBaseClass.h"
#include "host/vyrPRDLLInterface.h"
#include "runtime/vyrUtils.h"

namespace {

// A caption text of at most 128 characters from the block's LParam.
std::string CaptionAt(std::intptr_t address)
{
    const auto* text = reinterpret_cast<const char*>(address);
    // The scan stops at 128 characters, so a text of 200 is cut to its first 128.
    return std::string(text, strnlen(text, 128));
}

// The progress reports the progress window shows as a bar: step, done and item.
bool IsProgressBarCode(std::intptr_t code) { return code >= ME_PROGRESS_STEP && code <= ME_PROGRESS_ITEM; }

}  // namespace

TTestForm::TTestForm()
{
    // The callback holds this object's address, so the window must be gone before the object is.
    window_ = plat::CreateWindow([this](plat::HWND, unsigned msg, plat::WPARAM wParam, plat::LPARAM lParam) {
        return NewWindowProc(msg, wParam, lParam);
    });
    ProgressModule = PR_DLLLoad("RUVUV.dll", nullptr, true);
}

TTestForm::~TTestForm()
{
    DestroyHandle();
    // A window that goes while its progress window is open closes it.
    if (ProgressWindow != 0) PR_CloseProgressForm.Call(ProgressWindow);
    ProgressWindow = 0;
    if (ProgressModule != 0) PR_DLLUnload(ProgressModule);
}

// Clearing the handle makes a second call harmless: TTestForm1 destroys the window in its own
// destructor, and the base destructor then calls here again.
void TTestForm::DestroyHandle()
{
    if (window_ != 0) plat::DestroyWindow(window_);
    window_ = 0;
}

void TTestForm::Perform(TSObjectMessage&) {}

bool TTestForm::IsRoutedMessage(unsigned msg)
{
    return msg == ME_OBJECT_POST || msg == ME_OBJECT_POST_FREE || msg == ME_AVAILABLE_ADD || msg == ME_SHORT_MESSAGE ||
           IsReportCode(msg);
}

plat::LRESULT TTestForm::NewWindowProc(unsigned msg, plat::WPARAM wParam, plat::LPARAM lParam)
{
    if (!IsRoutedMessage(msg)) return plat::DefWindowProc(window_, msg, wParam, lParam);
    try {
        ProcessOrvandPost(msg, wParam, lParam);
    } catch (...) {
        // A fault in one message must not end the host's message loop.
    }
    return 0;
}

// An override calls this last, when it has finished reading the block, because a block sent with
// ME_OBJECT_POST_FREE is freed here.
void TTestForm::ProcessOrvandPost(unsigned msg, plat::WPARAM, plat::LPARAM lParam)
{
    if (msg == ME_OBJECT_POST_FREE && lParam != 0) FreeObjectMessage(reinterpret_cast<TSObjectMessage*>(lParam));
}

void TTestForm::CreatePrgForm(TSObjectMessage& block)
{
    const std::intptr_t code = block.Code;
    if (ProgressWindow == 0) {
        if (ProgressModule == 0 || code != ME_PROGRESS_SHOW) return;
        std::intptr_t opened = 0;
        // A failed opening leaves ProgressWindow at 0, so a later ME_PROGRESS_SHOW tries again.
        if (!PR_ShowProgressForm.Call(opened, 0, static_cast<std::intptr_t>(window_)) || opened == 0) return;
        ProgressWindow = opened;
        PR_PerFormMessage.Call(ProgressWindow, &block);
        ProgressOwner = block.WParam;
        return;
    }
    // The format call is made only when the kind of report changes, 1 for bar reports and 2 for
    // field views, not for each block.
    if (IsProgressBarCode(code) && ProgressFormat != 1) {
        ProgressFormat = 1;
        PR_SetProgressFormat.Call(ProgressWindow, block.WParam, 1);
    } else if (IsFieldViewCode(code) && ProgressFormat != 2) {
        ProgressFormat = 2;
        PR_SetProgressFormat.Call(ProgressWindow, block.WParam, 2);
    }
    if (code == ME_PROGRESS_HIDE) {
        PR_CloseProgressForm.Call(ProgressWindow);
        ProgressWindow = 0;
    } else if (code == ME_TASK_CAPTION || code == ME_PROGRESS_CAPTION) {
        if (block.LParam == 0) return;  // a caption report without text
        const std::string caption = CaptionAt(block.LParam);
        if (code == ME_TASK_CAPTION)
            PR_SetTaskCaption.Call(ProgressWindow, block.WParam, caption.c_str());
        else
            PR_SetFormCaption.Call(ProgressWindow, block.WParam, caption.c_str());
    } else if (IsProgressBarCode(code) || IsFieldViewCode(code)) {
        PR_PerFormMessage.Call(ProgressWindow, &block);
    }
}

void TTestForm::cmb_MassageBoxClick(int itemIndex)
{
    static constexpr std::intptr_t Codes[] = {ME_TASK_RUN, ME_TASK_CREATE, ME_TASK_SUSPEND, ME_TASK_RESUME,
                                              ME_TASK_FINISHED};
    // An index of -1 or 5 ends here, while 3 sends ME_TASK_RESUME.
    if (itemIndex < 0 || itemIndex >= static_cast<int>(std::size(Codes))) return;
    TSObjectMessage block{Codes[itemIndex], 0, 0, 0, 0};
    Perform(block);
}
