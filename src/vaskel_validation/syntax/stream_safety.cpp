/*
 * Walks every object the reader loaded and gathers stream and signature facts into a
 * StreamSafetySummary. Dictionaries are checked as signatures. Streams are checked for an XRef
 * type and for their filters, then located in the raw input through locate_stream and measured.
 * Streams that the cross-reference table points at but that the reader did not load are measured
 * from their raw location. A single claimed-offset set is shared across the walk so that no raw
 * stream entry serves two objects. validate_stream_safety then turns the summary into failures for
 * each profile and hands over to validate_syntax_rules.
 */
#include "syntax/stream_safety.hpp"

#include <optional>
#include <set>

#include "content/content.hpp"
#include "engine/report.hpp"
#include "engine/object_resolution.hpp"

namespace vaskel::stream_safety {

namespace {

// Where a stream's data lie in the input as received.
struct MeasuredStream {
    // The data's offset in the input as received.
    std::uint64_t data_start = 0;
    // Empty when only the reader's own data start was available.
    std::optional<std::uint64_t> endstream;
    // Taken from the raw index. When it is empty, the caller falls back to /Length.
    std::optional<std::uint64_t> declared_length;
};

// The raw location of one stream of the reader, first match wins: the
// location the syntax inspection found through the cross-reference table,
// the index entry at the reader's data start, the first unclaimed index
// entry with the same bytes, and last the reader's data start alone.
std::optional<MeasuredStream> locate_stream(PdfObjectId id, const pdf::Stream& stream,
                                            std::optional<std::uint64_t> reader_start, const SyntaxSummary& syntax,
                                            const RawStreamIndex& streams, std::string_view input,
                                            std::set<std::uint64_t>& claimed) {
    std::optional<RawStreamLocation> location;
    if (const auto known = syntax.raw_stream_locations.find(id); known != syntax.raw_stream_locations.end()) {
        location = known->second;
    } else if (reader_start) {
        // A reader start that matches no index entry leaves the location empty, so the byte search
        // below still runs.
        location = streams.location_at(*reader_start);
    }
    if (!location) location = streams.locate(input, stream.raw, claimed);
    if (location) {
        // Claiming the offset keeps later streams from being matched to this same raw entry.
        claimed.insert(location->data_start);
        return MeasuredStream{location->data_start, location->endstream, location->declared_length};
    }
    // With no raw match and no reader start, the stream is not measured at all.
    if (!reader_start) return std::nullopt;
    claimed.insert(*reader_start);
    return MeasuredStream{*reader_start, std::nullopt, std::nullopt};
}

// External data and compression filters of one stream.
Result<bool> inspect_stream_filters(const pdf::Document& document, const pdf::Stream& stream, PdfObjectId id,
                                    const SafetyLimits& limits, StreamSafetySummary& summary) {
    StreamFailure external{{}, id};
    for (std::string_view key : {"F", "FFilter", "FDecodeParms"}) {
        const pdf::Object* value = stream.dict.get(key);
        // An entry that is present but explicitly null counts as absent.
        if (value != nullptr && !value->is_null()) external.keys.emplace_back(key);
    }
    if (!external.keys.empty()) summary.external_stream_entries.push_back(std::move(external));

    const pdf::Object* filter = stream.dict.get("Filter");
    // A missing /Filter needs no further checks. The returned true only marks the stream as
    // inspected.
    if (filter == nullptr || filter->is_null()) return true;
    VASKEL_TRY(lzw, filter_contains_lzw_decode(document, *filter, limits.max_reference_depth));
    if (*lzw) summary.lzw_filters.push_back(id);
    // Both filter checks run for every profile. validate_stream_safety later reports only the list
    // that matches the profile.
    VASKEL_TRY(invalid, filter_contains_invalid_pdfa2_filter(document, *filter, stream.dict.get("DecodeParms"),
                                                             limits.max_reference_depth));
    if (*invalid) summary.invalid_filters_pdfa2.push_back(id);
    return true;
}

// The byte range and the PKCS#7 container of a signature dictionary.
Result<bool> inspect_signature(const pdf::Document& document, const pdf::Dictionary& dictionary, PdfObjectId id,
                               std::string_view input, const SafetyLimits& limits, StreamSafetySummary& summary) {
    // Dictionaries without /Type are skipped without resolving anything. The caller ignores the
    // false result.
    if (dictionary.get("Type") == nullptr) return false;
    VASKEL_TRY(type, resolved_name(document, dictionary, "Type", limits.max_reference_depth));
    // An unresolvable or non-name /Type is unequal to Sig, so such dictionaries are skipped too.
    if (*type != "Sig") return false;
    VASKEL_TRY(covers, signature_byte_range_covers_document(document, dictionary, input.size(),
                                                           limits.max_reference_depth));
    // The byte range is recorded before /Contents is read, so a bad range is reported even when
    // the container cannot be parsed.
    if (!*covers) summary.invalid_signature_byte_ranges.push_back(id);
    VASKEL_TRY(contents, resolved_entry(document, dictionary, "Contents", limits.max_reference_depth));
    const auto* data = *contents != nullptr ? (*contents)->as<pdf::String>() : nullptr;
    if (data == nullptr) return true;
    const SignedDataFacts facts = parse_pkcs7_signed_data(data->bytes);
    // A container that cannot be parsed adds no certificate or signer failures.
    if (!facts.parsed) return true;
    if (!facts.has_certificates) summary.invalid_signature_certificates.push_back(id);
    // Zero signers and several signers are both recorded.
    if (facts.signer_count != 1) summary.invalid_signature_signer_counts.push_back(id);
    return true;
}

}  // namespace

Result<StreamSafetySummary> inspect(const pdf::Document& document, const SyntaxSummary& syntax,
                                    const RawStreamIndex& streams, std::string_view input, const SafetyLimits& limits) {
    StreamSafetySummary summary;
    // The hexadecimal-string and cross-reference flags come from the raw syntax scan and are
    // passed through unchanged.
    summary.has_odd_hex_string = syntax.has_odd_hex_string;
    summary.has_non_hex_character = syntax.has_non_hex_character;
    summary.has_invalid_xref_subsection_spacing = syntax.has_invalid_xref_subsection_spacing;
    summary.has_invalid_xref_eol = syntax.has_invalid_xref_eol;
    summary.has_invalid_indirect_object_syntax = syntax.has_invalid_indirect_object_syntax;
    // The reader takes the dictionary of a cross-reference stream as its
    // trailer, and it reads a section as a stream only when its /Type is XRef.
    const pdf::Object* trailer_type = document.trailer.get("Type");
    summary.has_xref_stream = trailer_type != nullptr && trailer_type->is_name("XRef");

    // Data starts of the reader count from the start of the bytes it read:
    // the input itself, or a repaired copy that begins at the header.
    const bool read_input_itself = document.input.data() == input.data() && document.input.size() == input.size();
    // When the reader read a repaired copy that begins at the header, its offsets are shifted
    // back. For example, with the header at offset 5, a reader data_offset of 100 becomes input
    // offset 105.
    const std::uint64_t base = read_input_itself ? 0 : syntax.header.offset;
    std::set<std::uint64_t> claimed;
    for (const auto& [reader_id, object] : document.objects) {
        const PdfObjectId id = to_pdf_object_id(reader_id);
        // A dictionary object is inspected only as a possible signature. It cannot also be a
        // stream.
        if (const auto* dictionary = object.as<pdf::Dictionary>()) {
            VASKEL_TRY(signature, inspect_signature(document, *dictionary, id, input, limits, summary));
            continue;
        }
        const auto* stream = object.as<pdf::Stream>();
        if (stream == nullptr) continue;
        // The /Type is resolved only when present. XRef-typed streams are listed in addition to
        // the filter and length checks below.
        if (stream->dict.get("Type") != nullptr) {
            VASKEL_TRY(type, resolved_name(document, stream->dict, "Type", limits.max_reference_depth));
            if (*type == "XRef") summary.xref_streams.push_back(id);
        }

        VASKEL_TRY(filters, inspect_stream_filters(document, *stream, id, limits, summary));

        const std::optional<std::uint64_t> reader_start = saturating_add(base, stream->data_offset);
        const auto located = locate_stream(id, *stream, reader_start, syntax, streams, input, claimed);
        if (!located) continue;
        std::optional<std::uint64_t> known_length = located->declared_length;
        // A length from the raw location wins over /Length. A negative or unresolvable /Length
        // leaves the length unknown.
        if (!known_length) {
            VASKEL_TRY(length, resolved_integer(document, stream->dict, "Length", limits.max_reference_depth));
            if (*length && **length >= 0) known_length = static_cast<std::uint64_t>(**length);
        }
        inspect_raw_stream_measurements(id, located->data_start, known_length, input, located->endstream, summary);
    }

    // Streams the cross-reference table points at that the reader did not
    // load as streams are measured from their raw location alone.
    for (const auto& [id, location] : syntax.raw_stream_locations) {
        const pdf::Object* object = document.find(to_reader_object_id(id));
        // Objects already measured as streams, and references, are skipped. Missing objects and
        // objects of any other type are measured from the raw table.
        if (object != nullptr && (object->is<pdf::Stream>() || object->is<pdf::Reference>())) continue;
        inspect_raw_stream_measurements(id, location.data_start, location.declared_length, input, location.endstream,
                                        summary);
    }
    return summary;
}

}  // namespace vaskel::stream_safety

