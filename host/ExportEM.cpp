#include "host/ExportEM.h"

#include <cstring>
#include <exception>
#include <limits>
#include <memory>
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

namespace {

// The integer words of a direct call read as ints; a word that does not fit
// an int spoils the whole call.
class TWordReader {
public:
    int Int(std::intptr_t word)
    {
        if (word < std::numeric_limits<int>::min() || word > std::numeric_limits<int>::max()) {
            fits_ = false;
            return 0;
        }
        return static_cast<int>(word);
    }
    // A flag lives in the low byte of its word.
    static bool Flag(std::intptr_t word) { return (word & 0xFF) != 0; }
    bool Fits() const { return fits_; }

private:
    bool fits_ = true;
};

// Runs one direct bend call on a fresh implementation: 1 when it computed its
// result, 0 when the words did not fit, the call refused its arguments, no
// bend engine is linked, or anything was thrown (logged; never passed on).
template <typename Call>
std::intptr_t RunBendCall(const TWordReader& words, Call call)
{
    if (!words.Fits()) return 0;
    try {
        const std::unique_ptr<TCBendCircuitCalls> calls = MakeBendCircuitCalls();
        return calls != nullptr && call(*calls) ? 1 : 0;
    } catch (const std::exception& error) {
        try {
            WriteLogLine(std::string("Exception in TCSBendInterface. (") + error.what() + ")");
        } catch (...) {
        }
    } catch (...) {
    }
    return 0;
}

} // namespace

extern "C" std::intptr_t Sbend_Connector(const TSbendConnectorArgumentList* list)
{
    if (list == nullptr) return 0;
    return RunBendCall(TWordReader(), [&](TCBendCircuitCalls& calls) { return calls.Execute(*list); });
}

extern "C" std::intptr_t AnalyticalSBend(std::intptr_t id, double lambda, std::intptr_t n1, std::intptr_t n2,
                                         double w1, double w2, double coreIndex, double claddingIndex, double l1,
                                         double l2, double length, double offset, double shape, double delta,
                                         std::intptr_t cells, std::intptr_t pmlLow, std::intptr_t pmlHigh,
                                         double window, const double* cellWidths, double dz, double* sReal,
                                         double* sImag, std::intptr_t pathType)
{
    TWordReader w;
    const int args[] = {w.Int(id), w.Int(n1), w.Int(n2), w.Int(cells), w.Int(pmlLow), w.Int(pmlHigh), w.Int(pathType)};
    return RunBendCall(w, [&](TCBendCircuitCalls& calls) {
        return calls.AnalyticalSBend(args[0], lambda, args[1], args[2], w1, w2, coreIndex, claddingIndex, l1, l2,
                                     length, offset, shape, delta, args[3], args[4], args[5], window, cellWidths, dz,
                                     sReal, sImag, args[6]);
    });
}

extern "C" std::intptr_t AnalyticalEllipse(std::intptr_t id, double lambda, double angle, std::intptr_t n1,
                                           std::intptr_t n2, double w1, double w2, double coreIndex,
                                           double claddingIndex, double l1, double l2, double a, double b, double delta,
                                           std::intptr_t cells, std::intptr_t pmlLow, std::intptr_t pmlHigh,
                                           double window, const double* cellWidths, double angleStep, double* sReal,
                                           double* sImag)
{
    TWordReader w;
    const int args[] = {w.Int(id), w.Int(n1), w.Int(n2), w.Int(cells), w.Int(pmlLow), w.Int(pmlHigh)};
    return RunBendCall(w, [&](TCBendCircuitCalls& calls) {
        return calls.AnalyticalEllipse(args[0], lambda, angle, args[1], args[2], w1, w2, coreIndex, claddingIndex, l1,
                                       l2, a, b, delta, args[3], args[4], args[5], window, cellWidths, angleStep,
                                       sReal, sImag);
    });
}

extern "C" std::intptr_t StraightWaveguide(std::intptr_t id, double lambda, std::intptr_t n1, std::intptr_t n2,
                                           double width, double coreIndex, double claddingIndex, double length,
                                           double* sReal, double* sImag)
{
    TWordReader w;
    const int args[] = {w.Int(id), w.Int(n1), w.Int(n2)};
    return RunBendCall(w, [&](TCBendCircuitCalls& calls) {
        return calls.StraightWaveguide(args[0], lambda, args[1], args[2], width, coreIndex, claddingIndex, length,
                                       sReal, sImag);
    });
}

extern "C" std::intptr_t NumericalSBend(std::intptr_t id, double lambda, std::intptr_t n1, std::intptr_t n2,
                                        double w1, double w2, double coreIndex, double claddingIndex, double l1,
                                        double l2, double length, double offset, double shape, double delta,
                                        std::intptr_t cells, std::intptr_t pmlLow, std::intptr_t pmlHigh,
                                        double window, const double* cellWidths, double dz, double* sReal,
                                        double* sImag, std::intptr_t pathType, std::intptr_t reflection,
                                        std::intptr_t padeOrder, std::intptr_t maxTrips, double relTolerance,
                                        std::intptr_t wavelengthIndex, std::intptr_t wavelengthCount, double alpha)
{
    TWordReader w;
    const int args[] = {w.Int(id),        w.Int(n1),        w.Int(n2),       w.Int(cells),
                        w.Int(pmlLow),    w.Int(pmlHigh),   w.Int(pathType), w.Int(padeOrder),
                        w.Int(maxTrips),  w.Int(wavelengthIndex), w.Int(wavelengthCount)};
    return RunBendCall(w, [&](TCBendCircuitCalls& calls) {
        return calls.NumericalSBend(args[0], lambda, args[1], args[2], w1, w2, coreIndex, claddingIndex, l1, l2,
                                    length, offset, shape, delta, args[3], args[4], args[5], window, cellWidths, dz,
                                    sReal, sImag, args[6], TWordReader::Flag(reflection), args[7], args[8],
                                    relTolerance, args[9], args[10], alpha);
    });
}

extern "C" std::intptr_t NumericalEllipse(std::intptr_t id, double lambda, double angle, std::intptr_t n1,
                                          std::intptr_t n2, double w1, double w2, double coreIndex,
                                          double claddingIndex, double l1, double l2, double a, double b, double delta,
                                          std::intptr_t cells, std::intptr_t pmlLow, std::intptr_t pmlHigh,
                                          double window, const double* cellWidths, double dz, double angleStep,
                                          double* sReal, double* sImag, std::intptr_t reflection,
                                          std::intptr_t padeOrder, std::intptr_t maxTrips, double relTolerance,
                                          std::intptr_t wavelengthIndex, std::intptr_t wavelengthCount, double alpha)
{
    TWordReader w;
    const int args[] = {w.Int(id),       w.Int(n1),       w.Int(n2),
                        w.Int(cells),    w.Int(pmlLow),   w.Int(pmlHigh),
                        w.Int(padeOrder), w.Int(maxTrips), w.Int(wavelengthIndex), w.Int(wavelengthCount)};
    return RunBendCall(w, [&](TCBendCircuitCalls& calls) {
        return calls.NumericalEllipse(args[0], lambda, angle, args[1], args[2], w1, w2, coreIndex, claddingIndex, l1,
                                      l2, a, b, delta, args[3], args[4], args[5], window, cellWidths, dz, angleStep,
                                      sReal, sImag, TWordReader::Flag(reflection), args[6], args[7], relTolerance,
                                      args[8], args[9], alpha);
    });
}
