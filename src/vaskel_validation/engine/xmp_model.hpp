/*
 * Holds, as one aggregate with no behaviour of its own, what was read from an XMP packet. Vectors
 * keep every value found in the order they were added. Sets hold distinct names or small numbers,
 * sorted and without duplicates. The flags start false and the count at zero, so a
 * default-constructed value describes a packet in which nothing was found.
 */
#pragma once
// The facts read from a document's XMP packet.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vaskel {

struct XmpMetadata {
    std::vector<std::string> pdfa_parts;
    std::vector<std::string> pdfa_conformances;
    std::vector<std::string> pdfua_parts;
    std::vector<std::string> title_x_default;
    std::vector<std::string> creators;
    std::vector<std::string> description_x_default;
    std::vector<std::string> keywords;
    std::vector<std::string> creator_tools;
    std::vector<std::string> producers;
    std::vector<std::string> create_dates;
    std::vector<std::string> modify_dates;
    // Unlike pdfa_parts above, which can hold several values, this optional holds at most one.
    std::optional<std::string> pdfa_part;
    std::optional<std::string> pdfa_conformance;
    std::size_t creator_container_count = 0;
    // Small numbers, kept sorted and without duplicates, so adding the same one twice has no
    // effect.
    std::set<std::uint8_t> extension_schema_failed_tests;
    std::set<std::string> invalid_predefined_xmp_properties;
    std::set<std::string> invalid_predefined_xmp_value_types;
    std::set<std::string> undefined_extension_xmp_properties;
    std::set<std::string> invalid_extension_xmp_value_types;
    std::set<std::uint8_t> identification_prefix_failed_tests;
    std::set<std::uint8_t> pdfua_identification_prefix_failed_tests;
    bool pdfa_identification_present = false;
    bool pdfua_identification_present = false;
    bool dc_title_present = false;
    bool packet_header_has_bytes = false;
    bool packet_header_has_encoding = false;
    bool actual_encoding_is_utf8 = false;
    bool lang_alt_without_x_default = false;
};

}  // namespace vaskel
