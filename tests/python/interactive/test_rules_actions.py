"""Actions: the permitted types per profile family, named actions, every place
an action can sit with its location text, /Next chains, outlines (long,
cyclic and deep) and media clips."""

import pytest

from vaskel import SafetyLimitError, SafetyLimits, validate_pdf_bytes
from interactive_pdfs import FAMILIES, Parts, annotation, appearance, document
from pdf_builder import ref
from report_reading import reported

LAUNCH = "<< /Type /Action /S /Launch /F (run.exe) >>"
GOTO = "<< /Type /Action /S /GoTo /D [3 0 R /Fit] >>"


def place(where):
    """A setup that adds the Launch action as an object and puts it `where`;
    `numbers["action"]` is its number."""

    def setup(builder, numbers):
        action = numbers["action"] = builder.add(LAUNCH)
        a = ref(action)
        if where == "open":
            return Parts(catalog=f" /OpenAction {a}")
        if where == "catalog aa":
            return Parts(catalog=f" /AA << /WC {a} >>")
        if where == "page aa":
            return Parts(page=f" /AA << /O {a} >>")
        if where == "annotation a":
            return Parts(annots=[annotation("Link", f" /A {a}")])
        if where == "annotation aa":
            return Parts(annots=[annotation("Text", f" /AA << /E {a} >>" + appearance(builder))])
        if where == "field aa":
            kid = builder.add(f"<< /T (inner) /AA << /K {a} >> >>")
            field = builder.add(f"<< /T (outer) /Kids [<< /Subtype /Widget >> {ref(kid)}] >>")
            return Parts(catalog=f" /AcroForm << /Fields [{ref(field)}] >>")
        if where == "outline":
            outlines = builder.reserve()
            third = builder.add(f"<< /Title (c) /Parent {ref(outlines)} /A {a} >>")
            child = builder.add(f"<< /Title (b1) /A {a} >>")
            second = builder.add(f"<< /Title (b) /First {ref(child)} /Next {ref(third)} >>")
            first = builder.add(f"<< /Title (a) /A {GOTO} /Next {ref(second)} >>")
            builder.add(f"<< /Type /Outlines /First {ref(first)} >>", outlines)
            return Parts(catalog=f" /Outlines {ref(outlines)}")
        if where == "next":
            return Parts(catalog=f" /OpenAction << /S /GoTo /D [3 0 R /Fit] /Next {a} >>")
        if where == "next array":
            return Parts(catalog=f" /OpenAction << /S /GoTo /D [3 0 R /Fit] /Next [{GOTO} {a}] >>")
        raise AssertionError(where)

    return setup


@pytest.mark.parametrize(
    "where, location",
    [
        ("open", "catalog /OpenAction"),
        ("catalog aa", "catalog /AA /WC"),
        ("page aa", "page 1 /AA /O"),
        ("annotation a", "annotation 0 on page 1 /A"),
        ("annotation aa", "annotation 0 on page 1 /AA /E"),
        ("field aa", "AcroForm field 0 child 1 /AA /K"),
        # The same action object under the second item's child and the third
        # item is inspected once, at its first place.
        ("outline", "outline item sibling child /A"),
        ("next", "catalog /OpenAction /Next"),
        ("next array", "catalog /OpenAction /Next[1]"),
    ],
)
@pytest.mark.parametrize("profile", FAMILIES)
def test_forbidden_action_at_every_place(profile, where, location):
    data, numbers = document(profile, place(where))
    expected = [] if profile == "ua1" else [(f"{location} has a missing or forbidden /S", (numbers["action"], 0))]
    assert reported(data, profile, "ACTION-TYPE-001")[0] == expected


@pytest.mark.parametrize(
    "action, pdfa1, pdfa2",
    [
        ("<< /S /Launch >>", True, True),
        ("<< /S /JavaScript /JS (app.alert(1)) >>", True, True),
        ("<< /S /Rendition >>", True, True),
        ("<< /D [3 0 R /Fit] >>", True, True),  # no /S
        ("<< /S (GoTo) >>", True, True),  # not a name
        ("<< /S /GoToE /D [3 0 R /Fit] >>", True, False),
        ("<< /S /GoTo /D [3 0 R /Fit] >>", False, False),
        ("<< /S /URI /URI (https://example.org/) >>", False, False),
        ("<< /S /SubmitForm /F (https://example.org/) >>", False, False),
        ("<< /S /Named /N /NextPage >>", False, False),
    ],
)
@pytest.mark.parametrize("profile", ["1b", "2b", "3b"])
def test_action_types_per_family(profile, action, pdfa1, pdfa2):
    data, _ = document(profile, lambda b, n: Parts(catalog=f" /OpenAction {action}"))
    expected = pdfa1 if profile == "1b" else pdfa2
    found = reported(data, profile, "ACTION-TYPE-001")[0]
    assert found == ([("catalog /OpenAction has a missing or forbidden /S", None)] if expected else [])


