/*
 * Shared walking and reading helpers for the interactive inspectors. Location builds a finding's
 * text lazily, as a chain of heads linked to their parents, and FindingRecorder turns a Location
 * into a RuleFailure, writing the full text only where it may be shown. The typed reads resolve
 * entries within a reference-depth bound, inherited_entry climbs /Parent chains, and PageBoxes
 * caches each page's box to test annotation rectangles against it. for_each_form_field walks the
 * AcroForm field tree with an explicit stack. The page annotation walk shares one seen set across
 * all pages, so each referenced annotation is visited once.
 */
#include "interactive/walks.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <utility>

#include "engine/text.hpp"
#include "interactive/interactive.hpp"

namespace vaskel {

namespace interactive {

// --- locations ------------------------------------------------------------------------

Location Location::root(std::string text) {
    // length counts the bytes that text() will produce, so callers can judge size without building
    // the string.
    Location location;
    location.length = text.size();
    location.head = std::move(text);
    return location;
}

// Stores the parent's address, not a copy, so the parent must outlive this location and every copy
// of it. The length saturates instead of wrapping.
Location Location::below(const Location& parent, std::string head) {
    Location location;
    location.parent = &parent;
    location.length = saturating_add(parent.length, head.size());
    location.head = std::move(head);
    return location;
}

// Copies this node, replaces tail with piece and adds one repeat. Example: calling .repeated("
// next") twice on root("Outline") gives repeat 2, which prints "Outline next next".
Location Location::repeated(std::string_view piece) const {
    Location location = *this;
    location.tail = piece;
    location.repeat = repeat + 1;
    location.length = saturating_add(length, piece.size());
    return location;
}

// Collects the chain from leaf to root, then prints it root first: each node's head followed by
// its tail repeated repeat times.
std::string Location::text() const {
    std::vector<const Location*> chain;
    for (const Location* node = this; node != nullptr; node = node->parent) chain.push_back(node);
    std::string out;
    // Reserves space only when length is below 1 GiB, so a saturated or huge length never causes a
    // giant allocation up front.
    if (length < (std::uint64_t{1} << 30)) out.reserve(static_cast<std::size_t>(length));
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        out += (*it)->head;
        for (std::uint64_t i = 0; i < (*it)->repeat; ++i) out += (*it)->tail;
    }
    return out;
}

void FindingRecorder::add(std::vector<RuleFailure>& list, const Location& location, std::string_view suffix,
                          std::optional<PdfObjectId> id) {
    // serial counts calls across all lists, so a placeholder carries the call's overall position,
    // not its index in the list.
    ++serial;
    std::string text;
    // The first finding of each list always gets its real text. A later finding gets it only while
    // its length stays within full_text_limit.
    if (list.empty() || location.length <= full_text_limit) {
        text = location.text();
    } else {
        // Never reported: the aggregation shows the first instance only.
        text = format("(location {} of {} bytes)", serial, location.length);
    }
    text += suffix;
    list.push_back(RuleFailure{std::move(text), id});
}

// --- typed reads --------------------------------------------------------------------------

const pdf::Dictionary* dictionary_of(const pdf::Object* object) {
    // Null gives null, and a stream gives its dictionary. Any other object gives null.
    if (object == nullptr) return nullptr;
    if (const auto* dictionary = object->as<pdf::Dictionary>()) return dictionary;
    if (const auto* stream = object->as<pdf::Stream>()) return &stream->dict;
    return nullptr;
}

// A key mapped to an explicit null counts as absent.
bool has_value(const pdf::Dictionary& dictionary, std::string_view key) {
    const pdf::Object* value = dictionary.get(key);
    return value != nullptr && !value->is_null();
}

std::optional<std::array<double, 4>> number_rectangle(const pdf::Document& document, const pdf::Object* value,
                                                      std::uint64_t max_depth) {
    const auto* array = value != nullptr ? value->as<pdf::Array>() : nullptr;
    // Only an array of exactly four numbers yields a rectangle; any other shape gives nullopt.
    if (array == nullptr || array->items.size() != 4) return std::nullopt;
    std::array<double, 4> numbers{};
    for (std::size_t i = 0; i < 4; ++i) {
        // Elements are read as written: a reference is not a number.
        const std::optional<double> number = object_number(array->items[i]);
        if (!number) return std::nullopt;
        numbers[i] = *number;
    }
    return numbers;
}

Result<bool> has_zero_size_rect(const pdf::Document& document, const pdf::Dictionary& annotation, double epsilon,
                                std::uint64_t max_depth) {
    // True when both the width and the height are within epsilon of zero. Example: Rect [10 20
    // 10.0005 20] with epsilon 0.001 gives true. A /Rect that is not four numbers gives false, not
    // an error.
    VASKEL_TRY(rect, resolved_entry(document, annotation, "Rect", max_depth));
    const auto numbers = number_rectangle(document, *rect, max_depth);
    if (!numbers) return false;
    const auto& r = *numbers;
    return std::fabs(r[0] - r[2]) <= epsilon && std::fabs(r[1] - r[3]) <= epsilon;
}

Result<const pdf::Object*> inherited_entry(const pdf::Document& document, const pdf::Dictionary& dictionary,
                                           std::string_view key, std::uint64_t max_depth) {
    // parents holds the ids of referenced ancestors, so a /Parent cycle through references ends in
    // ReferenceDepth instead of looping.
    Visited parents;
    const pdf::Dictionary* node = &dictionary;
    for (std::uint64_t steps = 0;; ++steps) {
        // A key that is present but resolves to nothing does not end the search; the walk moves on
        // to the parent.
        if (has_value(*node, key)) {
            VASKEL_TRY(value, resolved_entry(document, *node, key, max_depth));
            if (*value != nullptr) return *value;
        }
        const pdf::Object* parent = node->get("Parent");
        // A missing or null /Parent ends the search with nullptr, not an error. So does a parent
        // that is not a dictionary (checked below).
        if (parent == nullptr || parent->is_null()) return nullptr;
        if (const auto id = reference_id(parent); id && !parents.insert(*id)) {
            return std::unexpected(PdfError::reference_depth(max_depth));
        }
        // steps also bounds chains of direct parent dictionaries, which have no id to record.
        if (steps >= max_depth) return std::unexpected(PdfError::reference_depth(max_depth));
        VASKEL_TRY(resolved, resolve_optional(document, *parent, max_depth));
        node = dictionary_of(*resolved);
        if (node == nullptr) return nullptr;
    }
}

// --- page boxes -----------------------------------------------------------------------------------

Result<bool> PageBoxes::is_outside(const PageAnnotation& annotation) {
    // An annotation with no page is never outside.
    if (annotation.page == nullptr) return false;
    // The cache grows on demand. The outer optional marks a page as computed, and the inner one
    // records whether its box could be read.
    if (boxes_.size() <= annotation.page_index) boxes_.resize(annotation.page_index + 1);
    auto& cached = boxes_[annotation.page_index];
    if (!cached) {
        // /CropBox is tried first and /MediaBox second, both through /Parent inheritance.
        VASKEL_TRY(crop, inherited_entry(document_, *annotation.page, "CropBox", max_depth_));
        const pdf::Object* box = *crop;
        if (box == nullptr) {
            VASKEL_TRY(media, inherited_entry(document_, *annotation.page, "MediaBox", max_depth_));
            box = *media;
        }
        cached = number_rectangle(document_, box, max_depth_);
    }
    // An unreadable page box is cached too, so it is not read again, and the page's annotations
    // count as not outside.
    if (!*cached) return false;
    VASKEL_TRY(rect_lookup, resolved_entry(document_, *annotation.dictionary, "Rect", max_depth_));
    const auto rect = number_rectangle(document_, *rect_lookup, max_depth_);
    if (!rect) return false;
    const auto& b = **cached;
    const auto& r = *rect;
    // Normalised ranges; fmin and fmax pass over a NaN.
    const double box_x0 = std::fmin(b[0], b[2]), box_x1 = std::fmax(b[0], b[2]);
    const double box_y0 = std::fmin(b[1], b[3]), box_y1 = std::fmax(b[1], b[3]);
    const double x0 = std::fmin(r[0], r[2]), x1 = std::fmax(r[0], r[2]);
    const double y0 = std::fmin(r[1], r[3]), y1 = std::fmax(r[1], r[3]);
    // Outside only when the two rectangles share no point; touching an edge counts as inside.
    // Example: box [0 0 612 792] and rect [700 10 720 20] give x0 = 700 > 612, so the annotation
    // is outside.
    return x1 < box_x0 || x0 > box_x1 || y1 < box_y0 || y0 > box_y1;
}

// --- the field tree ---------------------------------------------------------------------------

Result<void> for_each_form_field(const pdf::Document& document, const pdf::Dictionary& acro_form,
                                 const SafetyLimits& limits, const FieldVisitor& visitor) {
    // Fields are visited in preorder, in /Fields order, each parent before its kids.
    const std::uint64_t max_depth = limits.max_reference_depth;
    VASKEL_TRY(fields_lookup, resolved_entry(document, acro_form, "Fields", max_depth));
    const auto* fields = *fields_lookup != nullptr ? (*fields_lookup)->as<pdf::Array>() : nullptr;
    if (fields == nullptr) return {};

    // One frame per open level: the array being walked, the next index, and
    // the field whose kids these are (its location is the parent of theirs).
    struct Frame {
        const pdf::Array* items;
        std::size_t next = 0;
        std::uint64_t depth = 0;
        bool are_kids = false;
        // Held through unique_ptr so its address stays fixed while the stack vector reallocates,
        // because the kids' locations point at it through Location::below.
        std::unique_ptr<Location> owner;  // the location of the field whose /Kids these are
    };
    std::vector<Frame> stack;
    stack.push_back(Frame{fields, 0, 0, false, nullptr});
    // A field reached twice through the same reference is visited only once, which also ends /Kids
    // cycles.
    std::set<PdfObjectId> visited;

    while (!stack.empty()) {
        Frame& frame = stack.back();
        // A finished level is popped, and its owner location is freed with it.
        if (frame.next >= frame.items->items.size()) {
            stack.pop_back();
            continue;
        }
        // next advances before the visitor runs, so after a kids frame is popped this frame
        // resumes at the following element.
        const std::size_t index = frame.next++;
        const pdf::Object& element = frame.items->items[index];
        const std::uint64_t depth = frame.depth;
        const bool is_kid = frame.are_kids;
        VASKEL_TRY(resolved, resolve_optional(document, element, max_depth));
        const auto* field = *resolved != nullptr ? (*resolved)->as<pdf::Dictionary>() : nullptr;
        // Elements that do not resolve to a dictionary are skipped silently.
        if (field == nullptr) continue;
        // A kid without /T is a widget of its parent field, not a field.
        if (is_kid && !has_value(*field, "T")) continue;
        // The depth check follows the /T skip, so a too-deep widget kid is ignored while a
        // too-deep field is an error. Top-level fields have depth 0.
        if (depth > max_depth) return std::unexpected(PdfError::reference_depth(max_depth));
        const std::optional<PdfObjectId> id = reference_id(element);
        if (id && !visited.insert(*id).second) continue;

        // Kid locations chain onto their owner's. Example: kid 3 of kid 0 of the third top-level
        // field reads "AcroForm field 2 child 0 child 3".
        auto location = std::make_unique<Location>(
            is_kid ? Location::below(*frame.owner, format(" child {}", index))
                   : Location::root(format("AcroForm field {}", index)));
        // An error from the visitor ends the whole walk.
        VASKEL_TRY(visited_field, visitor(*field, *location, id));
        VASKEL_TRY(kids_lookup, resolved_entry(document, *field, "Kids", max_depth));
        const auto* kids = *kids_lookup != nullptr ? (*kids_lookup)->as<pdf::Array>() : nullptr;
        // A missing or empty /Kids pushes no frame, so the location is freed at the end of this
        // iteration.
        if (kids != nullptr && !kids->items.empty()) {
            // `frame` may move when the stack grows; it is not used below.
            stack.push_back(Frame{kids, 0, saturating_add(depth, 1), true, std::move(location)});
        }
    }
    return {};
}

}  // namespace interactive

