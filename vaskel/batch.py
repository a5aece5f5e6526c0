"""Batch validation shared by the command line, the Dask runner and the
service: finding the PDF files of paths, validating each file (against
every profile it declares) on N threads, and the outcomes as records.

Nothing here prints; vaskel.formats turns outcomes into text.
"""

from __future__ import annotations

import collections
import concurrent.futures
import itertools
import json
import os
import re
import sys
import unicodedata
from collections.abc import Callable, Iterable, Iterator
from dataclasses import dataclass, field
from typing import IO, Any, TypeVar

from . import (
    ProfileError,
    SafetyLimits,
    ValidationError,
    ValidationReport,
    is_pdf_compliant,
    is_pdf_compliant_bytes,
    validate_pdf,
    validate_pdf_bytes,
)

# Exit statuses, listed from the weakest to the strongest: a batch reports
# the strongest status of its files.
COMPLIANT, NOT_ESTABLISHED, FAILED, ERROR = 0, 3, 1, 2
_SEVERITY = [COMPLIANT, NOT_ESTABLISHED, FAILED, ERROR]


def worse(status: int, other: int) -> int:
    return max(status, other, key=_SEVERITY.index)


# ---------------------------------------------------------------------------
# Profiles and limits

PROFILE_CODES = ("1b", "1a", "2b", "2a", "2u", "3b", "3a", "3u", "ua1")


def profile_code(text: str) -> str | None:
    """The short code of a profile text ("PDF/A-2b", "pdfua1", " 2B "), or
    None when the text names no profile. Reads texts the way the validator
    does, so that a profile the validator accepts is accepted here too."""
    key = "".join(ch for ch in text.strip() if ch not in "-/_")
    key = "".join(ch.lower() if "A" <= ch <= "Z" else ch for ch in key)
    if len(key) > 4 and key.startswith("pdfua"):
        key = "ua" + key[5:]
    elif len(key) >= 4 and key.startswith("pdfa"):
        key = key[4:]
    elif len(key) == 4:
        return None
    return key if key in PROFILE_CODES else None


LIMIT_NAMES = (
    "max_input_size",
    "max_decoded_stream_size",
    "max_total_decoded_content_size",
    "max_form_invocations",
    "max_object_count",
    "max_reference_depth",
    "max_xref_revisions",
    "max_table_span",
    "max_table_grid_rows",
    "max_table_grid_columns",
    "max_table_grid_cells",
    "max_unicode_cmap_mappings",
)


def safety_limits(values: dict[str, int] | None) -> SafetyLimits | None:
    return None if not values else SafetyLimits(**values)


# ---------------------------------------------------------------------------
# Inputs


@dataclass
class Source:
    """One file to validate: the path as given, or a path that could not be
    listed (`error` set)."""

    path: str
    error: OSError | None = None


def is_pdf_name(name: str) -> bool:
    return name.lower().endswith(".pdf")


def walk(directory: str) -> Iterator[Source]:
    """Every ``*.pdf`` file below `directory` (any case), in name order;
    a folder that cannot be listed becomes a Source with its error."""
    errors: list[OSError] = []
    for root, folders, files in os.walk(directory, onerror=errors.append):
        while errors:
            error = errors.pop()
            yield Source(error.filename or root, error)
        folders.sort()
        for name in sorted(files):
            if is_pdf_name(name):
                yield Source(os.path.join(root, name))
    for error in errors:
        yield Source(error.filename or directory, error)


def expand(arguments: Iterable[str], stdin: IO[str] | None = None) -> Iterator[Source]:
    """The files of the arguments: a directory gives its PDF files, ``-``
    gives the paths read from `stdin` (one a line, expanded the same way),
    anything else is taken as a file (a missing one fails when it is read)."""
    for argument in arguments:
        if argument == "-":
            lines = (line.rstrip("\r\n") for line in (stdin or sys.stdin))
            yield from expand((line for line in lines if line.strip()), None)
        elif os.path.isdir(argument):
            yield from walk(argument)
        else:
            yield Source(argument)


# ---------------------------------------------------------------------------
# Validating one file


def display_path(path: str | bytes | os.PathLike[Any]) -> str:
    """A path as the reports write it: undecodable bytes become U+FFFD."""
    return os.fsencode(path).decode("utf-8", "replace")


@dataclass
class Outcome:
    """The result of one validation of one file against one profile."""

    record: dict[str, Any]  # the JSON object printed with --json
    line: str  # that object as one line of JSON
    text: str  # the text output (a report, or one line)
    status: int
    failed_rules: list[str] = field(default_factory=list)
    is_error: bool = False


def json_line(record: dict[str, Any]) -> str:
    return json.dumps(record, ensure_ascii=False, separators=(",", ":"))


