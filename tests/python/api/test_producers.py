"""Typst's and WeasyPrint's output of one short report (an outline, headings,
a link, a footnote, lists, figures with alternative text, a table, an
equation), and pdfTeX's PDF/A-2b output (the pdfx package) of a text in Latin
Modern, against every rule of the profile each file declares, in the report
and in the yes/no answer. Typst's and pdfTeX's files conform; WeasyPrint's
PDF/A export breaks two rules, and mending those two facts makes it conform."""

import io
from pathlib import Path

import pikepdf
import pytest

from report_reading import object_id
from vaskel import is_pdf_compliant_bytes, validate_pdf_bytes

REAL = Path(__file__).resolve().parents[2] / "data" / "real"

# file -> (rule id, message, object id) of each failure as made.
AS_MADE = {
    "typst-report-pdfa1b.pdf": [],
    "typst-report-pdfa2a.pdf": [],
    "typst-report-pdfa3u.pdf": [],
    "typst-report-pdfua.pdf": [],
    "weasyprint-report-pdfua.pdf": [],
    # Latin Modern's Type 1 charstrings give fractional advances as
    # "1125 2 div hsbw"; the /Widths agree with them.
    "pdftex-lmodern-pdfa2b.pdf": [],
    # WeasyPrint asks for smoothed images (/Interpolate true) and compresses
    # the XMP packet, both forbidden in PDF/A-2.
    "weasyprint-report-pdfa2b.pdf": [
        ("PDFA2B-IMAGE-INTERPOLATE-001", "image dictionary /Interpolate is not false", None),
        ("PDFA2B-METADATA-FILTER-001", "the catalog metadata stream dictionary contains a Filter key", (29, 0)),
    ],
}


def failures(data: bytes) -> list[tuple[str, str, tuple[int, int] | None]]:
    return [(f.rule_id, f.message, object_id(f)) for f in validate_pdf_bytes(data).failures]


@pytest.mark.parametrize("name", AS_MADE)
def test_producer_document_against_its_declared_profile(name):
    data = (REAL / name).read_bytes()
    assert failures(data) == AS_MADE[name]
    assert is_pdf_compliant_bytes(data) == (AS_MADE[name] == [])


def test_weasyprint_pdfa_export_mended():
    with pikepdf.open(REAL / "weasyprint-report-pdfa2b.pdf") as pdf:
        for image in pdf.objects:
            if isinstance(image, pikepdf.Stream) and image.get("/Subtype") == "/Image":
                image.Interpolate = False
        metadata = pdf.Root.Metadata
        metadata.write(metadata.read_bytes())  # written back without a filter
        out = io.BytesIO()
        pdf.save(out, compress_streams=False)
    assert failures(out.getvalue()) == []
    assert is_pdf_compliant_bytes(out.getvalue())
