// Text forms of objects and PDF strings, and the ASCII hexadecimal fallback.

#include "engine/object_text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace pdf = vaskel::pdf;
using namespace std::string_literals;  // byte fixtures may hold NUL bytes

pdf::Array array_of(std::vector<pdf::Object> items) { return pdf::Array{std::move(items)}; }

pdf::Dictionary dictionary_of(std::vector<std::pair<std::string, pdf::Object>> entries) {
    pdf::Dictionary dictionary;
    for (auto& [key, value] : entries) dictionary.entries.push_back(pdf::DictEntry{key, std::move(value)});
    return dictionary;
}

TEST(ReportObjectString, EveryObjectType) {
    pdf::Stream stream;
    stream.dict = dictionary_of({{"Length", std::int64_t{5}}});
    stream.raw = "hello";
    // Booleans print as a fixed placeholder whatever their value. Reals print with at least one
    // decimal and round to six places, so 3.1415927 gives 3.141593 and 0.0000004 gives 0.0. Names
    // keep their bytes after the slash with no # escaping, and an invalid byte becomes a
    // replacement character. Strings appear as decoded text.
    const std::pair<pdf::Object, std::string> cases[] = {
        {pdf::Null{}, "null"},
        {true, "org.kavrino.cos.COSBoolean@<identity>"},
        {false, "org.kavrino.cos.COSBoolean@<identity>"},
        {std::int64_t{100000}, "100000"},
        {std::int64_t{-9223372036854775807 - 1}, "-9223372036854775808"},
        {10.0f, "10.0"},
        {1.0f, "1.0"},
        {0.5f, "0.5"},
        {-0.25f, "-0.25"},
        {3.1415927f, "3.141593"},
        {0.1f, "0.1"},
        {0.0000004f, "0.0"},
        {16777216.0f, "16777216.0"},
        {pdf::Name{"Type"}, "/Type"},
        {pdf::Name{"A B#"}, "/A B#"},
        {pdf::Name{"x\xFFy"}, "/x\xEF\xBF\xBDy"},
        {pdf::String{"Hello", false}, "Hello"},
        {pdf::String{"\xFE\xFF\x00\x41"s, true}, "A"},
        {array_of({}), "[]"},
        {array_of({std::int64_t{1}, pdf::Name{"A"}, pdf::String{"x"}, pdf::Reference{{2, 0}}}), "[1, /A, x, 2 0 R]"},
        {array_of({array_of({}), array_of({std::int64_t{1}, array_of({std::int64_t{2}})}), pdf::Null{}}),
         "[[], [1, [2]], null]"},
        {dictionary_of({}), "dictionary(size = 0)"},
        {dictionary_of({{"A", std::int64_t{1}}, {"B", std::int64_t{2}}, {"A", std::int64_t{3}}}),
         "dictionary(size = 2)"},
        {stream, "stream(size = 5)"},
        {pdf::Reference{{12, 3}}, "12 3 R"},
    };
    // Arrays nest with comma-space separators and show references as N G R. Dictionaries count
    // distinct keys, so three entries with A twice give size 2. A stream reports the length of its
    // raw bytes.
    for (const auto& [object, text] : cases) EXPECT_EQ(vaskel::report_object_string(object), text);
}

