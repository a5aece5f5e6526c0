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
import json
import os
import shutil
import subprocess
import sys
import sysconfig
from collections.abc import Iterable, Sequence
from dataclasses import dataclass, field
from pathlib import Path
from typing import IO, Any

from .batch import (
    COMPLIANT,
    ERROR,
    FAILED,
    LIMIT_NAMES,
    NOT_ESTABLISHED,
    PROFILE_CODES,
    Outcome,
    Validator,
    expand,
    json_line,
    ordered_map,
    profile_code,
    worse,
)

# ---------------------------------------------------------------------------
# Profiles and limits given on the command line


def _profile_argument(text: str) -> str:
    code = profile_code(text)
    if code is None:
        raise argparse.ArgumentTypeError(f"unknown validation profile: {text}")
    return code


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
    return frozenset(code for code in PROFILE_CODES if all(rule.checked for rule in profile_rules(rules, code)))


def list_rules(profile: str | None, as_json: bool, out: IO[str]) -> None:
    rules = rule_table()
    if profile is not None:
        rules = profile_rules(rules, profile)
    for rule in rules:
        if as_json:
            out.write(
                json_line(
                    {"rule": rule.rule, "category": rule.category, "profiles": list(rule.profiles), "checked": rule.checked}
                )
                + "\n"
            )
        else:
            status = "" if rule.checked else "\tnot checked"
            out.write(f"{rule.rule}\t{rule.category}\t{','.join(rule.profiles)}{status}\n")


# ---------------------------------------------------------------------------
# The batch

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
