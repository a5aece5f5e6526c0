"""Pieces the benchmark scripts share: generated files kept in a cache, and
the machine facts written with every result."""

from __future__ import annotations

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
