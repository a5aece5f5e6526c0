#pragma once
// The cross-reference chain: startxref, classic tables, cross-reference
// streams, hybrid files (XRefStm) and Prev chains, merged newest first.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf_reader/reader.hpp"

namespace vaskel::pdf::detail {

// Prev chains are cut off here; the validator bounds revisions more tightly
// elsewhere, this only keeps a hostile chain from running long.
inline constexpr std::size_t max_xref_sections = 100000;

struct XrefTable {
    // The newest section's trailer (for a cross-reference stream, its
    // dictionary); /Root, /Info, /ID and /Encrypt missing from it are taken
    // from the newest older trailer that has them.
    Dictionary trailer;
    // One entry per object number, ascending; the newest section wins.
    std::vector<std::pair<std::uint32_t, XrefEntry>> entries;
};

// Offset given by the last "startxref" of the input.
ReaderResult<std::uint64_t> find_startxref(std::string_view input);

// Reads the chain starting at the last startxref. The newest section must be
// readable. An older section that cannot be read is a Syntax error in strict
// mode and ends the chain in tolerant mode. A Prev that points at a section
// already read ends the chain. Decoding beyond the limit is a MemoryLimit
// error in both modes.
ReaderResult<XrefTable> read_xref(std::string_view input, const LoadOptions& options);

}  // namespace vaskel::pdf::detail
