"""The content walk end to end: operators, nesting, forms, limits, inline
images, resources and the rules that report what the walk found."""

import zlib

import pytest

from vaskel import SafetyLimitError, SafetyLimits, is_pdf_compliant_bytes, validate_pdf_bytes
from pdf_builder import PdfBuilder, icc_profile, pdfa_identification, ref, xmp_packet
from report_reading import failures_of, rule_messages

OPERATOR = "PDFA1B-CONTENT-OPERATOR-001"
NESTING = "PDFA1B-GRAPHICS-STATE-NESTING-001"


def pdfa_pages(*contents, part=1, resources="<< >>", pages_extra="", page_resources=True, extra=None):
    """A PDF/A document of the given part with one page per content stream
    (bytes, or (bytes, stream dictionary text)). `extra(builder)` may add
    objects first and returns text substituted for "{x}" in contents and
    resources."""
    builder = PdfBuilder("1.4" if part == 1 else "1.7")
    catalog = builder.reserve()
    pages = builder.reserve()
    substitution = extra(builder) if extra else ""
    resources = resources.replace("{x}", substitution)
    kids = []
    for content in contents:
        data, dictionary = content if isinstance(content, tuple) else (content, "")
        stream = builder.add_stream(data, dictionary)
        own = f" /Resources {resources}" if page_resources else ""
        kids.append(builder.add(f"<< /Type /Page /Parent {ref(pages)} /MediaBox [0 0 612 792]{own} /Contents {ref(stream)} >>"))
    inherited = "" if page_resources else f" /Resources {resources}"
    builder.add(f"<< /Type /Pages /Kids [{' '.join(ref(k) for k in kids)}] /Count {len(kids)}{inherited}{pages_extra} >>", pages)
    metadata = builder.add_stream(xmp_packet(pdfa_identification(part, "b")), "/Type /Metadata /Subtype /XML")
    profile = builder.add_stream(icc_profile(), "/N 3")
    intents = (
        f"[<< /Type /OutputIntent /S /GTS_PDFA1 /OutputConditionIdentifier (sRGB IEC61966-2.1)"
        f" /Info (sRGB IEC61966-2.1) /DestOutputProfile {ref(profile)} >>]"
    )
    builder.add(f"<< /Type /Catalog /Pages {ref(pages)} /Metadata {ref(metadata)} /OutputIntents {intents} >>", catalog)
    return builder.build(catalog)


def failures(data, profile="1b", **options):
    """Rule id -> message of every failure."""
    return {rule: message for rule, message, _ in failures_of(data, profile, **options)[0]}


def test_a_plain_page_passes():
    assert failures(pdfa_pages(b"q 1 0 0 1 0 0 cm 0 0 m 10 10 l S Q")) == {}


def test_undefined_operator_is_reported_once_at_its_first_page():
    data = pdfa_pages(b"q Q", b"1 foo", b"q Q", b"q Q", b"foo", b"bar")
    assert failures(data)[OPERATOR] == "content uses operators not defined by PDF 1.4: page 6: bar; page 2: foo"


def test_glyph_width_operators_are_not_undefined():
    assert OPERATOR not in failures(pdfa_pages(b"0 0 d0 0 0 0 0 1 1 d1 q Q"))


@pytest.mark.parametrize(
    "depth, messages",
    [
        (28, []),
        (29, ["page 1 reaches graphics-state nesting depth 29"]),
        (30, ["page 1 reaches graphics-state nesting depth 29", "page 1 reaches graphics-state nesting depth 30"]),
    ],
)
def test_graphics_state_nesting(depth, messages):
    data = pdfa_pages(b"q " * depth + b"Q " * depth)
    report = validate_pdf_bytes(data, profile="1b")
    nesting = [message for _, message in rule_messages(report, NESTING)]
    assert nesting == messages[:1]
    if messages:
        assert report.checks.failed == len(messages)


def test_repeated_nesting_counts_every_instance():
    # Going back to depth 30 five more times repeats that finding five times.
    report = validate_pdf_bytes(pdfa_pages(b"q " * 30 + b"Q q " * 5), profile="1b")
    assert rule_messages(report, NESTING) == [(NESTING, "page 1 reaches graphics-state nesting depth 29")]
    assert report.checks.failed == 7


def test_nesting_is_reported_under_the_pdfa_2_prefix():
    assert NESTING.replace("PDFA1B", "PDFA2B") in failures(pdfa_pages(b"q " * 29, part=2), profile="2b")


def test_q_at_the_reference_depth_aborts():
    limits = SafetyLimits(max_reference_depth=5)
    # At the depth itself the nesting is fine: the same report as without the limit.
    at_depth = pdfa_pages(b"q " * 5)
    assert (validate_pdf_bytes(at_depth, profile="1b", limits=limits).to_json() ==
            validate_pdf_bytes(at_depth, profile="1b").to_json())
    with pytest.raises(SafetyLimitError, match="^reference chain exceeds the configured depth of 5$"):
        validate_pdf_bytes(pdfa_pages(b"q " * 6), profile="1b", limits=limits)


