#pragma once
// Metadata rules: the catalog's metadata stream, the XMP packet, the
// identification schemas and the information dictionary. The XMP parser and
// the rules that read its model join here later; until then those rule
// functions append nothing.

#include "model.hpp"
#include "report.hpp"

namespace vaskel {

// PDF/A: the shape of the catalog's metadata stream (presence, /Type,
// /Subtype, no /Filter), from the normalised document facts.
void validate_metadata_stream(const PdfDocument& document, ValidationFailures& sink);

// PDF/A: the XMP packet header and encoding, the predefined and extension
// schema properties and the identification prefixes.
inline void validate_xmp_packet(ValidationProfile profile, const PdfDocument& document, ValidationFailures& sink) {}
// PDF/A: the PDF/A identification schema (part and conformance).
inline void validate_pdfa_identification(ValidationProfile profile, const PdfDocument& document,
                                         ValidationFailures& sink) {}
// PDF/A-1: the information dictionary agrees with XMP.
inline void validate_info_consistency(const PdfDocument& document, ValidationFailures& sink) {}

// PDF/UA: the PDF/UA identification schema.
inline void validate_pdfua_identification(const PdfDocument& document, ValidationFailures& sink) {}
// PDF/UA: metadata structure, title, and the metadata language when the
// catalog has no /Lang.
inline void validate_pdfua_metadata(const PdfDocument& document, bool catalog_contains_lang,
                                    ValidationFailures& sink) {}

}  // namespace vaskel
