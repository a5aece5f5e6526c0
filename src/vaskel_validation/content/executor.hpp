#pragma once
// The content executor's walker, shared by the walk itself (executor.cpp:
// pages, appearances, forms, patterns, Type3 glyph procedures, the passes
// over each stream) and the operators it runs (operators.cpp). Private to
// the content module.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "content/content.hpp"

namespace vaskel::content_execution {

// The resources a stream sees, and how its content is to be inspected.
struct ResourceContext {
    const pdf::Dictionary* resources = nullptr;
    const pdf::Dictionary* page_resources = nullptr;
    bool resources_are_inherited = false;
    bool inspect_pdfua_content = false;
    bool uncolored_type3_glyph = false;
    // A tiling pattern, and what it runs, sees its page's resources without
    // their colour spaces.
    bool page_color_spaces_hidden = false;
    // The page's own contents: its resources are the page's, and every
    // look-up in them is one in the page's resources.
    bool page_contents = false;
};

struct GraphicsState {
    // Shared: the state is copied on every q and for every run it starts.
    std::shared_ptr<const SelectedFont> font;
    std::int64_t rendering_mode = 0;
    std::int64_t overprint_mode = 0;
    bool stroking_pattern = false;
    bool nonstroking_pattern = false;
    bool stroking_overprint = false;
    bool nonstroking_overprint = false;
    bool stroking_icc_cmyk = false;
    bool nonstroking_icc_cmyk = false;
    bool stroking_color_space_selected = false;
    bool nonstroking_color_space_selected = false;
    friend bool operator==(const GraphicsState& a, const GraphicsState& b) {
        const bool same_font = a.font == b.font || (a.font && b.font && *a.font == *b.font);
        return same_font && a.rendering_mode == b.rendering_mode && a.overprint_mode == b.overprint_mode &&
               a.stroking_pattern == b.stroking_pattern && a.nonstroking_pattern == b.nonstroking_pattern &&
               a.stroking_overprint == b.stroking_overprint && a.nonstroking_overprint == b.nonstroking_overprint &&
               a.stroking_icc_cmyk == b.stroking_icc_cmyk && a.nonstroking_icc_cmyk == b.nonstroking_icc_cmyk &&
               a.stroking_color_space_selected == b.stroking_color_space_selected &&
               a.nonstroking_color_space_selected == b.nonstroking_color_space_selected;
    }
};

struct MarkedContent {
    std::optional<std::int64_t> mcid;
    bool actual_text_present = false;
    bool lang_present = false;
    bool is_artifact = false;
    bool is_tagged_content = false;
    friend bool operator==(const MarkedContent&, const MarkedContent&) = default;
};

using GraphicsStack = std::vector<GraphicsState>;
using MarkedStack = std::vector<MarkedContent>;

// A stream analysed once for its later runs (see ContentExecutor::execute_bytes).
struct AnalysedStream;

// Per entry of summary.fonts: the text runs already recorded (their bytes,
// ActualText flag, page and MCID) and whether the bytes of each distinct run
// went into shown_bytes.
struct FontRuns {
    std::unordered_set<std::string> seen;
    std::vector<bool> kept;  // per entry of the font's text_runs
};

using ColorSpaceSlots = std::map<std::string, std::map<std::string, std::size_t, std::less<>>, std::less<>>;

// A summary with the executor's indexes into it, as the executor's members
// of the same names hold them. A run recorded for reuse fills fresh ones,
// swapped in for its duration (see reuse.cpp); what it found is then added
// to the findings it stood in for.
struct Findings {
    ContentExecutionSummary summary;
    std::map<ResourceKey, std::size_t> font_indices;
    std::vector<FontRuns> font_runs;
    std::set<ResourceKey> extgstate_keys;
    ColorSpaceSlots color_space_slots;
    // Marked content with an MCID was opened: the forms being run contain
    // one.
    bool opened_mcid = false;
    // Tells the findings being filled apart, for reuse (0: the walk's own).
    std::uint64_t serial = 0;
};

// A run being recorded: where its entry state ends (the forms on the path,
// the marked content open), and what it read from outside that state.
struct ActiveRecording;
// A run recorded for reuse (reuse.cpp).
struct RecordedRun;

// What the operators of one run found for a name the first time. A name
// gives the same resource, location and recorded entries for the whole run
// (its resources, location and page do not change, entries of the summary
// stay where they are, and what the lookups read was noted the first time),
// so a repeat only counts those entries again.
struct RunMemo {
    struct ExtGState {
        bool found = false;
        bool transparent = false;
        std::optional<bool> stroking_overprint;
        std::optional<bool> nonstroking_overprint;
        std::optional<std::int64_t> overprint_mode;
    };
    // A colour space selected: nullopt when the operator was ignored.
    struct Space {
        std::optional<ColorSpaceSelection> selection;
        std::size_t slot = 0;  // in summary.selected_color_spaces
    };
    struct XObject {
        const pdf::Object* entry = nullptr;  // nullptr: not among the resources
        std::string location;
        // A painted image without masks or alternates: what it recorded.
        XObjectUse* image = nullptr;
        std::optional<std::size_t> slot;
    };
    struct Shading {
        bool painted = false;
        std::optional<std::size_t> slot;
    };
    struct Pattern {
        const pdf::Object* entry = nullptr;
        std::string location;
        // A shading pattern: the selection of its shading's colour space.
        bool shading = false;
        std::optional<std::size_t> slot;
    };
    std::map<std::string, std::shared_ptr<const SelectedFont>, std::less<>> fonts;  // null: not found
    std::map<std::string, ExtGState, std::less<>> extgstates;
    std::array<std::optional<Space>, 3> devices;  // Gray, RGB, CMYK
    std::map<std::string, Space, std::less<>> spaces;
    std::map<std::string, XObject, std::less<>> xobjects;
    std::map<std::string, Shading, std::less<>> shadings;
    std::map<std::string, Pattern, std::less<>> patterns;
};

// One run of execute_contents: the state that the operators of a stream
// (and of the elements of a contents array) change.
struct StreamRun {
    const ResourceContext& context;
    GraphicsState& state;
    GraphicsStack& stack;
    MarkedStack& marked;
    const std::string& location;
    std::uint64_t depth;
    std::set<std::string> inherited_names;
    std::unique_ptr<RunMemo> memo_storage;  // made at the first operator that keeps something

