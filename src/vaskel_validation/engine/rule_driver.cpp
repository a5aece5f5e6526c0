/*
 * Turns a document's inspection summary into rule failures by running a fixed table of steps, one
 * table for PDF/UA-1 and one for the PDF/A profiles. Each step pairs an evaluating function with
 * the profiles it applies to, an exit policy and checkpoint stages; run_steps walks a table in
 * order, skipping other profiles' steps and appending to one shared sink. Exhaustive mode runs
 * every applicable step; lazy mode returns after a deciding step once a failure exists, or after a
 * step whose checkpoints include the caller's stage. The PDF/A branch first evaluates encryption
 * and stops when decrypted content is unavailable.
 */
#include "engine/rule_driver.hpp"

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "engine/rules.hpp"
#include "metadata/metadata.hpp"
#include "structure/structure.hpp"

namespace vaskel {

namespace {

// --- rules evaluated by the driver itself --------------------------------------------

constexpr FixedRule encryption_rule{"PDFA1B-ENCRYPTION-001", "PDF/A-1b does not permit encryption"};
constexpr FixedRule encryption_permission_rule{
    "PDFUA1-ENCRYPTION-P-001", "an encrypted document must contain an encryption-dictionary /P entry with bit 10 set"};
constexpr FixedRule catalog_rule{"PDFA1B-CATALOG-001", "document trailer does not resolve to a Catalog dictionary"};
constexpr FixedRule viewer_preferences_rule{
    "PDFUA1-VIEWER-PREFERENCES-001",
    "the document catalog ViewerPreferences dictionary must contain boolean /DisplayDocTitle true"};

// Bit 10 of /P: content may be extracted for accessibility.
constexpr std::uint64_t accessibility_permission = 0x200;

// Every failure the driver raises itself is one fixed rule in the Conformance category, counting
// one failed check.
void push_rule(const FixedRule& rule, std::optional<PdfObjectId> object_id, ValidationFailures& sink) {
    sink.push(failure(rule.id, rule.message, object_id, FailureCategory::Conformance));
}

void validate_encryption(const PdfDocument& document, ValidationFailures& sink) {
    // Raised with no object id, as it concerns the whole document.
    if (document.encrypted) push_rule(encryption_rule, std::nullopt, sink);
}

// Unencrypted documents pass without /P being read.
void validate_encryption_permissions(const PdfDocument& document, ValidationFailures& sink) {
    if (!document.encrypted) return;
    // A missing /P fails like a /P without the bit; the mask 0x200 is 1 << 9, bit 10 in the
    // 1-based numbering /P uses.
    const bool permitted =
        document.encryption_permissions && (*document.encryption_permissions & accessibility_permission) != 0;
    if (!permitted) push_rule(encryption_permission_rule, document.encryption_dictionary_object, sink);
}

void validate_catalog(const PdfDocument& document, ValidationFailures& sink) {
    // Reported on catalog_reference, which may itself be absent.
    if (!document.catalog_present) push_rule(catalog_rule, document.catalog_reference, sink);
}

void validate_viewer_preferences(const DocumentFeatureSummary& features, ValidationFailures& sink) {
    // Passes only with a ViewerPreferences dictionary whose DisplayDocTitle compares equal to
    // true; a missing or non-dictionary value, or any other DisplayDocTitle, fails.
    if (features.viewer_preferences_is_dictionary && features.display_doc_title == true) return;
    // The failure points at the ViewerPreferences object when it has an id of its own, otherwise
    // at the catalog.
    const std::optional<PdfObjectId> object_id =
        features.viewer_preferences_object_id ? features.viewer_preferences_object_id : features.catalog_id;
    push_rule(viewer_preferences_rule, object_id, sink);
}

// --- the two fixed orders ---------------------------------------------------------------

// What every step reads.
struct Facts {
    // Facts holds references, so it must not outlive the document and summary given to
    // collect_validation_failures.
    const PdfDocument& document;
    const InspectionSummary& summary;
    ValidationProfile profile;
    // The output intent's colour space, for the PDF/A colour, graphics and
    // annotation rules.
    std::optional<std::string> output_color_space;

