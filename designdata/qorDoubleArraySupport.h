#pragma once
// Small routines on dynamic arrays of doubles: bounded access, sorting and
// packing, smallest steps, comma text, tolerant comparison, reversal,
// insertion and removal.

#include <string>

#include "runtime/VYRTypes.h"

// Access and shape.
void DASAllocate(TDoubleArray& a, int n);
int DASLength(const TDoubleArray& a);
double DASGetValue(const TDoubleArray& a, int i);        // 0.0 outside the array
void DASSetValue(TDoubleArray& a, int i, double value);  // ignored outside the array
void DASCopy(TDoubleArray& dest, const TDoubleArray& src);
void DASEmptyArray(TDoubleArray& a);
void DASClearArray(TDoubleArray& a);
void DASSwapDouble(double& x, double& y);

// Order and spacing.
void DASSort(TDoubleArray& a, int lo, int hi);  // a[lo..hi] ascending, clamped to the array
void DASPackSorted(TDoubleArray& a);            // drops values closer than 1e-6 to the last kept one
void DASSortAndPack(TDoubleArray& a);
double DASMinStep(const TDoubleArray& a);
double DASMinInterval(const TDoubleArray& a);
void DASInvert(TDoubleArray& a);
bool DASInvert2DRows(TDoubleArray& a, int rows, int cols);
bool DASInvert2DCols(TDoubleArray& a, int rows, int cols);

// Editing.
bool DASRemoveValue(TDoubleArray& a, double value, double tolerance);
bool DASRemoveValue(TDoubleArray& a, int i);
bool DASInsertValue(TDoubleArray& a, int i, double value);

// Text. Items are split as comma text (commas, and blanks outside double
// quotes, separate them) and read in the C locale; an item that is not a
// number gives 0.
TDoubleArray DASCommaTextToArray(const std::string& text);
// Each value in general format (15 significant digits), joined by commas.
std::string DASToCommaText(const TDoubleArray& a);
// Equal lengths and equal values; approximately: to the decimals written in
// the general text of either value, at most 6.
bool DASCompare(const TDoubleArray& a, const TDoubleArray& b, bool approximate);

// The general text of a value: 15 significant digits, no trailing zeros,
// the exponent without "+" and leading zeros ("1E20", "1.5E-7").
std::string DASGeneralText(double value);

// The items of a comma text.
TStringArray DASSplitCommaText(const std::string& text);
