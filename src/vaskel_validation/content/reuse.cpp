// Reuse of runs. A form XObject, tiling pattern, Type3 glyph procedure or
// annotation appearance is often run many times from the same state: a page
// background drawn by every page, a glyph shown a thousand times. Such a
// run adds exactly what its first run added, at its own location, page and
// page object; it is not executed again.
//
// Recording. A run is executed into fresh findings (Findings), so that what
// it adds is known apart from what was there before. Those findings, with
// their location texts made relative to the run's location, are the
// recording; they are added to the findings the run stood in for in the same
// way as every later reuse adds them. While the run executes, it notes what
// it read beyond its entry state:
// - entries of its page's resources (a resource its own dictionary lacks is
//   looked up there, and pages differ);
// - whether a form, pattern or glyph procedure it meets is already being run
//   further up (it is then skipped);
// - whether an MCID it opened belongs to a structure element with a /Lang on
//   the current page;
// - whether it read the marked content it started in entry by entry (the
//   innermost MCID for a text run, an EMC that closes what it did not open):
//   the whole marked-content stack is then part of its entry state;
//   otherwise only what any of its checks can see of it: whether some entry
//   is an artifact, tagged content, carries /ActualText or /Lang, or has an
//   MCID with a /Lang on the current page.
// The entry state proper is: the resources of the stream, the inspection
// flags of the context, the graphics state, the recursion depth, and
// whether the page is an indirect object.
//
// Reuse. A run whose entry state equals a recording's, and whose page still
// answers every noted read as before, adds the recording: failures with the
// new location and page object, colour selections, fonts and their text runs,
// XObject and form uses, first locations; it leaves the marked-content stack
// as the run would, and counts the form invocations the run made (the
// invocation limit fires where execution would make it fire: such a run is
// then executed). Reading a recording's dependencies is itself a read by any
// run being recorded around it, so recordings nest.
//
// A run is neither recorded nor reused when its graphics state holds a font
// written in place (the state's copy is no object of the document), and a
// recording is not kept when the run selects such a font (its description
// names the location inside the text) or its marked content grows beyond a
// few dozen entries.
//
// Everything kept is bounded: a few recordings per stream, a memory budget
// for all of them, and a cap on what one recording may depend on; a run
// beyond those is executed as before. A reuse counts against the content
// budget what it adds at a new location, and beyond a few entries what it
// counts again; its stream's bytes are not counted.
//
// Pages. Page contents that several pages name (the same stream, or an
// array of the same streams) are recorded and reused in the same way: a
// page's run starts from a fresh state, so its entry state is its page's
// resources and the inspection flags. The resources of page contents are
// their page's, and every look-up in them is noted, so a page whose
// resources are another dictionary reuses the run when each name finds the
// same entry there. What reused pages add, and the reads they check again,
// count against an allowance of their own (see page_reuse_work).

#include <algorithm>

#include "content/reuse.hpp"
#include "engine/text.hpp"

