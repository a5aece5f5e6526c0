// The interactive inspectors on small documents: the file specifications
// reached from actions, file_spec::inspect, locations written out only when
// needed, and the XFA test.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "interactive/interactive.hpp"
#include "interactive/walks.hpp"
#include "raw_fixture.hpp"

namespace vaskel {
namespace {

struct Loaded {
    std::string text;
    std::optional<pdf::Document> document;
    std::vector<PageEntry> pages;
};

// Object 1 is the catalog (with `catalog_extra`), 2 the page tree, 3 the
// page; `bodies` are objects 4 on.
std::unique_ptr<Loaded> load(std::string_view catalog_extra, const std::vector<std::string>& bodies) {
    auto loaded = std::make_unique<Loaded>();
    std::vector<std::string> all = {
        format("<< /Type /Catalog /Pages 2 0 R{} >>", catalog_extra),
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
    };
    all.insert(all.end(), bodies.begin(), bodies.end());
    loaded->text = raw_fixture::classic_pdf(all).text;
    auto document = pdf::load(loaded->text, pdf::LoadOptions{});
    if (document) loaded->document = std::move(*document);
    loaded->pages.push_back(PageEntry{PageEntry::Indirect{PdfObjectId{3, 0}}});
    return loaded;
}

using Findings = std::vector<std::pair<std::string, std::optional<PdfObjectId>>>;

Findings findings(const std::vector<RuleFailure>& list) {
    Findings out;
    for (const RuleFailure& f : list) out.emplace_back(f.description, f.object_id);
    return out;
}

constexpr PdfObjectId spec_id{5, 0};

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
    auto loaded = load(" /OpenAction 4 0 R", {"<< /S /GoToR /F 5 0 R /D [0 /Fit] >>", c.spec, "<< /Length 0 >>\nstream\n\nendstream"});
    ASSERT_TRUE(loaded->document);
    auto summary = interactive::inspect_actions(*loaded->document, loaded->pages, SafetyLimits{}, false);
    ASSERT_TRUE(summary);
    const auto expect = [](bool on, std::string text) {
        return on ? Findings{{"catalog /OpenAction /F " + text, spec_id}} : Findings{};
    };
    EXPECT_EQ(findings(summary->file_specs_missing_f_or_uf),
              expect(c.missing_f_or_uf, "embedded-file specification is missing /F or /UF"));
    EXPECT_EQ(findings(summary->file_specs_missing_or_empty_f_or_uf),
              expect(c.missing_or_empty, "embedded-file specification is missing or has an empty /F or /UF"));
    EXPECT_EQ(findings(summary->file_specs_with_embedded_files), expect(c.embedded, "contains an EF entry"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ActionFileSpecs,
    testing::Values(FileSpecCase{"complete", "<< /Type /Filespec /F (a.pdf) /UF (a.pdf) /EF << /F 6 0 R >> >>", false, false, true},
                    FileSpecCase{"no_uf", "<< /Type /Filespec /F (a.pdf) /EF << /F 6 0 R >> >>", true, true, true},
                    FileSpecCase{"empty_uf", "<< /Type /Filespec /F (a.pdf) /UF () /EF << /F 6 0 R >> >>", false, true, true},
                    FileSpecCase{"null_f", "<< /Type /Filespec /F null /UF (a.pdf) /EF << /F 6 0 R >> >>", true, true, true},
                    FileSpecCase{"no_ef", "<< /Type /Filespec /F (a.pdf) >>", false, false, false},
                    FileSpecCase{"null_ef", "<< /Type /Filespec /EF null >>", false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FileSpec, ReportsAnEmbeddedFileEntry) {
    auto loaded = load("", {"<< /Type /Filespec /F (a.pdf) /EF << /F 5 0 R >> >>", "<< /Type /Filespec /EF null >>"});
    ASSERT_TRUE(loaded->document);
    const pdf::Object indirect = pdf::Reference{pdf::ObjectId{4, 0}};
    auto found = file_spec::inspect(*loaded->document, indirect, SafetyLimits{}, "file specification");
    ASSERT_TRUE(found);
    ASSERT_TRUE(*found);
    EXPECT_EQ((*found)->description, "file specification contains an EF entry");
    EXPECT_EQ((*found)->object_id, (PdfObjectId{4, 0}));

    const pdf::Object null_ef = pdf::Reference{pdf::ObjectId{5, 0}};
    auto nothing = file_spec::inspect(*loaded->document, null_ef, SafetyLimits{}, "file specification");
    ASSERT_TRUE(nothing);
    EXPECT_FALSE(*nothing);

    auto direct_value = pdf::parse_object("<< /EF << /F 5 0 R >> >>");
    ASSERT_TRUE(direct_value);
    auto direct = file_spec::inspect(*loaded->document, *direct_value, SafetyLimits{}, "label");
    ASSERT_TRUE(direct && *direct);
    EXPECT_EQ((*direct)->object_id, std::nullopt);
}

TEST(Locations, RepeatedPiecesAreWrittenOutInFull) {
    using interactive::Location;
    const Location root = Location::root("outline item");
    Location level = root.repeated(" sibling").repeated(" sibling");
    const Location child = Location::below(level, " child").repeated(" sibling");
    const Location action = Location::below(child, " /A");
    EXPECT_EQ(level.text(), "outline item sibling sibling");
    EXPECT_EQ(Location::below(level, " child").text(), "outline item sibling sibling child");
    EXPECT_EQ(action.text(), "outline item sibling sibling child sibling /A");
    EXPECT_EQ(action.length, action.text().size());
}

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
    EXPECT_LT(list[1].description.size(), 64u);
    EXPECT_NE(list[1].description, list[0].description);
    // Short locations keep their full text throughout.
    recorder.add(list, Location::root("catalog /OpenAction"), " has a missing or forbidden /S", std::nullopt);
    EXPECT_EQ(list[2].description, "catalog /OpenAction has a missing or forbidden /S");
}

TEST(Xfa, DynamicOnlyWithARequiredDynamicRender) {
    EXPECT_TRUE(interactive::is_dynamic_xfa("<t xmlns='x'><dynamicRender>required</dynamicRender></t>"));
    EXPECT_TRUE(interactive::is_dynamic_xfa("<t><a><b><x:dynamicRender xmlns:x='n'>required</x:dynamicRender></b></a></t>"));
    EXPECT_FALSE(interactive::is_dynamic_xfa("<t><dynamicRender>optional</dynamicRender></t>"));
    EXPECT_FALSE(interactive::is_dynamic_xfa("<t><dynamicRender>required</t>"));
    EXPECT_FALSE(interactive::is_dynamic_xfa("<t v='\xC3'><dynamicRender>required</dynamicRender></t>"));
    EXPECT_FALSE(interactive::is_dynamic_xfa(""));
}

}  // namespace
}  // namespace vaskel
