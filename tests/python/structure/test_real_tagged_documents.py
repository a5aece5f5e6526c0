"""LibreOffice's tagged exports pass the structure rules under PDF/UA-1 and
PDF/A-2a, except where the producer breaks a rule: a report (a heading, a
table with column headers, figures with alternative text, a role map for its
own paragraph styles) and a document with every element kind (headings on
three levels, a table with a header row, a bulleted and a numbered list, a
figure, a footnote, an endnote and a link). Spoiling one fact at a time makes
the matching rule fire."""

import io
from pathlib import Path

import pikepdf
import pytest

from report_reading import lazy_finds_failure, reported
from test_structure_tree import structure_failures
from vaskel import is_pdf_compliant, validate_pdf

REAL = Path(__file__).resolve().parents[2] / "data" / "real"
REPORT = "lo-writer-pdfua-pdfa2b.pdf"
TAGGED = "lo-writer-tagged-pdfua.pdf"
TAGGED_PDFA = "lo-writer-tagged-pdfa2.pdf"
DOCUMENTS = [REPORT, "lo-writer-pdfua-objstm.pdf", TAGGED, TAGGED_PDFA]


def root(pdf):
    return pdf.Root.StructTreeRoot.objgen


# LibreOffice writes its footnote and endnote elements as /Note without an
# /ID, and every Note needs a non-empty /ID string under PDF/UA-1. The two
# Notes are different objects, so the failure names none.
NOTES = ("NOTE-ID-001", "a Note structure element does not contain a non-empty /ID string", None)
# Its PDF/A-2 export maps every standard type it uses to itself (/Table
# /Table, /H1 /H1 ...): neither a remapping nor a circular mapping.
CYCLE = ("STRUCT-TREE-ROLE-MAP-CYCLE-001", "the StructTreeRoot RoleMap must not contain a circular mapping", root)
# (document, profile) -> its structure failures, none where not listed; an
# object id given as a function is looked up in the document.
PRODUCER_FAILURES = {
    (TAGGED, "ua1"): [NOTES],
    (TAGGED_PDFA, "ua1"): [NOTES],
}


@pytest.mark.parametrize("name", DOCUMENTS)
@pytest.mark.parametrize("profile", ["ua1", "2a"])
def test_producer_document_structure_failures(name, profile):
    expected = with_ids(PRODUCER_FAILURES.get((name, profile), []), pikepdf.open(REAL / name))
    assert structure_failures((REAL / name).read_bytes(), profile)[0] == expected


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


def retype(type_name, new_name):
    """Gives the first element of `type_name` the type `new_name`."""
    def spoil(pdf):
        elements(pdf, type_name)[0].S = pikepdf.Name(new_name)
    return spoil


def give_note_ids(*ids):
    def spoil(pdf):
        for note, note_id in zip(elements(pdf, "/Note"), ids, strict=True):
            note.ID = pikepdf.String(note_id)
    return spoil


def drop_header_scopes(pdf, headers=False):
    """The header cells lose their /Scope; with `headers`, each header gets an
    /ID and every data cell names its column's header in /Headers."""
    header_cells = elements(pdf, "/TH")
    for column, cell in enumerate(header_cells):
        del cell.A[-1].Scope
        if headers:
            cell.ID = pikepdf.String(f"h{column}")
    if headers:
        for index, cell in enumerate(elements(pdf, "/TD")):
            column = index % len(header_cells)
            table = pikepdf.Dictionary(O=pikepdf.Name("/Table"), Headers=pikepdf.Array([pikepdf.String(f"h{column}")]))
            cell.A = pikepdf.Array([cell.A, table])


def drop_self_maps(pdf):
    role_map = pdf.Root.StructTreeRoot.RoleMap
    for key in list(role_map.keys()):
        if role_map[key] == pikepdf.Name(key):
            del role_map[key]


def map_to_itself(name):
    """Adds a role-map entry that maps `name` to itself."""
    def spoil(pdf):
        pdf.Root.StructTreeRoot.RoleMap[name] = pikepdf.Name(name)
    return spoil


def object_id(element):
    return element.objgen


def first(type_name):
    """The id of the first element of `type_name` in a file."""
    return lambda pdf: object_id(elements(pdf, type_name)[0])