namespace vaskel::content_execution {

namespace {

constexpr std::size_t max_active_recordings = 16;
constexpr std::size_t max_variants = 8;           // recordings per stream
constexpr std::size_t max_marked_entries = 64;    // marked content kept with a recording
constexpr std::size_t recorded_memory_budget = std::size_t{64} << 20;
constexpr std::size_t max_recording_memory = std::size_t{16} << 20;
// Work charged for each entry that a reuse adds or counts again. Counting
// entries again where they are costs about as much as the operator that
// invokes the run, up to some entries: only those beyond are charged.
constexpr std::uint64_t entry_work = 16;
constexpr std::uint64_t free_entries = 16;

using RepeatedList = RepeatedFailures ContentExecutionSummary::*;
constexpr RepeatedList repeated_lists[] = {
    &ContentExecutionSummary::excessive_graphics_state_nesting,
    &ContentExecutionSummary::out_of_range_integers,
    &ContentExecutionSummary::out_of_range_reals,
    &ContentExecutionSummary::out_of_range_reals_pdfa_2,
    &ContentExecutionSummary::underflow_reals_pdfa_2,
    &ContentExecutionSummary::overlong_names,
    &ContentExecutionSummary::overlong_strings,
    &ContentExecutionSummary::overlong_strings_pdfa_2,
    &ContentExecutionSummary::language_failures,
    &ContentExecutionSummary::language_failures_pdfa23,
    &ContentExecutionSummary::language_failures_pdfua1,
    &ContentExecutionSummary::text_language_failures,
    &ContentExecutionSummary::span_actual_text_language_failures,
    &ContentExecutionSummary::span_alt_text_language_failures,
    &ContentExecutionSummary::span_expansion_text_language_failures,
    &ContentExecutionSummary::artifacts_inside_tagged_content,
    &ContentExecutionSummary::tagged_content_inside_artifacts,
    &ContentExecutionSummary::untagged_content,
    &ContentExecutionSummary::inherited_resources,
    &ContentExecutionSummary::icc_cmyk_overprint,
};
constexpr std::size_t repeated_list_count = std::size(repeated_lists);
static_assert(repeated_list_count == std::tuple_size_v<decltype(RecordedFindings::repeated)>);

using InlineContext = std::optional<std::string> ContentExecutionSummary::*;
constexpr InlineContext inline_contexts[] = {
    &ContentExecutionSummary::inline_image_lzw_context,
    &ContentExecutionSummary::inline_image_invalid_filter_context,
    &ContentExecutionSummary::inline_image_interpolate_context,
};
static_assert(std::size(inline_contexts) == std::tuple_size_v<decltype(RecordedFindings::contexts)>);

// What the marked content a run starts in shows to its checks.
enum MarkedBit : std::uint8_t {
    in_artifact = 1,
    in_tagged_content = 2,
    in_actual_text = 4,
    in_language = 8,
    in_tagged_language = 16,
};

LookupResult lookup_result(const pdf::Object* found) {
    if (found == nullptr) return {};
    if (auto id = reference_id(*found)) return LookupResult{*id, nullptr};
    return LookupResult{std::nullopt, found};
}

// A look-up's key: category and name, apart.
std::string lookup_key(std::string_view category, std::string_view name) {
    std::string key;
    key.reserve(category.size() + 1 + name.size());
    key.append(category).push_back('\0');
    key.append(name);
    return key;
}

}  // namespace

namespace {

RecordedFindings take_findings(Findings& fresh) {
    ContentExecutionSummary& summary = fresh.summary;
    RecordedFindings out;
    for (std::size_t i = 0; i < repeated_list_count; ++i) {
        const RepeatedFailures& list = summary.*repeated_lists[i];
        out.repeated[i].distinct.assign(list.distinct().begin(), list.distinct().end());
        out.repeated[i].total = list.size();
    }
    std::vector<const std::string*> identities(summary.selected_color_spaces.size(), nullptr);
    for (const auto& [location, slots] : fresh.color_space_slots) {
        for (const auto& [identity, index] : slots) identities[index] = &identity;
    }
    out.selections.reserve(summary.selected_color_spaces.size());
    for (std::size_t i = 0; i < summary.selected_color_spaces.size(); ++i) {
        SelectedColorSpace& selected = summary.selected_color_spaces[i];
        out.selections.push_back(RecordedFindings::Selection{std::move(selected.value), std::move(selected.context),
                                                             identities[i] != nullptr ? *identities[i] : std::string(),
                                                             selected.occurrences});
    }
    out.extgstates = std::move(summary.extgstates);
    out.fonts.reserve(summary.fonts.size());
    for (std::size_t i = 0; i < summary.fonts.size(); ++i) {
        out.fonts.push_back(RecordedFindings::Font{std::move(summary.fonts[i]), std::move(fresh.font_runs[i].kept)});
    }
    for (std::size_t i = 0; i < std::size(inline_contexts); ++i) out.contexts[i] = std::move(summary.*inline_contexts[i]);
    for (auto& [key, use] : summary.xobjects) out.xobjects.push_back(std::move(use));
    out.forms.assign(summary.form_xobjects.begin(), summary.form_xobjects.end());
    out.intents.assign(summary.invalid_rendering_intents.begin(), summary.invalid_rendering_intents.end());
    out.operators.assign(summary.undefined_operators.begin(), summary.undefined_operators.end());
    out.transparency = !summary.pages_with_transparency.empty();
    out.odd_hex_string = summary.has_odd_hex_string;
    out.non_hex_character = summary.has_non_hex_character;
    out.uses_default_gray = summary.uses_default_gray;
    out.opened_mcid = fresh.opened_mcid;
    return out;
}

// Calls `text(s)` on every location text of the findings and `page(id)` on
// every page object id; stops at the first false.
template <class Text, class Page>
bool each_location(RecordedFindings& findings, Text text, Page page) {
    for (auto& list : findings.repeated) {
        for (RuleFailure& failure : list.distinct) {
            if (!text(failure.description) || !page(failure.object_id)) return false;
        }
    }
    for (auto& selection : findings.selections) {
        if (!text(selection.location)) return false;
    }
    const auto key_text = [&](ResourceKey& key) {
        auto* direct = std::get_if<ResourceKey::Direct>(&key.value);
        return direct == nullptr || text(direct->text);
    };
    for (ExtGStateUse& use : findings.extgstates) {
        if (!key_text(use.key)) return false;
    }
    for (auto& font : findings.fonts) {
        // A font written in place is described by its location, inside the
        // text: such a run is never relative (see set_font).
        if (!font.use.key.is_indirect()) return false;
        for (FontTextRun& run : font.use.text_runs) {
            if (!page(run.page_object_id)) return false;
        }
    }
    for (auto& context : findings.contexts) {
        if (context && !text(*context)) return false;
    }
    for (XObjectUse& use : findings.xobjects) {
        if (!key_text(use.key)) return false;
    }
    for (auto& [intent, location] : findings.intents) {
        if (!text(location)) return false;
    }
    for (auto& [op, location] : findings.operators) {
        if (!text(location)) return false;
    }
    return true;
}

// Makes the findings relative to `location` when every location text starts
// with it and every page object id is the run's page.
void make_relative(RecordedFindings& findings, std::string_view location, std::optional<PdfObjectId> page_id) {
    const bool all = each_location(
        findings, [&](std::string& text) { return text.starts_with(location); },
        [&](const std::optional<PdfObjectId>& id) { return !id || id == page_id; });
    if (!all) return;
    each_location(
        findings,
        [&](std::string& text) {
            text.erase(0, location.size());
            return true;
        },
        [](const std::optional<PdfObjectId>&) { return true; });
    findings.relative = true;
}

std::size_t object_memory(const pdf::Object& object) {
    // Objects kept here are names, references and the small arrays of colour
    // spaces; their size is estimated, not measured.
    std::size_t bytes = sizeof(pdf::Object);
    if (const auto* name = object.as<pdf::Name>()) bytes += name->bytes.size();
    if (const auto* array = object.as<pdf::Array>()) bytes += array->items.size() * 2 * sizeof(pdf::Object);
    if (const auto* dictionary = object.as<pdf::Dictionary>()) {
        bytes += dictionary->entries.size() * 2 * sizeof(pdf::DictEntry);
    }
    return bytes;
}

std::size_t recording_memory(const RecordedRun& run) {
    constexpr std::size_t entry = 64;  // the bookkeeping of a kept entry
    std::size_t bytes = sizeof(RecordedRun) + (run.entry_marked.size() + run.final_marked.size()) * sizeof(MarkedContent);
    for (const auto& [key, result] : run.lookups) bytes += entry + key.size();
    bytes += (run.visits.size() + run.languages.size()) * entry;
    const RecordedFindings& findings = run.findings;
    for (const auto& list : findings.repeated) {
        for (const RuleFailure& failure : list.distinct) bytes += entry + failure.description.size();
    }
    for (const auto& selection : findings.selections) {
        bytes += entry + selection.location.size() + selection.identity.size() + object_memory(selection.value);
    }
    for (const ExtGStateUse& use : findings.extgstates) {
        bytes += entry + use.dictionary.entries.size() * 2 * sizeof(pdf::DictEntry);
        if (const std::string* text = use.key.direct_text()) bytes += text->size();
    }
    for (const auto& font : findings.fonts) {
        bytes += entry + font.use.description.size() + font.use.shown_bytes.size() + font.kept.size() / 8 +
                 object_memory(font.use.object);
        for (const FontTextRun& text_run : font.use.text_runs) bytes += entry + text_run.shown_bytes.size();
    }
    for (const auto& context : findings.contexts) bytes += context ? context->size() : 0;
    for (const XObjectUse& use : findings.xobjects) {
        bytes += entry + object_memory(use.object);
        if (const std::string* text = use.key.direct_text()) bytes += 2 * text->size();
    }
    bytes += findings.forms.size() * entry;
    for (const auto& [intent, location] : findings.intents) bytes += entry + intent.size() + location.size();
    for (const auto& [op, location] : findings.operators) bytes += entry + op.size() + location.size();
    return bytes;
}

}  // namespace

// --- the findings being filled ----------------------------------------------------------

void ContentExecutor::swap_findings(Findings& other) {
    std::swap(summary, other.summary);
    std::swap(font_indices, other.font_indices);
    std::swap(font_runs, other.font_runs);
    std::swap(extgstate_keys, other.extgstate_keys);
    std::swap(color_space_slots, other.color_space_slots);
    std::swap(opened_mcid, other.opened_mcid);
    std::swap(findings_serial, other.serial);
    invalidate_last_findings();
}

// The last findings stand for entries of the lists being filled; once those
// change, a finding must be recorded in full again.
void ContentExecutor::invalidate_last_findings() {
    last_untagged.recorded = false;
    last_text_language.recorded = false;
}

Result<void> ContentExecutor::add_work(std::uint64_t bytes, bool page_reuse) {
    std::uint64_t& spent = page_reuse ? page_reuse_work : content_work;
    if (bytes > work_budget - spent) {
        return std::unexpected(PdfError::total_content_decode_limit(limits.max_total_decoded_content_size));
    }
    spent += bytes;
    return {};
}

// --- what runs read beyond their entry state ------------------------------------------------

std::uint8_t ContentExecutor::marked_bits(const MarkedStack& marked) {
    std::uint8_t bits = 0;
    for (const MarkedContent& entry : marked) {
        if (entry.is_artifact) bits |= in_artifact;
        if (entry.is_tagged_content) bits |= in_tagged_content;
        if (entry.actual_text_present) bits |= in_actual_text;
        if (entry.lang_present) bits |= in_language;
    }
    if (current_page_object_id) {
        for (std::size_t index = 0; index < marked.size(); ++index) {
            if (marked[index].mcid && tagged_with_language(marked, index)) {
                bits |= in_tagged_language;
                break;
            }
        }
    }
    return bits;
}

bool ContentExecutor::on_path(PdfObjectId id) {
    const auto found = visited.find(id);
    for (ActiveRecording& recording : recordings) {
        // A run that is itself on the path below the recorded run answers
        // the same whatever lies outside it.
        if (found != visited.end() && found->second >= recording.path_length) continue;
        if (recording.noting()) recording.visits.try_emplace(id, found != visited.end());
    }
    return found != visited.end();
}

void ContentExecutor::note_page_lookup(std::string_view category, std::string_view name, const pdf::Object* found) {
    const LookupResult result = lookup_result(found);
    std::string key = lookup_key(category, name);
    for (ActiveRecording& recording : recordings) {
        if (recording.noting() && !recording.lookups.contains(key)) recording.lookups.emplace(key, result);
    }
}

void ContentExecutor::note_language(std::int64_t mcid, bool tagged, const MarkedStack& marked, std::size_t index) {
    for (ActiveRecording& recording : recordings) {
        // An entry the run started in is covered by its entry state.
        if (!recording.reads_marked && recording.marked == &marked && index < recording.marked_size) continue;
        if (recording.noting()) recording.languages.try_emplace(mcid, tagged);
    }
}

void ContentExecutor::note_marked_read(const MarkedStack& marked, std::size_t from, bool bottom) {
    for (ActiveRecording& recording : recordings) {
        if (recording.marked == &marked && (bottom || from < recording.marked_size)) recording.reads_marked = true;
    }
}

void ContentExecutor::taint_recordings() {
    for (ActiveRecording& recording : recordings) recording.tainted = true;
}

// --- runs ----------------------------------------------------------------------------------

Result<void> ContentExecutor::execute_unit(const pdf::Object& entry, const ResourceContext& context,
                                           GraphicsState state, MarkedStack& marked, const std::string& location,
                                           std::uint64_t depth) {
    const std::optional<PdfObjectId> id = reference_id(entry);
    // A font written in place lives in the graphics state copied for the run,
    // not in the document: a state holding one is not compared.
    const bool reusable = reuse == RunReuse::On && id && (!state.font || state.font->object.is<pdf::Reference>()) &&
                          marked.size() <= max_marked_entries;
    if (!reusable) {
        GraphicsStack stack;
        return execute_contents(entry, context, state, stack, marked, location, depth);
    }
    return run_unit(recorded[*id], false, entry, context, std::move(state), marked, location, depth);
}

// Page contents start from a fresh state with no marked content: a page
// that runs the contents of an earlier page from equal resources adds what
// that page's run added, at its own location and page.
Result<void> ContentExecutor::execute_page_unit(const std::vector<PdfObjectId>& key, const pdf::Object& contents,
                                                const ResourceContext& context, const std::string& location) {
    MarkedStack marked;
    return run_unit(recorded_pages[key], true, contents, context, GraphicsState{}, marked, location, 0);
}

std::optional<std::vector<PdfObjectId>> ContentExecutor::page_contents_key(const pdf::Object& contents) {
    if (auto id = reference_id(contents)) return std::vector<PdfObjectId>{*id};
    const auto* array = contents.as<pdf::Array>();
    if (array == nullptr || array->items.empty()) return std::nullopt;
    std::vector<PdfObjectId> key;
    key.reserve(array->items.size());
    for (const pdf::Object& item : array->items) {
        auto id = reference_id(item);
        if (!id) return std::nullopt;
        key.push_back(*id);
    }
    return key;
}

// The page contents that more than one page names. A page that cannot be
// read is left to the walk, which fails there.
void ContentExecutor::find_shared_page_contents(const std::vector<PageEntry>& pages) {
    if (reuse != RunReuse::On) return;
    std::set<std::vector<PdfObjectId>> met;
    for (const PageEntry& entry : pages) {
        auto page = page_dictionary(document, entry, limits);
        if (!page || *page == nullptr) continue;
        const pdf::Object* contents = (*page)->get("Contents");
        if (contents == nullptr) continue;
        auto key = page_contents_key(*contents);
        if (key && !met.insert(*key).second) shared_page_contents.insert(std::move(*key));
    }
}

Result<void> ContentExecutor::run_unit(RecordedRuns& variants, bool page, const pdf::Object& entry,
                                       const ResourceContext& context, GraphicsState state, MarkedStack& marked,
                                       const std::string& location, std::uint64_t depth) {
    const std::uint8_t bits = marked_bits(marked);
    for (const auto& variant : variants) {
        RecordedRun& run = *variant;
        // Page contents noted every look-up in their resources.
        const bool matches = (page || run.resources == context.resources) &&
                             run.resources_are_inherited == context.resources_are_inherited &&
                             run.inspect_pdfua_content == context.inspect_pdfua_content &&
                             run.uncolored_type3_glyph == context.uncolored_type3_glyph &&
                             run.page_color_spaces_hidden == context.page_color_spaces_hidden && run.depth == depth &&
                             run.has_page_id == current_page_object_id.has_value() && run.marked_bits == bits &&
                             run.state == state && (!run.reads_marked || run.entry_marked == marked);
        if (!matches) continue;
        VASKEL_TRY(replayed, replay_unit(run, page, context, marked, location));
        if (*replayed) return {};
    }
    if (recordings.size() >= max_active_recordings || variants.size() >= max_variants ||
        recorded_memory >= recorded_memory_budget) {
        GraphicsStack stack;
        return execute_contents(entry, context, state, stack, marked, location, depth);
    }
    return record_unit(variants, entry, context, std::move(state), marked, location, depth, bits);
}

Result<void> ContentExecutor::record_unit(RecordedRuns& variants, const pdf::Object& entry,
                                          const ResourceContext& context, GraphicsState state, MarkedStack& marked,
                                          const std::string& location, std::uint64_t depth, std::uint8_t bits) {
    auto run = std::make_unique<RecordedRun>();
    run->resources = context.resources;
    run->resources_are_inherited = context.resources_are_inherited;
    run->inspect_pdfua_content = context.inspect_pdfua_content;
    run->uncolored_type3_glyph = context.uncolored_type3_glyph;
    run->page_color_spaces_hidden = context.page_color_spaces_hidden;
    run->state = state;
    run->depth = depth;
    run->has_page_id = current_page_object_id.has_value();
    run->page_id = current_page_object_id;
    run->marked_bits = bits;
    run->entry_marked = marked;

    Findings fresh;
    fresh.serial = next_serial++;
    fresh.summary.decoded_content_bytes = summary.decoded_content_bytes;
    swap_findings(fresh);
    ActiveRecording started;
    started.path_length = visited.size();
    started.marked = &marked;
    started.marked_size = marked.size();
    started.form_invocations = form_invocations;
    recordings.push_back(std::move(started));
    GraphicsStack stack;
    auto done = execute_contents(entry, context, state, stack, marked, location, depth);
    ActiveRecording active = std::move(recordings.back());
    recordings.pop_back();
    swap_findings(fresh);
    summary.decoded_content_bytes = fresh.summary.decoded_content_bytes;
    if (!done) return done;

    run->form_invocations = form_invocations - active.form_invocations;
    run->reads_marked = active.reads_marked;
    // A run that did not read the entries it started in leaves them as they
    // were, under what it left open.
    const bool entries_kept = run->reads_marked || (marked.size() >= run->entry_marked.size() &&
                                                    std::equal(run->entry_marked.begin(), run->entry_marked.end(),
                                                               marked.begin()));
    if (run->reads_marked) {
        run->final_marked = marked;
    } else if (entries_kept) {
        run->final_marked.assign(marked.begin() + static_cast<std::ptrdiff_t>(active.marked_size), marked.end());
        run->entry_marked.clear();
    }
    run->findings = take_findings(fresh);
    make_relative(run->findings, location, current_page_object_id);
    for (auto& [key, result] : active.lookups) run->lookups.emplace_back(key, result);
    run->visits.assign(active.visits.begin(), active.visits.end());
    run->languages.assign(active.languages.begin(), active.languages.end());
    run->memory = recording_memory(*run);
    const bool kept = !active.tainted && entries_kept && run->findings.relative &&
                      run->final_marked.size() <= max_marked_entries &&
                      run->memory <= max_recording_memory && run->memory <= recorded_memory_budget - recorded_memory;
    VASKEL_TRY(added, apply_recorded(*run, location, true, false));
    if (kept) {
        recorded_memory += run->memory;
        variants.push_back(std::move(run));
    }
    return {};
}

// Adds the recorded run in place of executing it when the page still answers
// its reads as before; false when it does not (the run must be executed).
Result<bool> ContentExecutor::replay_unit(RecordedRun& run, bool page, const ResourceContext& context,
                                          MarkedStack& marked, const std::string& location) {
    if (run.form_invocations > limits.max_form_invocations - form_invocations) return false;
    // Nothing but the pages bounds how often page contents are reused: the
    // reads checked again count beyond a few, as the entries added do.
    if (page) {
        const std::uint64_t reads = run.lookups.size() + run.visits.size() + run.languages.size();
        if (reads > free_entries) {
            VASKEL_TRY(within, add_work(entry_work * (reads - free_entries), true));
        }
    }
    for (const auto& [key, result] : run.lookups) {
        const std::size_t split = key.find('\0');
        auto found = page_resource(context, std::string_view(key).substr(0, split),
                                   std::string_view(key).substr(split + 1));
        // A look-up that fails now is left to the execution, which meets it
        // at its own place.
        if (!found || lookup_result(*found) != result) return false;
    }
    for (const auto& [id, was_on_path] : run.visits) {
        if (on_path(id) != was_on_path) return false;
    }
    const bool same_page = current_page_object_id == run.page_id;
    for (const auto& [mcid, tagged] : run.languages) {
        const bool now = same_page ? tagged : tagged_text_language.contains({*current_page_object_id, mcid});
        if (now != tagged) return false;
    }
    // The run's own reads are reads of every run recorded around it.
    for (const auto& [mcid, tagged] : run.languages) note_language(mcid, tagged, marked, SIZE_MAX);
    if (run.reads_marked) note_marked_read(marked, 0, true);

    form_invocations += run.form_invocations;
    VASKEL_TRY(added, apply_recorded(run, location, false, page));
    if (run.reads_marked) {
        marked = run.final_marked;
    } else {
        marked.insert(marked.end(), run.final_marked.begin(), run.final_marked.end());
    }
    return true;
}

// Adds the findings of a recorded run at `location`, on the current page.
// `first`: the run was just executed (its work is counted already); `page`:
// the run is a page's contents.
Result<void> ContentExecutor::apply_recorded(RecordedRun& run, const std::string& location, bool first, bool page) {
    RecordedFindings& findings = run.findings;
    const std::string_view base = findings.relative ? std::string_view(location) : std::string_view();
    std::uint64_t work = 0;
    const bool again = run.applied && run.applied->serial == findings_serial && run.applied->page == current_page &&
                       run.applied->page_id == current_page_object_id && run.applied->location == base;
    const auto located = [&](const std::string& rest) {
        std::string text;
        text.reserve(base.size() + rest.size());
        text.append(base).append(rest);
        work += text.size() + entry_work;
        return text;
    };
    const auto page_of = [&](std::optional<PdfObjectId> id) {
        return findings.relative && id ? current_page_object_id : id;
    };

    std::uint64_t entries = 0;
    std::vector<RuleFailure> heads;
    for (std::size_t i = 0; i < repeated_list_count; ++i) {
        const auto& list = findings.repeated[i];
        if (list.distinct.empty()) continue;
        RepeatedFailures& target = summary.*repeated_lists[i];
        ++entries;
        if (again) {
            // Every finding is there already: only the count grows.
            target.push_back(run.applied->heads[i], list.total);
            continue;
        }
        const std::uint64_t first_instances = list.total - (list.distinct.size() - 1);
        for (std::size_t k = 0; k < list.distinct.size(); ++k) {
            const RuleFailure& failure = list.distinct[k];
            RuleFailure added{located(failure.description), page_of(failure.object_id)};
            if (k == 0) {
                heads.resize(repeated_list_count);
                heads[i] = added;
            }
            target.push_back(std::move(added), k == 0 ? first_instances : 1);
        }
    }

    if (!again) {
        RecordedRun::Applied applied;
        applied.serial = findings_serial;
        applied.location = std::string(base);
        applied.page = current_page;
        applied.page_id = current_page_object_id;
        applied.heads = std::move(heads);
        for (const auto& selection : findings.selections) {
            applied.selections.push_back(record_selection(selection.value, selection.identity,
                                                          located(selection.location), selection.occurrences));
        }
        const auto relocated = [&](const ResourceKey& key) {
            const std::string* text = key.direct_text();
            return text != nullptr ? ResourceKey::direct(located(*text)) : key;
        };
        for (const ExtGStateUse& use : findings.extgstates) {
            ResourceKey key = relocated(use.key);
            if (extgstate_keys.insert(key).second) summary.extgstates.push_back(ExtGStateUse{use.dictionary, key});
        }
        for (const auto& font : findings.fonts) {
            const auto [slot, created] = font_indices.try_emplace(font.use.key, summary.fonts.size());
            if (created) {
                summary.fonts.push_back(FontUse{font.use.object, font.use.description, font.use.key,
                                                font.use.rendering_mode, {}, {}});
                font_runs.push_back(FontRuns{});
            }
            FontUse& use = summary.fonts[slot->second];
            FontRuns& runs = font_runs[slot->second];
            for (std::size_t k = 0; k < font.use.text_runs.size(); ++k) {
                FontTextRun text_run = font.use.text_runs[k];
                text_run.page_object_id = page_of(text_run.page_object_id);
                if (!runs.seen.insert(text_run_key(text_run)).second) continue;
                work += entry_work + text_run.shown_bytes.size();
                if (font.kept[k]) use.shown_bytes.append(text_run.shown_bytes);
                use.text_runs.push_back(std::move(text_run));
                runs.kept.push_back(font.kept[k]);
            }
        }
        for (std::size_t i = 0; i < std::size(inline_contexts); ++i) {
            std::optional<std::string>& target = summary.*inline_contexts[i];
            if (findings.contexts[i] && !target) target = located(*findings.contexts[i]);
        }
        for (const XObjectUse& recorded_use : findings.xobjects) {
            ResourceKey key = relocated(recorded_use.key);
            auto [slot, created] = summary.xobjects.try_emplace(key, XObjectUse{recorded_use.object, key});
            XObjectUse& use = slot->second;
            use.occurrences = saturating_add(use.occurrences, recorded_use.occurrences);
            use.painted = use.painted || recorded_use.painted;
            use.alternate = use.alternate || recorded_use.alternate;
            use.explicit_mask = use.explicit_mask || recorded_use.explicit_mask;
            use.soft_mask = use.soft_mask || recorded_use.soft_mask;
            use.appearance = use.appearance || recorded_use.appearance;
            applied.xobjects.push_back(&use);
        }
        for (const auto& [id, recorded_use] : findings.forms) {
            FormXObjectUse& use = summary.form_xobjects[id];
            use.references += recorded_use.references;
            use.contains_mcid = use.contains_mcid || recorded_use.contains_mcid;
            applied.forms.push_back(&use);
        }
        for (const auto& [intent, where] : findings.intents) {
            if (!summary.invalid_rendering_intents.contains(intent)) {
                summary.invalid_rendering_intents.emplace(intent, located(where));
            }
        }
        for (const auto& [op, where] : findings.operators) {
            if (!summary.undefined_operators.contains(op)) summary.undefined_operators.emplace(op, located(where));
        }
        if (findings.transparency) summary.pages_with_transparency.insert(current_page);
        run.applied = std::move(applied);
    } else {
        const RecordedRun::Applied& applied = *run.applied;
        for (std::size_t k = 0; k < findings.selections.size(); ++k) {
            SelectedColorSpace& selected = summary.selected_color_spaces[applied.selections[k]];
            selected.occurrences = saturating_add(selected.occurrences, findings.selections[k].occurrences);
        }
        // The fonts' text runs, and with them their shown bytes, are there already.
        for (std::size_t k = 0; k < findings.xobjects.size(); ++k) {
            XObjectUse& use = *applied.xobjects[k];
            use.occurrences = saturating_add(use.occurrences, findings.xobjects[k].occurrences);
        }
        for (std::size_t k = 0; k < findings.forms.size(); ++k) {
            applied.forms[k]->references += findings.forms[k].second.references;
        }
        entries += findings.selections.size() + findings.xobjects.size() + findings.forms.size() + findings.fonts.size();
        if (entries > free_entries) work += entry_work * (entries - free_entries);
    }
    summary.has_odd_hex_string = summary.has_odd_hex_string || findings.odd_hex_string;
    summary.has_non_hex_character = summary.has_non_hex_character || findings.non_hex_character;
    summary.uses_default_gray = summary.uses_default_gray || findings.uses_default_gray;
    if (findings.opened_mcid) record_form_mcid();
    invalidate_last_findings();
    if (first) return {};
    return add_work(work, page);
}

}  // namespace vaskel::content_execution
