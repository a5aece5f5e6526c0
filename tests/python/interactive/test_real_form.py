"""LibreOffice Writer's export of a small form (text field, check box, list
box) with two links, as PDF/A-2b and as tagged PDF/UA (tests/data/real,
made by make_fixtures.sh), and the same files spoiled one fact at a time."""

import io
from pathlib import Path

import pikepdf
import pytest

from report_reading import failures_of

REAL = Path(__file__).resolve().parents[2] / "data" / "real"
PDFA2B = REAL / "lo-writer-form-pdfa2b.pdf"
PDFUA = REAL / "lo-writer-form-pdfua.pdf"

# The /Annots of the page: the three widgets, then the two links.
TEXT_FIELD, CHECK_BOX, LIST_BOX, FIRST_LINK = 0, 1, 2, 3


def test_pdfa2b_export_has_no_failure():
    assert failures_of(PDFA2B.read_bytes(), "2b") == ([], 0)


def test_pdfua_export_fails_only_where_the_export_falls_short():
    # LibreOffice writes /Tabs (S) as a string, and leaves its widgets
    # without /StructParent (its three Form elements hold marked content but
    # no object reference to their widget) and without /TU.
    found, checks = failures_of(PDFUA.read_bytes(), "ua1")
    assert found == [
        ("PDFUA1-FORM-CHILDREN-001",
         "a Form structure element without a /Role attribute does not have exactly one OBJR child identifying a"
         " Widget annotation", None),
        ("PDFUA1-FORM-FIELD-TU-ALT-001",
         "Widget annotation 0 on page 1 has neither a non-empty inherited /TU entry nor a non-empty /Alt entry in its"
         " enclosing structure element", None),
        ("PDFUA1-PAGE-TABS-001", "page 1 has annotations but no /Tabs /S entry", (1, 0)),
        ("PDFUA1-WIDGET-FORM-TAG-001", "Widget annotation 0 on page 1 is not nested within a Form structure element",
         None),
    ]
    assert checks == 10


def spoiled(path: Path, change) -> tuple[bytes, dict[int, tuple[int, int]]]:
    """The file after `change(page)`, and the object id of each annotation by index."""
    out = io.BytesIO()
    with pikepdf.open(path) as pdf:
        change(pdf, pdf.pages[0].obj)
        pdf.save(out)
    # Saving renumbers the objects: the ids are read back from the result.
    with pikepdf.open(io.BytesIO(out.getvalue())) as saved:
        ids = {index: annotation.objgen for index, annotation in enumerate(saved.pages[0].obj.Annots)}
    return out.getvalue(), ids


def javascript_link(pdf, page):
    page.Annots[FIRST_LINK].A = pikepdf.Dictionary(S=pikepdf.Name.JavaScript, JS=pikepdf.String("app.alert(1)"))


def hidden_link(pdf, page):
    page.Annots[FIRST_LINK].F = 6


def widget_without_appearance(pdf, page):
    del page.Annots[TEXT_FIELD].AP


def unchanged(pdf, page):
    pass


@pytest.mark.parametrize(
    "change, expected",
    [
        (unchanged, []),
        (javascript_link, [("PDFA2B-ACTION-TYPE-001", "annotation 3 on page 1 /A has a missing or forbidden /S", None)]),
        (hidden_link, [("PDFA2B-ANNOTATION-FLAGS-001", "annotation 3 on page 1 has invalid PDF/A-2/3 annotation flags",
                        FIRST_LINK)]),
        (widget_without_appearance, [
            ("PDFA2B-ANNOTATION-AP-REQUIRED-001", "annotation 0 on page 1 has no required /AP appearance dictionary",
             TEXT_FIELD),
            ("PDFA2B-WIDGET-APPEARANCE-001", "Widget annotation 0 on page 1 has no appearance dictionary", TEXT_FIELD),
        ]),
    ],
)
def test_spoiled_pdfa2b_export(change, expected):
    data, ids = spoiled(PDFA2B, change)
    found, _ = failures_of(data, "2b")
    assert found == [(rule, message, None if index is None else ids[index]) for rule, message, index in expected]


def hidden_text_field(pdf, page):
    page.Annots[TEXT_FIELD].F = 6


def test_hidden_widget_leaves_the_pdfua_widget_rules():
    data, _ = spoiled(PDFUA, hidden_text_field)
    found, _ = failures_of(data, "ua1")
    widget_rules = [(rule, message) for rule, message, _ in found if "WIDGET" in rule or "FORM-FIELD" in rule]
    assert widget_rules == [
        ("PDFUA1-FORM-FIELD-TU-ALT-001",
         "Widget annotation 1 on page 1 has neither a non-empty inherited /TU entry nor a non-empty /Alt entry in its"
         " enclosing structure element"),
        ("PDFUA1-WIDGET-FORM-TAG-001", "Widget annotation 1 on page 1 is not nested within a Form structure element"),
    ]


def test_javascript_link_is_no_pdfua_failure():
    data, _ = spoiled(PDFUA, javascript_link)
    (found, checks), (original, original_checks) = failures_of(data, "ua1"), failures_of(PDFUA.read_bytes(), "ua1")
    # Saving renumbers the objects; the findings stay the same.
    assert [f[:2] for f in found] == [f[:2] for f in original]
    assert checks == original_checks
