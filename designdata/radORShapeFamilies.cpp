// The shape families that are built. A family adds its registration call
// here; a type whose family is missing answers as a type without routines.
#include "designdata/radORShapeFamilies.h"
#include "designdata/radORShapeFamilies2.h"

void RegisterShapeFamilies()
{
    RegisterRectangleEllipseShapes();
    RegisterSectorRingArcShapes();
    RegisterSBendShapes();
    RegisterArcSBendShapes();

    // Ridge, trapezoids, line and taper, function taper, user-defined
    // shapes, polygon, mirrors and 180-degree bends, 90-degree corners
    // (radORShapeFamilies2.h).
    RegisterRidgeShapes();
    RegisterTrapezeShapes();
    RegisterLineTaperShapes();
    RegisterFTaperShapes();
    RegisterUserDefinedShapes();
    RegisterPolyhedronShapes();
    RegisterMirrorShapes();
    RegisterCornerShapes();
}
