#pragma once
// Grid coordinates of one mesh section: evenly spaced, spaced in a geometric
// progression from the start to the end, or graded geometrically from both
// ends towards the middle.

#include <array>
#include <cstdint>
#include <string>

#include "runtime/VYRTypes.h"

struct TSMeshType {
    std::uint8_t Type;
    const char* Name;
};

extern const std::array<TSMeshType, 4> VYRMESH;

// "Uniform", "Linear", "Bi Linear"; empty for mdLast and unknown values.
std::string VYRMESHNameByType(TEMeshType type);

// Fills coordinates with n values starting at start and covering length.
// Ratio is the last interval over the first (Linear) or the middle interval
// over the outer ones (Bi Linear); a ratio of exactly 1 gives uniform steps
// whatever the type. True when a distribution was made and n is at least 2.
// A count below 2, a graded ratio that is not a positive finite number and a
// start or length that is not finite are reported in a message box and give
// zeros (the first coordinate start when n is 1) and false; an unknown type
// gives zeros and false.
bool MeshDistribution(double start, double length, double ratio, int n, TEMeshType type, TDoubleArray& coordinates);
