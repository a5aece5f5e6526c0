"""Builds the CFF fixtures of the font program reader tests with fontTools,
and writes what fontTools reads back from them (names, encoding, CIDs,
advances) as JSON next to them:

- named.cff: a bare name-keyed CFF whose charstrings give their width
  through each kind of first operator, in subroutines and global
  subroutines, with a custom encoding and a name from the String INDEX;
- standard.cff: a bare name-keyed CFF with the predefined ISOAdobe charset
  and the predefined Standard encoding;
- cid.cff: a bare CID-keyed CFF with two font DICTs (FDSelect) whose
  Private DICTs differ, and a FontMatrix of 0.0005;
- otf.otf: an OpenType font with CFF outlines, a (3,1) cmap and hmtx.

    python3 tests/data/fonts/make_cff_fixtures.py
"""

import io
import json
import pathlib

from fontTools.cffLib import CFFFontSet, FDArrayIndex, FDSelect, FontDict, GlobalSubrsIndex, PrivateDict, SubrsIndex
from fontTools.encodings.StandardEncoding import StandardEncoding
from fontTools.fontBuilder import FontBuilder
from fontTools.misc.psCharStrings import T2CharString, T2WidthExtractor
from fontTools.misc.timeTools import timestampFromString

HERE = pathlib.Path(__file__).resolve().parent
NOMINAL = 600
DEFAULT = 500


def builder(names, programs, private, cmap=None):
    fb = FontBuilder(1000, isTTF=False)
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap(cmap or {})
    charstrings = {name: T2CharString(program=programs[name]) for name in names}
    fb.setupCFF("Test", {"FullName": "Test"}, charstrings, private)
    return fb


def bare(fb):
    out = io.BytesIO()
    fb.font["CFF "].cff.compile(out, fb.font)
    return out.getvalue()


# Width operands are relative to nominalWidthX (600); 1 bias-adjusted subr index.
BIAS = 107
NAMED_PROGRAMS = {
    ".notdef": ["endchar"],                                         # default 500
    "space": [250 - NOMINAL, "endchar"],                            # endchar with 1 → 250
    "A": [700 - NOMINAL, 0, 0, "rmoveto", "endchar"],               # rmoveto with 3 → 700
    "B": [0, 0, "rmoveto", "endchar"],                              # rmoveto with 2 → default
    "C": [450 - NOMINAL, 10, "hmoveto", "endchar"],                 # hmoveto with 2 → 450
    "D": [10, "vmoveto", "endchar"],                                # vmoveto with 1 → default
    "E": [820 - NOMINAL, 0, 50, "hstem", 0, 0, "rmoveto", "endchar"],  # hstem with 3 → 820
    "F": [0, 50, 100, 50, "vstem", 0, 0, "rmoveto", "endchar"],     # vstem with 4 → default
    "G": [640 - NOMINAL, 0, 50, "hintmask", bytes([0x80]), 0, 0, "rmoveto", "endchar"],  # hintmask with 3 → 640
    "H": [900 - NOMINAL, 0, 0, 65, 66, "endchar"],                  # seac endchar with 5 → 900
    "I": [0, 0, 65, 66, "endchar"],                                 # seac endchar with 4 → default
    "J": [333 - NOMINAL, 0 - BIAS, "callsubr", "endchar"],          # rmoveto inside a subroutine → 333
    "K": [1 - BIAS, "callgsubr", "endchar"],                        # width inside a global subroutine → 777
    "Xcustom": [123.5, 0, 0, "rmoveto", "endchar"],                 # fixed-point width → 723.5
}
NAMED_SUBRS = [[0, 0, "rmoveto", "return"]]          # local subr 0 completes "w 0 0 rmoveto"
NAMED_GSUBRS = [["return"], [777 - NOMINAL, 0, "hmoveto", "return"]]


def named_font():
    names = list(NAMED_PROGRAMS)
    fb = builder(names, NAMED_PROGRAMS, {"defaultWidthX": DEFAULT, "nominalWidthX": NOMINAL})
    cff = fb.font["CFF "].cff
    top = cff.topDictIndex[0]
    subrs = SubrsIndex()
    for program in NAMED_SUBRS:
        subrs.append(T2CharString(program=program))
    top.Private.Subrs = subrs
    gsubrs = cff.GlobalSubrs
    for program in NAMED_GSUBRS:
        gsubrs.append(T2CharString(program=program))
    for name in names:
        top.CharStrings[name].private = top.Private
        top.CharStrings[name].globalSubrs = gsubrs
    encoding = [".notdef"] * 256
    for code, name in {32: "space", 65: "A", 66: "B", 67: "C", 200: "Xcustom"}.items():
        encoding[code] = name
    top.Encoding = encoding
    return bare(fb)


def standard_font():
    names = [".notdef", "space", "exclam", "quotedbl", "numbersign"]
    programs = {name: [100 * (i + 1) - NOMINAL, "endchar"] for i, name in enumerate(names)}
    fb = builder(names, programs, {"defaultWidthX": DEFAULT, "nominalWidthX": NOMINAL})
    return bare(fb)


