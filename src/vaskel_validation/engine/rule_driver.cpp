#include "engine/rule_driver.hpp"

#include <initializer_list>
#include <string_view>

#include "metadata/metadata.hpp"

namespace vaskel {

namespace {

// --- rules evaluated by the driver itself --------------------------------------------

struct DocumentRule {
    std::string_view id;
    std::string_view message;
};

constexpr DocumentRule encryption_rule{"PDFA1B-ENCRYPTION-001", "PDF/A-1b does not permit encryption"};
constexpr DocumentRule encryption_permission_rule{
    "PDFUA1-ENCRYPTION-P-001", "an encrypted document must contain an encryption-dictionary /P entry with bit 10 set"};
constexpr DocumentRule catalog_rule{"PDFA1B-CATALOG-001", "document trailer does not resolve to a Catalog dictionary"};
constexpr DocumentRule viewer_preferences_rule{
    "PDFUA1-VIEWER-PREFERENCES-001",
    "the document catalog ViewerPreferences dictionary must contain boolean /DisplayDocTitle true"};

// Bit 10 of /P: content may be extracted for accessibility.
constexpr std::uint64_t accessibility_permission = 0x200;

void push_rule(const DocumentRule& rule, std::optional<PdfObjectId> object_id, ValidationFailures& sink) {
    sink.push(failure(rule.id, rule.message, object_id, FailureCategory::Conformance));
}

void validate_encryption(const PdfDocument& document, ValidationFailures& sink) {
    if (document.encrypted) push_rule(encryption_rule, std::nullopt, sink);
}

void validate_encryption_permissions(const PdfDocument& document, ValidationFailures& sink) {
    if (!document.encrypted) return;
    const bool permitted =
        document.encryption_permissions && (*document.encryption_permissions & accessibility_permission) != 0;
    if (!permitted) push_rule(encryption_permission_rule, document.encryption_dictionary_object, sink);
}

void validate_catalog(const PdfDocument& document, ValidationFailures& sink) {
    if (!document.catalog_present) push_rule(catalog_rule, document.catalog_reference, sink);
}

void validate_viewer_preferences(const DocumentFeatureSummary& features, ValidationFailures& sink) {
    if (features.viewer_preferences_is_dictionary && features.display_doc_title == true) return;
    const std::optional<PdfObjectId> object_id =
        features.viewer_preferences_object_id ? features.viewer_preferences_object_id : features.catalog_id;
    push_rule(viewer_preferences_rule, object_id, sink);
}

// --- one evaluation run ----------------------------------------------------------------

struct Evaluation {
    ValidationMode mode;
    std::optional<InspectionStage> stage;
    ValidationFailures sink;

