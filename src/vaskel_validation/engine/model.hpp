#pragma once
// The normalised document facts that the rules read and the Python layer
// exposes.

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/xmp_model.hpp"

namespace vaskel {

struct PdfObjectId {
    std::uint32_t object_number = 0;
    std::uint16_t generation = 0;
    friend auto operator<=>(const PdfObjectId&, const PdfObjectId&) = default;
};

struct DocumentMetadata {
    std::map<std::string, std::string> values;
};

struct CatalogMetadataStream {
    bool present = false;
    bool is_stream = false;
    bool type_is_metadata = false;
    bool subtype_is_xml = false;
    bool has_filter = false;
};

// The first 20 bytes of an ICC profile, as far as the colour rules read them.
// The signatures keep every byte as one character of the same code point, so
// a byte 0x80 or above becomes a two-byte UTF-8 sequence and the text no
// longer equals any four-character signature.
struct IccHeader {
    std::string device_class;        // bytes 12 to 15
    std::string color_space;         // bytes 16 to 19
    std::uint8_t version_major = 0;  // byte 8
    std::uint8_t version_minor = 0;  // the high 4 bits of byte 9

    // Absent when fewer than 20 bytes are given.
    static std::optional<IccHeader> parse(std::string_view bytes);

    // Acceptable as the profile of an ICCBased colour space: an input,
    // display, output or colour-space class, an RGB, CMYK, gray or Lab space,
    // and a major version below 3 (PDF/A-1) or below 5 (PDF/A-2 and 3).
    bool conforms_to_pdfa_1_input_profile() const;
    bool conforms_to_pdfa_2_input_profile() const;

    friend bool operator==(const IccHeader&, const IccHeader&) = default;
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

// Facts about the document as a whole; see `normalize` in preparation.cpp for
// where each comes from.
struct PdfDocument {
    std::string version;
    bool encrypted = false;
    std::optional<std::uint64_t> encryption_permissions;
    std::optional<PdfObjectId> encryption_dictionary_object;
    bool encrypted_content_unavailable = false;
    std::optional<PdfObjectId> catalog_reference;
    bool catalog_present = false;
    std::uint64_t page_count = 0;
    std::vector<std::string> trailer_keys;               // UTF-8, invalid sequences replaced by U+FFFD
    std::optional<std::vector<std::string>> trailer_id;  // the /ID strings' bytes, when every item is a string
    DocumentMetadata info;  // the selected /Info entries as text; null entries are left out
    std::optional<PdfObjectId> info_object;
    std::optional<XmpMetadata> xmp;  // absent without a metadata stream or when it could not be parsed
    std::optional<PdfObjectId> xmp_object;
    std::optional<std::string> xmp_parse_error;
    CatalogMetadataStream catalog_metadata;
    OutputIntentsSummary output_intents_summary;
    FontSummary fonts;
    std::uint64_t object_count = 0;
};

}  // namespace vaskel
