"""Interactive forms: /NeedAppearances, widget appearances, dynamic XFA (and
its decode limit), the /TU or /Alt description and Form tagging of widgets,
the /TU language, and the depth limit of the field tree."""

import zlib

import pytest

from vaskel import SafetyLimitError, SafetyLimits, validate_pdf_bytes
from interactive_pdfs import FAMILIES, Parts, annotation, appearance, document
from pdf_builder import ref
from report_reading import reported

W = "Widget annotation 0 on page 1 "


def form(entries="", *, fields=""):
    """A setup whose catalog has an indirect /AcroForm (`numbers["form"]`)."""

    def setup(builder, numbers):
        numbers["form"] = builder.add(f"<< /Fields [{fields}]{entries(builder) if callable(entries) else entries} >>")
        return Parts(catalog=f" /AcroForm {ref(numbers['form'])}")

    return setup


@pytest.mark.parametrize(
    "value, failing", [("false", False), ("true", True), ("1", True), ("null", False), ("999 0 R", False)]
)
@pytest.mark.parametrize("profile", FAMILIES)
def test_need_appearances(profile, value, failing):
    data, numbers = document(profile, form(f" /NeedAppearances {value}"))
    expected = [("the catalog AcroForm has /NeedAppearances true or a non-boolean value", (numbers["form"], 0))]
    assert reported(data, profile, "ACROFORM-NEED-APPEARANCES-001")[0] == (
        expected if failing and profile != "ua1" else []
    )


TEMPLATE = b'<template xmlns="http://www.xfa.org/schema/xfa-template/3.3/"><subform><dynamicRender>%s</dynamicRender></subform></template>'


def xfa(packets):
    """`packets`: bytes for one stream, or a list of (name, bytes) for an array."""

    def entries(builder):
        if isinstance(packets, bytes):
            return f" /XFA {ref(builder.add_stream(packets, compress=True))}"
        items = " ".join(f"({name}) {ref(builder.add_stream(data))}" for name, data in packets)
        return f" /XFA [{items}]"

    return entries


@pytest.mark.parametrize(
    "packets, dynamic",
    [
        (TEMPLATE % b"required", True),
        (TEMPLATE % b"optional", False),
        ([("preamble", b"<xdp:xdp xmlns:xdp='http://ns.adobe.com/xdp/'>"), ("template", TEMPLATE % b"required"),
          ("postamble", b"</xdp:xdp>")], True),
        ([("template", TEMPLATE % b"optional")], False),
        (TEMPLATE.replace(b"<subform>", b"<subform name='\xff'>") % b"required", False),  # not UTF-8
        (TEMPLATE.replace(b"</subform>", b"") % b"required", False),  # not well-formed
        (b"<a>" * 200 + b"<dynamicRender>required</dynamicRender>" + b"</a>" * 200, False),  # too deep
    ],
)
@pytest.mark.parametrize("profile", FAMILIES)
def test_dynamic_xfa(profile, packets, dynamic):
    data, numbers = document(profile, form(xfa(packets)))
    expected = [("the catalog AcroForm contains dynamic XFA", (numbers["form"], 0))]
    assert reported(data, profile, "DYNAMIC-XFA-001")[0] == (expected if dynamic and profile == "ua1" else [])


def test_xfa_decode_limit():
    big = TEMPLATE % (b"optional" + b" " * 6000)
    data, _ = document("ua1", form(xfa(big)))
    with pytest.raises(SafetyLimitError, match="^an XFA stream exceeds the decoded-size limit of 4000 bytes$"):
        validate_pdf_bytes(data, profile="ua1", limits=SafetyLimits(max_decoded_stream_size=4000))
    assert len(zlib.compress(big)) < 4000


def widget(extra="", *, ap=True, flags=4, rect="[10 10 50 50]", struct=None, parent=None, lang=True):
    """A setup with one indirect widget (`numbers["widget"]`); `struct` is the
    body of its structure element; `parent` the body of its parent field."""

    def setup(builder, numbers):
        entries = extra + (appearance(builder) if ap else "")
        tree = ""
        if struct is not None:
            element = builder.add(f"<< /Type /StructElem {struct} >>")
            tree = f"0 {ref(element)}"
            entries += " /StructParent 0"
        if parent is not None:
            entries += f" /Parent {ref(builder.add(parent))}"
        numbers["widget"] = builder.add(annotation("Widget", " /FT /Tx" + entries, flags=flags, rect=rect))
        return Parts(annots=[ref(numbers["widget"])], parent_tree=tree, lang=lang)

    return setup


