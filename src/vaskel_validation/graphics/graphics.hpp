#pragma once
// Graphics state and transparency: the ExtGState dictionaries, halftones,
// soft masks, transparency groups and rendering intents that the content
// walk found in use, and the PDF/A rules over them.

#include <optional>
#include <string>
#include <vector>

#include "content/content.hpp"
#include "engine/error.hpp"
#include "engine/limits.hpp"
#include "engine/page_tree.hpp"
#include "pdf/reader.hpp"
#include "engine/report.hpp"

namespace vaskel {

struct GraphicsSummary {
    std::vector<RuleFailure> transfer_functions;
    std::vector<RuleFailure> transfer_functions_2;
    std::vector<RuleFailure> rendering_intents;
    std::vector<RuleFailure> extgstate_soft_masks;
    std::vector<RuleFailure> xobject_soft_masks;
    std::vector<RuleFailure> transparency_groups;
    std::vector<RuleFailure> transparency_groups_missing_cs;  // nothing fills it; kept for its rule
    std::vector<RuleFailure> pages_with_transparency_missing_cs;
    std::vector<RuleFailure> blend_modes;
    std::vector<RuleFailure> blend_modes_pdfa2;
    std::vector<RuleFailure> stroke_alpha;
    std::vector<RuleFailure> fill_alpha;
    std::vector<RuleFailure> extgstate_htp;
    std::vector<RuleFailure> halftone_types;
    std::vector<RuleFailure> halftone_names;
    std::vector<RuleFailure> halftone_transfer_functions;
};

namespace graphics {

// Four passes: the content's rendering intents, the used ExtGState
// dictionaries (each once), the used XObjects and the pages; then a scan of
// every indirect object for halftone and /HTP entries. Errors: those of the
// bounded resolution helpers.
Result<GraphicsSummary> inspect(const pdf::Document& document, const std::vector<PageEntry>& pages,
                                const ContentExecutionSummary& content, const SafetyLimits& limits);

}  // namespace graphics

// The PDF/A rules of graphics state and transparency, with the PDF/A-1 and
// PDF/A-2/3 lists chosen by profile.
void validate_graphics(ValidationProfile profile, const GraphicsSummary& summary,
                       const ContentExecutionSummary& content, const std::optional<std::string>& output_color_space,
                       ValidationFailures& sink);

}  // namespace vaskel
