#pragma once
// One progress display: the form caption, the task caption and the
// percentage of the running step, written on standard error (one redrawn
// line on a terminal, plain lines otherwise). A Ctrl-C while a display is
// open is the user's interrupt: the display asks the owner window to cancel
// the task and tells it that the user has closed the progress display.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "platform/Messages.h"

struct TSObjectMessage;

namespace ruvuv {

class TProgressDisplay {
public:
    TProgressDisplay(plat::HWND owner, std::FILE* out);
    ~TProgressDisplay();
    TProgressDisplay(const TProgressDisplay&) = delete;
    TProgressDisplay& operator=(const TProgressDisplay&) = delete;

    void Handle(const TSObjectMessage& block);
    void SetTaskCaption(std::intptr_t task, const std::string& text);
    void SetFormCaption(std::intptr_t task, const std::string& text);
    void SetFormat(int format);
    // Posts ME_SHORT_MESSAGE {ME_TASK_CANCEL, task} and ME_SHORT_MESSAGE
    // {ME_PROGRESS_CLOSE, task} to the owner window.
    void UserInterrupt();
    // The last code the display handed to its owner for the user (0: none).
    std::intptr_t UserMessage() const { return userMessage_.load(); }

    int Percent() const { return percent_; }
    int ItemCount() const { return itemCount_; }
    const std::string& FormCaption() const { return formCaption_; }
    const std::string& TaskCaption() const { return taskCaption_; }

private:
    void Redraw(bool force);
    void EndLine();

    plat::HWND owner_;
    std::FILE* out_;
    bool terminal_;
    std::intptr_t task_ = 0;
    int itemCount_ = 0;
    int item_ = -1;
    int percent_ = -1;
    int lastPrintedPercent_ = -1;
    int format_ = 0;
    bool lineOpen_ = false;
    std::string formCaption_;
    std::string taskCaption_;
    std::string lastLine_;
    std::atomic<std::intptr_t> userMessage_{0};
    std::mutex lock_;
};

}  // namespace ruvuv
