"""Document-level features: page boxes and presentation steps, forbidden
catalog entries, signature references under DocMDP, optional content, and
embedded files (the name tree, /F and /UF, associated files, MIME types and
the validation of embedded PDF files), per profile family."""

import pytest

from vaskel import SafetyLimitError, SafetyLimits, validate_pdf_bytes
from document_pdfs import FAMILIES, Parts, document, embedding, pdfa2b_with
from pdf_builder import pdfa_builder, pdfa_document, ref
from report_reading import reported

PDFA2_AND_3 = {"2b", "3b"}


def page(entries="", *, pages=""):
    return lambda builder, numbers: Parts(page=entries, pages=pages)


def catalog(entries):
    def setup(builder, numbers):
        return Parts(catalog=entries(builder, numbers) if callable(entries) else entries)

    return setup


# --- page boxes and presentation steps ------------------------------------------------


@pytest.mark.parametrize(
    "setup, message",
    [
        (page(), None),
        (page(" /MediaBox [0 0 2 792]"), "page 1 has an invalid /MediaBox size"),
        (page(" /MediaBox [0 0 14401 100]"), "page 1 has an invalid /MediaBox size"),
        (page(" /MediaBox [0 0 612]"), "page 1 has an invalid /MediaBox size"),
        (page(" /MediaBox [0 0 (x) 792]"), None),
        (page(" /MediaBox [0.5 0 3.5 14400]"), None),
        (page(pages=" /CropBox [0 0 1 1]"), "page 1 has an invalid /CropBox size"),
        (page(pages=" /TrimBox [0 0 612 0]"), "page 1 has an invalid /TrimBox size"),
        (page(" /ArtBox 999 0 R"), None),  # a missing target is no box
    ],
)
@pytest.mark.parametrize("profile", FAMILIES)
def test_page_boxes(profile, setup, message):
    data, numbers = document(profile, setup)
    expected = [(message, (numbers["page"], 0))] if message and profile in PDFA2_AND_3 else []
    assert reported(data, profile, "PAGE-BOUNDARY-001")[0] == expected


def test_parent_cycle_while_inheriting_a_box():
    def setup(builder, numbers):
        return Parts(pages=f" /Parent {ref(numbers['pages'])}")

    data, _ = document("2b", setup)
    with pytest.raises(SafetyLimitError, match="^reference chain exceeds the configured depth of 256$"):
        validate_pdf_bytes(data, profile="2b")


@pytest.mark.parametrize("profile", FAMILIES)
def test_pres_steps(profile):
    data, numbers = document(profile, page(" /PresSteps << /Type /Trans >>"))
    expected = [("page 1 contains /PresSteps", (numbers["page"], 0))] if profile in PDFA2_AND_3 else []
    assert reported(data, profile, "PRES-STEPS-001")[0] == expected


# --- catalog entries ----------------------------------------------------------------------

CATALOG_CASES = [
    # (catalog entries, rule, message)
    (" /Requirements [<< /Type /Requirement /S /EnableJavaScripts >>]", "CATALOG-REQUIREMENTS-001",
     "document catalog contains /Requirements"),
    (" /Names << /AlternatePresentations << >> >>", "ALTERNATE-PRESENTATIONS-001",
     "document name dictionary contains /AlternatePresentations"),
    (" /NeedsRendering true", "CATALOG-NEEDS-RENDERING-001", "document catalog contains a non-false /NeedsRendering value"),
    (" /NeedsRendering 1", "CATALOG-NEEDS-RENDERING-001", "document catalog contains a non-false /NeedsRendering value"),
    (lambda b, n: f" /NeedsRendering {ref(b.add('false'))}", "CATALOG-NEEDS-RENDERING-001",
     "document catalog contains a non-false /NeedsRendering value"),
    (" /NeedsRendering false", "CATALOG-NEEDS-RENDERING-001", None),
    (" /NeedsRendering null", "CATALOG-NEEDS-RENDERING-001", None),
    (" /Perms << /UR << >> /Other 1 /More 2 >>", "PERMS-ENTRIES-001",
     "permissions dictionary contains a key other than /UR3 or /DocMDP"),
    (" /Perms << /UR3 << >> >>", "PERMS-ENTRIES-001", None),
    (" /AcroForm << /Fields [] /XFA [] >>", "ACROFORM-XFA-001", "the catalog AcroForm contains /XFA"),
    (" /AcroForm << /Fields [] >>", "ACROFORM-XFA-001", None),
]


