#pragma once
// The 3D hybrid BPM-FDTD engine (kind 16, solver "3D-BPM+FDTD"): a layout device
// with reflective regions (facets, etched gaps, gratings). A 3D beam propagation
// carries the transverse field along z through the ordinary parts of the device;
// each reflective region is solved in a local FDTD window that takes the arriving
// field as a continuous wave on a total-field/scattered-field plane and returns
// the transmitted and the reflected field. Reflections are carried back and forth
// in alternating passes until they are small against the launched field.
//
// The march works on the device's transverse cells framed by PML cells that repeat
// the edge widths ("X-min" .. "Y-max"): Nx x Ny cells, cell (i, j) at i*Ny + j. A
// window uses exactly these cells (its transverse PML is the march's) and the
// region's z cells with "Z-min" and "Z-max" PML cells before and after, so a BPM
// slice is a plane of the window without interpolation. The windows run on the FDTD
// core's grids (fdtdcore/: the semi-vector grid stepped by the ZORIV kernel, the
// full-vector Yee grid).
//
// Phasors follow the BPM's convention: a real signal A sin(omega t + psi) is the
// phasor A e^{i psi}; a wave varies as e^{-i k0 n s} along the way s it travels,
// so one phasor convention serves both directions.

#include <array>
#include <complex>
#include <optional>
#include <string>
#include <vector>

#include "host/CEngine.h"

class TCDeviceData;
class TCBPMFDTD3DEngine;
class THybrid3DLiveView;

// The step counter of one pass (0 .. 100 sent as the step progress): the march's
// steps share part of it, each window a budget it spends over its time steps.
struct THybrid3DProgress {
    int Counter = 0;
    double Accumulator = 0;
    double Increment = 1;  // per march step
    // Adds `amount` steps' worth; sends the counter each time it grows (when `send`).
    void Advance(TCBPMFDTD3DEngine& engine, double amount, bool send);
    // Raises the counter to `value`, sending each value on the way (when `send`).
    void TopUp(TCBPMFDTD3DEngine& engine, int value, bool send);
};

using THybrid3DComplex = std::complex<double>;
using THybrid3DSlice = std::vector<THybrid3DComplex>;
// The four transverse fields of a full-vector run in the step kernels' pair order:
// Ey, Ex (selector 1), Hy, Hx (selector 2). H is the physical H (E / Z0 scale).
enum THybrid3DComponent { hcEy = 0, hcEx = 1, hcHy = 2, hcHx = 3 };
using THybrid3DVectorField = std::array<THybrid3DSlice, 4>;
// The four fields tangential to a y face (a side port's transverse fields), in the
// order the full-vector overlap takes (Ey, Ex, Hy, Hx) of a frame whose second axis is
// the device's z: Ez, Ex, Hz, Hx.
enum THybrid3DFaceComponent { hfEz = 0, hfEx = 1, hfHz = 2, hfHx = 3 };
using THybrid3DFaceFields = std::array<THybrid3DSlice, 4>;

class TC2DBPMFDTDSolverPar;

// The march and the windows read the hybrid's settings (TC2DBPMFDTDSolverPar):
// NumericalScheme (0 iterative wide-angle step, otherwise ADI), PadeOrder,
// Alpha and RelativeTolerance (of the iterative kernel) as they are, and these
// quantities computed from them (the window run time and the pass count are
// the settings class's own, shared with the 2D hybrid).
// c*t between live frames of a window: the run time over ViewStep (0, none,
// without a positive view step).
double WindowViewInterval(const TC2DBPMFDTDSolverPar& settings);
// The iterative kernel's iteration limit: MaximumIterations, at least 1.
int MarchIterationLimit(const TC2DBPMFDTDSolverPar& settings);

