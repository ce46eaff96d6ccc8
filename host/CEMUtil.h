#pragma once
// Free routines of the engine module's utility unit: reading a project's
// design tree and recorded result list, the engine and solver-settings
// factories, text-to-number conversions, the module-wide handle of the
// data-engine library. Result naming, folders and codes: CEMUtilResults.h.

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "datamodel/CProjectData.h"
#include "datamodel/SolverKinds.h"  // the engine kinds (TEEngineKind) and their captions
#include "runtime/VYRTypes.h"

class TCEngine;
class TCOutputData;

namespace TCEMUtil {

// --- project reading ----------------------------------------------------------
// The form for a file name, GetProjectData(path), is the design model's
// reader (datamodel/CProjectData.h). The run request's form reads the same
// way: the project file path is the zero-terminated text at the block's
// LParam (0 counts as an empty path), read up to MaxProjectPathLength
// characters; a longer or unterminated text is no path. None when the file
// is missing or cannot be opened (no message), or when reading the design
// fails ("There are some errors in reading project data"). The caller owns
// the tree (a tracked object).
TCProjectData* GetProjectData(TSObjectMessage block);
inline constexpr const char* ProjectReadFailure = "There are some errors in reading project data";
// The path carried by a run request, or empty.
std::string ProjectPathOf(const TSObjectMessage& block);
inline constexpr std::size_t MaxProjectPathLength = 4095;

// The result list recorded in the project; an empty level-1 tree when the
// project cannot be opened. Both trees are tracked objects (TrackedDelete).
TCOutputData* GetPrjOutputFiles(TCProjectData* data);

// Every file the project's result lists name on disk now (absolute,
// normalised paths), from a fresh reading of the project; none when the
// project or one of its lists cannot be read.
std::optional<std::set<std::string>> ListedResultFiles(TCProjectData* data);

// --- factories ----------------------------------------------------------------
using TEngineMaker = TCEngine* (*)();
// Registers the class that builds engines of a kind; each engine folder
// registers its kinds when the module loads. A kind without a caption in
// SolverKindTable (datamodel/SolverKinds.h: 0, 6, 11 to 13, above 17) is
// refused (false).
bool RegisterEngineKind(int kind, TEngineMaker maker);
// Removes a registration (tests).
void UnregisterEngineKind(int kind);
// The caption of a kind ("BPM Engine" ...; SolverKindTable); empty for a
// kind without engine.
std::string EngineCaption(int kind);
// A new engine of the kind with its caption set; none for a kind without an
// engine or whose engine is not built into the module.
TCEngine* EngineMaker(int kind);

// --- conversions --------------------------------------------------------------
double TryStrToFloat(const std::string& text, bool& ok);
int TryStrToInt(const std::string& text, bool& ok);

// --- the data-engine library --------------------------------------------------
// Takes a reference on the module-wide handle, loading the library with the
// first one. True when a reference was taken: the caller then owes exactly
// one UnloadDataEngine. False when the library could not be loaded (no
// reference; the next call tries again). Guarded by a lock: the engine managers and
// the index-file exports may load and release from different threads.
bool LoadDataEngine();
// Whether the library is loaded (a reference is held).
bool DataEngineLoaded();
// Gives back one reference; the library is released with the last one.
void UnloadDataEngine();
// Number of references held (tests).
int DataEngineReferences();

}  // namespace TCEMUtil