NO_AP = "has no appearance dictionary"
TU_ALT = "has neither a non-empty inherited /TU entry nor a non-empty /Alt entry in its enclosing structure element"
FORM_TAG = "is not nested within a Form structure element"

WIDGET_CASES = [
    # (setup, {rule: message})
    (widget(" /TU (Name)", ap=False), {"WIDGET-APPEARANCE-001": NO_AP, "WIDGET-FORM-TAG-001": FORM_TAG}),
    (widget(" /TU (Name)", ap=False, rect="[0 0 0 0]"), {"WIDGET-FORM-TAG-001": FORM_TAG}),
    (widget(ap=False, flags=2), {"WIDGET-APPEARANCE-001": NO_AP}),  # hidden: only the appearance
    (widget(" /TU (Name)", struct="/S /Form"), {}),
    (widget(struct="/S /Form"), {"FORM-FIELD-TU-ALT-001": TU_ALT}),
    (widget(" /TU ()", struct="/S /Form"), {"FORM-FIELD-TU-ALT-001": TU_ALT}),
    (widget(struct="/S /Form /Alt (Name)"), {}),
    (widget(struct="/S /Field", parent="<< /FT /Btn /T (choice) /TU (Choose) >>"), {"WIDGET-FORM-TAG-001": FORM_TAG}),
]
WIDGET_RULES = ["WIDGET-APPEARANCE-001", "FORM-FIELD-TU-ALT-001", "WIDGET-FORM-TAG-001"]
PDFA_ONLY = {"WIDGET-APPEARANCE-001"}


@pytest.mark.parametrize("setup, expected", WIDGET_CASES)
@pytest.mark.parametrize("profile", FAMILIES)
def test_widgets(profile, setup, expected):
    data, numbers = document(profile, setup)
    for rule in WIDGET_RULES:
        applies = (rule in PDFA_ONLY) != (profile == "ua1")
        message = expected.get(rule) if applies else None
        assert reported(data, profile, rule)[0] == ([] if message is None else [(W + message, (numbers["widget"], 0))]), rule


def tu_field(*, struct=None, lang=False):
    def setup(builder, numbers):
        tree, entries = "", ""
        if struct is not None:
            tree = f"0 {ref(builder.add(f'<< /Type /StructElem {struct} >>'))}"
            entries = " /StructParent 0"
        kid = builder.add("<< /T (kid) /TU (Kid) >>")
        numbers["field"] = builder.add(f"<< /T (f) /TU (Tooltip){entries} /Kids [{ref(kid)}] >>")
        numbers["kid"] = kid
        return Parts(catalog=f" /AcroForm << /Fields [{ref(numbers['field'])}] >>", parent_tree=tree, lang=lang)

    return setup


FIELD = "AcroForm field 0 has /TU without an associated structure or catalog /Lang"
KID = "AcroForm field 0 child 0 has /TU without an associated structure or catalog /Lang"


@pytest.mark.parametrize(
    "setup, expected",
    [
        # The field and its kid: two instances, the first reported without an object.
        (tu_field(), [(FIELD, None)]),
        (tu_field(struct="/S /Form"), [(FIELD, None)]),
        (tu_field(struct="/S /Form /Lang (de)"), [(KID, "kid")]),
        (tu_field(lang=True), []),
    ],
)
def test_tu_language(setup, expected):
    data, numbers = document("ua1", setup)
    found, _ = reported(data, "ua1", "FORM-FIELD-TU-LANGUAGE-001")
    assert found == [(message, who and (numbers[who], 0)) for message, who in expected]


def test_field_tree_deeper_than_the_limit_raises():
    def nested(levels):
        def setup(builder, numbers):
            field = builder.add("<< /T (leaf) >>")
            for level in range(levels):
                field = builder.add(f"<< /T (level {level}) /Kids [{ref(field)}] >>")
            return Parts(catalog=f" /AcroForm << /Fields [{ref(field)}] >>")

        return setup

    limits = SafetyLimits(max_reference_depth=15)
    within, _ = document("2b", nested(15))  # depths 0 to 15
    validate_pdf_bytes(within, profile="2b", limits=limits)
    deeper, _ = document("2b", nested(16))
    with pytest.raises(SafetyLimitError, match="^reference chain exceeds the configured depth of 15$"):
        validate_pdf_bytes(deeper, profile="2b", limits=limits)
