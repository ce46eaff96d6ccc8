#pragma once
// Bend-mode index kernels. C linkage, every argument by address.
//
// input  : four single-precision values {ncore, ncore - nclad, w/lambda, R/lambda}
//          (core index, index step to the cladding, guide width and bend
//          radius measured from the guide centre, both in wavelengths)
// output : two single-precision values, [0] for polarisation TE (id 2),
//          [1] for TM (id 4)
//
// The _real kernels give the real part of the bent slab mode's effective
// index, the _imag kernels its loss (the imaginary part as a positive number
// for a mode that decays along the bend). The InP kernels are meant for
// R/lambda in [2, 1000], the silica kernels for [1000, 50000]; outside those
// ranges they still compute the conformal-slab result. Input that describes
// no guide (non-finite values, width or radius not positive, ncore - nclad
// not positive) gives the cladding index and zero loss.

extern "C" {
void Tarvik_bend_silica_real(float* input, float* output);
void Tarvik_bend_silica_imag(float* input, float* output);
void Tarvik_bend_InP_real(float* input, float* output);
void Tarvik_bend_InP_imag(float* input, float* output);
}
