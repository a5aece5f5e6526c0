#pragma once
// Reader of embedded CFF programs (bare CFF, name-keyed or CID-keyed): the
// glyph names of the charset, the program's own encoding, the CIDs of a
// CID-keyed font and glyph advances from Type 2 charstrings. All our own
// code; every read is bounds-checked, subroutine calls are depth-bounded and
// the work of one charstring is bounded, and malformed data gives absent
// answers.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vaskel::font_embedding {

struct ParsedCffProgram {
    std::vector<std::optional<std::string>> glyph_names;            // per glyph index
    std::array<std::optional<std::uint16_t>, 256> glyph_by_byte{};  // the program's own encoding
    std::map<std::string, std::uint16_t, std::less<>> glyph_by_name;
    std::map<std::uint16_t, std::uint16_t> glyph_by_cid;  // CID-keyed fonts only
    bool cid_keyed = false;
    double font_matrix_x = 0.001;  // first FontMatrix operand of the top DICT, 0.001 when absent

    // The glyph a CIDFont selects for `cid`: through the charset of a
    // CID-keyed program; in a program that is not CID-keyed (a bare CFF
    // under a CIDFont) the CID is the glyph index. Absent when the program
    // has no such glyph.
    std::optional<std::uint16_t> glyph_for_cid(std::uint16_t cid) const;
};

namespace detail {

// Data from the CFF specification (generated, cff_standard_data.cpp).
extern const std::array<std::string_view, 391> cff_standard_strings;
extern const std::array<std::uint16_t, 229> cff_iso_adobe_charset;
extern const std::array<std::uint16_t, 166> cff_expert_charset;
extern const std::array<std::uint16_t, 87> cff_expert_subset_charset;
extern const std::array<std::uint16_t, 256> cff_standard_encoding;  // string id per code, 0 unused
extern const std::array<std::uint16_t, 256> cff_expert_encoding;

// A DICT operand at `position` (28, 29: 16/32-bit integers; 30: a real in
// nibbles; 32-254: the short forms; 255: 16.16 fixed); the position moves
// past it. Absent for a byte that starts no operand or a cut operand.
std::optional<double> cff_number(std::string_view data, std::size_t& position);

// An INDEX: count, offSize, count + 1 offsets, data. Entries are read on
// request; the offsets are checked when the INDEX is read (first offset 1,
// never decreasing, the last inside the data).
struct CffIndex {
    std::string_view data;  // the whole program
    std::size_t count = 0;
    std::size_t off_size = 0;
    std::size_t offsets = 0;     // position of the offset array
    std::size_t data_start = 0;  // position before the first entry's byte (offsets count from 1)
    std::size_t end = 0;         // position after the INDEX
    std::optional<std::string_view> entry(std::size_t index) const;
};
std::optional<CffIndex> cff_index(std::string_view data, std::size_t offset);

// Operator → operands (12 x is 1200 + x). Reading stops at a reserved byte,
// a cut operand or more than 48 operands; what was read before stays.
using CffDict = std::map<std::uint16_t, std::vector<double>>;
CffDict cff_dict(std::string_view dict);

// The font DICT index of a glyph: FDSelect format 0 or 3 at `offset`.
std::optional<std::uint8_t> cff_fd_select(std::string_view data, std::size_t offset, std::size_t glyph_count,
                                          std::uint16_t glyph);

// Subroutines reachable from a charstring, with their biases.
struct CffSubrs {
    std::optional<CffIndex> global;
    std::optional<CffIndex> local;
};

// The advance of a Type 2 charstring: the first stack-clearing operator
// decides whether a width operand comes before its own arguments (hstem,
// vstem, hstemhm, vstemhm, hintmask, cntrmask: an odd count; rmoveto: 3;
// hmoveto, vmoveto: 2; endchar: 1 or 5); then nominal + operand, else
// `default_width`. Subroutines are followed (bias by count, depth at most
// 10). Absent when the charstring ends, overflows the stack, runs an
// operator that is not a subroutine call before the width is decided, or
// exceeds its work budget.
std::optional<double> cff_charstring_width(std::string_view charstring, double nominal_width, double default_width,
                                           const CffSubrs& subrs = {});

// What the widths need, read once per program.
struct CffLayout {
    std::string_view data;
    CffDict top;
    CffIndex strings;
    CffIndex charstrings;
    std::optional<CffIndex> global_subrs;
    std::optional<CffIndex> fd_array;
    std::optional<std::size_t> fd_select;
    double font_matrix_x = 0.001;
    struct Private {
        double default_width = 0;
        double nominal_width = 0;
        std::optional<CffIndex> subrs;
    };
    // By font DICT index (0 for a name-keyed font's top DICT); absent when
    // the Private DICT cannot be read.
    mutable std::map<std::size_t, std::optional<Private>> privates;

    static std::optional<CffLayout> read(std::string_view data);
    // The Private DICT of a font DICT, read on first request.
    const std::optional<Private>& private_of(std::size_t fd) const;
    // The advance of a glyph, not rounded.
    std::optional<double> glyph_advance(std::uint16_t glyph) const;
};

}  // namespace detail

// One per font-file stream object, shared by every font embedding it. The
// parse and the layout used for widths are computed on first request and
// kept (one validation, one thread: no locking).
class CachedCffProgram {
public:
    explicit CachedCffProgram(std::shared_ptr<const std::string> bytes);

    // Absent when the bytes are not a readable bare CFF font.
    const std::optional<ParsedCffProgram>& parsed() const;
    // The glyph's advance from its Type 2 charstring (nominalWidthX + width
    // operand, else defaultWidthX; FDSelect picks the Private DICT of
    // CID-keyed fonts), rounded to an integer, negative values saturating at
    // 0, present only when below 65,536.
    std::optional<std::uint16_t> glyph_width(std::uint16_t glyph) const;
    // As cff_cid_glyph_width over these bytes, with the program's layout
    // read once: the advance (not rounded) × FontMatrix x-scale × 1000.
    std::optional<double> cid_glyph_width(std::uint16_t glyph) const;

private:
    std::shared_ptr<const std::string> bytes_;
    mutable std::optional<std::optional<ParsedCffProgram>> parsed_;
    mutable std::optional<std::optional<detail::CffLayout>> layout_;

    const detail::CffLayout* layout() const;
};

// The glyph's advance × FontMatrix x-scale × 1000 for a CID-keyed CFF program.
// Reads the program's structure on every call: a caller asking for many
// glyphs of one program should use CachedCffProgram::cid_glyph_width.
std::optional<double> cff_cid_glyph_width(std::string_view bytes, std::uint16_t glyph);

}  // namespace vaskel::font_embedding