    const DocumentFeatureSummary& features() const { return summary.document_features; }
};

// The stages at whose checkpoint a step ends a lazy run, one bit per stage.
struct Checkpoints {
    // Stage enumerators are used as bit positions, so this assert keeps every stage inside the
    // 16-bit mask.
    static_assert(std::size(inspection_stages) <= 16, "one bit per stage");
    std::uint16_t bits = 0;
    constexpr Checkpoints() = default;
    // E.g. {Annotations, Actions, Forms} sets the three bits at those stages' enum values; an
    // empty list sets none, so the step never ends a lazy run by stage.
    constexpr Checkpoints(std::initializer_list<InspectionStage> stages) {
        for (InspectionStage stage : stages) bits |= static_cast<std::uint16_t>(1u << static_cast<unsigned>(stage));
    }
    constexpr bool contains(InspectionStage stage) const { return (bits >> static_cast<unsigned>(stage)) & 1u; }
};

// After a step, a lazy run returns once a failure is known (`Decides`) or
// runs on to its next checkpoint (`RunsOn`).
enum class Exit : std::uint8_t { Decides, RunsOn };

struct Step {
    // A plain function pointer lets the tables be constexpr; the capture-less lambdas in them
    // convert to it.
    void (*evaluate)(const Facts&, ValidationFailures&);
    ProfileSet profiles;  // the step is skipped for other profiles
    // Unless a table entry says otherwise, a step decides and has no checkpoints.
    Exit exit = Exit::Decides;
    Checkpoints checkpoints{};
};

using S = InspectionStage;

// PDF/UA-1. Role maps and the element rules run on to the checkpoint of the
// structure stage; from there on every step does.
constexpr Step pdfua_order[] = {
    {[](const Facts& f, ValidationFailures& s) { validate_pdfua_identification(f.document, s); }, profiles::pdfua1},
    {[](const Facts& f, ValidationFailures& s) { validate_pdfua_header(f.summary.header, s); }, profiles::pdfua1},
    {[](const Facts& f, ValidationFailures& s) { validate_encryption_permissions(f.document, s); }, profiles::pdfua1},
    {[](const Facts& f, ValidationFailures& s) {
         // The metadata rules also learn whether the catalog has /Lang.
         validate_pdfua_metadata(f.document, f.features().catalog_contains_lang, s);
     },
     profiles::pdfua1},
    {[](const Facts& f, ValidationFailures& s) { validate_viewer_preferences(f.features(), s); }, profiles::pdfua1},
    {[](const Facts& f, ValidationFailures& s) { validate_mark_info(f.features(), "PDFUA1-TAGGED-DOCUMENT-001", s); },
     profiles::pdfua1},
    {[](const Facts& f, ValidationFailures& s) { validate_suspects(f.features(), s); }, profiles::pdfua1},
    {[](const Facts& f, ValidationFailures& s) { validate_struct_tree_root_presence(f.features(), s); },
     profiles::pdfua1},
    {[](const Facts& f, ValidationFailures& s) { validate_pdfua_role_map(f.features(), f.summary.structure, s); },
     profiles::pdfua1, Exit::RunsOn},
    {[](const Facts& f, ValidationFailures& s) {
         // The structure checkpoint sits on this step, so a lazy run at that stage has run the
         // role map step before it returns here.
         validate_pdfua_structure_elements(f.summary.structure, s);
         validate_pdfua_document_features(f.features(), f.summary.actions, s);
         validate_pdfua_headings(f.summary.structure, s);
     },
     profiles::pdfua1, Exit::RunsOn, {S::Structure}},
    {[](const Facts& f, ValidationFailures& s) { validate_content_tagging(f.summary.content, s); }, profiles::pdfua1,
     Exit::RunsOn, {S::Content}},
    {[](const Facts& f, ValidationFailures& s) {
         // Language tags are checked every time; the four checks below run only when the catalog
         // has no /Lang.
         validate_language_tags(f.summary.structure, f.summary.content, s);
         // With a catalog /Lang every text has a language.
         if (f.features().catalog_contains_lang) return;
         validate_outline_language(f.summary.actions, s);
         validate_text_language(f.summary.structure, f.summary.content, s);
         validate_annotation_contents_language(f.summary.annotations, s);
         validate_form_field_tu_language(f.summary.forms, s);
     },
     profiles::pdfua1, Exit::RunsOn},
    {[](const Facts& f, ValidationFailures& s) {
         // One step carries three checkpoints, so a lazy run at the annotation, action or form
         // stage stops after it, before the font step.
         validate_dynamic_xfa(f.summary.forms, s);
         validate_pdfua_annotations(f.summary.annotations, s);
         validate_pdfua_forms(f.summary.forms, s);
         validate_form_reference(f.summary.xobjects, s);
         validate_media_clips(f.summary.actions, s);
     },
     profiles::pdfua1, Exit::RunsOn, {S::Annotations, S::Actions, S::Forms}},
    {[](const Facts& f, ValidationFailures& s) { validate_pdfua_fonts(f.summary.font_embedding, s); }, profiles::pdfua1,
     Exit::RunsOn},
};

// The PDF/A profiles, after the encryption rule (see `evaluate`).
constexpr Step pdfa_order[] = {
    {[](const Facts& f, ValidationFailures& s) { validate_header(f.profile, f.summary.header, s); }, profiles::pdfa},
    {[](const Facts& f, ValidationFailures& s) {
         // Receives only whether the trailer has an ID, not its value.
         validate_trailer_ids(f.profile, f.summary.header, f.document.trailer_id.has_value(), s);
     },
     profiles::pdfa},
    {[](const Facts& f, ValidationFailures& s) { validate_catalog(f.document, s); }, profiles::pdfa},
    {[](const Facts& f, ValidationFailures& s) { validate_metadata_stream(f.document, s); }, profiles::pdfa},
    {[](const Facts& f, ValidationFailures& s) { validate_xmp_packet(f.profile, f.document, s); }, profiles::pdfa},
    {[](const Facts& f, ValidationFailures& s) { validate_pdfa_identification(f.profile, f.document, s); },
     profiles::pdfa},
    {[](const Facts& f, ValidationFailures& s) { validate_info_consistency(f.document, s); }, profiles::pdfa1},
    {[](const Facts& f, ValidationFailures& s) {
         // Only for the 'A' levels; mark info is raised under the PDF/A-1a id whatever the
         // profile, and finish_report rewrites it for PDF/A-2 and -3.
         validate_mark_info(f.features(), "PDFA1A-TAGGED-DOCUMENT-001", s);
         validate_structure_tree(f.features(), f.summary.structure, s);
         validate_tagged_language(f.profile, f.summary.structure, f.summary.content, s);
     },
     profiles::a_levels},
    {[](const Facts& f, ValidationFailures& s) { validate_output_intents(f.profile, f.document, s); }, profiles::pdfa,
     Exit::Decides, {S::Content}},
    {[](const Facts& f, ValidationFailures& s) {
         // The content checkpoint sits on the output intent step before this one, so a lazy run at
         // the content stage ends before colour, graphics and every later step.
         validate_color_spaces(f.profile, f.summary.icc_based, s);
         // Device colour spaces are judged against the output intent colour space computed once in
         // collect_validation_failures, which may be absent.
         validate_device_color_spaces(f.output_color_space, f.summary.icc_based, s);
     },
     profiles::pdfa, Exit::Decides, {S::IccBased}},
    {[](const Facts& f, ValidationFailures& s) { validate_xobjects(f.profile, f.summary.xobjects, s); }, profiles::pdfa,
     Exit::Decides, {S::XObjects}},
    {[](const Facts& f, ValidationFailures& s) {
         // Graphics and content operators share the Graphics checkpoint.
         validate_graphics(f.profile, f.summary.graphics, f.summary.content, f.output_color_space, s);
         validate_content_operators(f.profile, f.summary.content, s);
     },
     profiles::pdfa, Exit::Decides, {S::Graphics}},
    {[](const Facts& f, ValidationFailures& s) {
         validate_annotations(f.output_color_space, f.profile, f.summary.annotations, s);
     },
     profiles::pdfa, Exit::Decides, {S::Annotations}},
    {[](const Facts& f, ValidationFailures& s) { validate_actions(f.profile, f.summary.actions, s); }, profiles::pdfa,
     Exit::Decides, {S::Actions}},
    {[](const Facts& f, ValidationFailures& s) { validate_forms(f.summary.forms, s); }, profiles::pdfa, Exit::Decides,
     {S::Forms}},
    {[](const Facts& f, ValidationFailures& s) {
         // This step and the three after it have no checkpoint, so a lazy run passes on to the
         // stream safety checkpoint unless a failure decides first.
         validate_document_features(f.profile, f.features(), f.summary.actions, s);
     },
     profiles::pdfa},
    {[](const Facts& f, ValidationFailures& s) {
         // PDF/A-2 and -3 only; invalid unicode structure types from the structure facts are
         // judged with the name findings.
         validate_unicode_names(f.summary.unicode_names, f.summary.structure.invalid_unicode_structure_types, s);
     },
     profiles::pdfa2_and_3},
    {[](const Facts& f, ValidationFailures& s) {
         validate_pdf_specifications(f.profile, f.features(), f.summary.actions, s);
     },
     profiles::pdfa},
    {[](const Facts& f, ValidationFailures& s) {
         validate_object_limits(f.profile, f.summary.object_limits, f.summary.content, s);
     },
     profiles::pdfa},
    {[](const Facts& f, ValidationFailures& s) {
         // Checkpoints on stream safety and unicode names: a lazy run at either stage stops here,
         // before the font step.
         validate_stream_safety(f.profile, f.summary.stream_safety, f.summary.content, s);
         validate_inline_image_filter(f.profile, f.summary.content, s);
     },
     profiles::pdfa, Exit::Decides, {S::StreamSafety, S::UnicodeNames}},
    {[](const Facts& f, ValidationFailures& s) {
         // The last step has no checkpoint; a lazy run reaches it only when no earlier step ended
         // the run.
         validate_font_dictionaries(f.profile, f.summary.font_embedding, s);
         validate_font_unicode(f.profile, f.summary.font_embedding, s);
         validate_font_embedding(f.summary.font_embedding, s);
     },
     profiles::pdfa},
};

// --- one evaluation run ----------------------------------------------------------------

struct Evaluation {
    ValidationMode mode;
    std::optional<InspectionStage> stage;
    // Collects every failure of the run and is moved out as the result.
    ValidationFailures sink;

