// Loading whole documents: cross-reference tables and streams, hybrid files,
// incremental updates, object streams, strict and tolerant mode, limits.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf/reader.hpp"

namespace {

using namespace vaskel::pdf;

// Compresses with zlib's single-call compress at its default level into a buffer of
// compressBound's worst-case size, then trims to the length compress wrote back into `size`; the
// result is what a /FlateDecode filter expects.
std::string deflate(std::string_view data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
             static_cast<uLong>(data.size()));
    out.resize(size);
    return out;
}

// Writes a PDF as raw bytes and keeps the offsets the cross-reference data
// needs, so that tests can also write wrong ones on purpose.
class PdfBuilder {
public:
    // After the header comes a comment line of four high bytes, so the first object always starts
    // at offset 15: 9 bytes for "%PDF-1.7\n" and 6 for the comment line.
    PdfBuilder() : data_("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n") {}

    std::uint64_t size() const { return data_.size(); }
    void raw(std::string_view text) { data_ += text; }

    // Writing a number twice leaves offsets_ at the later copy, which table() and in_use() then
    // list, while headers_ keeps both copies; the returned value is where the "n g obj" header
    // starts.
    std::uint64_t object(std::uint32_t number, std::string_view body, std::uint16_t generation = 0) {
        offsets_[number] = data_.size();
        headers_.emplace_back(ObjectId{number, generation}, data_.size());
        data_ += std::to_string(number) + " " + std::to_string(generation) + " obj\n";
        data_ += body;
        data_ += "\nendobj\n";
        return offsets_[number];
    }

    // /Length is the exact byte count of `data`, which sits between "stream\n" and "\nendstream",
    // so the end-of-line before endstream is not counted.
    std::uint64_t stream(std::uint32_t number, std::string_view entries, std::string_view data) {
        return object(number, "<< " + std::string(entries) + " /Length " + std::to_string(data.size()) + " >>\nstream\n" +
                                  std::string(data) + "\nendstream");
    }

    // An object stream holding `objects`, each written after the header pairs.
    std::uint64_t object_stream(std::uint32_t number, const std::vector<std::pair<std::uint32_t, std::string>>& objects) {
        // Each pair gives an object number and the offset of its body counted from the first body,
        // and /First is the length of the pair text. Example: bodies of 36 and 19 bytes for
        // objects 2 and 3 give pairs "2 0 3 37 " (the newline after each body counts), so /First
        // is 9.
        std::string pairs, bodies;
        for (const auto& [n, body] : objects) {
            pairs += std::to_string(n) + " " + std::to_string(bodies.size()) + " ";
            bodies += body + "\n";
        }
        return stream(number, "/Type /ObjStm /N " + std::to_string(objects.size()) + " /First " + std::to_string(pairs.size()),
                      pairs + bodies);
    }

    // Throws std::out_of_range for a number never written or set, so every nonzero number passed
    // to table() or in_use() needs an offset first.
    std::uint64_t offset(std::uint32_t number) const { return offsets_.at(number); }
    // Every header written, in file order: the header index a raw scan of
    // the file gives.
    const std::vector<std::pair<ObjectId, std::uint64_t>>& headers() const { return headers_; }
    // Lets a test point an entry anywhere: at an older copy, at another object's header, or at the
    // spot an xref stream is about to be written so that it can list itself.
    void set_offset(std::uint32_t number, std::uint64_t offset) { offsets_[number] = offset; }

    // A classic section listing `numbers` as in use (0 as the head of the
    // free list); consecutive numbers share a subsection.
    std::uint64_t table(const std::vector<std::uint32_t>& numbers, std::string_view trailer) {
        // The returned offset of the "xref" keyword is the value startxref, /Prev and /XRefStm
        // take.
        const std::uint64_t at = data_.size();
        data_ += "xref\n";
        for (std::size_t i = 0; i < numbers.size();) {
            std::size_t j = i + 1;
            while (j < numbers.size() && numbers[j] == numbers[j - 1] + 1) ++j;
            // The subsection header is the first number and the run length: {0, 1, 2} gives "0 3",
            // while {2, 4} gives "2 1" and "4 1".
            data_ += std::to_string(numbers[i]) + " " + std::to_string(j - i) + "\n";
            for (; i < j; ++i) {
                // Each entry is exactly 20 bytes (ten-digit offset, space, five-digit generation,
                // space, type, CR LF), and the 21st holds snprintf's terminating NUL.
                char line[21];
                // Object 0 is written as the free-list head with generation 65535; every other
                // number is in use with generation 0 at its recorded offset.
                if (numbers[i] == 0) std::snprintf(line, sizeof line, "%010d %05d f\r\n", 0, 65535);
                else std::snprintf(line, sizeof line, "%010llu %05d n\r\n", static_cast<unsigned long long>(offset(numbers[i])), 0);
                data_ += line;
            }
        }
        // No startxref is written here; finish() or raw() adds it, so a test can omit it or point
        // it elsewhere.
        data_ += "trailer\n<< " + std::string(trailer) + " >>\n";
        return at;
    }

