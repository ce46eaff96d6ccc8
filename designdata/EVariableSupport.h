/*
 * Defines the value kinds and the option flags of design variables, with a set type that can
 * combine the flags.
 */
#pragma once
// Kinds and options of design variables, for the exported interface.

#include <cstdint>

#include "runtime/VYRSet.h"

enum TEVType : std::uint8_t { vtDoubleExpression, vtUIntegerExpression, vtStringList, vtBooleanExpression };

// Values follow from position, so an insertion renumbers the options after it. voNone must stay
// last because the capacity of TEVOptions is computed from it.
enum TEVOption : std::uint8_t {
    voReadOnly,
    voCreate,
    voSize,
    voMandatory,
    voAlternate,
    voAdditional,
    voUserDefined,
    voGlobal,
    voAnchor,
    voReadOnlyAlias,
    voReadOnlyName,
    voReadOnlyExpression,
    voUse,
    voOIAlias,
    voOIName,
    voDomain,
    voNoDestroy,
    voCrossData,
    voTopData,
    voLateralData,
    voSelf,
    voClassMember,
    voScan,
    voWidth,
    voEtchDepth,
    voLeftAngle,
    voRightAngle,
    voChangeExpression,
    vo3DShape,
    voInPreDefinedShape,
    voNone
};
using TEVOptions = TVYRSet<TEVOption, voNone + 1>;
