"""Reading the XMP packet: text encodings, the XML safety checks and the RDF
grammar, observed through the parse-failure rule and the packet rules."""

import pytest

from vaskel import validate_pdf_bytes
from pdf_builder import PdfBuilder, _output_intent, _page_tree, pdfa_identification, ref, xmp_packet
from report_reading import lazy_finds_failure, rule_messages

RDF = "http://www.w3.org/1999/02/22-rdf-syntax-ns#"
EX = ' xmlns:ex="http://example.com/ns/" xmlns:ex2="http://example.com/ns/"'


def document_with_xmp(xmp: bytes, part: int = 2) -> bytes:
    """A PDF/A document whose metadata stream holds `xmp` unchanged."""
    builder = PdfBuilder("1.4" if part == 1 else "1.7")
    catalog = builder.reserve()
    pages = _page_tree(builder, 1)
    metadata = builder.add_stream(xmp, "/Type /Metadata /Subtype /XML")
    intents = _output_intent(builder)
    builder.add(f"<< /Type /Catalog /Pages {ref(pages)} /Metadata {ref(metadata)} /OutputIntents {intents} >>", catalog)
    return builder.build(catalog)


def packet(rdf_body: str, header: str = '<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?>') -> str:
    """A packet with the given content of rdf:RDF."""
    return (
        header
        + f'<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="{RDF}"{EX}>'
        + rdf_body
        + '</rdf:RDF></x:xmpmeta><?xpacket end="w"?>'
    )


IDENTIFICATION = pdfa_identification(1, "b")


def described(inner: str, attributes: str = 'rdf:about=""') -> str:
    return packet(
        f'<rdf:Description {attributes} xmlns:pdfaid="http://www.aiim.org/pdfa/ns/id/">{IDENTIFICATION}{inner}'
        "</rdf:Description>"
    )


def metadata_failures(xmp: bytes | str, profile: str = "1b", part: int = 1) -> list[tuple[str, str]]:
    data = document_with_xmp(xmp.encode("utf-8") if isinstance(xmp, str) else xmp, part)
    return rule_messages(validate_pdf_bytes(data, profile=profile), "XMP", "-ID-")


def parse_error(xmp: bytes | str) -> str | None:
    found = [message for rule, message in metadata_failures(xmp) if rule == "PDFA1B-XMP-001"]
    assert len(found) <= 1
    if not found:
        return None
    prefix = "XMP metadata cannot be parsed: "
    assert found[0].startswith(prefix)
    return found[0][len(prefix):]


def nested(levels: int) -> str:
    """A packet whose deepest element is at `levels` (x:xmpmeta is level 1)."""
    structs = levels - 4  # xmpmeta, RDF, Description and the innermost literal
    return packet(
        '<rdf:Description rdf:about="">'
        + '<ex:s rdf:parseType="Resource">' * structs
        + "<ex:v>deep</ex:v>"
        + "</ex:s>" * structs
        + "</rdf:Description>"
    )


