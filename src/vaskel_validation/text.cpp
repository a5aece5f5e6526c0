/*
 * Text helpers that share no state: append_utf8 encodes one code point as UTF-8,
 * detail::substitute fills "{}" placeholders from a list in order, and utf8_lossy copies bytes as
 * UTF-8, putting U+FFFD in place of each ill-formed piece so that its output is always
 * well-formed.
 */
#include "text.hpp"

namespace vaskel {

// The size of the code point picks one to four bytes: U+00E9 becomes C3 A9 and U+20AC becomes E2
// 82 AC.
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

// Once the arguments run out, any further "{}" is copied literally, and surplus arguments are
// dropped: "a{}b{}" with only "x" gives "axb{}".
std::string substitute(std::string_view pattern, std::initializer_list<std::string_view> args) {
    std::string out;
    out.reserve(pattern.size() + 16 * args.size());
    auto next = args.begin();
    std::size_t i = 0;
    while (i < pattern.size()) {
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

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        // Length of the sequence and the allowed range of its second byte
        // (excludes overlong forms, surrogates and values above U+10FFFF).
        std::size_t length = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        }
        // Bytes 80 to BF, C0, C1 and F5 to FF cannot start a sequence, so each one becomes a
        // U+FFFD on its own.
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        std::size_t j = 1;
        for (; j < length && i + j < n; ++j) {
            const unsigned char b = p[i + j];
            const unsigned char first_lo = j == 1 ? lo : 0x80;
            const unsigned char first_hi = j == 1 ? hi : 0xBF;
            if (b < first_lo || b > first_hi) break;
        }
        if (j == length) {
            out.append(reinterpret_cast<const char*>(p + i), length);
        } else {
            out += "\xEF\xBF\xBD";
        }
        // The byte that failed is not skipped but read again as a possible start, so E2 82 41
        // yields U+FFFD then "A". A sequence cut off by the end of the input yields one U+FFFD.
        i += j;
    }
    return out;
}

}  // namespace vaskel
