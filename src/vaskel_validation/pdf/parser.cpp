/*
 * Turns lexer tokens into objects. `Parser` pulls tokens through a two-token lookahead and builds
 * containers on the frame stack held in a `ParseScratch`, which may be shared with other parses
 * and is restored on failure. `parse_direct` reads one object. `read_object_header` scans "N G
 * obj" byte by byte without the lexer. `parse_indirect_body` parses the value after such a header,
 * then, for a dictionary followed by "stream", locates the data from /Length or the next
 * "endstream", and finally consumes an optional "endobj".
 */
#include "pdf/parser.hpp"

#include <array>
#include <limits>
#include <string>

#include "pdf/lexer.hpp"

namespace vaskel::pdf::detail {
namespace {

ReaderError syntax(std::string message) { return ReaderError{ReaderErrorKind::Syntax, std::move(message)}; }

// Suffix for error messages, so every syntax error names the byte offset where it was detected.
std::string at(std::size_t pos) { return " at offset " + std::to_string(pos); }

// Builds objects from tokens with an explicit stack of open containers, so
// nesting costs heap (bounded by max_nesting), never call-stack depth. The
// items of open containers gather in the scratch vectors and move into a
// vector of exact size when their container closes.
class Parser {
public:
    // `lexer_` is declared before `last_end_`, so `last_end_` starts at the lexer's clamped start
    // offset; `scratch_` binds to the caller's scratch when one is given and to `own_` otherwise.
    Parser(std::string_view text, std::size_t pos, ParseScratch* scratch)
        : lexer_(text, pos), last_end_(lexer_.position()), scratch_(scratch != nullptr ? *scratch : own_) {}

    ReaderResult<Object> value();

    // Fills the buffer up to index `k` without consuming anything; the buffer has two slots, so
    // `k` may only be 0 or 1.
    const Token& peek(std::size_t k) {
        while (count_ <= k) buffer_[count_++] = lexer_.next();
        return buffer_[k];
    }

    // Serves buffered lookahead tokens first, shifting the second into the first slot, so tokens
    // come out in input order whether or not they were peeked.
    Token take() {
        if (count_ == 0) {
            Token token = lexer_.next();
            last_end_ = token.end;
            return token;
        }
        Token token = std::move(buffer_[0]);
        if (count_ == 2) buffer_[0] = std::move(buffer_[1]);
        --count_;
        // Only taken tokens move `last_end_`, so `position()` never includes tokens that were
        // merely peeked.
        last_end_ = token.end;
        return token;
    }

    // Does not consume the token; callers `take()` it once it matches.
    bool peek_keyword(std::string_view word) {
        const Token& token = peek(0);
        return token.kind == TokenKind::Keyword && lexer_.keyword(token) == word;
    }

    // Offset just after the last token taken.
    std::size_t position() const { return last_end_; }

private:
    using Frame = ParseScratch::Frame;

    std::string_view keyword(const Token& token) const { return lexer_.keyword(token); }
    ReaderResult<Object> parse();

