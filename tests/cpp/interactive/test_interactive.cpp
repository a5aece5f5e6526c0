// The interactive inspectors on small documents: the file specifications
// reached from actions, file_spec::inspect, locations written out only when
// needed, the XFA test, and the structure types the tagging checks see.

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "interactive/interactive.hpp"
#include "interactive/walks.hpp"
#include "raw_fixture.hpp"
#include "structure/structure.hpp"

namespace vaskel {
namespace {

// Bundles the fixture's PDF text with the document parsed from it and the page list the inspectors
// take; `document` stays empty when parsing fails, which each test checks before using it.
struct Loaded {
    std::string text;
    std::optional<pdf::Document> document;
    std::vector<PageEntry> pages;
};

// Object 1 is the catalog (with `catalog_extra`), 2 the page tree, 3 the
// page (with `page_extra`); `bodies` are objects 4 on.
std::unique_ptr<Loaded> load(std::string_view catalog_extra, const std::vector<std::string>& bodies,
                             std::string_view page_extra = "") {
    auto loaded = std::make_unique<Loaded>();
    // The order of `all` sets the object numbers, so the first entry in `bodies` becomes object 4;
    // in ActionFileSpecs that makes the action 4, the file specification 5 and the empty stream 6.
    std::vector<std::string> all = {
        format("<< /Type /Catalog /Pages 2 0 R{} >>", catalog_extra),
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792]{} >>", page_extra),
    };
    all.insert(all.end(), bodies.begin(), bodies.end());
    loaded->text = raw_fixture::classic_pdf(all).text;
    // Default load options; a failed load leaves `document` unset rather than throwing.
    auto document = pdf::load(loaded->text, pdf::LoadOptions{});
    if (document) loaded->document = std::move(*document);
    // The page list always names object 3, the page written above, even when the load failed.
    loaded->pages.push_back(PageEntry{PageEntry::Indirect{PdfObjectId{3, 0}}});
    return loaded;
}

using Findings = std::vector<std::pair<std::string, std::optional<PdfObjectId>>>;

// Flattens failures to description and object-id pairs so EXPECT_EQ compares whole lists and
// prints both sides when they differ.
Findings findings(const std::vector<RuleFailure>& list) {
    Findings out;
    for (const RuleFailure& f : list) out.emplace_back(f.description, f.object_id);
    return out;
}

// Object 5 is the file specification, the second entry of `bodies` in ActionFileSpecs, so every
// expected finding points there.
constexpr PdfObjectId spec_id{5, 0};

// Each flag says whether the list of the same name in the action summary should hold exactly one
// finding for this specification.
struct FileSpecCase {
    std::string_view name;
    std::string spec;  // object 5
    bool missing_f_or_uf;
    bool missing_or_empty;
    bool embedded;
};

class ActionFileSpecs : public testing::TestWithParam<FileSpecCase> {};

TEST_P(ActionFileSpecs, AreRecordedInTheirLists) {
    const FileSpecCase& c = GetParam();
    // The catalog's /OpenAction is a GoToR action (object 4) whose /F is the specification under
    // test (object 5); the stream (object 6) is what the /EF entries reference.
    auto loaded = load(" /OpenAction 4 0 R", {"<< /S /GoToR /F 5 0 R /D [0 /Fit] >>", c.spec, "<< /Length 0 >>\nstream\n\nendstream"});
    ASSERT_TRUE(loaded->document);
    auto summary = interactive::inspect_actions(*loaded->document, loaded->pages, SafetyLimits{}, false);
    ASSERT_TRUE(summary);
    // Either one finding at the location "catalog /OpenAction /F" on object 5, or none.
    const auto expect = [](bool on, std::string text) {
        return on ? Findings{{"catalog /OpenAction /F " + text, spec_id}} : Findings{};
    };
    EXPECT_EQ(findings(summary->file_specs_missing_f_or_uf),
              expect(c.missing_f_or_uf, "embedded-file specification is missing /F or /UF"));
    EXPECT_EQ(findings(summary->file_specs_missing_or_empty_f_or_uf),
              expect(c.missing_or_empty, "embedded-file specification is missing or has an empty /F or /UF"));
    EXPECT_EQ(findings(summary->file_specs_with_embedded_files), expect(c.embedded, "contains an EF entry"));
}

// The cases show that a null /F counts as missing, and that an empty /UF fills only the
// missing-or-empty list; `null_ef` names neither /F nor /UF yet yields no finding, like `no_ef`.
INSTANTIATE_TEST_SUITE_P(
    Cases, ActionFileSpecs,
    testing::Values(FileSpecCase{"complete", "<< /Type /Filespec /F (a.pdf) /UF (a.pdf) /EF << /F 6 0 R >> >>", false, false, true},
                    FileSpecCase{"no_uf", "<< /Type /Filespec /F (a.pdf) /EF << /F 6 0 R >> >>", true, true, true},
                    FileSpecCase{"empty_uf", "<< /Type /Filespec /F (a.pdf) /UF () /EF << /F 6 0 R >> >>", false, true, true},
                    FileSpecCase{"null_f", "<< /Type /Filespec /F null /UF (a.pdf) /EF << /F 6 0 R >> >>", true, true, true},
                    FileSpecCase{"no_ef", "<< /Type /Filespec /F (a.pdf) >>", false, false, false},
                    FileSpecCase{"null_ef", "<< /Type /Filespec /EF null >>", false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The result is checked at two levels: the outer value for success and the inner one for whether a
// finding exists; the description is the given label followed by " contains an EF entry".
TEST(FileSpec, ReportsAnEmbeddedFileEntry) {
    auto loaded = load("", {"<< /Type /Filespec /F (a.pdf) /EF << /F 5 0 R >> >>", "<< /Type /Filespec /EF null >>"});
    ASSERT_TRUE(loaded->document);
    // Passing a reference rather than the dictionary lets the finding carry the object number 4 0.
    const pdf::Object indirect = pdf::Reference{pdf::ObjectId{4, 0}};
    auto found = file_spec::inspect(*loaded->document, indirect, SafetyLimits{}, "file specification");
    ASSERT_TRUE(found);
    ASSERT_TRUE(*found);
    EXPECT_EQ((*found)->description, "file specification contains an EF entry");
    EXPECT_EQ((*found)->object_id, (PdfObjectId{4, 0}));

    // Object 5 has /EF null, which gives success with no finding.
    const pdf::Object null_ef = pdf::Reference{pdf::ObjectId{5, 0}};
    auto nothing = file_spec::inspect(*loaded->document, null_ef, SafetyLimits{}, "file specification");
    ASSERT_TRUE(nothing);
    EXPECT_FALSE(*nothing);

    // A direct dictionary has no object of its own, so the finding has no id.
    auto direct_value = pdf::parse_object("<< /EF << /F 5 0 R >> >>");
    ASSERT_TRUE(direct_value);
    auto direct = file_spec::inspect(*loaded->document, *direct_value, SafetyLimits{}, "label");
    ASSERT_TRUE(direct && *direct);
    EXPECT_EQ((*direct)->object_id, std::nullopt);
}

// `repeated` appends a piece to the same level and `below` starts a level under another location;
// `text` writes every piece out, however often it repeats.
TEST(Locations, RepeatedPiecesAreWrittenOutInFull) {
    using interactive::Location;
    const Location root = Location::root("outline item");
    Location level = root.repeated(" sibling").repeated(" sibling");
    const Location child = Location::below(level, " child").repeated(" sibling");
    const Location action = Location::below(child, " /A");
    EXPECT_EQ(level.text(), "outline item sibling sibling");
    EXPECT_EQ(Location::below(level, " child").text(), "outline item sibling sibling child");
    EXPECT_EQ(action.text(), "outline item sibling sibling child sibling /A");
    // `length` must match the written-out text, here with two repeats before the child and one
    // after it.
    EXPECT_EQ(action.length, action.text().size());
}

// 100 siblings give a location of 12 + 100 × 8 = 812 characters; only the first finding at it gets
// that full text.
TEST(Locations, OnlyTheFirstInstanceOfAListGetsALongText) {
    using interactive::Location;
    Location location = Location::root("outline item");
    for (int i = 0; i < 100; ++i) location = location.repeated(" sibling");
    interactive::FindingRecorder recorder;
    std::vector<RuleFailure> list;
    recorder.add(list, location, " is an outline entry", std::nullopt);
    recorder.add(list, location, " is an outline entry", std::nullopt);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].description, location.text() + " is an outline entry");
    // The second finding at the same location gets a text under 64 characters that still differs
    // from the first one.
    EXPECT_LT(list[1].description.size(), 64u);
    EXPECT_NE(list[1].description, list[0].description);
    // Short locations keep their full text throughout.
    recorder.add(list, Location::root("catalog /OpenAction"), " has a missing or forbidden /S", std::nullopt);
    EXPECT_EQ(list[2].description, "catalog /OpenAction has a missing or forbidden /S");
}

// True only when a dynamicRender element, with or without a namespace prefix and at any depth,
// holds "required"; an unclosed element, a lone byte that does not form UTF-8, and empty text all
// give false.
TEST(Xfa, DynamicOnlyWithARequiredDynamicRender) {
    EXPECT_TRUE(interactive::is_dynamic_xfa("<t xmlns='x'><dynamicRender>required</dynamicRender></t>"));
    EXPECT_TRUE(interactive::is_dynamic_xfa("<t><a><b><x:dynamicRender xmlns:x='n'>required</x:dynamicRender></b></a></t>"));
    EXPECT_FALSE(interactive::is_dynamic_xfa("<t><dynamicRender>optional</dynamicRender></t>"));
    EXPECT_FALSE(interactive::is_dynamic_xfa("<t><dynamicRender>required</t>"));
    EXPECT_FALSE(interactive::is_dynamic_xfa("<t v='\xC3'><dynamicRender>required</dynamicRender></t>"));
    EXPECT_FALSE(interactive::is_dynamic_xfa(""));
}

// A Link, a Text annotation and a widget, each the only kid of its own
// structure element, whose /S names and role map a case chooses. The
// annotation and form rules must see each element as the structure rules
// do: a role-map chain ends at the first standard type it reaches.
TEST(TaggingChecks, SeeTheTypesTheStructureResolves) {
    // One role map and the three /S names it is tested with, plus the standard type each name
    // should resolve to.
    struct Case {
        std::string_view role_map;
        std::array<std::string_view, 3> names;     // /S of the Link's, the Text's and the widget's element
        std::array<std::string_view, 3> resolved;  // their standard types, "" for none
    };
    // The cases: standard names as they stand; non-standard names mapped straight onto Link, Annot
    // and Form; chains that reach Reference, Span or P first and stop there; all three elements
    // tagged P; a role map that tries to remap the standard names; and a name mapped to an unknown
    // type, which resolves to nothing.
    const Case cases[] = {
        {"", {"Link", "Annot", "Form"}, {"Link", "Annot", "Form"}},
        {"/Hyperlink /Link /Comment /Annot /Field /Form", {"Hyperlink", "Comment", "Field"}, {"Link", "Annot", "Form"}},
        // Chains through a standard type stop there.
        {"/Hyperlink /Reference /Reference /Link /Comment /Span /Span /Annot /Field /P /P /Form",
         {"Hyperlink", "Comment", "Field"},
         {"Reference", "Span", "P"}},
        {"/P /Link", {"P", "P", "P"}, {"P", "P", "P"}},
        // A standard type stands for itself, whatever the role map says.
        {"/Link /P /Annot /Span /Form /Div", {"Link", "Annot", "Form"}, {"Link", "Annot", "Form"}},
        {"/Hyperlink /Nowhere", {"Hyperlink", "Hyperlink", "Hyperlink"}, {"", "", ""}},
    };
    for (const Case& c : cases) {
        // The role map text labels every assertion message so a failure names its case.
        const std::string label(c.role_map);
        // Object 4 is the structure tree root, 5 to 7 the elements, and 8 to 10 the Link, Text and
        // widget annotations; the parent tree maps /StructParent 0, 1 and 2 to elements 5, 6 and
        // 7.
        auto loaded = load(
            " /StructTreeRoot 4 0 R",
            {format("<< /Type /StructTreeRoot /K [5 0 R 6 0 R 7 0 R] /ParentTree << /Nums [0 5 0 R 1 6 0 R 2 7 0 R] >> "
                    "/RoleMap << {} >> >>",
                    c.role_map),
             format("<< /S /{} /P 4 0 R /K << /Type /OBJR /Obj 8 0 R >> >>", c.names[0]),
             format("<< /S /{} /P 4 0 R /K << /Type /OBJR /Obj 9 0 R >> >>", c.names[1]),
             format("<< /S /{} /P 4 0 R /K << /Type /OBJR /Obj 10 0 R >> >>", c.names[2]),
             "<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] /F 4 /Contents (x) /StructParent 0 >>",
             "<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] /F 4 /Contents (x) /StructParent 1 >>",
             "<< /Type /Annot /Subtype /Widget /Rect [0 0 9 9] /F 4 /TU (x) /StructParent 2 >>"},
            " /Annots [8 0 R 9 0 R 10 0 R]");
        ASSERT_TRUE(loaded->document) << label;
        const SafetyLimits limits;
        // Every part of the structure is requested, so the result carries the role map the
        // resolver is built from.
        auto structure = structure::inspect(*loaded->document, limits, StructureDemand{true, true, true, true, true});
        ASSERT_TRUE(structure) << label;
        // A resolver built from the same role map the structure read, with the object-count limit
        // as its bound, gives the types the annotation and form checks should agree with.
        const StandardTypeResolver resolver(structure->role_map, limits.max_object_count);
        for (std::size_t i = 0; i < 3; ++i) {
            // value_or("") turns "no standard type" into the empty string the table uses.
            EXPECT_EQ(resolver.resolve(c.names[i]).value_or(""), c.resolved[i]) << label << " " << c.names[i];
        }

        auto annotations = interactive::inspect_annotations(*loaded->document, loaded->pages, *structure, true,
                                                            limits.max_object_count, limits.max_reference_depth, false);
        ASSERT_TRUE(annotations) << label;
        // One finding is expected exactly when the Link's element does not resolve to Link; the
        // Text annotation and the widget are judged the same way against Annot and Form.
        EXPECT_EQ(annotations->links_not_nested_in_link.size(), c.resolved[0] == "Link" ? 0u : 1u) << label;
        EXPECT_EQ(annotations->annotations_not_nested_in_annot.size(), c.resolved[1] == "Annot" ? 0u : 1u) << label;
        auto forms = interactive::inspect_forms(*loaded->document, loaded->pages, *structure, limits, false);
        ASSERT_TRUE(forms) << label;
        EXPECT_EQ(forms->widgets_not_nested_in_form.size(), c.resolved[2] == "Form" ? 0u : 1u) << label;
    }
}

}  // namespace
}  // namespace vaskel
