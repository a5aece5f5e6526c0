#pragma once
// The content executor's walker, shared by the walk itself (executor.cpp:
// pages, appearances, forms, patterns, Type3 glyph procedures, the passes
// over each stream) and the operators it runs (operators.cpp). Private to
// the content module.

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
};

struct GraphicsState {
    std::optional<SelectedFont> font;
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
};

struct MarkedContent {
    std::optional<std::int64_t> mcid;
    bool actual_text_present = false;
    bool lang_present = false;
    bool is_artifact = false;
    bool is_tagged_content = false;
};

using GraphicsStack = std::vector<GraphicsState>;
using MarkedStack = std::vector<MarkedContent>;

// A stream analysed once for its later runs (see ContentExecutor::execute_bytes).
struct AnalysedStream;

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
    ContentExecutionSummary summary;
    std::map<ResourceKey, std::size_t> font_indices;
    // Per entry of summary.fonts: the text runs already recorded (their
    // bytes, ActualText flag, page and MCID), and whether the font is
    // composite.
    struct FontRuns {
        std::unordered_set<std::string> seen;
        bool composite = false;
    };
    std::vector<FontRuns> font_runs;
    std::set<ResourceKey> extgstate_keys;  // the keys already in summary.extgstates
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
    std::map<std::string, std::map<std::string, std::size_t>, std::less<>> color_space_slots;
    std::vector<PdfObjectId> form_stack;
    std::set<PdfObjectId> visited;
    std::size_t form_invocations = 0;
    std::uint32_t current_page = 0;
    std::optional<PdfObjectId> current_page_object_id;
    // Streams run more than once, analysed once (see execute_bytes).
    std::set<PdfObjectId> met_once;
    std::map<PdfObjectId, std::unique_ptr<AnalysedStream>> analysed;
    std::size_t analysed_memory = 0;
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

    // --- colour (executor.cpp) -------------------------------------------------------

    Result<ColorSpaceSelection> color_space_selection(const pdf::Object& value);
    Result<std::optional<ColorSpaceSelection>> record_color_space(const pdf::Object& value, const std::string& location,
                                                                  const ResourceContext& context,
                                                                  std::set<std::string>* inherited,
                                                                  std::optional<std::string_view> written = {});
    void record_selection(const pdf::Object& chosen, std::string identity, const std::string& location);
    Result<const pdf::Dictionary*> transparency_group(const pdf::Dictionary& owner);
    Result<void> record_group_color_space(const pdf::Dictionary& group, const std::string& location,
                                          const ResourceContext& context, std::set<std::string>* inherited);
    Result<bool> extgstate_has_transparency(const pdf::Dictionary& dictionary);

    // --- tagging and fonts (executor.cpp) --------------------------------------------

    bool inside(const MarkedStack& marked, bool MarkedContent::*flag) const;
    bool has_language(const MarkedStack& marked) const;
    void record_untagged_content(const MarkedStack& marked, const std::string& location, std::string_view kind);
    static bool counted_again(RepeatedFailures& list, LastFinding& last, const std::string& location,
                              std::string_view kind, std::optional<PdfObjectId> page);
    void record_form_mcid();
    void record_font_use(const SelectedFont& font, std::int64_t rendering_mode, const std::string& bytes,
                         const MarkedStack& marked);
    static std::string text_run_key(const FontTextRun& run);
    bool is_composite_font(const pdf::Object& font);

    // --- streams (executor.cpp) --------------------------------------------------------

    Result<void> execute_contents(const pdf::Object& contents, const ResourceContext& context, GraphicsState& state,
                                  GraphicsStack& stack, MarkedStack& marked, const std::string& location,
                                  std::uint64_t depth);
    Result<void> execute_value(const pdf::Object& contents, StreamRun& run, std::uint64_t depth);
    Result<void> execute_bytes(std::string_view bytes, StreamRun& run, std::optional<PdfObjectId> id = std::nullopt);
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

    Result<void> execute_xobject(const pdf::Object& entry, XObjectUseKind kind, const ResourceContext& caller,
                                 std::set<std::string>* inherited, const GraphicsState& state, MarkedStack& marked,
                                 const std::string& location, std::uint64_t depth);
    Result<void> execute_form(const pdf::Object& entry, const pdf::Dictionary& dictionary,
                              const ResourceContext& caller, std::set<std::string>* inherited,
                              const GraphicsState& state, MarkedStack& marked, const std::string& location,
                              std::uint64_t depth);
    Result<void> execute_pattern(const pdf::Object& entry, StreamRun& run, const std::string& location);
    Result<void> execute_pattern_body(const pdf::Object& entry, const pdf::Dictionary& dictionary, bool is_stream,
                                      StreamRun& run, const std::string& location, std::uint64_t depth);
    Result<void> execute_type3_glyphs(const SelectedFont& font, const std::string& bytes, StreamRun& run);
    Result<void> execute_standalone_stream(const pdf::Object& entry, const pdf::Stream& stream,
                                           std::optional<PdfObjectId> id, ResourceContext context, StreamRun& run,
                                           const std::string& location);
    static bool starts_with_d1(std::string_view bytes);

    // --- pages (executor.cpp) ------------------------------------------------------------

    Result<void> execute_appearance_entry(const pdf::Object& entry, const pdf::Dictionary* page_resources,
                                          const std::string& location, std::uint64_t depth);
    Result<void> execute_page(const PageEntry& page_entry);
};

}  // namespace vaskel::content_execution
