#include "host/CProjectTask.h"

#include <filesystem>
#include <system_error>

#include "datamodel/COutputData.h"
#include "datamodel/CProjectData.h"
#include "designdata/vyrDEDLLInterface.h"
#include "host/CEMUtil.h"
#include "host/CEMUtilResults.h"
#include "host/CEngineTaskMaker.h"
#include "host/InformationForm.h"
#include "host/ResultFile.h"
#include "platform/MessageBox.h"
#include "platform/ScratchFolder.h"
#include "platform/SignalPoint.h"
#include "platform/StopGate.h"
#include "platform/Text.h"
#include "runtime/VYRLog.h"

TCProjectTask::TCProjectTask() = default;

TCProjectTask::~TCProjectTask()
{
    StopAndJoin();
    Thread.reset();
    FreeTrees();
}

void TCProjectTask::FreeTrees()
{
    TrackedDelete(Output);
    Output = nullptr;
    TrackedDelete(Data);
    Data = nullptr;
}

void TCProjectTask::StopAndJoin()
{
    if (!Thread) return;
    if (Running()) SetCancel(true);
    Thread->Terminate();  // also releases a worker held by a suspension
    Thread->WaitFor();
}

bool TCProjectTask::DoPerform(TCObject*& sender, TSObjectMessage& message)
{
    const std::intptr_t code = message.Code;
    if (IsFieldViewCode(code)) {
        plat::CheckSuspended();
        SendNotice(code, reinterpret_cast<std::intptr_t>(&message));
        return true;
    }
    if (IsProgressCode(code)) {
        plat::CheckSuspended();
        SendNotice(code, message.LParam);
        return true;
    }
    switch (code) {
    case ME_TASK_RUN:
        WriteLogLine("ME_TASK_RUN");
        Execute();
        return true;
    case ME_TASK_CREATE:
        WriteLogLine("ME_TASK_CREATE");
        SetParent(sender);
        return true;
    case ME_TASK_SUSPEND:
        WriteLogLine("ME_TASK_SUSPEND");
        SuspendWork();
        return true;
    case ME_TASK_CONNECTED:
        WriteLogLine("ME_TASK_CONNECTED");
        SetConnected(true);
        return true;
    case ME_TASK_DISCONNECTED:
        WriteLogLine("ME_TASK_DISCONNECTED");
        SetConnected(false);
        return true;
    case ME_TASK_RESUME:
        WriteLogLine("ME_TASK_RESUME");
        ResumeWork();
        return true;
    case ME_TASK_CANCEL:
        WriteLogLine("ME_TASK_CANCEL");
        SetCancel(true);
        return true;
    case ME_TASK_DYNAMICSHOW_ON:
        WriteLogLine("ME_TASK_DYNAMICSHOW_ON");
        SetDynamicShow(true);
        return true;
    case ME_TASK_FINISH_HDW:
        WriteLogLine("ME_TASK_FINISH HDW");
        SetFinishHDW(true);
        return true;
    case ME_TASK_DYNAMICSHOW_OFF:
        WriteLogLine("ME_TASK_DYNAMICSHOW_OFF");
        SetDynamicShow(false);
        return true;
    default: return false;
    }
}

void TCProjectTask::SendNotice(std::intptr_t code, std::intptr_t lparam)
{
    Notice = TSObjectMessage{code, reinterpret_cast<std::intptr_t>(this), lparam, 0, 0};
    NotifyHost(this, Notice, false);
}

void TCProjectTask::Execute()
{
    if (Thread) return;  // one run per task
    Thread = std::make_unique<TCTaskThread>();
    Thread->SetPriority(plat::tpLower);
    Thread->OnExecute = [this] {
        try {
            ExecuteThread();
        } catch (const std::exception& error) {
            // The run must still end (the manager waits for the end report),
            // and the user hears why it ended before its items were done.
            EndAfterFault(std::string(RunFaultText) + ": " + error.what());
        } catch (...) {
            EndAfterFault(RunFaultText);
        }
        ThreadTerminated();
    };
    Thread->Start();
}

void TCProjectTask::EndAfterFault(const std::string& text)
{
    WriteLogLine(text);
    if (endPosted_) return;
    plat::ShowMessage(text);
    EndEarly();
}

void TCProjectTask::SuspendWork()
{
    if (Running()) Thread->Suspend();
}

void TCProjectTask::ResumeWork()
{
    if (Running()) Thread->Resume();
}

