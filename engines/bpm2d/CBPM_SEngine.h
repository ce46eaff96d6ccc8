#pragma once
// Arrayed-waveguide gratings by 2D beam propagation: the two star couplers are
// marched by the BPM star kernels, the array between them is a set of analytic
// phase factors, and the device S-matrix is the cascade of the two stars through
// the array. A device without output ports is a reflective grating: a mirror at
// the end of the array sends the light back through the first star.
//
// One convention serves the S-parameter run and the field run alike: array guide
// g (1 .. P, guide g longer than guide g - 1 by dL) is the second star's array
// entry g - 1 and the first star's array entry N + P - g; a pass through it
// multiplies by exp(-i k0 neff g dL) (time dependence e^{+i w t}), a reflective
// grating's round trip by the square.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "host/CEngine.h"

class TCBPM_SEngine : public TCEngine {
    VYR_CLASS(TCBPM_SEngine, TCEngine)

public:
    std::optional<TResultFileList> Execute(const TEngineItems& items) override;

    // Bytes of the field array of a field run on X cells and Y steps.
    static std::size_t FieldBytes(int x, int y);
};
