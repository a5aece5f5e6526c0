#pragma once
// Interactive features: annotations, actions (with outlines and media clips),
// interactive forms and the file specifications reached from them. The
// inspectors and the rules join here later; until then each inspector gives
// an empty summary, the rule functions append nothing, and the rule table
// marks the area's rules as not checked.

#include <optional>
#include <string>

#include "engine/error.hpp"
#include "engine/report.hpp"

namespace vaskel {

// --- actions, outlines and media clips -------------------------------------------

struct ActionSummary {};

inline void validate_actions(ValidationProfile profile, const ActionSummary& summary, ValidationFailures& sink) {}
// PDF/UA: the outline language rule, evaluated only when the catalog has no /Lang.
inline void validate_outline_language(const ActionSummary& summary, ValidationFailures& sink) {}
// PDF/UA: the media clip rules.
inline void validate_media_clips(const ActionSummary& summary, ValidationFailures& sink) {}

// --- annotations -------------------------------------------------------------------

struct AnnotationSummary {};

inline void validate_annotations(const std::optional<std::string>& output_color_space, ValidationProfile profile,
                                 const AnnotationSummary& summary, ValidationFailures& sink) {}
// PDF/UA: the annotation contents language rule, evaluated only when the
// catalog has no /Lang.
inline void validate_annotation_contents_language(const AnnotationSummary& summary, ValidationFailures& sink) {}
// PDF/UA: the annotation, link, trap-net, printer-mark and tab-order rules.
inline void validate_pdfua_annotations(const AnnotationSummary& summary, ValidationFailures& sink) {}

// --- interactive forms ---------------------------------------------------------------

struct FormSummary {};

inline void validate_forms(const FormSummary& summary, ValidationFailures& sink) {}
// PDF/UA: the field /TU language rule, evaluated only when the catalog has no /Lang.
inline void validate_form_field_tu_language(const FormSummary& summary, ValidationFailures& sink) {}
// PDF/UA: the dynamic XFA rule.
inline void validate_dynamic_xfa(const FormSummary& summary, ValidationFailures& sink) {}
// PDF/UA: the field /TU and widget tagging rules.
inline void validate_pdfua_forms(const FormSummary& summary, ValidationFailures& sink) {}

namespace interactive {

// The inspectors of the area, one per inspection stage.
inline Result<ActionSummary> inspect_actions() { return ActionSummary{}; }
inline Result<FormSummary> inspect_forms() { return FormSummary{}; }
inline Result<AnnotationSummary> inspect_annotations() { return AnnotationSummary{}; }

}  // namespace interactive

}  // namespace vaskel
