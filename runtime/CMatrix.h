#pragma once
// Small containers that own one block of values and guard every access by an
// index test: reads outside the range give zero, writes outside are ignored.
// Storage is tracked storage of the diagnostics log. A container starts
// zeroed and is never copied by accident (copying a vector is explicit: the
// constructor from a vector pointer).

#include <complex>
#include <cstddef>
#include <source_location>

#include "runtime/ArrayAllocators.h"

// The guarded block shared by the vectors: Count() values of T, reads outside
// [0, Count()) give T{}, writes there are ignored. Moves leave the source
// empty. The storage is tracked at the site the owning container names.
template <typename T>
class TGuardedVector {
public:
    ~TGuardedVector();
    TGuardedVector(const TGuardedVector&) = delete;
    TGuardedVector& operator=(const TGuardedVector&) = delete;
    TGuardedVector(TGuardedVector&& other) noexcept;
    TGuardedVector& operator=(TGuardedVector&& other) noexcept;

    T Get(int i) const { return Inside(i) ? values_[i] : T{}; }
    void Set(int i, T value)
    {
        if (Inside(i)) values_[i] = value;
    }
    int Count() const { return count_; }
    T* Values() { return values_; }
    const T* Values() const { return values_; }

protected:
    // n zeroed values (none for n <= 0).
    TGuardedVector(int n, const std::source_location& site);

private:
    bool Inside(int i) const { return i >= 0 && i < count_; }
    void Release();

    T* values_ = nullptr;
    int count_ = 0;
};

// The guarded row-major block shared by the matrices: element (row, col) at
// row * cols + col. The sizes are kept as given; storage exists only when
// both are above 0, and every access outside it reads T{} or is ignored.
template <typename T>
class TGuardedMatrix {
public:
    ~TGuardedMatrix();
    TGuardedMatrix(const TGuardedMatrix&) = delete;
    TGuardedMatrix& operator=(const TGuardedMatrix&) = delete;
    TGuardedMatrix(TGuardedMatrix&& other) noexcept;
    TGuardedMatrix& operator=(TGuardedMatrix&& other) noexcept;

    T Get(int row, int col) const { return Inside(row, col) ? values_[Offset(row, col)] : T{}; }
    void Set(int row, int col, T value)
    {
        if (Inside(row, col)) values_[Offset(row, col)] = value;
    }
    int Rows() const { return rows_; }
    int Cols() const { return cols_; }
    T* Values() { return values_; }
    const T* Values() const { return values_; }

protected:
    // typeName names the container in the error thrown for dimensions whose
    // storage cannot be addressed (EArrayDimensionError).
    TGuardedMatrix(int rows, int cols, const char* typeName, const std::source_location& site);

private:
    bool Inside(int row, int col) const
    {
        return values_ != nullptr && row >= 0 && row < rows_ && col >= 0 && col < cols_;
    }
    std::size_t Offset(int row, int col) const
    {
        return static_cast<std::size_t>(row) * static_cast<std::size_t>(cols_) + static_cast<std::size_t>(col);
    }
    void Release();

    T* values_ = nullptr;
    int rows_ = 0;
    int cols_ = 0;
};

extern template class TGuardedVector<double>;
extern template class TGuardedVector<TComplex>;
extern template class TGuardedVector<int>;
extern template class TGuardedMatrix<double>;
extern template class TGuardedMatrix<TComplex>;

class TCDvector : public TGuardedVector<double> {
public:
    // count := n; n doubles, all 0 (a negative n gives an empty vector).
    explicit TCDvector(int n);
    // A copy of source's values; a null source gives an empty vector.
    explicit TCDvector(const TCDvector* source);
};

class TComplexVector : public TGuardedVector<TComplex> {
public:
    // count := n; n complex zeros (a negative n gives an empty vector).
    explicit TComplexVector(int n);
};

class TCIvector : public TGuardedVector<int> {
public:
    // count := n; n ints, all 0 (a negative n gives an empty vector).
    explicit TCIvector(int n);
    void Fill(int value);
};

class TCDmatrix : public TGuardedMatrix<double> {
public:
    // Sizes stored as given; rows*cols zeros only when both are above 0.
    TCDmatrix(int rows, int cols);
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

class TCDCmatrix : public TGuardedMatrix<TComplex> {
public:
    // Sizes stored as given; rows*cols complex zeros only when both are above 0.
    TCDCmatrix(int rows, int cols);
};
