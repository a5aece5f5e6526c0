// Byte-level scanning of content streams: the raw tokenizer, inline images,
// balance, and the string, name and real forms as written, which parsed
// operands no longer show.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <concepts>
#include <limits>
#include <string>

#include "content/content.hpp"
#include "engine/text.hpp"

namespace vaskel {

namespace {

// The bytes are classed as the object lexer classes them (pdf::is_whitespace,
// pdf::is_delimiter, pdf::is_regular); only hexadecimal strings skip a
// narrower white space (see inspect_content_syntax_limits).

// Offset of the CR or LF that ends the comment at `i`, or the end of the bytes.
std::size_t skip_comment(std::string_view bytes, std::size_t i) {
    while (i < bytes.size() && bytes[i] != '\r' && bytes[i] != '\n') ++i;
    return i;
}

// End of the literal string opened at `open`: after its closing parenthesis,
// or the end of the bytes when it is not closed (`closed` false).
std::size_t literal_end(std::string_view bytes, std::size_t open, bool& closed) {
    std::size_t depth = 0;
    for (std::size_t i = open; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\\') {
            ++i;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (--depth == 0) {
                closed = true;
                return i + 1;
            }
        }
    }
    closed = false;
    return bytes.size();
}

// A decimal number too large or too small for a double: infinity, or the
// smallest nonzero double, signed as written; zero written with a huge
// exponent is zero. The decimal exponent of its first nonzero digit tells
// the two apart: a double holds everything from about 1e-308 to 1e308.
double out_of_range_decimal(std::string_view digits) {
    const bool negative = digits.front() == '-';
    if (negative) digits.remove_prefix(1);
    const std::size_t e = digits.find_first_of("eE");
    const std::string_view mantissa = digits.substr(0, e);
    std::int64_t exponent = 0;
    if (e != std::string_view::npos) {
        std::string_view written = digits.substr(e + 1);
        if (!written.empty() && written.front() == '+') written.remove_prefix(1);
        const auto [end, ec] = std::from_chars(written.data(), written.data() + written.size(), exponent);
        if (ec == std::errc::result_out_of_range) {
            exponent = written.front() == '-' ? std::numeric_limits<std::int32_t>::min()
                                              : std::numeric_limits<std::int32_t>::max();
        }
    }
    const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
    const std::size_t first = mantissa.find_first_of("123456789");
    if (first == std::string_view::npos) return negative ? -0.0 : 0.0;
    // The power of ten of the first nonzero digit, as written.
    const std::int64_t place = first < point ? static_cast<std::int64_t>(point - first) - 1
                                             : -static_cast<std::int64_t>(first - point);
    const double magnitude = std::clamp<std::int64_t>(exponent, std::numeric_limits<std::int32_t>::min(),
                                                      std::numeric_limits<std::int32_t>::max()) + place >= 0
                                 ? std::numeric_limits<double>::infinity()
                                 : std::numeric_limits<double>::denorm_min();
    return negative ? -magnitude : magnitude;
}

// A decimal number as written: [+-] digits [. digits] with an optional
// exponent; the whole token must be consumed.
std::optional<double> parse_decimal(std::string_view token) {
    if (token.empty()) return std::nullopt;
    std::string_view digits = token;
    if (digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty() || !(pdf::is_digit(digits.front()) || digits.front() == '.' || digits.front() == '-')) {
        return std::nullopt;
    }
    double value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (end != digits.data() + digits.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) return out_of_range_decimal(digits);
    if (ec != std::errc{}) return std::nullopt;
    return value;
}

// The shortest text that reads back as the value; NaN, inf and -inf for
// values that are not finite.
template <std::floating_point F>
std::string number_text(F value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, ec == std::errc{} ? end : buffer);
}

void add_failure(RepeatedFailures& list, std::string description) {
    list.push_back(RuleFailure{std::move(description), std::nullopt});
}

}  // namespace

