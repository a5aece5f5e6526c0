// Simple font encodings: the glyph-name tables of the four predefined
// encodings and of the Symbol font, the /Encoding of a font dictionary, and
// the shown text of text-showing operators.

#include "fonts/encodings.hpp"

#include <algorithm>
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

// Maps the enumerator to its 256-entry glyph-name table. Standard, MacRoman and MacExpert return
// from inside the switch. WinAnsi breaks out to the final return, so the function returns a table
// on every path.
const std::array<std::string_view, 256>& table_of(PredefinedEncoding encoding) {
    switch (encoding) {
        case PredefinedEncoding::Standard: return standard_encoding;
        case PredefinedEncoding::MacRoman: return mac_roman_encoding;
        case PredefinedEncoding::MacExpert: return mac_expert_encoding;
        case PredefinedEncoding::WinAnsi: break;
    }
    // Reached by WinAnsi and by any value outside the four listed enumerators, which therefore
    // read as WinAnsiEncoding.
    return win_ansi_encoding;
}

// The character of every glyph name that WinAnsiEncoding or MacRomanEncoding
// uses, sorted by name (the Adobe Glyph List values; made once with
// fontTools.agl from the two tables above).
struct NamedCharacter {
    // The glyph name as the encoding tables spell it. Entries are ordered by these bytes under
    // std::string_view's comparison, so uppercase names sort before lowercase ones ("Z" before
    // "a") and "AE" before "Aacute".
    std::string_view name;
    // The Unicode code point the name stands for, which predefined_character returns unchanged.
    char32_t character;
};