@pytest.mark.parametrize("entries, rule, message", CATALOG_CASES)
@pytest.mark.parametrize("profile", FAMILIES)
def test_catalog_entries(profile, entries, rule, message):
    data, numbers = document(profile, catalog(entries))
    expected = [(message, (numbers["catalog"], 0))] if message and profile in PDFA2_AND_3 else []
    assert reported(data, profile, rule)[0] == expected


def test_perms_by_reference_carries_its_object():
    numbers_seen = {}

    def entries(builder, numbers):
        numbers_seen["perms"] = builder.add("<< /DocMDP << >> /UR3 << >> /X 1 >>")
        return f" /Perms {ref(numbers_seen['perms'])}"

    data, _ = document("2b", catalog(entries))
    assert reported(data, "2b", "PERMS-ENTRIES-001")[0] == [
        ("permissions dictionary contains a key other than /UR3 or /DocMDP", (numbers_seen["perms"], 0))
    ]


@pytest.mark.parametrize("docmdp, expected", [(True, 2), (False, 0)])
def test_signature_references_with_digest_keys(docmdp, expected):
    numbers_seen = {}

    def entries(builder, numbers):
        sig = builder.add(
            "<< /Type /Sig /Reference [<< /TransformMethod /DocMDP /DigestMethod /MD5 >>"
            " << /TransformMethod /UR3 >> << /DigestValue (x) /DigestLocation [0 0] >>] >>"
        )
        numbers_seen["sig"] = sig
        return f" /Perms << /DocMDP {ref(sig)} >>" if docmdp else ""

    data, _ = document("2b", catalog(entries))
    found, _ = reported(data, "2b", "SIGNATURE-REFERENCE-001")
    message = "signature reference contains a forbidden digest key in the presence of DocMDP"
    # Two findings of one object: aggregated with its id.
    assert found == ([(message, (numbers_seen["sig"], 0))] if expected else [])


# --- optional content -------------------------------------------------------------------


def optional_content(properties):
    def setup(builder, numbers):
        groups = [builder.add(f"<< /Type /OCG /Name (g{i}) >>") for i in range(2)]
        numbers["groups"] = groups
        text = properties.replace("G1", ref(groups[0])).replace("G2", ref(groups[1]))
        return Parts(catalog=f" /OCProperties << /OCGs [{ref(groups[0])} {ref(groups[1])}] {text} >>")

    return setup


OC_CASES = [
    # (properties, {rule: message} for PDF/A-2/3; PDF/UA reports NAME and AS)
    ("/D << /Name (x) /Order [G1 [(group) G2]] >>", {}),
    ("/D << /Name (x) /Order [G1] >>", {"ORDER-001": "optional-content configuration 0 /Order omits an OCG"}),
    ("/D << /Name (x) >>", {}),
    ("/D << >> /Configs [<< /Name (A) >> << /Name (A) >>]", {
        "NAME-001": "optional-content configuration 0 has no nonempty /Name",
        "DUPLICATE-NAME-001": 'optional-content configuration 2 duplicates /Name "A"',
    }),
    ("/D << /Name (x) /AS [] >> /Configs [5 (skipped) << /Name <> >>]", {
        "AS-001": "optional-content configuration 0 contains /AS",
        "NAME-001": "optional-content configuration 1 has no nonempty /Name",
    }),
    ('/D << /Name (x"\\n) >> /Configs [<< /Name (x"\\n) >>]', {
        "DUPLICATE-NAME-001": 'optional-content configuration 1 duplicates /Name "x\\"\\n"',
    }),
]


