"""Validation without an explicit profile: the profile the document's XMP
identification declares, and the errors of missing or invalid declarations."""

import re

import pytest

from vaskel import ProfileError, ValidationProfile, is_pdf_compliant_bytes, validate_pdf_bytes
from pdf_builder import minimal_pdf, pdfa_document, pdfua_document
from report_reading import lazy_finds_failure, rule_messages
from test_xmp_parsing import document_with_xmp, packet

INVALID = "document has an invalid validation profile declaration: "
MISSING = "document does not declare a PDF/A or PDF/UA validation profile; an explicit profile is required"


def declaring(properties: str) -> bytes:
    return document_with_xmp(
        packet(
            '<rdf:Description rdf:about="" xmlns:pdfaid="http://www.aiim.org/pdfa/ns/id/" '
            'xmlns:pdfuaid="http://www.aiim.org/pdfua/ns/id/">' + properties + "</rdf:Description>"
        ).encode()
    )


@pytest.mark.parametrize(
    "data, profile",
    [
        (pdfa_document(1, "a"), ValidationProfile.PDFA_1A),
        (pdfa_document(2, "u"), ValidationProfile.PDFA_2U),
        (pdfa_document(3, "b"), ValidationProfile.PDFA_3B),
        (pdfua_document(), ValidationProfile.PDFUA_1),
        (declaring("<pdfaid:part>\uff11</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance>"),
         ValidationProfile.PDFA_1B),
    ],
    ids=["1a", "2u", "3b", "ua1", "full-width-part"],
)
def test_declared_profile_is_used(data, profile):
    assert validate_pdf_bytes(data).profile is profile
    assert str(validate_pdf_bytes(data)) == str(validate_pdf_bytes(data, profile=profile.value))
    assert lazy_finds_failure(data, None) is lazy_finds_failure(data, profile.value)


@pytest.mark.parametrize(
    "properties, message",
    [
        ("<pdfaid:part>2</pdfaid:part><pdfuaid:part>1</pdfuaid:part>",
         "both PDF/A and PDF/UA identification schemas are present"),
        ("<pdfaid:conformance>B</pdfaid:conformance>", "expected exactly one pdfaid:part value, found []"),
        ('<pdfaid:part>2 </pdfaid:part>', 'pdfaid:part value "2 " is not an integer'),
        ("<pdfaid:part>1</pdfaid:part><pdfaid:conformance>a</pdfaid:conformance>",
         'pdfaid:part 1 and pdfaid:conformance Some("a") do not identify a supported PDF/A profile'),
        ("<pdfaid:part>4</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance>",
         'pdfaid:part 4 and pdfaid:conformance Some("B") do not identify a supported PDF/A profile'),
        ("<pdfaid:part>2</pdfaid:part><pdfaid:conformance>BB</pdfaid:conformance>",
         'pdfaid:part 2 and pdfaid:conformance Some("BB") do not identify a supported PDF/A profile'),
        ("<pdfaid:part>2</pdfaid:part>", "pdfaid:part 2 and pdfaid:conformance None do not identify a supported "
         "PDF/A profile"),
        ("<pdfuaid:part>one</pdfuaid:part>", 'pdfuaid:part value "one" is not an integer'),
        ("<pdfuaid:part>2</pdfuaid:part>", "pdfuaid:part 2 does not identify a supported PDF/UA profile"),
        ("<pdfuaid:amd>1</pdfuaid:amd>", "expected exactly one pdfuaid:part value, found []"),
        ("<ex:p>x</ex:p><ex:q>\u0000</ex:q>", None),
    ],
    ids=["both", "no-part", "part-not-integer", "lower-case", "part-4", "long-level",
         "no-conformance", "ua-not-integer", "ua-part-2", "ua-no-part", "no-schema"],
)
def test_invalid_declarations(properties, message):
    data = declaring(properties)
    expected = MISSING if message is None else INVALID + message
    with pytest.raises(ProfileError, match="^" + re.escape(expected) + "$"):
        validate_pdf_bytes(data)
    with pytest.raises(ProfileError, match="^" + re.escape(expected) + "$"):
        is_pdf_compliant_bytes(data)


def test_part_declared_in_two_descriptions_is_a_parse_error():
    # All top-level descriptions share one set of declared properties.
    data = document_with_xmp(
        packet(
            '<rdf:Description rdf:about="" xmlns:pdfaid="http://www.aiim.org/pdfa/ns/id/">'
            "<pdfaid:part>2</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance></rdf:Description>"
            '<rdf:Description rdf:about="" xmlns:pdfaid="http://www.aiim.org/pdfa/ns/id/" pdfaid:part="2"/>'
        ).encode()
    )
    expected = (
        INVALID + "XMP metadata could not be parsed: "
        "XMP property {http://www.aiim.org/pdfa/ns/id/}part is declared more than once"
    )
    with pytest.raises(ProfileError, match="^" + re.escape(expected) + "$"):
        validate_pdf_bytes(data)


def test_unparsable_declaration():
    data = document_with_xmp(b"<!DOCTYPE x><x/>")
    expected = INVALID + "XMP metadata could not be parsed: DTD and XML declarations other than comments or CDATA are disabled"
    with pytest.raises(ProfileError, match="^" + re.escape(expected) + "$"):
        validate_pdf_bytes(data)


def test_no_metadata():
    with pytest.raises(ProfileError, match="^" + re.escape(MISSING) + "$"):
        validate_pdf_bytes(minimal_pdf())


def test_declared_part_2_checked_as_1b_stops_in_preflight():
    data = pdfa_document(2, "b")
    assert lazy_finds_failure(data, "1b")
    report = validate_pdf_bytes(data, profile="1b")
    assert ("PDFA1B-ID-PART-001", 'XMP declares PDF/A part values ["2"], expected exactly one value 1') in rule_messages(
        report
    )
