// The repair pass. The copy is made lazily: a well-formed file is only read,
// never copied. Every step is one forward pass (or a walk of the
// cross-reference chain, each section visited once).

#include "syntax/repair.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <set>
#include <vector>

#include "pdf/lexer.hpp"

namespace vaskel {

namespace lex = pdf;

namespace {

// The trailer dictionaries met by the repair are read with fixed limits:
// they only need Prev.
constexpr std::size_t repair_parser_depth = 128;
constexpr std::size_t repair_parser_nodes = 32768;

bool is_eol(char c) { return c == '\r' || c == '\n'; }
bool is_separator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::size_t line_end_from(std::string_view data, std::size_t pos) {
    while (pos < data.size() && !is_eol(data[pos])) ++pos;
    return pos;
}

std::size_t after_eol(std::string_view data, std::size_t pos) {
    if (pos < data.size() && data[pos] == '\r') return pos + 1 < data.size() && data[pos + 1] == '\n' ? pos + 2 : pos + 1;
    if (pos < data.size() && data[pos] == '\n') return pos + 1;
    return pos;
}

bool all_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return lex::is_digit(c); });
}

std::optional<std::uint64_t> read_unsigned(std::string_view digits, std::uint64_t max) {
    if (!all_digits(digits)) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : digits) {
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (max - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// `value` in exactly `width` decimal digits, zero-padded; nothing when it needs more.
std::optional<std::string> padded_digits(std::uint64_t value, std::size_t width) {
    std::string text = std::to_string(value);
    if (text.size() > width) return std::nullopt;
    text.insert(0, width - text.size(), '0');
    return text;
}

// The first tokens of a cross-reference line (split at TAB, LF, FF, CR and
// SPACE) and how many there are in all.
struct LineTokens {
    std::array<std::string_view, 3> first{};
    std::size_t count = 0;
};

LineTokens tokens_of(std::string_view line) {
    LineTokens tokens;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_separator(line[i])) ++i;
        if (i >= line.size()) break;
        const std::size_t start = i;
        while (i < line.size() && !is_separator(line[i])) ++i;
        if (tokens.count < tokens.first.size()) tokens.first[tokens.count] = line.substr(start, i - start);
        ++tokens.count;
    }
    return tokens;
}

bool is_entry(const LineTokens& tokens) {
    return tokens.count > 2 && (tokens.first[2] == "f" || tokens.first[2] == "n");
}

// The line that closes a section: "trailer" alone, or the keyword with the
// dictionary opening on the same line.
bool is_trailer_line(std::string_view data, std::size_t line_start) {
    return bounded_keyword_at(data, line_start, "trailer");
}

// The data being repaired: the input until a step changes something, then
// an owned copy.
class Work {
public:
    explicit Work(std::string_view input) : input_(input) {}

    std::string_view view() const { return owned_ ? std::string_view(copy_) : input_; }
    bool changed() const { return owned_; }
    // True once a step inserted or removed bytes: offsets no longer match the input.
    bool shifted() const { return shifted_; }
    std::string take() { return std::move(copy_); }

    void set(std::size_t offset, char c) {
        if (view()[offset] == c) return;
        own();
        copy_[offset] = c;
    }
    void overwrite(std::size_t offset, std::string_view bytes) {
        if (view().substr(offset, bytes.size()) == bytes) return;
        own();
        copy_.replace(offset, bytes.size(), bytes);
    }
    // Replaces [start, end) by `bytes`, which may differ in length.
    void splice(std::size_t start, std::size_t end, std::string_view bytes) {
        if (end - start == bytes.size()) {
            overwrite(start, bytes);
            return;
        }
        own();
        copy_.replace(start, end - start, bytes);
        shifted_ = true;
    }
    void reset(std::string data) {
        copy_ = std::move(data);
        owned_ = true;
        shifted_ = true;
    }

private:
    void own() {
        if (!owned_) {
            copy_.assign(input_);
            owned_ = true;
        }
    }

    std::string_view input_;
    std::string copy_;
    bool owned_ = false;
    bool shifted_ = false;
};

// The xref keyword that the last startxref points at, white-space skipped.
std::optional<std::size_t> startxref_target(std::string_view data) {
    const auto parts = final_startxref_parts(data);
    if (!parts || parts->value >= data.size()) return std::nullopt;
    auto pos = static_cast<std::size_t>(parts->value);
    while (pos < data.size() && lex::is_whitespace(data[pos])) ++pos;
    return pos;
}

void replace_startxref_value(Work& work, std::uint64_t value) {
    const auto parts = final_startxref_parts(work.view());
    if (!parts) return;
    work.splice(parts->digits_start, parts->digits_end, std::to_string(value));
}

// --- header --------------------------------------------------------------------

