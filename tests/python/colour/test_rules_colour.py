"""Colour spaces: device families against the output intent, ICCBased
profiles, DeviceN colourants and Separation consistency."""

import pytest

from vaskel import ParseError, SafetyLimitError, SafetyLimits, validate_pdf_bytes
from pdf_builder import icc_profile, page_document, ref
from report_reading import reported


def painting(color_spaces, content, before=lambda builder: {}):
    """Resources with the ColorSpace entries `color_spaces(builder, objects)`, where `objects` is what
    `before(builder)` added."""
    objects = {}

    def setup(builder):
        objects.update(before(builder))
        return f"<< /ColorSpace << {color_spaces(objects)} >> >>", content

    return setup, objects


@pytest.mark.parametrize(
    "content, output_space, rule, message",
    [
        (b"1 0 0 rg", b"CMYK", "DEVICE-RGB-001",
         'DeviceRGB is selected in page 1/DefaultRGB, but the PDF/A-1 output colour space is Some("CMYK")'),
        (b"1 0 0 rg", b"RGB ", "DEVICE-RGB-001", None),
        (b"0 0 0 1 k", b"RGB ", "DEVICE-CMYK-001",
         'DeviceCMYK is selected in page 1/DefaultCMYK, but the PDF/A-1 output colour space is Some("RGB ")'),
        (b"0 g", b"CMYK", "DEVICE-GRAY-001", None),
        (b"/CS0 cs 0 sc", b"CMYK", "DEVICE-RGB-001",
         'DeviceRGB is selected in page 1/alternate or base, but the PDF/A-1 output colour space is Some("CMYK")'),
    ],
)
def test_device_colour_against_output_intent(content, output_space, rule, message):
    setup, _ = painting(lambda o: "/CS0 [/Indexed /DeviceRGB 0 <000000>]", content + b" 0 0 1 1 re f")
    data, _ = page_document(2, "b", setup, output_space=output_space)
    assert reported(data, "2b", rule)[0] == ([] if message is None else [(message, None)])


def test_default_rgb_replaces_device_rgb():
    data, _ = page_document(
        2, "b", lambda b: ("<< /ColorSpace << /DefaultRGB /DeviceGray >> >>", b"1 0 0 rg 0 0 1 1 re f"),
        output_space=b"CMYK",
    )
    assert reported(data, "2b", "DEVICE-RGB-001")[0] == []


def test_text_before_colour_without_pdfa_intent_is_default_gray():
    font = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>"
    data, _ = page_document(1, "b", lambda b: (font, b"BT /F1 12 Tf (a) Tj ET"), intent="GTS_PDFX")
    assert reported(data, "1b", "DEVICE-GRAY-001")[0] == [
        ("DeviceGray is selected in content default DeviceGray, but no PDF/A-1 output colour space is defined", None)
    ]


def icc(header=(b"RGB ", b"mntr", (2, 0x10)), n="/N 3"):
    return lambda builder: {"profile": builder.add_stream(icc_profile(*header), n)}


@pytest.mark.parametrize(
    "header, n, profile, rule, message",
    [
        ((b"RGB ", b"mntr", (4, 0x20)), "/N 3", "1b", "ICCBASED-001",
         'ICCBased profile has class "mntr", colour space "RGB ", and version 4.2'),
        ((b"RGB ", b"mntr", (4, 0x20)), "/N 3", "2b", "ICCBASED-001", None),
        ((b"RGB ", b"mntr", (5, 0x00)), "/N 3", "2b", "ICCBASED-001",
         'ICCBased profile has class "mntr", colour space "RGB ", and version 5.0'),
        ((b"RGB ", b"link", (2, 0x10)), "/N 3", "1b", "ICCBASED-001",
         'ICCBased profile has class "link", colour space "RGB ", and version 2.1'),
        ((b"Lab ", b"spac", (2, 0x10)), "/N 3", "1b", "ICCBASED-COMPONENTS-001", None),
        ((b"Lab ", b"spac", (2, 0x10)), "/N 1", "1b", "ICCBASED-COMPONENTS-001",
         'ICCBased profile has /N Some(1) and data colour space "Lab "'),
        ((b"RGB ", b"mntr", (2, 0x10)), "/N 4", "2b", "ICCBASED-COMPONENTS-001",
         'ICCBased profile has /N Some(4) and data colour space "RGB "'),
    ],
)
def test_icc_based_profiles(header, n, profile, rule, message):
    setup, objects = painting(lambda o: f"/CS0 [/ICCBased {ref(o['profile'])}]", b"/CS0 cs 0 0 0 sc", icc(header, n))
    data, _ = page_document(int(profile[0]), profile[1], setup)
    assert reported(data, profile, rule)[0] == ([] if message is None else [(message, (objects["profile"], 0))])


