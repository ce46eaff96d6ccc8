#pragma once
// Set of a one-byte enumeration: one bit per value (bit n = value n), stored in
// the smallest whole number of bytes, so that a set has the same size and bit
// layout wherever it is stored or handed on.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

template <typename E, std::size_t Count>
class TVYRSet {
public:
    static constexpr std::size_t kValueCount = Count;
    static constexpr std::size_t kByteCount = (Count + 7) / 8;

    constexpr TVYRSet() = default;
    constexpr TVYRSet(std::initializer_list<E> values)
    {
        for (E v : values) Include(v);
    }

    // Values outside 0..Count-1 are never members and cannot be included.
    constexpr bool Contains(E value) const
    {
        const std::size_t n = Index(value);
        return n < Count && (bits_[n / 8] >> (n % 8)) & 1u;
    }
    constexpr TVYRSet& Include(E value)
    {
        const std::size_t n = Index(value);
        if (n < Count) bits_[n / 8] = static_cast<std::uint8_t>(bits_[n / 8] | (1u << (n % 8)));
        return *this;
    }
    constexpr TVYRSet& Exclude(E value)
    {
        const std::size_t n = Index(value);
        if (n < Count) bits_[n / 8] = static_cast<std::uint8_t>(bits_[n / 8] & ~(1u << (n % 8)));
        return *this;
    }
    constexpr bool Empty() const
    {
        for (std::uint8_t b : bits_)
            if (b != 0) return false;
        return true;
    }

    // Union, difference and intersection.
    friend constexpr TVYRSet operator+(TVYRSet a, const TVYRSet& b)
    {
        for (std::size_t i = 0; i < kByteCount; ++i) a.bits_[i] = static_cast<std::uint8_t>(a.bits_[i] | b.bits_[i]);
        return a;
    }
    friend constexpr TVYRSet operator-(TVYRSet a, const TVYRSet& b)
    {
        for (std::size_t i = 0; i < kByteCount; ++i) a.bits_[i] = static_cast<std::uint8_t>(a.bits_[i] & ~b.bits_[i]);
        return a;
    }
    friend constexpr TVYRSet operator*(TVYRSet a, const TVYRSet& b)
    {
        for (std::size_t i = 0; i < kByteCount; ++i) a.bits_[i] = static_cast<std::uint8_t>(a.bits_[i] & b.bits_[i]);
        return a;
    }
    friend constexpr bool operator==(const TVYRSet& a, const TVYRSet& b) = default;
    // Subset test.
    constexpr bool IsSubsetOf(const TVYRSet& other) const { return (*this - other).Empty(); }

    constexpr const std::array<std::uint8_t, kByteCount>& Bytes() const { return bits_; }

private:
    static constexpr std::size_t Index(E value) { return static_cast<std::size_t>(value); }

    std::array<std::uint8_t, kByteCount> bits_{};
};
