// Cell indexing of the semi-vector grid, shared by its scheme and its sampling.
#pragma once

#include <cstddef>

namespace fdtd3d {

// Flat semi-vector cell index: x fastest.
inline std::size_t SemiCell(int x, int y, int z, int Nx, int Ny)
{
    return std::size_t(x) + std::size_t(Nx - 1) * (std::size_t(y) + std::size_t(Ny - 1) * z);
}

}  // namespace fdtd3d
