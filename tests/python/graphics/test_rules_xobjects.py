"""XObjects and images: forbidden entries, bit depths, PostScript, form
references and the JPEG 2000 headers of drawn images."""

import struct

import pytest

from vaskel import SafetyLimitError, SafetyLimits, validate_pdf_bytes
from pdf_builder import PdfBuilder, page_document, ref, xmp_packet
from report_reading import reported

IMAGE = "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray"


def drawing(xobject_dictionary, data=b"\0", *, content=b"q /X0 Do Q"):
    numbers = {}

    def setup(builder):
        numbers["x"] = builder.add_stream(data, xobject_dictionary)
        return f"<< /XObject << /X0 {ref(numbers['x'])} >> >>", content

    return setup, numbers


@pytest.mark.parametrize(
    "dictionary, rule, pdfa1, pdfa2",
    [
        (f"{IMAGE} /BitsPerComponent 16", "IMAGE-BPC-001", "image dictionary has /BitsPerComponent 16", None),
        (f"{IMAGE} /BitsPerComponent 3", "IMAGE-BPC-001", "image dictionary has /BitsPerComponent 3",
         "image dictionary has /BitsPerComponent 3"),
        (f"{IMAGE} /BitsPerComponent 8", "IMAGE-BPC-001", None, None),
        ("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ImageMask true /BitsPerComponent 2", "IMAGE-BPC-001",
         None, None),
        (f"{IMAGE} /BitsPerComponent 8 /Interpolate true", "IMAGE-INTERPOLATE-001",
         "image dictionary /Interpolate is not false", "image dictionary /Interpolate is not false"),
        (f"{IMAGE} /BitsPerComponent 8 /Interpolate false", "IMAGE-INTERPOLATE-001", None, None),
        (f"{IMAGE} /BitsPerComponent 8 /OPI << >>", "XOBJECT-OPI-001", "image dictionary contains /OPI",
         "image dictionary contains /OPI"),
        (f"{IMAGE} /BitsPerComponent 8 /Alternates []", "IMAGE-ALTERNATES-001", "image dictionary contains /Alternates",
         "image dictionary contains /Alternates"),
        ("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /OPI << >>", "XOBJECT-OPI-001", "Form dictionary contains /OPI",
         None),
        ("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /OPI << >>", "FORM-POSTSCRIPT-001", None,
         "Form dictionary contains /OPI"),
        ("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Subtype2 /PS", "FORM-POSTSCRIPT-001",
         "Form dictionary contains /PS or /Subtype2 /PS", "Form dictionary contains /PS or /Subtype2 /PS"),
        ("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Ref << /F (a.pdf) /Page 0 >>", "FORM-REFERENCE-001",
         "Form dictionary contains /Ref", "Form dictionary contains /Ref"),
        ("/Type /XObject /Subtype /PS", "XOBJECT-POSTSCRIPT-001", "XObject has /Subtype /PS",
         "XObject has /Subtype /PS"),
    ],
)
@pytest.mark.parametrize("profile", ["1b", "2b"])
def test_drawn_xobject_entries(profile, dictionary, rule, pdfa1, pdfa2):
    setup, numbers = drawing(dictionary, b"" if "Form" in dictionary else b"\0")
    data, _ = page_document(int(profile[0]), profile[1], setup)
    expected = pdfa1 if profile == "1b" else pdfa2
    assert reported(data, profile, rule)[0] == ([] if expected is None else [(expected, (numbers["x"], 0))])


def test_image_mask_used_as_explicit_mask():
    numbers = {}

    def setup(builder):
        numbers["mask"] = builder.add_stream(
            b"\0", "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ImageMask true /BitsPerComponent 2"
        )
        image = builder.add_stream(b"\0", f"{IMAGE} /BitsPerComponent 8 /Mask {ref(numbers['mask'])}")
        return f"<< /XObject << /X0 {ref(image)} >> >>", b"/X0 Do"

    data, _ = page_document(2, "b", setup)
    assert reported(data, "2b", "IMAGE-MASK-BPC-001")[0] == [
        ("image mask dictionary has /BitsPerComponent 2", (numbers["mask"], 0))
    ]
    assert reported(data, "2b", "IMAGE-BPC-001")[0] == []


def test_unused_xobject_is_not_inspected():
    setup, _ = drawing(f"{IMAGE} /BitsPerComponent 3", content=b"")
    data, _ = page_document(2, "b", setup)
    assert reported(data, "2b", "IMAGE-BPC-001")[0] == []


