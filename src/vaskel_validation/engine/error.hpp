#pragma once
// Errors of loading and of every safety limit, and of a whole validation.

#include <cstdint>
#include <expected>
#include <string>
#include <system_error>
#include <variant>

#include "pdf/reader.hpp"

namespace vaskel {

struct PdfError {
    enum class Kind : std::uint8_t {
        InputTooLarge,
        Parse,
        TooManyObjects,
        ReferenceDepth,
        UnexpectedObject,
        XmpDecodeLimit,
        IccDecodeLimit,
        ContentDecodeLimit,
        TotalContentDecodeLimit,
        TotalDecodedStreamLimit,
        FormInvocationLimit,
        TableSpanLimit,
        TableGridLimit,
        UnicodeCmapMappingLimit,
        FontDecodeLimit,
        XfaDecodeLimit,
    };

    Kind kind = Kind::Parse;
    // Numeric fields; their meaning depends on the kind (actual/limit, the
    // depth, or rows/columns/max_rows/max_columns/max_cells for TableGridLimit).
    std::uint64_t a = 0, b = 0, c = 0, d = 0, e = 0;
    std::string text;          // UnexpectedObject text, Xmp/Icc detail
    pdf::ReaderError reader;   // Parse

    static PdfError input_too_large(std::uint64_t actual, std::uint64_t limit);
    static PdfError parse(pdf::ReaderError error);
    static PdfError too_many_objects(std::uint64_t actual, std::uint64_t limit);
    static PdfError reference_depth(std::uint64_t depth);
    static PdfError unexpected_object(std::string text);
    static PdfError xmp_decode_limit(std::string detail);
    static PdfError icc_decode_limit(std::string detail);
    static PdfError content_decode_limit(std::uint64_t limit);
    static PdfError total_content_decode_limit(std::uint64_t limit);
    static PdfError total_decoded_stream_limit(std::uint64_t limit);
    static PdfError form_invocation_limit(std::uint64_t limit);
    static PdfError table_span_limit(std::uint64_t actual, std::uint64_t limit);
    static PdfError table_grid_limit(std::uint64_t rows, std::uint64_t columns, std::uint64_t max_rows,
                                     std::uint64_t max_columns, std::uint64_t max_cells);
    static PdfError unicode_cmap_mapping_limit(std::uint64_t actual, std::uint64_t limit);
    static PdfError font_decode_limit(std::uint64_t limit);
    static PdfError xfa_decode_limit(std::uint64_t limit);

    std::string message() const;
    // True for the limit errors: InputTooLarge, TooManyObjects, ReferenceDepth,
    // every *Limit kind, and a reader failure caused by its decompression limit.
    bool is_safety_limit() const;
};

template <class T>
using Result = std::expected<T, PdfError>;


enum class ValidationErrorKind : std::uint8_t { InputIo, Parser, SafetyLimit, Profile };

struct ValidationError {
    enum class Kind : std::uint8_t { Pdf, InputIo, MissingProfileDeclaration, InvalidProfileDeclaration };

    Kind kind = Kind::Pdf;
    PdfError pdf;            // Pdf
    std::error_code io;      // InputIo
    std::string io_text;     // InputIo: the operating system's description
    std::string text;        // InvalidProfileDeclaration

    static ValidationError from_pdf(PdfError error);
    static ValidationError input_io(std::error_code code);
    static ValidationError missing_profile_declaration();
    static ValidationError invalid_profile_declaration(std::string text);

    std::string message() const;
    ValidationErrorKind classify() const;
    // InputIo whose operating-system kind is "not found".
    bool is_not_found() const;
};

template <class T>
using ValidationResult = std::expected<T, ValidationError>;

}  // namespace vaskel