    // One cross-reference stream row: type 0 is free, 1 is in use with field2 as the file offset,
    // 2 is compressed with field2 as the object stream number and field3 as the index inside it.
    struct Row {
        int type;
        std::uint64_t field2;
        std::uint32_t field3;
    };
    Row in_use(std::uint32_t number) const { return {1, offset(number), 0}; }

    // A cross-reference stream with /W [1 4 2]; rows in /Index order.
    std::uint64_t xref_stream(std::uint32_t number, const std::vector<Row>& rows, std::string_view entries, bool flate = false) {
        // Each row becomes 7 big-endian bytes to match /W [1 4 2]: in_use(1) at offset 15 gives 01
        // 00 00 00 0F 00 00. Only the low 32 bits of field2 and the low 16 of field3 survive.
        std::string data;
        for (const Row& row : rows) {
            data.push_back(static_cast<char>(row.type));
            for (int k = 3; k >= 0; --k) data.push_back(static_cast<char>((row.field2 >> (8 * k)) & 0xFF));
            data.push_back(static_cast<char>((row.field3 >> 8) & 0xFF));
            data.push_back(static_cast<char>(row.field3 & 0xFF));
        }
        // When `entries` gives no /Index, the standard default [0 Size] applies, so the rows must
        // then start at object 0.
        std::string dict = "/Type /XRef /W [1 4 2] " + std::string(entries);
        if (flate) {
            // Compressing before stream() is called makes /Length count the compressed bytes.
            data = deflate(data);
            dict += " /Filter /FlateDecode";
        }
        return stream(number, dict, data);
    }

    // The file as written so far, without startxref.
    const std::string& text() const { return data_; }

    // data_ is left untouched, so text() still returns the file without startxref after this call.
    std::string finish(std::uint64_t startxref) {
        return data_ + "startxref\n" + std::to_string(startxref) + "\n%%EOF\n";
    }

private:
    std::string data_;
    // Latest offset per object number, the source of every in-use entry table() and in_use()
    // write.
    std::map<std::uint32_t, std::uint64_t> offsets_;
    // Every header written, duplicates included, each with its real offset.
    std::vector<std::pair<ObjectId, std::uint64_t>> headers_;
};

const Object* find(const Document& document, std::uint32_t number, std::uint16_t generation = 0) {
    return document.find(ObjectId{number, generation});
}

// The index is only borrowed through the pointer, so it must outlive the load() call that uses it.
LoadOptions tolerant(const std::vector<std::pair<ObjectId, std::uint64_t>>* header_index = nullptr) {
    LoadOptions options;
    options.strict = false;
    options.header_index = header_index;
    return options;
}

