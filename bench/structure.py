#!/usr/bin/env python3
"""Time and memory of the structure-tree walk.

Run from the repository root after building the module:

    ninja -C build _vaskel
    python bench/structure.py

Each file is validated as PDF/UA-1 (every element rule on) by a fresh
Python process that reports the engine time and its peak RSS. Families:

- flat: one Document element with N paragraphs (N = 5,000 to 80,000), each
  owning one marked-content sequence: elements per second and peak RSS per
  element should stay flat as N grows;
- tables: one table of N rows by 8 cells (N = 125 to 1,000, the default
  grid-row limit), with column headers: cells per second;
- role map: a chain of N role-map names that every element resolves
  through (N = 50,000 to 200,000, 20,000 elements): resolving each name once
  keeps the time linear in N plus the elements.

Results: the tables on standard output and a JSON file (``--out``, default
``bench/out/structure.json``).
"""

from __future__ import annotations

import argparse
import json
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "python"))

import pdf_builder  # noqa: E402
from pdf_builder import ref  # noqa: E402


def tagged(build_elements) -> bytes:
    """A PDF/UA document whose structure root lists what `build_elements`
    (builder, root number, page number) returns: (root /K text, root extra)."""
    builder = pdf_builder.PdfBuilder("1.7")
    catalog = builder.reserve()
    root = builder.reserve()
    page = builder.reserve()
    pages = builder.reserve()
    kids, extra, content = build_elements(builder, root, page)
    stream = builder.add_stream(content, compress=True)
    builder.add(f"<< /Type /Page /Parent {ref(pages)} /MediaBox [0 0 612 792] /Contents {ref(stream)} >>", page)
    builder.add(f"<< /Type /Pages /Kids [{ref(page)}] /Count 1 >>", pages)
    builder.add(f"<< /Type /StructTreeRoot /K {kids}{extra} >>", root)
    builder.add(
        f"<< /Type /Catalog /Pages {ref(pages)} /StructTreeRoot {ref(root)} /MarkInfo << /Marked true >>"
        " /Lang (en) >>",
        catalog,
    )
    return builder.build(catalog)


def flat(count: int, type_name: str = "P", role_map: str = "") -> bytes:
    def build(builder, root, page):
        document = builder.reserve()
        numbers = [
            builder.add(f"<< /S /{type_name} /P {ref(document)} /Pg {ref(page)} /K {i} >>") for i in range(count)
        ]
        builder.add(f"<< /S /Document /P {ref(root)} /K [{' '.join(ref(n) for n in numbers)}] >>", document)
        content = b"".join(b"/P << /MCID %d >> BDC 0 0 m 1 1 l S EMC\n" % i for i in range(count))
        return ref(document), role_map, content

    return tagged(build)


def table(rows: int, columns: int = 8) -> bytes:
    def build(builder, root, page):
        table_number = builder.reserve()
        row_numbers = []
        for r in range(rows):
            row = builder.reserve()
            kind = "TH" if r == 0 else "TD"
            scope = " /A << /O /Table /Scope /Column >>" if r == 0 else ""
            cells = [builder.add(f"<< /S /{kind} /P {ref(row)}{scope} >>") for _ in range(columns)]
            builder.add(f"<< /S /TR /P {ref(table_number)} /K [{' '.join(ref(c) for c in cells)}] >>", row)
            row_numbers.append(row)
        builder.add(f"<< /S /Table /P {ref(root)} /K [{' '.join(ref(n) for n in row_numbers)}] >>", table_number)
        return ref(table_number), "", b""

    return tagged(build)


def role_chain(names: int, elements: int = 20000) -> bytes:
    mapping = " ".join(f"/N{i} /N{i + 1}" for i in range(names - 1)) + f" /N{names - 1} /P"
    return flat(elements, "N0", f" /RoleMap << {mapping} >>")


PROBE = """
import json, resource, sys, time
sys.path.insert(0, sys.argv[2])
import vaskel
data = open(sys.argv[1], "rb").read()
start = time.perf_counter()
try:
    vaskel.validate_pdf_bytes(data, profile="ua1")
    outcome = "report"
except vaskel.ValidationError as error:
    outcome = type(error).__name__
print(json.dumps({"outcome": outcome, "seconds": time.perf_counter() - start,
                  "maxrss_kib": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss}))
"""

# Linux carries a process's peak RSS over exec: each probe starts from a
# small launcher rather than from this script.
LAUNCHER = "import subprocess, sys; sys.exit(subprocess.run(sys.argv[1:]).returncode)"


def probe(path: Path) -> dict:
    completed = subprocess.run(
        [sys.executable, "-c", LAUNCHER, sys.executable, "-c", PROBE, str(path), str(ROOT)],
        check=True,
        capture_output=True,
        text=True,
    )
    return json.loads(completed.stdout)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--out", type=Path, default=ROOT / "bench" / "out" / "structure.json")
    args = parser.parse_args()
    families = {
        "flat": [(n, "elements", flat(n)) for n in (5000, 20000, 80000)],
        "tables": [(n * 8, "cells", table(n)) for n in (125, 250, 500, 1000)],
        "role map": [(n, "names", role_chain(n)) for n in (50000, 100000, 200000)],
    }
    results = {}
    with tempfile.TemporaryDirectory() as work:
        baseline = Path(work) / "baseline.pdf"
        baseline.write_bytes(flat(1))
        base = probe(baseline)
        for family, cases in families.items():
            print(f"\n{family}")
            print(f"{'units':>10} {'outcome':>10} {'seconds':>9} {'units/s':>12} {'RSS KiB/unit':>13}")
            for units, label, data in cases:
                path = Path(work) / f"{family}-{units}.pdf"
                path.write_bytes(data)
                measured = probe(path)
                rate = units / measured["seconds"] if measured["seconds"] > 0 else float("inf")
                per_unit = (measured["maxrss_kib"] - base["maxrss_kib"]) / units
                print(f"{units:>10} {measured['outcome']:>10} {measured['seconds']:>9.3f} {rate:>12.0f} {per_unit:>13.3f}")
                results.setdefault(family, []).append({"units": units, "label": label, **measured})
    args.out.parent.mkdir(parents=True, exist_ok=True)
    args.out.write_text(json.dumps(results, indent=2))


if __name__ == "__main__":
    main()
