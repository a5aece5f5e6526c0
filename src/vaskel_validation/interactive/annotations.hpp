#pragma once
// Annotations. The inspector and the rules join here later; until then the
// summary is empty and the rule functions append nothing.

#include <optional>
#include <string>

#include "engine/report.hpp"

namespace vaskel {

struct AnnotationSummary {};

inline void validate_annotations(const std::optional<std::string>& output_color_space, ValidationProfile profile,
                                 const AnnotationSummary& summary, ValidationFailures& sink) {}
// PDF/UA: the annotation contents language rule, evaluated only when the
// catalog has no /Lang.
inline void validate_annotation_contents_language(const AnnotationSummary& summary, ValidationFailures& sink) {}
// PDF/UA: the annotation, link, trap-net, printer-mark and tab-order rules.
inline void validate_pdfua_annotations(const AnnotationSummary& summary, ValidationFailures& sink) {}

}  // namespace vaskel
