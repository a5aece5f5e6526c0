"""The PDF/A and PDF/UA identification schemas: declared values, their
integer reading and the lexical prefixes of the identification properties."""

import pytest

from vaskel import validate_pdf_bytes
from pdf_builder import pdfa_document, pdfua_builder, pdfua_document, ref
from report_reading import lazy_finds_failure, rule_messages
from test_xmp_parsing import document_with_xmp, packet

PDFAID = "http://www.aiim.org/pdfa/ns/id/"
PDFUAID = "http://www.aiim.org/pdfua/ns/id/"


def identification(properties: str, prefix: str = "pdfaid", namespace: str = PDFAID) -> bytes:
    return packet(f'<rdf:Description rdf:about="" xmlns:{prefix}="{namespace}">{properties}</rdf:Description>').encode()


def id_failures(data: bytes, profile: str) -> list[tuple[str, str]]:
    found = rule_messages(validate_pdf_bytes(data, profile=profile), "-ID-")
    if found:
        assert lazy_finds_failure(data, profile)
    return found


@pytest.mark.parametrize(
    "properties, profile, expected",
    [
        ("<pdfaid:part>2</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance>", "2b", []),
        ("<pdfaid:part>2 </pdfaid:part><pdfaid:conformance>B</pdfaid:conformance>", "2b",
         [("PDFA2B-ID-PART-001", 'XMP declares PDF/A part values ["2 "], expected exactly one value 2')]),
        ("<pdfaid:part>\uff12</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance>", "2b", []),
        ("<pdfaid:part>\u0663</pdfaid:part><pdfaid:conformance>U</pdfaid:conformance>", "3u", []),
        ("<pdfaid:part>+02</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance>", "2b", []),
        ("<pdfaid:part>2</pdfaid:part><pdfaid:conformance>a</pdfaid:conformance>", "2a",
         [("PDFA2A-ID-CONFORMANCE-001", 'XMP declares PDF/A conformance values ["a"], expected exactly one A')]),
        ("<pdfaid:part>1</pdfaid:part><pdfaid:conformance>A</pdfaid:conformance>", "1b", []),
        ("<pdfaid:part>1</pdfaid:part>", "1b",
         [("PDFA1B-ID-CONFORMANCE-001", "XMP declares PDF/A conformance values [], expected exactly one B")]),
        ("<pdfaid:part>3</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance>", "2u",
         [("PDFA2U-ID-CONFORMANCE-001", 'XMP declares PDF/A conformance values ["B"], expected exactly one U'),
          ("PDFA2U-ID-PART-001", 'XMP declares PDF/A part values ["3"], expected exactly one value 2')]),
        ('<pdfaid:part>99999999999</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance>', "3b",
         [("PDFA3B-ID-PART-001", 'XMP declares PDF/A part values ["99999999999"], expected exactly one value 3')]),
        ('<pdfaid:part>1</pdfaid:part><pdfaid:conformance>A"\\</pdfaid:conformance>', "1a",
         [("PDFA1A-ID-CONFORMANCE-001", 'XMP declares PDF/A conformance values ["A\\"\\\\"], expected exactly one A')]),
    ],
    ids=["plain", "trailing-space", "full-width", "arabic-indic", "signed", "lower-case", "a-for-1b", "no-conformance",
         "wrong-part-and-level", "out-of-range", "quoted"],
)
def test_part_and_conformance(properties, profile, expected):
    assert id_failures(document_with_xmp(identification(properties), int(profile[0])), profile) == expected


def test_missing_schema():
    data = document_with_xmp(identification("<ex:p>1</ex:p>"))
    assert id_failures(data, "2b") == [("PDFA2B-ID-SCHEMA-001", "XMP does not contain the PDF/A Identification schema")]


PREFIX_PROPERTIES = (
    "<pdfa:part>{part}</pdfa:part><pdfa:conformance>B</pdfa:conformance><pdfa:amd>2005</pdfa:amd>"
    "<pdfa:corr>1</pdfa:corr>"
)


