"""Stream data that end in a CR byte, written before a lone LF and the
endstream keyword: the CR belongs to the data when /Length counts it, so a
correct /Length is not reported; a /Length that matches neither reading
still is."""

import re
import zlib
from pathlib import Path

import pytest

from pdf_builder import pdfa_builder
from report_reading import failures_of, reported_id

REAL = Path(__file__).resolve().parents[2] / "data" / "real"
GS_CR_STREAM = REAL / "gs-pdfwrite-pdfa2b-cr-stream.pdf"

STREAM_LENGTH = "a stream /Length does not match its raw content length"
STREAM_EOL = "a stream has invalid EOL markers around stream data"

# Content whose Flate data end in 0x0D.
CR_ENDING_CONTENT = b"0 0 19 50 re f"


def stream_failures(data: bytes, profile: str) -> list:
    """The STREAM-LENGTH and STREAM-EOL failures of the report."""
    found, _ = failures_of(data, profile)
    return [f for f in found if "-STREAM-LENGTH-" in f[0] or "-STREAM-EOL-" in f[0]]


def expected(profile: str, number: int, length: bool, eol: bool) -> list:
    rows = []
    if eol:
        rows.append((reported_id("PDFA1B-STREAM-EOL-001", profile), STREAM_EOL, (number, 0)))
    if length:
        rows.append((reported_id("PDFA1B-STREAM-LENGTH-001", profile), STREAM_LENGTH, (number, 0)))
    return rows


@pytest.mark.parametrize(
    "text, length, eol",
    [
        pytest.param(b"<< /Length 3 >>\nstream\nab\r\nendstream", False, False, id="CR is data, LF"),
        pytest.param(b"<< /Length 3 >>\nstream\r\nab\r\nendstream", False, False, id="CR is data, CR LF after stream"),
        # The same bytes read as data "ab" and a CR LF end of line.
        pytest.param(b"<< /Length 2 >>\nstream\nab\r\nendstream", False, False, id="CR LF is the EOL"),
        pytest.param(b"<< /Length 4 >>\nstream\nab\r\r\nendstream", False, False, id="two CRs in the data"),
        pytest.param(b"<< /Length 3 >>\nstream\nab\r\r\nendstream", False, False, id="one CR of two is the EOL"),
        pytest.param(b"<< /Length 4 >>\nstream\nab\r\nendstream", True, False, id="length past the LF"),
        pytest.param(b"<< /Length 1 >>\nstream\nab\r\nendstream", True, False, id="length short of both"),
        # The keyword's own EOL is still judged.
        pytest.param(b"<< /Length 3 >>\nstream\rab\r\nendstream", False, True, id="CR alone after stream"),
        pytest.param(b"<< /Length 3 >>\nstream \nab\r\nendstream", False, True, id="space after stream"),
        pytest.param(b"<< /Length 5 >>\nstream\rab\r\nendstream", True, True, id="CR alone and wrong length"),
        # A lone LF before endstream with data not ending in CR is unchanged.
        pytest.param(b"<< /Length 3 >>\nstream\nab\n\nendstream", False, False, id="LF in the data, LF"),
    ],
)
@pytest.mark.parametrize("profile", ["1b", "2b"])
def test_hand_made_stream_ending_in_cr(text, length, eol, profile):
    builder, catalog = pdfa_builder(int(profile[0]), profile[1])
    number = builder.add(text)
    data = builder.build(catalog)
    assert stream_failures(data, profile) == expected(profile, number, length, eol)


@pytest.mark.parametrize(
    "declared, fails",
    [
        pytest.param(None, False, id="correct length"),
        pytest.param(+1, True, id="one too many"),
        pytest.param(-2, True, id="two too few"),
    ],
)
def test_flate_content_ending_in_cr(declared, fails):
    compressed = zlib.compress(CR_ENDING_CONTENT)
    assert compressed.endswith(b"\r")
    builder, catalog = pdfa_builder(2, "b")
    length = None if declared is None else len(compressed) + declared
    number = builder.add_stream(CR_ENDING_CONTENT, compress=True, length=length)
    data = builder.build(catalog)
    assert stream_failures(data, "2b") == expected("2b", number, fails, False)


def cr_ending_stream(data: bytes) -> tuple[int, int, int]:
    """The one stream of a file whose data end in CR before LF and endstream:
    its object number, and the offset and value of its /Length digits."""
    endings = [m.start() for m in re.finditer(rb"\r\nendstream", data)]
    assert len(endings) == 1
    header = list(re.finditer(rb"(\d+) 0 obj", data[: endings[0]]))[-1]
    length = re.compile(rb"/Length (\d+)").search(data, header.end(), endings[0])
    return int(header.group(1)), length.start(1), int(length.group(1))


def test_ghostscript_stream_ending_in_cr_passes():
    data = GS_CR_STREAM.read_bytes()
    number, _, length = cr_ending_stream(data)
    start = data.index(b"stream\n", data.index(b"%d 0 obj" % number)) + len(b"stream\n")
    assert data[start + length - 1 : start + length + 10] == b"\r\nendstream"
    assert zlib.decompressobj().decompress(data[start : start + length])  # the CR is part of the Flate data
    assert stream_failures(data, "2b") == []


@pytest.mark.parametrize("change", [-5, -2, +1])
def test_ghostscript_stream_with_a_wrong_length_fails(change):
    data = GS_CR_STREAM.read_bytes()
    number, offset, length = cr_ending_stream(data)
    digits = b"%d" % length
    wrong = b"%d" % (length + change)
    assert len(wrong) == len(digits)  # the cross-reference offsets stay valid
    changed = data[:offset] + wrong + data[offset + len(digits) :]
    assert stream_failures(changed, "2b") == expected("2b", number, True, False)
