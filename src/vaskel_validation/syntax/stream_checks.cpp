// The stream facts of the stream-safety walk that read single objects:
// filter names, signature byte ranges and the PKCS#7 signature container.

#include <array>

#include "engine/object_resolution.hpp"
#include "syntax/stream_safety.hpp"

namespace vaskel::stream_safety {

namespace {

// Filter arrays may nest; arrays deeper than this are not searched further.
Result<bool> contains_lzw(const pdf::Document& document, const pdf::Object& value, std::uint64_t max_depth,
                          std::uint64_t depth) {
    // Depth counts nesting from 0 at the top value. With max_depth 2, elements two arrays down are
    // still searched, but a third level returns the reference-depth error and not false, and that
    // error fails the whole call through VASKEL_TRY.
    if (depth > max_depth) return std::unexpected(PdfError::reference_depth(max_depth));
    VASKEL_TRY(resolved, resolve_optional(document, value, max_depth));
    // A value that resolves to nothing, such as a dangling reference, counts as no LZW filter.
    if (*resolved == nullptr) return false;
    if ((*resolved)->is_name("LZWDecode")) return true;
    const auto* array = (*resolved)->as<pdf::Array>();
    // Any resolved value that is neither the name nor an array, for example a string, holds no LZW
    // filter.
    if (array == nullptr) return false;
    for (const pdf::Object& element : array->items) {
        VASKEL_TRY(found, contains_lzw(document, element, max_depth, depth + 1));
        if (*found) return true;
    }
    return false;
}

// These eight names are accepted with any parameters. Crypt is left out of this list and is
// checked separately below.
constexpr std::array<std::string_view, 8> pdfa2_filters = {
    "ASCIIHexDecode", "ASCII85Decode", "FlateDecode", "RunLengthDecode",
    "CCITTFaxDecode", "JBIG2Decode",   "DCTDecode",   "JPXDecode",
};

// One filter name with its decode parameters (absent when `parameters` is nullptr).
Result<bool> is_permitted_filter(const pdf::Document& document, const pdf::Object& name,
                                 const pdf::Object* parameters, std::uint64_t max_depth) {
    VASKEL_TRY(resolved, resolve_optional(document, name, max_depth));
    const auto* filter = *resolved != nullptr ? (*resolved)->as<pdf::Name>() : nullptr;
    // A filter that is not a name, or that resolves to nothing, is never permitted.
    if (filter == nullptr) return false;
    for (std::string_view permitted : pdfa2_filters) {
        if (filter->bytes == permitted) return true;
    }
    if (filter->bytes != "Crypt" || parameters == nullptr) return false;
    // Crypt only as the identity filter.
    VASKEL_TRY(resolved_parameters, resolve_optional(document, *parameters, max_depth));
    const pdf::Dictionary* dictionary = nullptr;
    if (*resolved_parameters != nullptr) {
        if (const auto* plain = (*resolved_parameters)->as<pdf::Dictionary>()) dictionary = plain;
        // The parameters may also resolve to a stream, and then its dictionary is the one read for
        // /Name.
        if (const auto* stream = (*resolved_parameters)->as<pdf::Stream>()) dictionary = &stream->dict;
    }
    if (dictionary == nullptr) return false;
    VASKEL_TRY(crypt_name, resolved_name(document, *dictionary, "Name", max_depth));
    // Both a missing /Name and any name other than Identity refuse the Crypt filter.
    return *crypt_name && **crypt_name == "Identity";
}

// The 11 bytes of the object identifier 1.2.840.113549.1.7.2 (PKCS#7 signed data).
constexpr std::string_view signed_data_oid("\x06\x09\x2A\x86\x48\x86\xF7\x0D\x01\x07\x02", 11);

// The children of `element`, which must tile its content.
std::optional<std::vector<DerElement>> children_of(std::string_view bytes, const DerElement& element) {
    // The children are searched only inside the element's content, so bytes after it are never
    // read.
    return der_children(bytes, element.content_start, element.content_end);
}

}  // namespace

Result<bool> filter_contains_lzw_decode(const pdf::Document& document, const pdf::Object& filter,
                                        std::uint64_t max_depth) {
    // The walk starts at depth 0, so max_depth counts the array levels below the /Filter value
    // itself.
    return contains_lzw(document, filter, max_depth, 0);
}

Result<bool> filter_contains_invalid_pdfa2_filter(const pdf::Document& document, const pdf::Object& filter,
                                                  const pdf::Object* parameters, std::uint64_t max_depth) {
    VASKEL_TRY(resolved, resolve_optional(document, filter, max_depth));
    // This differs from the LZW search: a filter that resolves to nothing counts as invalid here.
    if (*resolved == nullptr) return true;
    if ((*resolved)->is<pdf::Name>()) {
        VASKEL_TRY(permitted, is_permitted_filter(document, **resolved, parameters, max_depth));
        return !*permitted;
    }
    const auto* array = (*resolved)->as<pdf::Array>();
    // A filter that is neither a name nor an array, such as a number, is invalid.
    if (array == nullptr) return true;
    // Each element goes with the parameters of the same index, when those are an array.
    const pdf::Array* parameter_array = nullptr;
    if (parameters != nullptr) {
        VASKEL_TRY(resolved_parameters, resolve_optional(document, *parameters, max_depth));
        if (*resolved_parameters != nullptr) parameter_array = (*resolved_parameters)->as<pdf::Array>();
    }
    for (std::size_t i = 0; i < array->items.size(); ++i) {
        // Parameters that are not an array, or that are shorter than the filter array, leave that
        // element with none. A Crypt element in that position is then refused.
        const pdf::Object* element_parameters =
            parameter_array != nullptr && i < parameter_array->items.size() ? &parameter_array->items[i] : nullptr;
        VASKEL_TRY(permitted, is_permitted_filter(document, array->items[i], element_parameters, max_depth));
        if (!*permitted) return true;
    }
    // An empty filter array has no invalid element.
    return false;
}

// The tag is taken as a single byte. The length is either the short form, below 0x80, or the long
// form 0x81 to 0x84 with one to four big-endian bytes. For example, 30 82 01 00 gives tag 0x30,
// length 256 and content_start at position + 4.
std::optional<DerElement> der_tlv(std::string_view bytes, std::size_t position) {
    if (position >= bytes.size()) return std::nullopt;
    const auto tag = static_cast<std::uint8_t>(bytes[position]);
    std::size_t cursor = position + 1;
    if (cursor >= bytes.size()) return std::nullopt;
    const auto first = static_cast<std::uint8_t>(bytes[cursor++]);
    std::uint64_t length = 0;
    if (first < 0x80) {
        length = first;
    } else if (first >= 0x81 && first <= 0x84) {
        const std::size_t count = first - 0x80;
        // Refuses length bytes that would run past the end of the input.
        if (bytes.size() - cursor < count) return std::nullopt;
        for (std::size_t i = 0; i < count; ++i) length = (length << 8) | static_cast<std::uint8_t>(bytes[cursor++]);
    } else {
        return std::nullopt;  // indefinite or longer length forms
    }
    // Writing the check as a subtraction cannot overflow, because cursor is at most bytes.size()
    // here.
    if (length > bytes.size() - cursor) return std::nullopt;
    // start is the tag's offset. content_start follows the length bytes, and content_end is one
    // past the last content byte.
    return DerElement{tag, position, cursor, cursor + static_cast<std::size_t>(length)};
}

std::optional<std::vector<DerElement>> der_children(std::string_view bytes, std::size_t start, std::size_t end) {
    if (start > end || end > bytes.size()) return std::nullopt;
    // Cutting the view at `end` makes any child that runs past `end` fail in der_tlv. The children
    // must therefore fill [start, end) exactly.
    const std::string_view range = bytes.substr(0, end);
    std::vector<DerElement> children;
    std::size_t position = start;
    while (position < end) {
        const auto element = der_tlv(range, position);
        if (!element) return std::nullopt;
        children.push_back(*element);
        // Every element has at least two header bytes, so the loop always moves forward, even over
        // empty contents.
        position = element->content_end;
    }
    // An empty range gives an empty vector and not nullopt.
    return children;
}

// The walk goes from the outer SEQUENCE to the OID, then to the [0] wrapper, then to its first
// SEQUENCE, then to that SEQUENCE's fields. Any step that fails returns the facts untouched. Bytes
// after the outer element, such as padding in /Contents, are not examined.
SignedDataFacts parse_pkcs7_signed_data(std::string_view bytes) {
    SignedDataFacts facts;
    const auto outer = der_tlv(bytes, 0);
    if (!outer || outer->tag != 0x30) return facts;
    const auto content_info = children_of(bytes, *outer);
    if (!content_info || content_info->size() < 2) return facts;
    const DerElement& oid = (*content_info)[0];
    // The comparison covers the OID's tag and length bytes as well as its value, because the
    // constant includes them.
    if (bytes.substr(oid.start, oid.content_end - oid.start) != signed_data_oid) return facts;
    const DerElement& explicit_content = (*content_info)[1];
    if (explicit_content.tag != 0xA0) return facts;
    const auto wrapped = children_of(bytes, explicit_content);
    if (!wrapped) return facts;
    const DerElement* signed_data = nullptr;
    for (const DerElement& element : *wrapped) {
        if (element.tag == 0x30) {
            signed_data = &element;
            break;
        }
    }
    if (signed_data == nullptr) return facts;
    const auto fields = children_of(bytes, *signed_data);
    if (!fields) return facts;
    const DerElement* signer_infos = nullptr;
    bool has_certificates = false;
    for (const DerElement& element : *fields) {
        // Any [0] field counts as certificates. When several SETs appear, the last one is taken as
        // the signer infos.
        if (element.tag == 0xA0) has_certificates = true;
        if (element.tag == 0x31) signer_infos = &element;
    }
    if (signer_infos == nullptr) return facts;
    const auto signers = children_of(bytes, *signer_infos);
    if (!signers) return facts;
    // The facts are marked parsed only after every step has succeeded, so callers can skip
    // unparsable containers.
    facts.parsed = true;
    facts.has_certificates = has_certificates;
    facts.signer_count = signers->size();
    return facts;
}

Result<bool> signature_byte_range_covers_document(const pdf::Document& document, const pdf::Dictionary& signature,
                                                  std::uint64_t input_length, std::uint64_t max_depth) {
    VASKEL_TRY(range_object, resolved_entry(document, signature, "ByteRange", max_depth));
    const auto* array = *range_object != nullptr ? (*range_object)->as<pdf::Array>() : nullptr;
    // A missing /ByteRange, or one that does not have exactly four entries, fails the check.
    if (array == nullptr || array->items.size() != 4) return false;
    std::uint64_t values[4];
    for (std::size_t i = 0; i < 4; ++i) {
        VASKEL_TRY(element, resolve_optional(document, array->items[i], max_depth));
        const auto* integer = *element != nullptr ? (*element)->as<std::int64_t>() : nullptr;
        // A negative or non-integer entry fails the check.
        if (integer == nullptr || *integer < 0) return false;
        values[i] = static_cast<std::uint64_t>(*integer);
    }
    // The first range must start at 0, and the second range must start at or after the end of the
    // first. The second range must also reach the end of the input. For example, [0 100 200 50]
    // passes for 250 input bytes and fails for 260.
    return values[0] == 0 && values[2] >= values[1] && saturating_add(values[2], values[3]) >= input_length;
}

}  // namespace vaskel::stream_safety
