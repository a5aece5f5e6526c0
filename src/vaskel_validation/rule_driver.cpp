#include "rule_driver.hpp"

namespace vaskel {

ValidationFailures collect_validation_failures(const PdfDocument& document, const InspectionSummary& summary,
                                               ValidationProfile profile, ValidationMode mode,
                                               std::optional<InspectionStage> stage) {
    // The rule areas append here in their fixed order, separately for the
    // PDF/UA branch and the PDF/A branch; no area is evaluated yet.
    ValidationFailures sink;
    return sink;
}

}  // namespace vaskel
