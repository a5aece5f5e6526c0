"""Font dictionaries and embedding: the checks of used fonts, their
descriptors and embedded programs, TrueType encodings and cmaps, composite
fonts, and how each profile reports them."""

import struct
import zlib
from pathlib import Path

import pytest

from vaskel import SafetyLimitError, SafetyLimits, validate_pdf_bytes
from pdf_builder import page_document, ref
from report_reading import failures_of, reported, rule_messages

REAL = Path(__file__).resolve().parents[2] / "data" / "real"
SHOW = b"BT /F0 12 Tf (AB) Tj ET"
WIDTHS = "/FirstChar 32 /LastChar 126 /Widths [" + " ".join(["500"] * 95) + "]"


def sfnt(tables: dict[str, bytes]) -> bytes:
    """An sfnt program with the given tables, in tag order."""
    tags = sorted(tables)
    offset = 12 + 16 * len(tags)
    directory = struct.pack(">IHHHH", 0x00010000, len(tags), 0, 0, 0)
    data = b""
    for tag in tags:
        table = tables[tag]
        directory += tag.encode("ascii") + struct.pack(">III", 0, offset, len(table))
        padded = table + b"\0" * (-len(table) % 4)
        data += padded
        offset += len(padded)
    return directory + data


def truetype_program(cmaps=((3, 1),), glyphs: int = 3) -> bytes:
    """A TrueType program of empty glyphs whose cmap has one encoding record
    per (platform, encoding) pair, all sharing one format 4 subtable."""
    head = struct.pack(
        ">IIIIHHQQhhhhHHhhh", 0x00010000, 0x00010000, 0, 0x5F0F3CF5, 0, 1000, 0, 0, 0, 0, 1000, 1000, 0, 8, 2, 0, 0
    ) + b"\0\0"
    hhea = struct.pack(">IhhhHhhhhhhhhhhhH", 0x00010000, 800, -200, 0, 500, 0, 0, 500, 1, 0, 0, 0, 0, 0, 0, 0, glyphs)
    maxp = struct.pack(">IH", 0x00005000, glyphs)
    hmtx = struct.pack(">hh", 500, 0) * glyphs
    loca = b"\0\0" * (glyphs + 1)
    # Format 4 mapping A and B (and U+F041, U+F042 for symbolic lookups) to
    # glyphs 1 and 2, so that the shown text has its glyphs.
    subtable = struct.pack(">HHHHHHH", 4, 40, 0, 6, 4, 1, 2)
    subtable += struct.pack(">HHH", 0x42, 0xF042, 0xFFFF) + b"\0\0" + struct.pack(">HHH", 0x41, 0xF041, 0xFFFF)
    subtable += struct.pack(">HHH", (1 - 0x41) % 65536, (1 - 0xF041) % 65536, 1) + struct.pack(">HHH", 0, 0, 0)
    records = b"".join(struct.pack(">HHI", p, e, 4 + 8 * len(cmaps)) for p, e in cmaps)
    cmap = struct.pack(">HH", 0, len(cmaps)) + records + subtable
    return sfnt({"head": head, "hhea": hhea, "maxp": maxp, "hmtx": hmtx, "loca": loca, "glyf": b"", "cmap": cmap})


def font_setup(*fonts, content=SHOW):
    """Fonts /F0, /F1, ... each given as a function of the builder returning
    the font dictionary text; their object numbers land in `numbers`."""
    numbers = []

    def setup(builder):
        numbers.clear()  # each document built from the setup numbers its own fonts
        for font in fonts:
            numbers.append(builder.add(font(builder) if callable(font) else font))
        entries = " ".join(f"/F{index} {ref(number)}" for index, number in enumerate(numbers))
        return f"<< /Font << {entries} >> >>", content

    return setup, numbers


def embedded(subtype="TrueType", base="Test", key="FontFile2", program=None, program_dictionary="", flags=32,
             extra=f"{WIDTHS} /Encoding /WinAnsiEncoding"):
    """A font whose descriptor embeds `program` (a TrueType program by default) under `key`."""

    def font(builder):
        data = truetype_program() if program is None else program
        stream = builder.add_stream(data, program_dictionary)
        descriptor = builder.add(
            f"<< /Type /FontDescriptor /FontName /{base} /Flags {flags} /FontBBox [0 0 1000 1000] /ItalicAngle 0"
            f" /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 /{key} {ref(stream)} >>"
        )
        return f"<< /Type /Font /Subtype /{subtype} /BaseFont /{base} {extra} /FontDescriptor {ref(descriptor)} >>"

    return font


