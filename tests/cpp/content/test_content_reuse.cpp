// Reuse of runs: a form, pattern, glyph procedure or appearance run again
// from an equal entry state adds its recorded findings instead of executing.
// The summary must be the one execution gives, field by field: each document
// here is walked with reuse on and off and the two summaries compared.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "content/content.hpp"
#include "raw_fixture.hpp"
#include "test_inputs.hpp"

namespace vaskel {
namespace {

// /Length equals the size of the data, as in the other content tests.
std::string stream(std::string_view dictionary, std::string_view data) {
    return format("<< {} /Length {} >>\nstream\n{}\nendstream", dictionary, data.size(), data);
}

// Objects 1 (catalog) and 2 (pages) are written here; `bodies` are objects 3 on.
std::string document_text(const std::vector<std::string>& bodies, const std::vector<int>& kids,
                          std::string_view pages_extra = "") {
    // Objects are numbered in the order of `all`: catalog 1, page tree 2, then the bodies from 3.
    // `pages_extra` goes inside the page tree dictionary, for example to give the pages inherited
    // /Resources.
    std::vector<std::string> all = {"<< /Type /Catalog /Pages 2 0 R >>"};
    std::string kid_refs;
    for (int kid : kids) kid_refs += format("{} 0 R ", kid);
    all.push_back(format("<< /Type /Pages /Kids [{}] /Count {}{} >>", kid_refs, kids.size(), pages_extra));
    all.insert(all.end(), bodies.begin(), bodies.end());
    return raw_fixture::classic_pdf(all).text;
}

// --- comparing summaries ---------------------------------------------------------------

void expect_same(const RepeatedFailures& a, const RepeatedFailures& b, std::string_view what) {
    // size() counts every occurrence, while distinct() lists each failure once, so both are
    // compared. Reuse must add a recorded finding as many times as execution would, with the same
    // description and object, in the same order.
    EXPECT_EQ(a.size(), b.size()) << what;
    ASSERT_EQ(a.distinct().size(), b.distinct().size()) << what;
    for (std::size_t i = 0; i < a.distinct().size(); ++i) {
        EXPECT_EQ(a.distinct()[i].description, b.distinct()[i].description) << what;
        EXPECT_EQ(a.distinct()[i].object_id, b.distinct()[i].object_id) << what << ": " << a.distinct()[i].description;
    }
}

// Vectors must hold the same entries in the same sequence, so reuse has to add its recorded
// findings in the order that execution produces them, not just find the same facts.
void expect_same(const ContentExecutionSummary& a, const ContentExecutionSummary& b) {
    ASSERT_EQ(a.selected_color_spaces.size(), b.selected_color_spaces.size());
    for (std::size_t i = 0; i < a.selected_color_spaces.size(); ++i) {
        EXPECT_EQ(a.selected_color_spaces[i].value, b.selected_color_spaces[i].value) << i;
        EXPECT_EQ(a.selected_color_spaces[i].context, b.selected_color_spaces[i].context) << i;
        EXPECT_EQ(a.selected_color_spaces[i].occurrences, b.selected_color_spaces[i].occurrences)
            << a.selected_color_spaces[i].context;
    }
    ASSERT_EQ(a.extgstates.size(), b.extgstates.size());
    for (std::size_t i = 0; i < a.extgstates.size(); ++i) {
        EXPECT_EQ(a.extgstates[i].dictionary, b.extgstates[i].dictionary);
        EXPECT_EQ(a.extgstates[i].key, b.extgstates[i].key);
    }
    ASSERT_EQ(a.fonts.size(), b.fonts.size());
    for (std::size_t i = 0; i < a.fonts.size(); ++i) {
        const FontUse& x = a.fonts[i];
        const FontUse& y = b.fonts[i];
        EXPECT_EQ(x.object, y.object);
        EXPECT_EQ(x.description, y.description);
        EXPECT_EQ(x.key, y.key);
        EXPECT_EQ(x.rendering_mode, y.rendering_mode);
        EXPECT_EQ(x.shown_bytes, y.shown_bytes) << x.description;
        ASSERT_EQ(x.text_runs.size(), y.text_runs.size()) << x.description;
        for (std::size_t k = 0; k < x.text_runs.size(); ++k) {
            EXPECT_EQ(x.text_runs[k].shown_bytes, y.text_runs[k].shown_bytes);
            EXPECT_EQ(x.text_runs[k].actual_text_present, y.text_runs[k].actual_text_present);
            EXPECT_EQ(x.text_runs[k].page_object_id, y.text_runs[k].page_object_id);
            EXPECT_EQ(x.text_runs[k].marked_content_id, y.text_runs[k].marked_content_id);
        }
    }
    // The failure lists go through the helper above. The name passed only labels a mismatch.
    expect_same(a.excessive_graphics_state_nesting, b.excessive_graphics_state_nesting, "nesting");
    expect_same(a.out_of_range_integers, b.out_of_range_integers, "integers");
    expect_same(a.out_of_range_reals, b.out_of_range_reals, "reals");
    expect_same(a.out_of_range_reals_pdfa_2, b.out_of_range_reals_pdfa_2, "reals 2");
    expect_same(a.underflow_reals_pdfa_2, b.underflow_reals_pdfa_2, "underflow");
    expect_same(a.overlong_names, b.overlong_names, "names");
    expect_same(a.overlong_strings, b.overlong_strings, "strings");
    expect_same(a.overlong_strings_pdfa_2, b.overlong_strings_pdfa_2, "strings 2");
    expect_same(a.language_failures, b.language_failures, "language");
    expect_same(a.language_failures_pdfa23, b.language_failures_pdfa23, "language 2");
    expect_same(a.language_failures_pdfua1, b.language_failures_pdfua1, "language ua");
    expect_same(a.text_language_failures, b.text_language_failures, "text language");
    expect_same(a.span_actual_text_language_failures, b.span_actual_text_language_failures, "span actual");
    expect_same(a.span_alt_text_language_failures, b.span_alt_text_language_failures, "span alt");
    expect_same(a.span_expansion_text_language_failures, b.span_expansion_text_language_failures, "span e");
    expect_same(a.artifacts_inside_tagged_content, b.artifacts_inside_tagged_content, "artifacts");
    expect_same(a.tagged_content_inside_artifacts, b.tagged_content_inside_artifacts, "tagged");
    expect_same(a.untagged_content, b.untagged_content, "untagged");
    expect_same(a.inherited_resources, b.inherited_resources, "inherited");
    expect_same(a.icc_cmyk_overprint, b.icc_cmyk_overprint, "overprint");
    // The inline image contexts are compared as whole strings.
    EXPECT_EQ(a.inline_image_lzw_context, b.inline_image_lzw_context);
    EXPECT_EQ(a.inline_image_invalid_filter_context, b.inline_image_invalid_filter_context);
    EXPECT_EQ(a.inline_image_interpolate_context, b.inline_image_interpolate_context);
    EXPECT_EQ(a.decoded_content_bytes, b.decoded_content_bytes);
    ASSERT_EQ(a.xobjects.size(), b.xobjects.size());
    // The sizes are already known to be equal, so walking both maps in step pairs their entries in
    // key order. A key present in only one map shows up as a key mismatch.
    for (auto x = a.xobjects.begin(), y = b.xobjects.begin(); x != a.xobjects.end(); ++x, ++y) {
        EXPECT_EQ(x->first, y->first);
        EXPECT_EQ(x->second.object, y->second.object);
        EXPECT_EQ(x->second.key, y->second.key);
        EXPECT_EQ(x->second.occurrences, y->second.occurrences);
        EXPECT_EQ(x->second.painted, y->second.painted);
        EXPECT_EQ(x->second.alternate, y->second.alternate);
        EXPECT_EQ(x->second.explicit_mask, y->second.explicit_mask);
        EXPECT_EQ(x->second.soft_mask, y->second.soft_mask);
        EXPECT_EQ(x->second.appearance, y->second.appearance);
    }
    ASSERT_EQ(a.form_xobjects.size(), b.form_xobjects.size());
    for (auto x = a.form_xobjects.begin(), y = b.form_xobjects.begin(); x != a.form_xobjects.end(); ++x, ++y) {
        EXPECT_EQ(x->first, y->first);
        EXPECT_EQ(x->second.references, y->second.references);
        EXPECT_EQ(x->second.contains_mcid, y->second.contains_mcid);
    }
    EXPECT_EQ(a.invalid_rendering_intents, b.invalid_rendering_intents);
    // Each undefined operator maps to one context string, so a reused run must report the same
    // context as an executed one.
    EXPECT_EQ(a.undefined_operators, b.undefined_operators);
    EXPECT_EQ(a.pages_with_transparency, b.pages_with_transparency);
    EXPECT_EQ(a.has_annotations, b.has_annotations);
    EXPECT_EQ(a.has_widget_annotations, b.has_widget_annotations);
    EXPECT_EQ(a.has_page_or_annotation_actions, b.has_page_or_annotation_actions);
    EXPECT_EQ(a.has_odd_hex_string, b.has_odd_hex_string);
    EXPECT_EQ(a.has_non_hex_character, b.has_non_hex_character);
    EXPECT_EQ(a.uses_default_gray, b.uses_default_gray);
}

// Walks the loaded document with reuse on and off; both must succeed with
// the same summary or, when `may_fail`, fail with the same error.
void expect_reuse_invisible(const pdf::Document& document, const std::vector<PageEntry>& pages,
                            const TaggedTextLanguage& tagged, const SafetyLimits& limits = {}, bool may_fail = false) {
    // Each walk has its own decode cache, so neither starts from what the other has already
    // decoded.
    ContentDecodeCache reused_cache;
    ContentDecodeCache executed_cache;
    // With RunReuse::On, repeated runs add their recorded findings. With Off, every run executes,
    // which gives the reference summary.
    auto reused = execute_content(document, pages, limits, reused_cache, tagged, RunReuse::On);
    auto executed = execute_content(document, pages, limits, executed_cache, tagged, RunReuse::Off);
    // Both walks must agree on success. With `may_fail` set, as with small limits, a failure is
    // allowed, but both must give the same message.
    ASSERT_EQ(reused.has_value(), executed.has_value());
    if (!may_fail) {
        ASSERT_TRUE(executed) << executed.error().message();
    }
    if (!reused) {
        EXPECT_EQ(reused.error().message(), executed.error().message());
        return;
    }
    expect_same(*reused, *executed);
}

// MCIDs below 8 belong to a structure element with a /Lang when they are even
// on the first, third, ... page, odd on the others: language reads differ
// between MCIDs and between pages.
TaggedTextLanguage alternating_mcids_tagged(const std::vector<PageEntry>& pages) {
    // Page index 0 gets MCIDs 0, 2, 4 and 6, index 1 gets 1, 3, 5 and 7, and index 2 gets the even
    // ones again. Entries without an indirect id get none. A run reused across pages therefore
    // meets MCIDs whose language differs.
    TaggedTextLanguage tagged;
    for (std::size_t index = 0; index < pages.size(); ++index) {
        if (const PdfObjectId* id = pages[index].indirect_id()) {
            for (std::int64_t mcid = static_cast<std::int64_t>(index % 2); mcid < 8; mcid += 2) tagged.insert({*id, mcid});
        }
    }
    return tagged;
}

// One document: the bodies from object 3 on, the kid numbers, and text added to the page tree
// dictionary.
struct Fixture {
    const char* name;
    std::vector<std::string> bodies;  // objects 3 on
    std::vector<int> kids;
    std::string pages_extra;
};

std::vector<PageEntry> indirect_pages(const std::vector<int>& kids) {
    std::vector<PageEntry> pages;
    for (int kid : kids) pages.push_back(PageEntry{PageEntry::Indirect{PdfObjectId{static_cast<std::uint32_t>(kid), 0}}});
    return pages;
}

// Glyph procedures a and b are objects 8 and 9, selected by codes 97 and 98. The font's /Resources
// names image 10. These numbers match the positions in `base`.
const std::string type3_font =
    "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0] /CharProcs << /a 8 0 R /b 9 0 R >>"
    " /Encoding << /Differences [97 /a /b] >> /FirstChar 97 /LastChar 98 /Widths [1 1] /Resources << /XObject << /Im 10 0 R >> >> >>";
// A 1 by 1 RGB image with three data bytes. The gray image below has one byte.
const std::string image = stream("/Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceRGB", "abc");
const std::string gray_image = stream("/Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray", "a");
// Points at object 12, the /N 4 stream in `base`.
const std::string icc = "[/ICCBased 12 0 R]";

std::vector<Fixture> fixtures() {
    // Pages 3 to 6 draw form 7 (which reaches 8 to 12) from many states.
    const std::string page_resources =
        "/Resources << /XObject << /Fm 7 0 R /Im 10 0 R /Fm2 7 0 R >> /Font << /T3 11 0 R /F1 13 0 R /F0 14 0 R >>"
        " /ExtGState << /GS << /OP true /op true /OPM 1 /ca 0.5 >> >> /ColorSpace << /CS0 " + icc +
        " /DefaultRGB " + icc + " >> /Pattern << /P 15 0 R >> /Properties << /MC0 << /MCID 0 >> >> >>";
    const std::string other_resources =
        "/Resources << /XObject << /Fm 7 0 R /Im 16 0 R /Fm2 7 0 R >> /Font << /T3 11 0 R /F1 13 0 R /F0 14 0 R >>"
        " /Pattern << /P 15 0 R >> >>";
    const std::string icc_stream = stream("/N 4", "icc");
    const std::string simple_font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    const std::string composite_font = "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H >>";
    // The pattern names /Im and /GS while its own /Resources is empty, and its content ends with
    // foo, which is not an operator.
    const std::string pattern =
        stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] /XStep 1 /YStep 1 /Resources << >>",
               "/Im Do 0 0 m f 0.5 g /GS gs foo");
    const auto page = [](const std::string& resources, int contents) {
        return format("<< /Type /Page /Parent 2 0 R {} /Contents {} 0 R >>", resources, contents);
    };
    const auto form = [](std::string_view dictionary, std::string_view content) {
        return stream(format("/Type /XObject /Subtype /Form /BBox [0 0 1 1] {}", dictionary), content);
    };