def error_outcome(file: str, error: BaseException, profile: str | None = None) -> Outcome:
    record: dict[str, Any] = {"file": file}
    if profile is not None:
        record["profile"] = profile
    record["error"] = {"kind": type(error).__name__, "message": str(error)}
    return Outcome(record, json_line(record), f"{file}: {error}", ERROR, is_error=True)


def report_outcome(file: str, report: ValidationReport) -> Outcome:
    line = report.to_json()
    loaded = json.loads(line)
    record = {"file": file, **loaded}
    if "file" not in loaded:  # validated from bytes
        line = json_line(record)
    if report.failures:
        status = FAILED
    elif report.is_compliant:
        status = COMPLIANT
    else:
        status = NOT_ESTABLISHED
    failed = list(dict.fromkeys(failure.rule_id for failure in report.failures))
    return Outcome(record, line, str(report), status, failed)


def lazy_outcome(file: str, profile: str | None, compliant: bool) -> Outcome:
    """A yes/no answer; `profile` None: the declared one (a yes does not say
    which it is)."""
    record = {"file": file, "profile": profile, "compliant": compliant}
    named = f" ({profile})" if profile else ""
    text = f"{file}: {'compliant' if compliant else 'not compliant'}{named}\n"
    return Outcome(record, json_line(record), text, COMPLIANT if compliant else FAILED)


def lazy_outcome_from_report(file: str, report: ValidationReport) -> Outcome:
    """The yes/no answer taken from a report, for files whose yes/no answer
    alone cannot tell a failure from rules not checked yet."""
    outcome = report_outcome(file, report)
    code = report.profile.value
    record: dict[str, Any] = {"file": file, "profile": code, "compliant": report.is_compliant}
    if outcome.status == NOT_ESTABLISHED:
        record["not_checked"] = report.rules.not_checked
        text = f"{file}: no failures, {report.rules.not_checked} rule(s) not checked yet ({code})\n"
    else:
        text = f"{file}: {'compliant' if report.is_compliant else 'not compliant'} ({code})\n"
    return Outcome(record, json_line(record), text, outcome.status, outcome.failed_rules)


# The validator's answer for a document that declares both a PDF/A and a
# PDF/UA profile; the command line then validates it against each.
BOTH_DECLARED = (
    "document has an invalid validation profile declaration: "
    "both PDF/A and PDF/UA identification schemas are present"
)

# A dual declaration is first validated as PDF/A-2b, the PDF/A level such
# documents declare most often; when the identification rules fail, their
# messages name the declared values and the document is validated again
# against the profile those values identify.
_FIRST_GUESS = "2b"
_DECLARED_VALUES = re.compile(r"XMP declares PDF/A (part|conformance) values (\[.*?\]), expected exactly ", re.S)
_QUOTED = re.compile(r'"((?:[^"\\]|\\u\{[0-9a-fA-F]+\}|\\.)*)"')
_ESCAPES = {"t": "\t", "r": "\r", "n": "\n", "0": "\0"}


def _unquote(text: str) -> str:
    def replace(match: re.Match[str]) -> str:
        body = match.group(0)[1:]
        if body.startswith("u{"):
            code = int(body[2:-1], 16)
            return chr(code) if code <= 0x10FFFF else "\ufffd"
        return _ESCAPES.get(body, body)

    return re.sub(r"\\u\{[0-9a-fA-F]+\}|\\.", replace, text)


def _quoted_list(text: str) -> list[str] | None:
    """The items of a bracketed list of quoted texts: ``["2", "3"]``."""
    inner = text[1:-1]
    items = [_unquote(match.group(1)) for match in _QUOTED.finditer(inner)]
    return items if _QUOTED.sub("", inner).replace(",", "").strip() == "" else None


def _xmp_integer(text: str) -> int | None:
    """An XMP integer: an optional sign and decimal digits of any script."""
    digits = text[1:] if text[:1] in "+-" else text
    if not digits or not all(unicodedata.category(ch) == "Nd" for ch in digits):
        return None
    value = int("".join(str(unicodedata.decimal(ch)) for ch in digits))
    value = -value if text.startswith("-") else value
    return value if -(2**31) <= value < 2**31 else None


def declared_pdfa_profile(report: ValidationReport) -> str | None:
    """The PDF/A profile a document declares, read from its report under
    the first guess: the guess itself when its identification rules hold,
    else the profile the values quoted by their failures identify."""
    prefix = "PDFA" + _FIRST_GUESS.upper() + "-ID-"
    values: dict[str, list[str] | None] = {"part": ["2"], "conformance": ["B"]}
    for failure in report.failures:
        if failure.rule_id in (prefix + "PART-001", prefix + "CONFORMANCE-001"):
            match = _DECLARED_VALUES.match(failure.message)
            if match is None:
                return None
            values[match.group(1)] = _quoted_list(match.group(2))
    parts, conformances = values["part"], values["conformance"]
    if parts is None or conformances is None or len(parts) != 1 or len(conformances) != 1:
        return None
    part = _xmp_integer(parts[0])
    code = f"{part}{conformances[0].lower()}" if conformances[0] in ("A", "B", "U") else ""
    return code if code in PROFILE_CODES[:8] else None


