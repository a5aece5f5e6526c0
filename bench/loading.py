#!/usr/bin/env python3
"""Loading measurements: raw scan speed against a plain read.

(The memory of refused decompression bombs is measured by ``bombs.py``.)

Run from the repository root after building:

    ninja -C build vaskel_raw_scan_bench _vaskel
    python bench/loading.py --build-dir build

``vaskel_raw_scan_bench`` reads a file into memory and times a checksum pass
over its bytes, the raw scan and the repair pass (medians). It runs on

- a file of many Flate content streams (one per page) at 25, 50 and 100 MB:
  the time per MB should stay flat as the file grows (no look-up whose cost
  grows with the number of objects or streams);
- files of 125,000, 250,000 and 500,000 small objects (the largest about
  25 MB) with a classic cross-reference table, for the same check per object.

Generated files are cached in ``~/.cache/vaskel-bench/`` (``--cache-dir``).
Results: one table on standard output and a JSON file (``--out``, default
``bench/out/loading.json``). Times depend on the machine; compare the ratios.
"""

from __future__ import annotations

import argparse
import json
import random
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
MIB = 1 << 20

# Bump when a generator changes so that cached files are rebuilt.
GENERATOR_VERSION = 1


# The tests' PDF writer: numbers objects, computes offsets, writes the
# cross-reference section.
sys.path.insert(0, str(ROOT / "tests" / "python"))
import pdf_builder  # noqa: E402
from common import cached, write_results  # noqa: E402

ref = pdf_builder.ref


# ---------------------------------------------------------------------------
# Generated files


def _drawing_blocks(count: int, lines: int, seed: int) -> list[bytes]:
    """Blocks of random line-drawing operators (about 1 KB each once compressed)."""
    rng = random.Random(seed)
    blocks = []
    for _ in range(count):
        blocks.append(
            "".join(
                "%.2f %.2f m %.2f %.2f l S\n"
                % (rng.uniform(0, 612), rng.uniform(0, 792), rng.uniform(0, 612), rng.uniform(0, 792))
                for _ in range(lines)
            ).encode("ascii")
        )
    return blocks


# Pages (each with one stream of about 2 KB) per MB of output.
STREAMS_PER_MB = 460
PAGES_PER_NODE = 100


def many_streams_pdf(megabytes: int) -> bytes:
    """About `megabytes` MB: one page per Flate content stream of about 2 KB,
    under a two-level page tree; no two streams are equal."""
    pages = megabytes * STREAMS_PER_MB
    blocks = _drawing_blocks(97, 64, seed=megabytes)
    builder = pdf_builder.PdfBuilder("1.7")
    catalog = builder.reserve()
    root = builder.reserve()
    nodes = []
    for first in range(0, pages, PAGES_PER_NODE):
        node = builder.reserve()
        kids = []
        for index in range(first, min(first + PAGES_PER_NODE, pages)):
            content = (
                b"q 1 0 0 1 %d 0 cm\n" % index
                + blocks[index % 97]
                + blocks[(index // 97 + 13 * index) % 97]
                + b"Q\n"
            )
            stream = builder.add_stream(content, compress=True)
            kids.append(
                builder.add(
                    f"<< /Type /Page /Parent {ref(node)} /MediaBox [0 0 612 792] /Resources << >>"
                    f" /Contents {ref(stream)} >>"
                )
            )
        builder.add(
            f"<< /Type /Pages /Parent {ref(root)} /Kids [{' '.join(ref(k) for k in kids)}] /Count {len(kids)} >>",
            node,
        )
        nodes.append(node)
    builder.add(f"<< /Type /Pages /Kids [{' '.join(ref(n) for n in nodes)}] /Count {pages} >>", root)
    builder.add(f"<< /Type /Catalog /Pages {ref(root)} >>", catalog)
    return builder.build(catalog)


def many_objects_pdf(objects: int) -> bytes:
    """A one-page document followed by `objects` small dictionaries; classic
    cross-reference table."""
    builder, catalog = pdf_builder.minimal_builder()
    for index in range(objects):
        builder.add(b"<< /K %d >>" % index)
    return builder.build(catalog)


# ---------------------------------------------------------------------------
# Raw scan


def run_scan_bench(program: Path, path: Path, repeats: int) -> dict:
    completed = subprocess.run(
        [str(program), str(path), str(repeats)], check=True, capture_output=True, text=True
    )
    result = json.loads(completed.stdout)
    megabytes = result["bytes"] / 1e6
    result["file"] = path.name
    result["megabytes"] = megabytes
    result["scan_ms_per_mb"] = 1000 * result["scan_s"] / megabytes
    result["plain_ms_per_mb"] = 1000 * result["plain_s"] / megabytes
    result["repair_ratio"] = result["repair_s"] / result["plain_s"] if result["plain_s"] > 0 else None
    return result


# ---------------------------------------------------------------------------


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build-dir", type=Path, default=ROOT / "build", help="holds vaskel_raw_scan_bench (default: build/)")
    parser.add_argument("--out", type=Path, default=ROOT / "bench" / "out" / "loading.json")
    parser.add_argument("--cache-dir", type=Path, default=Path.home() / ".cache" / "vaskel-bench")
    parser.add_argument("--repeats", type=int, default=5, help="timed runs per measurement; the median is kept")
    args = parser.parse_args()

    program = args.build_dir / "vaskel_raw_scan_bench"
    if not program.exists():
        parser.error(f"{program} not found; build it with: ninja -C {args.build_dir} vaskel_raw_scan_bench")
    cache = args.cache_dir
    v = GENERATOR_VERSION

    # Files.
    streams = {
        mb: cached(cache, f"streams-{mb}mb-v{v}.pdf", lambda mb=mb: many_streams_pdf(mb)) for mb in (25, 50, 100)
    }
    objects = {
        k: cached(cache, f"objects-{k}k-v{v}.pdf", lambda k=k: many_objects_pdf(k * 1000)) for k in (125, 250, 500)
    }

    # Raw scan.
    # Each group grows one generator; "per_mb_vs_smallest" is the scan time
    # per MB over that of the group's smallest file (1.0 = linear).
    scans = []
    for group, files in (("streams", streams), ("objects", objects)):
        runs = [run_scan_bench(program, path, args.repeats) for path in files.values()]
        for run in runs:
            run["group"] = group
            run["per_mb_vs_smallest"] = run["scan_ms_per_mb"] / runs[0]["scan_ms_per_mb"]
        scans += runs

    # Table.
    print(f"{'file':<24} {'MB':>7} {'scan/plain':>11} {'repair/plain':>13} {'scan MB/s':>10} {'scan ms/MB':>11} {'vs smallest':>12}")
    for scan in scans:
        print(
            f"{scan['file']:<24} {scan['megabytes']:>7.1f} {scan['scan_ratio']:>11.1f} {scan['repair_ratio']:>13.2f}"
            f" {scan['scan_mb_s']:>10.1f} {scan['scan_ms_per_mb']:>11.3f} {scan['per_mb_vs_smallest']:>12.2f}"
        )

    write_results(args.out, {"repeats": args.repeats, "scan": scans})
    return 0


if __name__ == "__main__":
    sys.exit(main())
