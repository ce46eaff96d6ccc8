#pragma once
// The index-profile exports: the host asks for the refractive-index profile
// of a project's first device, written as an index-profile text file
// (host/IndexProfileWriter.h). The engines that can answer (the waveguide,
// 2D FDTD and 3D BPM engines) implement TCIndexExporter beside TCEngine and
// register their kind as usual; the exports reach them through
// TCEMUtil::EngineMaker, so the host never links an engine.

#include <string>

#include "datamodel/CProjectData.h"

class TCCircuitData;
class TCDeviceData;

// One export call's arguments, copied out of the host's texts.
struct TSIndexExportRequest {
    std::string ProjectFile;
    std::string OutputFile;
    // The z positions of the 3D export ("0, 5 10": blanks and commas
    // separate them); empty for the other exports.
    std::string Positions;
    // Two integers the 3D export hands on; no engine reads them.
    int A = 0;
    int B = 0;
};

class TCIndexExporter {
public:
    virtual ~TCIndexExporter() = default;
    // Reads the project, takes its first device and writes its index
    // profile to the output file. Returns the value the export hands back
    // to the host (each engine says which).
    virtual int IndexExecute(const TSIndexExportRequest& request) = 0;
};

// The project an export names, read with the data engine loaded for the read
// only (a run that holds the library keeps it); none when the file is
// missing or its design cannot be read.
TOwned<TCProjectData> ReadExportedProject(const std::string& projectFile);
// The first circuit of the project's first system, and its first device;
// none when the project has no such item.
TCCircuitData* FirstCircuitOf(TCProjectData& project);
TCDeviceData* FirstDeviceOf(TCProjectData& project);

// Makes an engine of the kind, runs its IndexExecute and frees the engine.
// 0 when no engine of the kind is registered or the engine does not export
// index profiles.
int RunIndexExport(int engineKind, const TSIndexExportRequest& request);

extern "C" {
// The host's export of a waveguide cross-section's index profile: the first
// cross-section device of the project, written to the output file by the
// waveguide engine. Returns what the engine's export returns (0).
int GetWGIndexFile(const char* projectFile, const char* outputFile);
// The same for the top view of the project's first device, written by the
// 2D FDTD engine (axes Z then Y). Returns what the engine's export returns (0).
int Get2DIndexFile(const char* projectFile, const char* outputFile);
}
