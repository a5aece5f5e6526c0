#pragma once
// Graphics state and transparency. The inspector and the rules join here
// later; until then the summary is empty and the rule function appends
// nothing.

#include <optional>
#include <string>

#include "content_support.hpp"
#include "report.hpp"

namespace vaskel {

struct GraphicsSummary {};

inline void validate_graphics(ValidationProfile profile, const GraphicsSummary& summary,
                              const ContentExecutionSummary& content,
                              const std::optional<std::string>& output_color_space, ValidationFailures& sink) {}

}  // namespace vaskel
