/*
 * Turns raw XML bytes into a namespace-resolved tree while bounding the work done on hostile
 * input. decode_xml picks UTF-32, UTF-16 or UTF-8 from the first bytes and always yields UTF-8.
 * parse_xml then runs parse_once: a tag-by-tag pre-flight scan for depth, node count and refused
 * constructs, a scan for control characters XML forbids, a pugixml load, and convert, which copies
 * the tree while keeping a stack of namespace declarations. When that fails, the text goes through
 * repair_xml_controls and is parsed once more. The finished tree's depth is checked a last time.
 */
#include "engine/xml_safety.hpp"

#include <pugixml.hpp>

#include <cstdint>
#include <utility>

#include "engine/text.hpp"

namespace vaskel::xml {

namespace {

// Stands in for surrogates, code points above U+10FFFF and a trailing incomplete code unit, so the
// output is always well-formed UTF-8.
constexpr char32_t replacement = 0xFFFD;

// Reads the byte as unsigned so that shifts and comparisons never see a negative value where char
// is signed.
std::uint8_t byte_at(std::string_view bytes, std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); }

// Surrogates and values above 0x10FFFF have no UTF-8 form. For example, a lone unit 0xD800 is
// written as U+FFFD.
void append_checked(std::string& out, std::uint32_t code_point) {
    if ((code_point >= 0xD800 && code_point <= 0xDFFF) || code_point > 0x10FFFF) code_point = replacement;
    append_utf8(out, static_cast<char32_t>(code_point));
}

// Reads whole 4-byte units in the given byte order: bytes 00 00 00 41 read big-endian, or 41 00 00
// 00 read little-endian, both give 'A'. Only a leading U+FEFF is dropped as a byte-order mark.
std::string decode_utf32(std::string_view bytes, bool big_endian) {
    std::string out;
    std::size_t i = 0;
    bool first = true;
    for (; i + 4 <= bytes.size(); i += 4) {
        std::uint32_t unit = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const std::uint32_t b = byte_at(bytes, i + k);
            unit |= big_endian ? b << (8 * (3 - k)) : b << (8 * k);
        }
        // The mark is skipped only as the very first unit; a later U+FEFF is kept as an ordinary
        // character.
        if (first && unit == 0xFEFF) {
            first = false;
            continue;
        }
        first = false;
        append_checked(out, unit);
    }
    // One to three leftover bytes that do not make a full unit become a single U+FFFD.
    if (i < bytes.size()) append_utf8(out, replacement);
    return out;
}

// Joins surrogate pairs into one code point. For example, D83D DE00 gives 0x10000 + (0x3D << 10) +
// 0x200 = U+1F600.
std::string decode_utf16(std::string_view bytes, bool big_endian) {
    std::string out;
    const std::size_t units = bytes.size() / 2;
    auto unit_at = [&](std::size_t u) -> std::uint32_t {
        const std::uint32_t a = byte_at(bytes, 2 * u), b = byte_at(bytes, 2 * u + 1);
        return big_endian ? (a << 8 | b) : (b << 8 | a);
    };
    std::size_t u = 0;
    // A byte-order mark is dropped only as the first unit.
    if (units > 0 && unit_at(0) == 0xFEFF) u = 1;
    for (; u < units; ++u) {
        const std::uint32_t unit = unit_at(u);
        // A high surrogate is paired only if another unit follows and that unit is a low
        // surrogate. Otherwise it, like a lone low surrogate, reaches append_checked and becomes
        // U+FFFD.
        if (unit >= 0xD800 && unit <= 0xDBFF && u + 1 < units) {
            const std::uint32_t low = unit_at(u + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                append_utf8(out, static_cast<char32_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00)));
                ++u;
                continue;
            }
        }
        append_checked(out, unit);
    }
    // An odd byte count leaves half a unit, which becomes one U+FFFD at the end.
    if (bytes.size() % 2 != 0) append_utf8(out, replacement);
    return out;
}

// Length of the valid UTF-8 sequence starting at `i`, or 0.
std::size_t valid_sequence(std::string_view bytes, std::size_t i) {
    // A sequence counts only when it is complete; a truncated or malformed one yields 0 and is
    // handled byte by byte by the caller.
    const Utf8Sequence sequence = utf8_sequence_at(bytes, i);
    return sequence.complete() ? sequence.length : 0;
}

