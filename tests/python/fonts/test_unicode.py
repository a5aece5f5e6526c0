"""Unicode mapping of used fonts: ToUnicode maps of rendered text and their
exemptions, reserved ToUnicode values, Private Use Area text outside
/ActualText, names that are not valid UTF-8, and the ToUnicode mapping
limit, as each profile family reports them."""

import pytest

from vaskel import SafetyLimitError, SafetyLimits, validate_pdf_bytes
from pdf_builder import page_document, ref
from report_reading import reported

PROFILES = ["1b", "1a", "2b", "2a", "2u", "3b", "3a", "3u", "ua1"]
MAPPING_PROFILES = {"1a", "2a", "2u", "3a", "3u", "ua1"}
VALUE_PROFILES = {"2a", "2u", "3a", "3u", "ua1"}
TYPE3_EXEMPT = {"2a", "2u", "3a", "3u"}

SHOW = b"BT /F0 12 Tf (AB) Tj ET"

MISSING = "does not define a ToUnicode CMap for rendered text"
UNRESOLVED = "has an unresolved ToUnicode entry"
NOT_A_STREAM = "has a ToUnicode entry that is not a CMap stream"
MALFORMED = "has a malformed ToUnicode CMap"
UNMAPPED = "has rendered character codes missing from or invalid in its ToUnicode CMap"
RESERVED = "has a ToUnicode CMap value of U+0000, U+FEFF, or U+FFFE"
PRIVATE_USE = "maps rendered text to the Unicode Private Use Area without enclosing /ActualText"


def to_unicode(body: str) -> bytes:
    return (
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
        "1 begincodespacerange <00> <FF> endcodespacerange\n"
        f"{body}\nendcmap CMapName currentdict /CMap defineresource pop end end\n"
    ).encode()


AB = to_unicode("2 beginbfchar <41> <0041> <42> <0042> endbfchar")


def stream(data: bytes):
    return lambda builder: ref(builder.add_stream(data))


def simple(subtype="Type1", encoding="/WinAnsiEncoding", tounicode=None, descriptor=None):
    """A simple font; `tounicode` and `descriptor` are text or functions of the builder."""

    def font(builder):
        extra = ""
        if encoding is not None:
            extra += f" /Encoding {encoding}"
        if tounicode is not None:
            extra += f" /ToUnicode {tounicode(builder) if callable(tounicode) else tounicode}"
        if descriptor is not None:
            extra += f" /FontDescriptor {ref(builder.add(descriptor))}"
        if subtype == "Type3":
            return (
                "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0]"
                " /CharProcs << /A 1 0 R >> /Resources << >> /FirstChar 65 /LastChar 66 /Widths [1 1]"
                f"{extra} >>"
            )
        return f"<< /Type /Font /Subtype /{subtype} /BaseFont /Test{extra} >>"

    return font


def type0(ordering="Japan1", tounicode=None):
    def font(builder):
        descendant = builder.add(
            "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Test"
            f" /CIDSystemInfo << /Registry (Adobe) /Ordering ({ordering}) /Supplement 0 >> >>"
        )
        extra = "" if tounicode is None else f" /ToUnicode {tounicode(builder)}"
        return (
            "<< /Type /Font /Subtype /Type0 /BaseFont /Test /Encoding /Identity-H"
            f" /DescendantFonts [{ref(descendant)}]{extra} >>"
        )

    return font


def document(font, part=2, content=SHOW, extra=None):
    """A one-page PDF/A document showing `content` with `font` as /F0; the
    font's object number, the page's, and `extra(builder, font number)`'s."""
    numbers = []

    def setup(builder):
        numbers.clear()
        numbers.append(builder.add(font(builder)))
        if extra is not None:
            numbers.append(extra(builder, numbers[0]))
        return f"<< /Font << /F0 {ref(numbers[0])} >> >>", content

    data, pages = page_document(part, "b", setup)
    return data, numbers[0], pages[0], numbers[1:]


def part_of(profile):
    return 1 if profile[0] == "1" else 3 if profile[0] == "3" else 2


def mapping_rule(profile):
    return "FONT-UNICODE-MAPPING-001" if profile == "ua1" else "UNICODE-MAPPING-001"


def value_rule(profile):
    return "FONT-UNICODE-VALUE-001" if profile == "ua1" else "UNICODE-VALUE-001"


TYPE3_DIFFERENCES = "<< /Type /Encoding /Differences [65 /A /B] >>"