TEST(ReaderLoad, ClassicTableWithStreams) {
    PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    // Indirect /Length defined after the stream; a filter named indirectly.
    const std::uint64_t stream3 = b.object(3, "<< /Length 4 0 R /Filter 6 0 R >>\nstream\r\n414243>\r\nendstream");
    // Object 4 gives stream 3 a /Length of 7, the size of "414243>"; the '>' ends the hex data, so
    // through the filter named by object 6 the six digits decode to "ABC".
    b.object(4, "7");
    // A wrong /Length: the data runs to "endstream"; a lone CR after "stream".
    b.object(5, "<< /Length 100 >>\nstream\rxyz\nendstream");
    b.object(6, "/ASCIIHexDecode");
    const auto xref = b.table({0, 1, 2, 3, 4, 5, 6}, "/Size 7 /Root 1 0 R");
    const std::string pdf = b.finish(xref);

    const auto document = load(pdf, {});
    ASSERT_TRUE(document.has_value()) << document.error().message;
    EXPECT_EQ(document->version, "1.7");
    EXPECT_EQ(document->header_offset, 0u);
    EXPECT_EQ(*document->trailer.get("Root"), Object(Reference{ObjectId{1, 0}}));
    // Six objects for seven entries: the free entry for object 0 loads nothing.
    ASSERT_EQ(document->objects.size(), 6u);
    for (std::uint32_t n = 1; n <= 6; ++n) EXPECT_EQ(document->objects[n - 1].first, (ObjectId{n, 0}));
    ASSERT_EQ(document->xref.size(), 7u);
    EXPECT_EQ(document->xref[0].second.type, XrefEntry::Type::Free);
    EXPECT_EQ(document->xref[3].second.offset, stream3);

    const auto* s3 = find(*document, 3)->as<Stream>();
    ASSERT_NE(s3, nullptr);
    // raw excludes the CR LF after "stream" and the CR LF before "endstream".
    EXPECT_EQ(s3->raw, "414243>");
    EXPECT_EQ(pdf.substr(s3->data_offset, 7), "414243>");
    const auto decoded = decode_stream(*document, *s3, 1000);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
    EXPECT_EQ(*decoded, "ABC");

    const auto* s5 = find(*document, 5)->as<Stream>();
    ASSERT_NE(s5, nullptr);
    // With /Length 100 running past the data, the stream ends where "endstream" is found; neither
    // the lone CR after "stream" nor the LF before endstream belongs to it.
    EXPECT_EQ(s5->raw, "xyz");
    EXPECT_EQ(find(*document, 9), nullptr);
}

TEST(ReaderLoad, XrefStreamWithIndexAndObjectStream) {
    PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object_stream(5, {{2, "<< /Type /Pages /Kids [] /Count 0 >>"}, {3, "[(in stream) 1 0 R]"}});
    const std::uint64_t xref_at = b.size();
    // The xref stream lists its own offset and starts at the current end of the file, so that
    // offset is set before it is written.
    b.set_offset(6, xref_at);
    // /Index skips object 4 entirely.
    const std::vector<PdfBuilder::Row> rows = {
        {0, 0, 65535}, b.in_use(1), {2, 5, 0}, {2, 5, 1}, b.in_use(5), b.in_use(6)};
    // Rows pair with /Index [0 4 5 2] as numbers 0–3 and then 5–6; the rows for 2 and 3 put them
    // at indexes 0 and 1 of object stream 5.
    b.xref_stream(6, rows, "/Size 7 /Index [0 4 5 2] /Root 1 0 R", true);
    const auto document = load(b.finish(xref_at), {});
    ASSERT_TRUE(document.has_value()) << document.error().message;

    // With no table, the xref stream's dictionary serves as the trailer, hence /Type /XRef there.
    EXPECT_TRUE(document->trailer.get("Type")->is_name("XRef"));
    // Six entries because 4 is skipped, so xref[4] belongs to object 5, not 4.
    ASSERT_EQ(document->xref.size(), 6u);
    EXPECT_EQ(document->xref[3].first, 3u);
    EXPECT_EQ(document->xref[3].second.type, XrefEntry::Type::Compressed);
    EXPECT_EQ(document->xref[3].second.offset, 5u);
    EXPECT_EQ(document->xref[3].second.index, 1u);
    EXPECT_EQ(document->xref[4].first, 5u);

    // Objects 1, 2, 3, 5 and 6: the xref stream loads as an object too.
    EXPECT_EQ(document->objects.size(), 5u);
    const auto* pages = find(*document, 2)->as<Dictionary>();
    ASSERT_NE(pages, nullptr);
    EXPECT_TRUE(pages->get("Type")->is_name("Pages"));
    EXPECT_EQ(*find(*document, 3), Object(Array{{Object(String{"in stream", false}), Object(Reference{ObjectId{1, 0}})}}));
    EXPECT_NE(find(*document, 5)->as<Stream>(), nullptr);
    EXPECT_EQ(find(*document, 4), nullptr);
}