// Windows-1252 characters of the bytes 0x80 to 0x9F; the five unassigned
// bytes become SPACE.
constexpr char16_t windows_1252[32] = {
    0x20AC, 0x0020, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x0020, 0x017D, 0x0020, 0x0020, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x0020, 0x017E, 0x0178,
};

// The first pass only checks validity. If every sequence is valid, the text (minus any BOM) is
// returned as it is, without control repair. Otherwise it is rebuilt, each stray byte being mapped
// on its own. For example, a lone 0xE9 becomes U+00E9, written as C3 A9.
std::string decode_utf8(std::string_view bytes) {
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    bool valid = true;
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = valid_sequence(bytes, i);
        if (length == 0) {
            valid = false;
            break;
        }
        i += length;
    }
    // Raw control characters in valid UTF-8 are left for find_forbidden_xml_character and the
    // repair retry in parse_xml.
    if (valid) return std::string(bytes);
    std::string out;
    // Each substituted byte becomes a multi-byte sequence, so the output grows. The reserve is
    // only a starting capacity.
    out.reserve(bytes.size() + bytes.size() / 2);
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = valid_sequence(bytes, i);
        if (length > 0) {
            out.append(bytes.substr(i, length));
            i += length;
            continue;
        }
        const std::uint8_t b = byte_at(bytes, i);
        // Bytes from 0xA0 up keep their own value as the code point, as Latin-1 does. Bytes 0x80
        // to 0x9F are looked up in the table at b - 0x80.
        append_utf8(out, b >= 0xA0 ? static_cast<char32_t>(b) : static_cast<char32_t>(windows_1252[b - 0x80]));
        ++i;
    }
    // Only this rebuilt path repairs controls here.
    return repair_xml_controls(out);
}

