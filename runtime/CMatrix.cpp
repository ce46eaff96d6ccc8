/*
 * Implements the storage side of the guarded vectors and matrices: one tracked block per object,
 * taken in the constructor, handed over by moves and given back by Release. The small named
 * containers at the end only choose the element type, the allocation site and, for matrices, the
 * name used in errors. An empty container has a null block, which the other members accept.
 */
#include "runtime/CMatrix.h"

#include <algorithm>
#include <string>
#include <utility>

#include "runtime/VYRLog.h"

namespace {

// rows * cols as an element count; dimensions whose storage cannot be
// addressed are rejected before anything is allocated.
template <typename E>
std::size_t MatrixElementCount(const char* type, int rows, int cols)
{
    std::size_t count = 0;
    std::size_t bytes = 0;
    // Both sizes must be above 0 here, as the casts would turn a negative one into a huge value;
    // the matrix constructor sees to that. For 3 x 4 doubles of 8 bytes, count is 12 and bytes is
    // 96.
    if (__builtin_mul_overflow(static_cast<std::size_t>(rows), static_cast<std::size_t>(cols), &count) ||
        __builtin_mul_overflow(count, sizeof(E), &bytes))
        throw EArrayDimensionError(std::string(type) + ": invalid matrix dimensions " + std::to_string(rows) + " x " +
                                   std::to_string(cols));
    return count;
}

}  // namespace

// ---------------------------------------------------------------------------
template <typename T>
TGuardedVector<T>::TGuardedVector(int n, const std::source_location& site)
{
    if (n <= 0) return;
    values_ = TrackedNewArray<T>(static_cast<std::size_t>(n), site);
    // Set only after the allocation has succeeded, so count_ does not promise values that are not
    // there.
    count_ = n;
}

template <typename T>
TGuardedVector<T>::~TGuardedVector()
{
    Release();
}

template <typename T>
TGuardedVector<T>::TGuardedVector(TGuardedVector&& other) noexcept
    : values_(std::exchange(other.values_, nullptr)), count_(std::exchange(other.count_, 0))
{
}

template <typename T>
TGuardedVector<T>& TGuardedVector<T>::operator=(TGuardedVector&& other) noexcept
{
    // Without this test a move onto itself would release the block it is about to take over.
    if (this != &other) {
        Release();
        values_ = std::exchange(other.values_, nullptr);
        count_ = std::exchange(other.count_, 0);
    }
    return *this;
}

template <typename T>
void TGuardedVector<T>::Release()
{
    if (values_ != nullptr) TrackedDeleteArray(values_);
    values_ = nullptr;
    count_ = 0;
}

// The member bodies are in this .cpp, so another element type needs a line here and an extern
// template line in the header.
template class TGuardedVector<double>;
template class TGuardedVector<TComplex>;
template class TGuardedVector<int>;

// ---------------------------------------------------------------------------
template <typename T>
TGuardedMatrix<T>::TGuardedMatrix(int rows, int cols, const char* typeName, const std::source_location& site)
    : rows_(rows), cols_(cols)
{
    // The sizes are already stored at this point: a 0 x 5 matrix reports 5 columns but has no
    // block, and Inside then refuses each index.
    if (rows <= 0 || cols <= 0) return;
    values_ = TrackedNewArray<T>(MatrixElementCount<T>(typeName, rows, cols), site);
}

template <typename T>
TGuardedMatrix<T>::~TGuardedMatrix()
{
    Release();
}

template <typename T>
TGuardedMatrix<T>::TGuardedMatrix(TGuardedMatrix&& other) noexcept
    : values_(std::exchange(other.values_, nullptr)),
      rows_(std::exchange(other.rows_, 0)),
      cols_(std::exchange(other.cols_, 0))
{
}

template <typename T>
TGuardedMatrix<T>& TGuardedMatrix<T>::operator=(TGuardedMatrix&& other) noexcept
{
    if (this != &other) {
        Release();
        values_ = std::exchange(other.values_, nullptr);
        rows_ = std::exchange(other.rows_, 0);
        cols_ = std::exchange(other.cols_, 0);
    }
    return *this;
}

template <typename T>
void TGuardedMatrix<T>::Release()
{
    if (values_ != nullptr) TrackedDeleteArray(values_);
    values_ = nullptr;
    rows_ = 0;
    cols_ = 0;
}

template class TGuardedMatrix<double>;
template class TGuardedMatrix<TComplex>;

// ---------------------------------------------------------------------------
// Each container passes its own constructor as the allocation site, so the
// leak report names the container rather than the shared block.
TCDvector::TCDvector(int n) : TGuardedVector<double>(n, std::source_location::current()) {}

TCDvector::TCDvector(const TCDvector* source)
    : TGuardedVector<double>(source != nullptr ? source->Count() : 0, std::source_location::current())
{
    // The new block is separate, so later changes to source do not show in the copy.
    if (Count() > 0) std::copy_n(source->Values(), Count(), Values());
}

TComplexVector::TComplexVector(int n) : TGuardedVector<TComplex>(n, std::source_location::current()) {}

TCIvector::TCIvector(int n) : TGuardedVector<int>(n, std::source_location::current()) {}

void TCIvector::Fill(int value) { std::fill_n(Values(), Count(), value); }

TCDmatrix::TCDmatrix(int rows, int cols)
    : TGuardedMatrix<double>(rows, cols, "TCDmatrix", std::source_location::current())
{
}

TCDCmatrix::TCDCmatrix(int rows, int cols)
    : TGuardedMatrix<TComplex>(rows, cols, "TCDCmatrix", std::source_location::current())
{
}

// ---------------------------------------------------------------------------
TCImatrix::~TCImatrix()
{
    if (rowValues_ != nullptr) {
        // The row blocks go before the array that holds their addresses; null rows are skipped.
        for (int row = 0; row < rows_; ++row)
            if (rowValues_[row] != nullptr) TrackedDeleteArray(rowValues_[row]);
        TrackedDeleteArray(rowValues_);
    }
    rowValues_ = nullptr;
    rows_ = 0;
    cols_ = 0;
}
