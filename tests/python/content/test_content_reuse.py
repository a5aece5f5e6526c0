"""Content run again from the same state (a form drawn on every page, a glyph
shown many times, a pattern selected again, an appearance shared by
annotations) is reused instead of executed: reports stay exactly those of
execution. Content run again from distinct states is executed every time,
within the content budget. The default colour space that stands in for a
device colour space is no resource the content names."""

import pytest

from vaskel import SafetyLimitError, SafetyLimits, validate_pdf_bytes
from pdf_builder import PdfBuilder, icc_profile, pdfa_identification, ref, xmp_packet

RESOURCES = "PDFA2B-CONTENT-RESOURCES-001"
BUDGET_ERROR = "content streams exceed the total decoded-size limit of {} bytes"

# Findings of every run: an undefined operator, a text run of a font without
# its program, and three integers out of range (two of them equal), each
# failing a check of its own.
DRAWN = b"0 0 m f foo 3000000000 0 m 3000000001 0 l 3000000000 0 l 1 0 0 rg BT /F1 1 Tf (ab) Tj ET q 0 0 m S Q"
CHECKS_PER_RUN = 3


def document(setup, *, part=2, level="b"):
    """A tagged PDF/A document, with a language, whose pages
    `setup(builder)` returns as (content, resources, page extra) triples; a
    content given as text is the page's /Contents value as written;
    resources given as an object number name that dictionary; a page whose
    resources are None has no /Resources, and the page tree the resources
    `setup` sets as `builder.tree_resources`."""
    builder = PdfBuilder("1.4" if part == 1 else "1.7")
    builder.tree_resources = None
    catalog = builder.reserve()
    pages = builder.reserve()
    kids = []
    for content, resources, extra in setup(builder):
        contents = content if isinstance(content, str) else ref(builder.add_stream(content))
        if resources is None:
            own = ""
        elif isinstance(resources, int):
            own = f" /Resources {ref(resources)}"
        else:
            own = f" /Resources << {resources} >>"
        kids.append(
            builder.add(
                f"<< /Type /Page /Parent {ref(pages)} /MediaBox [0 0 612 792]{own} /Contents {contents}{extra} >>"
            )
        )
    inherited = "" if builder.tree_resources is None else f" /Resources << {builder.tree_resources} >>"
    builder.add(f"<< /Type /Pages /Kids [{' '.join(ref(k) for k in kids)}] /Count {len(kids)}{inherited} >>", pages)
    metadata = builder.add_stream(
        xmp_packet(pdfa_identification(part, level)), "/Type /Metadata /Subtype /XML"
    )
    profile = builder.add_stream(icc_profile(), "/N 3")
    intents = (
        f"[<< /Type /OutputIntent /S /GTS_PDFA1 /OutputConditionIdentifier (sRGB IEC61966-2.1)"
        f" /Info (sRGB IEC61966-2.1) /DestOutputProfile {ref(profile)} >>]"
    )
    builder.add(
        f"<< /Type /Catalog /Pages {ref(pages)} /Metadata {ref(metadata)} /OutputIntents {intents}"
        " /MarkInfo << /Marked true >> /Lang (en) >>",
        catalog,
    )
    return builder.build(catalog)


