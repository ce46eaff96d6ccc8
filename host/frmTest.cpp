#include "host/frmTest.h"

#include <cstring>

#include "host/CBaseClass.h"
#include "host/CEngineManager.h"
#include "runtime/VYRLog.h"

TTestForm1::TTestForm1()
{
    ProgressWindow = 0;
    ProgressClosed = false;
    Manager = new TCEngineManager;
    Manager->SetHostWindow(Handle());
}

TTestForm1::~TTestForm1()
{
    if (Manager != nullptr) {
        Manager->CancelAllTasks();
        DestroyHandle();
        Manager->JoinAllTasks();
        delete Manager;
        Manager = nullptr;
    }
}

void TTestForm1::Perform(TSObjectMessage& block)
{
    if (Manager == nullptr) return;
    TCObject* sender = reinterpret_cast<TCObject*>(ProgressOwner);
    Manager->Perform(sender, block);
}

namespace {

// What the progress window may send through ME_SHORT_MESSAGE: its close code
// and the requests about a running task.
bool AcceptedShortCode(std::intptr_t code) { return code == ME_PROGRESS_CLOSE || IsTaskRequestCode(code); }

}  // namespace

void TTestForm1::ProcessOrvandPost(unsigned msg, plat::WPARAM wParam, plat::LPARAM lParam)
{
    TSObjectMessage block{};
    const TSObjectMessage* original = nullptr;
    if (msg == ME_SHORT_MESSAGE) {
        if (!AcceptedShortCode(lParam)) return;
        block = TSObjectMessage{lParam, wParam, 0, 0, 0};
    } else {
        if (lParam == 0) return;
        original = reinterpret_cast<const TSObjectMessage*>(lParam);
        block = TSObjectMessage{original->Code, original->WParam, original->LParam, original->Result, 0};
    }
    const std::intptr_t code = block.Code;
    TCObject* sender = reinterpret_cast<TCObject*>(wParam);
    const bool fromManager = Manager != nullptr && wParam == reinterpret_cast<plat::WPARAM>(Manager);

    if (code == ME_TASK_TERMINATE) {
        // Only the manager's own report, posted as ME_OBJECT_POST, reaches the host.
        if (msg == ME_OBJECT_POST && fromManager) ReportEndToHost(block, original);
    } else if (code == ME_TASK_FINISHED && msg != ME_OBJECT_POST) {
        // The end of a task is taken only as its worker posted it.
    } else if (!ProgressClosed && IsReportCode(code)) {
        CreatePrgForm(block);
        if (code == ME_PROGRESS_CLOSE) {
            // The user has closed the progress window: no more progress on
            // this handle, and the task stops its own reports.
            WriteLogLine("ME_PROGRESS_CLOSE");
            ProgressClosed = true;
            ProgressWindow = 0;
            block.Code = ME_TASK_DISCONNECTED;
            if (Manager != nullptr) Manager->Perform(sender, block);
        }
    } else if (Manager != nullptr) {
        Manager->Perform(sender, block);
    }
    TTestForm::ProcessOrvandPost(msg, wParam, lParam);
}

void TTestForm1::ReportEndToHost(const TSObjectMessage& report, const TSObjectMessage* original)
{
    WriteLogLine("ME_TASK_TERMINATE");
    plat::LPARAM text = 0;
    if (report.LParam != 1 && report.LParam != 0) {
        auto& slot = MessageText[nextSlot_];
        const auto* source = reinterpret_cast<const char*>(report.LParam);
        const std::size_t length = strnlen(source, MessageTextLength - 1);
        std::memcpy(slot.data(), source, length);
        slot[length] = '\0';
        lastSlot_ = nextSlot_;
        nextSlot_ = (nextSlot_ + 1) % MessageSlots;
        text = reinterpret_cast<plat::LPARAM>(slot.data());
    }
    if (Manager != nullptr) Manager->ReportDelivered(original);
    plat::PostMessage(HostWindow, ME_TASK_FINISHED, reinterpret_cast<plat::WPARAM>(this), text);
}