std::optional<ContentToken> next_content_token(std::string_view bytes, std::size_t i) {
    i = pdf::skip_whitespace_and_comments(bytes, i);
    if (i >= bytes.size()) return std::nullopt;
    ContentToken token;
    token.start = i;
    const char c = bytes[i];
    switch (c) {
        case '(': {
            bool closed = false;
            token.end = literal_end(bytes, i, closed);
            token.kind = ContentTokenKind::Other;
            return token;
        }
        case '<': {
            if (i + 1 < bytes.size() && bytes[i + 1] == '<') {
                token.end = i + 2;
            } else {
                const std::size_t close = bytes.find('>', i + 1);
                token.end = close == std::string_view::npos ? bytes.size() : close + 1;
            }
            token.kind = ContentTokenKind::Other;
            return token;
        }
        case ')': case '>': case '{': case '}':
            token.end = i + 1;
            token.kind = ContentTokenKind::Other;
            return token;
        case '[':
            token.end = i + 1;
            token.kind = ContentTokenKind::OpenArray;
            return token;
        case ']':
            token.end = i + 1;
            token.kind = ContentTokenKind::CloseArray;
            return token;
        case '/':
            token.end = pdf::regular_run_end(bytes, i + 1);
            token.kind = ContentTokenKind::Name;
            token.name = decode_pdf_name(bytes.substr(i + 1, token.end - i - 1));
            return token;
        default:
            token.end = pdf::regular_run_end(bytes, i + 1);
            token.kind = ContentTokenKind::Bare;
            return token;
    }
}

// Not pdf::decode_name: content names keep their own escape reading, in
// which the two bytes after # are read as a hexadecimal number that may
// start with + (#+5 is byte 5), where the object reader wants two digits.
std::string decode_pdf_name(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '#' && i + 2 < bytes.size()) {
            // At least two more bytes: read up to two as a hexadecimal number,
            // a leading + accepted.
            std::string_view digits = bytes.substr(i + 1, 2);
            std::string_view number = digits.front() == '+' ? digits.substr(1) : digits;
            unsigned value = 0;
            const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value, 16);
            if (ec == std::errc{} && end == number.data() + number.size() && !number.empty()) {
                out.push_back(static_cast<char>(value));
                i += 2;
                continue;
            }
        }
        out.push_back(bytes[i]);
    }
    return out;
}

bool is_pdfa2_inline_filter(std::string_view name) {
    for (std::string_view allowed : {"AHx", "ASCIIHexDecode", "A85", "ASCII85Decode", "Fl", "FlateDecode", "RL",
                                     "RunLengthDecode", "CCF", "CCITTFaxDecode", "DCT", "DCTDecode"}) {
        if (name == allowed) return true;
    }
    return false;
}

namespace {

// The value after a key inside an inline image dictionary: its raw text and
// its names (a name, or the names of an array).
struct InlineValue {
    std::string text;
    std::vector<std::string> names;
    bool is_true = false;
    std::size_t end = 0;
};

std::optional<InlineValue> read_inline_value(std::string_view bytes, std::size_t position) {
    auto first = next_content_token(bytes, position);
    if (!first) return std::nullopt;
    InlineValue value;
    if (first->kind == ContentTokenKind::OpenArray) {
        std::size_t depth = 1;
        std::size_t at = first->end;
        while (depth > 0) {
            auto token = next_content_token(bytes, at);
            if (!token) return std::nullopt;
            at = token->end;
            if (token->kind == ContentTokenKind::OpenArray) ++depth;
            if (token->kind == ContentTokenKind::CloseArray) --depth;
            if (token->kind == ContentTokenKind::Name && depth == 1) value.names.push_back(std::move(token->name));
        }
        value.end = at;
    } else if (first->kind == ContentTokenKind::Other && bytes.substr(first->start, 2) == "<<") {
        std::size_t depth = 1;
        std::size_t at = first->end;
        while (depth > 0) {
            auto token = next_content_token(bytes, at);
            if (!token) return std::nullopt;
            at = token->end;
            const std::string_view raw = token->bare(bytes);
            if (raw == "<<") ++depth;
            if (raw == ">" && at < bytes.size() && bytes[at] == '>') {
                ++at;
                --depth;
            }
        }
        value.end = at;
    } else {
        if (first->kind == ContentTokenKind::Name) value.names.push_back(first->name);
        value.is_true = first->kind == ContentTokenKind::Bare && first->bare(bytes) == "true";
        value.end = first->end;
    }
    value.text = std::string(bytes.substr(first->start, value.end - first->start));
    return value;
}

// Offset of the E of the EI that ends image data starting at `data`, or npos.
std::size_t find_image_end(std::string_view bytes, std::size_t data) {
    for (std::size_t i = data; i + 1 < bytes.size(); ++i) {
        if (bytes[i] != 'E' || bytes[i + 1] != 'I') continue;
        if (i == 0 || !pdf::is_whitespace(bytes[i - 1])) continue;
        if (i + 2 < bytes.size() && pdf::is_regular(bytes[i + 2])) continue;
        return i;
    }
    return std::string_view::npos;
}

}  // namespace