CID_GLYPHS = [0, 1, 5, 300, 65535 - 100]   # CIDs of glyphs 0..4
CID_FD = [0, 0, 1, 1, 0]
CID_PRIVATES = [{"nominalWidthX": 1000, "defaultWidthX": 1000}, {"nominalWidthX": 200, "defaultWidthX": 250}]
CID_PROGRAMS = [
    ["endchar"],                          # FD 0 default → 1000
    [-100, 0, 0, "rmoveto", "endchar"],   # FD 0: 1000 - 100 → 900
    [300, 0, "hmoveto", "endchar"],       # FD 1: 200 + 300 → 500
    ["endchar"],                          # FD 1 default → 250
    [-400, "endchar"],                    # FD 0: 1000 - 400 → 600
]


def cid_font():
    names = [".notdef"] + [f"cid{cid:05d}" for cid in CID_GLYPHS[1:]]
    programs = dict(zip(names, CID_PROGRAMS))
    fb = builder(names, programs, {"defaultWidthX": 0, "nominalWidthX": 0})
    cff = fb.font["CFF "].cff
    top = cff.topDictIndex[0]
    top.ROS = ("Adobe", "Identity", 0)
    top.CIDCount = 65536
    top.FontMatrix = [0.0005, 0, 0, 0.0005, 0, 0]
    fd_array = FDArrayIndex()
    privates = []
    for values in CID_PRIVATES:
        font_dict = FontDict()
        font_dict.setCFF2(False)
        private = PrivateDict()
        for key, value in values.items():
            setattr(private, key, value)
        font_dict.Private = private
        font_dict.FontMatrix = [1, 0, 0, 1, 0, 0]
        fd_array.append(font_dict)
        privates.append(private)
    top.FDArray = fd_array
    select = FDSelect()
    select.format = 3
    select.gidArray = CID_FD
    top.FDSelect = select
    del top.Private
    for name, fd in zip(names, CID_FD):
        top.CharStrings[name].private = privates[fd]
    top.CharStrings.fdSelect = select
    top.CharStrings.fdArray = fd_array
    return bare(fb)


def otf_font():
    names = [".notdef", "space", "A", "B"]
    programs = {".notdef": ["endchar"], "space": [250 - NOMINAL, "endchar"], "A": [700 - NOMINAL, 0, 0, "rmoveto", "endchar"],
                "B": ["endchar"]}
    fb = builder(names, programs, {"defaultWidthX": DEFAULT, "nominalWidthX": NOMINAL}, {32: "space", 65: "A", 66: "B"})
    fb.setupHorizontalMetrics({"space": (250, 0), "A": (700, 0), "B": (500, 0), ".notdef": (500, 0)})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "Test", "styleName": "Regular"})
    fb.setupOS2()
    fb.setupPost()
    # Fixed timestamps, so that the file is the same on every run.
    fb.font.recalcTimestamp = False
    fb.font["head"].created = fb.font["head"].modified = timestampFromString("Mon Jan  1 00:00:00 2024")
    out = io.BytesIO()
    fb.font.save(out)
    return out.getvalue()


def describe(data):
    """What fontTools reads from a bare CFF."""
    cff = CFFFontSet()
    cff.decompile(io.BytesIO(data), None)
    top = cff.topDictIndex[0]
    order = top.getGlyphOrder()
    cid_keyed = hasattr(top, "ROS")
    glyphs = []
    for index, name in enumerate(order):
        charstring = top.CharStrings[name]
        private = charstring.private
        extractor = T2WidthExtractor(getattr(private, "Subrs", []), cff.GlobalSubrs, private.nominalWidthX, private.defaultWidthX)
        extractor.execute(charstring)
        entry = {"glyph": index, "width": extractor.width}
        if cid_keyed:
            entry["cid"] = int(name[3:]) if name != ".notdef" else 0
        else:
            entry["name"] = name
        glyphs.append(entry)
    encoding = {}
    if not cid_keyed:
        names = StandardEncoding if top.Encoding == "StandardEncoding" else top.Encoding
        for code, name in enumerate(names):
            if name != ".notdef" and name in order:
                encoding[str(code)] = order.index(name)
    matrix = getattr(top, "FontMatrix", [0.001])
    return {"cid_keyed": cid_keyed, "font_matrix_x": matrix[0], "glyphs": glyphs, "encoding": encoding}


def main():
    expected = {}
    for name, data in (("named.cff", named_font()), ("standard.cff", standard_font()), ("cid.cff", cid_font())):
        (HERE / name).write_bytes(data)
        expected[name] = describe(data)
    otf = otf_font()
    (HERE / "otf.otf").write_bytes(otf)
    from fontTools.ttLib import TTFont

    font = TTFont(io.BytesIO(otf))
    cff_table = font.reader["CFF "]
    expected["otf.otf"] = {
        "cff": describe(cff_table),
        "cmap": {str(code): font.getGlyphID(name) for code, name in font.getBestCmap().items()},
        "advances": {str(font.getGlyphID(name)): advance for name, (advance, _) in font["hmtx"].metrics.items()},
        "units_per_em": font["head"].unitsPerEm,
    }
    (HERE / "cff_fixtures.json").write_text(json.dumps(expected, indent=1, sort_keys=True) + "\n")


if __name__ == "__main__":
    main()