@pytest.mark.parametrize(
    "named, failing", [("/NextPage", False), ("/LastPage", False), ("/Print", True), ("(NextPage)", True), ("", True)]
)
@pytest.mark.parametrize("profile", FAMILIES)
def test_named_actions(profile, named, failing):
    def setup(builder, numbers):
        numbers["action"] = builder.add(f"<< /S /Named{' /N ' + named if named else ''} >>")
        return Parts(catalog=f" /OpenAction {ref(numbers['action'])}")

    data, numbers = document(profile, setup)
    expected = (
        [("catalog /OpenAction has a missing or forbidden named action /N", (numbers["action"], 0))]
        if failing and profile != "ua1"
        else []
    )
    assert reported(data, profile, "NAMED-ACTION-001")[0] == expected


def widget(entries):
    def setup(builder, numbers):
        numbers["widget"] = builder.add(
            f"<< /Type /Annot /Subtype /Widget /FT /Tx /T (w) /Rect [0 0 10 10] /F 4{appearance(builder)}{entries} >>"
        )
        return Parts(annots=[ref(numbers["widget"])])

    return setup


def test_widget_actions_pdfa1_two_rules():
    data, numbers = document("1b", widget(f" /A {GOTO} /AA << /Fo {GOTO} >>"))
    w = (numbers["widget"], 0)
    assert reported(data, "1b", "WIDGET-ACTION-001")[0] == [("annotation 0 on page 1 is a Widget containing /A", w)]
    assert reported(data, "1b", "WIDGET-ADDITIONAL-ACTIONS-001")[0] == [
        ("annotation 0 on page 1 is a Widget containing /AA", w)
    ]


@pytest.mark.parametrize("profile", ["2b", "3b"])
def test_widget_actions_pdfa2_one_rule_counting_both(profile):
    both, numbers = document(profile, widget(f" /A {GOTO} /AA << /Fo {GOTO} >>"))
    only_a, _ = document(profile, widget(f" /A {GOTO}"))
    found, checks = reported(both, profile, "WIDGET-ACTION-001")
    # Two instances about one widget with different texts: no object id.
    assert found == [("annotation 0 on page 1 is a Widget containing /A", None)]
    assert reported(both, profile, "WIDGET-ADDITIONAL-ACTIONS-001")[0] == []
    assert checks - reported(only_a, profile, "WIDGET-ACTION-001")[1] == 1


@pytest.mark.parametrize(
    "where, rule, message, families",
    [
        ("catalog aa", "CATALOG-ADDITIONAL-ACTIONS-001", "document catalog contains /AA", {"1b", "2b"}),
        ("page aa", "PAGE-ADDITIONAL-ACTIONS-001", "page 1 contains /AA", {"2b"}),
        ("field aa", "FIELD-ADDITIONAL-ACTIONS-001", "AcroForm field 0 child 1 contains /AA", {"1b", "2b"}),
    ],
)
@pytest.mark.parametrize("profile", FAMILIES)
def test_additional_actions(profile, where, rule, message, families):
    data, numbers = document(profile, place(where))
    owner = {"catalog aa": numbers["catalog"], "page aa": numbers["page"], "field aa": numbers["action"] + 1}[where]
    expected = [(message, (owner, 0))] if profile in families else []
    assert reported(data, profile, rule)[0] == expected


