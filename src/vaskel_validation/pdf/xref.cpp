/*
 * Reads a PDF's cross-reference chain from memory into one merged table, or rebuilds a table from
 * a header index when the chain cannot be read. find_startxref gives the first offset. read_xref
 * then follows /Prev links: read_section reads each section as a classic table (read_table) or a
 * cross-reference stream (read_stream), and append collects the entries newest section first.
 * merge_entries then keeps the first, and so newest, entry of each object number. Budgets on
 * spanned bytes, decoded rows, distinct entries and section count bound the work. rebuild_xref
 * instead makes an in-use entry from each number's last header and looks for a trailer by scanning
 * backwards.
 */
#include "pdf/xref.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <string>
#include <unordered_set>

#include "pdf/decode.hpp"
#include "pdf/lexer.hpp"
#include "pdf/parser.hpp"

namespace vaskel::pdf::detail {
namespace {

using Entries = std::vector<std::pair<std::uint32_t, XrefEntry>>;

// Every failure in this file is reported as Syntax, except decode limits, which read_stream
// reports as MemoryLimit.
ReaderError syntax(std::string message) { return ReaderError{ReaderErrorKind::Syntax, std::move(message)}; }

// One cross-reference section as read, before read_xref merges it with the rest of the chain.
struct Section {
    Dictionary trailer;
    Entries entries;  // in the order they take precedence
    bool is_table = false;
    // read_xref charges end minus start against its span budget. For a table, start is the "xref"
    // keyword and end is the end of the trailer dictionary.
    std::size_t start = 0;  // the section's bytes in the input
    std::size_t end = 0;
    // Charged against read_xref's row budget. For a stream it counts every whole decoded row, even
    // rows that yield no entry.
    std::uint64_t rows = 0;  // entries read, or rows decoded from a stream
};

// The shortest classic entry this reader accepts ("0 0 n" and a separator);
// used to bound reservations by what the file can hold.
constexpr std::size_t min_table_entry_bytes = 6;
// Entries store object numbers as uint32; larger numbers are rejected or dropped.
constexpr std::uint64_t max_object_number = std::numeric_limits<std::uint32_t>::max();

std::size_t skip_whitespace(std::string_view input, std::size_t pos) {
    while (pos < input.size() && is_whitespace(input[pos])) ++pos;
    return pos;
}

// Digits at `pos` as an unsigned value; nullopt when there are none or the
// value exceeds 64 bits.
std::optional<std::uint64_t> read_unsigned(std::string_view input, std::size_t& pos) {
    // On failure `pos` may be left partway through the digits; callers that fail then discard it.
    const std::size_t first = pos;
    std::uint64_t value = 0;
    while (pos < input.size() && is_digit(input[pos])) {
        const auto digit = static_cast<std::uint64_t>(input[pos] - '0');
        // Overflow guard before multiplying: with value 1844674407370955161, digit 6 is refused
        // (the limit is 1844674407370955160), while digit 5 still fits and gives the uint64
        // maximum.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
        ++pos;
    }
    if (pos == first) return std::nullopt;
    return value;
}

// Only the character after the word is checked: "trailer<<" matches, "trailerX" does not. The
// character before is left to callers.
bool keyword_at(std::string_view input, std::size_t pos, std::string_view word) {
    if (!input.substr(pos).starts_with(word)) return false;
    const std::size_t after = pos + word.size();
    return after >= input.size() || !is_regular(input[after]);
}

// One classic entry "offset generation n|f". Entries are read by fields, so
// 19- and 21-byte forms (a single CR or LF, or extra spaces) are accepted
// as well as the regular 20-byte form.
struct TableEntry {
    std::uint64_t offset = 0;
    std::uint64_t generation = 0;
    bool in_use = false;
};

// `pos` advances only on success, so a line that is not an entry is left in place for read_table
// to read as a header or "trailer".
std::optional<TableEntry> read_table_entry(std::string_view input, std::size_t& pos) {
    std::size_t p = skip_whitespace(input, pos);
    TableEntry entry;
    const auto offset = read_unsigned(input, p);
    if (!offset) return std::nullopt;
    std::size_t before = p;
    p = skip_whitespace(input, p);
    // At least one whitespace byte must separate the fields, so "0000000000 65535f" is not an
    // entry.
    if (p == before) return std::nullopt;
    const auto generation = read_unsigned(input, p);
    if (!generation) return std::nullopt;
    before = p;
    p = skip_whitespace(input, p);
    if (p == before || p >= input.size() || (input[p] != 'n' && input[p] != 'f')) return std::nullopt;
    entry.in_use = input[p] == 'n';
    ++p;
    // The flag must end its token: "nx" is refused.
    if (p < input.size() && is_regular(input[p])) return std::nullopt;
    entry.offset = *offset;
    entry.generation = *generation;
    pos = p;
    return entry;
}

// `pos` is just past "xref". The loop reads subsection headers and their entries until the
// "trailer" keyword.
ReaderResult<Section> read_table(std::string_view input, std::size_t table_offset, std::size_t pos) {
    const std::string where = "cross-reference table at offset " + std::to_string(table_offset);
    Section section;
    section.is_table = true;
    section.start = table_offset;
    for (;;) {
        pos = skip_whitespace(input, pos);
        if (keyword_at(input, pos, "trailer")) {
            pos += 7;
            break;
        }
        // Tested after the trailer check, so input that ends before any "trailer" is reported as a
        // missing trailer.
        if (pos >= input.size()) return std::unexpected(syntax(where + ": missing trailer"));
        std::size_t p = pos;
        const auto start = read_unsigned(input, p);
        const std::size_t after_start = p;
        p = skip_whitespace(input, p);
        // The count is read only when whitespace follows the first number. A lone "13" therefore
        // has no count and is an invalid header.
        const auto count = p > after_start ? read_unsigned(input, p) : std::nullopt;
        // The count must end its token: "0 6f" is refused.
        if (!start || !count || (p < input.size() && !is_whitespace(input[p]))) {
            return std::unexpected(syntax(where + ": invalid subsection header at offset " + std::to_string(pos)));
        }
        // Both the first and last numbers must fit uint32: start 4294967295 with count 2 gives
        // count-1 = 1 > 0 and fails. A count of 0 is accepted with any start.
        if (*count > 0 && (*start > max_object_number || *count - 1 > max_object_number - *start)) {
            return std::unexpected(syntax(where + ": subsection " + std::to_string(*start) + " " +
                                          std::to_string(*count) + " exceeds the object number range"));
        }
        pos = p;
        // Reserves no more than the remaining bytes could hold. For example, "0 4000000000" with
        // 600 bytes left reserves 100 entries.
        const std::uint64_t room = (input.size() - pos) / min_table_entry_bytes;
        section.entries.reserve(section.entries.size() + static_cast<std::size_t>(std::min(*count, room)));
        // A subsection with fewer entries than announced ends at the first
        // line that is not an entry; what follows is read as the next
        // subsection header or the trailer.
        for (std::uint64_t i = 0; i < *count; ++i) {
            const auto entry = read_table_entry(input, pos);
            if (!entry) break;
            XrefEntry xref;
            xref.type = entry->in_use ? XrefEntry::Type::InUse : XrefEntry::Type::Free;
            xref.offset = entry->offset;
            // Generations above 65535 are clamped to fit the uint16 field.
            xref.generation = static_cast<std::uint16_t>(std::min<std::uint64_t>(entry->generation, 65535));
            // The cast cannot truncate, because the check above keeps start + count - 1 within
            // uint32.
            section.entries.emplace_back(static_cast<std::uint32_t>(*start + i), xref);
        }
    }
    // The trailer dictionary is parsed right after the keyword; its end marks the end of the
    // section.
    auto trailer = parse_direct(input, pos);
    if (!trailer) return std::unexpected(syntax(where + ": " + trailer.error().message));
    auto* dict = trailer->object.as<Dictionary>();
    if (dict == nullptr) return std::unexpected(syntax(where + ": trailer is not a dictionary"));
    section.trailer = std::move(*dict);
    section.end = trailer->end;
    // Counts entries actually read, not the counts the headers announced.
    section.rows = section.entries.size();
    return section;
}

// A direct non-negative integer entry of a cross-reference stream dictionary.
std::optional<std::uint64_t> dict_unsigned(const Dictionary& dict, std::string_view key) {
    const Object* value = dict.get(key);
    const auto* integer = value != nullptr ? value->as<std::int64_t>() : nullptr;
    if (integer == nullptr || *integer < 0) return std::nullopt;
    return static_cast<std::uint64_t>(*integer);
}

ReaderResult<Section> read_stream(std::string_view input, std::size_t offset, const LoadOptions& options) {
    const std::string where = "cross-reference stream at offset " + std::to_string(offset);
    auto fail = [&](std::string reason) { return std::unexpected(syntax(where + ": " + reason)); };

    const auto header = read_object_header(input, offset);
    if (!header) return fail("expected 'obj' header");
    // The chain is not known yet, so an indirect /Length cannot be resolved:
    // the data then ends at "endstream".
    auto no_lookup = [](ObjectId) -> std::optional<std::int64_t> { return std::nullopt; };
    // With no lookup, an indirect /Length leaves the parser to find "endstream".
    auto parsed = parse_indirect_body(input, *header, no_lookup);
    if (!parsed) return fail(parsed.error().message);
    auto* stream = parsed->object.as<Stream>();
    if (stream == nullptr) return fail("not a stream");
    const Dictionary& dict = stream->dict;
    const Object* type = dict.get("Type");
    // A stream of any other type at this offset is not accepted as a section.
    if (type == nullptr || !type->is_name("XRef")) return fail("/Type is not /XRef");

    std::array<std::uint64_t, 3> widths{};
    const Object* w = dict.get("W");
    const auto* w_array = w != nullptr ? w->as<Array>() : nullptr;
    // Items after the third are ignored.
    if (w_array == nullptr || w_array->items.size() < 3) return fail("/W is not an array of three integers");
    for (std::size_t i = 0; i < 3; ++i) {
        const auto* value = w_array->items[i].as<std::int64_t>();
        // Each field is packed into a uint64, so it can be at most 8 bytes wide.
        if (value == nullptr || *value < 0 || *value > 8) return fail("/W field width is not an integer from 0 to 8");
        widths[i] = static_cast<std::uint64_t>(*value);
    }
    const std::uint64_t row = widths[0] + widths[1] + widths[2];
    // Zero-byte rows would divide by zero below.
    if (row == 0) return fail("/W gives rows of zero bytes");

    // Subsections as (first object, count); by default one from 0 to /Size.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> subsections;
    // /Index takes precedence; /Size is needed only when /Index is absent.
    if (const Object* index = dict.get("Index")) {
        const auto* items = index->as<Array>();
        if (items == nullptr || items->items.size() % 2 != 0) return fail("/Index is not an array of integer pairs");
        subsections.reserve(items->items.size() / 2);
        for (std::size_t i = 0; i < items->items.size(); i += 2) {
            const auto* first = items->items[i].as<std::int64_t>();
            const auto* count = items->items[i + 1].as<std::int64_t>();
            // Negative values are refused here. first + i below stays within uint64, because both
            // are at most the int64 maximum.
            if (first == nullptr || count == nullptr || *first < 0 || *count < 0) {
                return fail("/Index is not an array of integer pairs");
            }
            subsections.emplace_back(static_cast<std::uint64_t>(*first), static_cast<std::uint64_t>(*count));
        }
    } else {
        const auto size = dict_unsigned(dict, "Size");
        if (!size) return fail("/Size is not a non-negative integer");
        subsections.emplace_back(0, *size);
    }

    // Indirect filter names or parameters cannot be resolved until the chain is known.
    auto no_objects = [](ObjectId) -> const Object* { return nullptr; };
    auto data = decode_stream_data(dict, stream->raw, options.max_decoded_stream_size, no_objects);
    if (!data) {
        // Reported as MemoryLimit rather than Syntax, so read_xref propagates it even in tolerant
        // mode.
        if (data.error().kind == DecodeErrorKind::LimitExceeded) {
            return std::unexpected(ReaderError{ReaderErrorKind::MemoryLimit,
                                               where + ": decoded data exceeds the limit of " +
                                                   std::to_string(options.max_decoded_stream_size) + " bytes"});
        }
        return fail("cannot decode: " + data.error().message);
    }

    Section section;
    section.start = offset;
    section.end = parsed->end;
    // A trailing partial row is dropped. For example, /W [1 2 1] gives 4-byte rows, so 10 bytes of
    // data yield 2 rows.
    section.rows = data->size() / row;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data->data());
    const std::uint64_t rows = data->size() / row;
    std::uint64_t declared = 0;
    // Each subsection counts for at most `rows`, and the reservation is capped at `rows` again. A
    // huge /Index count therefore cannot inflate the allocation.
    for (const auto& [first, count] : subsections) declared = declared + std::min(count, rows);
    section.entries.reserve(static_cast<std::size_t>(std::min(declared, rows)));
    // Reads a big-endian field: bytes 01 02 with width 2 give 258. Width 0 gives 0.
    auto field = [&](std::uint64_t at, std::uint64_t width) {
        std::uint64_t value = 0;
        for (std::uint64_t k = 0; k < width; ++k) value = (value << 8) | bytes[at + k];
        return value;
    };
    // Rows missing at the end of the data leave their objects without entries.
    std::uint64_t next_row = 0;
    for (const auto& [first, count] : subsections) {
        // `next_row` runs across subsections: each subsection takes the rows that follow the
        // previous subsection's rows.
        for (std::uint64_t i = 0; i < count && next_row < rows; ++i, ++next_row) {
            const std::uint64_t number = first + i;
            const std::uint64_t at = next_row * row;
            // A zero-width type field defaults every row to type 1, in use.
            const std::uint64_t type = widths[0] == 0 ? 1 : field(at, widths[0]);
            const std::uint64_t f2 = field(at + widths[0], widths[1]);
            const std::uint64_t f3 = field(at + widths[0] + widths[1], widths[2]);
            // An object number beyond uint32 ends the current subsection.
            if (number > max_object_number) break;
            XrefEntry entry;
            if (type == 0) {
                entry.type = XrefEntry::Type::Free;
                entry.offset = f2;
                entry.generation = static_cast<std::uint16_t>(std::min<std::uint64_t>(f3, 65535));
            } else if (type == 1) {
                entry.type = XrefEntry::Type::InUse;
                entry.offset = f2;
                entry.generation = static_cast<std::uint16_t>(std::min<std::uint64_t>(f3, 65535));
            } else if (type == 2) {
                // A compressed entry whose stream number or index does not fit uint32 is skipped,
                // but its row is still consumed.
                if (f2 > max_object_number || f3 > max_object_number) continue;
                entry.type = XrefEntry::Type::Compressed;
                entry.offset = f2;
                entry.index = static_cast<std::uint32_t>(f3);
            } else {
                continue;  // other types stand for the null object
            }
            section.entries.emplace_back(static_cast<std::uint32_t>(number), entry);
        }
    }
    // The stream dictionary serves as the section's trailer, supplying /Root, /Prev and the other
    // keys read_xref uses.
    section.trailer = dict;
    return section;
}

ReaderResult<Section> read_section(std::string_view input, std::uint64_t offset, const LoadOptions& options) {
    // Checked before the cast to size_t, so a 64-bit offset beyond the input never reaches the
    // string view.
    if (offset >= input.size()) {
        return std::unexpected(syntax("cross-reference offset " + std::to_string(offset) + " is beyond the end of the file"));
    }
    // Leading whitespace is skipped, so a section's start can differ from the offset that named
    // it; read_xref relies on this when detecting repeated sections.
    const std::size_t pos = skip_whitespace(input, static_cast<std::size_t>(offset));
    if (keyword_at(input, pos, "xref")) return read_table(input, pos, pos + 4);
    // Anything else at the offset must be an "N G obj" header, which is read as a cross-reference
    // stream.
    if (read_object_header(input, pos)) return read_stream(input, pos, options);
    return std::unexpected(syntax("no cross-reference section at offset " + std::to_string(offset)));
}

// Sorts by object number keeping, for each number, the entry that came
// first (the newest); stable so that precedence is kept.
void merge_entries(Entries& entries) {
    // A single section usually lists its objects in ascending order already.
    if (std::adjacent_find(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first >= b.first; }) ==
        entries.end()) {
        // A strictly ascending list has no duplicate numbers, so it needs neither sorting nor
        // deduplication.
        return;
    }
    // Stability keeps the order in which entries were appended among equal numbers. read_xref
    // appends newest first, so the newest entry leads each run.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // unique keeps the first element of each run, the newest entry.
    entries.erase(std::unique(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
                  entries.end());
}

// Used for both /Prev and /XRefStm; a missing, indirect or negative value ends that link.
std::optional<std::uint64_t> prev_offset(const Dictionary& trailer, std::string_view key) {
    return dict_unsigned(trailer, key);
}

// The dictionary after the last "trailer" keyword that is followed by one.
// The dictionary after a keyword is read no further than the next keyword,
// so that the parses together cover the file at most once.
std::optional<Dictionary> last_trailer_dictionary(std::string_view input) {
    constexpr std::string_view keyword = "trailer";
    // Each parse is cut off at `end`, the last keyword already tried.
    std::size_t end = input.size();
    std::size_t from = std::string_view::npos;
    for (;;) {
        const std::size_t at = input.rfind(keyword, from);
        if (at == std::string_view::npos) return std::nullopt;
        // The keyword must follow whitespace or the start of the input, so "xtrailer" is skipped.
        const bool starts_token = at == 0 || is_whitespace(input[at - 1]);
        if (starts_token && keyword_at(input, at, keyword) && at < end) {
            // Parses the dictionary within input[0, end), so each parse stops at the next keyword.
            auto parsed = parse_direct(input.substr(0, end), at + keyword.size());
            if (parsed) {
                if (auto* dict = parsed->object.as<Dictionary>()) return std::move(*dict);
            }
            // A keyword followed by no dictionary narrows later parses to end before it.
            end = at;
        }
        // Stops at offset 0, because from = at - 1 would wrap around.
        if (at == 0) return std::nullopt;
        from = at - 1;
    }
}

// The dictionary of the last indexed object that is a /Type /XRef stream.
// Each object's dictionary is read no further than the next indexed header,
// so that the parses together cover the file at most once.
std::optional<Dictionary> last_xref_stream_dictionary(std::string_view input,
                                                      const std::vector<std::pair<ObjectId, std::uint64_t>>& header_index) {
    std::vector<std::uint64_t> offsets;
    offsets.reserve(header_index.size());
    for (const auto& item : header_index) {
        // Offsets beyond the input are dropped; duplicates are removed below, so each object is
        // tried once.
        if (item.second < input.size()) offsets.push_back(item.second);
    }
    std::sort(offsets.begin(), offsets.end());
    offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
    // Walks from the last header backwards, so the first match is the last /XRef stream in file
    // order.
    for (std::size_t i = offsets.size(); i-- > 0;) {
        // An object's region ends at the next indexed header, or at the end of the input for the
        // last one.
        const std::size_t end = i + 1 < offsets.size() ? static_cast<std::size_t>(offsets[i + 1]) : input.size();
        const std::string_view region = input.substr(0, end);
        const auto header = read_object_header(region, static_cast<std::size_t>(offsets[i]));
        if (!header) continue;
        // Only the dictionary is parsed; the stream data after it is never decoded.
        auto parsed = parse_direct(region, header->body);
        if (!parsed) continue;
        auto* dict = parsed->object.as<Dictionary>();
        if (dict == nullptr) continue;
        const Object* type = dict->get("Type");
        if (type != nullptr && type->is_name("XRef")) return std::move(*dict);
    }
    return std::nullopt;
}

}  // namespace

