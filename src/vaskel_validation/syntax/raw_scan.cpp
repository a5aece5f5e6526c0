// The raw scan: last startxref, the cross-reference walk, the keyword index,
// the object and stream index, and the object-count check.

#include "syntax/raw_scan.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "pdf/lexer.hpp"

namespace vaskel {

namespace lex = pdf;

namespace {

constexpr std::uint64_t u64_max = std::numeric_limits<std::uint64_t>::max();

bool is_eol(char c) { return c == '\r' || c == '\n'; }

// White-space that stays on the line (no CR or LF).
bool is_inline_space(char c) { return c == ' ' || c == '\t' || c == '\0' || c == '\f'; }

// Separators of the tokens of a cross-reference line.
bool is_entry_separator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// The CR or LF that ends the line starting at `pos`, or the input size.
std::size_t line_end_from(std::string_view input, std::size_t pos) {
    while (pos < input.size() && !is_eol(input[pos])) ++pos;
    // Returns input.size() when the line has no CR or LF.
    return pos;
}

// Past the EOL marker at `pos` (CR LF counts as one); `pos` when there is none.
std::size_t after_eol(std::string_view input, std::size_t pos) {
    // CR LF counts as one marker, and a lone CR or LF as one too.
    if (pos < input.size() && input[pos] == '\r') {
        return pos + 1 < input.size() && input[pos + 1] == '\n' ? pos + 2 : pos + 1;
    }
    if (pos < input.size() && input[pos] == '\n') return pos + 1;
    return pos;
}

// Unsigned decimal digits that must fit `max`.
std::optional<std::uint64_t> read_unsigned(std::string_view digits, std::uint64_t max) {
    // Fails on empty input or a non-digit. The bound is checked before multiplying: with max
    // 65535, "65536" fails at its last digit, because 6553 > (65535 - 6) / 10 = 6552.
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : digits) {
        if (!lex::is_digit(c)) return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (max - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// The third token of a cross-reference line, if it has one.
std::optional<std::string_view> third_token(std::string_view line) {
    // For the entry "0000000017 00000 n", the third token is "n". NUL does not separate tokens
    // here, unlike in is_inline_space.
    std::size_t i = 0;
    for (int token = 0; token < 3; ++token) {
        while (i < line.size() && is_entry_separator(line[i])) ++i;
        if (i >= line.size()) return std::nullopt;
        const std::size_t start = i;
        while (i < line.size() && !is_entry_separator(line[i])) ++i;
        if (token == 2) return line.substr(start, i - start);
    }
    return std::nullopt;
}

std::uint64_t saturating_sum(std::uint64_t a, std::uint64_t b) { return saturating_add(a, b); }

}  // namespace

// --- keywords ---------------------------------------------------------------

bool bounded_keyword_at(std::string_view input, std::size_t offset, std::string_view keyword) {
    // The keyword must have a boundary byte, or the edge of the input, on both sides, so neither
    // "xendobj" nor "endobjx" matches.
    if (offset > input.size() || input.size() - offset < keyword.size()) return false;
    if (input.compare(offset, keyword.size(), keyword) != 0) return false;
    if (offset > 0 && !is_raw_boundary(input[offset - 1])) return false;
    const std::size_t after = offset + keyword.size();
    return after == input.size() || is_raw_boundary(input[after]);
}

// Searches only for "endstream", and the whole keyword must end at or before `end`. Unbounded
// occurrences are stepped over one byte at a time.
std::optional<std::size_t> find_bounded_keyword(std::string_view input, std::size_t start, std::size_t end) {
    constexpr std::string_view keyword = "endstream";
    end = std::min(end, input.size());
    std::size_t pos = start;
    while (pos < end) {
        pos = input.find(keyword, pos);
        if (pos == std::string_view::npos || pos + keyword.size() > end) return std::nullopt;
        if (bounded_keyword_at(input, pos, keyword)) return pos;
        ++pos;
    }
    return std::nullopt;
}

// Uses the last "%%EOF", then the last "startxref" that starts at least nine bytes before it, so
// the keyword ends before the marker. The digits may follow any white-space. The result holds the
// digit span and its value.
std::optional<StartxrefParts> final_startxref_parts(std::string_view input) {
    if (input.size() < 5) return std::nullopt;
    const std::size_t eof = input.rfind("%%EOF");
    if (eof == std::string_view::npos || eof < 9) return std::nullopt;
    const std::size_t keyword = input.rfind("startxref", eof - 9);
    if (keyword == std::string_view::npos) return std::nullopt;
    std::size_t i = keyword + 9;
    while (i < input.size() && lex::is_whitespace(input[i])) ++i;
    const std::size_t start = i;
    while (i < input.size() && lex::is_digit(input[i])) ++i;
    const auto value = read_unsigned(input.substr(start, i - start), u64_max);
    if (!value) return std::nullopt;
    return StartxrefParts{start, i, *value};
}

// lower_bound relies on endobj being ascending, which the forward scan in
// index_raw_keyword_positions guarantees. The result is the first keyword at or after `offset`.
std::optional<std::uint64_t> RawKeywordPositions::first_endobj_from(std::uint64_t offset) const {
    const auto it = std::lower_bound(endobj.begin(), endobj.end(), offset);
    if (it == endobj.end()) return std::nullopt;
    return *it;
}

std::optional<std::uint64_t> RawKeywordPositions::first_endstream_from(std::uint64_t offset) const {
    const auto it = std::lower_bound(endstream.begin(), endstream.end(), offset);
    if (it == endstream.end()) return std::nullopt;
    return *it;
}

// Both lists come out in ascending offset order. Only bounded occurrences are kept, so "endobjx"
// is not recorded.
RawKeywordPositions index_raw_keyword_positions(std::string_view input) {
    RawKeywordPositions positions;
    std::size_t pos = 0;
    // "endobj" and "endstream" share their first three bytes, and "end"
    // cannot start again within those three.
    while ((pos = input.find("end", pos)) != std::string_view::npos) {
        if (bounded_keyword_at(input, pos, "endobj")) {
            positions.endobj.push_back(pos);
        } else if (bounded_keyword_at(input, pos, "endstream")) {
            positions.endstream.push_back(pos);
        }
        // Stepping three bytes is enough, because "end" cannot overlap itself.
        pos += 3;
    }
    return positions;
}

// --- shared line grammar -------------------------------------------------------

std::optional<ObjectHeaderLine> indirect_object_header(std::string_view input, std::size_t offset) {
    // The object number must fit 32 bits and the generation 16 bits. They may be separated only by
    // same-line white-space, and a bounded "obj" must follow. "12 0 obj\n" gives 12, 0 and the
    // offset of the LF. "12 0obj" fails because the byte before "obj" is regular, and a header on
    // a last line with no EOL fails.
    const std::size_t n = input.size();
    std::size_t i = offset;
    auto digits = [&]() {
        const std::size_t start = i;
        while (i < n && lex::is_digit(input[i])) ++i;
        return input.substr(start, i - start);
    };
    auto spaces = [&]() {
        while (i < n && is_inline_space(input[i])) ++i;
    };
    const auto number = read_unsigned(digits(), std::numeric_limits<std::uint32_t>::max());
    if (!number) return std::nullopt;
    spaces();
    const auto generation = read_unsigned(digits(), std::numeric_limits<std::uint16_t>::max());
    if (!generation) return std::nullopt;
    spaces();
    if (!bounded_keyword_at(input, i, "obj")) return std::nullopt;
    const std::size_t end = line_end_from(input, i + 3);
    if (end >= n) return std::nullopt;
    return ObjectHeaderLine{static_cast<std::uint32_t>(*number), static_cast<std::uint16_t>(*generation), end};
}

// A digit run, then a non-digit separator, then a count that must be all digits to the end of the
// line. "0 6" gives count 6, compliant. "0  6" gives 6, not compliant. "0 6 " fails, because
// read_unsigned rejects the trailing space. The first number is not kept.
std::optional<SubsectionHeader> parse_subsection_header(std::string_view line) {
    const std::size_t n = line.size();
    std::size_t i = 0;
    while (i < n && lex::is_digit(line[i])) ++i;
    if (i == 0) return std::nullopt;
    std::size_t j = i;
    while (j < n && !lex::is_digit(line[j])) ++j;
    if (j == i || j == n) return std::nullopt;
    const auto count = read_unsigned(line.substr(j), u64_max);
    if (!count) return std::nullopt;
    return SubsectionHeader{*count, j - i == 1 && line[i] == ' '};
}

// Only spaces and tabs may sit between "stream" and its EOL. The data start comes after CR LF, CR
// or LF. Without an EOL there is no data start.
std::optional<std::size_t> stream_data_start(std::string_view input, std::size_t after_keyword) {
    std::size_t i = after_keyword;
    while (i < input.size() && (input[i] == ' ' || input[i] == '\t')) ++i;
    const std::size_t after = after_eol(input, i);
    if (after == i) return std::nullopt;
    return after;
}

// --- revisions -------------------------------------------------------------------

namespace {

// One classic section at `offset` (which holds "xref"). Nothing when the
// section is cut short: a line without an EOL before the end of the input,
// or a line that is neither empty, nor "trailer", nor a subsection header.
std::optional<Revision> parse_classic_section(std::string_view input, std::size_t offset,
                                              const SafetyLimits& limits) {
    const std::size_t n = input.size();
    Revision revision;
    revision.offset = offset;

    // After the four bytes of "xref", consecutive EOL markers are counted. "xref\r\n0 6" has one
    // marker and is compliant; "xref\n\n" has two and is not. A line starting with same-line
    // white-space is also not compliant.
    std::size_t i = offset + 4;
    std::size_t markers = 0;
    for (std::size_t next; (next = after_eol(input, i)) != i; i = next) ++markers;
    revision.eol_compliant = markers == 1 && !(i < n && is_inline_space(input[i]));

    for (;;) {
        // The revision is returned even when the trailer dictionary does not parse; it then has no
        // trailer, no Prev and no XRefStm.
        if (input.substr(i, 7) == "trailer") {
            RawParser parser = RawParser::for_scan(input, i + 7, limits);
            parser.skip_space_and_comments();
            auto value = parser.parse_value(0);
            if (value && value->is<RawDictionary>()) {
                if (const RawValue* prev = value->dictionary_value("Prev")) revision.previous = prev->as_u64();
                if (const RawValue* stm = value->dictionary_value("XRefStm")) revision.xref_stream = stm->as_u64();
                revision.trailer = std::move(value);
            }
            return revision;
        }
        const std::size_t end = line_end_from(input, i);
        // A line with no EOL before the end of the input makes the whole section count as cut
        // short.
        if (end >= n) return std::nullopt;
        const std::string_view line = input.substr(i, end - i);
        i = after_eol(input, end);
        if (line.empty()) continue;
        const auto header = parse_subsection_header(line);
        if (!header) return std::nullopt;
        revision.spacing_compliant = revision.spacing_compliant && header->compliant;
        // Reads up to header->count entry lines, stopping at the input end. Only entries whose
        // third token is "n" count as in use, and the sum saturates instead of wrapping.
        for (std::uint64_t entry = 0; entry < header->count && i < n; ++entry) {
            const std::size_t entry_end = line_end_from(input, i);
            const auto type = third_token(input.substr(i, entry_end - i));
            if (type && *type == "n") revision.object_count = saturating_sum(revision.object_count, 1);
            i = after_eol(input, entry_end);
        }
    }
}

// With /Index, the lengths of every start/length pair where both are non-negative 64-bit integers
// are summed; an odd trailing element is ignored, and a non-array /Index gives 0. /Index [0 5 10
// 3] gives 5 + 3 - 1 = 7. Without /Index, /Size 6 gives 5.
std::uint64_t xref_stream_object_count(const RawValue& dictionary) {
    if (const RawValue* index = dictionary.dictionary_value("Index")) {
        const auto* array = index->as<RawArray>();
        if (array == nullptr) return 0;
        std::uint64_t count = 0;
        bool starts_at_zero = false;
        for (std::size_t k = 0; k + 1 < array->items.size(); k += 2) {
            const RawValue& first = array->items[k];
            const auto* first_integer = first.as<RawInteger>();
            if (first_integer != nullptr && first_integer->value == 0) starts_at_zero = true;
            const auto start = first.as_u64();
            const auto length = array->items[k + 1].as_u64();
            if (start && length) count = saturating_sum(count, *length);
        }
        // Object 0 is the head of the free list, never in use.
        if (starts_at_zero && count > 0) --count;
        return count;
    }
    if (const RawValue* size = dictionary.dictionary_value("Size")) {
        if (const auto value = size->as_u64()) return *value > 0 ? *value - 1 : 0;
    }
    return 0;
}

// A cross-reference stream at `offset`, or an empty revision when the
// offset does not hold one.
Revision parse_xref_stream(std::string_view input, std::uint64_t offset, const SafetyLimits& limits) {
    // "N G obj" must start exactly at the offset, with no white-space skipped first, and the
    // dictionary must have /Type /XRef. Any mismatch gives a revision that holds only the offset,
    // with zero objects and no Prev. Only /Prev is followed from here.
    Revision revision;
    revision.offset = offset;
    if (offset > input.size()) return revision;
    RawParser parser = RawParser::for_scan(input, static_cast<std::size_t>(offset), limits);
    if (!parser.consume_digits()) return revision;
    parser.skip_space_and_comments();
    if (!parser.consume_digits()) return revision;
    parser.skip_space_and_comments();
    if (!parser.consume_keyword("obj")) return revision;
    auto value = parser.parse_value(0);
    if (!value) return revision;
    const RawValue* type = value->dictionary_value("Type");
    if (type == nullptr || !type->is_name("XRef")) return revision;
    if (const RawValue* prev = value->dictionary_value("Prev")) revision.previous = prev->as_u64();
    revision.object_count = xref_stream_object_count(*value);
    revision.trailer = std::move(value);
    return revision;
}

}  // namespace

// Walks the revision chain from the final startxref, following /Prev and /XRefStm through a stack
// of pending offsets. A missing startxref gives an empty list, not an error. Exceeding
// max_xref_revisions is the only error.
Result<std::vector<Revision>> inspect_revisions(std::string_view input, const SafetyLimits& limits) {
    std::vector<Revision> revisions;
    const auto startxref = final_startxref_parts(input);
    if (!startxref) return revisions;
    // White-space at the startxref target is skipped before the offset is used.
    std::uint64_t start = startxref->value;
    while (start < input.size() && lex::is_whitespace(input[static_cast<std::size_t>(start)])) ++start;

    std::vector<std::uint64_t> pending{start};
    std::set<std::uint64_t> visited;
    while (!pending.empty()) {
        const std::uint64_t offset = pending.back();
        pending.pop_back();
        // The first offset seen twice ends the walk, and the revisions read so far are kept.
        if (!visited.insert(offset).second) break;
        if (revisions.size() >= limits.max_xref_revisions) {
            return std::unexpected(PdfError::reference_depth(limits.max_xref_revisions));
        }
        std::optional<Revision> revision;
        // "xref" at the offset means a classic section. Anything else is tried as a
        // cross-reference stream, which always yields a revision, possibly an empty one.
        if (offset <= input.size() && input.substr(static_cast<std::size_t>(offset), 4) == "xref") {
            revision = parse_classic_section(input, static_cast<std::size_t>(offset), limits);
            // A cut-short classic section ends the walk and keeps the earlier revisions.
            if (!revision) break;
        } else {
            revision = parse_xref_stream(input, offset, limits);
        }
        // The stack is last-in first-out, so an XRefStm offset is visited before the Prev offset
        // pushed with it.
        if (revision->previous) pending.push_back(*revision->previous);
        if (revision->xref_stream) pending.push_back(*revision->xref_stream);
        revisions.push_back(std::move(*revision));
    }
    return revisions;
}

// --- streams ---------------------------------------------------------------------

std::uint64_t raw_content_hash(std::string_view bytes) {
    // Eight bytes at a time, multiply-rotate mixing, then a final avalanche.
    // Only used to bucket candidates; matches are confirmed byte for byte.
    constexpr std::uint64_t k1 = 0x9E3779B97F4A7C15ull;
    constexpr std::uint64_t k2 = 0xC2B2AE3D27D4EB4Full;
    auto rotl = [](std::uint64_t x, int r) { return (x << r) | (x >> (64 - r)); };
    // The length is mixed into the seed because the tail is padded with zero bytes; without it,
    // "a" and "a\0" would hash alike.
    std::uint64_t h = 0x27D4EB2F165667C5ull ^ (static_cast<std::uint64_t>(bytes.size()) * k1);
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        h = rotl(h ^ (word * k2), 31) * k1;
        p += 8;
        left -= 8;
    }
    if (left > 0) {
        std::uint64_t word = 0;
        // A tail shorter than eight bytes fills the low-addressed bytes of a zeroed word.
        std::memcpy(&word, p, left);
        h = rotl(h ^ (word * k2), 31) * k1;
    }
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return h;
}

void RawStreamIndexBuilder::push(std::string_view input, const RawStreamLocation& location) {
    // The scan discovers streams in ascending order: the new start is
    // usually past the last one and goes at the end of the map.
    auto hint = index.by_start.end();
    if (!index.by_start.empty() && location.data_start <= index.by_start.rbegin()->first) {
        // A second location with a data start already indexed is dropped entirely: no range, hash
        // or location is added.
        if (index.by_start.contains(location.data_start)) return;
        hint = index.by_start.upper_bound(location.data_start);
    }
    const std::uint64_t start = location.data_start;
    std::optional<std::uint64_t> end;
    // A declared length sets the end unless start + length would overflow. Without a length, the
    // end is the endstream position minus the EOL before it. With data at 100 and "\r\n" before
    // endstream at 110, the end is 108.
    if (location.declared_length) {
        if (*location.declared_length <= u64_max - start) end = start + *location.declared_length;
    } else if (location.endstream) {
        // The EOL marker before endstream is not data. Only bytes at or
        // after the data start count as that marker: an empty stream's
        // data start directly at endstream.
        std::uint64_t e = *location.endstream;
        if (e >= start + 2 && e <= input.size() && input.substr(static_cast<std::size_t>(e - 2), 2) == "\r\n") {
            e -= 2;
        } else if (e >= start + 1 && e <= input.size() && is_eol(input[static_cast<std::size_t>(e - 1)])) {
            e -= 1;
        }
        end = e;
    }
    std::optional<RawRange> range;
    // Only ranges that lie inside the input are hashed. ranges and locations grow in step, so
    // ranges[k] belongs to locations[k], and each hash entry stores that k.
    if (end && start <= *end && *end <= input.size()) {
        range = RawRange{start, *end};
        const auto hash =
            raw_content_hash(input.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(*end - start)));
        index.by_content_hash.push_back(RawContentHash{hash, index.locations.size()});
    }
    index.ranges.push_back(range);
    index.by_start.emplace_hint(hint, location.data_start, location);
    index.locations.push_back(location);
}

// Sorting lets locate binary-search by hash. The index is moved out, so the builder is used up.
RawStreamIndex RawStreamIndexBuilder::finish() {
    std::sort(index.by_content_hash.begin(), index.by_content_hash.end());
    return std::move(index);
}

std::optional<RawStreamLocation> RawStreamIndex::location_at(std::uint64_t data_start) const {
    const auto it = by_start.find(data_start);
    if (it == by_start.end()) return std::nullopt;
    return it->second;
}

// Returns the first location, in sorted order, whose raw bytes equal `content` exactly and whose
// data start is not in `claimed`. Equal hashes are only candidates; each one is compared byte for
// byte.
std::optional<RawStreamLocation> RawStreamIndex::locate(std::string_view input, std::string_view content,
                                                        const std::set<std::uint64_t>& claimed) const {
    const std::uint64_t hash = raw_content_hash(content);
    auto candidate = std::lower_bound(by_content_hash.begin(), by_content_hash.end(), RawContentHash{hash, 0});
    for (; candidate != by_content_hash.end() && candidate->hash == hash; ++candidate) {
        const std::size_t k = candidate->location;
        const RawStreamLocation& location = locations[k];
        const auto& range = ranges[k];
        if (!range || range->start != location.data_start) continue;
        // The range must have the content's length and must lie inside the input.
        if (range->end - range->start != content.size() || range->end > input.size()) continue;
        if (input.substr(static_cast<std::size_t>(range->start), content.size()) != content) continue;
        if (claimed.contains(location.data_start)) continue;
        return location;
    }
    return std::nullopt;
}

// --- objects -----------------------------------------------------------------------

namespace {

// State of one forward pass: headers go into index.objects, and streams, whether inside objects or
// stray, go into the builder.
struct ObjectScan {
    std::string_view input;
    const SafetyLimits& limits;
    RawScanIndex& index;
    RawStreamIndexBuilder streams;

