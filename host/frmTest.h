#pragma once
// The hidden message window of one EM handle: owns the engine manager,
// routes the object messages of the tasks and lists to it, drives the
// progress window and posts ME_TASK_FINISHED to the host when a task has
// ended.

#include <array>
#include <cstdint>

#include "host/Test2.h"

class TCEngineManager;

class TTestForm1 : public TTestForm {
public:
    TTestForm1();
    // Cancels the running tasks, destroys the window (so that their reports
    // return at once), waits for their workers, then frees the manager.
    ~TTestForm1() override;

    void Perform(TSObjectMessage& block) override;
    void ProcessOrvandPost(unsigned msg, plat::WPARAM wParam, plat::LPARAM lParam) override;

    // The texts handed to the host with ME_TASK_FINISHED: each report gets its own slot
    // of a ring, so a host that handles a report late still reads its text
    // while fewer than MessageSlots later reports have arrived.
    static constexpr std::size_t MessageTextLength = 4096;
    static constexpr std::size_t MessageSlots = 16;
    const char* LastMessageText() const { return MessageText[lastSlot_].data(); }

    TCEngineManager* Manager = nullptr;
    bool ProgressClosed = false;
    plat::HWND HostWindow = 0;

private:
    void ReportEndToHost(const TSObjectMessage& report, const TSObjectMessage* original);
    std::array<std::array<char, MessageTextLength>, MessageSlots> MessageText{};
    std::size_t lastSlot_ = 0;
    std::size_t nextSlot_ = 0;
};
