"""JSON Lines: one JSON object per validation on stdout (errors included,
nothing else), the summary of a batch on stderr as text."""

from __future__ import annotations

from collections.abc import Iterable, Sequence
from typing import IO, Any

from ..batch import Outcome, Rule, Summary, json_line
from . import Terminal
from .text import write_summary


class JsonLinesWriter:
    def __init__(self, terminal: Terminal) -> None:
        self.terminal = terminal

    def add(self, outcomes: Sequence[Outcome]) -> None:
        for outcome in outcomes:
            self.terminal.write(outcome.line + "\n", self.terminal.out)

    def finish(self, summary: Summary, total: int, interrupted: bool) -> None:
        write_summary(self.terminal, summary, total, interrupted)


def rule_record(rule: Rule) -> dict[str, Any]:
    return {"rule": rule.rule, "category": rule.category, "profiles": list(rule.profiles), "checked": rule.checked}


def write_rules(rules: Iterable[Rule], out: IO[str]) -> None:
    out.writelines(json_line(rule_record(rule)) + "\n" for rule in rules)