def forms(builder):
    form = builder.reserve()
    builder.add_stream(b"0 0 m 1 1 l S /Fm0 Do", f"/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /Fm0 {ref(form)} >> >>", number=form)
    return ref(form)


def test_a_form_that_draws_itself_is_executed_once():
    # The inner drawing is skipped; with one invocation allowed the walk still passes.
    data = pdfa_pages(b"/Fm0 Do", resources="<< /XObject << /Fm0 {x} >> >>", extra=forms)
    assert failures(data, limits=SafetyLimits(max_form_invocations=1)) == {}


def test_a_form_drawn_twice_counts_two_invocations():
    data = pdfa_pages(b"/Fm0 Do /Fm0 Do", resources="<< /XObject << /Fm0 {x} >> >>", extra=forms)
    assert failures(data, limits=SafetyLimits(max_form_invocations=2)) == {}
    with pytest.raises(SafetyLimitError, match="^Form XObject invocations exceed the configured limit of 1$"):
        validate_pdf_bytes(data, profile="1b", limits=SafetyLimits(max_form_invocations=1))


@pytest.mark.parametrize(
    "form, rule, message",
    [
        (b"3000000000 0 m", "PDFA1B-INTEGER-RANGE-001", "contains integer value 3000000000 outside the PDF/A range"),
        (b"<ABC> Tj", "PDFA1B-HEX-STRING-LENGTH-001", None),
        (b"foo", OPERATOR, None),
        (b"BI /W 1 /H 1 /BPC 8 /CS /G /F /LZW ID \x00 EI", "PDFA1B-INLINE-IMAGE-LZW-001", "inline image declares"),
    ],
)
def test_a_form_drawn_many_times_reports_every_run(form, rule, message):
    # The form is analysed once and kept after its second run; its findings
    # are the same at every run, on every page.
    def extra(builder):
        return ref(builder.add_stream(form, "/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << >>"))

    resources = "<< /XObject << /Fm0 {x} >> >>"
    once = validate_pdf_bytes(pdfa_pages(b"/Fm0 Do", resources=resources, extra=extra), profile="1b")
    many = validate_pdf_bytes(
        pdfa_pages(b"/Fm0 Do /Fm0 Do /Fm0 Do", b"/Fm0 Do", resources=resources, extra=extra), profile="1b"
    )
    found_once = rule_messages(once, rule)
    found = rule_messages(many, rule)
    assert len(found_once) == len(found) == 1
    if message is not None:
        assert message in found[0][1]
    # One failed check per run for findings counted per run.
    if rule == "PDFA1B-INTEGER-RANGE-001":
        assert many.checks.failed - once.checks.failed == 3


def test_an_unbalanced_stream_contributes_only_its_inline_images():
    data = pdfa_pages(b"BI /W 1 /H 1 /BPC 8 /CS /G /F /LZW ID \x00 EI foo (unterminated")
    assert failures(data) == {
        "PDFA1B-INLINE-IMAGE-LZW-001": "page 1/inline image declares the forbidden LZW inline-image filter"
    }


@pytest.mark.parametrize("filler", [0, 300_000])  # short streams are parsed whole, long ones operation by operation
@pytest.mark.parametrize("tail, runs", [(b"", True), (b" [1 2", False), (b" 1 << 2 3 >> m", False)])
def test_a_stream_runs_only_when_all_of_it_parses(filler, tail, runs):
    data = pdfa_pages(b"1 foo " + b"0 0 m " * filler + b"2 bar" + tail)
    found = failures(data).get(OPERATOR)
    assert found == ("content uses operators not defined by PDF 1.4: page 1: bar; page 1: foo" if runs else None)


@pytest.mark.parametrize(
    "image, profile, expected",
    [
        (b"/F [/LZW /AHx]", "1b", {"PDFA1B-INLINE-IMAGE-LZW-001": "page 1/inline image declares the forbidden LZW inline-image filter"}),
        (b"/F /Fl", "1b", {}),
        (b"/F /JPX", "2b", {"PDFA2B-INLINE-IMAGE-FILTER-001": "page 1/inline image declares a filter that PDF/A-2 and PDF/A-3 do not permit"}),
        (b"/I true", "1b", {"PDFA1B-IMAGE-INTERPOLATE-001": "page 1/inline image sets the forbidden true inline-image interpolation flag"}),
    ],
)
def test_inline_image_rules(image, profile, expected):
    data = pdfa_pages(b"q BI /W 1 /H 1 /BPC 8 /CS /G " + image + b" ID \x28[ EI Q", part=int(profile[0]))
    assert failures(data, profile=profile) == expected


def test_a_stream_with_a_corrupt_filter_is_executed_over_its_raw_bytes():
    data = pdfa_pages((b"1 foo", "/Filter /FlateDecode"))
    assert failures(data)[OPERATOR] == "content uses operators not defined by PDF 1.4: page 1: foo"