@pytest.mark.parametrize(
    "font, message",
    [
        # Encodings whose glyphs have known characters.
        (simple(), None),
        (simple("TrueType"), None),
        (simple("Type1", "/MacRomanEncoding"), None),
        (type0("Japan1"), None),
        (type0("Korea1"), None),
        # A Differences array, or no encoding at all, needs a map...
        (simple("Type1", "<< /BaseEncoding /WinAnsiEncoding /Differences [65 /A] >>"), MISSING),
        (simple("TrueType", None), MISSING),
        (simple("TrueType", "<< /Differences [65 /A] >>"), MISSING),
        (type0("Identity"), MISSING),
        # ...unless a Type 1 font's CharSet or rendered glyphs are all
        # standard or all Symbol glyphs.
        (simple("Type1", "<< /Differences [65 /A /B] >>", descriptor="<< /Type /FontDescriptor /CharSet (/A/B/space) >>"),
         None),
        (simple("Type1", "<< /Differences [65 /A /B] >>", descriptor="<< /Type /FontDescriptor /CharSet (/alpha/beta) >>"),
         None),
        (simple("Type1", "<< /Differences [65 /A /B] >>", descriptor="<< /Type /FontDescriptor /CharSet (/A/uni0410) >>"),
         MISSING),
        (simple("Type1", "<< /Differences [65 /alpha /beta] >>"), None),
        (simple("Type1", "<< /Differences [65 /alpha /uni0410] >>"), MISSING),
        (simple("MMType1", None), MISSING),
        # Unusable maps.
        (simple(encoding=None, tounicode="999 0 R"), UNRESOLVED),
        (simple(encoding=None, tounicode="<< /Length 0 >>"), NOT_A_STREAM),
        (simple(encoding=None, tounicode=stream(to_unicode("1 begincidrange <00> <FF> 1 endcidrange"))), MALFORMED),
        (simple(encoding=None, tounicode=stream(to_unicode("1 beginbfchar <41> <D800> endbfchar"))), MALFORMED),
        # A map without every rendered code, or with two-byte codes only.
        (simple(encoding=None, tounicode=stream(AB)), None),
        (simple(encoding=None, tounicode=stream(to_unicode("1 beginbfchar <41> <0041> endbfchar"))), UNMAPPED),
        (simple(encoding=None, tounicode=stream(to_unicode("1 beginbfrange <0041> <0042> <0041> endbfrange"))),
         UNMAPPED),
        (type0("Identity", stream(to_unicode("1 beginbfchar <4142> <0041> endbfchar"))), None),
        (type0("Identity", stream(to_unicode("1 beginbfchar <41> <0041> endbfchar"))), UNMAPPED),
    ],
)
@pytest.mark.parametrize("profile", PROFILES)
def test_rendered_unicode_mapping(font, message, profile):
    data, number, _, _ = document(font, part_of(profile))
    found = reported(data, profile, mapping_rule(profile))[0]
    failing = message is not None and profile in MAPPING_PROFILES
    assert found == ([(f"font object {number} 0 {message}", (number, 0))] if failing else [])


@pytest.mark.parametrize(
    "encoding, exempt",
    [(TYPE3_DIFFERENCES, True), ("<< /Differences [65 /A /B] >>", False), ("/WinAnsiEncoding", None)],
)
@pytest.mark.parametrize("profile", PROFILES)
def test_type3_fonts_with_differences_are_exempt_from_pdfa2(encoding, exempt, profile):
    data, number, _, _ = document(simple("Type3", encoding), part_of(profile))
    found = reported(data, profile, mapping_rule(profile))[0]
    failing = exempt is not None and profile in MAPPING_PROFILES and not (exempt and profile in TYPE3_EXEMPT)
    assert found == ([(f"font object {number} 0 {MISSING}", (number, 0))] if failing else [])


def test_invisible_text_and_unused_fonts_need_no_map():
    for content in (b"BT 3 Tr /F0 12 Tf (AB) Tj ET", b"BT 3 Tr /F0 12 Tf (A) Tj 0 Tr (B) Tj ET", b""):
        data, _, _, _ = document(simple(encoding=None), 2, content=content)
        assert reported(data, "2u", "UNICODE-MAPPING-001")[0] == []


RESERVED_MAP = to_unicode("2 beginbfchar <41> <0041> <42> <FEFF> endbfchar")


@pytest.mark.parametrize("visible", [True, False])
@pytest.mark.parametrize("profile", PROFILES)
def test_reserved_tounicode_values(visible, profile):
    content = SHOW if visible else b"BT 3 Tr /F0 12 Tf (AB) Tj ET"
    data, number, _, _ = document(simple(encoding=None, tounicode=stream(RESERVED_MAP)), part_of(profile), content)
    found = reported(data, profile, value_rule(profile))[0]
    failing = profile == "ua1" or (visible and profile in VALUE_PROFILES)
    assert found == ([(f"font object {number} 0 {RESERVED}", (number, 0))] if failing else [])
    # The reserved value is a mapping of its own: the codes are still mapped.
    assert reported(data, profile, mapping_rule(profile))[0] == []


