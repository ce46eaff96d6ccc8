/*
 * Implements vectors and matrices that each own their storage alone. A constructor allocates only
 * for positive sizes, so a null block stands for an empty container, and the index tests in Get
 * and Set turn away every access to it. Moving hands over the block and leaves the source empty
 * with sizes 0; move assignment first gives up its own block through Release, which the
 * destructors use too. TCImatrix differs: it holds a table of row blocks and frees them in its
 * destructor.
 */
#include "host/CMatrix.h"

#include <algorithm>
#include <string>
#include <utility>

#include "host/VYRLog.h"

namespace {

// rows * cols as an element count; dimensions whose storage cannot be
// addressed are rejected before anything is allocated.
template <typename E>
std::size_t MatrixElementCount(const char* type, int rows, int cols)
{
    // Callers must have turned away sizes of 0 or less, since a negative int would become a huge
    // std::size_t. Both products are tested: 2147483647 squared still fits 64 bits as a count, but
    // times 8 bytes for a double it does not.
    std::size_t count = 0;
    std::size_t bytes = 0;
    if (__builtin_mul_overflow(static_cast<std::size_t>(rows), static_cast<std::size_t>(cols), &count) ||
        __builtin_mul_overflow(count, sizeof(E), &bytes))
        throw EArrayDimensionError(std::string(type) + ": invalid matrix dimensions " + std::to_string(rows) + " x " +
                                   std::to_string(cols));
    return count;
}

// Overwrites values without freeing it, so the target must be null or released beforehand. The
// source is left null, so that its destructor does not free the block a second time.
template <typename T>
void MoveFrom(T*& values, T*& otherValues)
{
    values = std::exchange(otherValues, nullptr);
}

}  // namespace

// ---------------------------------------------------------------------------
TCDvector::TCDvector(int n)
{
    // Leaves the member defaults, null and 0, so Count() is 0 even for a negative n.
    if (n <= 0) return;
    values_ = TrackedNewArray<double>(static_cast<std::size_t>(n));
    count_ = n;
}

TCDvector::TCDvector(const TCDvector* source)
{
    if (source == nullptr || source->Count() <= 0) return;
    values_ = TrackedNewArray<double>(static_cast<std::size_t>(source->Count()));
    count_ = source->Count();
    // Copies element by element into a block of its own, so later changes to either vector do not
    // show in the other.
    for (int i = 0; i < count_; ++i) values_[i] = source->Get(i);
}

TCDvector::~TCDvector() { Release(); }

TCDvector::TCDvector(TCDvector&& other) noexcept : count_(std::exchange(other.count_, 0))
{
    MoveFrom(values_, other.values_);
}

TCDvector& TCDvector::operator=(TCDvector&& other) noexcept
{
    // Without this test a move onto itself would release the very block it is about to take over.
    if (this != &other) {
        Release();
        MoveFrom(values_, other.values_);
        count_ = std::exchange(other.count_, 0);
    }
    return *this;
}

void TCDvector::Release()
{
    if (values_ != nullptr) TrackedDeleteArray(values_);
    // Resetting both members makes a second Release do nothing and keeps Get and Set away from the
    // freed block.
    values_ = nullptr;
    count_ = 0;
}

double TCDvector::Get(int i) const
{
    return (values_ != nullptr && i >= 0 && i < count_) ? values_[i] : 0.0;
}

void TCDvector::Set(int i, double value)
{
    if (values_ != nullptr && i >= 0 && i < count_) values_[i] = value;
}

// ---------------------------------------------------------------------------
TComplexVector::TComplexVector(int n)
{
    if (n <= 0) return;
    values_ = TrackedNewArray<TComplex>(static_cast<std::size_t>(n));
    count_ = n;
}

TComplexVector::~TComplexVector() { Release(); }

TComplexVector::TComplexVector(TComplexVector&& other) noexcept : count_(std::exchange(other.count_, 0))
{
    MoveFrom(values_, other.values_);
}

TComplexVector& TComplexVector::operator=(TComplexVector&& other) noexcept
{
    if (this != &other) {
        Release();
        MoveFrom(values_, other.values_);
        count_ = std::exchange(other.count_, 0);
    }
    return *this;
}

void TComplexVector::Release()
{
    if (values_ != nullptr) TrackedDeleteArray(values_);
    values_ = nullptr;
    count_ = 0;
}

TComplex TComplexVector::Get(int i) const
{
    // An index outside the range reads like a stored zero; callers that must tell them apart
    // compare with Count().
    return (values_ != nullptr && i >= 0 && i < count_) ? values_[i] : TComplex(0.0, 0.0);
}

void TComplexVector::Set(int i, TComplex value)
{
    if (values_ != nullptr && i >= 0 && i < count_) values_[i] = value;
}

// ---------------------------------------------------------------------------
TCIvector::TCIvector(int n)
{
    if (n <= 0) return;
    values_ = TrackedNewArray<int>(static_cast<std::size_t>(n));
    count_ = n;
}

TCIvector::~TCIvector() { Release(); }

TCIvector::TCIvector(TCIvector&& other) noexcept : count_(std::exchange(other.count_, 0))
{
    MoveFrom(values_, other.values_);
}

TCIvector& TCIvector::operator=(TCIvector&& other) noexcept
{
    if (this != &other) {
        Release();
        MoveFrom(values_, other.values_);
        count_ = std::exchange(other.count_, 0);
    }
    return *this;
}

