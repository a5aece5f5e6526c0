// Stream filter decoders: known vectors, error kinds and the output limit.

#include "pdf/filters.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace {

using vaskel::pdf::BoundedSink;
using vaskel::pdf::DecodeErrorKind;
using vaskel::pdf::FilterParams;
using vaskel::pdf::FilterStep;

constexpr std::uint64_t no_limit = UINT64_MAX;

std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (const int v : values) out.push_back(static_cast<char>(v));
    return out;
}

std::string zlib_compress(const std::string& data) {
    uLongf size = compressBound(data.size());
    std::string out(size, '\0');
    EXPECT_EQ(compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                       data.size()),
              Z_OK);
    out.resize(size);
    return out;
}

std::string hex_encode(const std::string& data) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : data) {
        out.push_back(digits[static_cast<unsigned char>(c) >> 4]);
        out.push_back(digits[static_cast<unsigned char>(c) & 15]);
    }
    return out + ">";
}

// An LZW encoder for round trips through every code width. Each code is
// written with the width the decoder will be reading at that point: the
// decoder defines each table entry one code later than the encoder, so the
// width follows the encoder's next free code minus one (plus EarlyChange).
std::string lzw_encode(const std::string& data, int early_change, bool clear_when_full) {
    std::string out;
    std::uint32_t acc = 0;
    int acc_bits = 0;
    std::uint32_t next = 258;
    const auto width = [&] {
        const std::uint32_t reach = next - 1 + early_change;
        return reach >= 2048 ? 12 : reach >= 1024 ? 11 : reach >= 512 ? 10 : 9;
    };
    const auto emit = [&](std::uint32_t code) {
        const int w = width();
        acc = (acc << w) | code;
        acc_bits += w;
        while (acc_bits >= 8) {
            out.push_back(static_cast<char>(acc >> (acc_bits - 8)));
            acc_bits -= 8;
        }
        acc &= (1u << acc_bits) - 1;
    };
    std::map<std::string, std::uint32_t> dict;
    const auto code_of = [&](const std::string& s) {
        return s.size() == 1 ? static_cast<unsigned char>(s[0]) : dict.at(s);
    };
    emit(256);
    std::string w;
    for (const char c : data) {
        std::string wc = w + c;
        if (wc.size() == 1 || dict.count(wc)) {
            w = std::move(wc);
            continue;
        }
        emit(code_of(w));
        if (next < 4096) dict.emplace(std::move(wc), next++);
        w = std::string(1, c);
        if (clear_when_full && next == 4096) {
            emit(256);
            dict.clear();
            next = 258;
        }
    }
    if (!w.empty()) emit(code_of(w));
    emit(257);
    if (acc_bits > 0) out.push_back(static_cast<char>(acc << (8 - acc_bits)));
    return out;
}

// Text with enough repetition and variety to fill the LZW table several times.
std::string sample_text(std::size_t size) {
    std::string out;
    std::uint32_t state = 12345;
    while (out.size() < size) {
        state = state * 1103515245u + 12345u;
        const unsigned r = (state >> 16) & 0x7FFF;
        if (r % 5 == 0 && out.size() > 40) {
            out.append(out, out.size() - 40 + r % 30, 3 + r % 9);  // a repeat from recent output
        } else {
            out.push_back(static_cast<char>('a' + r % 7));
        }
    }
    out.resize(size);
    return out;
}

// The sink's limit is 5 bytes. "abc" leaves 2 bytes free, so the 3-byte "xyz" is refused. After
// that, 'd' and "e" fill the sink exactly. An empty append still succeeds once nothing remains,
// because it adds no bytes.
TEST(BoundedSink, RefusesWholeWritesPastTheLimit) {
    BoundedSink sink(5);
    EXPECT_TRUE(sink.append("abc"));
    EXPECT_FALSE(sink.append("xyz"));  // refused whole, not cut
    EXPECT_EQ(sink.data(), "abc");
    EXPECT_TRUE(sink.push('d'));
    EXPECT_TRUE(sink.append("e"));
    EXPECT_EQ(sink.remaining(), 0u);
    EXPECT_FALSE(sink.push('f'));
    EXPECT_FALSE(sink.append("f"));
    EXPECT_TRUE(sink.append(""));
    // Asking for 1 GiB of capacity must not allocate past the 5-byte limit, so the check allows
    // only a small capacity.
    sink.reserve(1u << 30);  // reserving never goes beyond the limit
    EXPECT_LE(sink.data().capacity(), 64u);
    EXPECT_EQ(sink.take(), "abcde");
}