def font_failures(data, profile):
    """(rule without prefix, message) of every reported failure, sorted, and the failed checks."""
    report = validate_pdf_bytes(data, profile=profile)
    return sorted(rule_messages(report, prefixed=False)), report.checks.failed


def test_an_embedded_truetype_font_passes_every_profile():
    setup, _ = font_setup(embedded())
    for part, level in [(1, "b"), (2, "b"), (3, "u")]:
        data, _ = page_document(part, level, setup)
        assert font_failures(data, f"{part}{level}") == ([], 0)


def broken_font(subtype_entry):
    """A font dictionary broken in every way the font dictionary rules look
    at: /Type /Fnt, no /BaseFont, /FirstChar, /LastChar or /Widths, and a
    descriptor whose FontFile3 has an unsupported subtype and holds no font
    program; `subtype_entry` is written in place of its /Subtype."""

    def font(builder):
        program = builder.add_stream(b"not a font program", "/Subtype /Bogus")
        descriptor = builder.add(f"<< /Type /FontDescriptor /FontName /X /Flags 32 /FontFile3 {ref(program)} >>")
        return f"<< /Type /Fnt {subtype_entry} /FontDescriptor {ref(descriptor)} >>"

    return font


BROKEN_DICTIONARY = ["FONT-BASEFONT-001", "FONT-EMBEDDING-001", "FONT-FILE-SUBTYPE-001", "FONT-FIRSTCHAR-001",
                     "FONT-LASTCHAR-001", "FONT-TYPE-001", "FONT-WIDTHS-001"]


# An unrecognised or missing /Subtype is not a finding: the font is passed
# over by every font rule, so FONT-SUBTYPE-001 has nothing to report under any
# profile. The recognised subtypes show what the same dictionary fails.
@pytest.mark.parametrize(
    "font, rules",
    [
        pytest.param(broken_font("/Subtype /Type1"), BROKEN_DICTIONARY, id="Type1"),
        pytest.param(broken_font("/Subtype /TrueType"), sorted(BROKEN_DICTIONARY + ["TRUETYPE-NONSYMBOLIC-ENCODING-001"]),
                     id="TrueType"),
        pytest.param(broken_font("/Subtype /OpenType"), [], id="OpenType subtype"),
        pytest.param(broken_font(""), [], id="no subtype"),
        pytest.param(broken_font("/Subtype (TrueType)"), [], id="subtype not a name"),
        pytest.param("[/Not /A /Dictionary]", [], id="not a dictionary"),
    ],
)
@pytest.mark.parametrize("part", [1, 2])
def test_fonts_outside_the_recognised_subtypes_are_ignored_by_every_font_rule(font, rules, part):
    setup, _ = font_setup(font)
    data, _ = page_document(part, "b", setup)
    found, checks = font_failures(data, f"{part}b")
    assert [rule for rule, _ in found] == rules
    assert checks == len(rules)


def test_unused_font_is_not_inspected():
    setup, _ = font_setup("<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Helvetica >>", content=b"0 0 m 1 1 l S")
    data, _ = page_document(1, "b", setup)
    assert font_failures(data, "1b") == ([], 0)