// Drops bytes before "%PDF-", fixes "%PDF-x.d" to "%PDF-1.d", and ends a
// header line padded with white-space right after its eight bytes. Returns
// the number of bytes dropped.
std::size_t repair_header_syntax(Work& work) {
    const std::size_t header = work.view().find("%PDF-");
    if (header == std::string_view::npos) return 0;
    if (header > 0) work.reset(std::string(work.view().substr(header)));
    const std::string_view data = work.view();
    if (data.size() > 7 && !lex::is_digit(data[5]) && data[6] == '.' && lex::is_digit(data[7])) work.set(5, '1');
    const std::size_t end = line_end_from(work.view(), 0);
    if (end > 8) {
        const std::string_view rest = work.view().substr(8, end - 8);
        if (std::all_of(rest.begin(), rest.end(), [](char c) { return c == ' ' || c == '\t'; })) work.set(8, '\n');
    }
    return header;
}

// Ten digits, SPACE, five digits, SPACE, n or f at `pos`, ending the line.
bool is_classic_entry_at(std::string_view data, std::size_t pos) {
    if (data.size() - pos < 18) return false;
    const std::string_view entry = data.substr(pos, 18);
    for (std::size_t k = 0; k < 18; ++k) {
        const char c = entry[k];
        if (k == 10 || k == 16) {
            if (c != ' ') return false;
        } else if (k == 17) {
            if (c != 'n' && c != 'f') return false;
        } else if (!lex::is_digit(c)) {
            return false;
        }
    }
    return pos + 18 == data.size() || data[pos + 18] == ' ' || is_eol(data[pos + 18]);
}

void repair_offsets_for_header(Work& work, std::size_t dropped) {
    if (dropped == 0) return;
    for (std::size_t pos = 0; pos < work.view().size();) {
        const std::string_view data = work.view();
        if (is_classic_entry_at(data, pos)) {
            const std::uint64_t offset = *read_unsigned(data.substr(pos, 10), std::numeric_limits<std::uint64_t>::max());
            if (offset >= dropped) work.overwrite(pos, *padded_digits(offset - dropped, 10));
        }
        pos = after_eol(work.view(), line_end_from(work.view(), pos));
    }
    const auto parts = final_startxref_parts(work.view());
    if (parts && parts->value >= dropped) replace_startxref_value(work, parts->value - dropped);
}

// --- startxref and cross-reference sections ------------------------------------

void repair_startxref_whitespace(Work& work) {
    const std::string_view data = work.view();
    const auto parts = final_startxref_parts(data);
    if (!parts || parts->value >= data.size() || !lex::is_whitespace(data[parts->value])) return;
    auto pos = static_cast<std::size_t>(parts->value);
    while (pos < data.size() && lex::is_whitespace(data[pos])) ++pos;
    if (data.substr(pos, 4) != "xref") return;
    const std::string digits = std::to_string(pos);
    if (digits.size() == parts->digits_end - parts->digits_start) work.overwrite(parts->digits_start, digits);
}

// Entries of the last section ended by a lone LF or CR get a SPACE before
// it, so that every entry is 20 bytes.
void repair_xref_entry_eols(Work& work) {
    const std::string_view data = work.view();
    const auto xref = startxref_target(data);
    if (!xref || data.substr(*xref, 4) != "xref") return;
    std::vector<std::size_t> insert_at;
    for (std::size_t i = *xref + 4; i < data.size();) {
        if (is_trailer_line(data, i)) break;
        const std::size_t end = line_end_from(data, i);
        if (end >= data.size()) break;
        const std::string_view line = data.substr(i, end - i);
        const bool crlf = data[end] == '\r' && end + 1 < data.size() && data[end + 1] == '\n';
        if (is_entry(tokens_of(line)) && !crlf && line.back() != ' ') insert_at.push_back(end);
        i = after_eol(data, end);
    }
    if (insert_at.empty()) return;
    std::string repaired;
    repaired.reserve(data.size() + insert_at.size());
    std::size_t copied = 0;
    for (const std::size_t at : insert_at) {
        repaired.append(data.substr(copied, at - copied));
        repaired.push_back(' ');
        copied = at;
    }
    repaired.append(data.substr(copied));
    const std::size_t xref_offset = *xref;
    work.reset(std::move(repaired));
    replace_startxref_value(work, xref_offset);
}

