#pragma once
// Turns the gathered facts into reported rule failures, in a fixed order.

#include <optional>

#include "engine/inspection.hpp"
#include "engine/model.hpp"
#include "engine/report.hpp"

namespace vaskel {

// `Exhaustive` evaluates every rule of the profile (the report pipeline);
// `Lazy` returns as soon as a failure is known and stops at the checkpoint
// of the given stage (the compliance pipeline).
enum class ValidationMode : std::uint8_t { Exhaustive = 0, Lazy = 1 };

// PdfUa1 takes the PDF/UA branch, every other profile the PDF/A branch.
// `stage` names the inspection stage after which the compliance pipeline
// calls; it is absent for the report pipeline.
ValidationFailures collect_validation_failures(const PdfDocument& document, const InspectionSummary& summary,
                                               ValidationProfile profile, ValidationMode mode,
                                               std::optional<InspectionStage> stage);

}  // namespace vaskel
