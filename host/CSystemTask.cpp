#include "host/CSystemTask.h"

#include "datamodel/CBaseStructure.h"
#include "datamodel/COutputData.h"
#include "host/CEngineTaskMaker.h"
#include "host/VYRLog.h"
#include "platform/Thread.h"

TCSystemTask::TCSystemTask() = default;
TCSystemTask::~TCSystemTask() = default;

bool TCSystemTask::DoPerform(TCObject*& sender, TSObjectMessage& message)
{
    if (message.Code == 50001) {
        Execute();
        return true;
    }
    return DoPerformCommon(sender, message, false);
}

void TCSystemTask::Execute()
{
    if (Data == nullptr) return;
    if (Output == nullptr) Output = MakeOwned<TCOutputData>(std::uint8_t{2}).release();
    if (Data->Valid != 0) Output->SetModified(true);
    Output->Name = Data->Name;
    // A node made here must carry its system's key, or nothing below it could
    // be written back.
    if (Output->Key.empty()) Output->Key = Data->ID;

    for (int i = 0; i < Data->GetDataCount(); ++i) {
        plat::CheckSuspended();
        if (Connected) ReportItemProgress(i);
        TCEngineTask* child = StartChild(tkCircuitTask, Data->GetData(i));
        RunChild(child);
        ReleaseChild(child);
        if (Cancel) break;
    }
    DeleteChildTask();
}