TEST(Filters, LimitExceededError) {
    const auto e = vaskel::pdf::limit_exceeded_error();
    EXPECT_EQ(e.kind, DecodeErrorKind::LimitExceeded);
    EXPECT_EQ(e.message, "limit exceeded");
}

// Valid zlib data with a thousand repeated bytes is decoded twice: once as it is, and once with a
// CR LF after the end of the stream. Both times it must give back the original text.
TEST(Flate, DecodesZlibDataAndIgnoresTrailingBytes) {
    const std::string text = "BT /F1 12 Tf 72 712 Td (Hello, world) Tj ET\n" + std::string(1000, 'x');
    const std::string packed = zlib_compress(text);
    EXPECT_EQ(vaskel::pdf::decode_flate(packed, no_limit).value(), text);
    // Bytes after the end of the zlib stream, such as a line ending before "endstream", do not
    // turn the result into an error.
    EXPECT_EQ(vaskel::pdf::decode_flate(packed + "\r\n", no_limit).value(), text);
}

// Each input here is Invalid rather than a partial result: both halves of truncation (half the
// data, or only the last byte missing), a wrong checksum, a bad block header, a bare two-byte zlib
// header, text that is not zlib at all, and an empty string.
TEST(Flate, TruncatedOrCorruptDataIsInvalid) {
    const std::string packed = zlib_compress(sample_text(100000));
    std::string bad_check = packed;
    bad_check.back() ^= 1;  // Adler-32 checksum
    std::string bad_block = packed;
    bad_block[2] = static_cast<char>(0xFF);  // reserved block type
    for (const std::string& input : {packed.substr(0, packed.size() / 2), packed.substr(0, packed.size() - 1),
                                     bad_check, bad_block, std::string("\x78\x9c"), std::string("not flate"),
                                     std::string()}) {
        const auto r = vaskel::pdf::decode_flate(input, no_limit);
        // The input size is printed on failure so the failing case can be told apart.
        ASSERT_FALSE(r.has_value()) << input.size();
        EXPECT_EQ(r.error().kind, DecodeErrorKind::Invalid);
    }
}

// 50 MiB of zeros compresses to under 100000 bytes. Decoding under a 1 MiB limit must stop with
// LimitExceeded, both through decode_flate directly and through a one-step filter chain.
TEST(Flate, BombStopsAtTheLimit) {
    const std::string packed = zlib_compress(std::string(50u << 20, '\0'));
    ASSERT_LT(packed.size(), 100000u);
    const auto r = vaskel::pdf::decode_flate(packed, 1u << 20);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, DecodeErrorKind::LimitExceeded);
    EXPECT_EQ(r.error().message, "limit exceeded");

    const std::vector<FilterStep> chain{{"FlateDecode", {}}};
    const auto c = vaskel::pdf::decode_filters(packed, chain, 1u << 20);
    ASSERT_FALSE(c.has_value());
    EXPECT_EQ(c.error().kind, DecodeErrorKind::LimitExceeded);
}

TEST(Lzw, ClassicExample) {
    const std::string input = bytes({0x80, 0x0B, 0x60, 0x50, 0x22, 0x0C, 0x0C, 0x85, 0x01});
    // Decoded with EarlyChange 1, these nine bytes give ten characters, which shows that repeated
    // strings come back from table codes.
    EXPECT_EQ(vaskel::pdf::decode_lzw(input, 1, no_limit).value(), "-----A---B");
}

TEST(Lzw, RoundTripsThroughEveryCodeWidth) {
    const std::string text = sample_text(300000);
    // All four combinations of EarlyChange and clear-at-full are tried, so both width schedules
    // are covered, along with the decoder's behaviour when the table fills without a clear code.
    for (const int early : {0, 1}) {
        for (const bool clear_when_full : {true, false}) {
            SCOPED_TRACE(testing::Message() << "EarlyChange " << early << " clear " << clear_when_full);
            const std::string packed = lzw_encode(text, early, clear_when_full);
            EXPECT_EQ(vaskel::pdf::decode_lzw(packed, early, no_limit).value(), text);
            // The other width schedule misreads the codes from 511 on.
            const auto other = vaskel::pdf::decode_lzw(packed, 1 - early, no_limit);
            // The other schedule may fail outright or decode to different bytes; either outcome
            // passes, as long as it does not reproduce the text.
            EXPECT_FALSE(other.has_value() && *other == text);
        }
    }
}

