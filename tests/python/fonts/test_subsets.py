"""Font subsets: the /CharSet of Type 1 subsets (present, agreeing with the
Type 1 or Type1C program, covering the rendered glyphs) and the /CIDSet of
CIDFont subsets (present under PDF/A-1, covering the rendered CIDs and the
CIDs of the program), as each profile family reports them."""

from pathlib import Path

import pytest

from font_builder import cff_program, truetype_program
from pdf_builder import page_document, ref
from report_reading import reported

PDFA = ["1b", "1a", "2b", "2u", "3b"]
PROFILES = PDFA + ["ua1"]

MISSING_CHARSET = "is a Type1 subset without a descriptor /CharSet string"
RENDERED_GLYPH = "has a rendered Type1 glyph absent from its descriptor /CharSet"
CHARSET_DISAGREES = "has a descriptor /CharSet that omits a glyph from its embedded Type1 program"
MISSING_CIDSET = "has a CIDFont subset without a descriptor /CIDSet stream"
RENDERED_CID = "has a rendered CID absent from its descriptor /CIDSet"
PROGRAM_CID = "does not identify every CID present in its embedded font program"


def _encrypt(plain: bytes, key: int) -> bytes:
    out = bytearray()
    for byte in plain:
        cipher = byte ^ (key >> 8)
        key = ((cipher + key) * 52845 + 22719) & 0xFFFF
        out.append(cipher)
    return bytes(out)


def type1_program(names) -> bytes:
    """A PFA Type 1 program whose CharStrings hold `names`, each glyph an
    hsbw with width 500 and an endchar."""
    charstring = _encrypt(b"\0\0\0\0" + bytes([139, 248, 136, 13, 14]), 4330)
    entries = b"".join(b"/%s %d RD " % (name.encode(), len(charstring)) + charstring + b" ND\n" for name in names)
    private = (
        b"\0\0\0\0dup /Private 8 dict dup begin /RD{string currentfile exch readstring pop}executeonly def\n"
        b"/ND{noaccess def}executeonly def /lenIV 4 def end\n"
        b"2 index /CharStrings %d dict dup begin\n" % len(names) + entries + b"end end\nmark currentfile closefile\n"
    )
    clear = b"%!PS-AdobeFont-1.0: Test 001\n/FontName /Test def\n/Encoding StandardEncoding def\ncurrentfile eexec\n"
    return clear + _encrypt(private, 55665).hex().encode() + b"\n" + b"0" * 512 + b"\ncleartomark\n"


def type1_font(base="ABCDEF+Test", charset="(/A/B)", program=("A", "B"), differences="65 /A /B /C",
               kind="FontFile"):
    """A Type 1 font over A, B and C; `charset` None leaves /CharSet out,
    `kind` FontFile3 embeds a Type1C program of the same glyphs."""

    def font(builder):
        if kind == "FontFile":
            file = builder.add_stream(type1_program(program), "/Length1 1 /Length2 1 /Length3 0")
        else:
            file = builder.add_stream(cff_program({name: 500 for name in program}), "/Subtype /Type1C")
        charset_entry = "" if charset is None else f" /CharSet {charset}"
        descriptor = builder.add(
            f"<< /Type /FontDescriptor /FontName /{base} /Flags 4 /FontBBox [0 0 500 700] /ItalicAngle 0"
            f" /Ascent 700 /Descent 0 /CapHeight 700 /StemV 80{charset_entry} /{kind} {ref(file)} >>"
        )
        return (
            f"<< /Type /Font /Subtype /Type1 /BaseFont /{base} /FirstChar 65 /LastChar 67 /Widths [500 500 500]"
            f" /Encoding << /Differences [{differences}] >> /FontDescriptor {ref(descriptor)} >>"
        )

    return font


def document(font, part, content=b"BT /F0 12 Tf (AB) Tj ET"):
    numbers = []

    def setup(builder):
        numbers.clear()
        numbers.append(builder.add(font(builder)))
        return f"<< /Font << /F0 {ref(numbers[0])} >> >>", content

    data, _ = page_document(part, "b", setup)
    return data, numbers[0]


def part_of(profile):
    return 1 if profile[0] == "1" else 3 if profile[0] == "3" else 2


def expect(number, message, failing):
    return [(f"font object {number} 0 {message}", (number, 0))] if failing else []


