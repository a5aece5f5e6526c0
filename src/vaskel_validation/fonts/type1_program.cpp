// The Type 1 program reader: payload, eexec decryption, the CharStrings
// entries with their advances, and the encoding of the cleartext part.

#include "fonts/type1_program.hpp"

#include <charconv>
#include <limits>
#include <utility>
#include <vector>

#include "engine/text.hpp"

namespace vaskel::font_embedding {

namespace {

constexpr std::uint16_t eexec_key = 55665;
constexpr std::uint16_t charstring_key = 4330;

bool is_whitespace(unsigned char byte) {
    return byte == 0 || byte == 9 || byte == 10 || byte == 12 || byte == 13 || byte == 32;
}

// Whitespace as the eexec portion's start and its hexadecimal form see it.
bool is_eexec_whitespace(unsigned char byte) {
    return byte == 9 || byte == 10 || byte == 12 || byte == 13 || byte == 32;
}

bool is_delimiter(unsigned char byte) {
    switch (byte) {
        case '%': case '(': case ')': case '/': case '<': case '>': case '[': case ']': case '{': case '}':
            return true;
        default:
            return false;
    }
}

bool is_regular(unsigned char byte) { return !is_whitespace(byte) && !is_delimiter(byte); }

bool is_digit(unsigned char byte) { return byte >= '0' && byte <= '9'; }

int hex_value(unsigned char byte) {
    if (byte >= '0' && byte <= '9') return byte - '0';
    if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
    if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
    return -1;
}

bool valid_utf8(std::string_view text) {
    for (std::size_t position = 0; position < text.size();) {
        const Utf8Sequence sequence = utf8_sequence_at(text, position);
        if (!sequence.complete()) return false;
        position += sequence.length;
    }
    return true;
}

// One entry of the CharStrings dictionary: its name and, for an entry
// written "/name n RD <n bytes>" (or with -|) whose bytes are all there,
// the still encrypted charstring.
struct CharStringEntry {
    std::string_view name;
    std::optional<std::string_view> charstring;
};

// Calls `visit` for each entry after "/CharStrings". The n bytes of each
// charstring are skipped, so that names come only from entry headers and
// never from binary charstring data. A "{" after the name (a procedure
// entry, rare) also makes an entry, without charstring.
template <class Visit>
void for_each_charstring_entry(std::string_view text, Visit&& visit) {
    constexpr std::string_view marker = "/CharStrings";
    std::size_t position = text.find(marker);
    if (position == std::string_view::npos) return;
    position += marker.size();
    const std::size_t size = text.size();
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    while (true) {
        position = text.find('/', position);
        if (position == std::string_view::npos) return;
        const std::size_t name_start = position + 1;
        std::size_t at = name_start;
        while (at < size && is_regular(byte(at))) ++at;
        const std::string_view name = text.substr(name_start, at - name_start);
        position = at;
        while (at < size && is_whitespace(byte(at))) ++at;
        if (at < size && byte(at) == '{') {
            visit(CharStringEntry{name, std::nullopt});
            position = at + 1;
            continue;
        }
        // The length: an optional minus sign and decimal digits.
        const bool negative = at < size && byte(at) == '-';
        if (negative) ++at;
        const std::size_t digits_start = at;
        std::uint64_t length = 0;
        bool too_long = false;
        while (at < size && is_digit(byte(at))) {
            if (length > (std::numeric_limits<std::uint64_t>::max() - 9) / 10) too_long = true;
            if (!too_long) length = length * 10 + (byte(at) - '0');
            ++at;
        }
        if (at == digits_start || at >= size || !is_whitespace(byte(at))) continue;
        while (at < size && is_whitespace(byte(at))) ++at;
        const std::string_view token = text.substr(at, 2);
        if (token != "RD" && token != "-|") continue;
        at += 2;
        if (at < size && !is_whitespace(byte(at))) continue;
        // Exactly one whitespace byte separates the token from the binary
        // charstring, whose first byte may itself look like whitespace.
        const std::size_t data_start = at + 1;
        if (negative || too_long || data_start > size || length > size - data_start) {
            // A header without readable charstring bytes still names a glyph;
            // a length past the end leaves nothing to read after it.
            visit(CharStringEntry{name, std::nullopt});
            if (!negative) return;
            position = at;
            continue;
        }
        visit(CharStringEntry{name, text.substr(data_start, static_cast<std::size_t>(length))});
        position = data_start + static_cast<std::size_t>(length);
    }
}

// lenIV: the integer after the first "/lenIV"; -1 means charstrings are not
// encrypted (absent result); any other negative value or none means 4.
std::optional<std::size_t> charstring_discard(std::string_view text) {
    constexpr std::string_view marker = "/lenIV";
    const std::size_t found = text.find(marker);
    if (found == std::string_view::npos) return 4;
    const std::optional<std::int64_t> value = detail::parse_ascii_integer(text.substr(found + marker.size()));
    if (!value) return 4;
    if (*value == -1) return std::nullopt;
    if (*value < 0) return 4;
    return static_cast<std::size_t>(std::min<std::int64_t>(*value, std::numeric_limits<std::int32_t>::max()));
}

// The next token of PostScript text split on whitespace and delimiters,
// from `at` (moved past it); a name token keeps its "/", other delimiters
// are tokens of their own. Absent at the end of the text.
std::optional<std::string_view> next_token(std::string_view text, std::size_t& at) {
    while (at < text.size() && is_whitespace(static_cast<unsigned char>(text[at]))) ++at;
    if (at >= text.size()) return std::nullopt;
    const std::size_t start = at;
    const auto c = static_cast<unsigned char>(text[at]);
    if (c == '/') {
        ++at;
        while (at < text.size() && is_regular(static_cast<unsigned char>(text[at]))) ++at;
    } else if (is_delimiter(c)) {
        ++at;
    } else {
        while (at < text.size() && is_regular(static_cast<unsigned char>(text[at]))) ++at;
    }
    return text.substr(start, at - start);
}

std::optional<std::uint8_t> byte_code(std::string_view token) {
    if (token.empty() || token.size() > 3) return std::nullopt;
    unsigned value = 0;
    for (const char c : token) {
        if (!is_digit(static_cast<unsigned char>(c))) return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 255) return std::nullopt;
    return static_cast<std::uint8_t>(value);
}

}  // namespace

namespace detail {

std::string type1_pfb_payload(std::string_view data) {
    if (data.size() < 2 || static_cast<unsigned char>(data[0]) != 0x80 || data[1] != 1) return std::string(data);
    std::string payload;
    std::size_t at = 0;
    while (data.size() - at >= 2 && static_cast<unsigned char>(data[at]) == 0x80) {
        const auto type = static_cast<unsigned char>(data[at + 1]);
        if (type == 3 || data.size() - at < 6) break;
        std::uint64_t length = 0;
        for (int index = 3; index >= 0; --index) {
            length = (length << 8) | static_cast<unsigned char>(data[at + 2 + static_cast<std::size_t>(index)]);
        }
        at += 6;
        if (length > data.size() - at) break;
        payload.append(data.substr(at, static_cast<std::size_t>(length)));
        at += static_cast<std::size_t>(length);
    }
    return payload;
}

std::string type1_eexec_ciphertext(std::string_view payload) {
    const std::size_t found = payload.find("eexec");
    if (found == std::string_view::npos) return {};
    std::size_t start = found + 5;
    while (start < payload.size() && is_eexec_whitespace(static_cast<unsigned char>(payload[start]))) ++start;
    const std::string_view portion = payload.substr(start);

    // Hexadecimal when the first four bytes that are not whitespace are
    // hexadecimal digits.
    std::size_t seen = 0;
    bool hexadecimal = true;
    for (std::size_t at = 0; at < portion.size() && seen < 4; ++at) {
        const auto c = static_cast<unsigned char>(portion[at]);
        if (is_eexec_whitespace(c)) continue;
        if (hex_value(c) < 0) hexadecimal = false;
        ++seen;
    }
    if (seen < 4 || !hexadecimal) return std::string(portion);

    std::string cipher;
    cipher.reserve(portion.size() / 2);
    int high = -1;
    for (const char c : portion) {
        const auto byte = static_cast<unsigned char>(c);
        if (is_eexec_whitespace(byte)) continue;
        const int value = hex_value(byte);
        if (value < 0) break;
        if (high < 0) {
            high = value;
        } else {
            cipher.push_back(static_cast<char>((high << 4) | value));
            high = -1;
        }
    }
    return cipher;
}

std::string type1_decrypt(std::string_view cipher, std::uint16_t key, std::size_t discard) {
    constexpr unsigned c1 = 52845;
    constexpr unsigned c2 = 22719;
    std::string plain;
    if (cipher.size() > discard) plain.reserve(cipher.size() - discard);
    unsigned r = key;
    std::size_t index = 0;
    for (const char c : cipher) {
        const auto byte = static_cast<unsigned char>(c);
        if (index++ >= discard) plain.push_back(static_cast<char>(byte ^ (r >> 8)));
        r = ((byte + r) * c1 + c2) & 0xFFFF;
    }
    return plain;
}

std::string type1_private_text(std::string_view program) {
    const std::string cipher = type1_eexec_ciphertext(type1_pfb_payload(program));
    if (cipher.size() < 5) return {};
    return type1_decrypt(cipher, eexec_key, 4);
}

std::optional<std::int64_t> parse_ascii_integer(std::string_view text) {
    std::size_t end = 0;
    while (end < text.size() && (is_whitespace(static_cast<unsigned char>(text[end])) ||
                                 is_digit(static_cast<unsigned char>(text[end])) || text[end] == '-')) {
        ++end;
    }
    std::string_view run = text.substr(0, end);
    while (!run.empty() && is_whitespace(static_cast<unsigned char>(run.front()))) run.remove_prefix(1);
    while (!run.empty() && is_whitespace(static_cast<unsigned char>(run.back()))) run.remove_suffix(1);
    std::int64_t value = 0;
    const auto [stop, error] = std::from_chars(run.data(), run.data() + run.size(), value);
    if (run.empty() || error != std::errc{} || stop != run.data() + run.size()) return std::nullopt;
    return value;
}

std::optional<double> type1_charstring_width(std::string_view charstring) {
    std::vector<double> numbers;
    std::size_t at = 0;
    const auto byte = [&](std::size_t index) { return static_cast<unsigned char>(charstring[index]); };
    const auto signed_be = [&](std::size_t start, std::size_t count) {
        std::uint32_t value = 0;
        for (std::size_t index = 0; index < count; ++index) value = (value << 8) | byte(start + index);
        if (count == 2) return static_cast<double>(static_cast<std::int16_t>(value));
        return static_cast<double>(static_cast<std::int32_t>(value));
    };
    // Only the few numbers before the first operator matter; a charstring
    // that starts with more than a handful declares no width anyway.
    while (at < charstring.size() && numbers.size() < 48) {
        const unsigned v = byte(at);
        if (v >= 32 && v <= 246) {
            numbers.push_back(static_cast<double>(v) - 139);
            at += 1;
        } else if (v >= 247 && v <= 250 && at + 1 < charstring.size()) {
            numbers.push_back((static_cast<double>(v) - 247) * 256 + byte(at + 1) + 108);
            at += 2;
        } else if (v >= 251 && v <= 254 && at + 1 < charstring.size()) {
            numbers.push_back(-(static_cast<double>(v) - 251) * 256 - byte(at + 1) - 108);
            at += 2;
        } else if (v == 255 && charstring.size() - at >= 5) {
            numbers.push_back(signed_be(at + 1, 4));
            at += 5;
        } else if (v == 28 && charstring.size() - at >= 3) {
            numbers.push_back(signed_be(at + 1, 2));
            at += 3;
        } else if (v == 29 && charstring.size() - at >= 5) {
            numbers.push_back(signed_be(at + 1, 4));
            at += 5;
        } else if (v == 12 && at + 1 < charstring.size() && byte(at + 1) == 12) {
            // div: the quotient of the two numbers on top replaces them, so
            // that "1125 2 div" gives the fractional width 562.5 a charstring
            // cannot write as one number.
            if (numbers.size() < 2 || numbers.back() == 0) return std::nullopt;
            const double divisor = numbers.back();
            numbers.pop_back();
            numbers.back() /= divisor;
            at += 2;
        } else {
            break;
        }
    }
    if (at >= charstring.size()) return std::nullopt;
    if (byte(at) == 13 && numbers.size() >= 2) return numbers[1];                    // hsbw: sbx wx
    if (byte(at) == 12 && at + 1 < charstring.size() && byte(at + 1) == 7 && numbers.size() >= 3) {
        return numbers[2];                                                            // sbw: sbx sby wx wy
    }
    return std::nullopt;
}

}  // namespace detail

CachedType1Program::CachedType1Program(std::shared_ptr<const std::string> bytes) : bytes_(std::move(bytes)) {}

const std::set<std::string, std::less<>>& CachedType1Program::char_names() const {
    if (!char_names_) {
        std::set<std::string, std::less<>> names;
        if (bytes_) {
            const std::string text = detail::type1_private_text(*bytes_);
            for_each_charstring_entry(text, [&](const CharStringEntry& entry) {
                if (valid_utf8(entry.name)) names.emplace(entry.name);
            });
        }
        char_names_ = std::move(names);
    }
    return *char_names_;
}

const std::map<std::string, double, std::less<>>& CachedType1Program::charstring_widths() const {
    if (!widths_) {
        std::map<std::string, double, std::less<>> widths;
        if (bytes_) {
            const std::string text = detail::type1_private_text(*bytes_);
            const std::optional<std::size_t> discard = charstring_discard(text);
            for_each_charstring_entry(text, [&](const CharStringEntry& entry) {
                if (!valid_utf8(entry.name)) return;
                std::optional<double> width;
                if (entry.charstring) {
                    if (discard) {
                        width = detail::type1_charstring_width(
                            detail::type1_decrypt(*entry.charstring, charstring_key, *discard));
                    } else {
                        width = detail::type1_charstring_width(*entry.charstring);
                    }
                }
                // A later entry for the same name decides.
                if (width) {
                    widths.insert_or_assign(std::string(entry.name), *width);
                } else if (const auto found = widths.find(entry.name); found != widths.end()) {
                    widths.erase(found);
                }
            });
        }
        widths_ = std::move(widths);
    }
    return *widths_;
}

const Type1ProgramEncoding& CachedType1Program::encoding() const {
    if (!encoding_) {
        Type1ProgramEncoding encoding;
        if (bytes_) {
            const std::string payload = detail::type1_pfb_payload(*bytes_);
            const std::string_view cleartext = std::string_view(payload).substr(0, payload.find("eexec"));
            std::size_t at = 0;
            std::optional<std::string_view> token;
            while ((token = next_token(cleartext, at)) && *token != "/Encoding") {
            }
            // Up to the next "def": StandardEncoding, and "dup code /name put".
            while ((token = next_token(cleartext, at)) && *token != "def") {
                if (*token == "StandardEncoding") encoding.standard_base = true;
                if (*token != "dup") continue;
                std::size_t after = at;
                const auto code_token = next_token(cleartext, after);
                const auto name = next_token(cleartext, after);
                const auto put = next_token(cleartext, after);
                const std::optional<std::uint8_t> code = code_token ? byte_code(*code_token) : std::nullopt;
                if (!code || !name || name->front() != '/' || put != "put") continue;
                encoding.names.insert_or_assign(*code, std::string(name->substr(1)));
                at = after;
            }
        }
        encoding_ = std::move(encoding);
    }
    return *encoding_;
}

}  // namespace vaskel::font_embedding
