"""Real font programs for the tests and benchmarks: TrueType and bare CFF
programs built with fontTools with chosen advance widths, and the metrics
of Debian's URW base fonts (fonts-urw-base35)."""

import io
import re
from pathlib import Path

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.t2CharStringPen import T2CharStringPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib.tables._c_m_a_p import cmap_format_4

URW = Path("/usr/share/fonts/type1/urw-base35")



def truetype_program(advances: dict[str, int], characters: dict[int, str], units_per_em: int = 1000,
                     symbol_cmap: dict[int, str] | None = None) -> bytes:
    """A TrueType program of empty glyphs with the given advance widths,
    mapping `characters` through a Unicode cmap, or `symbol_cmap` through a
    (3,0) cmap only."""
    order = [".notdef", *advances]
    builder = FontBuilder(units_per_em, isTTF=True)
    builder.setupGlyphOrder(order)
    builder.setupCharacterMap(characters)
    glyphs = {}
    for name in order:
        pen = TTGlyphPen(None)
        glyphs[name] = pen.glyph()
    builder.setupGlyf(glyphs)
    builder.setupHorizontalMetrics({name: (advances.get(name, 250), 0) for name in order})
    builder.setupHorizontalHeader(ascent=800, descent=-200)
    builder.setupNameTable({"familyName": "Test", "styleName": "Regular"})
    builder.setupOS2()
    builder.setupPost()
    if symbol_cmap is not None:
        subtable = cmap_format_4(4)
        subtable.platformID, subtable.platEncID, subtable.language = 3, 0, 0
        subtable.cmap = dict(symbol_cmap)
        builder.font["cmap"].tables = [subtable]
    out = io.BytesIO()
    builder.save(out)
    return out.getvalue()


def cff_program(advances: dict[str, int], font_matrix_scale: float | None = None) -> bytes:
    """A bare (name-keyed) CFF program of empty glyphs with the given advances."""
    order = [".notdef", *advances]
    builder = FontBuilder(1000, isTTF=False)
    builder.setupGlyphOrder(order)
    builder.setupCharacterMap({})
    charstrings = {}
    for name in order:
        pen = T2CharStringPen(advances.get(name, 250), None)
        charstrings[name] = pen.getCharString()
    builder.setupCFF("TestCFF", {"FullName": "TestCFF"}, charstrings, {})
    cff = builder.font["CFF "].cff
    if font_matrix_scale is not None:
        cff.topDictIndex[0].FontMatrix = [font_matrix_scale, 0, 0, font_matrix_scale, 0, 0]
    out = io.BytesIO()
    cff.compile(out, builder.font)
    return out.getvalue()


def afm_widths(name: str) -> dict[str, int]:
    """Glyph name -> advance from a URW font's metrics file."""
    widths = {}
    for line in (URW / f"{name}.afm").read_text(encoding="latin-1").splitlines():
        match = re.match(r"C -?\d+ ; WX (\d+) ; N (\S+) ;", line)
        if match:
            widths[match.group(2)] = int(match.group(1))
    return widths
