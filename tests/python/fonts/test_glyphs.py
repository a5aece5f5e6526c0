"""Glyph presence, widths and .notdef: the bytes and CIDs that content
rendered against real embedded programs (TrueType and CFF built with
fontTools, Type 1 from the URW base fonts), per profile family."""

from pathlib import Path

import pytest

from font_builder import URW, afm_widths, cff_program, truetype_program
from pdf_builder import page_document, ref
from vaskel import SafetyLimitError, SafetyLimits, validate_pdf_bytes
from report_reading import failures_of, unprefixed

REAL = Path(__file__).resolve().parents[2] / "data" / "real"
GLYPH_RULES = ("NOTDEF-GLYPH-001", "GLYPH-PRESENCE-001", "GLYPH-WIDTH-001")
# Profiles of the three families, and how each names the glyph rules.
FAMILIES = {
    "1b": {"notdef": None, "truetype": "TRUETYPE-GLYPH-PRESENCE-001", "type1": "TYPE1-GLYPH-PRESENCE-001",
           "width": "TRUETYPE-GLYPH-WIDTH-001"},
    "2b": {"notdef": "NOTDEF-GLYPH-001", "truetype": "TRUETYPE-GLYPH-PRESENCE-001",
           "type1": "TYPE1-GLYPH-PRESENCE-001", "width": "TRUETYPE-GLYPH-WIDTH-001"},
    # PDF/UA-1 reports .notdef only as the encoding selects it per text run
    # (see test_notdef_by_encoding_and_per_text_run).
    "ua1": {"notdef": None, "truetype": "FONT-GLYPH-PRESENCE-001", "type1": "FONT-GLYPH-PRESENCE-001",
            "width": "FONT-GLYPH-WIDTH-001"},
}

# ---------------------------------------------------------------------------
# Fonts


def widths_entry(first: int, widths: list[float]) -> str:
    return f"/FirstChar {first} /LastChar {first + len(widths) - 1} /Widths [{' '.join(str(w) for w in widths)}]"


def simple_font(subtype: str, key: str, program: bytes, widths: str, encoding: str = "/Encoding /WinAnsiEncoding",
                flags: int = 32, program_dictionary: str = ""):
    def font(builder):
        stream = builder.add_stream(program, program_dictionary)
        descriptor = builder.add(
            f"<< /Type /FontDescriptor /FontName /Test /Flags {flags} /FontBBox [0 0 1000 1000] /ItalicAngle 0"
            f" /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 /{key} {ref(stream)} >>"
        )
        return f"<< /Type /Font /Subtype /{subtype} /BaseFont /Test {widths} {encoding} /FontDescriptor {ref(descriptor)} >>"

    return font


def document(font, content: bytes = b"BT /F0 12 Tf (AB) Tj ET", part: int = 2):
    """A one-page document showing `content` with `font` as /F0; returns the
    bytes and the font's object number."""
    numbers = []

    def setup(builder):
        numbers.clear()
        numbers.append(builder.add(font(builder)))
        return f"<< /Font << /F0 {ref(numbers[0])} >> >>", content

    data, _ = page_document(part, "b", setup)
    return data, numbers[0]


def glyph_failures(data: bytes, profile: str):
    """(rule without prefix, message, object) of the glyph rules' failures, and all failed checks."""
    found, checks = failures_of(data, profile)
    return [(unprefixed(r), m, o) for r, m, o in found if unprefixed(r).endswith(GLYPH_RULES)], checks


def expected(profile: str, number: int, *findings: tuple[str, str]):
    """The failures of `findings` ((kind, detail) pairs) as `profile` reports
    them, in report order; kinds without a rule in the profile are left out."""
    names = FAMILIES[profile]
    rows = [(names[kind], f"font object {number} 0 {detail}", (number, 0)) for kind, detail in findings if names[kind]]
    return rows


TRUETYPE = truetype_program({"A": 500, "B": 600}, {0x41: "A", 0x42: "B"})
ONE_TO_ONE = widths_entry(65, [500, 600])


# ---------------------------------------------------------------------------
# TrueType