    // A form without resources of its own: everything falls back to its page.
    const std::string busy_form =
        "/Im Do 0 0 m S 1 0 0 rg 0 0 m f /CS0 cs 0 0 m f /GS gs 0 0 m f /Bad ri bar 3000000000 0 m"
        " BI /W 1 /H 1 /BPC 8 /CS /RGB /F /LZW ID abc EI"
        " BT /F1 1 Tf (ab) Tj /F0 1 Tf <0001> Tj /T3 1 Tf (ab) Tj ET"
        " /P << /MCID 1 >> BDC BT /F1 1 Tf (c) Tj ET EMC /Span << /ActualText (x) >> BDC EMC"
        " /Pattern cs /P scn 0 0 m f /Artifact BMC 0 0 m f EMC";
    // Index i holds object 3 + i: pages 3 to 6, form 7, glyphs 8 and 9, image 10, Type3 font 11,
    // ICC stream 12, fonts 13 and 14, pattern 15 and gray image 16.
    const std::vector<std::string> base = {
        "", "", "", "",  // pages 3 to 6, filled per fixture
        form("", busy_form),
        stream("", "1 0 0 0 1 1 d1 0 0 m f /Im Do"),    // glyph a, uncoloured
        stream("", "0 0 d0 0 g 0 0 m f BT /F1 1 Tf (z) Tj ET"),  // glyph b, coloured
        image,
        type3_font,
        icc_stream,
        simple_font,
        composite_font,
        pattern,
        gray_image,
    };
    // `base` has fourteen entries, objects 3 to 16, so the four streams pushed here become objects
    // 17 to 20. Those are the /Contents numbers the pages are given. Even indices take
    // `page_resources`.
    const auto with_pages = [&](std::vector<std::string> pages) {
        std::vector<std::string> bodies = base;
        // Contents of pages 3 to 6 are objects 17 to 20.
        for (std::size_t i = 0; i < 4; ++i) {
            bodies[i] = page(i % 2 == 0 ? page_resources : other_resources, static_cast<int>(17 + i));
            bodies.push_back(stream("", pages[i]));
        }
        return bodies;
    };