    // Lazy: a failure is known, nothing later can change the answer.
    bool decided() const { return mode == ValidationMode::Lazy && !sink.empty(); }
    // Lazy: the facts of the later steps are not gathered yet at this stage.
    bool at_checkpoint(Checkpoints checkpoints) const {
        // Exhaustive mode, or a lazy run with no stage, never stops at a checkpoint.
        return mode == ValidationMode::Lazy && stage && checkpoints.contains(*stage);
    }
};

void run_steps(std::span<const Step> steps, const Facts& facts, Evaluation& run) {
    for (const Step& step : steps) {
        // The profile filter comes first, so a skipped step neither evaluates nor ends the run at
        // its checkpoints.
        if (!step.profiles.contains(facts.profile)) continue;
        step.evaluate(facts, run.sink);
        // A RunsOn step with a failure continues until a checkpoint: lazy at Structure, a role map
        // failure does not return, and the element step after it returns at its Structure
        // checkpoint.
        if (step.exit == Exit::Decides && run.decided()) return;
        if (run.at_checkpoint(step.checkpoints)) return;
    }
}

}  // namespace

ValidationFailures collect_validation_failures(const PdfDocument& document, const InspectionSummary& summary,
                                               ValidationProfile profile, ValidationMode mode,
                                               std::optional<InspectionStage> stage) {
    Evaluation run{mode, stage, {}};
    // PDF/UA evaluates no encryption_rule; encrypted documents are judged by the permission step
    // in its table, and its facts carry no output colour space.
    if (profile == ValidationProfile::PdfUa1) {
        run_steps(pdfua_order, Facts{document, summary, profile, std::nullopt}, run);
        return std::move(run.sink);
    }
    // Runs for every PDF/A profile, before and outside the step table.
    validate_encryption(document, run.sink);
    // Without the decrypted content no other fact can be trusted: the
    // encryption failure stands alone, in every mode.
    if (document.encrypted_content_unavailable || run.decided()) return std::move(run.sink);
    // The output colour space is derived once from the output intent entries and shared by the
    // colour, graphics and annotation steps.
    const Facts facts{document, summary, profile, pdfa_output_color_space(document.output_intents_summary.entries)};
    run_steps(pdfa_order, facts, run);
    return std::move(run.sink);
}

}  // namespace vaskel
