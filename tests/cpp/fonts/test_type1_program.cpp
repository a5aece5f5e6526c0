// The Type 1 program reader: PFB payloads, the eexec portion in binary and
// hexadecimal form, CharStrings names and advances, lenIV, the encoding of
// the cleartext part; hand-made programs and a real URW font in its PFA,
// PFB and hexadecimal forms checked against its AFM metrics.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "fonts/type1_program.hpp"
#include "test_inputs.hpp"

namespace vaskel::font_embedding {
namespace {

using detail::parse_ascii_integer;
using detail::type1_charstring_width;
using detail::type1_decrypt;
using detail::type1_eexec_ciphertext;
using detail::type1_pfb_payload;

// Type 1 encryption: each plain byte is XORed with the high byte of the running key r, and r then
// advances from the cipher byte, not the plain one, so decryption must feed back the bytes it
// reads. The keys used below are 55665 for the eexec portion and 4330 for charstrings and Subrs.
std::string encrypt(std::string_view plain, std::uint16_t key) {
    std::string cipher;
    unsigned r = key;
    for (const char c : plain) {
        const unsigned byte = static_cast<unsigned char>(c) ^ (r >> 8);
        cipher.push_back(static_cast<char>(byte));
        r = ((byte + r) * 52845 + 22719) & 0xFFFF;
    }
    return cipher;
}

// A number in the Type 1 charstring encoding.
std::string number(int value) {
    // Operands from -107 to 107 take one byte, the value plus 139, so 0 is 139 and -107 is 32, a
    // space byte.
    if (value >= -107 && value <= 107) return std::string(1, static_cast<char>(value + 139));
    // Operands from 108 to 1131 take two bytes: 500 gives v = 392, written as 248 then 136.
    if (value >= 108 && value <= 1131) {
        const int v = value - 108;
        return {static_cast<char>(247 + v / 256), static_cast<char>(v % 256)};
    }
    // Operands from -108 to -1131 mirror that from 251: -300 gives v = 192, written as 251 then
    // 192.
    if (value <= -108 && value >= -1131) {
        const int v = -value - 108;
        return {static_cast<char>(251 + v / 256), static_cast<char>(v % 256)};
    }
    // Anything wider, such as 70000, is 255 followed by the two's-complement value in four
    // big-endian bytes.
    const auto u = static_cast<std::uint32_t>(value);
    return {'\xFF', static_cast<char>(u >> 24), static_cast<char>(u >> 16), static_cast<char>(u >> 8),
            static_cast<char>(u)};
}

// Charstring operator bytes; sbw and div are escaped by a leading 12.
const std::string hsbw = "\x0D";
const std::string sbw = "\x0C\x07";
const std::string endchar = "\x0E";
const std::string div = "\x0C\x0C";

// A minimal glyph: side bearing 0, the given advance, hsbw, endchar; five bytes for widths from
// 108 to 1131.
std::string hsbw_charstring(int width) { return number(0) + number(width) + hsbw + endchar; }

// One CharStrings entry; token is the word written between the length and the binary data, RD or
// -|.
struct Entry {
    std::string name;
    std::string charstring;  // plain, before the lenIV bytes
    std::string token = "RD";
};

// The private part of a program: lenIV (when given) and a CharStrings
// dictionary whose charstrings are encrypted with `len_iv` leading bytes
// (not at all for -1).
std::string private_part(const std::vector<Entry>& entries, std::optional<int> len_iv = std::nullopt) {
    std::string text = "dup /Private 8 dict dup begin\n/RD {string currentfile exch readstring pop} executeonly def\n";
    if (len_iv) text += "/lenIV " + std::to_string(*len_iv) + " def\n";
    // One Subrs entry of five bytes, encrypted with 4330 but without leading bytes, so a binary
    // run comes before the CharStrings dictionary.
    text += "/Subrs 1 array\ndup 0 5 RD " + encrypt("0123\x0B", 4330) + " NP\nND\n";
    text += "2 index /CharStrings " + std::to_string(entries.size()) + " dict dup begin\n";
    // Without a lenIV entry four leading bytes are used; -1 leaves the charstrings unencrypted.
    const int discard = len_iv.value_or(4);
    for (const Entry& entry : entries) {
        std::string bytes = entry.charstring;
        // The filler bytes are prepended before encrypting, so the declared length counts them:
        // hsbw_charstring(500) is five bytes and is written with length 9.
        if (discard >= 0) bytes = encrypt(std::string(static_cast<std::size_t>(discard), 'x') + bytes, 4330);
        // Exactly one space separates the token from the binary data, which may itself begin with
        // a space byte.
        text += "/" + entry.name + " " + std::to_string(bytes.size()) + " " + entry.token + " " + bytes + " ND\n";
    }
    // closefile ends the eexec portion; the zeros and cleartomark added by program() follow it.
    return text + "end\nend\nreadonly put\nnoaccess put\ndup /FontName get exch definefont pop\nmark currentfile closefile\n";
}

// The cleartext part ends with the newline after eexec, where the encrypted portion starts.
std::string cleartext(std::string_view encoding = "/Encoding StandardEncoding def\n") {
    return "%!PS-AdobeFont-1.0: Test 1.0\n12 dict begin\n/FontName /Test def\n/FontType 1 def\n" + std::string(encoding) +
           "currentdict end\ncurrentfile eexec\n";
}

// A PFA program with a binary eexec portion.
std::string program(const std::string& private_text, std::string_view encoding = "/Encoding StandardEncoding def\n") {
    // Four lead bytes are encrypted with the private text under 55665; the reader discards them,
    // as type1_decrypt does with a skip of 4. The zeros and cleartomark form the unencrypted
    // trailer.
    return cleartext(encoding) + encrypt("\x9A\x33\xC1\x07" + private_text, 55665) + "\n" + std::string(64, '0') +
           "\ncleartomark\n";
}

// The same program with the encrypted portion in hexadecimal, `per_line`
// digits per line.
std::string hexadecimal_form(std::string_view pfa, std::size_t per_line = 64) {
    // eexec is five bytes, so adding 6 also keeps the newline after it in the cleartext; eexec
    // must be present.
    const std::size_t start = pfa.find("eexec") + 6;
    std::string out(pfa.substr(0, start));
    static const char digits[] = "0123456789abcdef";
    std::size_t column = 0;
    // Everything after that point is hex-encoded, the original zeros and cleartomark included, and
    // a fresh trailer is appended at the end.
    for (std::size_t at = start; at < pfa.size(); ++at) {
        const auto byte = static_cast<unsigned char>(pfa[at]);
        out += digits[byte >> 4];
        out += digits[byte & 15];
        // The column grows by two, so an odd per_line rounds up: 37 gives lines of 38 digits, each
        // ended by CRLF.
        if ((column += 2) >= per_line) {
            out += "\r\n";
            column = 0;
        }
    }
    return out + "\ncleartomark\n";
}

// A PFB segment: byte 128, the type (1 cleartext, 2 binary, 3 end) and the data length as four
// little-endian bytes.
std::string pfb_segment(int type, std::string_view data) {
    std::string out = {'\x80', static_cast<char>(type)};
    const auto size = static_cast<std::uint32_t>(data.size());
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((size >> shift) & 0xFF));
    return out + std::string(data);
}

// The same program as a PFB: the cleartext segment, the binary portion in
// segments of at most `chunk` bytes, the end marker.
std::string pfb_form(std::string_view pfa, std::size_t chunk = 4096) {
    // Same split point as hexadecimal_form; the binary part is cut into chunks, the last one
    // possibly shorter, and the end marker carries no length.
    const std::size_t start = pfa.find("eexec") + 6;
    std::string out = pfb_segment(1, pfa.substr(0, start));
    for (std::size_t at = start; at < pfa.size(); at += chunk) out += pfb_segment(2, pfa.substr(at, chunk));
    return out + "\x80\x03";
}

// Only the first occurrence is replaced; from must be present, since a find returning npos makes
// replace throw std::out_of_range.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
    return text.replace(text.find(from), from.size(), to);
}