def test_form_used_only_as_appearance_with_reference():
    setup, numbers = drawing(
        "/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Ref << /F (a.pdf) /Page 0 >>", b"", content=b""
    )
    annotation = lambda builder: (
        f" /Annots [<< /Type /Annot /Subtype /Square /Rect [0 0 1 1] /F 4 /AP << /N {ref(numbers['x'])} >> >>]"
    )
    data, _ = page_document(2, "b", setup, page_extra=annotation)
    assert reported(data, "2b", "FORM-REFERENCE-001")[0] == [("Form dictionary contains /Ref", (numbers["x"], 0))]


def test_pdfua_form_reference():
    builder = PdfBuilder("1.7")
    catalog, pages = builder.reserve(), builder.reserve()
    form = builder.add_stream(b"", "/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Ref << /F (a.pdf) /Page 0 >>")
    content = builder.add_stream(b"/Artifact BMC /X0 Do EMC")
    page = builder.add(
        f"<< /Type /Page /Parent {ref(pages)} /MediaBox [0 0 1 1] /Resources << /XObject << /X0 {ref(form)} >> >>"
        f" /Contents {ref(content)} >>"
    )
    builder.add(f"<< /Type /Pages /Kids [{ref(page)}] /Count 1 >>", pages)
    metadata = builder.add_stream(xmp_packet("<pdfuaid:part>1</pdfuaid:part>"), "/Type /Metadata /Subtype /XML")
    builder.add(f"<< /Type /Catalog /Pages {ref(pages)} /Metadata {ref(metadata)} /Lang (en) >>", catalog)
    assert reported(builder.build(catalog), "ua1", "FORM-REFERENCE-001")[0] == [("Form dictionary contains /Ref", (form, 0))]


def codestream(depths):
    siz = struct.pack(">HHIIIIIIIIH", 38 + 3 * len(depths), 0, 16, 16, 0, 0, 16, 16, 0, 0, len(depths))
    siz += b"".join(bytes([d - 1, 1, 1]) for d in depths)
    return b"\xff\x4f\xff\x51" + siz


@pytest.mark.parametrize(
    "depths, rule, message",
    [
        ([8, 8], "JPEG2000-CHANNELS-001", "has 2 colour channels"),
        ([8, 8, 12], "JPEG2000-BIT-DEPTH-001", "has an invalid or inconsistent bit depth"),
        ([8, 8, 8], "JPEG2000-BIT-DEPTH-001", None),
    ],
)
@pytest.mark.parametrize("profile", ["1b", "2b"])
def test_jpeg2000_codestream(profile, depths, rule, message):
    setup, numbers = drawing(f"{IMAGE} /BitsPerComponent 8 /Filter /JPXDecode", codestream(depths))
    data, _ = page_document(int(profile[0]), profile[1], setup)
    expected = [] if message is None or profile == "1b" else [(message, (numbers["x"], 0))]
    assert reported(data, profile, rule)[0] == expected


def jp2(enumerated):
    def box(kind, content):
        return struct.pack(">I", 8 + len(content)) + kind + content

    header = box(b"ihdr", struct.pack(">IIHBBBB", 1, 1, 3, 7, 7, 0, 0)) + box(b"colr", struct.pack(">BBBI", 1, 0, 0, enumerated))
    return box(b"jP  ", b"\r\n\x87\n") + box(b"jp2h", header) + box(b"jp2c", codestream([8, 8, 8]))


@pytest.mark.parametrize("enumerated, fails", [(19, True), (16, False)])
def test_jp2_enumerated_colour_space(enumerated, fails):
    setup, numbers = drawing(f"{IMAGE} /Filter /JPXDecode", jp2(enumerated))
    data, _ = page_document(2, "b", setup)
    expected = [("uses enumerated colour space 19 (CIEJab)", (numbers["x"], 0))]
    assert reported(data, "2b", "JPEG2000-COLOR-SPACE-001")[0] == (expected if fails else [])


def test_jpeg2000_behind_flate_beyond_the_decoded_size_limit():
    import zlib

    setup, _ = drawing(f"{IMAGE} /Filter [/FlateDecode /JPXDecode]", zlib.compress(jp2(16) + b"\0" * 5000))
    data, _ = page_document(2, "b", setup)
    assert reported(data, "2b", "JPEG2000-COLOR-SPACE-001")[0] == []
    with pytest.raises(SafetyLimitError):
        validate_pdf_bytes(data, profile="2b", limits=SafetyLimits(max_decoded_stream_size=2000))
