// TrueType fonts: the /Encoding a simple TrueType font must have, and the
// cmap subtables its embedded program must carry, for symbolic and
// non-symbolic fonts (descriptor flag bit 3).

#include <algorithm>
#include <string>
#include <vector>

#include "fonts/scanner.hpp"
#include "fonts/encodings.hpp"
#include "engine/text.hpp"

namespace vaskel::font_embedding {

namespace {

// Bit 3 of the descriptor /Flags.
constexpr std::int64_t symbolic_flag = 4;

// The {} placeholders are filled by format with the subtable count and then with a suffix naming
// the Microsoft Symbol cmap case.
constexpr std::string_view nonsymbolic_cmap_message =
    "is non-symbolic but its embedded TrueType program has {} cmap subtables{}";
constexpr std::string_view nonsymbolic_encoding_message =
    "is non-symbolic but lacks an unmodified MacRomanEncoding or WinAnsiEncoding";
constexpr std::string_view nonsymbolic_unicode_message =
    "is non-symbolic but does not define a correct MacRomanEncoding or WinAnsiEncoding mapping to the Adobe Glyph "
    "List and Microsoft Unicode cmap";
constexpr std::string_view symbolic_encoding_message = "is symbolic but specifies an /Encoding";
constexpr std::string_view symbolic_cmap_message = "is symbolic but its embedded TrueType program contains {} cmap subtables";

// Every glyph name of the four predefined encodings and of the Symbol
// font's built-in encoding, sorted, with .notdef.
const std::vector<std::string_view>& known_glyph_names() {
    // The list is built once, on the first call, from every code 0 to 255 of each encoding whose
    // glyph name is not empty.
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> all{".notdef"};
        for (PredefinedEncoding encoding : {PredefinedEncoding::Standard, PredefinedEncoding::MacRoman,
                                            PredefinedEncoding::MacExpert, PredefinedEncoding::WinAnsi}) {
            for (unsigned code = 0; code < 256; ++code) {
                const std::string_view name = predefined_glyph_name(encoding, static_cast<std::uint8_t>(code));
                if (!name.empty()) all.push_back(name);
            }
        }
        for (unsigned code = 0; code < 256; ++code) {
            const std::string_view name = symbol_glyph_name(static_cast<std::uint8_t>(code));
            if (!name.empty()) all.push_back(name);
        }
        // Sorting and removing duplicates shared between encodings prepares the list for
        // binary_search.
        std::sort(all.begin(), all.end());
        all.erase(std::unique(all.begin(), all.end()), all.end());
        return all;
    }();
    return names;
}

bool is_known_glyph_name(std::string_view name) {
    const auto& names = known_glyph_names();
    return std::binary_search(names.begin(), names.end(), name);
}

}  // namespace

