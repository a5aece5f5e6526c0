"""The text output: for each validation a report headed by its file and
closed by a verdict line (a yes/no answer is one line), errors on stderr,
and a summary of the batch on stderr."""

from __future__ import annotations

from collections.abc import Iterable, Iterator, Sequence
from typing import IO

from ..batch import COMPLIANT, ERROR, FAILED, NOT_ESTABLISHED, Outcome, Rule, Summary
from . import Terminal, profile_name

VERDICTS = {
    COMPLIANT: "compliant",
    FAILED: "not compliant",
    NOT_ESTABLISHED: "compliance not established",
    ERROR: "could not be validated",
}


def verdict(outcome: Outcome) -> str:
    text = VERDICTS[outcome.status]
    not_checked = outcome.record.get("not_checked") or (outcome.record.get("rules") or {}).get("not_checked")
    return f"{text} ({not_checked} rule(s) not checked yet)" if outcome.status == NOT_ESTABLISHED else text


def error_line(outcome: Outcome) -> str:
    named = f" ({profile_name(outcome.profile)})" if outcome.profile else ""
    return f"{outcome.file}{named}: could not be validated: {outcome.record['error']['message']}\n"


def answer_line(outcome: Outcome) -> str:
    """A yes/no answer."""
    assert outcome.profile is not None
    return f"{outcome.file}: {verdict(outcome)} ({profile_name(outcome.profile)})\n"


def report_block(outcome: Outcome, name_profile: bool) -> str:
    """A report with its file above it (and its profile, for a file
    validated against two), notes on how the file was read, and the
    verdict below it."""
    heading = f"File: {outcome.file}"
    if name_profile and outcome.profile:
        heading += f" ({profile_name(outcome.profile)})"
    notes = "".join(f"Note: {note}\n" for note in outcome.notes)
    return f"{heading}\n{notes}{outcome.listing}Verdict: {verdict(outcome)}\n"


def summary_text(summary: Summary, total: int, interrupted: bool) -> str:
    counts = summary.by_status
    parts = [f"{counts[COMPLIANT]} compliant", f"{counts[FAILED]} not compliant"]
    if counts[NOT_ESTABLISHED]:
        parts.append(f"{counts[NOT_ESTABLISHED]} not established (rules not checked yet)")
    parts.append(f"{counts[ERROR]} error(s)")
    lines = []
    if interrupted:
        lines.append(f"interrupted after {summary.files} of {total} file(s)")
    lines.append(f"{summary.files} file(s): " + ", ".join(parts))
    if summary.failing_rules:
        common = ", ".join(f"{rule} ({count})" for rule, count in summary.failing_rules.most_common(5))
        lines.append(f"most frequent failing rules: {common}")
    return "\n".join(lines) + "\n"


def write_summary(terminal: Terminal, summary: Summary, total: int, interrupted: bool) -> None:
    """The summary on stderr, for a batch (not for a single file)."""
    if total != 1 or interrupted:
        terminal.write(summary_text(summary, total, interrupted), terminal.err)


class TextWriter:
    """Reports on stdout, a blank line between two; errors on stderr."""

    def __init__(self, terminal: Terminal) -> None:
        self.terminal = terminal
        self.printed = False

    def add(self, outcomes: Sequence[Outcome]) -> None:
        for outcome in outcomes:
            if outcome.is_error:
                self.terminal.write(error_line(outcome), self.terminal.err)
            elif not outcome.listing:
                self.terminal.write(answer_line(outcome), self.terminal.out)
            else:
                separator = "\n" if self.printed else ""
                self.terminal.write(separator + report_block(outcome, len(outcomes) > 1), self.terminal.out)
                self.printed = True

    def finish(self, summary: Summary, total: int, interrupted: bool) -> None:
        write_summary(self.terminal, summary, total, interrupted)


def rule_lines(rules: Iterable[Rule]) -> Iterator[str]:
    """The rule table, one tab-separated line per rule: id, category,
    profiles, and "not checked" for a rule not checked yet."""
    for rule in rules:
        status = "" if rule.checked else "\tnot checked"
        yield f"{rule.rule}\t{rule.category}\t{','.join(rule.profiles)}{status}\n"


def write_rules(rules: Iterable[Rule], out: IO[str]) -> None:
    out.writelines(rule_lines(rules))