    RunMemo& memo() {
        if (!memo_storage) memo_storage = std::make_unique<RunMemo>();
        return *memo_storage;
    }
};

// The key of a resource entry: its object when it is a reference, else the
// location text.
ResourceKey resource_key(const pdf::Object& entry, const std::string& location);

// The colour space resource that stands in for a device colour space
// (DefaultGray for DeviceGray, and so on); empty for any other space.
constexpr std::string_view default_color_space_name(std::string_view family) {
    if (family == "DeviceGray") return "DefaultGray";
    if (family == "DeviceRGB") return "DefaultRGB";
    if (family == "DeviceCMYK") return "DefaultCMYK";
    return {};
}

// The dictionary of a dictionary or of a stream; nullptr for anything else.
inline const pdf::Dictionary* dictionary_of(const pdf::Object& object) {
    if (const auto* stream = object.as<pdf::Stream>()) return &stream->dict;
    return object.as<pdf::Dictionary>();
}

struct ContentExecutor {
    ContentExecutor(const pdf::Document& document, const SafetyLimits& limits, ContentDecodeCache& cache,
                    const TaggedTextLanguage& tagged_text_language);
    ~ContentExecutor();

    const pdf::Document& document;
    const SafetyLimits& limits;
    ContentDecodeCache& cache;
    const TaggedTextLanguage& tagged_text_language;
    RunReuse reuse = RunReuse::On;
    // The findings being filled (swapped with fresh ones while a run is
    // recorded, see Findings).
    ContentExecutionSummary summary;
    std::map<ResourceKey, std::size_t> font_indices;
    std::vector<FontRuns> font_runs;
    std::set<ResourceKey> extgstate_keys;  // the keys already in summary.extgstates
    bool opened_mcid = false;
    std::uint64_t findings_serial = 0;
    // The finding recorded last in a list of per-operator findings (see
    // counted_again).
    struct LastFinding {
        bool recorded = false;
        std::string location;
        std::string_view kind;  // a literal
        std::optional<PdfObjectId> page;
    };
    LastFinding last_untagged;
    LastFinding last_text_language;
    // Per location, the colour spaces already selected there (by their
    // identity, see record_selection), each with its index in
    // summary.selected_color_spaces.
    ColorSpaceSlots color_space_slots;
    std::vector<PdfObjectId> form_stack;
    // The forms, patterns and glyph procedures being run, each with its place
    // on that path (0 outermost): one is never run inside itself.
    std::map<PdfObjectId, std::size_t> visited;
    std::size_t form_invocations = 0;
    std::uint32_t current_page = 0;
    std::optional<PdfObjectId> current_page_object_id;
    // Bytes of content run so far, and what reused runs added, against
    // content_work_budget.
    std::uint64_t content_work = 0;
    std::uint64_t work_budget = 0;
    // What pages whose contents were reused added, against a budget of the
    // same size: contents that pages share run once, so a document whose
    // decoded content fits the limit fits content_work_budget however many
    // pages share it, and what those pages add stays bounded as well.
    std::uint64_t page_reuse_work = 0;
    // Reuse (reuse.cpp): the runs being recorded, outermost first; the runs
    // recorded, by stream; the memory they take.
    std::vector<ActiveRecording> recordings;
    using RecordedRuns = std::vector<std::unique_ptr<RecordedRun>>;
    std::map<PdfObjectId, RecordedRuns> recorded;
    // Page contents that more than one page runs (by their streams, see
    // page_contents_key), and their recorded runs.
    std::set<std::vector<PdfObjectId>> shared_page_contents;
    std::map<std::vector<PdfObjectId>, RecordedRuns> recorded_pages;
    std::size_t recorded_memory = 0;
    std::uint64_t next_serial = 1;
    // Streams run more than once, analysed once (see execute_bytes).
    std::set<PdfObjectId> met_once;
    std::map<PdfObjectId, std::unique_ptr<AnalysedStream>> analysed;
    std::size_t analysed_memory = 0;
    // Streams too long to be analysed (see execute_long_bytes).
    struct LongStream {
        bool balanced = false;
        bool parses = false;
        bool byte_level_findings = true;
    };
    std::map<PdfObjectId, LongStream> long_streams;
    std::string shown;            // scratch for the bytes of one text-showing operator
    std::string device_location;  // scratch for the location of a device colour operator

