// Facts of the content walk over small documents: resources, forms, glyph
// procedures, marked content and appearances.

#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <utility>

#include "content/content.hpp"
#include "raw_fixture.hpp"

namespace vaskel {
namespace {

// Loads the fixture into `out`; a fixture that does not load fails the test
// and leaves `out` empty.
void load_fixture(std::string_view text, std::optional<pdf::Document>& out) {
    // ASSERT_TRUE can only return from a function returning void, so loading sits in this helper.
    // On failure it returns early with `out` left empty.
    auto document = pdf::load(text, pdf::LoadOptions{});
    ASSERT_TRUE(document) << "the fixture does not load: " << document.error().message;
    out = std::move(*document);
}

// Objects 1 (catalog) and 2 (pages) are written here; `bodies` are objects 3 on.
Result<ContentExecutionSummary> walk(const std::vector<std::string>& bodies, std::string_view pages_extra,
                                     const std::vector<int>& kids, const SafetyLimits& limits = {}) {
    // The catalog and the page tree come first, so the fixture's own objects are numbered from 3.
    // The kids and /Count come from `kids`, and `pages_extra` is appended inside the page tree
    // dictionary.
    std::vector<std::string> all = {"<< /Type /Catalog /Pages 2 0 R >>"};
    std::string kid_refs;
    for (int kid : kids) kid_refs += format("{} 0 R ", kid);
    all.push_back(format("<< /Type /Pages /Kids [{}] /Count {}{} >>", kid_refs, kids.size(), pages_extra));
    all.insert(all.end(), bodies.begin(), bodies.end());
    // The text is kept past the end of the call, one copy per thread, so the loaded text outlives
    // walk's return. Each call overwrites it.
    static thread_local std::string text;
    text = raw_fixture::classic_pdf(all).text;
    std::optional<pdf::Document> document;
    load_fixture(text, document);
    // The failed ASSERT inside load_fixture only left that helper, so the empty document has to be
    // turned into an error here.
    if (!document) return std::unexpected(PdfError::unexpected_object("the fixture does not load"));
    std::vector<PageEntry> pages;
    // Each kid is given to the walk as an indirect page with generation 0.
    for (int kid : kids) pages.push_back(PageEntry{PageEntry::Indirect{PdfObjectId{static_cast<std::uint32_t>(kid), 0}}});
    ContentDecodeCache cache;
    return execute_content(*document, pages, limits, cache, TaggedTextLanguage{});
}

// /Length is the size of the data, so "q Q" gets /Length 3.
std::string stream(std::string_view dictionary, std::string_view data) {
    return format("<< {} /Length {} >>\nstream\n{}\nendstream", dictionary, data.size(), data);
}

// Gives one description per distinct failure. Repeats add to the count that size() gives, but not
// to this list.
std::vector<std::string> descriptions(const RepeatedFailures& failures) {
    std::vector<std::string> out;
    for (const RuleFailure& f : failures.distinct()) out.push_back(f.description);
    return out;
}

// The page has no /Resources of its own, so F1 and GS0 are found only in the page tree node given
// through `pages_extra`. That is the inheritance the finding names. The /CA of 0.5 in GS0 puts
// page 1 among the pages with transparency.
TEST(ContentExecutor, InheritedPageResourcesAreNamed) {
    auto summary = walk({"<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>",
                         stream("", "BT /F1 12 Tf (a) Tj ET /GS0 gs"),
                         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
                        " /Resources << /Font << /F1 5 0 R >> /ExtGState << /GS0 << /CA 0.5 >> >> >>", {3});
    ASSERT_TRUE(summary);
    EXPECT_EQ(descriptions(summary->inherited_resources),
              std::vector<std::string>{"page 1 refers to resources inherited from its page: F1, GS0"});
    EXPECT_EQ(summary->inherited_resources.distinct()[0].object_id, (PdfObjectId{3, 0}));
    ASSERT_EQ(summary->fonts.size(), 1u);
    EXPECT_EQ(summary->fonts[0].description, "font object 5 0");
    EXPECT_EQ(summary->fonts[0].shown_bytes, "a");
    EXPECT_EQ(summary->pages_with_transparency, (std::set<std::uint32_t>{1}));
}

TEST(ContentExecutor, RepeatedTextRunsAreKeptOnce) {
    // The form shows "ab" twice and "c" once; it is drawn twice. Simple and
    // composite fonts alike keep each distinct run once, and with it the
    // bytes of that run, so that text repeated through forms costs nothing.
    for (const char* subtype : {"Type1", "Type0"}) {
        auto summary = walk({"<< /Type /Page /Parent 2 0 R /Resources << /XObject << /Fm0 5 0 R >> >> /Contents 4 0 R >>",
                             stream("", "/Fm0 Do /Fm0 Do"),
                             stream("/Subtype /Form /Resources << /Font << /F1 6 0 R >> >>",
                                    "BT /F1 1 Tf (ab) Tj (ab) Tj /P << /MCID 0 >> BDC (ab) Tj EMC (c) Tj ET"),
                             format("<< /Type /Font /Subtype /{} /BaseFont /Helvetica >>", subtype)},
                            "", {3});
        ASSERT_TRUE(summary);
        ASSERT_EQ(summary->fonts.size(), 1u);
        const FontUse& use = summary->fonts[0];
        ASSERT_EQ(use.text_runs.size(), 3u) << subtype;  // (ab), (ab) with MCID 0, (c)
        EXPECT_EQ(use.text_runs[1].marked_content_id, std::optional<std::int64_t>(0));
        EXPECT_EQ(use.shown_bytes, "ababc") << subtype;
    }
}

// Form 5 draws itself. The page's drawing and the form's drawing of itself give two references and
// two occurrences, yet foo is recorded only once, under the context of the page's drawing.
TEST(ContentExecutor, SelfDrawingFormRunsOnceWithTwoReferences) {
    auto summary = walk({"<< /Type /Page /Parent 2 0 R /Resources << /XObject << /Fm0 5 0 R >> >> /Contents 4 0 R >>",
                         stream("", "/Fm0 Do"),
                         stream("/Subtype /Form /Resources << /XObject << /Fm0 5 0 R >> >>", "/Fm0 Do foo")},
                        "", {3});
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->form_xobjects.at(PdfObjectId{5, 0}).references, 2u);
    EXPECT_EQ(summary->undefined_operators.at("foo"), "page 1/XObject /Fm0");
    EXPECT_EQ(summary->xobjects.at(ResourceKey::indirect(PdfObjectId{5, 0})).occurrences, 2u);
}

// Only the second image, outside BDC … EMC, is reported, and one description covers it.
TEST(ContentExecutor, InlineImageIsUntaggedAtItsPlace) {
    // The BI left in place of each image is met inside or outside the marked content.
    auto summary = walk({"<< /Type /Page /Parent 2 0 R /Resources << >> /Contents 4 0 R >>",
                         stream("", "/P << /MCID 0 >> BDC BI /W 1 /H 1 ID x EI EMC BI /W 1 /H 1 ID y EI")},
                        "", {3});
    ASSERT_TRUE(summary);
    EXPECT_EQ(descriptions(summary->untagged_content),
              std::vector<std::string>{"page 1 contains inline image that is neither /Artifact nor tagged real content"});
}

TEST(ContentExecutor, UntaggedContentCountsEveryInstance) {
    // Repeats of one finding are counted, also across a finding of another
    // kind or place in between; content inside an artifact is not counted.
    auto summary = walk({"<< /Type /Page /Parent 2 0 R /Resources << /XObject << /Fm0 5 0 R >> >> /Contents 4 0 R >>",
                         stream("", "0 0 m f f /Artifact BMC f EMC f /Fm0 Do f /Fm0 Do BT (x) Tj (y) Tj ET"),
                         stream("/Subtype /Form /Resources << >>", "0 0 m S")},
                        "", {3});
    ASSERT_TRUE(summary);
    // Eight in all: four fills on the page outside the artifact, one stroke for each of the two
    // drawings of the form, and one for each Tj.
    EXPECT_EQ(summary->untagged_content.size(), 8u);
    EXPECT_EQ(descriptions(summary->untagged_content),
              (std::vector<std::string>{
                  "page 1 contains path painting that is neither /Artifact nor tagged real content",
                  "page 1/XObject /Fm0 contains path painting that is neither /Artifact nor tagged real content",
                  "page 1 contains text that is neither /Artifact nor tagged real content"}));
    // Each of the two Tj is a language failure, and both share one description.
    EXPECT_EQ(summary->text_language_failures.size(), 2u);
    EXPECT_EQ(descriptions(summary->text_language_failures),
              std::vector<std::string>{"page 1 text has no local, inherited, or catalog /Lang"});
}

// The /Differences array maps code 97, the byte "a", to glyph procedure a, object 6, which paints
// a path.
TEST(ContentExecutor, GlyphProcedureSeesTheMarkedContentOfItsText) {
    const std::string font =
        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0] /CharProcs << /a 6 0 R >>"
        " /Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97 /Widths [1] >>";
    auto summary = walk({"<< /Type /Page /Parent 2 0 R /Resources << /Font << /T3 5 0 R >> >> /Contents 4 0 R >>",
                         stream("", "/Artifact BMC BT /T3 1 Tf (a) Tj ET EMC BT /T3 1 Tf (a) Tj ET"), font,
                         stream("", "1 0 0 0 1 1 d1 0 0 m 1 1 l f")},
                        "", {3});
    ASSERT_TRUE(summary);
    // Inside the artifact the glyph's path is not untagged; outside both the
    // text and the glyph's path are.
    EXPECT_EQ(descriptions(summary->untagged_content),
              (std::vector<std::string>{
                  "page 1 contains text that is neither /Artifact nor tagged real content",
                  "page 1/CharProc /a contains path painting that is neither /Artifact nor tagged real content"}));
    // d1 inside the glyph procedure counts as a known operator.
    EXPECT_TRUE(summary->undefined_operators.empty());
}

// Appearance stream 6 is used three times, as /N/On, /N/Off and /D, and its operator bogus is
// reported under /N/On. The bare 7 in /Annots does not stop the walk. The widget's JavaScript
// action counts as a page or annotation action.
TEST(ContentExecutor, AppearancesAndAnnotationFacts) {
    auto summary = walk({"<< /Type /Page /Parent 2 0 R /Resources << >> /Annots [5 0 R 7] /Contents 4 0 R >>",
                         stream("", "q Q"),
                         "<< /Subtype /Widget /A << /S /JavaScript >> /AP << /N << /On 6 0 R /Off 6 0 R >> /D 6 0 R >> >>",
                         stream("/BBox [0 0 1 1]", "bogus")},
                        "", {3});
    ASSERT_TRUE(summary);
    EXPECT_TRUE(summary->has_annotations);
    EXPECT_TRUE(summary->has_widget_annotations);
    EXPECT_TRUE(summary->has_page_or_annotation_actions);
    EXPECT_EQ(summary->undefined_operators.at("bogus"), "page 1/annotation 0/appearance /N/On");
    const XObjectUse& use = summary->xobjects.at(ResourceKey::indirect(PdfObjectId{6, 0}));
    EXPECT_TRUE(use.appearance);
    EXPECT_EQ(use.occurrences, 3u);
}

// Stream 4 ends inside an unclosed string, so it is not executed and foo is never reported. Stream
// 5 of the same page still runs, and bar is reported.
TEST(ContentExecutor, UnbalancedStreamIsNotExecuted) {
    auto summary = walk({"<< /Type /Page /Parent 2 0 R /Resources << >> /Contents [4 0 R 5 0 R] >>",
                         stream("", "foo (open"), stream("", "bar")},
                        "", {3});
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->undefined_operators.size(), 1u);
    EXPECT_EQ(summary->undefined_operators.at("bar"), "page 1");
}

// Object 3, the only kid, is the integer 5. The walk fails rather than skipping that page.
TEST(ContentExecutor, PageThatIsNotADictionaryFails) {
    auto summary = walk({"5"}, "", {3});
    ASSERT_FALSE(summary);
    EXPECT_EQ(summary.error().message(), "required object has an unexpected type: page is not a dictionary");
}

}  // namespace
}  // namespace vaskel