@pytest.mark.parametrize(
    "xmp, error",
    [
        (described("<dc:x xmlns:dc='http://purl.org/dc/elements/1.1/'>a</dc:x>stray"), "expected RDF element"),
        (packet("<rdf:Bag/>"), "top-level typed RDF node is not allowed"),
        (packet("<rdf:li/>"), "node element must be rdf:Description or a typed node"),
        (described("", 'rdf:about="" rdf:ID="a"'), "mutually exclusive rdf:about, rdf:ID, or rdf:nodeID attributes"),
        (
            packet('<rdf:Description rdf:about="a"/><rdf:Description rdf:about="b"/>'),
            "mismatched top-level rdf:about values",
        ),
        (described("", 'rdf:about="" rdf:resource="r"'), "invalid RDF node-element attribute"),
        (described("", 'rdf:about="" title="t"'), "property title has no XML namespace"),
        (described("<rdf:about>x</rdf:about>"), "invalid RDF property-element name"),
        (described('<ex:p rdf:parseType="Literal">x</ex:p>'), "rdf:parseType Literal is not allowed in XMP"),
        (described('<ex:p rdf:parseType="Collection">x</ex:p>'), "rdf:parseType Collection is not allowed in XMP"),
        (described('<ex:p rdf:parseType="Other">x</ex:p>'), "unsupported rdf:parseType value"),
        (described('<ex:p rdf:datatype="d" ex:q="1">x</ex:p>'), "invalid literal-property attribute"),
        (described('<ex:p rdf:datatype="d"><ex:a/></ex:p>'), "invalid child of literal RDF property"),
        (
            described("<ex:p><rdf:Bag/><rdf:Bag/></ex:p>"),
            "resource property must contain exactly one RDF node element",
        ),
        (described('<ex:p rdf:parseType="Resource" ex:q="1"/>'), "invalid rdf:parseType Resource attribute"),
        (described('<ex:p rdf:resource="r"><ex:a/></ex:p>'), "nested content is not allowed on an empty RDF property"),
        (described('<ex:p rdf:resource="r" rdf:nodeID="n"/>'), "conflicting rdf:resource and rdf:nodeID"),
        (described('<ex:p rdf:nodeID="n" rdf:value="v"/>'), "conflicting rdf:resource, rdf:nodeID, or rdf:value"),
        (described('<ex:p rdf:value="v" rdf:resource="r"/>'), "conflicting rdf:value and rdf:resource"),
        (described('<ex:p rdf:bagID="b"/>'), "unrecognized empty-property attribute"),
        (described('<ex:p rdf:resource="r" q="1"/>'), "qualifier has no XML namespace"),
        (described("<rdf:li>x</rdf:li>"), "misplaced rdf:li element"),
        (described("<rdf:value>x</rdf:value>"), "misplaced rdf:value element"),
        (
            described('<ex:p rdf:resource="r" ex:q="1" ex2:q="2"/>'),
            "duplicate qualifier {http://example.com/ns/}q",
        ),
        (
            described('<ex:s rdf:parseType="Resource" xml:lang="en"><rdf:value xml:lang="de">x</rdf:value></ex:s>'),
            "duplicate qualifier on rdf:value property",
        ),
        (
            described('<ex:s rdf:parseType="Resource"><rdf:value rdf:resource="r" ex:q="1"/><ex:q>2</ex:q></ex:s>'),
            "duplicate field and qualifier on rdf:value property",
        ),
        (
            packet(
                '<rdf:Description rdf:about="" xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:format>a</dc:format>'
                '</rdf:Description><rdf:Description rdf:about="" xmlns:dc="http://purl.org/dc/1.1/">'
                "<dc:format>b</dc:format></rdf:Description>"
            ),
            "XMP property {http://purl.org/dc/elements/1.1/}format is declared more than once",
        ),
        (described("<ex:p><![CDATA[x]]></ex:p>"), "CDATA nodes are not accepted by the XMP 2004 RDF parser"),
        (
            '<!DOCTYPE x [<!ENTITY e "e">]>' + described(""),
            "DTD and XML declarations other than comments or CDATA are disabled",
        ),
        (described("") + "<!-- open", "unterminated XML construct"),
        (described("") + "<x:tail a='>", "unterminated XML tag"),
        (nested(129), "XML nesting depth exceeds 128"),
        (described("<ex:p>\u00a0</ex:p>\u00a0"), "expected RDF element"),
        (described("<ix:changes xmlns:ix='http://ns.adobe.com/iX/1.0/'><rdf:Bag/><rdf:Bag/></ix:changes>"),
         "resource property must contain exactly one RDF node element"),
    ],
)
def test_parse_errors(xmp, error):
    assert parse_error(xmp) == error