    // Lazy: a failure is known, nothing later can change the answer.
    bool decided() const { return mode == ValidationMode::Lazy && !sink.empty(); }
    // Lazy: the facts of the later steps are not gathered yet at this stage.
    bool at_checkpoint(std::initializer_list<InspectionStage> stages) const {
        if (mode != ValidationMode::Lazy || !stage) return false;
        for (InspectionStage named : stages) {
            if (named == *stage) return true;
        }
        return false;
    }
};

void evaluate_pdfua(const PdfDocument& document, const InspectionSummary& summary, Evaluation& run) {
    ValidationFailures& sink = run.sink;
    const DocumentFeatureSummary& features = summary.document_features;

    validate_pdfua_identification(document, sink);
    if (run.decided()) return;
    validate_pdfua_header(summary.header, sink);
    if (run.decided()) return;
    validate_encryption_permissions(document, sink);
    if (run.decided()) return;
    validate_pdfua_metadata(document, features.catalog_contains_lang, sink);
    if (run.decided()) return;
    validate_viewer_preferences(features, sink);
    if (run.decided()) return;

    validate_mark_info(features, "PDFUA1-TAGGED-DOCUMENT-001", sink);
    if (run.decided()) return;
    validate_suspects(features, sink);
    if (run.decided()) return;
    validate_struct_tree_root_presence(features, sink);
    if (run.decided()) return;
    // From the role map on, the branch runs on to its next checkpoint.
    validate_pdfua_role_map(features, sink);
    validate_pdfua_structure_elements(features, summary.actions, sink);
    if (run.at_checkpoint({InspectionStage::DocumentFeatures})) return;

    validate_content_tagging(features, summary.content, sink);
    if (run.at_checkpoint({InspectionStage::Content})) return;

    validate_language_tags(features, summary.content, sink);
    if (!features.catalog_contains_lang) {
        validate_outline_language(summary.actions, sink);
        validate_text_language(features, summary.content, sink);
        validate_annotation_contents_language(summary.annotations, sink);
        validate_form_field_tu_language(summary.forms, sink);
    }

    validate_dynamic_xfa(summary.forms, sink);
    validate_pdfua_annotations(summary.annotations, sink);
    validate_pdfua_forms(summary.forms, sink);
    validate_form_reference(summary.xobjects, sink);
    validate_media_clips(summary.actions, sink);
    if (run.at_checkpoint({InspectionStage::Annotations, InspectionStage::Actions, InspectionStage::Forms})) return;

    validate_pdfua_fonts(summary.font_embedding, sink);
}

void evaluate_pdfa(const PdfDocument& document, const InspectionSummary& summary, ValidationProfile profile,
                   Evaluation& run) {
    ValidationFailures& sink = run.sink;
    const DocumentFeatureSummary& features = summary.document_features;

    validate_encryption(document, sink);
    // Without the decrypted content no other fact can be trusted: the
    // encryption failure stands alone, in every mode.
    if (document.encrypted_content_unavailable) return;
    if (run.decided()) return;

    validate_header(profile, summary.header, sink);
    if (run.decided()) return;
    validate_trailer_ids(profile, summary.header, document.trailer_id.has_value(), sink);
    if (run.decided()) return;
    validate_catalog(document, sink);
    if (run.decided()) return;
    validate_metadata_stream(document, sink);
    if (run.decided()) return;
    validate_xmp_packet(profile, document, sink);
    if (run.decided()) return;
    validate_pdfa_identification(profile, document, sink);
    if (run.decided()) return;
    if (is_pdfa1(profile)) {
        validate_info_consistency(document, sink);
        if (run.decided()) return;
    }
    if (requires_tagged_structure(profile)) {
        validate_mark_info(features, "PDFA1A-TAGGED-DOCUMENT-001", sink);
        validate_structure_tree(features, sink);
        validate_tagged_language(profile, features, summary.content, sink);
        if (run.decided()) return;
    }
    validate_output_intents(profile, document, sink);
    if (run.decided() || run.at_checkpoint({InspectionStage::Content})) return;

    validate_color_spaces(profile, summary.icc_based, sink);
    const std::optional<std::string> output_color_space =
        pdfa_output_color_space(document.output_intents_summary.entries);
    validate_device_color_spaces(output_color_space, summary.icc_based, sink);
    if (run.decided() || run.at_checkpoint({InspectionStage::IccBased})) return;

    validate_xobjects(profile, summary.xobjects, sink);
    if (run.decided() || run.at_checkpoint({InspectionStage::XObjects})) return;
    validate_graphics(profile, summary.graphics, summary.content, output_color_space, sink);
    validate_content_operators(profile, summary.content, sink);
    if (run.decided() || run.at_checkpoint({InspectionStage::Graphics})) return;
    validate_annotations(output_color_space, profile, summary.annotations, sink);
    if (run.decided() || run.at_checkpoint({InspectionStage::Annotations})) return;
    validate_actions(profile, summary.actions, sink);
    if (run.decided() || run.at_checkpoint({InspectionStage::Actions})) return;
    validate_forms(summary.forms, sink);
    if (run.decided() || run.at_checkpoint({InspectionStage::Forms})) return;
    validate_document_features(profile, features, summary.actions, sink);
    if (run.decided() || run.at_checkpoint({InspectionStage::DocumentFeaturesComplete})) return;

    if (is_pdfa2_or_3(profile)) {
        validate_unicode_names(summary.unicode_names, features, sink);
        if (run.decided()) return;
    }
    validate_pdf_specifications(profile, features, summary.actions, sink);
    if (run.decided()) return;
    validate_object_limits(profile, summary.object_limits, summary, sink);
    if (run.decided()) return;
    validate_stream_safety(profile, summary.stream_safety, summary, sink);
    validate_inline_image_filter(profile, summary.content, sink);
    if (run.decided() || run.at_checkpoint({InspectionStage::StreamSafety, InspectionStage::UnicodeNames})) return;

    validate_font_dictionaries(profile, summary.font_embedding, sink);
    validate_font_unicode(profile, summary.font_embedding, sink);
    validate_font_embedding(summary.font_embedding, sink);
}

}  // namespace

ValidationFailures collect_validation_failures(const PdfDocument& document, const InspectionSummary& summary,
                                               ValidationProfile profile, ValidationMode mode,
                                               std::optional<InspectionStage> stage) {
    Evaluation run{mode, stage, {}};
    if (profile == ValidationProfile::PdfUa1) {
        evaluate_pdfua(document, summary, run);
    } else {
        evaluate_pdfa(document, summary, profile, run);
    }
    return std::move(run.sink);
}

}  // namespace vaskel