TEST(Lzw, UndefinedCodesAndBadEarlyChangeAreInvalid) {
    const struct {
        std::string input;
        std::int64_t early;
    } cases[] = {
        {bytes({0x96, 0x00}), 1},              // 300 as the first code
        {bytes({0x20, 0xC1, 0x00}), 1},  // 'A', then 260 while 258 is the next free code
        {bytes({0x80, 0x0B, 0x60}), 2},
        {bytes({0x80, 0x0B, 0x60}), -1},
    };
    // Undefined codes, and EarlyChange values other than 0 and 1, are all reported as Invalid.
    for (const auto& c : cases) {
        const auto r = vaskel::pdf::decode_lzw(c.input, c.early, no_limit);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind, DecodeErrorKind::Invalid);
    }
}

// Whitespace between digits is skipped, digits may be upper or lower case, and the decoder stops
// at the first '>'. Input without '>' is decoded up to its end.
TEST(AsciiHex, Vectors) {
    const struct {
        std::string input;
        std::string expected;
    } cases[] = {
        {"48 65\n6C6c\t6F>", "Hello"},
        {"901fA>", bytes({0x90, 0x1F, 0xA0})},  // odd final digit padded with 0
        {"4142", "AB"},                          // no end marker: the data ends the stream
        {"41>42", "A"},
        {">", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(vaskel::pdf::decode_ascii_hex(c.input, no_limit).value(), c.expected);
    // A non-hex character ('G', 'x' or '~') is Invalid wherever it appears before the end marker.
    for (const char* bad : {"4G>", "41 x>", "41~>"}) {
        const auto r = vaskel::pdf::decode_ascii_hex(bad, no_limit);
        ASSERT_FALSE(r.has_value()) << bad;
        EXPECT_EQ(r.error().kind, DecodeErrorKind::Invalid);
    }
}

// Whitespace may appear anywhere, even between '~' and '>'. 'z' stands for four zero bytes, and
// anything after "~>" is ignored.
TEST(Ascii85, Vectors) {
    const struct {
        std::string input;
        std::string expected;
    } cases[] = {
        {"87cURD_*#TDfTZ)+T~>", "Hello, world!"},
        {"87cUR D_*#T\r\nDfTZ)\t+T ~ >", "Hello, world!"},
        {"z@:E^~>", std::string("\0\0\0\0abc", 7)},
        {"s8W-!~>", bytes({0xFF, 0xFF, 0xFF, 0xFF})},
        {"87cURD_*#T", "Hello, w"},  // no end marker
        {"~>", ""},
        {"@:E^~>ignored", "abc"},
    };
    for (const auto& c : cases) EXPECT_EQ(vaskel::pdf::decode_ascii85(c.input, no_limit).value(), c.expected);
    // Rejected inputs, in order: a character beyond 'u'; a 'z' inside a group; the group one above
    // the all-0xFF group "s8W-!", which overflows 32 bits; a final group of a single character;
    // '~' not followed by '>'; and a leading "<~".
    for (const char* bad : {"87cUv~>", "87zUR~>", "s8W-\"~>", "87cUR8~>", "87cUR~x", "<~87cUR~>"}) {
        const auto r = vaskel::pdf::decode_ascii85(bad, no_limit);
        ASSERT_FALSE(r.has_value()) << bad;
        EXPECT_EQ(r.error().kind, DecodeErrorKind::Invalid);
    }
}

// A length byte n below 128 copies the next n+1 bytes: 2 copies "abc". A byte n above 128 repeats
// the next byte 257-n times: 254 gives "xxx". The byte 128 ends the data, so "z" is never read.
TEST(RunLength, Vectors) {
    EXPECT_EQ(vaskel::pdf::decode_run_length(bytes({2, 'a', 'b', 'c', 254, 'x', 128, 0, 'z'}), no_limit).value(),
              "abcxxx");
    // 129 gives 257-129 = 128 copies of '-'. After that, 0 copies the single byte '!'.
    EXPECT_EQ(vaskel::pdf::decode_run_length(bytes({129, '-', 0, '!'}), no_limit).value(),
              std::string(128, '-') + "!");
    // Rejected inputs: a literal run of 3+1 bytes with only 2 bytes left, and a repeat byte with
    // nothing after it to repeat.
    for (const std::string& bad : {bytes({3, 'a', 'b'}), bytes({200})}) {
        const auto r = vaskel::pdf::decode_run_length(bad, no_limit);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind, DecodeErrorKind::Invalid);
    }
}

// Builds FilterParams with only the four predictor fields set; every other field keeps the default
// of FilterParams.
FilterParams params(std::int64_t predictor, std::int64_t colors, std::int64_t bpc, std::int64_t columns) {
    FilterParams p;
    p.predictor = predictor;
    p.colors = colors;
    p.bits_per_component = bpc;
    p.columns = columns;
    return p;
}

TEST(Predictor, PngRowFilters) {
    const struct {
        const char* what;
        FilterParams p;
        std::string input;
        std::string expected;
    } cases[] = {
        {"one row of each type", params(15, 1, 8, 3),
         bytes({0, 10, 20, 30,     //
                1, 5, 1, 1,        // Sub: 5 6 7
                2, 1, 1, 1,        // Up: 6 7 8
                3, 2, 2, 2,        // Average: 2+3, 2+(5+7)/2, 2+(8+8)/2
                4, 1, 1, 1}),      // Paeth picks above each time: 1+5, 1+8, 1+10
         bytes({10, 20, 30, 5, 6, 7, 6, 7, 8, 5, 8, 10, 6, 9, 11})},
        // Paeth over the row 3 3 6 20: 7+above(3); 246+left(10) wraps to 0;
        // 1+upper-left(3) (left 0, above 6); 1+above(20) (left 4, upper-left 6).
        {"Paeth picking above, left and upper left", params(12, 1, 8, 4),
         bytes({0, 3, 3, 6, 20, 4, 7, 246, 1, 1}), bytes({3, 3, 6, 20, 10, 0, 4, 21})},
        // Ties: left 0, above 3, upper-left 2 gives left; upper-left 1 gives above.
        {"Paeth ties prefer left, then above", params(12, 1, 8, 2),
         bytes({0, 2, 3, 4, 254, 5, 0, 1, 3, 4, 255, 5}), bytes({2, 3, 0, 5, 1, 3, 0, 8})},
        {"Up as the first row", params(10, 1, 8, 2), bytes({2, 7, 9}), bytes({7, 9})},
        {"Average as the first row", params(10, 1, 8, 2), bytes({3, 8, 6}), bytes({8, 10})},
        {"Paeth as the first row", params(10, 1, 8, 2), bytes({4, 1, 1}), bytes({1, 2})},
        {"three bytes per pixel and wrap-around", params(11, 3, 8, 2),
         bytes({1, 200, 1, 2, 100, 255, 3}), bytes({200, 1, 2, 44, 0, 5})},
        {"sixteen-bit samples step two bytes", params(10, 1, 16, 2),
         bytes({1, 1, 2, 3, 4}), bytes({1, 2, 4, 6})},
        {"sub-byte samples step one byte", params(10, 1, 4, 4),
         bytes({1, 0x12, 0x34}), bytes({0x12, 0x46})},
        {"a short final row", params(10, 1, 8, 3),
         bytes({0, 1, 2, 3, 2, 1, 1}), bytes({1, 2, 3, 2, 3})},
        {"a final row with only its type byte", params(10, 1, 8, 2), bytes({0, 1, 2, 1}), bytes({1, 2})},
    };
    // SCOPED_TRACE labels each failure with its case name, since the loop runs all cases in one
    // test.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(vaskel::pdf::apply_predictor(c.input, c.p, no_limit).value(), c.expected);
    }
}

