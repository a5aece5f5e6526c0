"""The rule catalogue: what each rule of the validator means for a reader.

For every rule of the validator's rule table the catalogue gives, per
standard the rule is checked under, the clause of that standard that
requires it (ISO 19005-1:2005 for PDF/A-1, ISO 19005-2:2011 for PDF/A-2,
ISO 19005-3:2012 for PDF/A-3, ISO 14289-1:2014 for PDF/UA-1), for PDF/UA
rules the Matterhorn Protocol failure conditions that match, a one-line
title, and a short explanation in plain words with the usual fix. A clause
number is None where it has not been established.

The data ships with the package (``vaskel/data/catalogue.json``) and is read
once, on first use. Rules are stored under their PDF/A-1 or PDF/UA-1 id
(``PDFA1B-HEADER-001``); :func:`lookup` also accepts the ids as reports of
the PDF/A-2 and PDF/A-3 profiles write them (``PDFA2B-HEADER-001``).
"""

from __future__ import annotations

import functools
import json
from dataclasses import dataclass
from importlib import resources

from ._enums import ValidationProfile

# The standard each profile is checked against, by the profile's short code.
STANDARDS = {
    "1b": "ISO 19005-1:2005",
    "1a": "ISO 19005-1:2005",
    "2b": "ISO 19005-2:2011",
    "2a": "ISO 19005-2:2011",
    "2u": "ISO 19005-2:2011",
    "3b": "ISO 19005-3:2012",
    "3a": "ISO 19005-3:2012",
    "3u": "ISO 19005-3:2012",
    "ua1": "ISO 14289-1:2014",
}


def _code(profile: str | ValidationProfile) -> str:
    return profile.value if isinstance(profile, ValidationProfile) else profile


def reported_id(rule: str, profile: str | ValidationProfile) -> str:
    """A stored rule id as reports under `profile` write it: PDF/A-2 and
    PDF/A-3 reports carry their own prefix in place of PDFA1A- or PDFA1B-."""
    code = _code(profile)
    if code[0] in "23" and rule[:7] in ("PDFA1A-", "PDFA1B-"):
        return f"PDFA{code.upper()}-{rule[7:]}"
    return rule


@dataclass(frozen=True)
class Clause:
    """Where one standard requires a rule: ``number`` is the clause of
    ``standard`` ("6.2.11.4.1"), or None where it has not been established."""

    standard: str
    number: str | None

    @property
    def citation(self) -> str | None:
        """Standard and clause together ("ISO 19005-2:2011 6.2.11.4.1")."""
        return None if self.number is None else f"{self.standard} {self.number}"


@dataclass(frozen=True)
class Entry:
    """The catalogue entry of one rule of the rule table."""

    rule: str  # the id as stored: "PDFA1B-...", "PDFA1A-..." or "PDFUA1-..."
    profiles: tuple[str, ...]  # short codes of the profiles that check it
    title: str
    explanation: str
    clauses: tuple[Clause, ...]  # one per standard the rule is checked under
    matterhorn: tuple[str, ...]  # Matterhorn Protocol failure conditions ("14-003")

    def clause(self, profile: str | ValidationProfile) -> Clause | None:
        """The clause of the standard of `profile`, or None when the rule is
        not checked under that profile."""
        code = _code(profile)
        if code not in self.profiles:
            return None
        return next(clause for clause in self.clauses if clause.standard == STANDARDS[code])

    def reported_id(self, profile: str | ValidationProfile) -> str:
        """The id under which reports of `profile` name this rule."""
        return reported_id(self.rule, profile)


@functools.cache
def _catalogue() -> tuple[tuple[Entry, ...], dict[str, Entry]]:
    text = resources.files("vaskel").joinpath("data").joinpath("catalogue.json").read_text(encoding="utf-8")
    entries = tuple(
        Entry(
            rule=row["rule"],
            profiles=tuple(row["profiles"]),
            title=row["title"],
            explanation=row["explanation"],
            clauses=tuple(Clause(standard, number) for standard, number in row["clauses"].items()),
            matterhorn=tuple(row["matterhorn"]),
        )
        for row in json.loads(text)["rules"]
    )
    # Every form under which some report names a rule; ids are matched
    # without regard to case.
    index: dict[str, Entry] = {}
    for entry in entries:
        index.setdefault(entry.rule.upper(), entry)
        for profile in entry.profiles:
            index.setdefault(entry.reported_id(profile).upper(), entry)
    return entries, index


def entries(profile: str | ValidationProfile | None = None) -> tuple[Entry, ...]:
    """Every entry, in the order of the rule table; with a profile, only the
    entries of the rules that profile checks."""
    every = _catalogue()[0]
    if profile is None:
        return every
    code = _code(profile)
    return tuple(entry for entry in every if code in entry.profiles)


def lookup(rule_id: str) -> Entry | None:
    """The entry of a rule id in any profile's form: as stored
    ("PDFA1B-HEADER-001", "PDFUA1-NOTE-ID-001") or as a PDF/A-2 or PDF/A-3
    report writes it ("PDFA2U-HEADER-001"). None for an id that no profile
    reports."""
    return _catalogue()[1].get(rule_id.strip().upper())
