#pragma once
// CMaps of composite fonts: reading a CMap (an embedded stream or one of the
// predefined resources the program carries, with its usecmap bases) into a
// decoder that splits shown bytes into codes and maps them to CIDs, and the
// facts the CMap rules read from CMap text.
//
// Every reader here is total: tokens, entries and bases are bounded by the
// bytes given (a declared entry count never exceeds the entries present) and
// usecmap chains by a fixed depth.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "engine/error.hpp"
#include "engine/limits.hpp"
#include "engine/report.hpp"
#include "pdf/reader.hpp"

namespace vaskel::font_embedding {

// /CIDSystemInfo of a CIDFont or a CMap.
struct CidSystemInfo {
    std::string registry;
    std::string ordering;
    std::optional<std::int64_t> supplement;
};

// --- tokens ------------------------------------------------------------------------

// The tokens of CMap text, which is PostScript: ASCII whitespace separates
// tokens, "%" starts a comment that runs to the end of its line, and the
// delimiters end a token without a space: "<...>" is a hexadecimal string
// token up to its ">" (to the end of the text when there is none), "(...)"
// a literal string up to its balancing ")" (a backslash escapes the next
// byte), "<<" and ">>" are tokens, and so are "[", "]", "{" and "}"; "/"
// starts a name. "<01><02>" is two tokens, "/A/B" two names. Every CMap
// reader takes its tokens from here. The views point into `bytes`.
std::vector<std::string_view> cmap_tokens(std::string_view bytes);

// A code token: "<" and ">" around 2, 4, 6 or 8 hexadecimal digits; its
// length in bytes and its big-endian value.
struct CmapCode {
    std::uint8_t bytes = 0;
    std::uint32_t value = 0;
    friend bool operator==(const CmapCode&, const CmapCode&) = default;
};
std::optional<CmapCode> parse_cmap_code(std::string_view token);

// The entries of a block of `declared` entries of `width` tokens that the
// `remaining` tokens after its keyword can hold.
std::uint64_t bounded_cmap_entry_count(std::uint64_t declared, std::size_t remaining, std::size_t width);

// --- parsed CMaps --------------------------------------------------------------------

struct CmapCodeSpace {
    std::uint8_t bytes = 0;  // code length, 1 to 4
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    friend bool operator==(const CmapCodeSpace&, const CmapCodeSpace&) = default;
};

struct CmapCidRange {
    std::uint8_t bytes = 0;
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::uint16_t first_cid = 0;
    friend bool operator==(const CmapCidRange&, const CmapCidRange&) = default;
};

struct CmapNotDefRange {
    std::uint8_t bytes = 0;
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::uint16_t cid = 0;
    friend bool operator==(const CmapNotDefRange&, const CmapNotDefRange&) = default;
};

// (code length, code value)
using CmapCodeKey = std::pair<std::uint8_t, std::uint32_t>;

struct ParsedCmap {
    std::vector<CmapCodeSpace> code_spaces;  // ascending code length
    std::vector<CmapCidRange> ranges;        // own entries first, then the bases'
    std::vector<CmapNotDefRange> notdef_ranges;
    std::map<CmapCodeKey, std::uint16_t> chars;
    std::map<CmapCodeKey, std::uint16_t> notdef_chars;

    // Extends this map by a base it names with usecmap: code spaces merged,
    // single codes of the base only where this map has none, the base's
    // ranges after this map's.
    void inherit(const ParsedCmap& base);
};

// Two bytes per code, every code its own CID.
ParsedCmap identity_parsed_cmap();

// The CMap's own blocks; nothing when it has no usable entry.
std::optional<ParsedCmap> parse_cmap(std::string_view bytes);

// The name before the first "usecmap" token, without its "/".
std::optional<std::string> cmap_usecmap_name(std::string_view bytes);
// "/Identity-H usecmap" or "/Identity-V usecmap".
bool cmap_uses_identity_base(std::string_view bytes);
// Whether the text holds a cidchar, cidrange, notdefchar or notdefrange block keyword.
bool cmap_has_explicit_mappings(std::string_view bytes);

// The deepest usecmap chain read; a longer one is cut there.
inline constexpr unsigned max_usecmap_depth = 16;

// `parse_cmap` with its usecmap base, which must be a predefined resource;
// `active` holds the names of the bases being read (a cycle reads as
// nothing) and is as given again on return.
std::optional<ParsedCmap> parse_cmap_with_bases(std::string_view bytes, std::set<std::string, std::less<>>& active,
                                                unsigned depth);
// An embedded CMap with its usecmap base. The same map as
// `parse_cmap_with_bases` from an empty active set at depth 0, because no
// predefined resource's chain loops or runs deep (a test walks them all);
// a predefined base is the process's shared copy, not read again.
std::optional<ParsedCmap> parse_embedded_cmap(std::string_view bytes);

// --- the decoder ---------------------------------------------------------------------

// How a composite font's shown bytes become CIDs.
class CmapDecoder {
public:
    struct IdentityBytes {};
    struct Unavailable {};