// Each sample is added to the sample one pixel to its left within the row, modulo its bit width.
// Row one of the first case is 1, 1+1=2. Row two starts again: 5, then 5+255=260, which wraps to
// 4.
TEST(Predictor, Tiff) {
    const struct {
        const char* what;
        FilterParams p;
        std::string input;
        std::string expected;
    } cases[] = {
        {"8 bits, two rows", params(2, 1, 8, 2), bytes({1, 1, 5, 255}), bytes({1, 2, 5, 4})},
        {"8 bits, two colours", params(2, 2, 8, 3), bytes({1, 2, 1, 1, 1, 1}), bytes({1, 2, 2, 3, 3, 4})},
        {"16 bits with carry and wrap", params(2, 1, 16, 3), bytes({0x00, 0xFF, 0x00, 0x02, 0xFF, 0xFF}),
         bytes({0x00, 0xFF, 0x01, 0x01, 0x01, 0x00})},
        {"4 bits", params(2, 1, 4, 4), bytes({0x11, 0x1F}), bytes({0x12, 0x32})},
        {"2 bits", params(2, 1, 2, 4), bytes({0x55}), bytes({0x6C})},
        {"1 bit, rows restart", params(2, 1, 1, 8), bytes({0x80, 0xC0}), bytes({0xFF, 0x80})},
        {"1 bit, odd width leaves padding bits", params(2, 1, 1, 3), bytes({0x81}), bytes({0xE1})},
        {"a short final row", params(2, 1, 8, 3), bytes({1, 1, 1, 4, 4}), bytes({1, 2, 3, 4, 8})},
    };
    // Every TIFF case uses predictor 2 and runs with no output limit, so only the reconstructed
    // bytes are checked.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(vaskel::pdf::apply_predictor(c.input, c.p, no_limit).value(), c.expected);
    }
}

