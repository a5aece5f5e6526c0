"""File-structure rules end to end: header, binary comment, data after
%%EOF, trailer identifiers, cross-reference streams and sections, object
syntax, hexadecimal strings, stream lengths and end-of-line markers."""

import shutil
import subprocess

import pytest

from pdf_builder import BINARY_COMMENT, pdfa_builder, pdfa_document, pdfua_builder
from report_reading import failures_of, reported_id

PROFILES = ["1b", "1a", "2b", "2a", "2u", "3b", "3a", "3u"]


def assert_only(data: bytes, profile: str, rule: str, message: str, object_id=None, checks: int = 1):
    """`rule` is the document's one failure under `profile`."""
    assert failures_of(data, profile) == ([(reported_id(rule, profile), message, object_id)], checks)


def assert_clean(data: bytes, profile: str):
    assert failures_of(data, profile) == ([], 0)


def pdfa_part(profile: str) -> tuple[int, str]:
    return int(profile[0]), profile[1]


def with_header(profile: str, header: bytes) -> bytes:
    builder, catalog = pdfa_builder(*pdfa_part(profile))
    builder.header = header
    return builder.build(catalog)


def with_object(profile: str, body: bytes | str, raw: bool = False, **build_options) -> tuple[bytes, int]:
    """A PDF/A document of the profile's part with one more object."""
    builder, catalog = pdfa_builder(*pdfa_part(profile))
    number = builder.add_raw(body) if raw else builder.add(body)
    return builder.build(catalog, **build_options), number


# ---------------------------------------------------------------------------
# Header

HEADER = "the file must start with a PDF header in the form %PDF-n.m"


@pytest.mark.parametrize(
    "header, failing_profiles",
    [
        pytest.param(b"%PDF-1.7\n", [], id="1.7"),
        pytest.param(b"%PDF-1.0\r\n", [], id="1.0 with CR LF"),
        # PDF/A-2 and 3 need a 1.x version of at most 1.7; PDF/A-1 any digit.digit.
        pytest.param(b"%PDF-2.0\n", ["2b", "2a", "2u", "3b", "3a", "3u"], id="2.0"),
        pytest.param(b"%PDF-1.9\n", ["2b", "2a", "2u", "3b", "3a", "3u"], id="1.9"),
        pytest.param(b"%PDF-1.7 \n", PROFILES, id="space after the version"),
        pytest.param(b" %PDF-1.7\n", PROFILES, id="not at offset 0"),
    ],
)
@pytest.mark.parametrize("profile", PROFILES)
def test_header_line(header, failing_profiles, profile):
    data = with_header(profile, header + BINARY_COMMENT)
    if profile in failing_profiles:
        assert_only(data, profile, "PDFA1B-HEADER-001", HEADER)
    else:
        assert_clean(data, profile)


@pytest.mark.parametrize(
    "comment, fails",
    [
        (BINARY_COMMENT, False),
        (b"%\x80\x81\x82\x83 more\n", False),
        (b"%\x80\x81\x82\n", True),
        (b"% plain\n", True),
        (b"", True),
    ],
)
@pytest.mark.parametrize("profile", ["1b", "3u"])
def test_binary_comment(comment, fails, profile):
    data = with_header(profile, (b"%PDF-1.4\n" if profile == "1b" else b"%PDF-1.7\n") + comment)
    if fails:
        assert_only(
            data,
            profile,
            "PDFA1B-HEADER-BINARY-COMMENT-001",
            "the PDF header must be immediately followed by a comment with four bytes above 127",
        )
    else:
        assert_clean(data, profile)


@pytest.mark.parametrize(
    "tail, fails",
    [(b"", False), (b"\n", False), (b"\r\n", False), (b"\r", False), (b"\n\n", True), (b" ", True), (b"\n%%EOF\n% later\n", True)],
)
def test_data_after_the_last_eof_marker(tail, fails):
    # The builder ends the file with "%%EOF" and one LF.
    data = pdfa_document(2, "b")[:-1] + tail
    if fails:
        assert_only(data, "2b", "PDFA1B-POST-EOF-DATA-001", "data follows the last %%EOF marker")
    else:
        assert_clean(data, "2b")


