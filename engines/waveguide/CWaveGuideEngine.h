#pragma once
// The waveguide mode engine (kind 8): the guided modes of one waveguide
// cross-section for every requested polarisation, vector pass, structure
// scan point and wavelength, written as the mode-field, effective-index,
// modal-property, index and equivalent-index files of the waveguide results
// (docs/result-files.md). The finite-difference solver or the effective-index
// solver computes each pass; the engine prepares grids and start values,
// checks the index distribution and writes the files.
//
// It also answers the index-profile export of a cross-section.

#include <complex>
#include <optional>
#include <string>
#include <vector>

#include "host/CEngine.h"
#include "host/IndexExporter.h"

class TCDeviceData;
class TCCrossSectionSolverPar;
class TCEngineInputCheck;

class TCWaveGuideEngine : public TCEngine, public TCIndexExporter {
    VYR_CLASS(TCWaveGuideEngine, TCEngine)

public:
    TCWaveGuideEngine() = default;
    ~TCWaveGuideEngine() override;

    std::optional<TResultFileList> Execute(const TEngineItems& items) override;
    // The device's inputs, before anything is written or allocated: false
    // after the message that names the setting and its value.
    bool CheckInputs(TCDeviceData& device, const TCCrossSectionSolverPar& settings);

    // Writes the real index of the project's first cross-section device on
    // its mesh as an index-profile file. Always 0.
    int IndexExecute(const TSIndexExportRequest& request) override;

    // The index distribution of a cross-section (cell NY*ix + iy):
    // 1 a cell of (nearly) zero permittivity, 2 all cells equal, -1 a
    // contrast below 0.001, 3 no rise and fall both across and along the
    // guide (perhaps no confinement), 0 a core.
    // The cross-section's rectangles and ellipses: sizes from 0 to the
    // longest length; false after the message.
    static bool CheckShapes(const TCDeviceData& device, TCEngineInputCheck& check);
    static int CheckIndexMatrix(bool symmetric, int NY, int NX, const std::complex<double>* eps);

    // Deletes the files a run of the polarisation selection (1 X, 2 Y,
    // 3 both) wrote under the base path.
    static void DeleteWaveGuideResults(const std::string& base, int selection);
};

// Texts the engine shows.
inline constexpr const char* kZeroInIndexMatrix = "There's zero in the index matrix";
inline constexpr const char* kFlatIndexMatrix = "The index matrix has the same value";
inline constexpr const char* kNoConfinement = "Warning: There might be no confinement region";
inline constexpr const char* kMeshTooSmall =
    "The cross-section mesh is too small for the mode solver: it needs at least 3 cells across X and 4 across Y";
