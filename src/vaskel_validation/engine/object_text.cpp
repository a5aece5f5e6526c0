/*
 * Turns PDF objects into the text shown in reports and decodes a few raw byte forms. Strings are
 * decoded by their leading byte-order mark as UTF-16BE or UTF-8, or else byte by byte through the
 * PDFDocEncoding table; other objects go through report_object_string, which walks arrays itself
 * and hands every other object to append_leaf. signature renders ICC signature bytes as text, and
 * decode_ascii_hex_stream decodes a stream's ASCIIHex data under a size limit.
 */
#include "engine/object_text.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>
#include <vector>

#include "engine/text.hpp"

namespace vaskel {

namespace {

constexpr char32_t replacement = 0xFFFD;

// PDFDocEncoding: Latin-1 except for the bytes that carry typographic
// characters (and the two undefined bytes 0x7F and 0x9F).
constexpr std::array<char32_t, 256> make_pdfdoc_table() {
    // Starts with every byte mapped to the code point of equal value; the loop below overwrites
    // only the listed bytes.
    std::array<char32_t, 256> table{};
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<char32_t>(i);
    constexpr std::pair<std::uint8_t, char32_t> differences[] = {
        {0x18, 0x02D8}, {0x19, 0x02C7}, {0x1A, 0x02C6}, {0x1B, 0x02D9}, {0x1C, 0x02DD}, {0x1D, 0x02DB},
        {0x1E, 0x02DA}, {0x1F, 0x02DC}, {0x7F, 0xFFFD}, {0x80, 0x2022}, {0x81, 0x2020}, {0x82, 0x2021},
        {0x83, 0x2026}, {0x84, 0x2014}, {0x85, 0x2013}, {0x86, 0x0192}, {0x87, 0x2044}, {0x88, 0x2039},
        {0x89, 0x203A}, {0x8A, 0x2212}, {0x8B, 0x2030}, {0x8C, 0x201E}, {0x8D, 0x201C}, {0x8E, 0x201D},
        {0x8F, 0x2018}, {0x90, 0x2019}, {0x91, 0x201A}, {0x92, 0x2122}, {0x93, 0xFB01}, {0x94, 0xFB02},
        {0x95, 0x0141}, {0x96, 0x0152}, {0x97, 0x0160}, {0x98, 0x0178}, {0x99, 0x017D}, {0x9A, 0x0131},
        {0x9B, 0x0142}, {0x9C, 0x0153}, {0x9D, 0x0161}, {0x9E, 0x017E}, {0x9F, 0xFFFD}, {0xA0, 0x20AC},
    };
    for (const auto& [byte, code_point] : differences) table[byte] = code_point;
    return table;
}

constexpr std::array<char32_t, 256> pdfdoc_table = make_pdfdoc_table();

// Fixed-point with 6 decimals of the float's exact value (widening to double
// is exact), then trailing zeros trimmed while one decimal remains.
void append_real(std::string& out, float value) {
    char buffer[64];
    // The largest float has 39 integer digits, so with sign, point and 6 decimals the text fits
    // the 64-byte buffer. Example: 0.1f is exactly 0.100000001490116..., printed as 0.100000 and
    // trimmed to 0.1; 3.0f gives 3.000000 and stops at 3.0.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value),
                                      std::chars_format::fixed, 6);
    std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const std::size_t point = text.find('.');
    // Infinity and NaN have no point and are written unchanged.
    if (point != std::string_view::npos) {
        while (text.size() > point + 2 && text.back() == '0') text.remove_suffix(1);
    }
    out += text;
}

// A dictionary written with a key twice holds one entry for it (the last
// value wins), so its size counts distinct keys.
std::size_t distinct_key_count(const pdf::Dictionary& dictionary) {
    const auto& entries = dictionary.entries;
    std::vector<std::string_view> keys;
    keys.reserve(entries.size());
    for (const auto& entry : entries) keys.push_back(entry.key);
    std::sort(keys.begin(), keys.end());
    // Example: entries A, B, A sort to A, A, B, and unique leaves 2 distinct keys.
    return static_cast<std::size_t>(std::unique(keys.begin(), keys.end()) - keys.begin());
}

// Every object type except arrays, which the caller walks.
void append_leaf(std::string& out, const pdf::Object& object) {
    std::visit(
        [&out](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, pdf::Null>) {
                out += "null";
            } else if constexpr (std::is_same_v<T, bool>) {
                out += "org.kavrino.cos.COSBoolean@<identity>";
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                out += to_text(value);
            } else if constexpr (std::is_same_v<T, float>) {
                append_real(out, value);
            } else if constexpr (std::is_same_v<T, pdf::Name>) {
                out += '/';
                out += utf8_lossy(value.bytes);
            } else if constexpr (std::is_same_v<T, pdf::String>) {
                out += decode_report_pdf_string(value.bytes);
            } else if constexpr (std::is_same_v<T, pdf::Dictionary>) {
                out += format("dictionary(size = {})", distinct_key_count(value));
            } else if constexpr (std::is_same_v<T, pdf::Stream>) {
                // The size is that of the stream's raw data, not of any decoded form.
                out += format("stream(size = {})", value.raw.size());
            } else if constexpr (std::is_same_v<T, pdf::Reference>) {
                out += format("{} {} R", value.id.number, value.id.generation);
            }
        },
        object.value);
}