FIGURE = ("FIGURE-ALTERNATIVE-TEXT-001",
          "a Figure structure element has neither a non-empty /Alt nor an /ActualText string", first("/Figure"))
TABLE_ROWS = [
    ("TABLE-COLUMN-ROWSPAN-001", "a Table structure element has columns spanning different numbers of rows",
     first("/Table")),
    ("TABLE-ROW-COLUMNSPAN-001", "a Table structure element has rows spanning different numbers of columns",
     first("/Table")),
]
UNMAPPED = ("STRUCT-TREE-ROLE-MAP-001",
            "every non-standard structure type must resolve through RoleMap to a standard structure type", root)

# name -> (document, spoil, profile, expected failures); an object id given
# as a function is looked up in the written file (writing renumbers objects).
SPOILS = {
    "Figure without /Alt": (REPORT, drop_alt, "ua1", [FIGURE]),
    "short table row": (REPORT, break_row, "ua1", TABLE_ROWS),
    "no catalog /Lang": (REPORT, drop_lang, "ua1", None),
    "standard type remapped, PDF/A-2a": (REPORT, remap_paragraph, "2a", [
        ("STRUCT-TREE-ROLE-MAP-STANDARD-001", "a standard structure type must not be remapped", root)]),
    "every kind: Figure without /Alt": (TAGGED, drop_alt, "ua1", [FIGURE, NOTES]),
    "every kind: short table row": (TAGGED, break_row, "ua1", [NOTES, *TABLE_ROWS]),
    "every kind: no catalog /Lang": (TAGGED, drop_lang, "ua1", [
        ("ALT-TEXT-LANGUAGE-001", "a structure element /Alt string has no local, inherited, or catalog /Lang",
         first("/Figure")),
        NOTES,
        ("TEXT-LANGUAGE-001", "page 1 text has no local, inherited, or catalog /Lang", None)]),
    # Both items of the bulleted list, so the failure names neither.
    "every kind: LI outside an L": (TAGGED, retype("/L", "/Div"), "ua1", [
        ("LI-PARENT-001", "an LI structure element is not contained in an L structure element", None), NOTES]),
    "every kind: LBody outside an LI": (TAGGED, retype("/LI", "/Div"), "ua1", [
        ("L-KIDS-001", "an L structure element contains a child other than L, LI, or Caption", first("/L")),
        ("LBODY-PARENT-001", "an LBody structure element is not contained in an LI structure element",
         first("/LBody")),
        NOTES]),
    # Every row of the table, so the failure names none.
    "every kind: TR outside a table": (TAGGED, retype("/Table", "/Div"), "ua1", [
        NOTES,
        ("TR-PARENT-001",
         "a TR structure element is not contained in a Table, THead, TBody, or TFoot structure element", None)]),
    # Every data cell, so the failure names none.
    "every kind: table headers without /Scope": (TAGGED, drop_header_scopes, "ua1", [
        NOTES,
        ("TABLE-HEADERS-SCOPE-001",
         "a TD has no /Headers attribute and its headers cannot be determined algorithmically", None)]),
    "every kind: table headers named by /Headers": (TAGGED, lambda pdf: drop_header_scopes(pdf, headers=True), "ua1",
                                                    [NOTES]),
    # H1, H3 (was H2), H3, H2.
    "every kind: heading level skipped": (TAGGED, retype("/H2", "/H3"), "ua1", [
        ("HEADING-NESTING-001", "heading level H3 skips an intervening heading level", first("/H3")), NOTES]),
    "every kind: H among H1-H6": (TAGGED, retype("/H3", "/H"), "ua1", [
        ("HEADING-STRUCTURE-001", "an H structure element is present together with H1-H6 structure elements",
         first("/H")),
        NOTES]),
    "every kind: Notes with IDs": (TAGGED, give_note_ids("ftn1", "edn1"), "ua1", []),
    "every kind: Notes sharing an ID": (TAGGED, give_note_ids("n1", "n1"), "ua1", [
        ("NOTE-ID-UNIQUE-001", "a Note structure element has an ID shared with another Note", None)]),
    # The footnote's Note no longer counts as one; the endnote's still does.
    "every kind: unmapped type": (TAGGED, retype("/Note", "/Aside"), "ua1", [
        ("NOTE-ID-001", "a Note structure element does not contain a non-empty /ID string", first("/Note")),
        UNMAPPED]),
    "every kind: unmapped type, PDF/A-2a": (TAGGED, retype("/Note", "/Aside"), "2a", [UNMAPPED]),
    # Its standard types mapped to themselves or not, the PDF/A-2 export
    # passes; a name of its own mapped to itself never resolves.
    "every kind, PDF/A-2: no self-maps": (TAGGED_PDFA, drop_self_maps, "2a", []),
    "every kind, PDF/A-2: own name mapped to itself": (TAGGED_PDFA, map_to_itself("/Aside"), "2a", [CYCLE]),
    "every kind, PDF/A-2: own name mapped to itself, PDF/UA": (TAGGED_PDFA, map_to_itself("/Aside"), "ua1",
                                                               [NOTES, CYCLE]),
}


