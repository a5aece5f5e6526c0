"""Loading hostile and damaged files: the raw scan's limits, the repaired
copies handed to the reader, tolerant rebuilding and encrypted documents."""

import shutil
import subprocess

import pytest

import vaskel
from pdf_builder import PdfBuilder, minimal_pdf, ref


def validate(data, **options):
    return vaskel.validate_pdf_bytes(data, profile="2b", **options)


def replace_once(data: bytes, old: bytes, new: bytes) -> bytes:
    assert data.count(old) >= 1, old
    return data.replace(old, new, 1)


def startxref_value(data: bytes) -> int:
    tail = data[data.rindex(b"startxref") + len(b"startxref"):]
    return int(tail.split()[0])


def with_startxref(data: bytes, value: int) -> bytes:
    head, _, _ = data.rpartition(b"startxref")
    return head + b"startxref\n%d\n%%%%EOF\n" % value


def shift_xref_offsets(data: bytes, delta: int) -> bytes:
    """Every in-use table entry pointing `delta` bytes away from its object."""
    start = data.index(b"xref\n")
    end = data.index(b"trailer", start)
    lines = data[start:end].split(b"\r\n")
    shifted = [
        b"%010d %s" % (int(line[:10]) + delta, line[11:]) if line.endswith(b" n") and int(line[:10]) > 0 else line
        for line in lines
    ]
    return data[:start] + b"\r\n".join(shifted) + data[end:]


def titled_pdf(title: bytes) -> bytes:
    builder = PdfBuilder()
    catalog = builder.reserve()
    pages = builder.reserve()
    page = builder.add(f"<< /Type /Page /Parent {ref(pages)} /MediaBox [0 0 612 792] >>")
    builder.add(f"<< /Type /Pages /Kids [{ref(page)}] /Count 1 >>", pages)
    builder.add(f"<< /Type /Catalog /Pages {ref(pages)} >>", catalog)
    info = builder.add(b"<< /Title " + title + b" >>")
    return builder.build(catalog, info=info)


def without_whitespace_before_xref(data: bytes) -> bytes:
    """startxref points at a line feed in front of the xref keyword."""
    start = startxref_value(data)
    data = data[:start] + b"\n" + data[start:]
    return with_startxref(data, start)


DAMAGED = {
    "garbage before the header": lambda: b"garbage line\n" + minimal_pdf(),
    "xref entries ending in a lone LF": lambda: minimal_pdf().replace(b" n\r\n", b" n\n").replace(b" f\r\n", b" f\n"),
    "subsection header with two spaces": lambda: replace_once(minimal_pdf(), b"xref\n0 4\n", b"xref\n0  4\n"),
    "subsection header with a tab": lambda: replace_once(minimal_pdf(), b"xref\n0 4\n", b"xref\n0\t4\n"),
    "malformed hex string": lambda: titled_pdf(b"<4G>"),
    "startxref at whitespace before xref": lambda: without_whitespace_before_xref(minimal_pdf()),
    "xref offsets that are off": lambda: shift_xref_offsets(minimal_pdf(), 3),
}


@pytest.mark.parametrize("name", DAMAGED)
def test_damaged_files_still_give_a_report(name):
    report = validate(DAMAGED[name]())
    assert report.document.page_count == 1
    assert report.document.version == "1.7"


def test_wellformed_file_loads_as_received():
    assert validate(minimal_pdf()).document.object_count == 3


def test_xref_revision_limit():
    with pytest.raises(vaskel.SafetyLimitError, match="^reference chain exceeds the configured depth of 0$"):
        validate(minimal_pdf(), limits=vaskel.SafetyLimits(max_xref_revisions=0))


def test_object_headers_beyond_the_limit_fail_before_loading():
    # Eight object headers in the file, only three of them in the table; the
    # scan stops counting one past the limit.
    builder = PdfBuilder()
    catalog = builder.reserve()
    pages = builder.reserve()
    page = builder.add(f"<< /Type /Page /Parent {ref(pages)} /MediaBox [0 0 612 792] >>")
    builder.add(f"<< /Type /Pages /Kids [{ref(page)}] /Count 1 >>", pages)
    builder.add(f"<< /Type /Catalog /Pages {ref(pages)} >>", catalog)
    data = builder.build(catalog)
    orphans = b"".join(b"%d 0 obj\n(orphan)\nendobj\n" % n for n in range(10, 15))
    data = data[: len(builder.header)] + orphans + data[len(builder.header):]
    data = shift_xref_offsets(data, len(orphans))
    data = with_startxref(data, startxref_value(data) + len(orphans))
    assert validate(data, limits=vaskel.SafetyLimits(max_object_count=8)).document.object_count == 3
    with pytest.raises(vaskel.SafetyLimitError, match="^PDF contains 6 objects, exceeding the 5-object limit$"):
        validate(data, limits=vaskel.SafetyLimits(max_object_count=5))


@pytest.mark.parametrize(
    "damage",
    [
        pytest.param(lambda data: with_startxref(data, startxref_value(data) + 7), id="xref at a wrong offset"),
        pytest.param(lambda data: data[: data.index(b"xref\n")], id="no xref at all"),
    ],
)
def test_unreadable_cross_reference_is_rebuilt(damage):
    report = validate(damage(minimal_pdf()))
    assert report.document.object_count == 3
    assert report.document.page_count == 1


# ---------------------------------------------------------------------------
# Encrypted documents, made with the qpdf command line

qpdf = shutil.which("qpdf")
needs_qpdf = pytest.mark.skipif(qpdf is None, reason="the qpdf command line makes the encrypted fixtures")

ENCRYPTIONS = {
    "rc4-40": ["40"],
    "rc4-128": ["128", "--use-aes=n"],
    "aes-128": ["128", "--use-aes=y"],
    "aes-256-r5": ["256", "--force-R5"],
    "aes-256-r6": ["256"],
}


def encrypt(tmp_path, data: bytes, user: str, bits: list[str], *extra: str) -> bytes:
    source, target = tmp_path / "plain.pdf", tmp_path / "encrypted.pdf"
    source.write_bytes(data)
    subprocess.run(
        [qpdf, "--allow-weak-crypto", *extra, "--encrypt", user, "owner", *bits, "--", str(source), str(target)],
        check=True,
    )
    return target.read_bytes()


@needs_qpdf
@pytest.mark.parametrize("object_streams", [False, True], ids=["objects", "object-streams"])
@pytest.mark.parametrize("method", ENCRYPTIONS)
def test_empty_user_password_is_decrypted(tmp_path, method, object_streams):
    extra = ("--object-streams=generate",) if object_streams else ()
    data = encrypt(tmp_path, titled_pdf(b"(Secret title)"), "", ENCRYPTIONS[method], *extra)
    report = validate(data)
    assert report.document.encrypted
    assert report.document.page_count == 1


@needs_qpdf
@pytest.mark.parametrize("method", ["rc4-128", "aes-256-r6"])
def test_user_password_leaves_the_content_unavailable(tmp_path, method):
    data = encrypt(tmp_path, minimal_pdf(), "user", ENCRYPTIONS[method])
    report = validate(data)
    assert report.document.encrypted
    assert report.document.page_count == 0
    assert report.document.object_count > 0
