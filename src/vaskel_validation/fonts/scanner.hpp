#pragma once
// The font scanner: one per validation, alive while the font inspector runs.
// It records each used font once under its resource key, runs the checks of
// the font dictionary, its descriptor and embedded program, and keeps the
// caches that the program readers share.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "content/content.hpp"
#include "engine/error.hpp"
#include "fonts/cmap.hpp"
#include "fonts/fonts.hpp"
#include "fonts/cff_program.hpp"
#include "fonts/font_programs.hpp"
#include "fonts/to_unicode.hpp"
#include "fonts/type1_program.hpp"
#include "engine/limits.hpp"
#include "engine/object_resolution.hpp"
#include "pdf/reader.hpp"

namespace vaskel::font_embedding {

// The scanner's record of one used font (one per resource key).
struct FontUse {
    pdf::Object object;  // as found: a reference or a dictionary
    std::optional<PdfObjectId> object_id;
    std::string description;
    std::optional<std::string> subtype;
    // Whether a valid program is embedded; never computed for Type0 and Type3.
    bool embedded = false;
    // The rendering mode at the first recording was not 3 (invisible).
    bool visible = false;
    std::string shown_bytes;
    std::set<std::uint8_t> unique_shown_bytes;
    // One entry per text run: shown bytes, /ActualText present, page, MCID.
    std::vector<std::tuple<std::string, bool, std::optional<PdfObjectId>, std::optional<std::int64_t>>>
        shown_text_actual_text;
    // CIDs of the shown bytes of a Type0 font; outer absent = not computed.
    std::optional<std::optional<std::vector<std::uint16_t>>> rendered_cids;
    std::set<std::uint16_t> unique_rendered_cids;
};

// The cmap encoding records of an embedded TrueType program.
struct CmapSummary {
    std::size_t cmap_count = 0;
    bool cmap30_present = false;  // Microsoft Symbol
    bool cmap31_present = false;  // Microsoft Unicode
};

// /Encoding of a TrueType font as the encoding checks read it.
struct TrueTypeEncoding {
    std::optional<std::string> base;
    bool contains_differences = false;
    bool differences_unicode_compliant = true;
};

// /W and /DW of a CIDFont. /W is read in order up to its first malformed
// group, which marks it truncated: CIDs no group covers then have no width.
struct CidWidths {
    struct WGroup {
        bool range = false;
        std::uint16_t first = 0;
        std::uint16_t last = 0;                    // ranges
        double width = 0;                          // ranges
        std::vector<std::optional<double>> widths;  // singles, from `first` on
    };
    std::optional<double> default_width;
    std::vector<WGroup> groups;
    bool truncated = false;

    std::optional<double> width_for(std::uint16_t cid) const;
};
// The longest array of single widths read from /W: one per possible CID.
inline constexpr std::size_t max_cid_width_singles = 65536;

// /CIDToGIDMap: Identity, a table of big-endian glyph ids, or unusable.
struct CidToGidMap {
    enum class Kind : std::uint8_t { Unavailable, Identity, Table };
    Kind kind = Kind::Unavailable;
    std::string table;

    std::optional<std::uint16_t> glyph_for(std::uint16_t cid) const;
};

// The three font-file entries of a descriptor, in the order they are tried.
enum class FontFileKey : std::uint8_t { FontFile = 0, FontFile2 = 1, FontFile3 = 2 };
inline constexpr std::string_view font_file_key_names[] = {"FontFile", "FontFile2", "FontFile3"};

struct Scanner {
    Scanner(const pdf::Document& document, const SafetyLimits& limits) : document(document), limits(limits) {}

    const pdf::Document& document;
    SafetyLimits limits;

    // Decoded programs of indirect font-file streams, shared by every reader.
    std::map<PdfObjectId, std::shared_ptr<const std::string>> decoded_font_streams;
    // Decoded content bytes plus every program kept in decoded_font_streams.
    std::uint64_t total_decoded_stream_bytes = 0;

    std::map<ResourceKey, FontUse> uses;
    // Type0 fonts whose descendant is being recorded: a font that names
    // itself as its own descendant is recorded once.
    std::set<ResourceKey> active_descendant_fonts;
    // The finding lists; `failures` is filled once every font is recorded.
    FontEmbeddingSummary found;

    FontTableReader table_reader;
    // Per indirect font-file stream, what the embedding and cmap checks
    // concluded, so that a program shared by many fonts is read once.
    struct ProgramFacts {
        std::optional<bool> valid[3];  // by FontFileKey
        std::optional<std::optional<CmapSummary>> cmap_summary;
        std::optional<bool> unicode_cmap;  // RawTrueType has a (3,1) record
    };
    std::map<PdfObjectId, ProgramFacts> program_facts;

