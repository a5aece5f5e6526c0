// The structure tree: language-tag grammars, role-map resolution, the table
// grid model and the bounds of the tree walk.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/text.hpp"
#include "raw_fixture.hpp"
#include "structure/structure.hpp"

namespace vaskel {
namespace {

// --- language tags -------------------------------------------------------------------

struct TagCase {
    // The tag under test, then the verdicts expected from is_language_tag, is_language_tag_pdfa23
    // and is_language_tag_pdfua1, in the order the test checks them.
    std::string_view tag;
    bool general;
    bool pdfa23;
    bool pdfua1;
};

class LanguageTag : public testing::TestWithParam<TagCase> {};

// All three grammars judge every tag, so each row records where they agree and where they part.
TEST_P(LanguageTag, EachGrammarDecides) {
    const TagCase& c = GetParam();
    EXPECT_EQ(is_language_tag(c.tag), c.general);
    EXPECT_EQ(is_language_tag_pdfa23(c.tag), c.pdfa23);
    EXPECT_EQ(is_language_tag_pdfua1(c.tag), c.pdfua1);
}

// The rows probe edges. The empty tag is accepted by the first two grammars but refused by
// is_language_tag_pdfua1. The numeric region in es-419 fails only is_language_tag. A leading
// digit, a stray or doubled hyphen, a space and bytes outside ASCII fail all three. A nine-letter
// first subtag fails, while eight letters followed by a one-letter subtag pass. Case is ignored,
// as EN-us shows.
INSTANTIATE_TEST_SUITE_P(Grammars, LanguageTag,
                         testing::Values(TagCase{"en-US", true, true, true}, TagCase{"en", true, true, true},
                                         TagCase{"EN-us", true, true, true}, TagCase{"", true, true, false},
                                         TagCase{"es-419", false, true, true}, TagCase{"419-es", false, false, false},
                                         TagCase{"1en", false, false, false}, TagCase{"en-", false, false, false},
                                         TagCase{"-en", false, false, false}, TagCase{"en--US", false, false, false},
                                         TagCase{"abcdefghi", false, false, false},
                                         TagCase{"abcdefgh-x", true, true, true},
                                         TagCase{"de-\xc3\xa4", false, false, false},
                                         TagCase{"en US", false, false, false}));

// --- role map ---------------------------------------------------------------------------

TEST(RoleMap, ChainsResolveToTheirFirstStandardType) {
    // Chapter reaches the standard Sect in two steps. P is standard itself and resolves to P even
    // though the map sends it on to Span. A and B point at each other. Loose ends at a name that
    // is neither standard nor mapped. Unknown is not in the map at all.
    const RoleMap map = {{"Chapter", "Section"}, {"Section", "Sect"}, {"P", "Span"}, {"A", "B"}, {"B", "A"},
                         {"Loose", "Nothing"}};
    // 100 is the step limit, well above the two steps that the longest chain here needs.
    const StandardTypeResolver resolver(map, 100);
    for (const auto& [name, expected] : std::vector<std::pair<std::string_view, std::optional<std::string_view>>>{
             {"Chapter", "Sect"}, {"Section", "Sect"}, {"P", "P"}, {"Sect", "Sect"}, {"A", std::nullopt},
             {"Loose", std::nullopt}, {"Unknown", std::nullopt}}) {
        EXPECT_EQ(resolver.resolve(name), expected) << name;
    }
    // One cycle anywhere in the map is enough, even though other names still resolve.
    EXPECT_TRUE(resolver.has_cycle());
}

TEST(RoleMap, CyclesAreFoundWhereverTheyStart) {
    struct Case {
        RoleMap map;
        bool cycle;
    };
    // A standard name mapped to itself also ends a chain that reaches it, as Foo reaches H1. A
    // name that leads into a cycle without being part of it, as X does, still makes the map
    // cyclic. A chain that ends at an unmapped name, as C does, is not a cycle.
    const Case cases[] = {
        {{{"Chapter", "Sect"}}, false},
        {{{"P", "P"}}, false},  // a standard type mapped to itself is no mapping
        {{{"Foo", "H1"}, {"H1", "H1"}, {"Table", "Table"}}, false},
        {{{"A", "A"}}, true},  // any other name mapped to itself comes back at once
        {{{"H1", "P"}, {"P", "H1"}}, true},
        {{{"A", "B"}, {"B", "C"}, {"C", "A"}}, true},
        {{{"X", "A"}, {"A", "B"}, {"B", "A"}}, true},
        {{{"Foo", "P"}, {"P", "Span"}, {"Span", "Foo"}}, true},  // standard names are followed too
        {{{"A", "B"}, {"B", "C"}}, false},
    };
    for (const Case& c : cases) {
        // A failure is labelled with the first key the map yields when iterated.
        EXPECT_EQ(StandardTypeResolver(c.map, 1000).has_cycle(), c.cycle) << c.map.begin()->first;
    }
}

TEST(RoleMap, StepLimitEndsLongChains) {
    // A needs three map steps to reach P (A to B, B to C, C to P) and B needs two. A limit equal
    // to the steps succeeds and one below fails. A limit of 0 leaves even the standard P
    // unresolved.
    const RoleMap map = {{"A", "B"}, {"B", "C"}, {"C", "P"}};
    EXPECT_EQ(StandardTypeResolver(map, 3).resolve("A"), "P");
    EXPECT_EQ(StandardTypeResolver(map, 2).resolve("A"), std::nullopt);
    EXPECT_EQ(StandardTypeResolver(map, 2).resolve("B"), "P");
    EXPECT_EQ(StandardTypeResolver(map, 0).resolve("P"), std::nullopt);
}

TEST(RoleMap, LongChainResolvesEveryNameOnce) {
    // 200,000 names in one chain ending in Div: resolving every one of them
    // walking afresh would take 2e10 steps.
    constexpr int length = 200000;
    RoleMap map;
    // N0 maps to N1 and so on up to N199999, which maps to Div. So N0 is 200,000 steps from a
    // standard type and N199999 is one step away.
    for (int i = 0; i < length; ++i) map.emplace(format("N{}", i), i + 1 < length ? format("N{}", i + 1) : "Div");
    // The limit of 1,000,000 leaves room for the full 200,000-step chain.
    const StandardTypeResolver resolver(map, 1000000);
    EXPECT_FALSE(resolver.has_cycle());
    EXPECT_EQ(resolver.resolve("N0"), "Div");
    EXPECT_EQ(resolver.resolve(format("N{}", length - 1)), "Div");
    // A limit of 199,999 is one step short of the 200,000 that N0 needs, so the same chain fails
    // to resolve.
    EXPECT_EQ(StandardTypeResolver(map, length - 1).resolve("N0"), std::nullopt);
}

TEST(RoleMap, StandardTypesAreExactlyTheListedNames) {
    for (std::string_view name : {"Document", "TOCI", "NonStruct", "H6", "LBody", "TFoot", "WP", "Form", "Formula"}) {
        EXPECT_TRUE(is_standard_structure_type(name)) << name;
    }
    // Matching is exact and case-sensitive: lower-case document, Lbody, an H7 beyond H6, the
    // unlisted Artifact, the empty name and a trailing space are all refused.
    for (std::string_view name : {"document", "H7", "Artifact", "Lbody", "", "Table "}) {
        EXPECT_FALSE(is_standard_structure_type(name)) << name;
    }
}

// --- table grid --------------------------------------------------------------------------

TableGridCell cell(std::string_view type, std::uint64_t rows = 1, std::uint64_t columns = 1,
                   std::optional<std::uint32_t> object = std::nullopt) {
    // Builds a cell of the given standard type covering rows by columns grid slots. Without
    // `object` the cell gets no object id, like a cell written directly into its row. With
    // `object` it gets that number at generation 0.
    TableGridCell c;
    c.standard_type = std::string(type);
    c.row_span = rows;
    c.column_span = columns;
    if (object) c.object_id = PdfObjectId{*object, 0};
    return c;
}

TEST(TableGrid, SpansGiveRowWidthsAndSkyline) {
    struct Case {
        TableRows rows;
        std::vector<std::uint64_t> widths;
        std::vector<std::uint64_t> skyline;
    };
    // Row widths count the columns a row covers, including those still held by a cell spanning
    // down from above. The skyline gives, for each column, how many rows down it is filled. In the
    // fourth case the row-spanning cell keeps column 0 in the second row and pushes that row's two
    // cells to columns 1 and 2, so the row is 3 wide and every column reaches row 2. An empty
    // table gives empty vectors.
    const Case cases[] = {
        {{{cell("TD", 1, 2)}, {cell("TD"), cell("TD")}}, {2, 2}, {2, 2}},
        {{{cell("TD", 2), cell("TD")}, {cell("TD")}}, {2, 2}, {2, 2}},
        {{{cell("TD"), cell("TD")}, {cell("TD")}}, {2, 1}, {2, 1}},
        {{{cell("TD", 2), cell("TD")}, {cell("TD"), cell("TD")}}, {2, 3}, {2, 2, 2}},
        {{}, {}, {}},
    };
    for (const Case& c : cases) {
        // The default limits are far above these grids, so every case must succeed.
        auto spans = table_grid_spans(c.rows, SafetyLimits{});
        ASSERT_TRUE(spans);
        EXPECT_EQ(spans->row_widths, c.widths);
        EXPECT_EQ(spans->skyline, c.skyline);
    }
}

TEST(TableGrid, LimitsBoundTheGridBeforeItIsBuilt) {
    SafetyLimits limits;
    limits.max_table_grid_columns = 3;
    // Two cells of two columns each make a grid 1 row by 4 columns, one column over the limit of
    // 3.
    const TableRows wide = {{cell("TD", 1, 2), cell("TD", 1, 2)}};
    auto spans = table_grid_spans(wide, limits);
    ASSERT_FALSE(spans);
    // The message reports the default row and cell limits alongside the lowered column limit.
    EXPECT_EQ(spans.error().message(),
              "table grid dimensions 1x4 violate configured limits: at most 1024 rows, 3 columns, and 1000000 cells");
    // The intersection check applies the same bound and fails on the same table.
    EXPECT_FALSE(table_cell_intersections(wide, limits));

    limits = SafetyLimits{};
    limits.max_table_grid_cells = 5;
    // One cell 3 rows by 2 columns needs 6 grid slots, one more than the cell limit of 5, so both
    // functions fail with TableGridLimit.
    const TableRows tall = {{cell("TD", 3, 2)}};
    EXPECT_EQ(table_grid_spans(tall, limits).error().kind, PdfError::Kind::TableGridLimit);
    EXPECT_EQ(table_cell_intersections(tall, limits).error().kind, PdfError::Kind::TableGridLimit);
}

TEST(TableGrid, OverlappingCellsAreBothNamed) {
    // The first row is two columns wide; the second row's cell spans two
    // rows into the third row, whose first cell spans two columns over it.
    const TableRows rows = {{cell("TD", 1, 1, 10), cell("TD", 1, 1, 11)},
                            {cell("TD", 1, 1, 12), cell("TD", 2, 1, 13)},
                            {cell("TD", 1, 2, 14)}};
    auto found = table_cell_intersections(rows, SafetyLimits{});
    ASSERT_TRUE(found);
    // The clash is at row 2, column 1, which both 13 and 14 claim. Cells 10 to 12 overlap nothing
    // and are absent from the set.
    EXPECT_EQ(*found, (std::set<std::optional<PdfObjectId>>{PdfObjectId{13, 0}, PdfObjectId{14, 0}}));

    // A cell that runs out of the grid ends the check silently.
    const TableRows beyond = {{cell("TD", 2, 1, 20), cell("TD", 1, 1, 21)}, {cell("TD", 1, 1, 22), cell("TD", 1, 1, 23)}};
    // Cell 20 still holds column 0 in row 1, so 22 and 23 fall in columns 1 and 2. The result is a
    // success holding an empty set, not an error.
    EXPECT_TRUE(table_cell_intersections(beyond, SafetyLimits{})->empty());
    // Two direct cells give one finding without id.
    const TableRows direct = {{cell("TD"), cell("TD", 2)}, {cell("TD", 1, 2)}};
    // Both clashing cells lack an object id, and the set holds their shared nullopt once.
    EXPECT_EQ(*table_cell_intersections(direct, SafetyLimits{}), (std::set<std::optional<PdfObjectId>>{std::nullopt}));
}

// A TH cell whose Scope and ID stay unset when they are passed as empty strings.
TableGridCell header(std::string_view scope, std::string_view id = "") {
    TableGridCell c = cell("TH");
    if (!scope.empty()) c.scope = std::string(scope);
    if (!id.empty()) c.id = std::string(id);
    return c;
}

// A TD cell that names headers by their ID; the default empty list names none.
TableGridCell data(std::vector<std::string> headers = {}) {
    TableGridCell c = cell("TD");
    c.headers = std::move(headers);
    return c;
}

// Runs the header check with default limits and keeps only each finding's row and cell index.
// EXPECT_TRUE is used because gtest allows ASSERT_TRUE only in functions that return void.
std::vector<std::pair<std::size_t, std::size_t>> undetermined(const TableRows& rows) {
    auto findings = table_header_findings(rows, SafetyLimits{});
    EXPECT_TRUE(findings);
    std::vector<std::pair<std::size_t, std::size_t>> cells;
    for (const TableHeaderFinding& f : *findings) cells.emplace_back(f.row, f.cell);
    return cells;
}

TEST(TableGrid, HeadersConnectByScope) {
    using Cells = std::vector<std::pair<std::size_t, std::size_t>>;
    // Column headers above the data.
    EXPECT_EQ(undetermined({{header("Column"), header("Column")}, {data(), data()}}), Cells{});
    // Both scope reaches downward just as Column does.
    EXPECT_EQ(undetermined({{header("Both"), header("Both")}, {data(), data()}}), Cells{});
    // A header without Scope never connects; the top-left cell is exempt.
    EXPECT_EQ(undetermined({{header(""), header("")}, {data(), data()}}), (Cells{{1, 0}, {1, 1}}));
    // With no header at all, three of the four data cells are reported.
    EXPECT_EQ(undetermined({{data(), data()}, {data(), data()}}), (Cells{{0, 1}, {1, 0}, {1, 1}}));
    // A row header to the left; a Column scope does not connect sideways.
    EXPECT_EQ(undetermined({{header("Row"), data()}, {header("Column"), data()}}), (Cells{{1, 1}}));
    // Data cells between a header and the cell end the upward scan.
    EXPECT_EQ(undetermined({{header("Column")}, {data()}, {data()}}), Cells{});
    // An unscoped header between the Column header and the data does not cut them off, and an
    // unscoped header above the Column header does not either.
    EXPECT_EQ(undetermined({{header("Column")}, {header("")}, {data()}, {data()}}), Cells{});
    EXPECT_EQ(undetermined({{header("")}, {header("Column")}, {data()}}), Cells{});
}

TEST(TableGrid, HeadersByIdMustBeDefined) {
    // The headers have IDs but no Scope. The first data cell names h1, and the second names h9, h2
    // and h8.
    const TableRows rows = {{header("", "h1"), header("", "h2")}, {data({"h1"}), data({"h9", "h2", "h8"})}};
    auto findings = table_header_findings(rows, SafetyLimits{});
    ASSERT_TRUE(findings);
    ASSERT_EQ(findings->size(), 1u);
    EXPECT_EQ((*findings)[0].row, 1u);
    EXPECT_EQ((*findings)[0].cell, 1u);
    // Only the second data cell is reported. Its undefined IDs are listed in the order it names
    // them, and the defined h2 is left out.
    EXPECT_EQ((*findings)[0].undefined_headers, (std::vector<std::string>{"h9", "h8"}));
}

// --- the walk -------------------------------------------------------------------------------

struct Loaded {
    // The fixture text and the document loaded from it; the document stays empty when loading
    // fails.
    std::string text;
    std::optional<pdf::Document> document;
};

// Object 1 is the catalog, 2 the structure tree root with `root_kids`;
// `bodies` are objects 3 on.
std::unique_ptr<Loaded> load(const std::string& root_extra, const std::vector<std::string>& bodies) {
    // The catalog and the root come first, so they get object numbers 1 and 2 and the bodies
    // follow from 3, matching the references written in the bodies. root_extra is pasted into the
    // root dictionary.
    std::vector<std::string> all = {"<< /Type /Catalog /StructTreeRoot 2 0 R >>",
                                    "<< /Type /StructTreeRoot " + root_extra + " >>"};
    all.insert(all.end(), bodies.begin(), bodies.end());
    auto loaded = std::make_unique<Loaded>();
    loaded->text = raw_fixture::classic_pdf(all).text;
    auto document = pdf::load(loaded->text, pdf::LoadOptions{});
    // A load failure is recorded without stopping the test, and the document is left empty.
    EXPECT_TRUE(document);
    if (document) loaded->document = std::move(*document);
    return loaded;
}

// All five given flags are set, so the walk is asked for every part of the summary these tests
// read.
constexpr StructureDemand everything{true, true, true, true, true};

// Inspects the loaded document's structure tree under the given limits, which default to
// SafetyLimits' defaults. The document must have loaded.
Result<StructureTreeSummary> walk(const Loaded& loaded, const SafetyLimits& limits = {}) {
    return structure::inspect(*loaded.document, limits, everything);
}

TEST(StructureWalk, FlatTreeOfManyElements) {
    constexpr int count = 20000;
    std::vector<std::string> bodies;
    std::string kids;
    for (int i = 0; i < count; ++i) {
        // Every element is a P whose parent is the root. The elements sit in objects 3 to 20,002
        // and are listed in one /K array.
        bodies.push_back("<< /S /P /P 2 0 R >>");
        kids += format("{} 0 R ", i + 3);
    }
    auto loaded = load("/K [" + kids + "]", bodies);
    auto summary = walk(*loaded);
    ASSERT_TRUE(summary);
    // P is a standard type and each element names the root, which lists it, so neither unmapped
    // types nor missing parents are reported.
    EXPECT_FALSE(summary->has_unmapped_type);
    EXPECT_TRUE(summary->structure_elements_missing_parent.empty());

    SafetyLimits limits;
    limits.max_object_count = count;  // the array and 20,000 elements are one visit too many
    auto limited = walk(*loaded, limits);
    ASSERT_FALSE(limited);
    // The count in the message is the number of visits made, 20,001 against the limit of 20,000.
    EXPECT_EQ(limited.error().message(), "PDF contains 20001 objects, exceeding the 20000-object limit");
}

TEST(StructureWalk, DeepChainEndsWithTheDepthError) {
    constexpr int depth = 5000;
    std::vector<std::string> bodies;
    for (int i = 0; i < depth; ++i) {
        // Object 3 + i is a Div whose only kid is object 4 + i. The last one, object 5,002, has no
        // kid, which gives a chain 5,000 elements deep.
        bodies.push_back(i + 1 < depth ? format("<< /S /Div /P 2 0 R /K {} 0 R >>", i + 4) : "<< /S /Div /P 2 0 R >>");
    }
    auto loaded = load("/K 3 0 R", bodies);
    auto summary = walk(*loaded);
    ASSERT_FALSE(summary);
    // The default depth of 256 is reached long before the end of the chain.
    EXPECT_EQ(summary.error().message(), "reference chain exceeds the configured depth of 256");
    // The same document walks successfully once limits are lifted, so only the depth bound makes
    // it fail.
    EXPECT_TRUE(walk(*loaded, SafetyLimits::unlimited()));
}

TEST(StructureWalk, ElementsThatContainThemselvesAreCycles) {
    // In the first case the element lists itself as its kid. In the second, 3 leads to 4, 4 leads
    // to 5, and 5 leads back to 3 after an MCID 0 in its kid array.
    const std::vector<std::vector<std::string>> cycles = {
        {"<< /S /Div /P 2 0 R /K 3 0 R >>"},
        {"<< /S /Div /P 2 0 R /K [4 0 R] >>", "<< /S /Div /P 3 0 R /K 5 0 R >>", "<< /S /Div /P 4 0 R /K [0 3 0 R] >>"},
    };
    for (const auto& bodies : cycles) {
        auto loaded = load("/K 3 0 R", bodies);
        auto summary = walk(*loaded, SafetyLimits::unlimited());
        ASSERT_FALSE(summary);
        // Even with no limits the cycle is reported, with kind ReferenceDepth.
        EXPECT_EQ(summary.error().kind, PdfError::Kind::ReferenceDepth);
    }
}

TEST(StructureWalk, SharedElementIsNoCycle) {
    // Objects 3 and 4 both list the P in object 5, which carries /Lang, page 6 and MCID 7.
    auto loaded = load("/K [3 0 R 4 0 R]", {"<< /S /Sect /P 2 0 R /K 5 0 R >>", "<< /S /Sect /P 2 0 R /K 5 0 R >>",
                                            "<< /S /P /P 3 0 R /Lang (en) /Pg 6 0 R /K 7 >>", "<< /Type /Page >>"});
    auto summary = walk(*loaded);
    ASSERT_TRUE(summary);
    // The P is reached through both parents, yet its MCID appears only once.
    EXPECT_EQ(summary->tagged_text_language, (TaggedTextLanguage{{PdfObjectId{6, 0}, 7}}));
}

TEST(StructureWalk, MarkedContentReferencesTakeTheirElementsLanguage) {
    // A Link element with an object reference and a marked-content
    // reference; a Sect with /Lang whose P has an MCID on the inherited page.
    auto loaded = load("/K [3 0 R 4 0 R] /RoleMap << /Hyperlink /Link >>",
                       {"<< /S /Hyperlink /P 2 0 R /Pg 5 0 R /Alt (go) /K [<< /Type /OBJR /Obj 6 0 R >> "
                        "<< /Type /MCR /MCID 2 >>] >>",
                        "<< /S /Sect /P 2 0 R /Lang (en) /Pg 5 0 R /K [7 0 R] >>", "<< /Type /Page >>",
                        "<< /Type /Annot /Subtype /Link >>", "<< /S /P /P 4 0 R /K [0 << /Type /MCR /MCID 1 >>] >>"});
    auto summary = walk(*loaded);
    ASSERT_TRUE(summary);
    // Hyperlink is not a standard type, but the RoleMap sends it to Link.
    EXPECT_FALSE(summary->has_unmapped_type);
    EXPECT_TRUE(summary->structure_elements_missing_parent.empty());
    const PdfObjectId page{5, 0};
    // The P inherits page 5 from the Sect, so its MCIDs 0 and 1 are listed. MCID 2 under the Link,
    // which has no /Lang on it or above it, is not listed.
    EXPECT_EQ(summary->tagged_text_language, (TaggedTextLanguage{{page, 0}, {page, 1}}));
}

// --- element lookup -------------------------------------------------------------------------

// Object 3 is a Link element under its role-mapped name, 4 a P, 5 the parent
// tree with `parent_tree` as its body; objects 6 and 7 are annotations with
// /StructParent 0 and 1, object 8 one without.
std::unique_ptr<Loaded> load_parent_tree(const std::string& parent_tree) {
    // Passing "null" makes object 5 a null object, so the /ParentTree reference leads to no tree.
    return load("/K [3 0 R 4 0 R] /ParentTree 5 0 R /RoleMap << /Hyperlink /Link >>",
                {"<< /S /Hyperlink /P 2 0 R /Alt (go) >>", "<< /S /P /P 2 0 R >>", parent_tree,
                 "<< /Type /Annot /Subtype /Link /StructParent 0 >>",
                 "<< /Type /Annot /Subtype /Text /StructParent 1 >>", "<< /Type /Annot /Subtype /Text >>"});
}

struct LookedUp {
    std::optional<PdfObjectId> element;  // found through the object's reference
    // The standard type of the element after role mapping; empty when no element is found.
    std::optional<std::string> type;
};

const pdf::Dictionary* dictionary(const Loaded& loaded, std::uint32_t number) {
    // Returns nullptr when the object is missing or is not a dictionary.
    const pdf::Object* object = loaded.document->find(pdf::ObjectId{number, 0});
    return object != nullptr ? object->as<pdf::Dictionary>() : nullptr;
}

// The element and type of each of objects 6, 7 and 8.
Result<std::vector<LookedUp>> look_up(const Loaded& loaded, const SafetyLimits& limits = {}) {
    // The lookup is built from a finished walk, so an error in the walk ends the lookup before it
    // starts.
    VASKEL_TRY(tree, walk(loaded, limits));
    structure::ElementLookup lookup(*loaded.document, *tree, limits);
    // Opening the lookup takes the catalog, object 1.
    VASKEL_TRY(opened, lookup.open(dictionary(loaded, 1)));
    std::vector<LookedUp> found;
    for (std::uint32_t number : {6u, 7u, 8u}) {
        // element_of answers with a dictionary pointer, or nullptr when the object has no element.
        VASKEL_TRY(element, lookup.element_of(*dictionary(loaded, number)));
        VASKEL_TRY(type, lookup.standard_type(*element));
        LookedUp entry;
        for (std::uint32_t candidate : {3u, 4u}) {
            // The pointer is turned back into an object number by comparing it with the two
            // element dictionaries; any other answer leaves element empty.
            if (*element != nullptr && *element == dictionary(loaded, candidate)) entry.element = PdfObjectId{candidate, 0};
        }
        // The type is copied only when one was found.
        if (*type) entry.type = std::string(**type);
        found.push_back(entry);
    }
    return found;
}

TEST(ElementLookup, ObjectsFindTheirElementThroughTheParentTree) {
    const std::optional<PdfObjectId> link = PdfObjectId{3, 0};
    const std::optional<PdfObjectId> text = PdfObjectId{4, 0};
    struct Case {
        std::string_view name;
        std::string parent_tree;
        std::optional<PdfObjectId> first;
        std::optional<PdfObjectId> second;
    };
    // Object 6 has StructParent 0 and object 7 has StructParent 1. In the kids case, key 1 appears
    // in the first kid with 4 and again in the second kid with 3, and 4 is kept. A string entry or
    // a missing key gives no element for 0 without failing the lookup. A null parent tree gives no
    // element for either object.
    const Case cases[] = {
        {"flat", "<< /Nums [0 3 0 R 1 4 0 R] >>", link, text},
        {"in kids, the first entry of a key wins", "<< /Kids [<< /Nums [1 4 0 R] >> << /Nums [0 3 0 R 1 3 0 R] >>] >>",
         link, text},
        {"an entry that is no dictionary", "<< /Nums [0 (x) 1 4 0 R] >>", std::nullopt, text},
        {"no entry", "<< /Nums [1 4 0 R] >>", std::nullopt, text},
        {"no parent tree", "null", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        auto found = look_up(*load_parent_tree(c.parent_tree));
        ASSERT_TRUE(found) << c.name;
        ASSERT_EQ(found->size(), 3u);
        EXPECT_EQ((*found)[0].element, c.first) << c.name;
        // A found link reports Link, reached from Hyperlink through the RoleMap.
        EXPECT_EQ((*found)[0].type, c.first ? std::optional<std::string>("Link") : std::nullopt) << c.name;
        EXPECT_EQ((*found)[1].element, c.second) << c.name;
        EXPECT_EQ((*found)[1].type, c.second ? std::optional<std::string>("P") : std::nullopt) << c.name;
        // Object 8 has no StructParent, so it finds no element in any of these cases.
        EXPECT_EQ((*found)[2].element, std::nullopt) << c.name;
    }
}

TEST(ElementLookup, ParentTreeBoundsEndTheLookup) {
    // A /Kids cycle, and more nodes than the object limit allows.
    auto cyclic = look_up(*load_parent_tree("<< /Kids [5 0 R] >>"));
    ASSERT_FALSE(cyclic);
    EXPECT_EQ(cyclic.error().kind, PdfError::Kind::ReferenceDepth);
    std::string kids;
    // Fifty kid nodes, each a direct dictionary, are set against an object limit of 40.
    for (int i = 0; i < 50; ++i) kids += "<< /Nums [9 null] >> ";
    SafetyLimits limits;
    limits.max_object_count = 40;
    auto wide = look_up(*load_parent_tree("<< /Kids [" + kids + "] >>"), limits);
    ASSERT_FALSE(wide);
    // Going over the count ends the lookup with TooManyObjects.
    EXPECT_EQ(wide.error().kind, PdfError::Kind::TooManyObjects);
}

TEST(StructureWalk, TableSpanLimitEndsTheWalk) {
    auto loaded = load("/K 3 0 R", {"<< /S /Table /P 2 0 R /K 4 0 R >>", "<< /S /TR /P 3 0 R /K 5 0 R >>",
                                    "<< /S /TD /P 4 0 R /A << /O /Table /RowSpan 1000000 >> >>"});
    auto summary = walk(*loaded);
    ASSERT_FALSE(summary);
    // The walk fails outright instead of recording a finding.
    EXPECT_EQ(summary.error().message(), "table cell span 1000000 exceeds the configured 1024 span limit");
}

}  // namespace
}  // namespace vaskel