    // The object whose header line starts at `offset`. Returns where the
    // scan goes on, or nothing when the rest of the input is stream data.
    std::optional<std::size_t> index_object(std::size_t offset, const ObjectHeaderLine& header) {
        const std::size_t n = input.size();
        const RawKeywordPositions& keywords = index.keyword_positions;
        RawObjectLocation location;
        location.number = header.number;
        location.generation = header.generation;

        // The header is read again to check its strict form. Exactly one white-space byte
        // (comments count too) must sit between the numbers and before "obj", and an EOL must
        // follow "obj" directly. "1 0 obj\n" is valid; "1  0 obj\n" and "1 0 obj <<" are not.
        RawParser parser = RawParser::for_scan(input, offset, limits);
        parser.skip_space_and_comments();
        const bool number = parser.consume_digits().has_value();
        std::size_t mark = parser.position;
        parser.skip_space_and_comments();
        const std::size_t between_numbers = parser.position - mark;
        const bool generation = parser.consume_digits().has_value();
        mark = parser.position;
        parser.skip_space_and_comments();
        const std::size_t before_obj = parser.position - mark;
        const bool keyword = parser.consume_keyword("obj");
        location.header_valid = number && generation && keyword && between_numbers == 1 && before_obj == 1 &&
                                parser.position < n && is_eol(input[parser.position]);

        parser.skip_space_and_comments();
        // A value that fails to parse leaves location.value empty, and the scan goes on.
        location.value = parser.parse_value(0);

        std::optional<std::size_t> next;
        bool is_stream = false;
        if (location.value && location.value->is<RawDictionary>()) {
            parser.skip_space_and_comments();
            if (parser.consume_keyword("stream")) {
                if (const auto data_start = stream_data_start(input, parser.position)) {
                    is_stream = true;
                    RawStreamLocation stream;
                    stream.data_start = *data_start;
                    if (const RawValue* length = location.value->dictionary_value("Length")) {
                        stream.declared_length = length->as_u64();
                    }
                    // With a usable declared length, endstream is searched from the end of the
                    // data, so "endstream" bytes inside the data are passed over. Otherwise the
                    // first one after the data start is taken.
                    if (stream.declared_length && *stream.declared_length <= u64_max - stream.data_start) {
                        stream.endstream = keywords.first_endstream_from(stream.data_start + *stream.declared_length);
                    }
                    if (!stream.endstream) stream.endstream = keywords.first_endstream_from(stream.data_start);
                    streams.push(input, stream);
                    if (stream.endstream) {
                        // endobj is searched past the nine bytes of "endstream".
                        location.endobj = keywords.first_endobj_from(*stream.endstream + 9);
                        // Without an endstream, `next` stays empty, and the scan treats the rest
                        // of the input as stream data and stops.
                        next = static_cast<std::size_t>(*stream.endstream + 9);
                    }
                    location.stream = stream;
                }
            }
        }
        if (!is_stream) {
            // For an object without a stream, scanning resumes on the line after the header, so
            // headers written inside this object's body are still indexed.
            location.endobj = keywords.first_endobj_from(parser.position);
            next = after_eol(input, header.line_end);
        }
        // Headers come in ascending order: the new entry goes at the end.
        index.objects.insert_or_assign(index.objects.end(), offset, std::move(location));
        return next;
    }

