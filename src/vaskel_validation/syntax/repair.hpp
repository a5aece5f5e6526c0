#pragma once
// A corrected copy of the input for the object reader. Files that the raw
// scan could read but a strict reader would refuse (garbage before the
// header, a startxref that points at white-space, cross-reference entries
// with short ends of line or odd spacing, wrong entry offsets, stray bytes in
// hexadecimal strings) are repaired in a copy; the validator's own rules keep
// judging the input as received.

#include <optional>
#include <string>
#include <string_view>

#include "syntax/raw_scan.hpp"

namespace vaskel {

// Runs, in order: header syntax, offsets shifted by a late header, white-space
// after startxref, ends of line of cross-reference entries, cross-reference
// syntax, cross-reference offsets, hexadecimal strings. Returns the copy only
// when some step changed something; nothing means the input goes to the
// reader as it is. `index` is the scan of `input`.
std::optional<std::string> repair_for_reader(std::string_view input, const RawScanIndex& index);

}  // namespace vaskel