namespace vaskel {

namespace {

// One failure for `count` instances, with the object id when there is one instance.
void push_id_list(std::string_view rule_id, std::string_view message, std::uint64_t count,
                  std::optional<PdfObjectId> object_id, ValidationFailures& sink) {
    // Exactly one failure is pushed. add_checks(count - 1) then accounts for the remaining
    // instances, so three ids give one failure with no object id and two extra checks. Callers
    // pass a count of at least one.
    sink.push(failure(rule_id, message, object_id, FailureCategory::Conformance));
    sink.add_checks(count - 1);
}

void push_ids(std::string_view rule_id, std::string_view message, const std::vector<PdfObjectId>& ids,
              ValidationFailures& sink) {
    if (ids.empty()) return;
    // The object id is attached only when exactly one object is involved.
    push_id_list(rule_id, message, ids.size(), ids.size() == 1 ? std::optional<PdfObjectId>(ids.front()) : std::nullopt,
                 sink);
}

}  // namespace

void validate_stream_safety(ValidationProfile profile, const StreamSafetySummary& summary,
                            const ContentExecutionSummary& content, ValidationFailures& sink) {
    // PDF/UA-1 gets none of these rules, and validate_syntax_rules below is skipped as well.
    if (profile == ValidationProfile::PdfUa1) return;
    if (!summary.external_stream_entries.empty()) {
        std::string message;
        // Each stream contributes "stream object <id> contains" followed by its keys joined with
        // commas. Streams are separated by semicolons.
        for (const StreamFailure& entry : summary.external_stream_entries) {
            if (!message.empty()) message += "; ";
            message += "stream object " + object_id_text(entry.object_id) + " contains ";
            for (std::size_t i = 0; i < entry.keys.size(); ++i) {
                if (i > 0) message += ", ";
                message += entry.keys[i];
            }
        }
        push_id_list("PDFA1B-STREAM-EXTERNAL-DATA-001", message, summary.external_stream_entries.size(),
                     summary.external_stream_entries.size() == 1
                         ? std::optional<PdfObjectId>(summary.external_stream_entries.front().object_id)
                         : std::nullopt,
                     sink);
    }
    // PDF/A-1 gets only the LZW rule. The other profiles get the wider filter rule and the three
    // signature rules instead.
    if (is_pdfa1(profile)) {
        push_ids("PDFA1B-STREAM-LZW-001", "a parsed stream declares the forbidden LZWDecode filter",
                 summary.lzw_filters, sink);
    } else {
        push_ids("PDFA1B-STREAM-FILTER-001",
                 "a parsed stream declares a filter that PDF/A-2 and PDF/A-3 do not permit, including LZWDecode",
                 summary.invalid_filters_pdfa2, sink);
        push_ids("PDFA1B-SIGNATURE-BYTERANGE-001",
                 "a signature /ByteRange does not cover the complete PDF except for its signature contents",
                 summary.invalid_signature_byte_ranges, sink);
        push_ids("PDFA1B-SIGNATURE-CERTIFICATE-001", "a parsed PKCS#7 signature does not contain a signing certificate",
                 summary.invalid_signature_certificates, sink);
        push_ids("PDFA1B-SIGNATURE-SIGNER-COUNT-001", "a parsed PKCS#7 signature does not contain exactly one signer",
                 summary.invalid_signature_signer_counts, sink);
    }
    // The inline-image filter rule is the content walk's and follows in the driver.
    validate_syntax_rules(profile, summary, content, sink);
}

}  // namespace vaskel
