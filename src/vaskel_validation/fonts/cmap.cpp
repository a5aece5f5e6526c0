// Reading CMaps: tokens, blocks, usecmap bases, the decoder of shown bytes,
// the predefined resources, and the facts the CMap rules read from CMap text.

#include "fonts/cmap.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <limits>
#include <mutex>
#include <tuple>

#include "engine/object_resolution.hpp"
#include "engine/text.hpp"
#include "fonts/cmap_data.hpp"
#include "fonts/scanner.hpp"
#include "pdf/decode.hpp"

namespace vaskel::font_embedding {

namespace {

// The whitespace bytes of CMap syntax are tab, line feed, form feed, carriage return and space.
// NUL is not among them and is not a delimiter, so a NUL byte ends up inside a token of regular
// characters.
bool is_cmap_whitespace(char byte) { return byte == 9 || byte == 10 || byte == 12 || byte == 13 || byte == 32; }

// These ten bytes end a run of regular characters. Whether "<" or ">" is doubled into a dictionary
// delimiter is decided by the tokenizer, not here.
bool is_cmap_delimiter(char byte) {
    switch (byte) {
        case '(': case ')': case '<': case '>': case '[': case ']': case '{': case '}': case '/': case '%':
            return true;
        default:
            return false;
    }
}

// The end of the literal string that opens at `start`: after the ")" that
// balances its "(" (a backslash escapes the next byte), or the end of the
// text when none does.
std::size_t literal_string_end(std::string_view bytes, std::size_t start) {
    // Tracks the nesting of unescaped parentheses. The "(" at `start` raises it to 1, and the ")"
    // that brings it back to 0 ends the string.
    std::size_t depth = 0;
    for (std::size_t position = start; position < bytes.size(); ++position) {
        switch (bytes[position]) {
            // The extra increment skips the escaped byte, so "\(" and "\)" leave the depth
            // unchanged. A backslash as the last byte only makes the loop run out.
            case '\\': ++position; break;
            case '(': ++depth; break;
            case ')':
                if (--depth == 0) return position + 1;
                break;
            default: break;
        }
    }
    // An unbalanced string swallows the rest of the text as a single token.
    return bytes.size();
}

// A block count: ASCII digits only, no overflow.
std::optional<std::uint64_t> parse_count(std::string_view token) {
    // An empty token is not a number. This also rejects a lone sign left over in parse_cid and
    // parse_signed.
    if (token.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char digit : token) {
        if (digit < '0' || digit > '9') return std::nullopt;
        // Each step multiplies and then adds with overflow checks. So "18446744073709551616"
        // (2^64) is refused instead of wrapping to 0.
        if (__builtin_mul_overflow(value, 10u, &value) ||
            __builtin_add_overflow(value, static_cast<std::uint64_t>(digit - '0'), &value)) {
            return std::nullopt;
        }
    }
    return value;
}

// A CID: an unsigned 32-bit decimal with an optional leading "+".
std::optional<std::uint32_t> parse_cid(std::string_view token) {
    // Only "+" is accepted as a sign. "-5" fails in parse_count because "-" is not a digit.
    if (token.starts_with('+')) token.remove_prefix(1);
    const auto value = parse_count(token);
    // Any value up to 4294967295 passes. Callers apply the 16-bit CID limit where they need it.
    if (!value || *value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

// A signed 64-bit decimal with an optional sign.
std::optional<std::int64_t> parse_signed(std::string_view token) {
    bool negative = false;
    if (token.starts_with('+') || token.starts_with('-')) {
        negative = token.front() == '-';
        token.remove_prefix(1);
    }
    const auto magnitude = parse_count(token);
    if (!magnitude) return std::nullopt;
    // INT64_MIN has a magnitude one above INT64_MAX. That is why "-9223372036854775808" is handled
    // apart: negating it as a signed value would overflow.
    constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (negative) {
        if (*magnitude > max + 1) return std::nullopt;
        return *magnitude == max + 1 ? std::numeric_limits<std::int64_t>::min()
                                     : -static_cast<std::int64_t>(*magnitude);
    }
    if (*magnitude > max) return std::nullopt;
    return static_cast<std::int64_t>(*magnitude);
}

// Returns the value of a hexadecimal digit of either case. Any other byte gives -1, which
// parse_cmap_code treats as a rejected code.
int hex_digit(char digit) {
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
    return -1;
}

// The five kinds of block whose entries walk_blocks hands to its callback.
enum class Block : std::uint8_t { CodeSpace, CidRange, CidChar, NotDefRange, NotDefChar };

struct BlockKeyword {
    std::string_view keyword;
    Block block;
    std::size_t width;  // tokens per entry
};

// Code space entries are a low and a high code. CID and notdef ranges add a first CID as a third
// token. Single-code entries are a code and a CID.
constexpr BlockKeyword block_keywords[] = {
    {"begincodespacerange", Block::CodeSpace, 2}, {"begincidrange", Block::CidRange, 3},
    {"begincidchar", Block::CidChar, 2},          {"beginnotdefrange", Block::NotDefRange, 3},
    {"beginnotdefchar", Block::NotDefChar, 2},
};

// Walks the blocks of the tokens: at a count followed by a block keyword,
// hands each entry the remaining tokens can hold to `entry` (block, the
// entry's first token) and goes on after the last entry read; every other
// token is passed over.
template <class Entry>
void walk_blocks(const std::vector<std::string_view>& tokens, Entry entry) {
    // The scan moves one token at a time until a count stands before a block keyword. It then
    // jumps past that block's entries.
    std::size_t index = 0;
    while (index + 1 < tokens.size()) {
        const auto count = parse_count(tokens[index]);
        const BlockKeyword* keyword = nullptr;
        if (count) {
            for (const BlockKeyword& candidate : block_keywords) {
                if (tokens[index + 1] == candidate.keyword) keyword = &candidate;
            }
        }
        // The token is not a count before a keyword, so it is skipped. Closing keywords such as
        // "endcidrange", dictionary keys and unrelated numbers all take this path.
        if (keyword == nullptr) {
            ++index;
            continue;
        }
        const std::size_t first = index + 2;
        // The declared count is capped by what the remaining tokens can fill. For example, a count
        // of 100 with seven tokens left and entries of three tokens reads only two entries.
        const std::uint64_t entries = bounded_cmap_entry_count(*count, tokens.size() - first, keyword->width);
        for (std::uint64_t k = 0; k < entries; ++k) {
            // Each call receives a pointer to `width` consecutive tokens. The cap above keeps
            // every one of them inside the vector.
            entry(keyword->block, tokens.data() + first + k * keyword->width);
        }
        // The block's closing keyword comes next and is passed over by the skip branch on the
        // following round.
        index = first + static_cast<std::size_t>(entries) * keyword->width;
    }
}

// The low and high codes of a range entry: of the same length, low ≤ high.
std::optional<std::pair<CmapCode, CmapCode>> code_range(std::string_view low_token, std::string_view high_token) {
    const auto low = parse_cmap_code(low_token);
    const auto high = parse_cmap_code(high_token);
    // Codes of different lengths never form a range, so "<00>" to "<00FF>" is refused. A reversed
    // pair such as "<20>" to "<10>" is refused as well.
    if (!low || !high || low->bytes != high->bytes || low->value > high->value) return std::nullopt;
    return std::pair{*low, *high};
}

// Only these two names are treated as the built-in identity mapping; every other name goes through
// the predefined resources.
bool is_identity_name(std::string_view name) { return name == "Identity-H" || name == "Identity-V"; }

std::optional<std::string> inflate_resource(const predefined_cmaps::PredefinedCmapResource& resource) {
    // The buffer is sized to the resource's declared inflated size. zlib's uncompress writes at
    // most that many bytes and stores the count it wrote in `length`.
    std::string text(resource.size, '\0');
    uLongf length = static_cast<uLongf>(text.size());
    const int status = uncompress(reinterpret_cast<Bytef*>(text.data()), &length,
                                  reinterpret_cast<const Bytef*>(resource.compressed.data()),
                                  static_cast<uLong>(resource.compressed.size()));
    // A zlib error or a shorter output both give no text, so a truncated resource is never parsed.
    if (status != Z_OK || length != text.size()) return std::nullopt;
    return text;
}

// ISO 32000-1:2008 Table 118.
constexpr std::string_view table_118_cmaps[] = {
    // Chinese (simplified)
    "GB-EUC-H", "GB-EUC-V", "GBpc-EUC-H", "GBpc-EUC-V", "GBK-EUC-H", "GBK-EUC-V", "GBKp-EUC-H", "GBKp-EUC-V",
    "GBK2K-H", "GBK2K-V", "UniGB-UCS2-H", "UniGB-UCS2-V", "UniGB-UTF16-H", "UniGB-UTF16-V",
    // Chinese (traditional)
    "B5pc-H", "B5pc-V", "HKscs-B5-H", "HKscs-B5-V", "ETen-B5-H", "ETen-B5-V", "ETenms-B5-H", "ETenms-B5-V",
    "CNS-EUC-H", "CNS-EUC-V", "UniCNS-UCS2-H", "UniCNS-UCS2-V", "UniCNS-UTF16-H", "UniCNS-UTF16-V",
    // Japanese
    "83pv-RKSJ-H", "90ms-RKSJ-H", "90ms-RKSJ-V", "90msp-RKSJ-H", "90msp-RKSJ-V", "90pv-RKSJ-H", "Add-RKSJ-H",
    "Add-RKSJ-V", "EUC-H", "EUC-V", "Ext-RKSJ-H", "Ext-RKSJ-V", "H", "V", "UniJIS-UCS2-H", "UniJIS-UCS2-V",
    "UniJIS-UCS2-HW-H", "UniJIS-UCS2-HW-V", "UniJIS-UTF16-H", "UniJIS-UTF16-V",
    // Korean
    "KSC-EUC-H", "KSC-EUC-V", "KSCms-UHC-H", "KSCms-UHC-V", "KSCms-UHC-HW-H", "KSCms-UHC-HW-V", "KSCpc-EUC-H",
    "UniKS-UCS2-H", "UniKS-UCS2-V", "UniKS-UTF16-H", "UniKS-UTF16-V",
    // Generic
    "Identity-H", "Identity-V",
};

}  // namespace

// ---------------------------------------------------------------------------
// Tokens

std::vector<std::string_view> cmap_tokens(std::string_view bytes) {
    std::vector<std::string_view> tokens;
    std::size_t position = 0;
    // Each pass skips whitespace, skips a comment or emits exactly one token, so the position
    // always moves forward.
    while (position < bytes.size()) {
        const char byte = bytes[position];
        if (is_cmap_whitespace(byte)) {
            ++position;
            continue;
        }
        // A "%" comment runs to the next CR or LF. The line end itself is then skipped as
        // whitespace on the next pass.
        if (byte == '%') {
            position = bytes.find_first_of("\r\n", position);
            if (position == std::string_view::npos) position = bytes.size();
            continue;
        }
        const std::size_t start = position;
        // Records whether the next byte repeats this one. This tells "<<" and ">>" apart from a
        // hexadecimal string and a lone ">".
        const bool doubled = position + 1 < bytes.size() && bytes[position + 1] == byte;
        if (byte == '(') {
            position = literal_string_end(bytes, position);
        } else if ((byte == '<' || byte == '>') && doubled) {
            position += 2;  // a dictionary delimiter
        } else if (byte == '<') {
            // A hexadecimal string runs to its ">" whatever it holds; the
            // code readers reject what is not hexadecimal.
            const std::size_t end = bytes.find('>', position + 1);
            // A hexadecimal string with no closing ">" takes the rest of the text.
            position = end == std::string_view::npos ? bytes.size() : end + 1;
        } else if (byte == '/' || !is_cmap_delimiter(byte)) {
            // A name (its "/" kept) or any other run of regular characters.
            ++position;
            while (position < bytes.size() && !is_cmap_whitespace(bytes[position]) &&
                   !is_cmap_delimiter(bytes[position])) {
                ++position;
            }
        } else {
            ++position;  // [ ] { } ) and a lone >
        }
        // Tokens are views into `bytes` and stay valid only while the caller's text does.
        tokens.push_back(bytes.substr(start, position - start));
    }
    return tokens;
}

std::optional<CmapCode> parse_cmap_code(std::string_view token) {
    const std::size_t size = token.size();
    // A code is 1 to 4 bytes written as 2, 4, 6 or 8 hex digits in angle brackets. "<0A>" is 4
    // characters and "<8140>" is 6. An odd number of digits or more than 8 digits fails here.
    if (size != 4 && size != 6 && size != 8 && size != 10) return std::nullopt;
    if (token.front() != '<' || token.back() != '>') return std::nullopt;
    std::uint32_t value = 0;
    for (char digit : token.substr(1, size - 2)) {
        const int nibble = hex_digit(digit);
        if (nibble < 0) return std::nullopt;
        // At most eight digits reach this loop, which exactly fill 32 bits, so the shift never
        // drops a digit.
        value = (value << 4) | static_cast<std::uint32_t>(nibble);
    }
    // For "<8140>" this gives a 2-byte code of value 0x8140.
    return CmapCode{static_cast<std::uint8_t>((size - 2) / 2), value};
}

std::uint64_t bounded_cmap_entry_count(std::uint64_t declared, std::size_t remaining, std::size_t width) {
    // A width of zero reads no entries instead of dividing by zero. Otherwise, for example, 100
    // declared with 7 tokens left at width 3 gives 2.
    return width == 0 ? 0 : std::min<std::uint64_t>(declared, remaining / width);
}

// ---------------------------------------------------------------------------
// Parsing

void ParsedCmap::inherit(const ParsedCmap& base) {
    // A map without code spaces of its own takes the base's list unchanged.
    if (code_spaces.empty()) {
        code_spaces = base.code_spaces;
    } else {
        // Otherwise the two lists are joined and ordered by length, then start, then end, and
        // exact repeats are dropped. The shorter-codes-first order therefore holds after
        // inheriting too.
        code_spaces.insert(code_spaces.end(), base.code_spaces.begin(), base.code_spaces.end());
        const auto key = [](const CmapCodeSpace& space) { return std::tuple(space.bytes, space.start, space.end); };
        std::stable_sort(code_spaces.begin(), code_spaces.end(),
                         [&](const CmapCodeSpace& left, const CmapCodeSpace& right) { return key(left) < key(right); });
        code_spaces.erase(std::unique(code_spaces.begin(), code_spaces.end()), code_spaces.end());
    }
    // Single codes of this map win over the base's.
    for (const auto& [code, cid] : base.chars) chars.emplace(code, cid);
    for (const auto& [code, cid] : base.notdef_chars) notdef_chars.emplace(code, cid);
    // The base's ranges go after this map's own. The decoder assigns a code to the earliest range
    // in the list that holds it, so this map's ranges win wherever the two overlap.
    ranges.insert(ranges.end(), base.ranges.begin(), base.ranges.end());
    notdef_ranges.insert(notdef_ranges.end(), base.notdef_ranges.begin(), base.notdef_ranges.end());
}

ParsedCmap identity_parsed_cmap() {
    ParsedCmap cmap;
    // One 2-byte code space plus one range starting at CID 0, so code 0x1234 gives CID 0x1234.
    cmap.code_spaces.push_back(CmapCodeSpace{2, 0, 0xFFFF});
    cmap.ranges.push_back(CmapCidRange{2, 0, 0xFFFF, 0});
    return cmap;
}

std::optional<ParsedCmap> parse_cmap(std::string_view bytes) {
    const std::vector<std::string_view> tokens = cmap_tokens(bytes);
    // Fewer than two tokens cannot hold a count followed by a keyword.
    if (tokens.size() < 2) return std::nullopt;
    ParsedCmap cmap;
    walk_blocks(tokens, [&](Block block, const std::string_view* entry) {
        switch (block) {
            case Block::CodeSpace: {
                if (const auto range = code_range(entry[0], entry[1])) {
                    cmap.code_spaces.push_back(CmapCodeSpace{range->first.bytes, range->first.value, range->second.value});
                }
                break;
            }
            case Block::CidRange: {
                const auto range = code_range(entry[0], entry[1]);
                const auto cid = parse_cid(entry[2]);
                if (!range || !cid) break;
                // The last CID of the range must be a 16-bit CID.
                std::uint32_t last = 0;
                // The range's last CID must fit 16 bits. For example, <0000> <00FF> starting at
                // CID 65400 would end at 65655 and is dropped. The first CID is never above the
                // last, so it fits as well.
                if (__builtin_add_overflow(range->second.value - range->first.value, *cid, &last) || last > 0xFFFF) {
                    break;
                }
                cmap.ranges.push_back(CmapCidRange{range->first.bytes, range->first.value, range->second.value,
                                                   static_cast<std::uint16_t>(*cid)});
                break;
            }
            case Block::CidChar:
            case Block::NotDefChar: {
                const auto code = parse_cmap_code(entry[0]);
                const auto cid = parse_cid(entry[1]);
                if (!code || !cid || *cid > 0xFFFF) break;
                auto& target = block == Block::CidChar ? cmap.chars : cmap.notdef_chars;
                // A code repeated in single-code blocks keeps its last entry.
                target[CmapCodeKey{code->bytes, code->value}] = static_cast<std::uint16_t>(*cid);
                break;
            }
            case Block::NotDefRange: {
                const auto range = code_range(entry[0], entry[1]);
                const auto cid = parse_cid(entry[2]);
                if (!range || !cid || *cid > 0xFFFF) break;
                cmap.notdef_ranges.push_back(CmapNotDefRange{range->first.bytes, range->first.value,
                                                             range->second.value, static_cast<std::uint16_t>(*cid)});
                break;
            }
        }
    });
    // A map with single codes or code spaces is kept, and its code spaces are put in length order
    // for next_code's shortest-first search.
    if (!cmap.chars.empty() || !cmap.code_spaces.empty()) {
        // Shorter codes are tried first.
        std::stable_sort(cmap.code_spaces.begin(), cmap.code_spaces.end(),
                         [](const CmapCodeSpace& left, const CmapCodeSpace& right) { return left.bytes < right.bytes; });
        return cmap;
    }
    // A map with only ranges or notdef entries and no code spaces is still returned. inherit then
    // gives it the code spaces of a base.
    if (!cmap.ranges.empty() || !cmap.notdef_chars.empty() || !cmap.notdef_ranges.empty()) return cmap;
    // Nothing usable was read: no map.
    return std::nullopt;
}

std::optional<std::string> cmap_usecmap_name(std::string_view bytes) {
    const std::vector<std::string_view> tokens = cmap_tokens(bytes);
    for (std::size_t index = 1; index < tokens.size(); ++index) {
        // The first "usecmap" that follows a name gives the base. The name is returned without its
        // "/", so "/GB-EUC-H usecmap" gives "GB-EUC-H".
        if (tokens[index] == "usecmap" && tokens[index - 1].starts_with('/')) {
            return std::string(tokens[index - 1].substr(1));
        }
    }
    return std::nullopt;
}

bool cmap_uses_identity_base(std::string_view bytes) {
    const std::vector<std::string_view> tokens = cmap_tokens(bytes);
    for (std::size_t index = 1; index < tokens.size(); ++index) {
        // Any usecmap of an Identity name counts, even when an earlier usecmap names something
        // else.
        if (tokens[index] == "usecmap" && (tokens[index - 1] == "/Identity-H" || tokens[index - 1] == "/Identity-V")) {
            return true;
        }
    }
    return false;
}

bool cmap_has_explicit_mappings(std::string_view bytes) {
    // This is a plain substring search over the raw bytes. A keyword inside a comment or a string
    // also counts.
    for (std::string_view keyword : {"begincidchar", "begincidrange", "beginnotdefchar", "beginnotdefrange"}) {
        if (bytes.find(keyword) != std::string_view::npos) return true;
    }
    return false;
}

namespace {

// `parse_cmap_with_bases`; with `shared_bases`, a predefined base is taken
// from the process's parsed copy rather than inflated and parsed again.
// The predefined resources' own chains are always read without it, so
// filling one shared copy never waits on another.
std::optional<ParsedCmap> parse_with_bases(std::string_view bytes, std::set<std::string, std::less<>>& active,
                                           unsigned depth, bool shared_bases) {
    // `depth` grows by one per nested usecmap read from a resource, which bounds the length of a
    // chain.
    if (depth > max_usecmap_depth) return std::nullopt;
    std::optional<ParsedCmap> own = parse_cmap(bytes);
    const std::optional<std::string> base_name = cmap_usecmap_name(bytes);
    // Without usecmap the map stands on its own, which may mean no map at all.
    if (!base_name) return own;

    std::optional<ParsedCmap> read_base;
    const ParsedCmap* base = nullptr;
    if (is_identity_name(*base_name)) {
        // Identity bases are built in place and are never looked up as resources.
        read_base = identity_parsed_cmap();
        base = &*read_base;
    } else {
        // A base being read already closes a cycle: no map at all.
        if (active.contains(*base_name)) return std::nullopt;
        // Only predefined resources can be bases; any other name is ignored.
        if (shared_bases) {
            // The base is borrowed by pointer from the shared decoder. Its slot lives for the
            // whole process, so it outlives this call.
            if (const predefined_cmaps::Parsed* shared = predefined_cmaps::parsed(*base_name)) {
                base = shared->decoder->parsed_cmap();
            }
        } else {
            // The name is marked active only while its own chain is read and removed afterwards.
            // The set therefore holds exactly the chain currently being followed, and a chain such
            // as A to B to A is caught at the second A.
            active.insert(*base_name);
            if (const std::optional<std::string> resource = predefined_cmaps::get(*base_name)) {
                read_base = parse_with_bases(*resource, active, depth + 1, false);
                if (read_base) base = &*read_base;
            }
            active.erase(*base_name);
        }
    }
    // Both maps exist: this map's entries keep precedence and the base fills in the rest.
    if (own && base != nullptr) {
        own->inherit(*base);
        return own;
    }
    if (own) return own;
    // A map that holds nothing but usecmap becomes a copy of its base.
    if (base != nullptr) return *base;
    return std::nullopt;
}

}  // namespace

std::optional<ParsedCmap> parse_cmap_with_bases(std::string_view bytes, std::set<std::string, std::less<>>& active,
                                                unsigned depth) {
    // Each call inflates and parses predefined bases again rather than using the shared copies.
    return parse_with_bases(bytes, active, depth, false);
}

std::optional<ParsedCmap> parse_embedded_cmap(std::string_view bytes) {
    // Each embedded CMap starts with an empty active set, and its predefined bases come from the
    // shared copies.
    std::set<std::string, std::less<>> active;
    return parse_with_bases(bytes, active, 0, true);
}

// ---------------------------------------------------------------------------
// The decoder

namespace {

// One boundary of a range: an opening event at its start and a closing event at end + 1. 64-bit
// positions keep end + 1 from wrapping when end is 0xFFFFFFFF.
struct Event {
    std::uint64_t position;
    bool opens;
    std::uint32_t entry;
};

// Cuts the code values of each length into pieces decided by one entry of
// `entries`: the first in list order that contains them.
template <class Entry, class Segment>
void build_segments(const std::vector<Entry>& entries, std::vector<Segment> (&segments)[4]) {
    // Each code length is swept on its own, because a code is only ever looked up among entries of
    // its own length.
    for (std::uint8_t length = 1; length <= 4; ++length) {
        std::vector<Event> events;
        for (std::size_t index = 0; index < entries.size(); ++index) {
            const Entry& entry = entries[index];
            if (entry.bytes != length) continue;
            events.push_back(Event{entry.start, true, static_cast<std::uint32_t>(index)});
            events.push_back(Event{std::uint64_t{entry.end} + 1, false, static_cast<std::uint32_t>(index)});
        }
        // Events at the same position are all applied together below, so their relative order
        // after sorting does not matter.
        std::sort(events.begin(), events.end(),
                  [](const Event& left, const Event& right) { return left.position < right.position; });
        std::vector<Segment>& out = segments[length - 1];
        // Holds the entries that cover the current position, ordered by index. The first one is
        // therefore the earliest in the list.
        std::set<std::uint32_t> active;
        std::size_t next = 0;
        while (next < events.size()) {
            const std::uint64_t position = events[next].position;
            while (next < events.size() && events[next].position == position) {
                if (events[next].opens) {
                    active.insert(events[next].entry);
                } else {
                    active.erase(events[next].entry);
                }
                ++next;
            }
            // Coverage is constant up to the next event position. An empty set there produces no
            // segment.
            if (active.empty() || next == events.size()) continue;
            const auto start = static_cast<std::uint32_t>(position);
            const auto end = static_cast<std::uint32_t>(events[next].position - 1);
            // Worked example: entry 0 covers 10–20 and entry 1 covers 15–30. The events fall at
            // 10, 15, 21 and 31. Entry 0 gets pieces 10–14 and 15–20, which merge into 10–20, and
            // entry 1 gets 21–30.
            const std::uint32_t first = *active.begin();
            // Adjacent pieces of the same entry are joined. The output stays sorted by start and
            // free of overlaps, which find_segment relies on.
            if (!out.empty() && out.back().entry == first && std::uint64_t{out.back().end} + 1 == start) {
                out.back().end = end;
            } else {
                out.push_back(Segment{start, end, first});
            }
        }
    }
}

// A binary search over items sorted by start that do not overlap. It works for any type with start
// and end fields, including the decoder's code-space intervals.
template <class Segment>
const Segment* find_segment(const std::vector<Segment>& segments, std::uint32_t value) {
    auto after = std::upper_bound(segments.begin(), segments.end(), value,
                                  [](std::uint32_t key, const Segment& segment) { return key < segment.start; });
    // The value lies below the start of every segment.
    if (after == segments.begin()) return nullptr;
    const Segment& candidate = *std::prev(after);
    // For example, with segments 10–20 and 21–30, value 25 finds 21–30 and value 5 finds nothing.
    // With 10–20 and 40–50, value 30 falls in the gap and also finds nothing.
    return value <= candidate.end ? &candidate : nullptr;
}

}  // namespace

CmapDecoder CmapDecoder::parsed(ParsedCmap cmap) {
    CmapDecoder decoder;
    for (const CmapCodeSpace& space : cmap.code_spaces) {
        // Code spaces whose length is outside 1–4 are dropped.
        if (space.bytes >= 1 && space.bytes <= 4) decoder.code_spaces_[space.bytes - 1].push_back({space.start, space.end});
    }
    for (auto& intervals : decoder.code_spaces_) {
        std::sort(intervals.begin(), intervals.end(),
                  [](const Interval& left, const Interval& right) { return left.start < right.start; });
        std::vector<Interval> merged;
        for (const Interval& interval : intervals) {
            // Overlapping or touching intervals are merged, so 00–7F and 80–9F become 00–9F. The
            // 64-bit sum keeps an end of 0xFFFFFFFF from wrapping.
            if (!merged.empty() && std::uint64_t{interval.start} <= std::uint64_t{merged.back().end} + 1) {
                merged.back().end = std::max(merged.back().end, interval.end);
            } else {
                merged.push_back(interval);
            }
        }
        intervals = std::move(merged);
    }
    // Segments refer to entries of cmap.ranges and cmap.notdef_ranges by index. The map is
    // therefore moved into the decoder only after both segment sets are built, and those vectors
    // are never reordered afterwards.
    build_segments(cmap.ranges, decoder.range_segments_);
    build_segments(cmap.notdef_ranges, decoder.notdef_segments_);
    decoder.value_ = std::move(cmap);
    return decoder;
}

std::optional<CmapCode> CmapDecoder::next_code(std::string_view bytes, std::size_t position) const {
    std::uint32_t value = 0;
    // Lengths are tried from 1 byte up, each step appending the next byte to a big-endian value.
    // With a 1-byte space 00–80 and a 2-byte space 8140–FEFE, bytes 81 40 fail at length 1 and
    // match 0x8140 at length 2.
    for (std::uint8_t length = 1; length <= 4 && position + length <= bytes.size(); ++length) {
        value = (value << 8) | static_cast<std::uint8_t>(bytes[position + length - 1]);
        if (find_segment(code_spaces_[length - 1], value) != nullptr) return CmapCode{length, value};
    }
    // No code space matched within four bytes or before the data ran out.
    return std::nullopt;
}

std::optional<std::uint16_t> CmapDecoder::cid_of(CmapCode code) const {
    // Lookup order is single codes, then CID ranges, then notdef single codes, then notdef ranges.
    const ParsedCmap& cmap = std::get<ParsedCmap>(value_);
    const CmapCodeKey key{code.bytes, code.value};
    if (auto found = cmap.chars.find(key); found != cmap.chars.end()) return found->second;
    // `code.bytes` is 1 to 4 as produced by next_code, so the index stays in range.
    if (const Segment* segment = find_segment(range_segments_[code.bytes - 1], code.value)) {
        const CmapCidRange& range = cmap.ranges[segment->entry];
        // The code's offset within the range is added to the range's first CID. For example, range
        // 8140–817E starting at CID 633 maps 0x8142 to 635. parse_cmap checked that the last CID
        // fits 16 bits, so the cast cuts nothing.
        return static_cast<std::uint16_t>(code.value - range.start + range.first_cid);
    }
    if (auto found = cmap.notdef_chars.find(key); found != cmap.notdef_chars.end()) return found->second;
    if (const Segment* segment = find_segment(notdef_segments_[code.bytes - 1], code.value)) {
        // A notdef range gives the same CID to every code it covers.
        return cmap.notdef_ranges[segment->entry].cid;
    }
    return std::nullopt;
}

std::optional<std::vector<std::uint16_t>> CmapDecoder::decode(std::string_view bytes) const {
    if (is_unavailable()) return std::nullopt;
    std::vector<std::uint16_t> cids;
    if (is_identity()) {
        cids.reserve(bytes.size() / 2 + 1);
        // In identity mode each CID is two bytes, read big-endian. Bytes 01 02 03 give 0x0102 and
        // 0x0003, so a trailing odd byte becomes a CID of its own.
        for (std::size_t index = 0; index < bytes.size(); index += 2) {
            const auto high = static_cast<std::uint8_t>(bytes[index]);
            cids.push_back(index + 1 < bytes.size()
                               ? static_cast<std::uint16_t>(high << 8 | static_cast<std::uint8_t>(bytes[index + 1]))
                               : high);
        }
        return cids;
    }
    // An empty string decodes to no CIDs, even for a map without code spaces.
    if (bytes.empty()) return cids;
    if (std::get<ParsedCmap>(value_).code_spaces.empty()) return std::nullopt;
    for (std::size_t position = 0; position < bytes.size();) {
        const auto code = next_code(bytes, position);
        // A single code that matches no code space, or that maps to no CID, fails the whole
        // string.
        if (!code) return std::nullopt;
        const auto cid = cid_of(*code);
        if (!cid) return std::nullopt;
        cids.push_back(*cid);
        position += code->bytes;
    }
    return cids;
}

std::optional<std::vector<std::string>> CmapDecoder::codes(std::string_view bytes) const {
    if (is_unavailable()) return std::nullopt;
    std::vector<std::string> codes;
    if (is_identity()) {
        // A trailing odd byte yields no code here, whereas decode turns it into a CID.
        for (std::size_t index = 0; index + 1 < bytes.size(); index += 2) codes.emplace_back(bytes.substr(index, 2));
        return codes;
    }
    if (bytes.empty()) return codes;
    if (std::get<ParsedCmap>(value_).code_spaces.empty()) return std::nullopt;
    for (std::size_t position = 0; position < bytes.size();) {
        const auto code = next_code(bytes, position);
        if (!code) return std::nullopt;
        // Each code is returned as its raw bytes, whether or not the map gives it a CID.
        codes.emplace_back(bytes.substr(position, code->bytes));
        position += code->bytes;
    }
    return codes;
}

// ---------------------------------------------------------------------------
// Predefined CMaps

namespace {

// The index of the resource of that exact name in the table sorted by name.
std::optional<std::size_t> predefined_index(std::string_view name) {
    // Looks a name up by binary search, so the resource table must be sorted by name.
    const auto* end = predefined_cmaps::resources + predefined_cmaps::resource_count;
    const auto* found = std::lower_bound(predefined_cmaps::resources, end, name,
                                         [](const predefined_cmaps::PredefinedCmapResource& resource,
                                            std::string_view key) { return resource.name < key; });
    // lower_bound gives the first name not less than `name`, and only an exact match counts.
    if (found == end || found->name != name) return std::nullopt;
    return static_cast<std::size_t>(found - predefined_cmaps::resources);
}

struct PredefinedSlot {
    std::once_flag once;
    predefined_cmaps::Parsed parsed;
};

}  // namespace

std::optional<std::string> predefined_cmaps::get(std::string_view name) {
    const std::optional<std::size_t> index = predefined_index(name);
    // An unknown name gives no text. Every call inflates the resource again.
    if (!index) return std::nullopt;
    return inflate_resource(resources[*index]);
}

const predefined_cmaps::Parsed* predefined_cmaps::parsed(std::string_view name) {
    const std::optional<std::size_t> index = predefined_index(name);
    if (!index) return nullptr;
    // One slot per resource, each filled once: inflating and parsing the
    // large Unicode CMaps takes milliseconds, which a validation that names
    // one should not pay again.
    static const std::unique_ptr<PredefinedSlot[]> slots(new PredefinedSlot[resource_count]);
    PredefinedSlot& slot = slots[*index];
    // call_once makes concurrent requests for one name wait for a single fill, while different
    // names are filled independently.
    std::call_once(slot.once, [&] {
        const std::optional<std::string> text = inflate_resource(resources[*index]);
        std::optional<ParsedCmap> cmap;
        if (text) {
            std::set<std::string, std::less<>> active;
            // The chain is read without shared copies, so filling this slot never calls parsed()
            // for another name from inside call_once.
            cmap = parse_cmap_with_bases(*text, active, 0);
            // The system info comes from this resource's own text, not from its bases.
            slot.parsed.system_info = cmap_bytes_system_info(*text);
        }
        // A resource that fails to inflate or parse still fills its slot, with an unavailable
        // decoder, so it is never retried.
        slot.parsed.decoder = std::make_shared<const CmapDecoder>(cmap ? CmapDecoder::parsed(std::move(*cmap))
                                                                       : CmapDecoder::unavailable());
    });
    return &slot.parsed;
}

bool is_pdfa_2_3_predefined_cmap(std::string_view name) {
    // This is a linear search of the fixed list of names above.
    return std::find(std::begin(table_118_cmaps), std::end(table_118_cmaps), name) != std::end(table_118_cmaps);
}

// ---------------------------------------------------------------------------
// Facts of CMap text

std::optional<CidSystemInfo> cmap_bytes_system_info(std::string_view bytes) {
    const std::vector<std::string_view> tokens = cmap_tokens(bytes);
    std::optional<std::string> registry;
    std::optional<std::string> ordering;
    std::optional<std::int64_t> supplement;
    // A literal string token keeps its parentheses. Only the inside is returned, with escapes left
    // as written.
    const auto parenthesised = [](std::string_view token) -> std::optional<std::string> {
        if (token.size() < 2 || token.front() != '(' || token.back() != ')') return std::nullopt;
        return std::string(token.substr(1, token.size() - 2));
    };
    for (std::size_t index = 0; index + 1 < tokens.size(); ++index) {
        const std::string_view key = tokens[index];
        const std::string_view value = tokens[index + 1];
        // The first occurrence with a usable value wins. A malformed first value leaves the field
        // empty, so a later occurrence is still read. The supplement goes through parse_cid, which
        // accepts only unsigned values up to 32 bits.
        if (key == "/Supplement" && !supplement) {
            if (const auto number = parse_cid(value)) supplement = *number;
        } else if (key == "/Registry" && !registry) {
            registry = parenthesised(value);
        } else if (key == "/Ordering" && !ordering) {
            ordering = parenthesised(value);
        }
    }
    // The info is absent unless all three keys were found with usable values.
    if (!registry || !ordering || !supplement) return std::nullopt;
    return CidSystemInfo{std::move(*registry), std::move(*ordering), supplement};
}

std::optional<std::int64_t> cmap_content_wmode(std::string_view bytes) {
    const std::vector<std::string_view> tokens = cmap_tokens(bytes);
    // Only the first /WMode is read, and the token after it must be a signed decimal integer.
    const auto found = std::find(tokens.begin(), tokens.end(), std::string_view("/WMode"));
    if (found == tokens.end() || std::next(found) == tokens.end()) return std::nullopt;
    return parse_signed(*std::next(found));
}

std::optional<std::uint32_t> cmap_maximal_cid(std::string_view bytes) {
    std::optional<std::uint32_t> maximal;
    // The first CID seen sets the maximum from 0, so any present CID makes the result present.
    const auto consider = [&](std::uint32_t cid) { maximal = std::max(maximal.value_or(0), cid); };
    walk_blocks(cmap_tokens(bytes), [&](Block block, const std::string_view* entry) {
        switch (block) {
            case Block::CodeSpace: break;
            case Block::CidChar:
            case Block::NotDefChar:
                if (const auto cid = parse_cid(entry[1])) consider(*cid);
                break;
            case Block::CidRange: {
                const auto cid = parse_cid(entry[2]);
                if (!cid) break;
                const auto low = parse_cmap_code(entry[0]);
                const auto high = parse_cmap_code(entry[1]);
                // A malformed or reversed code range counts only its first CID here, whereas
                // parse_cmap drops such an entry.
                const std::uint32_t span = low && high && high->value >= low->value ? high->value - low->value : 0;
                std::uint32_t last = 0;
                // An overflowing sum saturates at 4294967295, which is still above 65535 and so
                // still reported.
                if (__builtin_add_overflow(*cid, span, &last)) last = std::numeric_limits<std::uint32_t>::max();
                consider(last);
                break;
            }
            case Block::NotDefRange:
                if (const auto cid = parse_cid(entry[2])) consider(*cid);
                break;
        }
    });
    // The result is absent when no block entry names a readable CID.
    return maximal;
}

// ---------------------------------------------------------------------------
// CMaps of the document

Result<std::string> decode_cmap_stream(const pdf::Document& document, const pdf::Stream& stream,
                                       const SafetyLimits& limits) {
    const std::uint64_t limit = limits.max_decoded_stream_size;
    auto decoded = pdf::decode_stream(document, stream, limit);
    if (decoded) return std::move(*decoded);
    // If decoding hit the size limit, or the raw stream is already over it, the stream is refused
    // with a limit error.
    if (decoded.error().kind == pdf::DecodeErrorKind::LimitExceeded || stream.raw.size() > limit) {
        return std::unexpected(PdfError::font_decode_limit(limit));
    }
    // Any other decoding failure falls back to reading the raw bytes as CMap text.
    return std::string(stream.raw);
}

Result<std::shared_ptr<const CmapDecoder>> resolve_cmap_decoder(const pdf::Document& document,
                                                                const pdf::Object& encoding,
                                                                const SafetyLimits& limits) {
    // Every result is a shared const decoder. Predefined ones are the process-wide copies held in
    // their slots.
    const auto made = [](CmapDecoder decoder) { return std::make_shared<const CmapDecoder>(std::move(decoder)); };
    VASKEL_TRY(resolved, resolve_optional(document, encoding, limits.max_reference_depth));
    // An absent encoding gives an unavailable decoder.
    if (*resolved == nullptr) return made(CmapDecoder::unavailable());
    if (const auto* name = (*resolved)->as<pdf::Name>()) {
        if (is_identity_name(name->bytes)) return made(CmapDecoder::identity());
        const predefined_cmaps::Parsed* predefined = predefined_cmaps::parsed(name->bytes);
        // An unknown predefined name gives an unavailable decoder.
        return predefined == nullptr ? made(CmapDecoder::unavailable()) : predefined->decoder;
    }
    if (const auto* stream = (*resolved)->as<pdf::Stream>()) {
        VASKEL_TRY(bytes, decode_cmap_stream(document, *stream, limits));
        // An Identity base without mappings of its own is the identity.
        if (cmap_uses_identity_base(*bytes) && !cmap_has_explicit_mappings(*bytes)) return made(CmapDecoder::identity());
        std::optional<ParsedCmap> cmap = parse_embedded_cmap(*bytes);
        return made(cmap ? CmapDecoder::parsed(std::move(*cmap)) : CmapDecoder::unavailable());
    }
    // Any other kind of object gives an unavailable decoder.
    return made(CmapDecoder::unavailable());
}

Result<std::optional<std::string>> resolved_cmap_reference_name(const pdf::Document& document,
                                                                const pdf::Dictionary& dictionary,
                                                                std::uint64_t max_depth) {
    VASKEL_TRY(value, resolved_entry(document, dictionary, "UseCMap", max_depth));
    if (*value == nullptr) return std::nullopt;
    // A name gives its own bytes.
    if (const auto* name = (*value)->as<pdf::Name>()) return std::optional<std::string>(name->bytes);
    const pdf::Dictionary* named = nullptr;
    if (const auto* stream = (*value)->as<pdf::Stream>()) {
        named = &stream->dict;
    } else {
        // A stream or a dictionary gives its CMapName entry.
        named = (*value)->as<pdf::Dictionary>();
    }
    // Any other kind of value has no name.
    if (named == nullptr) return std::nullopt;
    VASKEL_TRY(cmap_name, resolved_name(document, *named, "CMapName", max_depth));
    if (!*cmap_name) return std::nullopt;
    return std::optional<std::string>(std::string(**cmap_name));
}

Result<std::vector<RuleFailure>> inspect_all_embedded_cmap_cids(const pdf::Document& document,
                                                                const SafetyLimits& limits) {
    std::vector<RuleFailure> findings;
    // Inspects every stream object that has a CMapName key, whether or not a font refers to it.
    for (const auto& [id, object] : document.objects) {
        const auto* stream = object.as<pdf::Stream>();
        if (stream == nullptr || stream->dict.get("CMapName") == nullptr) continue;
        // An error while decoding any one stream aborts the whole inspection.
        VASKEL_TRY(bytes, decode_cmap_stream(document, *stream, limits));
        const std::optional<std::uint32_t> maximal = cmap_maximal_cid(*bytes);
        // Streams without a readable CID, or whose CIDs all fit 65535, are passed over.
        if (!maximal || *maximal <= 0xFFFF) continue;
        findings.push_back(font_failure(to_pdf_object_id(id),
                                        format("embedded CMap stream {} {}", id.number, id.generation),
                                        "contains a CID greater than 65,535"));
    }
    return findings;
}

}  // namespace vaskel::font_embedding
