"""The command line ``python -m vaskel``: output forms, order and exit status."""

import subprocess
import sys
from pathlib import Path

import pytest

from vaskel import validate_pdf
from pdf_builder import minimal_pdf, pdfa_document

ROOT = Path(__file__).resolve().parents[3]


def run(*args):
    return subprocess.run(
        [sys.executable, "-m", "vaskel", *map(str, args)], cwd=ROOT, capture_output=True, text=True, check=False
    )


@pytest.fixture
def files(write_pdf):
    """Three compliant PDF/A-2b files."""
    return [write_pdf(pdfa_document(2, "b"), f"file{index}.pdf") for index in range(3)]


def text_report(path, profile="2b"):
    """What the text output shows for a file: its name, the report, the
    verdict."""
    report = validate_pdf(path, profile=profile)
    verdict = "compliant" if report.is_compliant else "not compliant"
    return f"File: {path}\n{report}Verdict: {verdict}\n"


def status_without_failures(path) -> int:
    """The status for a file without failures: 0, or 3 while rules of its
    profile are not checked yet, so that compliance is not established."""
    return 3 if validate_pdf(path, profile="2b").rules.not_checked else 0


def test_text_reports_in_argument_order(files):
    result = run("--profile", "2b", "--jobs", "3", *files)
    status = status_without_failures(files[0])
    assert result.returncode == status
    # The count of files not established appears only when there are some.
    counts = "3 compliant, 0 not compliant" if status == 0 else "0 compliant, 0 not compliant, 3 not established (rules not checked yet)"
    assert result.stderr == f"3 file(s): {counts}, 0 error(s)\n"
    assert result.stdout == "\n".join(map(text_report, files))


def test_json_lines(files):
    result = run("--json", "--profile", "PDF/A-2b", *reversed(files))
    assert result.returncode == status_without_failures(files[0])
    assert result.stdout.splitlines() == [validate_pdf(path, profile="2b").to_json() for path in reversed(files)]


def test_unvalidated_file_gives_status_2_and_the_others_are_still_reported(files, tmp_path):
    missing = tmp_path / "missing.pdf"
    garbage = tmp_path / "garbage.pdf"
    garbage.write_bytes(b"not a PDF\n")
    result = run("--profile", "2b", files[0], missing, garbage, files[1])
    assert result.returncode == 2
    lines = result.stderr.splitlines()
    assert lines[0].startswith(f"{missing} (PDF/A-2b): could not be validated: could not read input: ")
    assert lines[1].startswith(f"{garbage} (PDF/A-2b): could not be validated: PDF parser rejected the input: ")
    assert lines[2].endswith(", 2 error(s)")
    assert result.stdout == "\n".join(map(text_report, files[:2]))


def test_document_without_declared_profile(write_pdf):
    path = write_pdf(minimal_pdf())
    result = run(path)
    assert result.returncode == 2
    assert result.stderr == (
        f"{path}: could not be validated: "
        "document does not declare a PDF/A or PDF/UA validation profile; an explicit profile is required\n"
    )


def test_non_compliant_file_gives_status_1(files, write_pdf):
    spoiled = write_pdf(minimal_pdf(file_id=False, binary_comment=False), "spoiled.pdf")
    result = run("--profile", "2b", files[0], spoiled)
    assert result.returncode == 1
    assert result.stdout == text_report(files[0]) + "\n" + text_report(spoiled)
    assert result.stdout.endswith("Verdict: not compliant\n")


def test_unknown_profile_is_a_usage_error(files):
    result = run("--profile", "pdfa-9z", files[0])
    assert result.returncode == 2
    assert "usage:" in result.stderr
    assert "unknown validation profile: pdfa-9z" in result.stderr
    assert result.stdout == ""


@pytest.mark.parametrize("args", [[], ["--jobs", "0", "x.pdf"]])
def test_usage_errors(args):
    result = run(*args)
    assert result.returncode == 2
    assert "usage:" in result.stderr
