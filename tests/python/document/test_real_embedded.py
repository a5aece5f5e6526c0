"""Embedded files in real documents: LibreOffice's PDF/A-3b export with an
associated CSV file attached by pikepdf, and Ghostscript's PDF/A-2b output
embedded in LibreOffice's PDF/A-2b export, as made and spoiled."""

import io
from pathlib import Path

import pikepdf
import pytest
from pikepdf import AttachedFileSpec

from report_reading import reported

REAL = Path(__file__).resolve().parents[2] / "data" / "real"
ASSOCIATED_FILE_RULES = ["EMBEDDED-FILE-MIME-001", "FILE-SPEC-AF-RELATIONSHIP-001", "FILE-SPEC-ASSOCIATION-001",
                         "FILE-SPEC-F-AND-UF-001"]


def saved(pdf: pikepdf.Pdf) -> bytes:
    out = io.BytesIO()
    pdf.save(out, deterministic_id=True)
    return out.getvalue()


def test_pdfa3b_export_with_an_associated_file():
    data = (REAL / "lo-writer-pdfa3b-attachment.pdf").read_bytes()
    for rule in ASSOCIATED_FILE_RULES:
        assert reported(data, "3b", rule)[0] == [], rule


def test_pdfa3b_export_with_the_association_removed():
    with pikepdf.open(REAL / "lo-writer-pdfa3b-attachment.pdf") as pdf:
        file_spec = pdf.Root.AF[0]
        del file_spec.AFRelationship
        del pdf.Root.AF
        del file_spec.EF.F.Subtype
        data = saved(pdf)
    with pikepdf.open(io.BytesIO(data)) as pdf:  # saving renumbers the objects
        spec_id = pdf.Root.Names.EmbeddedFiles.Names[1].objgen
    expected = {
        "FILE-SPEC-AF-RELATIONSHIP-001": "associated-file specification is missing /AFRelationship",
        "FILE-SPEC-ASSOCIATION-001": "embedded-file specification is not referenced by an /AF association",
        "EMBEDDED-FILE-MIME-001": "embedded-file stream /F has no valid MIME /Subtype",
    }
    for rule, message in expected.items():
        # /F and /UF give one finding each: that aggregate names no object.
        object_id = None if rule == "EMBEDDED-FILE-MIME-001" else spec_id
        assert reported(data, "3b", rule)[0] == [(message, object_id)], rule


def embedded_in_libreoffice_pdfa2b(inner: bytes) -> bytes:
    with pikepdf.open(REAL / "lo-writer-form-pdfa2b.pdf") as pdf:
        pdf.attachments["drawing.pdf"] = AttachedFileSpec(pdf, inner, filename="drawing.pdf",
                                                          mime_type="application/pdf")
        return saved(pdf)


@pytest.mark.parametrize("spoil, fails", [(False, False), (True, True)])
def test_ghostscript_pdfa2b_embedded_in_a_pdfa2b_file(spoil, fails):
    inner = (REAL / "gs-pdfwrite-pdfa2b.pdf").read_bytes()
    if spoil:
        # Without its output intent the drawing is no longer PDF/A.
        with pikepdf.open(io.BytesIO(inner)) as pdf:
            del pdf.Root.OutputIntents
            inner = saved(pdf)
    data = embedded_in_libreoffice_pdfa2b(inner)
    found, _ = reported(data, "2b", "EMBEDDED-FILE-PDFA-001")
    assert [message for message, _ in found] == (
        ["embedded-file stream /F is not a valid PDF/A-1 or PDF/A-2 document"] if fails else []
    )
