#pragma once
// The PDF/UA rules on one structure element: where it stands, its kids,
// headings, notes, alternative texts, Form elements and tables. The
// structure-tree walk calls them for every element in document order.

#include <optional>
#include <string>
#include <vector>

#include "structure/structure.hpp"

namespace vaskel::structure {

// A kid of an element that is itself a structure element (a dictionary
// with an /S name), with its standard type when that resolves.
struct StructureKid {
    std::optional<std::string> standard_type;
    const pdf::Dictionary* dictionary = nullptr;
    std::optional<PdfObjectId> object_id;
};

struct ElementChecks {
    const pdf::Document& document;
    const SafetyLimits& limits;
    const StandardTypeResolver& resolver;
    StructureTreeSummary& summary;

    Result<void> check(const pdf::Dictionary& element, std::optional<PdfObjectId> id,
                       const std::optional<std::string>& standard_type,
                       const std::optional<std::string>& parent_standard_type);

    Result<std::vector<StructureKid>> direct_structure_kids(const pdf::Dictionary& element);
    // The rows of a table with their cells' spans, headers, IDs and scopes.
    // Errors: TableGridLimit for more rows than the grid may have,
    // TableSpanLimit for a span beyond the span limit.
    Result<TableRows> table_rows(const std::vector<StructureKid>& table_kids);

private:
    Result<void> check_table(const std::vector<StructureKid>& kids, std::optional<PdfObjectId> id);
    Result<void> check_heading(std::string_view type, std::optional<PdfObjectId> id);
    Result<void> check_note(const pdf::Dictionary& element, std::optional<PdfObjectId> id);
    Result<bool> attributes_contain_role(const pdf::Dictionary& element);
    Result<bool> has_one_interactive_child(const pdf::Dictionary& element);
    Result<TableGridCell> table_cell(const StructureKid& kid);
    // The attribute dictionaries of /A (a dictionary or an array of them)
    // whose owner /O is `owner`.
    Result<std::vector<const pdf::Dictionary*>> attributes(const pdf::Dictionary& element, std::string_view owner);
};

}  // namespace vaskel::structure
