#pragma once
// The 3D FDTD core as one set of routines: the Yee grid with its UPML, the
// semi-vector scheme, the device grid, the waveguides' tables, the sources and the
// sampling. Every member is static; the 3D FDTD engine builds on this class, the 3D
// hybrid's windows call the parts they need by their own class.

#include "fdtdcore/FDTD3DDeviceGrid.h"
#include "fdtdcore/FDTD3DSampling.h"
#include "fdtdcore/FDTD3DSemiGrid.h"
#include "fdtdcore/FDTD3DSources.h"
#include "fdtdcore/FDTD3DWaveguides.h"
#include "fdtdcore/FDTD3DYeeGrid.h"

class TFDTD3DCore : public TFDTD3DSources, public TFDTD3DSemiGrid, public TFDTD3DWaveguides {};
