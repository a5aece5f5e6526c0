#pragma once
// The file-structure facts of a document, derived from the raw scan: the
// header and binary comment, data after the last %%EOF, trailer
// identifiers, linearization, indirect object and endobj spacing,
// hexadecimal strings and the cross-reference keyword and subsection
// spacing; the measurement of a stream's length and end-of-line markers;
// and the rules that judge them.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/limits.hpp"
#include "engine/model.hpp"
#include "syntax/object_limits.hpp"
#include "pdf/reader.hpp"
#include "engine/report.hpp"
#include "syntax/raw_scan.hpp"

namespace vaskel {

struct ContentExecutionSummary;
struct StreamSafetySummary;

struct HeaderSummary {
    std::optional<std::string> first_linearized_trailer_id;  // ID of a linearized file's first-page trailer
    std::optional<std::string> last_trailer_id;              // ID of the last trailer
    std::uint64_t offset = 0;                                // of the first "%PDF-" (0 when there is none)
    bool has_valid_header = false;                           // "%PDF-d.d" alone on the first line
    bool has_valid_pdfa23_header = false;                    // and the version is 1.0 to 1.7
    bool has_binary_comment = false;
    bool has_post_eof_data = false;
    bool is_linearized = false;
    bool has_first_linearized_trailer_id = false;
};

struct SyntaxSummary {
    ObjectLimitsSummary object_limits;
    HeaderSummary header;
    // The raw stream of each object reached through the cross-reference table.
    std::map<PdfObjectId, RawStreamLocation> raw_stream_locations;
    bool has_odd_hex_string = false;
    bool has_non_hex_character = false;
    bool has_invalid_xref_subsection_spacing = false;
    bool has_invalid_xref_eol = false;
    bool has_invalid_indirect_object_syntax = false;
};

namespace syntax {

// The header facts, from the input as received and its revisions.
HeaderSummary inspect_header(std::string_view input, std::span<const Revision> revisions);

// Walks the objects of the reader's cross-reference table on their raw form
// (object headers, endobj spacing, hexadecimal strings, object sizes), the
// other objects on the reader's form (object sizes), and every revision's
// flags and trailer. `input` is the input as received.
SyntaxSummary inspect(const pdf::Document& document, std::string_view input, const RawScanIndex& scan,
                      const HeaderSummary& header, const SafetyLimits& limits);

}  // namespace syntax

// Measures one stream: the EOL after the stream keyword, the EOL before
// endstream and the declared length against the data. Appends the object to
// the summary's `invalid_lengths` and `invalid_eol_markers` as they fail.
void inspect_raw_stream_measurements(PdfObjectId object_id, std::uint64_t data_start,
                                     std::optional<std::uint64_t> known_length, std::string_view input,
                                     std::optional<std::uint64_t> endstream, StreamSafetySummary& summary);

// One failure for a list of object ids: it names the object when the list
// holds exactly one, and counts one failed check per entry.
void aggregate_object_ids(std::span<const PdfObjectId> ids, std::string_view rule_id, std::string_view message,
                          ValidationFailures& sink);

// PDF/A: the header, binary comment and post-EOF rules.
void validate_header(ValidationProfile profile, const HeaderSummary& header, ValidationFailures& sink);
// PDF/UA: the header version rule.
void validate_pdfua_header(const HeaderSummary& header, ValidationFailures& sink);
// PDF/A: the trailer identifier rules. `document_has_trailer_id` says
// whether the trailer as the object reader read it has an ID.
void validate_trailer_ids(ValidationProfile profile, const HeaderSummary& header, bool document_has_trailer_id,
                          ValidationFailures& sink);
// PDF/A: cross-reference streams, hexadecimal strings (in objects and in
// content), cross-reference spacing, object syntax, stream lengths and EOLs.
void validate_syntax_rules(ValidationProfile profile, const StreamSafetySummary& summary,
                           const ContentExecutionSummary& content, ValidationFailures& sink);

}  // namespace vaskel
