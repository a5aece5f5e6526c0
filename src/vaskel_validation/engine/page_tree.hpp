#pragma once
// The list of pages, in document order, from a walk of the page tree.

#include <memory>
#include <variant>
#include <vector>

#include "engine/error.hpp"
#include "engine/limits.hpp"
#include "engine/model.hpp"
#include "pdf/reader.hpp"

namespace vaskel {

// One page as the page tree lists it: a page object reached through a
// reference (the id written in /Kids), or a page dictionary written inline in
// a /Kids array. A page listed twice in the tree is two entries.
struct PageEntry {
    struct Indirect {
        PdfObjectId id;
    };
    struct Direct {
        // A copy of the inline dictionary. Entries that come from the same
        // inline dictionary (reached through several parents) share one copy,
        // so the list never holds more than the document itself.
        std::shared_ptr<const pdf::Dictionary> dictionary;
    };

    std::variant<Indirect, Direct> value;

    const PdfObjectId* indirect_id() const {
        const auto* entry = std::get_if<Indirect>(&value);
        return entry != nullptr ? &entry->id : nullptr;
    }
};

// The page dictionary of an entry: the inline copy, or the indirect object
// resolved through the document. nullptr when the object is missing or not a
// dictionary; the depth error as in `resolve_optional`.
Result<const pdf::Dictionary*> page_dictionary(const pdf::Document& document, const PageEntry& entry,
                                               const SafetyLimits& limits);

// Walks the tree below the catalog's /Pages depth first, children in /Kids
// order, and lists the leaves (/Type /Page). Inherited attributes are not
// merged. Errors:
// - ReferenceDepth(max_reference_depth) when a node lies `max_reference_depth`
//   levels below /Pages, or a reference leads back to a node on the current
//   path from the root (a cycle);
// - TooManyObjects when more than `max_object_count` nodes are visited;
// - UnexpectedObject("page tree node has a missing or unrecognized /Type")
//   for a node that is not a dictionary with /Type /Page or /Pages.
// A reference to a missing object is skipped; a /Kids that is not an array
// contributes nothing.
Result<std::vector<PageEntry>> collect_pages(const pdf::Document& document, const pdf::Dictionary& catalog,
                                             const SafetyLimits& limits);

}  // namespace vaskel