    Lexer lexer_;
    std::array<Token, 2> buffer_;  // lookahead for "N G R"
    std::size_t count_ = 0;
    std::size_t last_end_;
    ParseScratch own_;
    ParseScratch& scratch_;
};

// Runs the parse and, on failure, drops what the open containers gathered,
// so the scratch is left as it was found.
ReaderResult<Object> Parser::value() {
    // A failing parse may leave half-built containers in the shared vectors; cutting them back to
    // these sizes removes exactly what this parse added.
    const std::size_t frames = scratch_.frames.size();
    const std::size_t items = scratch_.items.size();
    const std::size_t entries = scratch_.entries.size();
    auto result = parse();
    if (!result) {
        scratch_.frames.resize(frames);
        scratch_.items.resize(items);
        scratch_.entries.resize(entries);
    }
    return result;
}

// Each pass reads one token and either opens a container (continue) or yields a finished `item`,
// which is returned at top level or appended to the enclosing container. `base` keeps this parse
// blind to frames left by an outer parse sharing the scratch.
ReaderResult<Object> Parser::parse() {
    std::vector<Frame>& stack = scratch_.frames;
    const std::size_t base = stack.size();
    auto open = [&] { return stack.size() - base; };
    for (;;) {
        Object item;
        Token token = take();
        // An open dictionary with no pending key accepts only a name (the key) or '>>'.
        if (open() > 0 && stack.back().is_dict && !stack.back().has_key) {
            Frame& top = stack.back();
            if (token.kind == TokenKind::Name) {
                top.key = std::move(token.text);
                top.has_key = true;
                continue;
            }
            if (token.kind != TokenKind::DictClose) {
                if (token.kind == TokenKind::Error) return std::unexpected(syntax(std::move(token.text)));
                if (token.kind == TokenKind::End) return std::unexpected(syntax("unterminated dictionary" + at(top.start)));
                return std::unexpected(syntax("dictionary key is not a name" + at(token.start)));
            }
            // The dictionary's entries are the tail of the shared `entries` vector from
            // `top.first`; they are moved out and that tail is erased so the enclosing container
            // sees its own entries again.
            auto& all = scratch_.entries;
            Dictionary dict;
            dict.entries.reserve(all.size() - top.first);
            for (std::size_t i = top.first; i < all.size(); ++i) dict.entries.push_back(std::move(all[i]));
            all.erase(all.begin() + static_cast<std::ptrdiff_t>(top.first), all.end());
            item = Object(std::move(dict));
            stack.pop_back();
        } else {
            switch (token.kind) {
                case TokenKind::Integer: {
                    // "N G R" is a reference; otherwise the integer stands alone
                    // and the lookahead tokens stay buffered for the next read.
                    item = Object(token.integer);
                    // Only an integer in the object-number range can start "N G R". For "12 0 R"
                    // both lookahead tokens are taken and the item becomes Reference{12, 0}; for
                    // "12 70000 R" the integer 12 stands alone and 70000 stays buffered for the
                    // next read.
                    if (token.integer >= 0 && token.integer <= std::numeric_limits<std::uint32_t>::max()) {
                        const Token& gen = peek(0);
                        if (gen.kind == TokenKind::Integer && gen.integer >= 0 && gen.integer <= 65535) {
                            const Token& r = peek(1);
                            if (r.kind == TokenKind::Keyword && keyword(r) == "R") {
                                const auto generation = static_cast<std::uint16_t>(gen.integer);
                                take();
                                take();
                                item = Object(Reference{ObjectId{static_cast<std::uint32_t>(token.integer), generation}});
                            }
                        }
                    }
                    break;
                }
                case TokenKind::Real: item = Object(token.real); break;
                case TokenKind::Name: item = Object(Name{std::move(token.text)}); break;
                case TokenKind::String: item = Object(String{std::move(token.text), false}); break;
                case TokenKind::HexString: item = Object(String{std::move(token.text), true}); break;
                case TokenKind::ArrayOpen:
                case TokenKind::DictOpen: {
                    // Depth counts only the frames opened by this parse, so an outer parse sharing
                    // the scratch does not use up the limit.
                    if (open() >= max_nesting) {
                        return std::unexpected(
                            syntax("containers nested deeper than " + std::to_string(max_nesting) + at(token.start)));
                    }
                    const bool is_dict = token.kind == TokenKind::DictOpen;
                    stack.emplace_back();
                    Frame& frame = stack.back();
                    frame.is_dict = is_dict;
                    frame.start = token.start;
                    // Marks where this container's items or entries will begin in the shared
                    // vectors.
                    frame.first = is_dict ? scratch_.entries.size() : scratch_.items.size();
                    continue;
                }
                case TokenKind::ArrayClose: {
                    // A ']' is valid only when the innermost open container is an array.
                    if (open() == 0 || stack.back().is_dict) return std::unexpected(syntax("unexpected ']'" + at(token.start)));
                    auto& all = scratch_.items;
                    const std::size_t first = stack.back().first;
                    Array array;
                    array.items.reserve(all.size() - first);
                    for (std::size_t i = first; i < all.size(); ++i) array.items.push_back(std::move(all[i]));
                    all.erase(all.begin() + static_cast<std::ptrdiff_t>(first), all.end());
                    item = Object(std::move(array));
                    stack.pop_back();
                    break;
                }
                // An open dictionary reaches this case only while it holds a key, since a
                // dictionary waiting for a key is handled above.
                case TokenKind::DictClose:
                    if (open() > 0 && stack.back().is_dict) {
                        return std::unexpected(
                            syntax("dictionary key /" + stack.back().key + " has no value" + at(token.start)));
                    }
                    return std::unexpected(syntax("unexpected '>>'" + at(token.start)));
                case TokenKind::Keyword: {
                    const std::string_view word = keyword(token);
                    if (word == "true") item = Object(true);
                    else if (word == "false") item = Object(false);
                    else if (word == "null") item = Object(Null{});
                    else return std::unexpected(syntax("unexpected keyword '" + std::string(word.substr(0, 32)) + "'" + at(token.start)));
                    break;
                }
                case TokenKind::BraceOpen:
                case TokenKind::BraceClose:
                    return std::unexpected(syntax("unexpected brace" + at(token.start)));
                case TokenKind::Error: return std::unexpected(syntax(std::move(token.text)));
                case TokenKind::End:
                    if (open() == 0) return std::unexpected(syntax("expected an object" + at(token.start)));
                    return std::unexpected(syntax(std::string(stack.back().is_dict ? "unterminated dictionary" : "unterminated array") +
                                                  at(stack.back().start)));
            }
        }
        // A finished item at depth zero is the result; the rest of the input is not read.
        if (open() == 0) return item;
        Frame& top = stack.back();
        if (top.is_dict) {
            // Storing the value clears `has_key`, so the next token is read as a key again.
            scratch_.entries.push_back(DictEntry{std::move(top.key), std::move(item)});
            top.has_key = false;
        } else {
            scratch_.items.push_back(std::move(item));
        }
    }
}

// Offset of "endstream" when it follows `pos` after optional whitespace.
bool endstream_follows(std::string_view input, std::size_t pos) {
    while (pos < input.size() && is_whitespace(input[pos])) ++pos;
    // Only white-space is skipped here, not comments.
    return input.substr(pos).starts_with("endstream");
}

}  // namespace

ReaderResult<ParsedObject> parse_direct(std::string_view text, std::size_t pos, ParseScratch* scratch) {
    Parser parser(text, pos, scratch);
    VASKEL_TRY(value, parser.value());
    return ParsedObject{std::move(*value), parser.position()};
}

// Whitespace is required between the number, the generation and "obj", so "1 0obj" is rejected.
std::optional<ObjectHeader> read_object_header(std::string_view input, std::size_t pos) {
    const std::size_t n = input.size();
    while (pos < n && is_whitespace(input[pos])) ++pos;
    const std::size_t start = pos;
    auto number = [&](std::uint64_t max) -> std::optional<std::uint64_t> {
        const std::size_t first = pos;
        std::uint64_t value = 0;
        while (pos < n && is_digit(input[pos])) {
            value = value * 10 + static_cast<std::uint64_t>(input[pos] - '0');
            // Checked after each digit: for the object number, "4294967296" fails on its last
            // digit. Since `max` is at most 2^32 - 1, `value * 10` cannot overflow 64 bits first.
            if (value > max) return std::nullopt;
            ++pos;
        }
        if (pos == first) return std::nullopt;
        return value;
    };
    auto spaces = [&] {
        const std::size_t first = pos;
        while (pos < n && is_whitespace(input[pos])) ++pos;
        return pos > first;
    };
    const auto num = number(std::numeric_limits<std::uint32_t>::max());
    if (!num || !spaces()) return std::nullopt;
    const auto gen = number(65535);
    if (!gen || !spaces()) return std::nullopt;
    if (!input.substr(pos).starts_with("obj")) return std::nullopt;
    pos += 3;
    // "obj" must end at white-space, a delimiter or the end of input, so "objx" is not a header.
    if (pos < n && is_regular(input[pos])) return std::nullopt;
    return ObjectHeader{ObjectId{static_cast<std::uint32_t>(*num), static_cast<std::uint16_t>(*gen)}, start, pos};
}

ReaderResult<ParsedObject> parse_indirect_body(std::string_view input, const ObjectHeader& header,
                                               const LengthLookup& lookup, ParseScratch* scratch) {
    Parser parser(input, header.body, scratch);
    VASKEL_TRY(value, parser.value());
    Object object = std::move(*value);
    std::size_t end = parser.position();

    // Only a dictionary can carry stream data; any other value followed by "stream" falls through
    // to the "endobj" check.
    if (object.is<Dictionary>() && parser.peek_keyword("stream")) {
        const Token keyword = parser.take();
        const std::size_t n = input.size();
        // The keyword ends with CRLF or LF; a lone CR is accepted too.
        std::size_t data = keyword.end;
        // Accepts CR LF, LF, or a lone CR after the keyword; any other byte is taken as the first
        // data byte.
        if (data < n && input[data] == '\r') {
            ++data;
            if (data < n && input[data] == '\n') ++data;
        } else if (data < n && input[data] == '\n') {
            ++data;
        }

        Dictionary& dict = *object.as<Dictionary>();
        std::optional<std::int64_t> length;
        // A /Length that is neither an integer nor a reference is ignored, as is a reference the
        // lookup cannot resolve.
        if (const Object* entry = dict.get("Length")) {
            if (const auto* direct = entry->as<std::int64_t>()) length = *direct;
            else if (const auto* ref = entry->as<Reference>()) length = lookup(ref->id);
        }

        std::size_t data_end = 0;
        bool found = false;
        // `data` never exceeds `n`, so `n - data` does not wrap. With data at 100, /Length 50 and
        // input size 200, the data spans 100..150 and is used only if "endstream" follows at 150
        // after white-space.
        if (length && *length >= 0 && static_cast<std::uint64_t>(*length) <= n - data) {
            data_end = data + static_cast<std::size_t>(*length);
            if (endstream_follows(input, data_end)) {
                found = true;
                // `endstream_follows` guarantees this search finds the keyword just after the
                // skipped white-space.
                end = input.find("endstream", data_end) + 9;
            }
        }
        if (!found) {
            const std::size_t keyword_at = input.find("endstream", data);
            if (keyword_at != std::string_view::npos) {
                data_end = keyword_at;
                // LF is stripped first and then CR, which removes a trailing "\r\n", "\n" or "\r"
                // but at most one end-of-line.
                if (data_end > data && input[data_end - 1] == '\n') --data_end;
                if (data_end > data && input[data_end - 1] == '\r') --data_end;
                end = keyword_at + 9;
            } else if (length && *length >= 0 && static_cast<std::uint64_t>(*length) <= n - data) {
                // Reached only when /Length is valid in range but nothing follows it and no
                // "endstream" exists anywhere after the data.
                end = data_end;  // no "endstream" anywhere: trust /Length
            } else {
                return std::unexpected(syntax("stream without 'endstream'" + at(keyword.start)));
            }
        }
        Stream stream;
        stream.dict = std::move(dict);
        stream.raw = input.substr(data, data_end - data);
        stream.data_offset = data;
        object = Object(std::move(stream));
        // A fresh parser starts after "endstream", since the first parser's lexer stopped at the
        // "stream" keyword.
        Parser tail(input, end, scratch);
        if (tail.peek_keyword("endobj")) {
            tail.take();
            end = tail.position();
        }
        return ParsedObject{std::move(object), end};
    }

    // When "endobj" is missing, `end` stays just after the value's last token.
    if (parser.peek_keyword("endobj")) {
        parser.take();
        end = parser.position();
    }
    return ParsedObject{std::move(object), end};
}

}  // namespace vaskel::pdf::detail
