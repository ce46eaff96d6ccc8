#pragma once
// The complex refractive index of a material's index model at one point of a
// cross-section or top view, for the polarisation and the parameter values
// (wavelength, temperature, compositions) of the current run.

#include <complex>
#include <optional>
#include <span>

#include "designdata/qorParameterSupport.h"
#include "designdata/radORParser.h"
#include "designdata/radORStructure.h"
#include "runtime/VYRTypes.h"

// Evaluates the model at the point (u, v) of the shape's plane:
// - a table of index values keyed by parameters (kind fcTable): the key
//   columns are the model's parameters that the parameter list binds, other
//   than index columns; a row whose keys equal the bound values (to the
//   decimals written) gives the index, otherwise it is interpolated linearly
//   in the first key between the rows that bracket it among those whose
//   other keys match; the result columns are those of the parameter set, or
//   of the polarisation, or else the last two columns;
// - an expression pair for the real and the imaginary part (fcExpression);
// - a material formula (kinds 4 .. 26) or, for fcDelta, the formula named by
//   the model's base kind, called with the values of the parameter list in
//   its order;
// and multiplies the real part by 1 + p/100 when the model's percentage p is
// not 0. Kinds without an evaluation give 1 + 0i (before the percentage); a
// nil model gives 1 + 0i.
//
// The evaluator sees the point as x, y, z: x = u, y = v, z = 0, changed by
// the shape's plane (dpYX: x = v, y = u; dpZY: z = u; dpZX: z = u, x = v).
// Its coordinates are restored when the call returns; a material formula it
// registers stays registered. A non-empty parameter set names the table
// columns that hold the result.
//
// Returns no value, after a message box that says why, when the model cannot
// be evaluated: an expression or table field the evaluator rejects, a
// material formula outside its range (an InP/InGaAsP wavelength at or below
// the band-gap wavelength, for instance), a table row lacking a field, a
// table key outside the rows, or a table whose result columns cannot be
// formed. An index of 0 is never returned in place of a failure.
std::optional<std::complex<double>> DEIndexValue(const TSShape* shape, const TSRIModel* model,
                                                 std::span<const PSParserVarParam> parameters, double u, double v,
                                                 TSXYZParser& parser, TEPolarization polarization,
                                                 const TEParameters& parameterSet);

// The normalised text of a table key or field: blanks around it removed and,
// for a plain decimal number, leading zeros of the integer part and trailing
// zeros of the fraction removed, with a "0" before a leading "." and after a
// trailing one (020.500 -> 20.5, .5 -> 0.5, 2. -> 2.0, 0 -> 0). Other texts
// are only trimmed, so that expressions keep their meaning.
std::string NormalizeTableText(const std::string& text);
