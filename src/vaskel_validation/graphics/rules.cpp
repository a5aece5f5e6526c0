/*
 * Holds the graphics-state, transparency and XObject rules as one constant table that pairs each
 * rule identifier with the profile set it applies to. The table is handed out as a read-only span.
 */
#include "engine/rules.hpp"

namespace vaskel {

namespace {

// The graphics-state, transparency and XObject rules. One row per rule, in
// the order the rules are first named; "not_checked" marks rules whose checks
// are not built yet.
constexpr RuleSpec graphics_rules[] = {
    {"PDFA1B-ICCBased-CMYK-OVERPRINT-001", profiles::pdfa2_and_3},
    {"PDFA1B-EXTGSTATE-TR-001", profiles::pdfa},
    {"PDFA1B-EXTGSTATE-TR2-001", profiles::pdfa},
    {"PDFA1B-RENDERING-INTENT-001", profiles::pdfa},
    {"PDFA1B-EXTGSTATE-SMASK-001", profiles::pdfa1},
    {"PDFA1B-XOBJECT-SMASK-001", profiles::pdfa1},
    {"PDFA1B-TRANSPARENCY-GROUP-001", profiles::pdfa1},
    {"PDFA1B-EXTGSTATE-BLEND-MODE-001", profiles::pdfa},
    {"PDFA1B-EXTGSTATE-STROKE-ALPHA-001", profiles::pdfa1},
    {"PDFA1B-EXTGSTATE-FILL-ALPHA-001", profiles::pdfa1},
    {"PDFA1B-TRANSPARENCY-GROUP-CS-001", profiles::pdfa2_and_3},
    {"PDFA1B-EXTGSTATE-HTP-001", profiles::pdfa2_and_3},
    {"PDFA1B-HALFTONE-TYPE-001", profiles::pdfa2_and_3},
    {"PDFA1B-HALFTONE-NAME-001", profiles::pdfa2_and_3},
    {"PDFA1B-CONTENT-RESOURCES-001", profiles::pdfa2_and_3},
    {"PDFA1B-HALFTONE-TRANSFER-FUNCTION-001", profiles::pdfa2_and_3},
    {"PDFUA1-FORM-REFERENCE-001", profiles::pdfua1},
    {"PDFA1B-XOBJECT-OPI-001", profiles::pdfa},
    {"PDFA1B-FORM-POSTSCRIPT-001", profiles::pdfa},
    {"PDFA1B-IMAGE-ALTERNATES-001", profiles::pdfa},
    {"PDFA1B-IMAGE-BPC-001", profiles::pdfa},
    {"PDFA1B-IMAGE-MASK-BPC-001", profiles::pdfa},
    {"PDFA1B-FORM-REFERENCE-001", profiles::pdfa},
    {"PDFA1B-XOBJECT-POSTSCRIPT-001", profiles::pdfa},
    {"PDFA1B-JPEG2000-CHANNELS-001", profiles::pdfa2_and_3},
    {"PDFA1B-JPEG2000-COLOR-SPECS-001", profiles::pdfa2_and_3},
    {"PDFA1B-JPEG2000-COLOR-METHOD-001", profiles::pdfa2_and_3},
    {"PDFA1B-JPEG2000-COLOR-SPACE-001", profiles::pdfa2_and_3},
    {"PDFA1B-JPEG2000-BIT-DEPTH-001", profiles::pdfa2_and_3},
};

}  // namespace

// No copy is made. The span views the static array itself, so it stays valid for the program's
// lifetime and yields all 29 rows in table order, with the PDF/UA form reference rule placed among
// the PDF/A ones.
std::span<const RuleSpec> rules::graphics() { return graphics_rules; }

}  // namespace vaskel