@pytest.mark.parametrize(
    "profile, corr",
    [("1b", False), ("2b", True), ("3b", True)],
)
def test_lexical_prefixes(profile, corr):
    data = document_with_xmp(identification(PREFIX_PROPERTIES.format(part=profile[0]), "pdfa"), int(profile[0]))
    rule = "PDFA1B" if profile == "1b" else f"PDFA{profile.upper()}"
    expected = [
        (f"{rule}-ID-AMD-PREFIX-001", "the PDF/A identification amd property uses a lexical prefix other than pdfaid"),
        (f"{rule}-ID-CONFORMANCE-PREFIX-001",
         "the PDF/A identification conformance property uses a lexical prefix other than pdfaid"),
    ]
    if corr:
        expected.append(
            (f"{rule}-ID-CORR-PREFIX-001", "the PDF/A identification corr property uses a lexical prefix other than pdfaid")
        )
    expected.append(
        (f"{rule}-ID-PART-PREFIX-001", "the PDF/A identification part property uses a lexical prefix other than pdfaid")
    )
    assert id_failures(data, profile) == expected


def test_default_namespace_is_not_a_wrong_prefix():
    data = document_with_xmp(
        packet(f'<rdf:Description rdf:about=""><part xmlns="{PDFAID}">2</part>'
               f'<conformance xmlns="{PDFAID}">B</conformance></rdf:Description>').encode()
    )
    assert id_failures(data, "2b") == []


def pdfua_with_xmp(xmp: bytes | None) -> bytes:
    builder, catalog = pdfua_builder()
    metadata = builder.add_stream(xmp, "/Type /Metadata /Subtype /XML") if xmp is not None else None
    body = builder._objects[catalog][1].decode()
    body = body.split(" /Metadata ")[0] + " " + body.split(" /Metadata ")[1].split(" ", 3)[3]
    if metadata is not None:
        body = body.replace("<< /Type /Catalog", f"<< /Type /Catalog /Metadata {ref(metadata)}", 1)
    builder.add(body, catalog)
    return builder.build(catalog)


@pytest.mark.parametrize(
    "xmp, expected",
    [
        (None, [("PDFUA1-ID-PART-001", "XMP has no pdfuaid:part declaration"),
                ("PDFUA1-ID-SCHEMA-001", "XMP does not contain the PDF/UA Identification schema")]),
        (identification("<ex:p>1</ex:p>"),
         [("PDFUA1-ID-PART-001", "XMP declares PDF/UA part values [], expected exactly one value 1"),
          ("PDFUA1-ID-SCHEMA-001", "XMP does not contain the PDF/UA Identification schema")]),
        (identification("<pdfuaid:part>2</pdfuaid:part>", "pdfuaid", PDFUAID),
         [("PDFUA1-ID-PART-001", 'XMP declares PDF/UA part values ["2"], expected exactly one value 1')]),
        (identification("<ua:part>1</ua:part><ua:amd>1</ua:amd><ua:corr>1</ua:corr>", "ua", PDFUAID),
         [("PDFUA1-ID-AMD-PREFIX-001", "the PDF/UA identification amd property uses a lexical prefix other than pdfuaid"),
          ("PDFUA1-ID-CORR-PREFIX-001", "the PDF/UA identification corr property uses a lexical prefix other than pdfuaid"),
          ("PDFUA1-ID-PART-PREFIX-001", "the PDF/UA identification part property uses a lexical prefix other than pdfuaid")]),
    ],
    ids=["no-xmp", "no-schema", "part-2", "prefixes"],
)
def test_pdfua_identification(xmp, expected):
    assert id_failures(pdfua_with_xmp(xmp), "ua1") == expected


def test_sample_documents_pass_identification():
    assert id_failures(pdfa_document(2, "b"), "2b") == []
    assert id_failures(pdfua_document(), "ua1") == []
