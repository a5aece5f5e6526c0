#pragma once
// The PDF/A limits on the size of basic objects: integers, reals, strings,
// names, arrays, dictionaries and the number of indirect objects. The
// syntax inspection measures every object of the file; the content walk
// measures the operands of content streams.

#include <cstdint>
#include <vector>

#include "engine/model.hpp"
#include "pdf/reader.hpp"
#include "engine/report.hpp"
#include "syntax/raw_scan.hpp"

namespace vaskel {

struct ContentExecutionSummary;  // the content walk's findings (content/content.hpp)


// One entry per offending value, in detection order, naming the indirect
// object that contains the value (0 0 for a trailer).
struct ObjectLimitsSummary {
    std::vector<PdfObjectId> out_of_range_integers;      // outside the signed 32-bit range
    std::vector<PdfObjectId> out_of_range_reals;         // not finite, or magnitude above 32767
    std::vector<PdfObjectId> out_of_range_reals_pdfa_2;  // not finite, or magnitude above 3.403e38
    std::vector<PdfObjectId> underflow_reals_pdfa_2;     // finite, non-zero, magnitude below 1.175e-38
    std::vector<PdfObjectId> overlong_strings;           // more than 65535 bytes
    std::vector<PdfObjectId> overlong_strings_pdfa_2;    // more than 32767 bytes
    std::vector<PdfObjectId> overlong_names;             // 128 bytes or more
    std::vector<PdfObjectId> oversized_arrays;           // more than 8191 elements
    std::vector<PdfObjectId> oversized_dictionaries;     // more than 4095 non-null entries
    bool too_many_indirect_objects = false;              // more than 8388607 in-use objects
};

// The values of a raw dictionary with a key written twice reduced to its
// last value, in first-appearance order of the keys.
std::vector<const RawDictionaryEntry*> last_raw_entries(const RawDictionary& dictionary);

// Measures a value as the raw scanner read it, and everything inside it.
void collect_value_findings(const RawValue& value, PdfObjectId object_id, ObjectLimitsSummary& summary);
// Measures a value as the object reader read it (used for objects the raw
// scan does not reach, such as those inside object streams).
void collect_reader_value_findings(const pdf::Object& value, PdfObjectId object_id, ObjectLimitsSummary& summary);

// More than 8388607 in-use entries (uncompressed or compressed) in the
// reader's cross-reference table.
bool too_many_indirect_objects(const pdf::Document& document);

// The object-level rules over `summary`, then the content-level rules over
// the content walk's findings. PDF/A profiles only.
void validate_object_limits(ValidationProfile profile, const ObjectLimitsSummary& summary,
                            const ContentExecutionSummary& content, ValidationFailures& sink);

}  // namespace vaskel
