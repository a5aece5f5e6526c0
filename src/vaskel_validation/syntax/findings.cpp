/*
 * Turns raw PDF bytes and the reader's parsed document into syntax findings, then into conformance
 * failures. inspect_header reads the header line, the binary comment, any bytes after the last
 * %%EOF, linearization and the trailer IDs. inspect walks the in-use cross-reference entries,
 * checking indirect-object spacing and hex strings and measuring values, and then measures reader
 * objects the table does not point at. Stream EOL and /Length checks fill a StreamSafetySummary.
 * The validate_* functions run last: they read only these summaries and push at most one failure
 * per rule, and aggregate_object_ids folds many objects into one failure plus extra checks.
 */
#include "syntax/syntax.hpp"

#include <algorithm>
#include <vector>

#include "content/content.hpp"
#include "syntax/stream_safety.hpp"
#include "engine/rules.hpp"

namespace vaskel {

namespace {

// --- rules ------------------------------------------------------------------------

constexpr FixedRule header_rule{"PDFA1B-HEADER-001", "the file must start with a PDF header in the form %PDF-n.m"};
constexpr FixedRule binary_comment_rule{"PDFA1B-HEADER-BINARY-COMMENT-001",
                                         "the PDF header must be immediately followed by a comment with four bytes "
                                         "above 127"};
constexpr FixedRule post_eof_rule{"PDFA1B-POST-EOF-DATA-001", "data follows the last %%EOF marker"};
constexpr FixedRule pdfua_header_rule{"PDFUA1-HEADER-001",
                                       "the file header must match %PDF-1.n with n between 0 and 7"};
constexpr FixedRule trailer_id_rule{"PDFA1B-TRAILER-ID-001",
                                     "the applicable document trailer does not contain an ID entry"};
constexpr FixedRule linearized_trailer_id_rule{"PDFA1B-LINEARIZED-TRAILER-ID-001",
                                                "the first-page and last trailer ID values differ in a linearized "
                                                "PDF"};
constexpr FixedRule xref_stream_rule{"PDFA1B-XREF-STREAM-001", "the document contains an xref stream"};
constexpr FixedRule hex_length_rule{"PDFA1B-HEX-STRING-LENGTH-001",
                                     "a hexadecimal string contains an odd number of non-whitespace characters"};
constexpr FixedRule hex_characters_rule{"PDFA1B-HEX-STRING-CHARACTERS-001",
                                         "a hexadecimal string contains a non-hexadecimal character"};
constexpr FixedRule xref_spacing_rule{"PDFA1B-XREF-SUBSECTION-SPACING-001",
                                       "an xref subsection header does not separate its numbers with one SPACE "
                                       "character"};
constexpr FixedRule xref_eol_rule{"PDFA1B-XREF-EOL-001", "the xref keyword is not followed by exactly one EOL marker"};
constexpr FixedRule object_syntax_rule{"PDFA1B-INDIRECT-OBJECT-SYNTAX-001",
                                        "an indirect object header or endobj keyword has invalid PDF/A-1 spacing"};
constexpr FixedRule stream_length_rule{"PDFA1B-STREAM-LENGTH-001",
                                        "a stream /Length does not match its raw content length"};
constexpr FixedRule stream_eol_rule{"PDFA1B-STREAM-EOL-001", "a stream has invalid EOL markers around stream data"};

// A flag rule: one failed check, no object.
void push_flag(const FixedRule& rule, ValidationFailures& sink) {
    // Callers invoke this once per rule, so a flag rule yields one failure however many places
    // trip it.
    sink.push(failure(rule.id, rule.message, std::nullopt, FailureCategory::Conformance));
}

// --- bytes ----------------------------------------------------------------------------

bool is_eol(char c) { return c == '\r' || c == '\n'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Offset 0 counts as a line start; otherwise the byte before must be CR or LF, so offset must not
// exceed input.size().
bool at_line_start(std::string_view input, std::uint64_t offset) { return offset == 0 || is_eol(input[offset - 1]); }

// The offset after the EOL marker at `eol` (CR LF counts as one marker).
std::size_t after_eol(std::string_view input, std::size_t eol) {
    // Example: in "a\r\nb" with eol = 1 the result is 3; a lone LF, or a CR with no LF after it,
    // gives eol + 1. eol must be a valid index.
    return input[eol] == '\r' && eol + 1 < input.size() && input[eol + 1] == '\n' ? eol + 2 : eol + 1;
}

bool has_bytes_at(std::string_view input, std::uint64_t offset, std::string_view bytes) {
    // The size difference is compared instead of computing offset + bytes.size(), so a huge offset
    // cannot overflow; an offset past the end just gives false.
    return offset <= input.size() && input.size() - offset >= bytes.size() &&
           input.substr(offset, bytes.size()) == bytes;
}

// --- header -----------------------------------------------------------------------------

// Data after the last "%%EOF": none, or a single EOL marker, is allowed.
bool has_post_eof_data(std::string_view input) {
    // Inputs under five bytes cannot hold the marker, and a file with no %%EOF at all is reported
    // as having post-EOF data.
    const std::size_t eof = input.size() < 5 ? std::string_view::npos : input.rfind("%%EOF");
    if (eof == std::string_view::npos) return true;
    const std::string_view rest = input.substr(eof + 5);
    // Examples: "%%EOF" at the very end, or followed by "\n" or "\r\n", passes; "%%EOF\n\n" (two
    // bytes but not CR LF) and any tail of three or more bytes fail.
    switch (rest.size()) {
        case 0: return false;
        case 1: return !is_eol(rest[0]);
        case 2: return rest != "\r\n";
        default: return true;
    }
}

// A linearized file starts, within its first 1024 bytes, with an object
// whose dictionary has a non-null /Linearized and an /L equal to the file
// length.
bool is_linearized(std::string_view input, std::size_t start) {
    // The object header must start within the first 1024 bytes; the parser still sees the whole
    // input, so the dictionary itself may run past that bound.
    const std::size_t end = std::min<std::size_t>(input.size(), 1024);
    for (std::size_t position = start; position < end; ++position) {
        RawParser parser(input, position, 128, 32768);
        parser.skip_space_and_comments();
        // The first token found must be a digit: any other token before the first object ends the
        // search.
        if (parser.position >= end || !is_digit(input[parser.position])) return false;
        // A partial header, such as "1 0" without obj, moves the start one byte on and retries, so
        // a match can still begin at a later byte.
        if (!parser.consume_digits()) continue;
        parser.skip_space_and_comments();
        if (!parser.consume_digits()) continue;
        parser.skip_space_and_comments();
        if (!parser.consume_keyword("obj")) continue;
        const auto value = parser.parse_value(0);
        // Only the first complete object header is judged; a value that fails to parse or is not a
        // dictionary means not linearized.
        if (!value || !value->is<RawDictionary>()) return false;
        const RawValue* linearized = value->dictionary_value("Linearized");
        const RawValue* length = value->dictionary_value("L");
        const auto* length_integer = length != nullptr ? length->as<RawInteger>() : nullptr;
        // /L is compared as a 128-bit integer so the file size and any parsed integer meet without
        // narrowing.
        return linearized != nullptr && !linearized->is<RawNull>() && length_integer != nullptr &&
               length_integer->value == static_cast<__int128>(input.size());
    }
    return false;
}

std::optional<std::string> revision_trailer_id(const Revision& revision) {
    // A revision without a trailer dictionary gives no ID rather than an error.
    if (!revision.trailer) return std::nullopt;
    return trailer_id(*revision.trailer);
}

// --- object syntax ----------------------------------------------------------------------

// The endobj keyword must stand alone between EOL markers; an endobj at the
// very start of the input has nothing before it to test.
bool endobj_badly_spaced(std::string_view input, std::optional<std::uint64_t> endobj) {
    // A missing endobj counts as badly spaced.
    if (!endobj) return true;
    const std::uint64_t at = *endobj;
    if (at > 0 && !is_eol(input[at - 1])) return true;
    // 6 is the length of "endobj"; an endobj that ends exactly at the end of input has no EOL
    // after it and fails.
    const std::uint64_t after = at + 6;
    return after >= input.size() || !is_eol(input[after]);
}

// Hexadecimal strings anywhere inside a value; a key written twice counts
// with its last value only.
void collect_hex_findings(const RawValue& value, SyntaxSummary& summary) {
    // An explicit stack avoids recursion on deep nesting; visiting order does not matter since the
    // walk only sets flags.
    std::vector<const RawValue*> pending{&value};
    while (!pending.empty()) {
        const RawValue& current = *pending.back();
        pending.pop_back();
        if (const auto* string = current.as<RawString>()) {
            if (!string->is_hex) continue;
            // Both flags stay set once any string sets them, for the whole summary.
            if (string->hex_count % 2 != 0) summary.has_odd_hex_string = true;
            if (!string->contains_only_hex) summary.has_non_hex_character = true;
        } else if (const auto* array = current.as<RawArray>()) {
            for (const RawValue& item : array->items) pending.push_back(&item);
        } else if (const auto* dictionary = current.as<RawDictionary>()) {
            for (const RawDictionaryEntry* entry : last_raw_entries(*dictionary)) pending.push_back(&entry->value);
        }
    }
}

void collect_raw_value_findings(const RawValue& value, PdfObjectId object_id, SyntaxSummary& summary) {
    collect_hex_findings(value, summary);
    // Limit findings are filed under the enclosing object's id, not under the nested value.
    collect_value_findings(value, object_id, summary.object_limits);
}

// An object that the raw scan did not index at the entry's offset (its
// header is not at a line start, say) is read where the table points.
void inspect_unindexed_object(std::string_view input, std::uint64_t position, PdfObjectId object_id,
                              const RawScanIndex& scan, const SafetyLimits& limits, SyntaxSummary& summary) {
    RawParser parser = RawParser::for_scan(input, static_cast<std::size_t>(position), limits);
    parser.skip_space_and_comments();
    // Gaps are measured in bytes skipped, comments included, so a comment between the tokens makes
    // a gap longer than one and the header invalid.
    std::size_t between_numbers = 0;
    std::size_t before_keyword = 0;
    bool has_generation = false;
    bool has_keyword = false;
    if (parser.consume_digits()) {
        std::size_t mark = parser.position;
        parser.skip_space_and_comments();
        between_numbers = parser.position - mark;
        if (parser.consume_digits()) {
            has_generation = true;
            mark = parser.position;
            parser.skip_space_and_comments();
            before_keyword = parser.position - mark;
            has_keyword = parser.consume_keyword("obj");
        }
    }
    // Valid means "N G obj" starting a line, one byte between each token and an EOL right after
    // obj: "12 0 obj\n" passes, while "12  0 obj\n" or "12 0 obj <<" does not.
    const bool header_valid = has_generation && has_keyword && between_numbers == 1 && before_keyword == 1 &&
                              at_line_start(input, position) && parser.position < input.size() &&
                              is_eol(input[parser.position]);
    if (!header_valid) summary.has_invalid_indirect_object_syntax = true;
    if (has_keyword) {
        // The value is measured only after a complete header; if it fails to parse, nothing more
        // is recorded from it.
        if (const auto value = parser.parse_value(0)) collect_raw_value_findings(*value, object_id, summary);
    }
    // The endobj taken is the first at or after where parsing stopped, which is just after the
    // header when no value was parsed.
    if (endobj_badly_spaced(input, scan.keyword_positions.first_endobj_from(parser.position))) {
        summary.has_invalid_indirect_object_syntax = true;
    }
}

}  // namespace

namespace syntax {

HeaderSummary inspect_header(std::string_view input, std::span<const Revision> revisions) {
    HeaderSummary header;
    // The header is searched for anywhere because inspect uses its offset as the base for reader
    // offsets when the reader worked on a copy; the offset stays 0 when there is no header.
    const std::size_t found = input.size() < 5 ? std::string_view::npos : input.find("%PDF-");
    header.offset = found == std::string_view::npos ? 0 : found;
    // Without a header the search for the first EOL starts at byte 0.
    const std::size_t eol = input.find_first_of("\r\n", static_cast<std::size_t>(header.offset));
    if (found != std::string_view::npos) {
        // The header must sit at byte 0 and be exactly eight bytes before its EOL, as in
        // "%PDF-1.4\n"; "%PDF-1.10" or any leading bytes fail. Bytes 5 to 7 are in range because
        // eol == 8 is tested first.
        header.has_valid_header = found == 0 && eol == 8 && is_digit(input[5]) && input[6] == '.' && is_digit(input[7]);
        // The narrower form, major 1 and minor 0 to 7, serves PDF/A-2/3 and PDF/UA.
        header.has_valid_pdfa23_header =
            header.has_valid_header && input[5] == '1' && input[7] >= '0' && input[7] <= '7';
    }
    const std::size_t next_line = eol == std::string_view::npos ? input.size() : after_eol(input, eol);
    // The comment must start on the very next line: "%" then four bytes of at least 128 each;
    // later bytes on that line are not examined. With fewer than five bytes left, the flag stays
    // false.
    if (found != std::string_view::npos && input.size() - next_line >= 5 && input[next_line] == '%') {
        header.has_binary_comment = std::all_of(input.begin() + next_line + 1, input.begin() + next_line + 5,
                                                [](char c) { return static_cast<unsigned char>(c) >= 128; });
    }
    header.has_post_eof_data = has_post_eof_data(input);
    // Linearization is looked for only after the header line, and not at all when that line has no
    // EOL.
    header.is_linearized = eol != std::string_view::npos && is_linearized(input, next_line);

    // The last trailer is the revision written last in the file; the
    // first-page trailer of a linearized file is the one written first.
    const Revision* last = nullptr;
    const Revision* first = nullptr;
    for (const Revision& revision : revisions) {
        // Strict comparisons keep the revision seen first when two share an offset.
        if (last == nullptr || revision.offset > last->offset) last = &revision;
        if (first == nullptr || revision.offset < first->offset) first = &revision;
    }
    if (last != nullptr) header.last_trailer_id = revision_trailer_id(*last);
    // The first-page ID is recorded only for linearized files, so has_first_linearized_trailer_id
    // is false for others.
    if (header.is_linearized && first != nullptr) header.first_linearized_trailer_id = revision_trailer_id(*first);
    header.has_first_linearized_trailer_id = header.first_linearized_trailer_id.has_value();
    return header;
}

SyntaxSummary inspect(const pdf::Document& document, std::string_view input, const RawScanIndex& scan,
                      const HeaderSummary& header, const SafetyLimits& limits) {
    SyntaxSummary summary;
    summary.header = header;
    // The reader's offsets count from the start of the bytes it read: the
    // input itself, or a repaired copy that begins at the header.
    const bool read_input_itself = document.input.data() == input.data() && document.input.size() == input.size();
    // Example: with the header at byte 3 and a reader that worked on a copy, an xref offset of 100
    // is looked up at input byte 103.
    const std::uint64_t base = read_input_itself ? 0 : header.offset;

    std::vector<PdfObjectId> reached;  // ascending: the table is in ascending object number
    for (const auto& [number, entry] : document.xref) {
        if (entry.type != pdf::XrefEntry::Type::InUse) continue;
        const PdfObjectId id{number, entry.generation};
        // The id is recorded before the range check, so an entry pointing past the input is also
        // left out of the reader-object pass below.
        reached.push_back(id);
        // saturating_add keeps a huge offset from wrapping round to a small, in-range position.
        const std::uint64_t position = saturating_add(base, entry.offset);
        if (position >= input.size()) continue;

        // scan.objects is keyed by the byte offset of each object header the raw scan found.
        const auto indexed = scan.objects.find(position);
        if (indexed == scan.objects.end()) {
            inspect_unindexed_object(input, position, id, scan, limits, summary);
            continue;
        }
        const RawObjectLocation& object = indexed->second;
        if (!object.header_valid || endobj_badly_spaced(input, object.endobj)) {
            summary.has_invalid_indirect_object_syntax = true;
        }
        if (object.stream) summary.raw_stream_locations.insert_or_assign(id, *object.stream);
        if (object.value) collect_raw_value_findings(*object.value, id, summary);
    }

    // Objects the table does not point at directly (those inside object
    // streams, for one) are measured as the reader read them.
    for (const auto& [reader_id, object] : document.objects) {
        const PdfObjectId id{reader_id.number, reader_id.generation};
        // binary_search depends on reached staying in the order it was filled.
        if (std::binary_search(reached.begin(), reached.end(), id)) continue;
        // These objects have no raw bytes here, so only value limits are measured: no spacing or
        // hex-string checks.
        collect_reader_value_findings(object, id, summary.object_limits);
    }

    for (const Revision& revision : scan.revisions) {
        if (!revision.spacing_compliant) summary.has_invalid_xref_subsection_spacing = true;
        if (!revision.eol_compliant) summary.has_invalid_xref_eol = true;
        // Trailer values are measured as well and filed under object 0 0, since a trailer is not
        // an indirect object.
        if (revision.trailer) collect_raw_value_findings(*revision.trailer, PdfObjectId{0, 0}, summary);
    }
    summary.object_limits.too_many_indirect_objects = too_many_indirect_objects(document);
    return summary;
}

}  // namespace syntax

// Records object_id in invalid_eol_markers, invalid_lengths or both. data_start is the first data
// byte and endstream the offset where the endstream keyword begins; the data and one closing EOL
// lie between them.
void inspect_raw_stream_measurements(PdfObjectId object_id, std::uint64_t data_start,
                                     std::optional<std::uint64_t> known_length, std::string_view input,
                                     std::optional<std::uint64_t> endstream, StreamSafetySummary& summary) {
    const std::uint64_t start = data_start;
    // "stream" followed by CR LF or by LF alone, and the data right after.
    const bool keyword_eol = (start >= 8 && has_bytes_at(input, start - 8, "stream\r\n")) ||
                             (start >= 7 && has_bytes_at(input, start - 7, "stream\n"));
    auto invalid_length = [&] { summary.invalid_lengths.push_back(object_id); };
    auto invalid_eol = [&] { summary.invalid_eol_markers.push_back(object_id); };

    // With no usable endstream both checks fail together, but a /Length failure is recorded only
    // when a /Length is known.
    if (!endstream || *endstream > input.size()) {
        invalid_eol();
        if (known_length) invalid_length();
        return;
    }
    const std::uint64_t end = *endstream;

    // Some writers count a UTF-16LE line end NUL CR LF with the data but
    // leave its NUL out of /Length; the data then end one byte before the
    // endstream keyword.
    if (known_length && end >= 3 && start <= end - 1 && *known_length == end - 1 - start && input[end - 3] == '\0' &&
        input[end - 2] == '\r' && input[end - 1] == '\n' && has_bytes_at(input, end, "endstream")) {
        if (!keyword_eol) invalid_eol();
        return;
    }

    std::optional<std::uint64_t> eol_before_end;
    if (end >= 2 && input[end - 2] == '\r' && input[end - 1] == '\n') {
        // Example: data from 100, endstream at 112, CR LF at 110 and 111: the data are 10 bytes,
        // so /Length 10 matches; /Length 11 moves the EOL to the LF at 111 and matches as well.
        eol_before_end = end - 2;
        // Data that happen to end in a CR byte (compressed data do, now and
        // then), followed by a lone LF: when /Length reaches up to the LF,
        // the CR belongs to the data and the LF alone is the end of line.
        if (known_length && end - 1 >= start && *known_length == end - 1 - start) eol_before_end = end - 1;
    } else if (end >= 1 && is_eol(input[end - 1])) {
        // A lone CR or LF before endstream counts as one EOL marker.
        eol_before_end = end - 1;
    }
    if (!eol_before_end) {
        invalid_eol();
        if (known_length) invalid_length();
        return;
    }
    // An EOL at or before the data start means empty data, length 0.
    const std::uint64_t data_length = *eol_before_end > start ? *eol_before_end - start : 0;
    // With no /Length known this is false, so the stream is recorded with an invalid length here,
    // unlike the early returns above.
    const bool length_matches = known_length && *known_length == data_length;
    if (!keyword_eol) invalid_eol();
    if (!length_matches) invalid_length();
}

void aggregate_object_ids(std::span<const PdfObjectId> ids, std::string_view rule_id, std::string_view message,
                          ValidationFailures& sink) {
    if (ids.empty()) return;
    // Example: ids {5, 9, 9} give one failure naming no object plus two extra checks; a single id
    // names its object. Ids repeat when one object holds several offending values.
    const std::optional<PdfObjectId> object_id = ids.size() == 1 ? std::optional(ids.front()) : std::nullopt;
    sink.push(failure(rule_id, message, object_id, FailureCategory::Conformance));
    sink.add_checks(ids.size() - 1);
}

void validate_header(ValidationProfile profile, const HeaderSummary& header, ValidationFailures& sink) {
    // PDF/UA-1 gets no header failures here; validate_pdfua_header judges only the header form.
    if (profile == ValidationProfile::PdfUa1) return;
    // PDF/A-2 and 3 rest on PDF 1.7 (ISO 32000-1): their header names a 1.x
    // version, while PDF/A-1 accepts any digit.version form.
    const bool valid_header = is_pdfa2_or_3(profile) ? header.has_valid_pdfa23_header : header.has_valid_header;
    if (!valid_header) push_flag(header_rule, sink);
    if (!header.has_binary_comment) push_flag(binary_comment_rule, sink);
    if (header.has_post_eof_data) push_flag(post_eof_rule, sink);
}

void validate_pdfua_header(const HeaderSummary& header, ValidationFailures& sink) {
    // PDF/UA uses the same 1.0 to 1.7 form as PDF/A-2/3 and skips the binary-comment and post-EOF
    // checks.
    if (!header.has_valid_pdfa23_header) push_flag(pdfua_header_rule, sink);
}

void validate_trailer_ids(ValidationProfile profile, const HeaderSummary& header, bool document_has_trailer_id,
                          ValidationFailures& sink) {
    if (profile == ValidationProfile::PdfUa1) return;
    const auto present_and_not_empty = [](const std::optional<std::string>& id) { return id && !id->empty(); };
    bool has_id = false;
    if (is_pdfa1(profile)) {
        // PDF/A-1 accepts any present ID, even an empty string; without linearization it also
        // accepts an ID known to the document through document_has_trailer_id.
        has_id = header.is_linearized ? header.has_first_linearized_trailer_id
                                      : header.last_trailer_id.has_value() || document_has_trailer_id;
    } else {
        // Other PDF/A profiles need a non-empty ID: from the first-page trailer when linearized,
        // else from the last trailer; document_has_trailer_id is not consulted.
        has_id = header.is_linearized ? present_and_not_empty(header.first_linearized_trailer_id)
                                      : present_and_not_empty(header.last_trailer_id);
    }
    if (!has_id) push_flag(trailer_id_rule, sink);

    // Checked only when the last trailer has an ID; an absent first-page ID compares unequal and
    // also fails.
    if (is_pdfa1(profile) && header.is_linearized && header.last_trailer_id &&
        header.first_linearized_trailer_id != header.last_trailer_id) {
        push_flag(linearized_trailer_id_rule, sink);
    }
}

void validate_syntax_rules(ValidationProfile profile, const StreamSafetySummary& summary,
                           const ContentExecutionSummary& content, ValidationFailures& sink) {
    if (profile == ValidationProfile::PdfUa1) return;
    const bool pdfa_1 = is_pdfa1(profile);
    if (pdfa_1 && (summary.has_xref_stream || !summary.xref_streams.empty())) {
        // The main cross-reference stream and the stream objects of type
        // XRef are one finding: counted as the larger of the two.
        const std::uint64_t checks =
            std::max<std::uint64_t>(summary.has_xref_stream ? 1 : 0, summary.xref_streams.size());
        const std::optional<PdfObjectId> object_id =
            summary.xref_streams.size() == 1 ? std::optional(summary.xref_streams.front()) : std::nullopt;
        sink.push(failure(xref_stream_rule.id, xref_stream_rule.message, object_id, FailureCategory::Conformance));
        sink.add_checks(checks - 1);
    }
    // Hex findings from file objects and from content streams share one failure per rule.
    if (summary.has_odd_hex_string || content.has_odd_hex_string) push_flag(hex_length_rule, sink);
    if (summary.has_non_hex_character || content.has_non_hex_character) push_flag(hex_characters_rule, sink);
    // Subsection spacing is checked for PDF/A-1 only; the xref EOL and object-syntax rules apply
    // to every PDF/A profile.
    if (pdfa_1 && summary.has_invalid_xref_subsection_spacing) push_flag(xref_spacing_rule, sink);
    if (summary.has_invalid_xref_eol) push_flag(xref_eol_rule, sink);
    if (summary.has_invalid_indirect_object_syntax) push_flag(object_syntax_rule, sink);
    // Stream failures name the object only when a single id is listed.
    aggregate_object_ids(summary.invalid_lengths, stream_length_rule.id, stream_length_rule.message, sink);
    aggregate_object_ids(summary.invalid_eol_markers, stream_eol_rule.id, stream_eol_rule.message, sink);
}

}  // namespace vaskel
