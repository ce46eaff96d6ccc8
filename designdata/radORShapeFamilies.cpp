// The shape families that are built. A family adds its registration call
// here; a type whose family is missing answers as a type without routines.
#include "designdata/radORShapeFamilies.h"

void RegisterShapeFamilies()
{
    RegisterRectangleEllipseShapes();
    RegisterSectorRingArcShapes();
    RegisterSBendShapes();
    RegisterArcSBendShapes();
}