// Length-preserving fixes along the chain of classic sections: an empty line
// after "xref", white-space before a subsection header, and subsection
// headers whose numbers are not separated by exactly one SPACE.
void repair_xref_syntax(Work& work) {
    const auto start = startxref_target(work.view());
    if (!start) return;
    std::set<std::size_t> visited;
    std::size_t section = *start;
    while (section < work.view().size() && work.view().substr(section, 4) == "xref" && visited.insert(section).second) {
        if (work.view().substr(section + 4, 2) == "\n\n") work.set(section + 4, ' ');
        std::size_t end = line_end_from(work.view(), section + 4);
        if (end >= work.view().size()) return;
        std::size_t i = after_eol(work.view(), end);
        std::optional<std::size_t> next_section;
        for (;;) {
            const std::size_t n = work.view().size();
            if (i >= n) return;
            std::size_t run = i;
            while (run < n && is_separator(work.view()[run])) ++run;
            if (run > i && run < n && lex::is_digit(work.view()[run])) {
                for (std::size_t k = i; k < run; ++k) work.set(k, '0');
            }
            const std::string_view data = work.view();
            if (is_trailer_line(data, i)) {
                RawParser parser(data, i + 7, repair_parser_depth, repair_parser_nodes);
                parser.skip_space_and_comments();
                const auto trailer = parser.parse_value(0);
                const RawValue* prev = trailer ? trailer->dictionary_value("Prev") : nullptr;
                const auto offset = prev ? prev->as_u64() : std::nullopt;
                if (offset && *offset < n && !visited.contains(static_cast<std::size_t>(*offset))) {
                    next_section = static_cast<std::size_t>(*offset);
                }
                break;
            }
            end = line_end_from(data, i);
            if (i == end || !lex::is_digit(data[i])) return;
            std::size_t first_end = i;
            while (first_end < end && lex::is_digit(data[first_end])) ++first_end;
            std::size_t next_digit = first_end;
            while (next_digit < end && !lex::is_digit(data[next_digit])) ++next_digit;
            if (next_digit < end && next_digit > first_end &&
                !(next_digit - first_end == 1 && data[first_end] == ' ')) {
                work.set(first_end, ' ');
                for (std::size_t k = first_end + 1; k < next_digit; ++k) work.set(k, '0');
            }
            const auto header = parse_subsection_header(work.view().substr(i, end - i));
            if (!header) return;
            i = after_eol(work.view(), end);
            for (std::uint64_t entry = 0; entry < header->count && i < n; ++entry) {
                i = after_eol(work.view(), line_end_from(work.view(), i));
            }
        }
        if (!next_section) return;
        section = *next_section;
    }
}

// Position of the last header line of every object, over data whose offsets
// no longer match the scan: the same walk as the scan's object index, with
// the stream data skipped.
std::map<pdf::ObjectId, std::size_t> header_positions(std::string_view data) {
    std::map<pdf::ObjectId, std::size_t> positions;
    const RawKeywordPositions keywords = index_raw_keyword_positions(data);
    std::size_t pos = 0;
    while (pos < data.size()) {
        if (pos == 0 || is_eol(data[pos - 1])) {
            if (const auto header = indirect_object_header(data, pos)) {
                positions.insert_or_assign(pdf::ObjectId{header->number, header->generation}, pos);
                std::optional<std::size_t> next = after_eol(data, header->line_end);
                RawParser parser(data, pos, repair_parser_depth, repair_parser_nodes);
                parser.consume_digits();
                parser.skip_space_and_comments();
                parser.consume_digits();
                parser.skip_space_and_comments();
                parser.consume_keyword("obj");
                parser.skip_space_and_comments();
                const auto value = parser.parse_value(0);
                if (value && value->is<RawDictionary>()) {
                    parser.skip_space_and_comments();
                    if (parser.consume_keyword("stream")) {
                        if (const auto data_start = stream_data_start(data, parser.position)) {
                            std::optional<std::uint64_t> endstream;
                            const RawValue* length = value->dictionary_value("Length");
                            const auto declared = length ? length->as_u64() : std::nullopt;
                            if (declared && *declared <= std::numeric_limits<std::uint64_t>::max() - *data_start) {
                                endstream = keywords.first_endstream_from(*data_start + *declared);
                            }
                            if (!endstream) endstream = keywords.first_endstream_from(*data_start);
                            if (!endstream) break;
                            next = static_cast<std::size_t>(*endstream + 9);
                        }
                    }
                }
                pos = *next;
                continue;
            }
        }
        pos = after_eol(data, line_end_from(data, pos));
    }
    return positions;
}

// True when the entry's offset is the start of a header line of `id`. Such
// an entry is left alone even when a later header of the same id exists: an
// earlier revision of an updated file rightly points at its own version.
bool points_at_header(std::string_view data, std::string_view offset_digits, pdf::ObjectId id) {
    const auto offset = read_unsigned(offset_digits, std::numeric_limits<std::uint64_t>::max());
    if (!offset || *offset >= data.size()) return false;
    const auto at = static_cast<std::size_t>(*offset);
    if (at > 0 && !is_eol(data[at - 1])) return false;
    const auto header = indirect_object_header(data, at);
    return header && header->number == id.number && header->generation == id.generation;
}

