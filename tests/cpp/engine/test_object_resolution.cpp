// Reference following, typed dictionary reads and the resource key order.

#include "engine/object_resolution.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using vaskel::PdfError;
using vaskel::PdfObjectId;
using vaskel::ResourceKey;
namespace pdf = vaskel::pdf;

// Builds the reference N G R; the generation defaults to 0, which every fixture here uses unless
// it names another.
pdf::Object ref(std::uint32_t number, std::uint16_t generation = 0) { return pdf::Reference{{number, generation}}; }

pdf::Document document_of(std::vector<std::pair<pdf::ObjectId, pdf::Object>> objects) {
    // Sorts by object id, so each fixture stores its objects in ascending id order whatever order
    // the test lists them in.
    std::sort(objects.begin(), objects.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    pdf::Document document;
    document.objects = std::move(objects);
    return document;
}

// Objects 1..length-1 refer to the next one; object `length` is the integer 42.
// Resolving `ref(1)` follows `length` references.
pdf::Document chain(std::uint32_t length) {
    std::vector<std::pair<pdf::ObjectId, pdf::Object>> objects;
    for (std::uint32_t n = 1; n < length; ++n) objects.emplace_back(pdf::ObjectId{n, 0}, ref(n + 1));
    objects.emplace_back(pdf::ObjectId{length, 0}, std::int64_t{42});
    return document_of(std::move(objects));
}

pdf::Dictionary dictionary_of(std::vector<std::pair<std::string, pdf::Object>> entries) {
    pdf::Dictionary dictionary;
    for (auto& [key, value] : entries) dictionary.entries.push_back(pdf::DictEntry{key, std::move(value)});
    return dictionary;
}

TEST(Resolve, ChainLengthAgainstDepth) {
    struct Case {
        std::uint32_t length;
        std::uint64_t max_depth;
        bool resolves;
    };
    // A chain of length n takes n reference steps. Length 1 at depth 1 follows ref(1) once to the
    // integer, while depth 0 already fails, and 257 steps exceed 256 by one.
    for (const Case& c : {Case{1, 1, true}, Case{1, 0, false}, Case{256, 256, true}, Case{257, 256, false},
                          Case{9, 9, true}, Case{20, 19, false}}) {
        SCOPED_TRACE(testing::Message() << c.length << " references, depth " << c.max_depth);
        const pdf::Document document = chain(c.length);
        const auto resolved = vaskel::resolve(document, ref(1), c.max_depth);
        if (c.resolves) {
            ASSERT_TRUE(resolved.has_value());
            // Success yields a pointer to the object stored in the document, the same address find
            // gives for the last id.
            EXPECT_EQ(*resolved, document.find({c.length, 0}));
        } else {
            ASSERT_FALSE(resolved.has_value());
            EXPECT_EQ(resolved.error().kind, PdfError::Kind::ReferenceDepth);
            // The error's a field carries the configured depth, not the number of steps taken.
            EXPECT_EQ(resolved.error().a, c.max_depth);
        }
    }
}

// A direct object involves no reference step, so even depth 0 returns a pointer to the argument
// itself, not a copy.
TEST(Resolve, DirectObjectIsReturnedItselfAtAnyDepth) {
    const pdf::Document document;
    const pdf::Object direct = pdf::Name{"A"};
    const auto resolved = vaskel::resolve(document, direct, 0);
    ASSERT_TRUE(resolved.has_value());
    EXPECT_EQ(*resolved, &direct);
}

TEST(Resolve, CyclesFailWithTheConfiguredDepth) {
    // 6 -> 6; 1 -> 2 -> 3 -> 1; a cycle longer than the inline part of Visited.
    std::vector<std::pair<pdf::ObjectId, pdf::Object>> objects = {{{6, 0}, ref(6)}, {{1, 0}, ref(2)},
                                                                  {{2, 0}, ref(3)}, {{3, 0}, ref(1)}};
    // Objects 100 to 118 each point to the next, and 119 points back to 100, making a ring of
    // twenty.
    for (std::uint32_t n = 100; n < 120; ++n) objects.emplace_back(pdf::ObjectId{n, 0}, ref(n == 119 ? 100 : n + 1));
    const pdf::Document document = document_of(std::move(objects));
    for (const std::uint32_t start : {6u, 1u, 100u}) {
        const auto resolved = vaskel::resolve(document, ref(start), 256);
        ASSERT_FALSE(resolved.has_value());
        // A cycle yields the same depth error and message as an over-long chain, naming the
        // configured 256.
        EXPECT_EQ(resolved.error().message(), "reference chain exceeds the configured depth of 256");
        // The optional form passes the depth error on rather than treating the loop as an absent
        // object.
        const auto optional = vaskel::resolve_optional(document, ref(start), 256);
        ASSERT_FALSE(optional.has_value());
        EXPECT_EQ(optional.error().kind, PdfError::Kind::ReferenceDepth);
    }
}

TEST(Resolve, MissingObject) {
    // The generation is part of the identity: 1 1 R does not find 1 0.
    const pdf::Document document = document_of({{{1, 0}, ref(9)}, {{2, 0}, std::int64_t{1}}});
    // 9 0 R names an absent object. 1 0 R finds object 1, but its reference to 9 fails one step
    // later. 1 1 R misses because the stored object is 1 0.
    for (const pdf::Object& start : {ref(9), ref(1), ref(1, 1)}) {
        const auto resolved = vaskel::resolve(document, start, 256);
        ASSERT_FALSE(resolved.has_value());
        EXPECT_EQ(resolved.error().kind, PdfError::Kind::UnexpectedObject);
        EXPECT_EQ(resolved.error().message(), "required object has an unexpected type: missing indirect object");
        // Where the required form reports UnexpectedObject, resolve_optional succeeds with
        // nullptr, so callers can treat a dangling reference as an absent entry.
        const auto optional = vaskel::resolve_optional(document, start, 256);
        ASSERT_TRUE(optional.has_value());
        EXPECT_EQ(*optional, nullptr);
    }
}

TEST(Resolve, DepthIsCheckedBeforeTheLookup) {
    // With depth 0 even a reference to a missing object is a depth error,
    // which the optional form passes on.
    const pdf::Document document;
    const auto optional = vaskel::resolve_optional(document, ref(1), 0);
    ASSERT_FALSE(optional.has_value());
    EXPECT_EQ(optional.error().kind, PdfError::Kind::ReferenceDepth);
}

TEST(TypedHelpers, ReadResolvedEntriesByType) {
    const pdf::Document document = document_of({
        {{5, 0}, true},
        {{7, 0}, pdf::Null{}},
        {{8, 0}, pdf::Name{"Catalog"}},
        {{9, 0}, ref(10)},
        {{10, 0}, std::int64_t{-3}},
        {{11, 0}, pdf::String{"x", true}},
    });
    // Each key exercises one path: values reached through references, direct values, a reference
    // to a missing object, an empty string and a key given twice.
    const pdf::Dictionary dictionary = dictionary_of({
        {"Bool", ref(5)},
        {"Null", pdf::Null{}},
        {"RefNull", ref(7)},
        {"Name", ref(8)},
        {"Int", ref(9)},
        {"Real", 1.5f},
        {"Missing", ref(99)},
        {"Str", ref(11)},
        {"Empty", pdf::String{}},
        {"Dup", std::int64_t{1}},
        {"Dup", std::int64_t{2}},
    });
    struct Case {
        std::string key;
        std::optional<bool> boolean;
        std::optional<std::string_view> name;
        std::optional<std::int64_t> integer;
        bool non_empty_string;
        bool contained;
    };
    // contains_key expects false for a direct null and for an absent key, but true for a reference
    // to null or to a missing object. Dup reads as 2, so the later of the duplicate entries is
    // returned, and the real 1.5 is not read as an integer.
    const Case cases[] = {
        {"Bool", true, std::nullopt, std::nullopt, false, true},
        {"Null", std::nullopt, std::nullopt, std::nullopt, false, false},
        {"RefNull", std::nullopt, std::nullopt, std::nullopt, false, true},
        {"Name", std::nullopt, "Catalog", std::nullopt, false, true},
        {"Int", std::nullopt, std::nullopt, -3, false, true},
        {"Real", std::nullopt, std::nullopt, std::nullopt, false, true},
        {"Missing", std::nullopt, std::nullopt, std::nullopt, false, true},
        {"Str", std::nullopt, std::nullopt, std::nullopt, true, true},
        {"Empty", std::nullopt, std::nullopt, std::nullopt, false, true},
        {"Dup", std::nullopt, std::nullopt, 2, false, true},
        {"Absent", std::nullopt, std::nullopt, std::nullopt, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // value() requires every helper to succeed here: wrong types and missing objects give
        // nullopt or false, not errors.
        EXPECT_EQ(vaskel::resolved_bool(document, dictionary, c.key, 256).value(), c.boolean);
        EXPECT_EQ(vaskel::resolved_name(document, dictionary, c.key, 256).value(), c.name);
        EXPECT_EQ(vaskel::resolved_integer(document, dictionary, c.key, 256).value(), c.integer);
        EXPECT_EQ(vaskel::has_non_empty_string_entry(document, dictionary, c.key, 256).value(), c.non_empty_string);
        EXPECT_EQ(vaskel::contains_key(dictionary, c.key), c.contained);
    }
}

TEST(TypedHelpers, PassOnTheDepthError) {
    // Object 6 refers to itself, so every helper, the untyped resolved_entry included, must
    // surface the depth error rather than an empty result.
    const pdf::Document document = document_of({{{6, 0}, ref(6)}});
    const pdf::Dictionary dictionary = dictionary_of({{"Loop", ref(6)}});
    EXPECT_EQ(vaskel::resolved_bool(document, dictionary, "Loop", 256).error().kind, PdfError::Kind::ReferenceDepth);
    EXPECT_EQ(vaskel::resolved_name(document, dictionary, "Loop", 256).error().kind, PdfError::Kind::ReferenceDepth);
    EXPECT_EQ(vaskel::resolved_integer(document, dictionary, "Loop", 256).error().kind, PdfError::Kind::ReferenceDepth);
    EXPECT_EQ(vaskel::has_non_empty_string_entry(document, dictionary, "Loop", 256).error().kind,
              PdfError::Kind::ReferenceDepth);
    EXPECT_EQ(vaskel::resolved_entry(document, dictionary, "Loop", 256).error().kind, PdfError::Kind::ReferenceDepth);
}

// Integers and reals widen to double; anything else, a reference included, gives nullopt, since no
// document is passed to resolve it.
TEST(ObjectNumber, IntegersAndRealsOnly) {
    EXPECT_EQ(vaskel::object_number(std::int64_t{-7}), -7.0);
    EXPECT_EQ(vaskel::object_number(0.25f), 0.25);
    EXPECT_EQ(vaskel::object_number(ref(1)), std::nullopt);
    EXPECT_EQ(vaskel::object_number(pdf::String{"1"}), std::nullopt);
}

TEST(Visited, DetectsRepeatsBeforeAndAfterSpilling) {
    // Twenty distinct ids carry the set past its inline part, so the repeat checks run both before
    // and after it spills.
    vaskel::Visited visited;
    for (std::uint32_t n = 0; n < 20; ++n) {
        EXPECT_TRUE(visited.insert({n, 0})) << n;
        EXPECT_FALSE(visited.insert({n, 0})) << n;
        // Id 0 0 was the first insert and must still be found as a duplicate at every later size.
        EXPECT_FALSE(visited.insert({0, 0})) << n;
        EXPECT_TRUE(visited.contains({n, 0}));
        // The generation is part of the identity, so n 1 was never inserted.
        EXPECT_FALSE(visited.contains({n, 1}));
        EXPECT_EQ(visited.size(), n + 1);
    }
}

TEST(ResourceKeyOrder, IndirectByIdThenDirectByBytes) {
    std::vector<ResourceKey> keys = {
        ResourceKey::direct("b"),          ResourceKey::direct("\xC3\xA9"),      ResourceKey::indirect({2, 0}),
        ResourceKey::direct("B"),          ResourceKey::indirect({1, 5}),        ResourceKey::direct(""),
        ResourceKey::indirect({10, 0}),    ResourceKey::indirect({1, 0}),
    };
    std::sort(keys.begin(), keys.end());
    // Indirect keys precede direct ones. Indirect keys compare numerically by number, then
    // generation, so 2 0 comes before 10 0 and 1 5 falls between 1 0 and 2 0. Direct keys compare
    // as bytes, so the empty name is first, B (0x42) precedes b (0x62), and the name starting with
    // byte 0xC3 is last.
    const std::vector<ResourceKey> expected = {
        ResourceKey::indirect({1, 0}), ResourceKey::indirect({1, 5}), ResourceKey::indirect({2, 0}),
        ResourceKey::indirect({10, 0}), ResourceKey::direct(""),       ResourceKey::direct("B"),
        ResourceKey::direct("b"),      ResourceKey::direct("\xC3\xA9"),
    };
    EXPECT_EQ(keys, expected);
}

TEST(ObjectIds, TextAndConversions) {
    // Number and generation are written in decimal, separated by one space; the largest 32-bit
    // number and 16-bit generation print in full.
    EXPECT_EQ(vaskel::object_id_text({4294967295u, 65535}), "4294967295 65535");
    EXPECT_EQ(vaskel::object_id_text({12, 0}), "12 0");
    const PdfObjectId id{7, 3};
    // Converting to the reader's id type and back keeps both parts.
    EXPECT_EQ(vaskel::to_pdf_object_id(vaskel::to_reader_object_id(id)), id);
}

}  // namespace
