#pragma once
// Turns the gathered facts into reported rule failures, in a fixed order.

#include <optional>

#include "inspection.hpp"
#include "model.hpp"
#include "report.hpp"

namespace vaskel {

enum class ValidationMode : std::uint8_t { Exhaustive = 0, Lazy = 1 };

ValidationFailures collect_validation_failures(const PdfDocument& document, const InspectionSummary& summary,
                                               ValidationProfile profile, ValidationMode mode,
                                               std::optional<InspectionStage> stage);

}  // namespace vaskel
