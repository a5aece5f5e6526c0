/*
 * Plain value structs, each field with a default, that hold what was read from a PDF file, with
 * `PdfDocument` gathering the others as members. Presence and shape are kept as separate flags
 * (present, is a stream, is an array, has a subtype), so a missing entry, an entry of the wrong
 * type and a usable entry can each be told apart. Optional members stay empty when no value is
 * held for them, and object ids are kept beside the facts they point to.
 */
#pragma once
// The normalised document facts that the rules read and the Python layer
// exposes.

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vaskel {

// The defaulted three-way comparison orders by object number first, then generation, so ids sort
// and can key ordered containers.
struct PdfObjectId {
    std::uint32_t object_number = 0;
    std::uint16_t generation = 0;
    friend auto operator<=>(const PdfObjectId&, const PdfObjectId&) = default;
};

struct DocumentMetadata {
    // Keyed by entry name; `std::map` keeps keys sorted and unique, so only one value can be
    // stored per key.
    std::map<std::string, std::string> values;
};

struct CatalogMetadataStream {
    bool present = false;
    bool is_stream = false;
    bool type_is_metadata = false;
    bool subtype_is_xml = false;
    bool has_filter = false;
};

struct IccHeader {
    std::string device_class;
    std::string color_space;
    std::uint8_t version_major = 0;
    std::uint8_t version_minor = 0;
};

struct OutputIntentSummary {
    std::optional<std::string> subtype;
    std::optional<IccHeader> dest_output_profile_header;
    std::optional<std::string> dest_output_profile_decode_error;
    std::optional<PdfObjectId> object_id;
    std::optional<PdfObjectId> dest_output_profile_id;
    bool is_dictionary_based = false;
    bool subtype_present = false;
    bool dest_output_profile_present = false;
    bool dest_output_profile_ref_present = false;
    bool dest_output_profile_is_stream = false;
};

struct OutputIntentsSummary {
    std::vector<OutputIntentSummary> entries;
    bool present = false;
    bool is_array = false;
};

struct FontSummary {
    std::uint64_t total = 0;
    std::uint64_t embedded = 0;
};

struct PdfDocument {
    std::string version;
    bool encrypted = false;
    std::optional<std::uint64_t> encryption_permissions;
    std::optional<PdfObjectId> encryption_dictionary_object;
    bool encrypted_content_unavailable = false;
    std::optional<PdfObjectId> catalog_reference;
    bool catalog_present = false;
    std::uint64_t page_count = 0;
    std::vector<std::string> trailer_keys;
    std::optional<std::vector<std::string>> trailer_id;
    DocumentMetadata info;
    std::optional<PdfObjectId> info_object;
    // `xmp` (the parsed packet) joins here with the metadata parser.
    std::optional<PdfObjectId> xmp_object;
    std::optional<std::string> xmp_parse_error;
    CatalogMetadataStream catalog_metadata;
    OutputIntentsSummary output_intents_summary;
    FontSummary fonts;
    std::uint64_t object_count = 0;
};

}  // namespace vaskel
