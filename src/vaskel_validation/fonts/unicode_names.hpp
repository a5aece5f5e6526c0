#pragma once
// Names that must be valid UTF-8: the /BaseFont of fonts and the colourant
// names of Separation and DeviceN colour spaces, found anywhere below the
// resources of a page. Its own stage of the pipeline, before the fonts.

#include <cstdint>
#include <span>
#include <vector>

#include "document/document.hpp"
#include "engine/error.hpp"
#include "engine/page_tree.hpp"
#include "engine/report.hpp"
#include "pdf/reader.hpp"

namespace vaskel {

struct UnicodeNameSummary {
    // Sorted by object id (none first) and text, without repeats.
    std::vector<RuleFailure> failures;
};

namespace fonts {
// Walks every page's effective /Resources (its own or the nearest
// ancestor's) and everything reachable from them, each indirect object once.
// With `not_applicable` nothing is walked. Errors: ReferenceDepth when the
// nesting goes deeper than `max_depth`; pages, references and names that do
// not resolve are passed over.
Result<UnicodeNameSummary> inspect_unicode_names(const pdf::Document& document, const std::vector<PageEntry>& pages,
                                                 std::uint64_t max_depth, bool not_applicable);
}  // namespace fonts

// PDF/A-2 and 3: one aggregation over the name findings followed by the
// structure elements whose /S name is not valid UTF-8.
void validate_unicode_names(const UnicodeNameSummary& summary, std::span<const RuleFailure> structure_type_findings,
                            ValidationFailures& sink);

}  // namespace vaskel
