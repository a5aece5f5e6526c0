"""The structure tree and role map end to end: mark information, suspects,
the tree root, role-map cycles, unmapped types and remapped standard types,
the language-tag grammars on the catalog, structure elements and marked
content, and how the PDF/UA and PDF/A level-A rules aggregate them."""

import pytest

from vaskel import SafetyLimitError, SafetyLimits, validate_pdf_bytes
from report_reading import failures_of, reported, reported_id
from tagged_documents import CATALOG, ROOT, element_id, tagged_pdf

PARAGRAPH = "<< /S /P /P {root} >>"


def structure_failures(data, profile):
    """(rule id without profile prefix, message, object id) of every failure
    of the structure rules, and the failed checks of the whole report."""
    found, checks = failures_of(data, profile)
    ours = [(rule.split("-", 1)[1], message, obj) for rule, message, obj in found if is_structure_rule(rule)]
    return ours, checks


def is_structure_rule(rule: str) -> bool:
    suffix = rule.split("-", 1)[1]
    return suffix.startswith(
        ("TAGGED-", "SUSPECTS", "STRUCT-", "LANG-", "LANGUAGE-TAG", "ARTIFACT-", "CONTENT-TAGGING", "FORM-STRUCTURE",
         "ACTUAL-TEXT-LANGUAGE", "ALT-TEXT-LANGUAGE", "E-TEXT-LANGUAGE", "SPAN-", "TEXT-LANGUAGE", "HEADING-",
         "FORM-CHILDREN", "TOCI-", "TR-", "LI-", "LBODY-", "THEAD-", "TBODY-", "TFOOT-", "TH-", "TD-", "TOC-", "L-",
         "TABLE-", "FIGURE-", "FORMULA-", "NOTE-")
    )


MARKED = "the document catalog MarkInfo dictionary must contain boolean /Marked true"
SUSPECTS = "the document catalog MarkInfo dictionary must not contain boolean /Suspects true"
ROOT_MESSAGE = "the document catalog must contain a StructTreeRoot entry describing the logical structure hierarchy"
CYCLE = "the StructTreeRoot RoleMap must not contain a circular mapping"
UNMAPPED = "every non-standard structure type must resolve through RoleMap to a standard structure type"
REMAP = "a standard structure type must not be remapped"


def test_valid_tagged_document_passes_the_structure_rules():
    data = tagged_pdf([PARAGRAPH])
    for profile in ("ua1", "1a", "2a", "3a"):
        assert structure_failures(data, profile)[0] == [], profile


# (document options, profile, expected failures as (rule suffix, message, object id))
CATALOG_CASES = {
    "no MarkInfo, PDF/UA": (dict(mark_info=""), "ua1", [("TAGGED-DOCUMENT-001", MARKED, CATALOG)]),
    "no MarkInfo, PDF/A-2a": (dict(mark_info=""), "2a", [("TAGGED-DOCUMENT-001", MARKED, CATALOG)]),
    "indirect MarkInfo with Marked false": (
        dict(mark_info=" /MarkInfo {x0}", extras=["<< /Marked false >>"]),
        "1a",
        [("TAGGED-DOCUMENT-001", MARKED, element_id(1))],
    ),
    "Marked as a string": (dict(mark_info=" /MarkInfo << /Marked (true) >>"), "ua1",
                           [("TAGGED-DOCUMENT-001", MARKED, CATALOG)]),
    "Suspects true": (dict(mark_info=" /MarkInfo << /Marked true /Suspects true >>"), "ua1",
                      [("SUSPECTS-001", SUSPECTS, CATALOG)]),
    "Suspects true, PDF/A-2a": (dict(mark_info=" /MarkInfo << /Marked true /Suspects true >>"), "2a", []),
    "no root, PDF/UA": (dict(struct_tree_root=""), "ua1", [("STRUCT-TREE-ROOT-001", ROOT_MESSAGE, CATALOG)]),
    "no root, PDF/A-3a": (dict(struct_tree_root=""), "3a", [("STRUCT-TREE-ROOT-001", ROOT_MESSAGE, CATALOG)]),
    "root is an integer, PDF/UA": (dict(struct_tree_root="{x0}", extras=["5"]), "ua1", []),
    "root is an integer, PDF/A-1a": (dict(struct_tree_root="{x0}", extras=["5"]), "1a",
                                     [("STRUCT-TREE-ROOT-001", ROOT_MESSAGE, element_id(1))]),
    "role map cycle": (
        dict(root_extra=" /RoleMap << /A /B /B /A >>", elements=["<< /S /A /P {root} >>"]),
        "ua1",
        [("STRUCT-TREE-ROLE-MAP-CYCLE-001", CYCLE, ROOT), ("STRUCT-TREE-ROLE-MAP-001", UNMAPPED, ROOT)],
    ),
    "role map cycle, PDF/A-2a": (
        dict(root_extra=" /RoleMap << /A /B /B /A >>", elements=["<< /S /A /P {root} >>"]),
        "2a",
        [("STRUCT-TREE-ROLE-MAP-001", UNMAPPED, ROOT), ("STRUCT-TREE-ROLE-MAP-CYCLE-001", CYCLE, ROOT)],
    ),
    "chain to a standard type": (
        dict(root_extra=" /RoleMap << /Chapter /Section /Section /Sect >>", elements=["<< /S /Chapter /P {root} >>"]),
        "ua1",
        [],
    ),
    "unmapped type": (dict(elements=["<< /S /Chapter /P {root} >>"]), "1a",
                      [("STRUCT-TREE-ROLE-MAP-001", UNMAPPED, ROOT)]),
    "type that is not a name": (dict(elements=["<< /S (P) /P {root} >>"]), "ua1",
                                [("STRUCT-TREE-ROLE-MAP-001", UNMAPPED, ROOT)]),
    "standard type remapped": (
        dict(root_extra=" /RoleMap << /P /Span >>", elements=[PARAGRAPH]),
        "ua1",
        [("STRUCT-TREE-ROLE-MAP-STANDARD-001", REMAP, ROOT)],
    ),
    "standard type remapped, direct root": (
        dict(struct_tree_root="<< /Type /StructTreeRoot /RoleMap << /P /Span >> /K [{0}] >>", elements=[PARAGRAPH]),
        "2a",
        [("STRUCT-TREE-ROLE-MAP-STANDARD-001", REMAP, None)],
    ),
    "standard type remapped, direct root, PDF/UA": (
        dict(struct_tree_root="<< /Type /StructTreeRoot /RoleMap << /P /Span >> /K [{0}] >>", elements=[PARAGRAPH]),
        "ua1",
        [("STRUCT-TREE-ROLE-MAP-STANDARD-001", REMAP, CATALOG)],
    ),
}


