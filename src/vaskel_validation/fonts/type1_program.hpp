#pragma once
// Reader of embedded Type 1 programs (PFA or PFB, binary or hexadecimal
// eexec portion): the names of the CharStrings entries, the advance each
// charstring declares (hsbw or sbw) and the encoding written in the
// cleartext part. Our own code; every scan is linear in the program and
// bounds-checked, and malformed data gives empty answers.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace vaskel::font_embedding {

struct Type1ProgramEncoding {
    std::map<std::uint8_t, std::string> names;
    bool standard_base = false;
};

// One per font-file stream object, shared by every font embedding it; the
// three facts are computed on first request and kept (one validation, one
// thread: no locking).
class CachedType1Program {
public:
    explicit CachedType1Program(std::shared_ptr<const std::string> bytes);
    // Names of the CharStrings entries that are valid UTF-8.
    const std::set<std::string, std::less<>>& char_names() const;
    // Glyph name → the advance its charstring declares; an entry whose
    // charstring declares none leaves its name out.
    const std::map<std::string, double, std::less<>>& charstring_widths() const;
    const Type1ProgramEncoding& encoding() const;

private:
    std::shared_ptr<const std::string> bytes_;
    mutable std::optional<std::set<std::string, std::less<>>> char_names_;
    mutable std::optional<std::map<std::string, double, std::less<>>> widths_;
    mutable std::optional<Type1ProgramEncoding> encoding_;
};

namespace detail {

// The program text: PFB segments (0x80, type, 32-bit little-endian length,
// data) concatenated until an end segment, a wrong marker or a segment cut
// short; any other data unchanged.
std::string type1_pfb_payload(std::string_view data);
// The eexec-encrypted portion after the first "eexec", hexadecimal digits
// turned into bytes; empty when there is no "eexec".
std::string type1_eexec_ciphertext(std::string_view payload);
// Type 1 decryption with the given key (55665 for eexec, 4330 for
// charstrings); the first `discard` plain bytes are dropped.
std::string type1_decrypt(std::string_view cipher, std::uint16_t key, std::size_t discard);
// The decrypted private part of a program (payload, eexec, 4 bytes dropped);
// empty when the encrypted portion has fewer than 5 bytes.
std::string type1_private_text(std::string_view program);
// The run of whitespace, digits and minus signs at the start of `text`,
// trimmed and read as a signed 64-bit integer.
std::optional<std::int64_t> parse_ascii_integer(std::string_view text);
// The advance a decrypted charstring (lenIV bytes already dropped) declares
// in its leading hsbw or sbw; div among the operands before it is evaluated.
std::optional<double> type1_charstring_width(std::string_view charstring);

}  // namespace detail
}  // namespace vaskel::font_embedding