// The transverse and longitudinal grid of one scan point.
struct THybrid3DGrid {
    int Code = 2;                                                       // kernel polarisation: 2 X (Ex), 4 Y (Hx)
    int nx = 0, ny = 0, nz = 0;                                         // device cells
    int xLow = 0, xHigh = 0, yLow = 0, yHigh = 0, zLow = 0, zHigh = 0;  // PML cells
    int Nx = 0, Ny = 0;                                                 // padded transverse cells
    std::vector<double> x, y, z;                                        // device nodes
    std::vector<double> dx, dy, dz;                                     // device cell widths
    std::vector<double> dxP, dyP;                                       // padded cell widths
    std::vector<double> XP, YP;                                         // padded nodes
    THybrid3DSlice px, py;                                              // PML profiles of the march (PMLBC1D2)
    std::vector<double> eps;  // permittivity per device cell, [x][y][z], z fastest

    std::size_t Cells() const { return std::size_t(Nx) * Ny; }
    double Eps(int i, int j, int k) const { return eps[(std::size_t(i) * ny + j) * nz + k]; }
    // Refractive index of device cell k on the padded slice (PML cells repeat the
    // nearest interior cell).
    void Slice(int k, THybrid3DSlice& out) const;
};

// One reflective region as a window solves it, and what it returns.
struct THybrid3DWindow {
    int First = 0, Last = 0;  // device z cells of the region
    int Direction = 1;        // +1 towards larger z
    double Nref = 1;          // reference index of the march
    double Lambda = 1.55;
    THybrid3DSlice Field;      // in: arriving at the entry node; out: leaving at the exit node
    THybrid3DSlice Reflected;  // out: leaving at the entry node, backwards
    // out: phasors on the first and last interior y row, [k * nx + i] for the region's
    // cells k (S-parameter bookkeeping of side ports).
    THybrid3DSlice FaceLow, FaceHigh;
    int Steps = 0;  // out: time steps run
    // Field run: the total-field phasors of the region's cells (cell First + k at
    // [k * Nx * Ny + x * Ny + y]) are kept in RegionField when asked.
    bool KeepRegionField = false;
    THybrid3DSlice RegionField;
    // Full-vector window: the four fields (Ey, Ex, Hy, Hx) in place of Field and
    // Reflected, and the face fields (Ez, Ex, Hz, Hx by THybrid3DFaceComponent) on the
    // first and last interior y row, total field at the centres of the region's cells
    // First + k, [k * nx + i].
    THybrid3DVectorField Fields, ReflectedFields;
    THybrid3DFaceFields VectorFaceLow, VectorFaceHigh;
    // Full-vector field run: the total field of the region's cells (Ey, Ex, Hy, Hx,
    // Ez, Hz at the cell centres, laid out as RegionField) when KeepRegionField is set.
    std::array<THybrid3DSlice, 6> VectorRegionField;
    // The pass's step counter, which the window advances by at most ProgressBudget.
    THybrid3DProgress* Progress = nullptr;
    int ProgressBudget = 0;
    // Field run with the live view on: the view that shows the window's lines.
    THybrid3DLiveView* View = nullptr;
};

// The output planes of a field run (semi-vector: one component) and their stores,
// summed over the passes: YZ planes at x indices, XZ planes at y indices (rows: the
// kept z nodes, every sz-th of 0 .. nz), XY planes at z nodes (rows: the kept y
// cells); values at every sx-th x and sy-th y cell.
struct THybrid3DPlanes {
    int sx = 1, sy = 1, sz = 1;
    int nxo = 0, nyo = 0, nzo = 0;
    std::vector<int> yzX, xzY, xyZ;
    std::vector<THybrid3DSlice> yz, xz, xy;  // per plane: rows x values, row-major

    // Plane indices from positions (the last line not above each) and empty stores.
    void Setup(const THybrid3DGrid& g, const std::vector<double>& yzPositions, const std::vector<double>& xzPositions,
               const std::vector<double>& xyPositions);
    void Clear();
    // The padded field at device node z.
    void AddNode(const THybrid3DGrid& g, int z, const THybrid3DSlice& field);
    // The nodes strictly inside a window's region from its cell phasors (a node
    // takes the mean of the two cells around it).
    void AddRegion(const THybrid3DGrid& g, const THybrid3DWindow& w);
};