// Used only for repair: every C0 control except TAB, LF and CR, plus DEL.
bool is_forbidden_control(std::uint32_t c) {
    return c <= 8 || c == 11 || c == 12 || (c >= 14 && c <= 31) || c == 127;
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Assumes is_hex has already accepted c; any other character falls into the uppercase branch.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

// Length of a numeric character reference of one to four digits at `i`
// whose value is a forbidden control character, or 0.
std::size_t forbidden_reference(std::string_view text, std::size_t i) {
    // The reference is bounded to four digits, so a longer one such as "&#x00001;" stops before
    // its ';' and is left as it stands. "&#7;" gives value 7 and length 4; "&#x1F;" gives 0x1F and
    // length 6.
    if (text.substr(i, 2) != "&#") return 0;
    std::size_t j = i + 2;
    // Only a lowercase 'x' marks hexadecimal, so "&#X1;" has no decimal digits and yields 0.
    const bool hex = j < text.size() && text[j] == 'x';
    if (hex) ++j;
    const std::size_t digits_start = j;
    std::uint32_t value = 0;
    while (j < text.size() && j - digits_start < 4 &&
           (hex ? is_hex(text[j]) : (text[j] >= '0' && text[j] <= '9'))) {
        value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(hex ? hex_value(text[j]) : text[j] - '0');
        ++j;
    }
    // A reference needs at least one digit and a closing ';' straight after the digits read.
    if (j == digits_start || j >= text.size() || text[j] != ';') return 0;
    return is_forbidden_control(value) ? j + 1 - i : 0;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The characters XML 1.0 excludes below SPACE. DEL is allowed by XML, so it
// is only replaced when a packet is repaired for other reasons.
bool is_xml_forbidden_control(std::uint32_t c) { return c < 0x20 && c != '\t' && c != '\n' && c != '\r'; }

// The value of the numeric character reference at `i` ("&#" decimal digits
// ";" or "&#x" hexadecimal digits ";"), any number of digits; values beyond
// the Unicode range saturate.
std::optional<std::uint32_t> reference_value(std::string_view text, std::size_t i) {
    // Takes any number of digits, unlike forbidden_reference, so long zero-padded forms are still
    // judged.
    if (text.substr(i, 2) != "&#") return std::nullopt;
    std::size_t j = i + 2;
    const bool hex = j < text.size() && text[j] == 'x';
    if (hex) ++j;
    const std::size_t digits_start = j;
    std::uint32_t value = 0;
    for (; j < text.size() && (hex ? is_hex(text[j]) : (text[j] >= '0' && text[j] <= '9')); ++j) {
        const auto digit = static_cast<std::uint32_t>(hex ? hex_value(text[j]) : text[j] - '0');
        // Once above 0x10FFFF the value stops growing, so it cannot wrap around. Without this,
        // "&#4294967297;" (2^32 + 1) would wrap to 1 and be reported as U+0001 rather than passing
        // as out of range.
        value = value > 0x10FFFF ? value : value * (hex ? 16 : 10) + digit;
    }
    if (j == digits_start || j >= text.size() || text[j] != ';') return std::nullopt;
    return value;
}

// Always four uppercase hex digits after "U+"; for example, 7 gives "U+0007". Callers only pass
// values below 0x20.
std::string code_point_name(std::uint32_t c) {
    constexpr char digits[] = "0123456789ABCDEF";
    std::string name = "U+";
    for (int shift = 12; shift >= 0; shift -= 4) name.push_back(digits[(c >> shift) & 0xF]);
    return name;
}

}  // namespace

std::optional<std::string> find_forbidden_xml_character(std::string_view text) {
    // The first pass checks every byte, inside comments and CDATA too, since XML allows these
    // characters nowhere. A byte below 0x20 is never part of a multi-byte UTF-8 sequence, so
    // checking byte by byte is exact.
    for (const char c : text) {
        const auto byte = static_cast<std::uint8_t>(c);
        if (is_xml_forbidden_control(byte)) {
            return format("XML does not allow the control character {}", code_point_name(byte));
        }
    }
    // References are expanded in element text and attribute values only;
    // inside comments, CDATA sections and processing instructions "&#1;" is
    // plain text.
    bool in_tag = false;
    // Holds the open quote character inside a tag, or 0. A reference inside a quoted attribute
    // value falls through to the '&' check below, while names and spaces of the tag outside quotes
    // are skipped.
    char quote = 0;
    for (std::size_t pos = 0; pos < text.size(); ++pos) {
        const char c = text[pos];
        if (in_tag && quote == 0) {
            if (c == '>') in_tag = false;
            else if (c == '"' || c == '\'') quote = c;
            continue;
        }
        // The quote that closes an attribute value ends quoted mode, but the tag stays open until
        // its '>'.
        if (in_tag && c == quote) {
            quote = 0;
            continue;
        }
        // Outside tags, '<' either starts a comment, CDATA section or processing instruction,
        // which is skipped whole up to its terminator, or it opens a tag.
        if (!in_tag && c == '<') {
            const std::string_view rest = text.substr(pos);
            std::string_view terminator;
            if (rest.starts_with("<!--")) terminator = "-->";
            else if (rest.starts_with("<![CDATA[")) terminator = "]]>";
            else if (rest.starts_with("<?")) terminator = "?>";
            if (terminator.empty()) {
                in_tag = true;
                continue;
            }
            const std::size_t end = text.find(terminator, pos + 2);
            if (end == std::string_view::npos) return std::nullopt;  // the pre-flight scan reports it
            // Leaves pos on the last character of the terminator; the loop's increment then moves
            // past it.
            pos = end + terminator.size() - 1;
            continue;
        }
        if (c != '&') continue;
        // Only "&#" references are judged; named entities such as "&amp;" never yield a value.
        if (const auto value = reference_value(text, pos); value && is_xml_forbidden_control(*value)) {
            return format("XML does not allow a character reference to the control character {}",
                          code_point_name(*value));
        }
    }
    return std::nullopt;
}

// The 4-byte patterns are tested first because FF FE, the UTF-16 little-endian mark, is also the
// start of FF FE 00 00. Without a mark, the zero bytes around the first ASCII character decide:
// "<" is 00 00 00 3C in UTF-32BE, 3C 00 00 00 in UTF-32LE, 00 3C in UTF-16BE and 3C 00 in
// UTF-16LE.
std::string decode_xml(std::string_view bytes) {
    const std::size_t n = bytes.size();
    if (n >= 4) {
        const std::uint8_t b0 = byte_at(bytes, 0), b1 = byte_at(bytes, 1), b2 = byte_at(bytes, 2),
                           b3 = byte_at(bytes, 3);
        // Three leading zero bytes can only be big-endian UTF-32 text starting with an ASCII
        // character.
        if ((b0 == 0 && b1 == 0 && b2 == 0xFE && b3 == 0xFF) || (b0 == 0 && b1 == 0 && b2 == 0)) {
            return decode_utf32(bytes, true);
        }
        // A non-zero byte followed by two zeros is taken as little-endian UTF-32 text rather than
        // UTF-16 followed by a NUL.
        if ((b0 == 0xFF && b1 == 0xFE && b2 == 0 && b3 == 0) || (b0 != 0 && b1 == 0 && b2 == 0)) {
            return decode_utf32(bytes, false);
        }
    }
    if (n >= 2) {
        const std::uint8_t b0 = byte_at(bytes, 0), b1 = byte_at(bytes, 1);
        // A zero byte followed by a non-zero one is an ASCII character in big-endian UTF-16.
        if ((b0 == 0xFE && b1 == 0xFF) || (b0 == 0 && b1 != 0)) return decode_utf16(bytes, true);
        if ((b0 == 0xFF && b1 == 0xFE) || (b0 != 0 && b1 == 0)) return decode_utf16(bytes, false);
    }
    return decode_utf8(bytes);
}

// Works on bytes, so multi-byte UTF-8 sequences pass through untouched. A raw control byte is
// replaced one for one, but a whole reference shrinks to one space: "a&#1;b" becomes "a b".
std::string repair_xml_controls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        // The reference is tried before the byte, so "&#1;" is replaced whole and not left as
        // text.
        if (text[i] == '&') {
            if (const std::size_t length = forbidden_reference(text, i); length > 0) {
                out.push_back(' ');
                i += length;
                continue;
            }
        }
        const auto c = static_cast<std::uint8_t>(text[i]);
        out.push_back(is_forbidden_control(c) ? ' ' : text[i]);
        ++i;
    }
    return out;
}

