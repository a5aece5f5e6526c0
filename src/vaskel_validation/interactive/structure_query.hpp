#pragma once
// The one place the interactive inspectors read the logical structure. They
// ask only two things: the structure element behind an annotation's or a
// field's /StructParent (through the parent tree), and the standard type
// (Form, Link or Annot) its /S maps to through the role map. Kept apart so
// that it can give way to the structure area's own queries.

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/error.hpp"
#include "engine/limits.hpp"
#include "pdf/reader.hpp"

namespace vaskel::interactive {

class StructureQuery {
public:
    enum class StandardType : std::uint8_t { None, Form, Link, Annot };

    StructureQuery(const pdf::Document& document, std::uint64_t max_object_count, std::uint64_t max_reference_depth);
    // Finds the structure tree root of `catalog` (none without a catalog),
    // its parent tree and role map. Errors: those of resolution.
    Result<void> open(const pdf::Dictionary* catalog);

    // The element whose parent-tree entry is the dictionary's /StructParent,
    // when that resolves to a dictionary. The parent tree is read once, on
    // the first lookup: more than `max_object_count` nodes is TooManyObjects,
    // a node deeper than `max_reference_depth` or a /Kids reference met twice
    // is ReferenceDepth.
    Result<const pdf::Dictionary*> element_of(const pdf::Dictionary& dictionary);
    // Form, Link or Annot: the element's /S, or the role-map chain from it.
    Result<StandardType> standard_type(const pdf::Dictionary* element);

private:
    Result<void> read_parent_tree();

    const pdf::Document& document_;
    std::uint64_t max_object_count_;
    std::uint64_t max_reference_depth_;
    const pdf::Dictionary* parent_tree_ = nullptr;
    const pdf::Dictionary* role_map_ = nullptr;
    bool parent_tree_read_ = false;
    std::vector<std::pair<std::int64_t, const pdf::Object*>> entries_;  // sorted by key, first entry of a key kept
};

}  // namespace vaskel::interactive
