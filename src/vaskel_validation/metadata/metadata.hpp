#pragma once
// Metadata rules: the catalog's metadata stream, the XMP packet, the
// identification schemas and the information dictionary; and the profile a
// document declares in its XMP identification.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/error.hpp"
#include "engine/model.hpp"
#include "engine/report.hpp"

namespace vaskel {

// PDF/A: the shape of the catalog's metadata stream (presence, /Type,
// /Subtype, no /Filter) and whether its XMP packet could be parsed.
void validate_metadata_stream(const PdfDocument& document, ValidationFailures& sink);

// PDF/A: the XMP packet header and encoding, the predefined and extension
// schema properties and the identification prefixes.
void validate_xmp_packet(ValidationProfile profile, const PdfDocument& document, ValidationFailures& sink);
// PDF/A: the PDF/A identification schema (part and conformance).
void validate_pdfa_identification(ValidationProfile profile, const PdfDocument& document, ValidationFailures& sink);
// PDF/A-1: the information dictionary agrees with XMP.
void validate_info_consistency(const PdfDocument& document, ValidationFailures& sink);

// PDF/UA: the PDF/UA identification schema.
void validate_pdfua_identification(const PdfDocument& document, ValidationFailures& sink);
// PDF/UA: metadata structure, title, and the metadata language when the
// catalog has no /Lang.
void validate_pdfua_metadata(const PdfDocument& document, bool catalog_contains_lang, ValidationFailures& sink);

// The single-value check of an identification property: exactly one value,
// accepted by `accepts`; the failure names the declared values.
std::optional<ValidationFailure> require_single_declared_value(const std::vector<std::string>& values,
                                                               ValidationProfile profile,
                                                               std::string_view expected_text,
                                                               std::string_view rule_id,
                                                               std::optional<PdfObjectId> object_id);

// The profile the document's XMP identification declares.
ValidationResult<ValidationProfile> declared_profile(const PdfDocument& document);

// What each identification schema of the XMP packet declares, for a
// document that may carry both: a schema that is absent stays empty, one
// whose values identify no profile holds the declaration error. The error
// of the whole is the one `declared_profile` gives when there is no XMP,
// it cannot be parsed, or neither schema is present.
struct DeclaredProfiles {
    std::optional<ValidationResult<ValidationProfile>> pdfa;
    std::optional<ValidationResult<ValidationProfile>> pdfua;
};
ValidationResult<DeclaredProfiles> declared_profiles(const PdfDocument& document);

// The XMP conditions the compliance pipeline tests before any inspector
// runs; each of them is also a rule failure of the profile.
bool has_xmp_preflight_failure(ValidationProfile profile, const PdfDocument& document);

}  // namespace vaskel