def test_content_beyond_the_decoded_size_limit_aborts_both_pipelines():
    data = pdfa_pages((zlib.compress(b"q Q " * 100), "/Filter /FlateDecode"))
    limits = SafetyLimits(max_decoded_stream_size=399)
    with pytest.raises(SafetyLimitError):
        validate_pdf_bytes(data, profile="1b", limits=limits)
    # The preflight fails (a PDF/A-1 declaration checked as PDF/A-2), yet the limit still wins.
    with pytest.raises(SafetyLimitError):
        is_pdf_compliant_bytes(data, profile="2b", limits=limits)


def test_total_decoded_content_limit():
    data = pdfa_pages(b"q Q " * 10, b"q Q " * 10)
    assert validate_pdf_bytes(data, profile="1b", limits=SafetyLimits(max_total_decoded_content_size=80))
    with pytest.raises(SafetyLimitError):
        validate_pdf_bytes(data, profile="1b", limits=SafetyLimits(max_total_decoded_content_size=79))


@pytest.mark.parametrize(
    "content, hex_rule",
    [
        (b"<4142 3> Tj", "PDFA1B-HEX-STRING-LENGTH-001"),
        (b"<41G2> Tj", "PDFA1B-HEX-STRING-CHARACTERS-001"),
        (b"/P << /MCID 0 >> BDC EMC", None),
    ],
)
def test_hex_strings_in_content(content, hex_rule):
    found = failures(pdfa_pages(b"BT " + content + b" ET"))
    hex_rules = {rule for rule in found if rule.startswith("PDFA1B-HEX")}
    assert hex_rules == ({hex_rule} if hex_rule else set())


@pytest.mark.parametrize(
    "content, profile, rule, message",
    [
        (b"2147483648 0 Td", "1b", "PDFA1B-INTEGER-RANGE-001", "page 1 contains integer value 2147483648 outside the PDF/A range"),
        (b"40000.5 0 Td", "1b", "PDFA1B-REAL-RANGE-001", "page 1 contains real value 40000.5 outside the PDF/A-1 range"),
        (b"/" + b"N" * 128 + b" gs", "1b", "PDFA1B-NAME-LENGTH-001", "page 1 contains a name of 128 bytes, exceeding the 127-byte limit"),
        (b"0.00000000000000000000000000000000000000001 0 Td", "2b", "PDFA2B-REAL-MINIMUM-001", None),
    ],
)
def test_content_object_limits(content, profile, rule, message):
    found = failures(pdfa_pages(content, part=int(profile[0])), profile=profile)
    assert rule in found
    if message:
        assert found[rule] == message


HUGE = b"1" + b"0" * 39  # 1e39


@pytest.mark.parametrize(
    "written, pdfa1, pdfa2",
    [
        (b"40000.5", "40000.5 outside the PDF/A-1 range", None),
        # The largest 32-bit real.
        (b"340282300000000000000000000000000000000.0", "3.402823e+38 outside the PDF/A-1 range", None),
        # Beyond a 32-bit real, which reads it as infinity, but within 3.403e38.
        (b"340290000000000000000000000000000000000.0", "inf outside the PDF/A-1 range", None),
        (HUGE + b".0", "inf outside the PDF/A-1 range", "1e+39 outside the PDF/A-2/3 range"),
        # Too long for an integer, so a real.
        (b"-" + HUGE, "-inf outside the PDF/A-1 range", "-1e+39 outside the PDF/A-2/3 range"),
        (b"[" + HUGE + b".0]", "inf outside the PDF/A-1 range", "1e+39 outside the PDF/A-2/3 range"),
        # No PDF number has an exponent: the stream is not run, so its
        # operands are not read. The values as written are still measured
        # against the PDF/A-2 range, as tiny ones are against its minimum.
        (b"1e39", None, "1e+39 outside the PDF/A-2/3 range"),
        (b"-1e39", None, "-1e+39 outside the PDF/A-2/3 range"),
    ],
)
def test_content_reals_beyond_each_range(written, pdfa1, pdfa2):
    for profile, expected in [("1b", pdfa1), ("2b", pdfa2), ("3b", pdfa2)]:
        part = int(profile[0])
        content = b"/P << /V " + written + b" >> BDC EMC" if written.startswith(b"[") else written + b" 0 Td"
        found = failures(pdfa_pages(content, part=part), profile=profile)
        rule = f"PDFA{part}B-REAL-RANGE-001"
        assert found.get(rule) == (expected and f"page 1 contains real value {expected}"), profile
        # A huge value is no tiny one.
        assert f"PDFA{part}B-REAL-MINIMUM-001" not in found, profile


def test_inherited_page_resources_are_named_for_page_1():
    def font(builder):
        return ref(builder.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"))

    data = pdfa_pages(
        b"BT /F1 12 Tf (a) Tj ET", part=2, page_resources=False, resources="<< /Font << /F1 {x} >> >>", extra=font
    )
    assert failures(data, profile="2b")["PDFA2B-CONTENT-RESOURCES-001"] == (
        "page 1 refers to resources inherited from its page: F1"
    )
