"""Tagged content end to end: untagged content, artifacts inside tagged
content and the reverse, forms whose marked content has two parents, and
the language of text and alternate texts (in content and in the structure
tree), which only matters when the catalog has no /Lang."""

import pytest

from tagged_documents import PAGE, element_id, tagged_pdf
from test_structure_tree import structure_failures

P0 = "<< /S /P /P {root} /Pg {page} /K 0 >>"
P0_LANG = "<< /S /P /P {root} /Pg {page} /K 0 /Lang (en) >>"
FORM = ("/P << /MCID 0 >> BDC 0 0 m 10 10 l S EMC", "/Type /XObject /Subtype /Form /BBox [0 0 10 10]")

# (elements, document options, expected failures)
CASES = {
    "untagged path": (
        [P0], dict(content=b"0 0 m 10 10 l S"),
        [("CONTENT-TAGGING-001", "page 1 contains path painting that is neither /Artifact nor tagged real content",
          PAGE)],
    ),
    "untagged text without a language": (
        [P0], dict(content=b"BT (x) Tj ET", catalog_lang=""),
        [("CONTENT-TAGGING-001", "page 1 contains text that is neither /Artifact nor tagged real content", PAGE),
         ("TEXT-LANGUAGE-001", "page 1 text has no local, inherited, or catalog /Lang", None)],
    ),
    "artifact and tagged content": (
        [P0], dict(content=b"/Artifact BMC 0 0 m S EMC /P << /MCID 0 >> BDC BT (x) Tj ET EMC"), []),
    "text in an element with a language": (
        [P0_LANG], dict(content=b"/P << /MCID 0 >> BDC BT (x) Tj ET EMC", catalog_lang=""), []),
    "text in marked content with a language": (
        [P0], dict(content=b"/P << /MCID 0 /Lang (en) >> BDC BT (x) Tj ET EMC", catalog_lang=""), []),
    "text without a language": (
        [P0], dict(content=b"/P << /MCID 0 >> BDC BT (x) Tj ET EMC", catalog_lang=""),
        [("TEXT-LANGUAGE-001", "page 1 text has no local, inherited, or catalog /Lang", None)],
    ),
    "artifact inside tagged content": (
        [P0], dict(content=b"/P << /MCID 0 >> BDC /Artifact BMC EMC EMC"),
        [("ARTIFACT-NESTED-001", "page 1 contains /Artifact marked content inside tagged content", PAGE)],
    ),
    "tagged content inside an artifact": (
        [P0], dict(content=b"/Artifact BMC /P << /MCID 0 >> BDC EMC EMC"),
        [("TAGGED-CONTENT-INSIDE-ARTIFACT-001", "page 1 contains tagged content inside /Artifact marked content",
          PAGE)],
    ),
    "form with an MCID drawn twice": (
        [P0], dict(content=b"/Fm0 Do /Fm0 Do", resources="<< /XObject << /Fm0 {x0} >> >>", extras=[FORM]),
        [("FORM-STRUCTURE-001", "Form XObject (5, 0) contains marked content with MCIDs and is referenced 2 times; "
          "its semantic parent is not unique", element_id(1))],
    ),
    "form with an MCID drawn once": (
        [P0], dict(content=b"/Fm0 Do", resources="<< /XObject << /Fm0 {x0} >> >>", extras=[FORM]), []),
    # The Span's own MCID is not open yet when its alternate text is checked.
    "Span alternate texts without a language": (
        [P0_LANG],
        dict(content=b"/Span << /MCID 0 /ActualText (a) /Alt (b) /E (c) >> BDC BT (x) Tj ET EMC", catalog_lang=""),
        [("SPAN-ACTUAL-TEXT-LANGUAGE-001",
          "page 1 Span marked content /ActualText has no local, inherited, or catalog /Lang", None),
         ("SPAN-ALT-TEXT-LANGUAGE-001", "page 1 Span marked content /Alt has no local, inherited, or catalog /Lang",
          None),
         ("SPAN-E-TEXT-LANGUAGE-001", "page 1 Span marked content /E has no local, inherited, or catalog /Lang", None)],
    ),
    "Span alternate texts with a catalog language": (
        [P0_LANG], dict(content=b"/Span << /MCID 0 /ActualText (a) /Alt (b) /E (c) >> BDC EMC"), []),
    "structure alternate texts without a language": (
        ["<< /S /Figure /P {root} /Alt (a) /ActualText (b) /E (c) >>"], dict(catalog_lang=""),
        [("ACTUAL-TEXT-LANGUAGE-001", "a structure element /ActualText string has no local, inherited, or catalog /Lang",
          element_id(0)),
         ("ALT-TEXT-LANGUAGE-001", "a structure element /Alt string has no local, inherited, or catalog /Lang",
          element_id(0)),
         ("E-TEXT-LANGUAGE-001", "a structure element /E string has no local, inherited, or catalog /Lang",
          element_id(0))],
    ),
    "structure alternate text with a parent's language": (
        ["<< /S /Sect /P {root} /Lang (en) /K [{1}] >>", "<< /S /Figure /P {0} /Alt (a) >>"], dict(catalog_lang=""),
        []),
    "structure alternate text with a catalog language": (["<< /S /Figure /P {root} /Alt (a) >>"], dict(), []),
}


@pytest.mark.parametrize("elements, options, expected", CASES.values(), ids=CASES.keys())
def test_tagged_content_rules(elements, options, expected):
    data = tagged_pdf(elements, **options)
    found, _ = structure_failures(data, "ua1")
    assert sorted(found, key=str) == sorted(expected, key=str)
    # No PDF/A level reports tagging or the language of texts.
    found, _ = structure_failures(data, "2a")
    assert found == []
