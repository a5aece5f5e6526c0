"""Control characters XML does not allow in the XMP packet, raw or as
character references, in element text and attribute values: the packet is
repaired (each becomes a SPACE) and read again, so the value compares equal
with the /Info entry; TAB, LF and CR are allowed and kept."""

import pytest

from vaskel import validate_pdf_bytes
from pdf_builder import PdfBuilder, _output_intent, _page_tree, pdfa_identification, ref, xmp_packet

PDF_NS = "http://ns.adobe.com/pdf/1.3/"


def title(text: str) -> str:
    return f'<dc:title><rdf:Alt><rdf:li xml:lang="x-default">{text}</rdf:li></rdf:Alt></dc:title>'


def document(info: str, packet: bytes) -> bytes:
    """A PDF/A-1b document with the /Info dictionary `info` and the XMP `packet`."""
    builder = PdfBuilder("1.4")
    catalog = builder.reserve()
    pages = _page_tree(builder, 1)
    metadata = builder.add_stream(packet, "/Type /Metadata /Subtype /XML")
    intents = _output_intent(builder)
    builder.add(f"<< /Type /Catalog /Pages {ref(pages)} /Metadata {ref(metadata)} /OutputIntents {intents} >>", catalog)
    return builder.build(catalog, info=builder.add(info))


def with_title(text: str) -> bytes:
    """A packet whose dc:title x-default is `text` as written in the XML."""
    return xmp_packet(pdfa_identification(1, "b") + title(text))


def with_producer_attribute(value: str) -> bytes:
    """A packet whose pdf:Producer is an attribute of the description, `value` as written."""
    packet = xmp_packet(pdfa_identification(1, "b"))
    described = f'<rdf:Description rdf:about="" xmlns:pdf="{PDF_NS}" pdf:Producer="{value}"'.encode()
    return packet.replace(b'<rdf:Description rdf:about=""', described, 1)


def metadata_failures(data: bytes) -> list[tuple[str, str]]:
    report = validate_pdf_bytes(data, profile="1b")
    return [(f.rule_id, f.message) for f in report.failures if f.rule_id.startswith(("PDFA1B-INFO-", "PDFA1B-XMP-"))]


def title_failure(info: str, xmp: str) -> list[tuple[str, str]]:
    return [("PDFA1B-INFO-TITLE-001", f"Info Title {info} is not equivalent to dc:title['x-default'] [{xmp}]")]


@pytest.mark.parametrize(
    "info, xmp, expected",
    [
        pytest.param("(a b)", "a\x01b", [], id="raw SOH"),
        pytest.param("(a b)", "a\x1fb", [], id="raw US"),
        pytest.param("(a b)", "a\x0bb", [], id="raw VT"),
        pytest.param("(a b)", "a&#1;b", [], id="decimal reference"),
        pytest.param("(a b)", "a&#x1F;b", [], id="hexadecimal reference"),
        pytest.param("(a b)", "a&#0;b", [], id="reference to NUL"),
        pytest.param("(a b)", "a&#x0001;b", [], id="reference with leading zeros"),
        pytest.param("(a  b)", "a\x02&#2;b", [], id="raw and referenced together"),
        # Allowed characters are kept, also when a repair happens beside them.
        pytest.param("(a\\tb)", "a\tb", [], id="raw TAB"),
        pytest.param("(a\\tb)", "a&#9;b", [], id="referenced TAB"),
        pytest.param("(a\\nb)", "a\nb", [], id="raw LF"),
        pytest.param("(a\\rb)", "a&#13;b", [], id="referenced CR"),
        pytest.param("(a\\t b)", "a\t&#1;b", [], id="TAB beside a repaired control"),
        pytest.param("(a b)", "a\tb", title_failure('"a b"', '"a\\tb"'), id="TAB is not a SPACE"),
        pytest.param("(a b)", "a&#13;b", title_failure('"a b"', '"a\\rb"'), id="CR is not a SPACE"),
        # DEL is allowed by XML: nothing to repair, it stays.
        pytest.param("(a b)", "a&#127;b", title_failure('"a b"', '"a\\u{7f}b"'), id="DEL alone is allowed"),
        # A reference too long for the repair leaves the packet unreadable.
        pytest.param(
            "(a b)",
            "a&#00001;b",
            [
                *title_failure('"a b"', ""),
                ("PDFA1B-XMP-001", "XMP metadata cannot be parsed: "
                 "XML does not allow a character reference to the control character U+0001"),
            ],
            id="five-digit reference",
        ),
    ],
)
def test_title_element_text(info, xmp, expected):
    assert metadata_failures(document(f"<< /Title {info} >>", with_title(xmp))) == expected


def producer_failure(info: str, xmp: str) -> list[tuple[str, str]]:
    return [("PDFA1B-INFO-PRODUCER-001", f"Info Producer {info} is not equivalent to pdf:Producer [{xmp}]")]


@pytest.mark.parametrize(
    "info, xmp, expected",
    [
        pytest.param("(a b)", "a\x01b", [], id="raw SOH"),
        pytest.param("(a b)", "a&#1;b", [], id="decimal reference"),
        pytest.param("(a b)", "a&#x1F;b", [], id="hexadecimal reference"),
        pytest.param("(a b)", "a&#0;b", [], id="reference to NUL"),
        pytest.param("(a\\tb)", "a&#9;b", [], id="referenced TAB kept"),
        pytest.param("(a\\rb)", "a&#13;b", [], id="referenced CR kept"),
        pytest.param("(a b)", "a&#9;b", producer_failure('"a b"', '"a\\tb"'), id="referenced TAB is not a SPACE"),
    ],
)
def test_producer_attribute_value(info, xmp, expected):
    assert metadata_failures(document(f"<< /Producer {info} >>", with_producer_attribute(xmp))) == expected


@pytest.mark.parametrize("place", ["<!-- a\x01b -->", "<?note a\x01b?>"])
def test_control_outside_values_is_repaired_without_a_failure(place):
    packet = with_title("a b").replace(b"<x:xmpmeta", place.encode() + b"<x:xmpmeta", 1)
    assert metadata_failures(document("<< /Title (a b) >>", packet)) == []