def test_shared_action_is_inspected_once_and_direct_ones_every_time():
    def shared(builder, numbers):
        numbers["action"] = builder.add(LAUNCH)
        a = ref(numbers["action"])
        return Parts(annots=[annotation("Link", f" /A {a}"), annotation("Link", f" /A {a}")])

    data, numbers = document("2b", shared)
    assert reported(data, "2b", "ACTION-TYPE-001")[0] == [
        ("annotation 0 on page 1 /A has a missing or forbidden /S", (numbers["action"], 0))
    ]
    direct, _ = document("2b", lambda b, n: Parts(annots=[annotation("Link", f" /A {LAUNCH}")] * 2))
    one, _ = document("2b", lambda b, n: Parts(annots=[annotation("Link", f" /A {LAUNCH}")]))
    assert reported(direct, "2b", "ACTION-TYPE-001")[0] == [
        ("annotation 0 on page 1 /A has a missing or forbidden /S", None)
    ]
    assert reported(direct, "2b", "ACTION-TYPE-001")[1] - reported(one, "2b", "ACTION-TYPE-001")[1] == 1


# --- outlines ---------------------------------------------------------------------------


def flat_outline(count, *, action_on=None, cycle=False, lang=False):
    """`count` top-level items; item `action_on` (0-based) carries the Launch
    action; `cycle` links the last item back to the first."""

    def setup(builder, numbers):
        outlines = builder.reserve()
        items = [builder.reserve() for _ in range(count)]
        for index, number in enumerate(items):
            nxt = items[index + 1] if index + 1 < count else (items[0] if cycle else None)
            entries = f" /Next {ref(nxt)}" if nxt else ""
            if index == action_on:
                numbers["action"] = builder.add(LAUNCH)
                entries += f" /A {ref(numbers['action'])}"
            builder.add(f"<< /Title (item {index}) /Parent {ref(outlines)}{entries} >>", number)
        numbers["first"] = items[0]
        builder.add(f"<< /Type /Outlines /First {ref(items[0])} /Last {ref(items[-1])} /Count {count} >>", outlines)
        return Parts(catalog=f" /Outlines {ref(outlines)}", lang=lang)

    return setup


def test_long_flat_outline_walks_siblings_without_depth():
    # More top-level items than the reference depth allows levels.
    data, numbers = document("2b", flat_outline(300, action_on=2))
    assert reported(data, "2b", "ACTION-TYPE-001")[0] == [
        ("outline item sibling sibling /A has a missing or forbidden /S", (numbers["action"], 0))
    ]


def test_outline_language_counts_every_item():
    single, numbers = document("ua1", flat_outline(1))
    assert reported(single, "ua1", "OUTLINE-LANGUAGE-001")[0] == [
        ("outline item is an outline entry", (numbers["first"], 0))
    ]
    many, _ = document("ua1", flat_outline(300))
    found, checks = reported(many, "ua1", "OUTLINE-LANGUAGE-001")
    assert found == [("outline item is an outline entry", None)]
    assert checks - reported(single, "ua1", "OUTLINE-LANGUAGE-001")[1] == 299


def test_outline_language_needs_no_item_with_catalog_lang():
    data, _ = document("ua1", flat_outline(3, lang=True))
    assert reported(data, "ua1", "OUTLINE-LANGUAGE-001")[0] == []


def test_outline_cycles_end_cleanly():
    data, _ = document("ua1", flat_outline(5, cycle=True))
    _, with_cycle = reported(data, "ua1", "OUTLINE-LANGUAGE-001")
    plain, _ = document("ua1", flat_outline(5))
    assert with_cycle == reported(plain, "ua1", "OUTLINE-LANGUAGE-001")[1]

    def child_cycle(builder, numbers):
        outlines, parent = builder.reserve(), builder.reserve()
        child = builder.add(f"<< /Title (child) /Parent {ref(parent)} /First {ref(parent)} >>")
        builder.add(f"<< /Title (parent) /First {ref(child)} /Next {ref(child)} >>", parent)
        builder.add(f"<< /Type /Outlines /First {ref(parent)} >>", outlines)
        return Parts(catalog=f" /Outlines {ref(outlines)}", lang=False)

    data, _ = document("ua1", child_cycle)
    assert reported(data, "ua1", "OUTLINE-LANGUAGE-001")[0] == [("outline item is an outline entry", None)]


def nested_outline(levels):
    def setup(builder, numbers):
        items = [builder.reserve() for _ in range(levels)]
        for index, number in enumerate(items):
            child = f" /First {ref(items[index + 1])}" if index + 1 < levels else ""
            builder.add(f"<< /Title (level {index}){child} >>", number)
        outlines = builder.add(f"<< /Type /Outlines /First {ref(items[0])} >>")
        return Parts(catalog=f" /Outlines {ref(outlines)}")

    return setup


