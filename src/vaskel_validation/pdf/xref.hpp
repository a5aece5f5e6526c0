#pragma once
// The cross-reference chain: startxref, classic tables, cross-reference
// streams, hybrid files (XRefStm) and Prev chains, merged newest first.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf/reader.hpp"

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
    // Set by rebuild_xref.
    bool rebuilt = false;
    // False when a rebuilt table found no trailer dictionary in the file.
    bool trailer_found = true;
};

// Offset given by the last "startxref" of the input.
ReaderResult<std::uint64_t> find_startxref(std::string_view input);

// Reads the chain starting at the last startxref. The newest section must be
// readable. An older section that cannot be read is a Syntax error in strict
// mode and ends the chain in tolerant mode. A Prev that points at a section
// already read ends the chain. Decoding beyond the limit is a MemoryLimit
// error in both modes.
ReaderResult<XrefTable> read_xref(std::string_view input, const LoadOptions& options);

// Tolerant mode, when read_xref fails: one in-use entry per object number of
// `header_index`, at its last header (the highest offset), and the trailer
// found in the file: the dictionary after the last "trailer" keyword that is
// followed by one, else the dictionary of the last /Type /XRef stream among
// the indexed headers, else none (`trailer_found` false). More distinct
// numbers than `max_xref_entries` is a Syntax error. Object streams are the
// loader's to expand: their contents are not known here.
ReaderResult<XrefTable> rebuild_xref(std::string_view input,
                                     const std::vector<std::pair<ObjectId, std::uint64_t>>& header_index,
                                     const LoadOptions& options);

}  // namespace vaskel::pdf::detail