@pytest.mark.parametrize("properties, expected", OC_CASES)
@pytest.mark.parametrize("profile", FAMILIES)
def test_optional_content(profile, properties, expected):
    data, numbers = document(profile, optional_content(properties))
    for rule in ["NAME-001", "DUPLICATE-NAME-001", "ORDER-001", "AS-001"]:
        message = expected.get(rule)
        if profile == "ua1" and rule not in ("NAME-001", "AS-001"):
            message = None
        if profile[0] == "1":
            message = None
        found, _ = reported(data, profile, "OPTIONAL-CONTENT-" + rule)
        assert found == ([(message, None)] if message else []), rule
    pdfa1 = [("the document catalog contains an OCProperties entry", (numbers["catalog"], 0))]
    assert reported(data, profile, "OPTIONAL-CONTENT-001")[0] == (pdfa1 if profile[0] == "1" else [])


# --- embedded files ------------------------------------------------------------------------

TEXT = b"plain text\n"
EF_PDFA = "embedded-file stream /{} is not a valid PDF/A-1 or PDF/A-2 document"


@pytest.mark.parametrize("profile", FAMILIES)
def test_embedded_files_name_tree(profile):
    data, numbers = document(profile, embedding(TEXT, names=" /F (a.txt)", subtype="/text#2Fplain"))
    file_spec = (numbers["file_spec"], 0)
    rules = {
        "NAMES-EMBEDDED-FILES-001": [("the catalog Names dictionary contains an EmbeddedFiles entry",
                                      (numbers["catalog"], 0))],
        "FILE-SPEC-EMBEDDED-FILE-001": [("file specification in the EmbeddedFiles name tree contains an EF entry",
                                         file_spec)],
        "FILE-SPEC-F-AND-UF-001": [("embedded-file specification is missing /F or /UF", file_spec)],
        "EMBEDDED-FILE-PDFA-001": [(EF_PDFA.format("F"), None)],
        "FILE-SPEC-AF-RELATIONSHIP-001": [("associated-file specification is missing /AFRelationship", file_spec)],
        "FILE-SPEC-ASSOCIATION-001": [("embedded-file specification is not referenced by an /AF association", file_spec)],
        "EMBEDDED-FILE-MIME-001": [],
    }
    applies = {
        "1b": {"NAMES-EMBEDDED-FILES-001", "FILE-SPEC-EMBEDDED-FILE-001"},
        "2b": {"FILE-SPEC-F-AND-UF-001", "EMBEDDED-FILE-PDFA-001"},
        "3b": {"FILE-SPEC-F-AND-UF-001", "FILE-SPEC-AF-RELATIONSHIP-001", "FILE-SPEC-ASSOCIATION-001"},
        "ua1": set(),
    }[profile]
    if profile == "ua1":
        # Listed by the name tree (no id) and by the object walk (with id).
        rules["FILE-SPEC-F-AND-UF-001"] = [("embedded-file specification is missing or has an empty /F or /UF", None)]
        applies = {"FILE-SPEC-F-AND-UF-001"}
    for rule, expected in rules.items():
        assert reported(data, profile, rule)[0] == (expected if rule in applies else []), rule


@pytest.mark.parametrize(
    "options, found",
    [
        ({}, {}),
        ({"names": " /F (a.txt) /UF ()"}, {"ua1"}),
        ({"names": " /UF (a.txt) /F 5"}, {"ua1"}),
    ],
)
def test_f_and_uf_non_empty_for_pdfua(options, found):
    for profile in ["2b", "ua1"]:
        data, _ = document(profile, embedding(TEXT, subtype="/text#2Fplain", **options))
        reports = reported(data, profile, "FILE-SPEC-F-AND-UF-001")[0]
        assert bool(reports) == (profile in found), profile


