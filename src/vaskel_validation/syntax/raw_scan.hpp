#pragma once
// The raw byte scanner: a second, independent reading of the input bytes
// that sees what the object reader hides. It walks the cross-reference chain
// from the last startxref (revisions with their spacing and end-of-line
// flags), indexes every indirect object header and every stream with where
// its data really starts and ends, and records the bounded endobj and
// endstream keywords. All offsets are into the input as received.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "engine/error.hpp"
#include "engine/limits.hpp"
#include "pdf/object.hpp"

namespace vaskel {

// --- byte classes -----------------------------------------------------------

// NUL, TAB, LF, FF, CR, SPACE.
bool is_raw_whitespace(char c);
// White-space or one of % ( ) / < > [ ] { }.
bool is_raw_boundary(char c);

// True when `keyword` stands at `offset` with a boundary byte (or the start
// or end of the input) on both sides.
bool bounded_keyword_at(std::string_view input, std::size_t offset, std::string_view keyword);

// First bounded "endstream" lying wholly inside [start, end) of the input.
std::optional<std::size_t> find_bounded_keyword(std::string_view input, std::size_t start, std::size_t end);

struct StartxrefParts {
    std::size_t digits_start = 0;  // first digit
    std::size_t digits_end = 0;    // after the last digit
    std::uint64_t value = 0;
    friend bool operator==(const StartxrefParts&, const StartxrefParts&) = default;
};

// The number after the last "startxref" that precedes the last "%%EOF".
// Nothing when either keyword is missing, no digits follow, or the number
// does not fit 64 bits.
std::optional<StartxrefParts> final_startxref_parts(std::string_view input);

// --- values -----------------------------------------------------------------

struct RawValue;
struct RawDictionaryEntry;

struct RawNull {
    friend bool operator==(const RawNull&, const RawNull&) = default;
};
// The truth value is not kept: no rule needs it.
struct RawBoolean {
    friend bool operator==(const RawBoolean&, const RawBoolean&) = default;
};
struct RawInteger {
    __int128 value = 0;
    friend bool operator==(const RawInteger&, const RawInteger&) = default;
};
struct RawReal {
    double value = 0;
    friend bool operator==(const RawReal&, const RawReal&) = default;
};
struct RawName {
    std::string bytes;  // #xx escapes decoded, without the slash
    friend bool operator==(const RawName&, const RawName&) = default;
};
struct RawString {
    std::string bytes;                // decoded bytes
    std::size_t decoded_length = 0;   // bytes.size()
    std::size_t hex_count = 0;        // non-white-space characters between < and >; 0 for literal strings
    bool is_hex = false;
    bool contains_only_hex = true;    // false when a hex string held a character that is not a hex digit
    friend bool operator==(const RawString&, const RawString&) = default;
};
struct RawArray {
    std::vector<RawValue> items;
    bool operator==(const RawArray&) const;
};
// Pairs in file order; a key written twice keeps both pairs.
struct RawDictionary {
    std::vector<RawDictionaryEntry> entries;
    bool operator==(const RawDictionary&) const;
};
// "N G R" was recognised; the numbers are not kept.
struct RawReference {
    friend bool operator==(const RawReference&, const RawReference&) = default;
};
// Any other token, such as a bare keyword.
struct RawOther {
    friend bool operator==(const RawOther&, const RawOther&) = default;
};

struct RawValue {
    using Data = std::variant<RawNull, RawBoolean, RawInteger, RawReal, RawName, RawString, RawArray, RawDictionary,
                              RawReference, RawOther>;
    Data data;

    template <class T> bool is() const { return std::holds_alternative<T>(data); }
    template <class T> const T* as() const { return std::get_if<T>(&data); }

    // On a dictionary, the value of the last pair with this key; else nothing.
    const RawValue* dictionary_value(std::string_view key) const;
    // An integer in 0..2^64-1.
    std::optional<std::uint64_t> as_u64() const;
    bool is_name(std::string_view name) const;

