#pragma once
// Which of a 3D device's waveguides (cross-sections) launches and reads each
// port's mode, and which width sample of its mode files: the one whose guide
// is as wide as the port. The 3D BPM, the 3D FDTD and the 3D hybrid share it.

#include <string>
#include <vector>

class TCDeviceData;

struct TSPortWaveGuide {
    int Waveguide = 0;  // index into the device's waveguide list
    int Sample = 0;     // width sample of that waveguide's mode files
};

// The mesh a mode file's header gives: its file and its lateral and vertical cells.
struct TSModeFileMesh {
    std::string File;
    int Lateral = 0, Vertical = 0;
};

class TPortWaveGuides {
public:
    // A port and a guide are of one width when they differ by less than this (um).
    static constexpr double kWidthTolerance = 0.001;

    // The waveguide and width sample of port `port` (GetPort's index) of width
    // `width`. `fileWidths[g]` holds the width samples of waveguide g's mode
    // files when its cross-section's width is scanned (empty otherwise: its
    // guide's width is then taken from its shapes). A port whose shape names a
    // layer above 0 takes that waveguide; any other port the first waveguide
    // in list order with a sample of its width (the last such sample). A
    // waveguide whose guide width cannot be told serves any port, and so does
    // the named (or first) waveguide a port on a side face (its width runs
    // along the guides). False, with `message`, when the port names no
    // waveguide of the device or none has its width.
    static bool Find(const TCDeviceData& device, int port, double width,
                     const std::vector<std::vector<double>>& fileWidths, TSPortWaveGuide& found, std::string& message);

    // False, with `message`, when port `port`'s shape names (by its layer) a
    // waveguide the device does not have.
    static bool NamesAWaveGuideOfTheDevice(const TCDeviceData& device, int port, std::string& message);

    // The width samples of each waveguide's mode files, as Find takes them:
    // the samples of its index file's scanned item when its cross-section's
    // width is scanned, none otherwise.
    static std::vector<std::vector<double>> ModeFileWidths(const TCDeviceData& device);

    // The waveguide each port (GetPort's index) takes at the present values
    // (Find); -1 for a port that no waveguide serves.
    static std::vector<int> WaveGuidesOfPorts(const TCDeviceData& device,
                                              const std::vector<std::vector<double>>& fileWidths);

    // False, with `message`, when waveguide `waveguide`, whose modes port
    // `port` takes, is not of the layer stack of the first waveguide (which
    // alone gives the device its material) at wavelength `lambda`: the mode
    // would be no mode of the device there. True when the waveguides were not
    // lent by a circuit, for the first waveguide, and when a stack cannot be
    // read (the mode files' own checks speak then).
    static bool OfTheFirstLayerStack(TCDeviceData& device, int waveguide, int port, double lambda,
                                     std::string& message);

    // The message of X and Y mode files of waveguide `waveguide` on meshes of
    // different sizes: the system's line, then one naming the device, the
    // waveguide and both meshes.
    static std::string DifferentMeshText(const TCDeviceData& device, int waveguide, const TSModeFileMesh& x,
                                         const TSModeFileMesh& y);

    // The widths each waveguide offers its ports: its file samples, else its
    // guide's width alone, else none (unknown).
    static std::vector<double> OfferedWidths(const TCDeviceData& device, int waveguide,
                                             const std::vector<std::vector<double>>& fileWidths);
};
