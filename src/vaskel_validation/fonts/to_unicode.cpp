// The ToUnicode CMap reader. Tokens are those of every CMap (cmap_tokens);
// only the bfchar and bfrange blocks are read, everything else is passed over.

#include "fonts/to_unicode.hpp"

#include <utility>
#include <vector>

#include "fonts/cmap.hpp"

namespace vaskel::font_embedding {

namespace {

// The widest bfrange: 65,536 codes.
constexpr std::int64_t max_bfrange_span = 65535;

// Gives the value of one hexadecimal digit in either case, or -1, which parse_cmap_bytes treats as
// a malformed token.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The big-endian value of the last four bytes (all of them when fewer).
std::uint32_t low_order_value(std::string_view bytes) {
    // Only the last four bytes are folded in, so six bytes 01 02 03 04 05 06 give 0x03040506, and
    // an empty string gives 0.
    const std::size_t start = bytes.size() > 4 ? bytes.size() - 4 : 0;
    std::uint32_t value = 0;
    for (std::size_t i = start; i < bytes.size(); ++i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return value;
}

// `value` big-endian over `length` bytes: cut to its low-order bytes when
// longer, zeros further left than the last four.
std::string written_over(std::uint32_t value, std::size_t length) {
    // Bytes left of the last four stay zero because the loop stops after four; a short length
    // drops the high bytes, so 0x1234 over one byte is 0x34.
    std::string out(length, '\0');
    for (std::size_t i = 0; i < length && i < 4; ++i) {
        out[length - 1 - i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
    return out;
}

// The caller must ensure offset + 1 is inside bytes.
std::uint16_t unit_at(std::string_view bytes, std::size_t offset) {
    return static_cast<std::uint16_t>((static_cast<unsigned char>(bytes[offset]) << 8) |
                                      static_cast<unsigned char>(bytes[offset + 1]));
}

bool has_reserved_unit(std::string_view bytes) {
    // A trailing odd byte is never read as half a unit.
    for (std::size_t offset = 0; offset + 1 < bytes.size(); offset += 2) {
        const std::uint16_t unit = unit_at(bytes, offset);
        if (unit == 0x0000 || unit == 0xFEFF || unit == 0xFFFE) return true;
    }
    return false;
}

// Adds `amount` mappings to the count; the limit error when the new count
// goes beyond it.
Result<void> count_mappings(std::uint64_t& count, std::uint64_t amount, std::uint64_t limit) {
    std::uint64_t next = 0;
    // A sum that overflows becomes UINT64_MAX instead of wrapping to a small count, so it still
    // goes beyond any smaller limit.
    if (__builtin_add_overflow(count, amount, &next)) next = UINT64_MAX;
    count = next;
    if (count > limit) return std::unexpected(PdfError::unicode_cmap_mapping_limit(count, limit));
    return {};
}

}  // namespace

std::optional<std::uint32_t> parse_cmap_integer(std::string_view token) {
    // "+12" gives 12, while "+" alone becomes empty and "-1" fails on its sign.
    if (token.starts_with('+')) token.remove_prefix(1);
    if (token.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : token) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // The test runs after each digit, so the value never exceeds about ten times UINT32_MAX
        // and the uint64 cannot overflow.
        if (value > UINT32_MAX) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

std::optional<std::string> parse_cmap_bytes(std::string_view token) {
    // An even token size with both brackets means an even digit count: "<41>" gives the single
    // byte 0x41, while "<4>" and "<>" are rejected, as is any whitespace inside.
    if (token.size() <= 2 || token.size() % 2 != 0 || token.front() != '<' || token.back() != '>') return std::nullopt;
    const std::string_view inner = token.substr(1, token.size() - 2);
    std::string out;
    out.reserve(inner.size() / 2);
    for (std::size_t i = 0; i < inner.size(); i += 2) {
        const int high = hex_digit(inner[i]);
        const int low = hex_digit(inner[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(static_cast<char>(high * 16 + low));
    }
    return out;
}

bool valid_unicode_bytes(std::string_view bytes) {
    if (bytes.empty() || bytes.size() % 2 != 0) return false;
    for (std::size_t offset = 0; offset < bytes.size(); offset += 2) {
        const std::uint16_t unit = unit_at(bytes, offset);
        if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            // There must be a full second unit after a high surrogate; with four bytes and offset
            // 0, 3 < 4 passes.
            if (offset + 3 >= bytes.size()) return false;
            const std::uint16_t next = unit_at(bytes, offset + 2);
            if (next < 0xDC00 || next > 0xDFFF) return false;
            offset += 2;
        }
    }
    return true;
}

bool contains_private_use_code_point(std::string_view utf16be) {
    // A trailing odd byte is dropped, so five bytes are read as two units.
    const std::size_t even = utf16be.size() - utf16be.size() % 2;
    bool found = false;
    for (std::size_t offset = 0; offset < even; offset += 2) {
        const std::uint16_t unit = unit_at(utf16be, offset);
        char32_t code_point = unit;
        // A lone low surrogate makes the whole text undecodable, and the function answers false
        // even if a Private Use code point came earlier.
        if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (offset + 2 >= even) return false;
            const std::uint16_t next = unit_at(utf16be, offset + 2);
            if (next < 0xDC00 || next > 0xDFFF) return false;
            // For example, DB80 DC00 decodes to 0x10000 + (0x380 << 10) = 0xF0000, the first code
            // point of the first supplementary Private Use Area.
            code_point = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (next - 0xDC00);
            offset += 2;
        }
        if ((code_point >= 0xE000 && code_point <= 0xF8FF) || (code_point >= 0xF0000 && code_point <= 0xFFFFD) ||
            (code_point >= 0x100000 && code_point <= 0x10FFFD)) {
            // Scanning continues so that a later malformed unit still turns the answer to false.
            found = true;
        }
    }
    return found;
}

Result<std::optional<UnicodeCmap>> UnicodeCmap::parse(std::string_view bytes, std::uint64_t limit) {
    const std::vector<std::string_view> tokens = cmap_tokens(bytes);
    UnicodeCmap cmap;
    std::uint64_t count = 0;
    std::size_t position = 0;
    while (position < tokens.size()) {
        // A block starts only at an integer token followed directly by beginbfchar or
        // beginbfrange; all other tokens, including the end keywords, are passed over one at a
        // time.
        const std::optional<std::uint32_t> declared = parse_cmap_integer(tokens[position]);
        const bool bfchar = position + 1 < tokens.size() && tokens[position + 1] == "beginbfchar";
        const bool bfrange = position + 1 < tokens.size() && tokens[position + 1] == "beginbfrange";
        if (!declared || (!bfchar && !bfrange)) {
            ++position;
            continue;
        }
        // Skips the count and the begin keyword so that position points at the first entry.
        position += 2;
        // Every entry either takes its tokens or ends the parse, so a huge
        // declared count costs no more than the tokens present.
        for (std::uint32_t entry = 0; entry < *declared; ++entry) {
            if (bfchar) {
                // A truncated or non-hex entry makes the whole CMap malformed, not only the block
                // it is in.
                if (position + 1 >= tokens.size()) return std::nullopt;
                std::optional<std::string> source = parse_cmap_bytes(tokens[position]);
                std::optional<std::string> destination = parse_cmap_bytes(tokens[position + 1]);
                if (!source || !destination) return std::nullopt;
                position += 2;
                // Counting happens before insertion, so a code mapped twice counts twice toward
                // the limit.
                VASKEL_TRY(counted, count_mappings(count, 1, limit));
                cmap.mappings.insert_or_assign(std::move(*source), std::move(*destination));
                continue;
            }
            if (position + 2 >= tokens.size()) return std::nullopt;
            const std::optional<std::string> low = parse_cmap_bytes(tokens[position]);
            const std::optional<std::string> high = parse_cmap_bytes(tokens[position + 1]);
            const std::optional<std::string> destination = parse_cmap_bytes(tokens[position + 2]);
            if (!low || !high || !destination) return std::nullopt;
            // For equal lengths, the byte-wise string comparison matches numeric order, so <0100>
            // > <00FF> holds.
            if (low->size() != high->size() || *low > *high) return std::nullopt;
            position += 3;
            const std::uint32_t first = low_order_value(*low);
            const std::uint32_t start = low_order_value(*destination);
            // Bounds longer than four bytes are compared in their low-order
            // bytes too: a range whose last four bytes run backwards is as
            // malformed as one that spans too many codes.
            const std::int64_t span = static_cast<std::int64_t>(low_order_value(*high)) - first;
            // A span of 65535 covers the widest allowed range of 65,536 codes.
            if (span < 0 || span > max_bfrange_span) return std::nullopt;
            VASKEL_TRY(counted, count_mappings(count, static_cast<std::uint64_t>(span) + 1, limit));
            // Since first + span equals the high bound's value, first + k cannot wrap; for
            // example, <0041> <0043> <0061> maps 0041, 0042 and 0043 to 0061, 0062 and 0063.
            for (std::uint32_t k = 0; k <= static_cast<std::uint32_t>(span); ++k) {
                cmap.mappings.insert_or_assign(written_over(first + k, low->size()),
                                               written_over(start + k, destination->size()));
            }
        }
    }
    // Blocks that declare zero entries leave the map empty, so such a CMap is also nothing.
    if (cmap.mappings.empty()) return std::nullopt;
    for (const auto& [code, destination] : cmap.mappings) {
        // Destinations are checked only after all blocks are read, so a bad destination that a
        // later entry replaces goes unseen, while any remaining bad destination rejects the whole
        // CMap.
        if (!valid_unicode_bytes(destination)) return std::nullopt;
        // Reserved units only set the flag; they do not make the CMap malformed.
        if (has_reserved_unit(destination)) cmap.has_reserved_values = true;
    }
    return cmap;
}

}  // namespace vaskel::font_embedding