CachedType1Program cached(std::string bytes) {
    return CachedType1Program(std::make_shared<const std::string>(std::move(bytes)));
}

using Names = std::set<std::string, std::less<>>;
using Widths = std::map<std::string, double, std::less<>>;

// Segments are joined in order until an end segment; a bad marker, a header cut short or a segment
// longer than what remains stops the walk and keeps what came before. Data not starting with 128
// is returned unchanged. In the cut case the second segment declares 4 bytes but only 2 follow its
// 6-byte header.
TEST(Type1Program, PfbPayload) {
    const struct Case {
        std::string name;
        std::string data;
        std::string payload;
    } cases[] = {
        {"not a PFB", "%!PS-AdobeFont", "%!PS-AdobeFont"},
        {"segments in order", pfb_segment(1, "abc") + pfb_segment(2, "\x01\x02") + pfb_segment(3, ""), "abc\x01\x02"},
        {"end segment stops", pfb_segment(1, "abc") + "\x80\x03" + pfb_segment(2, "zz"), "abc"},
        {"wrong marker stops", pfb_segment(1, "abc") + "\x7F\x02" + pfb_segment(2, "zz"), "abc"},
        {"segment past the end stops", pfb_segment(1, "abc") + pfb_segment(2, "defg").substr(0, 8), "abc"},
        {"cut header", pfb_segment(1, "abc") + "\x80\x02\x01", "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(type1_pfb_payload(c.data), c.payload);
    }
}

// Whitespace after eexec is skipped; a hexadecimal portion is read across whitespace up to the
// first other byte, the dangling digit 4 being dropped, while three digits followed by a non-digit
// byte make the whole portion binary.
TEST(Type1Program, EexecPortion) {
    const struct Case {
        std::string name;
        std::string payload;
        std::string cipher;
    } cases[] = {
        {"no eexec", "currentfile closefile", ""},
        {"binary after whitespace", "eexec\r\n \x01\x9F\xFFzz", "\x01\x9F\xFFzz"},
        {"hexadecimal over lines up to the first other byte", "eexec\n0a1B\r\n2c 3d\n4\nmark", "\x0A\x1B\x2C\x3D"},
        {"three hexadecimal digits then binary", "eexec\n0a1\x80rest", "0a1\x80rest"},
        {"hexadecimal digits split by whitespace", "eexec\n0 a 1 b ff", "\x0A\x1B\xFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(type1_eexec_ciphertext(c.payload), c.cipher);
    }
}

// A skip of 4 drops the lead bytes; input shorter than the skip gives an empty result.
TEST(Type1Program, DecryptInvertsEncryption) {
    const std::string plain = "dup /Private 8 dict dup begin";
    EXPECT_EQ(type1_decrypt(encrypt("abcd" + plain, 55665), 55665, 4), plain);
    EXPECT_EQ(type1_decrypt(encrypt(plain, 4330), 4330, 0), plain);
    EXPECT_EQ(type1_decrypt("abc", 55665, 4), "");
}

// Leading whitespace and a following word are accepted, but a second number, a doubled sign or a
// value past 64 bits is not.
TEST(Type1Program, AsciiInteger) {
    const std::pair<std::string, std::optional<std::int64_t>> cases[] = {
        {" 4 def", 4}, {"\n-1 def", -1}, {"0", 0}, {"12 34", std::nullopt}, {"def", std::nullopt},
        {"99999999999999999999", std::nullopt}, {"--1", std::nullopt},
    };
    for (const auto& [text, value] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parse_ascii_integer(text), value);
    }
}

// The width is the second operand of hsbw or the third of sbw. Byte 28 introduces a 16-bit number
// here, so 0x0100 and 0x0200 give side bearing 256 and width 512, and div replaces its two
// operands with their quotient before the operator is reached.
TEST(Type1Program, CharstringWidth) {
    const std::pair<std::string, std::optional<double>> cases[] = {
        {number(0) + number(500) + hsbw, 500},
        {number(-20) + number(-300) + hsbw, -300},
        {number(10) + number(0) + number(640) + number(0) + sbw, 640},
        {number(0) + number(70000) + hsbw, 70000},
        {std::string("\x1C\x01\x00", 3) + std::string("\x1C\x02\x00", 3) + hsbw, 512},
        {number(500) + hsbw, std::nullopt},                            // hsbw needs two numbers
        {number(0) + number(500) + sbw, std::nullopt},                 // sbw needs three
        {number(0) + number(500) + "\x05" + hsbw, std::nullopt},       // another operator first
        // div (12 12) before hsbw and sbw: TeX fonts write "1125 2 div hsbw".
        {number(0) + number(1125) + number(2) + div + hsbw, 562.5},
        {number(30) + number(7) + div + number(100) + number(3) + div + hsbw, 100.0 / 3},
        {number(0) + number(0) + number(1001) + number(4) + div + number(0) + sbw, 250.25},
        {number(0) + number(500) + number(0) + div + hsbw, std::nullopt},  // division by zero
        {number(2) + div + number(0) + number(500) + hsbw, std::nullopt},  // div with one operand
        {number(0) + number(500) + div + hsbw, std::nullopt},              // the quotient leaves one operand
        {number(0) + number(500), std::nullopt},                       // no operator
        {number(0) + std::string("\xFF\x00\x00", 3), std::nullopt},   // cut number
    };
    for (const auto& [charstring, width] : cases) {
        EXPECT_EQ(type1_charstring_width(charstring), width);
    }
}

// Names come from /name length RD or -| headers after /CharStrings, widths from the decrypted
// charstrings; lenIV -2 behaves like 4. A later entry replaces the earlier width, or removes it
// when it has none. A procedure entry, or a three-byte charstring shorter than its four lead
// bytes, names a glyph without a width; a length past the end stops the walk before B, a negative
// length does not; names that are not UTF-8 are dropped.
TEST(Type1Program, CharStringsEntries) {
    const struct Case {
        std::string name;
        std::string private_text;
        Names names;
        Widths widths;
    } cases[] = {
        {"hsbw and sbw",
         private_part({{"A", hsbw_charstring(500)}, {"B", number(0) + number(0) + number(600) + number(0) + sbw + endchar}}),
         {"A", "B"}, {{"A", 500}, {"B", 600}}},
        {"-| as the charstring token", private_part({{"A", hsbw_charstring(500), "-|"}, {"B", hsbw_charstring(250)}}),
         {"A", "B"}, {{"A", 500}, {"B", 250}}},
        {"lenIV 0", private_part({{"A", hsbw_charstring(510)}}, 0), {"A"}, {{"A", 510}}},
        {"lenIV -1: not encrypted", private_part({{"A", hsbw_charstring(520)}}, -1), {"A"}, {{"A", 520}}},
        {"lenIV -2 counts as 4", replaced(private_part({{"A", hsbw_charstring(530)}}, 4), "/lenIV 4", "/lenIV -2"),
         {"A"}, {{"A", 530}}},
        // Charstring bytes that read like an entry header are skipped.
        {"names only from entry headers",
         private_part({{"A", number(0) + number(500) + hsbw + " /Z 1 RD x " + endchar}, {"B", hsbw_charstring(250)}}, -1),
         {"A", "B"}, {{"A", 500}, {"B", 250}}},
        // The one space after RD is the only separator: a charstring whose
        // first byte is 32 (the number -107) keeps it.
        {"charstring starting with a space byte", private_part({{"A", number(-107) + number(500) + hsbw}}, -1), {"A"},
         {{"A", 500}}},
        {"later entry decides", private_part({{"A", hsbw_charstring(500)}, {"A", hsbw_charstring(700)}}), {"A"},
         {{"A", 700}}},
        {"later entry without width", private_part({{"A", hsbw_charstring(500)}, {"A", number(1) + hsbw}}), {"A"}, {}},
        {"procedure entry",
         "/CharStrings 2 dict dup begin\n/.notdef {0 250 hsbw endchar} def\n/A 3 RD " +
             encrypt("xxxx" + hsbw_charstring(400), 4330).substr(0, 3) + " ND\nend\n",
         {".notdef", "A"}, {}},
        {"length past the end", "/CharStrings 2 dict dup begin\n/A 900 RD abc\n/B 5 RD abcde ND\n", {"A"}, {}},
        {"negative length names a glyph", "/CharStrings 2 dict dup begin\n/A -5 RD abc\n/B {} def\n", {"A", "B"}, {}},
        {"other tokens are no entries", "/CharStrings 2 dict dup begin\n/A 3 XY abc\n/B 3 RDX abc\n/C RD\n", {}, {}},
        {"invalid UTF-8 name left out",
         private_part({{std::string("\xC3") + "A", hsbw_charstring(500)}, {"\xC3\xA9", hsbw_charstring(600)}}), {"\xC3\xA9"},
         {{"\xC3\xA9", 600}}},
        {"no CharStrings", "/Private 8 dict\n/A 3 RD abc\n", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each private text is placed in a binary eexec portion after a cleartext using
        // StandardEncoding.
        const CachedType1Program read = cached(program(c.private_text));
        EXPECT_EQ(read.char_names(), c.names);
        EXPECT_EQ(read.charstring_widths(), c.widths);
    }
}

// Empty data; the cleartext cut at 60 bytes, inside the FontName line and so before eexec; and an
// eexec portion of four bytes, which decrypts to nothing beyond the discarded lead bytes.
TEST(Type1Program, NothingWithoutAnEncryptedPortion) {
    for (const std::string& data : {std::string(), cleartext().substr(0, 60), cleartext() + "\x01\x02\x03\x04"}) {
        const CachedType1Program read = cached(data);
        EXPECT_TRUE(read.char_names().empty());
        EXPECT_TRUE(read.charstring_widths().empty());
    }
}

// StandardEncoding sets standard_base; otherwise dup code /name put entries fill names, a later
// put for a code winning. Codes outside 0 to 255, a name without a slash and get instead of put
// are skipped, and a put need not be spaced from its name. Puts after the def are not part of the
// encoding.
TEST(Type1Program, Encoding) {
    const struct Case {
        std::string name;
        std::string encoding;
        std::map<std::uint8_t, std::string> names;
        bool standard = false;
    } cases[] = {
        {"standard", "/Encoding StandardEncoding def\n", {}, true},
        {"explicit",
         "/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\ndup 65 /A put\ndup 66 /B put\n"
         "dup 65 /Aacute put\nreadonly def\n",
         {{65, "Aacute"}, {66, "B"}}},
        {"codes outside a byte and broken sequences",
         "/Encoding 256 array\ndup 256 /X put\ndup -1 /Y put\ndup 7 Z put\ndup 8 /W get\ndup 9/V put readonly def\n",
         {{9, "V"}}},
        {"entries after def are not the encoding", "/Encoding StandardEncoding def\ndup 65 /A put\n", {}, true},
        {"no encoding", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CachedType1Program read = cached(program(private_part({}), c.encoding));
        EXPECT_EQ(read.encoding().names, c.names);
        EXPECT_EQ(read.encoding().standard_base, c.standard);
    }
    // Only the cleartext part counts: an /Encoding after eexec is not read.
    const CachedType1Program hidden = cached(program("/Encoding 256 array dup 65 /A put def\n", ""));
    EXPECT_TRUE(hidden.encoding().names.empty());
}

// The PFA, PFB and hexadecimal forms of one program give the same facts.
void expect_same_facts(const std::string& pfa) {
    const CachedType1Program binary = cached(pfa);
    ASSERT_FALSE(binary.char_names().empty());
    for (const std::string& form : {pfb_form(pfa), pfb_form(pfa, 1000), hexadecimal_form(pfa), hexadecimal_form(pfa, 37)}) {
        const CachedType1Program other = cached(form);
        EXPECT_EQ(other.char_names(), binary.char_names());
        EXPECT_EQ(other.charstring_widths(), binary.charstring_widths());
        EXPECT_EQ(other.encoding().names, binary.encoding().names);
        EXPECT_EQ(other.encoding().standard_base, binary.encoding().standard_base);
    }
}

TEST(Type1Program, FormsAgreeOnHandMadeProgram) {
    expect_same_facts(program(private_part({{"A", hsbw_charstring(500)}, {"space", hsbw_charstring(250)}}),
                              "/Encoding 256 array dup 32 /space put dup 65 /A put readonly def\n"));
}

// NimbusSans-Regular from fonts-urw-base35: the advance of every glyph of the
// AFM next to it, and the same facts from the PFB and hexadecimal forms.
TEST(Type1Program, UrwNimbusSans) {
    // An empty read of either file is taken as the package being absent.
    const std::filesystem::path directory = "/usr/share/fonts/type1/urw-base35";
    const std::string pfa = test_inputs::read_file(directory / "NimbusSans-Regular.t1");
    const std::string afm = test_inputs::read_file(directory / "NimbusSans-Regular.afm");
    if (pfa.empty() || afm.empty()) GTEST_SKIP() << "fonts-urw-base35 is not installed";

    const CachedType1Program read = cached(pfa);
    std::istringstream lines(afm);
    std::size_t metrics = 0;
    for (std::string line; std::getline(lines, line);) {
        // Only character metric lines, of the form C code ; WX width ; N name ; ..., are used:
        // stod stops at the space after the width, and the name runs to the next space.
        if (line.rfind("C ", 0) != 0) continue;
        const std::size_t wx = line.find("; WX ");
        const std::size_t n = line.find("; N ");
        ASSERT_NE(wx, std::string::npos);
        ASSERT_NE(n, std::string::npos);
        const double width = std::stod(line.substr(wx + 5));
        const std::string name = line.substr(n + 4, line.find(' ', n + 4) - (n + 4));
        SCOPED_TRACE(name);
        EXPECT_TRUE(read.char_names().contains(name));
        const auto found = read.charstring_widths().find(name);
        ASSERT_NE(found, read.charstring_widths().end());
        EXPECT_EQ(found->second, width);
        ++metrics;
    }
    // With each AFM name found, equal counts leave no program glyph without a metric line, unless
    // the AFM repeats a name.
    EXPECT_EQ(read.char_names().size(), metrics);
    // The font relies on the standard encoding and lists no explicit codes.
    EXPECT_TRUE(read.encoding().standard_base);
    EXPECT_TRUE(read.encoding().names.empty());
    expect_same_facts(pfa);
}

}  // namespace
}  // namespace vaskel::font_embedding
