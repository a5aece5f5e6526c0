#pragma once
// Stream decoding as the reader uses it: the /Filter and /DecodeParms of a
// stream dictionary become filter steps, with indirect values resolved
// through a callback (the finished document, or the loader while it runs).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/filters.hpp"
#include "pdf/object.hpp"
#include "pdf/parser.hpp"

namespace vaskel::pdf {

// Chains of references longer than this are treated as unresolvable.
inline constexpr int max_reference_hops = 32;

// Returns the direct object behind `id`, or nullptr.
using ObjectResolver = FunctionRef<const Object*(ObjectId)>;

// Follows references from `object` to a direct object; nullptr when a
// reference cannot be resolved or the chain is too long.
const Object* resolve(const Object* object, const ObjectResolver& resolver);

DecodeResult<std::vector<FilterStep>> filter_steps(const Dictionary& dict, const ObjectResolver& resolver);

DecodeResult<std::string> decode_stream_data(const Dictionary& dict, std::string_view raw, std::uint64_t limit,
                                             const ObjectResolver& resolver);

}  // namespace vaskel::pdf
