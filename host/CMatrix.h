#pragma once
// Small containers that own one block of values and guard every access by an
// index test: reads outside the range give zero, writes outside are ignored.
// Storage is tracked storage of the diagnostics log. A container starts
// zeroed and is never copied by accident (copying a vector is explicit: the
// constructor from a vector pointer).

#include <complex>
#include <cstddef>

#include "host/ArrayAllocators.h"

class TCDvector {
public:
    // count := n; n doubles, all 0 (a negative n gives an empty vector).
    explicit TCDvector(int n);
    // A copy of source's values; a null source gives an empty vector.
    explicit TCDvector(const TCDvector* source);
    ~TCDvector();
    TCDvector(const TCDvector&) = delete;
    TCDvector& operator=(const TCDvector&) = delete;
    TCDvector(TCDvector&& other) noexcept;
    TCDvector& operator=(TCDvector&& other) noexcept;

    double Get(int i) const;
    void Set(int i, double value);
    int Count() const { return count_; }
    double* Values() { return values_; }
    const double* Values() const { return values_; }

private:
    void Release();

    double* values_ = nullptr;
    int count_ = 0;
};

class TComplexVector {
public:
    // count := n; n complex zeros (a negative n gives an empty vector).
    explicit TComplexVector(int n);
    ~TComplexVector();
    TComplexVector(const TComplexVector&) = delete;
    TComplexVector& operator=(const TComplexVector&) = delete;
    TComplexVector(TComplexVector&& other) noexcept;
    TComplexVector& operator=(TComplexVector&& other) noexcept;

    TComplex Get(int i) const;
    void Set(int i, TComplex value);
    int Count() const { return count_; }
    TComplex* Values() { return values_; }
    const TComplex* Values() const { return values_; }

private:
    void Release();

    TComplex* values_ = nullptr;
    int count_ = 0;
};

class TCIvector {
public:
    // count := n; n ints, all 0 (a negative n gives an empty vector).
    explicit TCIvector(int n);
    ~TCIvector();
    TCIvector(const TCIvector&) = delete;
    TCIvector& operator=(const TCIvector&) = delete;
    TCIvector(TCIvector&& other) noexcept;
    TCIvector& operator=(TCIvector&& other) noexcept;

    int Get(int i) const;
    void Set(int i, int value);
    void Fill(int value);
    int Count() const { return count_; }
    int* Values() { return values_; }
    const int* Values() const { return values_; }

private:
    void Release();

    int count_ = 0;
    int* values_ = nullptr;
};

// Row-major doubles: element (row, col) at row * cols + col.
class TCDmatrix {
public:
    // Sizes stored as given; rows*cols zeros only when both are above 0.
    TCDmatrix(int rows, int cols);
    ~TCDmatrix();
    TCDmatrix(const TCDmatrix&) = delete;
    TCDmatrix& operator=(const TCDmatrix&) = delete;
    TCDmatrix(TCDmatrix&& other) noexcept;
    TCDmatrix& operator=(TCDmatrix&& other) noexcept;

    double Get(int row, int col) const;
    void Set(int row, int col, double value);
    int Rows() const { return rows_; }
    int Cols() const { return cols_; }
    double* Values() { return values_; }
    const double* Values() const { return values_; }

private:
    bool Inside(int row, int col) const;
    void Release();

    double* values_ = nullptr;
    int rows_ = 0;
    int cols_ = 0;
};

// Ints, one block per row. The module never fills one; its owner only
// releases it.
class TCImatrix {
public:
    TCImatrix() = default;
    ~TCImatrix();
    TCImatrix(const TCImatrix&) = delete;
    TCImatrix& operator=(const TCImatrix&) = delete;

    int Rows() const { return rows_; }
    int Cols() const { return cols_; }

private:
    int rows_ = 0;
    int cols_ = 0;
    int** rowValues_ = nullptr;
};

// Row-major complex numbers: element (row, col) at row * cols + col.
class TCDCmatrix {
public:
    // Sizes stored as given; rows*cols complex zeros only when both are above 0.
    TCDCmatrix(int rows, int cols);
    ~TCDCmatrix();
    TCDCmatrix(const TCDCmatrix&) = delete;
    TCDCmatrix& operator=(const TCDCmatrix&) = delete;
    TCDCmatrix(TCDCmatrix&& other) noexcept;
    TCDCmatrix& operator=(TCDCmatrix&& other) noexcept;

    TComplex Get(int row, int col) const;
    void Set(int row, int col, TComplex value);
    int Rows() const { return rows_; }
    int Cols() const { return cols_; }
    TComplex* Values() { return values_; }
    const TComplex* Values() const { return values_; }

private:
    bool Inside(int row, int col) const;
    void Release();

    TComplex* values_ = nullptr;
    int rows_ = 0;
    int cols_ = 0;
};