def test_indirect_n_counts_as_no_value():
    def before(builder):
        three = builder.add("3")
        return {"profile": builder.add_stream(icc_profile(), f"/N {ref(three)}")}

    setup, objects = painting(lambda o: f"/CS0 [/ICCBased {ref(o['profile'])}]", b"/CS0 cs", before)
    data, _ = page_document(2, "b", setup)
    assert reported(data, "2b", "ICCBASED-COMPONENTS-001")[0] == [
        ('ICCBased profile has /N None and data colour space "RGB "', (objects["profile"], 0))
    ]


def test_profile_used_on_fifty_pages_is_reported_once():
    setup, objects = painting(
        lambda o: f"/CS0 [/ICCBased {ref(o['profile'])}]", b"/CS0 cs", icc((b"RGB ", b"mntr", (4, 0x20)))
    )
    data, _ = page_document(1, "b", setup, pages=50)
    message = 'ICCBased profile has class "mntr", colour space "RGB ", and version 4.2'
    found, _ = reported(data, "1b", "ICCBASED-001")
    assert found == [(message, (objects["profile"], 0))]
    report = validate_pdf_bytes(data, profile="1b")
    assert report.checks.failed == len(report.failures)


def test_short_profile():
    setup, objects = painting(
        lambda o: f"/CS0 [/ICCBased {ref(o['profile'])}]", b"/CS0 cs", lambda b: {"profile": b.add_stream(b"abc", "/N 3")}
    )
    data, _ = page_document(1, "b", setup)
    assert reported(data, "1b", "ICCBASED-001")[0] == [
        ("ICCBased profile is shorter than the 20-byte header prefix required by this check", (objects["profile"], 0))
    ]
    assert reported(data, "1b", "ICCBASED-COMPONENTS-001")[0] == [
        ("ICCBased profile is too short to determine its data colour space", (objects["profile"], 0))
    ]


def test_profile_beyond_the_decoded_size_limit():
    profile = icc_profile() + b"\0" * 4000

    def before(builder):
        return {"profile": builder.add_stream(profile, "/N 3", compress=True)}

    setup, _ = painting(lambda o: f"/CS0 [/ICCBased {ref(o['profile'])}]", b"/CS0 cs", before)
    data, _ = page_document(2, "b", setup)
    with pytest.raises(SafetyLimitError):
        validate_pdf_bytes(data, profile="2b", limits=SafetyLimits(max_decoded_stream_size=1000))


TINT = "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0 0 1] /N 1 >>"


def devicen(count, attributes=""):
    names = " ".join(f"/Spot{i}" for i in range(count))
    return f"/CS0 [/DeviceN [{names}] /DeviceCMYK {TINT}{attributes}]"


@pytest.mark.parametrize(
    "count, profile, message",
    [
        (9, "1b", "direct DeviceN space: page 1 uses a DeviceN colour space with 9 components"),
        (9, "2b", None),
        (33, "2b", "direct DeviceN space: page 1 uses a DeviceN colour space with 33 components"),
        (8, "1b", None),
    ],
)
def test_devicen_component_counts(count, profile, message):
    attributes = " << /Colorants << " + " ".join(f"/Spot{i} [/Separation /Spot{i} /DeviceCMYK {TINT}]" for i in range(count)) + " >> >>"
    setup, _ = painting(lambda o: devicen(count, attributes), b"/CS0 cs")
    data, _ = page_document(int(profile[0]), profile[1], setup, output_space=b"CMYK")
    found, _ = reported(data, profile, "DEVICEN-COMPONENTS-001")
    assert found == ([] if message is None else [(message, None)])


@pytest.mark.parametrize(
    "attributes, profile, fails",
    [
        ("", "2b", True),
        ("", "1b", False),
        (f" << /Colorants << /Spot1 [/Separation /Spot1 /DeviceCMYK {TINT}] >> >>", "2b", False),
    ],
)
def test_devicen_colorants(attributes, profile, fails):
    space = f"/CS0 [/DeviceN [/Cyan /Magenta /Spot1] /DeviceCMYK {TINT}{attributes}]"
    setup, _ = painting(lambda o: space, b"/CS0 cs")
    data, _ = page_document(int(profile[0]), profile[1], setup, output_space=b"CMYK")
    found, _ = reported(data, profile, "DEVICEN-COLORANTS-001")
    expected = "direct DeviceN space: page 1 uses a spot colour without a matching DeviceN /Colorants entry"
    assert found == ([(expected, None)] if fails else [])


def separations(second_tint: bytes, compress_second=False):
    def before(builder):
        return {
            "a": builder.add_stream(b"{0 0 0}", "/FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1 0 1]"),
            "b": builder.add_stream(second_tint, "/FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1 0 1]",
                                    compress=compress_second),
        }

    return painting(
        lambda o: f"/CS0 [/Separation /Gold /DeviceCMYK {ref(o['a'])}] /CS1 [/Separation /Gold /DeviceCMYK {ref(o['b'])}]",
        b"/CS0 cs /CS1 cs",
        before,
    )