// The live view of a field run: one plane of the device (display kind 2: the YZ
// plane at an x index, 3: the XZ plane at a y index; kind 1, the XY plane, only
// gets its axes) filled line by line as the march passes the kept z nodes and as
// a window settles over its region's nodes; each line holds the field summed over
// the passes, as the plane files do.
class THybrid3DLiveView {
public:
    // Reads the device's display plane, sends the view's axes and empties the lines.
    void Setup(TCBPMFDTD3DEngine& engine, const TCDeviceData& device, const THybrid3DGrid& g,
               const THybrid3DPlanes& planes);
    void Clear();  // a new launch
    bool On() const { return kind_ >= 1 && kind_ <= 3; }
    bool ShowsLines() const { return kind_ == 2 || kind_ == 3; }
    int Kind() const { return kind_; }
    // The shown component of a full-vector run (0 Ey, 1 Ex, 2 Hy, 3 Hx, 4 Ez, 5 Hz).
    int Component() const { return component_; }
    // The padded transverse cells of the shown plane: count, and cell p's slice index.
    int PlaneCells() const;
    std::size_t PlaneCell(int p) const;
    // The march at device node z going in direction d: the node's line, when kept.
    void ShowNode(int z, int d, const THybrid3DSlice& field);
    // A window over device cells first .. last whose cell phasors on the shown plane
    // are cells[w * PlaneCells() + p] (window z index w, "Z-min" cells before the
    // region): the lines of the region's inner nodes, each the mean of its two
    // cells. While the window runs they are shown as they are; at its end (`final`)
    // they are added to the lines.
    void ShowWindow(int first, int last, const THybrid3DSlice& cells, bool final);
    // As ShowWindow, from the phasors of the region's cells over the whole padded
    // slice, [k * Nx * Ny + x * Ny + y] for cell first + k.
    void ShowRegion(int first, int last, const THybrid3DSlice& region, bool final);

private:
    void SendLine(int line, const THybrid3DComplex* values);
    TCBPMFDTD3DEngine* engine_ = nullptr;
    const THybrid3DGrid* grid_ = nullptr;
    int kind_ = 0, plane_ = 0, component_ = 0;
    int n_ = 0, lines_ = 0, step_ = 1, sz_ = 1;  // values per line and their decimation, lines, z decimation
    THybrid3DSlice sum_;                         // lines_ x n_
    std::vector<double> re_, im_;
};

class TCBPMFDTD3DEngine : public TCEngine {
public:
    TCBPMFDTD3DEngine() = default;
    ~TCBPMFDTD3DEngine() override = default;

    std::optional<TResultFileList> Execute(const TEngineItems& items) override;

    // The semi-vector FDTD window of one region. False when the run was cancelled
    // inside it (the caller's field then is unchanged).
    bool SemiFdtd3dW(const THybrid3DGrid& grid, const TC2DBPMFDTDSolverPar& settings, THybrid3DWindow& window);
    // The full-vector FDTD window of one region (Fields in, Fields and ReflectedFields
    // out, the vector faces). False when the run was cancelled inside it.
    bool FullFdtd3dW(const THybrid3DGrid& grid, const TC2DBPMFDTDSolverPar& settings, THybrid3DWindow& window);
    // Whether a window's time steps (its run time over c*dt) fit the step counter;
    // false, after the message naming TripsDistance and with the run cancelled,
    // when they do not (a TripsDistance of millions of window lengths).
    bool WindowStepsFit(double steps, const TC2DBPMFDTDSolverPar& settings);

