// The PDF/UA structure element rules.

#include "structure/elements.hpp"

#include <algorithm>
#include <initializer_list>

#include "engine/object_resolution.hpp"
#include "engine/text.hpp"

namespace vaskel::structure {

namespace {

// A kid whose standard type did not resolve matches no name, so any_kid_not_of treats it as a
// disallowed child.
bool is_one_of(const std::optional<std::string>& type, std::initializer_list<std::string_view> names) {
    return type && std::find(names.begin(), names.end(), std::string_view(*type)) != names.end();
}

bool any_kid_not_of(const std::vector<StructureKid>& kids, std::initializer_list<std::string_view> names) {
    return std::any_of(kids.begin(), kids.end(), [&](const StructureKid& kid) { return !is_one_of(kid.standard_type, names); });
}

// An unresolved standard type compares unequal to every name, so such kids are never counted.
std::size_t count_of(const std::vector<StructureKid>& kids, std::string_view name) {
    return static_cast<std::size_t>(
        std::count_if(kids.begin(), kids.end(), [&](const StructureKid& kid) { return kid.standard_type == name; }));
}

// A Caption at any position but the first.
bool contains_caption_not_first(const std::vector<StructureKid>& kids) {
    // Starting at index 1 allows a leading Caption; an empty or one-kid list gives false.
    for (std::size_t i = 1; i < kids.size(); ++i) {
        if (kids[i].standard_type == "Caption") return true;
    }
    return false;
}

// The level n of a heading Hn (1 to 6); none for anything else.
std::optional<std::uint8_t> heading_level(std::string_view type) {
    // Only two-byte names qualify: "H3" gives 3, while "H", "H0", "H7" and "H10" give none.
    if (type.size() != 2 || type[0] != 'H' || type[1] < '1' || type[1] > '6') return std::nullopt;
    return static_cast<std::uint8_t>(type[1] - '0');
}

void add(std::vector<RuleFailure>& list, std::string_view description, std::optional<PdfObjectId> id) {
    list.push_back(RuleFailure{std::string(description), id});
}

// adjacent_find stops at the first neighbouring pair that differs: {2, 2, 3} stops at index 1 and
// gives false, while an empty or one-element vector counts as all equal.
bool all_equal(const std::vector<std::uint64_t>& values) {
    return std::adjacent_find(values.begin(), values.end(), std::not_equal_to<>()) == values.end();
}

}  // namespace

// Resolves /K and keeps only kids that resolve to dictionaries with an /S name; marked-content
// integers and other objects are skipped. An absent /K gives no kids. A kid's standard type is
// left empty when the resolver does not map its /S name.
Result<std::vector<StructureKid>> ElementChecks::direct_structure_kids(const pdf::Dictionary& element) {
    std::vector<StructureKid> kids;
    const std::uint64_t max_depth = limits.max_reference_depth;
    VASKEL_TRY(value, resolved_entry(document, element, "K", max_depth));
    if (*value == nullptr) return kids;
    auto take = [&](const pdf::Object& item) -> Result<void> {
        VASKEL_TRY(resolved, resolve_optional(document, item, max_depth));
        const auto* dictionary = *resolved != nullptr ? (*resolved)->as<pdf::Dictionary>() : nullptr;
        if (dictionary == nullptr) return {};
        VASKEL_TRY(name, resolved_name(document, *dictionary, "S", max_depth));
        if (!*name) return {};
        std::optional<std::string> type;
        if (auto standard = resolver.resolve(**name)) type = std::string(*standard);
        // The kid keeps a pointer to the resolved dictionary, which stays valid only as long as
        // the document does.
        kids.push_back(StructureKid{std::move(type), dictionary, reference_id(item)});
        return {};
    };
    if (const auto* array = (*value)->as<pdf::Array>()) {
        for (const pdf::Object& item : array->items) {
            VASKEL_TRY(taken, take(item));
        }
    } else {
        // A single kid is passed as written in /K, not resolved, so take resolves it and
        // reference_id receives the same kind of item it gets from an array.
        VASKEL_TRY(taken, take(*element.get("K")));
    }
    return kids;
}

// A stream attribute object is read through its dictionary. An array may interleave integer
// revision numbers, which take drops because they are neither dictionaries nor streams. An
// attribute without an /O name never equals `owner` and is left out.
Result<std::vector<const pdf::Dictionary*>> ElementChecks::attributes(const pdf::Dictionary& element,
                                                                      std::string_view owner) {
    std::vector<const pdf::Dictionary*> found;
    const std::uint64_t max_depth = limits.max_reference_depth;
    VASKEL_TRY(value, resolved_entry(document, element, "A", max_depth));
    if (*value == nullptr) return found;
    auto take = [&](const pdf::Object& object) -> Result<void> {
        const pdf::Dictionary* dictionary = object.as<pdf::Dictionary>();
        if (const auto* stream = object.as<pdf::Stream>()) dictionary = &stream->dict;
        if (dictionary == nullptr) return {};
        VASKEL_TRY(name, resolved_name(document, *dictionary, "O", max_depth));
        if (*name == owner) found.push_back(dictionary);
        return {};
    };
    if (const auto* array = (*value)->as<pdf::Array>()) {
        // Attribute objects, each possibly followed by a revision number.
        for (const pdf::Object& item : array->items) {
            VASKEL_TRY(resolved, resolve_optional(document, item, max_depth));
            if (*resolved != nullptr) {
                VASKEL_TRY(taken, take(**resolved));
            }
        }
    } else {
        VASKEL_TRY(taken, take(**value));
    }
    return found;
}

// Only attributes owned by PrintField are consulted; the first of them with any /Role name gives
// true.
Result<bool> ElementChecks::attributes_contain_role(const pdf::Dictionary& element) {
    VASKEL_TRY(print_fields, attributes(element, "PrintField"));
    for (const pdf::Dictionary* attribute : *print_fields) {
        VASKEL_TRY(role, resolved_name(document, *attribute, "Role", limits.max_reference_depth));
        if (*role) return true;
    }
    return false;
}

// Exactly one kid is an object reference to a Widget annotation.
Result<bool> ElementChecks::has_one_interactive_child(const pdf::Dictionary& element) {
    // Only OBJR kids whose /Obj is a dictionary with /Subtype Widget are counted; all other kids
    // leave the count unchanged. Two such widgets give false, just as none does.
    const std::uint64_t max_depth = limits.max_reference_depth;
    VASKEL_TRY(value, resolved_entry(document, element, "K", max_depth));
    if (*value == nullptr) return false;
    std::size_t widgets = 0;
    auto count = [&](const pdf::Object& item) -> Result<void> {
        VASKEL_TRY(resolved, resolve_optional(document, item, max_depth));
        const auto* kid = *resolved != nullptr ? (*resolved)->as<pdf::Dictionary>() : nullptr;
        if (kid == nullptr) return {};
        VASKEL_TRY(type, resolved_name(document, *kid, "Type", max_depth));
        if (*type != "OBJR") return {};
        VASKEL_TRY(object, resolved_entry(document, *kid, "Obj", max_depth));
        const auto* annotation = *object != nullptr ? (*object)->as<pdf::Dictionary>() : nullptr;
        if (annotation == nullptr) return {};
        VASKEL_TRY(subtype, resolved_name(document, *annotation, "Subtype", max_depth));
        if (*subtype == "Widget") ++widgets;
        return {};
    };
    if (const auto* array = (*value)->as<pdf::Array>()) {
        for (const pdf::Object& item : array->items) {
            VASKEL_TRY(counted, count(item));
        }
    } else {
        VASKEL_TRY(counted, count(**value));
    }
    return widgets == 1;
}

Result<void> ElementChecks::check_heading(std::string_view type, std::optional<PdfObjectId> id) {
    // A plain H is recorded and returns before the heading level is touched, so it neither breaks
    // nor continues an Hn sequence.
    if (type == "H") {
        add(summary.h_heading_elements, "an H structure element is present together with H1-H6 structure elements", id);
        return {};
    }
    const auto level = heading_level(type);
    if (!level) return {};
    summary.uses_hn = true;
    // The first Hn must be H1. After that, a level may rise by at most one but may fall by any
    // amount: H2 then H4 skips (4 > 2 + 1), while H3 then H1 is accepted.
    const bool skips = summary.last_heading_level ? *level > *summary.last_heading_level + 1 : *level != 1;
    if (skips) {
        summary.heading_elements_with_invalid_nesting.push_back(
            RuleFailure{format("heading level H{} skips an intervening heading level", static_cast<int>(*level)), id});
    }
    // Updated even after a skip is reported, so H1, H3, H4 reports only the H3.
    summary.last_heading_level = level;
    return {};
}

Result<void> ElementChecks::check_note(const pdf::Dictionary& element, std::optional<PdfObjectId> id) {
    static constexpr std::string_view description = "a Note structure element has an ID shared with another Note";
    VASKEL_TRY(value, resolved_entry(document, element, "ID", limits.max_reference_depth));
    const auto* text = *value != nullptr ? (*value)->as<pdf::String>() : nullptr;
    // A missing /ID, a non-string /ID and an empty string are all reported as missing, and such
    // Notes take no part in the duplicate check.
    if (text == nullptr || text->bytes.empty()) {
        add(summary.note_elements_missing_id, "a Note structure element does not contain a non-empty /ID string", id);
        return {};
    }
    // The first Note with a given ID becomes its owner; later Notes with that ID are duplicates.
    const auto [owner, first] = summary.note_id_owners.try_emplace(text->bytes, id);
    if (first) return {};
    // The owner is reported only at the first duplicate of its ID. With three Notes sharing ID
    // "a", the second Note reports the owner and itself, and the third reports only itself: three
    // failures in all.
    if (summary.duplicate_note_ids.insert(text->bytes).second) {
        add(summary.note_elements_with_duplicate_id, description, owner->second);
    }
    add(summary.note_elements_with_duplicate_id, description, id);
    return {};
}

Result<TableGridCell> ElementChecks::table_cell(const StructureKid& kid) {
    const std::uint64_t max_depth = limits.max_reference_depth;
    TableGridCell cell;
    // Dereferenced without a check: table_rows only calls this for kids whose type resolved to TH
    // or TD.
    cell.standard_type = *kid.standard_type;
    cell.object_id = kid.object_id;
    VASKEL_TRY(id, resolved_entry(document, *kid.dictionary, "ID", max_depth));
    if (const auto* text = *id != nullptr ? (*id)->as<pdf::String>() : nullptr; text != nullptr && !text->bytes.empty()) {
        cell.id = text->bytes;
    }
    VASKEL_TRY(table_attributes, attributes(*kid.dictionary, "Table"));
    // Later attribute dictionaries win.
    for (const pdf::Dictionary* attribute : *table_attributes) {
        // Pairing each key with a pointer to its field lets one loop read both spans.
        for (const auto& [key, span] : {std::pair{"RowSpan", &cell.row_span}, std::pair{"ColSpan", &cell.column_span}}) {
            VASKEL_TRY(value, resolved_integer(document, *attribute, key, max_depth));
            // An absent, zero or negative span is ignored, so the value from an earlier attribute
            // or the cell's default stands.
            if (!*value || **value <= 0) continue;
            const auto wanted = static_cast<std::uint64_t>(**value);
            // A span over the limit ends the whole table with an error instead of being clamped.
            if (wanted > limits.max_table_span) {
                return std::unexpected(PdfError::table_span_limit(wanted, limits.max_table_span));
            }
            *span = wanted;
        }
        VASKEL_TRY(headers, resolved_entry(document, *attribute, "Headers", max_depth));
        if (const auto* array = *headers != nullptr ? (*headers)->as<pdf::Array>() : nullptr) {
            // A later /Headers array replaces earlier ones entirely; items that do not resolve to
            // strings are dropped.
            cell.headers.clear();
            for (const pdf::Object& item : array->items) {
                VASKEL_TRY(resolved, resolve_optional(document, item, max_depth));
                if (const auto* text = *resolved != nullptr ? (*resolved)->as<pdf::String>() : nullptr) {
                    cell.headers.push_back(text->bytes);
                }
            }
        }
        VASKEL_TRY(scope, resolved_name(document, *attribute, "Scope", max_depth));
        // As with the spans, a /Scope in a later attribute overrides an earlier one.
        if (*scope) cell.scope = std::string(**scope);
    }
    return cell;
}

// Rows are taken in the order of the table's kids: direct TR kids, and the TR kids of THead, TBody
// and TFoot where those sections stand. A TFoot placed before its TBody therefore keeps its place.
// Other kids, such as a Caption, add no rows.
Result<TableRows> ElementChecks::table_rows(const std::vector<StructureKid>& table_kids) {
    std::vector<const StructureKid*> row_kids;
    std::vector<std::vector<StructureKid>> section_kids;  // keeps the kids of sections alive
    // At most one entry is added per table kid, so section_kids never reallocates while row_kids
    // points into its inner vectors.
    section_kids.reserve(table_kids.size());
    auto add_row = [&](const StructureKid& row) -> Result<void> {
        // Checked before the push: with a limit of 2, the third row fails and reports 3 rows.
        if (row_kids.size() >= limits.max_table_grid_rows) {
            return std::unexpected(PdfError::table_grid_limit(row_kids.size() + 1, 1, limits.max_table_grid_rows,
                                                              limits.max_table_grid_columns,
                                                              limits.max_table_grid_cells));
        }
        row_kids.push_back(&row);
        return {};
    };
    for (const StructureKid& kid : table_kids) {
        if (kid.standard_type == "TR") {
            VASKEL_TRY(added, add_row(kid));
        } else if (is_one_of(kid.standard_type, {"THead", "TBody", "TFoot"})) {
            VASKEL_TRY(kids, direct_structure_kids(*kid.dictionary));
            section_kids.push_back(std::move(*kids));
            for (const StructureKid& row : section_kids.back()) {
                if (row.standard_type == "TR") {
                    VASKEL_TRY(added, add_row(row));
                }
            }
        }
    }
    TableRows rows;
    rows.reserve(row_kids.size());
    for (const StructureKid* row : row_kids) {
        VASKEL_TRY(cells, direct_structure_kids(*row->dictionary));
        // A row without TH or TD kids still produces an empty row, keeping the row indexes aligned
        // with row_kids.
        std::vector<TableGridCell>& out = rows.emplace_back();
        for (const StructureKid& cell : *cells) {
            // is_one_of is false for an unresolved type, which is what makes the dereference in
            // table_cell valid.
            if (!is_one_of(cell.standard_type, {"TH", "TD"})) continue;
            VASKEL_TRY(placed, table_cell(cell));
            out.push_back(std::move(*placed));
        }
    }
    return rows;
}

Result<void> ElementChecks::check_table(const std::vector<StructureKid>& kids, std::optional<PdfObjectId> id) {
    // An unresolved child also triggers this, because any_kid_not_of treats a missing type as not
    // allowed.
    if (any_kid_not_of(kids, {"TR", "THead", "TBody", "TFoot", "Caption"})) {
        add(summary.table_elements_with_invalid_children,
            "a Table structure element contains a child other than TR, THead, TBody, TFoot, or Caption", id);
    }
    if (count_of(kids, "Caption") > 1) {
        add(summary.table_elements_with_multiple_captions,
            "a Table structure element contains more than one Caption child", id);
    }
    // Only inner positions are checked, so a Caption first or last is allowed; with fewer than
    // three kids the loop does not run. The break reports a table at most once.
    for (std::size_t i = 1; i + 1 < kids.size(); ++i) {
        if (kids[i].standard_type == "Caption") {
            add(summary.table_elements_with_caption_not_first_or_last,
                "a Table structure element contains a Caption child that is neither first nor last", id);
            break;
        }
    }
    const std::size_t theads = count_of(kids, "THead");
    const std::size_t tfoots = count_of(kids, "TFoot");
    const bool has_tbody = count_of(kids, "TBody") > 0;
    if (theads > 1) {
        add(summary.table_elements_with_multiple_theads, "a Table structure element contains more than one THead child",
            id);
    }
    if (tfoots > 1) {
        add(summary.table_elements_with_multiple_tfoots, "a Table structure element contains more than one TFoot child",
            id);
    }
    if (tfoots > 0 && !has_tbody) {
        add(summary.table_elements_with_tfoot_without_tbody,
            "a Table structure element contains a TFoot child but no TBody child", id);
    }
    if (theads > 0 && !has_tbody) {
        add(summary.table_elements_with_thead_without_tbody,
            "a Table structure element contains a THead child but no TBody child", id);
    }

    // The grid is built even when the structure failures above were reported, so a single table
    // can produce both kinds of failure.
    VASKEL_TRY(rows, table_rows(kids));
    VASKEL_TRY(spans, table_grid_spans(*rows, limits));
    if (!all_equal(spans->skyline)) {
        add(summary.table_elements_with_unequal_column_row_spans,
            "a Table structure element has columns spanning different numbers of rows", id);
    }
    if (!all_equal(spans->row_widths)) {
        add(summary.table_elements_with_unequal_row_column_spans,
            "a Table structure element has rows spanning different numbers of columns", id);
    }
    VASKEL_TRY(intersections, table_cell_intersections(*rows, limits));
    for (const std::optional<PdfObjectId>& cell : *intersections) {
        add(summary.table_cells_with_intersections, "a table cell has an intersection with another table cell", cell);
    }
    VASKEL_TRY(headers, table_header_findings(*rows, limits));
    for (const TableHeaderFinding& finding : *headers) {
        // A finding's row and cell indexes address the rows built above; cell indexes count only
        // TH and TD kids.
        const std::optional<PdfObjectId> cell = (*rows)[finding.row][finding.cell].object_id;
        // An empty undefined list selects the failure for a TD without /Headers; otherwise the
        // failure names the undefined headers.
        if (finding.undefined_headers.empty()) {
            add(summary.table_cells_with_undetermined_headers,
                "a TD has no /Headers attribute and its headers cannot be determined algorithmically", cell);
            continue;
        }
        std::string names;
        for (const std::string& header : finding.undefined_headers) {
            if (!names.empty()) names += ", ";
            // Names are joined with ", ", so headers "a" and "b" give "a, b".
            names += utf8_lossy(header);
        }
        summary.table_cells_with_undefined_headers.push_back(RuleFailure{
            format("a TD references undefined header(s) {} and its headers cannot be determined algorithmically",
                   names),
            cell});
    }
    return {};
}

Result<void> ElementChecks::check(const pdf::Dictionary& element, std::optional<PdfObjectId> id,
                                  const std::optional<std::string>& standard_type,
                                  const std::optional<std::string>& parent) {
    // Only the presence of /P is tested, not what it refers to.
    if (element.get("P") == nullptr) {
        add(summary.structure_elements_missing_parent,
            "a structure element dictionary does not contain the /P parent entry", id);
    }
    VASKEL_TRY(kids, direct_structure_kids(element));
    // Counted before the type check, so this applies even to elements whose own type did not
    // resolve.
    if (count_of(*kids, "H") > 1) {
        add(summary.structure_elements_with_multiple_h_children, "a structure element contains more than one H child",
            id);
    }
    // An element with no resolved standard type skips every rule below.
    if (!standard_type) return {};
    const std::string_view type = *standard_type;

    // Where the element stands.
    struct Containment {
        std::string_view type;
        std::initializer_list<std::string_view> parents;
        // A pointer to a member lets each row of the table name the summary list it appends to.
        std::vector<RuleFailure> StructureTreeSummary::*list;
        std::string_view description;
    };
    const Containment containments[] = {
        {"TOCI", {"TOC"}, &StructureTreeSummary::toci_elements_not_contained_in_toc,
         "a TOCI structure element is not contained in a TOC structure element"},
        {"TR", {"Table", "THead", "TBody", "TFoot"}, &StructureTreeSummary::tr_elements_not_contained_in_table_section,
         "a TR structure element is not contained in a Table, THead, TBody, or TFoot structure element"},
        {"LI", {"L"}, &StructureTreeSummary::li_elements_not_contained_in_list,
         "an LI structure element is not contained in an L structure element"},
        {"LBody", {"LI"}, &StructureTreeSummary::lbody_elements_not_contained_in_li,
         "an LBody structure element is not contained in an LI structure element"},
        {"THead", {"Table"}, &StructureTreeSummary::thead_elements_not_contained_in_table,
         "a THead structure element is not contained in a Table structure element"},
        {"TBody", {"Table"}, &StructureTreeSummary::tbody_elements_not_contained_in_table,
         "a TBody structure element is not contained in a Table structure element"},
        {"TFoot", {"Table"}, &StructureTreeSummary::tfoot_elements_not_contained_in_table,
         "a TFoot structure element is not contained in a Table structure element"},
        {"TH", {"TR"}, &StructureTreeSummary::th_elements_not_contained_in_tr,
         "a TH structure element is not contained in a TR structure element"},
        {"TD", {"TR"}, &StructureTreeSummary::td_elements_not_contained_in_tr,
         "a TD structure element is not contained in a TR structure element"},
    };
    for (const Containment& rule : containments) {
        // A parent with no resolved standard type matches no allowed parent, so a TOCI under it is
        // reported as outside any TOC.
        if (rule.type == type && !is_one_of(parent, rule.parents)) add(summary.*rule.list, rule.description, id);
    }

    // Its kids.
    if (type == "TR" && any_kid_not_of(*kids, {"TH", "TD"})) {
        add(summary.tr_elements_with_invalid_children, "a TR structure element contains a child other than TH or TD", id);
    } else if (type == "TOC") {
        if (any_kid_not_of(*kids, {"TOC", "TOCI", "Caption"})) {
            add(summary.toc_elements_with_invalid_children,
                "a TOC structure element contains a child other than TOC, TOCI, or Caption", id);
        }
        if (contains_caption_not_first(*kids)) {
            add(summary.toc_elements_with_caption_not_first,
                "a TOC structure element contains a Caption child after its first child", id);
        }
    } else if (type == "L") {
        if (contains_caption_not_first(*kids)) {
            add(summary.list_elements_with_caption_not_first,
                "an L structure element contains a Caption child after its first child", id);
        }
        if (any_kid_not_of(*kids, {"L", "LI", "Caption"})) {
            add(summary.list_elements_with_invalid_children,
                "an L structure element contains a child other than L, LI, or Caption", id);
        }
    } else if (type == "LI" && any_kid_not_of(*kids, {"Lbl", "LBody"})) {
        add(summary.list_items_with_invalid_children, "an LI structure element contains a child other than Lbl or LBody",
            id);
    } else if (type == "Table") {
        VASKEL_TRY(checked, check_table(*kids, id));
    } else if ((type == "THead" || type == "TBody" || type == "TFoot") && any_kid_not_of(*kids, {"TR"})) {
        // THead, TBody and TFoot share one test; the list is chosen by type and the type is
        // written into the message.
        std::vector<RuleFailure>& list = type == "THead"   ? summary.thead_elements_with_invalid_children
                                         : type == "TBody" ? summary.tbody_elements_with_invalid_children
                                                           : summary.tfoot_elements_with_invalid_children;
        add(list, format("a {} structure element contains a child other than TR", type), id);
    }

    // Called for every typed element; check_heading itself ignores types that are neither H nor
    // Hn.
    VASKEL_TRY(heading, check_heading(type, id));

    if (type == "Figure" || type == "Formula") {
        VASKEL_TRY(alt, has_non_empty_string_entry(document, element, "Alt", limits.max_reference_depth));
        VASKEL_TRY(actual, resolved_entry(document, element, "ActualText", limits.max_reference_depth));
        // /Alt must be a non-empty string, but any /ActualText string passes, including an empty
        // one.
        if (!*alt && !(*actual != nullptr && (*actual)->is<pdf::String>())) {
            if (type == "Figure") {
                add(summary.figure_elements_missing_alternative_text,
                    "a Figure structure element has neither a non-empty /Alt nor an /ActualText string", id);
            } else {
                add(summary.formula_elements_missing_alternative_text,
                    "a Formula structure element has neither a non-empty /Alt nor an /ActualText string", id);
            }
        }
    } else if (type == "Note") {
        VASKEL_TRY(note, check_note(element, id));
    } else if (type == "Form") {
        // A /Role in a PrintField attribute is enough, and the widget count is then never
        // computed.
        VASKEL_TRY(role, attributes_contain_role(element));
        if (!*role) {
            VASKEL_TRY(widget, has_one_interactive_child(element));
            if (!*widget) {
                add(summary.form_elements_without_role_with_invalid_children,
                    "a Form structure element without a /Role attribute does not have exactly one OBJR child "
                    "identifying a Widget annotation",
                    id);
            }
        }
    }
    return {};
}

}  // namespace vaskel::structure
