"""The PDF/UA-1 structure element rules end to end: placement, kids,
captions, headings, notes, alternative texts, Form elements and tables.
No PDF/A profile reports them."""

import re

import pytest

from vaskel import SafetyLimitError, SafetyLimits, validate_pdf_bytes
from tagged_documents import element_id, tagged_pdf
from test_structure_tree import structure_failures

E = element_id

# (elements, expected failures as (rule suffix, message, object id))
CASES = {
    "element without /P": (["<< /S /P >>"], [("STRUCT-ELEMENT-PARENT-001",
                           "a structure element dictionary does not contain the /P parent entry", E(0))]),
    "TOCI outside TOC": (
        ["<< /S /Div /P {root} /K [{1}] >>", "<< /S /TOCI /P {0} >>"],
        [("TOCI-PARENT-001", "a TOCI structure element is not contained in a TOC structure element", E(1))],
    ),
    "TR under the root": (
        ["<< /S /TR /P {root} >>"],
        [("TR-PARENT-001",
          "a TR structure element is not contained in a Table, THead, TBody, or TFoot structure element", E(0))],
    ),
    "TR under a Div": (
        ["<< /S /Div /P {root} /K {1} >>", "<< /S /TR /P {0} >>"],
        [("TR-PARENT-001",
          "a TR structure element is not contained in a Table, THead, TBody, or TFoot structure element", E(1))],
    ),
    "LI outside L, LBody outside LI": (
        ["<< /S /Div /P {root} /K [{1} {2}] >>", "<< /S /LI /P {0} >>", "<< /S /LBody /P {0} >>"],
        [("LI-PARENT-001", "an LI structure element is not contained in an L structure element", E(1)),
         ("LBODY-PARENT-001", "an LBody structure element is not contained in an LI structure element", E(2))],
    ),
    "table sections and cells misplaced": (
        ["<< /S /Div /P {root} /K [{1} {2} {3} {4} {5}] >>", "<< /S /THead /P {0} >>", "<< /S /TBody /P {0} >>",
         "<< /S /TFoot /P {0} >>", "<< /S /TH /P {0} >>", "<< /S /TD /P {0} >>"],
        [("THEAD-PARENT-001", "a THead structure element is not contained in a Table structure element", E(1)),
         ("TBODY-PARENT-001", "a TBody structure element is not contained in a Table structure element", E(2)),
         ("TFOOT-PARENT-001", "a TFoot structure element is not contained in a Table structure element", E(3)),
         ("TH-PARENT-001", "a TH structure element is not contained in a TR structure element", E(4)),
         ("TD-PARENT-001", "a TD structure element is not contained in a TR structure element", E(5))],
    ),
    "list with a paragraph and a late caption": (
        ["<< /S /L /P {root} /K [{1} {2} {3}] >>", "<< /S /LI /P {0} /K [{4} {5}] >>", "<< /S /P /P {0} >>",
         "<< /S /Caption /P {0} >>", "<< /S /Lbl /P {1} >>", "<< /S /LBody /P {1} >>"],
        [("L-CAPTION-001", "an L structure element contains a Caption child after its first child", E(0)),
         ("L-KIDS-001", "an L structure element contains a child other than L, LI, or Caption", E(0))],
    ),
    "list item with a paragraph": (
        ["<< /S /L /P {root} /K [{1}] >>", "<< /S /LI /P {0} /K [{2}] >>", "<< /S /P /P {1} >>"],
        [("LI-KIDS-001", "an LI structure element contains a child other than Lbl or LBody", E(1))],
    ),
    "TOC with a paragraph and a late caption": (
        ["<< /S /TOC /P {root} /K [{1} {2} {3}] >>", "<< /S /TOCI /P {0} >>", "<< /S /Caption /P {0} >>",
         "<< /S /P /P {0} >>"],
        [("TOC-KIDS-001", "a TOC structure element contains a child other than TOC, TOCI, or Caption", E(0)),
         ("TOC-CAPTION-001", "a TOC structure element contains a Caption child after its first child", E(0))],
    ),
    "TR with a paragraph; an unmapped kid": (
        ["<< /S /Table /P {root} /K [{1}] >>", "<< /S /TR /P {0} /K [{2} {3}] >>", "<< /S /TD /P {1} >>",
         "<< /S /Cell /P {1} >>"],
        [("TR-KIDS-001", "a TR structure element contains a child other than TH or TD", E(1)),
         ("STRUCT-TREE-ROLE-MAP-001",
          "every non-standard structure type must resolve through RoleMap to a standard structure type", (2, 0))],
    ),
    "table sections with other kids": (
        ["<< /S /Table /P {root} /K [{1} {2} {3}] >>", "<< /S /THead /P {0} /K [{4}] >>",
         "<< /S /TBody /P {0} /K [{4}] >>", "<< /S /TFoot /P {0} /K [{4}] >>", "<< /S /P /P {1} >>"],
        [("THEAD-KIDS-001", "a THead structure element contains a child other than TR", E(1)),
         ("TBODY-KIDS-001", "a TBody structure element contains a child other than TR", E(2)),
         ("TFOOT-KIDS-001", "a TFoot structure element contains a child other than TR", E(3))],
    ),
    "table with captions first and last, a THead and no TBody": (
        ["<< /S /Table /P {root} /K [{1} {2} {3}] >>", "<< /S /Caption /P {0} >>", "<< /S /THead /P {0} >>",
         "<< /S /Caption /P {0} >>"],
        [("TABLE-CAPTION-COUNT-001", "a Table structure element contains more than one Caption child", E(0)),
         ("TABLE-THEAD-TBODY-001", "a Table structure element contains a THead child but no TBody child", E(0))],
    ),
    "table with a middle caption, two THeads, two TFoots, no TBody, a paragraph": (
        ["<< /S /Table /P {root} /K [{1} {2} {1} {3} {3} {4}] >>", "<< /S /THead /P {0} >>",
         "<< /S /Caption /P {0} >>", "<< /S /TFoot /P {0} >>", "<< /S /P /P {0} >>"],
        [("TABLE-KIDS-001",
          "a Table structure element contains a child other than TR, THead, TBody, TFoot, or Caption", E(0)),
         ("TABLE-CAPTION-POSITION-001",
          "a Table structure element contains a Caption child that is neither first nor last", E(0)),
         ("TABLE-THEAD-COUNT-001", "a Table structure element contains more than one THead child", E(0)),
         ("TABLE-TFOOT-COUNT-001", "a Table structure element contains more than one TFoot child", E(0)),
         ("TABLE-TFOOT-TBODY-001", "a Table structure element contains a TFoot child but no TBody child", E(0)),
         ("TABLE-THEAD-TBODY-001", "a Table structure element contains a THead child but no TBody child", E(0))],
    ),
    "table of rows only": (["<< /S /Table /P {root} /K [{1}] >>", "<< /S /TR /P {0} >>"], []),
    "figure and formula without alternative text": (
        ["<< /S /Figure /P {root} /Alt () >>", "<< /S /Formula /P {root} >>", "<< /S /Figure /P {root} /ActualText () >>",
         "<< /S /Formula /P {root} /Alt (x = 1) >>"],
        [("FIGURE-ALTERNATIVE-TEXT-001",
          "a Figure structure element has neither a non-empty /Alt nor an /ActualText string", E(0)),
         ("FORMULA-ALTERNATIVE-TEXT-001",
          "a Formula structure element has neither a non-empty /Alt nor an /ActualText string", E(1))],
    ),
    "notes without and with shared IDs": (
        ["<< /S /Note /P {root} >>", "<< /S /Note /P {root} /ID (n1) >>", "<< /S /Note /P {root} /ID (n1) >>",
         "<< /S /Note /P {root} /ID (n1) >>", "<< /S /Note /P {root} /ID (n2) >>"],
        [("NOTE-ID-001", "a Note structure element does not contain a non-empty /ID string", E(0)),
         ("NOTE-ID-UNIQUE-001", "a Note structure element has an ID shared with another Note", None)],
    ),
    "heading levels": (
        ["<< /S /H1 /P {root} >>", "<< /S /H3 /P {root} >>", "<< /S /H2 /P {root} >>", "<< /S /H1 /P {root} >>",
         "<< /S /H2 /P {root} >>"],
        [("HEADING-NESTING-001", "heading level H3 skips an intervening heading level", E(1))],
    ),
    "first heading H2": (["<< /S /H2 /P {root} >>"],
                         [("HEADING-NESTING-001", "heading level H2 skips an intervening heading level", E(0))]),
    "H together with Hn, two H kids": (
        ["<< /S /Sect /P {root} /K [{1} {2}] >>", "<< /S /H /P {0} >>", "<< /S /H /P {0} >>", "<< /S /H1 /P {root} >>"],
        [("HEADING-CHILD-COUNT-001", "a structure element contains more than one H child", E(0)),
         ("HEADING-STRUCTURE-001", "an H structure element is present together with H1-H6 structure elements", None)],
    ),
    "H alone": (["<< /S /H /P {root} >>"], []),
    "Form without a widget": (
        ["<< /S /Form /P {root} >>"],
        [("FORM-CHILDREN-001", "a Form structure element without a /Role attribute does not have exactly one OBJR "
          "child identifying a Widget annotation", E(0))],
    ),
    # Marked-content and object references are no elements: they need no
    # /P and have no type.
    "Link with an object and a marked-content reference": (
        ["<< /S /Link /P {root} /Pg {page} /K [<< /Type /OBJR /Obj {x0} >> << /Type /MCR /MCID 0 >>] >>"], []),
    "Form with a role or one widget": (
        ["<< /S /Form /P {root} /A << /O /PrintField /Role /tv >> >>",
         "<< /S /Form /P {root} /K << /Type /OBJR /Obj {x0} >> >>"],
        [],
    ),
}


