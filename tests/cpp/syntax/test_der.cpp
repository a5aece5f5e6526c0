/*
 * Tests a DER reader that checks its bounds. der_tlv reads one tag, length and content range at an
 * offset. der_children splits a range into the elements that fill it. parse_pkcs7_signed_data
 * reports whether bytes parsed as the expected container, whether it held certificates and how
 * many signers it listed. The helpers build DER by hand: bytes packs integers into a string, tlv
 * puts a tag and a definite length before content, and container nests these into whole containers
 * whose parts each case can vary.
 */
#include <gtest/gtest.h>

#include <string>

#include "syntax/stream_safety.hpp"

using namespace vaskel;
using namespace vaskel::stream_safety;

namespace {

// Each value is cast to char, so bytes from 0x80 up can be written as plain integers.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int value : values) out.push_back(static_cast<char>(value));
    return out;
}

// Picks the shortest definite length form: one byte below 0x80, 0x81 plus one byte below 0x100,
// otherwise 0x82 plus two bytes, high byte first. The 300 bytes of content used in container give
// 0x82 0x01 0x2C.
std::string tlv(int tag, const std::string& content) {
    std::string out(1, static_cast<char>(tag));
    const std::size_t n = content.size();
    if (n < 0x80) {
        out.push_back(static_cast<char>(n));
    } else if (n < 0x100) {
        out += bytes({0x81, static_cast<int>(n)});
    } else {
        out += bytes({0x82, static_cast<int>(n >> 8), static_cast<int>(n & 0xFF)});
    }
    return out + content;
}

// A complete OID element, tag 0x06 with nine content bytes, ready to be joined to other elements.
const std::string signed_data_oid = bytes({0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02});

// Wraps the OID and a [0] element (tag 0xA0) around a sequence. The sequence holds an integer, an
// empty set, a sequence with a one-byte OID, an optional [0] element with 300 bytes of
// certificates, and a set of `signers` small sequences.
std::string container(bool certificates, int signers, const std::string& oid = signed_data_oid) {
    std::string fields = tlv(0x02, "\x01") + tlv(0x31, "") + tlv(0x30, tlv(0x06, "\x2a"));
    if (certificates) fields += tlv(0xA0, tlv(0x30, std::string(300, 'c')));
    std::string infos;
    for (int i = 0; i < signers; ++i) infos += tlv(0x30, tlv(0x02, "\x01"));
    fields += tlv(0x31, infos);
    return tlv(0x30, oid + tlv(0xA0, tlv(0x30, fields)));
}

TEST(Der, LengthForms) {
    struct Case {
        std::string input;
        bool found;
        std::size_t content_start, content_end;
    };
    // Lengths of up to four long-form bytes are accepted. The indefinite form, five length bytes,
    // a length past the input and a cut-off length are all refused.
    const Case cases[] = {
        {bytes({0x30, 0x00}), true, 2, 2},
        {bytes({0x04, 0x02, 'a', 'b'}), true, 2, 4},
        {bytes({0x04, 0x81, 0x01, 'a'}), true, 3, 4},
        {bytes({0x04, 0x82, 0x00, 0x01, 'a'}), true, 4, 5},
        {bytes({0x04, 0x84, 0x00, 0x00, 0x00, 0x01, 'a'}), true, 6, 7},
        {bytes({0x04, 0x80, 'a', 0x00, 0x00}), false, 0, 0},        // indefinite
        {bytes({0x04, 0x85, 0, 0, 0, 0, 1, 'a'}), false, 0, 0},     // five length bytes
        {bytes({0x04, 0x03, 'a', 'b'}), false, 0, 0},               // content past the end
        {bytes({0x04, 0x84, 0xFF, 0xFF, 0xFF, 0xFF}), false, 0, 0},  // huge length, no allocation
        {bytes({0x04, 0x82, 0x00}), false, 0, 0},                   // truncated length
        {bytes({0x04}), false, 0, 0},
        {std::string(), false, 0, 0},
    };
    for (const Case& c : cases) {
        const auto element = der_tlv(c.input, 0);
        ASSERT_EQ(element.has_value(), c.found) << testing::PrintToString(c.input);
        if (!element) continue;
        EXPECT_EQ(element->tag, static_cast<std::uint8_t>(c.input[0]));
        // content_start comes after the tag and length bytes: 0x04 0x82 0x00 0x01 'a' starts
        // content at 4 and ends it at 5.
        EXPECT_EQ(element->content_start, c.content_start);
        EXPECT_EQ(element->content_end, c.content_end);
    }
}

TEST(Der, ChildrenTileTheRangeExactly) {
    const std::string two = tlv(0x02, "\x01") + tlv(0x04, "ab");
    ASSERT_TRUE(der_children(two, 0, two.size()).has_value());
    EXPECT_EQ(der_children(two, 0, two.size())->size(), 2u);
    EXPECT_EQ(der_children(two, 0, 0)->size(), 0u);
    // A child that runs past the end of the range, though not of the bytes.
    EXPECT_FALSE(der_children(two, 0, two.size() - 1).has_value());
    EXPECT_FALSE(der_children(two, 0, two.size() + 1).has_value());
}

TEST(Der, SignedDataFacts) {
    struct Case {
        std::string contents;
        bool parsed;
        bool certificates;
        std::size_t signers;
    };
    // Zero bytes after the container are accepted. These inputs fail and report every fact as
    // false or zero: an OID differing from signed_data_oid only in its last byte, a container cut
    // to 40 bytes, a container wrapped in a set, an OID with nothing after it, and plain text.
    const Case cases[] = {
        {container(true, 1), true, true, 1},
        {container(false, 1), true, false, 1},
        {container(true, 2), true, true, 2},
        {container(true, 0), true, true, 0},
        {container(true, 1) + std::string(50, '\0'), true, true, 1},  // zero padding after the container
        {container(true, 1, bytes({0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01})), false, false, 0},
        {container(true, 1).substr(0, 40), false, false, 0},
        {tlv(0x31, container(true, 1)), false, false, 0},
        {tlv(0x30, signed_data_oid), false, false, 0},
        {std::string("not DER at all"), false, false, 0},
    };
    for (const Case& c : cases) {
        const SignedDataFacts facts = parse_pkcs7_signed_data(c.contents);
        EXPECT_EQ(facts.parsed, c.parsed);
        EXPECT_EQ(facts.has_certificates, c.certificates);
        EXPECT_EQ(facts.signer_count, c.signers);
    }
}

}  // namespace