@pytest.mark.parametrize(
    "base, charset, failing",
    [("ABCDEF+Test", None, True), ("ABCDEF+Test", "(/A/B)", False), ("Test", None, False),
     ("ABCDE+Test", None, False), ("abcdef+Test", None, False), ("ABCDEFG+Test", None, False)],
)
@pytest.mark.parametrize("profile", PROFILES)
def test_type1_subset_without_charset(base, charset, failing, profile):
    # Only PDF/A-1 requires a /CharSet; PDF/A-2 and 3 check one when present.
    data, number = document(type1_font(base, charset), part_of(profile))
    found = reported(data, profile, "TYPE1-SUBSET-CHARSET-001")[0]
    assert found == expect(number, MISSING_CHARSET, failing and profile in ("1b", "1a"))


@pytest.mark.parametrize("kind", ["FontFile", "FontFile3"])
@pytest.mark.parametrize(
    "charset, program, failing",
    [
        ("(/A/B/.notdef)", (".notdef", "A", "B"), False),
        ("(/A /B)", ("A", "B"), False),
        ("(/A/B/.notdef)", ("A", "B", "C"), True),
        ("(/A/B/C)", ("A", "B"), True),
    ],
)
@pytest.mark.parametrize("profile", ["2b", "ua1"])
def test_charset_agrees_with_the_program(kind, charset, program, failing, profile):
    # Only A and B are shown; C, when the program has it, is not rendered.
    data, number = document(type1_font(charset=charset, program=program, kind=kind), part_of(profile))
    found = reported(data, profile, "FONT-TYPE1-CHARSET-001")[0]
    assert found == expect(number, CHARSET_DISAGREES, failing and profile == "ua1")
    if profile != "ua1":
        assert reported(data, profile, "TYPE1-SUBSET-CHARSET-001")[0] == []


@pytest.mark.parametrize("kind", ["FontFile", "FontFile3"])
@pytest.mark.parametrize(
    "program, differences, failing",
    [
        (("A", "B", "C"), "65 /A /B /C", True),   # C is in the program, not in the CharSet
        (("A", "B"), "65 /A /B /C", False),       # C is not in the program either
        (("A", "B", "C"), "65 /A /B /A", False),  # the byte shows A
    ],
)
@pytest.mark.parametrize("profile", PROFILES)
def test_rendered_glyph_absent_from_charset(kind, program, differences, failing, profile):
    font = type1_font(program=program, differences=differences, kind=kind)
    data, number = document(font, part_of(profile), b"BT /F0 12 Tf (ABC) Tj ET")
    found = reported(data, profile, "TYPE1-SUBSET-CHARSET-001")[0]
    assert found == expect(number, RENDERED_GLYPH, failing and profile != "ua1")


def cid_font(glyphs=100, cid_set=b"\x7f", cid_to_gid="/Identity", base="ABCDEF+Test"):
    """A Type0 font over a subset CIDFontType2 with a `glyphs`-glyph program;
    `cid_set` None leaves /CIDSet out, `cid_to_gid` None leaves the map out."""

    def font(builder):
        program = truetype_program({f"g{i}": 500 for i in range(1, glyphs)}, {})
        file = builder.add_stream(program)
        cid_set_entry = "" if cid_set is None else f" /CIDSet {ref(builder.add_stream(cid_set))}"
        descriptor = builder.add(
            f"<< /Type /FontDescriptor /FontName /{base} /Flags 4 /FontBBox [0 0 500 700] /ItalicAngle 0"
            f" /Ascent 700 /Descent 0 /CapHeight 700 /StemV 80 /FontFile2 {ref(file)}{cid_set_entry} >>"
        )
        map_entry = "" if cid_to_gid is None else f" /CIDToGIDMap {cid_to_gid}"
        descendant = builder.add(
            f"<< /Type /Font /Subtype /CIDFontType2 /BaseFont /{base} /CIDSystemInfo << /Registry (Adobe)"
            f" /Ordering (Identity) /Supplement 0 >> /FontDescriptor {ref(descriptor)} /DW 500{map_entry} >>"
        )
        return (
            f"<< /Type /Font /Subtype /Type0 /BaseFont /{base} /Encoding /Identity-H"
            f" /DescendantFonts [{ref(descendant)}] >>"
        )

    return font


def show_cids(*cids):
    return b"BT /F0 12 Tf <" + "".join(f"{cid:04X}" for cid in cids).encode() + b"> Tj ET"


