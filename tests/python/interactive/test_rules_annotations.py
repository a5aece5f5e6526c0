"""Annotations: subtypes, flags, opacity, colours and appearances per PDF/A
family; PDF/UA tab order, structure nesting through the role map, alternate
descriptions, visibility and the /Contents language."""

import pytest

from vaskel import SafetyLimitError, SafetyLimits, is_pdf_compliant_bytes, validate_pdf_bytes
from interactive_pdfs import FAMILIES, Parts, annotation, appearance, document
from pdf_builder import ref
from report_reading import reported


def one(body, *, struct=None, role_map="", lang=True, page="", pages="", twice=False):
    """A setup with one indirect annotation; `body(builder)` gives its
    dictionary. `struct` (PDF/UA) is the body of its structure element, found
    through /StructParent 0. `numbers["annot"]` is its number."""

    def setup(builder, numbers):
        text = body(builder)
        tree = ""
        if struct is not None:
            element = builder.add(f"<< /Type /StructElem {struct} >>")
            tree = f"0 {ref(element)}"
            text = text[:-2] + " /StructParent 0 >>"
        numbers["annot"] = builder.add(text)
        annots = [ref(numbers["annot"])] * (2 if twice else 1)
        root = f" /RoleMap << {role_map} >>" if role_map else ""
        return Parts(annots=annots, parent_tree=tree, struct_root=root, lang=lang, page=page, pages=pages)

    return setup


def with_ap(subtype, extra="", **kw):
    return lambda b: annotation(subtype, extra + appearance(b), **kw)


def without_ap(subtype, extra="", **kw):
    return lambda b: annotation(subtype, extra, **kw)


A = "annotation 0 on page 1 "

PDFA_CASES = [
    # (body, rule, 1b message, 2b message)
    (with_ap("Polygon"), "ANNOTATION-SUBTYPE-001", "has a missing or forbidden /Subtype", None),
    (with_ap("Screen"), "ANNOTATION-SUBTYPE-001", "has a missing or forbidden /Subtype",
     "has a missing or forbidden /Subtype"),
    (with_ap("3D"), "ANNOTATION-SUBTYPE-001", "has a missing or forbidden /Subtype",
     "has a missing or forbidden /Subtype"),
    (with_ap(None), "ANNOTATION-SUBTYPE-001", "has a missing or forbidden /Subtype",
     "has a missing or forbidden /Subtype"),
    (with_ap("Text"), "ANNOTATION-SUBTYPE-001", None, None),
    (with_ap("Text", " /CA 0.5"), "ANNOTATION-OPACITY-001", "has /CA other than 1", None),
    (with_ap("Text", " /CA 0.99999994"), "ANNOTATION-OPACITY-001", None, None),
    (with_ap("Text", " /CA (1)"), "ANNOTATION-OPACITY-001", None, None),
    (with_ap("Text", flags=None), "ANNOTATION-FLAGS-001", "is not printable or is hidden, invisible, or not viewable",
     None),
    (with_ap("Text", flags=None), "ANNOTATION-FLAGS-PRESENT-001", None, "has no required /F annotation flags"),
    (with_ap("Popup", flags=None), "ANNOTATION-FLAGS-PRESENT-001", None, None),
    (with_ap("Popup", flags=None), "ANNOTATION-FLAGS-001", "is not printable or is hidden, invisible, or not viewable",
     None),
    (with_ap("Text", flags=4), "ANNOTATION-FLAGS-001", None, None),
    (with_ap("Text", flags=4), "ANNOTATION-FLAGS-PRESENT-001", None, None),
    (with_ap("Text", flags=36), "ANNOTATION-FLAGS-001", "is not printable or is hidden, invisible, or not viewable",
     "has invalid PDF/A-2/3 annotation flags"),
    (with_ap("Text", flags=6), "ANNOTATION-FLAGS-001", "is not printable or is hidden, invisible, or not viewable",
     "has invalid PDF/A-2/3 annotation flags"),
    # Print and ToggleNoView: PDF/A-1 does not know the flag.
    (with_ap("Text", flags=260), "ANNOTATION-FLAGS-001", None, "has invalid PDF/A-2/3 annotation flags"),
    (with_ap("Text", flags=256), "ANNOTATION-FLAGS-001", "is not printable or is hidden, invisible, or not viewable",
     "has invalid PDF/A-2/3 annotation flags"),
    # Flags no profile checks: Locked 128, ReadOnly 64, NoZoom 8.
    (with_ap("Text", flags=4 + 128 + 64 + 8), "ANNOTATION-FLAGS-001", None, None),
    (without_ap("Text"), "ANNOTATION-AP-REQUIRED-001", None, "has no required /AP appearance dictionary"),
    (without_ap("Link"), "ANNOTATION-AP-REQUIRED-001", None, None),
    (without_ap("Popup"), "ANNOTATION-AP-REQUIRED-001", None, None),
    (without_ap("Text", rect="[100 100 100 100]"), "ANNOTATION-AP-REQUIRED-001", None, None),
    (lambda b: annotation("Text", f" /AP << /N {ref(b.add_stream(b''))} /D {ref(b.add_stream(b''))} >>"),
     "ANNOTATION-AP-ENTRIES-001", "has an /AP dictionary with entries other than only /N",
     "has an /AP dictionary with entries other than only /N"),
    (without_ap("Text", " /AP << /N << >> >>"), "ANNOTATION-NORMAL-APPEARANCE-001",
     "has a normal appearance that is not a stream", "has a normal appearance that is not a stream"),
    (without_ap("Text", " /AP << /N 999 0 R >>"), "ANNOTATION-NORMAL-APPEARANCE-001",
     "has a normal appearance that is not a stream", "has a normal appearance that is not a stream"),
    (with_ap("Text"), "ANNOTATION-NORMAL-APPEARANCE-001", None, None),
    (with_ap("Text", " /C [1 0 0]"), "ANNOTATION-COLOR-001", None, None),  # sRGB output intent
]


