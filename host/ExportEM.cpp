/*
 * Gives the host its C entry points: it creates handles, sends message blocks to the manager
 * behind a handle, and calls the bend and index calculations directly. A handle is the address of
 * a TTestForm1 kept in a locked table, and a message or a free looks it up there before the form
 * is touched. The bend calls first narrow their integer words through a TWordReader, then run on a
 * fresh implementation in RunBendCall. The extern "C" functions catch what is thrown, so no
 * exception crosses the C boundary.
 */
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
#include "host/frmTest.h"
#include "platform/MessageBox.h"
#include "runtime/VYRLog.h"

namespace {

// Held for each read or change of the table, but not while a form is built or deleted. The mutex
// is not recursive, so a form that called EM_IsHandle from its constructor or destructor would
// otherwise block on its own thread.
std::mutex handlesLock;

std::set<std::intptr_t>& Handles()
{
    // Built on first use, so the table exists however early the first call comes. Callers hold
    // handlesLock while they use the reference.
    static std::set<std::intptr_t> handles;
    return handles;
}

TTestForm1* FormOf(std::intptr_t handle)
{
    std::lock_guard<std::mutex> lock(handlesLock);
    // The table decides before the pointer is used: a word that is not in it gives null, since the
    // cast alone cannot tell a live form from any other number.
    return Handles().count(handle) != 0 ? reinterpret_cast<TTestForm1*>(handle) : nullptr;
}

std::intptr_t NewHandle(std::intptr_t hostWindow)
{
    auto* form = new TTestForm1;
    form->HostWindow = hostWindow;
    form->Visible = false;
    const auto handle = reinterpret_cast<std::intptr_t>(form);
    // The form is entered only after its fields are set, so another thread cannot find it half
    // prepared.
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
        // The erase count decides who deletes. When two calls bring the same handle, one gets 1
        // and goes on to the delete, the other gets 0 and returns, so the form is freed once.
        if (Handles().erase(handle) == 0) return;
        form = reinterpret_cast<TTestForm1*>(handle);
    }
    delete form;
}

// The codes the host may hand the manager in a block.
bool HostMayAsk(std::intptr_t code) { return code == ME_TASK_RUN || IsTaskRequestCode(code); }

}  // namespace

bool EM_IsHandle(std::intptr_t handle) { return FormOf(handle) != nullptr; }

extern "C" std::intptr_t EM_Create(std::intptr_t hostWindow)
{
    try {
        return NewHandle(hostWindow);
    } catch (...) {
        // Zero cannot be mistaken for a handle, because a handle is the address of an existing
        // form.
        return 0;
    }
}