@pytest.mark.parametrize("header, fails", [(b"%PDF-1.7\n", False), (b"%PDF-1.4\n", False), (b"%PDF-2.0\n", True), (b"%PDF-1.8\n", True)])
def test_pdfua_header(header, fails):
    builder, catalog = pdfua_builder()
    builder.header = header + BINARY_COMMENT
    data = builder.build(catalog)
    if fails:
        assert_only(data, "ua1", "PDFUA1-HEADER-001", "the file header must match %PDF-1.n with n between 0 and 7")
    else:
        assert_clean(data, "ua1")


def test_pdf_ua_does_not_evaluate_the_pdfa_header_rules():
    builder, catalog = pdfua_builder()
    builder.header = b"%PDF-1.7\n"
    data = builder.build(catalog)
    assert_clean(data + b"garbage", "ua1")


# ---------------------------------------------------------------------------
# Trailer identifiers

TRAILER_ID = "the applicable document trailer does not contain an ID entry"
LINEARIZED_ID = "the first-page and last trailer ID values differ in a linearized PDF"


def incremental_update(data: bytes, trailer: bytes) -> bytes:
    """Appends an update that rewrites object 1 (the catalog) unchanged,
    with its own cross-reference section and the given trailer entries."""
    start = data.index(b"1 0 obj\n")
    catalog = data[start : data.index(b"endobj\n", start) + len(b"endobj\n")]
    previous = int(data.rsplit(b"startxref\n", 1)[1].split(b"\n")[0])
    size = int(data.rsplit(b"/Size ", 1)[1].split(b" ")[0])
    offset = len(data)
    xref = len(data) + len(catalog)
    update = catalog + b"xref\n0 1\n0000000000 65535 f\r\n1 1\n%010d 00000 n\r\n" % offset
    update += b"trailer\n<< /Size %d /Root 1 0 R /Prev %d %s >>\nstartxref\n%d\n%%%%EOF\n" % (size, previous, trailer, xref)
    return data + update


@pytest.mark.parametrize(
    "data, failing_profiles",
    [
        pytest.param(pdfa_document(1, "b"), [], id="ID in the only trailer"),
        pytest.param(pdfa_document(1, "b", file_id=False), PROFILES, id="no ID"),
        # The reader fills a missing ID from an older trailer: enough for PDF/A-1,
        # whose rule also accepts the trailer as read; PDF/A-2 and 3 judge the last trailer.
        pytest.param(
            incremental_update(pdfa_document(1, "b"), b""),
            ["2b", "2a", "2u", "3b", "3a", "3u"],
            id="ID only in the older trailer",
        ),
        pytest.param(
            pdfa_document(1, "b", file_id=False, trailer_extra="/ID []"),
            ["2b", "2a", "2u", "3b", "3a", "3u"],
            id="empty ID array",
        ),
    ],
)
# Level A is left out: the relabelled PDF/A-1b documents are not tagged.
@pytest.mark.parametrize("profile", ["1b", "2u", "3b"])
def test_trailer_id(data, failing_profiles, profile):
    # The PDF/A-1b document declares the profile under test instead (same length).
    data = data.replace(b"<pdfaid:part>1<", b"<pdfaid:part>" + profile[0].encode() + b"<")
    data = data.replace(b"<pdfaid:conformance>B<", b"<pdfaid:conformance>" + profile[1].upper().encode() + b"<")
    if profile in failing_profiles:
        assert_only(data, profile, "PDFA1B-TRAILER-ID-001", TRAILER_ID)
    else:
        assert_clean(data, profile)


