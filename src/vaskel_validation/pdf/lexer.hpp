#pragma once
// Tokens of the PDF object syntax, read straight from a byte view. The lexer
// never allocates except for the decoded bytes of names and strings.

#include <array>
#include <charconv>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace vaskel::pdf {

enum class CharClass : std::uint8_t { Regular, Whitespace, Delimiter };

constexpr std::array<CharClass, 256> make_char_classes() {
    std::array<CharClass, 256> table{};
    for (auto& c : table) c = CharClass::Regular;
    for (unsigned char c : {0x00, 0x09, 0x0A, 0x0C, 0x0D, 0x20}) table[c] = CharClass::Whitespace;
    for (unsigned char c : std::string_view("()<>[]{}/%")) table[c] = CharClass::Delimiter;
    return table;
}

inline constexpr std::array<CharClass, 256> char_classes = make_char_classes();

constexpr bool is_whitespace(char c) { return char_classes[static_cast<unsigned char>(c)] == CharClass::Whitespace; }
constexpr bool is_delimiter(char c) { return char_classes[static_cast<unsigned char>(c)] == CharClass::Delimiter; }
constexpr bool is_regular(char c) { return char_classes[static_cast<unsigned char>(c)] == CharClass::Regular; }
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Value of a hexadecimal digit, or -1.
constexpr int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// --- pieces shared with the raw byte scanner -------------------------------
// The raw scanner reads the same bytes as this lexer where both grammars
// agree; these are the pieces they have in common.

// Offset of the first byte at or after `pos` that is neither white-space nor
// inside a comment. A comment runs from `%` up to (not over) the next CR or
// LF; the end of line is then skipped as white-space.
std::size_t skip_whitespace_and_comments(std::string_view text, std::size_t pos);

// Offset of the first byte at or after `pos` that is white-space or a delimiter.
constexpr std::size_t regular_run_end(std::string_view text, std::size_t pos) {
    while (pos < text.size() && is_regular(text[pos])) ++pos;
    return pos;
}

// Appends the bytes of a name written as `raw` (the bytes after the slash):
// "#xx" with two hexadecimal digits is one byte, any other '#' is kept as written.
void decode_name(std::string_view raw, std::string& out);

enum class LiteralStringStatus : std::uint8_t { Complete, Unterminated, TooDeep };

struct LiteralStringEnd {
    LiteralStringStatus status = LiteralStringStatus::Complete;
    std::size_t end = 0;  // after the closing parenthesis; where reading stopped otherwise
};

// Decodes the literal string whose opening parenthesis is at `open`,
// appending its bytes to `out`: escapes, line continuations, and CR LF or a
// lone CR stored as LF. A nested '(' is accepted only while the nesting count
// (1 for the outer pair) is below `max_nesting`; otherwise reading stops with
// `TooDeep` just after that parenthesis.
LiteralStringEnd decode_literal_string(std::string_view text, std::size_t open, std::size_t max_nesting,
                                       std::string& out);

// A real written without exponent ([+-]? digits with one '.'), as F. Values
// too large for F become infinite (so that range checks still see them),
// values too small become zero.
template <std::floating_point F>
F parse_plain_real(std::string_view digits) {
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    F value = 0;
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        bool large = false;
        for (char c : digits) {
            if (c == '.') break;
            if (c != '0') large = true;
        }
        value = large ? std::numeric_limits<F>::infinity() : F(0);
    } else if (result.ec != std::errc{}) {
        value = 0;  // not reached for text of the grammar above
    }
    return negative ? -value : value;
}

// --- the reader's tokens ----------------------------------------------------

enum class TokenKind : std::uint8_t {
    End,         // no more input
    Error,       // malformed token; `text` holds the reason
    Integer,
    Real,
    Name,        // `text`: decoded bytes without the slash
    String,      // `text`: decoded bytes of a literal string
    HexString,   // `text`: decoded bytes of a hexadecimal string
    ArrayOpen,
    ArrayClose,
    DictOpen,
    DictClose,
    BraceOpen,
    BraceClose,
    Keyword,     // any other run of regular characters; see `keyword()`
};

struct Token {
    TokenKind kind = TokenKind::End;
    std::size_t start = 0;  // byte range of the token in the lexer's text
    std::size_t end = 0;
    std::int64_t integer = 0;
    float real = 0.0f;
    std::string text;
};

class Lexer {
public:
    explicit Lexer(std::string_view text, std::size_t pos = 0) : text_(text), pos_(pos < text.size() ? pos : text.size()) {}

    // Skips whitespace and comments, then reads one token.
    Token next();

    std::size_t position() const { return pos_; }
    void seek(std::size_t pos) { pos_ = pos < text_.size() ? pos : text_.size(); }
    std::string_view text() const { return text_; }
    std::string_view keyword(const Token& token) const { return text_.substr(token.start, token.end - token.start); }

    void skip_whitespace_and_comments();

private:
    Token number_or_keyword(std::size_t start);
    Token name(std::size_t start);
    Token literal_string(std::size_t start);
    Token hex_string(std::size_t start);
    Token error(std::size_t start, std::string message);

    std::string_view text_;
    std::size_t pos_;
};

}  // namespace vaskel::pdf
