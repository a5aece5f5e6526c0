// The operators of the content executor: `dispatch` routes each operator to
// the handler of its group (graphics state, path painting, colour, text,
// XObjects and inline images, marked content). Operators of no group (path
// construction, text positioning, compatibility sections and the like) change
// nothing the walk records.

#include "content/executor.hpp"
#include "engine/text.hpp"
#include "fonts/fonts.hpp"

namespace vaskel::content_execution {

namespace {

// Only these four intent names pass; any other name is reported.
bool is_standard_rendering_intent(std::string_view intent) {
    return intent == "Perceptual" || intent == "Saturation" || intent == "RelativeColorimetric" ||
           intent == "AbsoluteColorimetric";
}

// The only operand, when there is exactly one and it is a name.
const pdf::Name* only_name(std::span<const pdf::Object> operands) {
    return operands.size() == 1 ? operands[0].as<pdf::Name>() : nullptr;
}

// Whether a text-showing operator has its operands: one string (Tj, '), one
// array (TJ), or two operands and a string (").
bool has_text_operands(std::uint32_t key, std::span<const pdf::Object> operands) {
    if (key == "TJ"_op) return operands.size() == 1 && operands[0].is<pdf::Array>();
    if (key == "\""_op) return operands.size() == 3 && operands[2].is<pdf::String>();
    return operands.size() == 1 && operands[0].is<pdf::String>();
}

}  // namespace

// With check_operands set, each operand is first checked against the object limits. An operator
// outside the table is then recorded as undefined and has no other effect; every other operator
// goes to dispatch.
Result<void> ContentExecutor::execute_operation(std::string_view op, std::span<const pdf::Object> operands,
                                                StreamRun& run, bool check_operands) {
    if (check_operands) {
        for (const pdf::Object& operand : operands) {
            collect_content_object_limit_findings(operand, run.location, summary);
        }
    }
    if (!is_pdf14_operator(op)) {
        // try_emplace keeps only the first location at which each undefined operator appears.
        summary.undefined_operators.try_emplace(std::string(op), run.location);
        return {};
    }
    return dispatch(op, operands, run);
}

// Switches on the same key op_key gives for the operator text. Handlers that can fail return their
// Result; the rest run for their side effects on run and summary.
Result<void> ContentExecutor::dispatch(std::string_view op, std::span<const pdf::Object> operands, StreamRun& run) {
    const std::uint32_t key = op_key(op);
    switch (key) {
        // Graphics state.
        case "q"_op: return save_graphics_state(run);
        case "Q"_op: restore_graphics_state(run); return {};
        case "gs"_op: return set_extgstate(only_name(operands), run);
        case "ri"_op: set_rendering_intent(only_name(operands), run.location); return {};
        // Path painting.
        case "S"_op: case "s"_op: case "f"_op: case "F"_op: case "f*"_op:
        case "B"_op: case "B*"_op: case "b"_op: case "b*"_op:
            paint_path(key, run);
            return {};
        // Colour.
        case "G"_op: case "g"_op: case "RG"_op: case "rg"_op: case "K"_op: case "k"_op:
            return set_device_color(key, run);
        case "CS"_op: return set_color_space(true, operands, run);
        case "cs"_op: return set_color_space(false, operands, run);
        case "SCN"_op: return set_pattern_color(true, operands, run);
        case "scn"_op: return set_pattern_color(false, operands, run);
        // A shading painted with sh, looked up by its only name operand.
        case "sh"_op: return paint_shading(only_name(operands), run);
        // Text.
        case "Tf"_op: return set_font(operands, run);
        case "Tr"_op: set_rendering_mode(operands, run); return {};
        case "Tj"_op: case "'"_op: case "TJ"_op: case "\""_op:
            // A text operator whose operands have the wrong shape is ignored, not reported.
            if (!has_text_operands(key, operands)) return {};
            return show_text(operands, run);
        // XObjects and inline images.
        case "Do"_op: return paint_xobject(only_name(operands), run);
        case "BI"_op: begin_inline_image(run); return {};
        // Marked content.
        case "BMC"_op: begin_marked_content(only_name(operands), run); return {};
        case "BDC"_op: return marked_content_with_properties(true, operands, run);
        case "DP"_op: return marked_content_with_properties(false, operands, run);
        case "EMC"_op: end_marked_content(run); return {};
        default: return {};
    }
}

// --- graphics state --------------------------------------------------------------------

Result<void> ContentExecutor::save_graphics_state(StreamRun& run) {
    // Past max_depth() the whole run fails with depth_error(). Below that, a depth above 28 is
    // only recorded: before is the count before pushing, so the 29th nested q gives "depth 29",
    // and each deeper q is recorded again.
    if (run.stack.size() >= max_depth()) return std::unexpected(depth_error());
    const std::size_t before = run.stack.size();
    run.stack.push_back(run.state);
    if (before > 27) {
        summary.excessive_graphics_state_nesting.push_back(RuleFailure{
            format("{} reaches graphics-state nesting depth {}", run.location, before + 1), std::nullopt});
    }
    return {};
}

void ContentExecutor::restore_graphics_state(StreamRun& run) {
    // An unbalanced Q with nothing saved leaves the state as it is.
    if (run.stack.empty()) return;
    run.state = std::move(run.stack.back());
    run.stack.pop_back();
}

// Memoised per run by resource name. The first use resolves the ExtGState, lists its dictionary
// once, and reads transparency and the OP, op and OPM entries. Every use then applies the cached
// values to the graphics state.
Result<void> ContentExecutor::set_extgstate(const pdf::Name* name, StreamRun& run) {
    if (name == nullptr) return {};
    auto& memos = run.memo().extgstates;
    auto memo = memos.find(std::string_view(name->bytes));
    if (memo == memos.end()) {
        RunMemo::ExtGState found;
        VASKEL_TRY(entry, resource(run.context, &run.inherited_names, "ExtGState", name->bytes));
        if (*entry != nullptr) {
            VASKEL_TRY(resolved, resolved_dictionary(**entry));
            if (*resolved != nullptr) {
                const pdf::Dictionary& dictionary = **resolved;
                found.found = true;
                // Each dictionary is inspected once, under its first key: a
                // later use of the same key is not listed again.
                ResourceKey key =
                    resource_key(**entry, format("{}/ExtGState /{}", run.location, utf8_lossy(name->bytes)));
                // extgstate_keys spans the executor, not only this run, so one dictionary reached
                // through several names or streams is listed only under its first key.
                if (extgstate_keys.insert(key).second) {
                    summary.extgstates.push_back(ExtGStateUse{dictionary, std::move(key)});
                }
                VASKEL_TRY(transparent, extgstate_has_transparency(dictionary));
                found.transparent = *transparent;
                VASKEL_TRY(op_stroke, resolved_bool(document, dictionary, "OP", max_depth()));
                found.stroking_overprint = *op_stroke;
                VASKEL_TRY(op_fill, resolved_bool(document, dictionary, "op", max_depth()));
                found.nonstroking_overprint = *op_fill;
                VASKEL_TRY(mode, resolved_integer(document, dictionary, "OPM", max_depth()));
                found.overprint_mode = *mode;
            }
        }
        // The memo is stored even when nothing was found, so a missing name is not looked up again
        // during this run.
        memo = memos.emplace(name->bytes, found).first;
    }
    const RunMemo::ExtGState& found = memo->second;
    if (!found.found) return {};
    // Every use of a transparent ExtGState marks the current page, not only the first use.
    if (found.transparent) summary.pages_with_transparency.insert(current_page);
    // Each entry is optional: OP, op and OPM change the state only when the dictionary gives them,
    // and absent ones keep the values already in force.
    if (found.stroking_overprint) run.state.stroking_overprint = *found.stroking_overprint;
    if (found.nonstroking_overprint) run.state.nonstroking_overprint = *found.nonstroking_overprint;
    if (found.overprint_mode) run.state.overprint_mode = *found.overprint_mode;
    return {};
}

void ContentExecutor::set_rendering_intent(const pdf::Name* name, const std::string& location) {
    if (name != nullptr && !is_standard_rendering_intent(name->bytes)) {
        summary.invalid_rendering_intents.try_emplace(utf8_lossy(name->bytes), location);
    }
}

// --- path painting -----------------------------------------------------------------------

void ContentExecutor::paint_path(std::uint32_t key, StreamRun& run) {
    const GraphicsState& state = run.state;
    const bool fills = key != "S"_op && key != "s"_op;
    const bool strokes =
        key == "S"_op || key == "s"_op || key == "B"_op || key == "B*"_op || key == "b"_op || key == "b*"_op;
    if ((fills && !state.nonstroking_color_space_selected) || (strokes && !state.stroking_color_space_selected)) {
        summary.uses_default_gray = true;
    }
    const bool overprinted = (strokes && state.stroking_icc_cmyk && state.stroking_overprint) ||
                             (fills && state.nonstroking_icc_cmyk && state.nonstroking_overprint);
    if (overprinted && state.overprint_mode != 0) {
        summary.icc_cmyk_overprint.push_back(RuleFailure{
            format("{} paints ICCBased CMYK with overprint mode {} and enabled overprinting", run.location,
                   state.overprint_mode),
            std::nullopt});
    }
    if (run.context.inspect_pdfua_content) record_untagged_content(run.marked, run.location, "path painting");
}

// --- colour --------------------------------------------------------------------------------

// G, g, RG, rg, K and k select their device space (or the default space
// that stands in for it).
Result<void> ContentExecutor::set_device_color(std::uint32_t key, StreamRun& run) {
    // Inside an uncoloured Type 3 glyph, colour operators are ignored and the state keeps its
    // colour flags.
    if (run.context.uncolored_type3_glyph) return {};
    // Family index: 0 for G and g, 1 for RG and rg, 2 for K and k. The run keeps one memo per
    // family, shared by the stroking and non-stroking forms.
    const std::size_t family = key == "G"_op || key == "g"_op ? 0 : key == "RG"_op || key == "rg"_op ? 1 : 2;
    std::optional<RunMemo::Space>& memo = run.memo().devices[family];
    // After the first use, a family is not recorded again; only the occurrence count of its
    // selected-space slot grows, saturating instead of wrapping.
    if (memo) {
        if (memo->selection) {
            SelectedColorSpace& selected = summary.selected_color_spaces[memo->slot];
            selected.occurrences = saturating_add(selected.occurrences, 1);
        }
    } else {
        const std::string_view device = family == 0 ? "DeviceGray" : family == 1 ? "DeviceRGB" : "DeviceCMYK";
        // device_location is a reused buffer: run location, "/", then the name of the default
        // space for that device family.
        device_location.assign(run.location).append("/").append(default_color_space_name(device));
        RunMemo::Space space;
        VASKEL_TRY(recorded, record_color_space(pdf::Object(pdf::Name{std::string(device)}), device_location,
                                                run.context, &run.inherited_names, std::nullopt, &space.slot));
        space.selection = *recorded;
        memo = space;
    }
    // The uppercase forms set the stroking side and the lowercase forms the non-stroking side.
    // Either one leaves pattern colour for that side.
    if (key == "G"_op || key == "RG"_op || key == "K"_op) {
        run.state.stroking_pattern = false;
        run.state.stroking_color_space_selected = true;
    } else {
        run.state.nonstroking_pattern = false;
        run.state.nonstroking_color_space_selected = true;
    }
    return {};
}

// CS and cs.
Result<void> ContentExecutor::set_color_space(bool stroking, std::span<const pdf::Object> operands,
                                              StreamRun& run) {
    const pdf::Name* name = only_name(operands);
    // Only a single name operand selects a space; anything else, or an uncoloured Type 3 glyph,
    // leaves the state unchanged.
    if (run.context.uncolored_type3_glyph || name == nullptr) return {};
    auto& memos = run.memo().spaces;
    // The memo is keyed by resource name, so a second CS or cs of the same name, on either side,
    // only counts one more occurrence.
    auto memo = memos.find(std::string_view(name->bytes));
    if (memo != memos.end()) {
        if (memo->second.selection) {
            SelectedColorSpace& selected = summary.selected_color_spaces[memo->second.slot];
            selected.occurrences = saturating_add(selected.occurrences, 1);
        }
    } else {
        RunMemo::Space space;
        VASKEL_TRY(selection, record_color_space(operands[0], run.location, run.context, &run.inherited_names,
                                                 std::nullopt, &space.slot));
        space.selection = *selection;
        memo = memos.emplace(name->bytes, space).first;
    }
    const std::optional<ColorSpaceSelection>& selection = memo->second.selection;
    // A space that record_color_space did not record leaves the side's flags unchanged, so it
    // counts as not selected for the default-gray check.
    if (!selection) return {};
    GraphicsState& state = run.state;
    if (stroking) {
        state.stroking_pattern = selection->is_pattern;
        state.stroking_icc_cmyk = selection->is_icc_cmyk;
        state.stroking_color_space_selected = true;
    } else {
        state.nonstroking_pattern = selection->is_pattern;
        state.nonstroking_icc_cmyk = selection->is_icc_cmyk;
        state.nonstroking_color_space_selected = true;
    }
    return {};
}

// SCN and scn in a pattern space: the pattern named last runs.
Result<void> ContentExecutor::set_pattern_color(bool stroking, std::span<const pdf::Object> operands,
                                                StreamRun& run) {
    // Runs only when the chosen side is in a Pattern space and has at least one operand. Only the
    // last operand is read, since any colour components come before the pattern name.
    const bool pattern = stroking ? run.state.stroking_pattern : run.state.nonstroking_pattern;
    if (!pattern || run.context.uncolored_type3_glyph || operands.empty()) return {};
    const pdf::Name* name = operands.back().as<pdf::Name>();
    if (name == nullptr) return {};
    auto& memos = run.memo().patterns;
    auto memo = memos.find(std::string_view(name->bytes));
    if (memo == memos.end()) {
        RunMemo::Pattern found;
        VASKEL_TRY(entry, resource(run.context, &run.inherited_names, "Pattern", name->bytes));
        found.entry = *entry;
        if (found.entry != nullptr) found.location = format("{}/Pattern /{}", run.location, utf8_lossy(name->bytes));
        memo = memos.emplace(name->bytes, std::move(found)).first;
        if (memo->second.entry == nullptr) return {};
        // On first use the pattern runs with its new memo entry passed along, so the entry sits in
        // the map while the pattern executes.
        return execute_pattern(*memo->second.entry, run, memo->second.location, &memo->second);
    }
    RunMemo::Pattern& found = memo->second;
    if (found.entry == nullptr) return {};
    // A pattern whose memo does not mark it as a shading is executed again at every use. A shading
    // pattern only adds one to its space's occurrences.
    if (!found.shading) return execute_pattern(*found.entry, run, found.location);
    if (found.slot) {
        SelectedColorSpace& selected = summary.selected_color_spaces[*found.slot];
        selected.occurrences = saturating_add(selected.occurrences, 1);
    }
    return {};
}

// The memo entry is created before any lookup, so an unknown name, or one that does not resolve to
// a dictionary, stays unpainted and later uses return at once.
Result<void> ContentExecutor::paint_shading(const pdf::Name* name, StreamRun& run) {
    if (name == nullptr || run.context.uncolored_type3_glyph) return {};
    auto& memos = run.memo().shadings;
    auto memo = memos.find(std::string_view(name->bytes));
    if (memo != memos.end()) {
        // A repeated sh of a painted shading still records untagged content at this location and
        // counts one more use of its space, but is not resolved again.
        if (!memo->second.painted) return {};
        if (run.context.inspect_pdfua_content) record_untagged_content(run.marked, run.location, "shading");
        if (memo->second.slot) {
            SelectedColorSpace& selected = summary.selected_color_spaces[*memo->second.slot];
            selected.occurrences = saturating_add(selected.occurrences, 1);
        }
        return {};
    }
    memo = memos.emplace(name->bytes, RunMemo::Shading{}).first;
    VASKEL_TRY(entry, resource(run.context, &run.inherited_names, "Shading", name->bytes));
    if (*entry == nullptr) return {};
    VASKEL_TRY(shading, resolve_optional(document, **entry, max_depth()));
    if (*shading == nullptr) return {};
    const pdf::Dictionary* dictionary = dictionary_of(**shading);
    if (dictionary == nullptr) return {};
    memo->second.painted = true;
    if (run.context.inspect_pdfua_content) record_untagged_content(run.marked, run.location, "shading");
    if (const pdf::Object* space = dictionary->get("ColorSpace")) {
        std::size_t slot = 0;
        VASKEL_TRY(recorded, record_color_space(*space, format("{}/Shading /{}", run.location, utf8_lossy(name->bytes)),
                                                run.context, &run.inherited_names, std::nullopt, &slot));
        // The slot is kept only when the space was recorded, so repeats count occurrences only for
        // recorded spaces.
        if (*recorded) memo->second.slot = slot;
    }
    return {};
}

// --- text ------------------------------------------------------------------------------------

Result<void> ContentExecutor::set_font(std::span<const pdf::Object> operands, StreamRun& run) {
    // Tf needs exactly two operands with a name first. The size operand is not read.
    const pdf::Name* name = operands.size() == 2 ? operands[0].as<pdf::Name>() : nullptr;
    if (name == nullptr) return {};
    auto& memos = run.memo().fonts;
    // A name already seen in this run reuses the stored font pointer, which may be empty if the
    // resource was missing.
    if (auto memo = memos.find(std::string_view(name->bytes)); memo != memos.end()) {
        run.state.font = memo->second;
        return {};
    }
    VASKEL_TRY(done, select_font(*name, run));
    // Stores whatever select_font left in the state, including a reset font, so a missing font is
    // not looked up again.
    memos.emplace(name->bytes, run.state.font);
    return {};
}

// An indirect font is described and keyed by its object number and generation, so uses from any
// stream share one key. A direct font is keyed by its location and resource name. A missing Font
// resource clears the current font.
Result<void> ContentExecutor::select_font(const pdf::Name& font_name, StreamRun& run) {
    const pdf::Name* name = &font_name;
    VASKEL_TRY(entry, resource(run.context, &run.inherited_names, "Font", name->bytes));
    if (*entry == nullptr) {
        run.state.font.reset();
        return {};
    }
    const std::string resource_name = utf8_lossy(name->bytes);
    if (auto id = reference_id(**entry)) {
        run.state.font = std::make_shared<const SelectedFont>(SelectedFont{
            **entry, format("font object {} {}", id->object_number, id->generation), ResourceKey::indirect(*id)});
    } else {
        run.state.font = std::make_shared<const SelectedFont>(
            SelectedFont{**entry, format("direct font /{} in {}", resource_name, run.location),
                         ResourceKey::direct(format("{}/Font /{}", run.location, resource_name))});
        // Its description names the location inside the text: a run that
        // selects it is not reused at another location.
        if (!recordings.empty()) taint_recordings();
    }
    return {};
}

void ContentExecutor::set_rendering_mode(std::span<const pdf::Object> operands, StreamRun& run) {
    if (operands.size() != 1) return;
    // Only a single integer operand sets the mode. The value is stored as given, without a range
    // check.
    if (const auto* mode = operands[0].as<std::int64_t>()) run.state.rendering_mode = *mode;
}

// Collects the shown bytes into the shared scratch shown. The default-gray flag is set as soon as
// there are operands, before the bytes are looked at. When no bytes are collected, nothing further
// is recorded.
Result<void> ContentExecutor::show_text(std::span<const pdf::Object> operands, StreamRun& run) {
    GraphicsState& state = run.state;
    if (operands.empty()) return {};
    if (!state.nonstroking_color_space_selected) summary.uses_default_gray = true;
    shown.clear();
    collect_shown_text_bytes(operands, shown);
    if (shown.empty()) return {};
    if (run.context.inspect_pdfua_content) {
        if (!has_language(run.marked) &&
            !counted_again(summary.text_language_failures, last_text_language, run.location, "", std::nullopt)) {
            summary.text_language_failures.push_back(
                RuleFailure{format("{} text has no local, inherited, or catalog /Lang", run.location), std::nullopt});
        }
        record_untagged_content(run.marked, run.location, "text");
    }
    // Without a current font (no Tf yet, or a missing resource), text is checked only for language
    // and tagging, not for font use.
    if (!state.font) return {};
    record_font_use(*state.font, state.rendering_mode, shown, run.marked);
    // The glyph names are taken from the bytes before any procedure runs (and
    // may show text into the same scratch).
    return execute_type3_glyphs(*state.font, shown, run);
}

// --- XObjects and inline images ------------------------------------------------------------

Result<void> ContentExecutor::paint_xobject(const pdf::Name* name, StreamRun& run) {
    // Memoised per run by name. The first use resolves the XObject and executes it one level
    // deeper with the memo entry passed along. Later uses of an entry with no image set execute it
    // again. Entries with an image only add to its occurrences and its colour-space slot, plus the
    // untagged-content record when PDF/UA inspection is on.
    if (name == nullptr) return {};
    auto& memos = run.memo().xobjects;
    auto memo = memos.find(std::string_view(name->bytes));
    if (memo == memos.end()) {
        RunMemo::XObject found;
        VASKEL_TRY(entry, resource(run.context, &run.inherited_names, "XObject", name->bytes));
        found.entry = *entry;
        if (found.entry != nullptr) found.location = format("{}/XObject /{}", run.location, utf8_lossy(name->bytes));
        memo = memos.emplace(name->bytes, std::move(found)).first;
        if (memo->second.entry == nullptr) return {};
        return execute_xobject(*memo->second.entry, XObjectUseKind::Painted, run.context, &run.inherited_names,
                               run.state, run.marked, memo->second.location, run.depth + 1, &memo->second);
    }
    RunMemo::XObject& found = memo->second;
    if (found.entry == nullptr) return {};
    if (found.image == nullptr) {
        return execute_xobject(*found.entry, XObjectUseKind::Painted, run.context, &run.inherited_names, run.state,
                               run.marked, found.location, run.depth + 1);
    }
    found.image->occurrences = saturating_add(found.image->occurrences, 1);
    if (run.context.inspect_pdfua_content) record_untagged_content(run.marked, found.location, "image XObject");
    if (found.slot) {
        SelectedColorSpace& selected = summary.selected_color_spaces[*found.slot];
        selected.occurrences = saturating_add(selected.occurrences, 1);
    }
    return {};
}

// The image itself was cut out of the bytes and recorded before the
// operators ran (record_inline_image); its place in the content remains.
void ContentExecutor::begin_inline_image(StreamRun& run) {
    if (run.context.inspect_pdfua_content) record_untagged_content(run.marked, run.location, "inline image");
}

// Records the inline image's colour space from its raw text and keeps the first location of each
// filter or Interpolate finding. It also reports an unknown rendering intent. Text that fails to
// parse as an object records no space.
Result<void> ContentExecutor::record_inline_image(const InlineImage& image, const std::string& location,
                                                  StreamRun& run) {
    if (!run.context.uncolored_type3_glyph && image.color_space) {
        auto parsed = pdf::parse_object(*image.color_space);
        if (parsed) {
            pdf::Object value = std::move(*parsed);
            if (const auto* name = value.as<pdf::Name>()) {
                // The abbreviations of inline images name the device families.
                if (name->bytes == "G") value = pdf::Object(pdf::Name{"DeviceGray"});
                else if (name->bytes == "RGB") value = pdf::Object(pdf::Name{"DeviceRGB"});
                else if (name->bytes == "CMYK") value = pdf::Object(pdf::Name{"DeviceCMYK"});
                else if (name->bytes == "I") value = pdf::Object(pdf::Name{"Indexed"});
            }
            // The raw text is passed along with the expanded value, so "/G" is recorded as
            // DeviceGray together with its written form.
            VASKEL_TRY(recorded, record_color_space(value, location, run.context, &run.inherited_names,
                                                    *image.color_space));
        }
    }
    // Each inline-image finding keeps only the first location where it appears.
    if (image.has_lzw && !summary.inline_image_lzw_context) summary.inline_image_lzw_context = location;
    if (image.has_invalid_pdfa2_filter && !summary.inline_image_invalid_filter_context) {
        summary.inline_image_invalid_filter_context = location;
    }
    if (image.has_interpolate && !summary.inline_image_interpolate_context) {
        summary.inline_image_interpolate_context = location;
    }
    if (image.rendering_intent) {
        std::string_view intent = *image.rendering_intent;
        // The intent text may still carry its leading slash: "/Perceptual" is checked as
        // "Perceptual".
        if (!intent.empty() && intent.front() == '/') intent.remove_prefix(1);
        if (!is_standard_rendering_intent(intent)) {
            summary.invalid_rendering_intents.try_emplace(utf8_lossy(intent), location);
        }
    }
    return {};
}

// --- marked content ------------------------------------------------------------------------

void ContentExecutor::begin_marked_content(const pdf::Name* tag, StreamRun& run) {
    // BMC without a single name operand pushes nothing.
    if (tag == nullptr) return;
    const bool artifact = tag->bytes == "Artifact";
    record_artifact_if_nested(run.marked, run.location, artifact);
    // Plain BMC carries no properties. Only the artifact flag can be set on its entry.
    run.marked.push_back(MarkedContent{std::nullopt, false, false, artifact, false});
}

// BDC (`begins`) and DP: a tag with a property list, written inline or named
// among the resources.
Result<void> ContentExecutor::marked_content_with_properties(bool begins, std::span<const pdf::Object> operands,
                                                             StreamRun& run) {
    // BDC and DP need exactly two operands with a name tag; otherwise nothing is recorded or
    // pushed.
    if (operands.size() != 2) return {};
    const auto* tag = operands[0].as<pdf::Name>();
    if (tag == nullptr) return {};
    const pdf::Dictionary* properties = operands[1].as<pdf::Dictionary>();
    // A name operand is looked up among the Properties resources. If it is missing, properties
    // stays null, and for BDC the entry is pushed with only its artifact flag.
    if (const auto* name = operands[1].as<pdf::Name>()) {
        VASKEL_TRY(entry, resource(run.context, &run.inherited_names, "Properties", name->bytes));
        if (*entry != nullptr) {
            VASKEL_TRY(resolved, resolved_dictionary(**entry));
            properties = *resolved;
        }
    }
    const bool artifact = tag->bytes == "Artifact";
    record_artifact_if_nested(run.marked, run.location, artifact);
    if (properties != nullptr && properties->get("Lang") != nullptr) {
        // The property list's /Lang against each grammar.
        const std::string label = format("{} marked-content property list", run.location);
        const std::pair<LanguageGrammar, RepeatedFailures*> grammars[] = {
            {LanguageGrammar::General, &summary.language_failures},
            {LanguageGrammar::PdfA23, &summary.language_failures_pdfa23},
            {LanguageGrammar::PdfUa1, &summary.language_failures_pdfua1},
        };
        for (const auto& [grammar, list] : grammars) {
            // The same dictionary is checked once per grammar, and each finding goes to that
            // grammar's own list, so one bad /Lang can add up to three failures.
            auto found = inspect_dictionary_with(document, max_depth(), *properties, label, std::nullopt, grammar);
            if (found) list->push_back(std::move(*found));
        }
    }
    // DP records its findings but opens no marked content, so only BDC pushes an entry.
    if (!begins) return {};
    MarkedContent entry;
    entry.is_artifact = artifact;
    if (properties != nullptr) {
        const bool has_lang = properties->contains("Lang");
        // Runs only for a Span with no /Lang on itself and none from the enclosing marked content.
        // Each of ActualText, Alt and E that is a string then adds a failure to its own list.
        if (tag->bytes == "Span" && !has_lang && !has_language(run.marked)) {
            // A text of a Span needs a language from somewhere.
            const std::pair<std::string_view, RepeatedFailures*> checks[] = {
                {"ActualText", &summary.span_actual_text_language_failures},
                {"Alt", &summary.span_alt_text_language_failures},
                {"E", &summary.span_expansion_text_language_failures},
            };
            for (const auto& [key, list] : checks) {
                VASKEL_TRY(value, resolved_entry(document, *properties, key, max_depth()));
                if (*value != nullptr && (*value)->is<pdf::String>()) {
                    list->push_back(RuleFailure{
                        format("{} Span marked content /{} has no local, inherited, or catalog /Lang", run.location,
                               key),
                        std::nullopt});
                }
            }
        }
        VASKEL_TRY(mcid, resolved_integer(document, *properties, "MCID", max_depth()));
        // An MCID makes the entry tagged content. If any enclosing entry is an artifact, that is
        // recorded as tagged content inside an artifact.
        if (*mcid) {
            entry.mcid = **mcid;
            entry.is_tagged_content = true;
            record_form_mcid();
            if (inside(run.marked, &MarkedContent::is_artifact)) {
                summary.tagged_content_inside_artifacts.push_back(
                    RuleFailure{format("{} contains tagged content inside /Artifact marked content", run.location),
                                current_page_object_id});
            }
        }
        VASKEL_TRY(actual, resolved_entry(document, *properties, "ActualText", max_depth()));
        // Only a string ActualText counts as present.
        entry.actual_text_present = *actual != nullptr && (*actual)->is<pdf::String>();
        entry.lang_present = has_lang;
    }
    run.marked.push_back(entry);
    return {};
}

// An EMC with nothing open pops nothing.
void ContentExecutor::end_marked_content(StreamRun& run) {
    // Whether there is an entry to end reads the marked content the run
    // started in.
    if (!recordings.empty()) note_marked_read(run.marked, run.marked.empty() ? 0 : run.marked.size() - 1, run.marked.empty());
    if (!run.marked.empty()) run.marked.pop_back();
}

void ContentExecutor::record_artifact_if_nested(const MarkedStack& marked, const std::string& location,
                                                bool is_artifact) {
    // An Artifact opened while any enclosing entry is tagged content is recorded, with the current
    // page's object id.
    if (is_artifact && inside(marked, &MarkedContent::is_tagged_content)) {
        summary.artifacts_inside_tagged_content.push_back(RuleFailure{
            format("{} contains /Artifact marked content inside tagged content", location), current_page_object_id});
    }
}

}  // namespace vaskel::content_execution
