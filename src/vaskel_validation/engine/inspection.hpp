#pragma once
// What the inspectors of one validation need to do, and what they found.

#include <cstddef>
#include <cstdint>
#include <iterator>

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

// The inspection stages, in the order they run. After each, the compliance
// pipeline may evaluate the rules whose facts are gathered by then.
enum class InspectionStage : std::uint8_t {
    Syntax,            // file structure and object limits of the input as received
    DocumentFeatures,  // catalog features, page boxes, optional content, embedded files
    Structure,         // the structure tree and role map, before the content walk needs their languages
    Content,           // the content walk; it settles the needs that depend on what the content uses
    IccBased,
    XObjects,
    Graphics,
    Actions,
    Forms,
    Annotations,
    StreamSafety,
    UnicodeNames,
    Fonts,
};

inline constexpr InspectionStage inspection_stages[] = {
    InspectionStage::Syntax,   InspectionStage::DocumentFeatures, InspectionStage::Structure,
    InspectionStage::Content,  InspectionStage::IccBased,         InspectionStage::XObjects,
    InspectionStage::Graphics, InspectionStage::Actions,          InspectionStage::Forms,
    InspectionStage::Annotations, InspectionStage::StreamSafety,  InspectionStage::UnicodeNames,
    InspectionStage::Fonts,
};
static_assert([] {
    for (std::size_t i = 0; i < std::size(inspection_stages); ++i) {
        if (static_cast<std::size_t>(inspection_stages[i]) != i) return false;
    }
    return static_cast<std::size_t>(InspectionStage::Fonts) + 1 == std::size(inspection_stages);
}(), "inspection_stages lists every stage in the enumeration's order");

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
// come from the syntax stage.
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
    StructureTreeSummary structure;
    ObjectLimitsSummary object_limits;
    StreamSafetySummary stream_safety;
    UnicodeNameSummary unicode_names;
};

}  // namespace vaskel