@pytest.mark.parametrize("body, rule, pdfa1, pdfa2", PDFA_CASES)
@pytest.mark.parametrize("profile", ["1b", "2b", "3b"])
def test_pdfa_annotation_rules(profile, body, rule, pdfa1, pdfa2):
    data, numbers = document(profile, one(body))
    expected = pdfa1 if profile == "1b" else pdfa2
    found = reported(data, profile, rule)[0]
    assert found == ([] if expected is None else [(A + expected, (numbers["annot"], 0))])


@pytest.mark.parametrize("output_space, failing", [(b"RGB ", False), (b"CMYK", True), (None, True)])
@pytest.mark.parametrize("entry", ["/C [1 0 0]", "/IC [0 0 1]"])
def test_colours_against_the_output_intent(entry, output_space, failing):
    data, numbers = document("1b", one(with_ap("Square", " " + entry)), output_space=output_space)
    expected = [(A + "contains /C or /IC", (numbers["annot"], 0))] if failing else []
    assert reported(data, "1b", "ANNOTATION-COLOR-001")[0] == expected
    data2, _ = document("2b", one(with_ap("Square", " " + entry)), output_space=output_space)
    assert reported(data2, "2b", "ANNOTATION-COLOR-001")[0] == []


def button(normal_states: bool):
    def body(builder):
        on, off = builder.add_stream(b""), builder.add_stream(b"")
        normal = f"<< /On {ref(on)} /Off {ref(off)} >>" if normal_states else ref(on)
        field = builder.add("<< /FT /Btn /T (check) >>")
        return annotation("Widget", f" /Parent {ref(field)} /AP << /N {normal} >>")

    return body


@pytest.mark.parametrize("profile", ["1b", "2b"])
def test_button_appearances(profile):
    data, _ = document(profile, one(button(True)))
    assert reported(data, profile, "WIDGET-BUTTON-APPEARANCE-001")[0] == []
    data, numbers = document(profile, one(button(False)))
    assert reported(data, profile, "WIDGET-BUTTON-APPEARANCE-001")[0] == [
        (A + "is a button Widget whose normal appearance is not a nonempty subdictionary", (numbers["annot"], 0))
    ]
    assert reported(data, profile, "ANNOTATION-NORMAL-APPEARANCE-001")[0] == []


