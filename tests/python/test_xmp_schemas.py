"""Properties of the predefined XMP schemas: which ones exist for the
declared PDF/A part, and whether their values have the predefined shape."""

import pytest

from vaskel import validate_pdf_bytes
from pdf_builder import PdfBuilder, _output_intent, _page_tree, pdfa_identification, ref, xmp_packet

NAMESPACES = (
    ' xmlns:xmp="http://ns.adobe.com/xap/1.0/" xmlns:photoshop="http://ns.adobe.com/photoshop/1.0/"'
    ' xmlns:xmpMM="http://ns.adobe.com/xap/1.0/mm/" xmlns:stRef="http://ns.adobe.com/xap/1.0/sType/ResourceRef#"'
    ' xmlns:xmpDM="http://ns.adobe.com/xmp/1.0/DynamicMedia/"'
)
XMP = "{http://ns.adobe.com/xap/1.0/}"
DC = "{http://purl.org/dc/elements/1.1/}"
PHOTOSHOP = "{http://ns.adobe.com/photoshop/1.0/}"
XMPMM = "{http://ns.adobe.com/xap/1.0/mm/}"


def document(properties: str, part: int) -> bytes:
    """A PDF/A-`part`b document whose XMP holds `properties` next to the identification."""
    builder = PdfBuilder("1.4" if part == 1 else "1.7")
    catalog = builder.reserve()
    pages = _page_tree(builder, 1)
    packet = xmp_packet(pdfa_identification(part, "b") + properties).replace(
        b'xmlns:dc="http://purl.org/dc/elements/1.1/"', b'xmlns:dc="http://purl.org/dc/elements/1.1/"' + NAMESPACES.encode()
    )
    metadata = builder.add_stream(packet, "/Type /Metadata /Subtype /XML")
    intents = _output_intent(builder)
    builder.add(f"<< /Type /Catalog /Pages {ref(pages)} /Metadata {ref(metadata)} /OutputIntents {intents} >>", catalog)
    return builder.build(catalog)


def schema_failures(data: bytes, profile: str) -> list[tuple[str, str]]:
    report = validate_pdf_bytes(data, profile=profile)
    return [(f.rule_id[7:], f.message) for f in report.failures if "-XMP-PREDEFINED-" in f.rule_id]


PROPERTY = "XMP-PREDEFINED-PROPERTY-001"
VALUE = "XMP-PREDEFINED-VALUE-TYPE-001"


def shapes(*names: str) -> tuple[str, str]:
    return (VALUE, "XMP predefined-schema properties use incompatible value shapes: " + ", ".join(names))


@pytest.mark.parametrize(
    "properties, part, expected",
    [
        ('<dc:title><rdf:Alt><rdf:li xml:lang="x-default">T</rdf:li></rdf:Alt></dc:title>', 1, []),
        ("<dc:title>T</dc:title>", 1, [shapes(f"{DC}title (lang alt)")]),
        ("<dc:format>application/pdf</dc:format>", 1, []),
        ("<dc:format>application/</dc:format>", 1, [shapes(f"{DC}format (mimetype)")]),
        ("<xmp:CreateDate>2020-13-45</xmp:CreateDate>", 1, []),
        ("<xmp:CreateDate>2020/01/01</xmp:CreateDate><dc:format>x</dc:format>", 1,
         [shapes(f"{XMP}CreateDate (date)", f"{DC}format (mimetype)")]),  # byte order
        ("<xmp:Rating>3</xmp:Rating>", 1,
         [(PROPERTY, f"XMP uses undefined predefined-schema properties: {XMP}Rating"),
          shapes(f"{XMP}Rating (undefined)")]),
        ("<xmp:Rating>3.5</xmp:Rating>", 2, []),
        ("<xmp:Rating>high</xmp:Rating>", 2, [shapes(f"{XMP}Rating (real)")]),
        ("<photoshop:SupplementalCategories><rdf:Bag><rdf:li>a</rdf:li></rdf:Bag></photoshop:SupplementalCategories>",
         1, [shapes(f"{PHOTOSHOP}SupplementalCategories (text)")]),
        ("<photoshop:SupplementalCategories><rdf:Bag><rdf:li>a</rdf:li></rdf:Bag></photoshop:SupplementalCategories>",
         2, []),
        ('<xmpMM:DerivedFrom rdf:parseType="Resource"><stRef:documentID>uuid:1</stRef:documentID></xmpMM:DerivedFrom>',
         1, []),
        ('<xmpMM:DerivedFrom rdf:parseType="Resource"><xmp:Label>x</xmp:Label></xmpMM:DerivedFrom>',
         1, [shapes(f"{XMPMM}DerivedFrom (resourceref)")]),
        ("<xmpDM:album>A</xmpDM:album>", 1, []),  # not a predefined namespace for PDF/A-1
        ("<xmpDM:trackNumber>one</xmpDM:trackNumber>", 2,
         [shapes("{http://ns.adobe.com/xmp/1.0/DynamicMedia/}trackNumber (integer)")]),
    ],
)
def test_predefined_properties(properties, part, expected):
    assert schema_failures(document(properties, part), f"{part}b") == expected
