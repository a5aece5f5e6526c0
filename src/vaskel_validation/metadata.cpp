#include "metadata.hpp"

#include <string_view>

namespace vaskel {

namespace {

struct MetadataRule {
    std::string_view id;
    std::string_view message;
};

constexpr MetadataRule metadata_structure{"PDFA1B-METADATA-STRUCTURE-001",
                                          "catalog Metadata must resolve to a stream with /Type /Metadata and "
                                          "/Subtype /XML"};
constexpr MetadataRule metadata_filter{"PDFA1B-METADATA-FILTER-001",
                                       "the catalog metadata stream dictionary contains a Filter key"};

}  // namespace

void validate_metadata_stream(const PdfDocument& document, ValidationFailures& sink) {
    const CatalogMetadataStream& stream = document.catalog_metadata;
    // Without a /Metadata entry there is no stream to point at.
    const std::optional<PdfObjectId> object_id = stream.present ? document.xmp_object : std::nullopt;
    if (!stream.present || !stream.is_stream || !stream.type_is_metadata || !stream.subtype_is_xml) {
        sink.push(failure(metadata_structure.id, metadata_structure.message, object_id, FailureCategory::Metadata));
    }
    if (stream.is_stream && stream.has_filter) {
        sink.push(failure(metadata_filter.id, metadata_filter.message, object_id, FailureCategory::Metadata));
    }
    // The XMP parse-failure rule follows here once the XMP parser exists.
}

}  // namespace vaskel
