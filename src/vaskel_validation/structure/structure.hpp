#pragma once
// Logical structure: the structure tree and its role map, the PDF/UA element
// rules, tagged content, artifacts and natural language.
//
// The structure inspector walks the tree once (before the content walk,
// which needs to know which marked content has a language) and records
// ready-worded findings in a StructureTreeSummary; the rule functions at the
// end of this header only aggregate them. The annotation and form inspectors
// ask the structure through an ElementLookup (see "Queries"): the element
// behind an annotation's or a field's /StructParent and its standard type,
// resolved with the walk's role map.
//
// This header reaches only the engine's base types, so that every other area
// (content, interactive, document) may include it.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/error.hpp"
#include "engine/limits.hpp"
#include "engine/model.hpp"
#include "engine/report.hpp"
#include "pdf/object.hpp"
#include "pdf/reader.hpp"

namespace vaskel {

struct DocumentFeatureSummary;
struct ContentExecutionSummary;

// --- natural language ---------------------------------------------------------------

// The three language-tag grammars. A tag is split at every hyphen-minus; each
// subtag is 1 to 8 ASCII bytes. PDF/A-1: letters only, the empty tag valid.
// PDF/A-2/3: the first subtag letters, later ones letters and digits, the
// empty tag valid. PDF/UA-1: as PDF/A-2/3, the empty tag invalid.
bool is_language_tag(std::string_view text);
bool is_language_tag_pdfa23(std::string_view text);
bool is_language_tag_pdfua1(std::string_view text);

enum class LanguageGrammar : std::uint8_t { General, PdfA23, PdfUa1 };
bool is_valid_language_tag(LanguageGrammar grammar, std::string_view text);

// Tests the /Lang of `dictionary` with `grammar`: a string value that is not
// a valid tag gives "{label} /Lang is not an RFC 1766 language identifier"
// with `object_id`. No /Lang, a /Lang of another type or one that does not
// resolve within `max_depth` gives nothing.
std::optional<RuleFailure> inspect_dictionary_with(const pdf::Document& document, std::uint64_t max_depth,
                                                   const pdf::Dictionary& dictionary, std::string_view label,
                                                   std::optional<PdfObjectId> object_id, LanguageGrammar grammar);

// Marked-content sequences (page object id, MCID) whose structure element,
// or one of its ancestors, has /Lang.
using TaggedTextLanguage = std::set<std::pair<PdfObjectId, std::int64_t>>;

// --- structure types and the role map --------------------------------------------

// The 49 standard structure types, compared byte for byte.
bool is_standard_structure_type(std::string_view name);

// Role-map entries whose value is a name: structure type -> mapped name.
using RoleMap = std::map<std::string, std::string, std::less<>>;

// The standard type each name of one role map stands for, every name
// resolved once: the work is linear in the map however long its chains are.
// The resolver keeps views of `mappings`, which must outlive it.
class StandardTypeResolver {
public:
    StandardTypeResolver(const RoleMap& mappings, std::uint64_t limit);
    // The name itself when it is standard, else the first standard type its
    // role-map chain reaches within `limit` steps; none for an unmapped name,
    // a chain into a cycle or a chain longer than `limit`, and for every name
    // when `limit` is 0.
    std::optional<std::string_view> resolve(std::string_view name) const;
    // Some key's chain comes back to a name already met on it, within the
    // step limit. A standard type mapped to itself ends its chain: it is
    // no mapping to follow.
    bool has_cycle() const { return has_cycle_; }

private:
    std::uint64_t limit_;
    // Each key's number, and by number its standard type if it resolves.
    std::unordered_map<std::string_view, std::uint32_t> index_;
    std::vector<std::optional<std::string_view>> resolved_;
    bool has_cycle_ = false;
};

// --- the structure tree ---------------------------------------------------------------

// Which groups of work the structure inspector does (the pipeline derives
// them from the profile's feature demand).
struct StructureDemand {
    bool walk = false;                 // the role map and the tree (any group below)
    bool element_rules = false;        // the PDF/UA element rules and language presence
    bool type_names_utf8 = false;      // /S names that are not valid UTF-8
    bool language_tags_pdfa = false;   // /Lang grammars of PDF/A-1 and PDF/A-2/3
    bool language_tags_pdfua = false;  // /Lang grammar of PDF/UA-1
};

struct StructureTreeSummary {
    // The root and role map.
    std::optional<PdfObjectId> root_object_id;  // when /StructTreeRoot is a reference
    bool present = false;                       // /StructTreeRoot present and not null
    bool valid = false;                         // and resolves to a dictionary
    bool role_map_has_cycle = false;
    bool has_unmapped_type = false;
    bool role_map_has_standard_remap = false;
    // The root's /RoleMap entries whose value is a name (empty when the
    // tree is not walked).
    RoleMap role_map;