InlineImageTokenization tokenize_inline_images(std::string_view bytes) {
    InlineImageTokenization result;
    std::size_t copied = 0;  // bytes before this offset are already in ordinary_content
    std::size_t at = 0;
    while (auto token = next_content_token(bytes, at)) {
        at = token->end;
        if (token->kind != ContentTokenKind::Bare || token->bare(bytes) != "BI") continue;
        const std::size_t image_start = token->start;
        InlineImage image;
        std::optional<std::size_t> data;
        std::size_t cursor = at;
        while (auto key = next_content_token(bytes, cursor)) {
            cursor = key->end;
            if (key->kind == ContentTokenKind::Bare && key->bare(bytes) == "ID") {
                data = cursor + 1;
                break;
            }
            if (key->kind != ContentTokenKind::Name) continue;
            auto value = read_inline_value(bytes, cursor);
            if (!value) break;
            cursor = value->end;
            const std::string& name = key->name;
            if (name == "F" || name == "Filter") {
                for (const std::string& filter : value->names) {
                    if (filter == "LZW" || filter == "LZWDecode") image.has_lzw = true;
                    if (!is_pdfa2_inline_filter(filter)) image.has_invalid_pdfa2_filter = true;
                }
            } else if (name == "I" || name == "Interpolate") {
                if (value->is_true) image.has_interpolate = true;
            } else if (name == "CS" || name == "ColorSpace") {
                image.color_space = std::move(value->text);
            } else if (name == "Intent") {
                image.rendering_intent = std::move(value->text);
            }
        }
        if (!data) break;
        const std::size_t end = find_image_end(bytes, std::min(*data, bytes.size()));
        if (end == std::string_view::npos) break;
        result.images.push_back(std::move(image));
        result.ordinary_content.append(bytes.substr(copied, image_start - copied));
        result.ordinary_content.append(" BI ");
        copied = end + 2;
        at = copied;
    }
    result.ordinary_content.append(bytes.substr(copied));
    return result;
}

bool content_syntax_is_balanced(std::string_view bytes) {
    std::size_t dictionaries = 0;
    std::size_t arrays = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '%') {
            i = skip_comment(bytes, i);
        } else if (c == '(') {
            bool closed = false;
            i = literal_end(bytes, i, closed) - 1;
            if (!closed) return false;
        } else if (c == '<') {
            if (i + 1 < bytes.size() && bytes[i + 1] == '<') {
                ++dictionaries;
                ++i;
            } else {
                const std::size_t close = bytes.find('>', i + 1);
                if (close == std::string_view::npos) return false;
                i = close;
            }
        } else if (c == '>' && i + 1 < bytes.size() && bytes[i + 1] == '>') {
            if (dictionaries == 0) return false;
            --dictionaries;
            ++i;
        } else if (c == '[') {
            ++arrays;
        } else if (c == ']') {
            if (arrays == 0) return false;
            --arrays;
        }
    }
    return dictionaries == 0 && arrays == 0;
}

