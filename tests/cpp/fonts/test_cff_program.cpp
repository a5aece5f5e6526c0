// The CFF program reader: operands, INDEX, DICT, FDSelect, Type 2 charstring
// widths, charsets and encodings of hand-made programs, and programs built
// with fontTools (tests/data/fonts/make_cff_fixtures.py) checked against what
// fontTools reads from them.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "fonts/cff_program.hpp"
#include "fonts/font_programs.hpp"
#include "test_inputs.hpp"

namespace vaskel::font_embedding {
namespace {

using detail::cff_charstring_width;
using detail::cff_dict;
using detail::cff_fd_select;
using detail::cff_index;
using detail::cff_number;
using detail::CffIndex;
using detail::CffSubrs;

// Each int becomes one char, so values 128–255 are stored as their byte pattern; tests feed raw
// byte values without escapes.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (const int value : values) out.push_back(static_cast<char>(value));
    return out;
}
// Big-endian 16-bit, the byte order CFF uses for Card16 and offsets.
std::string u16(unsigned value) { return bytes({static_cast<int>(value >> 8), static_cast<int>(value & 0xFF)}); }

// A Type 2 / DICT integer in its shortest form (or 28 with 16 bits).
std::string n(int value) {
    // Follows the CFF integer forms. -107..107 is one byte (0 → 139). 108..1131 is two bytes from
    // 247, e.g. 108 → {247, 0}. -108..-1131 is two bytes from 251, e.g. -1131 → {251 + 1023/256,
    // 1023%256} = {254, 255}. Anything else uses 28 with the low 16 bits.
    if (value >= -107 && value <= 107) return bytes({value + 139});
    if (value >= 108 && value <= 1131) return bytes({247 + (value - 108) / 256, (value - 108) % 256});
    if (value <= -108 && value >= -1131) return bytes({251 + (-value - 108) / 256, (-value - 108) % 256});
    // Out-of-range values are cut to 16 bits, so callers needing larger DICT values use n32.
    return "\x1C" + u16(static_cast<unsigned>(value) & 0xFFFF);
}
// A DICT integer in the fixed five-byte form, so offsets can be patched in.
std::string n32(std::uint32_t value) {
    // Operator 29 followed by a 32-bit big-endian value; its size is always five bytes, whatever
    // the value.
    return bytes({29, static_cast<int>(value >> 24), static_cast<int>((value >> 16) & 0xFF),
                  static_cast<int>((value >> 8) & 0xFF), static_cast<int>(value & 0xFF)});
}
// Codes of 1200 and up stand for the two-byte escape form 12 n, e.g. op(1207) → {12, 7}.
std::string op(unsigned code) { return code >= 1200 ? bytes({12, static_cast<int>(code - 1200)}) : bytes({static_cast<int>(code)}); }

std::string index_of(const std::vector<std::string>& entries) {
    // An empty INDEX is its count alone, with no offSize or offsets.
    if (entries.empty()) return u16(0);
    // offSize is always 2, so entries may total up to 65534 bytes.
    std::string out = u16(static_cast<unsigned>(entries.size())) + bytes({2});
    // CFF offsets start at 1, relative to the byte before the data; each further offset is the
    // running end of the entries so far.
    unsigned offset = 1;
    out += u16(offset);
    for (const std::string& entry : entries) out += u16(offset += static_cast<unsigned>(entry.size()));
    for (const std::string& entry : entries) out += entry;
    return out;
}

// Type 2 operators.
const std::string hstem = op(1), vstem = op(3), vmoveto = op(4), rlineto = op(5), callsubr = op(10), ret = op(11),
                  endchar = op(14), hstemhm = op(18), hintmask = op(19), cntrmask = op(20), rmoveto = op(21),
                  hmoveto = op(22), vstemhm = op(23), callgsubr = op(29);

// A bare CFF built from its parts; offsets are written in the five-byte form.
struct CffParts {
    // Two glyphs by default, each a bare endchar, so their widths come from the Private DICT
    // default.
    std::vector<std::string> charstrings = {endchar, endchar};
    std::string charset;    // at an offset, unless charset_id
    std::optional<unsigned> charset_id;
    std::string encoding;   // at an offset, unless encoding_id
    std::optional<unsigned> encoding_id;
    std::vector<std::string> strings;
    // Private DICT operators 20 (defaultWidthX) and 21 (nominalWidthX): default 500, nominal 600.
    std::string private_dict = n(500) + op(20) + n(600) + op(21);
    std::vector<std::string> local_subrs;
    std::vector<std::string> global_subrs;
    std::string extra_top;  // more top DICT entries, first
    bool with_charstrings = true;
    // Placing the charset last means a charset truncated in the test runs into the end of the
    // data, instead of being read on into the Private DICT bytes.
    bool charset_last = false;  // the charset after everything else, so a cut one ends the data
};

std::string build(const CffParts& parts) {
    // Header: major 1, minor 0, header size 4, offSize 2.
    const std::string header = bytes({1, 0, 4, 2});
    const std::string names = index_of({"Test"});
    const std::string strings = index_of(parts.strings);
    const std::string globals = index_of(parts.global_subrs);
    std::string private_dict = parts.private_dict;
    if (!parts.local_subrs.empty()) {
        // Subrs (19) is relative to the Private DICT start. The entry adds 6 bytes (5 for n32, 1
        // for the operator), so size + 6 points just past the dict, where the subrs INDEX is
        // appended.
        private_dict += n32(static_cast<std::uint32_t>(private_dict.size() + 6)) + op(19);
    }
    const auto top_dict = [&](std::uint32_t charset, std::uint32_t encoding, std::uint32_t charstrings,
                              std::uint32_t private_offset) {
        std::string dict = parts.extra_top;
        // No bytes and no id: the predefined ISOAdobe charset and Standard encoding.
        dict += n32(parts.charset.empty() ? parts.charset_id.value_or(0) : charset) + op(15);
        dict += n32(parts.encoding.empty() ? parts.encoding_id.value_or(0) : encoding) + op(16);
        // with_charstrings false drops the CharStrings entry entirely, not just its data.
        if (parts.with_charstrings) dict += n32(charstrings) + op(17);
        // Private takes two operands, size then offset.
        dict += n32(static_cast<std::uint32_t>(private_dict.size())) + n32(private_offset) + op(18);
        return dict;
    };
    // The top DICT is built once with zero offsets just to measure it. Because every offset uses
    // n32, the real dict has the same size and the offsets computed from it stay valid.
    const std::size_t top_size = index_of({top_dict(0, 0, 0, 0)}).size();
    std::size_t at = header.size() + names.size() + top_size + strings.size() + globals.size();
    const std::string charstrings = index_of(parts.charstrings);
    const auto charstrings_at = static_cast<std::uint32_t>(at);
    at += charstrings.size();
    const std::string middle_charset = parts.charset_last ? "" : parts.charset;
    const auto charset_in_middle = static_cast<std::uint32_t>(at);
    at += middle_charset.size();
    const auto encoding_at = static_cast<std::uint32_t>(at);
    at += parts.encoding.size();
    const auto private_at = static_cast<std::uint32_t>(at);
    const std::string subrs = index_of(parts.local_subrs);
    at += private_dict.size() + subrs.size();
    // The charset offset is either the point between CharStrings and encoding, or the very end
    // after the subrs.
    const auto charset_at = parts.charset_last ? static_cast<std::uint32_t>(at) : charset_in_middle;
    return header + names + index_of({top_dict(charset_at, encoding_at, charstrings_at, private_at)}) + strings + globals +
           charstrings + middle_charset + parts.encoding + private_dict + subrs + (parts.charset_last ? parts.charset : "");
}

std::optional<ParsedCffProgram> parse(const std::string& data) {
    // A fresh CachedCffProgram on each call, so no parse result is shared between cases.
    const CachedCffProgram program(std::make_shared<const std::string>(data));
    return program.parsed();
}

TEST(CffProgram, Number) {
    const struct Case {
        std::string data;
        std::optional<double> value;
        std::size_t length;
    } cases[] = {
        {bytes({139}), 0, 1},
        {bytes({32}), -107, 1},
        {bytes({247, 0}), 108, 2},
        {bytes({254, 255}), -1131, 2},
        {bytes({28, 0xFF, 0xFF}), -1, 3},
        {bytes({29, 0, 1, 0, 0}), 65536, 5},
        {bytes({255, 0, 1, 0x80, 0}), 1.5, 5},
        {bytes({30, 0xA0, 0x01, 0xFF}), 0.001, 4},
        {bytes({30, 0xE2, 0xA2, 0x5F}), -2.25, 4},
        {bytes({30, 0x1C, 0x3F}), 0.001, 3},
        {bytes({30, 0x12}), std::nullopt, 0},  // no end nibble
        {bytes({30, 0xD1, 0xFF}), std::nullopt, 0},  // reserved nibble
        {bytes({30, 0xFF}), std::nullopt, 0},  // no digits
        {bytes({22}), std::nullopt, 0},
        {bytes({247}), std::nullopt, 0},
        {bytes({29, 0, 0}), std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.data));
        std::size_t position = 0;
        const std::optional<double> value = cff_number(c.data, position);
        ASSERT_EQ(value.has_value(), c.value.has_value());
        if (!value) continue;
        // Position must advance by the whole encoding, e.g. 5 bytes for forms 29 and 255.
        EXPECT_DOUBLE_EQ(*value, *c.value);
        EXPECT_EQ(position, c.length);
    }
}

