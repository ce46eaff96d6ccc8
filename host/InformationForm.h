#pragma once
// The information box: "Reading data " / "Please wait..." while a project is
// read, and "Calculation finished." (or the cancel text) with an OK button
// when a run has finished. The host is headless: the reading box only logs,
// and the end-of-run box goes to the message-box sink (in the user-interface
// thread; a worker waits until it has been shown).

#include <string>

#include "platform/Messages.h"
#include "runtime/MessageCodes.h"

class TFormInformation {
public:
    TFormInformation();
    ~TFormInformation();
    TFormInformation(const TFormInformation&) = delete;
    TFormInformation& operator=(const TFormInformation&) = delete;

    // true: OK button shown, both labels hidden, 308 x 138, button panel 45;
    // false: the reading layout, 266 x 128, button panel 20.
    void SetFinished(bool flag);
    // Shows the box without waiting (the reading box).
    void Show();
    // Shows the box until the user has answered it.
    void ShowModal();
    // Closes the box (also what ME_INFORMATION_CLOSE does).
    void Close();

    plat::HWND Handle() const { return window_; }
    bool Visible() const { return visible_; }

    std::string Caption = "Information";
    std::string CancelLabel;
    std::string InfoLabel1 = "Reading data ";
    std::string InfoLabel2 = "Please wait...";
    bool InfoLabelsVisible = true;
    bool OkButtonVisible = false;
    int Width = 266;
    int Height = 125;
    int ButtonPanelHeight = 18;

private:
    plat::HWND window_ = 0;
    bool visible_ = false;
};
