// The CFF program reader: INDEX and DICT structures, charsets, encodings,
// FDSelect and the advance of Type 2 charstrings.

#include "fonts/cff_program.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include "engine/text.hpp"

namespace vaskel::font_embedding {

namespace {

// The operand stack size shared by the charstring evaluator and cff_dict: a 49th operand stops
// either one.
constexpr std::size_t max_operands = 48;
// Subroutine nesting allowed by the Type 2 charstring format.
constexpr int max_subr_depth = 10;
// Numbers and operators read for one width. The width is decided at the
// first stack-clearing operator, a few bytes into any real charstring; the
// budget stops subroutines that call each other many times without one.
constexpr std::size_t charstring_budget = std::size_t{1} << 16;
// String ids below this name the predefined standard strings. Ids at or above it index the String
// INDEX after subtracting it, so id 391 is String INDEX entry 0.
constexpr std::size_t standard_string_count = 391;

// Combines count (up to 4) bytes most-significant first. The caller must already have checked the
// range with fits.
std::uint32_t read_be(std::string_view data, std::size_t at, std::size_t count) {
    std::uint32_t value = 0;
    for (std::size_t index = 0; index < count; ++index) value = (value << 8) | static_cast<unsigned char>(data[at + index]);
    return value;
}

// Written as a subtraction so that at + count cannot overflow for large untrusted offsets.
bool fits(std::string_view data, std::size_t at, std::size_t count) {
    return at <= data.size() && count <= data.size() - at;
}

bool valid_utf8(std::string_view text) {
    for (std::size_t position = 0; position < text.size();) {
        const Utf8Sequence sequence = utf8_sequence_at(text, position);
        if (!sequence.complete()) return false;
        position += sequence.length;
    }
    return true;
}

// A DICT operand used as an offset or size: a whole number inside the data.
std::optional<std::size_t> whole(double value, std::size_t limit) {
    // The !(value >= 0) form also rejects NaN. Values such as 12.5, -1 or anything past limit give
    // no offset.
    if (!(value >= 0) || value > static_cast<double>(limit) || value != std::floor(value)) return std::nullopt;
    return static_cast<std::size_t>(value);
}

// A missing operator and an operator with no operands are both absent.
std::optional<double> first_operand(const detail::CffDict& dict, std::uint16_t op) {
    const auto found = dict.find(op);
    if (found == dict.end() || found->second.empty()) return std::nullopt;
    return found->second.front();
}

std::optional<std::size_t> offset_operand(const detail::CffDict& dict, std::uint16_t op, std::size_t limit) {
    const std::optional<double> value = first_operand(dict, op);
    if (!value) return std::nullopt;
    return whole(*value, limit);
}

// The Type 2 bias added to a subroutine operand. With 100 subroutines the bias is 107, so operand
// -107 calls subroutine 0.
std::int32_t subr_bias(std::size_t count) {
    if (count < 1240) return 107;
    if (count < 33900) return 1131;
    return 32768;
}

// Runs a Type 2 charstring until the first stack-clearing operator tells
// whether a width operand precedes its arguments.
struct WidthEvaluator {
    // Local and global subroutine INDEXes, used by callsubr and callgsubr.
    const detail::CffSubrs& subrs;
    // One stack shared by the charstring and every subroutine it calls, so operands pushed before
    // a call are still there inside it.
    double stack[max_operands] = {};
    std::size_t depth_of_stack = 0;
    // Counts every number and operator across nested run calls, so the budget covers the whole
    // evaluation and not one subroutine.
    std::size_t steps = 0;
    std::optional<std::optional<double>> decided;  // outer: decided; inner: the width operand

    enum class Step { Continue, Stop };

