#include "engine/loading.hpp"

#include <algorithm>

#include "syntax/repair.hpp"

namespace vaskel {

namespace {

using HeaderIndex = std::vector<std::pair<pdf::ObjectId, std::uint64_t>>;

// One read of one byte string, strict or tolerant. Tolerant reads look up
// misplaced objects in the index of object headers of that same string.
struct Source {
    std::string_view bytes;
    const HeaderIndex* headers;
};

pdf::ReaderResult<pdf::Document> read(const Source& source, const SafetyLimits& limits, bool strict) {
    pdf::LoadOptions options;
    options.strict = strict;
    options.max_decoded_stream_size = limits.max_decoded_stream_size;
    options.header_index = strict ? nullptr : source.headers;
    // The object limit already bounds what the raw scan accepted; the
    // reader's own bound on cross-reference entries follows it.
    options.max_xref_entries = std::max(options.max_xref_entries, limits.max_object_count);
    return pdf::load(source.bytes, options);
}

// A reached decompression limit ends the chain: it is reported as the
// limit error, never hidden behind a later attempt's failure.
bool is_final(const pdf::ReaderError& error) { return error.kind == pdf::ReaderErrorKind::MemoryLimit; }

Result<LoadedDocument> accept(pdf::Document document, std::shared_ptr<const std::string> copy,
                              const SafetyLimits& limits) {
    const std::uint64_t count = document.objects.size();
    if (count > limits.max_object_count) return std::unexpected(PdfError::too_many_objects(count, limits.max_object_count));
    return LoadedDocument{std::move(document), std::move(copy)};
}

}  // namespace

Result<LoadedDocument> load_document(std::string_view bytes, const SafetyLimits& limits, const RawScanIndex& raw_scan) {
    // The header indexes are made only when a tolerant read needs them.
    std::optional<HeaderIndex> input_headers;
    auto input_source = [&](bool strict) -> Source {
        if (!strict && !input_headers) input_headers = object_header_index(bytes, raw_scan);
        return Source{bytes, strict ? nullptr : &*input_headers};
    };
    std::optional<std::string> repaired = repair_for_reader(bytes, raw_scan);
    std::shared_ptr<const std::string> copy;
    if (repaired) copy = std::make_shared<const std::string>(std::move(*repaired));

    // Offsets of the input's headers do not hold in a copy whose length
    // changed, so the copy gets its own.
    std::optional<HeaderIndex> copy_headers;
    auto copy_source = [&](bool strict) -> Source {
        if (!strict && !copy_headers) {
            auto scan = scan_raw_index(*copy, limits);
            copy_headers = scan ? object_header_index(*copy, *scan) : HeaderIndex{};
        }
        return Source{*copy, strict ? nullptr : &*copy_headers};
    };

    // The attempts in order; the first success wins. Strict reads that fail
    // on a misplaced object or on unreadable cross-reference data are
    // followed by tolerant reads, which find objects through the header
    // index and rebuild a table that cannot be read.
    enum class From : std::uint8_t { Input, Copy };
    struct Attempt {
        From from;
        bool strict;
    };
    std::vector<Attempt> attempts;
    if (!copy) {
        attempts = {{From::Input, true}, {From::Input, false}};
    } else if (bytes.find("%PDF-") > 0 && bytes.find("%PDF-") != std::string_view::npos) {
        // A late header: the reader may count offsets from the header or from byte 0.
        attempts = {{From::Copy, true}, {From::Input, false}, {From::Copy, false}, {From::Input, true}};
    } else {
        attempts = {{From::Copy, true}, {From::Input, true}, {From::Input, false}, {From::Copy, false}};
    }

    std::optional<pdf::ReaderError> first_error;
    for (const Attempt& attempt : attempts) {
        const Source source = attempt.from == From::Input ? input_source(attempt.strict) : copy_source(attempt.strict);
        auto loaded = read(source, limits, attempt.strict);
        if (loaded) return accept(std::move(*loaded), attempt.from == From::Copy ? copy : nullptr, limits);
        if (is_final(loaded.error())) return std::unexpected(PdfError::parse(std::move(loaded.error())));
        if (!first_error) first_error = std::move(loaded.error());
    }
    return std::unexpected(PdfError::parse(std::move(*first_error)));
}

}  // namespace vaskel
