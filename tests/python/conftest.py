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


# With VASKEL_CAPTURE_DIR set, every document a test hands to the validator
# is also written to that folder (named by its SHA-1), so that
# scripts/differential.py can compare two builds over the whole suite's
# documents under every profile.
_CAPTURE_DIR = os.environ.get("VASKEL_CAPTURE_DIR")
if _CAPTURE_DIR:
    import functools
    import hashlib

    import vaskel

    def _capture(data: bytes) -> None:
        if not isinstance(data, (bytes, bytearray, memoryview)) or len(data) > (64 << 20):
            return
        name = hashlib.sha1(data).hexdigest() + ".pdf"
        target = Path(_CAPTURE_DIR) / name
        if not target.exists():
            target.parent.mkdir(parents=True, exist_ok=True)
            target.write_bytes(bytes(data))

    def _capturing(function, from_path: bool):
        @functools.wraps(function)
        def wrapper(source, *args, **kwargs):
            try:
                _capture(Path(os.fsdecode(source)).read_bytes() if from_path else source)
            except (OSError, TypeError, ValueError):
                pass
            return function(source, *args, **kwargs)

        return wrapper

    for _name, _from_path in (
        ("validate_pdf", True),
        ("is_pdf_compliant", True),
        ("validate_pdf_bytes", False),
        ("is_pdf_compliant_bytes", False),
    ):
        setattr(vaskel, _name, _capturing(getattr(vaskel, _name), _from_path))
