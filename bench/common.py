"""Pieces the benchmark scripts share: generated files kept in a cache, and
the results written as JSON with the machine they were measured on."""

from __future__ import annotations

import json
import os
import platform
import sys
from pathlib import Path


def cached(directory: Path, name: str, generate) -> Path:
    """The cached file `name`, generated (atomically) when missing."""
    path = directory / name
    if not path.exists():
        directory.mkdir(parents=True, exist_ok=True)
        print(f"generating {path} ...", file=sys.stderr, flush=True)
        temporary = path.with_suffix(path.suffix + ".tmp")
        temporary.write_bytes(generate())
        os.replace(temporary, path)
    return path


def machine() -> dict:
    return {"platform": platform.platform(), "cpus": os.cpu_count(), "python": platform.python_version()}


def write_results(path: Path, results: dict) -> None:
    """`results` with the machine's facts, as JSON at `path`."""
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(json.dumps({"machine": machine(), **results}, indent=2) + "\n")
    print(f"\nwrote {path}")
