"""Command line: ``vaskel`` (installed) or ``python -m vaskel``.

Validates files, directories (every ``*.pdf`` below them, in any case) and
paths read from standard input (``-``), prints one text report per file or,
with ``--json``, one JSON object per line (errors included), shows a progress
bar on a terminal and closes with a summary on stderr.

Exit status: 2 when at least one file could not be validated (the others
are still validated); else 1 when at least one file has failures; else 3 when
a file had no failures but some rules of its profile are not checked yet, so
that compliance cannot be established; else 0: every file is compliant.
"""

from __future__ import annotations

import argparse
import collections
import concurrent.futures
import itertools
import json
import os
import re
import shutil
import subprocess
import sys
import sysconfig
import unicodedata
from collections.abc import Callable, Iterable, Iterator, Sequence
from dataclasses import dataclass, field
from pathlib import Path
from typing import IO, Any, TypeVar

from . import (
    ProfileError,
    SafetyLimits,
    ValidationError,
    ValidationProfile,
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
# Profiles and limits given on the command line

_PROFILE_CODES = ("1b", "1a", "2b", "2a", "2u", "3b", "3a", "3u", "ua1")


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
    return key if key in _PROFILE_CODES else None


def _profile_argument(text: str) -> str:
    code = profile_code(text)
    if code is None:
        raise argparse.ArgumentTypeError(f"unknown validation profile: {text}")
    return code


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


def parse_limits(texts: Sequence[str]) -> dict[str, int]:
    """``KEY=VALUE`` settings (several per text, separated by commas) as a
    dict of SafetyLimits fields. Keys are field names, with or without
    ``max_``, ``-`` read as ``_``; values are non-negative integers or
    ``unlimited``. Raises ValueError with a readable message."""
    limits: dict[str, int] = {}
    for text in texts:
        for item in filter(None, (part.strip() for part in text.split(","))):
            key, equals, value = item.partition("=")
            name = key.strip().lower().replace("-", "_")
            if not name.startswith("max_"):
                name = "max_" + name
            if not equals or name not in LIMIT_NAMES:
                raise ValueError(f"expected KEY=VALUE with KEY one of {', '.join(LIMIT_NAMES)}: {item}")
            value = value.strip()
            if value.lower() == "unlimited":
                limits[name] = 2**64 - 1
                continue
            if not value.isascii() or not value.isdigit() or int(value) >= 2**64:
                raise ValueError(f"{name}: expected a non-negative 64-bit integer or 'unlimited': {value}")
            limits[name] = int(value)
    return limits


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


def _json_line(record: dict[str, Any]) -> str:
    return json.dumps(record, ensure_ascii=False, separators=(",", ":"))


def error_outcome(file: str, error: BaseException, profile: str | None = None) -> Outcome:
    record: dict[str, Any] = {"file": file}
    if profile is not None:
        record["profile"] = profile
    record["error"] = {"kind": type(error).__name__, "message": str(error)}
    return Outcome(record, _json_line(record), f"{file}: {error}", ERROR, is_error=True)


def report_outcome(file: str, report: ValidationReport) -> Outcome:
    line = report.to_json()
    loaded = json.loads(line)
    record = {"file": file, **loaded}
    if "file" not in loaded:  # validated from bytes
        line = _json_line(record)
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
    return Outcome(record, _json_line(record), text, COMPLIANT if compliant else FAILED)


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
    return Outcome(record, _json_line(record), text, outcome.status, outcome.failed_rules)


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
    return code if code in _PROFILE_CODES[:8] else None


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
# The rule table


def _vaskel_check() -> str | None:
    """The vaskel-check program built with this package: the build tree of
    a checkout, the interpreter's scripts folder, or the PATH."""
    package = Path(__file__).resolve().parent
    candidates = []
    if os.environ.get("VASKEL_BUILD_DIR"):
        candidates.append(Path(os.environ["VASKEL_BUILD_DIR"]) / "vaskel-check")
    candidates.append(package.parent / "build" / "vaskel-check")
    candidates.append(Path(sysconfig.get_path("scripts")) / "vaskel-check")
    for candidate in candidates:
        if candidate.is_file() and os.access(candidate, os.X_OK):
            return str(candidate)
    return shutil.which("vaskel-check")


@dataclass(frozen=True)
class Rule:
    rule: str
    category: str
    profiles: tuple[str, ...]
    checked: bool


def rule_table() -> list[Rule]:
    """The validator's rule table as vaskel-check prints it: ids in their
    stored (PDF/A-1) form with every profile that checks them."""
    program = _vaskel_check()
    if program is None:
        raise OSError("vaskel-check, which prints the rule table, was not found")
    output = subprocess.run([program, "--list-rules"], capture_output=True, text=True, check=True).stdout
    rules = []
    for line in output.splitlines():
        rule, codes, category, status = line.split("\t")
        rules.append(Rule(rule, category, tuple(filter(None, codes.split(","))), status == "checked"))
    return rules


def reported_id(rule: str, profile: str) -> str:
    """A stored rule id as reports under `profile` write it."""
    if profile[0] in "23" and rule[:7] in ("PDFA1A-", "PDFA1B-"):
        return f"PDFA{profile.upper()}-{rule[7:]}"
    return rule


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


def fully_checked_profiles(rules: Sequence[Rule]) -> frozenset[str]:
    return frozenset(code for code in _PROFILE_CODES if all(rule.checked for rule in profile_rules(rules, code)))


def list_rules(profile: str | None, as_json: bool, out: IO[str]) -> None:
    rules = rule_table()
    if profile is not None:
        rules = profile_rules(rules, profile)
    for rule in rules:
        if as_json:
            out.write(
                _json_line(
                    {"rule": rule.rule, "category": rule.category, "profiles": list(rule.profiles), "checked": rule.checked}
                )
                + "\n"
            )
        else:
            status = "" if rule.checked else "\tnot checked"
            out.write(f"{rule.rule}\t{rule.category}\t{','.join(rule.profiles)}{status}\n")


# ---------------------------------------------------------------------------
# The batch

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

    def text(self, top: int = 5) -> str:
        counts = self.by_status
        lines = [
            f"{self.files} file(s): {counts[COMPLIANT]} compliant, {counts[FAILED]} not compliant, "
            f"{counts[NOT_ESTABLISHED]} not established (rules not checked yet), {counts[ERROR]} error(s)"
        ]
        if self.failing_rules:
            common = ", ".join(f"{rule} ({count})" for rule, count in self.failing_rules.most_common(top))
            lines.append(f"most frequent failing rules: {common}")
        return "\n".join(lines) + "\n"


class Progress:
    """A progress bar on stderr when stderr is a terminal (tqdm), and the
    writes that must not tear it."""

    def __init__(self, total: int | None, enabled: bool) -> None:
        self.bar: Any = None
        if enabled:
            try:
                from tqdm import tqdm
            except ImportError:  # the bar is a convenience; run without it
                return
            self.bar = tqdm(total=total, unit="file", file=sys.stderr, dynamic_ncols=True, leave=False)

    def write(self, text: str, stream: IO[str]) -> None:
        if self.bar is not None:
            self.bar.clear()
        stream.write(text)
        stream.flush()
        if self.bar is not None:
            self.bar.refresh()

    def advance(self) -> None:
        if self.bar is not None:
            self.bar.update(1)

    def close(self) -> None:
        if self.bar is not None:
            self.bar.close()


def emit_batch(
    results: Iterable[list[Outcome]],
    total: int | None,
    as_json: bool,
    progress_enabled: bool,
    summary: Summary,
    separate: bool = True,
) -> None:
    """Prints the outcomes in order and fills the summary; text reports are
    `separate`d by a blank line."""
    progress = Progress(total, progress_enabled)
    printed = False
    try:
        for outcomes in results:
            summary.add(outcomes)
            for outcome in outcomes:
                if as_json:
                    progress.write(outcome.line + "\n", sys.stdout)
                elif outcome.is_error:
                    progress.write(outcome.text + "\n", sys.stderr)
                else:
                    progress.write(("\n" if printed and separate else "") + outcome.text, sys.stdout)
                    printed = True
            progress.advance()
    finally:
        progress.close()


def _positive_int(text: str) -> int:
    value = int(text)
    if value < 1:
        raise argparse.ArgumentTypeError(f"must be at least 1: {text}")
    return value


def parser(prog: str | None = None) -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog=prog or "vaskel",
        description="Validate PDF files against a PDF/A or PDF/UA profile. "
        "Exit status: 0 every file compliant, 1 a file has failures, 2 a file could not be validated, "
        "3 no failures but rules of the profile not checked yet.",
    )
    parser.add_argument(
        "--profile",
        type=_profile_argument,
        help="profile such as 2b, PDF/A-3u or ua1 (default: the profile the document declares; "
        "a document declaring both a PDF/A and a PDF/UA profile is validated against each)",
    )
    parser.add_argument("--json", action="store_true", help="print one JSON object per file (errors included)")
    parser.add_argument("--lazy", action="store_true", help="only the yes/no answer, stopping at the first failure")
    parser.add_argument(
        "--limits",
        action="append",
        default=[],
        metavar="KEY=VALUE",
        help="a safety limit, e.g. max_input_size=1048576 (repeatable, or comma-separated; VALUE may be 'unlimited')",
    )
    parser.add_argument("--jobs", type=_positive_int, help="number of files validated at the same time")
    parser.add_argument("--dask", metavar="SCHEDULER_ADDRESS", help="validate on a Dask cluster (pip install vaskel[dask])")
    parser.add_argument("--list-rules", action="store_true", help="print the rule table (of --profile, if given)")
    parser.add_argument("--no-progress", action="store_true", help="no progress bar, even on a terminal")
    parser.add_argument("paths", nargs="*", metavar="PATH", help="PDF file, directory, or - to read paths from stdin")
    return parser