TEST(ReaderLoad, HybridFileXrefStmOverridesTheTable) {
    PdfBuilder b;
    b.object(1, "<< /Type /Catalog >>");
    const std::uint64_t older2 = b.object(2, "(table)");
    const std::uint64_t newer2 = b.object(2, "(stream)");
    b.object_stream(4, {{3, "(compressed)"}});
    const std::uint64_t xref_stream_at = b.size();
    // The stream is pointed at the newer copy of object 2 and the table afterwards at the older,
    // so the value read shows which section wins.
    b.set_offset(2, newer2);
    // /Index [2 3] covers 2, 3 and 4; object 3 exists only here, compressed at index 0 of stream
    // 4.
    b.xref_stream(5, {b.in_use(2), {2, 4, 0}, b.in_use(4)}, "/Size 6 /Index [2 3]");
    // The table still points object 2 at its first version and lacks 3.
    b.set_offset(2, older2);
    // /XRefStm carries the xref stream's offset, which is how the table reaches the entries it
    // lacks.
    const auto table = b.table({0, 1, 2}, "/Size 6 /Root 1 0 R /XRefStm " + std::to_string(xref_stream_at));
    const auto document = load(b.finish(table), {});
    ASSERT_TRUE(document.has_value()) << document.error().message;
    EXPECT_EQ(*find(*document, 2), Object(String{"stream", false}));
    EXPECT_EQ(*find(*document, 3), Object(String{"compressed", false}));
    EXPECT_EQ(document->trailer.get("Type"), nullptr);  // the table's trailer, not the stream's dictionary
}

TEST(ReaderLoad, IncrementalUpdateNewestEntryWins) {
    PdfBuilder b;
    b.object(1, "<< /Type /Catalog >>");
    b.object(2, "(old)");
    b.object(3, "<< /Producer (first) >>");
    const auto first = b.table({0, 1, 2, 3}, "/Size 4 /Root 1 0 R /Info 3 0 R");
    // The first revision is complete here; the update below is appended after its %%EOF.
    b.raw("startxref\n" + std::to_string(first) + "\n%%EOF\n");
    // Rewriting object 2 moves its recorded offset, so the second table points at "(new)".
    b.object(2, "(new)");
    b.object(4, "42");
    // /Prev links the update to the first section; the second table lists only the changed and
    // added objects.
    const auto second = b.table({2, 4}, "/Size 5 /Root 1 0 R /Prev " + std::to_string(first));
    const auto document = load(b.finish(second), {});
    ASSERT_TRUE(document.has_value()) << document.error().message;
    EXPECT_EQ(*find(*document, 2), Object(String{"new", false}));
    EXPECT_EQ(*find(*document, 4), Object(std::int64_t{42}));
    EXPECT_NE(find(*document, 3), nullptr);
    EXPECT_EQ(*document->trailer.get("Size"), Object(std::int64_t{5}));
    EXPECT_EQ(*document->trailer.get("Info"), Object(Reference{ObjectId{3, 0}}));  // taken from the older trailer
}

TEST(ReaderLoad, PrevCycleTerminates) {
    PdfBuilder b;
    b.object(1, "<< /Type /Catalog >>");
    const auto at = b.size();
    // /Prev points back at this same section, so following the chain without a check would never
    // end.
    b.table({0, 1}, "/Size 2 /Root 1 0 R /Prev " + std::to_string(at));
    const auto document = load(b.finish(at), {});
    ASSERT_TRUE(document.has_value()) << document.error().message;
    // Only object 1, read once.
    EXPECT_EQ(document->objects.size(), 1u);
}

// Object 2's entry points at object 3's header.
std::string mismatched_file(std::uint64_t* object3_offset, std::vector<std::pair<ObjectId, std::uint64_t>>* headers) {
    PdfBuilder b;
    b.object(1, "<< /Type /Catalog >>");
    b.object(2, "(two)");
    *object3_offset = b.object(3, "(three)");
    // Object 2's entry gets object 3's header offset, while the header list still records each
    // object's real offset.
    b.set_offset(2, *object3_offset);
    *headers = b.headers();
    return b.finish(b.table({0, 1, 2, 3}, "/Size 4 /Root 1 0 R"));
}

TEST(ReaderLoad, StrictModeRejectsAMismatchedEntry) {
    std::uint64_t at = 0;
    std::vector<std::pair<ObjectId, std::uint64_t>> headers;
    const std::string pdf = mismatched_file(&at, &headers);
    LoadOptions options;
    options.header_index = &headers;  // strict mode does not use it
    const auto document = load(pdf, options);
    ASSERT_FALSE(document.has_value());
    EXPECT_EQ(document.error().kind, ReaderErrorKind::MalformedIndirectObject);
    // The message names the object expected, the offset tried and the header actually found there.
    EXPECT_EQ(document.error().message,
              "object 2 0 at offset " + std::to_string(at) + ": expected 'obj' header, found object 3 0");
}