def test_shared_annotation_is_inspected_once():
    data, numbers = document("2b", one(with_ap("Screen"), twice=True))
    assert reported(data, "2b", "ANNOTATION-SUBTYPE-001")[0] == [
        (A + "has a missing or forbidden /Subtype", (numbers["annot"], 0))
    ]


# --- PDF/UA -------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "page, annots, failing",
    [("", True, True), (" /Tabs /R", True, True), (" /Tabs /S", True, False), ("", False, False)],
)
def test_page_tab_order(page, annots, failing):
    def setup(builder, numbers):
        return Parts(annots=[annotation("Link", " /Contents (x)")] if annots else [], page=page + " /Annots []" * (not annots))

    data, numbers = document("ua1", setup)
    expected = [("page 1 has annotations but no /Tabs /S entry", (numbers["page"], 0))] if failing else []
    assert reported(data, "ua1", "PAGE-TABS-001")[0] == expected
    for profile in ["1b", "2b"]:
        data, _ = document(profile, setup)
        assert reported(data, profile, "PAGE-TABS-001")[0] == []


LINK_TAG = "is not nested within a Link structure element"
LINK_CONTENTS = "does not include a non-empty /Contents alternate description"
ANNOT_TAG = "is not nested within an Annot structure element"
CONTENTS_ALT = "has neither a non-empty /Contents entry nor a non-empty /Alt entry in its enclosing structure element"
TRAPNET = "is a visible, in-crop-box TrapNet annotation"
PRINTER_MARK = "is a visible, in-crop-box PrinterMark annotation included in logical structure"

UA_CASES = [
    # (setup, {rule: message})
    (one(without_ap("Link")), {"LINK-LINK-TAG-001": LINK_TAG, "LINK-CONTENTS-001": LINK_CONTENTS}),
    (one(without_ap("Link", " /Contents ()")), {"LINK-LINK-TAG-001": LINK_TAG, "LINK-CONTENTS-001": LINK_CONTENTS}),
    (one(without_ap("Link", " /Contents (Home)"), struct="/S /Link"), {}),
    # The chain stops at Reference, as it does for the structure rules.
    (one(without_ap("Link", " /Contents (Home)"), struct="/S /Hyperlink", role_map="/Hyperlink /Reference /Reference /Link"),
     {"LINK-LINK-TAG-001": LINK_TAG}),
    (one(without_ap("Link", " /Contents (Home)"), struct="/S /Hyperlink", role_map="/Hyperlink /Link"), {}),
    (one(without_ap("Link", " /Contents (Home)"), struct="/S /Hyperlink", role_map="/Hyperlink /Span"),
     {"LINK-LINK-TAG-001": LINK_TAG}),
    (one(without_ap("Link", " /Contents (Home)"), struct="/S /Loop", role_map="/Loop /Loop2 /Loop2 /Loop"),
     {"LINK-LINK-TAG-001": LINK_TAG}),
    (one(without_ap("Link", flags=6)), {}),  # hidden
    (one(without_ap("Link", rect="[200 200 300 300]"), pages=" /CropBox [0 0 100 100]"), {}),  # outside
    (one(without_ap("Link", rect="[100 100 150 150]"), pages=" /CropBox [0 0 100 100]"),
     {"LINK-LINK-TAG-001": LINK_TAG, "LINK-CONTENTS-001": LINK_CONTENTS}),  # touching
    (one(with_ap("Text")), {"ANNOTATION-ANNOT-TAG-001": ANNOT_TAG, "ANNOTATION-CONTENTS-ALT-001": CONTENTS_ALT}),
    (one(with_ap("Text", " /Contents (Note)")), {"ANNOTATION-ANNOT-TAG-001": ANNOT_TAG}),
    (one(with_ap("Text"), struct="/S /Annot /Alt (A note)"), {}),
    (one(with_ap("Text"), struct="/S /Annot /Alt ()"), {"ANNOTATION-CONTENTS-ALT-001": CONTENTS_ALT}),
    (one(with_ap("Text", flags=2)), {}),
    (one(with_ap("TrapNet")),
     {"TRAPNET-ANNOTATION-001": TRAPNET, "ANNOTATION-ANNOT-TAG-001": ANNOT_TAG,
      "ANNOTATION-CONTENTS-ALT-001": CONTENTS_ALT}),
    (one(with_ap("PrinterMark")), {}),
    (one(with_ap("PrinterMark"), struct="/S /Artifact"), {"PRINTER-MARK-ARTIFACT-001": PRINTER_MARK}),
    (one(with_ap("PrinterMark", flags=6), struct="/S /Artifact"), {}),
    (one(with_ap("Widget")), {}),  # widgets belong to the form rules
]
UA_RULES = [
    "LINK-LINK-TAG-001", "LINK-CONTENTS-001", "ANNOTATION-ANNOT-TAG-001", "ANNOTATION-CONTENTS-ALT-001",
    "TRAPNET-ANNOTATION-001", "PRINTER-MARK-ARTIFACT-001",
]