@dataclass
class Validator:
    """How one file is validated: the profile (None: the declared one), the
    limits, and the yes/no pipeline or full reports."""

    profile: str | None = None
    limits: dict[str, int] | None = None
    lazy: bool = False
    # Profiles whose rules are all checked: for those a "no" from the
    # yes/no pipeline means a failure. None: not known, so every "no" is
    # settled with a report.
    fully_checked: frozenset[str] | None = None

    def outcomes(self, path: str, name: str | None = None) -> list[Outcome]:
        """The outcomes of a local file, named `name` (default: the path)."""
        limits = safety_limits(self.limits)
        return self._outcomes(
            name if name is not None else display_path(path),
            lambda profile: validate_pdf(path, profile=profile, limits=limits),
            lambda profile: is_pdf_compliant(path, profile=profile, limits=limits),
        )

    def outcomes_of_bytes(self, file: str, data: bytes) -> list[Outcome]:
        """The outcomes of a file read elsewhere (a URL), named `file`."""
        limits = safety_limits(self.limits)
        return self._outcomes(
            file,
            lambda profile: validate_pdf_bytes(data, profile=profile, limits=limits),
            lambda profile: is_pdf_compliant_bytes(data, profile=profile, limits=limits),
        )

    def _outcomes(
        self,
        file: str,
        report: Callable[[str | None], ValidationReport],
        comply: Callable[[str | None], bool],
    ) -> list[Outcome]:
        try:
            return [self._one(file, self.profile, report, comply)]
        except ProfileError as error:
            if self.profile is not None or str(error) != BOTH_DECLARED:
                return [error_outcome(file, error)]
        except (ValidationError, OSError) as error:
            return [error_outcome(file, error, self.profile)]
        return self._both_declared(file, report, comply)

    def _one(
        self,
        file: str,
        profile: str | None,
        report: Callable[[str | None], ValidationReport],
        comply: Callable[[str | None], bool],
    ) -> Outcome:
        if not self.lazy:
            return report_outcome(file, report(profile))
        if profile is not None and comply(profile):
            return lazy_outcome(file, profile, True)
        if profile is not None and self.fully_checked is not None and profile in self.fully_checked:
            return lazy_outcome(file, profile, False)
        if profile is None and comply(None):
            return lazy_outcome(file, None, True)
        return lazy_outcome_from_report(file, report(profile))

    def _both_declared(
        self,
        file: str,
        report: Callable[[str | None], ValidationReport],
        comply: Callable[[str | None], bool],
    ) -> list[Outcome]:
        outcomes: list[Outcome] = []
        try:
            guess = report(_FIRST_GUESS)
            declared = declared_pdfa_profile(guess)
            if declared is None:
                outcomes.append(error_outcome(file, ProfileError(BOTH_DECLARED)))
            elif declared == _FIRST_GUESS and not self.lazy:
                outcomes.append(report_outcome(file, guess))
            elif declared == _FIRST_GUESS:
                outcomes.append(lazy_outcome_from_report(file, guess))
            else:
                outcomes.append(self._one(file, declared, report, comply))
        except (ValidationError, OSError) as error:
            outcomes.append(error_outcome(file, error))
        try:
            outcomes.append(self._one(file, "ua1", report, comply))
        except (ValidationError, OSError) as error:
            outcomes.append(error_outcome(file, error, "ua1"))
        return outcomes

    def source_outcomes(self, source: Source) -> list[Outcome]:
        if source.error is not None:
            return [error_outcome(display_path(source.path), source.error)]
        return self.outcomes(source.path)


# ---------------------------------------------------------------------------
# Running on N threads

T = TypeVar("T")
R = TypeVar("R")


def ordered_map(function: Callable[[T], R], items: Iterable[T], jobs: int) -> Iterator[R]:
    """`function` over `items` on `jobs` threads, results in item order,
    with a bounded number of items in flight (inputs can be millions)."""
    if jobs == 1:
        yield from map(function, items)
        return
    window: collections.deque[concurrent.futures.Future[R]] = collections.deque()
    iterator = iter(items)
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for item in itertools.islice(iterator, jobs * 4):
            window.append(pool.submit(function, item))
        while window:
            result = window.popleft().result()
            for item in itertools.islice(iterator, 1):
                window.append(pool.submit(function, item))
            yield result