TEST(CffProgram, Index) {
    // Count 2, offSize 1, offsets 1, 3, 4 over "abc", so the entries are "ab" and "c". The INDEX
    // ends at 2 + 1 + 3 + 3 = 9, before "tail".
    const std::string two = u16(2) + bytes({1, 1, 3, 4}) + "abc" + "tail";
    const std::optional<CffIndex> index = cff_index(two, 0);
    ASSERT_TRUE(index);
    EXPECT_EQ(index->count, 2u);
    EXPECT_EQ(index->entry(0), "ab");
    EXPECT_EQ(index->entry(1), "c");
    EXPECT_EQ(index->entry(2), std::nullopt);
    EXPECT_EQ(index->end, 9u);

    // Read at offset 2: the empty INDEX is its two count bytes, ending at 4.
    const std::optional<CffIndex> empty = cff_index("xx" + u16(0), 2);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->count, 0u);
    EXPECT_EQ(empty->end, 4u);

    for (const std::string& broken : {
             u16(2) + bytes({1, 1, 3, 2}) + "abc",  // decreasing offsets
             u16(1) + bytes({1, 2, 3}) + "abc",     // first offset not 1
             u16(1) + bytes({1, 1, 9}) + "abc",     // last offset past the data
             u16(1) + bytes({0, 1, 2}) + "a",       // offSize 0
             u16(1) + bytes({5}) + std::string(10, '\1'),
             u16(300) + bytes({4}) + "short",       // offsets past the data
             std::string("\0", 1),
         }) {
        SCOPED_TRACE(testing::PrintToString(broken));
        EXPECT_FALSE(cff_index(broken, 0));
    }
    // Starting at the end leaves no bytes for the count.
    EXPECT_FALSE(cff_index(two, two.size()));
}

