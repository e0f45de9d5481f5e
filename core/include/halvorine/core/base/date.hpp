#pragma once

namespace halvorine {

// Dates are seconds since 2001-01-01 00:00:00 UTC, as carried in records.
using Date = double;

namespace date {

// Seconds between the Unix epoch and 2001-01-01 00:00:00 UTC.
inline constexpr double referenceOffset = 978307200.0;

inline constexpr Date fromUnix(double unixSeconds) {
    return unixSeconds - referenceOffset;
}
inline constexpr double toUnix(Date d) {
    return d + referenceOffset;
}
// The wall clock, for records; timers use the injectable clock instead.
Date now();

} // namespace date
} // namespace halvorine
