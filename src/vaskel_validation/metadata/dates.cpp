/*
 * Turns PDF date strings and XMP date texts into ParsedDate records, and those records into
 * milliseconds since the epoch, so the two forms can be compared. from_pdf converts the UTF-8 text
 * to UTF-16 units and reads two-digit fields at fixed positions, accepting any Unicode decimal
 * digit. from_xmp reads ASCII digit runs of any length and clamps each run to its field's maximum.
 * instant_millis picks the arithmetic by calendar. PDF dates use Julian day numbers, with Julian
 * leap rules before the reform. XMP dates use proleptic Gregorian days, and an XMP date without a
 * zone is resolved against the host zone through localtime_r.
 */
#include "metadata/dates.hpp"

#include <utf8proc.h>

#include <ctime>
#include <limits>
#include <vector>

#include "engine/text.hpp"

namespace vaskel {

namespace {

constexpr std::int64_t millis_per_day = 86'400'000;
constexpr std::int64_t seconds_per_day = 86'400;
// The year range of the date arithmetic behind the proleptic calendar.
constexpr std::int64_t max_proleptic_year = 999'999'999;
// How far back a local time inside a daylight-saving gap looks for an offset.
constexpr int gap_search_minutes = 180;

// Rounds the quotient towards negative infinity, whereas C++ division truncates: floor_div(-7, 2)
// is -4 where -7 / 2 is -3. The date arithmetic relies on this for negative years, month indices
// and times of day.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// The result takes the sign of b: floor_mod(-1, 12) is 11, which turns month index -1 into
// December.
std::int64_t floor_mod(std::int64_t a, std::int64_t b) { return a - floor_div(a, b) * b; }

// Checked 64-bit arithmetic: false once any step overflows.
struct Checked {
    std::int64_t value = 0;
    // Once false it stays false, so a whole chain of steps can be checked once at its end.
    bool ok = true;
    Checked& add(std::int64_t v) {
        // On overflow the builtin still stores the wrapped sum in value; only ok tells the caller
        // not to trust it.
        ok = ok && !__builtin_add_overflow(value, v, &value);
        return *this;
    }
    // The product is checked on its own, so an overflowing multiplication is caught even when the
    // wrapped result would look in range. After a failure the zero product is added and ok stays
    // false.
    Checked& add_product(std::int64_t a, std::int64_t b) {
        std::int64_t product = 0;
        ok = ok && !__builtin_mul_overflow(a, b, &product);
        return add(product);
    }
};

// The text as UTF-16 code units; invalid UTF-8 becomes U+FFFD.
std::vector<char16_t> utf16_units(std::string_view text) {
    // The byte count bounds the unit count: each UTF-8 sequence yields at most as many UTF-16
    // units as it has bytes. Code points from U+10000 up become a surrogate pair. For U+1F600, v
    // is 0xF600, the high unit is 0xD800 + 0x3D = 0xD83D and the low unit is 0xDC00 + 0x200 =
    // 0xDE00.
    std::vector<char16_t> units;
    units.reserve(text.size());
    for_each_code_point(text, [&units](std::int32_t c) {
        if (c >= 0x10000) {
            const std::int32_t v = c - 0x10000;
            units.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(c));
        }
        return true;
    });
    return units;
}

// A unit of general category Nd (surrogates never are): its distance from
// the start of its run of consecutive digits, modulo 10.
std::optional<std::int32_t> digit_value(char16_t unit) {
    const std::int32_t c = unit;
    // A surrogate unit is never a digit, so a decimal digit outside the Basic Multilingual Plane,
    // which arrives as two units, is never read.
    if (c >= 0xD800 && c <= 0xDFFF) return std::nullopt;
    if (utf8proc_category(c) != UTF8PROC_CATEGORY_ND) return std::nullopt;
    // Walks back to the first code point of the contiguous Nd run. ASCII '7' gives 7 because its
    // run starts at '0'. The modulo keeps runs longer than ten digits cycling through 0 to 9.
    std::int32_t first = c;
    while (first > 0 && utf8proc_category(first - 1) == UTF8PROC_CATEGORY_ND) --first;
    return (c - first) % 10;
}

// Reads index and index + 1, so callers must make sure index + 1 is inside the units. The units
// '1','2' give 12 and '0','7' give 7.
std::optional<std::int32_t> digit_pair(const char16_t* characters, std::size_t index) {
    const auto tens = digit_value(characters[index]);
    const auto ones = digit_value(characters[index + 1]);
    if (!tens || !ones) return std::nullopt;
    return *tens * 10 + *ones;
}

// Days since 1970-01-01 of a proleptic Gregorian date (month 1..12).
std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day) {
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = floor_div(year, 400);
    const std::int64_t year_of_era = year - era * 400;
    const std::int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

// Normalises the month first, so month index 12 of 2023 is January 2024. Day, hour, minute and
// second are not range-checked; they simply add on, so day 0 is the last day of the month before.
// Trace for 1970-01-01: a is 1, y is 6769, m is 10, month_days is 306, and jdn comes to 2,440,588,
// which makes the day term below zero.
std::optional<std::int64_t> java_gregorian_millis(const ParsedDate& date) {
    const std::int64_t year = static_cast<std::int64_t>(date.year) + floor_div(date.month_index, 12);
    const std::int64_t month = floor_mod(date.month_index, 12) + 1;
    const std::int64_t a = (14 - month) / 12;
    const std::int64_t y = year + 4800 - a;
    const std::int64_t m = month + 12 * a - 3;
    const std::int64_t month_days = (153 * m + 2) / 5;
    std::int64_t jdn = date.day + month_days + 365 * y + floor_div(y, 4) - floor_div(y, 100) + floor_div(y, 400) - 32045;
    // Before the Gregorian reform (1582-10-15) the Julian calendar counts.
    if (jdn < 2'299'161) jdn = date.day + month_days + 365 * y + floor_div(y, 4) - 32083;
    Checked millis;
    // Subtracting the zone offset turns the wall time into UTC: a +01'00' date (60 minutes) loses
    // 3,600,000 ms.
    millis.add_product(jdn - 2'440'588, millis_per_day)
        .add_product(date.hour, 3'600'000)
        .add_product(date.minute, 60'000)
        .add_product(date.second, 1'000)
        .add(date.millisecond)
        .add_product(-static_cast<std::int64_t>(date.zone.offset_minutes), 60'000);
    if (!millis.ok) return std::nullopt;
    return millis.value;
}

// The proleptic Gregorian date and time read as if it were UTC.
std::optional<std::int64_t> proleptic_wall_millis(const ParsedDate& date) {
    const std::int64_t year = static_cast<std::int64_t>(date.year) + floor_div(date.month_index, 12);
    const std::int64_t month = floor_mod(date.month_index, 12) + 1;
    if (year < -max_proleptic_year || year > max_proleptic_year) return std::nullopt;
    const std::int64_t time_of_day = static_cast<std::int64_t>(date.hour) * 3600 +
                                     static_cast<std::int64_t>(date.minute) * 60 + date.second;
    const std::int64_t days = days_from_civil(year, month, 1) + (static_cast<std::int64_t>(date.day) - 1) +
                              floor_div(time_of_day, seconds_per_day);
    // Checked again because day and time rollover can push a date in range past the supported
    // years, where the day count could no longer be trusted.
    if (days < days_from_civil(-max_proleptic_year, 1, 1) || days > days_from_civil(max_proleptic_year, 12, 31)) {
        return std::nullopt;
    }
    Checked millis;
    millis.add_product(days, millis_per_day)
        .add_product(floor_mod(time_of_day, seconds_per_day), 1000)
        .add(date.millisecond);
    if (!millis.ok) return std::nullopt;
    return millis.value;
}

// The host zone's offset (seconds east of UTC) at an instant.
std::optional<std::int64_t> local_offset_at(std::int64_t seconds) {
    // Refuses instants outside time_t's range before the cast. tm_gmtoff is in seconds east of
    // UTC, so a zone one hour ahead gives 3600.
    if (seconds < std::numeric_limits<std::time_t>::min() || seconds > std::numeric_limits<std::time_t>::max()) {
        return std::nullopt;
    }
    const auto instant = static_cast<std::time_t>(seconds);
    std::tm broken{};
    if (localtime_r(&instant, &broken) == nullptr) return std::nullopt;
    return static_cast<std::int64_t>(broken.tm_gmtoff);
}

// The instants (seconds) at which the host's clock shows `wall` seconds:
// none in a gap, two in an overlap. Every offset in force within a day of
// the wall time is a candidate.
struct LocalResolution {
    std::optional<std::int64_t> earlier_offset;
    std::optional<std::int64_t> later_offset;
    int count = 0;
    bool failed = false;
};

// Samples the offsets in force a day before, at, and a day after the wall time read as UTC, and
// keeps the distinct ones. A candidate counts only when the host zone really applies it at wall -
// offset. In a spring gap from +1 to +2 at 02:00, a wall time of 02:30 maps back to itself under
// neither offset, so count is 0. In an autumn overlap both offsets map back, so count is 2.
LocalResolution resolve_local(std::int64_t wall) {
    LocalResolution result;
    std::int64_t candidates[3];
    // Three probes give at most three distinct offsets, which is why the fixed array of three is
    // enough.
    int candidate_count = 0;
    for (const std::int64_t probe : {wall - seconds_per_day, wall, wall + seconds_per_day}) {
        const auto offset = local_offset_at(probe);
        if (!offset) {
            result.failed = true;
            return result;
        }
        bool seen = false;
        for (int i = 0; i < candidate_count; ++i) seen = seen || candidates[i] == *offset;
        if (!seen) candidates[candidate_count++] = *offset;
    }
    for (int i = 0; i < candidate_count; ++i) {
        const std::int64_t offset = candidates[i];
        const auto actual = local_offset_at(wall - offset);
        if (!actual) {
            result.failed = true;
            return result;
        }
        if (*actual != offset) continue;
        ++result.count;
        // A smaller offset means a later instant for the same wall time.
        if (!result.later_offset || offset < *result.later_offset) result.later_offset = offset;
        if (!result.earlier_offset || offset > *result.earlier_offset) result.earlier_offset = offset;
    }
    return result;
}

// Looks up the zone in whole seconds but keeps the sub-second part of wall_millis in the result.
// Outside a gap the later instant wins, so an overlap resolves to the smaller offset.
std::optional<std::int64_t> local_millis(std::int64_t wall_millis) {
    const std::int64_t wall = floor_div(wall_millis, 1000);
    LocalResolution resolution = resolve_local(wall);
    if (resolution.failed) return std::nullopt;
    std::optional<std::int64_t> offset = resolution.later_offset;
    if (resolution.count == 0) {
        // Inside a gap: the offset of the first earlier minute whose local
        // time exists exactly once.
        for (int minutes = 1; minutes <= gap_search_minutes && !offset; ++minutes) {
            const LocalResolution earlier = resolve_local(wall - 60 * minutes);
            if (earlier.failed) return std::nullopt;
            if (earlier.count == 1) offset = earlier.later_offset;
        }
        if (!offset) return std::nullopt;
    }
    Checked millis{wall_millis};
    millis.add_product(-*offset, 1000);
    if (!millis.ok) return std::nullopt;
    return millis.value;
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// A field that starts at or past the significant length is absent and takes its fallback. A field
// with only its first digit present is invalid. With length 10 ('D:YYYYMMDD') the hour at index 10
// falls back to 0, while with length 11 it is nullopt.
std::optional<std::int32_t> pdf_optional_pair(const char16_t* characters, std::size_t length, std::size_t index,
                                              std::int32_t fallback) {
    if (index >= length) return fallback;
    if (index + 1 >= length) return std::nullopt;
    return digit_pair(characters, index);
}

// The zone designator sits at unit 16, after 'D:' and fourteen digits. A sign needs two hour
// digits, optionally followed by an apostrophe and two minute digits. '+05'30' (length 22 once
// from_pdf has dropped the final apostrophe) gives 330, and '+05' alone gives 300.
std::optional<std::int32_t> parse_pdf_offset(const char16_t* characters, std::size_t length) {
    if (length <= 16) return 0;
    const char16_t designator = characters[16];
    std::int32_t sign = 0;
    if (designator == u'+') sign = 1;
    else if (designator == u'-') sign = -1;
    else if (designator != u'Z') return std::nullopt;
    if (length == 17) return 0;
    if (length == 18) return std::nullopt;
    const auto hours = digit_pair(characters, 17);
    if (!hours) return std::nullopt;
    std::int32_t minutes = 0;
    // Length 20 is allowed here, with the minutes left at zero, as long as unit 19 is the
    // apostrophe.
    if (length >= 20) {
        if (characters[19] != u'\'') return std::nullopt;
        if (length == 21) return std::nullopt;
        if (length >= 22) {
            const auto written = digit_pair(characters, 20);
            if (!written) return std::nullopt;
            minutes = *written;
        }
    }
    // 'Z' only allows zero digits: 'Z00'00' gives 0, while 'Z05' is invalid.
    if (sign == 0) {
        if (*hours == 0 && minutes == 0) return 0;
        return std::nullopt;
    }
    // An out-of-range offset is not an error: the date is taken as UTC.
    if (*hours > 23 || minutes >= 60) return 0;
    return sign * (60 * *hours + minutes);
}

// One trailing apostrophe is dropped and two are invalid. The significant length must then lie
// between 6 ('D:YYYY') and 22. Month and day are stored as read, so '00' gives month index -1 and
// day 0, which the instant arithmetic rolls back.
std::optional<ParsedDate> ParsedDate::from_pdf(std::string_view text) {
    const std::vector<char16_t> units = utf16_units(text);
    if (units.size() < 2 || units[0] != u'D' || units[1] != u':') return std::nullopt;
    std::size_t length = units.size();
    if (units[length - 1] == u'\'') {
        if (units[length - 2] == u'\'') return std::nullopt;
        --length;
    }
    if (length < 6 || length > 22) return std::nullopt;
    const char16_t* characters = units.data();
    std::int32_t year = 0;
    // The four year digits at units 2 to 5 are required; every later field is optional.
    for (std::size_t i = 2; i < 6; ++i) {
        const auto digit = digit_value(characters[i]);
        if (!digit) return std::nullopt;
        year = year * 10 + *digit;
    }
    const auto month = pdf_optional_pair(characters, length, 6, 1);
    const auto day = pdf_optional_pair(characters, length, 8, 1);
    const auto hour = pdf_optional_pair(characters, length, 10, 0);
    const auto minute = pdf_optional_pair(characters, length, 12, 0);
    const auto second = pdf_optional_pair(characters, length, 14, 0);
    if (!month || !day || !hour || !minute || !second) return std::nullopt;
    const auto offset = parse_pdf_offset(characters, length);
    if (!offset) return std::nullopt;
    ParsedDate date;
    date.year = year;
    date.month_index = *month - 1;
    date.day = *day;
    date.hour = *hour;
    date.minute = *minute;
    date.second = *second;
    date.millisecond = 0;
    // from_pdf always sets a fixed zone with JavaGregorian, which instant_millis relies on.
    date.zone = DateZone::fixed(*offset);
    date.calendar = CalendarKind::JavaGregorian;
    return date;
}

// Reads a run of ASCII digits, moves position past the whole run, and returns at most maximum.
// '00123' with maximum 59 reads 123 and returns 59. Without a digit it returns nullopt and leaves
// position unchanged.
std::optional<std::int32_t> gather_xmp_integer(std::string_view text, std::size_t& position, std::int32_t maximum) {
    const std::size_t start = position;
    std::int64_t value = 0;
    while (position < text.size() && is_ascii_digit(text[position])) {
        // Saturate: the result is clamped to the maximum anyway.
        if (value <= maximum) value = value * 10 + (text[position] - '0');
        ++position;
    }
    if (position == start) return std::nullopt;
    return static_cast<std::int32_t>(value > maximum ? maximum : value);
}

std::optional<ParsedDate> ParsedDate::from_xmp(std::string_view text) {
    ParsedDate date;
    date.month_index = -1;
    date.zone = DateZone::local();
    date.calendar = CalendarKind::ProlepticGregorian;
    // An empty text is a valid date: year 0, month index -1, every other field zero, in the local
    // zone.
    if (text.empty()) return date;

    std::size_t at = 0;
    const auto at_end = [&] { return at >= text.size(); };
    const auto next_is = [&](char c) { return !at_end() && text[at] == c; };

    if (next_is('-')) ++at;  // a leading minus is skipped, the year stays positive
    const auto year = gather_xmp_integer(text, at, 9999);
    if (!year) return std::nullopt;
    date.year = *year;
    if (at_end()) return date;

    if (!next_is('-')) return std::nullopt;
    ++at;
    const auto month = gather_xmp_integer(text, at, 12);
    if (!month) return std::nullopt;
    // Month 0 is raised to 1 and anything above 12 is clamped to 12, so '2023-00' reads as
    // January.
    date.month_index = (*month < 1 ? 1 : *month) - 1;
    if (at_end()) return date;

    if (!next_is('-')) return std::nullopt;
    ++at;
    const auto day = gather_xmp_integer(text, at, 31);
    if (!day) return std::nullopt;
    date.day = *day < 1 ? 1 : *day;
    if (at_end()) return date;

    if (!next_is('T')) return std::nullopt;
    ++at;
    const auto hour = gather_xmp_integer(text, at, 23);
    if (!hour) return std::nullopt;
    date.hour = *hour;
    if (at_end()) return date;

    // A zone may follow the hour directly, as in '2023-01-01T10+02:00'. Minutes and seconds are
    // read only when a colon comes first.
    const auto starts_zone = [&] { return next_is('+') || next_is('-') || next_is('Z'); };
    if (!starts_zone()) {
        if (!next_is(':')) return std::nullopt;
        ++at;
        const auto minute = gather_xmp_integer(text, at, 59);
        if (!minute) return std::nullopt;
        date.minute = *minute;
        if (at_end()) return date;
        if (!starts_zone()) {
            if (!next_is(':')) return std::nullopt;
            ++at;
            const auto second = gather_xmp_integer(text, at, 59);
            if (!second) return std::nullopt;
            date.second = *second;
            if (next_is('.')) {
                ++at;
                const std::size_t digits_start = at;
                // The fraction is scaled to nine digits before taking milliseconds: '.5' gives
                // 500,000,000 ns and 500 ms, and '.1234' gives 123,400,000 ns and 123 ms.
                const auto fraction = gather_xmp_integer(text, at, 999'999'999);
                if (!fraction) return std::nullopt;
                std::int64_t nanos = *fraction;
                for (std::size_t digits = at - digits_start; digits > 9; --digits) nanos /= 10;
                for (std::size_t digits = at - digits_start; digits < 9; ++digits) nanos *= 10;
                date.millisecond = static_cast<std::int32_t>(nanos / 1'000'000);
            }
        }
    }

    if (at_end()) return date;
    if (next_is('Z')) {
        ++at;
        date.zone = DateZone::fixed(0);
    } else {
        // '-05:30' gives -330 minutes; an offset without minutes, such as '+02', gives 120.
        const std::int32_t sign = next_is('-') ? -1 : 1;
        ++at;
        const auto offset_hours = gather_xmp_integer(text, at, 23);
        if (!offset_hours) return std::nullopt;
        std::int32_t offset_minutes = 0;
        if (!at_end()) {
            if (!next_is(':')) return std::nullopt;
            ++at;
            const auto written = gather_xmp_integer(text, at, 59);
            if (!written) return std::nullopt;
            offset_minutes = *written;
        }
        date.zone = DateZone::fixed(sign * (60 * *offset_hours + offset_minutes));
    }
    // Any text left after the zone rejects the whole date.
    if (!at_end()) return std::nullopt;
    return date;
}

// A JavaGregorian date in the local zone has no instant, since only PDF dates use that calendar
// and they carry fixed zones. A proleptic date either subtracts its fixed offset or is resolved
// against the host zone.
std::optional<std::int64_t> ParsedDate::instant_millis() const {
    if (calendar == CalendarKind::JavaGregorian) {
        if (zone.kind == DateZone::Kind::Local) return std::nullopt;
        return java_gregorian_millis(*this);
    }
    const auto wall = proleptic_wall_millis(*this);
    if (!wall) return std::nullopt;
    if (zone.kind == DateZone::Kind::Local) return local_millis(*wall);
    Checked millis{*wall};
    millis.add_product(-static_cast<std::int64_t>(zone.offset_minutes), 60'000);
    if (!millis.ok) return std::nullopt;
    return millis.value;
}

// Compares instants, not fields: 'D:20230101120000+01'00'' and '2023-01-01T11:00:00Z' are
// equivalent. A text that does not parse, or that has no instant, makes the pair unequal.
bool dates_equivalent(std::string_view pdf_text, std::string_view xmp_text) {
    const auto pdf = ParsedDate::from_pdf(pdf_text);
    const auto xmp = ParsedDate::from_xmp(xmp_text);
    if (!pdf || !xmp) return false;
    const auto pdf_instant = pdf->instant_millis();
    const auto xmp_instant = xmp->instant_millis();
    return pdf_instant && xmp_instant && *pdf_instant == *xmp_instant;
}

}  // namespace vaskel
