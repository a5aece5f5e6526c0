"""Reading validation reports in the tests, written once: failures as plain
tuples, the findings of one rule, rule ids as each profile reports them, and
whether the lazy pipeline (the yes/no answer) found a failure."""

import functools
import os
import shutil
import subprocess
import tempfile
from pathlib import Path

import pytest

from vaskel import is_pdf_compliant_bytes, validate_pdf_bytes

ROOT = Path(__file__).resolve().parents[2]


def object_id(failure) -> tuple[int, int] | None:
    """The failure's object as (number, generation); None without one."""
    found = failure.object_id
    return None if found is None else (found.object_number, found.generation)


def unprefixed(rule_id: str) -> str:
    """The rule id without its profile: "PDFA2B-FONT-TYPE-001" -> "FONT-TYPE-001"."""
    return rule_id.split("-", 1)[1]


def reported_id(rule: str, profile: str) -> str:
    """A stored "PDFA1B-..." id as reported under `profile`: PDF/A-2 and
    PDF/A-3 name it after their own profile, the others keep it."""
    if profile[0] not in "23":
        return rule
    return f"PDFA{profile.upper()}-" + unprefixed(rule)


@functools.cache
def _checker() -> str:
    """The engine's command-line checker: of the build tree (VASKEL_BUILD_DIR,
    else build/), else the one on PATH."""
    build = Path(os.environ.get("VASKEL_BUILD_DIR", ROOT / "build"))
    for candidate in (build / "vaskel-check", shutil.which("vaskel-check")):
        if candidate is not None and Path(candidate).is_file():
            return str(candidate)
    pytest.fail("vaskel-check is not built (set VASKEL_BUILD_DIR to the CMake build tree)")


def lazy_finds_failure(data: bytes, profile: str | None, **options) -> bool:
    """Whether the lazy pipeline stops at a failure of `data` under `profile`.

    Its yes/no answer says no both for a failure and while rules of the
    profile are not checked yet; the command-line checker tells the two apart
    (status 1: a failure; 3: none found, rules not checked). A safety limit
    either ends a validation with an error or changes nothing, so once the
    answer came back under `options` the checker runs without limits."""
    if is_pdf_compliant_bytes(data, profile=profile, **options):
        return False
    with tempfile.TemporaryDirectory() as directory:
        path = Path(directory) / "document.pdf"
        path.write_bytes(data)
        chosen = [] if profile is None else ["--profile", profile]
        run = subprocess.run([_checker(), "--lazy", "--unlimited", *chosen, str(path)], capture_output=True, text=True)
    assert run.returncode in (1, 3), f"vaskel-check --lazy ended with status {run.returncode}: {run.stderr}"
    return run.returncode == 1


def rule_messages(report, *parts: str, prefixed: bool = True) -> list[tuple[str, str]]:
    """(rule id, message) of every failure in report order; with `parts`, only
    the failures whose rule id contains one of them. `prefixed=False` leaves
    the profile out of the rule id."""
    return [
        (f.rule_id if prefixed else unprefixed(f.rule_id), f.message)
        for f in report.failures
        if not parts or any(part in f.rule_id for part in parts)
    ]


def failures_of(data: bytes, profile: str, **options) -> tuple[list[tuple[str, str, tuple[int, int] | None]], int]:
    """(rule id, message, object id) of every failure of `data` under
    `profile`, and the number of failed checks. The lazy pipeline must find a
    failure exactly when the report holds one."""
    report = validate_pdf_bytes(data, profile=profile, **options)
    found = [(f.rule_id, f.message, object_id(f)) for f in report.failures]
    assert lazy_finds_failure(data, profile, **options) == bool(found)
    return found, report.checks.failed


def reported(data: bytes, profile: str, rule: str) -> tuple[list[tuple[str, tuple[int, int] | None]], int]:
    """(message, object id) of every failure of `rule` (given without its
    profile prefix), and the failed checks of the whole report. The lazy
    pipeline must find a failure exactly when the report holds one."""
    report = validate_pdf_bytes(data, profile=profile)
    assert lazy_finds_failure(data, profile) == bool(report.failures)
    return [(f.message, object_id(f)) for f in report.failures if unprefixed(f.rule_id) == rule], report.checks.failed


@functools.cache
def rule_table() -> list[tuple[str, frozenset[str], str, bool]]:
    """The engine's rule table: (stored id, profile codes, category, checked)."""
    run = subprocess.run([_checker(), "--list-rules"], capture_output=True, text=True, check=True)
    rows = []
    for line in run.stdout.splitlines():
        rule, codes, category, status = line.split("\t")
        rows.append((rule, frozenset(codes.split(",")), category, status == "checked"))
    return rows


def rules_not_checked(profile: str) -> int:
    """How many rules of `profile` the table marks as not checked yet, counted
    as reports count them: by reported id, each once."""
    checked: dict[str, bool] = {}
    for rule, codes, _, is_checked in rule_table():
        if profile in codes:
            reported = reported_id(rule, profile)
            checked[reported] = checked.get(reported, True) and is_checked
    return sum(1 for ok in checked.values() if not ok)