@pytest.mark.parametrize("profile", FAMILIES)
@pytest.mark.parametrize(
    "widths, content, findings",
    [
        pytest.param(ONE_TO_ONE, b"BT /F0 12 Tf (AB) Tj ET", [], id="agreeing"),
        pytest.param(widths_entry(65, [500, 601]), b"BT /F0 12 Tf (AB) Tj ET", [], id="within tolerance"),
        pytest.param(widths_entry(65, [500, 650]), b"BT /F0 12 Tf (AB) Tj ET",
                     [("width", "has rendered byte 66 width 600.000 in its embedded TrueType program but 650.000 in /Widths")],
                     id="width"),
        pytest.param(widths_entry(65, [500, 600, 700]), b"BT /F0 12 Tf (ABC) Tj ET",
                     [("notdef", "references the .notdef glyph for a rendered byte"),
                      ("truetype", "has no embedded TrueType glyph for rendered byte 67")],
                     id="missing glyph"),
    ],
)
def test_truetype_glyphs_and_widths(profile, widths, content, findings):
    data, number = document(simple_font("TrueType", "FontFile2", TRUETYPE, widths), content)
    found, _ = glyph_failures(data, profile)
    assert sorted(found) == sorted(expected(profile, number, *findings))


def test_truetype_width_scales_by_units_per_em():
    program = truetype_program({"A": 1024, "B": 2048}, {0x41: "A", 0x42: "B"}, units_per_em=2048)
    data, _ = document(simple_font("TrueType", "FontFile2", program, widths_entry(65, [500, 1000])))
    assert glyph_failures(data, "2b")[0] == []


def test_symbolic_truetype_finds_glyphs_through_the_f000_offset():
    program = truetype_program({"A": 500, "B": 600}, {}, symbol_cmap={0xF041: "A", 0x42: "B"})
    font = simple_font("TrueType", "FontFile2", program, widths_entry(65, [500, 600, 700]), encoding="", flags=4)
    data, number = document(font, b"BT /F0 12 Tf (ABC) Tj ET")
    assert glyph_failures(data, "2b")[0] == [
        ("NOTDEF-GLYPH-001", f"font object {number} 0 references the .notdef glyph for a rendered byte", (number, 0)),
        ("TRUETYPE-GLYPH-PRESENCE-001", f"font object {number} 0 has no embedded TrueType glyph for rendered byte 67",
         (number, 0)),
    ]


@pytest.mark.parametrize(
    "content",
    [
        pytest.param(b"BT /F0 12 Tf (AC) Tj ET", id="Tj"),
        pytest.param(b"BT /F0 12 Tf [(A) -20 [(C)]] TJ ET", id="TJ"),
        pytest.param(b"BT /F0 12 Tf 14 TL (C) ' ET", id="apostrophe"),
        pytest.param(b'BT /F0 12 Tf 1 2 (C) " ET', id="quotation mark"),
        pytest.param(b"BT /F0 12 Tf " + b"(C) Tj " * 100_000 + b"ET", id="shown 100,000 times"),
    ],
)
def test_every_text_operator_feeds_the_glyph_checks_and_a_byte_counts_once(content):
    font = simple_font("TrueType", "FontFile2", TRUETYPE, widths_entry(65, [500, 600, 700]))
    data, number = document(font, content, part=1)
    found, checks = glyph_failures(data, "1b")
    assert found == [("TRUETYPE-GLYPH-PRESENCE-001",
                      f"font object {number} 0 has no embedded TrueType glyph for rendered byte 67", (number, 0))]
    assert checks == 1


# ---------------------------------------------------------------------------
# Type 1 and Type1C


@pytest.mark.skipif(not (URW / "NimbusSans-Regular.t1").exists(), reason="URW base fonts not installed")
@pytest.mark.parametrize("profile", FAMILIES)
def test_urw_type1_program(profile):
    program = (URW / "NimbusSans-Regular.t1").read_bytes()
    metrics = afm_widths("NimbusSans-Regular")
    # A and B as the metrics give them, C one unit too wide after tolerance,
    # and byte 68 mapped to a name the program lacks.
    widths = widths_entry(65, [metrics["A"], metrics["B"], metrics["C"] + 2, 0])
    encoding = "/Encoding << /BaseEncoding /WinAnsiEncoding /Differences [68 /nosuchglyph] >>"
    clean, number = document(simple_font("Type1", "FontFile", program, widths, encoding), b"BT /F0 12 Tf (AB) Tj ET")
    assert glyph_failures(clean, profile)[0] == []
    data, number = document(simple_font("Type1", "FontFile", program, widths, encoding), b"BT /F0 12 Tf (ABCD) Tj ET")
    assert sorted(glyph_failures(data, profile)[0]) == sorted(expected(
        profile, number,
        ("type1", "has no embedded Type1 glyph for rendered byte 68"),
        ("width", f"has rendered byte 67 width {metrics['C']:.3f} in its embedded Type1 program but "
                  f"{metrics['C'] + 2:.3f} in /Widths"),
    ))


