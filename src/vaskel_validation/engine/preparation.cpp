/*
 * Loads PDF bytes into a ValidationPreparation: the document, its page list, and the normalized
 * facts that the rules read. prepare_for_validation_with_font_summary checks the input size, scans
 * the raw index, enforces the object limit and loads the document. prepare_loaded_document then
 * resolves the catalog and pages, unless the trailer still holds /Encrypt. normalize fills the
 * facts from the encryption state, the trailer, /Info, the XMP stream, the output intents and,
 * when asked, the fonts. Unreadable metadata and profile streams are recorded as facts, while
 * resolution errors and decode-limit overruns abort with a PdfError.
 */
#include "engine/preparation.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "engine/catalog.hpp"
#include "engine/loading.hpp"
#include "metadata/xmp.hpp"
#include "engine/object_resolution.hpp"
#include "engine/object_text.hpp"
#include "engine/text.hpp"

namespace vaskel {

namespace {


// The trailer still carries a non-null /Encrypt: the document is encrypted
// and, since a reader that decrypts removes the entry, its content could not
// be decrypted.
bool trailer_has_encrypt(const pdf::Document& document) { return contains_key(document.trailer, "Encrypt"); }

// Sets the encryption facts in both cases. After decryption they come from the reader's kept
// state; otherwise they come from the /Encrypt entry itself.
Result<void> read_encryption(const pdf::Document& document, const SafetyLimits& limits, PdfDocument& facts) {
    if (!trailer_has_encrypt(document)) {
        // A document the reader decrypted: /Encrypt is gone from the trailer
        // and the reader kept the permissions and the dictionary's id.
        const pdf::EncryptionState& state = document.encryption;
        if (state.encrypted && state.decrypted) {
            facts.encrypted = true;
            if (state.permissions) facts.encryption_permissions = static_cast<std::uint64_t>(*state.permissions);
            if (state.dictionary_id) facts.encryption_dictionary_object = to_pdf_object_id(*state.dictionary_id);
        }
        return {};
    }
    facts.encrypted = true;
    const pdf::Object* encrypt = document.trailer.get("Encrypt");
    // Taken from the entry as written, before resolution, so the id is kept even when the object
    // it names is missing.
    facts.encryption_dictionary_object = reference_id(encrypt);
    VASKEL_TRY(resolved, resolve_optional(document, *encrypt, limits.max_reference_depth));
    const auto* dictionary = *resolved != nullptr ? (*resolved)->as<pdf::Dictionary>() : nullptr;
    // When /Encrypt is not a dictionary, encrypted stays true and the permissions stay unset.
    if (dictionary == nullptr) return {};
    // The result is optional, and with no value the permissions stay unset. A written -3904 is
    // stored as 0xFFFFFFFFFFFFF0C0, whose low 32 bits are the written pattern 0xFFFFF0C0.
    VASKEL_TRY(permissions, resolved_integer(document, *dictionary, "P", limits.max_reference_depth));
    // /P is a 32-bit signed value (usually negative); its two's complement
    // keeps every permission bit where the rules look for it.
    if (*permissions) facts.encryption_permissions = static_cast<std::uint64_t>(**permissions);
    return {};
}

// The version comes from the reader. Keys are listed in written order, and the /ID strings are
// copied as raw bytes with no text decoding.
Result<void> read_trailer(const pdf::Document& document, const SafetyLimits& limits, PdfDocument& facts) {
    facts.version = document.version;
    for (const pdf::DictEntry& entry : document.trailer.entries) {
        std::string key = utf8_lossy(entry.key);
        // A key written twice is listed once, where it first appears.
        if (std::find(facts.trailer_keys.begin(), facts.trailer_keys.end(), key) == facts.trailer_keys.end()) {
            facts.trailer_keys.push_back(std::move(key));
        }
    }
    VASKEL_TRY(id, resolved_entry(document, document.trailer, "ID", limits.max_reference_depth));
    if (const auto* array = *id != nullptr ? (*id)->as<pdf::Array>() : nullptr) {
        std::vector<std::string> strings;
        strings.reserve(array->items.size());
        for (const pdf::Object& item : array->items) {
            const auto* string = item.as<pdf::String>();
            // Items are taken as written, not resolved. Any non-string item, an indirect string
            // included, leaves trailer_id unset instead of a partial list, and this is not an
            // error.
            if (string == nullptr) return {};
            strings.push_back(string->bytes);
        }
        facts.trailer_id = std::move(strings);
    }
    return {};
}

// The information-dictionary keys copied into the facts; any other key in /Info is ignored.
constexpr std::array<std::string_view, 9> info_keys = {
    "Title", "Author", "Subject", "Keywords", "Creator", "Producer", "CreationDate", "ModDate", "Trapped",
};

Result<void> read_info(const pdf::Document& document, const SafetyLimits& limits, PdfDocument& facts) {
    const pdf::Object* info = document.trailer.get("Info");
    if (info == nullptr) return {};
    facts.info_object = reference_id(info);
    VASKEL_TRY(resolved, resolve_optional(document, *info, limits.max_reference_depth));
    const auto* dictionary = *resolved != nullptr ? (*resolved)->as<pdf::Dictionary>() : nullptr;
    if (dictionary == nullptr) return {};
    for (const std::string_view key : info_keys) {
        VASKEL_TRY(value, resolved_entry(document, *dictionary, key, limits.max_reference_depth));
        // An entry whose value is null, directly or through a reference (a
        // reference to a missing object reads as null too), is the same as
        // no entry: it must not become the text "null" that the metadata
        // rules would then compare with XMP.
        if (*value == nullptr || (*value)->is_null()) continue;
        // object_text decodes strings as PDF text strings, so a UTF-16BE title is stored as UTF-8.
        // insert_or_assign keeps one value for each key.
        facts.info.values.insert_or_assign(std::string(key), object_text(**value));
    }
    return {};
}

// Records the shape of /Metadata without decoding it. Each flag is set only when the step before
// it succeeded, so a non-stream leaves is_stream and every later flag false.
Result<CatalogMetadataStream> read_catalog_metadata(const pdf::Document& document, const pdf::Dictionary& catalog,
                                                    const SafetyLimits& limits) {
    CatalogMetadataStream shape;
    shape.present = contains_key(catalog, "Metadata");
    VASKEL_TRY(resolved, resolved_entry(document, catalog, "Metadata", limits.max_reference_depth));
    const auto* stream = *resolved != nullptr ? (*resolved)->as<pdf::Stream>() : nullptr;
    if (stream == nullptr) return shape;
    shape.is_stream = true;
    VASKEL_TRY(type, resolved_name(document, stream->dict, "Type", limits.max_reference_depth));
    VASKEL_TRY(subtype, resolved_name(document, stream->dict, "Subtype", limits.max_reference_depth));
    // An empty optional compares unequal to any string, so a missing or non-name /Type gives
    // false.
    shape.type_is_metadata = *type == "Metadata";
    shape.subtype_is_xml = *subtype == "XML";
    shape.has_filter = contains_key(stream->dict, "Filter");
    return shape;
}

// The catalog's metadata stream decoded, ready for the XMP parser. What keeps
// it from being read becomes `xmp_parse_error`; only the decompression limit
// aborts.
Result<void> extract_xmp(const pdf::Document& document, const pdf::Dictionary& catalog, const SafetyLimits& limits,
                         PdfDocument& facts, std::optional<std::string>& xmp_bytes) {
    if (!contains_key(catalog, "Metadata")) return {};
    const pdf::Object* metadata = catalog.get("Metadata");
    facts.xmp_object = reference_id(metadata);
    VASKEL_TRY(resolved, resolve_optional(document, *metadata, limits.max_reference_depth));
    if (*resolved == nullptr) {
        facts.xmp_parse_error = "Metadata reference does not resolve to an object";
        return {};
    }
    const auto* stream = (*resolved)->as<pdf::Stream>();
    if (stream == nullptr) {
        facts.xmp_parse_error = "Metadata is not a stream";
        return {};
    }
    // Goes through the reader's filter chain with the configured size limit. There is no ASCII
    // hexadecimal fallback here, unlike for the output profile.
    auto decoded = pdf::decode_stream(document, *stream, limits.max_decoded_stream_size);
    if (!decoded) {
        // Only the limit aborts. Any other failure becomes the parse error, with the reader's
        // message appended.
        if (decoded.error().kind == pdf::DecodeErrorKind::LimitExceeded) {
            return std::unexpected(PdfError::xmp_decode_limit(std::move(decoded.error().message)));
        }
        facts.xmp_parse_error = "could not decode XMP stream: " + decoded.error().message;
        return {};
    }
    // The decoded bytes stay in xmp_bytes whether or not the parse below succeeds.
    xmp_bytes = std::move(*decoded);
    auto parsed = xmp::parse_xmp(*xmp_bytes);
    if (parsed) {
        facts.xmp = std::move(*parsed);
    } else {
        facts.xmp_parse_error = std::move(parsed.error());
    }
    return {};
}

// The data of a destination profile stream, or why it could not be decoded.
Result<void> read_dest_output_profile(const pdf::Document& document, const pdf::Stream& stream,
                                      const SafetyLimits& limits, OutputIntentSummary& summary) {
    auto decoded = pdf::decode_stream(document, stream, limits.max_decoded_stream_size);
    if (decoded) {
        summary.dest_output_profile_header = IccHeader::parse(*decoded);
        return {};
    }
    if (decoded.error().kind == pdf::DecodeErrorKind::LimitExceeded) {
        return std::unexpected(PdfError::icc_decode_limit(std::move(decoded.error().message)));
    }
    // The filter chain failed. A stream whose only filter is ASCIIHexDecode
    // is then read with the program's own hexadecimal decoder, which looks at
    // nothing but the data; when that fails too, the reader's error stands.
    const AsciiHexStreamResult hex = decode_ascii_hex_stream(stream, limits.max_decoded_stream_size);
    // A NotApplicable or Failed fallback falls through. The fallback's own error text is dropped,
    // and the message kept is the filter chain's.
    if (hex.decoded()) {
        summary.dest_output_profile_header = IccHeader::parse(hex.bytes);
        return {};
    }
    summary.dest_output_profile_decode_error = "could not decode ICC output profile stream: " + decoded.error().message;
    return {};
}

// Summarizes one /OutputIntents element. An element that does not resolve to a dictionary still
// gives a summary holding only its id, so the entries stay one for one with the array.
Result<OutputIntentSummary> inspect_output_intent(const pdf::Document& document, const pdf::Object& element,
                                                  const SafetyLimits& limits) {
    OutputIntentSummary summary;
    summary.object_id = reference_id(&element);
    VASKEL_TRY(resolved, resolve_optional(document, element, limits.max_reference_depth));
    const auto* intent = *resolved != nullptr ? (*resolved)->as<pdf::Dictionary>() : nullptr;
    if (intent == nullptr) return summary;
    summary.is_dictionary_based = true;

    // Presence and value are read separately: subtype_present looks at the key as written, while
    // subtype is set only when /S resolves to a name.
    summary.subtype_present = contains_key(*intent, "S");
    VASKEL_TRY(subtype, resolved_name(document, *intent, "S", limits.max_reference_depth));
    if (*subtype) summary.subtype = utf8_lossy(**subtype);
    // Only its presence is recorded; the entry is never resolved.
    summary.dest_output_profile_ref_present = contains_key(*intent, "DestOutputProfileRef");

    summary.dest_output_profile_present = contains_key(*intent, "DestOutputProfile");
    summary.dest_output_profile_id = reference_id(intent->get("DestOutputProfile"));
    VASKEL_TRY(profile, resolved_entry(document, *intent, "DestOutputProfile", limits.max_reference_depth));
    const auto* stream = *profile != nullptr ? (*profile)->as<pdf::Stream>() : nullptr;
    if (stream == nullptr) return summary;
    summary.dest_output_profile_is_stream = true;
    // read_dest_output_profile returns an error only for the decode limit. Other decode failures
    // are already in the summary.
    if (auto read = read_dest_output_profile(document, *stream, limits, summary); !read) {
        return std::unexpected(std::move(read.error()));
    }
    return summary;
}

// present looks at the catalog key, and is_array is set only after resolution. An error from any
// element aborts the whole list.
Result<OutputIntentsSummary> extract_output_intents(const pdf::Document& document, const pdf::Dictionary& catalog,
                                                    const SafetyLimits& limits) {
    OutputIntentsSummary intents;
    intents.present = contains_key(catalog, "OutputIntents");
    VASKEL_TRY(resolved, resolved_entry(document, catalog, "OutputIntents", limits.max_reference_depth));
    const auto* array = *resolved != nullptr ? (*resolved)->as<pdf::Array>() : nullptr;
    if (array == nullptr) return intents;
    intents.is_array = true;
    intents.entries.reserve(array->items.size());
    for (const pdf::Object& element : array->items) {
        VASKEL_TRY(summary, inspect_output_intent(document, element, limits));
        intents.entries.push_back(std::move(*summary));
    }
    return intents;
}

// Font dictionaries among the objects of the table, and how many of them
// point through /FontDescriptor at an embedded font program.
Result<FontSummary> summarize_fonts(const pdf::Document& document, const SafetyLimits& limits) {
    FontSummary fonts;
    for (const auto& [id, object] : document.objects) {
        const auto* font = object.as<pdf::Dictionary>();
        if (font == nullptr) continue;
        VASKEL_TRY(type, resolved_name(document, *font, "Type", limits.max_reference_depth));
        if (*type != "Font") continue;
        fonts.total = saturating_add(fonts.total, 1);
        VASKEL_TRY(descriptor, resolved_entry(document, *font, "FontDescriptor", limits.max_reference_depth));
        const auto* dictionary = *descriptor != nullptr ? (*descriptor)->as<pdf::Dictionary>() : nullptr;
        // Any one of the three font file keys counts, and their values are not checked.
        if (dictionary != nullptr && (contains_key(*dictionary, "FontFile") || contains_key(*dictionary, "FontFile2") ||
                                      contains_key(*dictionary, "FontFile3"))) {
            fonts.embedded = saturating_add(fonts.embedded, 1);
        }
    }
    return fonts;
}

// Fills `preparation.normalized` from the document, the catalog and the
// pages found. `catalog` is absent when there is none or the content is
// unavailable.
Result<void> normalize(ValidationPreparation& preparation, const std::optional<Catalog>& catalog,
                       const SafetyLimits& limits, bool with_font_summary) {
    const pdf::Document& document = preparation.document;
    PdfDocument& facts = preparation.normalized;
    // Set before the encryption check, so it is filled even when the content is unavailable.
    facts.catalog_reference = reference_id(document.trailer.get("Root"));
    if (auto read = read_encryption(document, limits, facts); !read) return read;
    if (auto read = read_trailer(document, limits, facts); !read) return read;
    facts.object_count = document.objects.size();

    // Info, catalog metadata, output intents and fonts are skipped, and page_count and
    // catalog_present keep their defaults.
    if (facts.encrypted_content_unavailable) return {};  // only the facts above

    if (auto read = read_info(document, limits, facts); !read) return read;
    if (catalog) {
        VASKEL_TRY(metadata, read_catalog_metadata(document, *catalog->dictionary, limits));
        facts.catalog_metadata = *metadata;
        if (auto read = extract_xmp(document, *catalog->dictionary, limits, facts, preparation.xmp_bytes); !read) {
            return read;
        }
        VASKEL_TRY(intents, extract_output_intents(document, *catalog->dictionary, limits));
        facts.output_intents_summary = std::move(*intents);
    }
    // pages is empty when no catalog was found, which gives 0.
    facts.page_count = preparation.pages ? preparation.pages->size() : 0;
    facts.catalog_present = catalog.has_value();
    if (with_font_summary) {
        VASKEL_TRY(fonts, summarize_fonts(document, limits));
        facts.fonts = *fonts;
    }
    return {};
}

}  // namespace

// The document is moved into the preparation before anything is resolved, so the catalog and the
// pages come from the copy the preparation keeps.
Result<ValidationPreparation> prepare_loaded_document(pdf::Document document, const SafetyLimits& limits,
                                                      bool with_font_summary) {
    ValidationPreparation preparation;
    preparation.document = std::move(document);
    const pdf::Document& loaded = preparation.document;

    std::optional<Catalog> catalog;
    // The same test as in read_encryption: /Encrypt still in the trailer means the reader did not
    // decrypt.
    if (trailer_has_encrypt(loaded)) {
        // The reader could not decrypt: no catalog, no pages, and only the
        // document-level facts that need no decrypted content.
        preparation.normalized.encrypted_content_unavailable = true;
    } else {
        // A missing catalog is not an error. found may hold none, and then pages is never
        // collected.
        VASKEL_TRY(found, resolve_catalog(loaded, limits));
        catalog = *found;
        if (catalog) {
            VASKEL_TRY(pages, collect_pages(loaded, *catalog->dictionary, limits));
            preparation.pages = std::move(*pages);
        }
    }
    // Runs in the encrypted case too, where it fills only the trailer-level facts.
    if (auto normalized = normalize(preparation, catalog, limits, with_font_summary); !normalized) {
        return std::unexpected(std::move(normalized.error()));
    }
    return preparation;
}

Result<ValidationPreparation> prepare_for_validation_with_font_summary(std::string_view bytes,
                                                                       const SafetyLimits& limits,
                                                                       bool with_font_summary) {
    // Rejected before any scanning, so an oversized input is never parsed.
    if (bytes.size() > limits.max_input_size) {
        return std::unexpected(PdfError::input_too_large(bytes.size(), limits.max_input_size));
    }
    VASKEL_TRY(raw_scan, scan_raw_index(bytes, limits));
    // The object count from the raw scan is checked before load_document builds the document.
    if (auto within = enforce_object_limit(*raw_scan, limits); !within) return std::unexpected(std::move(within.error()));
    VASKEL_TRY(loaded, load_document(bytes, limits, *raw_scan));
    auto preparation = prepare_loaded_document(std::move(loaded->document), limits, with_font_summary);
    // On failure the raw scan and the repaired copy are dropped along with the error.
    if (!preparation) return preparation;
    preparation->raw_scan = std::move(*raw_scan);
    preparation->repaired_copy = std::move(loaded->repaired_copy);
    return preparation;
}

}  // namespace vaskel
