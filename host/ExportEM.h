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
std::intptr_t EM_SendMessage(std::intptr_t handle, std::intptr_t code, std::intptr_t sender, TSObjectMessage* block,
                             std::intptr_t fifth);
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
std::intptr_t AnalyticalSBend(std::intptr_t id, double lambda, std::intptr_t n1, std::intptr_t n2, double w1, double w2,
                              double coreIndex, double claddingIndex, double l1, double l2, double length,
                              double offset, double shape, double delta, std::intptr_t cells, std::intptr_t pmlLow,
                              std::intptr_t pmlHigh, double window, const double* cellWidths, double dz, double* sReal,
                              double* sImag, std::intptr_t pathType);
std::intptr_t AnalyticalEllipse(std::intptr_t id, double lambda, double angle, std::intptr_t n1, std::intptr_t n2,
                                double w1, double w2, double coreIndex, double claddingIndex, double l1, double l2,
                                double a, double b, double delta, std::intptr_t cells, std::intptr_t pmlLow,
                                std::intptr_t pmlHigh, double window, const double* cellWidths, double angleStep,
                                double* sReal, double* sImag);
std::intptr_t StraightWaveguide(std::intptr_t id, double lambda, std::intptr_t n1, std::intptr_t n2, double width,
                                double coreIndex, double claddingIndex, double length, double* sReal, double* sImag);
std::intptr_t NumericalSBend(std::intptr_t id, double lambda, std::intptr_t n1, std::intptr_t n2, double w1, double w2,
                             double coreIndex, double claddingIndex, double l1, double l2, double length, double offset,
                             double shape, double delta, std::intptr_t cells, std::intptr_t pmlLow,
                             std::intptr_t pmlHigh, double window, const double* cellWidths, double dz, double* sReal,
                             double* sImag, std::intptr_t pathType, std::intptr_t reflection, std::intptr_t padeOrder,
                             std::intptr_t maxTrips, double relTolerance, std::intptr_t wavelengthIndex,
                             std::intptr_t wavelengthCount, double alpha);
std::intptr_t NumericalEllipse(std::intptr_t id, double lambda, double angle, std::intptr_t n1, std::intptr_t n2,
                               double w1, double w2, double coreIndex, double claddingIndex, double l1, double l2,
                               double a, double b, double delta, std::intptr_t cells, std::intptr_t pmlLow,
                               std::intptr_t pmlHigh, double window, const double* cellWidths, double dz,
                               double angleStep, double* sReal, double* sImag, std::intptr_t reflection,
                               std::intptr_t padeOrder, std::intptr_t maxTrips, double relTolerance,
                               std::intptr_t wavelengthIndex, std::intptr_t wavelengthCount, double alpha);
// The 3D calls (the argument order of TSNumericalBend3DArguments and
// TSMakeUpPMLArguments, each complex array as its real then its imaginary
// part; docs/exports.md tables them).
std::intptr_t NumericalBend3D(
    std::intptr_t fullVector, std::intptr_t crossPolar, std::intptr_t mainCode, std::intptr_t unfold,
    std::intptr_t mirrorSign, double fileFrom, double fileTo, std::intptr_t fileSamples, double scanFrom, double scanTo,
    std::intptr_t scanPoints, std::intptr_t scanIndex, double lambda, const int* modeCounts, const double* portWidths,
    const int* widthSamples, double* coreReal, double* coreImag, double* claddingReal, double* claddingImag,
    double* corePaddedReal, double* corePaddedImag, double* claddingPaddedReal, double* claddingPaddedImag, double l1,
    double l2, double lengthOrB, double offsetOrA, double shape, double delta, std::intptr_t fileNy,
    std::intptr_t fileNx, const double* fileNodesY, const double* fileNodesX, std::intptr_t ny, std::intptr_t nx,
    const double* nodesY, const double* nodesX, std::intptr_t nyp, std::intptr_t nxp, const double* nodesYPadded,
    const double* nodesXPadded, std::intptr_t pmlYMin, std::intptr_t pmlYMax, std::intptr_t pmlXMin,
    std::intptr_t pmlXMax, const double* stepsY, const double* stepsX, const double* stepsYPadded,
    const double* stepsXPadded, double* pmlYReal, double* pmlYImag, double* pmlXReal, double* pmlXImag, double dz,
    double* coReal, double* coImag, double* crossReal, double* crossImag, std::intptr_t pathType,
    std::intptr_t reflection, std::intptr_t padeOrder, double alpha, std::intptr_t maxTrips, double relTolerance,
    std::intptr_t maxIterations, double solverTolerance, const char* neffFile, const char* eFile, const char* hFile,
    const char* neffFile2, const char* eFile2, const char* hFile2, double angle, double angleStep,
    std::intptr_t bendType);
std::intptr_t MakeUpPML(std::intptr_t ny, std::intptr_t nx, std::intptr_t pmlYMin, std::intptr_t pmlYMax,
                        std::intptr_t pmlXMin, std::intptr_t pmlXMax, const double* stepsY, double* stepsYPadded,
                        const double* nodesY, double* nodesYPadded, const double* stepsX, double* stepsXPadded,
                        const double* nodesX, double* nodesXPadded, double* firstReal, double* firstImag,
                        double* secondReal, double* secondImag, double* thirdReal, double* thirdImag,
                        double* firstPaddedReal, double* firstPaddedImag, double* secondPaddedReal,
                        double* secondPaddedImag, double* thirdPaddedReal, double* thirdPaddedImag);
std::intptr_t Straight3DWaveguide(double fileFrom, double fileTo, std::intptr_t fileSamples, double from, double to,
                                  std::intptr_t points, std::intptr_t index, double lambda, const int* widthSamples,
                                  std::intptr_t modes, double length, double* sReal, double* sImag,
                                  const char* neffFile);
}

// Whether the handle names a live handle of this module.
bool EM_IsHandle(std::intptr_t handle);