def written(pdf) -> bytes:
    out = io.BytesIO()
    pdf.save(out)
    return out.getvalue()


def with_ids(expected, pdf):
    return [(rule, message, obj(pdf) if callable(obj) else obj) for rule, message, obj in expected]


@pytest.mark.parametrize("name, spoil, profile, expected", SPOILS.values(), ids=SPOILS.keys())
def test_spoiled_producer_document(name, spoil, profile, expected):
    pdf = pikepdf.open(REAL / name)
    spoil(pdf)
    data = written(pdf)
    found, _ = structure_failures(data, profile)
    if expected is not None:
        assert found == with_ids(expected, pikepdf.open(io.BytesIO(data)))
    else:
        # No language anywhere: the figures' alternate texts and the text.
        assert [(rule, message) for rule, message, _ in found] == [
            ("ALT-TEXT-LANGUAGE-001", "a structure element /Alt string has no local, inherited, or catalog /Lang"),
            ("TEXT-LANGUAGE-001", "page 1 text has no local, inherited, or catalog /Lang"),
        ]


def retype_hyperlink(pdf):
    elements(pdf, "/Link")[-1].S = pikepdf.Name("/Span")


def drop_link_contents(pdf):
    del pdf.pages[0].Annots[0].Contents


def annotation(pdf):
    return pdf.pages[0].Annots[0].objgen


TAG = "LINK-LINK-TAG-001"
# The link annotations are the annotation rules' to check, through the
# element their /StructParent leads to. LibreOffice leaves the links from the
# footnote and endnote numbers back to their citations (annotation 1 on page
# 1, annotation 0 on page 2) out of the structure tree: they are reported as
# made, the first of them by name.
LINK_SPOILS = {
    "as made": (None, TAG, [("annotation 1 on page 1 is not nested within a Link structure element", None)]),
    # The hyperlink's element (annotation 0 on page 1) turns into a Span.
    "Link element retyped": (retype_hyperlink, TAG, [
        ("annotation 0 on page 1 is not nested within a Link structure element", None)]),
    "hyperlink without /Contents": (drop_link_contents, "LINK-CONTENTS-001", [
        ("annotation 0 on page 1 does not include a non-empty /Contents alternate description", annotation)]),
}


@pytest.mark.parametrize("spoil, rule, expected", LINK_SPOILS.values(), ids=LINK_SPOILS.keys())
def test_link_annotations_of_the_tagged_document(spoil, rule, expected):
    pdf = pikepdf.open(REAL / TAGGED)
    if spoil is not None:
        spoil(pdf)
    data = written(pdf)
    found, _ = reported(data, "ua1", rule)
    ids = pikepdf.open(io.BytesIO(data))
    assert found == [(message, obj(ids) if callable(obj) else obj) for message, obj in expected]


@pytest.mark.parametrize("name", [TAGGED, TAGGED_PDFA])
@pytest.mark.parametrize("profile", ["ua1", "2a", "2b"])
def test_yes_no_answer_agrees_with_the_report(name, profile):
    report = validate_pdf(REAL / name, profile=profile)
    assert is_pdf_compliant(REAL / name, profile=profile) == report.is_compliant
    assert lazy_finds_failure((REAL / name).read_bytes(), profile) == bool(report.failures)