    std::vector<Fixture> out;
    // The same state on every page: reused on pages 2 to 4 (whose
    // resources alternate).
    out.push_back({"same state, alternating page resources",
                   with_pages({"/Fm Do /Fm Do", "/Fm Do", "/Fm Do /Fm2 Do", "/Fm2 Do /Fm Do"}), {3, 4, 5, 6}, ""});
    // Marked content around the form: artifacts, tagged content with MCIDs
    // whose /Lang differs by page, ActualText, Lang.
    out.push_back({"marked content around the form",
                   with_pages({"/P << /MCID 0 >> BDC /Fm Do EMC /P << /MCID 1 >> BDC /Fm Do EMC /Fm Do",
                               "/Artifact BMC /Fm Do EMC /P << /MCID 2 >> BDC /Fm Do EMC",
                               "/Span << /ActualText (y) >> BDC /Fm Do EMC /Span << /Lang (en) >> BDC /Fm Do EMC",
                               "/P /MC0 BDC /Fm Do EMC /P << /MCID 0 >> BDC /Artifact BMC /Fm Do EMC EMC"}),
                   {3, 4, 5, 6}, ""});
    // The graphics state the form starts in: colour spaces selected,
    // overprint, a font selected (even a Type3 font), rendering modes.
    out.push_back({"graphics states",
                   with_pages({"/CS0 cs /Fm Do 0 g /Fm Do /GS gs /Fm Do q /Fm Do Q /Fm Do",
                               "BT /F1 1 Tf /Fm Do 3 Tr /Fm Do ET /Fm Do",
                               "BT /T3 1 Tf /Fm Do ET /Fm Do /Pattern cs /Fm Do",
                               "/Fm Do 1 Tr /Fm Do"}),
                   {3, 4, 5, 6}, ""});
    // A form that ends marked content it did not open, or leaves some open.
    out.push_back({"unbalanced marked content",
                   with_pages({"/P << /MCID 0 >> BDC /Fm Do EMC /Fm Do",
                               "/Fm Do /P << /MCID 2 >> BDC /Fm Do /Fm Do EMC EMC EMC",
                               "/Artifact BMC /Fm Do /Fm Do",
                               "/Fm Do"}),
                   {3, 4, 5, 6}, ""});
    // Glyph procedures and patterns run many times from the page itself.
    out.push_back({"glyphs and patterns",
                   with_pages({"BT /T3 1 Tf (abab) Tj (a) Tj (b) Tj 3 Tr (a) Tj ET /Pattern cs /P scn 0 0 m f /P scn f",
                               "/P << /MCID 0 >> BDC BT /T3 1 Tf (a) Tj ET EMC /P << /MCID 1 >> BDC BT /T3 1 Tf (a) Tj ET EMC",
                               "/Artifact BMC BT /T3 1 Tf (ab) Tj ET EMC BT /T3 1 Tf (ab) Tj ET",
                               "BT /T3 1 Tf (a) Tj ET /Pattern cs /P scn f /P scn f"}),
                   {3, 4, 5, 6}, ""});
    return out;
}

