#!/usr/bin/env python3
"""Loading measurements: raw scan speed and the decompression limit's memory.

Run from the repository root after building:

    ninja -C build vaskel_raw_scan_bench _vaskel
    python bench/loading.py --build-dir build

1. Raw scan against a plain read. ``vaskel_raw_scan_bench`` reads a file into
   memory and times a checksum pass over its bytes, the raw scan and the
   repair pass (medians). It runs on
   - a file of many Flate content streams (one per page) at 25, 50 and 100 MB:
     the time per MB should stay flat as the file grows (no look-up whose cost
     grows with the number of objects or streams);
   - files of 125,000, 250,000 and 500,000 small objects (the largest about
     25 MB) with a classic cross-reference table, for the same check per
     object.
2. Memory under the decompression limit. A file whose object stream (about
   200 KB) inflates to 200 MB of zeros is validated as PDF/A-2b in a fresh
   Python process with ``max_decoded_stream_size`` at its default (32 MiB) and
   at 4 MiB; the peak RSS of that process minus the peak RSS of the same
   process validating a tiny document, divided by the limit, says how many
   limit-sized buffers a refused stream costs.

Generated files are cached in ``~/.cache/vaskel-bench/`` (``--cache-dir``).
Results: one table on standard output and a JSON file (``--out``, default
``bench/out/loading.json``). Times depend on the machine; compare the ratios.
"""

from __future__ import annotations

import argparse
import json
import os
import platform
import random
import statistics
import struct
import subprocess
import sys
import zlib
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
MIB = 1 << 20

# Bump when a generator changes so that cached files are rebuilt.
GENERATOR_VERSION = 1


# The tests' PDF writer: numbers objects, computes offsets, writes the
# cross-reference section.
sys.path.insert(0, str(ROOT / "tests" / "python"))
import pdf_builder  # noqa: E402

ref = pdf_builder.ref


# ---------------------------------------------------------------------------
# Generated files


def _cached(cache_dir: Path, name: str, generate) -> Path:
    """The cached file `name`, generated (atomically) when missing."""
    path = cache_dir / name
    if not path.exists():
        cache_dir.mkdir(parents=True, exist_ok=True)
        print(f"generating {path} ...", file=sys.stderr, flush=True)
        data = generate()
        temporary = path.with_suffix(path.suffix + ".tmp")
        temporary.write_bytes(data)
        os.replace(temporary, path)
    return path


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


BOMB_INFLATED_SIZE = 200 * MIB


def _bomb_stream_data() -> bytes:
    """An object stream holding the catalog (object 1), followed by zeros up
    to BOMB_INFLATED_SIZE bytes; Flate at level 9 (about 200 KB)."""
    head = b"1 0\n"
    body = b"<< /Type /Catalog /Pages 2 0 R >>\n"
    compressor = zlib.compressobj(9)
    parts = [compressor.compress(head + body)]
    remaining = BOMB_INFLATED_SIZE - len(head) - len(body)
    chunk = bytes(MIB)
    while remaining > 0:
        take = min(remaining, len(chunk))
        parts.append(compressor.compress(chunk[:take]))
        remaining -= take
    parts.append(compressor.flush())
    return b"".join(parts)


