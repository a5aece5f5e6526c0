#pragma once
// Tokens of the PDF object syntax, read straight from a byte view. The lexer
// never allocates except for the decoded bytes of names and strings.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vaskel::pdf::detail {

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

}  // namespace vaskel::pdf::detail
