#include "syntax/stream_safety.hpp"

#include <optional>
#include <set>

#include "content/content.hpp"
#include "engine/object_resolution.hpp"

namespace vaskel::stream_safety {

namespace {

// Where a stream's data lie in the input as received.
struct MeasuredStream {
    std::uint64_t data_start = 0;
    std::optional<std::uint64_t> endstream;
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
        location = streams.location_at(*reader_start);
    }
    if (!location) location = streams.locate(input, stream.raw, claimed);
    if (location) {
        claimed.insert(location->data_start);
        return MeasuredStream{location->data_start, location->endstream, location->declared_length};
    }
    if (!reader_start) return std::nullopt;
    claimed.insert(*reader_start);
    return MeasuredStream{*reader_start, std::nullopt, std::nullopt};
}

}  // namespace

Result<StreamSafetySummary> inspect(const pdf::Document& document, const SyntaxSummary& syntax,
                                    const RawStreamIndex& streams, std::string_view input, const SafetyLimits& limits) {
    StreamSafetySummary summary;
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
    const std::uint64_t base = read_input_itself ? 0 : syntax.header.offset;
    std::set<std::uint64_t> claimed;
    for (const auto& [reader_id, object] : document.objects) {
        const auto* stream = object.as<pdf::Stream>();
        if (stream == nullptr) continue;
        const PdfObjectId id = to_pdf_object_id(reader_id);
        if (stream->dict.get("Type") != nullptr) {
            VASKEL_TRY(type, resolved_name(document, stream->dict, "Type", limits.max_reference_depth));
            if (*type == "XRef") summary.xref_streams.push_back(id);
        }

        const std::optional<std::uint64_t> reader_start = saturating_add(base, stream->data_offset);
        const auto located = locate_stream(id, *stream, reader_start, syntax, streams, input, claimed);
        if (!located) continue;
        std::optional<std::uint64_t> known_length = located->declared_length;
        if (!known_length) {
            VASKEL_TRY(length, resolved_integer(document, stream->dict, "Length", limits.max_reference_depth));
            if (*length && **length >= 0) known_length = static_cast<std::uint64_t>(**length);
        }
        inspect_raw_stream_measurements(id, located->data_start, known_length, input, located->endstream, summary);
        // External data, filters and signatures join the walk here.
    }

    // Streams the cross-reference table points at that the reader did not
    // load as streams are measured from their raw location alone.
    for (const auto& [id, location] : syntax.raw_stream_locations) {
        const pdf::Object* object = document.find(to_reader_object_id(id));
        if (object != nullptr && (object->is<pdf::Stream>() || object->is<pdf::Reference>())) continue;
        inspect_raw_stream_measurements(id, location.data_start, location.declared_length, input, location.endstream,
                                        summary);
    }
    return summary;
}

}  // namespace vaskel::stream_safety

namespace vaskel {

void validate_stream_safety(ValidationProfile profile, const StreamSafetySummary& summary,
                            const ContentExecutionSummary& content, ValidationFailures& sink) {
    if (profile == ValidationProfile::PdfUa1) return;
    // The external-data, filter, signature and inline-image rules come first
    // and join here with their facts.
    validate_syntax_rules(profile, summary, content, sink);
}

}  // namespace vaskel