    std::uint64_t max_depth() const { return limits.max_reference_depth; }
    PdfError depth_error() const { return PdfError::reference_depth(limits.max_reference_depth); }

    // --- objects and resources (executor.cpp) --------------------------------------

    // The object, or the entry of the dictionary, resolved when it is a
    // dictionary; nullptr otherwise.
    Result<const pdf::Dictionary*> resolved_dictionary(const pdf::Object& object);
    Result<const pdf::Dictionary*> dictionary_entry(const pdf::Dictionary& dictionary, std::string_view key);
    Result<const pdf::Dictionary*> inherited_page_resources(const pdf::Dictionary& page);
    Result<const pdf::Object*> resource_once(const pdf::Dictionary* resources, std::string_view category,
                                             std::string_view name);
    Result<const pdf::Object*> resource(const ResourceContext& context, std::set<std::string>* inherited,
                                        std::string_view category, std::string_view name);
    // The entry of the page's resources as a stream of `context` sees it.
    Result<const pdf::Object*> page_resource(const ResourceContext& context, std::string_view category,
                                             std::string_view name);

    // --- colour (executor.cpp) -------------------------------------------------------

    Result<ColorSpaceSelection> color_space_selection(const pdf::Object& value);
    // `slot`, when given, receives the index of the selection in
    // summary.selected_color_spaces.
    Result<std::optional<ColorSpaceSelection>> record_color_space(const pdf::Object& value, const std::string& location,
                                                                  const ResourceContext& context,
                                                                  std::set<std::string>* inherited,
                                                                  std::optional<std::string_view> written = {},
                                                                  std::size_t* slot = nullptr);
    std::size_t record_selection(const pdf::Object& chosen, std::string_view identity, std::string_view location,
                                 std::size_t occurrences = 1);
    Result<const pdf::Dictionary*> transparency_group(const pdf::Dictionary& owner);
    Result<void> record_group_color_space(const pdf::Dictionary& group, const std::string& location,
                                          const ResourceContext& context, std::set<std::string>* inherited);
    Result<bool> extgstate_has_transparency(const pdf::Dictionary& dictionary);

    // --- tagging and fonts (executor.cpp) --------------------------------------------