TEST(ReaderLoad, TolerantModeRecoversThroughTheHeaderIndex) {
    std::uint64_t at = 0;
    std::vector<std::pair<ObjectId, std::uint64_t>> headers;
    const std::string pdf = mismatched_file(&at, &headers);
    const auto indexed = load(pdf, tolerant(&headers));
    ASSERT_TRUE(indexed.has_value()) << indexed.error().message;
    // The table is kept and only object 2 is found through the index, so the load does not count
    // as rebuilt.
    EXPECT_FALSE(indexed->xref_rebuilt);
    EXPECT_EQ(*find(*indexed, 2), Object(String{"two", false}));
    EXPECT_EQ(*find(*indexed, 3), Object(String{"three", false}));

    // The index is used as it is: without object 2 in it, or without an
    // index at all, the object is dropped.
    const std::vector<std::pair<ObjectId, std::uint64_t>> partial = {{ObjectId{3, 0}, at}};
    // The cast gives both list elements the same pointer type, so the braced list can be deduced.
    for (const auto* index : {&partial, static_cast<const decltype(partial)*>(nullptr)}) {
        const auto loaded = load(pdf, tolerant(index));
        ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
        EXPECT_EQ(find(*loaded, 2), nullptr);
        // Objects 1 and 3 remain.
        EXPECT_EQ(loaded->objects.size(), 2u);
    }
}

TEST(ReaderLoad, UnreadableObjectsAreMalformedInStrictModeAndDroppedInTolerantMode) {
    struct Case {
        std::string body2;
        PdfBuilder::Row row6;
        std::string strict_message;  // prefix
        std::uint32_t dropped;
    };
    // In the first case object 2's array is unterminated, and 51 is its offset: 15 header bytes
    // plus 36 for object 1. The others vary row 6: in use at offset 0, index 9 of stream 3 which
    // holds one object, stream 8 which has no entry, and stream 4 which is itself compressed.
    const std::vector<Case> cases = {
        {"<< /Unterminated [1 2 >>", {0, 0, 0}, "object 2 0 at offset 51: unexpected '>>'", 2},
        {"(two)", {1, 0, 0}, "object 6 0 at offset 0: the offset is outside the file", 6},
        {"(two)", {2, 3, 9}, "object 6 0 in object stream 3: index 9 is out of range (the stream holds 1 objects)", 6},
        {"(two)", {2, 8, 0}, "object 6 0 in object stream 8: the object stream is not in use", 6},
        {"(two)", {2, 4, 0}, "object 6 0 in object stream 4: the object stream is itself in an object stream", 6},
    };
    for (const Case& c : cases) {
        PdfBuilder b;
        b.object(1, "<< /Type /Catalog >>");
        b.object(2, c.body2);
        b.object_stream(3, {{4, "(fine)"}});
        const auto xref_at = b.size();
        b.set_offset(5, xref_at);
        // With no /Index the seven rows are objects 0 through 6; object 4 sits at index 0 of
        // stream 3 and object 5 is this xref stream.
        b.xref_stream(5, {{0, 0, 65535}, b.in_use(1), b.in_use(2), b.in_use(3), {2, 3, 0}, b.in_use(5), c.row6}, "/Size 7 /Root 1 0 R");
        const std::string pdf = b.finish(xref_at);

        const auto strict = load(pdf, {});
        ASSERT_FALSE(strict.has_value()) << c.strict_message;
        EXPECT_EQ(strict.error().kind, ReaderErrorKind::MalformedIndirectObject);
        EXPECT_TRUE(strict.error().message.starts_with(c.strict_message)) << strict.error().message;

        // Tolerant mode drops only the bad object; object 4 in the good stream still loads.
        const auto loaded = load(pdf, tolerant());
        ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
        EXPECT_EQ(find(*loaded, c.dropped), nullptr) << c.strict_message;
        EXPECT_EQ(*find(*loaded, 4), Object(String{"fine", false}));
    }
}