def test_reserved_value_and_missing_code_are_both_reported():
    tounicode = stream(to_unicode("1 beginbfchar <41> <0000> endbfchar"))
    data, number, _, _ = document(simple(encoding=None, tounicode=tounicode), 2)
    assert reported(data, "2u", "UNICODE-VALUE-001")[0] == [(f"font object {number} 0 {RESERVED}", (number, 0))]
    assert reported(data, "2u", "UNICODE-MAPPING-001")[0] == [(f"font object {number} 0 {UNMAPPED}", (number, 0))]


PUA_MAP = to_unicode("2 beginbfchar <41> <E001> <42> <0042> endbfchar")


def struct_element(actual_text=True, kids="0", page=True):
    """A structure element over MCID 0 of the page (its /Pg reference is to the
    object the page will get: pages are added after `extra`)."""

    def extra(builder, font_number):
        text = " /ActualText (x)" if actual_text else ""
        # page_document adds the content stream and then the page.
        page_entry = f" /Pg {ref(font_number + 3)}" if page else ""
        return builder.add(f"<< /Type /StructElem /S /Span{text}{page_entry} /K {kids} >>")

    return extra


@pytest.mark.parametrize(
    "content, extra, failing",
    [
        (b"BT /F0 12 Tf (A) Tj ET", None, True),
        (b"BT /F0 12 Tf (B) Tj ET", None, False),
        (b"/Span << /ActualText (x) >> BDC BT /F0 12 Tf (A) Tj ET EMC", None, False),
        (b"/Span << /ActualText (x) >> BDC /P << /MCID 0 >> BDC BT /F0 12 Tf (A) Tj ET EMC EMC", None, False),
        (b"/Span << /ActualText (x) >> BDC EMC BT /F0 12 Tf (A) Tj ET", None, True),
        # Invisible text counts as well.
        (b"BT 3 Tr /F0 12 Tf (A) Tj ET", None, True),
        # Structure elements with /ActualText over the marked content.
        (b"/P << /MCID 0 >> BDC BT /F0 12 Tf (A) Tj ET EMC", struct_element(), False),
        (b"/P << /MCID 0 >> BDC BT /F0 12 Tf (A) Tj ET EMC", struct_element(kids="[1 << /Type /MCR /MCID 0 >>]"),
         False),
        (b"/P << /MCID 0 >> BDC BT /F0 12 Tf (A) Tj ET EMC", struct_element(actual_text=False), True),
        (b"/P << /MCID 0 >> BDC BT /F0 12 Tf (A) Tj ET EMC", struct_element(page=False), True),
        (b"/P << /MCID 0 >> BDC BT /F0 12 Tf (A) Tj ET EMC", struct_element(kids="1"), True),
        # One finding however many runs qualify.
        (b"BT /F0 12 Tf (A) Tj (AA) Tj ET", None, True),
    ],
)
@pytest.mark.parametrize("profile", ["1a", "2u", "2a", "3a", "ua1"])
def test_private_use_area_without_actual_text(content, extra, failing, profile):
    font = simple(encoding=None, tounicode=stream(PUA_MAP))
    data, number, page, _ = document(font, part_of(profile), content, extra)
    if extra is not None:
        assert page == (number + 3)
    found = reported(data, profile, "UNICODE-PUA-ACTUALTEXT-001")[0]
    reports = failing and profile in {"2a", "3a"}
    assert found == ([(f"font object {number} 0 {PRIVATE_USE}", (number, 0))] if reports else [])


def test_tounicode_mapping_limit():
    body = "3 beginbfchar <41> <0041> <42> <0042> <43> <0043> endbfchar"
    data, _, _, _ = document(simple(encoding=None, tounicode=stream(to_unicode(body))), 2)
    with pytest.raises(SafetyLimitError, match="^ToUnicode CMap expands to 3 mappings, exceeding the configured "
                                               "2-mapping limit$"):
        validate_pdf_bytes(data, profile="2u", limits=SafetyLimits(max_unicode_cmap_mappings=2))
    assert reported(data, "2u", "UNICODE-MAPPING-001")[0] == []


def test_default_mapping_limit_is_exact():
    # Sixteen full ranges and 16,385 single codes: 1,000,001 mappings.
    ranges = "\n".join(f"<{i:02X}0000> <{i:02X}FFFF> <0041>" for i in range(15))
    chars = "\n".join(f"<10{i:04X}> <0041>" for i in range(1000001 - 15 * 65536))
    body = f"15 beginbfrange\n{ranges}\nendbfrange\n{1000001 - 15 * 65536} beginbfchar\n{chars}\nendbfchar"
    data, _, _, _ = document(simple(encoding=None, tounicode=stream(to_unicode(body))), 2)
    with pytest.raises(SafetyLimitError, match="^ToUnicode CMap expands to 1000001 mappings, exceeding the configured "
                                               "1000000-mapping limit$"):
        validate_pdf_bytes(data, profile="2u")


