#include "host/ExportEM.h"

#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "host/CEMUtil.h"
#include "host/CEngineManager.h"
#include "host/IndexExporter.h"
#include "runtime/VYRLog.h"
#include "host/frmTest.h"
#include "platform/MessageBox.h"

namespace {

std::mutex handlesLock;

std::set<std::intptr_t>& Handles()
{
    static std::set<std::intptr_t> handles;
    return handles;
}

TTestForm1* FormOf(std::intptr_t handle)
{
    std::lock_guard<std::mutex> lock(handlesLock);
    return Handles().count(handle) != 0 ? reinterpret_cast<TTestForm1*>(handle) : nullptr;
}

std::intptr_t NewHandle(std::intptr_t hostWindow)
{
    auto* form = new TTestForm1;
    form->HostWindow = hostWindow;
    form->Visible = false;
    const auto handle = reinterpret_cast<std::intptr_t>(form);
    std::lock_guard<std::mutex> lock(handlesLock);
    Handles().insert(handle);
    return handle;
}

// Takes the handle out of the table and frees its window.
void FreeHandle(std::intptr_t handle)
{
    TTestForm1* form = nullptr;
    {
        std::lock_guard<std::mutex> lock(handlesLock);
        if (Handles().erase(handle) == 0) return;
        form = reinterpret_cast<TTestForm1*>(handle);
    }
    delete form;
}

// The codes the host may hand the manager in a block.
bool HostMayAsk(std::intptr_t code)
{
    return code == ME_TASK_RUN || IsTaskRequestCode(code);
}

} // namespace

bool EM_IsHandle(std::intptr_t handle)
{
    return FormOf(handle) != nullptr;
}

extern "C" std::intptr_t EM_Create(std::intptr_t hostWindow)
{
    try {
        return NewHandle(hostWindow);
    } catch (...) {
        return 0;
    }
}

extern "C" std::intptr_t EM_SendMessage(std::intptr_t handle, std::intptr_t code, std::intptr_t sender,
                                        TSObjectMessage* block, std::intptr_t)
{
    try {
        if (handle == 0) return 0;
        if (code == ME_CREATE_NEWTASK) {
            WriteLogLine("ME_CREATE_NEWTASK");
            return NewHandle(handle);
        }
        if (code == ME_DISTROY_TASK) {
            WriteLogLine("ME_DISTROY_TASK");
            try {
                FreeHandle(handle);
            } catch (...) {
                plat::ShowMessage("There are some errors in Destroy part");
            }
            return 0;
        }
        WriteLogLine("EM_SendMessage");
        TTestForm1* form = FormOf(handle);
        if (form == nullptr || form->Manager == nullptr || block == nullptr) return 0;
        // The manager works on its own copy: the host's block is only read.
        TSObjectMessage request = *block;
        request.Extra = 0;
        if (!HostMayAsk(request.Code)) return 0;
        TCObject* from = code == ME_TASK_RUN ? reinterpret_cast<TCObject*>(sender) : nullptr;
        form->Manager->Perform(from, request);
    } catch (...) {
        // Nothing may leave the module towards the host.
    }
    return 0;
}

extern "C" std::intptr_t EM_CreateFormModal()
{
    try {
        auto* form = new TTestForm1;
        form->Sizeable = true;
        form->HostWindow = 0;
        // The host is headless: the modal form closes at once.
        delete form;
        return 1;
    } catch (...) {
        return 0;
    }
}

extern "C" std::intptr_t EM_Destroy(std::intptr_t handle)
{
    try {
        if (handle != 0) FreeHandle(handle);
    } catch (...) {
    }
    return 0;
}

extern "C" void DoLogGUI(const char* text)
{
    try {
        std::string line = "[GUI]";
        if (text != nullptr) line.append(text, strnlen(text, 511 - line.size()));
        WriteLogLine(line);
    } catch (...) {
    }
}

extern "C" int GetIndexFile(const char* positions, const char* projectFile, const char* outputFile, int a, int b)
{
    try {
        if (positions == nullptr || projectFile == nullptr || outputFile == nullptr) return 0;
        TSIndexExportRequest request;
        request.Positions = positions;
        request.ProjectFile = projectFile;
        request.OutputFile = outputFile;
        request.A = a;
        request.B = b;
        return RunIndexExport(ekBPM3D, request);
    } catch (...) {
        return 0;
    }
}