    // --- helpers of the march and the windows -------------------------------------
    // Copies an unpadded nx x ny slice (x-major) into the padded one at the PML
    // offsets; the PML cells take the nearest edge value.
    static void PadSliceWithPML(const THybrid3DComplex* unpadded, int nx, int ny, int xLow, int yLow, int Nx, int Ny,
                                THybrid3DComplex* padded);
    // f *= exp(-i 2 pi nref h / lambda): the carrier over h.
    static void ApplyCarrierPhase(THybrid3DSlice& field, double nref, double h, double lambda);
    // One step of length h through device cell k (the slice of k), carrier included.
    static void BPMStep(const THybrid3DGrid& grid, const TC2DBPMFDTDSolverPar& s, THybrid3DSlice& field, int k,
                        double h, double nref, double lambda, std::vector<int>& work);
    // One full-vector step of one pair (selector 1: Ey, Ex; 2: Hy, Hx) of length h
    // through device cell k, carrier included.
    static void BPMStepPair(const THybrid3DGrid& grid, const TC2DBPMFDTDSolverPar& s, int selector,
                            THybrid3DSlice& first, THybrid3DSlice& second, int k, double h, double nref, double lambda,
                            std::vector<int>& work);
    // The march's step of whichever fields a run carries: one (semi-vector) or four.
    // With `nextReference` (full-vector), the reference index the next step takes
    // (BPM3DNEXTREF on the H pair: the index the field advances with, at least
    // lowestReference, once it lies 0.01 from nref).
    static void MarchStep(const THybrid3DGrid& grid, const TC2DBPMFDTDSolverPar& s, std::vector<THybrid3DSlice>& fields,
                          int k, double h, double nref, double lambda, std::vector<int>& work,
                          double* nextReference = nullptr, double lowestReference = 0.0);
    // The index that sets a window's run time: the square root of the largest
    // permittivity of the window, capped at 30 (both windows use this rule).
    static double WindowRunIndex(double largestPermittivity);
    // Steps between the two samples of a full-vector window's live-view frame: a tenth
    // of a period, below the view's interval when it has one (viewSteps > 0), at least 1.
    static int WindowSampleOffset(double lambda, double cdt, int viewSteps);
    // Cell widths of a padded axis: the PML cells repeat the edge widths.
    static std::vector<double> MakeCellSteps(const std::vector<double>& nodes, int low, int high);
    // Window z cells (the region's cells with "Z-min" and "Z-max" PML cells repeating
    // its first and last width) and their nodes.
    static void MakeWindowZMesh(const THybrid3DGrid& grid, int first, int last, std::vector<double>& dzw,
                                std::vector<double>& zw);
    // A window's permittivity on its padded cells ([x][y][z], nw z cells: the
    // region's cells first .. last with the z PML cells repeating its ends, the x
    // and y PML cells their edges); returns the largest value.
    static double MakeWindowPermittivity(const THybrid3DGrid& grid, int first, int last, int nw,
                                         std::vector<double>& eps);
    // The fields tangential to a y face on padded row Y of the march's four fields
    // (Ey, Ex, Hy, Hx), at the cell centres of the interior x cells: out[c][i] by
    // THybrid3DFaceComponent. Ex and Hx are the march's; Ez and Hz come from the curl
    // of the transverse H and E (time e^{+i omega t}): Hz = i (dEy/dx - dEx/dy) / (k0 Z0),
    // Ez = -i Z0 (dHy/dx - dHx/dy) / (k0 eps), eps that of device cell k on the row.
    // `fields` points to the four slices (a THybrid3DVectorField or the march's fields).
    static void FaceTangentials(const THybrid3DGrid& grid, const THybrid3DSlice* fields, int Y, int k, double lambda,
                                THybrid3DFaceFields& out);
    // Phasor of two samples of A sin(omega t + phi): sOld one time step (phase step
    // theta) before sNew, psi the phase omega t of sNew.
    static THybrid3DComplex TwoSamplePhasor(double sOld, double sNew, double theta, double psi);
};

// The phasor A e^{i phi} of A sin(omega t + phi) + D from three samples taken at the
// phases psi[k] = omega t_k (about a third of a period apart), the constant D dropped:
// a static field that the source's turn-on leaves in the window (charge where the
// launched field is not divergence-free on the grid) stays after the wave has settled,
// and two close samples would read it as part of the wave.
class THybrid3DPhasorFit {
public:
    explicit THybrid3DPhasorFit(const std::array<double, 3>& psi);
    THybrid3DComplex operator()(double s0, double s1, double s2) const
    {
        return {re_[0] * s0 + re_[1] * s1 + re_[2] * s2, im_[0] * s0 + im_[1] * s1 + im_[2] * s2};
    }

private:
    std::array<double, 3> re_{}, im_{};
};

inline constexpr const char* kHybrid3DErrorPrefix = "There are some errors during 3D BPM+FDTD simulation. (";