TEST(CffProgram, Dict) {
    using Dict = detail::CffDict;
    // Operands gather until an operator, which takes them all; an operator with none (17) maps to
    // an empty list.
    const std::pair<std::string, Dict> cases[] = {
        {n(1) + n(2) + op(5) + n(3) + op(1207) + op(17), Dict{{5, {1, 2}}, {1207, {3}}, {17, {}}}},
        {n(1) + op(5) + n(2) + op(5), Dict{{5, {2}}}},
        {n(1) + op(5) + bytes({22}) + n(2) + op(6), Dict{{5, {1}}}},  // reserved byte stops
        {n(1) + op(5) + n(7), Dict{{5, {1}}}},                        // operands without operator
        {n(1) + op(5) + bytes({12}), Dict{{5, {1}}}},                 // cut escape
        {[] {
             // 49 operands exceed the 48-operand stack, so the dict stops there and keeps only the
             // first entry.
             std::string many;
             for (int i = 0; i < 49; ++i) many += n(i);
             return n(1) + op(5) + many + op(6);
         }(),
         Dict{{5, {1}}}},
    };
    for (const auto& [data, expected] : cases) EXPECT_EQ(cff_dict(data), expected);
}

TEST(CffProgram, FdSelect) {
    // Format 0 gives one FD byte per glyph: 1, 0, 2.
    const std::string format0 = bytes({0, 1, 0, 2});
    EXPECT_EQ(cff_fd_select(format0, 0, 3, 0), 1);
    EXPECT_EQ(cff_fd_select(format0, 0, 3, 2), 2);
    EXPECT_EQ(cff_fd_select(format0, 0, 3, 3), std::nullopt);
    // Raising the third argument to 5 puts glyph 3 in range, but only three FD bytes exist.
    EXPECT_EQ(cff_fd_select(format0, 0, 5, 3), std::nullopt);  // beyond the data

    // Format 3 has two ranges, glyphs 0–4 → FD 4 and 5–7 → FD 7, and a sentinel 8 that ends the
    // last range.
    const std::string format3 = bytes({3}) + u16(2) + u16(0) + bytes({4}) + u16(5) + bytes({7}) + u16(8);
    EXPECT_EQ(cff_fd_select(format3, 0, 8, 4), 4);
    EXPECT_EQ(cff_fd_select(format3, 0, 8, 5), 7);
    EXPECT_EQ(cff_fd_select(format3, 0, 8, 7), 7);
    EXPECT_EQ(cff_fd_select(format3, 0, 8, 8), std::nullopt);
    // Without the sentinel's last byte the ranges cannot be closed, so no answer is given even for
    // glyph 4.
    EXPECT_EQ(cff_fd_select(format3.substr(0, format3.size() - 1), 0, 8, 4), std::nullopt);
    EXPECT_EQ(cff_fd_select(bytes({2, 0, 0}), 0, 8, 0), std::nullopt);
}