ReaderResult<std::uint64_t> find_startxref(std::string_view input) {
    // The keyword sits near the end; a wider window covers trailing garbage.
    constexpr std::string_view keyword = "startxref";
    std::size_t found = std::string_view::npos;
    // Searches the last 1024 bytes first, then the last 1 MiB. The keyword is not found when more
    // than about 1 MiB of bytes follows it.
    for (std::size_t window : {std::size_t{1024}, std::size_t{1} << 20}) {
        const std::size_t from = input.size() > window ? input.size() - window : 0;
        const std::size_t at = input.substr(from).rfind(keyword);
        if (at != std::string_view::npos) {
            found = from + at;
            break;
        }
        // When the first window already spans the whole input, a second search would only repeat
        // it.
        if (from == 0) break;
    }
    if (found == std::string_view::npos) return std::unexpected(syntax("startxref not found"));
    // Whitespace, then digits: "startxref\n1234" gives 1234. The offset is not range-checked here.
    std::size_t pos = skip_whitespace(input, found + keyword.size());
    const auto offset = read_unsigned(input, pos);
    if (!offset) return std::unexpected(syntax("startxref is not followed by an offset"));
    return *offset;
}

ReaderResult<XrefTable> read_xref(std::string_view input, const LoadOptions& options) {
    VASKEL_TRY(start, find_startxref(input));

    XrefTable table;
    Entries entries;
    // Holds every offset already read, both as named and after skipping whitespace, to stop /Prev
    // cycles.
    std::unordered_set<std::uint64_t> visited;
    // Sections of a correct file do not overlap, so together they span at
    // most the file. Offsets into one long section, or chains of sections
    // hidden in a string, would otherwise make the work grow with the square
    // of the input. Rows decoded from streams are bounded likewise.
    const std::uint64_t span_budget = 2 * static_cast<std::uint64_t>(input.size()) + 65536;
    // Multiplying by 4 would overflow, so the budget saturates at the uint64 maximum.
    const std::uint64_t row_budget = options.max_xref_entries > std::numeric_limits<std::uint64_t>::max() / 4
                                         ? std::numeric_limits<std::uint64_t>::max()
                                         : 4 * options.max_xref_entries;
    std::uint64_t spanned = 0, rows = 0;
    auto charge = [&](const Section& section) -> ReaderResult<void> {
        spanned += section.end - section.start;
        rows += section.rows;
        if (spanned > span_budget) return std::unexpected(syntax("cross-reference sections overlap beyond the size of the file"));
        if (rows > row_budget) {
            return std::unexpected(syntax("cross-reference sections hold more than " + std::to_string(row_budget) + " entries in total"));
        }
        return {};
    };
    std::optional<std::uint64_t> offset = *start;
    bool newest = true;
    // The first section's entries are moved in. Later sections are appended, and the list is
    // merged only when it passes the limit, so that distinct numbers rather than raw entries are
    // counted.
    auto append = [&](Entries& more) -> ReaderResult<void> {
        if (entries.empty()) entries = std::move(more);
        else entries.insert(entries.end(), more.begin(), more.end());
        if (entries.size() > options.max_xref_entries) {
            merge_entries(entries);
            if (entries.size() > options.max_xref_entries) {
                return std::unexpected(syntax("cross-reference sections list more than " +
                                              std::to_string(options.max_xref_entries) + " objects"));
            }
        }
        return {};
    };

    while (offset) {
        // A repeated offset ends the chain quietly in both modes; the sections read so far are
        // kept.
        if (!visited.insert(*offset).second) break;  // a Prev cycle
        if (visited.size() > max_xref_sections) {
            return std::unexpected(syntax("more than " + std::to_string(max_xref_sections) + " cross-reference sections"));
        }
        auto section = read_section(input, *offset, options);
        if (!section) {
            // The newest section must be readable. An older one that fails ends the chain in
            // tolerant mode, unless the failure is MemoryLimit, which always propagates.
            if (newest || options.strict || section.error().kind == ReaderErrorKind::MemoryLimit) {
                return std::unexpected(std::move(section.error()));
            }
            break;
        }
        // Offsets that differ only by leading whitespace name the same section.
        if (section->start != *offset && !visited.insert(section->start).second) break;
        if (auto ok = charge(*section); !ok) return std::unexpected(std::move(ok.error()));
        // Hybrid file: the stream named by XRefStm overrides the table of
        // the same section; its own Prev is not followed.
        if (section->is_table) {
            if (const auto stream_offset = prev_offset(section->trailer, "XRefStm")) {
                auto stream = read_section(input, *stream_offset, options);
                // The stream's entries are appended before the table's, so they take precedence
                // for numbers that both list.
                if (stream && !stream->is_table) {
                    if (auto ok = charge(*stream); !ok) return std::unexpected(std::move(ok.error()));
                    if (auto ok = append(stream->entries); !ok) return std::unexpected(std::move(ok.error()));
                } else if (options.strict || (!stream && stream.error().kind == ReaderErrorKind::MemoryLimit)) {
                    return std::unexpected(stream ? syntax("XRefStm offset " + std::to_string(*stream_offset) +
                                                           " does not hold a cross-reference stream")
                                                  : std::move(stream.error()));
                }
            }
        }
        if (auto ok = append(section->entries); !ok) return std::unexpected(std::move(ok.error()));

        if (newest) {
            // The newest trailer is copied whole.
            table.trailer = section->trailer;
        } else {
            // Older trailers only fill in these four keys when the newer ones lack them.
            for (std::string_view key : {"Root", "Info", "ID", "Encrypt"}) {
                if (table.trailer.get(key) != nullptr) continue;
                if (const Object* value = section->trailer.get(key)) table.trailer.entries.push_back(DictEntry{std::string(key), *value});
            }
        }
        // A missing or invalid /Prev ends the loop.
        offset = prev_offset(section->trailer, "Prev");
        newest = false;
    }
    // Sorts and deduplicates even when append never needed to merge.
    merge_entries(entries);
    table.entries = std::move(entries);
    return table;
}