def test_outline_nesting_beyond_the_depth_limit_raises():
    limits = SafetyLimits(max_reference_depth=20)
    within, _ = document("2b", nested_outline(21))  # levels 0 to 20
    validate_pdf_bytes(within, profile="2b", limits=limits)
    deeper, _ = document("2b", nested_outline(22))
    with pytest.raises(SafetyLimitError, match="^reference chain exceeds the configured depth of 20$"):
        validate_pdf_bytes(deeper, profile="2b", limits=limits)


def test_long_next_chain_reports_its_full_location():
    def setup(builder, numbers):
        numbers["action"] = last = builder.add(LAUNCH)
        for _ in range(300):
            last = builder.add(f"<< /S /GoTo /D [3 0 R /Fit] /Next {ref(last)} >>")
        return Parts(catalog=f" /OpenAction {ref(last)}")

    data, numbers = document("2b", setup)
    assert reported(data, "2b", "ACTION-TYPE-001")[0] == [
        ("catalog /OpenAction" + " /Next" * 300 + " has a missing or forbidden /S", (numbers["action"], 0))
    ]


def test_next_cycle_ends_cleanly():
    def setup(builder, numbers):
        first, second = builder.reserve(), builder.reserve()
        numbers["action"] = first
        builder.add(f"<< /S /Launch /Next {ref(second)} >>", first)
        builder.add(f"<< /S /GoTo /D [3 0 R /Fit] /Next {ref(first)} >>", second)
        return Parts(catalog=f" /OpenAction {ref(first)}")

    data, numbers = document("2b", setup)
    assert reported(data, "2b", "ACTION-TYPE-001")[0] == [
        ("catalog /OpenAction has a missing or forbidden /S", (numbers["action"], 0))
    ]


def test_nested_next_arrays_beyond_the_depth_limit_raise():
    action = LAUNCH
    for _ in range(12):
        action = f"<< /S /GoTo /D [3 0 R /Fit] /Next [{action}] >>"
    data, _ = document("2b", lambda b, n: Parts(catalog=f" /OpenAction {action}"))
    assert reported(data, "2b", "ACTION-TYPE-001")[0] == [
        ("catalog /OpenAction" + " /Next[0]" * 12 + " has a missing or forbidden /S", None)
    ]
    with pytest.raises(SafetyLimitError, match="^reference chain exceeds the configured depth of 10$"):
        validate_pdf_bytes(data, profile="2b", limits=SafetyLimits(max_reference_depth=10))


# --- media clips --------------------------------------------------------------------------


@pytest.mark.parametrize(
    "clip, missing_ct, missing_alt",
    [
        ("/CT (video/mp4) /Alt [(en) (Caption)]", False, False),
        ("/CT (video/mp4) /Alt []", False, False),
        ("/Alt [(en) (Caption)]", True, False),
        ("/CT null /Alt [(en) (Caption)]", True, False),
        ("/CT (video/mp4) /Alt [(en)]", False, True),
        ("/CT (video/mp4) /Alt [(en) ()]", False, True),
        ("/CT (video/mp4) /Alt (Caption)", False, True),
        ("/CT (video/mp4)", False, True),
    ],
)
@pytest.mark.parametrize("profile", FAMILIES)
def test_media_clips(profile, clip, missing_ct, missing_alt):
    def setup(builder, numbers):
        numbers["clip"] = builder.add(f"<< /Type /MediaClip /S /MCD {clip} >>")
        rendition = f"<< /S /MR /C {ref(numbers['clip'])} >>"
        return Parts(catalog=f" /OpenAction << /S /Rendition /OP 0 /R {rendition} >>")

    data, numbers = document(profile, setup)
    clip_id = (numbers["clip"], 0)
    ua = profile == "ua1"
    assert reported(data, profile, "MEDIA-CLIP-CT-001")[0] == (
        [("catalog /OpenAction media clip is missing /CT", clip_id)] if ua and missing_ct else []
    )
    assert reported(data, profile, "MEDIA-CLIP-ALT-001")[0] == (
        [("catalog /OpenAction media clip is missing /Alt or /Alt has an incorrect value", clip_id)]
        if ua and missing_alt
        else []
    )
    # A rendition is still a forbidden action type for PDF/A.
    assert bool(reported(data, profile, "ACTION-TYPE-001")[0]) == (not ua)
