// JPEG 2000 headers: raw codestreams through their SIZ marker and JP2 files
// through their ihdr and colr boxes, and the problems found in them.

#include "graphics/xobject.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace {

// Big-endian, as JPEG 2000 marker segments and box headers are written.
void put16(std::string& out, std::uint32_t value) {
    out += static_cast<char>((value >> 8) & 0xFF);
    out += static_cast<char>(value & 0xFF);
}

void put32(std::string& out, std::uint32_t value) {
    put16(out, value >> 16);
    put16(out, value & 0xFFFF);
}

// SOC, then a SIZ marker whose components have the given depths; the
// subsampling factors are 1, so reading them as depths would give 2.
std::string codestream(std::initializer_list<unsigned> depths) {
    // SOC and SIZ markers; Lsiz counts itself, Rsiz, the eight 32-bit fields and Csiz (2 + 2 + 32
    // + 2 = 38) plus three bytes per component, 47 for three.
    std::string out = "\xFF\x4F\xFF\x51";
    put16(out, static_cast<std::uint32_t>(38 + 3 * depths.size()));
    put16(out, 0);                                // Rsiz
    for (int i = 0; i < 8; ++i) put32(out, 16);   // sizes, offsets and tiles
    put16(out, static_cast<std::uint32_t>(depths.size()));  // Csiz
    for (unsigned depth : depths) {
        // Ssiz holds the depth minus one, so depth 39 writes 38.
        out += static_cast<char>(depth - 1);  // Ssiz
        out += '\x01';                        // XRsiz
        out += '\x01';                        // YRsiz
    }
    return out;
}

// The box length is big-endian and includes the 8-byte header.
std::string box(std::string_view type, const std::string& content) {
    std::string out;
    put32(out, static_cast<std::uint32_t>(8 + content.size()));
    out += type;
    out += content;
    return out;
}

// Height, width, the channel count NC, then BPC, which holds the depth minus one (7 for 8 bits) or
// 255 when depths vary per component.
std::string ihdr(std::uint32_t channels, unsigned char depth_byte) {
    std::string content;
    put32(content, 16);
    put32(content, 16);
    put16(content, channels);
    content += static_cast<char>(depth_byte);
    content += "\x07\x00\x00";  // compression, unknown colour space, IPR
    return box("ihdr", content);
}

// METH, PREC and APPROX bytes, then an enumerated colour space, 16 unless given.
std::string colr(unsigned char method, unsigned char approx, std::uint32_t enumerated = 16) {
    std::string content;
    content += static_cast<char>(method);
    content += '\0';  // precedence
    content += static_cast<char>(approx);
    put32(content, enumerated);
    return box("colr", content);
}

// Signature, file type and header boxes, then a codestream with three 8-bit components.
std::string jp2(const std::string& header_boxes) {
    return box("jP  ", "\x0D\x0A\x87\x0A") + box("ftyp", "jp2 \0\0\0\0jp2 ") + box("jp2h", header_boxes) +
           box("jp2c", codestream({8, 8, 8}));
}

using Problems = std::vector<std::pair<std::size_t, std::string>>;

struct Case {
    const char* name;
    std::string bytes;
    Problems problems;
};

// Each problem pairs a number with its message as jpeg2000_problems returns them. For JP2 the ihdr
// channel count and depth are the ones reported, since the embedded codestream always has three
// 8-bit components.
TEST(Jpeg2000, ProblemsOfCodestreamsAndBoxes) {
    const Case cases[] = {
        {"three components of one depth", codestream({8, 8, 8}), {}},
        {"three components of mixed depth", codestream({8, 8, 12}), {{4, "has an invalid or inconsistent bit depth"}}},
        {"two components", codestream({8, 8}), {{0, "has 2 colour channels"}}},
        {"depth beyond 38", codestream({39}), {{4, "has an invalid or inconsistent bit depth"}}},
        {"JP2 with one enumerated space", jp2(ihdr(3, 7) + colr(1, 0)), {}},
        {"JP2 with two channels", jp2(ihdr(2, 7) + colr(1, 0)), {{0, "has 2 colour channels"}}},
        {"two specifications without APPROX 1", jp2(ihdr(3, 7) + colr(1, 0) + colr(2, 0)),
         {{1, "has an invalid number of APPROX=1 colour specifications"}}},
        {"two specifications, one APPROX 1", jp2(ihdr(3, 7) + colr(1, 1) + colr(2, 0)), {}},
        {"method 4", jp2(ihdr(3, 7) + colr(4, 0)), {{2, "has an invalid JPEG2000 colour method"}}},
        {"enumerated space 19", jp2(ihdr(3, 7) + colr(1, 0, 19)), {{3, "uses enumerated colour space 19 (CIEJab)"}}},
        {"depths vary per component", jp2(ihdr(3, 255) + colr(1, 0)), {{4, "has an invalid or inconsistent bit depth"}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vaskel::jpeg2000_problems(vaskel::analyse_jpeg2000(c.bytes)), c.problems) << c.name;
    }
}

TEST(Jpeg2000, SizComponentDepthsAreReadFromSsiz) {
    const vaskel::Jpeg2000Facts facts = vaskel::analyse_jpeg2000(codestream({8, 8, 12}));
    // The channel count comes from Csiz.
    EXPECT_EQ(facts.channels, 3u);
    EXPECT_EQ(facts.bit_depths, (std::vector<std::uint32_t>{8, 8, 12}));
}

TEST(Jpeg2000, BoxDepthAndTruncation) {
    vaskel::Jpeg2000Facts facts;
    // BPC 255 is read as its low seven bits plus one: 127 + 1 gives 128, which the problem check
    // reports as an invalid depth.
    vaskel::parse_jp2_boxes(box("jp2h", ihdr(3, 255)), facts);
    EXPECT_EQ(facts.bit_depths, (std::vector<std::uint32_t>{128}));

    // A box longer than the data ends the walk; what came before stays.
    std::string truncated = box("jp2h", ihdr(1, 7)) + box("colr", "\x01\x00\x00");
    // The top-level colr box declares 11 bytes but only 9 remain after the cut, so the walk stops
    // there while the channel count from the earlier jp2h box is kept.
    truncated.resize(truncated.size() - 2);
    vaskel::Jpeg2000Facts partial;
    vaskel::parse_jp2_boxes(truncated, partial);
    EXPECT_EQ(partial.channels, 1u);
    EXPECT_TRUE(partial.color_methods.empty());

    // A SIZ marker cut short gives no facts.
    const vaskel::Jpeg2000Facts cut = vaskel::analyse_jpeg2000(codestream({8}).substr(0, 30));
    EXPECT_FALSE(cut.channels.has_value());
}

}  // namespace
