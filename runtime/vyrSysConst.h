#pragma once
// Numeric tolerances of the framework.

// Two doubles closer than this are equal (used by the double-array routines).
constexpr double SYC_DOUBLE_VALUE_PRESISSION = 1e-6;
constexpr double SYC_LOWER_VALUE_PRESISION = 0.001;