// Rejected parameters: predictors 3, 16 and -1; 0 or 33 colours; 3 or 32 bits per component; 0 or
// negative columns; and column counts so large that the row size cannot be held.
TEST(Predictor, BadParametersAreInvalid) {
    const FilterParams cases[] = {
        params(3, 1, 8, 1),  params(16, 1, 8, 1), params(-1, 1, 8, 1),        params(10, 0, 8, 1),
        params(10, 33, 8, 1), params(2, 1, 3, 1), params(10, 1, 32, 1),       params(10, 1, 8, 0),
        params(2, 1, 8, -5), params(10, 1, 8, INT64_MAX), params(10, 4, 16, std::int64_t{1} << 40),
    };
    for (const auto& p : cases) {
        const auto r = vaskel::pdf::apply_predictor(bytes({0, 1, 2, 3}), p, no_limit);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind, DecodeErrorKind::Invalid);
    }
    // Row type 5 is beyond the five PNG row filters 0 to 4, so the row cannot be undone and is
    // Invalid.
    const auto bad_row = vaskel::pdf::apply_predictor(bytes({5, 1, 2}), params(10, 1, 8, 2), no_limit);
    ASSERT_FALSE(bad_row.has_value());
    EXPECT_EQ(bad_row.error().kind, DecodeErrorKind::Invalid);
}

// The steps run in list order, each step taking the previous step's output as its input. For
// example, hex is decoded before Flate.
TEST(DecodeFilters, ChainsAbbreviationsAndPredictors) {
    const std::string text = sample_text(5000);
    {
        const std::vector<FilterStep> chain{{"ASCIIHexDecode", {}}, {"FlateDecode", {}}};
        EXPECT_EQ(vaskel::pdf::decode_filters(hex_encode(zlib_compress(text)), chain, no_limit).value(), text);
    }
    {
        // The abbreviated names A85 and RL select the same decoders as the full names.
        const std::vector<FilterStep> chain{{"A85", {}}, {"RL", {}}};
        EXPECT_EQ(vaskel::pdf::decode_filters("!b#PJrciq~>", chain, no_limit).value(), "abcxxx");
    }
    {
        // Flate then the PNG Up predictor over two rows of three bytes.
        FilterStep flate{"Fl", params(12, 1, 8, 3)};
        // Row type 2 (Up) turns the second row 1 1 1 into 3 4 4 minus... no: it adds the row
        // above, so 1 2 3 plus 1 1 1 gives 2 3 4. Crypt then passes the bytes through unchanged.
        const std::vector<FilterStep> chain{flate, {"Crypt", {}}};
        EXPECT_EQ(vaskel::pdf::decode_filters(zlib_compress(bytes({2, 1, 2, 3, 2, 1, 1, 1})), chain, no_limit)
                      .value(),
                  bytes({1, 2, 3, 2, 3, 4}));
    }
    {
        // TIFF predictor over ten one-byte columns. The output is the running sum of the classic
        // example's bytes: five '-' (45) give 45 to 225, then 'A' adds 65 to make 290, which wraps
        // to 34.
        FilterStep lzw{"LZW", params(2, 1, 8, 10)};
        lzw.params.early_change = 1;
        const std::vector<FilterStep> chain{lzw};
        const std::string input = bytes({0x80, 0x0B, 0x60, 0x50, 0x22, 0x0C, 0x0C, 0x85, 0x01});
        EXPECT_EQ(vaskel::pdf::decode_filters(input, chain, no_limit).value(),
                  bytes({45, 90, 135, 180, 225, 34, 79, 124, 169, 235}));
    }
    {
        // Predictor parameters only apply after Flate and LZW.
        const std::vector<FilterStep> chain{{"AHx", params(12, 1, 8, 3)}};
        // The predictor fields on an ASCIIHex step are ignored, so the row type byte 02 stays in
        // the output.
        EXPECT_EQ(vaskel::pdf::decode_filters("02010203>", chain, no_limit).value(), bytes({2, 1, 2, 3}));
    }
    // With no steps, the input is returned unchanged.
    EXPECT_EQ(vaskel::pdf::decode_filters("raw", {}, no_limit).value(), "raw");
    const std::vector<FilterStep> crypt{{"Crypt", {}}};
    EXPECT_EQ(vaskel::pdf::decode_filters("raw", crypt, no_limit).value(), "raw");
}

