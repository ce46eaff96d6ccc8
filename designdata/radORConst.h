#pragma once
// Description of the data-engine library. The module only holds it.
#include "runtime/VYRTypes.h"

extern const TSDLLInfo DE_DLL_Info;