// predefined_character searches this list with std::lower_bound, so the entries must stay in
// ascending byte order of name. An entry out of place can make the search miss names near it. A
// name that the WinAnsi or MacRoman table uses but this list lacks yields no character.
constexpr NamedCharacter latin_text_characters[] = {
    {"A", 0x0041}, {"AE", 0x00C6}, {"Aacute", 0x00C1}, {"Acircumflex", 0x00C2}, {"Adieresis", 0x00C4},
    {"Agrave", 0x00C0}, {"Aring", 0x00C5}, {"Atilde", 0x00C3}, {"B", 0x0042}, {"C", 0x0043},
    {"Ccedilla", 0x00C7}, {"D", 0x0044}, {"E", 0x0045}, {"Eacute", 0x00C9}, {"Ecircumflex", 0x00CA},
    {"Edieresis", 0x00CB}, {"Egrave", 0x00C8}, {"Eth", 0x00D0}, {"Euro", 0x20AC}, {"F", 0x0046}, {"G", 0x0047},
    {"H", 0x0048}, {"I", 0x0049}, {"Iacute", 0x00CD}, {"Icircumflex", 0x00CE}, {"Idieresis", 0x00CF},
    {"Igrave", 0x00CC}, {"J", 0x004A}, {"K", 0x004B}, {"L", 0x004C}, {"M", 0x004D}, {"N", 0x004E},
    {"Ntilde", 0x00D1}, {"O", 0x004F}, {"OE", 0x0152}, {"Oacute", 0x00D3}, {"Ocircumflex", 0x00D4},
    {"Odieresis", 0x00D6}, {"Ograve", 0x00D2}, {"Oslash", 0x00D8}, {"Otilde", 0x00D5}, {"P", 0x0050},
    {"Q", 0x0051}, {"R", 0x0052}, {"S", 0x0053}, {"Scaron", 0x0160}, {"T", 0x0054}, {"Thorn", 0x00DE},
    {"U", 0x0055}, {"Uacute", 0x00DA}, {"Ucircumflex", 0x00DB}, {"Udieresis", 0x00DC}, {"Ugrave", 0x00D9},
    {"V", 0x0056}, {"W", 0x0057}, {"X", 0x0058}, {"Y", 0x0059}, {"Yacute", 0x00DD}, {"Ydieresis", 0x0178},
    {"Z", 0x005A}, {"Zcaron", 0x017D}, {"a", 0x0061}, {"aacute", 0x00E1}, {"acircumflex", 0x00E2},
    {"acute", 0x00B4}, {"adieresis", 0x00E4}, {"ae", 0x00E6}, {"agrave", 0x00E0}, {"ampersand", 0x0026},
    {"aring", 0x00E5}, {"asciicircum", 0x005E}, {"asciitilde", 0x007E}, {"asterisk", 0x002A}, {"at", 0x0040},
    {"atilde", 0x00E3}, {"b", 0x0062}, {"backslash", 0x005C}, {"bar", 0x007C}, {"braceleft", 0x007B},
    {"braceright", 0x007D}, {"bracketleft", 0x005B}, {"bracketright", 0x005D}, {"breve", 0x02D8},
    {"brokenbar", 0x00A6}, {"bullet", 0x2022}, {"c", 0x0063}, {"caron", 0x02C7}, {"ccedilla", 0x00E7},
    {"cedilla", 0x00B8}, {"cent", 0x00A2}, {"circumflex", 0x02C6}, {"colon", 0x003A}, {"comma", 0x002C},
    {"copyright", 0x00A9}, {"currency", 0x00A4}, {"d", 0x0064}, {"dagger", 0x2020}, {"daggerdbl", 0x2021},
    {"degree", 0x00B0}, {"dieresis", 0x00A8}, {"divide", 0x00F7}, {"dollar", 0x0024}, {"dotaccent", 0x02D9},
    {"dotlessi", 0x0131}, {"e", 0x0065}, {"eacute", 0x00E9}, {"ecircumflex", 0x00EA}, {"edieresis", 0x00EB},
    {"egrave", 0x00E8}, {"eight", 0x0038}, {"ellipsis", 0x2026}, {"emdash", 0x2014}, {"endash", 0x2013},
    {"equal", 0x003D}, {"eth", 0x00F0}, {"exclam", 0x0021}, {"exclamdown", 0x00A1}, {"f", 0x0066},
    {"fi", 0xFB01}, {"five", 0x0035}, {"fl", 0xFB02}, {"florin", 0x0192}, {"four", 0x0034},
    {"fraction", 0x2044}, {"g", 0x0067}, {"germandbls", 0x00DF}, {"grave", 0x0060}, {"greater", 0x003E},
    {"guillemotleft", 0x00AB}, {"guillemotright", 0x00BB}, {"guilsinglleft", 0x2039},
    {"guilsinglright", 0x203A}, {"h", 0x0068}, {"hungarumlaut", 0x02DD}, {"hyphen", 0x002D}, {"i", 0x0069},
    {"iacute", 0x00ED}, {"icircumflex", 0x00EE}, {"idieresis", 0x00EF}, {"igrave", 0x00EC}, {"j", 0x006A},
    {"k", 0x006B}, {"l", 0x006C}, {"less", 0x003C}, {"logicalnot", 0x00AC}, {"m", 0x006D}, {"macron", 0x00AF},
    {"mu", 0x00B5}, {"multiply", 0x00D7}, {"n", 0x006E}, {"nine", 0x0039}, {"ntilde", 0x00F1},
    {"numbersign", 0x0023}, {"o", 0x006F}, {"oacute", 0x00F3}, {"ocircumflex", 0x00F4}, {"odieresis", 0x00F6},
    {"oe", 0x0153}, {"ogonek", 0x02DB}, {"ograve", 0x00F2}, {"one", 0x0031}, {"onehalf", 0x00BD},
    {"onequarter", 0x00BC}, {"onesuperior", 0x00B9}, {"ordfeminine", 0x00AA}, {"ordmasculine", 0x00BA},
    {"oslash", 0x00F8}, {"otilde", 0x00F5}, {"p", 0x0070}, {"paragraph", 0x00B6}, {"parenleft", 0x0028},
    {"parenright", 0x0029}, {"percent", 0x0025}, {"period", 0x002E}, {"periodcentered", 0x00B7},
    {"perthousand", 0x2030}, {"plus", 0x002B}, {"plusminus", 0x00B1}, {"q", 0x0071}, {"question", 0x003F},
    {"questiondown", 0x00BF}, {"quotedbl", 0x0022}, {"quotedblbase", 0x201E}, {"quotedblleft", 0x201C},
    {"quotedblright", 0x201D}, {"quoteleft", 0x2018}, {"quoteright", 0x2019}, {"quotesinglbase", 0x201A},
    {"quotesingle", 0x0027}, {"r", 0x0072}, {"registered", 0x00AE}, {"ring", 0x02DA}, {"s", 0x0073},
    {"scaron", 0x0161}, {"section", 0x00A7}, {"semicolon", 0x003B}, {"seven", 0x0037}, {"six", 0x0036},
    {"slash", 0x002F}, {"space", 0x0020}, {"sterling", 0x00A3}, {"t", 0x0074}, {"thorn", 0x00FE},
    {"three", 0x0033}, {"threequarters", 0x00BE}, {"threesuperior", 0x00B3}, {"tilde", 0x02DC},
    {"trademark", 0x2122}, {"two", 0x0032}, {"twosuperior", 0x00B2}, {"u", 0x0075}, {"uacute", 0x00FA},
    {"ucircumflex", 0x00FB}, {"udieresis", 0x00FC}, {"ugrave", 0x00F9}, {"underscore", 0x005F}, {"v", 0x0076},
    {"w", 0x0077}, {"x", 0x0078}, {"y", 0x0079}, {"yacute", 0x00FD}, {"ydieresis", 0x00FF}, {"yen", 0x00A5},
    {"z", 0x007A}, {"zcaron", 0x017E}, {"zero", 0x0030},
};

