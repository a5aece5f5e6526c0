#pragma once
// Text forms of PDF objects and strings as they appear verbatim in reports
// and document facts, and a fallback ASCII hexadecimal decoder for streams
// whose filter chain the reader could not decode.

#include <cstdint>
#include <string>
#include <string_view>

#include "pdf/object.hpp"

namespace vaskel {

// The text form of any object, without following references:
//   null "null"; booleans a fixed literal; integers in decimal; reals with
//   6 decimals, trailing zeros trimmed keeping one ("1.0", "0.5");
//   names "/" + bytes as UTF-8 (lossy, no # escapes); strings decoded as PDF
//   text strings; arrays "[a, b]"; dictionaries "dictionary(size = N)";
//   streams "stream(size = N)" with N the raw data length; references "N G R".
std::string report_object_string(const pdf::Object& object);

// A PDF text string as UTF-8: UTF-16BE after FE FF, UTF-8 after EF BB BF
// (when more bytes follow), PDFDocEncoding otherwise.
std::string decode_report_pdf_string(std::string_view bytes);

// The Unicode code point of one PDFDocEncoding byte.
char32_t pdfdoc_codepoint(std::uint8_t byte);

// The information-dictionary form of a resolved object: strings decoded as
// PDF text strings, everything else in its report form.
std::string object_text(const pdf::Object& object);

// Each byte as the character with the same code point (Latin-1 to UTF-8).
std::string signature(std::string_view bytes);

struct AsciiHexStreamResult {
    enum class Status : std::uint8_t {
        NotApplicable,  // the stream's /Filter is not the single name ASCIIHexDecode
        Decoded,
        Failed,
    };
    Status status = Status::NotApplicable;
    std::string bytes;  // Decoded: the decoded data
    std::string error;  // Failed: why

    bool applicable() const { return status != Status::NotApplicable; }
    bool decoded() const { return status == Status::Decoded; }
};

// Decodes the raw data of a stream whose /Filter is the direct name
// ASCIIHexDecode. Whitespace is skipped, ">" ends the data, a final unpaired
// digit is padded with 0. Errors: "invalid ASCII hexadecimal stream", and
// "decoded stream exceeds configured limit of {limit} bytes" when the output
// would grow beyond `limit` bytes.
AsciiHexStreamResult decode_ascii_hex_stream(const pdf::Stream& stream, std::uint64_t limit);

}  // namespace vaskel
