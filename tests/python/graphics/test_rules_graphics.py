"""Graphics state and transparency: used ExtGState dictionaries, halftones,
transparency groups and rendering intents, with the PDF/A-1 and
PDF/A-2/3 differences."""

import pytest

from vaskel import validate_pdf_bytes
from pdf_builder import icc_profile, page_document, ref
from report_reading import reported, rule_messages


def with_extgstate(entries):
    numbers = {}

    def setup(builder):
        numbers["gs"] = builder.add(f"<< /Type /ExtGState {entries} >>")
        return f"<< /ExtGState << /G0 {ref(numbers['gs'])} >> >>", b"/G0 gs 0 0 m 1 1 l S"

    return setup, numbers


@pytest.mark.parametrize(
    "entries, rule, pdfa1, pdfa2",
    [
        ("/CA 0.999", "EXTGSTATE-STROKE-ALPHA-001", "used ExtGState dictionary has stroke alpha 0.999 instead of 1", None),
        ("/CA 0.9999995", "EXTGSTATE-STROKE-ALPHA-001", None, None),
        ("/ca 0.5", "EXTGSTATE-FILL-ALPHA-001", "used ExtGState dictionary has fill alpha 0.5 instead of 1", None),
        ("/BM /Multiply", "EXTGSTATE-BLEND-MODE-001",
         "used ExtGState dictionary has /BM /Multiply outside PDF/A-1's allowed set", None),
        ("/BM /Foo", "EXTGSTATE-BLEND-MODE-001", "used ExtGState dictionary has /BM /Foo outside PDF/A-1's allowed set",
         "used ExtGState dictionary has unsupported blend mode /Foo"),
        ("/BM /Normal", "EXTGSTATE-BLEND-MODE-001", None, None),
        ("/TR2 /Default", "EXTGSTATE-TR2-001", None, None),
        ("/TR2 /Identity", "EXTGSTATE-TR2-001", "used ExtGState dictionary has /TR2 other than /Default",
         "used ExtGState dictionary has /TR2 other than /Default"),
        ("/TR /Identity", "EXTGSTATE-TR-001", "used ExtGState dictionary contains /TR",
         "used ExtGState dictionary contains /TR"),
        ("/SMask << /S /Luminosity >>", "EXTGSTATE-SMASK-001", "used ExtGState dictionary has /SMask other than /None",
         None),
        ("/SMask /None", "EXTGSTATE-SMASK-001", None, None),
        ("/RI /Foo", "RENDERING-INTENT-001", "used ExtGState uses rendering intent /Foo",
         "used ExtGState uses rendering intent /Foo"),
        ("/RI /Perceptual", "RENDERING-INTENT-001", None, None),
        ("/HT << /HalftoneType 6 >>", "HALFTONE-TYPE-001", None,
         "a halftone dictionary has /HalftoneType 6 instead of 1 or 5"),
        ("/HT << /HalftoneType 1 /HalftoneName (x) >>", "HALFTONE-NAME-001", None,
         "a halftone dictionary contains /HalftoneName"),
        ("/HT << /HalftoneType 1 /TransferFunction /Identity >>", "HALFTONE-TRANSFER-FUNCTION-001", None,
         "a root halftone has an invalid /TransferFunction entry"),
    ],
)
@pytest.mark.parametrize("profile", ["1b", "2b"])
def test_used_extgstate_entries(profile, entries, rule, pdfa1, pdfa2):
    setup, numbers = with_extgstate(entries)
    data, _ = page_document(int(profile[0]), profile[1], setup)
    expected = pdfa1 if profile == "1b" else pdfa2
    found, _ = reported(data, profile, rule)
    assert found == ([] if expected is None else [(expected, (numbers["gs"], 0))])


def test_htp_is_reported_by_the_used_and_the_document_scan():
    setup, numbers = with_extgstate("/HTP [1]")
    data, _ = page_document(2, "b", setup)
    found, _ = reported(data, "2b", "EXTGSTATE-HTP-001")
    # Two instances with different texts: no object id, the first text.
    assert found == [("a used ExtGState dictionary contains /HTP", None)]
    assert reported(data, "1b", "EXTGSTATE-HTP-001")[0] == []


def test_type5_halftone_transfer_functions_by_colorant():
    halftone = (
        "/HT << /HalftoneType 5 /Default << /HalftoneType 1 /TransferFunction /Identity >>"
        " /Cyan << /HalftoneType 1 /TransferFunction /Identity >> /Spot1 << /HalftoneType 1 >> >>"
    )
    setup, numbers = with_extgstate(halftone)
    data, _ = page_document(2, "b", setup)
    found, checks = reported(data, "2b", "HALFTONE-TRANSFER-FUNCTION-001")
    assert found == [("a /Cyan halftone has an invalid /TransferFunction entry", None)]
    assert checks == 2


def test_indirect_extgstate_used_on_ten_pages_is_inspected_once():
    setup, numbers = with_extgstate("/TR /Identity")
    data, _ = page_document(2, "b", setup, pages=10)
    assert reported(data, "2b", "EXTGSTATE-TR-001") == ([("used ExtGState dictionary contains /TR", (numbers["gs"], 0))], 1)


def test_each_direct_extgstate_of_one_page_is_inspected():
    def setup(builder):
        return (
            "<< /ExtGState << /G0 << /CA 1 >> /G1 << /TR /Identity >> /G2 << /TR /Identity >> >> >>",
            b"/G0 gs /G1 gs /G2 gs /G1 gs",
        )

    data, _ = page_document(2, "b", setup)
    # Two direct dictionaries with /TR, each inspected once however often it is used.
    assert reported(data, "2b", "EXTGSTATE-TR-001") == ([("used ExtGState dictionary contains /TR", None)], 2)


