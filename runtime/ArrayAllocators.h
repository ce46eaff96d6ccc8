#pragma once
// Nested arrays of one to four dimensions for meshes, index profiles and
// fields: a[i1][i2]...[ik], each level a separately allocated array, only the
// innermost arrays holding elements. Every level is tracked storage of the
// diagnostics log, recorded under the position of the allocator's call site.
//
// The release routines take the dimensions used for the allocation (the
// innermost one is not needed) and clear the caller's pointer.

#include <complex>
#include <cstddef>
#include <new>
#include <source_location>
#include <string>
#include <utility>

using TComplex = std::complex<double>;

// A dimension that is negative, or dimensions whose element count or byte
// count does not fit the address space. It is a kind of std::bad_alloc, so
// every handler of a failed allocation meets it too.
class EArrayDimensionError : public std::bad_alloc {
public:
    explicit EArrayDimensionError(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// Text of the box NewDouble1D shows before it fails.
inline constexpr const char* kOutOfMemoryMeshText = "Out of memory, please re-enter the mesh number";

double**** NewDouble4D(int dim1, int dim2, int dim3, int dim4, double value,
                       const std::source_location& site = std::source_location::current());
double*** NewDouble3D(int dim1, int dim2, int dim3, double value,
                      const std::source_location& site = std::source_location::current());
double** NewDouble2D(int dim1, int dim2, double value,
                     const std::source_location& site = std::source_location::current());
// Shows "Out of memory, please re-enter the mesh number" before failing.
double* NewDouble1D(int n, double value, const std::source_location& site = std::source_location::current());
int** NewInt2D(int dim1, int dim2, int value, const std::source_location& site = std::source_location::current());
int* NewInt1D(int n, int value, const std::source_location& site = std::source_location::current());
TComplex*** NewComplex3D(int dim1, int dim2, int dim3, TComplex value,
                         const std::source_location& site = std::source_location::current());
TComplex** NewComplex2D(int dim1, int dim2, TComplex value,
                        const std::source_location& site = std::source_location::current());
TComplex* NewComplex1D(int n, TComplex value, const std::source_location& site = std::source_location::current());

void DeleteDouble4D(int dim1, int dim2, int dim3, int dim4, double****& array,
                    const std::source_location& site = std::source_location::current());
void DeleteDouble3D(int dim1, int dim2, int dim3, double***& array,
                    const std::source_location& site = std::source_location::current());
void DeleteDouble2D(int dim1, int dim2, double**& array,
                    const std::source_location& site = std::source_location::current());
void DeleteDouble1D(int n, double*& array, const std::source_location& site = std::source_location::current());
void DeleteInt2D(int dim1, int dim2, int**& array, const std::source_location& site = std::source_location::current());
void DeleteInt1D(int n, int*& array, const std::source_location& site = std::source_location::current());
void DeleteComplex3D(int dim1, int dim2, int dim3, TComplex***& array,
                     const std::source_location& site = std::source_location::current());
void DeleteComplex2D(int dim1, int dim2, TComplex**& array,
                     const std::source_location& site = std::source_location::current());
void DeleteComplex1D(int n, TComplex*& array, const std::source_location& site = std::source_location::current());
