/*
 * Builds PdfError and ValidationError values through named constructors, renders them as messages,
 * and classifies them for callers. A PdfError keeps its numbers in the generic slots a to e, its
 * text in `text`, and a parser failure in `reader`; each kind's message reads only the fields its
 * constructor set. classify relies on is_safety_limit to tell limit failures from parser failures.
 * That means the kind switches in message, is_safety_limit and classify must be updated together
 * whenever a kind is added.
 */
#include "engine/error.hpp"

#include "engine/text.hpp"


namespace vaskel {

namespace {

// The defaults leave `b` at zero for kinds that carry a single number, and c to e always stay zero
// here.
PdfError make(PdfError::Kind kind, std::uint64_t a = 0, std::uint64_t b = 0) {
    PdfError error;
    error.kind = kind;
    error.a = a;
    error.b = b;
    return error;
}

// For the kinds that carry text, the numeric slots stay zero.
PdfError make_text(PdfError::Kind kind, std::string text) {
    PdfError error;
    error.kind = kind;
    error.text = std::move(text);
    return error;
}

}  // namespace

PdfError PdfError::input_too_large(std::uint64_t actual, std::uint64_t limit) { return make(Kind::InputTooLarge, actual, limit); }
// The reader error is kept whole because message shows its text and is_safety_limit reads its
// kind.
PdfError PdfError::parse(pdf::ReaderError reader_error) {
    PdfError error = make(Kind::Parse);
    error.reader = std::move(reader_error);
    return error;
}
PdfError PdfError::too_many_objects(std::uint64_t actual, std::uint64_t limit) { return make(Kind::TooManyObjects, actual, limit); }
PdfError PdfError::reference_depth(std::uint64_t depth) { return make(Kind::ReferenceDepth, depth); }
PdfError PdfError::unexpected_object(std::string text) { return make_text(Kind::UnexpectedObject, std::move(text)); }
PdfError PdfError::xmp_decode_limit(std::string detail) { return make_text(Kind::XmpDecodeLimit, std::move(detail)); }
PdfError PdfError::icc_decode_limit(std::string detail) { return make_text(Kind::IccDecodeLimit, std::move(detail)); }
PdfError PdfError::content_decode_limit(std::uint64_t limit) { return make(Kind::ContentDecodeLimit, limit); }
PdfError PdfError::total_content_decode_limit(std::uint64_t limit) { return make(Kind::TotalContentDecodeLimit, limit); }
PdfError PdfError::total_decoded_stream_limit(std::uint64_t limit) { return make(Kind::TotalDecodedStreamLimit, limit); }
PdfError PdfError::form_invocation_limit(std::uint64_t limit) { return make(Kind::FormInvocationLimit, limit); }
PdfError PdfError::table_span_limit(std::uint64_t actual, std::uint64_t limit) { return make(Kind::TableSpanLimit, actual, limit); }
// The only kind that uses all five slots. For example, table_grid_limit(10, 5, 8, 100, 1000) reads
// "table grid dimensions 10x5 violate configured limits: at most 8 rows, 100 columns, and 1000
// cells".
PdfError PdfError::table_grid_limit(std::uint64_t rows, std::uint64_t columns, std::uint64_t max_rows,
                                    std::uint64_t max_columns, std::uint64_t max_cells) {
    PdfError error = make(Kind::TableGridLimit, rows, columns);
    error.c = max_rows;
    error.d = max_columns;
    error.e = max_cells;
    return error;
}
PdfError PdfError::unicode_cmap_mapping_limit(std::uint64_t actual, std::uint64_t limit) {
    return make(Kind::UnicodeCmapMappingLimit, actual, limit);
}
PdfError PdfError::font_decode_limit(std::uint64_t limit) { return make(Kind::FontDecodeLimit, limit); }
PdfError PdfError::xfa_decode_limit(std::uint64_t limit) { return make(Kind::XfaDecodeLimit, limit); }

std::string PdfError::message() const {
    switch (kind) {
        case Kind::InputTooLarge: return format("input is {} bytes, exceeding the {}-byte limit", a, b);
        case Kind::Parse: return "PDF parser rejected the input: " + reader.message;
        case Kind::TooManyObjects: return format("PDF contains {} objects, exceeding the {}-object limit", a, b);
        case Kind::ReferenceDepth: return format("reference chain exceeds the configured depth of {}", a);
        case Kind::UnexpectedObject: return "required object has an unexpected type: " + text;
        case Kind::XmpDecodeLimit: return "XMP metadata stream exceeds the decoded-size limit: " + text;
        case Kind::IccDecodeLimit: return "ICC profile stream exceeds the decoded-size limit: " + text;
        case Kind::ContentDecodeLimit: return format("a content stream exceeds the decoded-size limit of {} bytes", a);
        case Kind::TotalContentDecodeLimit:
            return format("content streams exceed the total decoded-size limit of {} bytes", a);
        case Kind::TotalDecodedStreamLimit:
            return format(
                "decoded content and retained font streams exceed the total decoded-size limit of {} bytes", a);
        case Kind::FormInvocationLimit: return format("Form XObject invocations exceed the configured limit of {}", a);
        case Kind::TableSpanLimit: return format("table cell span {} exceeds the configured {} span limit", a, b);
        case Kind::TableGridLimit:
            return format(
                "table grid dimensions {}x{} violate configured limits: at most {} rows, {} columns, and {} cells", a, b,
                c, d, e);
        case Kind::UnicodeCmapMappingLimit:
            return format("ToUnicode CMap expands to {} mappings, exceeding the configured {}-mapping limit", a, b);
        case Kind::FontDecodeLimit: return format("embedded font program exceeds the decoded-size limit of {} bytes", a);
        case Kind::XfaDecodeLimit: return format("an XFA stream exceeds the decoded-size limit of {} bytes", a);
    }
    // Reached only for a kind value outside the enumeration, which gives an empty message.
    return {};
}

// The default branch treats every kind not listed as a limit, so a new non-limit kind needs its
// own case here or it is classified as SafetyLimit.
bool PdfError::is_safety_limit() const {
    switch (kind) {
        // A parser failure counts as a limit only when the reader stopped at its memory limit; any
        // other reader failure is a parser error.
        case Kind::Parse: return reader.kind == pdf::ReaderErrorKind::MemoryLimit;
        case Kind::UnexpectedObject: return false;
        default: return true;
    }
}

ValidationError ValidationError::from_pdf(PdfError error) {
    ValidationError v;
    v.kind = Kind::Pdf;
    v.pdf = std::move(error);
    return v;
}

// The description is captured once at construction, so message does not need to consult the error
// code again.
ValidationError ValidationError::input_io(std::error_code code) {
    ValidationError v;
    v.kind = Kind::InputIo;
    v.io = code;
    v.io_text = code.message();
    return v;
}

ValidationError ValidationError::missing_profile_declaration() {
    ValidationError v;
    v.kind = Kind::MissingProfileDeclaration;
    return v;
}

ValidationError ValidationError::invalid_profile_declaration(std::string text) {
    ValidationError v;
    v.kind = Kind::InvalidProfileDeclaration;
    v.text = std::move(text);
    return v;
}

std::string ValidationError::message() const {
    switch (kind) {
        case Kind::Pdf: return pdf.message();
        case Kind::InputIo: return "could not read input: " + io_text;
        case Kind::MissingProfileDeclaration:
            return "document does not declare a PDF/A or PDF/UA validation profile; an explicit profile is required";
        case Kind::InvalidProfileDeclaration: return "document has an invalid validation profile declaration: " + text;
    }
    return {};
}

// PDF errors split between SafetyLimit and Parser through is_safety_limit. A kind outside the
// enumeration falls back to Parser.
ValidationErrorKind ValidationError::classify() const {
    switch (kind) {
        case Kind::InputIo: return ValidationErrorKind::InputIo;
        case Kind::MissingProfileDeclaration:
        case Kind::InvalidProfileDeclaration: return ValidationErrorKind::Profile;
        case Kind::Pdf: return pdf.is_safety_limit() ? ValidationErrorKind::SafetyLimit : ValidationErrorKind::Parser;
    }
    return ValidationErrorKind::Parser;
}

bool ValidationError::is_not_found() const {
    // The comparison with std::errc goes through the error code's category, so codes from the
    // operating system's category can still match the portable condition.
    return kind == Kind::InputIo && io == std::errc::no_such_file_or_directory;
}

}  // namespace vaskel
