"""Output formats: each module turns batch outcomes (vaskel.batch) into
text. ``text`` writes one report per file for people (the command line's
default), ``jsonl`` one JSON object per validation (``--json``).

A writer takes the outcomes of each file as they come and the summary at
the end, and writes through a Terminal, which keeps the progress bar on
stderr from tearing what is written.
"""

from __future__ import annotations

import sys
from collections.abc import Sequence
from typing import IO, Any, Protocol

from ..batch import Outcome, Summary


class Terminal:
    """Standard output and error, and a progress bar on stderr when asked
    for (tqdm, when installed)."""

    def __init__(self, total: int | None, progress: bool, out: IO[str] | None = None, err: IO[str] | None = None):
        self.out = out or sys.stdout
        self.err = err or sys.stderr
        self.bar: Any = None
        if progress:
            try:
                from tqdm import tqdm
            except ImportError:  # the bar is a convenience; run without it
                return
            self.bar = tqdm(total=total, unit="file", file=self.err, dynamic_ncols=True, leave=False)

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
            self.bar = None


class Writer(Protocol):
    def add(self, outcomes: Sequence[Outcome]) -> None:
        """The outcomes of one file (two for a file validated against two
        profiles), in the order of the files."""

    def finish(self, summary: Summary, total: int, interrupted: bool) -> None:
        """After the last file, or after an interrupt with `summary.files`
        of `total` files done."""


def profile_name(code: str) -> str:
    """A profile's short code as people read it: "PDF/A-2b", "PDF/UA-1"."""
    return "PDF/UA-1" if code == "ua1" else f"PDF/A-{code}"