// An INDEX of subroutines read from its bytes (kept alive by the caller).
std::optional<CffIndex> subrs_index(const std::string& storage) { return cff_index(storage, 0); }

TEST(CffProgram, CharstringWidth) {
    constexpr double nominal = 600;
    constexpr double fallback = 500;
    // Local subroutine 0 (bias 107): "0 0 rmoveto return"; 1: nothing (ends
    // without return); 2: calls itself.
    const std::string local = index_of({n(0) + n(0) + rmoveto + ret, "", n(2 - 107) + callsubr + ret});
    const std::string global = index_of({n(100) + n(0) + hmoveto + ret});
    const CffSubrs subrs{subrs_index(global), subrs_index(local)};

    const struct Case {
        std::string name;
        std::string charstring;
        std::optional<double> width;
    } cases[] = {
        {"endchar with 1", n(100) + endchar, 700},
        {"endchar alone", endchar, fallback},
        {"endchar with 3 is no width", n(1) + n(2) + n(3) + endchar, fallback},
        {"endchar with 4 (seac)", n(0) + n(0) + n(65) + n(66) + endchar, fallback},
        {"endchar with 5 (width and seac)", n(-50) + n(0) + n(0) + n(65) + n(66) + endchar, 550},
        {"rmoveto with 3", n(100) + n(1) + n(2) + rmoveto, 700},
        {"rmoveto with 2", n(1) + n(2) + rmoveto, fallback},
        {"hmoveto with 2", n(100) + n(1) + hmoveto, 700},
        {"hmoveto with 1 is no width", n(1) + hmoveto, fallback},
        {"vmoveto with 2", n(-100) + n(1) + vmoveto, 500},
        {"vmoveto with 1 is no width", n(1) + vmoveto, fallback},
        {"hstem with 3", n(100) + n(0) + n(10) + hstem, 700},
        {"hstem with 2", n(0) + n(10) + hstem, fallback},
        {"vstem with 5", n(100) + n(0) + n(10) + n(20) + n(10) + vstem, 700},
        {"hstemhm with 4", n(0) + n(10) + n(20) + n(10) + hstemhm, fallback},
        {"vstemhm with 1", n(100) + vstemhm, 700},
        {"hintmask with 3", n(100) + n(0) + n(10) + hintmask + bytes({0x80}), 700},
        {"cntrmask with 2", n(0) + n(10) + cntrmask + bytes({0x80}), fallback},
        {"fixed-point width", bytes({255, 0, 100, 0x80, 0}) + endchar, 700.5},
        {"16-bit width", n(2000) + endchar, 2600},
        {"width in a subroutine", n(100) + n(-107) + callsubr + endchar, 700},
        {"subroutine ending without return", n(100) + n(1 - 107) + callsubr + endchar, 700},
        {"width in a global subroutine", n(-107) + callgsubr + endchar, 700},
        {"self-calling subroutine", n(100) + n(2 - 107) + callsubr, std::nullopt},
        {"subroutine index past the end", n(100) + n(3 - 107) + callsubr, std::nullopt},
        {"subroutine call without index", callsubr, std::nullopt},
        {"drawing operator first", n(1) + n(2) + rlineto + endchar, std::nullopt},
        {"arithmetic operator first", n(1) + n(2) + op(1210) + endchar, std::nullopt},
        {"return at the top", n(100) + ret + endchar, std::nullopt},
        {"numbers only", n(100) + n(1), std::nullopt},
        {"empty", "", std::nullopt},
        {"cut number", bytes({255, 0, 1}), std::nullopt},
        {"stack overflow", [] {
             std::string many;
             for (int i = 0; i < 49; ++i) many += n(1);
             return many + endchar;
         }(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cff_charstring_width(c.charstring, nominal, fallback, subrs), c.width);
    }
    // Without subroutine INDEXes a call reads nothing.
    EXPECT_EQ(cff_charstring_width(n(100) + n(-107) + callsubr + endchar, nominal, fallback), std::nullopt);
}

TEST(CffProgram, SubroutineBiasAndDepth) {
    // 1240 subroutines: bias 1131.
    std::vector<std::string> many(1240, ret);
    many[0] = n(0) + n(0) + rmoveto;
    const std::string large = index_of(many);
    EXPECT_EQ(cff_charstring_width(n(100) + n(-1131) + callsubr, 600, 500, {std::nullopt, subrs_index(large)}), 700);

    // Subroutine k calls k + 1; the last decides the width. Ten nested
    // calls are allowed, eleven are not.
    const auto chain = [](int depth) {
        std::vector<std::string> subrs;
        for (int k = 0; k + 1 < depth; ++k) subrs.push_back(n(k + 1 - 107) + callsubr + ret);
        subrs.push_back(n(0) + n(0) + rmoveto);
        return index_of(subrs);
    };
    const std::string ten = chain(10);
    const std::string eleven = chain(11);
    // Ten subrs make ten nested calls counting the top call, which is allowed. Eleven exceed the
    // limit.
    EXPECT_EQ(cff_charstring_width(n(100) + n(-107) + callsubr, 600, 500, {std::nullopt, subrs_index(ten)}), 700);
    EXPECT_EQ(cff_charstring_width(n(100) + n(-107) + callsubr, 600, 500, {std::nullopt, subrs_index(eleven)}),
              std::nullopt);

    // Each subroutine calls the next twenty times without deciding: the
    // work budget ends the walk long before 20^10 calls.
    std::vector<std::string> fan;
    // 11 subrs: 0–9 each call the next twenty times and subr 10 only returns. The nesting stays
    // within ten, but the call count would be 20^10.
    for (int k = 0; k < 10; ++k) {
        std::string body;
        for (int call = 0; call < 20; ++call) body += n(k + 1 - 107) + callsubr;
        fan.push_back(body + ret);
    }
    fan.push_back(ret);
    const std::string wide = index_of(fan);
    // No operator ever decides the width, so the budget cut gives nullopt rather than the default
    // 500.
    EXPECT_EQ(cff_charstring_width(n(-107) + callsubr + endchar, 600, 500, {std::nullopt, subrs_index(wide)}),
              std::nullopt);
}

TEST(CffProgram, HandMadeCharsetsAndEncodings) {
    const std::vector<std::string> four = {endchar, endchar, endchar, endchar};
    struct Expected {
        std::vector<std::optional<std::string>> names;
        // Only the listed codes map to glyphs; every other slot of the 256-entry table must stay
        // empty.
        std::vector<std::pair<int, int>> codes;  // code → glyph
    };
    const struct Case {
        std::string name;
        std::function<void(CffParts&)> setup;
        std::optional<Expected> expected;
    } cases[] = {
        {"charset format 1 with a custom string, standard encoding",
         [&](CffParts& p) { p.charstrings = four; p.charset = bytes({1}) + u16(391) + bytes({0}) + u16(34) + bytes({1}); p.encoding_id = 0u; p.strings = {"custom"}; },
         Expected{{".notdef", "custom", "A", "B"}, {{65, 2}, {66, 3}}}},
        {"charset format 2, ranges past the glyph count",
         [&](CffParts& p) { p.charstrings = four; p.charset = bytes({2}) + u16(34) + u16(500); p.encoding_id = 0u; },
         Expected{{".notdef", "A", "B", "C"}, {{65, 1}, {66, 2}, {67, 3}}}},
        {"charset format 0, encoding format 1 with a supplement",
         [&](CffParts& p) { p.charstrings = four; p.charset = bytes({0}) + u16(34) + u16(35) + u16(36); p.encoding = bytes({0x81, 1, 97, 1, 1, 200}) + u16(36); },
         Expected{{".notdef", "A", "B", "C"}, {{97, 1}, {98, 2}, {200, 3}}}},
        {"encoding format 0 ignores code 0",
         [&](CffParts& p) { p.charstrings = four; p.charset = bytes({0}) + u16(34) + u16(35) + u16(36); p.encoding = bytes({0, 3, 65, 0, 67}); },
         Expected{{".notdef", "A", "B", "C"}, {{65, 1}, {67, 3}}}},
        {"predefined Expert charset and encoding",
         [&](CffParts& p) { p.charstrings = four; p.charset_id = 1u; p.encoding_id = 1u; },
         Expected{{".notdef", "space", "exclamsmall", "Hungarumlautsmall"}, {{32, 1}, {33, 2}, {34, 3}}}},
        {"name that is not UTF-8, name not in the String INDEX",
         [&](CffParts& p) { p.charstrings = four; p.charset = bytes({0}) + u16(391) + u16(392) + u16(34); p.encoding_id = 0u; p.strings = {"\xC3\x28"}; },
         Expected{{".notdef", std::nullopt, std::nullopt, "A"}, {{65, 3}}}},
        {"charset cut short",
         [&](CffParts& p) { p.charstrings = four; p.charset = bytes({0}) + u16(34); p.charset_last = true; }, std::nullopt},
        {"charset ranges cut short",
         [&](CffParts& p) { p.charstrings = four; p.charset = bytes({1}) + u16(34) + bytes({0}); p.charset_last = true; },
         std::nullopt},
        {"unknown charset format", [&](CffParts& p) { p.charstrings = four; p.charset = bytes({3, 0, 0, 0, 0, 0, 0}); }, std::nullopt},
        {"unknown encoding format",
         [&](CffParts& p) { p.charstrings = four; p.charset_id = 0u; p.encoding = bytes({2, 0, 0, 0}); }, std::nullopt},
        {"encoding supplement cut short",
         [&](CffParts& p) { p.charstrings = four; p.charset_id = 0u; p.encoding = bytes({0x80, 0, 255, 65, 0}); }, std::nullopt},
        {"no CharStrings", [&](CffParts& p) { p.charset_id = 0u; p.with_charstrings = false; }, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CffParts parts;
        c.setup(parts);
        const std::optional<ParsedCffProgram> parsed = parse(build(parts));
        ASSERT_EQ(parsed.has_value(), c.expected.has_value());
        if (!parsed) continue;
        EXPECT_FALSE(parsed->cid_keyed);
        EXPECT_EQ(parsed->glyph_names, c.expected->names);
        for (std::size_t glyph = 0; glyph < c.expected->names.size(); ++glyph) {
            if (const auto& name = c.expected->names[glyph]) {
                EXPECT_EQ(parsed->glyph_by_name.at(*name), glyph);
            }
        }
        // An array compared whole, so any extra code mapping also fails the test.
        std::array<std::optional<std::uint16_t>, 256> codes{};
        for (const auto& [code, glyph] : c.expected->codes) codes[static_cast<std::size_t>(code)] = static_cast<std::uint16_t>(glyph);
        EXPECT_EQ(parsed->glyph_by_byte, codes);
    }
}

// The predefined ExpertSubset charset names 87 glyphs; later glyphs have no name.
TEST(CffProgram, PredefinedCharsetShorterThanTheGlyphs) {
    CffParts parts;
    parts.charstrings = std::vector<std::string>(90, endchar);
    // Id 2 selects the predefined ExpertSubset charset, which covers only glyphs 0–86 of the 90.
    parts.charset_id = 2;
    const std::optional<ParsedCffProgram> parsed = parse(build(parts));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->glyph_names[86], "commainferior");
    EXPECT_EQ(parsed->glyph_names[87], std::nullopt);
    // Glyphs without a name add nothing to glyph_by_name.
    EXPECT_EQ(parsed->glyph_by_name.size(), 87u);
}

TEST(CffProgram, RejectsWhatIsNotABareCff) {
    const std::string good = build({});
    ASSERT_TRUE(parse(good));
    std::string version2 = good;
    // Major version 2 and a header size of 3 are both refused, as are a three-byte header and
    // empty data.
    version2[0] = 2;
    std::string short_header = good;
    short_header[2] = 3;
    for (const std::string& data : {version2, short_header, std::string("\1\0\4"), std::string()}) {
        EXPECT_FALSE(parse(data));
        // The CID width reader rejects the same inputs on its own.
        EXPECT_EQ(cff_cid_glyph_width(data, 0), std::nullopt);
    }
    // A Private DICT that is not inside the data gives no widths.
    const CachedCffProgram cut(std::make_shared<const std::string>(good.substr(0, good.size() - 3)));
    EXPECT_TRUE(cut.parsed());
    EXPECT_EQ(cut.glyph_width(0), std::nullopt);
}

TEST(CffProgram, GlyphWidthRoundsAndSaturates) {
    CffParts parts;
    // Nominal 0 and default 500, so widths come directly from the charstrings.
    parts.private_dict = n(500) + op(20) + n(0) + op(21);
    parts.charstrings = {bytes({255, 0, 100, 0x80, 0}) + endchar, n(-1000) + endchar, endchar};
    const CachedCffProgram small(std::make_shared<const std::string>(build(parts)));
    // 100.5 rounds up to 101; negatives clamp to 0.
    EXPECT_EQ(small.glyph_width(0), 101);           // 100.5 rounds up
    EXPECT_EQ(small.glyph_width(1), 0);             // negative saturates at 0
    EXPECT_EQ(small.glyph_width(2), 500);
    EXPECT_EQ(small.glyph_width(3), std::nullopt);  // no such glyph

    // n32 because 40000 does not fit the 16-bit form of n.
    parts.private_dict = n(500) + op(20) + n32(40000) + op(21);
    parts.charstrings = {n(30000) + endchar, n(25535) + endchar};
    const CachedCffProgram large(std::make_shared<const std::string>(build(parts)));
    // 30000 + 40000 = 70000 does not fit 16 bits, so no width; 25535 + 40000 = 65535 is the
    // largest allowed.
    EXPECT_EQ(large.glyph_width(0), std::nullopt);  // 70000
    EXPECT_EQ(large.glyph_width(1), 65535);
}

// --- fontTools fixtures

std::filesystem::path fixture(const std::string& name) {
    // VASKEL_SOURCE_DIR comes from the build, so fixtures are found whatever the working
    // directory.
    return std::filesystem::path(VASKEL_SOURCE_DIR) / "tests" / "data" / "fonts" / name;
}

nlohmann::json expectations() {
    return nlohmann::json::parse(test_inputs::read_file(fixture("cff_fixtures.json")));
}

// The program's facts against fontTools' reading of it.
void expect_cff_as_fonttools(const std::string& data, const nlohmann::json& expected) {
    const CachedCffProgram program(std::make_shared<const std::string>(data));
    const std::optional<ParsedCffProgram>& parsed = program.parsed();
    ASSERT_TRUE(parsed);
    // Both readers must agree on whether the font is CID-keyed, and on the FontMatrix x scale.
    EXPECT_EQ(parsed->cid_keyed, expected["cid_keyed"].get<bool>());
    EXPECT_DOUBLE_EQ(parsed->font_matrix_x, expected["font_matrix_x"].get<double>());
    ASSERT_EQ(parsed->glyph_names.size(), expected["glyphs"].size());
    for (const auto& glyph : expected["glyphs"]) {
        const auto index = glyph["glyph"].get<std::uint16_t>();
        const double width = glyph["width"].get<double>();
        SCOPED_TRACE(index);
        if (parsed->cid_keyed) {
            // In a CID-keyed font, glyphs are reached through glyph_by_cid and have no names.
            EXPECT_EQ(parsed->glyph_by_cid.at(glyph["cid"].get<std::uint16_t>()), index);
            EXPECT_EQ(parsed->glyph_names[index], std::nullopt);
            // The CID width is fontTools' width times the FontMatrix x scale times 1000; e.g. 500
            // at 0.001 gives 500.
            const double scaled = width * parsed->font_matrix_x * 1000;
            EXPECT_DOUBLE_EQ(program.cid_glyph_width(index).value(), scaled);
            EXPECT_DOUBLE_EQ(cff_cid_glyph_width(data, index).value(), scaled);
        } else {
            const auto name = glyph["name"].get<std::string>();
            EXPECT_EQ(parsed->glyph_names[index], name);
            EXPECT_EQ(parsed->glyph_by_name.at(name), index);
        }
        // The 16-bit width must equal fontTools' width rounded to nearest, for named and CID fonts
        // alike.
        EXPECT_EQ(program.glyph_width(index), static_cast<std::uint16_t>(std::lround(width)));
    }
    if (parsed->cid_keyed) {
        EXPECT_EQ(parsed->glyph_by_cid.size(), expected["glyphs"].size());
    }
    std::array<std::optional<std::uint16_t>, 256> codes{};
    for (const auto& [code, glyph] : expected["encoding"].items()) {
        codes[static_cast<std::size_t>(std::stoi(code))] = glyph.get<std::uint16_t>();
    }
    EXPECT_EQ(parsed->glyph_by_byte, codes);
    // One past the last glyph has no width.
    EXPECT_EQ(program.glyph_width(static_cast<std::uint16_t>(expected["glyphs"].size())), std::nullopt);
}

TEST(CffProgram, FontToolsPrograms) {
    const nlohmann::json expected = expectations();
    // Fixture files are read by the test, and an empty read fails at once rather than passing
    // vacuously.
    for (const std::string name : {"named.cff", "standard.cff", "cid.cff"}) {
        SCOPED_TRACE(name);
        const std::string data = test_inputs::read_file(fixture(name));
        ASSERT_FALSE(data.empty());
        expect_cff_as_fonttools(data, expected[name]);
    }
}

// The OpenType font: cmap and hmtx through RawTrueType, and its 'CFF ' table
// through the CFF reader, whose advances agree with hmtx.
TEST(CffProgram, FontToolsOpenType) {
    const nlohmann::json expected = expectations()["otf.otf"];
    const std::string data = test_inputs::read_file(fixture("otf.otf"));
    const std::optional<RawTrueType> font = RawTrueType::parse(data);
    ASSERT_TRUE(font);
    EXPECT_EQ(font->units_per_em, expected["units_per_em"].get<std::uint16_t>());
    for (const auto& [code, glyph] : expected["cmap"].items()) {
        EXPECT_EQ(font->glyph_index(static_cast<std::uint32_t>(std::stoul(code))), glyph.get<std::uint16_t>());
    }
    EXPECT_EQ(font->glyph_index('Z'), std::nullopt);

    FontTableReader reader;
    // The 'CFF ' table is taken out of the OpenType file and read as a bare CFF.
    const std::optional<std::string> cff = reader.sfnt_table(data, sfnt_tag("CFF "));
    ASSERT_TRUE(cff);
    expect_cff_as_fonttools(*cff, expected["cff"]);
    const CachedCffProgram program(std::make_shared<const std::string>(*cff));
    for (const auto& [glyph, advance] : expected["advances"].items()) {
        const auto index = static_cast<std::uint16_t>(std::stoi(glyph));
        EXPECT_EQ(font->glyph_hor_advance(index), advance.get<std::uint16_t>());
        // Each glyph's CFF charstring width must agree with the hmtx advance.
        EXPECT_EQ(program.glyph_width(index), advance.get<std::uint16_t>());
    }
}

// Every prefix of every fixture reads without a fault (the sanitizer jobs
// run this too) and gives answers or none.
TEST(CffProgram, TruncatedProgramsAreRead) {
    for (const std::string name : {"named.cff", "standard.cff", "cid.cff", "otf.otf"}) {
        const std::string data = test_inputs::read_file(fixture(name));
        // Sizes 0 through one less than the full file, so each truncation point is tried exactly
        // once.
        for (std::size_t size = 0; size < data.size(); ++size) {
            const std::string prefix = data.substr(0, size);
            const CachedCffProgram program(std::make_shared<const std::string>(prefix));
            (void)program.parsed();
            // Results are discarded: only that each call returns without a fault matters.
            for (std::uint16_t glyph = 0; glyph < 16; ++glyph) {
                (void)program.glyph_width(glyph);
                (void)cff_cid_glyph_width(prefix, glyph);
            }
            // Only prefixes that still parse as a TrueType/OpenType font get their cmap and hmtx
            // lookups exercised.
            if (const auto font = RawTrueType::parse(prefix)) {
                for (const std::uint32_t code : {32u, 65u, 0xF041u}) (void)font->glyph_index(code);
                (void)font->glyph_index_for_symbolic_byte(65);
                (void)font->glyph_hor_advance(2);
            }
        }
    }
}

}  // namespace
}  // namespace vaskel::font_embedding
