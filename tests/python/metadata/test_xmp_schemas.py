"""Properties of the predefined XMP schemas: which ones exist for the
declared PDF/A part, and whether their values have the predefined shape."""

import pytest

from vaskel import validate_pdf_bytes
from pdf_builder import PdfBuilder, _output_intent, _page_tree, pdfa_identification, ref, xmp_packet
from report_reading import rule_messages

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
    return rule_messages(validate_pdf_bytes(data, profile=profile), "-XMP-PREDEFINED-", prefixed=False)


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


# ---------------------------------------------------------------------------
# Extension schemas

EXTENSION_NAMESPACES = (
    'xmlns:pdfaExtension="http://www.aiim.org/pdfa/ns/extension/"'
    ' xmlns:pdfaSchema="http://www.aiim.org/pdfa/ns/schema#"'
    ' xmlns:pdfaProperty="http://www.aiim.org/pdfa/ns/property#"'
    ' xmlns:pdfaType="http://www.aiim.org/pdfa/ns/type#"'
    ' xmlns:pdfaField="http://www.aiim.org/pdfa/ns/field#"'
    # The same namespaces under other prefixes.
    ' xmlns:pdfaext="http://www.aiim.org/pdfa/ns/extension/"'
    ' xmlns:xs="http://www.aiim.org/pdfa/ns/schema#"'
    ' xmlns:xp="http://www.aiim.org/pdfa/ns/property#"'
    ' xmlns:xt="http://www.aiim.org/pdfa/ns/type#"'
    ' xmlns:xf="http://www.aiim.org/pdfa/ns/field#"'
)


def extension_property(name: str, value_type: str) -> str:
    return (
        f'<rdf:li rdf:parseType="Resource"><pdfaProperty:name>{name}</pdfaProperty:name>'
        f"<pdfaProperty:valueType>{value_type}</pdfaProperty:valueType>"
        "<pdfaProperty:category>external</pdfaProperty:category>"
        f"<pdfaProperty:description>the {name}</pdfaProperty:description></rdf:li>"
    )


# One schema for http://example.com/ns/ext/ declaring a structured type Point
# (field x, an integer, in http://example.com/ns/point/) and two properties.
CONTAINER = (
    '<pdfaExtension:schemas><rdf:Bag><rdf:li rdf:parseType="Resource">'
    "<pdfaSchema:schema>Example</pdfaSchema:schema>"
    "<pdfaSchema:namespaceURI>http://example.com/ns/ext/</pdfaSchema:namespaceURI>"
    "<pdfaSchema:prefix>ext</pdfaSchema:prefix>"
    "<pdfaSchema:property><rdf:Seq>"
    + extension_property("point", "Point")
    + extension_property("count", "Integer")
    + "</rdf:Seq></pdfaSchema:property>"
    '<pdfaSchema:valueType><rdf:Seq><rdf:li rdf:parseType="Resource">'
    "<pdfaType:type>Point</pdfaType:type>"
    "<pdfaType:namespaceURI>http://example.com/ns/point/</pdfaType:namespaceURI>"
    "<pdfaType:prefix>pt</pdfaType:prefix>"
    "<pdfaType:description>a point</pdfaType:description>"
    '<pdfaType:field><rdf:Seq><rdf:li rdf:parseType="Resource">'
    "<pdfaField:name>x</pdfaField:name><pdfaField:valueType>Integer</pdfaField:valueType>"
    "<pdfaField:description>the x</pdfaField:description>"
    "</rdf:li></rdf:Seq></pdfaType:field>"
    "</rdf:li></rdf:Seq></pdfaSchema:valueType>"
    "</rdf:li></rdf:Bag></pdfaExtension:schemas>"
)
VALUES = '<ext:point rdf:parseType="Resource"><pt:x>3</pt:x></ext:point><ext:count>12</ext:count>'
EXT = "{http://example.com/ns/ext/}"


def extension_document(container: str, values: str = VALUES, part: int = 1) -> bytes:
    builder = PdfBuilder("1.4" if part == 1 else "1.7")
    catalog = builder.reserve()
    pages = _page_tree(builder, 1)
    packet = xmp_packet(pdfa_identification(part, "b")).replace(
        b"</rdf:RDF>",
        (
            f'<rdf:Description rdf:about="" {EXTENSION_NAMESPACES}>{container}</rdf:Description>'
            '<rdf:Description rdf:about="" xmlns:ext="http://example.com/ns/ext/"'
            f' xmlns:pt="http://example.com/ns/point/">{values}</rdf:Description></rdf:RDF>'
        ).encode(),
    )
    metadata = builder.add_stream(packet, "/Type /Metadata /Subtype /XML")
    intents = _output_intent(builder)
    builder.add(f"<< /Type /Catalog /Pages {ref(pages)} /Metadata {ref(metadata)} /OutputIntents {intents} >>", catalog)
    return builder.build(catalog)