Result<void> Scanner::inspect_truetype_font(const pdf::Dictionary& font, std::optional<PdfObjectId> object_id,
                                            std::string_view description) {
    // A font without a descriptor is treated as non-symbolic and has no cmap summary.
    VASKEL_TRY(descriptor, font_descriptor_dictionary(document, font, max_depth()));
    bool symbolic = false;
    if (*descriptor != nullptr) {
        VASKEL_TRY(flags, resolved_integer(document, **descriptor, "Flags", max_depth()));
        // Missing /Flags means non-symbolic; for example, Flags 32 leaves bit 3 clear, while Flags
        // 36 sets it.
        symbolic = *flags && (**flags & symbolic_flag) != 0;
    }
    VASKEL_TRY(encoding, truetype_encoding(font));
    VASKEL_TRY(cmap, truetype_cmap_summary(*descriptor));
    auto add = [&](std::vector<RuleFailure>& list, std::string_view message) {
        list.push_back(font_failure(object_id, description, message));
    };

    if (symbolic) {
        // An /Encoding name of any value, or a dictionary with a /BaseEncoding, is enough to fail
        // here; a dictionary holding only /Differences is not.
        if (encoding->base) add(found.invalid_symbolic_truetype_encodings, symbolic_encoding_message);
        // An unreadable or absent cmap adds nothing, and exactly one subtable passes.
        if (*cmap && (*cmap)->cmap_count != 1) {
            const std::string message = format(symbolic_cmap_message, (*cmap)->cmap_count);
            add(found.invalid_symbolic_truetype_cmaps, message);
            // The PDF/A-2 list is spared when one of the subtables is (3,0), so two subtables
            // including (3,0) fail only the general list.
            if (!(*cmap)->cmap30_present) add(found.invalid_symbolic_truetype_cmaps_pdfa2, message);
        }
        return {};
    }

    VASKEL_TRY(embedded, font_is_embedded(font));
    if (*embedded && *cmap) {
        const CmapSummary& summary = **cmap;
        // A lone (3,0) subtable gives a count of 1 and fails, (3,0) with one other subtable
        // passes, and any count above zero without (3,0) passes.
        if (summary.cmap30_present && summary.cmap_count < 2) {
            add(found.invalid_nonsymbolic_truetype_cmaps,
                format(nonsymbolic_cmap_message, summary.cmap_count, " including a Microsoft Symbol cmap"));
        } else if (!summary.cmap30_present && summary.cmap_count == 0) {
            add(found.invalid_nonsymbolic_truetype_cmaps,
                format(nonsymbolic_cmap_message, summary.cmap_count, " and no Microsoft Symbol cmap"));
        }
    }
    // The base must match exactly, whether it comes from an /Encoding name or from /BaseEncoding
    // inside a dictionary.
    if (encoding->base == "WinAnsiEncoding" || encoding->base == "MacRomanEncoding") {
        // Any /Differences fails the general rule; the PDF/A-2 and PDF/UA-1 rules fail only when
        // the names are not all known glyph names or lack a Unicode cmap.
        if (encoding->contains_differences) {
            add(found.invalid_nonsymbolic_truetype_encodings, nonsymbolic_encoding_message);
            if (!encoding->differences_unicode_compliant) {
                add(found.invalid_nonsymbolic_truetype_encodings_pdfa2, nonsymbolic_encoding_message);
                add(found.invalid_nonsymbolic_truetype_encodings_pdfua1, nonsymbolic_unicode_message);
            }
        }
        // Absent Differences always count as compliant.
        if (encoding->differences_unicode_compliant && *embedded && !(*cmap && (*cmap)->cmap31_present)) {
            add(found.invalid_nonsymbolic_truetype_encodings_pdfua1, nonsymbolic_unicode_message);
        }
    } else {
        // A missing /Encoding, or any base other than the two names, fails all three rules at
        // once.
        add(found.invalid_nonsymbolic_truetype_encodings, nonsymbolic_encoding_message);
        add(found.invalid_nonsymbolic_truetype_encodings_pdfa2, nonsymbolic_encoding_message);
        add(found.invalid_nonsymbolic_truetype_encodings_pdfua1, nonsymbolic_unicode_message);
    }
    return {};
}

Result<TrueTypeEncoding> Scanner::truetype_encoding(const pdf::Dictionary& font) {
    TrueTypeEncoding result;
    VASKEL_TRY(value, resolved_entry(document, font, "Encoding", max_depth()));
    // With no /Encoding, the result keeps its defaults, so the font has no base and no
    // Differences.
    if (*value == nullptr) return result;
    if (const auto* name = (*value)->as<pdf::Name>()) {
        result.base = name->bytes;
    } else if (const auto* encoding = (*value)->as<pdf::Dictionary>()) {
        VASKEL_TRY(base, resolved_name(document, *encoding, "BaseEncoding", max_depth()));
        if (*base) result.base = std::string(**base);
        result.contains_differences = contains_key(*encoding, "Differences");
        VASKEL_TRY(compliant, differences_are_unicode_compliant(font, *encoding));
        result.differences_unicode_compliant = *compliant;
    }
    return result;
}