// Rewrites the offsets of in-use entries that do not point at a header of
// their object, with the position of the last header of that object.
void repair_xref_offsets(Work& work, const RawScanIndex& index) {
    // Built on the first entry that needs it: in a well-formed file every
    // entry already points at its header and no index is needed.
    std::optional<std::map<pdf::ObjectId, std::size_t>> positions;
    auto position_of = [&](pdf::ObjectId id) -> std::optional<std::size_t> {
        if (!positions) {
            if (work.shifted()) {
                positions = header_positions(work.view());
            } else {
                positions.emplace();
                for (const auto& [offset, location] : index.objects) {
                    positions->insert_or_assign(pdf::ObjectId{location.number, location.generation},
                                                static_cast<std::size_t>(offset));
                }
            }
        }
        const auto found = positions->find(id);
        if (found == positions->end()) return std::nullopt;
        return found->second;
    };

    std::size_t search = 0;
    for (;;) {
        const std::string_view data = work.view();
        const std::size_t n = data.size();
        const std::size_t keyword = data.find("xref", search);
        if (keyword == std::string_view::npos) return;
        search = keyword + 4;
        if ((keyword > 0 && !is_eol(data[keyword - 1])) || (keyword + 4 < n && !is_eol(data[keyword + 4]))) continue;

        std::optional<std::uint64_t> current;
        std::size_t i = after_eol(data, keyword + 4);
        while (i < n) {
            const std::size_t end = line_end_from(data, i);
            const std::string_view line = data.substr(i, end - i);
            const LineTokens tokens = tokens_of(line);
            if (tokens.count == 2) {
                // A subsection header: the first object number of its entries.
                const auto first = read_unsigned(tokens.first[0], std::numeric_limits<std::uint32_t>::max());
                if (!first || !all_digits(tokens.first[1])) break;
                current = first;
            } else if (is_entry(tokens)) {
                const auto generation = read_unsigned(tokens.first[1], std::numeric_limits<std::uint16_t>::max());
                if (tokens.first[2] == "n" && current && *current <= std::numeric_limits<std::uint32_t>::max() &&
                    generation && tokens.first[0].data() == line.data() && tokens.first[0].size() >= 10 &&
                    all_digits(tokens.first[0])) {
                    const pdf::ObjectId id{static_cast<std::uint32_t>(*current), static_cast<std::uint16_t>(*generation)};
                    if (!points_at_header(data, tokens.first[0], id)) {
                        if (const auto position = position_of(id)) {
                            // Written in the token's own width, normally ten digits.
                            if (const auto digits = padded_digits(*position, tokens.first[0].size())) {
                                work.overwrite(i, *digits);
                            }
                        }
                    }
                }
                if (current) ++*current;
            } else if (tokens.count != 0) {
                break;  // "trailer", or anything else, closes the section
            }
            if (end >= n) break;
            i = after_eol(data, end);
        }
        search = std::max(search, i);
    }
}

// Non-hex characters inside hexadecimal strings become '0'. Literal strings,
// comments and stream data are passed over.
void repair_hex_strings(Work& work) {
    const std::string_view data = work.view();
    const std::size_t n = data.size();
    std::size_t nesting = 0;
    std::size_t i = 0;
    while (i < n) {
        const char c = data[i];
        if (nesting > 0) {
            if (c == '\\') {
                i += 2;
                continue;
            }
            if (c == '(') ++nesting;
            if (c == ')') --nesting;
            ++i;
            continue;
        }
        switch (c) {
            case '%': i = line_end_from(data, i); continue;
            case '(':
                nesting = 1;
                ++i;
                continue;
            case '<': {
                if (i + 1 < n && data[i + 1] == '<') {
                    i += 2;
                    continue;
                }
                const std::size_t close = data.find('>', i + 1);
                if (close == std::string_view::npos) return;
                for (std::size_t k = i + 1; k < close; ++k) {
                    if (lex::hex_digit(data[k]) < 0 && !lex::is_whitespace(data[k])) work.set(k, '0');
                }
                i = close + 1;
                continue;
            }
            case 's':
                // The keyword stream, not the name /stream.
                if ((i == 0 || data[i - 1] != '/') && bounded_keyword_at(data, i, "stream")) {
                    const auto endstream = find_bounded_keyword(data, i + 6, n);
                    if (!endstream) return;
                    i = *endstream + 9;
                    continue;
                }
                ++i;
                continue;
            default: ++i;
        }
    }
}

}  // namespace

std::optional<std::string> repair_for_reader(std::string_view input, const RawScanIndex& index) {
    Work work(input);
    const std::size_t dropped = repair_header_syntax(work);
    repair_offsets_for_header(work, dropped);
    repair_startxref_whitespace(work);
    repair_xref_entry_eols(work);
    repair_xref_syntax(work);
    repair_xref_offsets(work, index);
    repair_hex_strings(work);
    if (!work.changed()) return std::nullopt;
    return work.take();
}

}  // namespace vaskel
