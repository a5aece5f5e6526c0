#include "engine/validation.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "document/document.hpp"
#include "engine/inspection.hpp"
#include "metadata/metadata.hpp"
#include "engine/preparation.hpp"
#include "engine/rules.hpp"
#include "syntax/stream_safety.hpp"
#include "syntax/syntax.hpp"

namespace vaskel {

// ---------------------------------------------------------------------------
// Inspection plan

InspectionPlan InspectionPlan::for_profile(ValidationProfile profile) {
    InspectionPlan plan;
    using namespace feature;
    // Every profile reads the structure types and elements where it reads the
    // structure at all.
    FeatureDemand demand = 0;
    if (profile == ValidationProfile::PdfUa1) {
        demand = structure_types | language_tags_pdfua | structure_elements | optional_content_names |
                 file_spec_names_non_empty | embedded_file_object_walk;
    } else {
        if (requires_tagged_structure(profile)) demand |= structure_types | structure_elements | language_tags_pdfa;
        // PDF/A-2 and 3 check names of structure types, optional content and
        // the file specifications of embedded files.
        constexpr FeatureDemand pdfa2_and_3 = structure_type_names_utf8 | optional_content_names |
                                              optional_content_order | embedded_file_object_walk |
                                              file_spec_names_present;
        switch (pdfa_part(profile)) {
            case 1: demand |= embedded_file_entries; break;
            case 2: demand |= pdfa2_and_3 | embedded_pdf_validation; break;
            case 3: demand |= pdfa2_and_3 | associated_files; break;
            default: break;
        }
    }
    plan.document_features = demand;
    plan.unicode_names = is_pdfa2_or_3(profile) ? InspectionNeed::Required : InspectionNeed::Unknown;
    return plan;
}

void InspectionPlan::after_content_discovery(const ContentDiscovery& found) {
    auto settle = [](InspectionNeed& need, bool required) {
        if (need == InspectionNeed::Unknown) need = required ? InspectionNeed::Required : InspectionNeed::NotApplicable;
    };
    settle(font_details, found.has_font_uses);
    settle(xobjects, found.has_xobject_uses);
    settle(annotations, found.has_annotations);
    settle(forms, found.catalog_has_acro_form || found.has_widget_annotations);
    settle(actions, found.catalog_has_action_candidates || found.has_page_or_annotation_actions);
}

namespace {

// The structure inspector's share of the feature demand.
StructureDemand structure_demand(FeatureDemand demand) {
    using namespace feature;
    StructureDemand wanted;
    wanted.walk = (demand & structure_tree) != 0;
    wanted.element_rules = (demand & structure_elements) != 0;
    wanted.type_names_utf8 = (demand & structure_type_names_utf8) != 0;
    wanted.language_tags_pdfa = (demand & language_tags_pdfa) != 0;
    wanted.language_tags_pdfua = (demand & language_tags_pdfua) != 0;
    return wanted;
}

// ---------------------------------------------------------------------------
// Shared skeleton of both pipelines

struct PreparedRun {
    std::string_view bytes;
    SafetyLimits limits;
    ValidationPreparation preparation;
    // The header facts of the input as received, known before any stage
    // runs (the compliance pipeline's preflight reads them); the rest of the
    // syntax facts come from the syntax stage.
    HeaderSummary header;
    SyntaxSummary syntax;
    ValidationProfile profile;
    InspectionPlan plan;
    // How many embedded files deep this validation runs: 0 for the caller's
    // document, one more for each embedded PDF file validated inside another.
    std::uint64_t nesting = 0;
};

ValidationResult<ComplianceResult> validate_lazy_at(std::string_view bytes, std::optional<ValidationProfile> profile,
                                                    const ValidationOptions& options, std::uint64_t nesting);

// Answers for the embedded PDF files of `run`'s document: a nested yes/no
// validation under the same limits, one level deeper. The nesting is bounded
// by the reference depth, so that a file that embeds itself (or a chain of
// files) cannot recur without end; past the bound the validation ends with
// the reference-depth error. A nested answer counts as conforming when the
// nested run found no failure; its limit errors end the outer validation,
// every other error of it is an answer of no.
EmbeddedPdfValidator embedded_validator(const PreparedRun& run) {
    const SafetyLimits limits = run.limits;
    const std::uint64_t nesting = run.nesting;
    return [limits, nesting](std::string_view bytes, ValidationProfile profile) -> Result<bool> {
        if (nesting >= limits.max_reference_depth) {
            return std::unexpected(PdfError::reference_depth(limits.max_reference_depth));
        }
        auto nested = validate_lazy_at(bytes, profile, ValidationOptions{profile, limits}, nesting + 1);
        if (!nested) {
            if (nested.error().kind == ValidationError::Kind::Pdf && nested.error().pdf.is_safety_limit()) {
                return std::unexpected(std::move(nested.error().pdf));
            }
            return false;
        }
        return !nested->failure_found;
    };
}

ValidationResult<PreparedRun> prepare_run(std::string_view bytes, std::optional<ValidationProfile> profile,
                                          const ValidationOptions& options, bool with_font_summary) {
    auto preparation = prepare_for_validation_with_font_summary(bytes, options.limits, with_font_summary);
    if (!preparation) return std::unexpected(ValidationError::from_pdf(std::move(preparation.error())));

    std::optional<ValidationProfile> chosen = profile ? profile : options.profile;
    if (!chosen) {
        // Without an explicit profile the document's XMP identification decides.
        VASKEL_TRY(declared, declared_profile(preparation->normalized));
        chosen = *declared;
    }
    PreparedRun run{bytes,  options.limits, std::move(*preparation), {}, {}, *chosen, InspectionPlan::for_profile(*chosen),
                    0};
    run.header = syntax::inspect_header(bytes, run.preparation.raw_scan.revisions);
    return run;
}

// Runs the inspection stages in their order. After each stage `on_stage`
// may end the run by returning true; `run_inspections` then returns true.
template <class OnStage>
Result<bool> run_inspections(PreparedRun& run, InspectionSummary& summary, OnStage&& on_stage) {
    const pdf::Document& document = run.preparation.document;
    // Decoded content bytes, shared by everything that reads content streams.
    ContentDecodeCache content_cache;
    for (InspectionStage stage : inspection_stages) {
        switch (stage) {
            case InspectionStage::Syntax: {
                // The file-structure facts of the input as received, from the
                // raw scan of preparation; they exist whatever else runs.
                run.syntax = syntax::inspect(document, run.bytes, run.preparation.raw_scan, run.header, run.limits);
                summary.header = run.syntax.header;
                // Nothing reads the run's copy of the object limits afterwards.
                summary.object_limits = std::move(run.syntax.object_limits);
                break;
            }
            case InspectionStage::DocumentFeatures: {
                VASKEL_TRY(features, document_features::inspect(document, run.limits, run.preparation.pages,
                        run.plan.document_features, embedded_validator(run)));
                summary.document_features = std::move(*features);
                break;
            }
            case InspectionStage::Structure: {
                VASKEL_TRY(tree, structure::inspect(document, run.limits, structure_demand(run.plan.document_features)));
                summary.structure = std::move(*tree);
                break;
            }
            case InspectionStage::Content: {
                // The content walk of every page; its findings settle the needs
                // that depend on what the content uses.
                if (run.preparation.pages) {
                    VASKEL_TRY(content, execute_content(document, *run.preparation.pages, run.limits, content_cache,
                            summary.structure.tagged_text_language));
                    summary.content = std::move(*content);
                }
                ContentDiscovery found;
                found.has_font_uses = !summary.content.fonts.empty();
                found.has_xobject_uses = !summary.content.xobjects.empty();
                found.has_annotations = summary.content.has_annotations;
                found.has_widget_annotations = summary.content.has_widget_annotations;
                found.has_page_or_annotation_actions = summary.content.has_page_or_annotation_actions;
                found.catalog_has_acro_form = summary.document_features.catalog_has_acro_form;
                found.catalog_has_action_candidates = summary.document_features.catalog_has_action_candidates;
                run.plan.after_content_discovery(found);
                break;
            }
            case InspectionStage::IccBased: {
                VASKEL_TRY(colour, icc_based::inspect(document, summary.content, run.limits));
                summary.icc_based = std::move(*colour);
                break;
            }
            case InspectionStage::XObjects: {
                VASKEL_TRY(xobjects, xobject::inspect(document, summary.content.xobjects, run.limits,
                        run.plan.xobjects == InspectionNeed::NotApplicable));
                summary.xobjects = std::move(*xobjects);
                break;
            }
            case InspectionStage::Graphics: {
                const std::vector<PageEntry> no_pages;
                VASKEL_TRY(graphics, graphics::inspect(document, run.preparation.pages ? *run.preparation.pages : no_pages,
                        summary.content, run.limits));
                summary.graphics = std::move(*graphics);
                break;
            }
            case InspectionStage::Actions: {
                const std::vector<PageEntry> no_pages;
                VASKEL_TRY(actions, interactive::inspect_actions(document,
                        run.preparation.pages ? *run.preparation.pages : no_pages, run.limits,
                        run.plan.actions == InspectionNeed::NotApplicable));
                summary.actions = std::move(*actions);
                break;
            }
            case InspectionStage::Forms: {
                const std::vector<PageEntry> no_pages;
                VASKEL_TRY(forms, interactive::inspect_forms(document,
                        run.preparation.pages ? *run.preparation.pages : no_pages, summary.structure, run.limits,
                        run.plan.forms == InspectionNeed::NotApplicable));
                summary.forms = std::move(*forms);
                break;
            }
            case InspectionStage::Annotations: {
                const std::vector<PageEntry> no_pages;
                VASKEL_TRY(annotations, interactive::inspect_annotations(document,
                        run.preparation.pages ? *run.preparation.pages : no_pages, summary.structure,
                        summary.document_features.catalog_contains_lang, run.limits.max_object_count,
                        run.limits.max_reference_depth, run.plan.annotations == InspectionNeed::NotApplicable));
                summary.annotations = std::move(*annotations);
                break;
            }
            case InspectionStage::UnicodeNames: {
                const std::vector<PageEntry> no_pages;
                VASKEL_TRY(names, fonts::inspect_unicode_names(document,
                        run.preparation.pages ? *run.preparation.pages : no_pages, run.limits.max_reference_depth,
                        run.plan.unicode_names == InspectionNeed::NotApplicable));
                summary.unicode_names = std::move(*names);
                break;
            }
            case InspectionStage::Fonts: {
                // The fonts the content uses; without any, only the walk's
                // nesting findings are carried over.
                VASKEL_TRY(fonts, font_embedding::inspect(document, summary.content, run.limits,
                        run.plan.font_details == InspectionNeed::NotApplicable));
                summary.font_embedding = std::move(*fonts);
                break;
            }
            case InspectionStage::StreamSafety: {
                VASKEL_TRY(streams, stream_safety::inspect(document, run.syntax, run.preparation.raw_scan.streams, run.bytes,
                        run.limits));
                summary.stream_safety = std::move(*streams);
                break;
            }
        }
        if (on_stage(stage)) return true;
        // Without the decrypted content only the document-level facts of the
        // syntax stage exist; rule evaluation follows directly.
        if (stage == InspectionStage::Syntax && run.preparation.normalized.encrypted_content_unavailable) return false;
    }
    return false;
}

// Stages after which the compliance pipeline evaluates rules. An
// evaluation runs the driver's steps up to the checkpoint of the stage just
// finished; no step has its checkpoint before the structure stage (PDF/UA)
// or the content stage (PDF/A), so nothing is evaluated earlier.
bool evaluates_after(ValidationProfile profile, InspectionStage stage) {
    if (profile == ValidationProfile::PdfUa1) {
        switch (stage) {
            case InspectionStage::Structure:
            case InspectionStage::Content:
            case InspectionStage::Annotations:
            case InspectionStage::Actions:
            case InspectionStage::Forms:
            case InspectionStage::Fonts: return true;
            default: return false;
        }
    }
    switch (stage) {
        case InspectionStage::Syntax:
        case InspectionStage::DocumentFeatures:
        case InspectionStage::Structure: return false;
        default: return true;
    }
}

// Document-level conditions tested right after preparation by the compliance
// pipeline; each is also reported by the full rule set, so a document that
// fails one can never be compliant.
bool has_preflight_failure(const PreparedRun& run) {
    const PdfDocument& document = run.preparation.normalized;
    if (run.profile == ValidationProfile::PdfUa1) {
        return has_xmp_preflight_failure(run.profile, document);
    }
    ValidationFailures header;
    validate_header(run.profile, run.header, header);
    if (!header.empty()) return true;
    if (document.encrypted || !document.catalog_present) return true;
    const CatalogMetadataStream& metadata = document.catalog_metadata;
    if (!metadata.present || !metadata.is_stream || !metadata.type_is_metadata || !metadata.subtype_is_xml ||
        metadata.has_filter) {
        return true;
    }
    // Parsed XMP without a forbidden packet-header attribute, in an accepted
    // encoding, with valid schemas and the profile's identification.
    return has_xmp_preflight_failure(run.profile, document);
}

// The yes/no answer: compliant only when nothing failed and every rule of
// the profile was checked.
ComplianceResult answer(ValidationProfile profile, bool failure_found) {
    const std::uint64_t not_checked = tally_rules(profile).not_checked;
    return ComplianceResult{profile, !failure_found && not_checked == 0, failure_found, not_checked};
}

}  // namespace

ValidationResult<ValidationReport> validate_bytes_with_mode(std::string_view bytes,
                                                            std::optional<ValidationProfile> profile,
                                                            const ValidationOptions& options, ValidationMode mode) {
    VASKEL_TRY(run, prepare_run(bytes, profile, options, true));
    InspectionSummary summary;
    auto inspected = run_inspections(*run, summary, [](InspectionStage) { return false; });
    if (!inspected) return std::unexpected(ValidationError::from_pdf(std::move(inspected.error())));
    ValidationFailures failures =
        collect_validation_failures(run->preparation.normalized, summary, run->profile, mode, std::nullopt);
    return finish_report(run->profile, std::move(run->preparation.normalized), std::nullopt, std::move(failures),
                         tally_rules(run->profile).not_checked);
}

ValidationResult<ComplianceResult> validate_bytes_lazy(std::string_view bytes, std::optional<ValidationProfile> profile,
                                                       const ValidationOptions& options) {
    return validate_lazy_at(bytes, profile, options, 0);
}

ValidationResult<DocumentExamination> examine_bytes(std::string_view bytes, const SafetyLimits& limits) {
    auto preparation = prepare_for_validation_without_font_summary(bytes, limits);
    if (!preparation) return std::unexpected(ValidationError::from_pdf(std::move(preparation.error())));
    return DocumentExamination{declared_profiles(preparation->normalized), preparation->document.xref_rebuilt,
                               preparation->repaired_copy != nullptr,
                               preparation->normalized.encrypted_content_unavailable};
}

namespace {

ValidationResult<ComplianceResult> validate_lazy_at(std::string_view bytes, std::optional<ValidationProfile> profile,
                                                    const ValidationOptions& options, std::uint64_t nesting) {
    VASKEL_TRY(run, prepare_run(bytes, profile, options, false));
    run->nesting = nesting;
    const ValidationProfile chosen = run->profile;
    if (has_preflight_failure(*run)) {
        // The structure tree is still walked and the content streams are
        // still decoded under their limits, in the order the inspections
        // run, so that a limit error wins over the answer.
        if (!run->preparation.normalized.encrypted_content_unavailable) {
            auto walked = structure::inspect(run->preparation.document, run->limits,
                                             structure_demand(run->plan.document_features));
            if (!walked) return std::unexpected(ValidationError::from_pdf(std::move(walked.error())));
        }
        if (run->preparation.pages && !run->preparation.normalized.encrypted_content_unavailable) {
            ContentDecodeCache cache;
            auto checked = check_content_limits(run->preparation.document, *run->preparation.pages, run->limits, cache);
            if (!checked) return std::unexpected(ValidationError::from_pdf(std::move(checked.error())));
        }
        return answer(chosen, true);
    }

    InspectionSummary summary;
    auto stopped = run_inspections(*run, summary, [&](InspectionStage stage) {
        if (!evaluates_after(chosen, stage)) return false;
        return !collect_validation_failures(run->preparation.normalized, summary, chosen, ValidationMode::Lazy, stage)
                    .empty();
    });
    if (!stopped) return std::unexpected(ValidationError::from_pdf(std::move(stopped.error())));
    if (*stopped) return answer(chosen, true);
    if (run->preparation.normalized.encrypted_content_unavailable) {
        // No stage ran: the rules see the document-level facts only.
        const bool failed = !collect_validation_failures(run->preparation.normalized, summary, chosen,
                                                         ValidationMode::Lazy, InspectionStage::Fonts)
                                 .empty();
        return answer(chosen, failed);
    }
    return answer(chosen, false);
}

}  // namespace

// ---------------------------------------------------------------------------
// File input

ValidationResult<std::string> read_file(const std::filesystem::path& path, const SafetyLimits& limits) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(ValidationError::input_io(std::error_code(errno, std::generic_category())));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return std::unexpected(ValidationError::input_io(std::error_code(errno, std::generic_category())));
    }
    const std::uint64_t limit = limits.max_input_size;
    const bool size_known = S_ISREG(info.st_mode);
    if (size_known && static_cast<std::uint64_t>(info.st_size) > limit) {
        return std::unexpected(
            ValidationError::from_pdf(PdfError::input_too_large(static_cast<std::uint64_t>(info.st_size), limit)));
    }

    // Read one byte more than allowed, so that a file that grew is noticed.
    const std::uint64_t cap = saturating_add(limit, 1);
    std::string data;
    if (size_known) data.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(cap, info.st_size + 1)));
    constexpr std::size_t chunk = 1 << 16;
    while (data.size() < cap) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, cap - data.size()));
        const std::size_t old = data.size();
        data.resize(old + want);
        const ssize_t got = ::read(fd, data.data() + old, want);
        if (got < 0) {
            if (errno == EINTR) {
                data.resize(old);
                continue;
            }
            return std::unexpected(ValidationError::input_io(std::error_code(errno, std::generic_category())));
        }
        data.resize(old + static_cast<std::size_t>(got));
        if (got == 0) break;
    }
    if (data.size() > limit) {
        return std::unexpected(ValidationError::from_pdf(PdfError::input_too_large(data.size(), limit)));
    }
    return data;
}

}  // namespace vaskel