    // Stop when decided or when the charstring cannot be read further.
    Step run(std::string_view code, int depth) {
        // Each nested call starts at the beginning of its own charstring but shares the stack and
        // the step count.
        std::size_t at = 0;
        const auto byte = [&](std::size_t index) { return static_cast<unsigned char>(code[index]); };
        while (at < code.size()) {
            if (++steps > charstring_budget) return Step::Stop;
            const unsigned v = byte(at);
            std::optional<double> number;
            // Same operand encodings as cff_number, except that 29 is an operator here and 255 is
            // 16.16 fixed point. For example, byte 139 is 0, bytes 247 00 give 108, and bytes 251
            // 00 give -108.
            if (v >= 32 && v <= 246) {
                number = static_cast<double>(v) - 139;
                at += 1;
            } else if (v >= 247 && v <= 254) {
                if (at + 1 >= code.size()) return Step::Stop;
                const double w = byte(at + 1);
                number = v <= 250 ? (static_cast<double>(v) - 247) * 256 + w + 108
                                  : -(static_cast<double>(v) - 251) * 256 - w - 108;
                at += 2;
            } else if (v == 28) {
                if (!fits(code, at + 1, 2)) return Step::Stop;
                // A signed 16-bit integer: bytes 28 FF FE give -2.
                number = static_cast<std::int16_t>(read_be(code, at + 1, 2));
                at += 3;
            } else if (v == 255) {
                if (!fits(code, at + 1, 4)) return Step::Stop;
                // 16.16 fixed point: 0x00018000 gives 1.5.
                number = static_cast<std::int32_t>(read_be(code, at + 1, 4)) / 65536.0;
                at += 5;
            }
            if (number) {
                if (depth_of_stack == max_operands) return Step::Stop;
                stack[depth_of_stack++] = *number;
                continue;
            }
            // Any other byte is a one-byte operator. The two-byte escape 12 falls to the default
            // case and stops evaluation.
            ++at;
            // The number of operands on the stack just before the operator. Any count beyond the
            // operator's own arguments means a leading width operand.
            const std::size_t count = depth_of_stack;
            switch (v) {
                // Stem hints take pairs of arguments, so an odd count means the width comes first.
                // For example, three operands before hstem give a width of stack[0].
                case 1: case 3: case 18: case 23:  // hstem, vstem, hstemhm, vstemhm
                case 19: case 20:                  // hintmask, cntrmask (implicit vstem arguments)
                    return decide(count % 2 == 1);
                case 21:  // rmoveto
                    // rmoveto takes two arguments, so three means a width.
                    return decide(count == 3);
                case 22: case 4:  // hmoveto, vmoveto
                    // These take one argument, so two means a width.
                    return decide(count == 2);
                case 14:  // endchar (with the four seac arguments or none)
                    return decide(count == 1 || count == 5);
                // Pops the subroutine number, adds the bias and runs that entry with the same
                // stack. Remaining operands therefore carry into the subroutine.
                case 10: case 29: {  // callsubr, callgsubr
                    const std::optional<detail::CffIndex>& index = v == 10 ? subrs.local : subrs.global;
                    // No operand, no INDEX, or nesting past max_subr_depth ends evaluation
                    // undecided.
                    if (count == 0 || !index || depth >= max_subr_depth) return Step::Stop;
                    const double operand = stack[--depth_of_stack];
                    const double number = std::trunc(operand) + subr_bias(index->count);
                    // Rejects NaN and numbers outside the INDEX after biasing.
                    if (!(number >= 0) || number >= static_cast<double>(index->count)) return Step::Stop;
                    const std::optional<std::string_view> subr = index->entry(static_cast<std::size_t>(number));
                    // Stop from the callee, whether decided or unreadable, ends the caller too.
                    // Continue resumes after the call.
                    if (!subr || run(*subr, depth + 1) == Step::Stop) return Step::Stop;
                    continue;
                }
                case 11:  // return
                    // A return outside any subroutine cannot be followed further.
                    return depth > 0 ? Step::Continue : Step::Stop;
                default:
                    // A drawing, arithmetic or reserved operator before the
                    // width is known: not a charstring we can read.
                    return Step::Stop;
            }
        }
        // The end of a subroutine returns to its caller; the end of the
        // charstring itself leaves the width undecided.
        return depth > 0 ? Step::Continue : Step::Stop;
    }

