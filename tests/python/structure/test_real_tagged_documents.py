"""LibreOffice's tagged PDF/UA export (a heading, a table with column
headers, figures with alternative text, a role map for its own paragraph
styles) passes every structure rule under PDF/UA-1 and PDF/A-2a; spoiling
one fact at a time makes the matching rule fire."""

import io
from pathlib import Path

import pikepdf
import pytest

from test_structure_tree import structure_failures

REAL = Path(__file__).resolve().parents[2] / "data" / "real"
DOCUMENTS = ["lo-writer-pdfua-pdfa2b.pdf", "lo-writer-pdfua-objstm.pdf"]


@pytest.mark.parametrize("name", DOCUMENTS)
@pytest.mark.parametrize("profile", ["ua1", "2a"])
def test_producer_document_has_no_structure_failures(name, profile):
    assert structure_failures((REAL / name).read_bytes(), profile)[0] == []


def elements(pdf, type_name):
    """The structure elements with /S `type_name`, in document order."""
    found = []
    stack = [pdf.Root.StructTreeRoot.K]
    while stack:
        node = stack.pop()
        if isinstance(node, pikepdf.Array):
            stack.extend(reversed(list(node)))
        elif isinstance(node, pikepdf.Dictionary) and "/S" in node:
            if node.S == type_name:
                found.append(node)
            if "/K" in node:
                stack.append(node.K)
    return found


def drop_alt(pdf):
    del elements(pdf, "/Figure")[0].Alt


def break_row(pdf):
    # The last row loses a cell.
    row = elements(pdf, "/TR")[-1]
    row.K = pikepdf.Array(list(row.K)[:-1])


def drop_lang(pdf):
    del pdf.Root.Lang


def remap_paragraph(pdf):
    pdf.Root.StructTreeRoot.RoleMap.P = pikepdf.Name("/Span")


def object_id(element):
    return element.objgen


SPOILS = {
    "Figure without /Alt": (drop_alt, "ua1", lambda pdf: [
        ("FIGURE-ALTERNATIVE-TEXT-001",
         "a Figure structure element has neither a non-empty /Alt nor an /ActualText string",
         object_id(elements(pdf, "/Figure")[0]))]),
    "short table row": (break_row, "ua1", lambda pdf: [
        ("TABLE-COLUMN-ROWSPAN-001", "a Table structure element has columns spanning different numbers of rows",
         object_id(elements(pdf, "/Table")[0])),
        ("TABLE-ROW-COLUMNSPAN-001", "a Table structure element has rows spanning different numbers of columns",
         object_id(elements(pdf, "/Table")[0]))]),
    "no catalog /Lang": (drop_lang, "ua1", None),
    "standard type remapped, PDF/A-2a": (remap_paragraph, "2a", lambda pdf: [
        ("STRUCT-TREE-ROLE-MAP-STANDARD-001", "a standard structure type must not be remapped",
         pdf.Root.StructTreeRoot.objgen)]),
}


@pytest.mark.parametrize("spoil, profile, expected", SPOILS.values(), ids=SPOILS.keys())
def test_spoiled_producer_document(spoil, profile, expected):
    pdf = pikepdf.open(REAL / DOCUMENTS[0])
    spoil(pdf)
    out = io.BytesIO()
    pdf.save(out)
    found, _ = structure_failures(out.getvalue(), profile)
    if expected is not None:
        # Writing renumbers the objects: the ids are the written file's.
        assert found == expected(pikepdf.open(io.BytesIO(out.getvalue())))
    else:
        # No language anywhere: the figures' alternate texts and the text.
        assert [(rule, message) for rule, message, _ in found] == [
            ("ALT-TEXT-LANGUAGE-001", "a structure element /Alt string has no local, inherited, or catalog /Lang"),
            ("TEXT-LANGUAGE-001", "page 1 text has no local, inherited, or catalog /Lang"),
        ]