def test_type1c_program():
    program = cff_program({"A": 500, "B": 600})
    font = simple_font("Type1", "FontFile3", program, widths_entry(65, [500, 650, 0]),
                       program_dictionary="/Subtype /Type1C")
    data, number = document(font, b"BT /F0 12 Tf (ABC) Tj ET")
    assert sorted(glyph_failures(data, "2b")[0]) == sorted(expected(
        "2b", number,
        ("type1", "has no embedded Type1C glyph for rendered byte 67"),
        ("width", "has rendered byte 66 width 600.000 in its embedded Type1C program but 650.000 in /Widths"),
    ))


# ---------------------------------------------------------------------------
# CIDFonts

FONTS = Path(__file__).resolve().parents[2] / "data" / "fonts"


def cid_font(subtype: str, key: str, program: bytes, widths: str, program_dictionary: str = "", extra: str = ""):
    """A Type0 font with the Identity-H CMap over one CIDFont of `subtype`."""

    def font(builder):
        stream = builder.add_stream(program, program_dictionary)
        descriptor = builder.add(
            f"<< /Type /FontDescriptor /FontName /Test /Flags 4 /FontBBox [0 0 1000 1000] /ItalicAngle 0"
            f" /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 /{key} {ref(stream)} >>"
        )
        descendant = builder.add(
            f"<< /Type /Font /Subtype /{subtype} /BaseFont /Test /CIDSystemInfo << /Registry (Adobe)"
            f" /Ordering (Identity) /Supplement 0 >> /FontDescriptor {ref(descriptor)} {widths} {extra} >>"
        )
        return (f"<< /Type /Font /Subtype /Type0 /BaseFont /Test /Encoding /Identity-H"
                f" /DescendantFonts [{ref(descendant)}] >>")

    return font


# The same three glyphs (.notdef, A 500, B 600) as a TrueType program under a
# CIDFontType2 with an Identity /CIDToGIDMap, and as a bare CFF program (not
# CID-keyed) under a CIDFontType0, where the CID is the glyph index: key,
# program, its stream entries, CIDFont entries, program kind and width source
# in messages.
CID_PROGRAMS = {
    "CIDFontType2": ("FontFile2", truetype_program({"A": 500, "B": 600}, {0x41: "A", 0x42: "B"}), "",
                     "/CIDToGIDMap /Identity", "CIDFontType2", "/DW"),
    "CIDFontType0": ("FontFile3", cff_program({"A": 500, "B": 600}), "/Subtype /CIDFontType0C", "",
                     "CIDFontType0C", "/W or /DW"),
}


@pytest.mark.parametrize("profile", FAMILIES)
@pytest.mark.parametrize("subtype", CID_PROGRAMS)
def test_cidfont_glyphs_and_widths(subtype, profile):
    # CIDs 1 and 2 have glyphs, CID 5 none; CID 2 is 50 units too wide in /W.
    key, program, program_dictionary, extra, kind, source = CID_PROGRAMS[subtype]
    font = cid_font(subtype, key, program, "/DW 1000 /W [1 [500 650]]", program_dictionary, extra)
    clean, number = document(font, b"BT /F0 12 Tf <0001> Tj ET")
    assert glyph_failures(clean, profile)[0] == []
    data, number = document(font, b"BT /F0 12 Tf <000100020005> Tj ET")
    assert sorted(glyph_failures(data, profile)[0]) == sorted(expected(
        profile, number,
        ("truetype", f"has no embedded {kind} glyph for rendered CID 5"),
        ("width", f"has rendered CID 2 width 600.000 in its embedded {kind} program but 650.000 in {source}"),
    ))


def test_cidfonttype2_notdef_cid():
    program = truetype_program({"A": 500, "B": 600}, {0x41: "A", 0x42: "B"})
    font = cid_font("CIDFontType2", "FontFile2", program, "/DW 500", extra="/CIDToGIDMap /Identity")
    data, number = document(font, b"BT /F0 12 Tf <00000001> Tj ET")
    assert glyph_failures(data, "2b")[0] == [
        ("NOTDEF-GLYPH-001", f"font object {number} 0 references the .notdef glyph for a rendered CID", (number, 0))]


@pytest.mark.parametrize("profile", FAMILIES)
def test_cidfonttype0c_glyphs_and_widths(profile):
    # The CID-keyed fixture has CIDs 0, 1, 5, 300 and 65435; advances 900 and
    # 500 for CIDs 1 and 5 at a FontMatrix scale of 0.0005.
    program = (FONTS / "cid.cff").read_bytes()
    font = cid_font("CIDFontType0", "FontFile3", program, "/W [1 [450] 5 [300]]", "/Subtype /CIDFontType0C")
    data, number = document(font, b"BT /F0 12 Tf <000100050007> Tj ET")
    assert sorted(glyph_failures(data, profile)[0]) == sorted(expected(
        profile, number,
        ("truetype", "has no embedded CIDFontType0C glyph for rendered CID 7"),
        ("width", "has rendered CID 5 width 250.000 in its embedded CIDFontType0C program but 300.000 in /W or /DW"),
    ))