    // The width is always the bottom of the stack, even when operands were pushed partly inside
    // subroutines.
    Step decide(bool has_width) {
        decided = has_width ? std::optional<double>(stack[0]) : std::nullopt;
        return Step::Stop;
    }
};

}  // namespace

namespace detail {

// Reads one DICT operand and moves position past it only on success, so a failed read leaves
// position where it was. Operator 29 is a 32-bit integer and 255 is 16.16 fixed point.
std::optional<double> cff_number(std::string_view data, std::size_t& position) {
    if (position >= data.size()) return std::nullopt;
    const auto byte = [&](std::size_t index) { return static_cast<unsigned char>(data[index]); };
    const unsigned v = byte(position);
    if (v >= 32 && v <= 246) {
        position += 1;
        return static_cast<double>(v) - 139;
    }
    if (v >= 247 && v <= 254) {
        if (position + 1 >= data.size()) return std::nullopt;
        const double w = byte(position + 1);
        position += 2;
        return v <= 250 ? (static_cast<double>(v) - 247) * 256 + w + 108 : -(static_cast<double>(v) - 251) * 256 - w - 108;
    }
    if (v == 28) {
        if (!fits(data, position + 1, 2)) return std::nullopt;
        const auto value = static_cast<std::int16_t>(read_be(data, position + 1, 2));
        position += 3;
        return value;
    }
    if (v == 29 || v == 255) {
        if (!fits(data, position + 1, 4)) return std::nullopt;
        const auto value = static_cast<std::int32_t>(read_be(data, position + 1, 4));
        position += 5;
        return v == 29 ? static_cast<double>(value) : value / 65536.0;
    }
    if (v == 30) {
        // A real: nibbles 0-9 digits, a ".", b "E", c "E-", e "-", f end.
        // Longer than any number a font needs → malformed.
        char text[64];
        // The real number is spelled into this buffer and parsed afterwards. For example, bytes 1E
        // 2A 5F give nibbles 2, A, 5, F, which spell "2.5".
        std::size_t length = 0;
        std::size_t at = position + 1;
        while (true) {
            if (at >= data.size()) return std::nullopt;
            const unsigned pair = byte(at++);
            for (const unsigned nibble : {pair >> 4, pair & 0xF}) {
                if (nibble == 0xF) {
                    position = at;
                    double value = 0;
                    // The whole spelling must be consumed, so forms such as "-" or "1.2.3" are
                    // rejected.
                    const auto [end, error] = std::from_chars(text, text + length, value);
                    if (length == 0 || error != std::errc{} || end != text + length) return std::nullopt;
                    return value;
                }
                // Two free slots are required before every nibble so that "E-" always fits. Nibble
                // D is not a valid nibble.
                if (length + 2 > sizeof text || nibble == 0xD) return std::nullopt;
                if (nibble <= 9) {
                    text[length++] = static_cast<char>('0' + nibble);
                } else if (nibble == 0xA) {
                    text[length++] = '.';
                } else if (nibble == 0xB) {
                    text[length++] = 'E';
                } else if (nibble == 0xC) {
                    text[length++] = 'E';
                    text[length++] = '-';
                } else {
                    text[length++] = '-';
                }
            }
        }
    }
    return std::nullopt;
}

// Offsets count from 1, and data_start is one byte before the first data byte. Offsets 1 and 4
// give entry 0 as three bytes from data_start + 1. Bounds were checked once in cff_index.
std::optional<std::string_view> CffIndex::entry(std::size_t index) const {
    if (index >= count) return std::nullopt;
    const std::size_t first = read_be(data, offsets + index * off_size, off_size);
    const std::size_t last = read_be(data, offsets + (index + 1) * off_size, off_size);
    return data.substr(data_start + first, last - first);
}

// Checks the offsets once when the INDEX is read: the first must be 1, none may decrease, and the
// last must lie inside the data. entry can then slice without checking again.
std::optional<CffIndex> cff_index(std::string_view data, std::size_t offset) {
    if (!fits(data, offset, 2)) return std::nullopt;
    CffIndex index;
    index.data = data;
    index.count = read_be(data, offset, 2);
    // An empty INDEX is just its 2-byte count, with no offSize or offset array.
    if (index.count == 0) {
        index.offsets = index.data_start = index.end = offset + 2;
        return index;
    }
    if (!fits(data, offset, 3)) return std::nullopt;
    index.off_size = static_cast<unsigned char>(data[offset + 2]);
    if (index.off_size < 1 || index.off_size > 4) return std::nullopt;
    index.offsets = offset + 3;
    const std::size_t offsets_length = (index.count + 1) * index.off_size;
    if (!fits(data, index.offsets, offsets_length)) return std::nullopt;
    // For example, with count 2 and offSize 1 at offset 10, the offsets sit at 13 to 15.
    // data_start is 13 + 3 - 1 = 15, and last offset 6 gives end 21.
    index.data_start = index.offsets + offsets_length - 1;
    std::size_t previous = 0;
    for (std::size_t at = 0; at <= index.count; ++at) {
        const std::size_t value = read_be(data, index.offsets + at * index.off_size, index.off_size);
        // Also catches a first offset other than 1.
        if ((at == 0 && value != 1) || value < previous) return std::nullopt;
        previous = value;
    }
    // The data must hold previous bytes after data_start, which is the last offset.
    if (!fits(data, index.data_start, previous)) return std::nullopt;
    index.end = index.data_start + previous;
    return index;
}

// Operands pile up until an operator byte (0 to 21), and are then stored under that operator. A
// repeated operator keeps its last operand list. An unreadable number or a 49th operand stops the
// parse, keeping what was read before.
CffDict cff_dict(std::string_view dict) {
    CffDict result;
    std::vector<double> operands;
    std::size_t at = 0;
    while (at < dict.size()) {
        const auto v = static_cast<unsigned char>(dict[at]);
        if (v <= 21) {
            std::uint16_t op = v;
            ++at;
            // Escape 12 forms two-byte operators numbered 1200 + the second byte. For example, 12
            // 36 (FDArray) is 1236.
            if (v == 12) {
                if (at >= dict.size()) break;
                op = static_cast<std::uint16_t>(1200 + static_cast<unsigned char>(dict[at++]));
            }
            // The vector is moved into the map, then cleared, because a moved-from vector's
            // contents are unspecified.
            result.insert_or_assign(op, std::move(operands));
            operands.clear();
            continue;
        }
        const std::optional<double> number = cff_number(dict, at);
        // Bytes 22 to 27 and 31 are neither operators nor operands for cff_number, so they end the
        // parse too.
        if (!number || operands.size() == max_operands) break;
        operands.push_back(*number);
    }
    return result;
}

// Format 0 stores one FD byte per glyph. Format 3 stores ranges of [first glyph (2 bytes), FD (1
// byte)] followed by a 2-byte sentinel. For example, ranges 0→0 and 10→1 with sentinel 20 send
// glyph 12 to FD 1 and glyph 25 nowhere.
std::optional<std::uint8_t> cff_fd_select(std::string_view data, std::size_t offset, std::size_t glyph_count,
                                          std::uint16_t glyph) {
    if (!fits(data, offset, 1)) return std::nullopt;
    const auto format = static_cast<unsigned char>(data[offset]);
    if (format == 0) {
        if (glyph >= glyph_count || !fits(data, offset + 1 + glyph, 1)) return std::nullopt;
        return static_cast<std::uint8_t>(data[offset + 1 + glyph]);
    }
    if (format != 3 || !fits(data, offset + 1, 2)) return std::nullopt;
    const std::size_t ranges = read_be(data, offset + 1, 2);
    const std::size_t first_range = offset + 3;
    // The + 2 covers the sentinel, which the last range reads as its upper bound.
    if (ranges == 0 || !fits(data, first_range, ranges * 3 + 2)) return std::nullopt;
    for (std::size_t index = 0; index < ranges; ++index) {
        const std::size_t record = first_range + index * 3;
        const std::size_t first = read_be(data, record, 2);
        const std::size_t next = read_be(data, record + 3, 2);  // the next range, or the sentinel
        if (glyph >= first && glyph < next) return static_cast<std::uint8_t>(data[record + 2]);
    }
    return std::nullopt;
}

std::optional<double> cff_charstring_width(std::string_view charstring, double nominal_width, double default_width,
                                           const CffSubrs& subrs) {
    // A fresh stack and step count for each charstring.
    WidthEvaluator evaluator{subrs, {}, 0, 0, std::nullopt};
    evaluator.run(charstring, 0);
    if (!evaluator.decided) return std::nullopt;
    return *evaluator.decided ? nominal_width + **evaluator.decided : default_width;
}

// The Name, Top DICT, String and Global Subr INDEXes follow one another, each starting where the
// last ends. Only the first Top DICT is used. CharStrings (operator 17) must be present; FDArray
// (1236), FDSelect (1237) and the FontMatrix (1207) are optional.
std::optional<CffLayout> CffLayout::read(std::string_view data) {
    // Header: major version 1, minor, header size, offSize.
    if (data.size() < 4 || data[0] != 1) return std::nullopt;
    // The header's own length, so INDEXes start after any extra header bytes.
    const std::size_t header_size = static_cast<unsigned char>(data[2]);
    if (header_size < 4) return std::nullopt;
    const std::optional<CffIndex> names = cff_index(data, header_size);
    if (!names) return std::nullopt;
    const std::optional<CffIndex> top_dicts = cff_index(data, names->end);
    if (!top_dicts || top_dicts->count == 0) return std::nullopt;
    const std::optional<CffIndex> strings = cff_index(data, top_dicts->end);
    if (!strings) return std::nullopt;

    CffLayout layout;
    layout.data = data;
    // Entry 0 exists, since count was checked to be non-zero.
    layout.top = cff_dict(*top_dicts->entry(0));
    layout.strings = *strings;
    // A missing or unreadable Global Subr INDEX is not fatal; only callgsubr then stops.
    layout.global_subrs = cff_index(data, strings->end);
    const std::optional<std::size_t> charstrings_offset = offset_operand(layout.top, 17, data.size());
    if (!charstrings_offset) return std::nullopt;
    const std::optional<CffIndex> charstrings = cff_index(data, *charstrings_offset);
    if (!charstrings || charstrings->count == 0) return std::nullopt;
    layout.charstrings = *charstrings;
    // An FDArray that is named but cannot be read fails the whole layout.
    if (const auto fd_array = offset_operand(layout.top, 1236, data.size())) {
        layout.fd_array = cff_index(data, *fd_array);
        if (!layout.fd_array) return std::nullopt;
    }
    layout.fd_select = offset_operand(layout.top, 1237, data.size());
    // Only the first FontMatrix value, the horizontal scale, is kept. It replaces the default only
    // when given.
    if (const auto matrix = first_operand(layout.top, 1207)) layout.font_matrix_x = *matrix;
    return layout;
}

// Caches the result for each FD, including a failed read stored as an empty optional, so each
// Private DICT is parsed at most once.
const std::optional<CffLayout::Private>& CffLayout::private_of(std::size_t fd) const {
    if (const auto found = privates.find(fd); found != privates.end()) return found->second;
    std::optional<Private> result;
    CffDict font_dict_storage;
    const CffDict* font_dict = &top;
    // With an FDArray, the font dict is that FD's entry, and a missing entry means no Private
    // DICT. Without one, the Top DICT serves.
    if (fd_array) {
        const std::optional<std::string_view> entry = fd_array->entry(fd);
        if (entry) font_dict_storage = cff_dict(*entry);
        font_dict = entry ? &font_dict_storage : nullptr;
    }
    const auto found = font_dict ? font_dict->find(18) : CffDict::const_iterator{};
    // Private (18) takes two operands, size then offset.
    if (font_dict && found != font_dict->end() && found->second.size() == 2) {
        const std::optional<std::size_t> size = whole(found->second[0], data.size());
        const std::optional<std::size_t> offset = whole(found->second[1], data.size());
        if (size && offset && fits(data, *offset, *size)) {
            const CffDict dict = cff_dict(data.substr(*offset, *size));
            Private info;
            info.default_width = first_operand(dict, 20).value_or(0.0);
            info.nominal_width = first_operand(dict, 21).value_or(0.0);
            // The Subrs offset counts from the start of the Private DICT, so it may not exceed the
            // bytes left after that offset.
            if (const auto subrs = offset_operand(dict, 19, data.size() - *offset)) {
                info.subrs = cff_index(data, *offset + *subrs);
            }
            result = std::move(info);
        }
    }
    // The pointer into the map stays valid after later insertions, because elements of std::map
    // are never moved.
    return privates.emplace(fd, std::move(result)).first->second;
}

std::optional<double> CffLayout::glyph_advance(std::uint16_t glyph) const {
    if (glyph >= charstrings.count) return std::nullopt;
    std::size_t fd = 0;
    if (fd_array) {
        // With an FDArray but no FDSelect, every glyph uses FD 0.
        if (fd_select) {
            const std::optional<std::uint8_t> selected = cff_fd_select(data, *fd_select, charstrings.count, glyph);
            if (!selected) return std::nullopt;
            fd = *selected;
        }
        if (fd >= fd_array->count) return std::nullopt;
    }
    // Resolved before the charstring so that the Private DICT is cached even when the glyph has no
    // charstring.
    const std::optional<Private>& info = private_of(fd);
    const std::optional<std::string_view> charstring = charstrings.entry(glyph);
    if (!info || !charstring) return std::nullopt;
    return cff_charstring_width(*charstring, info->nominal_width, info->default_width,
                                CffSubrs{global_subrs, info->subrs});
}

}  // namespace detail

namespace {

// The string id (name-keyed) or CID (CID-keyed) of every glyph; absent when
// the charset cannot be read. Glyph 0 is always .notdef / CID 0.
std::optional<std::vector<std::optional<std::uint16_t>>> read_charset(const detail::CffLayout& layout) {
    // count is at least 1, because CffLayout::read refuses an empty CharStrings INDEX, so ids[0]
    // exists.
    const std::size_t count = layout.charstrings.count;
    std::vector<std::optional<std::uint16_t>> ids(count);
    ids[0] = 0;
    const std::string_view data = layout.data;
    const auto offset_value = first_operand(layout.top, 15);
    // With no charset operator (15) the offset defaults to 0, the predefined ISO Adobe charset.
    const std::optional<std::size_t> offset =
        offset_value ? whole(*offset_value, data.size()) : std::optional<std::size_t>(0);
    if (!offset) return std::nullopt;
    const auto predefined = [&](const auto& table) {
        // Glyphs past the table's length stay unknown.
        for (std::size_t glyph = 1; glyph < count && glyph < table.size(); ++glyph) ids[glyph] = table[glyph];
        return ids;
    };
    // Offsets 0, 1 and 2 name predefined charsets rather than data positions.
    if (*offset == 0) return predefined(detail::cff_iso_adobe_charset);
    if (*offset == 1) return predefined(detail::cff_expert_charset);
    if (*offset == 2) return predefined(detail::cff_expert_subset_charset);
    if (!fits(data, *offset, 1)) return std::nullopt;
    const auto format = static_cast<unsigned char>(data[*offset]);
    std::size_t at = *offset + 1;
    if (format == 0) {
        // Format 0 lists one 2-byte id for each glyph after glyph 0.
        if (!fits(data, at, (count - 1) * 2)) return std::nullopt;
        for (std::size_t glyph = 1; glyph < count; ++glyph) {
            ids[glyph] = static_cast<std::uint16_t>(read_be(data, at + (glyph - 1) * 2, 2));
        }
        return ids;
    }
    if (format != 1 && format != 2) return std::nullopt;
    // Formats 1 and 2 use ranges: a 2-byte first id and a count of extra glyphs, 1 or 2 bytes
    // wide. Format 1 range first=100, left=2 gives glyphs 1, 2, 3 the ids 100, 101, 102.
    const std::size_t left_size = format == 1 ? 1 : 2;
    std::size_t glyph = 1;
    while (glyph < count) {
        if (!fits(data, at, 2 + left_size)) return std::nullopt;
        const std::size_t first = read_be(data, at, 2);
        const std::size_t left = read_be(data, at + 2, left_size);
        at += 2 + left_size;
        // Each range covers at least one glyph (step 0 is always taken), so the outer loop always
        // makes progress.
        for (std::size_t step = 0; step <= left && glyph < count; ++step, ++glyph) {
            // Ids past 0xFFFF leave their glyph unknown.
            if (first + step <= 0xFFFF) ids[glyph] = static_cast<std::uint16_t>(first + step);
        }
    }
    return ids;
}

// Codes of the program's own encoding (name-keyed fonts); false when a
// custom encoding cannot be read. Code 0 of a custom encoding is what
// writers give glyphs without a code, so it encodes nothing.
bool read_encoding(const detail::CffLayout& layout, const std::vector<std::optional<std::uint16_t>>& sids,
                   std::array<std::optional<std::uint16_t>, 256>& glyph_by_byte) {
    const std::string_view data = layout.data;
    const std::size_t count = sids.size();
    // The first glyph of each string id, for encodings given by string id.
    std::map<std::uint16_t, std::uint16_t> glyph_of_sid;
    for (std::size_t glyph = 0; glyph < count; ++glyph) {
        if (sids[glyph]) glyph_of_sid.emplace(*sids[glyph], static_cast<std::uint16_t>(glyph));
    }
    const auto by_sid = [&](std::uint8_t code, std::uint16_t sid) {
        const auto found = glyph_of_sid.find(sid);
        // Id 0 and glyph 0 never gain a code.
        if (sid != 0 && found != glyph_of_sid.end() && found->second != 0) glyph_by_byte[code] = found->second;
    };
    const auto offset_value = first_operand(layout.top, 16);
    const std::optional<std::size_t> offset =
        offset_value ? whole(*offset_value, data.size()) : std::optional<std::size_t>(0);
    if (!offset) return false;
    // Offsets 0 and 1 name the standard and expert encodings, which map codes to string ids.
    if (*offset == 0 || *offset == 1) {
        const auto& table = *offset == 0 ? detail::cff_standard_encoding : detail::cff_expert_encoding;
        for (std::size_t code = 0; code < 256; ++code) by_sid(static_cast<std::uint8_t>(code), table[code]);
        return true;
    }
    if (!fits(data, *offset, 2)) return false;
    const auto format = static_cast<unsigned char>(data[*offset]);
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(data[at]); };
    std::size_t at = *offset + 1;
    // The low seven bits give the format and the high bit marks supplements. Format 0 gives one
    // code per glyph from glyph 1 on: codes [65, 66] map 65 to glyph 1 and 66 to glyph 2.
    if ((format & 0x7F) == 0) {
        const std::size_t codes = byte(at++);
        if (!fits(data, at, codes)) return false;
        for (std::size_t index = 0; index < codes; ++index) {
            const unsigned char code = byte(at + index);
            // Codes for glyphs beyond the charstrings are ignored.
            if (code != 0 && index + 1 < count) glyph_by_byte[code] = static_cast<std::uint16_t>(index + 1);
        }
        at += codes;
    } else if ((format & 0x7F) == 1) {
        const std::size_t ranges = byte(at++);
        if (!fits(data, at, ranges * 2)) return false;
        std::size_t glyph = 1;
        for (std::size_t index = 0; index < ranges; ++index) {
            const std::size_t first = byte(at + index * 2);
            const std::size_t left = byte(at + index * 2 + 1);
            // Glyph numbers run on across ranges: ranges (65, left 2) and (97, left 0) map 65, 66,
            // 67 to glyphs 1, 2, 3 and 97 to glyph 4.
            for (std::size_t code = first; code <= first + left && code < 256 && glyph < count; ++code, ++glyph) {
                if (code != 0) glyph_by_byte[code] = static_cast<std::uint16_t>(glyph);
            }
        }
        at += ranges * 2;
    } else {
        return false;
    }
    // Supplements are 3-byte records: a code, then a 2-byte string id looked up as for the
    // predefined encodings.
    if (format & 0x80) {
        // Supplements: further codes for glyphs named by string id.
        if (!fits(data, at, 1)) return false;
        const std::size_t supplements = byte(at++);
        if (!fits(data, at, supplements * 3)) return false;
        for (std::size_t index = 0; index < supplements; ++index) {
            const std::size_t record = at + index * 3;
            by_sid(byte(record), static_cast<std::uint16_t>(read_be(data, record + 1, 2)));
        }
    }
    return true;
}

std::optional<ParsedCffProgram> parse_program(const detail::CffLayout& layout) {
    ParsedCffProgram program;
    // A ROS operator (1230) makes the program CID-keyed, and the charset ids are then CIDs rather
    // than string ids.
    program.cid_keyed = layout.top.contains(1230);
    program.font_matrix_x = layout.font_matrix_x;
    const auto ids = read_charset(layout);
    if (!ids) return std::nullopt;
    program.glyph_names.resize(ids->size());
    for (std::size_t glyph = 0; glyph < ids->size(); ++glyph) {
        const std::optional<std::uint16_t> id = (*ids)[glyph];
        if (!id) continue;
        const auto glyph_id = static_cast<std::uint16_t>(glyph);
        if (program.cid_keyed) {
            // emplace keeps the first glyph for a repeated CID.
            program.glyph_by_cid.emplace(*id, glyph_id);
            continue;
        }
        std::optional<std::string_view> name;
        // Standard-string ids come from the built-in table; higher ids index the String INDEX.
        if (*id < standard_string_count) {
            name = detail::cff_standard_strings[*id];
        } else {
            name = layout.strings.entry(*id - standard_string_count);
        }
        // Names that cannot be read or are not UTF-8 leave the glyph unnamed rather than failing
        // the program.
        if (!name || !valid_utf8(*name)) continue;
        program.glyph_names[glyph] = std::string(*name);
        program.glyph_by_name.emplace(std::string(*name), glyph_id);
    }
    // Only name-keyed programs carry an encoding, and an unreadable custom encoding fails the
    // whole program.
    if (!program.cid_keyed && !read_encoding(layout, *ids, program.glyph_by_byte)) return std::nullopt;
    return program;
}

// Rounded to an integer, negative values saturating at 0; only advances
// below 65,536 are kept.
std::optional<std::uint16_t> integer_advance(std::optional<double> advance) {
    // std::round rounds halves away from zero: 499.5 gives 500, -3 gives 0, and 70000 gives no
    // value.
    if (!advance || std::isnan(*advance)) return std::nullopt;
    const double rounded = std::round(*advance);
    if (rounded <= 0) return std::uint16_t{0};
    if (rounded >= 65536) return std::nullopt;
    return static_cast<std::uint16_t>(rounded);
}

}  // namespace