@pytest.mark.parametrize("options, profile, expected", CATALOG_CASES.values(), ids=CATALOG_CASES.keys())
def test_catalog_and_role_map_rules(options, profile, expected):
    options = dict(options)
    elements = options.pop("elements", [PARAGRAPH])
    found, _ = structure_failures(tagged_pdf(elements, **options), profile)
    assert sorted(found) == sorted(expected)


def chain(length, end, extra=""):
    """A role map of `length` names N0 -> N1 -> ... whose last name maps to
    `end`, with the `extra` entries."""
    names = [f"/N{i}" for i in range(length)] + [end]
    return " /RoleMap << " + " ".join(f"{a} {b}" for a, b in zip(names, names[1:])) + f"{extra} >>"


# A standard type mapped to itself names no other type: it is neither a
# remapping nor a mapping the cycle test follows. Any other name mapped to
# itself never resolves, and is a cycle.
# (role map entries, element types, profile, expected failures)
ROLE_MAP_CASES = {
    "standard type mapped to itself": (" /RoleMap << /P /P >>", ["P"], "ua1", []),
    "standard types mapped to themselves, PDF/A-2a": (
        " /RoleMap << /H1 /H1 /Table /Table /P /P >>", ["H1", "P"], "2a", []),
    "chain into a standard type mapped to itself": (
        " /RoleMap << /Chapter /H1 /H1 /H1 >>", ["Chapter"], "ua1", []),
    "other name mapped to itself": (
        " /RoleMap << /Foo /Foo /P /P >>", ["Foo"], "ua1",
        [("STRUCT-TREE-ROLE-MAP-CYCLE-001", CYCLE, ROOT), ("STRUCT-TREE-ROLE-MAP-001", UNMAPPED, ROOT)]),
    "other name mapped to itself, unused, PDF/A-1a": (
        " /RoleMap << /Foo /Foo >>", ["P"], "1a", [("STRUCT-TREE-ROLE-MAP-CYCLE-001", CYCLE, ROOT)]),
    "two names mapped to each other": (
        " /RoleMap << /A /B /B /A >>", ["P"], "3a", [("STRUCT-TREE-ROLE-MAP-CYCLE-001", CYCLE, ROOT)]),
    "two standard types mapped to each other": (
        " /RoleMap << /H1 /P /P /H1 >>", ["P"], "ua1",
        [("STRUCT-TREE-ROLE-MAP-CYCLE-001", CYCLE, ROOT), ("STRUCT-TREE-ROLE-MAP-STANDARD-001", REMAP, ROOT)]),
    "long chain to a standard type": (chain(2000, "/Div"), ["N0", "N1999"], "2a", []),
    "long chain to a standard type mapped to itself": (
        chain(2000, "/Div", " /Div /Div"), ["N0"], "ua1", []),
    "long chain back to its start": (
        chain(2000, "/N0"), ["N5"], "ua1",
        [("STRUCT-TREE-ROLE-MAP-CYCLE-001", CYCLE, ROOT), ("STRUCT-TREE-ROLE-MAP-001", UNMAPPED, ROOT)]),
}


@pytest.mark.parametrize("role_map, types, profile, expected", ROLE_MAP_CASES.values(), ids=ROLE_MAP_CASES.keys())
def test_role_map_cycles(role_map, types, profile, expected):
    elements = [f"<< /S /{name} /P {{root}} >>" for name in types]
    found, _ = structure_failures(tagged_pdf(elements, root_extra=role_map), profile)
    assert sorted(found) == sorted(expected)