    // PDF/UA element rules, one finding per failing element.
    std::vector<RuleFailure> structure_elements_missing_parent;
    std::vector<RuleFailure> form_elements_without_role_with_invalid_children;
    std::vector<RuleFailure> toci_elements_not_contained_in_toc;
    std::vector<RuleFailure> tr_elements_not_contained_in_table_section;
    std::vector<RuleFailure> li_elements_not_contained_in_list;
    std::vector<RuleFailure> lbody_elements_not_contained_in_li;
    std::vector<RuleFailure> thead_elements_not_contained_in_table;
    std::vector<RuleFailure> tbody_elements_not_contained_in_table;
    std::vector<RuleFailure> tfoot_elements_not_contained_in_table;
    std::vector<RuleFailure> th_elements_not_contained_in_tr;
    std::vector<RuleFailure> td_elements_not_contained_in_tr;
    std::vector<RuleFailure> tr_elements_with_invalid_children;
    std::vector<RuleFailure> toc_elements_with_invalid_children;
    std::vector<RuleFailure> toc_elements_with_caption_not_first;
    std::vector<RuleFailure> list_elements_with_caption_not_first;
    std::vector<RuleFailure> list_elements_with_invalid_children;
    std::vector<RuleFailure> list_items_with_invalid_children;
    std::vector<RuleFailure> table_elements_with_invalid_children;
    std::vector<RuleFailure> thead_elements_with_invalid_children;
    std::vector<RuleFailure> tbody_elements_with_invalid_children;
    std::vector<RuleFailure> tfoot_elements_with_invalid_children;
    std::vector<RuleFailure> table_elements_with_multiple_captions;
    std::vector<RuleFailure> table_elements_with_caption_not_first_or_last;
    std::vector<RuleFailure> table_elements_with_multiple_theads;
    std::vector<RuleFailure> table_elements_with_multiple_tfoots;
    std::vector<RuleFailure> table_elements_with_tfoot_without_tbody;
    std::vector<RuleFailure> table_elements_with_thead_without_tbody;
    std::vector<RuleFailure> table_elements_with_unequal_column_row_spans;
    std::vector<RuleFailure> table_elements_with_unequal_row_column_spans;
    std::vector<RuleFailure> table_cells_with_intersections;
    std::vector<RuleFailure> table_cells_with_undetermined_headers;
    std::vector<RuleFailure> table_cells_with_undefined_headers;
    std::vector<RuleFailure> figure_elements_missing_alternative_text;
    std::vector<RuleFailure> formula_elements_missing_alternative_text;
    std::vector<RuleFailure> note_elements_missing_id;
    std::vector<RuleFailure> note_elements_with_duplicate_id;
    std::vector<RuleFailure> heading_elements_with_invalid_nesting;
    std::vector<RuleFailure> structure_elements_with_multiple_h_children;
    std::vector<RuleFailure> heading_elements_with_h_in_presence_of_hn;

    // Walk state of the note and heading rules, kept with the result.
    std::map<std::string, std::optional<PdfObjectId>> note_id_owners;  // Note /ID -> first Note
    std::set<std::string> duplicate_note_ids;
    std::optional<std::uint8_t> last_heading_level;
    std::vector<RuleFailure> h_heading_elements;  // H elements, reported when Hn is used too
    bool uses_hn = false;

    // Language: alternate texts without a language, and /Lang values that
    // fail a grammar (the catalog's first, then the elements').
    std::vector<RuleFailure> actual_text_language_failures;
    std::vector<RuleFailure> alt_text_language_failures;
    std::vector<RuleFailure> expansion_text_language_failures;
    std::vector<RuleFailure> language_failures;         // PDF/A-1 grammar
    std::vector<RuleFailure> language_failures_pdfa23;  // PDF/A-2/3 grammar
    std::vector<RuleFailure> language_failures_pdfua1;  // PDF/UA-1 grammar

    TaggedTextLanguage tagged_text_language;
    std::set<std::string> structure_types;  // every /S name met
    std::vector<RuleFailure> invalid_unicode_structure_types;
};

namespace structure {

// Reads the catalog's /Lang, /StructTreeRoot and /RoleMap and walks the
// structure tree in document order. Errors: ReferenceDepth (a tree deeper
// than max_reference_depth, an element that contains itself, a reference
// chain too long), TooManyObjects (more than max_object_count kids visited),
// TableSpanLimit and TableGridLimit (the table rules).
Result<StructureTreeSummary> inspect(const pdf::Document& document, const SafetyLimits& limits,
                                     const StructureDemand& demand);

// --- queries -----------------------------------------------------------------------------

// The structure element an annotation or a form field names with its
// /StructParent, and the standard type that element's /S stands for. The
// parent tree is read on the first lookup, so that a document whose objects
// never ask pays nothing for it; types resolve through the role map of the
// walk (`tree.role_map`), so that the element rules and the annotation and
// form rules agree on every element's type.
class ElementLookup {
public:
    ElementLookup(const pdf::Document& document, const StructureTreeSummary& tree, const SafetyLimits& limits);
    // Finds the parent tree of `catalog`'s structure tree root; without a
    // catalog, a root or a parent tree nothing has an element. Errors: those
    // of resolution.
    Result<void> open(const pdf::Dictionary* catalog);

