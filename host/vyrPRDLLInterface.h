#pragma once
// Entry points of the progress library (libruvuv.so in the host program's
// folder), resolved by name when it is loaded.

#include <cstdint>
#include <string>

#include "runtime/VYRTypes.h"
#include "runtime/qorDllSupport.h"

// The signatures the progress library exports with C linkage.
extern "C" {
using TPR_ShowProgressForm = std::intptr_t(std::intptr_t reserved, std::intptr_t ownerWindow);
using TPR_PerFormMessage = void(std::intptr_t progressWindow, TSObjectMessage* block);
using TPR_SetTaskCaption = void(std::intptr_t progressWindow, std::intptr_t task, const char* text);
using TPR_SetFormCaption = void(std::intptr_t progressWindow, std::intptr_t task, const char* text);
using TPR_SetProgressFormat = void(std::intptr_t progressWindow, std::intptr_t task, int format);
using TPR_CloseProgressForm = void(std::intptr_t progressWindow);
using TPR_GetUserMessage = std::intptr_t(std::intptr_t progressWindow);
}

extern TVYRDLLEntry<TPR_ShowProgressForm> PR_ShowProgressForm;
extern TVYRDLLEntry<TPR_PerFormMessage> PR_PerFormMessage;
extern TVYRDLLEntry<TPR_SetTaskCaption> PR_SetTaskCaption;
extern TVYRDLLEntry<TPR_SetFormCaption> PR_SetFormCaption;
extern TVYRDLLEntry<TPR_SetProgressFormat> PR_SetProgressFormat;
extern TVYRDLLEntry<TPR_CloseProgressForm> PR_CloseProgressForm;
extern TVYRDLLEntry<TPR_GetUserMessage> PR_GetUserMessage;

// File name of the progress library in the host program's folder; a
// Windows-style name such as "RUVUV.dll" means this file.
inline constexpr const char* PR_DLLFileName = "libruvuv.so";

// Loads the library and binds the seven entries (an entry the library lacks
// stays empty, without a message). The module handle, or 0.
TVYRModuleHandle PR_DLLLoad(const std::string& name, TVYRDLLOnLoadEvent onLoad, bool relative);
// Releases the library (the entries bound to it are cleared) and sets the
// handle to 0.
void PR_DLLUnload(TVYRModuleHandle& module);