int TCProjectTask::ProgressItemCount(const TCBaseStructure* project)
{
    if (project == nullptr) return 0;
    const int systems = project->GetDataCount();
    if (systems <= 0) return 0;
    int count = systems;
    for (int s = 0; s < systems; ++s) {
        const TCBaseStructure* system = project->GetData(s);
        for (int c = 0; system != nullptr && c < system->GetDataCount(); ++c) {
            const TCBaseStructure* circuit = system->GetData(c);
            if (circuit != nullptr && circuit->GetDataCount() > 0) count += circuit->GetDataCount();
        }
    }
    return count;
}

void TCProjectTask::PostEnd()
{
    Notice = TSObjectMessage{ME_TASK_FINISHED, reinterpret_cast<std::intptr_t>(this),
                             reinterpret_cast<std::intptr_t>(&EndText), 0, 0};
    endPosted_ = true;
    NotifyHost(this, Notice, false);
}

void TCProjectTask::EndEarly()
{
    // The run has ended: a signal from now on cancels nothing, and the
    // status is the one this end gives.
    plat::ProcessStopGate().Commit();
    DeleteChildTask();
    FreeTrees();
    EndText.clear();
    PostEnd();
}

void TCProjectTask::ExecuteThread()
{
    WriteLogLine("ExecuteThread");
    // What killed runs left in the temporary folder goes first.
    plat::TScratchFolder::RemoveAbandoned();
    auto* project = dynamic_cast<TCProjectData*>(Data);
    // A stop asked for before the run began: nothing is run or written.
    if (project == nullptr || plat::ProcessStopGate().StopRequested()) {
        EndEarly();
        return;
    }
    // Made before the lists are read: the files this run removes are put
    // back if the project still lists them after the write-back.
    TCEMUtil::TResultRetirement retirement(project->Path);
    Output = TCEMUtil::GetPrjOutputFiles(project);
    if (Output != nullptr) {
        Output->Name = project->Name;
        Output->Key = project->ID;
    }

    if (!TCEMUtil::MakeResultFolder(project->Folder)) {
        EndEarly();
        return;
    }

    const int items = ProgressItemCount(project);
    ReplaceChildTask(TCEngineTaskMaker::CreateTask(tkSystemTask));
    SendNotice(ME_PROGRESS_SHOW, items);

    if (Output == nullptr) Output = MakeOwned<TCOutputData>(std::uint8_t{1}).release();
    Output->Key = project->ID;
    Output->SetModified(true);

    TCEngineTask* systemTask = GetChildTask();
    for (int i = 0; systemTask != nullptr && i < project->GetDataCount(); ++i) {
        TCBaseStructure* system = project->GetData(i);
        systemTask->SetData(system);
        systemTask->SetOutputData(Output->GetSubItem(Output->FindSubItem(system->ID)));
        TCObject* self = this;
        TSObjectMessage run{ME_TASK_RUN, 0, 0, 0, 0};
        systemTask->Perform(self, run);
        Output->AddSubItem(TOwned<TCOutputData>(systemTask->Output));
        systemTask->SetOutputData(nullptr);
        WriteLogLine("DoPerform End");
        if (Cancel) break;
    }

    // The point of no return: a stop the host program asks for after the
    // commit comes too late (the run finishes and records); one it asked for
    // before makes the run a cancelled one.
    plat::SignalPoint("computed");
    if (!Cancel && !plat::ProcessStopGate().Commit()) SetCancel(true);
    if (!Cancel) plat::SignalPoint("committed");

    if (systemTask == nullptr || systemTask->Ok) {
        TFormInformation box;
        box.CancelLabel = Cancel ? RunCancelledText : RunFinishedText;
        box.SetFinished(true);
        box.ShowModal();
    }
    DeleteChildTask();

    if (!WriteBack(project->Path)) {
        writeBackFailed_ = true;
        plat::ShowMessage(WriteBackFailedText + project->Path);
    }
    retirement.Settle([&] { return TCEMUtil::ListedResultFiles(project); });
    plat::SignalPoint("recorded");
    plat::Sleep(100);

    EndText = project->Path;
    SendNotice(ME_PROGRESS_HIDE, 0);
    FreeTrees();
    PostEnd();
}

bool TCProjectTask::WriteBack(const std::string& path)
{
    if (Output == nullptr) return true;
    const int handle = DE_OpenFile(path.c_str());
    if (handle < 0) return false;
    const bool written = Output->WriteToXml(handle) != 0;
    // The data engine saves the list when the file is closed.
    const bool saved = DE_CloseFile(handle) == 0;
    return written && saved;
}