    // Parsed Type 1 and CFF programs of indirect font-file streams, shared
    // by every font that embeds them (their bytes are those of
    // decoded_font_streams, counted once).
    std::map<PdfObjectId, std::shared_ptr<const CachedType1Program>> type1_programs;
    std::map<PdfObjectId, std::shared_ptr<const CachedCffProgram>> cff_programs;

    std::uint64_t max_depth() const { return limits.max_reference_depth; }

    // --- recording (scanner.cpp)
    Result<void> record_font(const SelectedFont& selected, std::int64_t rendering_mode, std::string_view shown_bytes,
                             const std::vector<FontTextRun>& text_runs);
    Result<void> inspect_font_dictionary(const pdf::Dictionary& font, std::optional<PdfObjectId> object_id,
                                         std::string_view description, std::string_view subtype);
    Result<bool> font_is_embedded(const pdf::Dictionary& font);
    Result<bool> valid_font_program(FontFileKey key, const pdf::Object& entry, const pdf::Stream& stream);

    // --- TrueType encodings and cmaps (truetype.cpp)
    Result<void> inspect_truetype_font(const pdf::Dictionary& font, std::optional<PdfObjectId> object_id,
                                       std::string_view description);
    Result<TrueTypeEncoding> truetype_encoding(const pdf::Dictionary& font);
    Result<std::optional<CmapSummary>> truetype_cmap_summary(const pdf::Dictionary* descriptor);
    Result<bool> differences_are_unicode_compliant(const pdf::Dictionary& font, const pdf::Dictionary& encoding);

    // --- composite fonts (composite.cpp)
    Result<void> inspect_composite_font(const pdf::Dictionary& font, std::optional<PdfObjectId> object_id,
                                        std::string_view description, std::int64_t rendering_mode);
    Result<std::optional<CidSystemInfo>> cid_system_info(const pdf::Dictionary& dictionary);
    void record_type0_system_info(std::optional<PdfObjectId> object_id, std::string_view description,
                                  const std::optional<CidSystemInfo>& font_info,
                                  const std::optional<CidSystemInfo>& cmap_info);

    // --- CMaps of composite fonts (cmap_checks.cpp)
    // Decoders of indirect /Encoding entries by object id, and of predefined
    // CMaps named directly by name, each built once and shared by every pass.
    mutable std::map<PdfObjectId, std::shared_ptr<const CmapDecoder>> cmap_decoders;
    mutable std::map<std::string, std::shared_ptr<const CmapDecoder>, std::less<>> named_cmap_decoders;
    // The decoder of a Type0 font's /Encoding entry as found in the font.
    Result<std::shared_ptr<const CmapDecoder>> cmap_decoder(const pdf::Object& encoding) const;
    // The CMap checks of a Type0 font: embedding, CIDSystemInfo source,
    // WMode, references and CID range. `encoding` is /Encoding as found.
    Result<void> inspect_cmap(const pdf::Object& encoding, const pdf::Dictionary* descendant,
                              std::optional<PdfObjectId> object_id, std::string_view description);
    // rendered_cids and unique_rendered_cids of every used Type0 font.
    Result<void> decode_rendered_cids();

