"""The rule table as the service lists it, with each rule's catalogue
entry; the table is read once per process."""

from __future__ import annotations

import functools
from typing import Any

from .. import catalogue, cli


class Unavailable(Exception):
    """The rule table could not be read."""


@functools.cache
def _table() -> tuple[cli.Rule, ...]:
    try:
        return tuple(cli.rule_table())
    except (OSError, ValueError) as error:
        raise Unavailable(f"the rule table could not be read: {error}") from None


def listing(profile: str | None) -> list[dict[str, Any]]:
    """The rows of `vaskel --list-rules --json` (of `profile`, if given),
    each with its title, explanation, clauses and Matterhorn conditions
    from the catalogue; with a profile, the clause of its standard."""
    rows = list(_table()) if profile is None else cli.profile_rules(_table(), profile)
    listed = []
    for row in rows:
        item: dict[str, Any] = {
            "rule": row.rule,
            "category": row.category,
            "profiles": list(row.profiles),
            "checked": row.checked,
        }
        entry = catalogue.lookup(row.rule)
        if entry is not None:
            item["title"] = entry.title
            if profile is None:
                item["clauses"] = {clause.standard: clause.number for clause in entry.clauses}
            else:
                clause = entry.clause(profile)
                item["clause"] = clause.citation if clause is not None else None
            item["matterhorn"] = list(entry.matterhorn)
            item["explanation"] = entry.explanation
        listed.append(item)
    return listed
