"""Typed use of the public API, checked by mypy --strict (scripts/test.sh).

Nothing here runs under pytest: the functions only need to type-check. The
lines marked `type: ignore[...]` are misuses the stubs must reject; with
--strict (--warn-unused-ignores) a stub that accepted one would fail the
check.
"""

from __future__ import annotations

import json
from pathlib import Path

import vaskel
from vaskel import FailureCategory, SafetyLimits, ValidationProfile, ValidationReport
from vaskel.batch import Validator, profile_code


def summarise(path: Path) -> dict[str, int | str | bool | None]:
    limits = SafetyLimits(max_input_size=1 << 20)
    limits.max_object_count = 10_000
    report: ValidationReport = vaskel.validate_pdf(path, profile=ValidationProfile.PDFA_2B, limits=limits)
    first = report.failures[0] if report.failures else None
    object_number: int | None = first.object_id.object_number if first and first.object_id else None
    metadata: bool = first is not None and first.category is FailureCategory.METADATA
    return {
        "profile": report.profile.value,
        "compliant": report.is_compliant,
        "passed": report.rules.passed,
        "not_checked": report.rules.not_checked,
        "failed_checks": report.checks.failed,
        "pages": report.document.page_count,
        "version": report.document.version,
        "source": report.source,
        "object": object_number,
        "metadata": metadata,
    }


def from_bytes(data: bytes) -> bool:
    try:
        ok: bool = vaskel.is_pdf_compliant_bytes(data, profile="ua1", limits=SafetyLimits.unlimited())
        parsed: object = json.loads(vaskel.validate_pdf_bytes(data).to_json())
    except vaskel.ParseError:
        return False
    except (vaskel.SafetyLimitError, vaskel.ProfileError) as error:
        caught: vaskel.ValidationError = error
        return caught is None
    return ok and parsed is not None and vaskel.is_pdf_compliant(b"/tmp/x.pdf")


def command_line_helpers(path: str) -> list[str]:
    code: str | None = profile_code("PDF/A-2b")
    return [outcome.line for outcome in Validator(profile=code).outcomes(path)]


def misuses(report: ValidationReport, limits: SafetyLimits) -> None:
    vaskel.validate_pdf(3)  # type: ignore[arg-type]
    vaskel.validate_pdf_bytes("text")  # type: ignore[arg-type]
    vaskel.validate_pdf("x.pdf", profile=3)  # type: ignore[arg-type]
    vaskel.validate_pdf("x.pdf", "2b")  # type: ignore[call-arg]
    SafetyLimits(max_input_size="1")  # type: ignore[arg-type]
    report.is_compliant = True  # type: ignore[misc]
    limits.max_input_size = "1"  # type: ignore[assignment]
