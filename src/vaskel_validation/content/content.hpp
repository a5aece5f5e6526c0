#pragma once
// The content stream executor: it walks every page, annotation appearance,
// form XObject, tiling pattern and Type3 glyph procedure once, keeps just
// enough state to know which resources, colours, fonts and marked content
// the content uses, and records those facts in a ContentExecutionSummary.
// The byte-level scan of each content stream (inline images, balance, raw
// string, name and real forms) and the operation parser live here too.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/error.hpp"
#include "engine/limits.hpp"
#include "engine/model.hpp"
#include "engine/object_resolution.hpp"
#include "engine/page_tree.hpp"
#include "pdf/lexer.hpp"
#include "pdf/object.hpp"
#include "pdf/reader.hpp"
#include "engine/report.hpp"
#include "structure/structure.hpp"

namespace vaskel {

// --- records of the walk ---------------------------------------------------------

struct SelectedFont {
    pdf::Object object;       // the font object as found (a reference or a dictionary)
    std::string description;  // "font object N G" or "direct font /Name in location"
    ResourceKey key;
    friend bool operator==(const SelectedFont&, const SelectedFont&) = default;
};

struct FontTextRun {
    std::string shown_bytes;
    bool actual_text_present = false;
    std::optional<PdfObjectId> page_object_id;
    std::optional<std::int64_t> marked_content_id;
};

// The bytes shown with one font, in order of first use.
struct FontUse {
    pdf::Object object;
    std::string description;
    ResourceKey key;
    std::int64_t rendering_mode = 0;  // the mode in force at first use
    // Excluding what was shown in rendering mode 3 and, for a font other
    // than Type0, runs equal to an earlier run (see text_runs).
    std::string shown_bytes;
    std::vector<FontTextRun> text_runs;  // distinct runs, in order of first use
};

struct SelectedColorSpace {
    pdf::Object value;    // a name, or the resolved colour space object
    std::string context;  // location text
    // How often this space was selected at this location. Repeated
    // selections of one space (a name, the same object of the document, or
    // the same text of an inline image's space) are counted here instead of
    // being listed again, so that a colour operator repeated in content, or
    // in a form run many times, costs no memory; the colour inspector weighs
    // each entry by this count.
    std::size_t occurrences = 1;
};

struct ColorSpaceSelection {
    bool is_pattern = false;
    bool is_icc_cmyk = false;
};

struct ExtGStateUse {
    pdf::Dictionary dictionary;
    ResourceKey key;
};

enum class XObjectUseKind : std::uint8_t { Painted, Appearance, Alternate, ExplicitMask, SoftMask };

struct XObjectUse {
    pdf::Object object;
    ResourceKey key;
    std::size_t occurrences = 0;
    bool painted = false;
    bool alternate = false;
    bool explicit_mask = false;
    bool soft_mask = false;
    bool appearance = false;
};

struct FormXObjectUse {
    std::size_t references = 0;  // executions reached through an indirect reference
    bool contains_mcid = false;  // marked content with an MCID opened while the form ran
};

struct ContentExecutionSummary {
    std::vector<SelectedColorSpace> selected_color_spaces;
    std::vector<ExtGStateUse> extgstates;
    std::vector<FontUse> fonts;
    RepeatedFailures excessive_graphics_state_nesting;
    // Object-size findings inside content streams, each worded with the
    // location of the stream; the object-limit rules report them. Findings
    // made per operator or operand repeat with the content, so they are
    // counted rather than listed again (RepeatedFailures).
    RepeatedFailures out_of_range_integers;
    RepeatedFailures out_of_range_reals;
    RepeatedFailures out_of_range_reals_pdfa_2;  // as written, by the byte-level pass
    RepeatedFailures underflow_reals_pdfa_2;
    RepeatedFailures overlong_names;
    RepeatedFailures overlong_strings;
    RepeatedFailures overlong_strings_pdfa_2;
    RepeatedFailures language_failures;
    RepeatedFailures language_failures_pdfa23;
    RepeatedFailures language_failures_pdfua1;
    RepeatedFailures text_language_failures;
    RepeatedFailures span_actual_text_language_failures;
    RepeatedFailures span_alt_text_language_failures;
    RepeatedFailures span_expansion_text_language_failures;
    RepeatedFailures artifacts_inside_tagged_content;
    RepeatedFailures tagged_content_inside_artifacts;
    RepeatedFailures untagged_content;
    RepeatedFailures inherited_resources;
    RepeatedFailures icc_cmyk_overprint;
    std::optional<std::string> inline_image_lzw_context;
    std::optional<std::string> inline_image_invalid_filter_context;
    std::optional<std::string> inline_image_interpolate_context;
    std::size_t decoded_content_bytes = 0;
    std::map<ResourceKey, XObjectUse> xobjects;
    std::map<PdfObjectId, FormXObjectUse> form_xobjects;
    std::map<std::string, std::string> invalid_rendering_intents;  // intent -> first location
    std::map<std::string, std::string> undefined_operators;        // operator -> first location
    std::set<std::uint32_t> pages_with_transparency;
    bool has_annotations = false;
    bool has_widget_annotations = false;
    bool has_page_or_annotation_actions = false;
    // Hexadecimal strings inside content streams; the syntax rules report them.
    bool has_odd_hex_string = false;
    bool has_non_hex_character = false;
    bool uses_default_gray = false;
};

// Decoded content bytes by stream object id, shared by everything that reads
// content in one validation so that each stream is decoded and counted once.
using ContentDecodeCache = std::map<PdfObjectId, std::shared_ptr<const std::string>>;

// The marked-content sequences whose structure element supplies a /Lang
// (TaggedTextLanguage) come from the structure tree.

// The content one validation may execute: the bytes of every content
// stream run (a stream run twice counts twice) and what runs reused instead
// of executed add beyond a few entries. A multiple of
// max_total_decoded_content_size; beyond it the walk ends with
// TotalContentDecodeLimit, as a document with that much content does. Every
// stream runs once, and again only from an entry state that differs in what
// its findings depend on: real documents execute about their decoded
// content; contents that pages share run once from an equal state, and
// what the pages after the first add counts against a second budget of the
// same size. The budgets keep an amplifying file's work to that of a
// document at the decoded-size limit.
inline constexpr std::uint64_t content_work_multiple = 1;
constexpr std::uint64_t content_work_budget(const SafetyLimits& limits) {
    const std::uint64_t total = limits.max_total_decoded_content_size;
    return total > UINT64_MAX / content_work_multiple ? UINT64_MAX : total * content_work_multiple;
}

// Whether a form, pattern, glyph procedure or appearance run again from an
// entry state equal in everything its findings depend on adds the findings
// of its recorded run instead of executing again. The summary is the same
// either way; Off is for the tests that compare the two.
enum class RunReuse : std::uint8_t { On, Off };

// Walks every page. Errors: ReferenceDepth, ContentDecodeLimit,
// TotalContentDecodeLimit (also when the content executed exceeds
// content_work_budget), FormInvocationLimit, and UnexpectedObject ("page is
// not a dictionary").
Result<ContentExecutionSummary> execute_content(const pdf::Document& document, const std::vector<PageEntry>& pages,
                                                const SafetyLimits& limits, ContentDecodeCache& cache,
                                                const TaggedTextLanguage& tagged_text_language,
                                                RunReuse reuse = RunReuse::On);

// Only decodes the page content streams under the limits of the walk.
Result<void> check_content_limits(const pdf::Document& document, const std::vector<PageEntry>& pages,
                                  const SafetyLimits& limits, ContentDecodeCache& cache);

// "PDFA1B-CONTENT-OPERATOR-001", "PDFA1B-INLINE-IMAGE-LZW-001" and
// "PDFA1B-IMAGE-INTERPOLATE-001": single failures for every PDF/A profile.
void validate_content_operators(ValidationProfile profile, const ContentExecutionSummary& content,
                                ValidationFailures& sink);
// "PDFA1B-INLINE-IMAGE-FILTER-001" for PDF/A-2 and PDF/A-3.
void validate_inline_image_filter(ValidationProfile profile, const ContentExecutionSummary& content,
                                  ValidationFailures& sink);

// --- byte-level scanning --------------------------------------------------------

enum class ContentTokenKind : std::uint8_t { Name, Bare, OpenArray, CloseArray, Other };

struct ContentToken {
    ContentTokenKind kind = ContentTokenKind::Other;
    std::size_t start = 0;  // byte range covered
    std::size_t end = 0;
    std::string name;  // Name only: decoded bytes
    std::string_view bare(std::string_view bytes) const { return bytes.substr(start, end - start); }
};

struct InlineImage {
    std::optional<std::string> color_space;       // the raw value text
    std::optional<std::string> rendering_intent;  // the raw value text
    bool has_lzw = false;
    bool has_invalid_pdfa2_filter = false;
    bool has_interpolate = false;
};

struct InlineImageTokenization {
    std::vector<InlineImage> images;
    // The bytes with each inline image replaced by a bare BI token, so that
    // the operator walk still meets the image at its place.
    std::string ordinary_content;
};

std::optional<ContentToken> next_content_token(std::string_view bytes, std::size_t position);
std::string decode_pdf_name(std::string_view bytes);
bool is_pdfa2_inline_filter(std::string_view name);
InlineImageTokenization tokenize_inline_images(std::string_view bytes);
bool content_syntax_is_balanced(std::string_view bytes);
void inspect_content_syntax_limits(std::string_view bytes, std::string_view location,
                                   ContentExecutionSummary& summary);
std::string normalize_digit_suffixed_operators(std::string_view bytes);
void collect_content_object_limit_findings(const pdf::Object& operand, std::string_view location,
                                           ContentExecutionSummary& summary);

// --- operations -----------------------------------------------------------------

struct ContentOperation {
    std::string_view op;       // a view of the parsed bytes
    std::uint32_t first = 0;   // operands: ContentOperations::operands[first, first + count)
    std::uint32_t count = 0;
};

// All operations of one stream; the operands of all operations share one list.
struct ContentOperations {
    std::vector<pdf::Object> operands;
    std::vector<ContentOperation> operations;
};

// Reads content bytes one operation at a time, keeping only the operands of
// the current operation, so that a long stream costs no more than its
// largest operation. A stream is malformed when a token is malformed, a
// closing bracket is unmatched, a dictionary key is not a name, an operator
// stands inside an array or dictionary, or an array or dictionary is still
// open at the end. Operands left without an operator at the end are dropped.
class ContentOperationReader {
public:
    enum class Step : std::uint8_t { Operation, End, Malformed };