void TCIvector::Release()
{
    if (values_ != nullptr) TrackedDeleteArray(values_);
    values_ = nullptr;
    count_ = 0;
}

int TCIvector::Get(int i) const
{
    return (values_ != nullptr && i >= 0 && i < count_) ? values_[i] : 0;
}

void TCIvector::Set(int i, int value)
{
    if (values_ != nullptr && i >= 0 && i < count_) values_[i] = value;
}

void TCIvector::Fill(int value)
{
    // Covers exactly the count_ elements, and does nothing for an empty vector.
    if (values_ != nullptr && count_ > 0) std::fill(values_, values_ + count_, value);
}

// ---------------------------------------------------------------------------
TCDmatrix::TCDmatrix(int rows, int cols) : rows_(rows), cols_(cols)
{
    // The sizes are already stored here: a 3 by 0 matrix reports Rows() 3 and Cols() 0 but has no
    // block. Code that uses Values() directly must therefore test for null.
    if (rows <= 0 || cols <= 0) return;
    values_ = TrackedNewArray<double>(MatrixElementCount<double>("TCDmatrix", rows, cols));
}

TCDmatrix::~TCDmatrix() { Release(); }

TCDmatrix::TCDmatrix(TCDmatrix&& other) noexcept
    : rows_(std::exchange(other.rows_, 0)), cols_(std::exchange(other.cols_, 0))
{
    MoveFrom(values_, other.values_);
}

TCDmatrix& TCDmatrix::operator=(TCDmatrix&& other) noexcept
{
    if (this != &other) {
        Release();
        MoveFrom(values_, other.values_);
        rows_ = std::exchange(other.rows_, 0);
        cols_ = std::exchange(other.cols_, 0);
    }
    return *this;
}

void TCDmatrix::Release()
{
    if (values_ != nullptr) TrackedDeleteArray(values_);
    values_ = nullptr;
    rows_ = 0;
    cols_ = 0;
}

bool TCDmatrix::Inside(int row, int col) const
{
    // The column needs its own test: in a 2 by 3 matrix (0, 3) would compute index 3, which lies
    // inside the block but belongs to (1, 0).
    return values_ != nullptr && row >= 0 && row < rows_ && col >= 0 && col < cols_;
}

double TCDmatrix::Get(int row, int col) const
{
    // The factors are widened first, so that a large matrix does not overflow int. With 3 columns,
    // (1, 2) is element 5.
    return Inside(row, col) ? values_[static_cast<std::size_t>(row) * static_cast<std::size_t>(cols_) + col] : 0.0;
}

void TCDmatrix::Set(int row, int col, double value)
{
    if (Inside(row, col)) values_[static_cast<std::size_t>(row) * static_cast<std::size_t>(cols_) + col] = value;
}

// ---------------------------------------------------------------------------
TCImatrix::~TCImatrix()
{
    if (rowValues_ != nullptr) {
        // The row blocks go before the table that holds their addresses. A row that was never
        // allocated is skipped.
        for (int row = 0; row < rows_; ++row)
            if (rowValues_[row] != nullptr) TrackedDeleteArray(rowValues_[row]);
        TrackedDeleteArray(rowValues_);
    }
    rowValues_ = nullptr;
    rows_ = 0;
    cols_ = 0;
}

// ---------------------------------------------------------------------------
TCDCmatrix::TCDCmatrix(int rows, int cols) : rows_(rows), cols_(cols)
{
    if (rows <= 0 || cols <= 0) return;
    // If the size check throws, the constructor has not finished and the destructor does not run,
    // but no block exists yet that could leak.
    values_ = TrackedNewArray<TComplex>(MatrixElementCount<TComplex>("TCDCmatrix", rows, cols));
}

TCDCmatrix::~TCDCmatrix() { Release(); }

TCDCmatrix::TCDCmatrix(TCDCmatrix&& other) noexcept
    : rows_(std::exchange(other.rows_, 0)), cols_(std::exchange(other.cols_, 0))
{
    MoveFrom(values_, other.values_);
}

TCDCmatrix& TCDCmatrix::operator=(TCDCmatrix&& other) noexcept
{
    if (this != &other) {
        Release();
        // Taken over only after Release, which also sets the sizes to 0; the new sizes must
        // therefore be assigned after it.
        MoveFrom(values_, other.values_);
        rows_ = std::exchange(other.rows_, 0);
        cols_ = std::exchange(other.cols_, 0);
    }
    return *this;
}

void TCDCmatrix::Release()
{
    if (values_ != nullptr) TrackedDeleteArray(values_);
    values_ = nullptr;
    rows_ = 0;
    cols_ = 0;
}

bool TCDCmatrix::Inside(int row, int col) const
{
    return values_ != nullptr && row >= 0 && row < rows_ && col >= 0 && col < cols_;
}

TComplex TCDCmatrix::Get(int row, int col) const
{
    return Inside(row, col) ? values_[static_cast<std::size_t>(row) * static_cast<std::size_t>(cols_) + col]
                            : TComplex(0.0, 0.0);
}

void TCDCmatrix::Set(int row, int col, TComplex value)
{
    // A write outside the matrix is dropped without any report, so callers that need to know
    // compare with Rows() and Cols().
    if (Inside(row, col)) values_[static_cast<std::size_t>(row) * static_cast<std::size_t>(cols_) + col] = value;
}
