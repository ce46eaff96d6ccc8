#pragma once
// The z march of the 3D beam propagation: the transverse grid of the device
// (NX vertical x NY lateral cells, cell (ix, iy) at ix*NY + iy), its
// absorbing-layer profiles, the index slice of each step built from the top
// view and the waveguides' index columns, and one step of the semi- or
// full-vector kernels followed by the carrier phase.

#include <array>
#include <atomic>
#include <complex>
#include <vector>

#include "datamodel/CDeviceData.h"
#include "engines/bpm3d/BPM3DWaveguides.h"

class TCBPM3DPropagator {
public:
    // Grid, windows, profiles and buffers of the current mesh lines. False
    // when the device lacks X, Y or Z lines (fewer than two each).
    bool Setup(TCDeviceData& device, const TSBPM3DSettings& settings, const TCBPM3DWaveguides& guides);

    // The index slice of step k into Slice.
    void BuildSlice(TCDeviceData& device, const TCBPM3DWaveguides& guides, int k);
    // One step k: slice, kernel call(s), carrier phase. False when `cancel`
    // was raised before or after the kernels. A full-vector step leaves in
    // `referenceIndex` the one the next step would take (BPM3DNEXTREF: the index
    // the field advances with, at least `lowestReference`, once it has moved 0.01
    // from the reference).
    bool Step(TCDeviceData& device, const TCBPM3DWaveguides& guides, int k, double lambda, double& referenceIndex,
              double lowestReference, int polarisationCode, const std::atomic<bool>& cancel);

    void ClearFields();
    // Whether cell (ix, iy) lies in an absorbing layer (its step is stretched).
    bool InAbsorbingLayer(int ix, int iy) const;
    bool HasAbsorbingLayers() const { return absorbXLow_ + absorbXHigh_ + absorbYLow_ + absorbYHigh_ > 0; }
    // Sets the cells of a slice that lie in the absorbing layers to zero.
    void ClearAbsorbingCells(std::vector<TBPM3DComplex>& slice) const;

    int NX = 0, NY = 0, NZ = 0;   // cells across, steps along z
    std::vector<double> X, Y, Z;  // mesh lines
    std::vector<double> Dx, Dy;
    double Lx = 0, Ly = 0;
    std::vector<TBPM3DComplex> ProfileX, ProfileY;
    std::vector<TBPM3DComplex> Slice;
    // Components 0 Ey, 1 Ex, 2 Hy, 3 Hx; a semi-vector run marches [1]
    // (Ex of the X polarisation, Hx of the Y polarisation).
    std::array<std::vector<TBPM3DComplex>, 4> Fields;
    std::vector<std::array<int, 2>> XWindow;  // per waveguide, cells [first, last)

private:
    // Lateral cells of step k that the channels of waveguide `layer` cover.
    void CoreCells(TCDeviceData& device, int k, int layer, std::vector<char>& core);

    const TSBPM3DSettings* settings_ = nullptr;
    // Absorbing cells at the low and high end of the vertical (X) and lateral (Y) lines.
    int absorbXLow_ = 0, absorbXHigh_ = 0, absorbYLow_ = 0, absorbYHigh_ = 0;
    std::vector<TBPM3DComplex> guideSlice_;
    std::vector<char> core_;
    std::vector<int> work_;
    std::array<std::vector<TBPM3DComplex>, 2> HBefore_;  // the H pair before a full-vector step
};
