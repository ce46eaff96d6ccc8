#pragma once
// The C interface through which the host drives the module. A handle is the
// address of one hidden message window; 0 means none. Every function is
// called on the host's user-interface thread and never lets an exception out.

#include <cstdint>

#include "host/BendCircuitCalls.h"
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

// The direct bend calls (host/BendCircuitCalls.h gives the meaning of each
// argument). Integer arguments and addresses are pointer-sized words; a flag
// is read from the low byte of its word. Each returns 1 when it computed its
// result and 0 when it refused its arguments or the computation failed (the
// output arrays are then left as they were, or hold a partial result when the
// computation itself failed); no exception leaves them.
std::intptr_t Sbend_Connector(const TSbendConnectorArgumentList* list);
std::intptr_t AnalyticalSBend(std::intptr_t id, double lambda, std::intptr_t n1, std::intptr_t n2, double w1,
                              double w2, double coreIndex, double claddingIndex, double l1, double l2, double length,
                              double offset, double shape, double delta, std::intptr_t cells, std::intptr_t pmlLow,
                              std::intptr_t pmlHigh, double window, const double* cellWidths, double dz,
                              double* sReal, double* sImag, std::intptr_t pathType);
std::intptr_t AnalyticalEllipse(std::intptr_t id, double lambda, double angle, std::intptr_t n1, std::intptr_t n2,
                                double w1, double w2, double coreIndex, double claddingIndex, double l1, double l2,
                                double a, double b, double delta, std::intptr_t cells, std::intptr_t pmlLow,
                                std::intptr_t pmlHigh, double window, const double* cellWidths, double angleStep,
                                double* sReal, double* sImag);
std::intptr_t StraightWaveguide(std::intptr_t id, double lambda, std::intptr_t n1, std::intptr_t n2, double width,
                                double coreIndex, double claddingIndex, double length, double* sReal, double* sImag);
std::intptr_t NumericalSBend(std::intptr_t id, double lambda, std::intptr_t n1, std::intptr_t n2, double w1,
                             double w2, double coreIndex, double claddingIndex, double l1, double l2, double length,
                             double offset, double shape, double delta, std::intptr_t cells, std::intptr_t pmlLow,
                             std::intptr_t pmlHigh, double window, const double* cellWidths, double dz,
                             double* sReal, double* sImag, std::intptr_t pathType, std::intptr_t reflection,
                             std::intptr_t padeOrder, std::intptr_t maxTrips, double relTolerance,
                             std::intptr_t wavelengthIndex, std::intptr_t wavelengthCount, double alpha);
std::intptr_t NumericalEllipse(std::intptr_t id, double lambda, double angle, std::intptr_t n1, std::intptr_t n2,
                               double w1, double w2, double coreIndex, double claddingIndex, double l1, double l2,
                               double a, double b, double delta, std::intptr_t cells, std::intptr_t pmlLow,
                               std::intptr_t pmlHigh, double window, const double* cellWidths, double dz,
                               double angleStep, double* sReal, double* sImag, std::intptr_t reflection,
                               std::intptr_t padeOrder, std::intptr_t maxTrips, double relTolerance,
                               std::intptr_t wavelengthIndex, std::intptr_t wavelengthCount, double alpha);
}

// Whether the handle names a live handle of this module.
bool EM_IsHandle(std::intptr_t handle);
