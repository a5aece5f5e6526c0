#!/usr/bin/env python3
"""Time and memory of validating documents with long flat outlines.

Run from the repository root after building the module:

    ninja -C build _vaskel
    python bench/outlines.py

Three PDF/UA-1 documents without a catalog /Lang have 300, 5,000 and 100,000
top-level bookmarks (``--sizes``), each with a GoTo action, so that every item
is an outline entry the outline language rule counts, and every second one a
forbidden JavaScript action too. Each is validated in a fresh Python process
(report pipeline, profile ua1 and 2b); the table gives the median time and
peak RSS over the runs, and for each size the ratios to the smallest size
per item: a walk that is linear keeps both near 1 (the memory ratio after
subtracting the process baseline, a tiny document's peak).

Generated files are cached in ``~/.cache/vaskel-bench/outlines/``
(``--cache-dir``). Results: one table on standard output and a JSON file
(``--out``, default ``bench/out/outlines.json``).
"""

from __future__ import annotations

import argparse
import json
import statistics
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent

# Bump when the generator changes so that cached files are rebuilt.
GENERATOR_VERSION = 1

sys.path.insert(0, str(ROOT / "tests" / "python"))
from pdf_builder import PdfBuilder, ref, xmp_packet  # noqa: E402
from common import cached, write_results  # noqa: E402

PROBE = """
import json, resource, sys, time
sys.path.insert(0, sys.argv[3])
import vaskel
data = open(sys.argv[1], "rb").read()
start = time.perf_counter()
report = vaskel.validate_pdf_bytes(data, profile=sys.argv[2])
elapsed = time.perf_counter() - start
print(json.dumps({"seconds": elapsed, "maxrss_kib": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss,
                  "failed_checks": report.checks.failed}))
"""
LAUNCHER = "import subprocess, sys; sys.exit(subprocess.run(sys.argv[1:]).returncode)"


def outline_document(items: int) -> bytes:
    """A PDF/UA-1 document (no /Lang) with `items` top-level outline items."""
    builder = PdfBuilder("1.7")
    catalog, pages, page, outlines = (builder.reserve() for _ in range(4))
    builder.add(f"<< /Type /Page /Parent {ref(pages)} /MediaBox [0 0 612 792] /Resources << >> >>", page)
    builder.add(f"<< /Type /Pages /Kids [{ref(page)}] /Count 1 >>", pages)
    numbers = [builder.reserve() for _ in range(items)]
    for index, number in enumerate(numbers):
        entries = f" /Next {ref(numbers[index + 1])}" if index + 1 < items else ""
        if index:
            entries += f" /Prev {ref(numbers[index - 1])}"
        action = f"<< /S /GoTo /D [{ref(page)} /Fit]"
        if index % 2:
            action += " /Next << /S /JavaScript /JS (app.beep(0)) >>"
        builder.add(f"<< /Title (Item {index}) /Parent {ref(outlines)} /A {action} >>{entries} >>", number)
    builder.add(f"<< /Type /Outlines /First {ref(numbers[0])} /Last {ref(numbers[-1])} /Count {items} >>", outlines)
    xmp = xmp_packet(
        "<pdfuaid:part>1</pdfuaid:part>\n"
        '<dc:title><rdf:Alt><rdf:li xml:lang="x-default">Outline</rdf:li></rdf:Alt></dc:title>'
    )
    metadata = builder.add_stream(xmp, "/Type /Metadata /Subtype /XML")
    builder.add(
        f"<< /Type /Catalog /Pages {ref(pages)} /Metadata {ref(metadata)} /Outlines {ref(outlines)}"
        " /ViewerPreferences << /DisplayDocTitle true >> >>",
        catalog,
    )
    return builder.build(catalog)


def probe(path: Path, profile: str, runs: int) -> dict:
    times, peaks, checks = [], [], set()
    for _ in range(runs):
        completed = subprocess.run(
            [sys.executable, "-c", LAUNCHER, sys.executable, "-c", PROBE, str(path), profile, str(ROOT)],
            check=True,
            capture_output=True,
            text=True,
            cwd=ROOT,
        )
        result = json.loads(completed.stdout)
        times.append(result["seconds"])
        peaks.append(result["maxrss_kib"] * 1024)
        checks.add(result["failed_checks"])
    return {"seconds": statistics.median(times), "peak_rss": int(statistics.median(peaks)), "failed_checks": sorted(checks)}


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--out", type=Path, default=ROOT / "bench" / "out" / "outlines.json")
    parser.add_argument("--cache-dir", type=Path, default=Path.home() / ".cache" / "vaskel-bench" / "outlines")
    parser.add_argument("--sizes", type=int, nargs="+", default=[300, 5000, 100000])
    parser.add_argument("--runs", type=int, default=3, help="processes per measurement; the median is kept")
    args = parser.parse_args()

    v = GENERATOR_VERSION
    files = {n: cached(args.cache_dir, f"outline-{n}-v{v}.pdf", lambda n=n: outline_document(n)) for n in args.sizes}
    baseline_file = cached(args.cache_dir, f"outline-1-v{v}.pdf", lambda: outline_document(1))

    rows = []
    for profile in ("ua1", "2b"):
        baseline = probe(baseline_file, profile, args.runs)
        first = None
        for items, path in files.items():
            measured = probe(path, profile, args.runs)
            over = max(measured["peak_rss"] - baseline["peak_rss"], 0)
            row = {
                "profile": profile,
                "items": items,
                "file_bytes": path.stat().st_size,
                **measured,
                "rss_over_baseline": over,
                "seconds_per_item": measured["seconds"] / items,
                "bytes_per_item": over / items,
            }
            if first is None:
                first = row
            row["time_ratio"] = row["seconds_per_item"] / first["seconds_per_item"]
            row["memory_ratio"] = (row["bytes_per_item"] / first["bytes_per_item"]) if first["bytes_per_item"] else None
            rows.append(row)

    print(f"{'profile':<8} {'items':>8} {'file MB':>8} {'seconds':>9} {'s/item ratio':>13} {'RSS+ MB':>9} {'B/item ratio':>13}")
    for row in rows:
        memory = "-" if row["memory_ratio"] is None else f"{row['memory_ratio']:.2f}"
        print(
            f"{row['profile']:<8} {row['items']:>8} {row['file_bytes'] / 1e6:>8.2f} {row['seconds']:>9.3f}"
            f" {row['time_ratio']:>13.2f} {row['rss_over_baseline'] / 1e6:>9.1f} {memory:>13}"
        )
    write_results(args.out, {"runs": args.runs, "rows": rows})
    return 0


if __name__ == "__main__":
    sys.exit(main())