    bool inside(const MarkedStack& marked, bool MarkedContent::*flag) const;
    bool has_language(const MarkedStack& marked);
    // Whether the MCID of marked[index] belongs to a structure element with
    // a /Lang (on the current page, which there must be).
    bool tagged_with_language(const MarkedStack& marked, std::size_t index);
    std::optional<std::int64_t> innermost_mcid(const MarkedStack& marked);
    void record_untagged_content(const MarkedStack& marked, const std::string& location, std::string_view kind);
    static bool counted_again(RepeatedFailures& list, LastFinding& last, const std::string& location,
                              std::string_view kind, std::optional<PdfObjectId> page);
    void record_form_mcid();
    void record_font_use(const SelectedFont& font, std::int64_t rendering_mode, const std::string& bytes,
                         const MarkedStack& marked);
    static std::string text_run_key(const FontTextRun& run);

    // --- streams (executor.cpp) --------------------------------------------------------

    Result<void> execute_contents(const pdf::Object& contents, const ResourceContext& context, GraphicsState& state,
                                  GraphicsStack& stack, MarkedStack& marked, const std::string& location,
                                  std::uint64_t depth);
    Result<void> execute_value(const pdf::Object& contents, StreamRun& run, std::uint64_t depth);
    Result<void> execute_bytes(std::string_view bytes, StreamRun& run, std::optional<PdfObjectId> id = std::nullopt);
    Result<void> execute_long_bytes(std::string_view bytes, StreamRun& run, PdfObjectId id);
    std::unique_ptr<AnalysedStream> analyse(std::string_view bytes);
    std::uint64_t byte_level_findings() const;
    Result<void> run_analysed(AnalysedStream& stream, StreamRun& run, bool first);
    Result<void> record_inline_images(const std::vector<InlineImage>& images, StreamRun& run);
    Result<void> run_operations(const ContentOperations& parsed, StreamRun& run, bool check_operands);

    // --- operators (operators.cpp) -------------------------------------------------------

    Result<void> execute_operation(std::string_view op, std::span<const pdf::Object> operands, StreamRun& run,
                                   bool check_operands);
    Result<void> dispatch(std::string_view op, std::span<const pdf::Object> operands, StreamRun& run);
    // Graphics state.
    Result<void> save_graphics_state(StreamRun& run);
    void restore_graphics_state(StreamRun& run);
    Result<void> set_extgstate(const pdf::Name* name, StreamRun& run);
    void set_rendering_intent(const pdf::Name* name, const std::string& location);
    // Path painting.
    void paint_path(std::uint32_t key, StreamRun& run);
    // Colour.
    Result<void> set_device_color(std::uint32_t key, StreamRun& run);
    Result<void> set_color_space(bool stroking, std::span<const pdf::Object> operands, StreamRun& run);
    Result<void> set_pattern_color(bool stroking, std::span<const pdf::Object> operands, StreamRun& run);
    Result<void> paint_shading(const pdf::Name* name, StreamRun& run);
    // Text.
    Result<void> set_font(std::span<const pdf::Object> operands, StreamRun& run);
    Result<void> select_font(const pdf::Name& name, StreamRun& run);
    void set_rendering_mode(std::span<const pdf::Object> operands, StreamRun& run);
    Result<void> show_text(std::span<const pdf::Object> operands, StreamRun& run);
    // XObjects and inline images.
    Result<void> paint_xobject(const pdf::Name* name, StreamRun& run);
    void begin_inline_image(StreamRun& run);
    Result<void> record_inline_image(const InlineImage& image, const std::string& location, StreamRun& run);
    // Marked content.
    void begin_marked_content(const pdf::Name* tag, StreamRun& run);
    Result<void> marked_content_with_properties(bool begins, std::span<const pdf::Object> operands, StreamRun& run);
    void end_marked_content(StreamRun& run);
    void record_artifact_if_nested(const MarkedStack& marked, const std::string& location, bool is_artifact);

    // --- what content invokes (executor.cpp) -----------------------------------------

