"""The lazy pipeline finds a failure exactly when the report pipeline does,
its yes/no answer is the report's, and both fail alike, for every test
document and every profile."""

from pathlib import Path

import pytest

from vaskel import is_pdf_compliant_bytes, validate_pdf_bytes
from pdf_builder import (
    BINARY_COMMENT,
    PdfBuilder,
    large_document,
    minimal_pdf,
    pdfa_builder,
    pdfa_document,
    pdfua_document,
    ref,
    xmp_packet,
)
from report_reading import lazy_finds_failure
from structure.tagged_documents import fixtures as structure_fixtures

TESTS = Path(__file__).resolve().parents[2]
PROFILES = ["1b", "1a", "2b", "2a", "2u", "3b", "3a", "3u", "ua1"]


def spoiled_pdfa(change) -> bytes:
    builder, catalog = pdfa_builder(2, "b")
    return change(builder, catalog)


def with_bad_stream(builder, catalog):
    builder.add_stream(b"hello", length=3)
    return builder.build(catalog)


def with_big_integer(builder, catalog):
    builder.add("<< /Value 2147483648 >>")
    return builder.build(catalog)


def with_version(version: bytes):
    def change(builder, catalog):
        builder.header = b"%PDF-" + version + b"\n" + BINARY_COMMENT
        return builder.build(catalog)

    return change


def interactive_document(pdfua: bool, *, lang: bool = True) -> bytes:
    """One page with a link running JavaScript and a widget without
    appearance or /TU, an outline item with a Launch action, and a form
    asking for appearances: interactive findings under every profile."""
    builder = PdfBuilder("1.7")
    catalog, pages, page, outlines = (builder.reserve() for _ in range(4))
    link = builder.add("<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /A << /S /JavaScript /JS (1) >> >>")
    widget = builder.add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (w) /Rect [0 0 10 10] /F 4 >>")
    builder.add(
        f"<< /Type /Page /Parent {ref(pages)} /MediaBox [0 0 612 792] /Resources << >> /Annots [{ref(link)} {ref(widget)}] >>",
        page,
    )
    builder.add(f"<< /Type /Pages /Kids [{ref(page)}] /Count 1 >>", pages)
    item = builder.add(f"<< /Title (one) /Parent {ref(outlines)} /A << /S /Launch >> >>")
    builder.add(f"<< /Type /Outlines /First {ref(item)} >>", outlines)
    extra = f" /Outlines {ref(outlines)} /AcroForm << /Fields [{ref(widget)}] /NeedAppearances true >>"
    if pdfua:
        root = builder.add("<< /Type /StructTreeRoot /K [] >>")
        identification = (
            "<pdfuaid:part>1</pdfuaid:part>\n"
            '<dc:title><rdf:Alt><rdf:li xml:lang="x-default">Form</rdf:li></rdf:Alt></dc:title>'
        )
        extra += f" /StructTreeRoot {ref(root)} /MarkInfo << /Marked true >> /ViewerPreferences << /DisplayDocTitle true >>"
        extra += " /Lang (en)" if lang else ""
    else:
        identification = "<pdfaid:part>2</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance>"
    metadata = builder.add_stream(xmp_packet(identification), "/Type /Metadata /Subtype /XML")
    builder.add(f"<< /Type /Catalog /Pages {ref(pages)} /Metadata {ref(metadata)}{extra} >>", catalog)
    return builder.build(catalog)


def feature_document(part: int, embedded: bytes) -> bytes:
    """Catalog features under every profile: an embedded file in the name
    tree with only /F, optional content without names, a tiny crop box, a
    stream with external data and an LZW filter, and a signature whose
    range does not cover the file."""
    spec = 900
    builder, catalog = pdfa_builder(
        part, "b",
        catalog_extra=f" /Names << /EmbeddedFiles << /Names [(a) {ref(spec)}] >> >> /OCProperties << /D << >> >>",
    )
    stream = builder.add_stream(embedded, "/Type /EmbeddedFile /Subtype /text#2Fplain", compress=True)
    builder.add(f"<< /Type /Filespec /F (a) /EF << /F {ref(stream)} >> >>", spec)
    builder.add("<< /F (x.bin) /Filter /LZWDecode /Length 1 >>\nstream\nx\nendstream")
    builder.add("<< /Type /Sig /ByteRange [0 1 2 3] /Contents <3000> >>")
    return builder.build(catalog)


def builder_documents() -> dict[str, bytes]:
    documents = {
        "minimal": minimal_pdf(),
        "minimal, no binary comment or ID": minimal_pdf(binary_comment=False, file_id=False),
        "minimal, xref stream": minimal_pdf(xref_stream=True),
        "PDF/UA": pdfua_document(),
        "large": large_document(pages=3, content_repeats=20, filler_objects=5),
        "PDF/A-2b, object stream": pdfa_document(2, "b", xref_stream=True),
        "PDF/A-2b, data after EOF": pdfa_document(2, "b") + b"\n",
        "PDF/A-2b, bad stream length": spoiled_pdfa(with_bad_stream),
        "PDF/A-2b, big integer": spoiled_pdfa(with_big_integer),
        "PDF/A-2b, version 2.0": spoiled_pdfa(with_version(b"2.0")),
        "no catalog": PdfBuilder("1.4").build(1),
        "PDF/A-2b, interactive": interactive_document(False),
        "PDF/UA, interactive": interactive_document(True),
        "PDF/UA, interactive, no /Lang": interactive_document(True, lang=False),
        "PDF/A-2b, document features": feature_document(2, b"text"),
        "PDF/A-3b, document features": feature_document(3, b"text"),
        "PDF/A-2b, embedded PDF/A-2b": feature_document(2, pdfa_document(2, "b")),
    }
    for part, level in [(1, "b"), (1, "a"), (2, "b"), (2, "a"), (2, "u"), (3, "b"), (3, "a"), (3, "u")]:
        documents[f"PDF/A-{part}{level}"] = pdfa_document(part, level)
    documents.update(structure_fixtures())
    return documents


def fixtures():
    for path in sorted(TESTS.glob("**/*.pdf")):
        yield pytest.param(path.read_bytes(), id=str(path.relative_to(TESTS)))
    for name, data in builder_documents().items():
        yield pytest.param(data, id=name)


def outcome(function, data: bytes, profile: str):
    """The function's answer, or the class and text of the error it raised."""
    try:
        return function(data, profile=profile)
    except Exception as error:  # both pipelines must fail alike
        return type(error).__name__, str(error)


@pytest.mark.parametrize("data", fixtures())
def test_compliance_answer_matches_the_report(data):
    for profile in PROFILES:
        report = outcome(validate_pdf_bytes, data, profile)
        answer = outcome(is_pdf_compliant_bytes, data, profile)
        if isinstance(report, tuple):
            assert answer == report, profile
        else:
            assert answer == report.is_compliant, profile
            assert lazy_finds_failure(data, profile) == bool(report.failures), profile
