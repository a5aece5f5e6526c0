#!/usr/bin/env python3
"""Batch throughput of the command line and of the Dask runner.

Run from the repository root after building (``bash scripts/setup.sh``;
Dask from ``pip install .[dask]``):

    python bench/batch.py [--small 1000] [--large 50] [--repeats 3] [--no-dask]

1. ``vaskel --json --profile 2b FOLDER`` over 1,000 small files (one-page
   PDF/A documents of the four kinds below) and over 50 large files (200
   pages of long Flate content each), with ``--jobs 1`` and ``--jobs 2``:
   files per second and the ratio jobs 2 / jobs 1 (near 2 on two free cores:
   the validator releases the interpreter lock). The time includes starting
   Python, as a user sees it. Two busy processes against one give the
   machine's own ceiling for that ratio, measured first.
2. ``vaskel.dask.validate_paths`` on a local cluster of two worker processes
   (one thread each), against the in-process run on two threads over the
   same files: the overhead per file, (cluster - in-process) / files, in
   milliseconds, besides the files per second of each.

Medians of --repeats runs. Generated files are cached in
``~/.cache/vaskel-bench/batch/``; results go to standard output and to
``bench/out/batch.json``.
"""

from __future__ import annotations

import argparse
import statistics
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "python"))
sys.path.insert(0, str(ROOT))
import pdf_builder  # noqa: E402
from common import cached, write_results  # noqa: E402

CACHE = Path.home() / ".cache" / "vaskel-bench" / "batch"
GENERATOR_VERSION = 1

SMALL_KINDS = [
    lambda: pdf_builder.pdfa_document(2, "b"),
    lambda: pdf_builder.pdfa_document(1, "b"),
    lambda: pdf_builder.pdfua_document(),
    lambda: pdf_builder.minimal_pdf(),
]


def corpus(kind: str, count: int) -> Path:
    """A folder of `count` generated files of one kind, cached."""
    folder = CACHE / f"v{GENERATOR_VERSION}-{kind}-{count}"
    for index in range(count):
        if kind == "small":
            generate = SMALL_KINDS[index % len(SMALL_KINDS)]
        else:
            generate = lambda: pdf_builder.large_document(pages=200, content_repeats=400)  # noqa: E731
        cached(folder, f"{index:05d}.pdf", generate)
    return folder


def median_time(action, repeats: int) -> float:
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        action()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def command_line(folder: Path, jobs: int) -> None:
    subprocess.run(
        [sys.executable, "-m", "vaskel", "--json", "--no-progress", "--profile", "2b", "--jobs", str(jobs), str(folder)],
        cwd=ROOT,
        stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL,
        check=False,
    )


def measure_command_line(folder: Path, count: int, repeats: int) -> dict:
    one = median_time(lambda: command_line(folder, 1), repeats)
    two = median_time(lambda: command_line(folder, 2), repeats)
    result = {
        "files": count,
        "jobs1_files_per_s": count / one,
        "jobs2_files_per_s": count / two,
        "jobs2_over_jobs1": one / two,
    }
    print(
        f"  {count} files: jobs 1 {result['jobs1_files_per_s']:.1f} files/s, "
        f"jobs 2 {result['jobs2_files_per_s']:.1f} files/s, ratio {result['jobs2_over_jobs1']:.2f}"
    )
    return result


def measure_dask(folder: Path, count: int, repeats: int) -> dict | None:
    try:
        from distributed import Client, LocalCluster
    except ImportError:
        print("  dask not installed (pip install .[dask]); skipped")
        return None
    from vaskel.batch import Validator, ordered_map
    from vaskel.dask import validate_paths

    paths = sorted(str(path) for path in folder.glob("*.pdf"))
    validator = Validator(profile="2b")
    local = median_time(lambda: list(ordered_map(validator.outcomes, paths, 2)), repeats)
    with LocalCluster(n_workers=2, threads_per_worker=1, dashboard_address=None, silence_logs=40) as cluster:
        with Client(cluster) as client:
            client.run(lambda: __import__("vaskel.dask"))  # workers import the validator before timing
            remote = median_time(lambda: validate_paths(paths, client=client, profile="2b").compute(), repeats)
    result = {
        "files": count,
        "in_process_files_per_s": count / local,
        "cluster_files_per_s": count / remote,
        "overhead_ms_per_file": (remote - local) / count * 1000,
    }
    print(
        f"  {count} files: in-process (2 threads) {result['in_process_files_per_s']:.1f} files/s, "
        f"cluster (2 processes) {result['cluster_files_per_s']:.1f} files/s, "
        f"overhead {result['overhead_ms_per_file']:.2f} ms per file"
    )
    return result


def busy(_: int) -> None:
    total = 0
    for value in range(10_000_000):
        total += value


def machine_ceiling(repeats: int) -> float:
    """Two busy processes' throughput over one's: what two jobs can gain on
    this machine at best (near 2 on two free cores; less on shared or
    hyper-threaded ones, or under other load)."""
    import multiprocessing

    with multiprocessing.Pool(2) as pool:
        one = median_time(lambda: pool.map(busy, [0]), repeats)
        two = median_time(lambda: pool.map(busy, [0, 1]), repeats)
    ratio = 2 * one / two
    print(f"machine: two busy processes do {ratio:.2f} times the work of one")
    return ratio


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--small", type=int, default=1000)
    parser.add_argument("--large", type=int, default=50)
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--no-dask", action="store_true")
    parser.add_argument("--out", type=Path, default=ROOT / "bench" / "out" / "batch.json")
    args = parser.parse_args()

    results: dict = {"machine_ceiling": machine_ceiling(args.repeats), "command_line": {}, "dask": {}}
    for kind, count in (("small", args.small), ("large", args.large)):
        folder = corpus(kind, count)
        print(f"command line, {kind} files:")
        results["command_line"][kind] = measure_command_line(folder, count, args.repeats)
        if not args.no_dask:
            print(f"Dask local cluster, {kind} files:")
            results["dask"][kind] = measure_dask(folder, count, args.repeats)
    write_results(args.out, results)


if __name__ == "__main__":
    main()
