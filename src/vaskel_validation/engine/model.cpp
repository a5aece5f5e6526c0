/*
 * Reads the fixed fields of an ICC profile header and checks them against the class, colour space
 * and major-version bounds for a PDF/A input profile.
 */
#include "engine/model.hpp"

#include <algorithm>

#include "engine/object_text.hpp"

namespace vaskel {

std::optional<IccHeader> IccHeader::parse(std::string_view bytes) {
    if (bytes.size() < 20) return std::nullopt;
    IccHeader header;
    header.device_class = signature(bytes.substr(12, 4));
    header.color_space = signature(bytes.substr(16, 4));
    header.version_major = static_cast<std::uint8_t>(bytes[8]);
    // Byte 9 keeps the minor version in its high four bits: 0x42 gives 4.
    header.version_minor = static_cast<std::uint8_t>(static_cast<std::uint8_t>(bytes[9]) >> 4);
    return header;
}

namespace {

bool is_one_of(std::string_view text, std::initializer_list<std::string_view> choices) {
    return std::find(choices.begin(), choices.end(), text) != choices.end();
}

// Both PDF/A checks share this class and space test and differ only in the major-version bound.
bool is_input_profile_class_and_space(const IccHeader& header) {
    return is_one_of(header.device_class, {"prtr", "mntr", "scnr", "spac"}) &&
           is_one_of(header.color_space, {"RGB ", "CMYK", "GRAY", "Lab "});
}

}  // namespace

bool IccHeader::conforms_to_pdfa_1_input_profile() const {
    return is_input_profile_class_and_space(*this) && version_major < 3;
}

bool IccHeader::conforms_to_pdfa_2_input_profile() const {
    return is_input_profile_class_and_space(*this) && version_major < 5;
}

}  // namespace vaskel