TEST(ReaderLoad, DecodingBeyondTheLimitIsAMemoryLimitError) {
    // A compressed cross-reference stream of ten 7-byte rows.
    PdfBuilder xb;
    xb.object(1, "<< /Type /Catalog >>");
    const auto xat = xb.size();
    xb.set_offset(2, xat);
    std::vector<PdfBuilder::Row> rows = {{0, 0, 65535}, xb.in_use(1), xb.in_use(2)};
    // Padding with free rows gives ten rows, 70 bytes once decoded, above the limit of 50.
    rows.resize(10, PdfBuilder::Row{0, 0, 0});
    xb.xref_stream(2, rows, "/Size 10 /Root 1 0 R", true);
    const std::string with_xref_stream = xb.finish(xat);

    // An object stream that decodes to more than 200 bytes, under a small
    // uncompressed cross-reference stream.
    PdfBuilder ob;
    ob.object(1, "<< /Type /Catalog >>");
    // The object stream holds the pair "3 0 " and a 202-byte string plus newline, 207 bytes, while
    // its xref stream is 35 bytes, so only the object stream exceeds 50.
    ob.object_stream(2, {{3, "(" + std::string(200, 'x') + ")"}});
    const auto oat = ob.size();
    ob.set_offset(4, oat);
    ob.xref_stream(4, {{0, 0, 65535}, ob.in_use(1), ob.in_use(2), {2, 2, 0}, ob.in_use(4)}, "/Size 5 /Root 1 0 R");
    const std::string with_object_stream = ob.finish(oat);

    LoadOptions options;
    options.max_decoded_stream_size = 50;
    // Going over the limit fails the whole load in tolerant mode too, instead of dropping the
    // object.
    for (const std::string* pdf : {&with_xref_stream, &with_object_stream}) {
        for (bool strict : {true, false}) {
            options.strict = strict;
            const auto document = load(*pdf, options);
            ASSERT_FALSE(document.has_value());
            EXPECT_EQ(document.error().kind, ReaderErrorKind::MemoryLimit) << document.error().message;
        }
    }
    options.max_decoded_stream_size = 1000;
    EXPECT_TRUE(load(with_xref_stream, options).has_value());
    EXPECT_TRUE(load(with_object_stream, options).has_value());
}

TEST(ReaderLoad, UnreadableCrossReferenceDataIsASyntaxError) {
    PdfBuilder b;
    b.object(1, "<< /Type /Catalog >>");
    const std::string body = b.finish(0);
    // In the fourth case offset 15 is object 1's header; in the fifth, offset 9 is the "xref"
    // keyword right after "%PDF-1.4\n".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"no header", "1 0 obj\nnull\nendobj\n"},
        {"no startxref", "%PDF-1.4\n1 0 obj\nnull\nendobj\n"},
        {"offset beyond the file", "%PDF-1.4\nstartxref\n99999\n%%EOF\n"},
        {"offset at an object that is not an xref stream", body.substr(0, body.find("startxref")) + "startxref\n15\n%%EOF\n"},
        {"table without trailer", "%PDF-1.4\nxref\n0 1\n0000000000 65535 f \nstartxref\n9\n%%EOF\n"},
    };
    for (const auto& [what, pdf] : cases) {
        // Tolerant mode without a header index does not rebuild, so these stay syntax errors.
        for (bool strict : {true, false}) {
            LoadOptions options;
            options.strict = strict;
            const auto document = load(pdf, options);
            ASSERT_FALSE(document.has_value()) << what;
            EXPECT_EQ(document.error().kind, ReaderErrorKind::Syntax) << what;
        }
    }
    EXPECT_EQ(load("hello", {}).error().message, "no PDF header");
    EXPECT_EQ(load("", {}).error().message, "empty file");
}

TEST(ReaderLoad, LateHeaderAndLooseTableEntries) {
    // 19-byte entries with a lone LF, and junk before the header.
    std::string pdf = "junk\n%PDF-1.4\n";
    // "junk\n" is 5 bytes, so header_offset is 5, and the table's offsets are counted from the
    // start of the file, junk included.
    const std::size_t obj1 = pdf.size();
    pdf += "1 0 obj\n<< /Type /Catalog >>\nendobj\n";
    const std::size_t xref = pdf.size();
    char line[32];
    // "%010zu 00000 n\n" makes a 19-byte entry, one short of the usual 20.
    std::snprintf(line, sizeof line, "%010zu 00000 n\n", obj1);
    pdf += "xref\n0 2\n0000000000 65535 f\n" + std::string(line) + "trailer\n<< /Size 2 /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    const auto document = load(pdf, {});
    ASSERT_TRUE(document.has_value()) << document.error().message;
    EXPECT_EQ(document->header_offset, 5u);
    EXPECT_EQ(document->version, "1.4");
    EXPECT_NE(find(*document, 1), nullptr);
}