// Two codes play a part: the code parameter selects creation or destruction, and for everything
// else the block's own Code says what the manager is asked. Only creation returns something other
// than 0, so a 0 tells the host nothing about whether a request was accepted.
extern "C" std::intptr_t EM_SendMessage(std::intptr_t handle, std::intptr_t code, std::intptr_t sender,
                                        TSObjectMessage* block, std::intptr_t)
{
    try {
        if (handle == 0) return 0;
        if (code == ME_CREATE_NEWTASK) {
            WriteLogLine("ME_CREATE_NEWTASK");
            // The incoming handle becomes the new form's HostWindow and is not looked up in the
            // table.
            return NewHandle(handle);
        }
        if (code == ME_DISTROY_TASK) {
            WriteLogLine("ME_DISTROY_TASK");
            // The inner try lets a failure in freeing be shown; the outer catch would swallow it
            // silently.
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
        // Whatever the host left in Extra does not reach the manager.
        request.Extra = 0;
        // Tests the block's Code, not the code parameter, so a block with any other manager code
        // stops here even when the parameter is ME_TASK_RUN.
        if (!HostMayAsk(request.Code)) return 0;
        // The sender word is taken as an object only when the code parameter is ME_TASK_RUN. With
        // another parameter the manager gets a null sender, even if the block itself asks for a
        // run.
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
        // This form never enters the handle table, so the host gets no handle to it; 1 only says
        // that it could be built and freed.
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
        // FreeHandle ignores a handle that is not in the table, and the host gets 0 in either
        // case.
        if (handle != 0) FreeHandle(handle);
    } catch (...) {
    }
    return 0;
}

extern "C" void DoLogGUI(const char* text)
{
    try {
        std::string line = "[GUI]";
        // Limits the line to 511 characters: the prefix takes 5, so at most 506 come from the
        // text. strnlen also stops reading there, so a text without a terminator is not followed
        // further.
        if (text != nullptr) line.append(text, strnlen(text, 511 - line.size()));
        WriteLogLine(line);
    } catch (...) {
    }
}

extern "C" int GetIndexFile(const char* positions, const char* projectFile, const char* outputFile, int a, int b)
{
    try {
        // All three texts are required; a missing one ends the call before the request is filled.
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
        // Where intptr_t has 64 bits, a word of 2147483648 is one above the largest int: it reads
        // as 0 and clears fits_. Where intptr_t is as wide as int, the test cannot fail.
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
    // Once false it stays false, so callers can read all their words first and leave a single
    // check to RunBendCall.
    bool fits_ = true;
};

// Runs one direct bend call on a fresh implementation: 1 when it computed its
// result, 0 when the words did not fit, the call refused its arguments, no
// bend engine is linked, or anything was thrown (logged; never passed on).
template <typename Call>
std::intptr_t RunBendCall(const TWordReader& words, Call call)
{
    // Comes before the implementation is made, so the zeros that stand in for words out of range
    // never reach a calculation.
    if (!words.Fits()) return 0;
    try {
        // Made for this call and freed on return, so this object carries no state from one call to
        // the next.
        const std::unique_ptr<TCBendCircuitCalls> calls = MakeBendCircuitCalls();
        return calls != nullptr && call(*calls) ? 1 : 0;
    } catch (const std::exception& error) {
        // Building the text and writing the log can throw as well, and an exception from inside a
        // handler would leave the function; hence a try of its own.
        try {
            WriteLogLine(std::string("Exception in TCSBendInterface. (") + error.what() + ")");
        } catch (...) {
        }
    } catch (...) {
    }
    return 0;
}

}  // namespace

extern "C" std::intptr_t Sbend_Connector(const TSbendConnectorArgumentList* list)
{
    if (list == nullptr) return 0;
    // The list has no separate words to narrow, so a fresh reader is passed, whose Fits is true.
    return RunBendCall(TWordReader(), [&](TCBendCircuitCalls& calls) { return calls.Execute(*list); });
}

extern "C" std::intptr_t AnalyticalSBend(std::intptr_t id, double lambda, std::intptr_t n1, std::intptr_t n2, double w1,
                                         double w2, double coreIndex, double claddingIndex, double l1, double l2,
                                         double length, double offset, double shape, double delta, std::intptr_t cells,
                                         std::intptr_t pmlLow, std::intptr_t pmlHigh, double window,
                                         const double* cellWidths, double dz, double* sReal, double* sImag,
                                         std::intptr_t pathType)
{
    TWordReader w;
    // The words must be read before RunBendCall, which checks Fits before it runs the lambda.
    // Later code finds them by position, so cells is args[3] and pathType is args[6]; a word
    // inserted in the middle shifts every index after it. Capturing by reference is enough,
    // because the lambda runs before this function returns.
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
    // The same first six positions as in AnalyticalSBend, but with no path type after them.
    const int args[] = {w.Int(id), w.Int(n1), w.Int(n2), w.Int(cells), w.Int(pmlLow), w.Int(pmlHigh)};
    return RunBendCall(w, [&](TCBendCircuitCalls& calls) {
        return calls.AnalyticalEllipse(args[0], lambda, angle, args[1], args[2], w1, w2, coreIndex, claddingIndex, l1,
                                       l2, a, b, delta, args[3], args[4], args[5], window, cellWidths, angleStep, sReal,
                                       sImag);
    });
}

extern "C" std::intptr_t StraightWaveguide(std::intptr_t id, double lambda, std::intptr_t n1, std::intptr_t n2,
                                           double width, double coreIndex, double claddingIndex, double length,
                                           double* sReal, double* sImag)
{
    TWordReader w;
    // Only three words need narrowing here, as this call takes no cells or PML counts.
    const int args[] = {w.Int(id), w.Int(n1), w.Int(n2)};
    return RunBendCall(w, [&](TCBendCircuitCalls& calls) {
        return calls.StraightWaveguide(args[0], lambda, args[1], args[2], width, coreIndex, claddingIndex, length,
                                       sReal, sImag);
    });
}

extern "C" std::intptr_t NumericalSBend(std::intptr_t id, double lambda, std::intptr_t n1, std::intptr_t n2, double w1,
                                        double w2, double coreIndex, double claddingIndex, double l1, double l2,
                                        double length, double offset, double shape, double delta, std::intptr_t cells,
                                        std::intptr_t pmlLow, std::intptr_t pmlHigh, double window,
                                        const double* cellWidths, double dz, double* sReal, double* sImag,
                                        std::intptr_t pathType, std::intptr_t reflection, std::intptr_t padeOrder,
                                        std::intptr_t maxTrips, double relTolerance, std::intptr_t wavelengthIndex,
                                        std::intptr_t wavelengthCount, double alpha)
{
    TWordReader w;
    // The reflection word is left out because it goes through Flag and has no int range to check.
    // The words behind it therefore close up: padeOrder is args[7], maxTrips args[8], and the two
    // wavelength words are args[9] and args[10].
    const int args[] = {w.Int(id),
                        w.Int(n1),
                        w.Int(n2),
                        w.Int(cells),
                        w.Int(pmlLow),
                        w.Int(pmlHigh),
                        w.Int(pathType),
                        w.Int(padeOrder),
                        w.Int(maxTrips),
                        w.Int(wavelengthIndex),
                        w.Int(wavelengthCount)};
    return RunBendCall(w, [&](TCBendCircuitCalls& calls) {
        return calls.NumericalSBend(args[0], lambda, args[1], args[2], w1, w2, coreIndex, claddingIndex, l1, l2, length,
                                    offset, shape, delta, args[3], args[4], args[5], window, cellWidths, dz, sReal,
                                    sImag, args[6], TWordReader::Flag(reflection), args[7], args[8], relTolerance,
                                    args[9], args[10], alpha);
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
    // Without a path type each later index is one lower than in NumericalSBend: padeOrder is
    // args[6] here, not args[7].
    const int args[] = {
        w.Int(id),      w.Int(n1),        w.Int(n2),       w.Int(cells),           w.Int(pmlLow),
        w.Int(pmlHigh), w.Int(padeOrder), w.Int(maxTrips), w.Int(wavelengthIndex), w.Int(wavelengthCount)};
    return RunBendCall(w, [&](TCBendCircuitCalls& calls) {
        return calls.NumericalEllipse(args[0], lambda, angle, args[1], args[2], w1, w2, coreIndex, claddingIndex, l1,
                                      l2, a, b, delta, args[3], args[4], args[5], window, cellWidths, dz, angleStep,
                                      sReal, sImag, TWordReader::Flag(reflection), args[6], args[7], relTolerance,
                                      args[8], args[9], alpha);
    });
}

extern "C" std::intptr_t NumericalBend3D(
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
    std::intptr_t bendType)
{
    TWordReader w;
    // Fields are set by name, since neighbouring parameters of the same type could be swapped
    // unnoticed in so long a list. Arrays and file names are stored as pointers, not copied, so
    // the host's buffers must stay valid until the call returns.
    TSNumericalBend3DArguments a;
    // Only the low byte counts: 0x100 reads as false and 0x101 as true. A flag cannot spoil the
    // call, whereas crossPolar below is a full int and can.
    a.FullVector = TWordReader::Flag(fullVector);
    a.CrossPolar = w.Int(crossPolar);
    a.MainCode = w.Int(mainCode);
    a.Unfold = w.Int(unfold);
    a.MirrorSign = w.Int(mirrorSign);
    a.FileFrom = fileFrom;
    a.FileTo = fileTo;
    a.FileSamples = w.Int(fileSamples);
    a.ScanFrom = scanFrom;
    a.ScanTo = scanTo;
    a.ScanPoints = w.Int(scanPoints);
    a.ScanIndex = w.Int(scanIndex);
    a.Lambda = lambda;
    a.ModeCounts = modeCounts;
    a.PortWidths = portWidths;
    a.WidthSamples = widthSamples;
    a.CoreProfile = {coreReal, coreImag};
    a.CladdingProfile = {claddingReal, claddingImag};
    a.CoreProfilePadded = {corePaddedReal, corePaddedImag};
    a.CladdingProfilePadded = {claddingPaddedReal, claddingPaddedImag};
    a.L1 = l1;
    a.L2 = l2;
    // B comes before A here, while the ellipse calls above take a before b; both are doubles, so a
    // swap would still compile.
    a.LengthOrB = lengthOrB;
    a.OffsetOrA = offsetOrA;
    a.Shape = shape;
    a.Delta = delta;
    a.FileNy = w.Int(fileNy);
    a.FileNx = w.Int(fileNx);
    a.FileNodesY = fileNodesY;
    a.FileNodesX = fileNodesX;
    a.Ny = w.Int(ny);
    a.Nx = w.Int(nx);
    a.NodesY = nodesY;
    a.NodesX = nodesX;
    a.Nyp = w.Int(nyp);
    a.Nxp = w.Int(nxp);
    a.NodesYPadded = nodesYPadded;
    a.NodesXPadded = nodesXPadded;
    a.PmlYMin = w.Int(pmlYMin);
    a.PmlYMax = w.Int(pmlYMax);
    a.PmlXMin = w.Int(pmlXMin);
    a.PmlXMax = w.Int(pmlXMax);
    a.StepsY = stepsY;
    a.StepsX = stepsX;
    a.StepsYPadded = stepsYPadded;
    a.StepsXPadded = stepsXPadded;
    a.PmlY = {pmlYReal, pmlYImag};
    a.PmlX = {pmlXReal, pmlXImag};
    a.Dz = dz;
    a.CoPolarS = {coReal, coImag};
    a.CrossPolarS = {crossReal, crossImag};
    a.PathType = w.Int(pathType);
    a.Reflection = TWordReader::Flag(reflection);
    a.PadeOrder = w.Int(padeOrder);
    a.Alpha = alpha;
    a.MaxTrips = w.Int(maxTrips);
    a.RelTolerance = relTolerance;
    a.MaxIterations = w.Int(maxIterations);
    a.SolverTolerance = solverTolerance;
    a.NeffFile = neffFile;
    a.EFile = eFile;
    a.HFile = hFile;
    a.NeffFile2 = neffFile2;
    a.EFile2 = eFile2;
    a.HFile2 = hFile2;
    a.Angle = angle;
    a.AngleStep = angleStep;
    a.BendType = w.Int(bendType);
    // Every w.Int above has run by now, so a single word out of range anywhere in the list refuses
    // the call as a whole.
    return RunBendCall(w, [&](TCBendCircuitCalls& calls) { return calls.NumericalBend3D(a); });
}

extern "C" std::intptr_t MakeUpPML(std::intptr_t ny, std::intptr_t nx, std::intptr_t pmlYMin, std::intptr_t pmlYMax,
                                   std::intptr_t pmlXMin, std::intptr_t pmlXMax, const double* stepsY,
                                   double* stepsYPadded, const double* nodesY, double* nodesYPadded,
                                   const double* stepsX, double* stepsXPadded, const double* nodesX,
                                   double* nodesXPadded, double* firstReal, double* firstImag, double* secondReal,
                                   double* secondImag, double* thirdReal, double* thirdImag, double* firstPaddedReal,
                                   double* firstPaddedImag, double* secondPaddedReal, double* secondPaddedImag,
                                   double* thirdPaddedReal, double* thirdPaddedImag)
{
    TWordReader w;
    // Const pointers are input only; through the others the calculation can write straight into
    // the host's arrays.
    TSMakeUpPMLArguments a;
    a.Ny = w.Int(ny);
    a.Nx = w.Int(nx);
    a.PmlYMin = w.Int(pmlYMin);
    a.PmlYMax = w.Int(pmlYMax);
    a.PmlXMin = w.Int(pmlXMin);
    a.PmlXMax = w.Int(pmlXMax);
    a.StepsY = stepsY;
    a.StepsYPadded = stepsYPadded;
    a.NodesY = nodesY;
    a.NodesYPadded = nodesYPadded;
    a.StepsX = stepsX;
    a.StepsXPadded = stepsXPadded;
    a.NodesX = nodesX;
    a.NodesXPadded = nodesXPadded;
    a.Profiles[0] = {firstReal, firstImag};
    a.Profiles[1] = {secondReal, secondImag};
    a.Profiles[2] = {thirdReal, thirdImag};
    // Index i here must name the same profile as Profiles[i] above, because only the position ties
    // a padded profile to its plain one.
    a.ProfilesPadded[0] = {firstPaddedReal, firstPaddedImag};
    a.ProfilesPadded[1] = {secondPaddedReal, secondPaddedImag};
    a.ProfilesPadded[2] = {thirdPaddedReal, thirdPaddedImag};
    return RunBendCall(w, [&](TCBendCircuitCalls& calls) { return calls.MakeUpPML(a); });
}

extern "C" std::intptr_t Straight3DWaveguide(double fileFrom, double fileTo, std::intptr_t fileSamples, double from,
                                             double to, std::intptr_t points, std::intptr_t index, double lambda,
                                             const int* widthSamples, std::intptr_t modes, double length, double* sReal,
                                             double* sImag, const char* neffFile)
{
    TWordReader w;
    // Only the four integer words are gathered; the doubles and pointers go to the call directly,
    // so the positions here skip them and modes is args[3].
    const int args[] = {w.Int(fileSamples), w.Int(points), w.Int(index), w.Int(modes)};
    return RunBendCall(w, [&](TCBendCircuitCalls& calls) {
        return calls.Straight3DWaveguide(fileFrom, fileTo, args[0], from, to, args[1], args[2], lambda, widthSamples,
                                         args[3], length, sReal, sImag, neffFile);
    });
}
