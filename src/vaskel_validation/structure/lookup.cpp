// The element behind an annotation's or a field's /StructParent, through
// the parent tree, and its standard type through the walk's role map.

#include <algorithm>
#include <set>

#include "engine/object_resolution.hpp"
#include "structure/structure.hpp"

namespace vaskel::structure {

// The two limits are copied out, while the document and the tree summary are held by reference and
// must outlive the lookup.
ElementLookup::ElementLookup(const pdf::Document& document, const StructureTreeSummary& tree,
                             const SafetyLimits& limits)
    : document_(document),
      tree_(tree),
      max_object_count_(limits.max_object_count),
      max_reference_depth_(limits.max_reference_depth) {}

// Each missing step (no catalog, no root dictionary, no parent-tree dictionary) leaves
// parent_tree_ null, and element_of then answers null for every object without reading anything.
Result<void> ElementLookup::open(const pdf::Dictionary* catalog) {
    if (catalog == nullptr) return {};
    VASKEL_TRY(root_lookup, resolved_entry(document_, *catalog, "StructTreeRoot", max_reference_depth_));
    const auto* root = *root_lookup != nullptr ? (*root_lookup)->as<pdf::Dictionary>() : nullptr;
    if (root == nullptr) return {};
    VASKEL_TRY(tree, resolved_entry(document_, *root, "ParentTree", max_reference_depth_));
    parent_tree_ = *tree != nullptr ? (*tree)->as<pdf::Dictionary>() : nullptr;
    return {};
}

Result<void> ElementLookup::read_parent_tree() {
    // The flag is set before the walk, so a walk that fails is not retried by later lookups;
    // entries_ is only filled at the end and stays empty after an error.
    parent_tree_read_ = true;
    if (parent_tree_ == nullptr) return {};
    struct Pending {
        const pdf::Dictionary* node;
        std::uint64_t depth;
    };
    std::vector<Pending> stack{{parent_tree_, 0}};
    std::set<PdfObjectId> kids_seen;
    std::uint64_t nodes = 0;
    // Keys in walk order (a node's /Nums before its /Kids, kids in order),
    // so that a key listed twice keeps the entry a search would meet first.
    std::vector<std::pair<std::int64_t, const pdf::Object*>> found;
    while (!stack.empty()) {
        const Pending current = stack.back();
        stack.pop_back();
        // Every popped node counts against max_object_count_, whether or not it has /Nums or
        // /Kids.
        if (++nodes > max_object_count_) return std::unexpected(PdfError::too_many_objects(nodes, max_object_count_));
        VASKEL_TRY(nums_lookup, resolved_entry(document_, *current.node, "Nums", max_reference_depth_));
        if (const auto* nums = *nums_lookup != nullptr ? (*nums_lookup)->as<pdf::Array>() : nullptr) {
            // Items are taken in key-value pairs. An odd trailing item is ignored and a pair with
            // a non-integer key is skipped: [3 a 1 b x] gives (3,a) and (1,b).
            for (std::size_t i = 0; i + 1 < nums->items.size(); i += 2) {
                if (const auto* key = nums->items[i].as<std::int64_t>()) found.emplace_back(*key, &nums->items[i + 1]);
            }
        }
        VASKEL_TRY(kids_lookup, resolved_entry(document_, *current.node, "Kids", max_reference_depth_));
        const auto* kids = *kids_lookup != nullptr ? (*kids_lookup)->as<pdf::Array>() : nullptr;
        if (kids == nullptr) continue;
        const std::uint64_t depth = saturating_add(current.depth, 1);
        // The root's kids sit at depth 1. With a limit of 2, a depth-2 node that has kids would
        // put them at 3 and fails, while a leaf at depth 2 passes.
        if (depth > max_reference_depth_ && !kids->items.empty()) {
            return std::unexpected(PdfError::reference_depth(max_reference_depth_));
        }
        // Pushed in reverse, so the first kid is walked first.
        for (auto it = kids->items.rbegin(); it != kids->items.rend(); ++it) {
            // All of a node's kids are checked before any is resolved. A reference met twice
            // anywhere in the tree, even under two different parents, fails, which also stops
            // cycles; direct kid objects are not tracked.
            if (const auto id = reference_id(*it); id && !kids_seen.insert(*id).second) {
                return std::unexpected(PdfError::reference_depth(max_reference_depth_));
            }
        }
        std::vector<Pending> children;
        for (const pdf::Object& kid : kids->items) {
            VASKEL_TRY(resolved, resolve_optional(document_, kid, max_reference_depth_));
            const auto* child = *resolved != nullptr ? (*resolved)->as<pdf::Dictionary>() : nullptr;
            // Kids that do not resolve to a dictionary are dropped without error.
            if (child != nullptr) children.push_back(Pending{child, depth});
        }
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    // The stable sort keeps walk order among equal keys, and the loop keeps the first of each. For
    // example, (5,a),(2,b),(5,c) becomes (2,b),(5,a).
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& entry : found) {
        if (entries_.empty() || entries_.back().first != entry.first) entries_.push_back(entry);
    }
    return {};
}

Result<const pdf::Dictionary*> ElementLookup::element_of(const pdf::Dictionary& object) {
    VASKEL_TRY(key, resolved_integer(document_, object, "StructParent", max_reference_depth_));
    // A missing /StructParent returns early without reading the parent tree, so documents whose
    // objects never ask pay nothing.
    if (!*key || parent_tree_ == nullptr) return nullptr;
    if (!parent_tree_read_) {
        VASKEL_TRY(read, read_parent_tree());
    }
    // A binary search over entries_, which read_parent_tree leaves sorted by key with no duplicate
    // keys.
    const auto it = std::lower_bound(entries_.begin(), entries_.end(), **key,
                                     [](const auto& entry, std::int64_t wanted) { return entry.first < wanted; });
    if (it == entries_.end() || it->first != **key) return nullptr;
    VASKEL_TRY(resolved, resolve_optional(document_, *it->second, max_reference_depth_));
    // An entry whose value does not resolve to a dictionary yields null rather than an error.
    return *resolved != nullptr ? (*resolved)->as<pdf::Dictionary>() : nullptr;
}

Result<std::optional<std::string_view>> ElementLookup::standard_type(const pdf::Dictionary* element) {
    if (element == nullptr) return std::nullopt;
    VASKEL_TRY(type, resolved_name(document_, *element, "S", max_reference_depth_));
    if (!*type) return std::nullopt;
    // Built once, on the first type asked. It keeps views into tree_.role_map, which lives as long
    // as the tree summary this lookup references; max_object_count_ serves as its step limit.
    if (!resolver_) resolver_.emplace(tree_.role_map, max_object_count_);
    return resolver_->resolve(**type);
}

}  // namespace vaskel::structure
