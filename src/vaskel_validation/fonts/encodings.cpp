// Simple font encodings: the glyph-name tables of the four predefined
// encodings and of the Symbol font, the /Encoding of a font dictionary, and
// the shown text of text-showing operators.

#include "fonts/encodings.hpp"

#include <array>
#include <limits>
#include <set>

#include "engine/object_resolution.hpp"
#include "engine/text.hpp"

namespace vaskel {

namespace {

// StandardEncoding: the glyph name of each code; empty where the encoding has none.
constexpr std::array<std::string_view, 256> standard_encoding = {
    /*   0 */ "", "", "", "", "", "", "", "",
    /*   8 */ "", "", "", "", "", "", "", "",
    /*  16 */ "", "", "", "", "", "", "", "",
    /*  24 */ "", "", "", "", "", "", "", "",
    /*  32 */ "space", "exclam", "quotedbl", "numbersign", "dollar", "percent", "ampersand", "quoteright",
    /*  40 */ "parenleft", "parenright", "asterisk", "plus", "comma", "hyphen", "period", "slash",
    /*  48 */ "zero", "one", "two", "three", "four", "five", "six", "seven",
    /*  56 */ "eight", "nine", "colon", "semicolon", "less", "equal", "greater", "question",
    /*  64 */ "at", "A", "B", "C", "D", "E", "F", "G",
    /*  72 */ "H", "I", "J", "K", "L", "M", "N", "O",
    /*  80 */ "P", "Q", "R", "S", "T", "U", "V", "W",
    /*  88 */ "X", "Y", "Z", "bracketleft", "backslash", "bracketright", "asciicircum", "underscore",
    /*  96 */ "quoteleft", "a", "b", "c", "d", "e", "f", "g",
    /* 104 */ "h", "i", "j", "k", "l", "m", "n", "o",
    /* 112 */ "p", "q", "r", "s", "t", "u", "v", "w",
    /* 120 */ "x", "y", "z", "braceleft", "bar", "braceright", "asciitilde", "",
    /* 128 */ "", "", "", "", "", "", "", "",
    /* 136 */ "", "", "", "", "", "", "", "",
    /* 144 */ "", "", "", "", "", "", "", "",
    /* 152 */ "", "", "", "", "", "", "", "",
    /* 160 */ "", "exclamdown", "cent", "sterling", "fraction", "yen", "florin", "section",
    /* 168 */ "currency", "quotesingle", "quotedblleft", "guillemotleft", "guilsinglleft", "guilsinglright", "fi", "fl",
    /* 176 */ "", "endash", "dagger", "daggerdbl", "periodcentered", "", "paragraph", "bullet",
    /* 184 */ "quotesinglbase", "quotedblbase", "quotedblright", "guillemotright", "ellipsis", "perthousand", "", "questiondown",
    /* 192 */ "", "grave", "acute", "circumflex", "tilde", "macron", "breve", "dotaccent",
    /* 200 */ "dieresis", "", "ring", "cedilla", "", "hungarumlaut", "ogonek", "caron",
    /* 208 */ "emdash", "", "", "", "", "", "", "",
    /* 216 */ "", "", "", "", "", "", "", "",
    /* 224 */ "", "AE", "", "ordfeminine", "", "", "", "",
    /* 232 */ "Lslash", "Oslash", "OE", "ordmasculine", "", "", "", "",
    /* 240 */ "", "ae", "", "", "", "dotlessi", "", "",
    /* 248 */ "lslash", "oslash", "oe", "germandbls", "", "", "", "",
};

// MacRomanEncoding: the glyph name of each code; empty where the encoding has none.
constexpr std::array<std::string_view, 256> mac_roman_encoding = {
    /*   0 */ "", "", "", "", "", "", "", "",
    /*   8 */ "", "", "", "", "", "", "", "",
    /*  16 */ "", "", "", "", "", "", "", "",
    /*  24 */ "", "", "", "", "", "", "", "",
    /*  32 */ "space", "exclam", "quotedbl", "numbersign", "dollar", "percent", "ampersand", "quotesingle",
    /*  40 */ "parenleft", "parenright", "asterisk", "plus", "comma", "hyphen", "period", "slash",
    /*  48 */ "zero", "one", "two", "three", "four", "five", "six", "seven",
    /*  56 */ "eight", "nine", "colon", "semicolon", "less", "equal", "greater", "question",
    /*  64 */ "at", "A", "B", "C", "D", "E", "F", "G",
    /*  72 */ "H", "I", "J", "K", "L", "M", "N", "O",
    /*  80 */ "P", "Q", "R", "S", "T", "U", "V", "W",
    /*  88 */ "X", "Y", "Z", "bracketleft", "backslash", "bracketright", "asciicircum", "underscore",
    /*  96 */ "grave", "a", "b", "c", "d", "e", "f", "g",
    /* 104 */ "h", "i", "j", "k", "l", "m", "n", "o",
    /* 112 */ "p", "q", "r", "s", "t", "u", "v", "w",
    /* 120 */ "x", "y", "z", "braceleft", "bar", "braceright", "asciitilde", "",
    /* 128 */ "Adieresis", "Aring", "Ccedilla", "Eacute", "Ntilde", "Odieresis", "Udieresis", "aacute",
    /* 136 */ "agrave", "acircumflex", "adieresis", "atilde", "aring", "ccedilla", "eacute", "egrave",
    /* 144 */ "ecircumflex", "edieresis", "iacute", "igrave", "icircumflex", "idieresis", "ntilde", "oacute",
    /* 152 */ "ograve", "ocircumflex", "odieresis", "otilde", "uacute", "ugrave", "ucircumflex", "udieresis",
    /* 160 */ "dagger", "degree", "cent", "sterling", "section", "bullet", "paragraph", "germandbls",
    /* 168 */ "registered", "copyright", "trademark", "acute", "dieresis", "", "AE", "Oslash",
    /* 176 */ "", "plusminus", "", "", "yen", "mu", "", "",
    /* 184 */ "", "", "", "ordfeminine", "ordmasculine", "", "ae", "oslash",
    /* 192 */ "questiondown", "exclamdown", "logicalnot", "", "florin", "", "", "guillemotleft",
    /* 200 */ "guillemotright", "ellipsis", "space", "Agrave", "Atilde", "Otilde", "OE", "oe",
    /* 208 */ "endash", "emdash", "quotedblleft", "quotedblright", "quoteleft", "quoteright", "divide", "",
    /* 216 */ "ydieresis", "Ydieresis", "fraction", "currency", "guilsinglleft", "guilsinglright", "fi", "fl",
    /* 224 */ "daggerdbl", "periodcentered", "quotesinglbase", "quotedblbase", "perthousand", "Acircumflex", "Ecircumflex", "Aacute",
    /* 232 */ "Edieresis", "Egrave", "Iacute", "Icircumflex", "Idieresis", "Igrave", "Oacute", "Ocircumflex",
    /* 240 */ "", "Ograve", "Uacute", "Ucircumflex", "Ugrave", "dotlessi", "circumflex", "tilde",
    /* 248 */ "macron", "breve", "dotaccent", "ring", "cedilla", "hungarumlaut", "ogonek", "caron",
};

// MacExpertEncoding: the glyph name of each code; empty where the encoding has none.
constexpr std::array<std::string_view, 256> mac_expert_encoding = {
    /*   0 */ "", "", "", "", "", "", "", "",
    /*   8 */ "", "", "", "", "", "", "", "",
    /*  16 */ "", "", "", "", "", "", "", "",
    /*  24 */ "", "", "", "", "", "", "", "",
    /*  32 */ "space", "exclamsmall", "Hungarumlautsmall", "centoldstyle", "dollaroldstyle", "dollarsuperior", "ampersandsmall", "Acutesmall",
    /*  40 */ "parenleftsuperior", "parenrightsuperior", "twodotenleader", "onedotenleader", "comma", "hyphen", "period", "fraction",
    /*  48 */ "zerooldstyle", "oneoldstyle", "twooldstyle", "threeoldstyle", "fouroldstyle", "fiveoldstyle", "sixoldstyle", "sevenoldstyle",
    /*  56 */ "eightoldstyle", "nineoldstyle", "colon", "semicolon", "", "threequartersemdash", "", "questionsmall",
    /*  64 */ "", "", "", "", "Ethsmall", "", "", "onequarter",
    /*  72 */ "onehalf", "threequarters", "oneeighth", "threeeighths", "fiveeighths", "seveneighths", "onethird", "twothirds",
    /*  80 */ "", "", "", "", "", "", "ff", "fi",
    /*  88 */ "fl", "ffi", "ffl", "parenleftinferior", "", "parenrightinferior", "Circumflexsmall", "hypheninferior",
    /*  96 */ "Gravesmall", "Asmall", "Bsmall", "Csmall", "Dsmall", "Esmall", "Fsmall", "Gsmall",
    /* 104 */ "Hsmall", "Ismall", "Jsmall", "Ksmall", "Lsmall", "Msmall", "Nsmall", "Osmall",
    /* 112 */ "Psmall", "Qsmall", "Rsmall", "Ssmall", "Tsmall", "Usmall", "Vsmall", "Wsmall",
    /* 120 */ "Xsmall", "Ysmall", "Zsmall", "colonmonetary", "onefitted", "rupiah", "Tildesmall", "",
    /* 128 */ "", "asuperior", "centsuperior", "", "", "", "", "Aacutesmall",
    /* 136 */ "Agravesmall", "Acircumflexsmall", "Adieresissmall", "Atildesmall", "Aringsmall", "Ccedillasmall", "Eacutesmall", "Egravesmall",
    /* 144 */ "Ecircumflexsmall", "Edieresissmall", "Iacutesmall", "Igravesmall", "Icircumflexsmall", "Idieresissmall", "Ntildesmall", "Oacutesmall",
    /* 152 */ "Ogravesmall", "Ocircumflexsmall", "Odieresissmall", "Otildesmall", "Uacutesmall", "Ugravesmall", "Ucircumflexsmall", "Udieresissmall",
    /* 160 */ "", "eightsuperior", "fourinferior", "threeinferior", "sixinferior", "eightinferior", "seveninferior", "Scaronsmall",
    /* 168 */ "", "centinferior", "twoinferior", "", "Dieresissmall", "", "Caronsmall", "osuperior",
    /* 176 */ "fiveinferior", "", "commainferior", "periodinferior", "Yacutesmall", "", "dollarinferior", "",
    /* 184 */ "", "Thornsmall", "", "nineinferior", "zeroinferior", "Zcaronsmall", "AEsmall", "Oslashsmall",
    /* 192 */ "questiondownsmall", "oneinferior", "Lslashsmall", "", "", "", "", "",
    /* 200 */ "", "Cedillasmall", "", "", "", "", "", "OEsmall",
    /* 208 */ "figuredash", "hyphensuperior", "", "", "", "", "exclamdownsmall", "",
    /* 216 */ "Ydieresissmall", "", "onesuperior", "twosuperior", "threesuperior", "foursuperior", "fivesuperior", "sixsuperior",
    /* 224 */ "sevensuperior", "ninesuperior", "zerosuperior", "", "esuperior", "rsuperior", "tsuperior", "",
    /* 232 */ "", "isuperior", "ssuperior", "dsuperior", "", "", "", "",
    /* 240 */ "", "lsuperior", "Ogoneksmall", "Brevesmall", "Macronsmall", "bsuperior", "nsuperior", "msuperior",
    /* 248 */ "commasuperior", "periodsuperior", "Dotaccentsmall", "Ringsmall", "", "", "", "",
};

// WinAnsiEncoding: the glyph name of each code; empty where the encoding has none.
constexpr std::array<std::string_view, 256> win_ansi_encoding = {
    /*   0 */ "", "", "", "", "", "", "", "",
    /*   8 */ "", "", "", "", "", "", "", "",
    /*  16 */ "", "", "", "", "", "", "", "",
    /*  24 */ "", "", "", "", "", "", "", "",
    /*  32 */ "space", "exclam", "quotedbl", "numbersign", "dollar", "percent", "ampersand", "quotesingle",
    /*  40 */ "parenleft", "parenright", "asterisk", "plus", "comma", "hyphen", "period", "slash",
    /*  48 */ "zero", "one", "two", "three", "four", "five", "six", "seven",
    /*  56 */ "eight", "nine", "colon", "semicolon", "less", "equal", "greater", "question",
    /*  64 */ "at", "A", "B", "C", "D", "E", "F", "G",
    /*  72 */ "H", "I", "J", "K", "L", "M", "N", "O",
    /*  80 */ "P", "Q", "R", "S", "T", "U", "V", "W",
    /*  88 */ "X", "Y", "Z", "bracketleft", "backslash", "bracketright", "asciicircum", "underscore",
    /*  96 */ "grave", "a", "b", "c", "d", "e", "f", "g",
    /* 104 */ "h", "i", "j", "k", "l", "m", "n", "o",
    /* 112 */ "p", "q", "r", "s", "t", "u", "v", "w",
    /* 120 */ "x", "y", "z", "braceleft", "bar", "braceright", "asciitilde", "bullet",
    /* 128 */ "Euro", "bullet", "quotesinglbase", "florin", "quotedblbase", "ellipsis", "dagger", "daggerdbl",
    /* 136 */ "circumflex", "perthousand", "Scaron", "guilsinglleft", "OE", "bullet", "Zcaron", "bullet",
    /* 144 */ "bullet", "quoteleft", "quoteright", "quotedblleft", "quotedblright", "bullet", "endash", "emdash",
    /* 152 */ "tilde", "trademark", "scaron", "guilsinglright", "oe", "bullet", "zcaron", "Ydieresis",
    /* 160 */ "space", "exclamdown", "cent", "sterling", "currency", "yen", "brokenbar", "section",
    /* 168 */ "dieresis", "copyright", "ordfeminine", "guillemotleft", "logicalnot", "hyphen", "registered", "macron",
    /* 176 */ "degree", "plusminus", "twosuperior", "threesuperior", "acute", "mu", "paragraph", "periodcentered",
    /* 184 */ "cedilla", "onesuperior", "ordmasculine", "guillemotright", "onequarter", "onehalf", "threequarters", "questiondown",
    /* 192 */ "Agrave", "Aacute", "Acircumflex", "Atilde", "Adieresis", "Aring", "AE", "Ccedilla",
    /* 200 */ "Egrave", "Eacute", "Ecircumflex", "Edieresis", "Igrave", "Iacute", "Icircumflex", "Idieresis",
    /* 208 */ "Eth", "Ntilde", "Ograve", "Oacute", "Ocircumflex", "Otilde", "Odieresis", "multiply",
    /* 216 */ "Oslash", "Ugrave", "Uacute", "Ucircumflex", "Udieresis", "Yacute", "Thorn", "germandbls",
    /* 224 */ "agrave", "aacute", "acircumflex", "atilde", "adieresis", "aring", "ae", "ccedilla",
    /* 232 */ "egrave", "eacute", "ecircumflex", "edieresis", "igrave", "iacute", "icircumflex", "idieresis",
    /* 240 */ "eth", "ntilde", "ograve", "oacute", "ocircumflex", "otilde", "odieresis", "divide",
    /* 248 */ "oslash", "ugrave", "uacute", "ucircumflex", "udieresis", "yacute", "thorn", "ydieresis",
};

// SymbolEncoding: the glyph name of each code; empty where the encoding has none.
constexpr std::array<std::string_view, 256> symbol_encoding = {
    /*   0 */ "", "", "", "", "", "", "", "",
    /*   8 */ "", "", "", "", "", "", "", "",
    /*  16 */ "", "", "", "", "", "", "", "",
    /*  24 */ "", "", "", "", "", "", "", "",
    /*  32 */ "space", "exclam", "universal", "numbersign", "existential", "percent", "ampersand", "suchthat",
    /*  40 */ "parenleft", "parenright", "asteriskmath", "plus", "comma", "minus", "period", "slash",
    /*  48 */ "zero", "one", "two", "three", "four", "five", "six", "seven",
    /*  56 */ "eight", "nine", "colon", "semicolon", "less", "equal", "greater", "question",
    /*  64 */ "congruent", "Alpha", "Beta", "Chi", "Delta", "Epsilon", "Phi", "Gamma",
    /*  72 */ "Eta", "Iota", "theta1", "Kappa", "Lambda", "Mu", "Nu", "Omicron",
    /*  80 */ "Pi", "Theta", "Rho", "Sigma", "Tau", "Upsilon", "sigma1", "Omega",
    /*  88 */ "Xi", "Psi", "Zeta", "bracketleft", "therefore", "bracketright", "perpendicular", "underscore",
    /*  96 */ "radicalex", "alpha", "beta", "chi", "delta", "epsilon", "phi", "gamma",
    /* 104 */ "eta", "iota", "phi1", "kappa", "lambda", "mu", "nu", "omicron",
    /* 112 */ "pi", "theta", "rho", "sigma", "tau", "upsilon", "omega1", "omega",
    /* 120 */ "xi", "psi", "zeta", "braceleft", "bar", "braceright", "similar", "",
    /* 128 */ "", "", "", "", "", "", "", "",
    /* 136 */ "", "", "", "", "", "", "", "",
    /* 144 */ "", "", "", "", "", "", "", "",
    /* 152 */ "", "", "", "", "", "", "", "",
    /* 160 */ "Euro", "Upsilon1", "minute", "lessequal", "fraction", "infinity", "florin", "club",
    /* 168 */ "diamond", "heart", "spade", "arrowboth", "arrowleft", "arrowup", "arrowright", "arrowdown",
    /* 176 */ "degree", "plusminus", "second", "greaterequal", "multiply", "proportional", "partialdiff", "bullet",
    /* 184 */ "divide", "notequal", "equivalence", "approxequal", "ellipsis", "arrowvertex", "arrowhorizex", "carriagereturn",
    /* 192 */ "aleph", "Ifraktur", "Rfraktur", "weierstrass", "circlemultiply", "circleplus", "emptyset", "intersection",
    /* 200 */ "union", "propersuperset", "reflexsuperset", "notsubset", "propersubset", "reflexsubset", "element", "notelement",
    /* 208 */ "angle", "gradient", "registerserif", "copyrightserif", "trademarkserif", "product", "radical", "dotmath",
    /* 216 */ "logicalnot", "logicaland", "logicalor", "arrowdblboth", "arrowdblleft", "arrowdblup", "arrowdblright", "arrowdbldown",
    /* 224 */ "lozenge", "angleleft", "registersans", "copyrightsans", "trademarksans", "summation", "parenlefttp", "parenleftex",
    /* 232 */ "parenleftbt", "bracketlefttp", "bracketleftex", "bracketleftbt", "bracelefttp", "braceleftmid", "braceleftbt", "braceex",
    /* 240 */ "", "angleright", "integral", "integraltp", "integralex", "integralbt", "parenrighttp", "parenrightex",
    /* 248 */ "parenrightbt", "bracketrighttp", "bracketrightex", "bracketrightbt", "bracerighttp", "bracerightmid", "bracerightbt", "",
};

const std::array<std::string_view, 256>& table_of(PredefinedEncoding encoding) {
    switch (encoding) {
        case PredefinedEncoding::Standard: return standard_encoding;
        case PredefinedEncoding::MacRoman: return mac_roman_encoding;
        case PredefinedEncoding::MacExpert: return mac_expert_encoding;
        case PredefinedEncoding::WinAnsi: break;
    }
    return win_ansi_encoding;
}

void collect_strings(const pdf::Object& operand, std::string& out, std::size_t depth) {
    if (const auto* string = operand.as<pdf::String>()) {
        out.append(string->bytes);
    } else if (const auto* array = operand.as<pdf::Array>()) {
        // Content arrays are bounded by the parser's nesting limit.
        for (const pdf::Object& item : array->items) collect_strings(item, out, depth + 1);
    }
}

}  // namespace

std::optional<PredefinedEncoding> predefined_encoding_from_pdf_name(std::string_view name) {
    if (name == "MacRomanEncoding") return PredefinedEncoding::MacRoman;
    if (name == "MacExpertEncoding") return PredefinedEncoding::MacExpert;
    if (name == "WinAnsiEncoding") return PredefinedEncoding::WinAnsi;
    return std::nullopt;
}

std::string_view predefined_glyph_name(PredefinedEncoding encoding, std::uint8_t code) {
    return table_of(encoding)[code];
}

std::string_view symbol_glyph_name(std::uint8_t code) { return symbol_encoding[code]; }

Result<SimpleFontEncoding> simple_font_encoding(const pdf::Document& document, const pdf::Dictionary& font,
                                                std::uint64_t max_depth) {
    SimpleFontEncoding result;
    VASKEL_TRY(encoding, resolved_entry(document, font, "Encoding", max_depth));
    if (*encoding == nullptr) return result;
    if (const auto* name = (*encoding)->as<pdf::Name>()) {
        result.base = predefined_encoding_from_pdf_name(name->bytes);
        return result;
    }
    const auto* dictionary = (*encoding)->as<pdf::Dictionary>();
    if (dictionary == nullptr) return result;
    VASKEL_TRY(base, resolved_name(document, *dictionary, "BaseEncoding", max_depth));
    if (*base) result.base = predefined_encoding_from_pdf_name(**base);
    VASKEL_TRY(differences, resolved_entry(document, *dictionary, "Differences", max_depth));
    const auto* array = *differences != nullptr ? (*differences)->as<pdf::Array>() : nullptr;
    if (array == nullptr) return result;
    std::optional<std::int64_t> code;
    for (const pdf::Object& item : array->items) {
        VASKEL_TRY(value, resolve_optional(document, item, max_depth));
        if (*value == nullptr) continue;
        if (const auto* integer = (*value)->as<std::int64_t>()) {
            code = *integer;
        } else if (const auto* name = (*value)->as<pdf::Name>()) {
            if (!code) continue;
            if (*code >= 0 && *code <= 255) result.differences[static_cast<std::uint8_t>(*code)] = utf8_lossy(name->bytes);
            if (*code < std::numeric_limits<std::int64_t>::max()) ++*code;
        }
    }
    return result;
}

std::optional<std::string> glyph_name(const SimpleFontEncoding& encoding, std::uint8_t code) {
    if (auto found = encoding.differences.find(code); found != encoding.differences.end()) return found->second;
    if (encoding.base) {
        const std::string_view name = predefined_glyph_name(*encoding.base, code);
        if (!name.empty()) return std::string(name);
    }
    return std::nullopt;
}

void collect_shown_text_bytes(std::span<const pdf::Object> operands, std::string& out) {
    for (const pdf::Object& operand : operands) collect_strings(operand, out, 0);
}

Result<std::vector<std::string>> type3_glyph_names(const pdf::Document& document, const pdf::Dictionary& font,
                                                   std::string_view shown_bytes, std::uint64_t max_depth) {
    VASKEL_TRY(encoding, simple_font_encoding(document, font, max_depth));
    std::array<bool, 256> shown{};
    for (char byte : shown_bytes) shown[static_cast<unsigned char>(byte)] = true;
    std::set<std::string> names;
    for (std::size_t code = 0; code < shown.size(); ++code) {
        if (!shown[code]) continue;
        if (auto name = glyph_name(*encoding, static_cast<std::uint8_t>(code))) names.insert(std::move(*name));
    }
    return std::vector<std::string>(names.begin(), names.end());
}

}  // namespace vaskel