    // The element whose parent-tree entry is the object's /StructParent,
    // when that resolves to a dictionary; the first entry of a key listed
    // twice. More than max_object_count tree nodes is TooManyObjects, a node
    // deeper than max_reference_depth or a /Kids reference met twice is
    // ReferenceDepth.
    Result<const pdf::Dictionary*> element_of(const pdf::Dictionary& object);
    // The standard type of the element's /S; none without an element, an /S
    // name or a type the role map resolves.
    Result<std::optional<std::string_view>> standard_type(const pdf::Dictionary* element);

private:
    Result<void> read_parent_tree();

    const pdf::Document& document_;
    const StructureTreeSummary& tree_;
    std::uint64_t max_object_count_;
    std::uint64_t max_reference_depth_;
    const pdf::Dictionary* parent_tree_ = nullptr;
    bool parent_tree_read_ = false;
    std::vector<std::pair<std::int64_t, const pdf::Object*>> entries_;  // sorted by key, first entry of a key kept
    std::optional<StandardTypeResolver> resolver_;                       // made on the first type asked
};

}  // namespace structure

// --- tables -----------------------------------------------------------------------------

// A TH or TD of a table row with what the grid algorithms need.
struct TableGridCell {
    std::string standard_type;  // "TH" or "TD"
    std::vector<std::string> headers;  // /Headers IDs of its table attributes
    std::optional<std::string> id;     // its /ID, when a non-empty string
    std::optional<std::string> scope;  // /Scope of its table attributes
    std::size_t row = 0;               // anchor slot, set when placed in the grid
    std::size_t column = 0;
    std::uint64_t row_span = 1;
    std::uint64_t column_span = 1;
    std::optional<PdfObjectId> object_id;
};

// The cells of each row of a table, in order.
using TableRows = std::vector<std::vector<TableGridCell>>;

struct TableGridSpans {
    std::vector<std::uint64_t> row_widths;  // columns each row reaches
    std::vector<std::uint64_t> skyline;     // per column, the first row not occupied
};

// The regularity model: each cell at the leftmost free columns of its row.
// Errors: TableGridLimit when the grid would exceed the limits.
Result<TableGridSpans> table_grid_spans(const TableRows& rows, const SafetyLimits& limits);

// Cells that overlap in the grid whose width is the first row's (the ids of
// both cells of the first overlap found, deduplicated); empty when the cells
// fit or a cell runs out of the grid.
Result<std::set<std::optional<PdfObjectId>>> table_cell_intersections(const TableRows& rows,
                                                                      const SafetyLimits& limits);

// The TD cells whose headers cannot be determined: (index of the row, index
// in the row, undefined /Headers IDs; empty when it has no /Headers).
struct TableHeaderFinding {
    std::size_t row = 0;
    std::size_t cell = 0;
    std::vector<std::string> undefined_headers;
};
Result<std::vector<TableHeaderFinding>> table_header_findings(const TableRows& rows, const SafetyLimits& limits);

// --- rules ----------------------------------------------------------------------------------

// PDF/A "a" levels and PDF/UA: /MarkInfo with /Marked true, under `rule_id`.
void validate_mark_info(const DocumentFeatureSummary& features, std::string_view rule_id, ValidationFailures& sink);
// PDF/UA: no /Suspects true.
void validate_suspects(const DocumentFeatureSummary& features, ValidationFailures& sink);
// PDF/UA: a structure tree root is present.
void validate_struct_tree_root_presence(const DocumentFeatureSummary& features, ValidationFailures& sink);
// PDF/UA: the role-map rules (cycle, unmapped type, remapped standard type).
void validate_pdfua_role_map(const DocumentFeatureSummary& features, const StructureTreeSummary& structure,
                             ValidationFailures& sink);
// PDF/UA: the structure element rules from the parent entry to the note IDs.
void validate_pdfua_structure_elements(const StructureTreeSummary& structure, ValidationFailures& sink);
// PDF/UA: the three heading rules, which the driver evaluates after the
// optional-content and file-specification rules.
void validate_pdfua_headings(const StructureTreeSummary& structure, ValidationFailures& sink);
// PDF/UA: artifacts, tagged content and form structure in content.
void validate_content_tagging(const ContentExecutionSummary& content, ValidationFailures& sink);
// PDF/UA: the language tag grammar rule (structure tree, then content).
void validate_language_tags(const StructureTreeSummary& structure, const ContentExecutionSummary& content,
                            ValidationFailures& sink);
// PDF/UA: the text language rules; the driver evaluates them only when the
// catalog has no /Lang.
void validate_text_language(const StructureTreeSummary& structure, const ContentExecutionSummary& content,
                            ValidationFailures& sink);
// PDF/A "a" levels: the structure tree root and role-map rules.
void validate_structure_tree(const DocumentFeatureSummary& features, const StructureTreeSummary& structure,
                             ValidationFailures& sink);
// PDF/A "a" levels: the two language aggregations (structure tree, then content).
void validate_tagged_language(ValidationProfile profile, const StructureTreeSummary& structure,
                              const ContentExecutionSummary& content, ValidationFailures& sink);

}  // namespace vaskel
