#pragma once
// What the inspectors of one validation need to do, and what they found.

#include <cstdint>

#include "content/content.hpp"
#include "document/document.hpp"
#include "fonts/fonts.hpp"
#include "interactive/interactive.hpp"
#include "structure/structure.hpp"
#include "graphics/graphics.hpp"
#include "colour/colour.hpp"
#include "syntax/object_limits.hpp"
#include "engine/report.hpp"
#include "syntax/stream_safety.hpp"
#include "syntax/syntax.hpp"
#include "graphics/xobject.hpp"

namespace vaskel {

enum class InspectionNeed : std::uint8_t { Required = 0, NotApplicable = 1, Unknown = 2 };

// Points at which the compliance pipeline may evaluate rules. The execution
// order of the stages differs from this enumeration order.
enum class InspectionStage : std::uint8_t {
    DocumentFeatures = 0,
    Content = 1,
    IccBased = 2,
    XObjects = 3,
    Graphics = 4,
    Annotations = 5,
    Actions = 6,
    Forms = 7,
    StreamSafety = 8,
    UnicodeNames = 9,
    Fonts = 10,
};

// Facts the content walk reports back so that the remaining needs can be settled.
struct ContentDiscovery {
    bool has_font_uses = false;
    bool has_xobject_uses = false;
    bool has_annotations = false;
    bool has_widget_annotations = false;
    bool has_page_or_annotation_actions = false;
    bool catalog_has_acro_form = false;
    bool catalog_has_action_candidates = false;
};

struct InspectionPlan {
    FeatureDemand document_features = 0;
    InspectionNeed font_details = InspectionNeed::Unknown;
    InspectionNeed xobjects = InspectionNeed::Unknown;
    InspectionNeed annotations = InspectionNeed::Unknown;
    InspectionNeed forms = InspectionNeed::Unknown;
    InspectionNeed actions = InspectionNeed::Unknown;
    InspectionNeed unicode_names = InspectionNeed::Unknown;

    static InspectionPlan for_profile(ValidationProfile profile);
    // Replaces every Unknown need (except unicode_names) by what the content walk found.
    void after_content_discovery(const ContentDiscovery& discovery);

    friend bool operator==(const InspectionPlan&, const InspectionPlan&) = default;
};

// One member per inspector, each that inspector's summary record; inspectors
// that have not run leave their member empty. `header` and `object_limits`
// come from the syntax inspection of preparation.
struct InspectionSummary {
    HeaderSummary header;
    ContentExecutionSummary content;
    FontEmbeddingSummary font_embedding;
    IccBasedSummary icc_based;
    XObjectSummary xobjects;
    GraphicsSummary graphics;
    AnnotationSummary annotations;
    ActionSummary actions;
    FormSummary forms;
    DocumentFeatureSummary document_features;
    // The structure tree, read in the document-features stage.
    StructureTreeSummary structure;
    ObjectLimitsSummary object_limits;
    StreamSafetySummary stream_safety;
    UnicodeNameSummary unicode_names;
};

}  // namespace vaskel
