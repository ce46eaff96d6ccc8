#pragma once
// The direct bend calls a circuit tool makes without a project: one bend or
// straight-guide section from flat arguments, its S-matrix returned in the
// caller's arrays. The host's exports (host/ExportEM.cpp) reach the bend
// engines through this interface; the bend engine's folder registers the
// class that implements it, so the host never links an engine.
//
// S-matrices are row-major over (n1 + n2) modes, row = launched mode, column
// = receiving mode, port 1's modes first, returned as two arrays of
// (n1 + n2)^2 doubles: real parts, then imaginary parts. Lengths are in
// micrometres, angles in degrees; polarisation code 2 is X (TE), 4 is Y (TM).
// Every call checks its arguments first and answers false, writing nothing,
// when they cannot describe a bend (a missing array, a mode count below one,
// an unknown polarisation code, a line without cells).

#include <cstdint>
#include <memory>

// The connector's argument list: Count addresses of doubles owned by the
// caller (the items of the pointer list the circuit tool fills).
struct TSbendConnectorArgumentList {
    double* const* Items = nullptr;
    std::intptr_t Count = 0;
};

// A complex array the caller gives or receives as two double arrays.
struct TSComplexPair {
    double* Real = nullptr;
    double* Imag = nullptr;
};

// The arguments of the 3D bend call, in the order of the export. The first
// axis runs across the guide (y), the second along the index columns (x);
// the grids are those of the waveguide engine's mode files.
struct TSNumericalBend3DArguments {
    bool FullVector = false;
    int CrossPolar = 0;  // 1: launch and receive both transverse components (full-vector only)
    int MainCode = 2;    // semi-vector 2 X, 4 Y; full-vector 1 X, 2 Y
    int Unfold = 0;      // 1: the mode files hold the half at y >= 0
    int MirrorSign = 1;  // parity that unfolds them
    double FileFrom = 0, FileTo = 0;
    int FileSamples = 1;  // wavelength samples of the mode files
    double ScanFrom = 0, ScanTo = 0;
    int ScanPoints = 1, ScanIndex = 0;
    double Lambda = 0;
    const int* ModeCounts = nullptr;                         // M1, M2
    const double* PortWidths = nullptr;                      // W1, W2
    const int* WidthSamples = nullptr;                       // width sample of the files per port
    TSComplexPair CoreProfile, CladdingProfile;              // Nx values each
    TSComplexPair CoreProfilePadded, CladdingProfilePadded;  // Nxp values each (not read: rebuilt)
    double L1 = 0, L2 = 0;
    double LengthOrB = 0;  // S-bend: L; elliptic bend: semi-axis b (along)
    double OffsetOrA = 0;  // S-bend: H; elliptic bend: semi-axis a (across)
    double Shape = 1;      // path type 4
    double Delta = 0;
    int FileNy = 0, FileNx = 0;
    const double* FileNodesY = nullptr;
    const double* FileNodesX = nullptr;
    int Ny = 0, Nx = 0;              // unfolded grid
    const double* NodesY = nullptr;  // Ny + 1
    const double* NodesX = nullptr;  // Nx + 1
    int Nyp = 0, Nxp = 0;            // with the PML cells
    const double* NodesYPadded = nullptr;
    const double* NodesXPadded = nullptr;
    int PmlYMin = 0, PmlYMax = 0, PmlXMin = 0, PmlXMax = 0;
    const double* StepsY = nullptr;  // Ny
    const double* StepsX = nullptr;  // Nx
    const double* StepsYPadded = nullptr;
    const double* StepsXPadded = nullptr;
    TSComplexPair PmlY, PmlX;  // stretch profiles, Nyp and Nxp values
    double Dz = 0;
    TSComplexPair CoPolarS, CrossPolarS;  // out, (M1 + M2)^2 each
    int PathType = 1;
    bool Reflection = false;
    int PadeOrder = 1;
    double Alpha = 0.5;
    int MaxTrips = 1;
    double RelTolerance = 0;
    int MaxIterations = 250;
    double SolverTolerance = 1e-6;
    const char* NeffFile = nullptr;  // the launched polarisation's .efi, .efd, .hfd
    const char* EFile = nullptr;
    const char* HFile = nullptr;
    const char* NeffFile2 = nullptr;  // the other polarisation's
    const char* EFile2 = nullptr;
    const char* HFile2 = nullptr;
    double Angle = 90, AngleStep = 1;  // elliptic bend
    int BendType = 1;                  // 1 S-bend, 2 elliptic bend
};

