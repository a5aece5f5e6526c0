/*
 * Splits a byte buffer of the file's syntax into tokens. Lexer::next skips white space and
 * comments, then looks at the first byte to choose the name, literal-string, hex-string or
 * number-or-keyword reader, or returns a one- or two-byte delimiter token. Each reader moves pos_
 * past what it consumed and fills the token's start, end and decoded text, so the next call
 * resumes there. The free functions skip_whitespace_and_comments, decode_name and
 * decode_literal_string take any string_view and position, and the Lexer methods call them on
 * their own text. Failures come back as Error tokens whose text names the offset where the token
 * began.
 */
#include "pdf/lexer.hpp"

#include <charconv>
#include <limits>

namespace vaskel::pdf {
namespace {

// Characters that end a plain run inside a literal string.
constexpr std::array<bool, 256> make_string_specials() {
    std::array<bool, 256> table{};
    table[static_cast<unsigned char>('(')] = true;
    table[static_cast<unsigned char>(')')] = true;
    table[static_cast<unsigned char>('\\')] = true;
    table[static_cast<unsigned char>('\r')] = true;
    return table;
}

constexpr std::array<bool, 256> string_specials = make_string_specials();

std::string offset_text(std::size_t pos) { return " at offset " + std::to_string(pos); }

}  // namespace

std::size_t skip_whitespace_and_comments(std::string_view text, std::size_t pos) {
    const std::size_t n = text.size();
    // A comment stops before its CR or LF; that byte is left for the next pass of the loop.
    while (pos < n) {
        const char c = text[pos];
        if (is_whitespace(c)) {
            ++pos;
        } else if (c == '%') {
            while (pos < n && text[pos] != '\r' && text[pos] != '\n') ++pos;
        } else {
            // Any other byte starts a token, so the result is its index, or n when only white
            // space and comments remain.
            break;
        }
    }
    return pos;
}

// Appends to out without clearing it. A '#' is decoded only when two hex digits follow it;
// otherwise the '#' is copied as an ordinary byte. Example: "A#20B" gives "A B", while "A#2" and
// "A#zz" are kept unchanged.
void decode_name(std::string_view raw, std::string& out) {
    if (raw.find('#') == std::string_view::npos) {
        out.append(raw);
        return;
    }
    out.reserve(out.size() + raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '#' && i + 2 < raw.size()) {
            const int hi = hex_digit(raw[i + 1]);
            const int lo = hex_digit(raw[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(raw[i]);
    }
}

// open is the index of the '('. Returns Complete with the index just past the matching ')',
// TooDeep with the index just past the '(' that would pass max_nesting, or Unterminated with n.
// Decoded bytes go into out as they are read, also when decoding fails.
LiteralStringEnd decode_literal_string(std::string_view text, std::size_t open, std::size_t max_nesting,
                                       std::string& out) {
    const std::size_t n = text.size();
    std::size_t i = open + 1;
    // depth counts the opening '(' itself, so a max_nesting of 1 allows no inner parentheses.
    std::size_t depth = 1;
    while (i < n) {
        // The longest run of ordinary bytes is copied in one append before the byte that stopped
        // it is handled.
        const std::size_t run = i;
        while (i < n && !string_specials[static_cast<unsigned char>(text[i])]) ++i;
        out.append(text.data() + run, i - run);
        if (i >= n) break;
        const char c = text[i++];
        switch (c) {
            case '(':
                if (depth >= max_nesting) return {LiteralStringStatus::TooDeep, i};
                ++depth;
                out.push_back('(');
                break;
            case ')':
                // Only the ')' that balances the opening one ends the string; inner balanced pairs
                // stay in the text.
                if (--depth == 0) return {LiteralStringStatus::Complete, i};
                out.push_back(')');
                break;
            case '\r':
                // An unescaped end of line is read as a single LF.
                out.push_back('\n');
                if (i < n && text[i] == '\n') ++i;
                break;
            default: {  // backslash
                // A backslash as the very last byte is dropped, and the loop then ends with
                // Unterminated.
                if (i >= n) break;
                const char e = text[i++];
                switch (e) {
                    case 'n': out.push_back('\n'); break;
                    case 'r': out.push_back('\r'); break;
                    case 't': out.push_back('\t'); break;
                    case 'b': out.push_back('\b'); break;
                    case 'f': out.push_back('\f'); break;
                    case '\r':  // line continuation
                        if (i < n && text[i] == '\n') ++i;
                        break;
                    // A backslash before a bare LF also joins the lines and adds nothing.
                    case '\n': break;
                    default:
                        // Up to three octal digits are read and the value is kept modulo 256: \101
                        // gives 'A' (65), and \777 gives 0xFF (511 & 0xFF).
                        if (e >= '0' && e <= '7') {
                            unsigned value = static_cast<unsigned>(e - '0');
                            for (int k = 0; k < 2 && i < n && text[i] >= '0' && text[i] <= '7'; ++k, ++i) {
                                value = value * 8 + static_cast<unsigned>(text[i] - '0');
                            }
                            out.push_back(static_cast<char>(value & 0xFF));
                        } else {
                            // Unknown escapes drop the backslash: \( \) \\ and any other byte.
                            out.push_back(e);
                        }
                }
            }
        }
    }
    return {LiteralStringStatus::Unterminated, n};
}

void Lexer::skip_whitespace_and_comments() { pos_ = pdf::skip_whitespace_and_comments(text_, pos_); }

// The token ends at the current pos_, so each caller moves pos_ past the bad input first; this way
// next() still advances after an error.
Token Lexer::error(std::size_t start, std::string message) {
    Token token;
    token.kind = TokenKind::Error;
    token.start = start;
    token.end = pos_;
    token.text = std::move(message) + offset_text(start);
    return token;
}

Token Lexer::next() {
    skip_whitespace_and_comments();
    const std::size_t start = pos_;
    Token token;
    token.start = start;
    if (pos_ >= text_.size()) {
        token.kind = TokenKind::End;
        token.end = pos_;
        return token;
    }
    const char c = text_[pos_];
    // Used for delimiters: moves pos_ by the delimiter's length and returns the token already
    // stamped with its start.
    auto single = [&](TokenKind kind, std::size_t length) {
        pos_ += length;
        token.kind = kind;
        token.end = pos_;
        return std::move(token);
    };
    switch (c) {
        case '/': return name(start);
        case '(': return literal_string(start);
        case '[': return single(TokenKind::ArrayOpen, 1);
        case ']': return single(TokenKind::ArrayClose, 1);
        case '{': return single(TokenKind::BraceOpen, 1);
        case '}': return single(TokenKind::BraceClose, 1);
        case '<':
            if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '<') return single(TokenKind::DictOpen, 2);
            return hex_string(start);
        case '>':
            if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '>') return single(TokenKind::DictClose, 2);
            // Consuming the stray byte lets the caller go on lexing after the error.
            ++pos_;
            return error(start, "unexpected '>'");
        case ')':
            ++pos_;
            return error(start, "unexpected ')'");
        default: return number_or_keyword(start);
    }
}

Token Lexer::number_or_keyword(std::size_t start) {
    const std::size_t n = text_.size();
    std::size_t end = start;
    while (end < n && is_regular(text_[end])) ++end;
    pos_ = end;
    const std::string_view run = text_.substr(start, end - start);

    Token token;
    token.start = start;
    token.end = end;
    const char first = run.front();
    // A run that does not start with a digit, sign or dot is a keyword; its text is not copied,
    // and its bytes are the span from start to end.
    if (!(is_digit(first) || first == '+' || first == '-' || first == '.')) {
        token.kind = TokenKind::Keyword;
        return token;
    }

    // Grammar: [+-]? (digits ('.' digits*)? | '.' digits+), no exponent.
    std::size_t i = (first == '+' || first == '-') ? 1 : 0;
    std::size_t int_digits = 0, frac_digits = 0;
    bool dot = false;
    while (i < run.size() && is_digit(run[i])) ++i, ++int_digits;
    if (i < run.size() && run[i] == '.') {
        dot = true;
        ++i;
        while (i < run.size() && is_digit(run[i])) ++i, ++frac_digits;
    }
    // Example: "+", "." and "1e5" are rejected here, while "-.5" and "3." are accepted.
    if (i != run.size() || int_digits + frac_digits == 0) return error(start, "invalid number '" + std::string(run) + "'");

    if (!dot) {
        // Integers that do not fit 64 bits are kept as reals, as readers
        // commonly do, rather than rejecting the object.
        std::uint64_t magnitude = 0;
        bool overflow = false;
        const bool negative = first == '-';
        // A negative number may reach 2^63, so INT64_MIN fits. The test magnitude > (bound -
        // digit) / 10 detects overflow before the multiplication: with bound 2^63 - 1,
        // "9223372036854775808" overflows on its last digit and becomes a Real.
        const std::uint64_t bound = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
        for (std::size_t k = run.size() - int_digits; k < run.size() && !overflow; ++k) {
            const auto digit = static_cast<std::uint64_t>(run[k] - '0');
            if (magnitude > (bound - digit) / 10) overflow = true;
            else magnitude = magnitude * 10 + digit;
        }
        if (!overflow) {
            token.kind = TokenKind::Integer;
            // 0 - magnitude wraps in unsigned arithmetic; for a magnitude of 2^63 the conversion
            // yields INT64_MIN.
            token.integer = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
            return token;
        }
    }
    // Reached both for numbers with a dot and for integers that overflowed.
    token.kind = TokenKind::Real;
    token.real = parse_plain_real<float>(run);
    return token;
}

Token Lexer::name(std::size_t start) {
    // A bare "/" gives an empty name; the text holds the decoded bytes after the slash.
    const std::size_t end = regular_run_end(text_, start + 1);
    pos_ = end;
    Token token;
    token.kind = TokenKind::Name;
    token.start = start;
    token.end = end;
    decode_name(text_.substr(start + 1, end - start - 1), token.text);
    return token;
}

Token Lexer::literal_string(std::size_t start) {
    Token token;
    token.kind = TokenKind::String;
    token.start = start;
    const LiteralStringEnd end =
        decode_literal_string(text_, start, std::numeric_limits<std::size_t>::max(), token.text);
    pos_ = end.end;
    if (end.status != LiteralStringStatus::Complete) return error(start, "unterminated literal string");
    token.end = end.end;
    return token;
}

Token Lexer::hex_string(std::size_t start) {
    const std::size_t n = text_.size();
    std::size_t i = start + 1;
    Token token;
    token.kind = TokenKind::HexString;
    token.start = start;
    // pending holds the first digit of an unfinished pair, or -1 when there is none.
    int pending = -1;
    while (i < n) {
        const char c = text_[i++];
        if (c == '>') {
            if (pending >= 0) token.text.push_back(static_cast<char>(pending << 4));  // odd count: last digit padded with 0
            pos_ = i;
            token.end = i;
            return token;
        }
        const int digit = hex_digit(c);
        if (digit >= 0) {
            if (pending < 0) {
                pending = digit;
            } else {
                token.text.push_back(static_cast<char>(pending * 16 + digit));
                pending = -1;
            }
        } else if (!is_whitespace(c)) {
            pos_ = i;
            return error(start, "invalid character in hexadecimal string");
        }
    }
    // If no '>' comes, the whole rest of the text is consumed.
    pos_ = n;
    return error(start, "unterminated hexadecimal string");
}

}  // namespace vaskel::pdf
