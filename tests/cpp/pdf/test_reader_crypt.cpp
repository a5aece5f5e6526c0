// Decryption through load(), end to end, on files qpdf encrypted (see
// tests/cpp/data/encrypted/make_encrypted.sh): each holds the same small document,
// whose strings and content stream must come out as they were written.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf/reader.hpp"
#include "test_inputs.hpp"

namespace {

using namespace vaskel::pdf;

// Reads a file from the encrypted data directory. An empty result is flagged at once, so a missing
// file is not mistaken for a decryption failure later.
std::string fixture(std::string_view name) {
    const auto path = test_inputs::cpp_data("encrypted") / name;
    std::string bytes = test_inputs::read_file(path);
    EXPECT_FALSE(bytes.empty()) << path;
    return bytes;
}

// What the document says, read from the trailer down.
struct Facts {
    std::string lang, title, subject, note, content;
    friend bool operator==(const Facts&, const Facts&) = default;
    friend void PrintTo(const Facts& f, std::ostream* out) {
        *out << "{" << f.lang << " | " << f.title << " | " << f.subject << " | " << f.note << " | " << f.content << "}";
    }
};

const Facts expected_facts{"en-GB", "Secret title", "Hex string", "A note", "BT /F1 12 Tf 10 10 Td (Hello) Tj ET"};

// Follows at most one Reference, using document.find. A null object gives null, and any other
// object is returned as it is.
const Object* resolve(const Document& document, const Object* object) {
    const auto* reference = object != nullptr ? object->as<Reference>() : nullptr;
    return reference != nullptr ? document.find(reference->id) : object;
}

const Dictionary* dict_at(const Document& document, const Dictionary* dict, std::string_view key) {
    const Object* value = dict != nullptr ? resolve(document, dict->get(key)) : nullptr;
    return value != nullptr ? value->as<Dictionary>() : nullptr;
}

const Object* first_item(const Document& document, const Dictionary* dict, std::string_view key) {
    const Object* value = dict != nullptr ? resolve(document, dict->get(key)) : nullptr;
    const auto* array = value != nullptr ? value->as<Array>() : nullptr;
    return array != nullptr && !array->items.empty() ? resolve(document, &array->items.front()) : nullptr;
}

// Returns "<missing>" when the dict, the key or a String value is absent. A missing value
// therefore shows up as a mismatch instead of a null dereference.
std::string text(const Dictionary* dict, std::string_view key) {
    const Object* value = dict != nullptr ? dict->get(key) : nullptr;
    const auto* string = value != nullptr ? value->as<String>() : nullptr;
    return string != nullptr ? string->bytes : "<missing>";
}

// Walks the trailer to Root and then Pages to the first page in Kids, and from there to the page's
// first annotation and its Contents. The title and subject come from Info.
Facts facts(const Document& document) {
    Facts out;
    const Dictionary* catalog = dict_at(document, &document.trailer, "Root");
    const Dictionary* info = dict_at(document, &document.trailer, "Info");
    const Object* page_object = first_item(document, dict_at(document, catalog, "Pages"), "Kids");
    const auto* page = page_object != nullptr ? page_object->as<Dictionary>() : nullptr;
    const Object* annotation = first_item(document, page, "Annots");
    out.lang = text(catalog, "Lang");
    out.title = text(info, "Title");
    out.subject = text(info, "Subject");
    out.note = text(annotation != nullptr ? annotation->as<Dictionary>() : nullptr, "Contents");
    const Object* contents = page != nullptr ? resolve(document, page->get("Contents")) : nullptr;
    if (const auto* stream = contents != nullptr ? contents->as<Stream>() : nullptr) {
        // The content stream is decoded with a 1 MiB limit. A decode error is stored in angle
        // brackets so that it appears in the compared Facts. If the page has no stream, content
        // stays empty.
        const auto decoded = decode_stream(document, *stream, 1 << 20);
        out.content = decoded ? *decoded : "<" + decoded.error().message + ">";
    }
    return out;
}

std::size_t count_entries(const Document& document, XrefEntry::Type type) {
    std::size_t count = 0;
    for (const auto& [number, entry] : document.xref) count += entry.type == type ? 1 : 0;
    return count;
}

// Every "N G obj" that starts a line, as the validator's raw scan would
// report them for these files.
std::vector<std::pair<ObjectId, std::uint64_t>> line_headers(std::string_view pdf) {
    std::vector<std::pair<ObjectId, std::uint64_t>> headers;
    for (std::size_t at = 0; at < pdf.size();) {
        unsigned number = 0, generation = 0;
        int used = 0;
        const std::string line(pdf.substr(at, 24));
        if (std::sscanf(line.c_str(), "%u %u obj%n", &number, &generation, &used) == 2 && used > 0) {
            headers.emplace_back(ObjectId{number, static_cast<std::uint16_t>(generation)}, at);
        }
        const std::size_t end = pdf.find('\n', at);
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    return headers;
}

const std::vector<std::string> empty_password_files = {
    "rc4-40.pdf",     "rc4-40-objstm.pdf",     "rc4-128.pdf",    "rc4-128-objstm.pdf",    "aes-128.pdf",
    "aes-128-objstm.pdf", "aes-256-r5.pdf", "aes-256-r5-objstm.pdf", "aes-256-r6.pdf", "aes-256-r6-objstm.pdf",
};

TEST(ReaderCrypt, EmptyUserPasswordDecryptsEveryObject) {
    for (const std::string& name : empty_password_files) {
        SCOPED_TRACE(name);
        const std::string pdf = fixture(name);
        const auto document = load(pdf, {});
        ASSERT_TRUE(document.has_value()) << document.error().message;
        const EncryptionState& state = document->encryption;
        EXPECT_TRUE(state.encrypted);
        EXPECT_TRUE(state.decrypted);
        EXPECT_FALSE(state.failure.has_value()) << state.failure->message;
        EXPECT_EQ(state.permissions, -4);
        // After decryption, /Encrypt is dropped from the trailer, while the encryption
        // dictionary's object ID is kept in the state.
        EXPECT_FALSE(document->trailer.contains("Encrypt"));
        EXPECT_EQ(facts(*document), expected_facts);

        // The encryption dictionary stays in the table as written: its
        // /O and /U still open the handler.
        ASSERT_TRUE(state.dictionary_id.has_value());
        const Object* dictionary = document->find(*state.dictionary_id);
        ASSERT_NE(dictionary, nullptr);
        ASSERT_NE(dictionary->as<Dictionary>(), nullptr);
        EXPECT_TRUE(open_with_empty_user_password(*dictionary->as<Dictionary>(), first_document_id(document->trailer)));

        // Only the "objstm" files store objects in object streams. Every in-use and compressed
        // entry must have produced a loaded object.
        const bool object_streams = name.find("objstm") != std::string::npos;
        EXPECT_EQ(count_entries(*document, XrefEntry::Type::Compressed) > 0, object_streams);
        EXPECT_EQ(document->objects.size(), count_entries(*document, XrefEntry::Type::InUse) +
                                                count_entries(*document, XrefEntry::Type::Compressed));
    }
}

TEST(ReaderCrypt, DirectEncryptionDictionaryInTheTrailer) {
    // The classic trailer follows the table, so moving the dictionary into
    // it leaves every offset valid.
    std::string pdf = fixture("rc4-40.pdf");
    const std::string reference = "/Encrypt 6 0 R";
    // rfind picks the last /Encrypt reference, the one in the trailer. The 8 skipped bytes are "6
    // 0 obj\n", and the copy ends before "\nendobj".
    const std::size_t at = pdf.rfind(reference);
    ASSERT_NE(at, std::string::npos);
    const std::size_t body = pdf.find("6 0 obj\n") + 8;
    const std::string dictionary = pdf.substr(body, pdf.find("\nendobj", body) - body);
    pdf.replace(at, reference.size(), "/Encrypt " + dictionary);

    const auto document = load(pdf, {});
    ASSERT_TRUE(document.has_value()) << document.error().message;
    EXPECT_TRUE(document->encryption.decrypted);
    // A direct dictionary has no object ID to record.
    EXPECT_FALSE(document->encryption.dictionary_id.has_value());
    EXPECT_EQ(document->encryption.permissions, -4);
    EXPECT_FALSE(document->trailer.contains("Encrypt"));
    EXPECT_EQ(facts(*document), expected_facts);
}

TEST(ReaderCrypt, UserPasswordLeavesTheContentUnavailable) {
    for (const char* name : {"rc4-128-user.pdf", "aes-256-r6-user-objstm.pdf"}) {
        // Even in strict mode, a missing user password does not make load fail; the failure is
        // recorded in the encryption state instead.
        for (const bool strict : {true, false}) {
            SCOPED_TRACE(std::string(name) + (strict ? " strict" : " tolerant"));
            const std::string pdf = fixture(name);
            LoadOptions options;
            options.strict = strict;
            const auto document = load(pdf, options);
            ASSERT_TRUE(document.has_value()) << document.error().message;
            const EncryptionState& state = document->encryption;
            EXPECT_TRUE(state.encrypted);
            EXPECT_FALSE(state.decrypted);
            ASSERT_TRUE(state.failure.has_value());
            EXPECT_EQ(state.failure->kind, CryptFailureKind::PasswordRequired);
            EXPECT_EQ(state.permissions, -2056);  // printing not allowed
            EXPECT_TRUE(state.dictionary_id.has_value());
            EXPECT_TRUE(document->trailer.contains("Encrypt"));

            // Objects stored in the file are there as written; those in
            // object streams cannot be read.
            EXPECT_EQ(document->objects.size(), count_entries(*document, XrefEntry::Type::InUse));
            for (const auto& [number, entry] : document->xref) {
                if (entry.type == XrefEntry::Type::Compressed) {
                    // Compressed objects are looked up with generation 0. None of them must be
                    // found, since their object streams cannot be decrypted.
                    EXPECT_EQ(document->find(ObjectId{number, 0}), nullptr);
                }
            }
            const Facts seen = facts(*document);
            // The title and content keep their encrypted bytes, so they differ from the plain
            // text.
            EXPECT_NE(seen.title, expected_facts.title);
            EXPECT_NE(seen.content, expected_facts.content);
        }
    }
}

TEST(ReaderCrypt, RebuiltFileIsDecryptedWithTheCrossReferenceStreamDictionary) {
    // startxref points nowhere: the trailer (with /Encrypt and /ID) comes
    // from the cross-reference stream's dictionary, the compressed objects
    // from the object stream found in the header index.
    std::string pdf = fixture("aes-128-objstm.pdf");
    const std::size_t keyword = pdf.rfind("startxref\n");
    ASSERT_NE(keyword, std::string::npos);
    // The startxref offset of 3 lands inside the header, so a strict load fails with Syntax. Only
    // the tolerant load, given the header index, rebuilds the table.
    pdf = pdf.substr(0, keyword) + "startxref\n3\n%%EOF\n";
    const auto headers = line_headers(pdf);

    EXPECT_EQ(load(pdf, {}).error().kind, ReaderErrorKind::Syntax);
    LoadOptions options;
    options.strict = false;
    // The options hold a pointer to headers, which therefore must stay alive until load returns.
    options.header_index = &headers;
    const auto document = load(pdf, options);
    ASSERT_TRUE(document.has_value()) << document.error().message;
    EXPECT_TRUE(document->xref_rebuilt);
    EXPECT_TRUE(document->encryption.decrypted);
    EXPECT_FALSE(document->trailer.contains("Encrypt"));
    // The /Type /XRef entry shows the trailer was taken from the cross-reference stream's
    // dictionary.
    EXPECT_TRUE(document->trailer.get("Type")->is_name("XRef"));
    EXPECT_EQ(facts(*document), expected_facts);
    EXPECT_GT(count_entries(*document, XrefEntry::Type::Compressed), 0u);
}

}  // namespace