// Appends the raw bytes of every string operand in operand order. It descends into arrays, so a TJ
// array contributes its strings in sequence. Numbers such as spacing adjustments, and any other
// type, add nothing. Example: the operands [(ab) -120 (c)] append "abc".
void collect_strings(const pdf::Object& operand, std::string& out, std::size_t depth) {
    if (const auto* string = operand.as<pdf::String>()) {
        out.append(string->bytes);
    } else if (const auto* array = operand.as<pdf::Array>()) {
        // Content arrays are bounded by the parser's nesting limit.
        for (const pdf::Object& item : array->items) collect_strings(item, out, depth + 1);
    }
}

}  // namespace

// Turns an /Encoding or /BaseEncoding name into an enumerator. Only these three exact names are
// recognised, so any other name, including one that differs only in case, yields nothing and
// leaves the caller without a base encoding.
std::optional<PredefinedEncoding> predefined_encoding_from_pdf_name(std::string_view name) {
    if (name == "MacRomanEncoding") return PredefinedEncoding::MacRoman;
    if (name == "MacExpertEncoding") return PredefinedEncoding::MacExpert;
    if (name == "WinAnsiEncoding") return PredefinedEncoding::WinAnsi;
    return std::nullopt;
}

// The code is a uint8_t, so it always indexes within the 256 entries. An empty view means the
// encoding assigns no glyph to that code. Example: WinAnsi code 65 gives "A" and code 0 gives "".
std::string_view predefined_glyph_name(PredefinedEncoding encoding, std::uint8_t code) {
    return table_of(encoding)[code];
}

// The same lookup in the Symbol font's built-in table, which has no PredefinedEncoding enumerator.
// Codes 127 and 128 to 159 give an empty name.
std::string_view symbol_glyph_name(std::uint8_t code) { return symbol_encoding[code]; }

// Finds a code's Unicode character in two steps: the encoding's table gives a glyph name, then
// latin_text_characters gives that name's character. Example: WinAnsi code 128 is "Euro", which
// the list maps to 0x20AC.
std::optional<char32_t> predefined_character(PredefinedEncoding encoding, std::uint8_t code) {
    // Standard and MacExpert give nothing, even for codes that have a name, because
    // latin_text_characters holds only the names used by the WinAnsi and MacRoman tables.
    if (encoding != PredefinedEncoding::WinAnsi && encoding != PredefinedEncoding::MacRoman) return std::nullopt;
    const std::string_view name = predefined_glyph_name(encoding, code);
    // Codes the encoding leaves unassigned stop here before the search. Codes 0 to 31 are
    // unassigned in both tables.
    if (name.empty()) return std::nullopt;
    // lower_bound returns the first entry whose name is not less than the key, which depends on
    // the list's ascending order. The comparator takes the entry first and the key second, the
    // order in which lower_bound calls it.
    const auto found = std::lower_bound(std::begin(latin_text_characters), std::end(latin_text_characters), name,
                                        [](const NamedCharacter& entry, std::string_view key) { return entry.name < key; });
    // For a name that is absent, lower_bound returns where it would be inserted. Both the end and
    // an entry with a different name therefore mean the name has no character here.
    if (found == std::end(latin_text_characters) || found->name != name) return std::nullopt;
    return found->character;
}

