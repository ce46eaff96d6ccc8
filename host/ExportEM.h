#pragma once
// The C interface through which the host drives the module. A handle is the
// address of one hidden message window; 0 means none. Every function is
// called on the host's user-interface thread and never lets an exception out.

#include <cstdint>

#include "runtime/MessageCodes.h"
#include "runtime/VYRTypes.h"

extern "C" {
// A new handle whose end reports (ME_TASK_FINISHED) go to hostWindow; 0 on
// failure.
std::intptr_t EM_Create(std::intptr_t hostWindow);
// ME_CREATE_NEWTASK: a new handle with the first argument as host window
// (returned); ME_DISTROY_TASK: destroys the handle; otherwise the block goes
// to the handle's manager (only run requests ME_TASK_RUN and the task
// requests ME_TASK_SUSPEND to ME_TASK_DYNAMICSHOW_OFF are taken from the
// host). Returns 0 except for ME_CREATE_NEWTASK; 0 for an unknown handle or
// a missing block.
std::intptr_t EM_SendMessage(std::intptr_t handle, std::intptr_t code, std::intptr_t sender,
                             TSObjectMessage* block, std::intptr_t fifth);
// Makes a handle's window as a test form and frees it again: 1, or 0.
std::intptr_t EM_CreateFormModal();
// Destroys the handle (a running task is cancelled and waited for). 0.
std::intptr_t EM_Destroy(std::intptr_t handle);
// Writes "[GUI]" + text as a log line (at most 511 characters).
void DoLogGUI(const char* text);
// The 3D device's index slices at the z positions of the list ("0, 5 10")
// for the first device of the project, written to the output file; a and b
// are handed on and not used. 1 when the file was written completely, 0
// otherwise (also for a missing text).
int GetIndexFile(const char* positions, const char* projectFile, const char* outputFile, int a, int b);
}

// Whether the handle names a live handle of this module.
bool EM_IsHandle(std::intptr_t handle);
