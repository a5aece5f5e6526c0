// The CMap and ToUnicode readers over decoded CMap text: the tokens and the
// code and number readers of each, the CMap reader with its usecmap bases
// (the shared predefined copies, and the usecmap cycle and depth bounds) and
// the decoder it builds, the facts the CMap rules read (system information, WMode, usecmap
// name, maximal CID), and the ToUnicode reader with the Unicode facts of its
// destinations.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "fonts/cmap.hpp"
#include "fonts/to_unicode.hpp"

namespace {

using namespace vaskel::font_embedding;

// Small, so that inputs with wide bfranges (a seed maps <0000> to <ffff>)
// stay fast and reach the limit error often; storing a range is one loop
// whatever its width.
constexpr std::uint64_t mapping_limit = 1 << 12;

void decode_with(const CmapDecoder& decoder, std::string_view shown) {
    (void)decoder.decode(shown);
    (void)decoder.codes(shown);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    const auto tokens = cmap_tokens(bytes);
    for (std::size_t index = 0; index < tokens.size() && index < 256; ++index) {
        (void)parse_cmap_code(tokens[index]);
        (void)parse_cmap_bytes(tokens[index]);
        (void)parse_cmap_integer(tokens[index]);
    }

    // The bytes shown with the font: the tail of the input, and a few fixed
    // codes of one to four bytes.
    const std::string_view shown = bytes.substr(bytes.size() - std::min<std::size_t>(bytes.size(), 32));
    const std::string_view fixed[] = {std::string_view("\x00\x41", 2), "\x81\x40\x41", "\x82\x00\x02\x83\x00\x00\x03"};

    // The embedded reading takes a predefined base from the process's shared
    // copy (read once); the fresh reading is held at the depth bound, where
    // no base is read, since reading a large resource afresh for every input
    // would cost most of the run.
    if (auto cmap = parse_embedded_cmap(bytes)) {
        const CmapDecoder decoder = CmapDecoder::parsed(std::move(*cmap));
        decode_with(decoder, shown);
        for (std::string_view codes : fixed) decode_with(decoder, codes);
    }
    std::set<std::string, std::less<>> active{"90ms-RKSJ-H"};
    if (auto cmap = parse_cmap_with_bases(bytes, active, max_usecmap_depth)) {
        decode_with(CmapDecoder::parsed(std::move(*cmap)), shown);
    }
    (void)cmap_usecmap_name(bytes);
    (void)cmap_uses_identity_base(bytes);
    (void)cmap_has_explicit_mappings(bytes);
    (void)cmap_bytes_system_info(bytes);
    (void)cmap_content_wmode(bytes);
    (void)cmap_maximal_cid(bytes);

    if (auto parsed = UnicodeCmap::parse(bytes, mapping_limit); parsed && *parsed) {
        std::size_t seen = 0;
        for (const auto& [code, destination] : (*parsed)->mappings) {
            if (++seen > 64) break;
            (void)valid_unicode_bytes(destination);
            (void)contains_private_use_code_point(destination);
        }
    }
    return 0;
}
