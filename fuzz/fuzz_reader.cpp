// The object reader, strict and tolerant (with the raw scan's header index),
// and the decoding of every stream it loaded.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "engine/limits.hpp"
#include "pdf/reader.hpp"
#include "syntax/raw_scan.hpp"

namespace {

// 8 << 20 is 8,388,608 bytes; it caps each decoded stream both in the load options and in every
// decode_stream call below.
constexpr std::uint64_t decode_limit = 8u << 20;

// Only objects whose value holds a Stream are decoded; the results are discarded, because running
// the decoders is the point.
void decode_every_stream(const vaskel::pdf::Document& document) {
    for (const auto& [id, object] : document.objects) {
        if (const auto* stream = std::get_if<vaskel::pdf::Stream>(&object.value)) {
            (void)vaskel::pdf::decode_stream(document, *stream, decode_limit);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    vaskel::pdf::LoadOptions options;
    options.max_decoded_stream_size = decode_limit;
    // This first pass is strict and has no header index.
    options.strict = true;
    if (auto document = vaskel::pdf::load(input, options)) decode_every_stream(*document);

    const vaskel::SafetyLimits limits;
    auto index = vaskel::scan_raw_index(input, limits);
    // When the scan fails, headers stays empty and header_index is null, so the tolerant load runs
    // without an index; options keeps only a pointer, so headers must outlive the load below,
    // which it does in this scope.
    const auto headers = index ? vaskel::object_header_index(input, *index)
                               : std::vector<std::pair<vaskel::pdf::ObjectId, std::uint64_t>>{};
    // The same options are reused, so the tolerant pass keeps the decode limit.
    options.strict = false;
    options.header_index = index ? &headers : nullptr;
    if (auto document = vaskel::pdf::load(input, options)) decode_every_stream(*document);
    return 0;
}
