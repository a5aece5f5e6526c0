#!/usr/bin/env python3
"""Differential run: every test document under every profile, through two
builds of vaskel-check, so that a change can show exactly which reports it
changes (or that it changes none).

    # 1. gather the documents the Python tests hand to the validator
    VASKEL_CAPTURE_DIR=/tmp/docs python3 -m pytest tests/python -q -p no:randomly
    # 2. record each build's answers (full reports as JSON and the yes/no
    #    answers, under the declared profile and each of the nine)
    python3 scripts/differential.py record --check old/build/vaskel-check --out /tmp/old.jsonl /tmp/docs tests/data fuzz/seeds
    python3 scripts/differential.py record --check build/vaskel-check --out /tmp/new.jsonl /tmp/docs tests/data fuzz/seeds
    # 3. list the (document, profile) pairs whose answers differ
    python3 scripts/differential.py compare /tmp/old.jsonl /tmp/new.jsonl

Documents are named by their SHA-1 in the records, so both runs may gather
them into different folders.
"""

from __future__ import annotations

import argparse
import hashlib
import json
import os
import subprocess
import sys
from collections.abc import Iterator
from pathlib import Path

PROFILES = (None, "1a", "1b", "2a", "2b", "2u", "3a", "3b", "3u", "ua1")
CHUNK = 200


def documents(roots: list[str]) -> dict[str, str]:
    """SHA-1 of the content to one path holding it, over every PDF below the roots."""
    found: dict[str, str] = {}
    for root in roots:
        paths = [Path(root)] if Path(root).is_file() else sorted(Path(root).rglob("*"))
        for path in paths:
            if not path.is_file() or path.suffix.lower() not in (".pdf", ""):
                continue
            data = path.read_bytes()
            if b"%PDF" not in data[:1024] and path.suffix.lower() != ".pdf":
                continue
            found.setdefault(hashlib.sha1(data).hexdigest(), str(path))
    return found


def run(check: str, profile: str | None, lazy: bool, paths: list[str]) -> tuple[str, str]:
    command = [check, "--json", "--threads", str(os.cpu_count() or 1)]
    if lazy:
        command.append("--lazy")
    if profile:
        command += ["--profile", profile]
    result = subprocess.run(command + paths, capture_output=True, text=True, errors="replace")
    return result.stdout, result.stderr


def answers(check: str, profile: str | None, lazy: bool, paths: list[str]) -> Iterator[tuple[str, str]]:
    """(path, answer) for each path: its output line, or its error line."""
    for start in range(0, len(paths), CHUNK):
        chunk = paths[start : start + CHUNK]
        stdout, stderr = run(check, profile, lazy, chunk)
        by_path: dict[str, list[str]] = {path: [] for path in chunk}
        for line in stdout.splitlines() + stderr.splitlines():
            for path in chunk:
                if line.startswith(path + ": ") or line.startswith('{"file":' + json.dumps(path)):
                    by_path[path].append(line.replace(path, "<document>"))
                    break
        for path in chunk:
            yield path, "\n".join(by_path[path])


def record(arguments: argparse.Namespace) -> int:
    found = documents(arguments.roots)
    paths = sorted(found.values())
    digest = {path: sha for sha, path in found.items()}
    with open(arguments.out, "w") as out:
        for profile in PROFILES:
            for lazy in (False, True):
                for path, answer in answers(arguments.check, profile, lazy, paths):
                    key = {"document": digest[path], "profile": profile or "declared", "lazy": lazy}
                    out.write(json.dumps({**key, "path": path, "answer": answer}) + "\n")
    print(f"{len(paths)} documents, {len(paths) * len(PROFILES) * 2} answers", file=sys.stderr)
    return 0


def load(path: str) -> dict[tuple[str, str, bool], dict[str, str]]:
    entries = {}
    with open(path) as file:
        for line in file:
            entry = json.loads(line)
            entries[(entry["document"], entry["profile"], entry["lazy"])] = entry
    return entries


def compare(arguments: argparse.Namespace) -> int:
    old, new = load(arguments.old), load(arguments.new)
    common = sorted(old.keys() & new.keys())
    changed = [key for key in common if old[key]["answer"] != new[key]["answer"]]
    for key in changed:
        print(f"== {new[key]['path']} profile={key[1]} lazy={key[2]}")
        print(f"-  {old[key]['answer']}")
        print(f"+  {new[key]['answer']}")
    print(
        f"{len(common)} answers compared, {len(changed)} differ; "
        f"{len(old.keys() - new.keys())} only in the first, {len(new.keys() - old.keys())} only in the second",
        file=sys.stderr,
    )
    return 1 if changed else 0


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True)
    recording = commands.add_parser("record", help="record one build's answers")
    recording.add_argument("--check", required=True, help="the vaskel-check program of the build")
    recording.add_argument("--out", required=True)
    recording.add_argument("roots", nargs="+", help="files or folders of documents")
    comparing = commands.add_parser("compare", help="list the answers that differ between two records")
    comparing.add_argument("old")
    comparing.add_argument("new")
    arguments = parser.parse_args()
    return record(arguments) if arguments.command == "record" else compare(arguments)


if __name__ == "__main__":
    sys.exit(main())
