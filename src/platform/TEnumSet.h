#pragma once

#include <initializer_list>

// A set of the values of an enumeration, one bit per value; MASK keeps only the values that exist.
template <typename E, unsigned Mask>
class TEnumSet {
public:
    constexpr TEnumSet() = default;
    constexpr TEnumSet(std::initializer_list<E> values) {
        for (auto v : values)
            bits_ |= 1u << v;
    }
    static constexpr TEnumSet FromBits(unsigned bits) {
        TEnumSet s;
        s.bits_ = bits & Mask;
        return s;
    }
    constexpr bool Contains(E v) const { return bits_ & (1u << v); }
    constexpr void Include(E v) { bits_ |= 1u << v; }
    constexpr void Exclude(E v) { bits_ &= ~(1u << v); }
    constexpr unsigned Bits() const { return bits_; }
    constexpr bool operator==(const TEnumSet&) const = default;

private:
    unsigned bits_ = 0;
};
