"""The command line over batches: directories, paths on stdin, JSON Lines
with errors, the closing summary, documents declaring two profiles, the
yes/no pipeline, limits and the rule table."""

import json
import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

from vaskel import ParseError, validate_pdf, validate_pdf_bytes
from vaskel.batch import BOTH_DECLARED, profile_code
from vaskel.cli import parse_limits
from pdf_builder import PdfBuilder, minimal_pdf, pdfa_document, pdfa_identification, ref, xmp_packet

ROOT = Path(__file__).resolve().parents[3]
DUAL = ROOT / "tests" / "data" / "real" / "lo-writer-pdfua-pdfa2b.pdf"


def run(*args, stdin=None):
    return subprocess.run(
        [sys.executable, "-m", "vaskel", *map(str, args)],
        cwd=ROOT,
        input=stdin,
        capture_output=True,
        text=True,
        check=False,
    )


def records(stdout):
    return [json.loads(line) for line in stdout.splitlines()]


def dual_declared(part_and_conformance=(3, "u")):
    """A document declaring a PDF/A level and PDF/UA-1 in one XMP packet."""
    builder = PdfBuilder("1.7")
    catalog = builder.reserve()
    pages = builder.reserve()
    page = builder.add(f"<< /Type /Page /Parent {ref(pages)} /MediaBox [0 0 612 792] /Resources << >> >>")
    builder.add(f"<< /Type /Pages /Kids [{ref(page)}] /Count 1 >>", pages)
    xmp = xmp_packet(pdfa_identification(*part_and_conformance) + "\n<pdfuaid:part>1</pdfuaid:part>")
    metadata = builder.add_stream(xmp, "/Type /Metadata /Subtype /XML")
    builder.add(f"<< /Type /Catalog /Pages {ref(pages)} /Metadata {ref(metadata)} >>", catalog)
    return builder.build(catalog)


@pytest.fixture
def tree(tmp_path):
    """Nested folders with PDF files (one named in upper case), a non-PDF,
    a garbage PDF, a dangling link and the LibreOffice PDF/A-2b + PDF/UA-1
    export."""
    (tmp_path / "a" / "b").mkdir(parents=True)
    (tmp_path / "a" / "one.pdf").write_bytes(pdfa_document(2, "b"))
    (tmp_path / "a" / "b" / "TWO.PDF").write_bytes(pdfa_document(2, "b"))
    (tmp_path / "a" / "b" / "notes.txt").write_text("not a PDF\n")
    (tmp_path / "a" / "b" / "garbage.pdf").write_bytes(b"not a PDF\n")
    (tmp_path / "a" / "dangling.pdf").symlink_to(tmp_path / "nowhere.pdf")
    shutil.copy(DUAL, tmp_path / "dual.pdf")
    return tmp_path


def expected_records(tree):
    """What each file of the tree gives, in the order of the walk: a
    folder's files by name (bytes order), then its subfolders."""
    one, two, dual = tree / "a" / "one.pdf", tree / "a" / "b" / "TWO.PDF", tree / "dual.pdf"
    return [
        json.loads(validate_pdf(dual, profile="2b").to_json()),
        json.loads(validate_pdf(dual, profile="ua1").to_json()),
        {"file": str(tree / "a" / "dangling.pdf"), "error": "FileNotFoundError"},
        json.loads(validate_pdf(one).to_json()),
        json.loads(validate_pdf(two).to_json()),
        {"file": str(tree / "a" / "b" / "garbage.pdf"), "error": "ParseError"},
    ]


def short(record):
    """An error record with its kind only (messages carry OS texts)."""
    if "error" in record:
        return {"file": record["file"], "error": record["error"]["kind"]}
    return record


def test_directory_gives_json_lines_for_every_pdf_errors_included(tree):
    result = run("--json", tree)
    assert result.returncode == 2
    got = records(result.stdout)
    assert [short(record) for record in got] == expected_records(tree)
    assert got[5]["error"]["message"].startswith("PDF parser rejected the input: ")
    assert got[2]["error"]["message"].startswith("could not read input: ")
    # Five files (the dual one counted once), and the failing rules of the
    # PDF/A-2b report of the LibreOffice file among the most frequent.
    summary = result.stderr.splitlines()
    assert summary[0].startswith("5 file(s): ") and summary[0].endswith(", 2 error(s)")
    dual_rules = [failure["rule"] for failure in got[0]["failures"]]
    if dual_rules:
        assert summary[1].startswith("most frequent failing rules: ")
        assert f"{dual_rules[0]} (1)" in summary[1]


def test_paths_from_stdin_are_expanded_like_arguments(tree):
    listing = f"{tree / 'a' / 'b'}\n\n{tree / 'dual.pdf'}\n"
    result = run("--json", "--profile", "ua1", "-", stdin=listing)
    files = [record["file"] for record in records(result.stdout)]
    assert files == [str(tree / "a" / "b" / "TWO.PDF"), str(tree / "a" / "b" / "garbage.pdf"), str(tree / "dual.pdf")]
    assert {record["profile"] for record in records(result.stdout)} == {"ua1"}
    assert result.returncode == 2


