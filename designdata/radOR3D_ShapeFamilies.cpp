// The outline builders that are built. A family adds its registration call
// here; a type without one has no crossings.
#include "designdata/radOR3D_Shapes.h"

#include "designdata/radOR3D_OutlineBuilders.h"

void RegisterOutlineFamilies()
{
    RegisterSBendOutlines();

    // Straight-edged, function-defined and elliptic outlines.
    RegisterStraightOutlines();
    RegisterFunctionOutlines();
    RegisterEllipticOutlines();
}