@pytest.mark.parametrize(
    "font, failing",
    [
        pytest.param("/Subtype /Type1 /BaseFont /Helvetica", [], id="standard 14"),
        pytest.param("/Subtype /Type1 /BaseFont /ABCDEF+Helvetica", ["FIRSTCHAR", "LASTCHAR", "WIDTHS"],
                     id="subset prefix"),
        pytest.param("/Subtype /TrueType /BaseFont /Arial", ["FIRSTCHAR", "LASTCHAR", "WIDTHS"], id="TrueType"),
        pytest.param(f"/Subtype /TrueType /BaseFont /Arial {WIDTHS}", [], id="95 widths"),
        pytest.param("/Subtype /TrueType /BaseFont /Arial /FirstChar 32 /LastChar 126 /Widths ["
                     + " ".join(["500"] * 94) + "]", ["WIDTHS"], id="94 widths"),
        pytest.param("/Subtype /TrueType /BaseFont /Arial /FirstChar 32 /LastChar 31 /Widths []", [],
                     id="no codes"),
        pytest.param("/Subtype /TrueType /BaseFont /Arial /FirstChar 1.0 /LastChar 1 /Widths [1]",
                     ["FIRSTCHAR", "WIDTHS"], id="real FirstChar"),
        pytest.param("/Subtype /TrueType /BaseFont /Arial /FirstChar -9223372036854775807 /LastChar 9223372036854775807"
                     " /Widths []", ["WIDTHS"], id="span overflows"),
    ],
)
def test_first_char_last_char_and_widths(font, failing):
    setup, numbers = font_setup(f"<< /Type /Font {font} >>")
    data, _ = page_document(1, "b", setup)
    found, _ = failures_of(data, "1b")
    checked = [(rule.split("-")[2], message, number) for rule, message, number in found
               if rule.split("-")[2] in ("FIRSTCHAR", "LASTCHAR", "WIDTHS")]
    assert [rule for rule, _, _ in checked] == failing
    for _, message, number in checked:
        assert message.startswith(f"font object {numbers[0]} 0 has a missing")
        assert number == (numbers[0], 0)


@pytest.mark.parametrize(
    "font, rules",
    [
        ("/Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0] /CharProcs << >>"
         " /Encoding << /Differences [65 /A] >> /FirstChar 65 /LastChar 66 /Widths [1 1]",
         # No /BaseFont needed; the empty /CharProcs lacks the shown glyph.
         ["TYPE1-GLYPH-PRESENCE-001"]),
        ("/Subtype /Type1 /BaseFont 5 /FirstChar 65 /LastChar 66 /Widths [1 1]", ["FONT-BASEFONT-001"]),
        ("/Type /Fnt /Subtype /Type1 /BaseFont /Helvetica", ["FONT-TYPE-001"]),
    ],
)
def test_type_and_base_font(font, rules):
    if not font.startswith("/Type "):
        font = "/Type /Font " + font
    setup, _ = font_setup(f"<< {font} >>")
    data, _ = page_document(2, "b", setup)
    found = [rule for rule, _ in font_failures(data, "2b")[0] if rule != "FONT-EMBEDDING-001"]
    assert found == rules


def test_missing_base_font_message():
    setup, numbers = font_setup("<< /Type /Font /Subtype /TrueType /Encoding /WinAnsiEncoding " + WIDTHS + " >>")
    data, _ = page_document(1, "b", setup)
    assert reported(data, "1b", "FONT-BASEFONT-001")[0] == [
        (f"font object {numbers[0]} 0 has a missing or invalid /BaseFont", (numbers[0], 0))
    ]


@pytest.mark.parametrize(
    "program_subtype, pdfa1, pdfa2",
    [
        ("OpenType", "uses unsupported embedded font subtype /OpenType", None),
        ("Type1C", None, None),
        ("Foo", "uses unsupported embedded font subtype /Foo", "uses unsupported embedded font subtype /Foo"),
    ],
)
def test_font_file_subtype(program_subtype, pdfa1, pdfa2):
    font = embedded("Type1", key="FontFile3", program_dictionary=f"/Subtype /{program_subtype}", extra=WIDTHS)
    setup, numbers = font_setup(font)
    for part, expected in [(1, pdfa1), (2, pdfa2)]:
        data, _ = page_document(part, "b", setup)
        result = reported(data, f"{part}b", "FONT-FILE-SUBTYPE-001")[0]
        assert result == ([] if expected is None else [(f"font object {numbers[0]} 0 {expected}", (numbers[0], 0))])