void append_utf16be(std::string& out, std::string_view bytes) {
    // Reads the big-endian 16-bit unit at i; the loop bound keeps i + 1 inside bytes.
    const auto unit_at = [&bytes](std::size_t i) {
        return static_cast<char32_t>((static_cast<unsigned char>(bytes[i]) << 8) |
                                     static_cast<unsigned char>(bytes[i + 1]));
    };
    std::size_t i = 0;
    while (i + 1 < bytes.size()) {
        const char32_t unit = unit_at(i);
        i += 2;
        // A high surrogate followed by a low one forms one code point: D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600.
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 < bytes.size()) {
                const char32_t low = unit_at(i);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                    i += 2;
                    continue;
                }
            }
            // An unpaired high surrogate becomes U+FFFD and i is not moved past the next unit, so
            // that unit is decoded on its own next.
            append_utf8(out, replacement);
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            append_utf8(out, replacement);
        } else {
            append_utf8(out, unit);
        }
    }
    // A trailing odd byte cannot form a unit and adds one U+FFFD.
    if (bytes.size() % 2 != 0) append_utf8(out, replacement);
}

int hex_digit_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

char32_t pdfdoc_codepoint(std::uint8_t byte) { return pdfdoc_table[byte]; }

std::string decode_report_pdf_string(std::string_view bytes) {
    std::string out;
    // Only the mark bytes are dropped; a string of just FE FF decodes to empty text.
    if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFE\xFF") {
        out.reserve(bytes.size());
        append_utf16be(out, bytes.substr(2));
        return out;
    }
    if (bytes.size() > 2 && bytes.substr(0, 3) == "\xEF\xBB\xBF") return utf8_lossy(bytes.substr(3));
    out.reserve(bytes.size());
    // Without a mark every byte maps to one code point, so any byte string decodes.
    for (const char c : bytes) append_utf8(out, pdfdoc_codepoint(static_cast<std::uint8_t>(c)));
    return out;
}

std::string report_object_string(const pdf::Object& object) {
    // Arrays are walked with an explicit stack so that deeply nested input
    // cannot exhaust the call stack.
    struct Frame {
        const pdf::Array* array;
        std::size_t next;
    };
    std::string out;
    std::vector<Frame> stack;
    const pdf::Object* current = &object;
    // Example: [1 [2] /A] gives [1, [2], /A]: each array writes [ and pushes a frame, each later
    // item is preceded by a comma and space, and a frame whose next index reaches its size writes
    // ] and is popped.
    for (;;) {
        if (current != nullptr) {
            if (const auto* array = current->as<pdf::Array>()) {
                out += '[';
                stack.push_back(Frame{array, 0});
            } else {
                append_leaf(out, *current);
            }
            current = nullptr;
        }
        if (stack.empty()) break;
        Frame& frame = stack.back();
        if (frame.next == frame.array->items.size()) {
            out += ']';
            stack.pop_back();
            continue;
        }
        if (frame.next > 0) out += ", ";
        current = &frame.array->items[frame.next++];
    }
    return out;
}

std::string object_text(const pdf::Object& object) {
    if (const auto* string = object.as<pdf::String>()) return decode_report_pdf_string(string->bytes);
    return report_object_string(object);
}

std::string signature(std::string_view bytes) {
    std::string out;
    out.reserve(2 * bytes.size());
    // Each byte is below 256, so it takes at most two UTF-8 bytes, which is what the reserve
    // allows for.
    for (const char c : bytes) append_utf8(out, static_cast<unsigned char>(c));
    return out;
}

AsciiHexStreamResult decode_ascii_hex_stream(const pdf::Stream& stream, std::uint64_t limit) {
    AsciiHexStreamResult result;
    const pdf::Object* filter = stream.dict.get("Filter");
    // Only a /Filter that is the single name ASCIIHexDecode is decoded; any other filter, or none,
    // returns the result as first constructed.
    if (filter == nullptr || !filter->is_name("ASCIIHexDecode")) return result;

    // Clears any partly decoded bytes so a failed result carries no output.
    const auto fail = [&result](std::string error) {
        result.status = AsciiHexStreamResult::Status::Failed;
        result.bytes.clear();
        result.error = std::move(error);
        return std::move(result);
    };
    std::string& out = result.bytes;
    // Two digits make one byte, so half the raw size plus one is enough, and never more than the
    // limit is reserved.
    out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(stream.raw.size() / 2 + 1, limit)));
    int high = -1;  // the pending first digit of a pair
    for (const char c : stream.raw) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '\t' || byte == '\n' || byte == '\f' || byte == '\r' || byte == ' ') continue;
        if (byte == '>') break;
        const int digit = hex_digit_value(byte);
        if (digit < 0) return fail("invalid ASCII hexadecimal stream");
        if (high < 0) {
            high = digit;
            continue;
        }
        // The limit is checked before each byte is added, so output never grows past it: with
        // limit 2, 414243 fails when the third pair completes.
        if (out.size() >= limit) return fail(format("decoded stream exceeds configured limit of {} bytes", limit));
        out.push_back(static_cast<char>((high << 4) | digit));
        high = -1;
    }
    // A lone last digit is padded with zero: 4 alone gives the byte 0x40.
    if (high >= 0) {
        if (out.size() >= limit) return fail(format("decoded stream exceeds configured limit of {} bytes", limit));
        out.push_back(static_cast<char>(high << 4));
    }
    result.status = AsciiHexStreamResult::Status::Decoded;
    return result;
}

}  // namespace vaskel
