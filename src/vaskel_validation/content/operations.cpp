// Content bytes into operations: operands as engine objects (integers,
// 32-bit reals, names, strings with their written form, arrays and
// dictionaries), each operation closed by its operator keyword.

#include <array>
#include <limits>

#include "content_support.hpp"
#include "pdf_reader/lexer.hpp"
#include "pdf_reader/parser.hpp"

namespace vaskel {

namespace {

constexpr std::array<std::string_view, 73> pdf14_operators = {
    "b",  "B",  "c",  "d",  "f",  "F",  "g",  "G",  "h",  "i",  "j",  "J",  "k",   "K",   "l",   "m",   "M",  "n",
    "q",  "Q",  "s",  "S",  "v",  "w",  "W",  "y",  "'",  "\"", "b*", "B*", "BI",  "BT",  "BX",  "cm",  "CS", "cs",
    "d0", "d1", "Do", "DP", "EI", "EX", "ET", "f*", "gs", "ID", "MP", "re", "RG",  "rg",  "ri",  "SC",  "sc", "sh",
    "T*", "Tc", "Td", "TD", "Tf", "Tj", "TJ", "TL", "Tm", "Tr", "Ts", "Tw", "Tz",  "W*",  "BDC", "BMC", "EMC", "SCN",
    "scn",
};

// An array or dictionary being built: its items start at `first` of the
// work list; a dictionary keeps its key waiting for a value.
struct Frame {
    bool is_dictionary = false;
    std::size_t first = 0;
};

}  // namespace

bool is_pdf14_operator(std::string_view op) {
    if (op.empty() || op.size() > 3) return false;
    for (std::string_view known : pdf14_operators) {
        if (known == op) return true;
    }
    return false;
}

std::optional<ContentOperations> parse_content_operations(std::string_view bytes) {
    using pdf::detail::TokenKind;
    ContentOperations result;
    // Values of open containers: arrays hold items, dictionaries alternate
    // key names (as Name objects) and values.
    std::vector<pdf::Object> work;
    std::vector<Frame> frames;
    std::uint32_t operation_start = 0;
    pdf::detail::Lexer lexer(bytes);

    auto place = [&](pdf::Object value) {
        if (frames.empty()) {
            result.operands.push_back(std::move(value));
        } else {
            work.push_back(std::move(value));
        }
    };

    for (;;) {
        pdf::detail::Token token = lexer.next();
        switch (token.kind) {
            case TokenKind::End:
                // Operands without an operator at the end are dropped.
                if (!frames.empty()) return std::nullopt;
                result.operands.resize(operation_start);
                return result;
            case TokenKind::Error:
            case TokenKind::BraceOpen:
            case TokenKind::BraceClose: return std::nullopt;
            case TokenKind::Integer: place(pdf::Object(token.integer)); break;
            case TokenKind::Real: place(pdf::Object(token.real)); break;
            case TokenKind::Name: place(pdf::Object(pdf::Name{std::move(token.text)})); break;
            case TokenKind::String: place(pdf::Object(pdf::String{std::move(token.text), false})); break;
            case TokenKind::HexString: place(pdf::Object(pdf::String{std::move(token.text), true})); break;
            case TokenKind::ArrayOpen:
            case TokenKind::DictOpen:
                if (frames.size() >= pdf::detail::max_nesting) return std::nullopt;
                frames.push_back(Frame{token.kind == TokenKind::DictOpen, work.size()});
                break;
            case TokenKind::ArrayClose:
            case TokenKind::DictClose: {
                const bool closes_dictionary = token.kind == TokenKind::DictClose;
                if (frames.empty() || frames.back().is_dictionary != closes_dictionary) return std::nullopt;
                const std::size_t first = frames.back().first;
                frames.pop_back();
                pdf::Object value;
                if (closes_dictionary) {
                    if ((work.size() - first) % 2 != 0) return std::nullopt;
                    pdf::Dictionary dictionary;
                    dictionary.entries.reserve((work.size() - first) / 2);
                    for (std::size_t i = first; i < work.size(); i += 2) {
                        auto* key = work[i].as<pdf::Name>();
                        if (key == nullptr) return std::nullopt;
                        dictionary.entries.push_back(pdf::DictEntry{std::move(key->bytes), std::move(work[i + 1])});
                    }
                    value = pdf::Object(std::move(dictionary));
                } else {
                    pdf::Array array;
                    array.items.assign(std::make_move_iterator(work.begin() + static_cast<std::ptrdiff_t>(first)),
                                       std::make_move_iterator(work.end()));
                    value = pdf::Object(std::move(array));
                }
                work.resize(first);
                place(std::move(value));
                break;
            }
            case TokenKind::Keyword: {
                const std::string_view word = lexer.keyword(token);
                if (word == "true" || word == "false") {
                    place(pdf::Object(word == "true"));
                    break;
                }
                if (word == "null") {
                    place(pdf::Object(pdf::Null{}));
                    break;
                }
                // An operator inside an array or dictionary is malformed.
                if (!frames.empty()) return std::nullopt;
                if (result.operands.size() > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
                const auto end = static_cast<std::uint32_t>(result.operands.size());
                result.operations.push_back(ContentOperation{word, operation_start, end - operation_start});
                operation_start = end;
                break;
            }
        }
    }
}

}  // namespace vaskel