@pytest.mark.parametrize("intent, fails", [(None, True), ("GTS_PDFA1", False)])
def test_transparent_page_without_blending_colour_space(intent, fails):
    setup, numbers = with_extgstate("/ca 0.5")
    data, kids = page_document(2, "b", setup, intent=intent)
    found, _ = reported(data, "2b", "TRANSPARENCY-GROUP-CS-001")
    expected = [("page contains transparency without a /Group /CS blending colour space", (kids[0], 0))]
    assert found == (expected if fails else [])


@pytest.mark.parametrize("profile, fails", [("1b", True), ("2b", False)])
def test_page_transparency_group(profile, fails):
    data, kids = page_document(
        int(profile[0]), profile[1], lambda b: ("<< >>", b""), page_extra=" /Group << /S /Transparency /CS /DeviceRGB >>"
    )
    found, _ = reported(data, profile, "TRANSPARENCY-GROUP-001")
    assert found == ([("page contains a transparency group", (kids[0], 0))] if fails else [])


def test_content_rendering_intent():
    data, _ = page_document(2, "b", lambda b: ("<< >>", b"/Foo ri /Perceptual ri"))
    assert reported(data, "2b", "RENDERING-INTENT-001")[0] == [("content in page 1 uses rendering intent /Foo", None)]


def test_pdfua_evaluates_no_graphics_rule():
    setup, _ = with_extgstate("/TR /Identity /BM /Foo")
    data, _ = page_document(2, "b", setup)
    report = validate_pdf_bytes(data, profile="ua1")
    assert rule_messages(report, "EXTGSTATE") == []


@pytest.mark.parametrize("profile, fails", [("1b", False), ("2b", True)])
def test_icc_cmyk_painted_with_overprint(profile, fails):
    def setup(builder):
        cmyk = builder.add_stream(icc_profile(b"CMYK", b"prtr"), "/N 4")
        gs = builder.add("<< /Type /ExtGState /op true /OPM 1 >>")
        return (
            f"<< /ExtGState << /G0 {ref(gs)} >> /ColorSpace << /CS0 [/ICCBased {ref(cmyk)}] >> >>",
            b"/G0 gs /CS0 cs 0 0 0 1 sc 0 0 1 1 re f",
        )

    data, _ = page_document(int(profile[0]), profile[1], setup)
    found, _ = reported(data, profile, "ICCBased-CMYK-OVERPRINT-001")
    expected = [("page 1 paints ICCBased CMYK with overprint mode 1 and enabled overprinting", None)]
    assert found == (expected if fails else [])


@pytest.mark.parametrize("profile, fails", [("1b", False), ("2b", True)])
def test_form_using_resources_of_its_page(profile, fails):
    def setup(builder):
        gs = builder.add("<< /Type /ExtGState /LW 1 >>")
        form = builder.add_stream(b"/G0 gs", "/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << >>")
        return f"<< /ExtGState << /G0 {ref(gs)} >> /XObject << /X0 {ref(form)} >> >>", b"/X0 Do"

    data, kids = page_document(int(profile[0]), profile[1], setup)
    found, _ = reported(data, profile, "CONTENT-RESOURCES-001")
    expected = [("page 1/XObject /X0 refers to resources inherited from its page: G0", (kids[0], 0))]
    assert found == (expected if fails else [])


IMAGE = "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8"


@pytest.mark.parametrize(
    "dictionary, rule, pdfa1, pdfa2",
    [
        (f"{IMAGE} /SMask %MASK%", "XOBJECT-SMASK-001", "invoked XObject dictionary contains /SMask", None),
        (f"{IMAGE} /Intent /Foo", "RENDERING-INTENT-001", "invoked image uses rendering intent /Foo",
         "invoked image uses rendering intent /Foo"),
        ("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Group << /S /Transparency /CS /DeviceRGB >>",
         "TRANSPARENCY-GROUP-001", "invoked Form contains a transparency group", None),
    ],
)
@pytest.mark.parametrize("profile", ["1b", "2b"])
def test_invoked_xobjects(profile, dictionary, rule, pdfa1, pdfa2):
    numbers = {}

    def setup(builder):
        mask = builder.add_stream(b"\0", IMAGE)
        numbers["x"] = builder.add_stream(b"\0", dictionary.replace("%MASK%", ref(mask)))
        return f"<< /XObject << /X0 {ref(numbers['x'])} >> >>", b"/X0 Do"

    data, _ = page_document(int(profile[0]), profile[1], setup)
    expected = pdfa1 if profile == "1b" else pdfa2
    assert reported(data, profile, rule)[0] == ([] if expected is None else [(expected, (numbers["x"], 0))])


def test_halftone_scan_of_unused_objects():
    numbers = {}

    def setup(builder):
        numbers["ht"] = builder.add("<< /Type /Halftone /HalftoneType 6 /HalftoneName (x) >>")
        return "<< >>", b""

    data, _ = page_document(2, "b", setup)
    assert reported(data, "2b", "HALFTONE-TYPE-001")[0] == [
        ("a halftone dictionary has /HalftoneType 6 instead of 1 or 5", (numbers["ht"], 0))
    ]
    assert reported(data, "2b", "HALFTONE-NAME-001")[0] == [
        ("a halftone dictionary contains /HalftoneName", (numbers["ht"], 0))
    ]
