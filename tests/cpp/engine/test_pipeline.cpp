/*
 * Checks InspectionPlan. for_profile fixes the document feature demand for each validation
 * profile, requires Unicode names only for the PDF/A-2 and PDF/A-3 profiles, and leaves font
 * details Unknown. after_content_discovery then settles needs from what content discovery found.
 */
#include <gtest/gtest.h>

#include "engine/inspection.hpp"

using namespace vaskel;

TEST(InspectionPlan, FeatureDemandAndUnicodeNeedPerProfile) {
    const std::pair<ValidationProfile, FeatureDemand> demands[] = {
        {ValidationProfile::PdfA1b, 0x80},  {ValidationProfile::PdfA1a, 0x8B},  {ValidationProfile::PdfA2b, 0xE64},
        {ValidationProfile::PdfA2u, 0xE64}, {ValidationProfile::PdfA2a, 0xE6F}, {ValidationProfile::PdfA3b, 0x1664},
        {ValidationProfile::PdfA3u, 0x1664}, {ValidationProfile::PdfA3a, 0x166F}, {ValidationProfile::PdfUa1, 0x333},
    };
    for (const auto& [profile, demand] : demands) {
        const InspectionPlan plan = InspectionPlan::for_profile(profile);
        EXPECT_EQ(plan.document_features, demand) << short_code(profile);
        EXPECT_EQ(plan.unicode_names, is_pdfa2_or_3(profile) ? InspectionNeed::Required : InspectionNeed::Unknown);
        EXPECT_EQ(plan.font_details, InspectionNeed::Unknown);
    }
}

TEST(InspectionPlan, ContentDiscoverySettlesOnlyUnknownNeeds) {
    InspectionPlan plan = InspectionPlan::for_profile(ValidationProfile::PdfA1b);
    plan.xobjects = InspectionNeed::Required;
    ContentDiscovery found;
    found.has_font_uses = true;
    found.has_widget_annotations = true;
    // Font uses make font details Required and widget annotations make forms Required. Annotations
    // and actions end NotApplicable, the preset Required xobjects stays, and unicode_names remains
    // Unknown.
    plan.after_content_discovery(found);
    EXPECT_EQ(plan.font_details, InspectionNeed::Required);
    EXPECT_EQ(plan.xobjects, InspectionNeed::Required);
    EXPECT_EQ(plan.annotations, InspectionNeed::NotApplicable);
    EXPECT_EQ(plan.forms, InspectionNeed::Required);
    EXPECT_EQ(plan.actions, InspectionNeed::NotApplicable);
    EXPECT_EQ(plan.unicode_names, InspectionNeed::Unknown);
}