def font(builder):
    return ref(builder.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"))


def report_text(data, profile):
    """Everything a report says, in order."""
    report = validate_pdf_bytes(data, profile=profile)
    failures = [(f.rule_id, f.message, f.object_id and (f.object_id.object_number, f.object_id.generation)) for f in report.failures]
    return failures, report.checks.failed, report.rules.failed


# --- reuse gives the reports of execution -------------------------------------------------


def drawn_copies(kind, pages, shared, part):
    """A document of `pages` pages that each run one copy of the same content
    through `kind`, from the same state; with `shared`, every page runs the
    first copy (reused from the second page on), else its own (each
    executed). All copies exist in both documents, so that object numbers
    agree."""

    def setup(builder):
        f1 = font(builder)
        copies = []
        for _ in range(pages):
            if kind == "form":
                copies.append(builder.add_stream(DRAWN, f"/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /Font << /F1 {f1} >> >>"))
            elif kind == "pattern":
                copies.append(
                    builder.add_stream(
                        DRAWN,
                        "/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] /XStep 1 /YStep 1"
                        f" /Resources << /Font << /F1 {f1} >> >>",
                    )
                )
            else:  # appearance: without resources of its own, it uses its page's
                copies.append(builder.add_stream(DRAWN, "/Type /XObject /Subtype /Form /BBox [0 0 1 1]"))
        specs = []
        for page in range(pages):
            drawn = ref(copies[0] if shared else copies[page])
            if kind == "form":
                specs.append((b"/Fm Do", f"/XObject << /Fm {drawn} >>", ""))
            elif kind == "pattern":
                specs.append((b"/Pattern cs /P scn 0 0 m f", f"/Pattern << /P {drawn} >>", ""))
            else:
                annotation = builder.add(f"<< /Type /Annot /Subtype /Square /Rect [0 0 1 1] /F 4 /AP << /N {drawn} >> >>")
                specs.append((b"q Q", f"/Font << /F1 {f1} >>", f" /Annots [{ref(annotation)}]"))
        return specs

    return document(setup, part=part)


@pytest.mark.parametrize("profile", ["1b", "2b"])
@pytest.mark.parametrize("kind", ["form", "pattern", "appearance"])
def test_reused_runs_report_as_executed_copies(kind, profile):
    # Every page's copy is executed, or the first copy is reused on every
    # page but the first: the reports are the same, to the failed checks.
    part = int(profile[0])
    executed = report_text(drawn_copies(kind, 4, False, part), profile)
    reused = report_text(drawn_copies(kind, 4, True, part), profile)
    assert reused == executed
    assert executed[0], "the drawn content has findings"


def repeated_document(kind, times, part):
    """Runs the same content `times` times from the same state, from one
    page: a form drawn, a Type3 glyph shown, a pattern selected, an
    appearance shared by annotations (all with findings counted per run)."""

    def setup(builder):
        f1 = font(builder)
        own = f"/Resources << /Font << /F1 {f1} >> >>"
        if kind == "form":
            drawn = builder.add_stream(DRAWN, f"/Type /XObject /Subtype /Form /BBox [0 0 1 1] {own}")
            return [(b"/Fm Do " * times, f"/XObject << /Fm {ref(drawn)} >>", "")]
        if kind == "pattern":
            drawn = builder.add_stream(
                DRAWN, f"/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] /XStep 1 /YStep 1 {own}"
            )
            return [(b"/Pattern cs " + b"/P scn 0 0 m f " * times, f"/Pattern << /P {ref(drawn)} >>", "")]
        if kind == "glyph":
            drawn = builder.add_stream(b"0 0 d0 " + DRAWN)
            type3 = builder.add(
                "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0]"
                f" /CharProcs << /a {ref(drawn)} >> /Encoding << /Differences [97 /a] >>"
                f" /FirstChar 97 /LastChar 97 /Widths [1] {own} >>"
            )
            return [(b"BT /T3 1 Tf " + b"(a) Tj " * times + b"ET", f"/Font << /T3 {ref(type3)} >>", "")]
        drawn = builder.add_stream(DRAWN, f"/Type /XObject /Subtype /Form /BBox [0 0 1 1] {own}")
        annotation = builder.add(f"<< /Type /Annot /Subtype /Square /Rect [0 0 1 1] /F 4 /AP << /N {ref(drawn)} >> >>")
        return [(b"q Q", "", f" /Annots [{' '.join([ref(annotation)] * times)}]")]

    return document(setup, part=part)


@pytest.mark.parametrize("profile", ["1b", "2b"])
@pytest.mark.parametrize("kind", ["form", "pattern", "glyph", "appearance"])
def test_every_reused_run_counts_as_executed(kind, profile):
    # Each run adds the findings of the first once more: the checks counted
    # per run fail once more, the messages stay those of the first run.
    part = int(profile[0])
    one, two, five = (report_text(repeated_document(kind, times, part), profile) for times in (1, 2, 5))
    assert (two[1] - one[1], five[1] - one[1]) == (CHECKS_PER_RUN, 4 * CHECKS_PER_RUN)
    assert one[0] == two[0] == five[0]


# --- the content budget ------------------------------------------------------------------


def marked_drawings(distinct, runs=50, padding=2000):
    """A form showing text drawn `runs` times, each time inside marked
    content with the same MCID or a distinct one. Its text runs carry the
    MCID around them, so distinct MCIDs make distinct runs."""

    def setup(builder):
        drawn = builder.add_stream(
            b"BT /F1 1 Tf (a) Tj ET" + b" " * padding,
            f"/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /Font << /F1 {font(builder)} >> >>",
        )
        content = b"".join(b"/P << /MCID %d >> BDC /Fm Do EMC " % (run if distinct else 0) for run in range(runs))
        return [(content, f"/XObject << /Fm {ref(drawn)} >>", "")]

    return document(setup)


def test_repeated_work_from_distinct_states_ends_at_the_content_budget():
    # Every stream fits the decoded-size limits; fifty runs of the form do
    # not fit a budget of that size. From the same state the form runs once.
    limit = 20_000
    limits = SafetyLimits(max_total_decoded_content_size=limit)
    assert validate_pdf_bytes(marked_drawings(distinct=False), profile="2b", limits=limits)
    with pytest.raises(SafetyLimitError, match=f"^{BUDGET_ERROR.format(limit)}$"):
        validate_pdf_bytes(marked_drawings(distinct=True), profile="2b", limits=limits)
    # Without the small limit the same file is simply reported.
    assert validate_pdf_bytes(marked_drawings(distinct=True), profile="2b")


def test_repeated_glyphs_and_patterns_from_distinct_states_end_at_the_content_budget():
    # Glyph procedures and patterns have no invocation limit: only the
    # budget bounds them. Distinct rendering modes make distinct states.
    def setup(builder):
        big = b"0 0 m f " * 500
        procedure = builder.add_stream(b"0 0 d0 " + big)
        type3 = builder.add(
            "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0]"
            f" /CharProcs << /a {ref(procedure)} >> /Encoding << /Differences [97 /a] >>"
            " /FirstChar 97 /LastChar 97 /Widths [1] >>"
        )
        pattern = builder.add_stream(big, "/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] /XStep 1 /YStep 1")
        glyphs = b"BT /T3 1 Tf " + b"".join(b"%d Tr (a) Tj " % mode for mode in range(40)) + b"ET"
        patterns = b"/Pattern cs " + b"".join(b"%d Tr /P scn " % mode for mode in range(40))
        resources = f"/Font << /T3 {ref(type3)} >> /Pattern << /P {ref(pattern)} >>"
        return [(glyphs, resources, ""), (patterns, resources, "")]

    data = document(setup)
    limit = 30_000
    with pytest.raises(SafetyLimitError, match=f"^{BUDGET_ERROR.format(limit)}$"):
        validate_pdf_bytes(data, profile="2b", limits=SafetyLimits(max_total_decoded_content_size=limit))
    assert validate_pdf_bytes(data, profile="2b")


# --- page contents shared by pages -----------------------------------------------------


def shared_pages(pages, shared, *, size=None, content=DRAWN, array=False, resources="shared", part=2):
    """A document of `pages` pages that each run one copy of `content`
    (padded to `size` bytes; with `array`, an array of it and a second
    stream); with `shared`, every page runs the first copy, else its own.
    All copies exist in both documents, so that object numbers agree.
    `resources`: one dictionary object for every page ("shared"), equal
    entries written on each page ("equal"), or a font of its own on each
    page ("distinct")."""

    def setup(builder):
        f1 = font(builder)
        body = content if size is None else content + b" " * (size - len(content))
        copies = [builder.add_stream(body) for _ in range(pages)]
        tail = builder.add_stream(b"q Q")
        common = builder.add(f"<< /Font << /F1 {f1} >> >>")
        specs = []
        for page in range(pages):
            drawn = ref(copies[0] if shared else copies[page])
            contents = f"[{drawn} {ref(tail)}]" if array else drawn
            own = {"shared": common, "equal": f"/Font << /F1 {f1} >>",
                   "distinct": f"/Font << /F1 {font(builder)} >>"}[resources]
            specs.append((contents, own, ""))
        return specs

    return document(setup, part=part)


SHARED_PROFILES = ["1b", "2b", "ua1"]


@pytest.mark.parametrize("profile", SHARED_PROFILES)
@pytest.mark.parametrize("array", [False, True], ids=["stream", "array"])
@pytest.mark.parametrize("resources", ["shared", "equal", "distinct"])
def test_shared_page_contents_report_as_executed_copies(resources, array, profile):
    # Each page's findings, at its own location and page object, to the
    # failed checks: the same whether pages share their contents or not.
    part = 1 if profile == "1b" else 2
    executed = report_text(shared_pages(4, False, array=array, resources=resources, part=part), profile)
    reused = report_text(shared_pages(4, True, array=array, resources=resources, part=part), profile)
    assert reused == executed
    assert executed[0], "the page content has findings"


# Painting without colour, a text run without a font program and an
# undefined operator: findings that, once made on the first page, each page
# after it adds without new text.
PLAIN = b"q 0 0 m 10 10 l S Q BT /F1 1 Tf (ab) Tj ET foo "


@pytest.mark.parametrize("array", [False, True], ids=["stream", "array"])
@pytest.mark.parametrize("resources", ["shared", "equal"])
def test_pages_sharing_contents_fit_the_decoded_size_limit(resources, array):
    # Two pages run one 3,000-byte stream: 3,000 bytes decoded, run once
    # from an equal state.
    def data(shared):
        return shared_pages(2, shared, size=2997 if array else 3000, content=PLAIN, array=array, resources=resources)

    limits = SafetyLimits(max_total_decoded_content_size=3000)
    expected = report_text(data(True), "2b")
    assert expected[0], "the page content has findings"
    report = validate_pdf_bytes(data(True), profile="2b", limits=limits)
    failures = [(f.rule_id, f.message, f.object_id and (f.object_id.object_number, f.object_id.generation))
                for f in report.failures]
    assert (failures, report.checks.failed, report.rules.failed) == expected
    # A stream for each page decodes to more than the limit.
    with pytest.raises(SafetyLimitError, match=f"^{BUDGET_ERROR.format(3000)}$"):
        validate_pdf_bytes(data(False), profile="2b", limits=limits)


def test_pages_sharing_contents_from_distinct_resources_run_every_time():
    # The font differs by page: each page's run is executed, and two runs of
    # 3,000 bytes do not fit the budget of a 3,000-byte limit.
    data = shared_pages(2, True, size=3000, content=PLAIN, resources="distinct")
    with pytest.raises(SafetyLimitError, match=f"^{BUDGET_ERROR.format(3000)}$"):
        validate_pdf_bytes(data, profile="2b", limits=SafetyLimits(max_total_decoded_content_size=3000))
    assert validate_pdf_bytes(data, profile="2b", limits=SafetyLimits(max_total_decoded_content_size=6000))


# --- the default colour space is no inherited resource ----------------------------------


def default_space_document(where, content):
    """`content` run by a form or an annotation appearance without resources
    of its own, or by a page whose resources come from its page tree; those
    resources hold every default colour space, a colour space, a font and an
    image."""

    def setup(builder):
        image = builder.add_stream(b"\0", "/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray")
        space = f"[/ICCBased {builder.add_stream(icc_profile(), '/N 3')} 0 R]"
        drawn = builder.add_stream(content, "/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << >>")
        resources = (
            f"/ColorSpace << /DefaultRGB {space} /DefaultGray /DeviceGray /DefaultCMYK /DeviceCMYK /CS0 {space} >>"
            f" /Font << /F1 {font(builder)} >> /XObject << /Im {ref(image)} /Fm0 {ref(image)} /Fm {ref(drawn)} >>"
        )
        if where == "page":
            builder.tree_resources = resources
            return [(content, None, "")]
        if where == "form":
            return [(b"/Fm Do", resources, "")]
        annotation = builder.add(f"<< /Type /Annot /Subtype /Square /Rect [0 0 1 1] /F 4 /AP << /N {ref(drawn)} >> >>")
        return [(b"q Q", resources, f" /Annots [{ref(annotation)}]")]

    return document(setup)


@pytest.mark.parametrize(
    "where, content, names",
    [
        ("form", b"1 0 0 rg 0 g 0 0 0 1 k 0 0 m f", None),
        ("form", b"1 0 0 RG 0 G 0 0 0 1 K 0 0 m S /DeviceRGB cs", None),
        ("appearance", b"1 0 0 rg 0 0 m f", None),
        ("form", b"/CS0 cs 0 0 m f", "CS0"),
        ("form", b"1 0 0 rg /Fm0 Do", "Fm0"),
        ("appearance", b"BT /F1 12 Tf ET 1 0 0 rg", "F1"),
        ("form", b"/CS0 cs 1 0 0 rg BT /F1 12 Tf ET /Im Do", "CS0, F1, Im"),
        ("page", b"1 0 0 rg 0 0 m f", None),
        ("page", b"1 0 0 rg BT /F1 12 Tf ET", "F1"),
    ],
)
def test_default_colour_space_lookup_is_no_inherited_resource(where, content, names):
    report = validate_pdf_bytes(default_space_document(where, content), profile="2b")
    found = [f.message for f in report.failures if f.rule_id == RESOURCES]
    if names is None:
        assert found == []
    else:
        assert len(found) == 1
        assert found[0].endswith(f"refers to resources inherited from its page: {names}")
