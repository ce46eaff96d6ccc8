#pragma once
// The waveguides of a 3D device as the 3D FDTD and the 3D hybrid read them: the
// headers and sweeps of their mode files, the device x cells each supplies, the
// width sample each port takes, and their own index tables on the mode grids.

#include <complex>
#include <string>
#include <vector>

class TCDeviceData;

// One port of the device as the run uses it. Sides: 1 low z, 2 low y, 3 high z, 4 high y.
struct TFDTD3DPort {
    int waveguide = 0;  // index into the device's waveguide list
    int side = 1;
    int modes = 0;
    double distance = 0.0;  // lateral centre from the first interior node, micrometres
    double width = 0.0;
    double angle = 0.0;  // degrees
    double tilt = 0.0;   // -angle on sides 1 and 4, +angle on sides 2 and 3
    double zStart = 0.0;
};

// What the run reads of one waveguide's mode files.
struct TFDTD3DWaveguide {
    std::string base;       // <result folder>/<number>
    std::string indexFile;  // base + ".ex.dex" (".ey.dex" for a Y-only run)
    // Grid header of the index file, as the waveguide readers give it: parameter lines
    // K (at most three kept), lateral and vertical cell counts NY, NX, half-window flag
    // UseSymmetry (1: the grid is one half of a mirror-symmetric section) and its
    // SymmetryKind, waveguide kind.
    struct {
        int IsBend = 0, UseSymmetry = 0, IsComplex = 0, SymmetryKind = 0, FullVector = 0, ModeCount = 0,
            PolarizationCode = 0, K = 0;
        int NY = 0, NX = 0;
        int Kind = 0;
    } header;
    int sweepPoints = 1;  // the wavelength sweep of the files (their last parameter line)
    double sweepFirst = 0.0, sweepSecond = 0.0;
    std::vector<int> widthSample;  // per port: which width sample of the files serves it
    int xStart = 0, xEnd = 0;      // device x cells [xStart, xEnd) this waveguide supplies
};

class TFDTD3DWaveguides {
public:
    // Whether the X and Y mode files of each of `waveguides` (numbers in the
    // device's list: those whose modes the ports take) lie on one mesh; false
    // after the message, which names the device and the waveguide.
    static bool CompareWaveguideXY(TCDeviceData& device, const std::vector<int>& waveguides);
    // Headers, parameter lines and mesh sizes of every waveguide; false (with the
    // message) when a mesh has no cells.
    static bool GetMultiWaveguideInfo(TCDeviceData& device, int polarisation, std::vector<TFDTD3DWaveguide>& guides);
    // The width sample of every port under every waveguide; the W value.
    static double getIndexW(std::vector<TFDTD3DWaveguide>& guides, const std::vector<TFDTD3DPort>& ports);
    // The waveguide that launches and reads each port's mode: the one whose guide has
    // the port's width (TPortWaveGuides); `widths` are the ports' widths in port order.
    // False, with the message shown and logged, when a port has none.
    static bool AssignPortWaveguides(TCDeviceData& device, const std::vector<TFDTD3DWaveguide>& guides,
                                     const std::vector<double>& widths, std::vector<int>& waveguideOfPort);
    // The refractive index (the square root of the .dex permittivity) of a waveguide's
    // own cross-section on its mode grid, cell (lateral i, vertical j) at j * NY + i like
    // the mode tables, at width sample `widthSample` (0 for a cross-section whose width
    // is not scanned) and the sample of the waveguide's sweep nearest to lambda; empty
    // when the file cannot be read. Port overlaps weigh the mode with it, whatever the
    // device holds at the port.
    static std::vector<std::complex<double>> WaveguideIndexTable(const TFDTD3DWaveguide& g, const std::string& dex,
                                                                 int widthSample, double lambda);
    // Device x cells each waveguide supplies.
    static void GetIndexInfo(TCDeviceData& device, const std::vector<double>& x, std::vector<TFDTD3DWaveguide>& guides);
    // Warns (OK/Cancel) when a step exceeds a tenth of the wavelength in a cell's
    // material; false on Cancel. Clears meshCheck once the user accepted.
    static bool CheckMeshSize(const std::vector<double>& grid, const std::vector<double>& x,
                              const std::vector<double>& y, const std::vector<double>& z, double wavelength,
                              bool& meshCheck);
};