def extension_failures(data: bytes, profile: str = "1b") -> list[tuple[str, str]]:
    report = validate_pdf_bytes(data, profile=profile)
    return rule_messages(report, "-XMP-EXTENSION-", "-XMP-PROPERTY-DEFINITION-", "-XMP-PREDEFINED-", prefixed=False)


@pytest.mark.parametrize("profile", ["1b", "2b"])
def test_a_complete_extension_schema_declares_its_properties(profile):
    assert extension_failures(extension_document(CONTAINER, part=int(profile[0])), profile) == []


@pytest.mark.parametrize("profile", ["1b", "2b"])
def test_properties_without_a_schema_are_undefined(profile):
    expected = [
        ("XMP-EXTENSION-PROPERTY-DEFINITION-001",
         f"XMP extension properties are absent from the current extension schemas: {EXT}count, {EXT}point"),
        ("XMP-EXTENSION-PROPERTY-VALUE-SHAPE-001",
         f"XMP extension properties use incompatible declared value shapes: {EXT}count (undefined), {EXT}point (undefined)"),
    ]
    if profile == "2b":
        expected.append(("XMP-PROPERTY-DEFINITION-001",
                         "XMP contains a property not defined by a predefined or declared extension schema"))
    assert extension_failures(extension_document("", part=int(profile[0])), profile) == expected


@pytest.mark.parametrize(
    "values, expected",
    [
        ('<ext:point rdf:parseType="Resource"><pt:x>3</pt:x></ext:point><ext:count>12a</ext:count>', f"{EXT}count (Integer)"),
        ('<ext:point rdf:parseType="Resource"><pt:y>3</pt:y></ext:point>', f"{EXT}point (Point)"),
        ('<ext:point rdf:parseType="Resource"><pt:x>3.5</pt:x></ext:point>', f"{EXT}point (Point)"),
        ("<ext:point>3</ext:point>", f"{EXT}point (Point)"),
    ],
)
def test_declared_value_shapes(values, expected):
    assert extension_failures(extension_document(CONTAINER, values)) == [
        ("XMP-EXTENSION-PROPERTY-VALUE-SHAPE-001", "XMP extension properties use incompatible declared value shapes: " + expected)
    ]


TEST_RULES = {
    1: ("XMP-EXTENSION-FIELDS-001", "an XMP extension-schema object contains a field not defined by PDF/A-1"),
    2: ("XMP-EXTENSION-CONTAINER-001", "pdfaExtension:schemas must use the pdfaExtension prefix and an rdf:Bag"),
    3: ("XMP-EXTENSION-SCHEMA-NAME-001", "an extension schema definition has an invalid pdfaSchema:schema field"),
    4: ("XMP-EXTENSION-SCHEMA-NAMESPACE-001", "an extension schema definition has an invalid pdfaSchema:namespaceURI field"),
    5: ("XMP-EXTENSION-SCHEMA-PREFIX-001", "an extension schema definition has an invalid pdfaSchema:prefix field"),
    6: ("XMP-EXTENSION-SCHEMA-PROPERTIES-001", "an extension schema definition has an invalid property sequence"),
    7: ("XMP-EXTENSION-SCHEMA-VALUE-TYPES-001", "an extension schema definition has an invalid value-type sequence"),
    8: ("XMP-EXTENSION-PROPERTY-NAME-001", "an extension-schema property has an invalid pdfaProperty:name field"),
    9: ("XMP-EXTENSION-PROPERTY-VALUE-TYPE-001", "an extension-schema property has an invalid or undefined value type"),
    10: ("XMP-EXTENSION-PROPERTY-CATEGORY-001", "an extension-schema property has an invalid category"),
    11: ("XMP-EXTENSION-PROPERTY-DESCRIPTION-001", "an extension-schema property has an invalid description"),
    12: ("XMP-EXTENSION-VALUE-TYPE-NAME-001", "an extension-schema value type has an invalid pdfaType:type field"),
    13: ("XMP-EXTENSION-VALUE-TYPE-NAMESPACE-001", "an extension-schema value type has an invalid namespace URI"),
    14: ("XMP-EXTENSION-VALUE-TYPE-PREFIX-001", "an extension-schema value type has an invalid prefix field"),
    15: ("XMP-EXTENSION-VALUE-TYPE-DESCRIPTION-001", "an extension-schema value type has an invalid description"),
    16: ("XMP-EXTENSION-VALUE-TYPE-FIELDS-001", "an extension-schema value type has an invalid field sequence"),
    17: ("XMP-EXTENSION-FIELD-NAME-001", "an extension-schema field has an invalid name"),
    18: ("XMP-EXTENSION-FIELD-VALUE-TYPE-001", "an extension-schema field has an invalid or undefined value type"),
    19: ("XMP-EXTENSION-FIELD-DESCRIPTION-001", "an extension-schema field has an invalid description"),
}


