"""Rules the evaluation driver owns (encryption, accessibility permission,
catalog, viewer preferences), and how reports order and rename failures
per profile."""

import shutil
import subprocess

import pytest

from vaskel import validate_pdf_bytes
from pdf_builder import PdfBuilder, pdfa_builder, pdfa_document, pdfua_builder, pdfua_document, ref
from report_reading import failures_of

ENCRYPTION = "PDF/A-1b does not permit encryption"
PERMISSION = "an encrypted document must contain an encryption-dictionary /P entry with bit 10 set"
CATALOG = "document trailer does not resolve to a Catalog dictionary"
VIEWER_PREFERENCES = "the document catalog ViewerPreferences dictionary must contain boolean /DisplayDocTitle true"


def encrypted(data: bytes, tmp_path, *options: str) -> bytes:
    """`data` encrypted with RC4 128 and a user password, so that its content
    cannot be read without it."""
    if shutil.which("qpdf") is None:
        pytest.skip("qpdf is not installed")
    source, target = tmp_path / "plain.pdf", tmp_path / "encrypted.pdf"
    source.write_bytes(data)
    command = ["qpdf", "--allow-weak-crypto", "--encrypt", "user", "owner", "128", "--use-aes=n", *options, "--"]
    subprocess.run([*command, str(source), str(target)], check=True)
    return target.read_bytes()


def encryption_dictionary(data: bytes) -> tuple[int, int]:
    """The object that the trailer's /Encrypt refers to."""
    entry = data.rsplit(b"/Encrypt ", 1)[1].split(b" R", 1)[0]
    number, generation = entry.split()
    return int(number), int(generation)


# ---------------------------------------------------------------------------
# Encryption


@pytest.mark.parametrize("profile", ["1b", "1a", "2b", "2a", "2u", "3b", "3a", "3u"])
def test_encrypted_document_without_content_has_one_failure(profile, tmp_path):
    data = encrypted(pdfa_document(int(profile[0]), profile[1]), tmp_path)
    rule = "PDFA1B-ENCRYPTION-001" if profile[0] == "1" else f"PDFA{profile.upper()}-ENCRYPTION-001"
    assert failures_of(data, profile) == ([(rule, ENCRYPTION, None)], 1)


@pytest.mark.parametrize(
    "options, fails",
    [
        pytest.param((), False, id="accessibility allowed"),
        pytest.param(("--accessibility=n",), True, id="accessibility refused"),
    ],
)
def test_pdfua_accessibility_permission(options, fails, tmp_path):
    data = encrypted(pdfua_document(), tmp_path, *options)
    found, _ = failures_of(data, "ua1")
    permission = [failure for failure in found if failure[0] == "PDFUA1-ENCRYPTION-P-001"]
    expected = [("PDFUA1-ENCRYPTION-P-001", PERMISSION, encryption_dictionary(data))] if fails else []
    assert permission == expected


def test_unencrypted_documents_pass_the_encryption_rules():
    assert failures_of(pdfa_document(2, "u"), "2u") == ([], 0)
    assert failures_of(pdfua_document(), "ua1") == ([], 0)


# ---------------------------------------------------------------------------
# Catalog


@pytest.mark.parametrize(
    "root_body",
    [
        pytest.param("<< /Type /Pages /Kids [] /Count 0 >>", id="not a catalog"),
        pytest.param("[ 1 2 3 ]", id="not a dictionary"),
    ],
)
def test_root_that_is_not_a_catalog(root_body):
    builder = PdfBuilder("1.4")
    root = builder.add(root_body)
    found, checks = failures_of(builder.build(root), "1b")
    assert found[0] == ("PDFA1B-CATALOG-001", CATALOG, (root, 0))
    # Without a catalog there is no metadata stream, hence no identification either.
    assert [rule for rule, _, _ in found] == ["PDFA1B-CATALOG-001", "PDFA1B-ID-SCHEMA-001", "PDFA1B-METADATA-STRUCTURE-001"]
    assert checks == 3
    # PDF/UA has no catalog rule of its own.
    assert "PDFUA1-CATALOG-001" not in [rule for rule, _, _ in failures_of(builder.build(root), "ua1")[0]]


