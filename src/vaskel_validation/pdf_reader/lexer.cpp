/*
 * Turns a byte view into PDF tokens one at a time: next() skips whitespace and comments, then
 * dispatches on the first byte to the name, literal-string, hexadecimal-string or
 * number-or-keyword readers, or returns a one- or two-byte bracket token. Each reader moves pos_
 * past what it consumed and records the token's byte range, so a caller can resume, seek, or read
 * a keyword's text back from that range. Malformed input yields an Error token rather than an
 * exception, and its end lies past the bad bytes, so repeated calls keep making progress.
 */
#include "pdf_reader/lexer.hpp"

#include <charconv>
#include <limits>

namespace vaskel::pdf::detail {
namespace {

// Characters that end a plain run inside a literal string.
constexpr std::array<bool, 256> make_string_specials() {
    // Carriage return is special so that CR and CR LF can be folded into one LF; a lone LF is not
    // in the table and is copied as part of the plain run.
    std::array<bool, 256> table{};
    table[static_cast<unsigned char>('(')] = true;
    table[static_cast<unsigned char>(')')] = true;
    table[static_cast<unsigned char>('\\')] = true;
    table[static_cast<unsigned char>('\r')] = true;
    return table;
}

// Built at compile time; literal_string scans runs of bytes not in this table and appends each run
// with a single append call.
constexpr std::array<bool, 256> string_specials = make_string_specials();

std::string offset_text(std::size_t pos) { return " at offset " + std::to_string(pos); }

// A real written without exponent, as a 32-bit float. Values too large for a
// float become infinite (so that range checks still see them), values too
// small become zero.
float parse_real(std::string_view digits) {
    // from_chars for floating point does not accept a leading '+', so the sign is stripped for
    // both signs and applied to the result at the end.
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    float value = 0.0f;
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // An out-of-range result is either overflow or underflow; a nonzero digit before the dot means
    // the magnitude is at least 1, so it can only be overflow. Forty nines give infinity, while
    // "0." followed by sixty zeros and a 1 gives 0.
    if (result.ec == std::errc::result_out_of_range) {
        bool large = false;
        for (char c : digits) {
            if (c == '.') break;
            if (c != '0') large = true;
        }
        value = large ? std::numeric_limits<float>::infinity() : 0.0f;
    } else if (result.ec != std::errc{}) {
        value = 0.0f;  // unreachable: the caller checked the grammar
    }
    return negative ? -value : value;
}

}  // namespace

// A comment runs up to the next CR or LF, which is left in place for the whitespace branch to
// consume; NUL counts as whitespace by the character table.
void Lexer::skip_whitespace_and_comments() {
    const std::size_t n = text_.size();
    while (pos_ < n) {
        const char c = text_[pos_];
        if (is_whitespace(c)) {
            ++pos_;
        } else if (c == '%') {
            while (pos_ < n && text_[pos_] != '\r' && text_[pos_] != '\n') ++pos_;
        } else {
            break;
        }
    }
}

// The token ends at the current position, so callers move pos_ past the offending bytes first;
// otherwise the next call would report the same error again at the same place.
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
    // At end of input the End token is empty, with start and end both equal to the text size.
    if (pos_ >= text_.size()) {
        token.kind = TokenKind::End;
        token.end = pos_;
        return token;
    }
    const char c = text_[pos_];
    // Fixed-length tokens need no decoding, only an advance and the end offset.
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
            // "<<" opens a dictionary; a single '<' starts a hexadecimal string.
            if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '<') return single(TokenKind::DictOpen, 2);
            return hex_string(start);
        case '>':
            if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '>') return single(TokenKind::DictClose, 2);
            // A lone '>' or ')' is consumed before reporting, so lexing can continue after it.
            ++pos_;
            return error(start, "unexpected '>'");
        case ')':
            ++pos_;
            return error(start, "unexpected ')'");
        // Whitespace, '%' and every delimiter are handled above, so the byte here is regular and
        // the run read by number_or_keyword is never empty.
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
    // A run that does not start like a number becomes a keyword; its text is not copied and is
    // read back through keyword().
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
    // Leftover bytes or no digits at all make an error: "+", ".", "1.2.3" and "12abc" fail, while
    // "1." and "-.5" are accepted as reals.
    if (i != run.size() || int_digits + frac_digits == 0) return error(start, "invalid number '" + std::string(run) + "'");

    if (!dot) {
        // Integers that do not fit 64 bits are kept as reals, as readers
        // commonly do, rather than rejecting the object.
        std::uint64_t magnitude = 0;
        bool overflow = false;
        const bool negative = first == '-';
        // A negative value may reach 2^63 in magnitude, a positive one only 2^63 - 1, which is
        // exactly the int64 range.
        const std::uint64_t bound = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
        for (std::size_t k = run.size() - int_digits; k < run.size() && !overflow; ++k) {
            const auto digit = static_cast<std::uint64_t>(run[k] - '0');
            // Tests magnitude * 10 + digit > bound without overflowing: "9223372036854775807" is
            // accepted, while "9223372036854775808" sets overflow and falls through to a real.
            if (magnitude > (bound - digit) / 10) overflow = true;
            else magnitude = magnitude * 10 + digit;
        }
        if (!overflow) {
            token.kind = TokenKind::Integer;
            // Negating in unsigned arithmetic lets "-9223372036854775808" become the smallest
            // int64.
            token.integer = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
            return token;
        }
    }
    token.kind = TokenKind::Real;
    token.real = parse_real(run);
    return token;
}

