#pragma once
// XObjects and images. The inspector and the rules join here later; until
// then the summary is empty and the rule functions append nothing.

#include "report.hpp"

namespace vaskel {

struct XObjectSummary {};

inline void validate_xobjects(ValidationProfile profile, const XObjectSummary& summary, ValidationFailures& sink) {}
// The PDF/UA form XObject reference rule.
inline void validate_form_reference(const XObjectSummary& summary, ValidationFailures& sink) {}

}  // namespace vaskel