def linearized(data: bytes, tmp_path) -> bytes:
    if shutil.which("qpdf") is None:
        pytest.skip("qpdf is not installed")
    source, target = tmp_path / "in.pdf", tmp_path / "out.pdf"
    source.write_bytes(data)
    subprocess.run(
        ["qpdf", "--linearize", "--static-id", "--newline-before-endstream", str(source), str(target)], check=True
    )
    return target.read_bytes()


def first_trailer_id(data: bytes, replacement: bytes) -> bytes:
    """The first-page trailer's /ID array (the first one in the file) replaced
    by `replacement`, padded with spaces to the same length."""
    start = data.index(b"/ID [")
    end = data.index(b"]", start) + 1
    assert len(replacement) <= end - start
    return data[:start] + replacement.ljust(end - start) + data[end:]


@pytest.mark.parametrize("profile", ["1b", "2b"])
def test_linearized_file_with_equal_identifiers(profile, tmp_path):
    assert_clean(linearized(pdfa_document(*pdfa_part(profile)), tmp_path), profile)


@pytest.mark.parametrize("profile", ["1b", "2b"])
def test_linearized_identifiers_that_differ(profile, tmp_path):
    data = first_trailer_id(linearized(pdfa_document(*pdfa_part(profile)), tmp_path), b"/ID [<00><00>]")
    if profile == "1b":
        assert_only(data, profile, "PDFA1B-LINEARIZED-TRAILER-ID-001", LINEARIZED_ID)
    else:
        # PDF/A-2 and 3 do not compare them.
        assert_clean(data, profile)


def test_linearized_first_page_trailer_without_identifier(tmp_path):
    data = first_trailer_id(linearized(pdfa_document(1, "b"), tmp_path), b"")
    assert failures_of(data, "1b") == (
        [("PDFA1B-LINEARIZED-TRAILER-ID-001", LINEARIZED_ID, None), ("PDFA1B-TRAILER-ID-001", TRAILER_ID, None)],
        2,
    )
    data_2 = first_trailer_id(linearized(pdfa_document(2, "b"), tmp_path), b"/ID []")
    assert_only(data_2, "2b", "PDFA1B-TRAILER-ID-001", TRAILER_ID)


# ---------------------------------------------------------------------------
# Cross-reference streams and sections


def test_xref_stream_is_a_pdfa1_failure():
    builder, catalog = pdfa_builder(1, "b")
    data = builder.build(catalog, xref_stream=True)
    xref_number = builder._next
    assert_only(data, "1b", "PDFA1B-XREF-STREAM-001", "the document contains an xref stream", (xref_number, 0))
    assert_clean(pdfa_document(1, "b"), "1b")
    builder, catalog = pdfa_builder(2, "b")
    assert_clean(builder.build(catalog, xref_stream=True), "2b")


def test_every_xref_stream_object_counts():
    builder, catalog = pdfa_builder(1, "b")
    builder.add_stream(b"\0\0\0", "/Type /XRef /Size 1 /W [1 1 1]")
    data = builder.build(catalog, xref_stream=True)
    # Two stream objects of type XRef: one failure without object, two checks.
    assert failures_of(data, "1b") == ([("PDFA1B-XREF-STREAM-001", "the document contains an xref stream", None)], 2)


@pytest.mark.parametrize(
    "change, rule, message, failing_profiles",
    [
        pytest.param(
            (b"xref\n0 ", b"xref\n0  "),
            "PDFA1B-XREF-SUBSECTION-SPACING-001",
            "an xref subsection header does not separate its numbers with one SPACE character",
            ["1b", "1a"],
            id="two spaces in a subsection header",
        ),
        pytest.param(
            (b"\nxref\n", b"\nxref\n\n"),
            "PDFA1B-XREF-EOL-001",
            "the xref keyword is not followed by exactly one EOL marker",
            PROFILES,
            id="two EOL markers after xref",
        ),
    ],
)
@pytest.mark.parametrize("profile", ["1b", "1a", "2b", "3u"])
def test_xref_section_spacing(change, rule, message, failing_profiles, profile):
    data = pdfa_document(*pdfa_part(profile))
    assert data.count(change[0]) == 1
    data = data.replace(*change)
    if profile in failing_profiles:
        assert_only(data, profile, rule, message)
    else:
        assert_clean(data, profile)