TEST(DecodeReportPdfString, Encodings) {
    // A leading FE FF selects UTF-16BE, where an odd trailing byte and an unpaired surrogate each
    // become one replacement character. Bytes without a full UTF-8 mark are mapped one by one
    // through PDFDocEncoding, so a lone EF BB gives two characters.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"Plain", "Plain"},
        // UTF-16BE: a surrogate pair, an odd trailing byte, unpaired surrogates.
        {"\xFE\xFF\x00\x41\x00"s, "A\xEF\xBF\xBD"},
        {"\xFE\xFF", ""},
        {"\xFE\xFF\xD8\x3D\xDE\x00"s, "\xF0\x9F\x98\x80"},
        {"\xFE\xFF\xD8\x3D\x00\x41"s, "\xEF\xBF\xBD" "A"},
        {"\xFE\xFF\xDE\x00\x00\x42"s, "\xEF\xBF\xBD" "B"},
        {"\xFE\xFF\xD8\x3D", "\xEF\xBF\xBD"},
        {"\xFE\xFF\x00\xE9"s, "\xC3\xA9"},
        // UTF-8 with a byte-order mark only when more bytes follow it.
        {"\xEF\xBB\xBF", ""},
        {"\xEF\xBB\xBF\xC3\xA9", "\xC3\xA9"},
        {"\xEF\xBB\xBF\xFF", "\xEF\xBF\xBD"},
        {"\xEF\xBB", "\xC3\xAF\xC2\xBB"},
        // PDFDocEncoding.
        {"\x80", "\xE2\x80\xA2"},
        {"\x9F", "\xEF\xBF\xBD"},
        {"\xA0\xAD\xE9", "\xE2\x82\xAC\xC2\xAD\xC3\xA9"},
        {"\xFE", "\xC3\xBE"},
        {"\x18\x1F", "\xCB\x98\xCB\x9C"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(vaskel::decode_report_pdf_string(bytes), text);
}

TEST(PdfdocCodepoint, DiffersFromLatin1OnlyInTheDocumentedRanges) {
    for (int byte = 0; byte < 256; ++byte) {
        // Only bytes 0x18 to 0x1F and 0x7F to 0xA0 map to a code point other than their own; every
        // other byte, 0xAD among them, keeps its Latin-1 value.
        const bool differs = (byte >= 0x18 && byte <= 0x1F) || (byte >= 0x7F && byte <= 0xA0);
        EXPECT_EQ(vaskel::pdfdoc_codepoint(static_cast<std::uint8_t>(byte)) != static_cast<char32_t>(byte), differs)
            << byte;
    }
    // 0x7F maps to the replacement character rather than to a glyph.
    const std::pair<std::uint8_t, char32_t> samples[] = {
        {0x18, 0x02D8}, {0x1F, 0x02DC}, {0x7F, 0xFFFD}, {0x84, 0x2014}, {0x85, 0x2013},
        {0x8A, 0x2212}, {0x93, 0xFB01}, {0x9E, 0x017E}, {0xA0, 0x20AC}, {0xAD, 0x00AD},
    };
    for (const auto& [byte, code_point] : samples) EXPECT_EQ(vaskel::pdfdoc_codepoint(byte), code_point) << int(byte);
}

TEST(ObjectText, StringsDecodedOthersInReportForm) {
    // object_text decodes strings to text but leaves names, reals and the rest in report form, so
    // a name keeps its slash.
    EXPECT_EQ(vaskel::object_text(pdf::String{"\xFE\xFF\x00T\x00i"s, true}), "Ti");
    EXPECT_EQ(vaskel::object_text(pdf::Name{"True"}), "/True");
    EXPECT_EQ(vaskel::object_text(2.5f), "2.5");
}

TEST(Signature, OneCharacterPerByte) {
    EXPECT_EQ(vaskel::signature("RGB "), "RGB ");
    // Each byte becomes the character of the same code point, so bytes from 0x80 upwards take two
    // UTF-8 bytes and NUL is kept; the s suffix keeps the NUL inside the literal.
    EXPECT_EQ(vaskel::signature("a\x00\x80\xFF"s), "a\x00\xC2\x80\xC3\xBF"s);
}

TEST(DecodeAsciiHexStream, ApplicableOnlyToTheSingleFilterName) {
    const pdf::Object filters[] = {
        pdf::Null{},
        pdf::Name{"FlateDecode"},
        pdf::Name{"AHx"},
        array_of({pdf::Name{"ASCIIHexDecode"}}),
        pdf::Reference{{3, 0}},
    };
    // None of these filter values is applicable: a null, another filter name, the abbreviation
    // AHx, an array holding the full name, or a reference.
    for (const pdf::Object& filter : filters) {
        pdf::Stream stream;
        stream.dict = dictionary_of({{"Filter", filter}});
        stream.raw = "41>";
        EXPECT_FALSE(vaskel::decode_ascii_hex_stream(stream, 100).applicable());
    }
    // A stream with no /Filter entry at all is not applicable either.
    EXPECT_FALSE(vaskel::decode_ascii_hex_stream(pdf::Stream{}, 100).applicable());
}

TEST(DecodeAsciiHexStream, DataAndErrors) {
    struct Case {
        std::string raw;
        std::uint64_t limit;
        std::string bytes;  // expected when `error` is empty
        std::string error;
    };
    const std::string invalid = "invalid ASCII hexadecimal stream";
    // Whitespace is skipped and digits of either case are accepted. A > ends the data and anything
    // after it is ignored. An odd final digit is padded with 0, so 4 becomes 0x40. Any other
    // character, NUL included, is invalid.
    const Case cases[] = {
        {"41 42 4>", 100, "AB@", ""},
        {"4G", 100, "", invalid},
        {"\t4\n1\f4\r2 ", 100, "AB", ""},
        {"aBcD>", 100, "\xAB\xCD", ""},
        {"41>zz", 100, "A", ""},
        {">", 100, "", ""},
        {"", 0, "", ""},
        {"4\x00" "1"s, 100, "", invalid},
        {"4142", 2, "AB", ""},
        {"414", 2, "A@", ""},
        {"41424", 2, "", "decoded stream exceeds configured limit of 2 bytes"},
        {"414243", 2, "", "decoded stream exceeds configured limit of 2 bytes"},
        {"4", 0, "", "decoded stream exceeds configured limit of 0 bytes"},
    };
    // The limit counts decoded bytes, padded ones included: 414 gives 2 bytes and passes at 2,
    // 41424 would give 3 and fails, and an empty stream passes even at 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        pdf::Stream stream;
        stream.dict = dictionary_of({{"Filter", pdf::Name{"ASCIIHexDecode"}}});
        stream.raw = c.raw;
        const auto result = vaskel::decode_ascii_hex_stream(stream, c.limit);
        if (c.error.empty()) {
            ASSERT_TRUE(result.decoded());
            EXPECT_EQ(result.bytes, c.bytes);
        } else {
            ASSERT_EQ(result.status, vaskel::AsciiHexStreamResult::Status::Failed);
            EXPECT_EQ(result.error, c.error);
        }
    }
}

}  // namespace
