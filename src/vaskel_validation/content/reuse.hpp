#pragma once
// The records of reuse (reuse.cpp): a run being recorded, and a recorded
// run with what it added and what it read beyond its entry state. Private to
// the content module.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "content/executor.hpp"

namespace vaskel::content_execution {

// What a look-up in the page's resources found: nothing, a reference, or an
// object in place (known by its address in the document).
struct LookupResult {
    std::optional<PdfObjectId> reference;
    const pdf::Object* object = nullptr;
    friend bool operator==(const LookupResult&, const LookupResult&) = default;
};

// A run being recorded: where its entry state ends (the length of the path
// of runs, the marked content open) and what it read beyond it.
struct ActiveRecording {
    std::size_t path_length = 0;  // visited.size() when the run started
    const MarkedStack* marked = nullptr;
    std::size_t marked_size = 0;
    std::size_t form_invocations = 0;  // when the run started
    bool reads_marked = false;
    bool tainted = false;
    std::map<std::string, LookupResult, std::less<>> lookups;
    std::map<PdfObjectId, bool> visits;
    std::map<std::int64_t, bool> languages;

    // Whether the noted reads may grow: false once the recording cannot be
    // kept.
    bool noting() {
        constexpr std::size_t max_dependencies = 4096;  // noted reads kept per recording
        if (tainted) return false;
        if (lookups.size() + visits.size() + languages.size() >= max_dependencies) tainted = true;
        return !tainted;
    }
};

// What a run added, with every location text (a prefix of every description
// and first location, the text of a direct resource key) relative to the
// run's location when `relative`.
struct RecordedFindings {
    struct Repeated {
        std::vector<RuleFailure> distinct;
        std::uint64_t total = 0;
    };
    struct Selection {
        pdf::Object value;
        std::string location;
        std::string identity;
        std::size_t occurrences = 0;
    };
    struct Font {
        FontUse use;
        std::vector<bool> kept;
    };
    std::array<Repeated, 20> repeated;  // the summary's RepeatedFailures lists (see reuse.cpp)
    std::vector<Selection> selections;
    std::vector<ExtGStateUse> extgstates;
    std::vector<Font> fonts;
    std::array<std::optional<std::string>, 3> contexts;  // the inline-image first locations
    std::vector<XObjectUse> xobjects;
    std::vector<std::pair<PdfObjectId, FormXObjectUse>> forms;
    std::vector<std::pair<std::string, std::string>> intents;
    std::vector<std::pair<std::string, std::string>> operators;
    bool transparency = false;
    bool odd_hex_string = false;
    bool non_hex_character = false;
    bool uses_default_gray = false;
    bool opened_mcid = false;
    bool relative = false;
};

struct RecordedRun {
    // The entry state. Page contents note every look-up in their resources,
    // and may be reused with other resources.
    const pdf::Dictionary* resources = nullptr;
    bool resources_are_inherited = false;
    bool inspect_pdfua_content = false;
    bool uncolored_type3_glyph = false;
    bool page_color_spaces_hidden = false;
    GraphicsState state;
    std::uint64_t depth = 0;
    bool has_page_id = false;
    std::uint8_t marked_bits = 0;
    bool reads_marked = false;
    MarkedStack entry_marked;  // when reads_marked
    // When reads_marked, the whole stack the run left; else what it left
    // open above the entries it started in.
    MarkedStack final_marked;
    // What it read beyond its entry state.
    std::vector<std::pair<std::string, LookupResult>> lookups;
    std::vector<std::pair<PdfObjectId, bool>> visits;
    std::vector<std::pair<std::int64_t, bool>> languages;
    std::optional<PdfObjectId> page_id;  // of the recorded run, which the languages were read for
    std::size_t form_invocations = 0;
    RecordedFindings findings;
    std::size_t memory = 0;
    // Where the recording was added last. Added again at the same location,
    // page and findings, it only counts again what is there already.
    struct Applied {
        std::uint64_t serial = 0;
        std::string location;
        std::uint32_t page = 0;
        std::optional<PdfObjectId> page_id;
        std::vector<RuleFailure> heads;  // the first finding of each list, as added there
        std::vector<std::size_t> selections;  // indexes in summary.selected_color_spaces
        std::vector<XObjectUse*> xobjects;
        std::vector<FormXObjectUse*> forms;
    };
    std::optional<Applied> applied;
};

}  // namespace vaskel::content_execution
