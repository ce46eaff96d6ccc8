#include "host/CSystemTask.h"

#include "datamodel/CBaseStructure.h"
#include "datamodel/COutputData.h"
#include "host/CEngineTaskMaker.h"

TCSystemTask::TCSystemTask() = default;
TCSystemTask::~TCSystemTask() = default;

bool TCSystemTask::DoPerform(TCObject*& sender, TSObjectMessage& message)
{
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

    RunChildForEachItem(tkCircuitTask);
    DeleteChildTask();
}