    // Headers are matched only at line starts. Bounded "stream" keywords outside indexed objects
    // are matched anywhere and recorded without a declared length.
    void run() {
        const std::size_t n = input.size();
        const RawKeywordPositions& keywords = index.keyword_positions;
        std::size_t pos = 0;
        while (pos < n) {
            if (pos == 0 || is_eol(input[pos - 1])) {
                if (const auto header = indirect_object_header(input, pos)) {
                    // The check runs before indexing, so up to max_object_count + 1 objects are
                    // indexed. With a limit of 3, the fourth is indexed and the fifth stops the
                    // scan, letting enforce_object_limit report the excess.
                    if (index.objects.size() > limits.max_object_count) break;
                    const auto next = index_object(pos, *header);
                    if (!next) break;
                    pos = *next;
                    continue;
                }
            }
            // A stray stream is indexed, and the scan jumps past its endstream, or one byte past
            // its data start when it has none.
            if (input[pos] == 's' && bounded_keyword_at(input, pos, "stream")) {
                if (const auto data_start = stream_data_start(input, pos + 6)) {
                    RawStreamLocation stream;
                    stream.data_start = *data_start;
                    stream.endstream = keywords.first_endstream_from(*data_start);
                    streams.push(input, stream);
                    pos = stream.endstream ? static_cast<std::size_t>(*stream.endstream + 9) : *data_start + 1;
                    continue;
                }
            }
            ++pos;
            // Nothing happens before the next line start or the next 's'.
            while (pos < n && input[pos] != 's' && !is_eol(input[pos - 1])) ++pos;
        }
    }
};

}  // namespace

// Keyword positions must already be in the index, because the object scan looks up endstream and
// endobj there.
void index_raw_objects_and_streams(std::string_view input, const SafetyLimits& limits, RawScanIndex& index) {
    ObjectScan scan{input, limits, index, {}};
    // Nearly every stream ends at a bounded endstream keyword.
    const std::size_t expected_streams = index.keyword_positions.endstream.size();
    // The three vectors take one entry per stream, so reserving the endstream count avoids most
    // growth.
    scan.streams.index.locations.reserve(expected_streams);
    scan.streams.index.ranges.reserve(expected_streams);
    scan.streams.index.by_content_hash.reserve(expected_streams);
    scan.run();
    index.streams = scan.streams.finish();
    // This is the number of indexed headers, so it is capped as in run().
    index.object_header_count = index.objects.size();
}

// Keyword indexing must come before the object scan, which reads it. An error from the revision
// walk is returned unchanged.
Result<RawScanIndex> scan_raw_index(std::string_view input, const SafetyLimits& limits) {
    RawScanIndex index;
    VASKEL_TRY(revisions, inspect_revisions(input, limits));
    index.revisions = std::move(*revisions);
    index.keyword_positions = index_raw_keyword_positions(input);
    index_raw_objects_and_streams(input, limits, index);
    return index;
}

// Takes the larger of the indexed header count and the in-use entries summed over every revision.
// An object listed in several revisions counts once per revision, and the sum saturates.
Result<void> enforce_object_limit(const RawScanIndex& index, const SafetyLimits& limits) {
    std::uint64_t declared = 0;
    for (const Revision& revision : index.revisions) declared = saturating_add(declared, revision.object_count);
    const std::uint64_t actual = std::max(index.object_header_count, declared);
    if (actual > limits.max_object_count) return std::unexpected(PdfError::too_many_objects(actual, limits.max_object_count));
    return {};
}

// Lists an (id, offset) pair for every indexed header, plus any headers found inside stream data
// the scan skipped.
std::vector<std::pair<pdf::ObjectId, std::uint64_t>> object_header_index(std::string_view input,
                                                                          const RawScanIndex& index) {
    std::vector<std::pair<pdf::ObjectId, std::uint64_t>> headers;
    headers.reserve(index.objects.size());
    auto add_headers_between = [&](std::size_t start, std::size_t end) {
        for (std::size_t pos = start; pos < end; ++pos) {
            // Headers count only at a line start. Starting one past the data start keeps input[pos
            // - 1] in range.
            if (!is_eol(input[pos - 1])) continue;
            if (const auto header = indirect_object_header(input, pos)) {
                headers.emplace_back(pdf::ObjectId{header->number, header->generation}, pos);
            }
        }
    };
    bool extra = false;
    for (const auto& [offset, location] : index.objects) {
        headers.emplace_back(pdf::ObjectId{location.number, location.generation}, offset);
        if (!location.stream) continue;
        // The scan skipped this stream's data up to the first bounded
        // endstream. Unless the declared length led straight to that keyword,
        // the skipped bytes may hold whole objects (a writer that puts no
        // end-of-line before endstream, with an indirect /Length): look for
        // their headers too.
        const RawStreamLocation& stream = *location.stream;
        const std::uint64_t data_start = stream.data_start;
        // The length is confirmed when endstream sits at most two bytes past the declared end,
        // which leaves room for CR LF. Data at 100 with length 50 and endstream at 151 is
        // confirmed; endstream at 300 makes bytes 101 to 299 be searched.
        const bool confirmed = stream.declared_length && stream.endstream &&
                               *stream.declared_length <= input.size() &&
                               *stream.endstream >= data_start + *stream.declared_length &&
                               *stream.endstream - (data_start + *stream.declared_length) <= 2;
        if (confirmed || data_start >= input.size()) continue;
        const std::size_t end = stream.endstream ? static_cast<std::size_t>(*stream.endstream) : input.size();
        const std::size_t before = headers.size();
        add_headers_between(static_cast<std::size_t>(data_start) + 1, end);
        extra = extra || headers.size() != before;
    }
    // The lists are merged by offset only when extra headers were found. The sort is stable, so
    // entries with equal offsets keep their order.
    if (extra) std::stable_sort(headers.begin(), headers.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    return headers;
}

}  // namespace vaskel