@pytest.mark.parametrize(
    "xmp",
    [
        nested(128),
        described("<ex:p>\u2028</ex:p>\u2028\u3000"),
        described("<iX:changes xmlns:iX='http://ns.adobe.com/iX/1.0/'><rdf:Bag/><rdf:Bag/></iX:changes>"),
        described("<iX:changes xmlns:iX='http://ns.adobe.com/iX/1.0/'><![CDATA[log]]></iX:changes>"),
        described("<ex:s><rdf:Description><rdf:value xml:lang='de'>x</rdf:value><ex:q>2</ex:q></rdf:Description></ex:s>"),
        described("<ex:list><rdf:Seq><rdf:li>a</rdf:li><rdf:li ex:q='1' rdf:resource='r'/></rdf:Seq></ex:list>"),
        described("<ex:p>&#1;x&#x0B;</ex:p>"),
        described("<ex:p>\x01x\x0b</ex:p>"),
    ],
    ids=["depth-128", "java-whitespace", "ix-changes", "ix-changes-cdata", "qualified-value", "array", "control-refs",
         "raw-controls"],
)
def test_packets_that_parse(xmp):
    assert parse_error(xmp) is None


def test_packet_without_rdf_has_no_identification():
    assert metadata_failures(b'<x:xmpmeta xmlns:x="adobe:ns:meta/"/>') == [
        ("PDFA1B-ID-SCHEMA-001", "XMP does not contain the PDF/A Identification schema")
    ]


@pytest.mark.parametrize(
    "encode, profile, encoding_failure",
    [
        (lambda text: b"\xff\xfe" + text.encode("utf-16-le"), "2b", True),
        (lambda text: text.encode("utf-16-le"), "2b", True),
        (lambda text: b"\xfe\xff" + text.encode("utf-16-be"), "2b", True),
        (lambda text: text.encode("utf-32-le"), "2b", True),
        (lambda text: b"\x00\x00\xfe\xff" + text.encode("utf-32-be"), "2b", True),
        (lambda text: b"\xff\xfe" + text.encode("utf-16-le"), "1b", False),
        (lambda text: b"\xef\xbb\xbf" + text.encode("utf-8"), "2b", False),
        (lambda text: text.encode("latin-1"), "2b", False),
    ],
    ids=["utf16le-bom", "utf16le", "utf16be-bom", "utf32le", "utf32be-bom", "utf16-pdfa1", "utf8-bom", "latin1"],
)
def test_text_encodings(encode, profile, encoding_failure):
    part = int(profile[0])
    text = packet(
        '<rdf:Description rdf:about="" xmlns:pdfaid="http://www.aiim.org/pdfa/ns/id/" '
        'xmlns:dc="http://purl.org/dc/elements/1.1/">'
        + pdfa_identification(part, "b")
        + "<dc:source>caf\u00e9</dc:source></rdf:Description>"
    )
    expected = [("PDFA2B-XMP-ENCODING-001", "the XMP package must be encoded as UTF-8")] if encoding_failure else []
    assert metadata_failures(encode(text), profile, part) == expected


@pytest.mark.parametrize(
    "header, failures",
    [
        ('<?xpacket begin="" bytes="1200"?>', ["PDFA2B-XMP-PACKET-BYTES-001"]),
        ("<?xpacket begin='' encoding = 'UTF-8'?>", ["PDFA2B-XMP-PACKET-ENCODING-001"]),
        ('<?xpacket begin="" bytes=1200 encoding?>', []),
    ],
)
def test_packet_header_attributes(header, failures):
    text = packet(
        '<rdf:Description rdf:about="" xmlns:pdfaid="http://www.aiim.org/pdfa/ns/id/">'
        + pdfa_identification(2, "b")
        + "</rdf:Description>",
        header,
    )
    assert [rule for rule, _ in metadata_failures(text, "2b", 2)] == failures
    if failures:
        assert lazy_finds_failure(document_with_xmp(text.encode()), "2b")


def test_pdfa_document_metadata_is_clean():
    assert metadata_failures(xmp_packet(pdfa_identification(2, "b")), "2b", 2) == []