def test_xref_keyword_with_cr_lf_passes():
    assert_clean(pdfa_document(2, "b").replace(b"\nxref\n", b"\nxref\r\n"), "2b")


# ---------------------------------------------------------------------------
# Objects and hexadecimal strings

OBJECT_SYNTAX = "an indirect object header or endobj keyword has invalid PDF/A-1 spacing"


@pytest.mark.parametrize(
    "text, fails",
    [
        pytest.param(b"{n} 0 obj\n<< /A 1 >>\nendobj\n", False, id="well spaced"),
        pytest.param(b"{n} 0 obj\r\n<< /A 1 >>\r\nendobj\r\n", False, id="CR LF"),
        pytest.param(b"{n} 0  obj\n<< /A 1 >>\nendobj\n", True, id="two spaces before obj"),
        pytest.param(b"{n}  0 obj\n<< /A 1 >>\nendobj\n", True, id="two spaces between the numbers"),
        pytest.param(b"{n} 0 obj << /A 1 >>\nendobj\n", True, id="value on the header line"),
        pytest.param(b"{n} 0 obj\n<< /A 1 >> endobj\n", True, id="endobj after a space"),
        pytest.param(b"{n} 0 obj\n<< /A 1 >>\nendobj %\n", True, id="endobj followed by a space"),
        pytest.param(b"{n} 0 obj\n<< /A 1 >>\n", True, id="no endobj"),
        pytest.param(b"%x {n} 0 obj\n<< /A 1 >>\nendobj\n", True, id="garbage before the header"),
    ],
)
@pytest.mark.parametrize("profile", ["1b", "2u"])
def test_indirect_object_syntax(text, fails, profile):
    builder, catalog = pdfa_builder(*pdfa_part(profile))
    number = builder.reserve()
    builder.add_raw(text.replace(b"{n}", b"%d" % number), number)
    data = builder.build(catalog)
    if fails:
        assert_only(data, profile, "PDFA1B-INDIRECT-OBJECT-SYNTAX-001", OBJECT_SYNTAX)
    else:
        assert_clean(data, profile)


def test_endobj_that_ends_the_input():
    builder, catalog = pdfa_builder(2, "b")
    number = builder.add_raw(b"")
    data = builder.build(catalog)
    # The object is written behind %%EOF; its table entry (20 bytes per
    # entry, after "xref" and the subsection header) points there.
    entries = data.index(b"\n", data.index(b"\nxref\n") + 6) + 1
    at = entries + 20 * number
    data = data[:at] + b"%010d" % len(data) + data[at + 10 :] + b"%d 0 obj\n<< >>\nendobj" % number
    found, checks = failures_of(data, "2b")
    assert found == [
        ("PDFA2B-INDIRECT-OBJECT-SYNTAX-001", OBJECT_SYNTAX, None),
        ("PDFA2B-POST-EOF-DATA-001", "data follows the last %%EOF marker", None),
    ]
    assert checks == 2


@pytest.mark.parametrize(
    "value, rule, message",
    [
        ("<414>", "PDFA1B-HEX-STRING-LENGTH-001", "a hexadecimal string contains an odd number of non-whitespace characters"),
        ("<41 42\n4>", "PDFA1B-HEX-STRING-LENGTH-001", "a hexadecimal string contains an odd number of non-whitespace characters"),
        ("<41G2>", "PDFA1B-HEX-STRING-CHARACTERS-001", "a hexadecimal string contains a non-hexadecimal character"),
    ],
)
@pytest.mark.parametrize("profile", ["1a", "3b"])
def test_hex_strings(value, rule, message, profile):
    data, _ = with_object(profile, f"<< /A [ << /B {value} >> ] >>")
    assert_only(data, profile, rule, message)