    CmapDecoder() = default;  // Unavailable
    static CmapDecoder identity() { return CmapDecoder(IdentityBytes{}); }
    static CmapDecoder unavailable() { return CmapDecoder(); }
    static CmapDecoder parsed(ParsedCmap cmap);

    bool is_identity() const { return std::holds_alternative<IdentityBytes>(value_); }
    bool is_unavailable() const { return std::holds_alternative<Unavailable>(value_); }
    const ParsedCmap* parsed_cmap() const { return std::get_if<ParsedCmap>(&value_); }

    // The CIDs of the bytes; nothing when the CMap cannot be read or some
    // code has no code space or no CID. The identity reads a trailing odd
    // byte as a CID of its own.
    std::optional<std::vector<std::uint16_t>> decode(std::string_view bytes) const;
    // The bytes split into codes by the code spaces alone; the identity
    // drops a trailing odd byte.
    std::optional<std::vector<std::string>> codes(std::string_view bytes) const;

private:
    explicit CmapDecoder(IdentityBytes identity) : value_(identity) {}

    // A piece of the code values of one length and the entry that decides
    // it: the first of the list containing those values.
    struct Segment {
        std::uint32_t start = 0;
        std::uint32_t end = 0;
        std::uint32_t entry = 0;
    };
    struct Interval {
        std::uint32_t start = 0;
        std::uint32_t end = 0;
    };
    // Index 0 to 3 for code lengths 1 to 4.
    using PerLength = std::vector<Segment>[4];

    // The length of the first code space that holds the code at `position`,
    // with the code's value; nothing when none does.
    std::optional<CmapCode> next_code(std::string_view bytes, std::size_t position) const;
    std::optional<std::uint16_t> cid_of(CmapCode code) const;

    std::variant<Unavailable, IdentityBytes, ParsedCmap> value_;
    std::vector<Interval> code_spaces_[4];  // merged, ascending
    PerLength range_segments_;
    PerLength notdef_segments_;
};

// --- predefined CMaps ---------------------------------------------------------------

namespace predefined_cmaps {
// The text of the predefined CMap resource of that exact name.
std::optional<std::string> get(std::string_view name);

// A predefined resource as the CMap checks read it: its decoder (with its
// usecmap bases; Unavailable when it reads as nothing) and the
// /CIDSystemInfo its text declares.
struct Parsed {
    std::shared_ptr<const CmapDecoder> decoder;
    std::optional<CidSystemInfo> system_info;
};
// The resource of that exact name, read on its first request and shared by
// every later one in the process (the resources are constant data, so the
// result never differs); null for any other name.
const Parsed* parsed(std::string_view name);
}  // namespace predefined_cmaps

// The CMap names of ISO 32000-1:2008 Table 118, Identity-H and Identity-V
// included: the predefined CMaps PDF/A-2 and PDF/A-3 accept by name.
bool is_pdfa_2_3_predefined_cmap(std::string_view name);

// --- facts of CMap text ---------------------------------------------------------------

// /Registry (...), /Ordering (...) and /Supplement n; nothing unless all three are there.
std::optional<CidSystemInfo> cmap_bytes_system_info(std::string_view bytes);
// The integer after the first "/WMode" token.
std::optional<std::int64_t> cmap_content_wmode(std::string_view bytes);
// The largest CID the cidchar, cidrange, notdefchar and notdefrange blocks
// declare, not limited to 16 bits.
std::optional<std::uint32_t> cmap_maximal_cid(std::string_view bytes);

// --- reading CMaps of the document ------------------------------------------------------

// An embedded CMap stream decoded under the per-stream limit: FontDecodeLimit
// beyond it (also for a failing stream whose raw data is longer); the raw
// bytes when decoding fails otherwise.
Result<std::string> decode_cmap_stream(const pdf::Document& document, const pdf::Stream& stream,
                                       const SafetyLimits& limits);

// The decoder of a composite font's /Encoding: an Identity name, a predefined
// name, or an embedded CMap stream; Unavailable for anything else. A
// predefined name's is the one the process shares.
Result<std::shared_ptr<const CmapDecoder>> resolve_cmap_decoder(const pdf::Document& document,
                                                                const pdf::Object& encoding,
                                                                const SafetyLimits& limits);

// /UseCMap of a CMap stream's dictionary: a name, or the /CMapName of the
// dictionary or stream it names.
Result<std::optional<std::string>> resolved_cmap_reference_name(const pdf::Document& document,
                                                                const pdf::Dictionary& dictionary,
                                                                std::uint64_t max_depth);

// Every stream of the document with /CMapName, used or not, whose CMap
// declares a CID above 65,535.
Result<std::vector<RuleFailure>> inspect_all_embedded_cmap_cids(const pdf::Document& document,
                                                                const SafetyLimits& limits);

}  // namespace vaskel::font_embedding