@pytest.mark.parametrize("elements, expected", CASES.values(), ids=CASES.keys())
def test_element_rules(elements, expected):
    data = tagged_pdf(elements, extras=["<< /Type /Annot /Subtype /Widget /Rect [0 0 0 0] >>"])
    found, _ = structure_failures(data, "ua1")
    assert sorted(found, key=str) == sorted(expected, key=str)
    found, _ = structure_failures(data, "2a")
    assert [f for f in found if "ROLE-MAP" not in f[0]] == []


def test_duplicate_note_ids_are_each_one_instance():
    data = tagged_pdf(["<< /S /Note /P {root} /ID (n) >>"] * 3)
    report = validate_pdf_bytes(data, profile="ua1")
    [note] = [f for f in report.failures if f.rule_id == "PDFUA1-NOTE-ID-UNIQUE-001"]
    assert note.message == "a Note structure element has an ID shared with another Note"
    assert note.object_id is None  # three elements
    assert report.checks.failed == 3


CELL = re.compile(r"^(TH|TD)(?:@(\w+))?(?:!(\w+))?(?::(\d+),(\d+))?((?:#\w+)*)$")


def table(*rows):
    """A Table element whose rows hold the given cells, each written
    KIND[@id][!Scope][:rowspan,colspan][#header...]; elements are numbered
    Table, then each row followed by its cells."""
    elements = [None]
    row_refs = []
    for row in rows:
        row_index = len(elements)
        row_refs.append("{%d}" % row_index)
        elements.append(None)
        cell_refs = []
        for text in row:
            kind, cell_id, scope, row_span, column_span, headers = CELL.match(text).groups()
            attributes = []
            if row_span:
                attributes.append(f"/RowSpan {row_span} /ColSpan {column_span}")
            if scope:
                attributes.append(f"/Scope /{scope}")
            if headers:
                attributes.append("/Headers [" + " ".join(f"({h})" for h in headers.split("#")[1:]) + "]")
            a = f" /A << /O /Table {' '.join(attributes)} >>" if attributes else ""
            i = f" /ID ({cell_id})" if cell_id else ""
            cell_refs.append("{%d}" % len(elements))
            elements.append(f"<< /S /{kind} /P {{{row_index}}}{a}{i} >>")
        elements[row_index] = "<< /S /TR /P {0} /K [" + " ".join(cell_refs) + "] >>"
    elements[0] = "<< /S /Table /P {root} /K [" + " ".join(row_refs) + "] >>"
    return elements