LANG = "/Lang is not an RFC 1766 language identifier"


@pytest.mark.parametrize(
    "tag, failing_profiles",
    [("en-US", set()), ("es-419", {"1a"}), ("en-", {"1a", "2a", "3a", "ua1"}), ("", {"ua1"}), ("1en", {"1a", "2a", "3a", "ua1"})],
)
def test_structure_element_language_tags(tag, failing_profiles):
    data = tagged_pdf([f"<< /S /P /P {{root}} /Lang ({tag}) >>"])
    for profile in ("1a", "2a", "3a", "ua1"):
        found, _ = structure_failures(data, profile)
        rule = "LANGUAGE-TAG-001" if profile == "ua1" else "LANG-001"
        expected = [(rule, f"structure element {LANG}", element_id(0))] if profile in failing_profiles else []
        assert found == expected, profile


def test_catalog_language_tag_and_a_name_lang():
    data = tagged_pdf([PARAGRAPH], catalog_lang=" /Lang ()")
    assert structure_failures(data, "ua1")[0] == [("LANGUAGE-TAG-001", f"document catalog {LANG}", CATALOG)]
    assert structure_failures(data, "2a")[0] == []
    # A /Lang that is a name is not tested.
    data = tagged_pdf(["<< /S /P /P {root} /Lang /x-1 >>"])
    assert structure_failures(data, "ua1")[0] == []


def test_marked_content_language_and_the_two_aggregations():
    """PDF/UA reports the structure's and the content's invalid tags as one
    failure; the PDF/A level-A rule as two, structure first."""
    data = tagged_pdf(
        ["<< /S /P /P {root} /Pg {page} /Lang (en-) /K [0 1] >>"],
        content=b"/P << /MCID 0 /Lang (1en) >> BDC EMC /P << /MCID 1 /Lang (2en) >> BDC EMC",
    )
    found, checks = structure_failures(data, "ua1")
    assert found == [("LANGUAGE-TAG-001", f"structure element {LANG}", None)]
    assert checks == 3
    found, checks = structure_failures(data, "2a")
    assert found == [
        ("LANG-001", f"structure element {LANG}", element_id(0)),
        ("LANG-001", f"page 1 marked-content property list {LANG}", None),
    ]
    # The document's other findings under PDF/A-2a (its PDF/UA identification
    # is no PDF/A extension schema) stay as in a valid tagged document.
    assert checks == 3 + structure_failures(tagged_pdf([PARAGRAPH]), "2a")[1]
    # Only the content's: the first one's location.
    data = tagged_pdf(["<< /S /P /P {root} /Pg {page} /K [0] >>"], content=b"/P << /MCID 0 /Lang (1en) >> DP")
    assert structure_failures(data, "ua1")[0] == [("LANGUAGE-TAG-001", f"page 1 marked-content property list {LANG}", None)]
    assert structure_failures(data, "1a")[0] == [("LANG-001", f"page 1 marked-content property list {LANG}", None)]


def test_walk_limits_end_the_validation():
    # An element that lists itself.
    data = tagged_pdf(["<< /S /Div /P {root} /K [{0}] >>"])
    with pytest.raises(SafetyLimitError, match="reference chain exceeds the configured depth of 256"):
        validate_pdf_bytes(data, profile="ua1")
    # A tree deeper than the depth limit.
    chain = [f"<< /S /Div /P {{root}} /K {{{i + 1}}} >>" for i in range(40)] + [PARAGRAPH]
    data = tagged_pdf(chain, root_kids="{0}")
    with pytest.raises(SafetyLimitError, match="depth of 30"):
        validate_pdf_bytes(data, profile="2a", limits=SafetyLimits(max_reference_depth=30))
    assert validate_pdf_bytes(data, profile="2a") is not None
    # More kids than the object count allows.
    data = tagged_pdf([PARAGRAPH], root_kids="[" + "{0} " * 60 + "]")
    with pytest.raises(SafetyLimitError, match="PDF contains 51 objects, exceeding the 50-object limit"):
        validate_pdf_bytes(data, profile="ua1", limits=SafetyLimits(max_object_count=50))


@pytest.mark.parametrize("profile, failing", [("2a", True), ("2b", True), ("3u", True), ("1a", False), ("ua1", False)])
def test_structure_type_names_that_are_not_utf8(profile, failing):
    # One /S name with the byte 0xFF, mapped so that only its bytes are at
    # fault; PDF/A-2 and 3 report it under the Unicode-name rule.
    data = tagged_pdf(
        ["<< /S /Document /P {root} /K [{1} {2}] >>", "<< /S /Body#FF /P {0} >>", "<< /S /P /P {0} >>"],
        root_extra=" /RoleMap << /Body#FF /P >>",
    )
    found = reported(data, profile, "UNICODE-NAME-001")[0]
    assert found == ([("a structure element /S name is not valid UTF-8", element_id(1))] if failing else [])