ReaderResult<XrefTable> rebuild_xref(std::string_view input,
                                     const std::vector<std::pair<ObjectId, std::uint64_t>>& header_index,
                                     const LoadOptions& options) {
    XrefTable table;
    table.rebuilt = true;
    // (number, offset, generation), sorted so that each number's last
    // header comes last.
    struct Header {
        std::uint32_t number;
        std::uint64_t offset;
        std::uint16_t generation;
    };
    std::vector<Header> headers;
    headers.reserve(header_index.size());
    for (const auto& [id, offset] : header_index) {
        // Object number 0 is left out of the rebuilt table.
        if (id.number != 0) headers.push_back(Header{id.number, offset, id.generation});
    }
    // Sorting by number, then offset, puts each number's last header at the end of its run.
    std::sort(headers.begin(), headers.end(), [](const Header& a, const Header& b) {
        return a.number != b.number ? a.number < b.number : a.offset < b.offset;
    });
    for (std::size_t i = 0; i < headers.size(); ++i) {
        // Skips all but the last header of each number.
        if (i + 1 < headers.size() && headers[i + 1].number == headers[i].number) continue;
        // Counts distinct numbers, since duplicates were skipped above.
        if (table.entries.size() >= options.max_xref_entries) {
            return std::unexpected(syntax("the header index lists more than " + std::to_string(options.max_xref_entries) +
                                          " objects"));
        }
        XrefEntry entry;
        entry.type = XrefEntry::Type::InUse;
        // The header offset is taken as given; whether an object is there is checked when it is
        // loaded.
        entry.offset = headers[i].offset;
        entry.generation = headers[i].generation;
        table.entries.emplace_back(headers[i].number, entry);
    }

    // Prefers a classic trailer, then an /XRef stream's dictionary.
    if (auto trailer = last_trailer_dictionary(input)) {
        table.trailer = std::move(*trailer);
    } else if (auto dict = last_xref_stream_dictionary(input, header_index)) {
        table.trailer = std::move(*dict);
    } else {
        // Neither kind was found; the table is returned with an empty trailer and trailer_found
        // cleared.
        table.trailer_found = false;
    }
    return table;
}

}  // namespace vaskel::pdf::detail