@pytest.mark.parametrize(
    "key, program, dictionary, is_embedded",
    [
        ("FontFile", b"%!PS-AdobeFont-1.0: Test 001\ncurrentfile eexec\n\x00\x01", "", True),
        ("FontFile", b"%!PS-AdobeFont-1.0: Test 001\n/FontName /Test def\n", "", False),
        ("FontFile", b"%!FontType1-1.0: Test 001\ncurrentfile eexec\n", "", True),
        ("FontFile", b"%!FontType1-1.0: Test 001\n/FontName /Test def\n", "", False),
        ("FontFile", b"%!FontType: Test 001\ncurrentfile eexec\n", "", False),
        ("FontFile", b"\x80\x01\x05\x00\x00\x00%!PS-\x80\x02\x01\x00\x00\x00\x00", "", True),
        ("FontFile2", truetype_program(), "", True),
        ("FontFile2", b"\0\1\0\0" + b"\0" * 8, "", False),
        ("FontFile3", truetype_program(), "/Subtype /OpenType", True),
        ("FontFile3", truetype_program(), "/Subtype /Type1C", False),
        ("FontFile3", truetype_program(), "", False),
    ],
)
def test_embedded_programs(key, program, dictionary, is_embedded):
    font = embedded("Type1", key=key, program=program, program_dictionary=dictionary, extra=WIDTHS)
    setup, numbers = font_setup(font)
    data, _ = page_document(2, "b", setup)
    message = f"font program is not embedded for font object {numbers[0]} 0"
    expected = [] if is_embedded else [(message, (numbers[0], 0))]
    assert reported(data, "2b", "FONT-EMBEDDING-001")[0] == expected


def test_invisible_first_use_is_not_an_embedding_failure():
    font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"
    for content, failing in [(b"BT 3 Tr /F0 12 Tf (A) Tj 0 Tr (B) Tj ET", False), (SHOW, True)]:
        setup, _ = font_setup(font, content=content)
        data, _ = page_document(2, "b", setup)
        assert bool(reported(data, "2b", "FONT-EMBEDDING-001")[0]) is failing