// Reads only '<'-delimited structure, without a full parser. Text runs, comments, CDATA sections,
// processing instructions, elements and attributes each count as one node. Closing tags lower the
// depth, never below zero. Self-closing tags add a node without raising the depth. For example,
// "<a><b/></a>" gives two nodes and a peak depth of 1.
std::optional<std::string> preflight_xml_depth(std::string_view text) {
    const std::string too_many_nodes = format("XML node count exceeds {}", max_xml_nodes);
    std::size_t depth = 0;
    std::size_t nodes = 0;
    std::size_t pos = 0;
    // Moves pos past the terminator; returns false when the terminator never appears.
    auto skip_to = [&](std::size_t from, std::string_view terminator) -> bool {
        const std::size_t end = text.find(terminator, from);
        if (end == std::string_view::npos) return false;
        pos = end + terminator.size();
        return true;
    };
    while (pos < text.size()) {
        const std::size_t lt = text.find('<', pos);
        // Any characters before the next '<' count as one text run. This also covers trailing text
        // after the last tag, found when lt is npos.
        if (lt != pos) ++nodes;  // a text run
        if (lt == std::string_view::npos) break;
        const std::string_view rest = text.substr(lt);
        if (rest.starts_with("<!--")) {
            if (!skip_to(lt + 4, "-->")) return "unterminated XML construct";
            ++nodes;
        } else if (rest.starts_with("<![CDATA[")) {
            if (!skip_to(lt + 9, "]]>")) return "unterminated XML construct";
            ++nodes;
        } else if (rest.starts_with("<?")) {
            if (!skip_to(lt + 2, "?>")) return "unterminated XML construct";
            ++nodes;
        } else if (rest.starts_with("<!")) {
            return "DTD and XML declarations other than comments or CDATA are disabled";
        } else {
            char quote = 0;
            std::size_t end = lt + 1;
            // Quoted characters update last_non_space too. In "<a x='/'>" the last one before '>'
            // is the closing quote, so the slash inside the value does not make the tag look
            // self-closing.
            std::size_t last_non_space = lt;
            for (; end < text.size(); ++end) {
                const char c = text[end];
                if (quote != 0) {
                    if (c == quote) quote = 0;
                    last_non_space = end;
                    continue;
                }
                if (c == '>') break;
                if (c == '"' || c == '\'') quote = c;
                // Each '=' outside quotes counts as one attribute, namespace declarations
                // included.
                if (c == '=') ++nodes;  // an attribute
                if (!is_space(c)) last_non_space = end;
            }
            // A tag with no '>' before the end of the text is refused here.
            if (end >= text.size()) return "unterminated XML tag";
            pos = end + 1;
            // lt + 1 exists, because the '>' was found at or after it.
            if (text[lt + 1] == '/') {
                if (depth > 0) --depth;
            } else {
                ++nodes;
                // The tag is self-closing when its last non-space character before '>' is '/'. It
                // then adds no depth.
                if (text[last_non_space] != '/') {
                    ++depth;
                    if (depth > max_xml_depth) return format("XML nesting depth exceeds {}", max_xml_depth);
                }
            }
        }
        // Checked on each construct so that a huge document stops early.
        if (nodes > max_xml_nodes) return too_many_nodes;
    }
    // Repeats the check for a trailing text run, which leaves the loop through the break without
    // reaching the check inside it.
    if (nodes > max_xml_nodes) return too_many_nodes;
    return std::nullopt;
}

