// The raw scanner's value parser. Its grammar differs from the object
// reader's where the syntax rules need to see more: integers keep 128 bits,
// reals 64, malformed hexadecimal strings still decode (a non-hex character
// counts as nibble 0 and is noted), and unknown tokens become `Other` instead
// of failing the value. Name, literal string and white-space reading are the
// reader lexer's own functions.

#include <algorithm>
#include <limits>

#include "pdf/lexer.hpp"
#include "syntax/raw_scan.hpp"

namespace vaskel {

namespace lex = pdf;

bool is_raw_whitespace(char c) { return lex::is_whitespace(c); }
bool is_raw_boundary(char c) { return !lex::is_regular(c); }

// Entries are searched from the back, so when a key is written twice the last value wins.
// Non-dictionaries and absent keys give null.
const RawValue* RawValue::dictionary_value(std::string_view key) const {
    const auto* dictionary = as<RawDictionary>();
    if (dictionary == nullptr) return nullptr;
    for (auto it = dictionary->entries.rbegin(); it != dictionary->entries.rend(); ++it) {
        if (it->key == key) return &it->value;
    }
    return nullptr;
}

// Only a non-negative integer that fits 64 bits gives a value. Reals, references, names and
// negative integers give nothing, so a trailer with /Prev -1 yields no previous offset.
std::optional<std::uint64_t> RawValue::as_u64() const {
    const auto* integer = as<RawInteger>();
    if (integer == nullptr || integer->value < 0) return std::nullopt;
    if (integer->value > static_cast<__int128>(std::numeric_limits<std::uint64_t>::max())) return std::nullopt;
    return static_cast<std::uint64_t>(integer->value);
}

bool RawValue::is_name(std::string_view name) const {
    const auto* n = as<RawName>();
    return n != nullptr && n->bytes == name;
}

// The nesting bound comes from the reference-depth limit. The node budget is the object-count
// limit, but never below 1024, so a very small object limit still lets an ordinary trailer
// dictionary parse.
RawParser RawParser::for_scan(std::string_view input, std::size_t start, const SafetyLimits& limits) {
    return RawParser(input, start, static_cast<std::size_t>(limits.max_reference_depth),
                     static_cast<std::size_t>(std::max<std::uint64_t>(limits.max_object_count, 1024)));
}

void RawParser::skip_space_and_comments() { position = lex::skip_whitespace_and_comments(bytes, position); }

// Matches only when a boundary byte or the input end follows, so "objx" does not consume "obj". On
// a mismatch the position is left unchanged.
bool RawParser::consume_keyword(std::string_view keyword) {
    if (bytes.substr(position, keyword.size()) != keyword) return false;
    const std::size_t after = position + keyword.size();
    if (after < bytes.size() && !is_raw_boundary(bytes[after])) return false;
    position = after;
    return true;
}

// Returns the run of digits and moves past it. When no digit is at the position it returns nothing
// and does not move.
std::optional<std::string_view> RawParser::consume_digits() {
    const std::size_t start = position;
    while (position < bytes.size() && lex::is_digit(bytes[position])) ++position;
    if (position == start) return std::nullopt;
    return bytes.substr(start, position - start);
}

// The position must be at the '/'. The name runs to the first non-regular byte, and the returned
// string is the decoded name without its slash.
std::string RawParser::parse_name() {
    const std::size_t end = lex::regular_run_end(bytes, position + 1);
    std::string name;
    lex::decode_name(bytes.substr(position + 1, end - position - 1), name);
    position = end;
    return name;
}

// The position moves to the decoder's end even when the string is incomplete. An incomplete string
// fails the value, and with it every enclosing container.
std::optional<RawValue> RawParser::parse_literal_string() {
    RawString string;
    const auto end = lex::decode_literal_string(bytes, position, maximum_depth, string.bytes);
    position = end.end;
    if (end.status != lex::LiteralStringStatus::Complete) return std::nullopt;
    string.decoded_length = string.bytes.size();
    return RawValue{std::move(string)};
}

// The string ends at the first '>' after the '<'. With no '>' the rest of the input is consumed
// and the value fails. White-space is skipped, and every other byte counts toward hex_count.
std::optional<RawValue> RawParser::parse_hex_string() {
    const std::size_t close = bytes.find('>', position + 1);
    if (close == std::string_view::npos) {
        position = bytes.size();
        return std::nullopt;
    }
    RawString string;
    string.is_hex = true;
    // Two hex digits make one byte, so half the span is an upper bound on the decoded size.
    string.bytes.reserve((close - position) / 2);
    int pending = -1;
    for (std::size_t i = position + 1; i < close; ++i) {
        const char c = bytes[i];
        if (lex::is_whitespace(c)) continue;
        ++string.hex_count;
        int digit = lex::hex_digit(c);
        if (digit < 0) {
            digit = 0;
            string.contains_only_hex = false;
        }
        if (pending < 0) {
            pending = digit;
        } else {
            string.bytes.push_back(static_cast<char>(pending * 16 + digit));
            pending = -1;
        }
    }
    // An odd final digit is padded with a zero nibble. For example, "<A>" gives the single byte
    // 0xA0, and "<1G>" gives 0x10 with contains_only_hex cleared.
    if (pending >= 0) string.bytes.push_back(static_cast<char>(pending * 16));
    string.decoded_length = string.bytes.size();
    position = close + 1;
    return RawValue{std::move(string)};
}

// The first byte is always consumed, even when it is a delimiter such as ')', so the parser always
// advances. An unknown word such as "foo" becomes a single Other value.
RawValue RawParser::parse_other() {
    position = lex::regular_run_end(bytes, position + 1);
    return RawValue{RawOther{}};
}

// Takes an optional sign, then digits with at most one dot; a second dot ends the number. "+.5"
// gives the real 0.5, while a lone "-" or "." gives Other. Numbers without a dot become integers,
// or references when a generation and R follow.
RawValue RawParser::parse_number() {
    const std::size_t n = bytes.size();
    const std::size_t start = position;
    std::size_t i = start;
    const bool negative = bytes[i] == '-';
    if (bytes[i] == '+' || bytes[i] == '-') ++i;
    const std::size_t digits_start = i;
    bool dot = false;
    std::size_t digit_count = 0;
    for (; i < n; ++i) {
        const char c = bytes[i];
        if (lex::is_digit(c)) {
            ++digit_count;
        } else if (c == '.' && !dot) {
            dot = true;
        } else {
            break;
        }
    }
    position = i;
    if (digit_count == 0) return RawValue{RawOther{}};
    const std::string_view digits = bytes.substr(digits_start, i - digits_start);

    if (dot) {
        // `digits` excludes the sign, so the sign is applied to the parsed magnitude afterwards.
        const double value = lex::parse_plain_real<double>(digits);
        return RawValue{RawReal{negative ? -value : value}};
    }

    // "N G R": a generation and the keyword R after an integer make a reference.
    RawParser probe(bytes, i, maximum_depth, maximum_nodes);
    // The look-ahead runs on a separate parser, so a failed probe leaves the position right after
    // the digits. In "12 0 obj", the 12 stays an integer because "obj" is not R.
    probe.skip_space_and_comments();
    if (probe.consume_digits()) {
        probe.skip_space_and_comments();
        if (probe.consume_keyword("R")) {
            position = probe.position;
            return RawValue{RawReference{}};
        }
    }

    // Signed 128 bits: the magnitude may reach 2^127 for a negative value.
    using u128 = unsigned __int128;
    const u128 max_positive = (u128{1} << 127) - 1;
    const u128 bound = negative ? max_positive + 1 : max_positive;
    u128 magnitude = 0;
    for (const char c : digits) {
        const auto digit = static_cast<unsigned>(c - '0');
        // The bound is checked before multiplying, so a value one digit too long becomes Other
        // instead of wrapping. With bound 2^127, the 39 digits of 2^127 pass for a negative number
        // but fail for a positive one.
        if (magnitude > (bound - digit) / 10) return RawValue{RawOther{}};
        magnitude = magnitude * 10 + digit;
    }
    __int128 value = 0;
    if (negative) {
        // -(2^127) is formed without overflowing the positive range.
        value = magnitude == max_positive + 1 ? -static_cast<__int128>(max_positive) - 1
                                               : -static_cast<__int128>(magnitude);
    } else {
        value = static_cast<__int128>(magnitude);
    }
    return RawValue{RawInteger{value}};
}

// Dispatches on the first byte. Words that only begin like a keyword, such as "nul", become Other.
// A '<' reaching this point always starts a hex string, because parse_value has already taken
// "<<". Booleans do not keep their value.
std::optional<RawValue> RawParser::parse_scalar() {
    const char c = bytes[position];
    switch (c) {
        case '(': return parse_literal_string();
        case '<': return parse_hex_string();
        case '/': return RawValue{RawName{parse_name()}};
        case 'f':
            if (consume_keyword("false")) return RawValue{RawBoolean{}};
            return parse_other();
        case 't':
            if (consume_keyword("true")) return RawValue{RawBoolean{}};
            return parse_other();
        case 'n':
            if (consume_keyword("null")) return RawValue{RawNull{}};
            return parse_other();
        case '+':
        case '-':
        case '.': return parse_number();
        default:
            if (lex::is_digit(c)) return parse_number();
            return parse_other();
    }
}

// Nesting is handled with an explicit stack instead of recursion, so deep input cannot exhaust the
// call stack. Every value, including each container, costs one node against maximum_nodes.
std::optional<RawValue> RawParser::parse_value(std::size_t depth) {
    // Arrays and dictionaries being read, innermost last. A failure anywhere
    // fails every enclosing container, so it fails the whole value.
    struct Frame {
        // The array or dictionary being filled.
        RawValue container;
        std::string key;  // dictionaries: the key whose value is being read
        // The depth at which the container itself sits.
        std::size_t depth = 0;
    };
    std::vector<Frame> open;
    const std::size_t n = bytes.size();
    std::size_t value_depth = depth;

    for (;;) {
        // Read one value at `value_depth`: a scalar, or the opening of a container.
        std::optional<RawValue> done;
        // Fails when the depth passes maximum_depth, reaches raw_nesting_ceiling, or the node
        // budget is spent.
        if (value_depth > maximum_depth || value_depth >= raw_nesting_ceiling || nodes >= maximum_nodes) {
            return std::nullopt;
        }
        ++nodes;
        skip_space_and_comments();
        // Input that ends in the middle of a value fails it.
        if (position >= n) return std::nullopt;
        if (bytes[position] == '[') {
            ++position;
            open.push_back(Frame{RawValue{RawArray{}}, {}, value_depth});
        } else if (bytes[position] == '<' && position + 1 < n && bytes[position + 1] == '<') {
            position += 2;
            open.push_back(Frame{RawValue{RawDictionary{}}, {}, value_depth});
        } else {
            done = parse_scalar();
            if (!done) return std::nullopt;
        }

        // Hand finished values to their containers and close containers
        // until one needs another value.
        for (;;) {
            // A finished value goes to the innermost open container. With no container open, it is
            // the result.
            if (done) {
                if (open.empty()) return done;
                Frame& top = open.back();
                // In a dictionary, top.key was read before this value and is cleared once the
                // entry is stored.
                if (auto* array = std::get_if<RawArray>(&top.container.data)) {
                    array->items.push_back(std::move(*done));
                } else {
                    std::get<RawDictionary>(top.container.data)
                        .entries.push_back(RawDictionaryEntry{std::move(top.key), std::move(*done)});
                    top.key.clear();
                }
                done.reset();
            }
            // After storing, this looks for the container's closing token; otherwise it reads the
            // next key or element.
            Frame& top = open.back();
            skip_space_and_comments();
            if (position >= n) return std::nullopt;
            if (top.container.is<RawArray>()) {
                if (bytes[position] == ']') {
                    ++position;
                    done = std::move(top.container);
                    open.pop_back();
                    continue;
                }
            } else {
                if (bytes[position] == '>' && position + 1 < n && bytes[position + 1] == '>') {
                    position += 2;
                    done = std::move(top.container);
                    open.pop_back();
                    continue;
                }
                // Keys must be names, so "<< 1 2 >>" fails the whole value.
                if (bytes[position] != '/') return std::nullopt;
                top.key = parse_name();
            }
            // A container's elements sit one level deeper than the container.
            value_depth = top.depth + 1;
            break;
        }
    }
}

// Concatenates the bytes of every string element of /ID and skips other elements. There is no
// result when /ID is absent or is not an array; an empty array gives an empty string.
std::optional<std::string> trailer_id(const RawValue& trailer) {
    const RawValue* id = trailer.dictionary_value("ID");
    if (id == nullptr) return std::nullopt;
    const auto* array = id->as<RawArray>();
    if (array == nullptr) return std::nullopt;
    std::string bytes;
    for (const RawValue& item : array->items) {
        if (const auto* string = item.as<RawString>()) bytes += string->bytes;
    }
    return bytes;
}

}  // namespace vaskel
