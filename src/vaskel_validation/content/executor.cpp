// The content stream executor: the page walk, annotation appearances, form
// XObjects, patterns and Type3 glyph procedures, with just enough state
// (graphics-state stack, marked-content stack, resources in scope) to record
// the facts the rules need. The operators themselves are in operators.cpp.

#include <algorithm>
#include <limits>

#include "content/executor.hpp"
#include "content/reuse.hpp"
#include "engine/text.hpp"
#include "fonts/fonts.hpp"

namespace vaskel {

namespace {

// Decodes one content stream once per validation, under the per-stream and
// total limits; a stream whose filters fail for another reason is read as
// its raw bytes.
Result<std::shared_ptr<const std::string>> decode_content_stream_cached(const pdf::Document& document,
                                                                        const pdf::Stream& stream,
                                                                        std::optional<PdfObjectId> id,
                                                                        const SafetyLimits& limits,
                                                                        ContentDecodeCache& cache,
                                                                        std::size_t& total) {
    if (id) {
        if (auto found = cache.find(*id); found != cache.end()) return found->second;
    }
    const std::uint64_t limit = limits.max_decoded_stream_size;
    if (stream.raw.size() > limit) return std::unexpected(PdfError::content_decode_limit(limit));
    auto decoded = pdf::decode_stream(document, stream, limit);
    std::string bytes;
    if (decoded) {
        bytes = std::move(*decoded);
    } else if (decoded.error().kind == pdf::DecodeErrorKind::LimitExceeded) {
        return std::unexpected(PdfError::content_decode_limit(limit));
    } else {
        bytes = std::string(stream.raw);
    }
    if (bytes.size() > limit) return std::unexpected(PdfError::content_decode_limit(limit));
    if (total > std::numeric_limits<std::size_t>::max() - bytes.size() ||
        total + bytes.size() > limits.max_total_decoded_content_size) {
        return std::unexpected(PdfError::total_content_decode_limit(limits.max_total_decoded_content_size));
    }
    total += bytes.size();
    auto shared = std::make_shared<const std::string>(std::move(bytes));
    if (id) cache.emplace(*id, shared);
    return shared;
}

// Streams up to this size are parsed into a list of operations at once;
// longer ones are read operation by operation.
constexpr std::size_t whole_parse_limit = std::size_t{1} << 20;

// Memory kept for analysed streams over a whole validation; streams beyond
// it are analysed again on every run.
constexpr std::size_t analysed_memory_budget = std::size_t{64} << 20;

// The bytes without their inline images: `bytes` itself when it cannot hold
// one (no "BI"), else the copy kept in `split`.
std::string_view without_inline_images(std::string_view bytes, InlineImageTokenization& split) {
    if (bytes.find("BI") == std::string_view::npos) return bytes;
    split = tokenize_inline_images(bytes);
    return split.ordinary_content;
}

// The bytes with d0 and d1 rewritten: `bytes` itself when it holds neither,
// else the copy kept in `normalized`.
std::string_view without_glyph_width_operators(std::string_view bytes, std::string& normalized) {
    if (bytes.find("d0") == std::string_view::npos && bytes.find("d1") == std::string_view::npos) return bytes;
    normalized = normalize_digit_suffixed_operators(bytes);
    return normalized;
}

}  // namespace

namespace content_execution {

// A stream analysed once for its later runs: the inline images cut out, the
// operations parsed, and whether the byte-level passes find anything.
struct AnalysedStream {
    InlineImageTokenization split;
    std::string normalized;
    std::string_view ordinary;  // the bytes without inline images: the decoded bytes or split's copy
    bool balanced = false;
    std::optional<ContentOperations> parsed;
    bool byte_level_findings = true;