// Each fixture is walked twice: once with MCIDs whose language alternates by page, and once with
// no tagged MCIDs at all.
TEST(ContentReuse, SummariesEqualExecution) {
    for (const Fixture& fixture : fixtures()) {
        SCOPED_TRACE(fixture.name);
        const std::string text = document_text(fixture.bodies, fixture.kids, fixture.pages_extra);
        auto document = pdf::load(text, pdf::LoadOptions{});
        ASSERT_TRUE(document) << document.error().message;
        const std::vector<PageEntry> pages = indirect_pages(fixture.kids);
        expect_reuse_invisible(*document, pages, alternating_mcids_tagged(pages));
        expect_reuse_invisible(*document, pages, TaggedTextLanguage{});
    }
}

// Nested forms, a form that reaches itself, forms drawn by other forms that
// are on the path or not, shared appearance streams.
TEST(ContentReuse, NestedFormsAndAppearancesEqualExecution) {
    // Page 3 has contents 4. Forms A, B and C are objects 5, 6 and 7, the widget is 8, the square
    // is 9, and page 10 has contents 11. A draws B and itself, and B draws A and then C twice. The
    // widget shows C and B as appearances, the square shows B twice, and page 3 lists the widget
    // twice.
    const std::vector<std::string> bodies = {
        "<< /Type /Page /Parent 2 0 R /Resources << /XObject << /A 5 0 R /B 6 0 R >> >> /Contents 4 0 R"
        " /Annots [8 0 R 9 0 R 8 0 R] >>",
        stream("", "/A Do /B Do /A Do /P << /MCID 0 >> BDC /B Do EMC /A Do"),
        stream("/Subtype /Form /Resources << /XObject << /B 6 0 R /A 5 0 R >> >>", "/B Do 0 0 m f /A Do foo"),
        stream("/Subtype /Form /Resources << /XObject << /A 5 0 R /C 7 0 R >> >>", "/A Do /C Do /C Do 0 0 m S"),
        stream("/Subtype /Form", "/P << /MCID 0 >> BDC 0 0 m f EMC 1 g 0 0 m f baz"),
        "<< /Subtype /Widget /AP << /N 7 0 R /D << /On 7 0 R /Off 6 0 R >> >> >>",
        "<< /Subtype /Square /AP << /N 6 0 R /R 6 0 R >> >>",
        "<< /Type /Page /Parent 2 0 R /Resources << /XObject << /A 5 0 R /B 6 0 R >> >> /Contents 11 0 R"
        " /Annots [8 0 R 9 0 R] >>",
        stream("", "/B Do /A Do /Artifact BMC /A Do /B Do EMC"),
    };
    // The kids are pages 3 and 10.
    const std::string text = document_text(bodies, {3, 10});
    auto document = pdf::load(text, pdf::LoadOptions{});
    ASSERT_TRUE(document) << document.error().message;
    const std::vector<PageEntry> pages = indirect_pages({3, 10});
    expect_reuse_invisible(*document, pages, alternating_mcids_tagged(pages));
    // The invocation limit fires at the same form either way, also when the
    // last drawing of all crosses it.
    const std::string last_text = document_text(
        {"<< /Type /Page /Parent 2 0 R /Resources << /XObject << /A 5 0 R >> >> /Contents 4 0 R >>",
         stream("", "/A Do /A Do"), stream("/Subtype /Form /Resources << /XObject << /C 6 0 R >> >>", "/C Do /C Do"),
         stream("/Subtype /Form", "0 0 m f")},
        {3});
    auto last = pdf::load(last_text, pdf::LoadOptions{});
    ASSERT_TRUE(last);
    // In the second document the page draws A twice and A draws C twice, six form drawings in all.
    // Limits from 1 to 40 fall below, at and above each drawing, including the last. The walk may
    // fail, but reuse must not change whether or where it fails.
    for (std::uint64_t limit = 1; limit <= 40; ++limit) {
        SafetyLimits limits;
        limits.max_form_invocations = limit;
        SCOPED_TRACE(limit);
        expect_reuse_invisible(*document, pages, TaggedTextLanguage{}, limits, true);
        expect_reuse_invisible(*last, indirect_pages({3}), TaggedTextLanguage{}, limits, true);
    }
}

