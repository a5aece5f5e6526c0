#include "engine/rules.hpp"

namespace vaskel {

namespace {

// The rules reported from the content walk itself. One row per rule, in
// the order the rules are first named; "not_checked" marks rules whose checks
// are not built yet.
constexpr RuleSpec content_rules[] = {
    {"PDFA1B-INLINE-IMAGE-FILTER-001", profiles::pdfa2_and_3},
    {"PDFA1B-CONTENT-OPERATOR-001", profiles::pdfa},
    {"PDFA1B-INLINE-IMAGE-LZW-001", profiles::pdfa},
    {"PDFA1B-IMAGE-INTERPOLATE-001", profiles::pdfa},
};

}  // namespace

std::span<const RuleSpec> rules::content() { return content_rules; }

}  // namespace vaskel