def main(argv: Sequence[str] | None = None, prog: str | None = None) -> int:
    argv = list(sys.argv[1:] if argv is None else argv)
    if argv[:1] == ["serve"]:
        from .service.command import main as serve

        return serve(argv[1:], f"{prog or 'vaskel'} serve")
    arguments = parser(prog)
    args = arguments.parse_args(argv)
    try:
        limits = parse_limits(args.limits)
    except ValueError as error:
        arguments.error(f"--limits: {error}")
    if args.list_rules:
        try:
            list_rules(args.profile, args.json, sys.stdout)
        except (OSError, subprocess.CalledProcessError) as error:
            print(f"vaskel: {error}", file=sys.stderr)
            return ERROR
        return COMPLIANT
    if not args.paths:
        arguments.error("no PATH given (a file, a directory, or - for paths on stdin)")

    sources = list(expand(args.paths))
    fully_checked = None
    if args.lazy:
        try:
            fully_checked = fully_checked_profiles(rule_table())
        except (OSError, subprocess.CalledProcessError, ValueError):
            fully_checked = None  # every "no" is then settled with a report
    validator = Validator(args.profile, limits or None, args.lazy, fully_checked)
    progress = len(sources) > 1 and not args.no_progress and sys.stderr.isatty()
    summary = Summary()
    if args.dask:
        from .dask import cluster_outcomes

        results: Iterable[list[Outcome]] = cluster_outcomes(args.dask, sources, validator)
    else:
        jobs = args.jobs or min(max(len(sources), 1), os.cpu_count() or 1)
        results = ordered_map(validator.source_outcomes, sources, jobs)
    try:
        emit_batch(results, len(sources), args.json, progress, summary, separate=not args.lazy)
    except BrokenPipeError:
        # The reader of stdout went away (`| head`): stop without a traceback.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return summary.status
    if len(sources) != 1:
        sys.stderr.write(summary.text())
    return summary.status


if __name__ == "__main__":
    sys.exit(main())