// In a name-keyed program the CID is taken as the glyph index itself, valid up to the glyph count
// held in glyph_names.
std::optional<std::uint16_t> ParsedCffProgram::glyph_for_cid(std::uint16_t cid) const {
    if (!cid_keyed) {
        if (cid < glyph_names.size()) return cid;
        return std::nullopt;
    }
    const auto found = glyph_by_cid.find(cid);
    if (found == glyph_by_cid.end()) return std::nullopt;
    return found->second;
}

// Nothing is parsed until layout() or parsed() is first called.
CachedCffProgram::CachedCffProgram(std::shared_ptr<const std::string> bytes) : bytes_(std::move(bytes)) {}

// layout_ records both whether a read was tried and what it produced, so a failed read is cached
// and never repeated. Null bytes give no layout.
const detail::CffLayout* CachedCffProgram::layout() const {
    if (!layout_) layout_ = bytes_ ? detail::CffLayout::read(*bytes_) : std::nullopt;
    return *layout_ ? &**layout_ : nullptr;
}

// Built once from the cached layout; a missing layout caches an empty result.
const std::optional<ParsedCffProgram>& CachedCffProgram::parsed() const {
    if (!parsed_) {
        const detail::CffLayout* read = layout();
        parsed_ = read ? parse_program(*read) : std::nullopt;
    }
    return *parsed_;
}

// The advance in the program's own units, rounded by integer_advance.
std::optional<std::uint16_t> CachedCffProgram::glyph_width(std::uint16_t glyph) const {
    const detail::CffLayout* read = layout();
    if (read == nullptr) return std::nullopt;
    return integer_advance(read->glyph_advance(glyph));
}

std::optional<double> CachedCffProgram::cid_glyph_width(std::uint16_t glyph) const {
    const detail::CffLayout* read = layout();
    if (read == nullptr) return std::nullopt;
    const std::optional<double> advance = read->glyph_advance(glyph);
    if (!advance) return std::nullopt;
    return *advance * read->font_matrix_x * 1000;
}

// Does the same as cid_glyph_width, but reads the layout again on each call with no caching.
std::optional<double> cff_cid_glyph_width(std::string_view bytes, std::uint16_t glyph) {
    const std::optional<detail::CffLayout> layout = detail::CffLayout::read(bytes);
    if (!layout) return std::nullopt;
    const std::optional<double> advance = layout->glyph_advance(glyph);
    if (!advance) return std::nullopt;
    return *advance * layout->font_matrix_x * 1000;
}

}  // namespace vaskel::font_embedding
