"""The rule table as the service lists it, read once per process."""

from __future__ import annotations

import functools
import subprocess
from typing import Any

from .. import cli


class Unavailable(Exception):
    """The rule table could not be read."""


@functools.cache
def _table() -> tuple[cli.Rule, ...]:
    try:
        return tuple(cli.rule_table())
    except (OSError, subprocess.CalledProcessError, ValueError) as error:
        raise Unavailable(f"the rule table could not be read: {error}") from None


def listing(profile: str | None) -> list[dict[str, Any]]:
    """The rows of `vaskel --list-rules --json` (of `profile`, if given)."""
    rows = list(_table()) if profile is None else cli.profile_rules(_table(), profile)
    return [
        {"rule": row.rule, "category": row.category, "profiles": list(row.profiles), "checked": row.checked}
        for row in rows
    ]


def fully_checked() -> frozenset[str] | None:
    """The profiles whose every rule is checked, or None when unknown (the
    yes/no answers are then settled with reports)."""
    try:
        return cli.fully_checked_profiles(_table())
    except Unavailable:
        return None
