"""Shared fixtures for the end-to-end tests."""

import os
import sys
from pathlib import Path

import pytest

# The tests import `vaskel` from the project root (the development build
# places the extension into vaskel/) and the builder from this directory.
ROOT = Path(__file__).resolve().parents[2]
for entry in (ROOT, Path(__file__).resolve().parent):
    if str(entry) not in sys.path:
        sys.path.insert(0, str(entry))


@pytest.fixture
def write_pdf(tmp_path):
    """Writes bytes to a file in a fresh directory and returns its path:
    a Path for a str name, a bytes path for a bytes name (which need not be
    valid UTF-8)."""

    def write(data: bytes, name: str | bytes = "document.pdf"):
        path = os.path.join(os.fsencode(tmp_path), name) if isinstance(name, bytes) else tmp_path / name
        with open(path, "wb") as file:
            file.write(data)
        return path

    return write