// Forms whose findings depend on a little of their entry state only.
TEST(ContentReuse, SmallDependenciesEqualExecution) {
    // Both pages can reach /Fm (5), /Fm2 (6) and /In (7) by name. /In is also drawn from inside
    // the other two forms.
    struct Case {
        const char* name;
        const char* form;   // drawn as /Fm
        const char* other;  // drawn as /Fm2
        const char* inner;  // drawn as /In
        const char* page1;
        const char* page2;
    };
    const std::vector<Case> cases = {
        // Ending marked content it did not open: what remains open is what
        // its painting sees.
        {"ends marked content", "EMC 0 0 m f /P << /MCID 0 >> BDC", "", "",
         "/P << /MCID 0 >> BDC /Fm Do EMC /P << /MCID 0 >> BDC /X BMC /Fm Do EMC EMC", "/X BMC /Fm Do EMC /Fm Do"},
        {"leaves marked content open", "/Artifact BMC 0 0 m f", "", "", "/Fm Do 0 0 m f EMC /Fm Do 0 0 m f EMC 0 0 m f",
         "/P << /MCID 1 >> BDC /Fm Do 0 0 m f EMC EMC"},
        // An MCID of its own, whose /Lang depends on the page, in a form
        // reused inside another form, which is reused on the next page.
        {"language of its own MCID", "/In Do", "/In Do", "/P << /MCID 0 >> BDC BT (x) Tj ET EMC",
         "/Fm Do /Fm2 Do", "/Fm2 Do"},
        {"language of the MCID around it", "BT (x) Tj ET", "", "",
         "/P << /MCID 0 >> BDC /Fm Do EMC /P << /MCID 1 >> BDC /Fm Do EMC",
         "/P << /MCID 0 >> BDC /Fm Do EMC /P << /MCID 1 >> BDC /Fm Do EMC"},
        // Page resources that differ by page under the same name.
        {"page resources", "/Im Do /GS gs 0 0 m f /CS0 cs 1 g 0 0 m f", "", "", "/Fm Do /Fm Do", "/Fm Do /Fm Do"},
        // The graphics state it starts in.
        {"graphics state", "0 0 m f BT (x) Tj ET", "", "", "/Fm Do 0 g /Fm Do /GS gs /Fm Do", "/Fm Do /CS0 cs /Fm Do"},
        // Text shown invisibly (rendering mode 3) first: its bytes are not
        // among the font's shown bytes.
        {"invisible text", "BT /F1 1 Tf (x) Tj ET", "", "", "3 Tr /Fm Do 0 Tr /Fm Do", "3 Tr /Fm Do 0 Tr /Fm Do"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Inserted into each page's resources, with the XObject dictionary going on to /Im. On
        // page 3, /Im is RGB image 8, /GS sets overprint and /CS0 is ICC based on 9. On page 10,
        // /Im is gray image 12, /GS sets ca 0.5, /CS0 is DeviceGray and /DefaultGray is ICC based.
        // The names are the same, the objects differ.
        const std::string forms = "/XObject << /Fm 5 0 R /Fm2 6 0 R /In 7 0 R";
        const std::vector<std::string> bodies = {
            "<< /Type /Page /Parent 2 0 R /Resources << " + forms + " /Im 8 0 R >>"
            " /ExtGState << /GS << /OP true /op true /OPM 1 >> >> /ColorSpace << /CS0 [/ICCBased 9 0 R] >> >>"
            " /Contents 4 0 R >>",
            stream("", test.page1),
            stream("/Subtype /Form /Resources << /XObject << /In 7 0 R >> /Font << /F1 13 0 R >> >>", test.form),
            stream("/Subtype /Form /Resources << /XObject << /In 7 0 R >> >>", test.other),
            stream("/Subtype /Form", test.inner),
            image,
            stream("/N 4", "icc"),
            "<< /Type /Page /Parent 2 0 R /Resources << " + forms + " /Im 12 0 R >>"
            " /ExtGState << /GS << /ca 0.5 >> >> /ColorSpace << /CS0 /DeviceGray /DefaultGray [/ICCBased 9 0 R] >> >>"
            " /Contents 11 0 R >>",
            stream("", test.page2),
            gray_image,
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        };
        const std::string text = document_text(bodies, {3, 10});
        auto document = pdf::load(text, pdf::LoadOptions{});
        ASSERT_TRUE(document) << document.error().message;
        const std::vector<PageEntry> pages = indirect_pages({3, 10});
        // Only the alternating language is used, because these cases need an MCID whose /Lang
        // differs between the two pages.
        expect_reuse_invisible(*document, pages, alternating_mcids_tagged(pages));
    }
}

// Pages that run the same contents (one stream, or an array of streams)
// from resources that are the same object, equal entry by entry, inherited,
// or different.
TEST(ContentReuse, SharedPageContentsEqualExecution) {
    const auto page = [](std::string_view resources, std::string_view contents) {
        return format("<< /Type /Page /Parent 2 0 R {} /Contents {} >>", resources, contents);
    };
    // Written in place on two pages: equal entries, all of them references.
    const std::string direct = "/Resources << /Font << /F1 14 0 R >> /XObject << /Fm 11 0 R /Im 15 0 R >>"
                               " /ColorSpace << /CS0 18 0 R >> >>";
    // Pages 3 and 4 share resources object 12 and contents 9. Pages 5 and 8 write `direct` in
    // place. Page 6 uses 13, whose F1 is composite font 17. Page 7 has no resources and inherits
    // 12 from the page tree. `direct` has no /ExtGState, so /GS in stream 9 is found only on pages
    // 3, 4 and 7.
    const std::vector<std::string> bodies = {
        page("/Resources 12 0 R", "9 0 R"),                // 3
        page("/Resources 12 0 R", "9 0 R"),                // 4
        page(direct, "[9 0 R 10 0 R]"),                    // 5
        page("/Resources 13 0 R", "[9 0 R 10 0 R]"),       // 6
        page("", "9 0 R"),                                 // 7: resources of the page tree
        page(direct, "[9 0 R 10 0 R]"),                    // 8
        stream("", "/P << /MCID 0 >> BDC BT /F1 1 Tf (ab) Tj ET EMC /Fm Do 0 0 m S 1 0 0 rg 0 0 m f foo"
                   " 3000000000 0 m /CS0 cs 0 0 m f /GS gs BI /W 1 /H 1 /BPC 8 /CS /RGB /F /LZW ID abc EI"
                   " /Span << /ActualText (x) >> BDC EMC /Artifact BMC 0 0 m f EMC /P << /MCID 1 >> BDC /Im Do EMC"),
        stream("", "q 40000.5 0 Td Q /X BMC /Fm Do EMC BT /F1 1 Tf (c) Tj ET"),  // 10
        stream("/Subtype /Form", "BT /F1 1 Tf (d) Tj ET /Im Do bar"),              // 11
        "<< /Font << /F1 14 0 R >> /XObject << /Fm 11 0 R /Im 15 0 R >> /ColorSpace << /CS0 18 0 R >>"
        " /ExtGState << /GS << /ca 0.5 >> >> >>",                                  // 12
        "<< /Font << /F1 17 0 R >> /XObject << /Fm 11 0 R /Im 15 0 R >> >>",       // 13
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",                  // 14
        image,                                                                     // 15
        stream("/N 4", "icc"),                                                     // 16
        "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H >>",    // 17
        "[/ICCBased 16 0 R]",                                                      // 18
    };
    const std::vector<int> kids = {3, 4, 5, 6, 7, 8};
    // The page tree's own /Resources, which page 7 inherits.
    const std::string text = document_text(bodies, kids, " /Resources 12 0 R");
    auto document = pdf::load(text, pdf::LoadOptions{});
    ASSERT_TRUE(document) << document.error().message;
    const std::vector<PageEntry> pages = indirect_pages(kids);
    expect_reuse_invisible(*document, pages, alternating_mcids_tagged(pages));
    expect_reuse_invisible(*document, pages, TaggedTextLanguage{});
    // Limits of 1 to 12 form invocations cut the walk short at different drawings. Reuse must fail
    // at the same point, or succeed alike.
    for (std::uint64_t limit = 1; limit <= 12; ++limit) {
        SafetyLimits limits;
        limits.max_form_invocations = limit;
        SCOPED_TRACE(limit);
        expect_reuse_invisible(*document, pages, TaggedTextLanguage{}, limits, true);
    }
}

// Every .pdf in the real-document directory and in the examples directory three levels up is
// walked both ways. A missing directory is skipped, but finding no file at all fails the test.
TEST(ContentReuse, RealDocumentsEqualExecution) {
    std::vector<std::filesystem::path> paths;
    for (const auto& directory : {test_inputs::real_documents(), test_inputs::real_documents() / ".." / ".." / ".." / "examples"}) {
        if (!std::filesystem::is_directory(directory)) continue;
        for (const auto& entry : std::filesystem::directory_iterator(directory)) {
            if (entry.path().extension() == ".pdf") paths.push_back(entry.path());
        }
    }
    ASSERT_FALSE(paths.empty());
    for (const auto& path : paths) {
        SCOPED_TRACE(path.string());
        const std::string text = test_inputs::read_file(path);
        pdf::LoadOptions options;
        // Non-strict loading, so damaged real files can still yield a document.
        options.strict = false;
        auto document = pdf::load(text, options);
        // Files that do not load, or that have no /Root, no dictionary catalog or no page list,
        // are skipped, since only the reuse comparison is under test here.
        if (!document) continue;
        const pdf::Object* root = document->trailer.get("Root");
        if (root == nullptr) continue;
        auto catalog = resolve_optional(*document, *root, 256);
        if (!catalog || *catalog == nullptr || !(*catalog)->is<pdf::Dictionary>()) continue;
        auto pages = collect_pages(*document, *(*catalog)->as<pdf::Dictionary>(), SafetyLimits{});
        if (!pages) continue;
        // `may_fail` is set because a real file may exceed the default limits. Both walks must
        // then fail with the same message.
        expect_reuse_invisible(*document, *pages, alternating_mcids_tagged(*pages), SafetyLimits{}, true);
    }
}

// A form drawn many times from the same state runs once: the content work of
// the walk stays within a budget that executing every drawing exceeds. Drawn
// in a distinct marked-content context every time (each run shows text with
// the MCID it is in), it must execute every time, and the budget ends the walk.
TEST(ContentReuse, RepeatedDrawingIsNotExecutedAgainButDistinctContextsAre) {
    // The four thousand spaces make each run of the form cost more than four thousand bytes of
    // content, so a hundred runs are well above the budget set below.
    const std::string form_content = "BT /F1 1 Tf (a) Tj ET 0 0 m f " + std::string(4000, ' ');
    std::string same;
    std::string distinct;
    for (int i = 0; i < 100; ++i) {
        same += "/Fm Do ";
        // A new MCID around every drawing gives each run its own marked-content context.
        distinct += format("/P << /MCID {} >> BDC /Fm Do EMC ", i);
    }
    // The first document draws the form a hundred times from one state and must fit the budget.
    // The second draws it in a hundred distinct contexts and must exceed it.
    for (const auto& [contents, fits] : {std::pair{same, true}, std::pair{distinct, false}}) {
        const std::vector<std::string> bodies = {
            "<< /Type /Page /Parent 2 0 R /Resources << /XObject << /Fm 5 0 R >> /Font << /F1 6 0 R >> >>"
            " /Contents 4 0 R >>",
            stream("", contents),
            stream("/Subtype /Form", form_content),
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        };
        const std::string text = document_text(bodies, {3});
        auto document = pdf::load(text, pdf::LoadOptions{});
        ASSERT_TRUE(document);
        SafetyLimits limits;
        // Both streams fit; a hundred runs of the form do not fit the budget.
        limits.max_total_decoded_content_size = 10 * form_content.size();
        // Checks the premise that the budget derived from the limits is below the cost of
        // executing all hundred drawings.
        ASSERT_LT(content_work_budget(limits), 100 * form_content.size());
        ContentDecodeCache cache;
        auto summary = execute_content(*document, indirect_pages({3}), limits, cache, TaggedTextLanguage{});
        EXPECT_EQ(summary.has_value(), fits);
        if (!summary) {
            // Running out of the work budget is reported as exceeding the total decoded-size
            // limit, and the message names that limit.
            EXPECT_EQ(summary.error().message(),
                      format("content streams exceed the total decoded-size limit of {} bytes",
                             limits.max_total_decoded_content_size));
            continue;
        }
        // Every drawing is still counted.
        EXPECT_EQ(summary->untagged_content.size(), 200u);
        // References count every drawing, whether it was reused or executed.
        EXPECT_EQ(summary->form_xobjects.at(PdfObjectId{5, 0}).references, 100u);
    }
}

// The default space that stands in for a device space is no resource the
// stream names: finding it in the page's resources is no inherited use.
TEST(ContentReuse, DefaultColourSpaceLookupIsNoInheritedResource) {
    struct Case {
        const char* content;
        std::vector<std::string> inherited;
    };
    // The form's /Resources is empty, so every name falls back to the page. Device colours and
    // /DeviceRGB give no finding, even though the page defines /DefaultRGB, /DefaultGray and
    // /DefaultCMYK. Only /CS0, /Im and /F1, which the content itself names, are reported.
    const std::vector<Case> cases = {
        {"1 0 0 rg 0 g 0 0 0 1 K 0 0 m f", {}},
        {"/DeviceRGB cs 0 0 m f", {}},
        {"/CS0 cs 0 0 m f", {"page 1/XObject /Fm refers to resources inherited from its page: CS0"}},
        {"1 0 0 rg /Im Do", {"page 1/XObject /Fm refers to resources inherited from its page: Im"}},
        {"BT /F1 12 Tf ET 0 g", {"page 1/XObject /Fm refers to resources inherited from its page: F1"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.content);
        const std::vector<std::string> bodies = {
            "<< /Type /Page /Parent 2 0 R /Resources << /XObject << /Fm 5 0 R /Im 6 0 R >> /Font << /F1 7 0 R >>"
            " /ColorSpace << /DefaultRGB /DeviceRGB /DefaultGray /DeviceGray /DefaultCMYK /DeviceCMYK"
            " /CS0 /DeviceRGB >> >> /Contents 4 0 R >>",
            stream("", "/Fm Do"),
            stream("/Subtype /Form /Resources << >>", test.content),
            image,
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        };
        const std::string text = document_text(bodies, {3});
        auto document = pdf::load(text, pdf::LoadOptions{});
        ASSERT_TRUE(document);
        ContentDecodeCache cache;
        auto summary = execute_content(*document, indirect_pages({3}), SafetyLimits{}, cache, TaggedTextLanguage{});
        ASSERT_TRUE(summary);
        std::vector<std::string> found;
        for (const RuleFailure& failure : summary->inherited_resources.distinct()) found.push_back(failure.description);
        EXPECT_EQ(found, test.inherited);
        // The default space still stands in for the device space.
        for (const SelectedColorSpace& selected : summary->selected_color_spaces) {
            // On this page /DefaultRGB is /DeviceRGB, so a selection reached through it must read
            // as DeviceRGB.
            if (selected.context.ends_with("/DefaultRGB")) {
                EXPECT_EQ(selected.value, pdf::Object(pdf::Name{"DeviceRGB"}));
            }
        }
    }
}

}  // namespace
}  // namespace vaskel
