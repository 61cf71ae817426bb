#pragma once

// Access Date/Time values are doubles: whole days since 1899-12-30, the fraction's magnitude the
// time of day. Plain C++: the reader program uses it too.

#include <cmath>
#include <cstddef>

namespace accessdate {

// True for the values Format writes: years 100..9999.
inline bool InRange(double v) {
    return std::isfinite(v) && v >= -657434.0 && v < 2958466.0;
}

namespace detail {
inline void two(char* at, long long v) {
    at[0] = static_cast<char>('0' + v / 10);
    at[1] = static_cast<char>('0' + v % 10);
}
} // namespace detail

// Writes the 10 bytes 'YYYY-MM-DD' of the day WHOLE (a whole day number in range).
inline void FormatDay(double whole, char* out) {
    // Civil date from days since 1970-01-01 (proleptic Gregorian calendar).
    const long long z = static_cast<long long>(whole) - 25569 + 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long y = yoe + era * 400;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const long long d = doy - (153 * mp + 2) / 5 + 1;
    const long long m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2)
        ++y;
    // Digits by hand: the reader formats every date of every table, and printf would dominate.
    detail::two(out, y / 100);
    detail::two(out + 2, y % 100);
    out[4] = '-';
    detail::two(out + 5, m);
    out[7] = '-';
    detail::two(out + 8, d);
}

// Writes the 8 bytes 'HH:MM:SS' of V's time of day, WHOLE being its whole days.
inline void FormatTime(double v, double whole, char* out) {
    long long secs = std::llround(std::fabs(v - whole) * 86400.0);
    if (secs > 86399)
        secs = 86399;
    detail::two(out, secs / 3600);
    out[2] = ':';
    detail::two(out + 3, (secs / 60) % 60);
    out[5] = ':';
    detail::two(out + 6, secs % 60);
}

// Writes 'YYYY-MM-DD HH:MM:SS' (at least 20 bytes of room); false for values outside years 100..9999.
inline bool Format(double v, char* out, std::size_t size) {
    constexpr std::size_t length = 19;
    if (!InRange(v) || size <= length)
        return false;
    const double whole = std::trunc(v);
    FormatDay(whole, out);
    out[10] = ' ';
    FormatTime(v, whole, out + 11);
    out[length] = '\0';
    return true;
}

// Format for values in range, with the text of the days seen last kept: a table's dates share few days.
class CachedFormat {
public:
    // Writes the 19 bytes 'YYYY-MM-DD HH:MM:SS' of V, which InRange accepts.
    void operator()(double v, char* out) {
        const double whole = std::trunc(v);
        Slot& slot = slots_[static_cast<unsigned long long>(static_cast<long long>(whole)) & (kSlots - 1)];
        if (slot.day != whole) {
            FormatDay(whole, slot.text);
            slot.day = whole;
        }
        for (int i = 0; i < 10; ++i)
            out[i] = slot.text[i];
        out[10] = ' ';
        FormatTime(v, whole, out + 11);
    }

private:
    static constexpr std::size_t kSlots = 128;
    struct Slot {
        double day = -1e300;
        char text[10];
    };
    Slot slots_[kSlots];
};

} // namespace accessdate

namespace accessdate {

// The fields of a 'YYYY-MM-DD HH:MM:SS' text (the engine's stored form; a bare 'YYYY-MM-DD' is
// midnight). False for anything else.
struct Parts {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
template <class Ch> bool Parse(const Ch* s, std::size_t n, Parts& out) {
    if (n != 19 && n != 10)
        return false;
    int digits[14] = {};
    static constexpr std::size_t at[14] = {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18};
    const std::size_t count = n == 19 ? 14 : 8;
    for (std::size_t i = 0; i < count; ++i) {
        const auto c = s[at[i]];
        if (c < '0' || c > '9')
            return false;
        digits[i] = static_cast<int>(c - '0');
    }
    if (s[4] != '-' || s[7] != '-' || (n == 19 && (s[10] != ' ' || s[13] != ':' || s[16] != ':')))
        return false;
    out.year = digits[0] * 1000 + digits[1] * 100 + digits[2] * 10 + digits[3];
    out.month = digits[4] * 10 + digits[5];
    out.day = digits[6] * 10 + digits[7];
    out.hour = digits[8] * 10 + digits[9];
    out.minute = digits[10] * 10 + digits[11];
    out.second = digits[12] * 10 + digits[13];
    return out.month >= 1 && out.month <= 12 && out.day >= 1 && out.day <= 31 && out.hour < 24 &&
           out.minute < 60 && out.second < 60;
}

} // namespace accessdate
