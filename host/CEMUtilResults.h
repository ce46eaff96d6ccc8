#pragma once
// Result naming, result folders and result codes of the engines.
//
// The utility unit's routines live in the namespace TCEMUtil, which several
// headers of the unit extend (this one, CEMUtilCopy.h and the factories):
// callers write TCEMUtil::GetResultCode(...) whichever header declares it.
//
// Base path of a device's results: <device folder>/Sim/<device number>, or
// .../Scan/... when the device runs a scan; every result file is the base
// path followed by a suffix (".ex.spm", ".xy.ey.f.fld", ".ex.s.efd", ...).

#include <string>

namespace TCEMUtil {

// The base path of a device's result files, "/"-separated and normalised.
// Empty when the device folder is empty: a result path must lie below the
// device's own folder.
std::string ResultFileNaming(const std::string& deviceFolder, bool scan, int deviceNumber);

// True when the folder exists or could be made with every missing parent.
// False for an empty name; a folder that cannot be made is named in a
// message with the system's reason.
bool MakeResultFolder(const std::string& folder);

// True when the folder part of the path (before its last "/") exists or
// could be made with every missing parent (MakeResultFolder). False for an
// empty path or when something that is not a folder stands in the way.
bool ForceResultDir(const std::string& path);

// Deletes the result files a run of that kind left under the base path:
// the four S-parameter files, or the twelve 3D amplitude files. Nothing when
// the base is not the base path of a device's results (a decimal device
// number in a "Sim" or "Scan" folder); only regular files are deleted.
// Inside a TResultFileRun (host/ResultFile.h) the files go when the run ends,
// unless the run has written them again.
void DeleteOldResults(const std::string& base, bool sParameterRun);

// Deletes the file when it exists and is not a folder; "0" names no file.
// A result file still being written under that name is given up as well.
// A result file that another run put in place since this run's project
// lists were read stays (RemoveResultFile, host/ResultFile.h). Failures are
// ignored.
void DeleteFileIfExists(const std::string& name);

// The result code of a result file: seven digits chosen by the suffixes of
// the name followed by the group digit (1, or 2 for scan results). Only the
// group digit when the suffixes name no code (an ".spm" without ".ex"/".ey").
std::string GetResultCode(const std::string& name, int group);
// True when the name (a path or a file name) ends in an extension of a file
// the engines write (S-parameters, fields, mode and property files, the
// pre-run's input list); GetResultCode gives any other name a code as well.
bool IsResultFileName(const std::string& name);

// For each of the n positions, the index of the last of the m grid lines not
// above it (0 below all of them). Every grid line is looked at.
void LocateInGrid(int n, const double* positions, int* out, int m, const double* grid);

}  // namespace TCEMUtil