void inspect_content_syntax_limits(std::string_view bytes, std::string_view location,
                                   ContentExecutionSummary& summary) {
    // First pass: literal and hexadecimal strings as written.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '%') {
            i = skip_comment(bytes, i);
        } else if (c == '(') {
            bool closed = false;
            const std::size_t end = literal_end(bytes, i, closed);
            if (closed) {
                const std::size_t length = end - i - 2;
                if (length > 65535) {
                    add_failure(summary.overlong_strings,
                                format("{} contains a literal string longer than 65535 bytes", location));
                }
                if (length > 32767) {
                    add_failure(summary.overlong_strings_pdfa_2,
                                format("{} contains a literal string longer than 32767 bytes", location));
                }
            }
            i = end - 1;
        } else if (c == '<') {
            if (i + 1 < bytes.size() && bytes[i + 1] == '<') {
                ++i;
                continue;
            }
            // Unlike pdf::is_whitespace, NUL is not skipped here: it counts
            // as a character of the string, and a non-hexadecimal one, so
            // that a NUL inside a hexadecimal string is reported.
            std::size_t count = 0;
            std::size_t j = i + 1;
            for (; j < bytes.size() && bytes[j] != '>'; ++j) {
                const char h = bytes[j];
                if (h == '\t' || h == '\n' || h == '\f' || h == '\r' || h == ' ') continue;
                ++count;
                if (pdf::hex_digit(h) < 0) summary.has_non_hex_character = true;
            }
            if (count % 2 != 0) summary.has_odd_hex_string = true;
            i = j;
        }
    }
    // Second pass: names and tiny reals, token by token.
    std::size_t at = 0;
    while (auto token = next_content_token(bytes, at)) {
        at = token->end;
        if (token->kind == ContentTokenKind::Name) {
            if (token->name.size() > 127) {
                add_failure(summary.overlong_names, format("{} contains a name of {} bytes, exceeding the 127-byte limit",
                                                           location, token->name.size()));
            }
        } else if (token->kind == ContentTokenKind::Bare) {
            const std::string_view bare = token->bare(bytes);
            const auto value = parse_decimal(bare);
            if (value && std::isfinite(*value) && *value != 0 && std::fabs(*value) < 1.175e-38) {
                add_failure(summary.underflow_reals_pdfa_2,
                            format("{} contains nonzero real value {} below the PDF/A-2/3 minimum", location,
                                   number_text(*value)));
            }
            // Measured as written, like tiny values: the reader's 32-bit
            // reals turn everything beyond about 3.4028e38 into infinity, and
            // it reads no exponent at all.
            if (value && std::fabs(*value) > 3.403e38 && bare.find_first_not_of("+-.0123456789eE") == bare.npos) {
                add_failure(summary.out_of_range_reals_pdfa_2,
                            format("{} contains real value {} outside the PDF/A-2/3 range", location,
                                   number_text(*value)));
            }
        }
    }
}

std::string normalize_digit_suffixed_operators(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t copied = 0;
    std::size_t at = 0;
    while (auto token = next_content_token(bytes, at)) {
        at = token->end;
        if (token->kind != ContentTokenKind::Bare) continue;
        const std::string_view raw = token->bare(bytes);
        if (raw != "d0" && raw != "d1") continue;
        out.append(bytes.substr(copied, token->start - copied));
        out.push_back('n');
        copied = token->end;
    }
    out.append(bytes.substr(copied));
    return out;
}

void collect_content_object_limit_findings(const pdf::Object& operand, std::string_view location,
                                           ContentExecutionSummary& summary) {
    if (const auto* integer = operand.as<std::int64_t>()) {
        if (*integer < -2147483648LL || *integer > 2147483647LL) {
            add_failure(summary.out_of_range_integers,
                        format("{} contains integer value {} outside the PDF/A range", location, *integer));
        }
    } else if (const auto* real = operand.as<float>()) {
        if (!std::isfinite(*real) || std::fabs(*real) > 32767.0f) {
            add_failure(summary.out_of_range_reals,
                        format("{} contains real value {} outside the PDF/A-1 range", location, number_text(*real)));
        }
    } else if (const auto* string = operand.as<pdf::String>()) {
        const std::size_t length = string->bytes.size();
        if (length > 32767) {
            std::string text = format("{} contains a string of {} bytes", location, length);
            if (length > 65535) add_failure(summary.overlong_strings, text);
            add_failure(summary.overlong_strings_pdfa_2, std::move(text));
        }
    } else if (const auto* array = operand.as<pdf::Array>()) {
        for (const pdf::Object& item : array->items) collect_content_object_limit_findings(item, location, summary);
    } else if (const auto* dictionary = operand.as<pdf::Dictionary>()) {
        for (const pdf::DictEntry& entry : dictionary->entries) {
            collect_content_object_limit_findings(entry.value, location, summary);
        }
    }
}

}  // namespace vaskel
