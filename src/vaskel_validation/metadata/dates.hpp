#pragma once
// Dates of the information dictionary (PDF date strings) and of XMP (ISO
// 8601 texts) read into one record, and the instant that record denotes, so
// that the two forms can be compared.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vaskel {

// A fixed offset in minutes east of UTC, or the host's local time zone.
struct DateZone {
    enum class Kind : std::uint8_t { Fixed, Local };
    Kind kind = Kind::Fixed;
    std::int32_t offset_minutes = 0;

    static DateZone fixed(std::int32_t minutes) { return {Kind::Fixed, minutes}; }
    static DateZone local() { return {Kind::Local, 0}; }
    friend bool operator==(const DateZone&, const DateZone&) = default;
};

// Java's Gregorian calendar (Julian dates before 1582-10-15) or Gregorian
// rules for every year.
enum class CalendarKind : std::uint8_t { JavaGregorian = 0, ProlepticGregorian = 1 };

// A calendar date and time with its zone. No field is range-checked:
// out-of-range values roll over into the neighbouring unit when the instant
// is computed (month index -1 is December of the previous year).
struct ParsedDate {
    std::int32_t year = 0;
    std::int32_t month_index = 0;  // month minus one
    std::int32_t day = 0;
    std::int32_t hour = 0;
    std::int32_t minute = 0;
    std::int32_t second = 0;
    std::int32_t millisecond = 0;
    DateZone zone;
    CalendarKind calendar = CalendarKind::JavaGregorian;

    // A PDF date string "D:YYYYMMDDHHmmSSOHH'mm'" (text as UTF-8; any Unicode
    // decimal digit counts).
    static std::optional<ParsedDate> from_pdf(std::string_view text);
    // A lenient ISO 8601 date as XMP writes it (ASCII digits only).
    static std::optional<ParsedDate> from_xmp(std::string_view text);

    // Milliseconds since 1970-01-01T00:00:00 UTC; absent on overflow, for a
    // year the calendar arithmetic cannot represent, or for a local time the
    // host's zone cannot resolve.
    std::optional<std::int64_t> instant_millis() const;

    friend bool operator==(const ParsedDate&, const ParsedDate&) = default;
};

// Both texts are dates and denote the same instant.
bool dates_equivalent(std::string_view pdf_text, std::string_view xmp_text);

// Helpers of the two readers, exposed for their tests. `characters` are
// UTF-16 code units; `length` is the significant length.
std::optional<std::int32_t> pdf_optional_pair(const char16_t* characters, std::size_t length, std::size_t index,
                                              std::int32_t fallback);
std::optional<std::int32_t> parse_pdf_offset(const char16_t* characters, std::size_t length);
std::optional<std::int32_t> gather_xmp_integer(std::string_view text, std::size_t& position, std::int32_t maximum);

}  // namespace vaskel