    std::size_t memory() const {
        std::size_t bytes = sizeof(AnalysedStream) + split.ordinary_content.capacity() + normalized.capacity() +
                            split.images.capacity() * sizeof(InlineImage);
        if (parsed) {
            // The operands' own strings, names and arrays take at most about
            // the bytes they were read from.
            bytes += ordinary.size() + parsed->operands.capacity() * sizeof(pdf::Object) +
                     parsed->operations.capacity() * sizeof(ContentOperation);
        }
        return bytes;
    }
};

ResourceKey resource_key(const pdf::Object& entry, const std::string& location) {
    if (auto id = reference_id(entry)) return ResourceKey::indirect(*id);
    return ResourceKey::direct(location);
}

ContentExecutor::ContentExecutor(const pdf::Document& document, const SafetyLimits& limits, ContentDecodeCache& cache,
                                 const TaggedTextLanguage& tagged_text_language)
    : document(document), limits(limits), cache(cache), tagged_text_language(tagged_text_language) {}

ContentExecutor::~ContentExecutor() = default;

// --- objects and resources -----------------------------------------------------------

Result<const pdf::Dictionary*> ContentExecutor::resolved_dictionary(const pdf::Object& object) {
    VASKEL_TRY(resolved, resolve_optional(document, object, max_depth()));
    return *resolved != nullptr ? (*resolved)->as<pdf::Dictionary>() : nullptr;
}

Result<const pdf::Dictionary*> ContentExecutor::dictionary_entry(const pdf::Dictionary& dictionary,
                                                                 std::string_view key) {
    VASKEL_TRY(entry, resolved_entry(document, dictionary, key, max_depth()));
    return *entry != nullptr ? (*entry)->as<pdf::Dictionary>() : nullptr;
}

// The page's /Resources, else the nearest ancestor's through /Parent.
Result<const pdf::Dictionary*> ContentExecutor::inherited_page_resources(const pdf::Dictionary& page) {
    const pdf::Dictionary* node = &page;
    Visited parents;
    for (std::uint64_t level = 0; node != nullptr && level <= max_depth(); ++level) {
        if (node->contains("Resources")) return dictionary_entry(*node, "Resources");
        const pdf::Object* parent = node->get("Parent");
        if (parent == nullptr) return nullptr;
        if (auto id = reference_id(*parent); id && !parents.insert(*id)) return nullptr;
        VASKEL_TRY(resolved, resolved_dictionary(*parent));
        node = *resolved;
    }
    return nullptr;
}

Result<const pdf::Object*> ContentExecutor::resource_once(const pdf::Dictionary* resources,
                                                          std::string_view category, std::string_view name) {
    if (resources == nullptr) return nullptr;
    VASKEL_TRY(dictionary, dictionary_entry(*resources, category));
    if (*dictionary == nullptr) return nullptr;
    return (*dictionary)->get(name);
}

// The entry as found (a reference stays a reference); names found only in
// the page's resources, or in inherited page resources, are noted in
// `inherited` when given.
Result<const pdf::Object*> ContentExecutor::resource(const ResourceContext& context,
                                                     std::set<std::string>* inherited, std::string_view category,
                                                     std::string_view name) {
    if (context.page_contents) {
        // One look-up, in the page's resources, where a run being recorded
        // notes it: page contents depend on nothing else of them.
        VASKEL_TRY(found, page_resource(context, category, name));
        if (*found != nullptr && context.resources_are_inherited && inherited != nullptr) {
            inherited->insert(utf8_lossy(name));
        }
        return *found;
    }
    VASKEL_TRY(own, resource_once(context.resources, category, name));
    if (*own != nullptr) {
        if (context.resources_are_inherited && inherited != nullptr) inherited->insert(utf8_lossy(name));
        return *own;
    }
    VASKEL_TRY(page, page_resource(context, category, name));
    if (*page != nullptr && inherited != nullptr) inherited->insert(utf8_lossy(name));
    return *page;
}

Result<const pdf::Object*> ContentExecutor::page_resource(const ResourceContext& context, std::string_view category,
                                                          std::string_view name) {
    if (context.page_color_spaces_hidden && category == "ColorSpace") return nullptr;
    VASKEL_TRY(found, resource_once(context.page_resources, category, name));
    // A run being recorded depends on what its page's resources hold.
    if (!recordings.empty()) note_page_lookup(category, name, *found);
    return *found;
}

// --- colour ----------------------------------------------------------------------------

Result<ColorSpaceSelection> ContentExecutor::color_space_selection(const pdf::Object& value) {
    ColorSpaceSelection selection;
    if (value.is_name("Pattern")) selection.is_pattern = true;
    const auto* array = value.as<pdf::Array>();
    if (array == nullptr || array->items.empty()) return selection;
    VASKEL_TRY(family, resolve_optional(document, array->items.front(), max_depth()));
    if (*family == nullptr) return selection;
    if ((*family)->is_name("Pattern")) selection.is_pattern = true;
    if ((*family)->is_name("ICCBased") && array->items.size() >= 2) {
        VASKEL_TRY(profile, resolve_optional(document, array->items[1], max_depth()));
        const auto* stream = *profile != nullptr ? (*profile)->as<pdf::Stream>() : nullptr;
        if (stream != nullptr) {
            VASKEL_TRY(components, resolved_integer(document, stream->dict, "N", max_depth()));
            selection.is_icc_cmyk = *components == 4;
        }
    }
    return selection;
}

// Records the colour space as selected; nullopt when a named space is not
// among the resources (the operator is then ignored).
// `written` is the text of a space written inline (an inline image's),
// which lives only for this call; every other value is a name or an object
// of the document.
Result<std::optional<ColorSpaceSelection>> ContentExecutor::record_color_space(
    const pdf::Object& value, const std::string& location, const ResourceContext& context,
    std::set<std::string>* inherited, std::optional<std::string_view> written, std::size_t* slot) {
    VASKEL_TRY(resolved_value, resolve_optional(document, value, max_depth()));
    if (*resolved_value == nullptr) return std::optional<ColorSpaceSelection>();
    const pdf::Object* chosen = *resolved_value;
    if (const auto* name = chosen->as<pdf::Name>()) {
        const std::string_view family = name->bytes;
        const std::string_view default_name = default_color_space_name(family);
        const bool device = !default_name.empty() || family == "Pattern";
        const std::string_view lookup = device ? default_name : family;
        if (!lookup.empty()) {
            // The default space that stands in for a device space is looked
            // up without being named by the content: finding it among the
            // page's resources is no use of an inherited resource.
            VASKEL_TRY(entry, resource(context, device ? nullptr : inherited, "ColorSpace", lookup));
            if (*entry != nullptr) {
                VASKEL_TRY(found, resolve_optional(document, **entry, max_depth()));
                if (*found != nullptr) chosen = *found;
                else if (!device) return std::optional<ColorSpaceSelection>();
            } else if (!device) {
                return std::optional<ColorSpaceSelection>();
            }
        }
    }
    // The same space met again at the same location is counted, not listed
    // again.
    std::string identity;
    if (const auto* chosen_name = chosen->as<pdf::Name>()) {
        identity = "n" + chosen_name->bytes;
    } else if (written && chosen == &value) {
        identity = "t" + std::string(*written);
    } else {
        identity = "p";
        identity.append(reinterpret_cast<const char*>(&chosen), sizeof chosen);
    }
    const std::size_t index = record_selection(*chosen, identity, location);
    if (slot != nullptr) *slot = index;
    VASKEL_TRY(selection, color_space_selection(*chosen));
    return std::optional<ColorSpaceSelection>(*selection);
}

// `identity` tells equal spaces apart: a name by its bytes, an object of the
// document by its address, a space written inline by its text. Returns the
// index of the selection in summary.selected_color_spaces.
std::size_t ContentExecutor::record_selection(const pdf::Object& chosen, std::string_view identity,
                                              std::string_view location, std::size_t occurrences) {
    auto slots = color_space_slots.find(location);
    if (slots == color_space_slots.end()) slots = color_space_slots.try_emplace(std::string(location)).first;
    auto slot = slots->second.find(identity);
    if (slot != slots->second.end()) {
        SelectedColorSpace& selected = summary.selected_color_spaces[slot->second];
        selected.occurrences = saturating_add(selected.occurrences, occurrences);
        return slot->second;
    }
    const std::size_t index = summary.selected_color_spaces.size();
    slots->second.emplace(std::string(identity), index);
    summary.selected_color_spaces.push_back(SelectedColorSpace{chosen, std::string(location), occurrences});
    return index;
}

// The /Group of a page or form when it is a transparency group, else nullptr.
Result<const pdf::Dictionary*> ContentExecutor::transparency_group(const pdf::Dictionary& owner) {
    VASKEL_TRY(group, dictionary_entry(owner, "Group"));
    if (*group == nullptr) return nullptr;
    VASKEL_TRY(kind, resolved_name(document, **group, "S", max_depth()));
    return *kind == "Transparency" ? *group : nullptr;
}

// The blending colour space (/CS) of a transparency group.
Result<void> ContentExecutor::record_group_color_space(const pdf::Dictionary& group, const std::string& location,
                                                       const ResourceContext& context,
                                                       std::set<std::string>* inherited) {
    const pdf::Object* space = group.get("CS");
    if (space == nullptr) return {};
    VASKEL_TRY(recorded, record_color_space(*space, location, context, inherited));
    return {};
}

Result<bool> ContentExecutor::extgstate_has_transparency(const pdf::Dictionary& dictionary) {
    for (std::string_view key : {"CA", "ca"}) {
        VASKEL_TRY(value, resolved_entry(document, dictionary, key, max_depth()));
        if (*value != nullptr) {
            if (auto number = object_number(**value); number && *number < 1) return true;
        }
    }
    VASKEL_TRY(mask, resolved_entry(document, dictionary, "SMask", max_depth()));
    if (*mask != nullptr && !(*mask)->is_null() && !(*mask)->is_name("None")) return true;
    VASKEL_TRY(blend, resolved_name(document, dictionary, "BM", max_depth()));
    return *blend && **blend != "Normal" && **blend != "Compatible";
}

// --- tagging -----------------------------------------------------------------------------

bool ContentExecutor::inside(const MarkedStack& marked, bool MarkedContent::*flag) const {
    return std::any_of(marked.begin(), marked.end(), [&](const MarkedContent& entry) { return entry.*flag; });
}

bool ContentExecutor::has_language(const MarkedStack& marked) {
    if (inside(marked, &MarkedContent::lang_present)) return true;
    if (!current_page_object_id) return false;
    for (std::size_t index = 0; index < marked.size(); ++index) {
        if (marked[index].mcid && tagged_with_language(marked, index)) return true;
    }
    return false;
}

bool ContentExecutor::tagged_with_language(const MarkedStack& marked, std::size_t index) {
    const std::int64_t mcid = *marked[index].mcid;
    const bool tagged = tagged_text_language.contains({*current_page_object_id, mcid});
    if (!recordings.empty()) note_language(mcid, tagged, marked, index);
    return tagged;
}

std::optional<std::int64_t> ContentExecutor::innermost_mcid(const MarkedStack& marked) {
    std::size_t index = marked.size();
    while (index > 0 && !marked[index - 1].mcid) --index;
    if (!recordings.empty()) note_marked_read(marked, index > 0 ? index - 1 : 0, index == 0);
    return index > 0 ? marked[index - 1].mcid : std::nullopt;
}

void ContentExecutor::record_untagged_content(const MarkedStack& marked, const std::string& location,
                                              std::string_view kind) {
    if (inside(marked, &MarkedContent::is_artifact) || inside(marked, &MarkedContent::is_tagged_content)) return;
    if (counted_again(summary.untagged_content, last_untagged, location, kind, current_page_object_id)) return;
    summary.untagged_content.push_back(RuleFailure{
        format("{} contains {} that is neither /Artifact nor tagged real content", location, kind),
        current_page_object_id});
}

// Findings made per operator usually repeat the previous one (the same kind
// at the same place and page): such a repeat is counted without building its
// text again. Otherwise `last` is set for the finding the caller records next.
bool ContentExecutor::counted_again(RepeatedFailures& list, LastFinding& last, const std::string& location,
                                    std::string_view kind, std::optional<PdfObjectId> page) {
    if (last.recorded && last.kind == kind && last.page == page && last.location == location) {
        list.count_last_again();
        return true;
    }
    last = LastFinding{true, location, kind, page};
    return false;
}

void ContentExecutor::record_form_mcid() {
    opened_mcid = true;
    for (const PdfObjectId& id : form_stack) {
        if (auto found = summary.form_xobjects.find(id); found != summary.form_xobjects.end()) {
            found->second.contains_mcid = true;
        }
    }
}

// --- fonts -------------------------------------------------------------------------------

void ContentExecutor::record_font_use(const SelectedFont& font, std::int64_t rendering_mode,
                                      const std::string& bytes, const MarkedStack& marked) {
    auto [slot, created] = font_indices.try_emplace(font.key, summary.fonts.size());
    if (created) {
        summary.fonts.push_back(FontUse{font.object, font.description, font.key, rendering_mode, {}, {}});
        font_runs.push_back(FontRuns{});
    }
    FontUse& use = summary.fonts[slot->second];
    FontRuns& runs = font_runs[slot->second];
    const std::optional<std::int64_t> mcid = innermost_mcid(marked);
    FontTextRun run{bytes, inside(marked, &MarkedContent::actual_text_present), current_page_object_id, mcid};
    // A run equal to an earlier one of the font (the same text at the same
    // place, as when content or a form repeats) adds nothing the font checks
    // can see: they read each distinct run, the set of bytes shown with a
    // simple font, and the set of codes and CIDs that a composite font's
    // CMap reads from its runs. It is therefore kept once, so that text
    // repeated through forms costs no memory.
    const bool repeated = !runs.seen.insert(text_run_key(run)).second;
    if (rendering_mode != 3 && !repeated) use.shown_bytes.append(bytes);
    if (!repeated) {
        use.text_runs.push_back(std::move(run));
        runs.kept.push_back(rendering_mode != 3);
    }
}

// A text run as bytes, equal for equal runs only: the length of its bytes,
// the bytes, and each further field with a presence byte.
std::string ContentExecutor::text_run_key(const FontTextRun& run) {
    std::string key;
    const auto append = [&key](const auto& value) {
        key.append(reinterpret_cast<const char*>(&value), sizeof value);
    };
    append(run.shown_bytes.size());
    key += run.shown_bytes;
    key += run.actual_text_present ? '\1' : '\0';
    key += run.page_object_id ? '\1' : '\0';
    if (run.page_object_id) {
        append(run.page_object_id->object_number);
        append(run.page_object_id->generation);
    }
    key += run.marked_content_id ? '\1' : '\0';
    if (run.marked_content_id) append(*run.marked_content_id);
    return key;
}

// --- streams -------------------------------------------------------------------------------

Result<void> ContentExecutor::execute_contents(const pdf::Object& contents, const ResourceContext& context,
                                               GraphicsState& state, GraphicsStack& stack, MarkedStack& marked,
                                               const std::string& location, std::uint64_t depth) {
    if (depth > max_depth()) return std::unexpected(depth_error());
    StreamRun run{context, state, stack, marked, location, depth, {}, {}};
    VASKEL_TRY(done, execute_value(contents, run, depth));
    if (!run.inherited_names.empty()) {
        std::string names;
        for (const std::string& name : run.inherited_names) {
            if (!names.empty()) names += ", ";
            names += name;
        }
        summary.inherited_resources.push_back(RuleFailure{
            format("{} refers to resources inherited from its page: {}", location, names), current_page_object_id});
    }
    return {};
}

Result<void> ContentExecutor::execute_value(const pdf::Object& contents, StreamRun& run, std::uint64_t depth) {
    if (depth > max_depth()) return std::unexpected(depth_error());
    VASKEL_TRY(resolved, resolve_optional(document, contents, max_depth()));
    if (*resolved == nullptr) return {};
    if (const auto* array = (*resolved)->as<pdf::Array>()) {
        for (const pdf::Object& element : array->items) {
            VASKEL_TRY(done, execute_value(element, run, depth + 1));
        }
        return {};
    }
    const auto* stream = (*resolved)->as<pdf::Stream>();
    if (stream == nullptr) return {};
    VASKEL_TRY(bytes, decode_content_stream_cached(document, *stream, reference_id(contents), limits, cache,
                                                   summary.decoded_content_bytes));
    return execute_bytes(**bytes, run, reference_id(contents));
}

Result<void> ContentExecutor::execute_bytes(std::string_view bytes, StreamRun& run, std::optional<PdfObjectId> id) {
    VASKEL_TRY(within, add_work(bytes.size()));
    // A stream met again (a form drawn many times) is analysed once and
    // kept: later runs only execute its operators.
    if (id && bytes.size() <= whole_parse_limit) {
        if (const auto found = analysed.find(*id); found != analysed.end()) {
            return run_analysed(*found->second, run, false);
        }
        if (!met_once.insert(*id).second && analysed_memory < analysed_memory_budget) {
            auto entry = analyse(bytes);
            const std::size_t cost = entry->memory();
            AnalysedStream& stream = *entry;
            if (cost <= analysed_memory_budget - analysed_memory) {
                analysed_memory += cost;
                analysed.emplace(*id, std::move(entry));
                return run_analysed(stream, run, true);
            }
            return run_analysed(*entry, run, false);
        }
    }
    if (id && bytes.size() > whole_parse_limit) return execute_long_bytes(bytes, run, *id);
    // Streams without the bytes "BI" (or "d0", "d1") have no inline image
    // (or glyph width operator), and are read in place without a copy.
    InlineImageTokenization split;
    const std::string_view ordinary = without_inline_images(bytes, split);
    VASKEL_TRY(images, record_inline_images(split.images, run));
    if (!content_syntax_is_balanced(ordinary)) return {};
    inspect_content_syntax_limits(ordinary, run.location, summary);
    std::string normalized;
    const std::string_view text = without_glyph_width_operators(ordinary, normalized);
    // A stream runs only when all of it parses. A short one is parsed once
    // into a list of operations; a long one is checked first and then read
    // one operation at a time, so that its operands never all exist at once
    // (they take many times the bytes of the stream).
    if (text.size() <= whole_parse_limit) {
        const std::optional<ContentOperations> parsed = parse_content_operations(text);
        if (!parsed) return {};
        return run_operations(*parsed, run, true);
    }
    if (!content_operations_parse(text)) return {};
    ContentOperationReader reader(text);
    while (reader.next() == ContentOperationReader::Step::Operation) {
        VASKEL_TRY(done, execute_operation(reader.op(), reader.operands(), run, true));
    }
    return {};
}

// A long stream is read one operation at a time on every run (its operations
// are not kept). What its first run found out is kept instead: whether it is
// balanced and parses, and whether the byte-level and operand passes find
// anything; later runs make those passes only when needed.
Result<void> ContentExecutor::execute_long_bytes(std::string_view bytes, StreamRun& run, PdfObjectId id) {
    InlineImageTokenization split;
    const std::string_view ordinary = without_inline_images(bytes, split);
    VASKEL_TRY(images, record_inline_images(split.images, run));
    const auto known = long_streams.find(id);
    const bool first = known == long_streams.end();
    LongStream facts = first ? LongStream{} : known->second;
    const std::uint64_t before = first ? byte_level_findings() : 0;
    if (first) facts.balanced = content_syntax_is_balanced(ordinary);
    std::string normalized;
    std::string_view text;
    if (facts.balanced) {
        if (first || facts.byte_level_findings) inspect_content_syntax_limits(ordinary, run.location, summary);
        text = without_glyph_width_operators(ordinary, normalized);
        if (first) facts.parses = content_operations_parse(text);
    }
    if (facts.balanced && facts.parses) {
        const bool check_operands = first || facts.byte_level_findings;
        ContentOperationReader reader(text);
        while (reader.next() == ContentOperationReader::Step::Operation) {
            VASKEL_TRY(done, execute_operation(reader.op(), reader.operands(), run, check_operands));
        }
    }
    if (first) {
        facts.byte_level_findings = byte_level_findings() != before;
        long_streams.emplace(id, facts);
    }
    return {};
}

// The byte-level passes over one stream, as execute_bytes makes them.
std::unique_ptr<AnalysedStream> ContentExecutor::analyse(std::string_view bytes) {
    auto stream = std::make_unique<AnalysedStream>();
    stream->ordinary = without_inline_images(bytes, stream->split);
    stream->balanced = content_syntax_is_balanced(stream->ordinary);
    if (!stream->balanced) return stream;
    stream->parsed = parse_content_operations(without_glyph_width_operators(stream->ordinary, stream->normalized));
    return stream;
}

// The findings the byte-level and operand passes can add, as one count: when
// a run leaves it unchanged, those passes find nothing in the stream.
std::uint64_t ContentExecutor::byte_level_findings() const {
    return summary.overlong_strings.size() + summary.overlong_strings_pdfa_2.size() + summary.overlong_names.size() +
           summary.underflow_reals_pdfa_2.size() + summary.out_of_range_integers.size() +
           summary.out_of_range_reals.size() + summary.out_of_range_reals_pdfa_2.size() +
           (summary.has_non_hex_character ? 1 : 0) +
           (summary.has_odd_hex_string ? 1 : 0);
}

// Runs an analysed stream. The first run (`first`) makes every pass and notes
// whether the byte-level and operand passes found anything; later runs repeat
// those passes only when they did, since their findings depend on the bytes
// and the location alone.
Result<void> ContentExecutor::run_analysed(AnalysedStream& stream, StreamRun& run, bool first) {
    VASKEL_TRY(images, record_inline_images(stream.split.images, run));
    if (!stream.balanced) return {};
    const std::uint64_t before = first ? byte_level_findings() : 0;
    if (first || stream.byte_level_findings) inspect_content_syntax_limits(stream.ordinary, run.location, summary);
    if (stream.parsed) {
        VASKEL_TRY(done, run_operations(*stream.parsed, run, first || stream.byte_level_findings));
    }
    if (first) stream.byte_level_findings = byte_level_findings() != before;
    return {};
}

Result<void> ContentExecutor::record_inline_images(const std::vector<InlineImage>& images, StreamRun& run) {
    if (images.empty()) return {};
    const std::string location = format("{}/inline image", run.location);
    for (const InlineImage& image : images) {
        VASKEL_TRY(done, record_inline_image(image, location, run));
    }
    return {};
}

Result<void> ContentExecutor::run_operations(const ContentOperations& parsed, StreamRun& run, bool check_operands) {
    for (const ContentOperation& operation : parsed.operations) {
        const std::span<const pdf::Object> operands(parsed.operands.data() + operation.first, operation.count);
        VASKEL_TRY(done, execute_operation(operation.op, operands, run, check_operands));
    }
    return {};
}

// --- what content invokes ------------------------------------------------------------------

// `inherited` collects the resource names the invoking stream found only in
// its page's resources (none for appearances).
Result<void> ContentExecutor::execute_xobject(const pdf::Object& entry, XObjectUseKind kind,
                                              const ResourceContext& caller, std::set<std::string>* inherited,
                                              const GraphicsState& state, MarkedStack& marked,
                                              const std::string& location, std::uint64_t depth,
                                              RunMemo::XObject* again) {
    if (depth > max_depth()) return std::unexpected(depth_error());
    const ResourceKey key = resource_key(entry, location);
    auto [slot, created] = summary.xobjects.try_emplace(key, XObjectUse{entry, key});
    XObjectUse& use = slot->second;
    use.occurrences = saturating_add(use.occurrences, 1);
    switch (kind) {
        case XObjectUseKind::Painted: use.painted = true; break;
        case XObjectUseKind::Appearance: use.appearance = true; break;
        case XObjectUseKind::Alternate: use.alternate = true; break;
        case XObjectUseKind::ExplicitMask: use.explicit_mask = true; break;
        case XObjectUseKind::SoftMask: use.soft_mask = true; break;
    }
    VASKEL_TRY(resolved, resolve_optional(document, entry, max_depth()));
    const auto* stream = *resolved != nullptr ? (*resolved)->as<pdf::Stream>() : nullptr;
    if (stream == nullptr) return {};
    const pdf::Dictionary& dictionary = stream->dict;
    VASKEL_TRY(subtype, resolved_name(document, dictionary, "Subtype", max_depth()));
    const bool form = kind == XObjectUseKind::Appearance || *subtype == "Form";
    if (form) return execute_form(entry, dictionary, caller, inherited, state, marked, location, depth);
    if (*subtype != "Image") return {};

    if (kind == XObjectUseKind::Painted && caller.inspect_pdfua_content) {
        record_untagged_content(marked, location, "image XObject");
    }
    if (contains_key(dictionary, "SMask")) summary.pages_with_transparency.insert(current_page);
    VASKEL_TRY(image_mask, resolved_bool(document, dictionary, "ImageMask", max_depth()));
    const bool colour_recorded = kind == XObjectUseKind::Painted || kind == XObjectUseKind::Alternate;
    std::optional<std::size_t> colour_slot;
    if (*image_mask != true && colour_recorded) {
        if (const pdf::Object* space = dictionary.get("ColorSpace")) {
            std::size_t index = 0;
            VASKEL_TRY(recorded, record_color_space(*space, location, caller, inherited, std::nullopt, &index));
            if (*recorded) colour_slot = index;
        }
    }
    // Painted again, an image with nothing more to run only counts its use,
    // its untagged painting and its colour space again.
    if (again != nullptr && !dictionary.contains("Mask") && !dictionary.contains("SMask") &&
        !dictionary.contains("Alternates")) {
        again->image = &use;
        again->slot = colour_slot;
    }
    if (const pdf::Object* mask = dictionary.get("Mask")) {
        VASKEL_TRY(done, execute_xobject(*mask, XObjectUseKind::ExplicitMask, caller, inherited, state, marked,
                                         format("{}/Mask", location), depth + 1));
    }
    if (const pdf::Object* mask = dictionary.get("SMask"); mask != nullptr && !mask->is_null()) {
        VASKEL_TRY(done, execute_xobject(*mask, XObjectUseKind::SoftMask, caller, inherited, state, marked,
                                         format("{}/SMask", location), depth + 1));
    }
    VASKEL_TRY(alternates, resolved_entry(document, dictionary, "Alternates", max_depth()));
    if (const auto* array = *alternates != nullptr ? (*alternates)->as<pdf::Array>() : nullptr) {
        for (std::size_t index = 0; index < array->items.size(); ++index) {
            VASKEL_TRY(alternate, resolved_dictionary(array->items[index]));
            if (*alternate == nullptr) continue;
            const pdf::Object* image = (*alternate)->get("Image");
            if (image == nullptr) continue;
            VASKEL_TRY(done, execute_xobject(*image, XObjectUseKind::Alternate, caller, inherited, state, marked,
                                             format("{}/Alternate {}", location, index), depth + 1));
        }
    }
    return {};
}

Result<void> ContentExecutor::execute_form(const pdf::Object& entry, const pdf::Dictionary& dictionary,
                                           const ResourceContext& caller, std::set<std::string>* inherited,
                                           const GraphicsState& state, MarkedStack& marked,
                                           const std::string& location, std::uint64_t depth) {
    const std::optional<PdfObjectId> id = reference_id(entry);
    if (id && on_path(*id)) {
        summary.form_xobjects[*id].references += 1;
        return {};
    }
    if (form_invocations >= limits.max_form_invocations) {
        return std::unexpected(PdfError::form_invocation_limit(limits.max_form_invocations));
    }
    ++form_invocations;
    if (id) summary.form_xobjects[*id].references += 1;
    VASKEL_TRY(group, transparency_group(dictionary));
    if (*group != nullptr) {
        summary.pages_with_transparency.insert(current_page);
        VASKEL_TRY(recorded, record_group_color_space(**group, format("{}/Group", location), caller, inherited));
    }
    VASKEL_TRY(own, dictionary_entry(dictionary, "Resources"));
    ResourceContext context;
    context.resources = *own;
    context.page_resources = caller.page_resources;
    context.page_color_spaces_hidden = caller.page_color_spaces_hidden;
    context.inspect_pdfua_content = caller.inspect_pdfua_content;
    context.uncolored_type3_glyph = caller.uncolored_type3_glyph;
    if (id) {
        form_stack.push_back(*id);
        enter_path(*id);
    }
    auto done = execute_unit(entry, context, state, marked, location, depth + 1);
    if (id) {
        form_stack.pop_back();
        leave_path(*id);
    }
    return done;
}

Result<void> ContentExecutor::execute_pattern(const pdf::Object& entry, StreamRun& run, const std::string& location,
                                              RunMemo::Pattern* again) {
    const std::uint64_t depth = run.depth + 1;
    if (depth > max_depth()) return std::unexpected(depth_error());
    const std::optional<PdfObjectId> id = reference_id(entry);
    if (id && on_path(*id)) return {};
    VASKEL_TRY(resolved, resolve_optional(document, entry, max_depth()));
    if (*resolved == nullptr) return {};
    const pdf::Dictionary* dictionary = dictionary_of(**resolved);
    if (dictionary == nullptr) return {};
    if (id) enter_path(*id);
    auto done = execute_pattern_body(entry, *dictionary, (*resolved)->is<pdf::Stream>(), run, location, depth, again);
    if (id) leave_path(*id);
    return done;
}

Result<void> ContentExecutor::execute_pattern_body(const pdf::Object& entry, const pdf::Dictionary& dictionary,
                                                   bool is_stream, StreamRun& run, const std::string& location,
                                                   std::uint64_t depth, RunMemo::Pattern* again) {
    VASKEL_TRY(type, resolved_integer(document, dictionary, "PatternType", max_depth()));
    if (*type == 2) {
        // A shading pattern: only the colour space of its shading.
        if (again != nullptr) again->shading = true;
        VASKEL_TRY(shading, resolved_entry(document, dictionary, "Shading", max_depth()));
        if (*shading == nullptr) return {};
        const pdf::Dictionary* shading_dictionary = dictionary_of(**shading);
        if (shading_dictionary == nullptr) return {};
        if (const pdf::Object* space = shading_dictionary->get("ColorSpace")) {
            std::size_t slot = 0;
            VASKEL_TRY(recorded, record_color_space(*space, format("{}/Shading", location), run.context,
                                                    &run.inherited_names, std::nullopt, &slot));
            if (*recorded && again != nullptr) again->slot = slot;
        }
        return {};
    }
    if (*type != 1 || !is_stream) return {};
    // A tiling pattern sees the page's resources without their colour spaces.
    VASKEL_TRY(own, dictionary_entry(dictionary, "Resources"));
    ResourceContext context;
    context.resources = *own;
    context.page_resources = run.context.page_resources;
    context.page_color_spaces_hidden = true;
    context.uncolored_type3_glyph = run.context.uncolored_type3_glyph;
    MarkedStack marked;
    return execute_unit(entry, context, run.state, marked, location, depth);
}

Result<void> ContentExecutor::execute_type3_glyphs(const SelectedFont& font, const std::string& bytes,
                                                   StreamRun& run) {
    VASKEL_TRY(resolved, resolved_dictionary(font.object));
    if (*resolved == nullptr) return {};
    const pdf::Dictionary& dictionary = **resolved;
    VASKEL_TRY(subtype, resolved_name(document, dictionary, "Subtype", max_depth()));
    if (*subtype != "Type3") return {};
    VASKEL_TRY(char_procs, dictionary_entry(dictionary, "CharProcs"));
    if (*char_procs == nullptr) return {};
    VASKEL_TRY(names, type3_glyph_names(document, dictionary, bytes, max_depth()));
    if (names->empty()) return {};
    VASKEL_TRY(own, dictionary_entry(dictionary, "Resources"));
    ResourceContext context;
    context.resources = *own;
    context.page_resources = run.context.page_resources;
    context.page_color_spaces_hidden = run.context.page_color_spaces_hidden;
    context.inspect_pdfua_content = run.context.inspect_pdfua_content;
    // A font written in place is copied with the graphics state, and its
    // resources with it: what its glyphs find there is not kept for reuse.
    if (!font.object.is<pdf::Reference>() && !recordings.empty()) taint_recordings();
    for (const std::string& name : *names) {
        const pdf::Object* entry = (*char_procs)->get(name);
        if (entry == nullptr) continue;
        const std::optional<PdfObjectId> id = reference_id(*entry);
        if (id && on_path(*id)) continue;
        VASKEL_TRY(procedure, resolve_optional(document, *entry, max_depth()));
        const auto* stream = *procedure != nullptr ? (*procedure)->as<pdf::Stream>() : nullptr;
        if (stream == nullptr) continue;
        if (id) enter_path(*id);
        auto done = execute_standalone_stream(*entry, *stream, id, context, run,
                                              format("{}/CharProc /{}", run.location, name));
        if (id) leave_path(*id);
        if (!done) return done;
    }
    return {};
}

// A glyph procedure: a fresh graphics-state stack over a copy of the current
// state, and the marked-content stack of the text operator that shows the
// glyph, so its content is tagged as that text is.
Result<void> ContentExecutor::execute_standalone_stream(const pdf::Object& entry, const pdf::Stream& stream,
                                                        std::optional<PdfObjectId> id, ResourceContext context,
                                                        StreamRun& run, const std::string& location) {
    const std::uint64_t depth = run.depth + 1;
    if (depth > max_depth()) return std::unexpected(depth_error());
    VASKEL_TRY(bytes, decode_content_stream_cached(document, stream, id, limits, cache,
                                                   summary.decoded_content_bytes));
    context.uncolored_type3_glyph = run.context.uncolored_type3_glyph || starts_with_d1(**bytes);
    return execute_unit(entry, context, run.state, run.marked, location, depth);
}

// The first operator is d1 after exactly six numbers.
bool ContentExecutor::starts_with_d1(std::string_view bytes) {
    std::size_t numbers = 0;
    std::size_t at = 0;
    while (auto token = next_content_token(bytes, at)) {
        at = token->end;
        if (token->kind != ContentTokenKind::Bare) return false;
        const std::string_view text = token->bare(bytes);
        if (text == "d1") return numbers == 6;
        const char first = text.front();
        const bool numeric = pdf::is_digit(first) || first == '+' || first == '-' || first == '.';
        if (!numeric) return false;
        ++numbers;
    }
    return false;
}

// --- pages -------------------------------------------------------------------------------------

Result<void> ContentExecutor::execute_appearance_entry(const pdf::Object& entry,
                                                       const pdf::Dictionary* page_resources,
                                                       const std::string& location, std::uint64_t depth) {
    if (depth > max_depth()) return std::unexpected(depth_error());
    VASKEL_TRY(resolved, resolve_optional(document, entry, max_depth()));
    if (*resolved == nullptr) return {};
    ResourceContext context;
    context.resources = page_resources;
    context.page_resources = page_resources;
    if ((*resolved)->is<pdf::Stream>()) {
        GraphicsState state;
        MarkedStack marked;
        return execute_xobject(entry, XObjectUseKind::Appearance, context, nullptr, state, marked, location, depth);
    }
    const auto* states = (*resolved)->as<pdf::Dictionary>();
    if (states == nullptr || depth != 0) return {};
    for (const pdf::DictEntry& state_entry : states->entries) {
        VASKEL_TRY(done, execute_appearance_entry(state_entry.value, page_resources,
                                                  format("{}/{}", location, utf8_lossy(state_entry.key)), 1));
    }
    return {};
}

Result<void> ContentExecutor::execute_page(const PageEntry& page_entry) {
    VASKEL_TRY(page_lookup, page_dictionary(document, page_entry, limits));
    if (*page_lookup == nullptr) return std::unexpected(PdfError::unexpected_object("page is not a dictionary"));
    const pdf::Dictionary& page = **page_lookup;
    ++current_page;
    current_page_object_id = page_entry.indirect_id() ? std::optional(*page_entry.indirect_id()) : std::nullopt;
    VASKEL_TRY(resources_lookup, inherited_page_resources(page));
    const pdf::Dictionary* resources = *resources_lookup;
    if (contains_key(page, "AA")) summary.has_page_or_annotation_actions = true;

    ResourceContext context;
    context.resources = resources;
    context.page_resources = resources;
    context.resources_are_inherited = !page.contains("Resources");
    context.inspect_pdfua_content = true;
    context.page_contents = true;
    const std::string location = format("page {}", current_page);
    VASKEL_TRY(group, transparency_group(page));
    if (*group != nullptr) {
        VASKEL_TRY(recorded, record_group_color_space(**group, format("page {}/Group", current_page), context, nullptr));
    }
    if (const pdf::Object* contents = page.get("Contents")) {
        const auto key = shared_page_contents.empty() ? std::nullopt : page_contents_key(*contents);
        if (key && shared_page_contents.contains(*key)) {
            VASKEL_TRY(done, execute_page_unit(*key, *contents, context, location));
        } else {
            GraphicsState state;
            GraphicsStack stack;
            MarkedStack marked;
            VASKEL_TRY(done, execute_contents(*contents, context, state, stack, marked, location, 0));
        }
    }

    VASKEL_TRY(annotations_lookup, resolved_entry(document, page, "Annots", max_depth()));
    const auto* annotations = *annotations_lookup != nullptr ? (*annotations_lookup)->as<pdf::Array>() : nullptr;
    if (annotations == nullptr) return {};
    if (!annotations->items.empty()) summary.has_annotations = true;
    for (std::size_t index = 0; index < annotations->items.size(); ++index) {
        VASKEL_TRY(annotation_lookup, resolved_dictionary(annotations->items[index]));
        if (*annotation_lookup == nullptr) continue;
        const pdf::Dictionary& annotation = **annotation_lookup;
        VASKEL_TRY(subtype, resolved_name(document, annotation, "Subtype", max_depth()));
        if (*subtype == "Widget") summary.has_widget_annotations = true;
        if (contains_key(annotation, "A") || contains_key(annotation, "AA")) {
            summary.has_page_or_annotation_actions = true;
        }
        VASKEL_TRY(appearance, dictionary_entry(annotation, "AP"));
        if (*appearance == nullptr) continue;
        for (std::string_view key : {"N", "R", "D"}) {
            const pdf::Object* entry = (*appearance)->get(key);
            if (entry == nullptr) continue;
            VASKEL_TRY(done, execute_appearance_entry(
                                 *entry, resources,
                                 format("page {}/annotation {}/appearance /{}", current_page, index, key), 0));
        }
    }
    return {};
}

}  // namespace content_execution

Result<ContentExecutionSummary> execute_content(const pdf::Document& document, const std::vector<PageEntry>& pages,
                                                const SafetyLimits& limits, ContentDecodeCache& cache,
                                                const TaggedTextLanguage& tagged_text_language, RunReuse reuse) {
    content_execution::ContentExecutor executor(document, limits, cache, tagged_text_language);
    executor.reuse = reuse;
    executor.work_budget = content_work_budget(limits);
    executor.find_shared_page_contents(pages);
    for (const PageEntry& page : pages) {
        VASKEL_TRY(done, executor.execute_page(page));
    }
    return std::move(executor.summary);
}

namespace {

Result<void> check_content_streams(const pdf::Document& document, const pdf::Object& contents,
                                   const SafetyLimits& limits, ContentDecodeCache& cache, std::size_t& total,
                                   std::uint64_t depth) {
    if (depth > limits.max_reference_depth) return std::unexpected(PdfError::reference_depth(limits.max_reference_depth));
    VASKEL_TRY(resolved, resolve_optional(document, contents, limits.max_reference_depth));
    if (*resolved == nullptr) return {};
    if (const auto* array = (*resolved)->as<pdf::Array>()) {
        for (const pdf::Object& element : array->items) {
            VASKEL_TRY(done, check_content_streams(document, element, limits, cache, total, depth + 1));
        }
        return {};
    }
    const auto* stream = (*resolved)->as<pdf::Stream>();
    if (stream == nullptr) return {};
    VASKEL_TRY(bytes, decode_content_stream_cached(document, *stream, reference_id(contents), limits, cache, total));
    return {};
}

}  // namespace

Result<void> check_content_limits(const pdf::Document& document, const std::vector<PageEntry>& pages,
                                  const SafetyLimits& limits, ContentDecodeCache& cache) {
    std::size_t total = 0;
    for (const PageEntry& entry : pages) {
        VASKEL_TRY(page, page_dictionary(document, entry, limits));
        if (*page == nullptr) return std::unexpected(PdfError::unexpected_object("page is not a dictionary"));
        if (const pdf::Object* contents = (*page)->get("Contents")) {
            VASKEL_TRY(done, check_content_streams(document, *contents, limits, cache, total, 0));
        }
    }
    return {};
}

void validate_content_operators(ValidationProfile profile, const ContentExecutionSummary& content,
                                ValidationFailures& sink) {
    if (profile == ValidationProfile::PdfUa1) return;
    if (!content.undefined_operators.empty()) {
        std::string items;
        for (const auto& [op, location] : content.undefined_operators) {
            if (!items.empty()) items += "; ";
            items += format("{}: {}", location, op);
        }
        sink.push(failure("PDFA1B-CONTENT-OPERATOR-001", format("content uses operators not defined by PDF 1.4: {}", items),
                          std::nullopt, FailureCategory::Conformance));
    }
    if (content.inline_image_lzw_context) {
        sink.push(failure("PDFA1B-INLINE-IMAGE-LZW-001",
                          format("{} declares the forbidden LZW inline-image filter", *content.inline_image_lzw_context),
                          std::nullopt, FailureCategory::Conformance));
    }
    if (content.inline_image_interpolate_context) {
        sink.push(failure("PDFA1B-IMAGE-INTERPOLATE-001",
                          format("{} sets the forbidden true inline-image interpolation flag",
                                 *content.inline_image_interpolate_context),
                          std::nullopt, FailureCategory::Conformance));
    }
}

void validate_inline_image_filter(ValidationProfile profile, const ContentExecutionSummary& content,
                                  ValidationFailures& sink) {
    if (!is_pdfa2_or_3(profile) || !content.inline_image_invalid_filter_context) return;
    sink.push(failure("PDFA1B-INLINE-IMAGE-FILTER-001",
                      *content.inline_image_invalid_filter_context +
                          " declares a filter that PDF/A-2 and PDF/A-3 do not permit",
                      std::nullopt, FailureCategory::Conformance));
}

}  // namespace vaskel
