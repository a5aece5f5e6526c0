#pragma once
// Stream safety: one walk over every object of the loaded document that
// records what the stream rules need (cross-reference streams and the raw
// measurements of every stream), and the rules over it, followed by the
// syntax rules, which read the same summary.

#include <string_view>
#include <vector>

#include "engine/error.hpp"
#include "engine/limits.hpp"
#include "engine/model.hpp"
#include "pdf/reader.hpp"
#include "engine/report.hpp"
#include "syntax/syntax.hpp"
#include "syntax/raw_scan.hpp"

namespace vaskel {

struct ContentExecutionSummary;  // the content walk's findings (content/content.hpp)


// Lists of object ids in inspection order, one entry per failing stream.
struct StreamSafetySummary {
    std::vector<PdfObjectId> xref_streams;         // stream objects whose /Type is XRef
    std::vector<PdfObjectId> invalid_lengths;      // failing the length measurement
    std::vector<PdfObjectId> invalid_eol_markers;  // failing the end-of-line measurement
    bool has_xref_stream = false;                  // the reader's main cross-reference section is a stream
    // Copies of the syntax facts, so that the syntax rules read one summary.
    bool has_odd_hex_string = false;
    bool has_non_hex_character = false;
    bool has_invalid_xref_subsection_spacing = false;
    bool has_invalid_xref_eol = false;
    bool has_invalid_indirect_object_syntax = false;
};

namespace stream_safety {

// Walks every object of `document` in ascending id. `input` is the input as
// received; `streams` the raw scan's stream index. Errors: the
// reference-depth error of the bounded resolution helpers.
Result<StreamSafetySummary> inspect(const pdf::Document& document, const SyntaxSummary& syntax,
                                    const RawStreamIndex& streams, std::string_view input, const SafetyLimits& limits);

}  // namespace stream_safety

// PDF/A: the stream rules, then the syntax rules.
void validate_stream_safety(ValidationProfile profile, const StreamSafetySummary& summary,
                            const ContentExecutionSummary& content, ValidationFailures& sink);

}  // namespace vaskel
