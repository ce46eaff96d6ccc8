#pragma once
// Draw mode of the live field view.

#include <cstdint>

enum TEDrawMode : std::uint8_t { dmReal, dmImage, dmAmplitude };