@pytest.mark.parametrize(
    "tint, compress, profile, fails",
    [
        (b"{1 0 0}", False, "2b", True),
        (b"{1 0 0}", False, "1b", False),
        (b"{0 0 0}", False, "2b", False),
        (b"{0 0 0}", True, "2b", True),  # same data, but /Length differs
    ],
)
def test_separation_consistency(tint, compress, profile, fails):
    setup, _ = separations(tint, compress)
    data, _ = page_document(int(profile[0]), profile[1], setup, output_space=b"CMYK")
    found, _ = reported(data, profile, "SEPARATION-CONSISTENCY-001")
    expected = [("Separation /Gold has inconsistent alternate space or tint transform", None)]
    assert found == (expected if fails else [])


def test_repeated_selections_count_every_disagreement():
    # A space selected again at the same place is counted, not listed again:
    # every repeat of the disagreeing Separation still counts as a check.
    def run(content):
        setup, objects = separations(b"{1 0 0}")
        setup_content = lambda builder: (setup(builder)[0], content)
        data, _ = page_document(2, "b", setup_content, output_space=b"CMYK")
        return reported(data, "2b", "SEPARATION-CONSISTENCY-001")

    found_once, failed_once = run(b"/CS0 cs /CS1 cs")
    found, failed = run(b"/CS0 cs /CS1 cs /CS1 cs /CS0 cs 0 g /CS1 cs 0 g")
    assert found == found_once == [("Separation /Gold has inconsistent alternate space or tint transform", None)]
    assert failed == failed_once + 2


def test_repeated_inline_image_spaces_count_every_disagreement():
    # An inline image's space lives only in its stream: repeats of the same
    # written space are counted like repeated selections of a resource. The
    # images sit in a form, so that /CS0 on the page fixes /Gold first.
    image = (b" BI /W 1 /H 1 /BPC 8 /CS [/Separation /Gold /DeviceCMYK << /FunctionType 2 /Domain [0 1]"
             b" /C0 [0 0 0 0] /C1 [1 0 0 0] /N 1 >>] ID \x00 EI")

    def run(images):
        setup, _ = separations(b"{0 0 0}")

        def page(builder):
            resources = setup(builder)[0]
            form = builder.add_stream(image * images, "/Type /XObject /Subtype /Form /BBox [0 0 1 1]")
            return resources[:-2] + f"/XObject << /Fm0 {ref(form)} >> >>", b"/CS0 cs /Fm0 Do"

        data, _ = page_document(2, "b", page, output_space=b"CMYK")
        return reported(data, "2b", "SEPARATION-CONSISTENCY-001")

    (found_one, failed_one), (found_three, failed_three) = run(1), run(3)
    assert found_one == found_three == [("Separation /Gold has inconsistent alternate space or tint transform", None)]
    assert failed_three == failed_one + 2


def test_undecodable_tint_transform_ends_the_run():
    def before(builder):
        return {
            "a": builder.add_stream(b"{0 0 0}", "/FunctionType 4"),
            "b": builder.add_stream(b"{0 0 0}", "/FunctionType 4 /Filter /FlateDecode"),
        }

    setup, _ = painting(
        lambda o: f"/CS0 [/Separation /Gold /DeviceCMYK {ref(o['a'])}] /CS1 [/Separation /Gold /DeviceCMYK {ref(o['b'])}]",
        b"/CS0 cs /CS1 cs",
        before,
    )
    data, _ = page_document(2, "b", setup, output_space=b"CMYK")
    with pytest.raises(ParseError, match="could not decode Separation stream"):
        validate_pdf_bytes(data, profile="2b")


def test_alternates_deeper_than_the_reference_depth():
    space = "/DeviceGray"
    for _ in range(8):
        space = f"[/Indexed {space} 0 <00>]"
    setup, _ = painting(lambda o: f"/CS0 {space}", b"/CS0 cs")
    data, _ = page_document(2, "b", setup)
    with pytest.raises(SafetyLimitError):
        validate_pdf_bytes(data, profile="2b", limits=SafetyLimits(max_reference_depth=5))


def test_devicen_in_an_unused_object_is_found_by_the_object_walk():
    numbers = {}

    def setup(builder):
        numbers["space"] = builder.add(devicen(9).removeprefix("/CS0 "))
        return "<< >>", b""

    data, _ = page_document(1, "b", setup)
    assert reported(data, "1b", "DEVICEN-COMPONENTS-001")[0] == [
        ("an object uses a DeviceN colour space with 9 components", (numbers["space"], 0))
    ]


def test_undecodable_profile():
    def before(builder):
        return {"profile": builder.add_stream(b"not flate", "/N 3 /Filter /FlateDecode")}

    setup, objects = painting(lambda o: f"/CS0 [/ICCBased {ref(o['profile'])}]", b"/CS0 cs", before)
    data, _ = page_document(1, "b", setup)
    found, _ = reported(data, "1b", "ICCBASED-001")
    assert len(found) == 1 and found[0][0].startswith("could not decode ICCBased profile stream: ")
    assert found[0][1] == (objects["profile"], 0)
    assert reported(data, "1b", "ICCBASED-COMPONENTS-001")[0] == [
        ("could not decode the ICCBased profile colour space", (objects["profile"], 0))
    ]
    assert reported(data, "2b", "ICCBASED-001")[0] == []
