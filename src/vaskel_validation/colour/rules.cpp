#include "engine/rules.hpp"

namespace vaskel {

namespace {

// The output-intent and colour-space rules. One row per rule, in
// the order the rules are first named; "not_checked" marks rules whose checks
// are not built yet.
constexpr RuleSpec colour_rules[] = {
    {"PDFA1B-OUTPUTINTENT-001", profiles::pdfa},
    {"PDFA1B-OUTPUTINTENT-IDENTITY-001", profiles::pdfa},
    {"PDFA1B-OUTPUTINTENT-PROFILE-REF-001", profiles::pdfa2_and_3},
    {"PDFA1B-ICCBASED-001", profiles::pdfa},
    {"PDFA1B-ICCBASED-COMPONENTS-001", profiles::pdfa},
    {"PDFA1B-DEVICEN-COMPONENTS-001", profiles::pdfa},
    {"PDFA1B-DEVICEN-COLORANTS-001", profiles::pdfa2_and_3},
    {"PDFA1B-SEPARATION-CONSISTENCY-001", profiles::pdfa2_and_3},
    {"PDFA1B-DEVICE-RGB-001", profiles::pdfa},
    {"PDFA1B-DEVICE-CMYK-001", profiles::pdfa},
    {"PDFA1B-DEVICE-GRAY-001", profiles::pdfa},
};

}  // namespace

std::span<const RuleSpec> rules::colour() { return colour_rules; }

}  // namespace vaskel