TEST(ReaderLoad, TolerantModeRebuildsAnUnreadableCrossReferenceChain) {
    // A catalog (1), object 3 written twice, an Info dictionary (4) and a
    // second catalog (5); then what is left of the cross-reference data.
    struct Case {
        const char* what;
        std::function<std::string(PdfBuilder&)> finish;
        std::uint32_t root;
        bool info;
    };
    // In the first case startxref lands 7 bytes into the table; in the second, the rebuild takes
    // /Root 1 and /Info from the complete trailer and ignores the cut one; in the third there is
    // no trailer to take them from.
    const std::vector<Case> cases = {
        {"startxref at a wrong offset",
         [](PdfBuilder& b) { return b.finish(b.table({0, 1, 2, 3, 4, 5}, "/Size 6 /Root 1 0 R /Info 4 0 R") + 7); }, 1, true},
        {"the last trailer is cut short, no startxref",
         [](PdfBuilder& b) {
             b.table({0, 1, 2, 3, 4, 5}, "/Size 6 /Root 1 0 R /Info 4 0 R");
             b.raw("trailer\n<< /Size 6 /Root 5 0 R /Info");
             return b.text();
         },
         1, true},
        // No trailer at all: /Root is the catalog written last.
        {"no cross-reference data at all", [](PdfBuilder& b) { return b.text(); }, 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PdfBuilder b;
        b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
        b.object(3, "(old)");
        b.object(4, "<< /Producer (test) >>");
        const std::uint64_t newer3 = b.object(3, "(new)");
        b.object(5, "<< /Type /Catalog /Pages 2 0 R >>");
        const std::string pdf = c.finish(b);

        // Without the header index even tolerant mode fails; the index is what allows the rebuild.
        EXPECT_EQ(load(pdf, {}).error().kind, ReaderErrorKind::Syntax);
        EXPECT_EQ(load(pdf, tolerant()).error().kind, ReaderErrorKind::Syntax);
        const auto document = load(pdf, tolerant(&b.headers()));
        ASSERT_TRUE(document.has_value()) << document.error().message;
        EXPECT_TRUE(document->xref_rebuilt);
        EXPECT_EQ(*document->trailer.get("Root"), Object(Reference{ObjectId{c.root, 0}}));
        EXPECT_EQ(document->trailer.contains("Info"), c.info);
        // Five objects: object 3 counted once, at its later copy.
        EXPECT_EQ(document->objects.size(), 5u);
        EXPECT_EQ(*find(*document, 3), Object(String{"new", false}));
        // The rebuilt table has no entry for object 0, so xref[2] is object 3.
        ASSERT_EQ(document->xref.size(), 5u);
        EXPECT_EQ(document->xref[2].first, 3u);
        EXPECT_EQ(document->xref[2].second.type, XrefEntry::Type::InUse);
        EXPECT_EQ(document->xref[2].second.offset, newer3);
    }
}

TEST(ReaderLoad, RebuiltTableTakesInTheObjectsOfObjectStreams) {
    for (const bool xref_stream : {true, false}) {
        SCOPED_TRACE(xref_stream ? "with a cross-reference stream" : "without cross-reference data");
        PdfBuilder b;
        b.object(1, "<< /Type /Catalog >>");
        b.object(2, "(direct, earlier)");
        // Object 2 also appears direct earlier, object 4 direct later, object 3 again in stream
        // 11; in each case the copy written later in the file is expected to win.
        b.object_stream(10, {{2, "(compressed)"}, {3, "(first stream)"}, {4, "(superseded)"}});
        b.object(4, "(direct, later)");
        b.object_stream(11, {{3, "(second stream)"}, {6, "<< /Type /Catalog >>"}});
        std::string pdf;
        if (xref_stream) {
            b.set_offset(12, b.size());
            // The rows cover only object 1 through /Index [1 1], and startxref 0 points at the
            // file header, so the chain is unreadable and only a rebuild can load the file.
            b.xref_stream(12, {b.in_use(1)}, "/Size 13 /Index [1 1] /Root 1 0 R");
            pdf = b.finish(0);  // startxref points at the file header
        } else {
            pdf = b.text();
        }

        EXPECT_EQ(load(pdf, {}).error().kind, ReaderErrorKind::Syntax);
        const auto document = load(pdf, tolerant(&b.headers()));
        ASSERT_TRUE(document.has_value()) << document.error().message;
        EXPECT_EQ(*find(*document, 2), Object(String{"compressed", false}));
        EXPECT_EQ(*find(*document, 3), Object(String{"second stream", false}));
        EXPECT_EQ(*find(*document, 4), Object(String{"direct, later", false}));
        EXPECT_NE(find(*document, 6), nullptr);
        // The cross-reference stream's dictionary is the trailer; without
        // it, /Root is the catalog written last, in the second stream.
        EXPECT_EQ(*document->trailer.get("Root"), Object(Reference{ObjectId{xref_stream ? 1u : 6u, 0}}));
        EXPECT_EQ(document->trailer.contains("Type"), xref_stream);

        struct Expected {
            std::uint32_t number;
            XrefEntry::Type type;
            std::uint64_t stream;
            std::uint32_t index;
        };
        // For compressed entries the offset field holds the object stream number; object 6 is
        // second in stream 11, hence index 1.
        for (const Expected& e : {Expected{2, XrefEntry::Type::Compressed, 10, 0}, Expected{3, XrefEntry::Type::Compressed, 11, 0},
                                  Expected{4, XrefEntry::Type::InUse, 0, 0}, Expected{6, XrefEntry::Type::Compressed, 11, 1}}) {
            const auto entry = std::find_if(document->xref.begin(), document->xref.end(),
                                            [&](const auto& item) { return item.first == e.number; });
            ASSERT_NE(entry, document->xref.end()) << e.number;
            EXPECT_EQ(entry->second.type, e.type) << e.number;
            if (e.type == XrefEntry::Type::Compressed) {
                EXPECT_EQ(entry->second.offset, e.stream) << e.number;
                EXPECT_EQ(entry->second.index, e.index) << e.number;
            }
        }
        // Every rebuilt entry loads, so the counts match.
        EXPECT_EQ(document->objects.size(), document->xref.size());
    }
}

TEST(ReaderLoad, EncryptionThatCannotBeOpenedKeepsObjectsAsWritten) {
    struct Case {
        const char* what;
        std::string encrypt;
        CryptFailureKind kind;
        std::optional<ObjectId> dictionary;
    };
    const std::vector<Case> cases = {
        {"dictionary in an object stream", "5 0 R", CryptFailureKind::Malformed, ObjectId{5, 0}},
        {"dictionary missing", "9 0 R", CryptFailureKind::Malformed, ObjectId{9, 0}},
        {"not a dictionary", "42", CryptFailureKind::Malformed, std::nullopt},
        {"another security handler", "<< /Filter /PubSec /V 4 /R 4 >>", CryptFailureKind::UnsupportedHandler, std::nullopt},
    };
    for (const Case& c : cases) {
        PdfBuilder b;
        b.object(1, "<< /Type /Catalog >>");
        b.object(2, "(as written)");
        // Object 5 holds a /Standard dictionary but is compressed in stream 3; the first case
        // expects that to be Malformed.
        b.object_stream(3, {{4, "(compressed)"}, {5, "<< /Filter /Standard /V 2 /R 3 /P -4 >>"}});
        const auto xref_at = b.size();
        b.set_offset(6, xref_at);
        b.xref_stream(6, {{0, 0, 65535}, b.in_use(1), b.in_use(2), b.in_use(3), {2, 3, 0}, {2, 3, 1}, b.in_use(6)},
                      "/Size 7 /Root 1 0 R /Encrypt " + c.encrypt);
        const std::string pdf = b.finish(xref_at);
        for (const bool strict : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (strict ? " strict" : " tolerant"));
            LoadOptions options;
            options.strict = strict;
            const auto document = load(pdf, options);
            // The load succeeds in both modes; the failure is recorded in the encryption state,
            // not returned as an error.
            ASSERT_TRUE(document.has_value()) << document.error().message;
            const EncryptionState& state = document->encryption;
            EXPECT_TRUE(state.encrypted);
            EXPECT_FALSE(state.decrypted);
            ASSERT_TRUE(state.failure.has_value());
            EXPECT_EQ(state.failure->kind, c.kind) << state.failure->message;
            EXPECT_EQ(state.dictionary_id, c.dictionary);
            EXPECT_TRUE(document->trailer.contains("Encrypt"));
            EXPECT_EQ(*find(*document, 2), Object(String{"as written", false}));
            EXPECT_NE(find(*document, 3), nullptr);
            // Direct objects stay as written and stream 3 itself loads, but the compressed objects
            // 4 and 5 are absent.
            EXPECT_EQ(find(*document, 4), nullptr);
            EXPECT_EQ(find(*document, 5), nullptr);
        }
    }
}

}  // namespace