// Name matching is case-sensitive, and the image codecs are refused rather than passed through.
// The message writes the name as a PDF name: a space becomes #20 and byte 0xE9 becomes #E9.
TEST(DecodeFilters, ImageCodecsAndUnknownNamesAreUnsupported) {
    const struct {
        std::string name;
        std::string message;
    } cases[] = {
        {"DCTDecode", "unsupported filter /DCTDecode"},
        {"DCT", "unsupported filter /DCT"},
        {"JPXDecode", "unsupported filter /JPXDecode"},
        {"CCITTFaxDecode", "unsupported filter /CCITTFaxDecode"},
        {"CCF", "unsupported filter /CCF"},
        {"JBIG2Decode", "unsupported filter /JBIG2Decode"},
        {"flatedecode", "unsupported filter /flatedecode"},
        {std::string("A B\xE9", 4), "unsupported filter /A#20B#E9"},
    };
    for (const auto& c : cases) {
        // The unsupported step is reported even after a step that decodes.
        const std::vector<FilterStep> chain{{"AHx", {}}, {c.name, {}}};
        const auto r = vaskel::pdf::decode_filters("41>", chain, no_limit);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind, DecodeErrorKind::Unsupported);
        EXPECT_EQ(r.error().message, c.message);
    }
    const std::vector<FilterStep> bad{{"AHx", {}}};
    // 'Z' is not a hex digit, so the error is Invalid, not Unsupported.
    EXPECT_EQ(vaskel::pdf::decode_filters("4Z", bad, no_limit).error().kind, DecodeErrorKind::Invalid);
}

// Every stage accepts output of exactly the limit and refuses a limit one byte smaller,
// returning the limit error rather than a partial result.
TEST(DecodeFilters, OutputAtTheLimit) {
    const std::string text = sample_text(70000);  // more than one internal chunk
    const std::string png_rows = bytes({1, 1, 1, 1, 0, 5, 5, 5});
    const struct {
        FilterStep step;
        std::string input;
        std::string expected;
    } cases[] = {
        {{"FlateDecode", {}}, zlib_compress(text), text},
        {{"LZWDecode", {}}, lzw_encode(text, 1, true), text},
        {{"ASCIIHexDecode", {}}, hex_encode(text), text},
        {{"ASCII85Decode", {}}, "z87cURD_*#TDfTZ)+T~>", std::string(4, '\0') + "Hello, world!"},
        {{"RunLengthDecode", {}}, bytes({129, 'q', 129, 'q', 1, 'a', 'b'}), std::string(256, 'q') + "ab"},
        {{"Crypt", {}}, "identity", "identity"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step.name);
        const std::vector<FilterStep> chain{c.step};
        // The limit is set to exactly the expected size, which must succeed. One byte less must
        // fail.
        const auto ok = vaskel::pdf::decode_filters(c.input, chain, c.expected.size());
        ASSERT_TRUE(ok.has_value()) << ok.error().message;
        EXPECT_EQ(*ok, c.expected);
        const auto r = vaskel::pdf::decode_filters(c.input, chain, c.expected.size() - 1);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind, DecodeErrorKind::LimitExceeded);
    }
    // The predictor's own output is bounded too (it is smaller than its input).
    EXPECT_EQ(vaskel::pdf::apply_predictor(png_rows, params(10, 1, 8, 3), 6).value(), bytes({1, 2, 3, 5, 5, 5}));
    const auto p = vaskel::pdf::apply_predictor(png_rows, params(10, 1, 8, 3), 5);
    ASSERT_FALSE(p.has_value());
    EXPECT_EQ(p.error().kind, DecodeErrorKind::LimitExceeded);
}

}  // namespace
