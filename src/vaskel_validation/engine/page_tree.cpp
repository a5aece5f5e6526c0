/*
 * Turns the catalog's /Pages tree into a flat list of page entries, and maps an entry back to its
 * page dictionary. collect_pages builds a PageTreeWalk, whose run visits the root and then drains
 * an explicit stack of frames, one for each /Pages node whose /Kids are still being read. visit
 * checks depth, node count and cycles, appends leaves to pages, and pushes a frame for an
 * intermediate node. The set path is updated in step with each push and pop, so only a reference
 * back to an ancestor counts as a cycle; a page shared by two parents does not.
 */
#include "engine/page_tree.hpp"

#include <map>
#include <set>

#include "engine/object_resolution.hpp"

namespace vaskel {

Result<const pdf::Dictionary*> page_dictionary(const pdf::Document& document, const PageEntry& entry,
                                               const SafetyLimits& limits) {
    // An inline entry already holds its own copy. An indirect one is rebuilt as a reference, so
    // resolution follows the same depth limit and missing-object handling as the walk.
    if (const auto* direct = std::get_if<PageEntry::Direct>(&entry.value)) return direct->dictionary.get();
    const pdf::Object reference = pdf::Reference{to_reader_object_id(*entry.indirect_id())};
    VASKEL_TRY(resolved, resolve_optional(document, reference, limits.max_reference_depth));
    // A missing object or a non-dictionary gives nullptr rather than an error.
    return *resolved != nullptr ? (*resolved)->as<pdf::Dictionary>() : nullptr;
}

namespace {

constexpr const char* unrecognized_node = "page tree node has a missing or unrecognized /Type";

// The walk keeps its own stack instead of recursing, so that a deep tree
// allowed by generous limits cannot exhaust the call stack.
struct PageTreeWalk {
    const pdf::Document& document;
    const SafetyLimits& limits;
    std::vector<PageEntry> pages;

    struct Frame {
        const pdf::Array* kids;
        std::size_t next = 0;
        std::uint64_t depth = 0;
        std::optional<PdfObjectId> on_path;  // the reference that led to this node
    };
    // The last frame pushed is finished first, so a node's children are all listed before its next
    // sibling: depth first, in /Kids order.
    std::vector<Frame> stack;
    // References of the nodes from the root to the current one.
    std::set<PdfObjectId> path;
    // Counts every node visited in the whole walk, leaves included, not only distinct ones.
    std::uint64_t visited_nodes = 0;
    // One shared copy per inline page dictionary.
    std::map<const pdf::Dictionary*, std::shared_ptr<const pdf::Dictionary>> direct_copies;

    Result<void> visit(const pdf::Object& node, std::uint64_t depth) {
        // The /Pages root is depth 0. With max_reference_depth 3, nodes at depths 0 to 2 are
        // visited and a node at depth 3 fails.
        if (depth >= limits.max_reference_depth) {
            return std::unexpected(PdfError::reference_depth(limits.max_reference_depth));
        }
        visited_nodes = saturating_add(visited_nodes, 1);
        if (visited_nodes > limits.max_object_count) {
            return std::unexpected(PdfError::too_many_objects(visited_nodes, limits.max_object_count));
        }

        std::optional<PdfObjectId> reference;
        if (const auto* r = node.as<pdf::Reference>()) {
            reference = to_pdf_object_id(r->id);
            // path holds only ancestors, so reaching the same node again through another parent is
            // allowed, while a kid pointing back at its own ancestor fails with the depth error.
            if (path.contains(*reference)) {
                return std::unexpected(PdfError::reference_depth(limits.max_reference_depth));
            }
        }
        VASKEL_TRY(resolved, resolve_optional(document, node, limits.max_reference_depth));
        if (*resolved == nullptr) return {};  // a reference to a missing object

        const auto* dictionary = (*resolved)->as<pdf::Dictionary>();
        if (dictionary == nullptr) return std::unexpected(PdfError::unexpected_object(unrecognized_node));
        VASKEL_TRY(type, resolved_name(document, *dictionary, "Type", limits.max_reference_depth));

        if (*type == "Page") {
            if (reference) {
                pages.push_back(PageEntry{PageEntry::Indirect{*reference}});
            } else {
                // Keyed by the inline dictionary's address in the document, so reaching it twice
                // reuses the first copy.
                auto& copy = direct_copies[dictionary];
                if (!copy) copy = std::make_shared<const pdf::Dictionary>(*dictionary);
                pages.push_back(PageEntry{PageEntry::Direct{copy}});
            }
            return {};
        }
        if (*type != "Pages") return std::unexpected(PdfError::unexpected_object(unrecognized_node));

        VASKEL_TRY(kids, resolved_entry(document, *dictionary, "Kids", limits.max_reference_depth));
        const auto* array = *kids != nullptr ? (*kids)->as<pdf::Array>() : nullptr;
        // With no array, the node pushes no frame and its reference never enters path, so nothing
        // has to be undone.
        if (array == nullptr) return {};
        // An inline /Pages node has no reference and never joins path; the matching erase happens
        // when run pops this frame.
        if (reference) path.insert(*reference);
        stack.push_back(Frame{array, 0, depth, reference});
        return {};
    }

    Result<void> run(const pdf::Object& root) {
        if (auto visited = visit(root, 0); !visited) return visited;
        while (!stack.empty()) {
            Frame& frame = stack.back();
            // All kids are read. The node leaves path before its frame is dropped, so later
            // siblings may lead to the same subtree again.
            if (frame.next == frame.kids->items.size()) {
                if (frame.on_path) path.erase(*frame.on_path);
                stack.pop_back();
                continue;
            }
            // `visit` may push a frame, which invalidates `frame`.
            const pdf::Object& kid = frame.kids->items[frame.next++];
            // Arguments are evaluated before the call, so frame.depth is read while frame is still
            // valid. kid refers into the document's array, not into the stack.
            if (auto visited = visit(kid, frame.depth + 1); !visited) return visited;
        }
        return {};
    }
};

}  // namespace

Result<std::vector<PageEntry>> collect_pages(const pdf::Document& document, const pdf::Dictionary& catalog,
                                             const SafetyLimits& limits) {
    // A null /Pages is the same as none.
    if (!contains_key(catalog, "Pages")) return std::vector<PageEntry>{};
    // Fields in declaration order: no pages, an empty stack and path, a node count of 0, and no
    // copies.
    PageTreeWalk walk{document, limits, {}, {}, {}, 0, {}};
    if (auto walked = walk.run(*catalog.get("Pages")); !walked) return std::unexpected(std::move(walked.error()));
    return std::move(walk.pages);
}

}  // namespace vaskel
