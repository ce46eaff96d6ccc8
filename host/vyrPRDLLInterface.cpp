/*
 * Holds the process-wide entry objects of the progress library and fills them on load: the
 * requested name is mapped to a file name, the library is loaded, and each export is then looked
 * up by name.
 */
#include "host/vyrPRDLLInterface.h"

#include "platform/Library.h"
#include "platform/Text.h"

TVYRDLLEntry<TPR_ShowProgressForm> PR_ShowProgressForm;
TVYRDLLEntry<TPR_PerFormMessage> PR_PerFormMessage;
TVYRDLLEntry<TPR_SetTaskCaption> PR_SetTaskCaption;
TVYRDLLEntry<TPR_SetFormCaption> PR_SetFormCaption;
TVYRDLLEntry<TPR_SetProgressFormat> PR_SetProgressFormat;
TVYRDLLEntry<TPR_CloseProgressForm> PR_CloseProgressForm;
TVYRDLLEntry<TPR_GetUserMessage> PR_GetUserMessage;

namespace {

std::string LibraryFileName(const std::string& name)
{
    // Only the whole name is compared, so "RUVUV.DLL" becomes "libruvuv.so", while "sub/ruvuv.dll"
    // passes through unchanged.
    return plat::EqualsIgnoringCase(name, "ruvuv.dll") ? std::string(PR_DLLFileName) : name;
}

// Binds the entry when the library exports it; a missing entry stays empty
// without a message.
void BindIfPresent(TVYRDLLEntryBase& entry, TVYRModuleHandle module, const char* name)
{
    // Reset comes first so that an export missing from this library cannot leave a binding from an
    // earlier load.
    entry.Reset();
    if (plat::GetProcAddress(reinterpret_cast<plat::HMODULE>(module), name) != nullptr) entry.Bind(module, name);
}

}  // namespace

TVYRModuleHandle PR_DLLLoad(const std::string& name, TVYRDLLOnLoadEvent onLoad, bool relative)
{
    const TVYRModuleHandle module = VYRDLLLoad(LibraryFileName(name), onLoad, relative);
    // A failed load returns before any entry is touched, so earlier bindings stay as they were.
    if (module == 0) return 0;
    BindIfPresent(PR_ShowProgressForm, module, "ShowProgressForm");
    BindIfPresent(PR_PerFormMessage, module, "PerFormMessage");
    BindIfPresent(PR_SetTaskCaption, module, "SetTaskCaption");
    BindIfPresent(PR_SetFormCaption, module, "SetFormCaption");
    BindIfPresent(PR_SetProgressFormat, module, "SetProgressFormat");
    BindIfPresent(PR_CloseProgressForm, module, "CloseProgressForm");
    BindIfPresent(PR_GetUserMessage, module, "GetUserMessage");
    return module;
}

void PR_DLLUnload(TVYRModuleHandle& module) { VYRDLLUnload(module); }