    // `again`, when given for a painted XObject, receives what a simple
    // image (no masks, no alternates) recorded.
    Result<void> execute_xobject(const pdf::Object& entry, XObjectUseKind kind, const ResourceContext& caller,
                                 std::set<std::string>* inherited, const GraphicsState& state, MarkedStack& marked,
                                 const std::string& location, std::uint64_t depth, RunMemo::XObject* again = nullptr);
    Result<void> execute_form(const pdf::Object& entry, const pdf::Dictionary& dictionary,
                              const ResourceContext& caller, std::set<std::string>* inherited,
                              const GraphicsState& state, MarkedStack& marked, const std::string& location,
                              std::uint64_t depth);
    // `again`, when given, learns whether the pattern is a shading pattern,
    // whose later selections only count its colour space again.
    Result<void> execute_pattern(const pdf::Object& entry, StreamRun& run, const std::string& location,
                                 RunMemo::Pattern* again = nullptr);
    Result<void> execute_pattern_body(const pdf::Object& entry, const pdf::Dictionary& dictionary, bool is_stream,
                                      StreamRun& run, const std::string& location, std::uint64_t depth,
                                      RunMemo::Pattern* again);
    Result<void> execute_type3_glyphs(const SelectedFont& font, const std::string& bytes, StreamRun& run);
    Result<void> execute_standalone_stream(const pdf::Object& entry, const pdf::Stream& stream,
                                           std::optional<PdfObjectId> id, ResourceContext context, StreamRun& run,
                                           const std::string& location);
    static bool starts_with_d1(std::string_view bytes);

    // --- reuse of runs (reuse.cpp) ---------------------------------------------------

    // Runs the contents of a form, pattern or glyph procedure: from a run
    // recorded before when one matches, else executed (and recorded).
    Result<void> execute_unit(const pdf::Object& entry, const ResourceContext& context, GraphicsState state,
                              MarkedStack& marked, const std::string& location, std::uint64_t depth);
    // The same for the contents of a page that other pages run too.
    Result<void> execute_page_unit(const std::vector<PdfObjectId>& key, const pdf::Object& contents,
                                   const ResourceContext& context, const std::string& location);
    // Page contents as a reuse key: the stream or array they name, or the
    // streams of an array written in place; none when they are no such list.
    static std::optional<std::vector<PdfObjectId>> page_contents_key(const pdf::Object& contents);
    void find_shared_page_contents(const std::vector<PageEntry>& pages);
    Result<void> run_unit(RecordedRuns& variants, bool page, const pdf::Object& entry, const ResourceContext& context,
                          GraphicsState state, MarkedStack& marked, const std::string& location, std::uint64_t depth);
    Result<void> record_unit(RecordedRuns& variants, const pdf::Object& entry, const ResourceContext& context,
                             GraphicsState state, MarkedStack& marked, const std::string& location,
                             std::uint64_t depth, std::uint8_t marked_bits);
    Result<bool> replay_unit(RecordedRun& run, bool page, const ResourceContext& context, MarkedStack& marked,
                             const std::string& location);
    Result<void> apply_recorded(RecordedRun& run, const std::string& location, bool first, bool page);
    void swap_findings(Findings& other);
    void invalidate_last_findings();
    std::uint8_t marked_bits(const MarkedStack& marked);
    // Whether `id` is on the path of runs; noted as read by the runs being
    // recorded, except those below which it entered the path.
    bool on_path(PdfObjectId id);
    void enter_path(PdfObjectId id) { visited.emplace(id, visited.size()); }
    void leave_path(PdfObjectId id) { visited.erase(id); }
    void note_page_lookup(std::string_view category, std::string_view name, const pdf::Object* found);
    void note_language(std::int64_t mcid, bool tagged, const MarkedStack& marked, std::size_t index);
    // marked[from...] were read one by one (or, for an EMC, the top removed);
    // `bottom`: the read went past the first entry (found none there).
    void note_marked_read(const MarkedStack& marked, std::size_t from, bool bottom);
    // The runs being recorded cannot be reused (they depend on what is not
    // recorded).
    void taint_recordings();
    // `page_reuse`: the work of a page whose contents are reused, which
    // counts against an allowance of its own (see page_reuse_work).
    Result<void> add_work(std::uint64_t bytes, bool page_reuse = false);

    // --- pages (executor.cpp) ------------------------------------------------------------

    Result<void> execute_appearance_entry(const pdf::Object& entry, const pdf::Dictionary* page_resources,
                                          const std::string& location, std::uint64_t depth);
    Result<void> execute_page(const PageEntry& page_entry);
};

}  // namespace vaskel::content_execution
