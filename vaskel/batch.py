"""Batch validation shared by the command line, the Dask runner and the
service: finding the PDF files of paths, validating each file (against
every profile it declares) on N threads, and the outcomes as records.

Nothing here prints; vaskel.formats turns outcomes into text.
"""

from __future__ import annotations

import collections
import concurrent.futures
import dataclasses
import itertools
import json
import os
import sys
from collections.abc import Callable, Iterable, Iterator
from dataclasses import dataclass, field
from typing import IO, Any, TypeVar

from . import _engine
from . import (
    ProfileError,
    SafetyLimits,
    ValidationError,
    ValidationReport,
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
    None when the text names no profile; the validator's own reading."""
    return _engine.parse_profile(text)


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
    report: ValidationReport | None = None  # the report, when one was made

    def portable(self) -> Outcome:
        """This outcome without its report, which cannot be pickled (to
        send it between processes)."""
        return dataclasses.replace(self, report=None)


def json_line(record: dict[str, Any]) -> str:
    return json.dumps(record, ensure_ascii=False, separators=(",", ":"))


def error_message(error: BaseException) -> str:
    """The message of an error without the file name an OSError carries
    (outcomes name their file themselves)."""
    if isinstance(error, OSError) and error.strerror and error.filename is not None:
        return error.strerror
    return str(error)


def error_outcome(file: str, error: BaseException, profile: str | None = None) -> Outcome:
    record: dict[str, Any] = {"file": file}
    if profile is not None:
        record["profile"] = profile
    message = error_message(error)
    record["error"] = {"kind": type(error).__name__, "message": message}
    return Outcome(record, json_line(record), f"{file}: {message}", ERROR, is_error=True)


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
    return Outcome(record, line, str(report), status, failed, report=report)


def lazy_outcome(file: str, profile: str, failure_found: bool, not_checked: int = 0) -> Outcome:
    """A yes/no answer under `profile`: no when a failure was found; with
    no failure but rules of the profile not checked, compliance is not
    established."""
    record: dict[str, Any] = {"file": file, "profile": profile, "compliant": not failure_found and not not_checked}
    if failure_found:
        text, status = "not compliant", FAILED
    elif not_checked:
        record["not_checked"] = not_checked
        text, status = f"no failures, {not_checked} rule(s) not checked yet", NOT_ESTABLISHED
    else:
        text, status = "compliant", COMPLIANT
    return Outcome(record, json_line(record), f"{file}: {text} ({profile})\n", status)


@dataclass(frozen=True)
class Document:
    """One document to validate: a local path, or the bytes of a file read
    elsewhere; every question about it goes through here."""

    source: str | bytes
    limits: SafetyLimits | None = None

    def report(self, profile: str | None) -> ValidationReport:
        if isinstance(self.source, bytes):
            return validate_pdf_bytes(self.source, profile=profile, limits=self.limits)
        return validate_pdf(self.source, profile=profile, limits=self.limits)

    def compliance(self, profile: str | None) -> tuple[str, bool, int]:
        """(profile used, failure found, rules not checked)."""
        return _engine.compliance(self.source, profile=profile, limits=self.limits)

    def declared(self) -> list[str | ProfileError]:
        """The declared profiles, PDF/A first (see vaskel._engine)."""
        return _engine.declared_profiles(self.source, limits=self.limits)


@dataclass
class Validator:
    """How one file is validated: the profile (None: the declared one), the
    limits, and the yes/no pipeline or full reports."""

    profile: str | None = None
    limits: dict[str, int] | None = None
    lazy: bool = False

    def outcomes(self, path: str, name: str | None = None) -> list[Outcome]:
        """The outcomes of a local file, named `name` (default: the path)."""
        file = name if name is not None else display_path(path)
        return self._outcomes(file, Document(path, safety_limits(self.limits)))

    def outcomes_of_bytes(self, file: str, data: bytes) -> list[Outcome]:
        """The outcomes of a file read elsewhere (a URL), named `file`."""
        return self._outcomes(file, Document(data, safety_limits(self.limits)))

    def _outcomes(self, file: str, document: Document) -> list[Outcome]:
        if self.profile is not None:
            return [self._guarded(file, self.profile, document)]
        try:
            return [self._one(file, None, document)]
        except ProfileError as error:
            undeclared = error
        except (ValidationError, OSError) as error:
            return [error_outcome(file, error)]
        # A document declaring both a PDF/A and a PDF/UA profile is
        # validated against each.
        try:
            declared = document.declared()
        except (ValidationError, OSError):
            declared = []
        if len(declared) < 2:
            return [error_outcome(file, undeclared)]
        return [
            error_outcome(file, entry) if isinstance(entry, ProfileError) else self._guarded(file, entry, document)
            for entry in declared
        ]

    def _guarded(self, file: str, profile: str, document: Document) -> Outcome:
        try:
            return self._one(file, profile, document)
        except (ValidationError, OSError) as error:
            return error_outcome(file, error, profile)

    def _one(self, file: str, profile: str | None, document: Document) -> Outcome:
        if self.lazy:
            return lazy_outcome(file, *document.compliance(profile))
        return report_outcome(file, document.report(profile))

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
