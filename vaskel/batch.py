"""Batch validation shared by the command line, the Dask runner and the
service: finding the PDF files of paths, validating each file (against
every profile it declares) on N threads, the outcomes as records and their
summary, and the rule table.

Nothing here prints; vaskel.formats turns outcomes into text.

For Python callers, :func:`validate_declared` validates a document the way
the command line does without ``--profile``: against the profile it
declares, or against each when it declares both a PDF/A and a PDF/UA one.
"""

from __future__ import annotations

import collections
import concurrent.futures
import dataclasses
import functools
import itertools
import json
import os
from collections.abc import Callable, Iterable, Iterator, Sequence
from dataclasses import dataclass, field
from typing import IO, Any, TypeVar

from . import (
    ProfileError,
    SafetyLimits,
    ValidationError,
    ValidationReport,
    _engine,
    validate_pdf,
    validate_pdf_bytes,
)
from .catalogue import reported_id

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
    """One file to validate: the path as given, a path that could not be
    listed (`error` set), or a document read from standard input (`data`
    set, `path` naming it)."""

    path: str
    error: OSError | None = None
    data: bytes | None = None


STDIN_NAME = "<stdin>"


class StdinNotUnderstood(ValueError):
    """Standard input holds neither a PDF nor a list of paths."""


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


# A PDF header may follow up to this many bytes of other data.
_HEADER_WINDOW = 1024


def _read_up_to(stream: IO[bytes], size: int) -> bytes:
    chunks: list[bytes] = []
    while size > 0:
        chunk = stream.read(min(size, 1 << 20))
        if not chunk:
            break
        chunks.append(chunk)
        size -= len(chunk)
    return b"".join(chunks)


def _stdin_lines(head: bytes, stream: IO[bytes]) -> Iterator[str]:
    """The lines of `head` and what follows it on `stream`, as paths."""
    pending = head
    while True:
        chunk = stream.read(1 << 16)
        *lines, pending = (pending + chunk).split(b"\n")
        if not chunk:
            lines.append(pending)
        for line in lines:
            if b"\0" in line:
                raise StdinNotUnderstood("standard input holds binary data that is not a PDF; give paths, one a line")
            yield os.fsdecode(line.rstrip(b"\r"))
        if not chunk:
            return


def stdin_sources(stream: IO[bytes], max_input_size: int) -> Iterator[Source]:
    """Standard input: a PDF (its header within the first 1024 bytes) is
    one document, read up to one byte beyond `max_input_size` so that the
    validator refuses a larger one; anything else is paths, one a line,
    expanded like arguments. Binary data that is not a PDF raises
    StdinNotUnderstood."""
    head = _read_up_to(stream, _HEADER_WINDOW + 4)
    if b"%PDF-" in head:
        rest = _read_up_to(stream, max(0, min(max_input_size, 2**62) + 1 - len(head)))
        yield Source(STDIN_NAME, data=head + rest)
        return
    yield from expand(line for line in _stdin_lines(head, stream) if line.strip())


def expand(
    arguments: Iterable[str], stdin: IO[bytes] | None = None, max_input_size: int = SafetyLimits.DEFAULT_MAX_INPUT_SIZE
) -> Iterator[Source]:
    """The files of the arguments: a directory gives its PDF files, ``-``
    gives what `stdin` holds (see stdin_sources), anything else is taken as
    a file (a missing one fails when it is read)."""
    for argument in arguments:
        if argument == "-" and stdin is not None:
            yield from stdin_sources(stdin, max_input_size)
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
    listing: str  # the report's text listing; empty for a yes/no answer or an error
    status: int
    failed_rules: list[str] = field(default_factory=list)
    is_error: bool = False
    report: ValidationReport | None = None  # the report, when one was made
    notes: list[str] = field(default_factory=list)  # how the file could be read, when that matters

    @property
    def file(self) -> str:
        return str(self.record["file"])

    @property
    def profile(self) -> str | None:
        """The profile's short code, when one was used."""
        profile = self.record.get("profile")
        return None if profile is None else str(profile)

    def portable(self) -> Outcome:
        """This outcome without its report, which cannot be pickled (to
        send it between processes)."""
        return dataclasses.replace(self, report=None)

    def with_notes(self, notes: list[str]) -> Outcome:
        """This outcome with `notes`, which its record carries too."""
        if not notes:
            return self
        record = {**self.record, "notes": notes}
        return dataclasses.replace(self, record=record, line=json_line(record), notes=notes)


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
    return Outcome(record, json_line(record), "", ERROR, is_error=True)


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
        status = FAILED
    elif not_checked:
        record["not_checked"] = not_checked
        status = NOT_ESTABLISHED
    else:
        status = COMPLIANT
    return Outcome(record, json_line(record), "", status)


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

    @functools.cached_property
    def state(self) -> dict[str, bool]:
        """How the document could be read (see vaskel._engine); asked once."""
        return _engine.document_state(self.source, limits=self.limits)

    def profiles_declared_after(self, undeclared: ProfileError) -> list[str | ProfileError]:
        """After validating without a profile ended in `undeclared`: for a
        document declaring both a PDF/A and a PDF/UA profile, what each
        declares; otherwise raises `undeclared`."""
        declared = self.declared()
        if len(declared) < 2:
            raise undeclared
        return declared