    friend bool operator==(const RawValue&, const RawValue&) = default;
};

struct RawDictionaryEntry {
    std::string key;
    RawValue value;
    friend bool operator==(const RawDictionaryEntry&, const RawDictionaryEntry&) = default;
};

inline bool RawArray::operator==(const RawArray& o) const { return items == o.items; }
inline bool RawDictionary::operator==(const RawDictionary& o) const { return entries == o.entries; }

// Containers never nest deeper than this, whatever `maximum_depth` says
// (values at depth 0 to 511). A value is a tree: destroying, copying or
// walking it recurses once per level, so an unlimited configured depth must
// not allow unbounded trees. No real document comes near this nesting.
inline constexpr std::size_t raw_nesting_ceiling = 512;

// A cursor over the input that reads values. Bounded: containers nest at
// most `maximum_depth` deep (and below `raw_nesting_ceiling`), the same
// `maximum_depth` limits parenthesis nesting in literal strings, and one
// parser produces at most `maximum_nodes` values. The parser itself keeps
// open containers on an explicit stack and does not recurse.
struct RawParser {
    std::string_view bytes;
    std::size_t position = 0;
    std::size_t maximum_depth = 0;
    std::size_t maximum_nodes = 0;
    std::size_t nodes = 0;

    RawParser(std::string_view input, std::size_t start, std::size_t max_depth, std::size_t max_nodes)
        : bytes(input), position(start < input.size() ? start : input.size()), maximum_depth(max_depth),
          maximum_nodes(max_nodes) {}

    // The parser limits of the scan: depth `max_reference_depth`, and the
    // larger of `max_object_count` and 1024 values.
    static RawParser for_scan(std::string_view input, std::size_t start, const SafetyLimits& limits);

    void skip_space_and_comments();
    // Moves over `keyword` when it is at the position and followed by a
    // boundary byte or the end of the input.
    bool consume_keyword(std::string_view keyword);
    // One or more digits; the position moves over them. Nothing when there is
    // no digit here.
    std::optional<std::string_view> consume_digits();
    // One value at nesting depth `depth`. Nothing when the value is malformed,
    // unterminated, too deep or beyond the node budget; the position is then
    // where reading stopped.
    std::optional<RawValue> parse_value(std::size_t depth);

private:
    std::optional<RawValue> parse_scalar();
    std::optional<RawValue> parse_literal_string();
    std::optional<RawValue> parse_hex_string();
    RawValue parse_number();
    RawValue parse_other();
    std::string parse_name();
};

// From a trailer dictionary: the decoded bytes of every string of its ID
// array, concatenated. Nothing when ID is absent or not an array.
std::optional<std::string> trailer_id(const RawValue& trailer);

// --- revisions ----------------------------------------------------------------

// One cross-reference section (classic) or cross-reference stream.
struct Revision {
    std::optional<std::uint64_t> previous;     // Prev
    std::optional<std::uint64_t> xref_stream;  // XRefStm of a classic trailer
    std::optional<RawValue> trailer;           // trailer, or the cross-reference stream's dictionary
    std::uint64_t offset = 0;                  // where this revision was parsed
    std::uint64_t object_count = 0;            // in-use entries declared
    bool spacing_compliant = true;             // every subsection header: number, one SPACE, number
    bool eol_compliant = true;                 // "xref" followed by exactly one EOL marker and nothing else
};

// --- objects and streams ---------------------------------------------------------

struct RawStreamLocation {
    std::optional<std::uint64_t> endstream;        // the bounded endstream that closes the data
    std::optional<std::uint64_t> declared_length;  // a direct non-negative /Length
    std::uint64_t data_start = 0;
    friend bool operator==(const RawStreamLocation&, const RawStreamLocation&) = default;
};

struct RawObjectLocation {
    std::uint32_t number = 0;  // from the header "number generation obj"
    std::uint16_t generation = 0;
    std::optional<std::uint64_t> endobj;
    std::optional<RawValue> value;  // absent when parsing failed
    std::optional<RawStreamLocation> stream;
    // Single white-space bytes between the numbers and before "obj", and
    // "obj" directly followed by CR or LF.
    bool header_valid = false;
};

struct RawKeywordPositions {
    std::vector<std::uint64_t> endobj;     // ascending offsets of every bounded "endobj"
    std::vector<std::uint64_t> endstream;  // ascending offsets of every bounded "endstream"

    // Bisection searches for the first keyword at or after `offset`.
    std::optional<std::uint64_t> first_endobj_from(std::uint64_t offset) const;
    std::optional<std::uint64_t> first_endstream_from(std::uint64_t offset) const;
};

struct RawRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    friend bool operator==(const RawRange&, const RawRange&) = default;
};

struct RawContentHash {
    std::uint64_t hash = 0;
    std::size_t location = 0;  // index into `locations`
    friend auto operator<=>(const RawContentHash&, const RawContentHash&) = default;
};