Result<std::optional<CmapSummary>> Scanner::truetype_cmap_summary(const pdf::Dictionary* descriptor) {
    if (descriptor == nullptr) return std::nullopt;
    // The cache is keyed by object id, so only an indirect /FontFile2 is looked up or stored; a
    // direct stream is decoded on every call.
    const pdf::Object* entry = descriptor->get("FontFile2");
    if (entry == nullptr) return std::nullopt;
    VASKEL_TRY(resolved, resolve_optional(document, *entry, max_depth()));
    const pdf::Stream* stream = *resolved == nullptr ? nullptr : (*resolved)->as<pdf::Stream>();
    if (stream == nullptr) return std::nullopt;
    const auto* reference = entry->as<pdf::Reference>();
    if (reference != nullptr) {
        const auto known = program_facts.find(to_pdf_object_id(reference->id));
        if (known != program_facts.end() && known->second.cmap_summary) return *known->second.cmap_summary;
    }

    VASKEL_TRY(data, decode_font_stream(*stream));
    // Absent when the program does not open as an sfnt font or has no 'cmap'.
    std::optional<CmapSummary> summary;
    const std::optional<std::string> cmap = table_reader.sfnt_table(*data, sfnt_tag("cmap"));
    // The table must hold four header bytes plus eight bytes for each record that
    // cmap_record_count reports before any record is read.
    if (cmap && cmap->size() >= 4 && cmap->size() >= 4 + 8 * cmap_record_count(*cmap)) {
        // The two flags record whether platform 3 subtables with encodings 0 (Symbol) and 1
        // (Unicode) are present.
        summary = CmapSummary{cmap_record_count(*cmap), cmap_has_record(*cmap, 3, 0), cmap_has_record(*cmap, 3, 1)};
    }
    // The summary is stored even when it is absent.
    if (reference != nullptr) program_facts[to_pdf_object_id(reference->id)].cmap_summary = summary;
    return summary;
}

Result<bool> Scanner::differences_are_unicode_compliant(const pdf::Dictionary& font, const pdf::Dictionary& encoding) {
    VASKEL_TRY(differences, resolved_entry(document, encoding, "Differences", max_depth()));
    // Missing or null /Differences counts as compliant; a non-array or an empty array does not.
    if (*differences == nullptr || (*differences)->is_null()) return true;
    const auto* items = (*differences)->as<pdf::Array>();
    if (items == nullptr || items->items.empty()) return false;
    bool name_seen = false;
    for (const pdf::Object& item : items->items) {
        VASKEL_TRY(value, resolve_optional(document, item, max_depth()));
        // Integers are code positions and are skipped; only the names decide.
        if (*value != nullptr && (*value)->is<std::int64_t>()) continue;
        const auto* name = *value == nullptr ? nullptr : (*value)->as<pdf::Name>();
        // Any unknown glyph name, or an item that is neither integer nor name, makes the whole
        // array non-compliant, so [32 /space /foo] fails.
        if (name == nullptr || !is_known_glyph_name(name->bytes)) return false;
        name_seen = true;
    }
    // Codes without any glyph name do not define a mapping.
    if (!name_seen) return false;

    // The names map to Unicode only through a Microsoft Unicode cmap of the
    // embedded program.
    VASKEL_TRY(descriptor, font_descriptor_dictionary(document, font, max_depth()));
    // Without an embedded program there is no cmap to contradict the names, so known names alone
    // pass.
    if (*descriptor == nullptr) return true;
    const pdf::Object* entry = (*descriptor)->get("FontFile2");
    if (entry == nullptr) return true;
    VASKEL_TRY(resolved, resolve_optional(document, *entry, max_depth()));
    const pdf::Stream* stream = *resolved == nullptr ? nullptr : (*resolved)->as<pdf::Stream>();
    if (stream == nullptr) return true;
    const auto* reference = entry->as<pdf::Reference>();
    if (reference != nullptr) {
        const auto known = program_facts.find(to_pdf_object_id(reference->id));
        if (known != program_facts.end() && known->second.unicode_cmap) return *known->second.unicode_cmap;
    }
    VASKEL_TRY(data, decode_font_stream(*stream));
    const std::optional<RawTrueType> program = RawTrueType::parse(*data);
    // A program that fails to parse or has no cmap table counts as having no Unicode cmap.
    const bool unicode_cmap = program && program->cmap && cmap_has_record(*program->cmap, 3, 1);
    if (reference != nullptr) program_facts[to_pdf_object_id(reference->id)].unicode_cmap = unicode_cmap;
    return unicode_cmap;
}

}  // namespace vaskel::font_embedding
