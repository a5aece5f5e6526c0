#pragma once
// Stream safety: one walk over every object of the loaded document that
// records what the stream rules need (external stream data, forbidden
// filters, cross-reference streams, the raw measurements of every stream and
// the byte ranges and PKCS#7 containers of signatures), and the rules over
// it, followed by the syntax rules, which read the same summary.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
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


// A stream with data outside the file: the keys it has among F, FFilter
// and FDecodeParms, in that order.
struct StreamFailure {
    std::vector<std::string> keys;
    PdfObjectId object_id;
};

// Lists of object ids in inspection order, one entry per failing stream.
struct StreamSafetySummary {
    std::vector<StreamFailure> external_stream_entries;
    std::vector<PdfObjectId> lzw_filters;                      // /Filter names LZWDecode
    std::vector<PdfObjectId> invalid_filters_pdfa2;            // a filter PDF/A-2 and 3 do not permit
    std::vector<PdfObjectId> invalid_signature_byte_ranges;    // /ByteRange does not cover the file
    std::vector<PdfObjectId> invalid_signature_certificates;   // PKCS#7 data without certificates
    std::vector<PdfObjectId> invalid_signature_signer_counts;  // PKCS#7 data without exactly one signer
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

// True for the name LZWDecode or an array holding it (nested arrays
// searched). Errors: the reference-depth error of resolution and of nesting.
Result<bool> filter_contains_lzw_decode(const pdf::Document& document, const pdf::Object& filter,
                                        std::uint64_t max_depth);
// True when a filter is not one PDF/A-2 and PDF/A-3 permit: the names
// ASCIIHexDecode, ASCII85Decode, FlateDecode, RunLengthDecode,
// CCITTFaxDecode, JBIG2Decode, DCTDecode and JPXDecode, and Crypt with
// parameters whose /Name is Identity. `parameters` is the /DecodeParms
// entry, or nullptr.
Result<bool> filter_contains_invalid_pdfa2_filter(const pdf::Document& document, const pdf::Object& filter,
                                                  const pdf::Object* parameters, std::uint64_t max_depth);

// One DER element: its tag, where it starts, and where its content starts
// and ends (offsets into the bytes read).
struct DerElement {
    std::uint8_t tag = 0;
    std::size_t start = 0;
    std::size_t content_start = 0;
    std::size_t content_end = 0;
};

// The element at `position`: a one-byte tag and a definite length of at
// most four length bytes, whose content ends within `bytes`.
std::optional<DerElement> der_tlv(std::string_view bytes, std::size_t position);
// The elements that tile bytes [start, end) exactly; absent otherwise.
std::optional<std::vector<DerElement>> der_children(std::string_view bytes, std::size_t start, std::size_t end);

// What the signature rules read of a PKCS#7 signed-data container.
struct SignedDataFacts {
    bool parsed = false;  // the structure down to the signer-information set was read
    bool has_certificates = false;
    std::size_t signer_count = 0;
};

// Reads the DER structure of a signature's /Contents. Nothing in it is
// trusted: every length is checked against the bytes, and nothing is
// allocated beyond one entry per element met.
SignedDataFacts parse_pkcs7_signed_data(std::string_view bytes);

// /ByteRange: four non-negative integers starting at 0, the second range
// after the first, reaching at least to the end of the input.
Result<bool> signature_byte_range_covers_document(const pdf::Document& document, const pdf::Dictionary& signature,
                                                  std::uint64_t input_length, std::uint64_t max_depth);

}  // namespace stream_safety

// PDF/A: the stream rules, then the syntax rules.
void validate_stream_safety(ValidationProfile profile, const StreamSafetySummary& summary,
                            const ContentExecutionSummary& content, ValidationFailures& sink);

}  // namespace vaskel