// Reads a simple font's /Encoding into a base encoding plus a Differences map. A missing, null or
// otherwise-typed entry gives an empty result with no base and no differences. Errors come only
// from resolving entries and items.
Result<SimpleFontEncoding> simple_font_encoding(const pdf::Document& document, const pdf::Dictionary& font,
                                                std::uint64_t max_depth) {
    SimpleFontEncoding result;
    VASKEL_TRY(encoding, resolved_entry(document, font, "Encoding", max_depth));
    // With no /Encoding both parts stay empty, so glyph_name answers nothing for every code.
    if (*encoding == nullptr) return result;
    // A name sets only the base. An unrecognised name leaves both the base and the differences
    // empty.
    if (const auto* name = (*encoding)->as<pdf::Name>()) {
        result.base = predefined_encoding_from_pdf_name(name->bytes);
        return result;
    }
    // An encoding dictionary may name a base and list differences. Any other type, such as an
    // array or a string, reads as no encoding.
    const auto* dictionary = (*encoding)->as<pdf::Dictionary>();
    if (dictionary == nullptr) return result;
    VASKEL_TRY(base, resolved_name(document, *dictionary, "BaseEncoding", max_depth));
    // A /BaseEncoding that is missing, not a name, or not a recognised name leaves the base empty.
    // Differences are still read.
    if (*base) result.base = predefined_encoding_from_pdf_name(**base);
    VASKEL_TRY(differences, resolved_entry(document, *dictionary, "Differences", max_depth));
    const auto* array = *differences != nullptr ? (*differences)->as<pdf::Array>() : nullptr;
    // Without a Differences array the result carries only the base.
    if (array == nullptr) return result;
    // The code that the next glyph name applies to. It stays empty until the first integer, so
    // names that come before any integer are skipped.
    std::optional<std::int64_t> code;
    for (const pdf::Object& item : array->items) {
        VASKEL_TRY(value, resolve_optional(document, item, max_depth));
        // An item that resolves to nothing is skipped without advancing the running code, so the
        // next name takes the code that was due.
        if (*value == nullptr) continue;
        // Each integer restarts the run: [32 /a /b 40 /c] maps 32 to a, 33 to b and 40 to c. Reals
        // and other types match neither branch, so they leave the code unchanged and assign
        // nothing.
        if (const auto* integer = (*value)->as<std::int64_t>()) {
            code = *integer;
        } else if (const auto* name = (*value)->as<pdf::Name>()) {
            if (!code) continue;
            // A code outside 0 to 255 assigns nothing but still advances, so [-1 /x /y] skips x
            // and maps 0 to y. A later name for the same code overwrites an earlier one.
            if (*code >= 0 && *code <= 255) result.differences[static_cast<std::uint8_t>(*code)] = utf8_lossy(name->bytes);
            // The increment stops at the largest int64, so a huge starting integer cannot
            // overflow. Every later name then stays on that code, which is out of range and
            // assigns nothing.
            if (*code < std::numeric_limits<std::int64_t>::max()) ++*code;
        }
    }
    return result;
}

// Differences take precedence over the base encoding. A code found in neither, or whose base entry
// is empty, gives nothing. Example: Differences {65: Aring} over WinAnsi give "Aring" for 65 and
// "B" for 66.
std::optional<std::string> glyph_name(const SimpleFontEncoding& encoding, std::uint8_t code) {
    if (auto found = encoding.differences.find(code); found != encoding.differences.end()) return found->second;
    if (encoding.base) {
        const std::string_view name = predefined_glyph_name(*encoding.base, code);
        // The table entries are views of string literals, so the name is copied into the owned
        // string that is returned.
        if (!name.empty()) return std::string(name);
    }
    // Without a base, only the codes listed in Differences have names.
    return std::nullopt;
}

// Appends to out without clearing it, so a caller can gather the shown bytes of several operators
// into one buffer.
void collect_shown_text_bytes(std::span<const pdf::Object> operands, std::string& out) {
    for (const pdf::Object& operand : operands) collect_strings(operand, out, 0);
}

// Returns the glyph names that a Type 3 font's shown bytes reach through its encoding, each name
// once and in ascending byte order. A code with no name in either Differences or the base is left
// out. Errors from reading the encoding propagate.
Result<std::vector<std::string>> type3_glyph_names(const pdf::Document& document, const pdf::Dictionary& font,
                                                   std::string_view shown_bytes, std::uint64_t max_depth) {
    VASKEL_TRY(encoding, simple_font_encoding(document, font, max_depth));
    // One flag per byte value, so the work after the scan is at most 256 lookups however long the
    // shown text is.
    std::array<bool, 256> shown{};
    // The cast through unsigned char keeps bytes above 127 from becoming negative indices.
    for (char byte : shown_bytes) shown[static_cast<unsigned char>(byte)] = true;
    // A set, because distinct codes can map to the same name (for example two Differences entries
    // both naming "space"), and because it keeps the names sorted.
    std::set<std::string> names;
    for (std::size_t code = 0; code < shown.size(); ++code) {
        if (!shown[code]) continue;
        if (auto name = glyph_name(*encoding, static_cast<std::uint8_t>(code))) names.insert(std::move(*name));
    }
    // Copied out of the set in its ascending order.
    return std::vector<std::string>(names.begin(), names.end());
}

}  // namespace vaskel
