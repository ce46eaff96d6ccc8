#pragma once
// Copies of the data-engine records that the design tree keeps, and the
// readers that collect the shapes, index models and variables of a device's
// channels, material domains and ports.
//
// The records handed out by the data engine live only while the project file
// is open; every copy made here is owned by this module (tracked storage of
// the diagnostics log, held by TCopyPtr) and shares nothing with the record
// it was made from.

#include <complex>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "designdata/radORStructure.h"
#include "runtime/VYRLog.h"

struct TSXYZParser;
struct TSParserVarParam;

namespace TCEMUtil {

// Releases a copy through the diagnostics log.
struct TCopyDelete {
    template <class T>
    void operator()(T* copy) const
    {
        TrackedDelete(copy);
    }
};
template <class T>
using TCopyPtr = std::unique_ptr<T, TCopyDelete>;

// The variables visible from one shape (its own first, then its ancestors').
using TVariableList = std::vector<TCopyPtr<TSVariable>>;

// The parallel lists a reader fills. Entry k of each list belongs to the same
// channel, material domain or port: IndexModels[k] is empty where that item
// has no index model (and the port reader leaves IndexModels empty).
struct TSShapeLists {
    std::vector<TCopyPtr<TSShape>> Shapes;
    std::vector<TCopyPtr<TSRIModel>> IndexModels;
    std::vector<TVariableList> Variables;
};

// Shape kinds of the readers.
inline constexpr int kLayoutShapes = 1;        // DE_ReadTopShape
inline constexpr int kCrossSectionShapes = 2;  // DE_ReadCrossShape

// --- texts ------------------------------------------------------------------
// destination := a copy of the source text; a null source gives "".
void ShortStrCopy(std::string& destination, const std::string& source);
void ShortStrCopy(std::string& destination, const char* source);
void CopyDEString(std::string& destination, const std::string& source);
void CopyDEString(std::string& destination, const char* source);

// --- record copies (none for none, or when storage cannot be had) -------------
// Every field, without the shape library's evaluated record and outline.
TCopyPtr<TSShape> ShapeCopy(const TSShape* shape);
TCopyPtr<TSParameter> CopyParameterValue(const TSParameter* parameter);
TCopyPtr<TSVariable> CopyVariableValue(const TSVariable* variable);
// The model with its table rows and parameters. A model without table rows
// shows "can not read the data of the table from RIModel" and is copied
// without rows. Only parameters the model really holds are copied, and the
// copy's ParameterCount says how many.
TCopyPtr<TSRIModel> CopyEquivalentRefractiveIndex(const TSRIModel* model);

// --- readers -------------------------------------------------------------------
// The shapes (of the kind), variables and index models of the device's
// channels. False when a channel record is missing or lists is none.
bool ReadChannelData(TSShapeLists* lists, int handle, const TSDevice* device, int shapeKind);
// The same over the material domains, with a message box for each piece that
// is missing; each model copy takes its material domain's number. An
// arrayed-waveguide grating reads its first material domain only.
bool ReadMaterialDomainData(TSShapeLists* lists, int handle, const TSDevice* device, int shapeKind);
// The layout shapes of the device's ports, each with its port number (-1 when
// the port's number text is not a number). True at once, reading nothing, for
// an arrayed-waveguide grating; otherwise decided by the last port: true
// after a port whose shape was read, false after a missing port record.
bool ReadPortShapeData(TSShapeLists* lists, int handle, const TSDevice* device);

// --- release ---------------------------------------------------------------------
// Free every copy, last first, and leave the list empty.
void ClearRefrectiveIndexList(std::vector<TCopyPtr<TSRIModel>>& list);
void ClearShapeVariableList(std::vector<TVariableList>& list);

// --- index at a point ------------------------------------------------------------
// n + ik of the model at the point (a, b) of the shape's plane; empty, after
// the evaluator's message box, when the model cannot be evaluated. The
// parser is the caller's record: the evaluator binds its coordinates.
std::optional<std::complex<double>> ComplexIndexValue(const TSRIModel* model, const TSShape* shape,
                                                      std::span<TSParserVarParam* const> parameters,
                                                      TSXYZParser& parser, double a, double b,
                                                      TEPolarization polarization);

// Whether the component code is that of an arrayed-waveguide grating.
bool IsArrayedWaveguideGrating(std::int32_t componentCode);

}  // namespace TCEMUtil