@pytest.mark.parametrize(
    "subtype, extra, associated, expected",
    [
        ("/text#2Fplain", " /AFRelationship /Data", True, []),
        ("/text#2Fplain", " /AFRelationship /Data", False, ["ASSOCIATION"]),
        ("/text#2Fplain", " /AFRelationship (Data)", True, ["AF-RELATIONSHIP"]),
        ("/text", " /AFRelationship /Data", True, ["MIME"]),
        (None, " /AFRelationship /Data", True, ["MIME"]),
    ],
)
def test_associated_files_pdfa3(subtype, extra, associated, expected):
    def setup(builder, numbers):
        parts = embedding(TEXT, subtype=subtype, extra=extra)(builder, numbers)
        if associated:
            parts.catalog += f" /AF [{ref(numbers['file_spec'])}]"
        return parts

    data, numbers = document("3b", setup)
    file_spec = (numbers["file_spec"], 0)
    messages = {
        "ASSOCIATION": ("FILE-SPEC-ASSOCIATION-001", "embedded-file specification is not referenced by an /AF association"),
        "AF-RELATIONSHIP": ("FILE-SPEC-AF-RELATIONSHIP-001", "associated-file specification is missing /AFRelationship"),
        "MIME": ("EMBEDDED-FILE-MIME-001", None),
    }
    for key, (rule, message) in messages.items():
        found = reported(data, "3b", rule)[0]
        if key not in expected:
            assert found == [], rule
        elif key == "MIME":
            # One finding for /F and one for /UF: the aggregate names no object.
            assert found == [("embedded-file stream /F has no valid MIME /Subtype", None)]
        else:
            assert found == [(message, file_spec)]


@pytest.mark.parametrize(
    "mime, valid",
    [("text/plain", True), ("application/vnd.ms-excel", True), ("image/svg+xml", True), ("text", False),
     ("/plain", False), ("text/", False), ("text/plain/x", False), ("text/plain;charset=utf-8", False)],
)
def test_mime_types(mime, valid):
    subtype = "/" + mime.replace("/", "#2F").replace(";", "#3B").replace("=", "#3D")
    data, numbers = document(
        "3b", embedding(TEXT, subtype=subtype, extra=" /AFRelationship /Data", name_tree=False, keys=("F",))
    )
    found = reported(data, "3b", "EMBEDDED-FILE-MIME-001")[0]
    assert found == ([] if valid else [("embedded-file stream /F has no valid MIME /Subtype", (numbers["file_spec"], 0))])


# --- embedded PDF files -----------------------------------------------------------------------


def test_embedded_pdfa_documents_pass():
    for inner in (pdfa_document(1, "b"), pdfa_document(2, "b")):
        data, _ = document("2b", embedding(inner))
        assert reported(data, "2b", "EMBEDDED-FILE-PDFA-001")[0] == []


@pytest.mark.parametrize(
    "keys, inner, expected",
    [
        (("F", "UF"), TEXT, ["F", "UF"]),
        (("F",), TEXT, ["F"]),
        (("F", "UF"), b"%PDF-1.7\nnot a PDF file", ["F", "UF"]),
        (("UF",), pdfa_document(1, "b"), []),
        # Declared PDF/A-2u: judged as PDF/A-1b and PDF/A-2b, it fails both.
        (("UF",), pdfa_document(2, "u"), ["UF"]),
    ],
)
def test_embedded_files_that_are_not_pdfa(keys, inner, expected):
    data, numbers = document("2b", embedding(inner, keys=keys))
    file_spec = (numbers["file_spec"], 0)
    found, _ = reported(data, "2b", "EMBEDDED-FILE-PDFA-001")
    # Findings for /F and /UF differ in text: then the aggregate names no object.
    object_id = file_spec if len(expected) == 1 else None
    assert found == ([(EF_PDFA.format(expected[0]), object_id)] if expected else [])


def chain(depth: int, innermost: bytes) -> bytes:
    data = innermost
    for _ in range(depth):
        data = pdfa2b_with(data)
    return data


@pytest.mark.parametrize("innermost, conforms", [(pdfa_document(2, "b"), True), (TEXT, False)])
def test_chain_two_deep(innermost, conforms):
    # Outer embeds a document that embeds a document that embeds `innermost`:
    # the failure deep down makes each enclosing document fail in turn.
    data = chain(2, innermost)
    found, _ = reported(data, "2b", "EMBEDDED-FILE-PDFA-001")
    assert bool(found) != conforms
    assert all(message.startswith("embedded-file stream /") for message, _ in found)