Token Lexer::name(std::size_t start) {
    const std::size_t n = text_.size();
    // The name starts after the slash; a slash followed directly by whitespace or a delimiter
    // gives an empty name.
    std::size_t end = start + 1;
    bool escaped = false;
    while (end < n && is_regular(text_[end])) {
        // Names without '#' are copied in one step; only those containing one go through the
        // decoding loop.
        escaped |= text_[end] == '#';
        ++end;
    }
    pos_ = end;
    Token token;
    token.kind = TokenKind::Name;
    token.start = start;
    token.end = end;
    const std::string_view raw = text_.substr(start + 1, end - start - 1);
    if (!escaped) {
        token.text.assign(raw);
        return token;
    }
    token.text.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // "#xx" is one byte; a '#' without two hex digits is kept as written.
        if (raw[i] == '#' && i + 2 < raw.size()) {
            const int hi = hex_digit(raw[i + 1]);
            const int lo = hex_digit(raw[i + 2]);
            if (hi >= 0 && lo >= 0) {
                // For example /A#20B decodes to "A B", while /A#2 and /A#zz stay as written.
                token.text.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        token.text.push_back(raw[i]);
    }
    return token;
}

Token Lexer::literal_string(std::size_t start) {
    const std::size_t n = text_.size();
    std::size_t i = start + 1;
    // depth counts unescaped parentheses: balanced inner pairs are kept in the text, and only the
    // ')' that brings depth to zero ends the string.
    std::size_t depth = 1;
    Token token;
    token.kind = TokenKind::String;
    token.start = start;
    std::string& out = token.text;
    while (i < n) {
        const std::size_t run = i;
        while (i < n && !string_specials[static_cast<unsigned char>(text_[i])]) ++i;
        out.append(text_.data() + run, i - run);
        if (i >= n) break;
        const char c = text_[i++];
        switch (c) {
            case '(':
                ++depth;
                out.push_back('(');
                break;
            case ')':
                if (--depth == 0) {
                    pos_ = i;
                    token.end = i;
                    return token;
                }
                out.push_back(')');
                break;
            case '\r':
                // An unescaped end of line is read as a single LF.
                out.push_back('\n');
                // CR LF is consumed as one line end, so it yields a single LF.
                if (i < n && text_[i] == '\n') ++i;
                break;
            default: {  // backslash
                // A backslash as the last byte ends the loop with nothing appended, which leads to
                // the unterminated error.
                if (i >= n) break;
                const char e = text_[i++];
                switch (e) {
                    case 'n': out.push_back('\n'); break;
                    case 'r': out.push_back('\r'); break;
                    case 't': out.push_back('\t'); break;
                    case 'b': out.push_back('\b'); break;
                    case 'f': out.push_back('\f'); break;
                    // A backslash before CR, CR LF or LF joins the lines: nothing is appended.
                    case '\r':  // line continuation
                        if (i < n && text_[i] == '\n') ++i;
                        break;
                    case '\n': break;
                    default:
                        if (e >= '0' && e <= '7') {
                            unsigned value = static_cast<unsigned>(e - '0');
                            // Up to three octal digits are read and the value is cut to one byte,
                            // so \101 gives 'A' and \777 gives 0xFF.
                            for (int k = 0; k < 2 && i < n && text_[i] >= '0' && text_[i] <= '7'; ++k, ++i) {
                                value = value * 8 + static_cast<unsigned>(text_[i] - '0');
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
    // Consuming the rest of the input means the following call returns End.
    pos_ = n;
    return error(start, "unterminated literal string");
}

Token Lexer::hex_string(std::size_t start) {
    const std::size_t n = text_.size();
    std::size_t i = start + 1;
    Token token;
    token.kind = TokenKind::HexString;
    token.start = start;
    // Holds the first digit of a pair, or -1 between pairs.
    int pending = -1;
    while (i < n) {
        const char c = text_[i++];
        // For example <4A3> decodes to 0x4A followed by 0x30.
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
    pos_ = n;
    return error(start, "unterminated hexadecimal string");
}

}  // namespace vaskel::pdf::detail
