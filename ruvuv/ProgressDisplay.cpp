#include "ruvuv/ProgressDisplay.h"

#include <unistd.h>

#include "runtime/MessageCodes.h"
#include "runtime/VYRTypes.h"

namespace ruvuv {

TProgressDisplay::TProgressDisplay(plat::HWND owner, std::FILE* out)
    : owner_(owner), out_(out), terminal_(out != nullptr && isatty(fileno(out)) != 0)
{
}

TProgressDisplay::~TProgressDisplay()
{
    std::lock_guard<std::mutex> lock(lock_);
    EndLine();
}

void TProgressDisplay::Handle(const TSObjectMessage& block)
{
    std::lock_guard<std::mutex> lock(lock_);
    switch (block.Code) {
    case ME_PROGRESS_SHOW:
        task_ = block.WParam;
        itemCount_ = static_cast<int>(block.LParam);
        Redraw(true);
        break;
    case ME_PROGRESS_STEP:
        percent_ = static_cast<int>(block.LParam);
        Redraw(false);
        break;
    case ME_PROGRESS_DONE:
        // The engine's live-display flag, sent as its stepping begins: not a
        // percentage. Shown as 100 % it held the bar full through a whole run.
        break;
    case ME_PROGRESS_ITEM: item_ = static_cast<int>(block.LParam); break;
    default: break;  // field views are not drawn on a terminal
    }
}

void TProgressDisplay::SetTaskCaption(std::intptr_t task, const std::string& text)
{
    std::lock_guard<std::mutex> lock(lock_);
    if (task != 0) task_ = task;
    taskCaption_ = text;
    Redraw(true);
}

void TProgressDisplay::SetFormCaption(std::intptr_t task, const std::string& text)
{
    std::lock_guard<std::mutex> lock(lock_);
    if (task != 0) task_ = task;
    formCaption_ = text;
    percent_ = -1;
    lastPrintedPercent_ = -1;
    Redraw(true);
}

void TProgressDisplay::SetFormat(int format)
{
    std::lock_guard<std::mutex> lock(lock_);
    format_ = format;
}

void TProgressDisplay::UserInterrupt()
{
    std::intptr_t task = 0;
    {
        std::lock_guard<std::mutex> lock(lock_);
        task = task_;
    }
    userMessage_ = ME_PROGRESS_CLOSE;
    if (task != 0) plat::PostMessage(owner_, ME_SHORT_MESSAGE, task, ME_TASK_CANCEL);
    plat::PostMessage(owner_, ME_SHORT_MESSAGE, task, ME_PROGRESS_CLOSE);
}

void TProgressDisplay::Redraw(bool force)
{
    if (out_ == nullptr) return;
    std::string line = formCaption_.empty() ? "Progress (" + std::to_string(itemCount_) + " items)" : formCaption_;
    if (!taskCaption_.empty()) line += " [" + taskCaption_ + "]";
    if (percent_ >= 0) line += " " + std::to_string(percent_) + "%";
    if (terminal_) {
        if (line == lastLine_) return;
        std::fprintf(out_, "\r\033[K%s", line.c_str());
        lineOpen_ = true;
    } else {
        // Plain lines: a new line for a new caption, and for the percentage
        // every tenth of the way, so that a log stays readable. A percentage
        // below the last one printed starts a new stretch (the next launch or
        // pass) and is printed too.
        const bool step =
            percent_ >= 0 && (lastPrintedPercent_ < 0 || percent_ >= lastPrintedPercent_ + 10 ||
                              percent_ < lastPrintedPercent_ || (percent_ == 100 && lastPrintedPercent_ != 100));
        if (!force && !step) return;
        if (line == lastLine_) return;
        std::fprintf(out_, "%s\n", line.c_str());
        if (percent_ >= 0) lastPrintedPercent_ = percent_;
    }
    lastLine_ = line;
    std::fflush(out_);
}

void TProgressDisplay::EndLine()
{
    if (out_ != nullptr && terminal_ && lineOpen_) {
        std::fputc('\n', out_);
        std::fflush(out_);
    }
    lineOpen_ = false;
}

}  // namespace ruvuv
