"""Command line: ``vaskel`` (installed) or ``python -m vaskel``.

Validates files, directories (every ``*.pdf`` below them, in any case) and
standard input (``-``: a PDF, or paths one a line), prints one text report
per file or, with ``--json``, one JSON object per line (errors included),
shows a progress bar on a terminal and closes with a summary on stderr.
This module reads the arguments and dispatches: vaskel.batch validates,
vaskel.formats writes.

Exit status: 2 when at least one file could not be validated (the others
are still validated), when no PDF file was found, or for a usage error;
else 1 when at least one file has failures; else 3 when a file had no
failures but some rules of its profile are not checked yet, so that
compliance cannot be established; else 0: every file is compliant. 130
after an interrupt (Ctrl-C), with the summary of the files done.
"""

from __future__ import annotations

import argparse
import os
import sys
from collections.abc import Iterable, Iterator, Sequence
from contextlib import contextmanager
from typing import Any

from . import SafetyLimits, __version__
from .batch import (
    COMPLIANT,
    ERROR,
    LIMIT_NAMES,
    PROFILE_CODES,
    Outcome,
    StdinNotUnderstood,
    Summary,
    Validator,
    expand,
    ordered_map,
    profile_code,
    profile_rules,
    rule_table,
)
from .formats import Terminal, Writer, jsonl, text

INTERRUPTED = 130

# ---------------------------------------------------------------------------
# Arguments


def _profile_argument(text: str) -> str:
    code = profile_code(text)
    if code is None:
        raise argparse.ArgumentTypeError(
            f"unknown validation profile: {text} (valid: {', '.join(PROFILE_CODES)}, "
            "also written as PDF/A-2b, pdfa-2b, PDF/UA-1, ...)"
        )
    return code


def _positive_int(text: str) -> int:
    if not text.strip().isdigit() or int(text) < 1:
        raise argparse.ArgumentTypeError(f"expected a whole number of at least 1, not {text!r}")
    return int(text)


class _Once(argparse.Action):
    """An option that may be given only once."""

    def __call__(self, parser: argparse.ArgumentParser, namespace: argparse.Namespace, values: Any, option: Any = None) -> None:
        if getattr(namespace, self.dest) is not None:
            parser.error(f"argument {'/'.join(self.option_strings)}: given more than once")
        setattr(namespace, self.dest, values)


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


def parser(prog: str | None = None) -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog=prog or "vaskel",
        description="Validate PDF files against a PDF/A or PDF/UA profile. "
        "Exit status: 0 every file compliant, 1 a file has failures, 2 a file could not be validated, "
        "no PDF file was found, or a usage error, 3 no failures but rules of the profile not checked yet, "
        "130 interrupted.",
        epilog="'vaskel serve --help': the web service and page (pip install vaskel[serve]).",
    )
    parser.add_argument("--version", action="version", version=f"vaskel {__version__}")
    parser.add_argument(
        "--profile",
        type=_profile_argument,
        action=_Once,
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
    parser.add_argument("--jobs", type=_positive_int, action=_Once, help="number of files validated at the same time")
    parser.add_argument(
        "--dask", metavar="SCHEDULER_ADDRESS", action=_Once, help="validate on a Dask cluster (pip install vaskel[dask])"
    )
    parser.add_argument("--list-rules", action="store_true", help="print the rule table (of --profile, if given)")
    parser.add_argument("--no-progress", action="store_true", help="no progress bar, even on a terminal")
    parser.add_argument(
        "paths", nargs="*", metavar="PATH", help="PDF file, directory, or - for standard input (a PDF, or paths one a line)"
    )
    return parser


# ---------------------------------------------------------------------------
# Dispatch


class _Stop(Exception):
    """Ends the command with one line on stderr and a status."""

    def __init__(self, message: str, status: int = ERROR) -> None:
        super().__init__(message)
        self.status = status


@contextmanager
def _quiet_broken_pipe() -> Iterator[None]:
    """The reader of stdout going away (`| head`) ends the output without a
    traceback: later writes and the final flush go nowhere."""
    try:
        yield
    except BrokenPipeError:
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())


def list_rules(profile: str | None, as_json: bool) -> int:
    rules = rule_table()
    with _quiet_broken_pipe():
        (jsonl if as_json else text).write_rules(rules if profile is None else profile_rules(rules, profile), sys.stdout)
    return COMPLIANT


def _cluster_results(address: str, sources: list[Any], validator: Validator) -> Iterator[list[Outcome]]:
    try:
        from .dask import cluster_outcomes, connect

        client = connect(address)
    except ImportError:
        raise _Stop("--dask needs Dask: pip install vaskel[dask]") from None
    except OSError as error:
        raise _Stop(f"cannot reach the Dask scheduler at {address}: {error}") from None
    with client:
        yield from cluster_outcomes(client, sources, validator)


def validate(args: argparse.Namespace, limits: dict[str, int]) -> int:
    max_input_size = limits.get("max_input_size", SafetyLimits.DEFAULT_MAX_INPUT_SIZE)
    try:
        sources = list(expand(args.paths, sys.stdin.buffer, max_input_size))
    except StdinNotUnderstood as error:
        raise _Stop(str(error)) from None
    if not sources:
        places = ", ".join("standard input" if path == "-" else path for path in args.paths)
        raise _Stop(f"no PDF files found in {places}")
    validator = Validator(args.profile, limits or None, args.lazy)
    if args.dask:
        results: Iterable[list[Outcome]] = _cluster_results(args.dask, sources, validator)
    else:
        jobs = args.jobs or min(len(sources), os.cpu_count() or 1)
        results = ordered_map(validator.source_outcomes, sources, jobs)

    terminal = Terminal(len(sources), len(sources) > 1 and not args.no_progress and sys.stderr.isatty())
    writer: Writer = (jsonl.JsonLinesWriter if args.json else text.TextWriter)(terminal)
    summary = Summary()
    interrupted = False
    with _quiet_broken_pipe():
        try:
            for outcomes in results:
                summary.add(outcomes)
                writer.add(outcomes)
                terminal.advance()
        except KeyboardInterrupt:
            interrupted = True
        finally:
            getattr(results, "close", lambda: None)()  # stops the validations not started
            terminal.close()
        writer.finish(summary, len(sources), interrupted)
    return INTERRUPTED if interrupted else summary.status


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
    if args.list_rules and args.paths:
        arguments.error("--list-rules takes no PATH")
    if not args.list_rules and not args.paths:
        arguments.error("no PATH given (a file, a directory, or - for standard input)")
    try:
        return list_rules(args.profile, args.json) if args.list_rules else validate(args, limits)
    except _Stop as stop:
        print(f"{arguments.prog}: {stop}", file=sys.stderr)
        return stop.status
    except KeyboardInterrupt:  # before the first file was done
        print(f"{arguments.prog}: interrupted", file=sys.stderr)
        return INTERRUPTED


if __name__ == "__main__":
    sys.exit(main())