ROWS_UNEQUAL = "a Table structure element has rows spanning different numbers of columns"
COLUMNS_UNEQUAL = "a Table structure element has columns spanning different numbers of rows"
NO_HEADERS = "a TD has no /Headers attribute and its headers cannot be determined algorithmically"

TABLES = {
    "colspan row above two cells": ([["TH!Column:1,2"], ["TD", "TD"]], []),
    "rowspan beside a later row": ([["TH!Row:2,1", "TD"], ["TD"]], []),
    "short second row": (
        [["TH!Column", "TH!Column"], ["TD"]],
        [("TABLE-COLUMN-ROWSPAN-001", COLUMNS_UNEQUAL, E(0)), ("TABLE-ROW-COLUMNSPAN-001", ROWS_UNEQUAL, E(0))],
    ),
    # The cursor skips the spanned column; the second cell runs out of the
    # grid, which ends the intersection check without a finding.
    "rowspan and a full second row": (
        [["TH!Row:2,1", "TH!Column"], ["TD", "TD"]], [("TABLE-ROW-COLUMNSPAN-001", ROWS_UNEQUAL, E(0))]),
    "overlapping cells": (
        [["TH!Column", "TH!Column"], ["TD", "TD:2,1"], ["TD:1,2"]],
        [("TABLE-CELL-INTERSECTION-001", "a table cell has an intersection with another table cell", E(6)),
         ("TABLE-CELL-INTERSECTION-001", "a table cell has an intersection with another table cell", E(8)),
         ("TABLE-COLUMN-ROWSPAN-001", COLUMNS_UNEQUAL, E(0)), ("TABLE-ROW-COLUMNSPAN-001", ROWS_UNEQUAL, E(0))],
    ),
    "header without scope": ([["TH", "TH!Column"], ["TD", "TD"]], [("TABLE-HEADERS-SCOPE-001", NO_HEADERS, E(5))]),
    "headers by ID": ([["TH@h1", "TH@h2"], ["TD#h1", "TD#h2"]], []),
    "undefined header IDs": (
        [["TH@h1", "TH"], ["TD#h1", "TD#h9#h1#h8"]],
        [("TABLE-HEADERS-UNDEFINED-001",
          "a TD references undefined header(s) h9, h8 and its headers cannot be determined algorithmically", E(6))],
    ),
    "data only: every cell but the first": (
        [["TD", "TD"]], [("TABLE-HEADERS-SCOPE-001", NO_HEADERS, E(3))]),
}


