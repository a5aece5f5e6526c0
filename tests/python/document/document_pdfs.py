"""Documents for the document-feature tests: the documents of the
interactive tests (one page, a catalog a test adds to), and documents that
embed other files."""

from __future__ import annotations

import sys
import zlib
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "interactive"))

from interactive_pdfs import Parts, document  # noqa: E402
from pdf_builder import PdfBuilder, pdfa_builder, ref  # noqa: E402

# One profile of each family the rules tell apart.
FAMILIES = ["1b", "2b", "3b", "ua1"]

__all__ = ["FAMILIES", "Parts", "document", "embedding", "embedded_file_spec", "pdfa2b_with"]


def embedded_file_spec(builder: PdfBuilder, data: bytes, *, names: str = " /F (a.pdf) /UF (a.pdf)",
                       keys: tuple[str, ...] = ("F", "UF"), subtype: str = "/application#2Fpdf",
                       extra: str = "") -> int:
    """A file specification whose /EF lists one Flate-compressed stream of
    `data` under each of `keys`; returns its number."""
    stream = builder.add_stream(data, f"/Type /EmbeddedFile /Subtype {subtype}" if subtype else "/Type /EmbeddedFile",
                                compress=True)
    ef = " ".join(f"/{key} {ref(stream)}" for key in keys)
    return builder.add(f"<< /Type /Filespec{names} /EF << {ef} >>{extra} >>")


def embedding(data: bytes, *, name_tree: bool = True, **spec_options):
    """A setup that embeds `data` with a file specification
    (`numbers["file_spec"]`), listed in the EmbeddedFiles name tree when
    `name_tree`."""

    def setup(builder, numbers):
        numbers["file_spec"] = embedded_file_spec(builder, data, **spec_options)
        tree = f" /Names << /EmbeddedFiles << /Names [(a.pdf) {ref(numbers['file_spec'])}] >> >>" if name_tree else ""
        return Parts(catalog=tree)

    return setup


def pdfa2b_with(data: bytes, *, keys: tuple[str, ...] = ("F", "UF")) -> bytes:
    """A minimal PDF/A-2b document that embeds `data` from its EmbeddedFiles
    name tree (so that it fails PDF/A-1b and is judged as PDF/A-2b)."""
    spec_number = 900
    builder, catalog = pdfa_builder(
        2, "b", catalog_extra=f" /Names << /EmbeddedFiles << /Names [(a.pdf) {ref(spec_number)}] >> >>"
    )
    stream = builder.add_stream(data, "/Type /EmbeddedFile", compress=True)
    ef = " ".join(f"/{key} {ref(stream)}" for key in keys)
    builder.add(f"<< /Type /Filespec /F (a.pdf) /UF (a.pdf) /EF << {ef} >> >>", spec_number)
    return builder.build(catalog)