def reading_notes(state: dict[str, bool]) -> list[str]:
    """What a report on a document read in this state should say first."""
    notes = []
    if state.get("xref_rebuilt"):
        notes.append(
            "the file is damaged or cut short: its cross-reference table could not be read "
            "and was rebuilt from the objects found"
        )
    if state.get("needs_password"):
        notes.append("the file is encrypted with a password: only what is readable without it was checked")
    return notes


def diagnosed(error: ProfileError, document: Document) -> ProfileError:
    """A missing or unreadable profile declaration explained by the state
    of the file when that is the cause: encrypted, or damaged."""
    try:
        state = document.state
    except (ValidationError, OSError):
        return error
    if state.get("needs_password"):
        return ProfileError(
            "document is encrypted with a password, so its profile declaration cannot be read; "
            "validate it against an explicit profile to check what is readable without the password"
        )
    if state.get("xref_rebuilt"):
        return ProfileError(
            "document is damaged or cut short (its cross-reference table could not be read) and no valid "
            "profile declaration was found in what remains; validate it against an explicit profile "
            "to check what could be read"
        )
    return error


def validate_declared(
    source: str | os.PathLike[str] | bytes, *, limits: SafetyLimits | None = None
) -> list[ValidationReport]:
    """The reports of a document (a path, or its bytes) against the profile
    it declares, or against each, PDF/A first, when it declares both a
    PDF/A and a PDF/UA profile (``validate_pdf`` raises ProfileError for
    such a document). Raises what ``validate_pdf`` raises; ProfileError
    also when one of the two declarations names no supported profile."""
    document = Document(source if isinstance(source, bytes) else os.fspath(source), limits)
    try:
        return [document.report(None)]
    except ProfileError as error:
        declared = document.profiles_declared_after(error)
    reports = []
    for entry in declared:
        if isinstance(entry, ProfileError):
            raise entry
        reports.append(document.report(entry))
    return reports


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
        try:
            declared = document.profiles_declared_after(undeclared)
        except ProfileError as error:
            return [error_outcome(file, diagnosed(error, document))]
        except (ValidationError, OSError) as error:
            return [error_outcome(file, error)]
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
        report = document.report(profile)
        outcome = report_outcome(file, report)
        if report.is_compliant:
            return outcome
        # Only a report with failures can come from a damaged or encrypted
        # file; asking costs a second reading of the file.
        try:
            return outcome.with_notes(reading_notes(document.state))
        except (ValidationError, OSError):
            return outcome

    def source_outcomes(self, source: Source) -> list[Outcome]:
        if source.error is not None:
            return [error_outcome(display_path(source.path), source.error)]
        if source.data is not None:
            return self.outcomes_of_bytes(source.path, source.data)
        return self.outcomes(source.path)


# ---------------------------------------------------------------------------
# Running on N threads

T = TypeVar("T")
R = TypeVar("R")


def ordered_map(function: Callable[[T], R], items: Iterable[T], jobs: int) -> Iterator[R]:
    """`function` over `items` on `jobs` threads, results in item order,
    with a bounded number of items in flight (inputs can be millions).
    When the caller stops early (an interrupt), items not started are
    dropped."""
    if jobs == 1:
        yield from map(function, items)
        return
    window: collections.deque[concurrent.futures.Future[R]] = collections.deque()
    iterator = iter(items)
    pool = concurrent.futures.ThreadPoolExecutor(max_workers=jobs)
    try:
        for item in itertools.islice(iterator, jobs * 4):
            window.append(pool.submit(function, item))
        while window:
            result = window.popleft().result()
            for item in itertools.islice(iterator, 1):
                window.append(pool.submit(function, item))
            yield result
    finally:
        pool.shutdown(wait=False, cancel_futures=True)


@dataclass
class Summary:
    """Counts over the files of a batch; a file that was validated against
    two profiles counts once, with the stronger of its two statuses."""

    files: int = 0
    by_status: collections.Counter[int] = field(default_factory=collections.Counter)
    failing_rules: collections.Counter[str] = field(default_factory=collections.Counter)
    status: int = COMPLIANT

    def add(self, outcomes: Sequence[Outcome]) -> None:
        status = COMPLIANT
        for outcome in outcomes:
            status = worse(status, outcome.status)
            self.failing_rules.update(outcome.failed_rules)
        self.files += 1
        self.by_status[status] += 1
        self.status = worse(self.status, status)


# ---------------------------------------------------------------------------
# The rule table


@dataclass(frozen=True)
class Rule:
    rule: str
    category: str
    profiles: tuple[str, ...]
    checked: bool


def rule_table() -> list[Rule]:
    """The validator's rule table: ids in their stored (PDF/A-1) form with
    every profile that checks them."""
    return [Rule(*row) for row in _engine.rule_table()]


def profile_rules(rules: Iterable[Rule], profile: str) -> list[Rule]:
    """The rules of one profile under their reported ids; rows that share
    an id once rewritten are one rule, checked when every row is."""
    merged: dict[str, Rule] = {}
    for row in rules:
        if profile not in row.profiles:
            continue
        rule = reported_id(row.rule, profile)
        known = merged.get(rule)
        checked = row.checked and (known is None or known.checked)
        merged[rule] = Rule(rule, row.category, (profile,), checked)
    return sorted(merged.values(), key=lambda rule: rule.rule.encode())