@pytest.mark.parametrize(
    "base, cid_set, failing",
    [("ABCDEF+Test", None, True), ("ABCDEF+Test", b"\xff" * 13, False), ("Test", None, False)],
)
@pytest.mark.parametrize("profile", PROFILES)
def test_cid_subset_without_cidset(base, cid_set, failing, profile):
    data, number = document(cid_font(cid_set=cid_set, base=base), part_of(profile), show_cids(1))
    found = reported(data, profile, "CID-SUBSET-CIDSET-001")[0]
    assert found == expect(number, MISSING_CIDSET, failing and profile in {"1b", "1a"})


@pytest.mark.parametrize(
    "cids, failing",
    [((1, 2, 7), False), ((0, 7), False), ((1, 8), True), ((1000,), True)],
)
@pytest.mark.parametrize("profile", PROFILES)
def test_rendered_cids_against_the_cidset(cids, failing, profile):
    # 0x7F marks CIDs 1 to 7; CID 8 and beyond lie outside it.
    data, number = document(cid_font(glyphs=8), part_of(profile), show_cids(*cids))
    found = reported(data, profile, "CID-SUBSET-CIDSET-001")[0]
    # The program holds CIDs 1 to 7, all in the set: nothing for PDF/UA.
    assert found == expect(number, RENDERED_CID, failing and profile != "ua1")


def cid_set_of(cids):
    data = bytearray(13)
    for cid in cids:
        data[cid // 8] |= 0x80 >> (cid % 8)
    return bytes(data)


@pytest.mark.parametrize(
    "cid_set, cid_to_gid, failing",
    [
        (cid_set_of(range(1, 100)), "/Identity", False),
        (cid_set_of(range(1, 99)), "/Identity", True),
        (cid_set_of(range(1, 99)), None, False),
        # A map that sends CID 99 to no glyph: CIDs 1 to 98 are the program's.
        (cid_set_of(range(1, 99)), "table", False),
        (cid_set_of(range(1, 98)), "table", True),
    ],
)
@pytest.mark.parametrize("profile", ["1b", "2b", "ua1"])
def test_program_cids_against_the_cidset(cid_set, cid_to_gid, failing, profile):
    def font(builder):
        entry = cid_to_gid
        if entry == "table":
            table = b"".join(i.to_bytes(2, "big") for i in range(99)) + b"\0\0"
            entry = ref(builder.add_stream(table))
        return cid_font(cid_set=cid_set, cid_to_gid=entry)(builder)

    data, number = document(font, part_of(profile), show_cids(1))
    found = reported(data, profile, "CID-SUBSET-CIDSET-001")[0]
    assert found == expect(number, PROGRAM_CID, failing and profile == "ua1")


CID_CFF = Path(__file__).resolve().parents[2] / "data" / "fonts" / "cid.cff"  # CIDs 0, 1, 5, 300, 65435


def cid_cff_font(cid_set, program_subtype="CIDFontType0C"):
    def font(builder):
        file = builder.add_stream(CID_CFF.read_bytes(), f"/Subtype /{program_subtype}")
        descriptor = builder.add(
            "<< /Type /FontDescriptor /FontName /ABCDEF+Test /Flags 4 /FontBBox [0 0 500 700] /ItalicAngle 0"
            f" /Ascent 700 /Descent 0 /CapHeight 700 /StemV 80 /FontFile3 {ref(file)}"
            f" /CIDSet {ref(builder.add_stream(cid_set))} >>"
        )
        descendant = builder.add(
            "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /ABCDEF+Test /CIDSystemInfo << /Registry (Adobe)"
            f" /Ordering (Identity) /Supplement 0 >> /FontDescriptor {ref(descriptor)} /DW 500 >>"
        )
        return f"<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+Test /Encoding /Identity-H /DescendantFonts [{ref(descendant)}] >>"

    return font


def full_cid_set(cids):
    data = bytearray(max(cids) // 8 + 1)
    for cid in cids:
        data[cid // 8] |= 0x80 >> (cid % 8)
    return bytes(data)


@pytest.mark.parametrize(
    "cids, program_subtype, failing",
    [
        ((1, 5, 300, 65435), "CIDFontType0C", False),
        ((1, 5, 300), "CIDFontType0C", True),
        ((1, 5, 300), "Type1C", False),  # not a CID-keyed program entry: no program CIDs
    ],
)
def test_cid_keyed_cff_program_cids_against_the_cidset(cids, program_subtype, failing):
    data, number = document(cid_cff_font(full_cid_set(cids), program_subtype), 2, show_cids(1, 5))
    assert reported(data, "ua1", "CID-SUBSET-CIDSET-001")[0] == expect(number, PROGRAM_CID, failing)
    assert reported(data, "2b", "CID-SUBSET-CIDSET-001")[0] == []
