#pragma once
// Interactive forms. The inspector and the rules join here later; until
// then the summary is empty and the rule functions append nothing.

#include "engine/report.hpp"

namespace vaskel {

struct FormSummary {};

inline void validate_forms(const FormSummary& summary, ValidationFailures& sink) {}
// PDF/UA: the field /TU language rule, evaluated only when the catalog has no /Lang.
inline void validate_form_field_tu_language(const FormSummary& summary, ValidationFailures& sink) {}
// PDF/UA: the dynamic XFA rule.
inline void validate_dynamic_xfa(const FormSummary& summary, ValidationFailures& sink) {}
// PDF/UA: the field /TU and widget tagging rules.
inline void validate_pdfua_forms(const FormSummary& summary, ValidationFailures& sink) {}

}  // namespace vaskel