# ---------------------------------------------------------------------------
# Type3 and .notdef


def type3_font(procedures: str, widths: str, differences: str = "[65 /a /b /c]"):
    def font(builder):
        glyph_a = builder.add_stream(b"500 0 d0")
        glyph_b = builder.add_stream(b"700 0 0 0 10 10 d1 0 0 m 10 10 l S")
        entries = procedures.replace("A_", ref(glyph_a)).replace("B_", ref(glyph_b))
        return (f"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 10 10] /FontMatrix [0.001 0 0 0.001 0 0]"
                f" /CharProcs << {entries} >> /Encoding << /Type /Encoding /Differences {differences} >>"
                f" {widths} /Resources << >> >>")

    return font


@pytest.mark.parametrize(
    "procedures, widths, findings",
    [
        pytest.param("/a A_ /b B_", widths_entry(65, [500, 700]), [], id="agreeing"),
        pytest.param("/a A_ /b B_", widths_entry(65, [500, 650]),
                     [("width", "has rendered Type3 byte 66 width 700.000 in its /CharProc but 650.000 in /Widths")],
                     id="d1 width"),
        pytest.param("/a A_", widths_entry(65, [400, 0]),
                     [("type1", "has no Type3 /CharProcs entry for rendered byte 66"),
                      ("width", "has rendered Type3 byte 65 width 500.000 in its /CharProc but 400.000 in /Widths")],
                     id="missing procedure and d0 width"),
    ],
)
def test_type3_glyph_procedures(procedures, widths, findings):
    data, number = document(type3_font(procedures, widths), b"BT /F0 12 Tf (AB) Tj ET")
    assert sorted(glyph_failures(data, "2b")[0]) == sorted(expected("2b", number, *findings))


def test_notdef_by_encoding_and_per_text_run():
    font = type3_font("/a A_ /b B_ /.notdef A_", widths_entry(65, [500, 700, 500]), "[65 /a /b /.notdef]")
    data, number = document(font, b"BT /F0 12 Tf (AB) Tj (C) Tj (C) Tj ET")
    prefix = f"font object {number} 0 "
    assert glyph_failures(data, "2b")[0] == [
        ("NOTDEF-GLYPH-001", prefix + "references the .notdef glyph for a rendered byte", (number, 0))]
    assert glyph_failures(data, "ua1")[0] == [
        ("NOTDEF-GLYPH-001", prefix + "references the .notdef glyph from a PDF/UA-1 text showing operator",
         (number, 0))]
    assert glyph_failures(data, "1b")[0] == []


def test_a_program_shared_by_two_fonts_counts_once_against_the_total():
    program = cff_program({"A": 500, "B": 600}) * 200  # trailing bytes make it large; the CFF reads the front
    content = b"BT /F0 12 Tf (AB) Tj /F1 12 Tf (AB) Tj ET"

    def setup(builder):
        stream = builder.add_stream(program, "/Subtype /Type1C")
        descriptor = builder.add(f"<< /Type /FontDescriptor /FontName /Test /Flags 32 /FontFile3 {ref(stream)} >>")
        fonts = [builder.add(f"<< /Type /Font /Subtype /Type1 /BaseFont /Test {widths_entry(65, [500, 600])}"
                             f" /Encoding /WinAnsiEncoding /FontDescriptor {ref(descriptor)} >>") for _ in range(2)]
        return f"<< /Font << /F0 {ref(fonts[0])} /F1 {ref(fonts[1])} >> >>", content

    data, _ = page_document(2, "b", setup)
    # Room for the content and one copy of the program, not two.
    limits = SafetyLimits(max_total_decoded_content_size=len(content) + len(program) + 100)
    assert glyph_failures(data, "2b")[0] == []
    assert [f.rule_id for f in validate_pdf_bytes(data, profile="2b", limits=limits).failures] == []
    limits = SafetyLimits(max_total_decoded_content_size=len(program) - 1)
    with pytest.raises(SafetyLimitError):
        validate_pdf_bytes(data, profile="2b", limits=limits)


# ---------------------------------------------------------------------------
# Producers


@pytest.mark.parametrize("name", sorted(p.name for p in REAL.glob("*.pdf")))
def test_real_producer_files_have_no_glyph_failures(name):
    data = (REAL / name).read_bytes()
    for profile in ("1b", "2b", "ua1"):
        found, _ = glyph_failures(data, profile)
        assert found == []
