// The language-tag grammars and the /Lang test of a dictionary.

#include "engine/object_resolution.hpp"
#include "engine/object_text.hpp"
#include "engine/text.hpp"
#include "structure/structure.hpp"

namespace vaskel {

namespace {

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Splits at every hyphen-minus; each subtag must hold 1 to 8 bytes, the
// first only letters, later ones letters (and digits when `later_digits`).
bool subtags_valid(std::string_view text, bool later_digits) {
    bool first = true;
    while (true) {
        const std::size_t hyphen = text.find('-');
        const std::string_view subtag = text.substr(0, hyphen);
        if (subtag.empty() || subtag.size() > 8) return false;
        for (char c : subtag) {
            if (is_ascii_letter(c)) continue;
            if (!first && later_digits && is_ascii_digit(c)) continue;
            return false;
        }
        if (hyphen == std::string_view::npos) return true;
        text.remove_prefix(hyphen + 1);
        first = false;
    }
}

}  // namespace

bool is_language_tag(std::string_view text) { return text.empty() || subtags_valid(text, false); }

bool is_language_tag_pdfa23(std::string_view text) { return text.empty() || subtags_valid(text, true); }

bool is_language_tag_pdfua1(std::string_view text) { return !text.empty() && subtags_valid(text, true); }

bool is_valid_language_tag(LanguageGrammar grammar, std::string_view text) {
    switch (grammar) {
        case LanguageGrammar::General: return is_language_tag(text);
        case LanguageGrammar::PdfA23: return is_language_tag_pdfa23(text);
        case LanguageGrammar::PdfUa1: return is_language_tag_pdfua1(text);
    }
    return false;
}

std::optional<RuleFailure> inspect_dictionary_with(const pdf::Document& document, std::uint64_t max_depth,
                                                           const pdf::Dictionary& dictionary, std::string_view label,
                                                           std::optional<PdfObjectId> object_id,
                                                           LanguageGrammar grammar) {
    std::optional<RuleFailure> found;
    const pdf::Object* lang = dictionary.get("Lang");
    if (lang == nullptr) return found;
    // A /Lang that does not resolve (also one behind too long a chain) has
    // no text to test.
    const auto resolved = resolve_optional(document, *lang, max_depth);
    const auto* text = resolved && *resolved != nullptr ? (*resolved)->as<pdf::String>() : nullptr;
    if (text == nullptr) return found;
    if (!is_valid_language_tag(grammar, decode_report_pdf_string(text->bytes))) {
        found = RuleFailure{format("{} /Lang is not an RFC 1766 language identifier", label), object_id};
    }
    return found;
}

}  // namespace vaskel
