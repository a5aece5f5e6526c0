#pragma once
// Pieces shared by the action, annotation and form inspectors: location
// texts that are written out only when a finding needs them, the field-tree
// walk, and small typed reads.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/error.hpp"
#include "engine/limits.hpp"
#include "engine/object_resolution.hpp"
#include "engine/report.hpp"
#include "interactive/interactive.hpp"
#include "pdf/reader.hpp"

namespace vaskel::interactive {

// A location text kept as a chain: the parent's text, then `head`, then
// `tail` written `repeat` times. A long run of outline siblings or of /Next
// links is one node with a count, so walking costs nothing per step; the
// text is written out only for the findings that need it.
struct Location {
    const Location* parent = nullptr;
    std::string head;
    std::string_view tail;  // a constant piece such as " sibling"
    std::uint64_t repeat = 0;
    std::uint64_t length = 0;  // of the whole text, saturating

    static Location root(std::string text);
    // `head` after `parent`.
    static Location below(const Location& parent, std::string head);
    // This location with one more `tail` (which must be its own tail, or any
    // tail when it has none yet).
    Location repeated(std::string_view piece) const;

    std::string text() const;
};

// Findings whose location texts may grow with the walk. Only the first
// instance of a list is ever reported, with its full text; a later instance
// with a long location is stored under a short stand-in text (unique per
// walk, so no two instances look equal), which keeps a walk over many
// outline items or /Next links linear in time and memory.
struct FindingRecorder {
    static constexpr std::uint64_t full_text_limit = 256;
    std::uint64_t serial = 0;

    void add(std::vector<RuleFailure>& list, const Location& location, std::string_view suffix,
             std::optional<PdfObjectId> id);
};

// A dictionary, or a stream's dictionary; nullptr for anything else.
const pdf::Dictionary* dictionary_of(const pdf::Object* object);

// Present and its direct value not null.
bool has_value(const pdf::Dictionary& dictionary, std::string_view key);

// An array of four numbers.
std::optional<std::array<double, 4>> number_rectangle(const pdf::Document& document, const pdf::Object* value,
                                                      std::uint64_t max_depth);

// /Rect resolves to four numbers whose width and height are both at most `epsilon`.
Result<bool> has_zero_size_rect(const pdf::Document& document, const pdf::Dictionary& annotation, double epsilon,
                                std::uint64_t max_depth);

// The first value of `key` on `dictionary` or up its /Parent chain (at most
// `max_depth` steps; a /Parent met twice is a ReferenceDepth error),
// resolved; nullptr when no node has it.
Result<const pdf::Object*> inherited_entry(const pdf::Document& document, const pdf::Dictionary& dictionary,
                                           std::string_view key, std::uint64_t max_depth);

// Whether annotations lie outside their page's crop box: the page's
// /CropBox, else its /MediaBox, each looked up on the page and then up the
// /Parent chain (at most `max_depth` steps; a /Parent met twice is a
// ReferenceDepth error). The box of a page is looked up once.
class PageBoxes {
public:
    explicit PageBoxes(const pdf::Document& document, std::uint64_t max_depth) : document_(document), max_depth_(max_depth) {}

    // False unless the box and the annotation's /Rect are both four numbers
    // and the /Rect lies entirely on one side of the box; touching edges are
    // inside.
    Result<bool> is_outside(const PageAnnotation& annotation);

private:
    const pdf::Document& document_;
    std::uint64_t max_depth_;
    std::vector<std::optional<std::optional<std::array<double, 4>>>> boxes_;  // per page index, once looked up
};

// The annotations of one page for `for_each_page_annotation`; `seen` holds
// the references met so far in the document.
Result<void> for_each_annotation_of_page(const pdf::Document& document, const pdf::Dictionary& page,
                                         std::size_t page_index, std::set<PdfObjectId>& seen, std::uint64_t max_depth,
                                         const std::function<Result<void>(const PageAnnotation&)>& callback);

// The field tree below the interactive form's /Fields, depth first: each
// field with its location ("AcroForm field {i}", "{parent} child {j}"). An
// element of /Kids is a field only when it has a non-null /T; an indirect
// field met before is skipped; a field deeper than `max_reference_depth` is a
// ReferenceDepth error. The walk keeps its own stack.
using FieldVisitor =
    std::function<Result<void>(const pdf::Dictionary& field, const Location& location, std::optional<PdfObjectId> id)>;
Result<void> for_each_form_field(const pdf::Document& document, const pdf::Dictionary& acro_form,
                                 const SafetyLimits& limits, const FieldVisitor& visitor);

}  // namespace vaskel::interactive
