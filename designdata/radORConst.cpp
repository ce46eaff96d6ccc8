/*
 * Holds one constant record of text describing the data-engine library.
 */
#include "designdata/radORConst.h"

const TSDLLInfo DE_DLL_Info = {
    {"RADOR.DLL", "2.2.0.0", "May 05, 2006", "Data engine: reads project files and stores result lists"}};