    // --- Unicode mapping (unicode.cpp) and subsets (subsets.cpp)
    // Parsed ToUnicode maps of indirect streams by object id; absent for a
    // stream that read as malformed, so that it is not parsed again.
    mutable std::map<PdfObjectId, std::shared_ptr<const std::optional<UnicodeCmap>>> unicode_cmaps;
    // The map of a ToUnicode stream (`entry` as found in the font); nothing
    // when it is malformed. Errors: the decode limits, the mapping limit.
    Result<std::shared_ptr<const std::optional<UnicodeCmap>>> cached_unicode_cmap(const pdf::Object& entry,
                                                                                 const pdf::Stream& stream);
    // The character codes of bytes shown with the font: one byte each for a
    // simple font, split by the CMap of a Type0 font; nothing when a Type0
    // font has no /Encoding or its CMap cannot split the bytes.
    Result<std::optional<std::vector<std::string>>> rendered_codes(const pdf::Dictionary& font,
                                                                   const FontUse& use, std::string_view bytes) const;
    // Whether the font's text maps to Unicode without a ToUnicode map.
    // `program_names` is the built-in encoding of an embedded Type 1
    // program (byte → glyph name, and whether StandardEncoding is its base).
    Result<bool> unicode_mapping_exception(const pdf::Dictionary& font, const FontUse& use,
                                           const std::map<std::uint8_t, std::string>* program_names,
                                           bool program_standard_base);
    void invalid_unicode_mapping(const FontUse& use, std::string_view message, bool type3_exempt_in_pdfa2);
    Result<void> inspect_rendered_unicode_mappings();
    Result<void> inspect_unicode_values();
    Result<void> inspect_unicode_pua_actual_text();
    // At recording: a Type 1 subset's /CharSet, present and agreeing with its program.
    Result<void> inspect_type1_subset_font(const pdf::Dictionary& font, std::optional<PdfObjectId> object_id,
                                           std::string_view description);
    // At recording: a subset CIDFont descendant of a Type0 font has a /CIDSet stream.
    Result<void> inspect_cid_subset_presence(const pdf::Dictionary* descendant, std::optional<PdfObjectId> object_id,
                                             std::string_view description);
    Result<void> inspect_rendered_type1_subset_charsets();
    Result<void> inspect_rendered_cid_subset_sets();
    Result<void> inspect_cid_subset_sets_pdfua1();
    // The decoded /CIDSet of a Type0 font's first descendant when that is a
    // subset CIDFont (Type 0 or 2) with a /CIDSet stream; null otherwise.
    Result<std::shared_ptr<const std::string>> subset_cid_set(const FontUse& use);
    // The CIDs (other than 0) that a CIDFont's embedded program holds;
    // nothing when the program, its CIDToGIDMap or its glyph count is unknown.
    Result<std::optional<std::vector<std::uint16_t>>> cid_font_program_cids(const pdf::Dictionary& descendant);

    // --- program decoding (decoding.cpp)
    Result<std::string> decode_font_stream(const pdf::Stream& stream);
    Result<std::shared_ptr<const std::string>> cached_font_stream(const pdf::Object& entry, const pdf::Stream& stream);
    Result<std::shared_ptr<const CachedType1Program>> cached_type1_program(const pdf::Object& entry,
                                                                           const pdf::Stream& stream);
    Result<std::shared_ptr<const CachedCffProgram>> cached_cff_program(const pdf::Object& entry,
                                                                       const pdf::Stream& stream);

    // --- glyph presence, widths and .notdef (glyphs.cpp), in the order they run
    // The use's font object resolved, when it is a dictionary.
    Result<const pdf::Dictionary*> font_dictionary(const FontUse& use);
    Result<void> inspect_glyphs();
    Result<void> inspect_rendered_notdef_glyphs();
    Result<void> inspect_pdfua1_notdef_glyphs();
    Result<void> inspect_rendered_truetype_glyphs();
    Result<void> inspect_rendered_type1_glyphs();
    Result<void> inspect_rendered_type3_glyphs();
    Result<void> inspect_rendered_cff_type1_glyphs();
    Result<void> inspect_rendered_cidfont_glyphs();
    Result<void> inspect_rendered_cff_cidfont_glyphs(const FontUse& use, const pdf::Dictionary& descendant);
    Result<std::optional<std::string_view>> notdef_in_shown_text(const FontUse& use, const pdf::Dictionary& font,
                                                                 std::string_view bytes);
    Result<CidWidths> cid_widths(const pdf::Dictionary& descendant);
    // The CIDs `bytes` decode to through the Type0 font's CMap; absent when
    // it has no /Encoding or the CMap cannot decode them.
    Result<std::optional<std::vector<std::uint16_t>>> decode_type0_cids(const pdf::Dictionary& font,
                                                                       std::string_view bytes);
    Result<CidToGidMap> resolve_cid_to_gid_map(const pdf::Object& value);
};

// "{description} {detail}" with the font's object id.
RuleFailure font_failure(std::optional<PdfObjectId> object_id, std::string_view description, std::string_view detail);

// /FontDescriptor resolved, when it is a dictionary (a stream does not count).
Result<const pdf::Dictionary*> font_descriptor_dictionary(const pdf::Document& document, const pdf::Dictionary& font,
                                                          std::uint64_t max_depth);
// The first element of /DescendantFonts resolved, when it is a dictionary.
Result<const pdf::Dictionary*> first_descendant_dictionary(const pdf::Document& document, const pdf::Dictionary& font,
                                                           std::uint64_t max_depth);
// The entry resolved, when it is an array / a string.
Result<const pdf::Array*> resolved_array(const pdf::Document& document, const pdf::Dictionary& dictionary,
                                         std::string_view key, std::uint64_t max_depth);
Result<std::optional<std::string_view>> resolved_string(const pdf::Document& document,
                                                        const pdf::Dictionary& dictionary, std::string_view key,
                                                        std::uint64_t max_depth);

}  // namespace vaskel::font_embedding