    explicit ContentOperationReader(std::string_view bytes);
    // Reads the next operation: its operator and operands stay available
    // until the next call.
    Step next();
    std::string_view op() const { return op_; }
    std::vector<pdf::Object>& operands() { return operands_; }

private:
    // An array or dictionary being built: its items start at `first` of the
    // work list; a dictionary keeps its key waiting for a value.
    struct Frame {
        bool is_dictionary = false;
        std::size_t first = 0;
    };
    void place(pdf::Object value);
    // Reads a number or keyword written as a plain run of regular bytes
    // (most of what content holds) without the lexer; false for anything
    // else, which the lexer reads.
    bool read_plain(pdf::Token& token);

    pdf::Lexer lexer_;
    std::vector<pdf::Object> work_;
    std::vector<Frame> frames_;
    std::vector<pdf::Object> operands_;
    std::string_view op_;
};

// Whether the whole of the bytes reads as operations (see above).
bool content_operations_parse(std::string_view bytes);

// Parses content bytes into operations. nullopt when the bytes do not parse
// (a malformed token, an unmatched closing bracket, a dictionary key that
// is not a name, an operator inside an array or dictionary). Operands left
// without an operator at the end are dropped.
std::optional<ContentOperations> parse_content_operations(std::string_view bytes);

// An operator of at most three bytes as one number (its length and bytes),
// so that dispatching compares numbers; 0 for longer operators, which no
// known operator is.
constexpr std::uint32_t op_key(std::string_view op) {
    if (op.empty() || op.size() > 3) return 0;
    std::uint32_t key = static_cast<std::uint32_t>(op.size()) << 24;
    for (std::size_t i = 0; i < op.size(); ++i) {
        key |= static_cast<std::uint32_t>(static_cast<unsigned char>(op[i])) << (16 - 8 * i);
    }
    return key;
}

// The key of an operator written in the code, computed while compiling.
consteval std::uint32_t operator""_op(const char* text, std::size_t size) {
    return op_key(std::string_view(text, size));
}

// The 73 operators of PDF 1.4.
bool is_pdf14_operator(std::string_view op);

}  // namespace vaskel