def decompression_bomb_pdf(stream_data: bytes) -> bytes:
    """Catalog inside an object stream that inflates far past the decoding
    limit; pages and page as plain objects; cross-reference stream.

    Written here rather than with PdfBuilder, whose object streams compress
    their members themselves.
    """
    out = bytearray(b"%PDF-1.7\n" + pdf_builder.BINARY_COMMENT)
    offsets = {}

    def add(number: int, body: bytes) -> None:
        offsets[number] = len(out)
        out.extend(b"%d 0 obj\n" % number + body + b"\nendobj\n")

    add(2, b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
    add(3, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << >> >>")
    add(
        4,
        b"<< /Type /ObjStm /N 1 /First 4 /Filter /FlateDecode /Length %d >>\nstream\n" % len(stream_data)
        + stream_data
        + b"\nendstream",
    )
    xref_number = 5
    offsets[xref_number] = len(out)
    rows = bytearray()
    for number in range(xref_number + 1):
        if number == 0:
            rows += struct.pack(">BIH", 0, 0, 65535)
        elif number == 1:
            rows += struct.pack(">BIH", 2, 4, 0)  # in object stream 4, index 0
        else:
            rows += struct.pack(">BIH", 1, offsets[number], 0)
    data = zlib.compress(bytes(rows))
    out.extend(
        b"%d 0 obj\n<< /Type /XRef /Size %d /W [1 4 2] /Root 1 0 R /ID [%s %s] /Filter /FlateDecode /Length %d >>\nstream\n"
        % (xref_number, xref_number + 1, pdf_builder.FILE_ID, pdf_builder.FILE_ID, len(data))
        + data
        + b"\nendstream\nendobj\n"
    )
    out.extend(b"startxref\n%d\n%%%%EOF\n" % offsets[xref_number])
    return bytes(out)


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
# Memory under the decompression limit

MEMORY_PROBE = """
import json, resource, sys
sys.path.insert(0, sys.argv[3])
import vaskel
path, limit = sys.argv[1], int(sys.argv[2])
try:
    vaskel.validate_pdf(path, profile="2b", limits=vaskel.SafetyLimits(max_decoded_stream_size=limit))
    outcome = "report"
except vaskel.SafetyLimitError:
    outcome = "SafetyLimitError"
except Exception as error:
    outcome = type(error).__name__
hwm_kib = None
try:
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                hwm_kib = int(line.split()[1])
except OSError:
    pass
print(json.dumps({"outcome": outcome, "maxrss_kib": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss,
                  "vmhwm_kib": hwm_kib}))
"""

# Linux carries a process's peak RSS over exec: a child started directly from
# this script (hundreds of MB after generating the files) would report at
# least our own peak. The probe is therefore started from a small launcher
# process, whose peak is what the probe inherits.
MEMORY_LAUNCHER = "import subprocess, sys; sys.exit(subprocess.run(sys.argv[1:]).returncode)"


def probe_memory(path: Path, limit: int, runs: int) -> dict:
    """Median peak RSS (bytes) over `runs` fresh processes, and the outcome."""
    peaks, hwms, outcomes = [], [], set()
    for _ in range(runs):
        completed = subprocess.run(
            [sys.executable, "-c", MEMORY_LAUNCHER, sys.executable, "-c", MEMORY_PROBE, str(path), str(limit), str(ROOT)],
            check=True,
            capture_output=True,
            text=True,
            cwd=ROOT,
        )
        result = json.loads(completed.stdout)
        peaks.append(result["maxrss_kib"] * 1024)  # Linux reports KiB
        if result["vmhwm_kib"] is not None:
            hwms.append(result["vmhwm_kib"] * 1024)
        outcomes.add(result["outcome"])
    return {
        "peak_rss": int(statistics.median(peaks)),
        "vmhwm": int(statistics.median(hwms)) if hwms else None,
        "outcome": "/".join(sorted(outcomes)),
    }


# ---------------------------------------------------------------------------


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build-dir", type=Path, default=ROOT / "build", help="holds vaskel_raw_scan_bench (default: build/)")
    parser.add_argument("--out", type=Path, default=ROOT / "bench" / "out" / "loading.json")
    parser.add_argument("--cache-dir", type=Path, default=Path.home() / ".cache" / "vaskel-bench")
    parser.add_argument("--repeats", type=int, default=5, help="timed runs per measurement; the median is kept")
    parser.add_argument("--memory-runs", type=int, default=3, help="processes per memory measurement")
    args = parser.parse_args()

    program = args.build_dir / "vaskel_raw_scan_bench"
    if not program.exists():
        parser.error(f"{program} not found; build it with: ninja -C {args.build_dir} vaskel_raw_scan_bench")
    cache = args.cache_dir
    v = GENERATOR_VERSION

    # Files.
    streams = {
        mb: _cached(cache, f"streams-{mb}mb-v{v}.pdf", lambda mb=mb: many_streams_pdf(mb)) for mb in (25, 50, 100)
    }
    objects = {
        k: _cached(cache, f"objects-{k}k-v{v}.pdf", lambda k=k: many_objects_pdf(k * 1000)) for k in (125, 250, 500)
    }
    bomb_data = _cached(cache, f"zeros-{BOMB_INFLATED_SIZE // MIB}mb-catalog-l9-v{v}.zlib", _bomb_stream_data)
    bomb = _cached(cache, f"objstm-bomb-v{v}.pdf", lambda: decompression_bomb_pdf(bomb_data.read_bytes()))
    tiny = _cached(cache, f"tiny-pdfa2b-v{v}.pdf", lambda: pdf_builder.pdfa_document(2, "b"))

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

    # Memory.
    memory = []
    for limit in (32 * MIB, 4 * MIB):
        baseline = probe_memory(tiny, limit, args.memory_runs)
        peak = probe_memory(bomb, limit, args.memory_runs)
        over = peak["peak_rss"] - baseline["peak_rss"]
        memory.append(
            {
                "limit": limit,
                "baseline_rss": baseline["peak_rss"],
                "baseline_vmhwm": baseline["vmhwm"],
                "peak_vmhwm": peak["vmhwm"],
                "baseline_outcome": baseline["outcome"],
                "peak_rss": peak["peak_rss"],
                "outcome": peak["outcome"],
                "over_baseline": over,
                "over_limit_ratio": over / limit,
            }
        )

    # Table.
    print(f"{'file':<24} {'MB':>7} {'scan/plain':>11} {'repair/plain':>13} {'scan MB/s':>10} {'scan ms/MB':>11} {'vs smallest':>12}")
    for scan in scans:
        print(
            f"{scan['file']:<24} {scan['megabytes']:>7.1f} {scan['scan_ratio']:>11.1f} {scan['repair_ratio']:>13.2f}"
            f" {scan['scan_mb_s']:>10.1f} {scan['scan_ms_per_mb']:>11.3f} {scan['per_mb_vs_smallest']:>12.2f}"
        )
    print()
    print(f"{'decoding limit':<16} {'outcome':<18} {'peak - baseline':>16} {'/ limit':>8}")
    for entry in memory:
        print(
            f"{entry['limit'] // MIB:>6} MiB{'':<7} {entry['outcome']:<18} {entry['over_baseline'] / MIB:>12.1f} MiB"
            f" {entry['over_limit_ratio']:>8.2f}"
        )

    args.out.parent.mkdir(parents=True, exist_ok=True)
    args.out.write_text(
        json.dumps(
            {
                "machine": {"platform": platform.platform(), "cpus": os.cpu_count(), "python": platform.python_version()},
                "repeats": args.repeats,
                "scan": scans,
                "memory": {"inflated_size": BOMB_INFLATED_SIZE, "bomb_file_bytes": bomb.stat().st_size, "limits": memory},
            },
            indent=2,
        )
        + "\n"
    )
    print(f"\nwrote {args.out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
