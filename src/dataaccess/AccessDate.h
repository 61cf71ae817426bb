#pragma once

// Access Date/Time values are doubles: whole days since 1899-12-30, the fraction's magnitude the
// time of day. Plain C++: the reader program uses it too.

#include <cmath>
#include <cstddef>
#include <cstdio>

namespace accessdate {

// Writes 'YYYY-MM-DD HH:MM:SS' (at least 20 bytes of room); false for values outside years 100..9999.
inline bool Format(double v, char* out, std::size_t size) {
    if (!std::isfinite(v) || v < -657434.0 || v >= 2958466.0)
        return false;
    const double whole = std::trunc(v);
    long long secs = std::llround(std::fabs(v - whole) * 86400.0);
    if (secs > 86399)
        secs = 86399;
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
    const int n = std::snprintf(out, size, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld", y, m, d, secs / 3600,
                                (secs / 60) % 60, secs % 60);
    return n > 0 && static_cast<std::size_t>(n) < size;
}

} // namespace accessdate
