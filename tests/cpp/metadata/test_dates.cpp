// The PDF and XMP date readers, the instant a date denotes in both
// calendars, and local times resolved under an explicit time zone.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

#include "metadata/dates.hpp"

namespace {

using vaskel::CalendarKind;
using vaskel::DateZone;
using vaskel::ParsedDate;

// Shorthands for the two calendars used by the expected dates.
constexpr auto Java = CalendarKind::JavaGregorian;
constexpr auto Proleptic = CalendarKind::ProlepticGregorian;

// `month_index` is zero-based, as the cases show: "D:20200102" reads as month 0, day 2.
ParsedDate date(std::int32_t year, std::int32_t month_index, std::int32_t day, std::int32_t hour, std::int32_t minute,
                std::int32_t second, std::int32_t millisecond, DateZone zone, CalendarKind calendar) {
    return ParsedDate{year, month_index, day, hour, minute, second, millisecond, zone, calendar};
}

struct ReadCase {
    std::string text;
    std::optional<ParsedDate> expected;
};

class PdfDates : public testing::TestWithParam<ReadCase> {};

TEST_P(PdfDates, Reads) { EXPECT_EQ(ParsedDate::from_pdf(GetParam().text), GetParam().expected); }

// Offsets are given in minutes: +01'00' reads as fixed(60) and -05'30' as fixed(-330).
const DateZone utc = DateZone::fixed(0);

// The PDF reader always yields the Java calendar and UTC when no offset is given. Month and day
// are not checked (month 13 becomes index 12, day 40 stays), and digits from other scripts are
// accepted. A bare sign gives UTC, while Z may be followed only by 00'00'. An offset out of range
// falls back to UTC instead of failing, but any extra or malformed character refuses the whole
// text.
INSTANTIATE_TEST_SUITE_P(
    Cases, PdfDates,
    testing::Values(
        ReadCase{"D:20200102030405+01'00'", date(2020, 0, 2, 3, 4, 5, 0, DateZone::fixed(60), Java)},
        ReadCase{"D:20200102030405+01'00", date(2020, 0, 2, 3, 4, 5, 0, DateZone::fixed(60), Java)},
        ReadCase{"D:20200102030405+01'00''", std::nullopt},                      // two trailing apostrophes
        ReadCase{"D:2020", date(2020, 0, 1, 0, 0, 0, 0, utc, Java)},              // defaults
        ReadCase{"D:202", std::nullopt},                                          // too short
        ReadCase{"D:2020010", std::nullopt},                                      // a pair cut in half
        ReadCase{"D:2020ab", std::nullopt},
        ReadCase{"20200102", std::nullopt},                                       // no D:
        ReadCase{"D:\u0662\u0660\u0662\u0660\uff11\uff12", date(2020, 11, 1, 0, 0, 0, 0, utc, Java)},  // other digits
        ReadCase{"D:20201340", date(2020, 12, 40, 0, 0, 0, 0, utc, Java)},        // no range test
        ReadCase{"D:20200102030405Z", date(2020, 0, 2, 3, 4, 5, 0, utc, Java)},
        ReadCase{"D:20200102030405Z00'00'", date(2020, 0, 2, 3, 4, 5, 0, utc, Java)},
        ReadCase{"D:20200102030405Z01'00'", std::nullopt},
        ReadCase{"D:20200102030405+", date(2020, 0, 2, 3, 4, 5, 0, utc, Java)},
        ReadCase{"D:20200102030405+0", std::nullopt},
        ReadCase{"D:20200102030405+05", date(2020, 0, 2, 3, 4, 5, 0, DateZone::fixed(300), Java)},
        ReadCase{"D:20200102030405-05'30'", date(2020, 0, 2, 3, 4, 5, 0, DateZone::fixed(-330), Java)},
        ReadCase{"D:20200102030405-05'3", std::nullopt},
        ReadCase{"D:20200102030405+05x", std::nullopt},
        ReadCase{"D:20200102030405X", std::nullopt},
        ReadCase{"D:20200102030405+25'00'", date(2020, 0, 2, 3, 4, 5, 0, utc, Java)},   // offset out of range
        ReadCase{"D:20200102030405+01'60'", date(2020, 0, 2, 3, 4, 5, 0, utc, Java)},
        ReadCase{"D:20200102030405+01'00'1", std::nullopt}));                            // too long

class XmpDates : public testing::TestWithParam<ReadCase> {};

TEST_P(XmpDates, Reads) { EXPECT_EQ(ParsedDate::from_xmp(GetParam().text), GetParam().expected); }

// The local zone: which offset it means depends on TZ at the time an instant is computed.
const DateZone local = DateZone::local();

// The XMP reader yields the proleptic calendar and the local zone unless Z or an offset is given;
// missing fields stay at month -1 and day 0. The cases show the leading minus ignored, the year
// clamped to 9999, the month to index 11, an explicit day of 0 raised to 1, a day of 45 lowered to
// 31, and hour, minute and second clamped to 23, 59 and 59.
INSTANTIATE_TEST_SUITE_P(
    Cases, XmpDates,
    testing::Values(
        ReadCase{"", date(0, -1, 0, 0, 0, 0, 0, local, Proleptic)},
        ReadCase{"2020", date(2020, -1, 0, 0, 0, 0, 0, local, Proleptic)},
        ReadCase{"-2020", date(2020, -1, 0, 0, 0, 0, 0, local, Proleptic)},       // the minus is skipped
        ReadCase{"123456", date(9999, -1, 0, 0, 0, 0, 0, local, Proleptic)},      // clamped
        ReadCase{"2020-00", date(2020, 0, 0, 0, 0, 0, 0, local, Proleptic)},
        ReadCase{"2020-13-45", date(2020, 11, 31, 0, 0, 0, 0, local, Proleptic)},
        ReadCase{"2020-01-00", date(2020, 0, 1, 0, 0, 0, 0, local, Proleptic)},
        ReadCase{"2020-01-02T03", date(2020, 0, 2, 3, 0, 0, 0, local, Proleptic)},
        ReadCase{"2020-01-02T03Z", date(2020, 0, 2, 3, 0, 0, 0, utc, Proleptic)},
        ReadCase{"2020-01-02T03:04", date(2020, 0, 2, 3, 4, 0, 0, local, Proleptic)},
        ReadCase{"2020-01-02T03:04-05", date(2020, 0, 2, 3, 4, 0, 0, DateZone::fixed(-300), Proleptic)},
        ReadCase{"2020-01-02T03:04:05.5+01:30", date(2020, 0, 2, 3, 4, 5, 500, DateZone::fixed(90), Proleptic)},
        ReadCase{"2020-01-02T03:04:05.123456Z", date(2020, 0, 2, 3, 4, 5, 123, utc, Proleptic)},
        ReadCase{"2020-01-02T03:04:05.1234567891Z", date(2020, 0, 2, 3, 4, 5, 99, utc, Proleptic)},
        ReadCase{"2020-01-02T99:99:99", date(2020, 0, 2, 23, 59, 59, 0, local, Proleptic)},
        ReadCase{"2020-01-02T03:04:05X05", date(2020, 0, 2, 3, 4, 5, 0, DateZone::fixed(300), Proleptic)},
        ReadCase{"2020/01/01", std::nullopt},
        ReadCase{"2020-", std::nullopt},
        ReadCase{"x2020", std::nullopt},
        ReadCase{"2020-01-02 03:04", std::nullopt},
        ReadCase{"2020-01-02T03:04x", std::nullopt},
        ReadCase{"2020-01-02T03:04:05Zx", std::nullopt},
        ReadCase{"2020-01-02T03:04:05+01x", std::nullopt},
        ReadCase{"2020-01-02T03:04:05.Z", std::nullopt}));

// `millis` is empty where no instant can be computed.
struct InstantCase {
    ParsedDate date;
    std::optional<std::int64_t> millis;
};

class Instants : public testing::TestWithParam<InstantCase> {};

TEST_P(Instants, Computes) { EXPECT_EQ(GetParam().date.instant_millis(), GetParam().millis); }

// Used to push field sums past the 32-bit range.
constexpr std::int32_t int_max = std::numeric_limits<std::int32_t>::max();

// 2020-01-02 03:04:05 at +01:00 is 02:04:05Z, so both of the first two cases give 1577930645000.
// For 1500-03-01 the Java result is 864000000 ms later than the proleptic one, exactly 10 days,
// because Java reads the date as Julian. Out-of-range fields roll over: month index 24 of 2019 is
// January 2021, and minute -1 with second 60 cancel out. The last case shows a local-zone date in
// the Java calendar yields no instant.
INSTANTIATE_TEST_SUITE_P(
    Cases, Instants,
    testing::Values(
        InstantCase{date(2020, 0, 2, 3, 4, 5, 0, DateZone::fixed(60), Java), 1577930645000},
        InstantCase{date(2020, 0, 2, 2, 4, 5, 0, utc, Proleptic), 1577930645000},
        InstantCase{date(1970, 0, 1, 0, 0, 0, 1, utc, Java), 1},
        // Julian before the reform: 1500-03-01 Julian is 1500-03-11 Gregorian.
        InstantCase{date(1500, 2, 1, 0, 0, 0, 0, utc, Java), -14825808000000},
        InstantCase{date(1500, 2, 1, 0, 0, 0, 0, utc, Proleptic), -14826672000000},
        // The reform itself: 1582-10-04 Julian is followed by 1582-10-15.
        InstantCase{date(1582, 9, 4, 24, 0, 0, 0, utc, Java), date(1582, 9, 15, 0, 0, 0, 0, utc, Java).instant_millis()},
        // Month -1, day 0 and hour 24 roll over: 2019-12-01T00:00Z.
        InstantCase{date(2020, -1, 0, 24, 0, 0, 0, utc, Java), 1575158400000},
        InstantCase{date(2020, -1, 0, 24, 0, 0, 0, utc, Proleptic), 1575158400000},
        InstantCase{date(2019, 11, 1, 0, -1, 60, 0, utc, Proleptic), 1575158400000},
        InstantCase{date(2019, 24, 1, 0, 0, 0, 0, utc, Java), 1609459200000},   // month 24: January 2021
        InstantCase{date(int_max, 0, int_max, 0, 0, 0, 0, utc, Java), std::nullopt},            // overflow
        InstantCase{date(int_max, int_max, 1, int_max, int_max, int_max, int_max, utc, Java), std::nullopt},
        InstantCase{date(int_max, 0, 1, 0, 0, 0, 0, utc, Proleptic), std::nullopt},              // beyond the range
        InstantCase{date(2020, 0, 1, 0, 0, 0, 0, local, Java), std::nullopt}));

// Sets TZ for one test and restores the previous value.
class ZoneScope {
public:
    // The previous value is copied before setenv, since the pointer getenv returns may not survive
    // a later setenv; tzset makes the C library read TZ again.
    explicit ZoneScope(const char* zone) {
        if (const char* previous = std::getenv("TZ")) previous_ = previous;
        setenv("TZ", zone, 1);
        tzset();
    }
    // Restores the saved value, or removes TZ when there was none, then calls tzset so later tests
    // see the old zone.
    ~ZoneScope() {
        if (previous_) setenv("TZ", previous_->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
    // Not copyable, so TZ is restored exactly once for each time it was set.
    ZoneScope(const ZoneScope&) = delete;
    ZoneScope& operator=(const ZoneScope&) = delete;

private:
    // Empty when TZ was unset at construction.
    std::optional<std::string> previous_;
};

struct LocalCase {
    const char* zone;
    std::string xmp_text;
    std::optional<std::int64_t> millis;
};

class LocalInstants : public testing::TestWithParam<LocalCase> {};

// The scope is created first and lives until the end of the test, so the instant is resolved under
// the case's zone.
TEST_P(LocalInstants, ResolveInTheZone) {
    const ZoneScope scope(GetParam().zone);
    const auto parsed = ParsedDate::from_xmp(GetParam().xmp_text);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->instant_millis(), GetParam().millis);
}

// A POSIX rule needs no time-zone database: US Eastern since 2007.
constexpr const char* eastern = "EST5EDT,M3.2.0,M11.1.0";

// 12:00 in summer is UTC-4, so 16:00Z, 1625155200000. 02:30 on 2021-03-14 falls in the skipped
// hour and takes the standard offset of -5, giving 07:30Z. 01:30 on 2021-11-07 occurs twice, and
// the later instant, 06:30Z, is taken.
INSTANTIATE_TEST_SUITE_P(
    Cases, LocalInstants,
    testing::Values(
        LocalCase{eastern, "2021-07-01T12:00", 1625155200000},   // summer time: 16:00Z
        LocalCase{eastern, "2021-01-02T02:04:05", 1609571045000},
        LocalCase{eastern, "2021-03-14T02:30", 1615707000000},   // in the gap: standard offset, 07:30Z
        LocalCase{eastern, "2021-11-07T01:30", 1636266600000},   // in the overlap: the later instant, 06:30Z
        LocalCase{"UTC0", "2021-07-01T16:00", 1625155200000}));

struct EquivalenceCase {
    const char* zone;
    std::string pdf_text;
    std::string xmp_text;
    bool equivalent;
};

class Equivalence : public testing::TestWithParam<EquivalenceCase> {};

// `dates_equivalent` takes the PDF text and the XMP text and reports whether both denote the same
// instant.
TEST_P(Equivalence, Compares) {
    const ZoneScope scope(GetParam().zone);
    EXPECT_EQ(vaskel::dates_equivalent(GetParam().pdf_text, GetParam().xmp_text), GetParam().equivalent);
}

// A PDF date without an offset is UTC, while an XMP date without one is local: they match under
// UTC0 and differ under Eastern, unless the PDF date states -05'00'. PDF 1500-03-01 is Julian and
// matches XMP 1500-03-11. Text either reader refuses makes the pair unequal, while the
// out-of-range +25'00' is read as UTC and matches 03:04:05Z.
INSTANTIATE_TEST_SUITE_P(
    Cases, Equivalence,
    testing::Values(
        EquivalenceCase{eastern, "D:20200102030405+01'00'", "2020-01-02T02:04:05Z", true},
        EquivalenceCase{eastern, "D:2020", "2020-01-01T00:00:00Z", true},
        EquivalenceCase{"UTC0", "D:20200102030405", "2020-01-02T03:04:05", true},
        EquivalenceCase{eastern, "D:20200102030405", "2020-01-02T03:04:05", false},
        EquivalenceCase{eastern, "D:20200102030405-05'00'", "2020-01-02T03:04:05", true},
        EquivalenceCase{eastern, "D:15000301", "1500-03-01T00:00Z", false},   // Julian against Gregorian
        EquivalenceCase{eastern, "D:15000301", "1500-03-11T00:00Z", true},
        EquivalenceCase{eastern, "D:20200102030405+01'00''", "2020-01-02T02:04:05Z", false},
        EquivalenceCase{eastern, "D:20200102030405+25'00'", "2020-01-02T03:04:05Z", true},
        EquivalenceCase{eastern, "D:2020", "2020/01/01", false}));

}  // namespace
