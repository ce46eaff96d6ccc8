#pragma once
// The device grid of one scan point of the 3D FDTD: the permittivity per cell from
// the waveguides' index files and the top view, and its extension by the PML cells.

#include <atomic>
#include <vector>

#include "fdtdcore/FDTD3DWaveguides.h"
#include "fdtdcore/FDTD3DYeeGrid.h"

class TFDTD3DDeviceGrid {
public:
    // The PML-extended grid of one scan point (eps per cell, flat [x][y][z]).
    struct TDeviceGrid {
        int Nx = 0, Ny = 0, Nz = 0;
        TLayerCounts layers{};
        std::vector<double> X, Y, Z;
        std::vector<double> eps;
    };

    // Extends the device grid ([x][y][z], z fastest) by the PML cells of every face
    // (each layer copies the outermost interior cell) and the node coordinates by the
    // outermost interior steps. Fills ext, X, Y, Z.
    static bool FillingPML(const std::vector<double>& device, int nx, int ny, int nz, const TLayerCounts& layers,
                           const std::vector<double>& x, const std::vector<double>& y, const std::vector<double>& z,
                           std::vector<double>& ext, std::vector<double>& X, std::vector<double>& Y,
                           std::vector<double>& Z);
    // The device's permittivity per interior cell ([x][y][z], z fastest) from the
    // waveguides' index files and the top view's channels; stops (false) once `cancel`
    // is set.
    static bool get3DIndex(TCDeviceData& device, const std::vector<TFDTD3DWaveguide>& guides, int code,
                           const std::vector<double>& x, const std::vector<double>& y, const std::vector<double>& z,
                           double wavelength, std::vector<double>& grid, const std::atomic<bool>& cancel);
};
