#!/usr/bin/env python3
"""Memory of refused decompression bombs.

Run from the repository root after building the module:

    ninja -C build _vaskel
    python bench/bombs.py

Five PDF/A-2b documents each hold one Flate stream of about 200 KB that
inflates to 200 MB (``--inflated-mib``): the page's content stream, the
output intent's ICC profile, the metadata stream, the embedded program of a
font the page shows text with, and the object stream holding the catalog
(``tests/python/pdf_builder.py``, ``decompression_bomb``). Each is validated
as PDF/A-2b in a fresh Python process with ``max_decoded_stream_size`` at its
default (32 MiB) and at 4 MiB; every one must end with ``SafetyLimitError``.
The table gives the peak RSS of that process minus the peak of the same
process validating a tiny PDF/A-2b document, over the limit: the cost of a
refused stream in limit-sized buffers.

Linux carries a process's peak RSS over ``exec``, so a probe started straight
from this script (hundreds of MB while generating the files) would report at
least this script's peak. Each probe is therefore started through a small
launcher process.

Generated files are cached in ``~/.cache/vaskel-bench/bombs/``
(``--cache-dir``). Results: one table on standard output and a JSON file
(``--out``, default ``bench/out/bombs.json``).
"""

from __future__ import annotations

import argparse
import json
import statistics
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
MIB = 1 << 20

# Bump when a generator changes so that cached files are rebuilt.
GENERATOR_VERSION = 1

sys.path.insert(0, str(ROOT / "tests" / "python"))
import pdf_builder  # noqa: E402
from common import cached, write_results  # noqa: E402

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


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--out", type=Path, default=ROOT / "bench" / "out" / "bombs.json")
    parser.add_argument("--cache-dir", type=Path, default=Path.home() / ".cache" / "vaskel-bench" / "bombs")
    parser.add_argument("--inflated-mib", type=int, default=200, help="decoded size of each bomb stream")
    parser.add_argument("--memory-runs", type=int, default=3, help="processes per measurement; the median is kept")
    args = parser.parse_args()

    v = GENERATOR_VERSION
    size = args.inflated_mib * MIB
    tiny = cached(args.cache_dir, f"tiny-pdfa2b-v{v}.pdf", lambda: pdf_builder.pdfa_document(2, "b"))
    bombs = {
        kind: cached(
            args.cache_dir,
            f"{kind}-{args.inflated_mib}mib-v{v}.pdf",
            lambda kind=kind: pdf_builder.decompression_bomb(kind, size),
        )
        for kind in pdf_builder.BOMB_KINDS
    }

    rows = []
    for limit in (32 * MIB, 4 * MIB):
        baseline = probe_memory(tiny, limit, args.memory_runs)
        for kind, path in bombs.items():
            peak = probe_memory(path, limit, args.memory_runs)
            over = peak["peak_rss"] - baseline["peak_rss"]
            rows.append(
                {
                    "kind": kind,
                    "file_bytes": path.stat().st_size,
                    "limit": limit,
                    "outcome": peak["outcome"],
                    "baseline_rss": baseline["peak_rss"],
                    "baseline_vmhwm": baseline["vmhwm"],
                    "peak_rss": peak["peak_rss"],
                    "peak_vmhwm": peak["vmhwm"],
                    "over_baseline": over,
                    "over_limit_ratio": over / limit,
                }
            )

    print(f"{'stream':<14} {'file KB':>8} {'limit':>8} {'outcome':<18} {'peak - baseline':>16} {'/ limit':>8}")
    for row in rows:
        print(
            f"{row['kind']:<14} {row['file_bytes'] / 1000:>8.0f} {row['limit'] // MIB:>4} MiB {row['outcome']:<18}"
            f" {row['over_baseline'] / MIB:>12.1f} MiB {row['over_limit_ratio']:>8.2f}"
        )

    write_results(args.out, {"inflated_size": size, "memory_runs": args.memory_runs, "bombs": rows})
    return 0


if __name__ == "__main__":
    sys.exit(main())