// --- the page annotation walk ---------------------------------------------------------------

Result<void> interactive::for_each_annotation_of_page(const pdf::Document& document, const pdf::Dictionary& page,
                                                   std::size_t page_index, std::set<PdfObjectId>& seen,
                                                   std::uint64_t max_depth,
                                                   const std::function<Result<void>(const PageAnnotation&)>& callback) {
    // A page with no /Annots array visits nothing.
    VASKEL_TRY(annots_lookup, resolved_entry(document, page, "Annots", max_depth));
    const auto* annots = *annots_lookup != nullptr ? (*annots_lookup)->as<pdf::Array>() : nullptr;
    if (annots == nullptr) return {};
    for (std::size_t index = 0; index < annots->items.size(); ++index) {
        const pdf::Object& element = annots->items[index];
        const std::optional<PdfObjectId> id = reference_id(element);
        // The id is recorded before resolving, so a reference whose target is not a dictionary is
        // also never tried again on later pages.
        if (id && !seen.insert(*id).second) continue;
        VASKEL_TRY(resolved, resolve_optional(document, element, max_depth));
        const auto* annotation = *resolved != nullptr ? (*resolved)->as<pdf::Dictionary>() : nullptr;
        if (annotation == nullptr) continue;
        // page_number is page_index + 1.
        VASKEL_TRY(done, callback(PageAnnotation{page_index + 1, index, annotation, id, &page, page_index}));
    }
    return {};
}

Result<void> for_each_page_annotation(const pdf::Document& document, const std::vector<PageEntry>& pages,
                                      const SafetyLimits& limits,
                                      const std::function<Result<void>(const PageAnnotation&)>& callback) {
    // A single seen set serves all pages, so an annotation shared by reference is visited on its
    // first page only.
    std::set<PdfObjectId> seen;
    for (std::size_t page_index = 0; page_index < pages.size(); ++page_index) {
        VASKEL_TRY(page_lookup, page_dictionary(document, pages[page_index], limits));
        // A page whose dictionary is not found is skipped but keeps its index, so page numbers
        // still follow the page list.
        if (*page_lookup == nullptr) continue;
        VASKEL_TRY(done, interactive::for_each_annotation_of_page(document, **page_lookup, page_index, seen,
                                                                  limits.max_reference_depth, callback));
    }
    return {};
}

}  // namespace vaskel