@pytest.mark.parametrize("value", ["<4142>", "<41 42>", "<>", "(<41G2>)"])
def test_well_formed_hex_strings_pass(value):
    data, _ = with_object("2b", f"<< /A {value} >>")
    assert_clean(data, "2b")


def test_hex_string_of_a_replaced_key_is_not_judged():
    data, _ = with_object("2b", "<< /A <414> /A <4142> >>")
    assert_clean(data, "2b")


def test_hex_string_in_the_trailer():
    data = pdfa_document(2, "b", trailer_extra="/X <123>")
    assert_only(data, "2b", "PDFA1B-HEX-STRING-LENGTH-001", "a hexadecimal string contains an odd number of non-whitespace characters")


# ---------------------------------------------------------------------------
# Streams

STREAM_LENGTH = "a stream /Length does not match its raw content length"
STREAM_EOL = "a stream has invalid EOL markers around stream data"


@pytest.mark.parametrize(
    "text, length, eol",
    [
        pytest.param(b"<< /Length 5 >>\nstream\nhello\nendstream", False, False, id="LF"),
        pytest.param(b"<< /Length 5 >>\nstream\r\nhello\r\nendstream", False, False, id="CR LF"),
        pytest.param(b"<< /Length 6 >>\nstream\nhello\nendstream", True, False, id="length too long"),
        pytest.param(b"<< /Length 4 >>\nstream\nhello\nendstream", True, False, id="length too short"),
        pytest.param(b"<< /Length {ref} >>\nstream\nhello\nendstream", False, False, id="indirect length"),
        pytest.param(b"<< >>\nstream\nhello\nendstream", True, False, id="no length"),
        pytest.param(b"<< /Length 5 >>\nstream\rhello\nendstream", False, True, id="CR alone after stream"),
        pytest.param(b"<< /Length 7 >>\nstream\rhello\nendstream", True, True, id="CR alone and wrong length"),
        pytest.param(b"<< /Length 5 >>\nstream \nhello\nendstream", False, True, id="space after stream"),
        pytest.param(b"<< /Length 5 >>\nstream\nhello endstream", True, True, id="no EOL before endstream"),
        # Data "ab" NUL before CR LF, with a /Length that also counts the CR.
        pytest.param(b"<< /Length 4 >>\nstream\r\nab\0\r\nendstream", False, False, id="length one above NUL CR LF data"),
        pytest.param(b"<< /Length 4 >>\nstream\rab\0\r\nendstream", False, True, id="the same after CR alone"),
    ],
)
@pytest.mark.parametrize("profile", ["1b", "2a"])
def test_stream_length_and_eol(text, length, eol, profile):
    builder, catalog = pdfa_builder(*pdfa_part(profile))
    length_object = builder.add("5")
    number = builder.reserve()
    body = text.replace(b"{ref}", b"%d 0 R" % length_object)
    builder.add(body, number)
    data = builder.build(catalog)
    expected = []
    if eol:
        expected.append((reported_id("PDFA1B-STREAM-EOL-001", profile), STREAM_EOL, (number, 0)))
    if length:
        expected.append((reported_id("PDFA1B-STREAM-LENGTH-001", profile), STREAM_LENGTH, (number, 0)))
    assert failures_of(data, profile) == (expected, len(expected))


def test_several_failing_streams_give_one_failure_without_object():
    builder, catalog = pdfa_builder(2, "b")
    for _ in range(3):
        builder.add_stream(b"hello", length=3)
    assert failures_of(builder.build(catalog), "2b") == ([("PDFA2B-STREAM-LENGTH-001", STREAM_LENGTH, None)], 3)


def test_streams_of_a_document_with_a_cross_reference_stream():
    builder, catalog = pdfa_builder(2, "b")
    number = builder.add(b"<< /Length 6 >>\nstream\nhello\nendstream")
    data = builder.build(catalog, xref_stream=True)
    assert failures_of(data, "2b") == ([("PDFA2B-STREAM-LENGTH-001", STREAM_LENGTH, (number, 0))], 1)