def retag(text: str, old: str, new: str) -> str:
    """One element of the container written with another prefix of the same namespace."""
    start, end = text.index(f"<{old}>"), text.index(f"</{old}>") + len(old) + 3
    element = text[start:end]
    prefix, local = old.split(":")
    return text[:start] + element.replace(f"{prefix}:{local}", f"{new}:{local}") + text[end:]


@pytest.mark.parametrize(
    "test, container",
    [
        (1, CONTAINER.replace("<pdfaSchema:prefix>", "<pdfaSchema:other>x</pdfaSchema:other><pdfaSchema:prefix>")),
        (2, CONTAINER.replace("pdfaExtension:schemas", "pdfaext:schemas")),
        (2, CONTAINER.replace("<rdf:Bag>", "<rdf:Seq>", 1).replace("</rdf:Bag>", "</rdf:Seq>")),
        (3, CONTAINER.replace("<pdfaSchema:schema>Example</pdfaSchema:schema>", "")),
        (4, retag(CONTAINER, "pdfaSchema:namespaceURI", "xs")),
        (5, CONTAINER.replace("<pdfaSchema:prefix>ext</pdfaSchema:prefix>", "")),
        (6, CONTAINER.replace("<pdfaSchema:property><rdf:Seq>", "<pdfaSchema:property><rdf:Bag>")
            .replace("</rdf:Seq></pdfaSchema:property>", "</rdf:Bag></pdfaSchema:property>")),
        (7, CONTAINER.replace("<pdfaSchema:valueType><rdf:Seq>", "<pdfaSchema:valueType><rdf:Bag>")
            .replace("</rdf:Seq></pdfaSchema:valueType>", "</rdf:Bag></pdfaSchema:valueType>")),
        (8, retag(CONTAINER, "pdfaProperty:name", "xp")),
        (9, CONTAINER.replace("<pdfaProperty:valueType>Integer<", "<pdfaProperty:valueType>Whole<")),
        (10, CONTAINER.replace("<pdfaProperty:category>external<", "<pdfaProperty:category>Internal<", 1)),
        (11, retag(CONTAINER, "pdfaProperty:description", "xp")),
        (12, retag(CONTAINER, "pdfaType:type", "xt")),
        (13, retag(CONTAINER, "pdfaType:namespaceURI", "xt")),
        (14, retag(CONTAINER, "pdfaType:prefix", "xt")),
        (15, retag(CONTAINER, "pdfaType:description", "xt")),
        (16, CONTAINER.replace("<pdfaType:field><rdf:Seq>", "<pdfaType:field><rdf:Bag>")
             .replace("</rdf:Seq></pdfaType:field>", "</rdf:Bag></pdfaType:field>")),
        (17, retag(CONTAINER, "pdfaField:name", "xf")),
        (18, CONTAINER.replace("<pdfaField:valueType>Integer<", "<pdfaField:valueType>Whole<")),
        (19, retag(CONTAINER, "pdfaField:description", "xf")),
    ],
)
def test_each_container_test(test, container):
    found = [f for f in extension_failures(extension_document(container)) if f in TEST_RULES.values()]
    assert found == [TEST_RULES[test]]


def test_two_failed_tests_give_two_failures():
    container = retag(CONTAINER.replace("<pdfaSchema:schema>Example</pdfaSchema:schema>", ""), "pdfaProperty:name", "xp")
    found = [f for f in extension_failures(extension_document(container)) if f in TEST_RULES.values()]
    assert sorted(found) == sorted([TEST_RULES[3], TEST_RULES[8]])


def test_a_schema_item_holding_a_description_shows_no_fields():
    container = CONTAINER.replace('<rdf:Bag><rdf:li rdf:parseType="Resource">', "<rdf:Bag><rdf:li><rdf:Description>", 1)
    container = container.replace("</rdf:li></rdf:Bag></pdfaExtension:schemas>", "</rdf:Description></rdf:li></rdf:Bag></pdfaExtension:schemas>")
    found = extension_failures(extension_document(container))
    assert [f for f in found if f in TEST_RULES.values()] == [TEST_RULES[1], TEST_RULES[3], TEST_RULES[4], TEST_RULES[5]]
    assert ("XMP-EXTENSION-PROPERTY-DEFINITION-001",
            f"XMP extension properties are absent from the current extension schemas: {EXT}count, {EXT}point") in found


def test_a_container_under_another_prefix_still_declares_its_properties():
    found = extension_failures(extension_document(CONTAINER.replace("pdfaExtension:schemas", "pdfaext:schemas")))
    assert found == [TEST_RULES[2]]
