/*
 * Keeps the state of the information box, whose layout fields are plain values that SetFinished
 * switches. Show logs the labels and returns at once, while ShowModal hands its text to the
 * message box and counts as visible only during that call.
 */
#include "host/InformationForm.h"

#include "platform/MessageBox.h"
#include "runtime/VYRLog.h"

TFormInformation::TFormInformation() = default;

TFormInformation::~TFormInformation()
{
    // The window's handler holds this object's address, so the window must not outlive it.
    if (window_ != 0) plat::DestroyWindow(window_);
}

void TFormInformation::SetFinished(bool flag)
{
    OkButtonVisible = flag;
    InfoLabelsVisible = !flag;
    Width = flag ? 308 : 266;
    Height = flag ? 138 : 128;
    ButtonPanelHeight = flag ? 45 : 20;
}

void TFormInformation::Show()
{
    // A shown box has a window of the showing thread, which takes ME_INFORMATION_CLOSE.
    if (window_ == 0)
        window_ = plat::CreateWindow([this](plat::HWND, unsigned msg, plat::WPARAM, plat::LPARAM) -> plat::LRESULT {
            if (msg == ME_INFORMATION_CLOSE) Close();
            return 0;
        });
    visible_ = true;
    if (InfoLabelsVisible) WriteLogLine(InfoLabel1 + InfoLabel2);
}

void TFormInformation::ShowModal()
{
    visible_ = true;
    std::string text = CancelLabel;
    // After SetFinished(true) the labels are left out and CancelLabel stands alone.
    if (InfoLabelsVisible) text = InfoLabel1 + InfoLabel2 + (text.empty() ? "" : "\n" + text);
    plat::MessageBox(text, Caption, plat::MB_OK | plat::MB_ICONINFORMATION);
    visible_ = false;
}

void TFormInformation::Close() { visible_ = false; }
