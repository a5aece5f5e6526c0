#pragma once
// Actions, outlines and media clips. The inspector and the rules join here
// later; until then the summary is empty and the rule functions append
// nothing.

#include "engine/report.hpp"

namespace vaskel {

struct ActionSummary {};

inline void validate_actions(ValidationProfile profile, const ActionSummary& summary, ValidationFailures& sink) {}
// PDF/UA: the outline language rule, evaluated only when the catalog has no /Lang.
inline void validate_outline_language(const ActionSummary& summary, ValidationFailures& sink) {}
// PDF/UA: the media clip rules.
inline void validate_media_clips(const ActionSummary& summary, ValidationFailures& sink) {}

}  // namespace vaskel