// The arguments of the PML extension of a 3D bend grid.
struct TSMakeUpPMLArguments {
    int Ny = 0, Nx = 0;
    int PmlYMin = 0, PmlYMax = 0, PmlXMin = 0, PmlXMax = 0;
    const double* StepsY = nullptr;  // Ny
    double* StepsYPadded = nullptr;  // out, Ny + PmlYMin + PmlYMax
    const double* NodesY = nullptr;  // Ny + 1
    double* NodesYPadded = nullptr;  // out, one more than the padded steps
    const double* StepsX = nullptr;
    double* StepsXPadded = nullptr;
    const double* NodesX = nullptr;
    double* NodesXPadded = nullptr;
    TSComplexPair Profiles[3];        // Nx values each
    TSComplexPair ProfilesPadded[3];  // out, Nx + PmlXMin + PmlXMax values each
};

class TCBendCircuitCalls {
public:
    virtual ~TCBendCircuitCalls() = default;

    // The S-bend or elliptic-bend connector: loss and fundamental-mode
    // entries written to the 10 doubles the list's output item points at.
    virtual bool Execute(const TSbendConnectorArgumentList& list) = 0;

    virtual bool AnalyticalSBend(int id, double lambda, int n1, int n2, double w1, double w2, double coreIndex,
                                 double claddingIndex, double l1, double l2, double length, double offset, double shape,
                                 double delta, int cells, int pmlLow, int pmlHigh, double window,
                                 const double* cellWidths, double dz, double* sReal, double* sImag, int pathType) = 0;
    virtual bool NumericalSBend(int id, double lambda, int n1, int n2, double w1, double w2, double coreIndex,
                                double claddingIndex, double l1, double l2, double length, double offset, double shape,
                                double delta, int cells, int pmlLow, int pmlHigh, double window,
                                const double* cellWidths, double dz, double* sReal, double* sImag, int pathType,
                                bool reflection, int padeOrder, int maxTrips, double relTolerance, int wavelengthIndex,
                                int wavelengthCount, double alpha) = 0;
    virtual bool AnalyticalEllipse(int id, double lambda, double angle, int n1, int n2, double w1, double w2,
                                   double coreIndex, double claddingIndex, double l1, double l2, double a, double b,
                                   double delta, int cells, int pmlLow, int pmlHigh, double window,
                                   const double* cellWidths, double angleStep, double* sReal, double* sImag) = 0;
    virtual bool NumericalEllipse(int id, double lambda, double angle, int n1, int n2, double w1, double w2,
                                  double coreIndex, double claddingIndex, double l1, double l2, double a, double b,
                                  double delta, int cells, int pmlLow, int pmlHigh, double window,
                                  const double* cellWidths, double dz, double angleStep, double* sReal, double* sImag,
                                  bool reflection, int padeOrder, int maxTrips, double relTolerance,
                                  int wavelengthIndex, int wavelengthCount, double alpha) = 0;
    virtual bool StraightWaveguide(int id, double lambda, int n1, int n2, double width, double coreIndex,
                                   double claddingIndex, double length, double* sReal, double* sImag) = 0;

    // 3D: a bend by cylindrical beam propagation on the mode files' grid
    // (co- and cross-polar S), the PML extension of such a grid, and a
    // straight guide of M modes per port from the modes' index file.
    virtual bool NumericalBend3D(const TSNumericalBend3DArguments& arguments) = 0;
    virtual bool MakeUpPML(const TSMakeUpPMLArguments& arguments) = 0;
    virtual bool Straight3DWaveguide(double fileFrom, double fileTo, int fileSamples, double from, double to,
                                     int points, int index, double lambda, const int* widthSamples, int modes,
                                     double length, double* sReal, double* sImag, const char* neffFile) = 0;
};

using TBendCircuitCallsMaker = std::unique_ptr<TCBendCircuitCalls> (*)();

// Called once by the bend engine's folder at static initialisation.
void RegisterBendCircuitCalls(TBendCircuitCallsMaker maker);

// A new implementation for one call; none when no bend engine is linked.
std::unique_ptr<TCBendCircuitCalls> MakeBendCircuitCalls();