# ---------------------------------------------------------------------------
# Viewer preferences


def pdfua_with_viewer_preferences(entry: str | None, *, indirect: bool = False) -> tuple[bytes, int, int | None]:
    """A PDF/UA document whose catalog /ViewerPreferences is `entry` (None:
    no entry), written inline or as an object of its own."""
    builder, catalog = pdfua_builder()
    generation, body, _ = builder._objects[catalog]
    original = b" /ViewerPreferences << /DisplayDocTitle true >>"
    assert original in body
    preferences = None
    replacement = b""
    if entry is not None:
        if indirect:
            preferences = builder.add(entry)
            replacement = b" /ViewerPreferences " + ref(preferences).encode()
        else:
            replacement = b" /ViewerPreferences " + entry.encode()
    builder.add(body.replace(original, replacement), catalog)
    return builder.build(catalog), catalog, preferences


@pytest.mark.parametrize(
    "entry, indirect, fails",
    [
        pytest.param("<< /DisplayDocTitle true >>", False, False, id="direct true"),
        pytest.param("<< /DisplayDocTitle true >>", True, False, id="indirect true"),
        pytest.param("<< /DisplayDocTitle false >>", False, True, id="direct false"),
        pytest.param("<< /DisplayDocTitle false >>", True, True, id="indirect false"),
        pytest.param("<< /DisplayDocTitle (true) >>", False, True, id="a string"),
        pytest.param("<< >>", False, True, id="no DisplayDocTitle"),
        pytest.param("[ /DisplayDocTitle true ]", True, True, id="not a dictionary"),
        pytest.param(None, False, True, id="no ViewerPreferences"),
    ],
)
def test_viewer_preferences(entry, indirect, fails):
    data, catalog, preferences = pdfua_with_viewer_preferences(entry, indirect=indirect)
    if not fails:
        assert failures_of(data, "ua1") == ([], 0)
        return
    reported_object = (preferences, 0) if preferences is not None else (catalog, 0)
    assert failures_of(data, "ua1") == ([("PDFUA1-VIEWER-PREFERENCES-001", VIEWER_PREFERENCES, reported_object)], 1)
    # PDF/A does not ask for it.
    assert "PDFA2B-VIEWER-PREFERENCES-001" not in [rule for rule, _, _ in failures_of(data, "2b")[0]]


# ---------------------------------------------------------------------------
# Report order and rule names per profile


@pytest.mark.parametrize(
    "profile, prefix",
    [("1b", "PDFA1B"), ("1a", "PDFA1B"), ("2b", "PDFA2B"), ("2a", "PDFA2A"), ("2u", "PDFA2U"),
     ("3b", "PDFA3B"), ("3a", "PDFA3A"), ("3u", "PDFA3U")],
)
def test_failures_are_sorted_and_named_for_the_profile(profile, prefix):
    builder, catalog = pdfa_builder(int(profile[0]), profile[1])
    builder.header = b"%PDF-1.7 \n"  # invalid header line, and no binary comment
    builder.add("<< /Value 2147483648 >>")
    builder.add_stream(b"hello", length=3)
    data = builder.build(catalog, file_id=False) + b"\n"
    report = validate_pdf_bytes(data, profile=profile)
    rule_ids = [failure.rule_id for failure in report.failures]
    assert rule_ids == sorted(rule_ids)
    assert rule_ids == [
        f"{prefix}-HEADER-001",
        f"{prefix}-HEADER-BINARY-COMMENT-001",
        f"{prefix}-INTEGER-RANGE-001",
        f"{prefix}-POST-EOF-DATA-001",
        f"{prefix}-STREAM-LENGTH-001",
        f"{prefix}-TRAILER-ID-001",
    ]
    assert (report.rules.failed, report.checks.failed) == (6, 6)
    assert report.rules.passed == report.rules.total - report.rules.not_checked - 6