@pytest.mark.parametrize(
    ("declared", "expected"),
    [((3, "u"), ["3u", "ua1"]), ((2, "b"), ["2b", "ua1"]), ((1, "a"), ["1a", "ua1"]), ((4, "b"), [None, "ua1"])],
)
def test_document_declaring_two_profiles_is_validated_against_each(write_pdf, declared, expected):
    path = write_pdf(dual_declared(declared))
    result = run("--json", path)
    got = records(result.stdout)
    assert [record.get("profile") for record in got] == expected
    for record, profile in zip(got, expected):
        if profile is None:  # no supported PDF/A level: the validator's own answer
            assert record["error"] == {"kind": "ProfileError", "message": BOTH_DECLARED}
        else:
            assert record == json.loads(validate_pdf(path, profile=profile).to_json())
    assert result.returncode == (2 if None in expected else 1 if any(r["failures"] for r in got) else 3)


def test_explicit_profile_validates_a_dual_document_once(write_pdf):
    path = write_pdf(dual_declared())
    assert [record["profile"] for record in records(run("--json", "--profile", "3u", path).stdout)] == ["3u"]


def test_lazy_answers_match_the_reports(tree):
    files = [tree / "a" / "one.pdf", tree / "dual.pdf", tree / "a" / "b" / "garbage.pdf"]
    result = run("--json", "--lazy", *files)
    got = records(result.stdout)
    # A "yes" for the declared profile cannot name it: the yes/no answer does not say which it was.
    assert [(record["file"], record.get("profile")) for record in got] == [
        (str(files[0]), None),
        (str(files[1]), "2b"),
        (str(files[1]), "ua1"),
        (str(files[2]), None),
    ]
    for record in got[:3]:
        report = validate_pdf(record["file"], profile=record.get("profile"))
        assert record["compliant"] == report.is_compliant
        # A "no" without failures says how many rules are not checked yet.
        assert record.get("not_checked", 0) == (0 if report.failures else report.rules.not_checked)
    assert got[3]["error"]["kind"] == "ParseError"
    assert result.returncode == 2


def test_limits_reach_the_validator(tree):
    result = run("--json", "--limits", "max_input_size=100", "--limits", "object-count=5", tree / "a" / "one.pdf")
    assert records(result.stdout)[0]["error"]["kind"] == "SafetyLimitError"
    assert result.returncode == 2


@pytest.mark.parametrize("setting", ["max_nothing=1", "max_input_size", "max_input_size=-1", "input_size=1e3"])
def test_bad_limits_are_usage_errors(setting):
    result = run("--limits", setting, "x.pdf")
    assert result.returncode == 2
    assert "usage:" in result.stderr and "--limits" in result.stderr


def test_parse_limits():
    assert parse_limits(["max_input_size=10, form-invocations=unlimited", "object_count=0"]) == {
        "max_input_size": 10,
        "max_form_invocations": 2**64 - 1,
        "max_object_count": 0,
    }


@pytest.mark.parametrize(
    "text", ["PDF/A-2b", "  PDF/A-2U ", "pdfa_3a", "2b", " ua1", "PDF/UA-1", "pdfua1", "PDF/A-4", "pdfa1", "ua2", "A-1b", "pdfa", "pdfx", "ＰＤＦ/A-1b"]
)
def test_profile_texts_are_read_as_the_validator_reads_them(text):
    data = minimal_pdf()
    try:
        code = validate_pdf_bytes(data, profile=text).profile.value
    except ValueError:
        code = None
    except ParseError:  # pragma: no cover - the minimal document is well formed
        raise
    assert profile_code(text) == code


def test_rule_table_agrees_with_the_reports(write_pdf):
    path = write_pdf(pdfa_document(2, "b"))
    for profile in ["1b", "2u", "ua1"]:
        result = run("--list-rules", "--json", "--profile", profile)
        assert result.returncode == 0
        rules = records(result.stdout)
        assert all(rule["profiles"] == [profile] for rule in rules)
        report = validate_pdf(path, profile=profile)
        assert sum(not rule["checked"] for rule in rules) == report.rules.not_checked
        assert {failure.rule_id for failure in report.failures} <= {rule["rule"] for rule in rules}
    table = run("--list-rules").stdout.splitlines()
    row = next(line.split("\t") for line in table if line.startswith("PDFA1B-ID-PART-001\t"))
    assert row[1:3] == ["metadata", "1b,1a,2b,2a,2u,3b,3a,3u"]


@pytest.mark.skipif(os.name != "posix", reason="needs a pseudo-terminal")
def test_progress_bar_only_on_a_terminal(tree):
    import fcntl
    import pty
    import struct
    import termios

    leader, follower = pty.openpty()
    fcntl.ioctl(follower, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 100, 0, 0))
    try:
        process = subprocess.run(
            [sys.executable, "-m", "vaskel", "--json", str(tree)],
            cwd=ROOT,
            stdout=subprocess.PIPE,
            stderr=follower,
            check=False,
        )
        os.close(follower)
        follower = -1
        terminal = b""
        while True:
            try:
                chunk = os.read(leader, 65536)
            except OSError:
                break
            if not chunk:
                break
            terminal += chunk
    finally:
        if follower >= 0:
            os.close(follower)
        os.close(leader)
    assert b"file/s" in terminal or b"s/file" in terminal  # the bar's rate
    assert b"5 file(s): " in terminal
    # stdout still carries only the records.
    assert [short(json.loads(line)) for line in process.stdout.decode().splitlines()] == expected_records(tree)