def test_nesting_is_bounded_by_the_reference_depth():
    data = chain(6, pdfa_document(2, "b"))
    limits = SafetyLimits(max_reference_depth=4)
    with pytest.raises(SafetyLimitError, match="^reference chain exceeds the configured depth of 4$"):
        validate_pdf_bytes(data, profile="2b", limits=limits)
    assert validate_pdf_bytes(chain(3, pdfa_document(2, "b")), profile="2b", limits=limits) is not None


def test_a_stream_under_both_keys_is_validated_once():
    # Each level names its one stream under /F and /UF: validating both
    # targets at every level would take 2**24 nested validations.
    data = chain(24, pdfa_document(2, "b"))
    assert reported(data, "2b", "EMBEDDED-FILE-PDFA-001")[0] == []


def test_embedded_file_decode_limit():
    inner = pdfa_document(2, "b") + b"%" + b" " * 60000
    data, _ = document("2b", embedding(inner))
    with pytest.raises(SafetyLimitError, match="^a content stream exceeds the decoded-size limit of 50000 bytes$"):
        validate_pdf_bytes(data, profile="2b", limits=SafetyLimits(max_decoded_stream_size=50000))


def test_nested_limit_errors_end_the_validation():
    # The embedded document holds more objects than the outer one; its
    # object headers sit inside a compressed stream, out of the outer scan.
    builder, catalog = pdfa_builder(2, "b")
    for _ in range(100):
        builder.add("null")
    data, _ = document("2b", embedding(builder.build(catalog)))
    count = validate_pdf_bytes(data, profile="2b").document.object_count
    assert count < 100
    with pytest.raises(SafetyLimitError, match=f"^PDF contains 10[0-9] objects, exceeding the {count}-object limit$"):
        validate_pdf_bytes(data, profile="2b", limits=SafetyLimits(max_object_count=count))


def name_tree(kids):
    """A setup whose EmbeddedFiles tree root has `kids(builder, numbers)` as
    its /Kids, with a text file specification in `numbers["file_spec"]`."""

    def setup(builder, numbers):
        embedding(TEXT, names=" /F (a.txt) /UF ()", subtype="/text#2Fplain")(builder, numbers)
        root = builder.reserve()
        numbers["root"] = root
        builder.add(f"<< /Kids [{kids(builder, numbers)}] >>", root)
        return Parts(catalog=f" /Names << /EmbeddedFiles {ref(root)} >>")

    return setup


def test_name_tree_kids_and_an_odd_names_array():
    # The leaf's last key has no value and is ignored.
    setup = name_tree(lambda b, n: ref(b.add(f"<< /Names [(a.txt) {ref(n['file_spec'])} (b.txt)] >>")))
    data, numbers = document("1b", setup)
    assert reported(data, "1b", "FILE-SPEC-EMBEDDED-FILE-001")[0] == [
        ("file specification in the EmbeddedFiles name tree contains an EF entry", (numbers["file_spec"], 0))
    ]
    data, numbers = document("ua1", setup)
    # Once from the tree (no object) and once from the object walk.
    assert reported(data, "ua1", "FILE-SPEC-F-AND-UF-001")[0] == [
        ("embedded-file specification is missing or has an empty /F or /UF", None)
    ]


@pytest.mark.parametrize("profile", ["1b", "ua1"])
def test_name_tree_cycle(profile):
    data, _ = document(profile, name_tree(lambda b, n: ref(n["root"])))
    with pytest.raises(SafetyLimitError, match="^reference chain exceeds the configured depth of 256$"):
        validate_pdf_bytes(data, profile=profile)


def test_name_tree_is_bounded_by_the_object_limit():
    # Many references to one leaf: a node count beyond the object limit ends the walk.
    def kids(builder, numbers):
        leaf = builder.add(f"<< /Names [(a.txt) {ref(numbers['file_spec'])}] >>")
        return " ".join([ref(leaf)] * 400)

    data, _ = document("1b", name_tree(kids))
    count = validate_pdf_bytes(data, profile="1b").document.object_count
    with pytest.raises(SafetyLimitError, match=f"^PDF contains {count + 1} objects, exceeding the {count}-object limit$"):
        validate_pdf_bytes(data, profile="1b", limits=SafetyLimits(max_object_count=count))