namespace {

// Only elements add a level; text, comments and other nodes are ignored. A top-level element is
// depth 1, so with a limit of 128 the 129th nested element fails.
bool element_depth_exceeds(const std::vector<Node>& nodes, std::size_t depth) {
    for (const Node& node : nodes) {
        if (node.kind != NodeKind::Element) continue;
        if (depth + 1 > max_xml_depth) return true;
        if (element_depth_exceeds(node.children, depth + 1)) return true;
    }
    return false;
}

// One namespace declaration in scope. convert keeps these on a vector used as a stack, so the
// innermost declaration is the last entry.
struct Scope {
    std::string prefix;
    std::string uri;
};

// Splits at the first colon. A name with no colon gives an empty prefix and the whole name as the
// local part.
std::pair<std::string_view, std::string_view> split_name(std::string_view name) {
    const std::size_t colon = name.find(':');
    if (colon == std::string_view::npos) return {std::string_view(), name};
    return {name.substr(0, colon), name.substr(colon + 1)};
}

// Searches from the innermost declaration outward, so an inner declaration shadows an outer one
// with the same prefix.
std::optional<std::string> lookup(const std::vector<Scope>& scopes, std::string_view prefix) {
    // The "xml" prefix is bound without a declaration.
    if (prefix == "xml") return std::string(xml_namespace);
    for (auto it = scopes.rbegin(); it != scopes.rend(); ++it) {
        if (it->prefix == prefix) return it->uri;
    }
    // An unprefixed name with no default declaration in scope is in no namespace. A declaration
    // xmlns="" also yields an empty URI. An unknown non-empty prefix is an error.
    if (prefix.empty()) return std::string();
    return std::nullopt;
}

// Copies the reader's tree into our own, resolving names. The depth is
// already bounded by the pre-flight scan.
std::expected<void, std::string> convert(const pugi::xml_node& source, std::vector<Node>& out,
                                         std::vector<Scope>& scopes, std::size_t depth) {
    // Only pcdata, CDATA, comment, processing-instruction and element nodes are kept. Declaration
    // nodes hit the default branch and are skipped.
    for (pugi::xml_node child = source.first_child(); child; child = child.next_sibling()) {
        Node node;
        switch (child.type()) {
            case pugi::node_pcdata: node.kind = NodeKind::Text; node.value = child.value(); break;
            case pugi::node_cdata: node.kind = NodeKind::Cdata; node.value = child.value(); break;
            case pugi::node_comment: node.kind = NodeKind::Comment; node.value = child.value(); break;
            case pugi::node_pi:
                node.kind = NodeKind::ProcessingInstruction;
                node.local_name = child.name();
                node.value = child.value();
                break;
            case pugi::node_element: {
                // The limit is checked here too, even though the pre-flight scan bounds the depth,
                // so that the recursion stays within max_xml_depth levels.
                if (depth + 1 > max_xml_depth) return std::unexpected(format("XML nesting depth exceeds {}", max_xml_depth));
                // Everything pushed from this mark on belongs to this element; it is removed again
                // after the children, so siblings do not see it.
                const std::size_t scope_mark = scopes.size();
                // The element's own declarations are gathered before its name is resolved, since
                // an element such as <x:a xmlns:x="u"> may use a prefix it declares itself.
                for (pugi::xml_attribute a = child.first_attribute(); a; a = a.next_attribute()) {
                    const std::string_view name = a.name();
                    if (name == "xmlns") scopes.push_back({std::string(), a.value()});
                    else if (name.starts_with("xmlns:")) scopes.push_back({std::string(name.substr(6)), a.value()});
                }
                node.qualified_name = child.name();
                auto [prefix, local] = split_name(node.qualified_name);
                auto uri = lookup(scopes, prefix);
                // An unbound prefix ends the whole conversion with an error.
                if (!uri) return std::unexpected(format("unbound XML namespace prefix {}", prefix));
                node.namespace_uri = std::move(*uri);
                node.prefix = std::string(prefix);
                node.local_name = std::string(local);
                for (pugi::xml_attribute a = child.first_attribute(); a; a = a.next_attribute()) {
                    const std::string_view name = a.name();
                    if (name == "xmlns" || name.starts_with("xmlns:")) continue;
                    auto [a_prefix, a_local] = split_name(name);
                    Attribute attribute;
                    // An unprefixed attribute stays in no namespace even when a default namespace
                    // is in scope. Only prefixed attributes are looked up.
                    if (!a_prefix.empty()) {
                        auto a_uri = lookup(scopes, a_prefix);
                        if (!a_uri) return std::unexpected(format("unbound XML namespace prefix {}", a_prefix));
                        attribute.namespace_uri = std::move(*a_uri);
                    }
                    attribute.prefix = std::string(a_prefix);
                    attribute.local_name = std::string(a_local);
                    attribute.value = a.value();
                    node.attributes.push_back(std::move(attribute));
                }
                if (auto converted = convert(child, node.children, scopes, depth + 1); !converted) return converted;
                // Drops this element's declarations once its subtree is done.
                scopes.resize(scope_mark);
                break;
            }
            default: continue;  // the XML declaration
        }
        out.push_back(std::move(node));
    }
    return {};
}

// The two scans run before pugixml sees the text, so overly deep or oversized text, refused
// constructs and forbidden controls fail without a tree being built.
std::expected<Document, std::string> parse_once(std::string_view text) {
    if (auto refused = preflight_xml_depth(text)) return std::unexpected(std::move(*refused));
    if (auto forbidden = find_forbidden_xml_character(text)) return std::unexpected(std::move(*forbidden));
    pugi::xml_document document;
    // parse_declaration makes the XML declaration a node, which convert then drops.
    // parse_ws_pcdata keeps whitespace-only text nodes, parse_eol normalises line endings, and
    // parse_escapes expands references.
    constexpr unsigned options = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol | pugi::parse_wconv_attribute |
                                 pugi::parse_ws_pcdata | pugi::parse_comments | pugi::parse_pi |
                                 pugi::parse_declaration;
    // The text is always UTF-8 after decode_xml, so the encoding is fixed rather than detected.
    const pugi::xml_parse_result result = document.load_buffer(text.data(), text.size(), options, pugi::encoding_utf8);
    if (!result) return std::unexpected(std::string(result.description()));
    Document tree;
    std::vector<Scope> scopes;
    if (auto converted = convert(document, tree.children, scopes, 0); !converted) {
        return std::unexpected(std::move(converted.error()));
    }
    return tree;
}

}  // namespace

// Kept for callers that hold a tree built elsewhere, and used by parse_xml on its own result.
std::optional<std::string> validate_xml_depth(const Document& document) {
    if (element_depth_exceeds(document.children, 0)) return format("XML nesting depth exceeds {}", max_xml_depth);
    return std::nullopt;
}

// For example, a packet with a raw 0x01 byte fails the first parse in
// find_forbidden_xml_character. The repaired text has a space there and parses.
std::expected<Document, std::string> parse_xml(std::string_view text) {
    auto parsed = parse_once(text);
    if (!parsed) {
        // A second attempt after repairing control characters; its error,
        // if any, is the one reported.
        parsed = parse_once(repair_xml_controls(text));
        if (!parsed) return parsed;
    }
    // The depth is judged again on the finished tree, whichever attempt produced it.
    if (auto deep = validate_xml_depth(*parsed)) return std::unexpected(std::move(*deep));
    return parsed;
}

}  // namespace vaskel::xml