@pytest.mark.parametrize("setup, expected", UA_CASES)
@pytest.mark.parametrize("profile", FAMILIES)
def test_pdfua_annotation_rules(profile, setup, expected):
    data, numbers = document(profile, setup)
    for rule in UA_RULES:
        message = expected.get(rule) if profile == "ua1" else None
        assert reported(data, profile, rule)[0] == ([] if message is None else [(A + message, (numbers["annot"], 0))]), rule


@pytest.mark.parametrize(
    "setup, failing",
    [
        (one(with_ap("Text", " /Contents (Note)"), lang=False), True),
        (one(with_ap("Text", " /Contents (Note)"), lang=False, struct="/S /Annot /Lang (en)"), False),
        (one(with_ap("Text", " /Contents (Note)"), lang=False, struct="/S /Annot /Lang null"), True),
        (one(with_ap("Text", " /Contents (Note)"), lang=True), False),
        (one(with_ap("Text"), lang=False), False),
        (one(with_ap("Text", " /Contents (Note)", flags=2), lang=False), True),
    ],
)
def test_contents_language(setup, failing):
    data, numbers = document("ua1", setup)
    expected = [(A + "has /Contents without a tagged-structure or catalog /Lang", (numbers["annot"], 0))]
    assert reported(data, "ua1", "ANNOTATION-CONTENTS-LANGUAGE-001")[0] == (expected if failing else [])


def cyclic_parent_tree(builder, numbers):
    tree = builder.reserve()
    builder.add(f"<< /Kids [{ref(tree)}] >>", tree)
    text = annotation("Text", " /StructParent 0" + appearance(builder))
    # A later /StructTreeRoot in the catalog wins, for every profile family.
    return Parts(annots=[text], catalog=f" /StructTreeRoot << /ParentTree {ref(tree)} >>")


def cyclic_page_parent(builder, numbers):
    return Parts(annots=[annotation("Text", appearance(builder))], pages=f" /Parent {ref(numbers['pages'])}")


@pytest.mark.parametrize("setup", [cyclic_parent_tree, cyclic_page_parent])
@pytest.mark.parametrize("profile", FAMILIES)
def test_cycles_in_lookups_end_the_validation(profile, setup):
    data, _ = document(profile, setup)
    with pytest.raises(SafetyLimitError, match="^reference chain exceeds the configured depth of 256$"):
        validate_pdf_bytes(data, profile=profile)
    with pytest.raises(SafetyLimitError):
        is_pdf_compliant_bytes(data, profile=profile)


def test_parent_tree_node_count_is_bounded():
    # Direct kids make more nodes than the file has objects.
    def setup(builder, numbers):
        kids = "<< /Nums [1 null] >> " * 200
        tree = builder.add(f"<< /Kids [{kids}] >>")
        text = annotation("Text", " /StructParent 0" + appearance(builder))
        return Parts(annots=[text], struct_root=f" /ParentTree {ref(tree)}")

    data, _ = document("ua1", setup)
    with pytest.raises(SafetyLimitError, match="^PDF contains 101 objects, exceeding the 100-object limit$"):
        validate_pdf_bytes(data, profile="ua1", limits=SafetyLimits(max_object_count=100))