struct RawStreamIndex {
    std::vector<RawStreamLocation> locations;     // discovery order
    std::vector<std::optional<RawRange>> ranges;  // parallel: the data range when it lies inside the input
    // Content lookup: (hash of the range's bytes, location index) for every
    // valid range, ordered by hash and then by discovery. A flat sorted list
    // rather than a tree: one node per stream in random hash order costs
    // more than the scan itself on files with many small streams.
    std::vector<RawContentHash> by_content_hash;
    std::map<std::uint64_t, RawStreamLocation> by_start;

    std::optional<RawStreamLocation> location_at(std::uint64_t data_start) const;
    // The first stream, in discovery order, whose data in `input` are exactly
    // `content` and whose data start is not in `claimed`.
    std::optional<RawStreamLocation> locate(std::string_view input, std::string_view content,
                                            const std::set<std::uint64_t>& claimed) const;
};

// The 64-bit hash of the content index (covers the length too).
std::uint64_t raw_content_hash(std::string_view bytes);

struct RawStreamIndexBuilder {
    RawStreamIndex index;

    // Adds a location unless one with the same data start is known.
    void push(std::string_view input, const RawStreamLocation& location);
    // Orders the content hashes; the index is ready for lookups.
    RawStreamIndex finish();
};

struct RawScanIndex {
    std::vector<Revision> revisions;  // walk order, from the last startxref
    RawStreamIndex streams;
    RawKeywordPositions keyword_positions;
    std::map<std::uint64_t, RawObjectLocation> objects;  // by header offset
    std::uint64_t object_header_count = 0;
};

// --- the scan -------------------------------------------------------------------

// The cross-reference walk (fails with ReferenceDepth carrying
// `max_xref_revisions` when it would parse more revisions than that), the
// keyword index, then the object and stream index. The object index stops
// once it holds more than `max_object_count` headers; `enforce_object_limit`
// then reports it.
Result<RawScanIndex> scan_raw_index(std::string_view input, const SafetyLimits& limits);

// The pieces of the scan, in the order `scan_raw_index` runs them.
Result<std::vector<Revision>> inspect_revisions(std::string_view input, const SafetyLimits& limits);
RawKeywordPositions index_raw_keyword_positions(std::string_view input);
void index_raw_objects_and_streams(std::string_view input, const SafetyLimits& limits, RawScanIndex& index);

// TooManyObjects when the larger of the header count and the (saturating) sum
// of the declared in-use entries exceeds `max_object_count`.
Result<void> enforce_object_limit(const RawScanIndex& index, const SafetyLimits& limits);

// Every indirect object header found, (id, header offset), ascending by
// offset, for the reader's tolerant mode. Headers that are not written
// exactly by the rules are included. Besides the scan's objects it holds the
// line-start headers inside stream data whose end the scan could not confirm
// from a declared length, where objects hide when a writer omits the
// end-of-line before endstream.
std::vector<std::pair<pdf::ObjectId, std::uint64_t>> object_header_index(std::string_view input,
                                                                          const RawScanIndex& index);

// --- shared with the repair pass ------------------------------------------------

struct ObjectHeaderLine {
    std::uint32_t number = 0;
    std::uint16_t generation = 0;
    std::size_t line_end = 0;  // the CR or LF that ends the header line
};

// "number generation obj" at `offset`, all on one line that ends with an EOL
// marker: the number starts at `offset`, only SPACE, TAB, NUL or FF separate
// the parts, and "obj" is followed by a boundary byte. What follows "obj" on
// the line is not examined here (an object whose value opens on its header
// line is still an object header, only not a valid one).
std::optional<ObjectHeaderLine> indirect_object_header(std::string_view input, std::size_t offset);

struct SubsectionHeader {
    std::uint64_t count = 0;
    bool compliant = false;  // the separator is exactly one SPACE
};

// A cross-reference subsection header line (without its EOL): digits, one or
// more non-digits, digits up to the end. The count must fit 64 bits.
std::optional<SubsectionHeader> parse_subsection_header(std::string_view line);

// After a "stream" keyword ending at `after_keyword`: SPACE and TAB, then an
// EOL marker; the offset after it. Nothing when no EOL marker follows.
std::optional<std::size_t> stream_data_start(std::string_view input, std::size_t after_keyword);

}  // namespace vaskel