@pytest.mark.parametrize("rows, expected", TABLES.values(), ids=TABLES.keys())
def test_table_rules(rows, expected):
    found, _ = structure_failures(tagged_pdf(table(*rows)), "ua1")
    table_rules = [f for f in found if "TABLE-" in f[0]]
    # Aggregation keeps one object id only when all instances agree.
    by_rule = {}
    for rule, message, obj in expected:
        by_rule.setdefault(rule, []).append((message, obj))
    wanted = [(rule, items[0][0], items[0][1] if len(items) == 1 else None) for rule, items in by_rule.items()]
    assert sorted(table_rules, key=str) == sorted(wanted, key=str)


def test_table_rows_inside_sections():
    elements = [
        "<< /S /Table /P {root} /K [{1} {2}] >>",
        "<< /S /THead /P {0} /K [{3}] >>",
        "<< /S /TBody /P {0} /K [{4}] >>",
        "<< /S /TR /P {1} /K [{5} {6}] >>",
        "<< /S /TR /P {2} /K [{7}] >>",
        "<< /S /TH /P {3} /A << /O /Table /Scope /Column >> >>",
        "<< /S /TH /P {3} /A << /O /Table /Scope /Column >> >>",
        "<< /S /TD /P {4} >>",
    ]
    found, _ = structure_failures(tagged_pdf(elements), "ua1")
    assert found == [("TABLE-COLUMN-ROWSPAN-001", COLUMNS_UNEQUAL, E(0)), ("TABLE-ROW-COLUMNSPAN-001", ROWS_UNEQUAL, E(0))]


@pytest.mark.parametrize(
    "cell, limits, message",
    [
        ("TD:1000000,1", {}, "table cell span 1000000 exceeds the configured 1024 span limit"),
        ("TD:1,5", {"max_table_span": 4}, "table cell span 5 exceeds the configured 4 span limit"),
        ("TD:1,5", {"max_table_grid_columns": 4},
         "table grid dimensions 1x5 violate configured limits: at most 1024 rows, 4 columns, and 1000000 cells"),
        ("TD:3,2", {"max_table_grid_cells": 5},
         "table grid dimensions 3x2 violate configured limits: at most 1024 rows, 1024 columns, and 5 cells"),
    ],
)
def test_table_limits_end_the_validation(cell, limits, message):
    data = tagged_pdf(table([cell]))
    with pytest.raises(SafetyLimitError, match=message):
        validate_pdf_bytes(data, profile="ua1", limits=SafetyLimits(**limits))


def test_table_row_limit():
    data = tagged_pdf(table(*[["TD"]] * 5))
    with pytest.raises(SafetyLimitError, match="table grid dimensions 5x1 violate configured limits: at most 4 rows"):
        validate_pdf_bytes(data, profile="ua1", limits=SafetyLimits(max_table_grid_rows=4))