FONT_NAME = "a font /BaseFont name is not valid UTF-8"
SEPARATION = "a Separation colourant name is not valid UTF-8"
DEVICEN = "a DeviceN colourant name is not valid UTF-8"
TINT = "<< /FunctionType 2 /Domain [0 1] /N 1 >>"


def names_document(part, resources, pages=1):
    """Pages sharing `resources(builder)` -> (resources text, object number
    that findings should name or None for the page)."""
    holder = {}

    def setup(builder):
        text, number = resources(builder)
        holder["number"] = number
        return text, SHOW

    data, kids = page_document(part, "b", setup, pages=pages)
    number = holder["number"]
    return data, (kids[0], 0) if number is None else (number, 0)


def font_resources(base_font, indirect):
    def resources(builder):
        font = f"<< /Type /Font /Subtype /Type1 /BaseFont /{base_font} /Encoding /WinAnsiEncoding >>"
        if indirect:
            number = builder.add(font)
            return f"<< /Font << /F0 {ref(number)} >> >>", number
        return f"<< /Font << /F0 {font} >> >>", None

    return resources


def colour_resources(space, indirect):
    def resources(builder):
        fonts = f"/Font << /F0 {ref(builder.add('<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>'))} >>"
        if indirect:
            number = builder.add(space)
            return f"<< {fonts} /ColorSpace << /CS0 {ref(number)} >> >>", number
        return f"<< {fonts} /ColorSpace << /CS0 {space} >> >>", None

    return resources


def shared_resources(builder):
    # A direct font inside resources that are one object of their own.
    number = builder.add("<< /Font << /F0 << /Type /Font /Subtype /Type1 /BaseFont /Foo#FF >> >> >>")
    return ref(number), number


@pytest.mark.parametrize(
    "resources, message",
    [
        (font_resources("Foo#FF", True), FONT_NAME),
        (font_resources("Foo#FF", False), FONT_NAME),
        (font_resources("Caf#C3#A9", True), None),
        (colour_resources(f"[/Separation /Spot#C3 /DeviceRGB {TINT}]", True), SEPARATION),
        (colour_resources(f"[/Separation /Spot#C3 /DeviceRGB {TINT}]", False), SEPARATION),
        (colour_resources(f"[/DeviceN [/Ok /Bad#FE] /DeviceRGB {TINT}]", False), DEVICEN),
        (colour_resources(f"[/DeviceN [/Ok /Fine] /DeviceRGB {TINT}]", False), None),
        (shared_resources, FONT_NAME),
    ],
)
@pytest.mark.parametrize("profile", ["1b", "2b", "2u", "3b", "ua1"])
def test_names_that_are_not_utf8(resources, message, profile):
    failing = message is not None and profile[0] in "23"
    data, context = names_document(part_of(profile), resources)
    found = reported(data, profile, "UNICODE-NAME-001")[0]
    assert found == ([(message, context)] if failing else [])


@pytest.mark.parametrize("resources", [font_resources("Foo#FF", True), shared_resources])
def test_objects_shared_by_pages_give_one_finding(resources):
    data, context = names_document(2, resources, pages=3)
    assert reported(data, "2b", "UNICODE-NAME-001")[0] == [(FONT_NAME, context)]


def test_name_findings_are_sorted_by_object_and_kept_once():
    def resources(builder):
        font = builder.add("<< /Type /Font /Subtype /Type1 /BaseFont /Foo#FF >>")
        space = builder.add(f"[/Separation /Spot#C3 /DeviceRGB {TINT}]")
        # The page's own findings name the page, which comes after both objects.
        return (f"<< /Font << /F0 {ref(font)} /F1 << /Type /Font /BaseFont /B#E9 >> >>"
                f" /ColorSpace << /CS0 {ref(space)} /CS1 [/DeviceN [/Bad#FE] /DeviceRGB {TINT}] >> >>"), font

    one, _ = names_document(2, resources, pages=1)
    two, _ = names_document(2, resources, pages=2)
    first = validate_pdf_bytes(one, profile="2b")
    second = validate_pdf_bytes(two, profile="2b")
    # The first finding in object order is the font's; the ids disagree.
    assert [(f.message, f.object_id) for f in first.failures if "UNICODE-NAME" in f.rule_id] == [(FONT_NAME, None)]
    # The second page adds its own two findings of the direct resources.
    names = [f for f in second.failures if "UNICODE-NAME" in f.rule_id]
    assert [(f.message, f.object_id) for f in names] == [(FONT_NAME, None)]
