/*
 * Text helpers for messages: code points are encoded to UTF-8, "{}" placeholders filled from
 * arguments, raw bytes checked and repaired as UTF-8, and declared values quoted. `utf8_lossy`
 * walks the bytes with `utf8_sequence_at`. `quoted_text` reads code points through
 * `for_each_code_point`, escapes what is not printable and re-encodes the rest with `append_utf8`;
 * `quoted_list` joins such quoted texts.
 */
#include "engine/text.hpp"

namespace vaskel {

// The lead byte holds the top bits and each continuation byte holds 6 bits under 0x80; for U+00E9
// this gives 0xC0|(0xE9>>6)=0xC3, then 0x80|(0xE9&0x3F)=0xA9.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

namespace detail {

std::string substitute(std::string_view pattern, std::initializer_list<std::string_view> args) {
    std::string out;
    out.reserve(pattern.size() + 16 * args.size());
    auto next = args.begin();
    std::size_t i = 0;
    while (i < pattern.size()) {
        // A "{}" with no argument left is copied as it is, and arguments beyond the last "{}" are
        // dropped; the reserve is only a size hint.
        if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}' && next != args.end()) {
            out += *next++;
            i += 2;
        } else {
            out.push_back(pattern[i++]);
        }
    }
    return out;
}

}  // namespace detail

// `position` must lie inside `bytes`, since the first byte is read without a check. Lead bytes
// 0x80–0xC1 and 0xF5–0xFF give {0, 0}.
Utf8Sequence utf8_sequence_at(std::string_view bytes, std::size_t position) {
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
    const unsigned char first = byte(position);
    if (first < 0x80) return {1, 1};
    // Length of the sequence and the allowed range of its second byte
    // (excludes overlong forms, surrogates and values above U+10FFFF).
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (first >= 0xC2 && first <= 0xDF) {
        length = 2;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3;
        if (first == 0xE0) low = 0xA0;
        if (first == 0xED) high = 0x9F;
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4;
        if (first == 0xF0) low = 0x90;
        if (first == 0xF4) high = 0x8F;
    } else {
        return {0, 0};
    }
    std::size_t valid = 1;
    // Only the second byte uses the narrowed range; for E0 80 the 0x80 falls below `low` 0xA0, so
    // the result is {3, 1}. Reaching the end of the bytes also leaves `valid` below `length`.
    for (; valid < length && position + valid < bytes.size(); ++valid) {
        const unsigned char b = byte(position + valid);
        if (b < (valid == 1 ? low : 0x80) || b > (valid == 1 ? high : 0xBF)) break;
    }
    return {length, valid};
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const Utf8Sequence sequence = utf8_sequence_at(bytes, i);
        if (sequence.complete()) {
            out.append(bytes.substr(i, sequence.length));
            i += sequence.length;
        } else {
            out += "\xEF\xBF\xBD";
            // The whole valid prefix becomes one U+FFFD, and `valid` is at least 1, so the loop
            // always advances: for E2 82 41 it returns {3, 2}, and scanning resumes at 41.
            i += sequence.length == 0 ? 1 : sequence.valid;
        }
    }
    return out;
}

namespace {

// Printable in a quoted text: everything but controls, formats, surrogates,
// private use, unassigned code points and separators other than SPACE.
bool is_printable(std::int32_t c) {
    // The classification comes from utf8proc's general category for the code point.
    switch (utf8proc_category(c)) {
        case UTF8PROC_CATEGORY_CC:
        case UTF8PROC_CATEGORY_CF:
        case UTF8PROC_CATEGORY_CS:
        case UTF8PROC_CATEGORY_CO:
        case UTF8PROC_CATEGORY_CN:
        case UTF8PROC_CATEGORY_ZL:
        case UTF8PROC_CATEGORY_ZP: return false;
        case UTF8PROC_CATEGORY_ZS: return c == ' ';
        default: return true;
    }
}

}  // namespace

std::string quoted_text(std::string_view text) {
    std::string out = "\"";
    for_each_code_point(text, [&out](std::int32_t c) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            case 0: out += "\\0"; break;
            default:
                if (is_printable(c)) {
                    append_utf8(out, static_cast<char32_t>(c));
                } else {
                    static constexpr char digits[] = "0123456789abcdef";
                    std::string hex;
                    for (auto v = static_cast<std::uint32_t>(c); hex.empty() || v != 0; v >>= 4) {
                        hex.insert(hex.begin(), digits[v & 0xF]);
                    }
                    out += "\\u{" + hex + "}";
                }
        }
        // Returning true means the walk always covers the whole text.
        return true;
    });
    out += "\"";
    return out;
}

// An empty vector gives "[]".
std::string quoted_list(const std::vector<std::string>& values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out += ", ";
        out += quoted_text(values[i]);
    }
    return out + "]";
}

}  // namespace vaskel