def test_pdfua_embedding_message_is_the_font_description():
    setup, numbers = font_setup("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
    data, _ = page_document(2, "b", setup)
    assert reported(data, "ua1", "FONT-EMBEDDING-001")[0] == [(f"font object {numbers[0]} 0", (numbers[0], 0))]


def test_ten_fonts_without_programs_give_one_failure_with_ten_checks():
    fonts = ["<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"] * 10
    content = b"BT " + b" ".join(b"/F%d 12 Tf (A) Tj" % index for index in reversed(range(10))) + b" ET"
    setup, numbers = font_setup(*fonts, content=content)
    data, _ = page_document(1, "b", setup)
    assert reported(data, "1b", "FONT-EMBEDDING-001") == (
        [(f"font program is not embedded for font object {numbers[0]} 0", None)],
        10,
    )


def type0(descendant_of, encoding="/Identity-H"):
    """A Type0 font whose single descendant is made by `descendant_of(builder)`."""

    def font(builder):
        return (
            f"<< /Type /Font /Subtype /Type0 /BaseFont /Test /Encoding {encoding}"
            f" /DescendantFonts [{descendant_of(builder)}] >>"
        )

    return font


def cid_font_type2(font_file=True, map_entry=" /CIDToGIDMap /Identity"):
    def descendant(builder):
        file_entry = f" /FontFile2 {ref(builder.add_stream(truetype_program()))}" if font_file else ""
        descriptor = builder.add(
            f"<< /Type /FontDescriptor /FontName /Test /Flags 4 /FontBBox [0 0 1 1] /ItalicAngle 0 /Ascent 1"
            f" /Descent 0 /CapHeight 1 /StemV 1{file_entry} >>"
        )
        return ref(
            builder.add(
                "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Test /CIDSystemInfo << /Registry (Adobe)"
                f" /Ordering (Identity) /Supplement 0 >> /FontDescriptor {ref(descriptor)}{map_entry} >>"
            )
        )

    return descendant


def test_descendant_without_program_is_reported_for_the_descendant():
    setup, numbers = font_setup(type0(cid_font_type2(font_file=False)))
    data, _ = page_document(1, "b", setup)
    descendant = numbers[0] - 1
    assert reported(data, "1b", "FONT-EMBEDDING-001") == (
        [(f"font program is not embedded for descendant font object {descendant} 0", (descendant, 0))],
        1,
    )


@pytest.mark.parametrize(
    "map_entry, content, pdfa1, pdfa2",
    [
        (" /CIDToGIDMap /Identity", SHOW, False, False),
        ("", SHOW, True, True),
        (" /CIDToGIDMap /Other", SHOW, True, True),
        ("", b"BT 3 Tr /F0 12 Tf (AB) Tj ET", False, True),
    ],
)
def test_cid_to_gid_map(map_entry, content, pdfa1, pdfa2):
    setup, numbers = font_setup(type0(cid_font_type2(map_entry=map_entry)), content=content)
    for profile, failing in [("1b", pdfa1), ("2b", pdfa2), ("ua1", pdfa2)]:
        data, _ = page_document(1 if profile == "1b" else 2, "b", setup)
        message = f"font object {numbers[0]} 0 has a used Type 2 CIDFont descendant without a valid /CIDToGIDMap"
        assert reported(data, profile, "CIDTOGIDMAP-001")[0] == ([(message, (numbers[0], 0))] if failing else [])


def test_type0_font_that_is_its_own_descendant_is_recorded_once():
    def font(builder):
        number = builder.reserve()
        return builder.add(
            f"<< /Type /Font /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [{ref(number)}] >>", number
        )

    numbers = []

    def setup(builder):
        numbers.append(font(builder))
        return f"<< /Font << /F0 {ref(numbers[0])} >> >>", SHOW

    data, _ = page_document(1, "b", setup)
    assert reported(data, "1b", "FONT-BASEFONT-001") == (
        [(f"font object {numbers[0]} 0 has a missing or invalid /BaseFont", (numbers[0], 0))],
        1,
    )


TWO_SYMBOLIC_CMAPS = "is symbolic but its embedded TrueType program contains 2 cmap subtables"
NONSYMBOLIC = "is non-symbolic but lacks an unmodified MacRomanEncoding or WinAnsiEncoding"
UNICODE = (
    "is non-symbolic but does not define a correct MacRomanEncoding or WinAnsiEncoding mapping to the Adobe Glyph "
    "List and Microsoft Unicode cmap"
)


@pytest.mark.parametrize(
    "encoding, cmaps, flags, expected",
    [
        ("/WinAnsiEncoding", [(3, 1)], 32, {}),
        ("<< /BaseEncoding /WinAnsiEncoding /Differences [65 /A] >>", [(3, 1)], 32,
         {"1b": [("TRUETYPE-NONSYMBOLIC-ENCODING-001", NONSYMBOLIC)]}),
        ("<< /BaseEncoding /WinAnsiEncoding /Differences [65 /Abc] >>", [(3, 1)], 32,
         {"1b": [("TRUETYPE-NONSYMBOLIC-ENCODING-001", NONSYMBOLIC)],
          "2b": [("TRUETYPE-NONSYMBOLIC-ENCODING-001", NONSYMBOLIC)],
          "ua1": [("TRUETYPE-NONSYMBOLIC-ENCODING-001", UNICODE)]}),
        ("<< /BaseEncoding /MacRomanEncoding /Differences [65 /A] >>", [(1, 0)], 32,
         {"1b": [("TRUETYPE-NONSYMBOLIC-ENCODING-001", NONSYMBOLIC)],
          "2b": [("TRUETYPE-NONSYMBOLIC-ENCODING-001", NONSYMBOLIC)],
          "ua1": [("TRUETYPE-NONSYMBOLIC-ENCODING-001", UNICODE)]}),
        ("/WinAnsiEncoding", [(1, 0)], 32, {"ua1": [("TRUETYPE-NONSYMBOLIC-ENCODING-001", UNICODE)]}),
        ("/StandardEncoding", [(3, 1)], 32,
         {"1b": [("TRUETYPE-NONSYMBOLIC-ENCODING-001", NONSYMBOLIC)],
          "2b": [("TRUETYPE-NONSYMBOLIC-ENCODING-001", NONSYMBOLIC)],
          "ua1": [("TRUETYPE-NONSYMBOLIC-ENCODING-001", UNICODE)]}),
        ("/WinAnsiEncoding", [(3, 0)], 32,
         {"1b": [("TRUETYPE-NONSYMBOLIC-ENCODING-001",
                  "is non-symbolic but its embedded TrueType program has 1 cmap subtables including a Microsoft"
                  " Symbol cmap")],
          "2b": [("TRUETYPE-NONSYMBOLIC-CMAP-001",
                  "is non-symbolic but its embedded TrueType program has 1 cmap subtables including a Microsoft"
                  " Symbol cmap")],
          "ua1": [("TRUETYPE-NONSYMBOLIC-CMAP-001",
                   "is non-symbolic but its embedded TrueType program has 1 cmap subtables including a Microsoft"
                   " Symbol cmap"), ("TRUETYPE-NONSYMBOLIC-ENCODING-001", UNICODE)]}),
        (None, [(3, 0)], 4, {}),
        (None, [(3, 0), (1, 0)], 4, {"1b": [("TRUETYPE-SYMBOLIC-CMAP-001", TWO_SYMBOLIC_CMAPS)]}),
        (None, [(3, 1), (1, 0)], 4,
         {profile: [("TRUETYPE-SYMBOLIC-CMAP-001", TWO_SYMBOLIC_CMAPS)] for profile in ("1b", "2b", "ua1")}),
        ("/WinAnsiEncoding", [(3, 0)], 4,
         {profile: [("TRUETYPE-SYMBOLIC-ENCODING-001", "is symbolic but specifies an /Encoding")]
          for profile in ("1b", "2b", "ua1")}),
        ("<< /Differences [65 /A] >>", [(3, 0)], 4, {}),
    ],
)
def test_truetype_encodings_and_cmaps(encoding, cmaps, flags, expected):
    extra = WIDTHS + ("" if encoding is None else f" /Encoding {encoding}")
    setup, numbers = font_setup(embedded(program=truetype_program(cmaps), flags=flags, extra=extra))
    for profile in ("1b", "2b", "ua1"):
        data, _ = page_document(2 if profile == "ua1" else int(profile[0]), "b", setup)
        found = rule_messages(validate_pdf_bytes(data, profile=profile), "TRUETYPE", prefixed=False)
        # Whether the shown glyphs are found through these cmaps is the glyph
        # rules' concern (test_glyphs.py): a non-symbolic font with only a
        # Symbol cmap also misses them.
        found = [(rule, message) for rule, message in found if "GLYPH" not in rule]
        prefix = f"font object {numbers[0]} 0 "
        assert found == [(rule, prefix + message) for rule, message in expected.get(profile, [])], profile


def test_font_program_beyond_the_decoded_size_limit():
    bomb = zlib.compress(b"\0" * (2 << 20))
    setup, _ = font_setup(embedded(program=bomb, program_dictionary="/Filter /FlateDecode"))
    data, _ = page_document(2, "b", setup)
    limits = SafetyLimits(max_decoded_stream_size=1 << 20)
    message = "^embedded font program exceeds the decoded-size limit of 1048576 bytes$"
    with pytest.raises(SafetyLimitError, match=message):
        validate_pdf_bytes(data, profile="2b", limits=limits)
    # Without the font's use the program is never decoded.
    setup, _ = font_setup(embedded(program=bomb, program_dictionary="/Filter /FlateDecode"), content=b"")
    data, _ = page_document(2, "b", setup)
    assert validate_pdf_bytes(data, profile="2b", limits=limits).failures == []


@pytest.mark.parametrize(
    "name, profile, expected",
    [
        # Subset CFF programs (FontFile3 /Type1C) written by Ghostscript.
        ("gs-pdfwrite-pdfa2b.pdf", "2b", []),
        # Symbolic TrueType subsets with one cmap, written by LibreOffice.
        ("lo-writer-pdfa1b.pdf", "1b", []),
        # The standard 14 fonts, not embedded.
        ("gs-pdfwrite.pdf", "1b", [("FONT-EMBEDDING-001", "font program is not embedded for font object 11 0")]),
    ],
)
def test_fonts_of_real_documents(name, profile, expected):
    found = rule_messages(validate_pdf_bytes((REAL / name).read_bytes(), profile=profile), prefixed=False)
    assert [(rule, message) for rule, message in found if rule.startswith(("FONT-", "TRUETYPE-", "TYPE0-"))] == expected
