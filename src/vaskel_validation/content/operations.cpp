// Content bytes into operations: operands as engine objects (integers,
// 32-bit reals, names, strings with their written form, arrays and
// dictionaries), each operation closed by its operator keyword.

#include <algorithm>
#include <array>
#include <limits>

#include "content/content.hpp"
#include "pdf/lexer.hpp"
#include "pdf/parser.hpp"

namespace vaskel {

namespace {

// The 73 operator keywords that count as defined. Only their keys are kept at runtime, packed into
// the 256-slot table below, so the table is under a third full.
constexpr std::array<std::string_view, 73> pdf14_operators = {
    "b",  "B",  "c",  "d",  "f",  "F",  "g",  "G",  "h",  "i",  "j",  "J",  "k",   "K",   "l",   "m",   "M",  "n",
    "q",  "Q",  "s",  "S",  "v",  "w",  "W",  "y",  "'",  "\"", "b*", "B*", "BI",  "BT",  "BX",  "cm",  "CS", "cs",
    "d0", "d1", "Do", "DP", "EI", "EX", "ET", "f*", "gs", "ID", "MP", "re", "RG",  "rg",  "ri",  "SC",  "sc", "sh",
    "T*", "Tc", "Td", "TD", "Tf", "Tj", "TJ", "TL", "Tm", "Tr", "Ts", "Tw", "Tz",  "W*",  "BDC", "BMC", "EMC", "SCN",
    "scn",
};

// The operator keys in an open-addressed table: every operator of the
// content is looked up, so one probe or two instead of a search.
constexpr std::size_t operator_slots = 256;

// Multiplicative hashing with the constant close to 2^32 divided by the golden ratio. The product
// wraps in 32-bit unsigned arithmetic, and the top 8 bits give a slot in 0..255, which matches
// operator_slots.
constexpr std::size_t operator_slot(std::uint32_t key) { return (key * 2654435761u) >> 24; }

// Built at compile time with linear probing: a taken slot moves the key to the next slot, wrapping
// at 256. A zero entry marks an empty slot. The probe loop always ends because 73 keys leave free
// slots.
constexpr auto operator_table = [] {
    std::array<std::uint32_t, operator_slots> table{};
    for (std::string_view op : pdf14_operators) {
        std::size_t slot = operator_slot(op_key(op));
        while (table[slot] != 0) slot = (slot + 1) % operator_slots;
        table[slot] = op_key(op);
    }
    return table;
}();

}  // namespace

// Probes from the key's home slot until it finds the key or an empty slot. Since some slots stay
// empty, every lookup ends within one pass of the table.
bool is_pdf14_operator(std::string_view op) {
    const std::uint32_t key = op_key(op);
    // A zero key would match the first empty slot it reached and be reported as an operator, so it
    // is rejected before probing.
    if (key == 0) return false;
    for (std::size_t slot = operator_slot(key);; slot = (slot + 1) % operator_slots) {
        if (operator_table[slot] == key) return true;
        if (operator_table[slot] == 0) return false;
    }
}

ContentOperationReader::ContentOperationReader(std::string_view bytes) : lexer_(bytes) {}

// While no array or dictionary is open, a value becomes an operand of the pending operation.
// Inside one, it goes to work_, where the innermost frame remembers the index its items start at.
void ContentOperationReader::place(pdf::Object value) {
    if (frames_.empty()) {
        operands_.push_back(std::move(value));
    } else {
        work_.push_back(std::move(value));
    }
}

// Fast path for whitespace-delimited keywords and plain numbers. On anything else it leaves the
// lexer at the first significant byte and returns false, and lexer_.next() reads the token
// instead. This includes names, strings, delimiters and numbers the grammar check rejects.
bool ContentOperationReader::read_plain(pdf::Token& token) {
    const std::string_view text = lexer_.text();
    const std::size_t start = pdf::skip_whitespace_and_comments(text, lexer_.position());
    // A byte that is not regular, such as a delimiter, starts a token this path does not handle.
    // Seeking to start lets the lexer resume past the whitespace and comments already skipped.
    if (start >= text.size() || !pdf::is_regular(text[start])) {
        lexer_.seek(start);
        return false;
    }
    const std::size_t end = pdf::regular_run_end(text, start);
    const std::string_view run = text.substr(start, end - start);
    const char first = run.front();
    token.start = start;
    token.end = end;
    // A run that starts with anything but a digit, sign or dot is a keyword. That covers operators
    // as well as true, false and null, which next() sorts out.
    if (!(pdf::is_digit(first) || first == '+' || first == '-' || first == '.')) {
        token.kind = pdf::TokenKind::Keyword;
        lexer_.seek(end);
        return true;
    }
    // The lexer's number grammar, [+-]? (digits ('.' digits*)? | '.' digits+);
    // what it rejects, and integers long enough to overflow, are left to it.
    std::size_t i = (first == '+' || first == '-') ? 1 : 0;
    // Digit counts before and after the dot decide the token kind and whether it fits.
    std::size_t int_digits = 0;
    std::size_t frac_digits = 0;
    bool dot = false;
    while (i < run.size() && pdf::is_digit(run[i])) ++i, ++int_digits;
    if (i < run.size() && run[i] == '.') {
        dot = true;
        ++i;
        while (i < run.size() && pdf::is_digit(run[i])) ++i, ++frac_digits;
    }
    // Rejects trailing bytes ("1.2.3" stops at the second dot, with i 3 against size 5), runs with
    // no digits ("+", "-."), and integers of more than 18 digits. Any 18-digit magnitude is below
    // 10^18 and fits in int64_t, so the loop below cannot overflow.
    if (i != run.size() || int_digits + frac_digits == 0 || (!dot && int_digits > 18)) {
        lexer_.seek(start);
        return false;
    }
    if (dot) {
        token.kind = pdf::TokenKind::Real;
        // Any number with a dot becomes a 32-bit real, even "5." with no fraction digits.
        token.real = pdf::parse_plain_real<float>(run);
    } else {
        std::int64_t magnitude = 0;
        // Without a dot, the last int_digits bytes are exactly the digits after any sign. For
        // "-42", k starts at 1 and builds 4, then 42.
        for (std::size_t k = run.size() - int_digits; k < run.size(); ++k) magnitude = magnitude * 10 + (run[k] - '0');
        token.kind = pdf::TokenKind::Integer;
        token.integer = first == '-' ? -magnitude : magnitude;
    }
    lexer_.seek(end);
    return true;
}

// Reads tokens until an operator keyword closes an operation, the bytes end, or the syntax breaks.
// Only on Step::Operation do op_ and operands_ hold that operation. operands_ is cleared on entry,
// so they last only until the next call.
ContentOperationReader::Step ContentOperationReader::next() {
    using pdf::TokenKind;
    operands_.clear();
    pdf::Token token;
    for (;;) {
        if (!read_plain(token)) token = lexer_.next();
        switch (token.kind) {
            case TokenKind::End:
                // Operands without an operator at the end are dropped.
                operands_.clear();
                // Reaching the end with an array or dictionary still open is malformed.
                return frames_.empty() ? Step::End : Step::Malformed;
            case TokenKind::Error:
            // Braces only appear in PostScript calculator functions, so they are never accepted as
            // content operands.
            case TokenKind::BraceOpen:
            case TokenKind::BraceClose: return Step::Malformed;
            case TokenKind::Integer: place(pdf::Object(token.integer)); break;
            case TokenKind::Real: place(pdf::Object(token.real)); break;
            case TokenKind::Name: place(pdf::Object(pdf::Name{std::move(token.text)})); break;
            case TokenKind::String: place(pdf::Object(pdf::String{std::move(token.text), false})); break;
            case TokenKind::HexString: place(pdf::Object(pdf::String{std::move(token.text), true})); break;
            case TokenKind::ArrayOpen:
            case TokenKind::DictOpen:
                // The open-frame depth is capped at pdf::max_nesting, so deeply nested input fails
                // instead of growing frames_ without bound.
                if (frames_.size() >= pdf::max_nesting) return Step::Malformed;
                frames_.push_back(Frame{token.kind == TokenKind::DictOpen, work_.size()});
                break;
            case TokenKind::ArrayClose:
            case TokenKind::DictClose: {
                const bool closes_dictionary = token.kind == TokenKind::DictClose;
                // A close with no open frame, or the wrong kind of close (as in "[ 1 >>"), is
                // malformed.
                if (frames_.empty() || frames_.back().is_dictionary != closes_dictionary) return Step::Malformed;
                const std::size_t first = frames_.back().first;
                frames_.pop_back();
                pdf::Object value;
                if (closes_dictionary) {
                    // An odd item count means a key without a value, as in "<< /A 1 /B >>".
                    if ((work_.size() - first) % 2 != 0) return Step::Malformed;
                    pdf::Dictionary dictionary;
                    dictionary.entries.reserve((work_.size() - first) / 2);
                    for (std::size_t i = first; i < work_.size(); i += 2) {
                        // Every even-position item must be a name: "<< 1 2 >>" is malformed.
                        auto* key = work_[i].as<pdf::Name>();
                        if (key == nullptr) return Step::Malformed;
                        // Entries are appended in order with no duplicate check, so a repeated key
                        // keeps both entries.
                        dictionary.entries.push_back(pdf::DictEntry{std::move(key->bytes), std::move(work_[i + 1])});
                    }
                    value = pdf::Object(std::move(dictionary));
                } else {
                    pdf::Array array;
                    array.items.assign(std::make_move_iterator(work_.begin() + static_cast<std::ptrdiff_t>(first)),
                                       std::make_move_iterator(work_.end()));
                    value = pdf::Object(std::move(array));
                }
                // Drops the moved-from items of the closed frame. The finished composite then goes
                // to the parent frame, or to the operands at top level.
                work_.resize(first);
                place(std::move(value));
                break;
            }
            case TokenKind::Keyword: {
                const std::string_view word = lexer_.keyword(token);
                // true, false and null are operand values, not operators, so they never end an
                // operation.
                if (word == "true" || word == "false") {
                    place(pdf::Object(word == "true"));
                    break;
                }
                if (word == "null") {
                    place(pdf::Object(pdf::Null{}));
                    break;
                }
                // An operator inside an array or dictionary is malformed.
                if (!frames_.empty()) return Step::Malformed;
                // Any other keyword ends the operation, including ones missing from the operator
                // table. Checking it against that table is left to the caller.
                op_ = word;
                return Step::Operation;
            }
        }
    }
}

// Only checks that the bytes split into well-formed operations; operands are read and then
// discarded.
bool content_operations_parse(std::string_view bytes) {
    ContentOperationReader reader(bytes);
    for (;;) {
        switch (reader.next()) {
            case ContentOperationReader::Step::Operation: break;
            case ContentOperationReader::Step::End: return true;
            case ContentOperationReader::Step::Malformed: return false;
        }
    }
}

// Flattens every operation's operands into one shared vector. Each ContentOperation holds its
// operator and a (first, count) range into that vector. Example: "1 2 m 3 l" gives operands [1, 2,
// 3], m with (0, 2) and l with (2, 1). Any malformed step discards the whole result.
std::optional<ContentOperations> parse_content_operations(std::string_view bytes) {
    ContentOperations result;
    ContentOperationReader reader(bytes);
    for (;;) {
        switch (reader.next()) {
            case ContentOperationReader::Step::Operation: {
                const std::uint32_t first = static_cast<std::uint32_t>(result.operands.size());
                const std::size_t count = reader.operands().size();
                // first and count are stored as 32-bit values, so the total operand count must
                // stay within uint32_t.
                if (result.operands.size() + count > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
                // The reader's operands are moved out. This is harmless because next() clears them
                // before reading the next operation.
                result.operands.insert(result.operands.end(), std::make_move_iterator(reader.operands().begin()),
                                       std::make_move_iterator(reader.operands().end()));
                result.operations.push_back(ContentOperation{reader.op(), first, static_cast<std::uint32_t>(count)});
                break;
            }
            case ContentOperationReader::Step::End: return result;
            case ContentOperationReader::Step::Malformed: return std::nullopt;
        }
    }
}

}  // namespace vaskel
